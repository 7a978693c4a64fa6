// Fresh temporary directories for the tests, and the small file helpers
// they read and write them with.

#include "tests/helpers/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

// An unset and an empty TMPDIR both fall back to /tmp; the null test must come first, as the
// second test dereferences the pointer.
TempDir::TempDir() : TempDir(std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") {}

TempDir::TempDir(const std::string& parent) {
  // mkdtemp replaces the six X's in place, so the buffer must be writable and path_ is taken from
  // it only after the call.
  std::string templ = parent + "/arcwares-test.XXXXXX";
  char* made = ::mkdtemp(templ.data());
  EXPECT_NE(made, nullptr) << "cannot create a temporary directory beneath " << parent;
  path_ = templ;
}

TempDir::~TempDir() {
  // Every filesystem call here takes an error code, since an exception leaving a destructor would
  // end the test program.
  std::error_code ignored;
  // Tests may leave directories without write permission behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // A directory is visited before the increment descends into it, so the permissions added in the
  // body come in time for it to be opened.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory and permissions both follow links; without the symlink test, a link's target
    // outside the tree would have its mode changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The expectation is not fatal: an unreadable file fails the test, yet the caller still gets an
  // empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

// A tree holding a/b.txt gives {"a/", "a/b.txt"}; a directory that cannot be opened gives an empty
// list.
std::vector<std::string> list_tree(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    std::string name = fs::relative(it->path(), dir, ignored).string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += "/";
    names.push_back(name);
  }
  // Directory iteration has no specified order, so sorting lets callers compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_data(const std::string& name) { return std::string(ARCWARES_TEST_DATA) + "/" + name; }

}  // namespace testsupport
