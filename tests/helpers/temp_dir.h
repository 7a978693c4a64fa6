#pragma once

// A fresh directory per test, removed with all in it afterwards, and the
// file helpers the end-to-end tests use on it and on tests/data.

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  // The same beneath parent, whatever TMPDIR says.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Every entry below dir, as "relative/path" (directories end in "/"), sorted.
std::vector<std::string> list_tree(const std::string& dir);
// A file under the source tree's tests/data.
std::string test_data(const std::string& name);

}  // namespace testsupport
