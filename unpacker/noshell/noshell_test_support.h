#pragma once

// What the unit tests of --no-shell share: a fresh unpack directory per
// test, removed afterwards, and one archive's script read, planned,
// checked and applied in it, with what it printed and reported caught.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "unpacker/noshell/applier.h"
#include "unpacker/noshell/planner.h"

namespace peelarc::noshell::test_support {

// A directory of its own for one test: the unpack directory, with a
// scratch directory beside it.
class UnpackDir {
 public:
  UnpackDir() {
    char name[] = "/tmp/no-shell-test.XXXXXX";
    if (::mkdtemp(name) != nullptr) base_ = name;
    std::filesystem::create_directory(base_ + "/tree");
    std::filesystem::create_directory(base_ + "/scratch");
    root_ = ::open((base_ + "/tree").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~UnpackDir() {
    if (root_ >= 0) ::close(root_);
    // Modes a script set may keep the cleanup out.
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(base_, ignored))
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(base_, ignored);
  }
  UnpackDir(const UnpackDir&) = delete;
  UnpackDir& operator=(const UnpackDir&) = delete;

  int root() const { return root_; }
  std::string tree() const { return base_ + "/tree"; }
  std::string base() const { return base_; }
  std::string scratch() const { return base_ + "/scratch"; }
  std::string path(const std::string& name) const { return tree() + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::FILE* file = std::fopen(path(name).c_str(), "w");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  std::string read(const std::string& name) const {
    std::FILE* file = std::fopen(path(name).c_str(), "r");
    if (file == nullptr) return "<missing>";
    std::string bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
  }

  // Every entry beneath the unpack directory: "name" for files, "name/" for directories, "name@" for links.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(tree(), ignored)) {
      std::string name = entry.path().lexically_relative(tree()).string();
      if (entry.is_symlink(ignored))
        name += "@";
      else if (entry.is_directory(ignored))
        name += "/";
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  mode_t mode(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

 private:
  std::string base_;
  int root_ = -1;
};

// One script carried out: whether it was, or why not, and what it printed.
struct Unpacked {
  bool applied = false;
  Refusal refusal;
  std::string out;  // standard output
  std::string err;  // standard error: "line N: message" for what sh would have reported
  Plan plan;
};

struct UnpackOptions {
  bool overwrite = false;
  mode_t umask = 022;
  std::time_t now = 1000000000;
  Resolver resolver = chosen_resolver();
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
};

namespace detail {

// Reports go into the same streams as the printed bytes, in their order.
inline void complain(void* context, long line, int stream, const char* message) {
  auto* output = static_cast<ApplyOutput*>(context);
  std::fprintf(stream == 1 ? output->out : output->err, "line %ld: %s\n", line, message);
}

inline void failed(void* context, long line, const char* path, int errnum) {
  auto* output = static_cast<ApplyOutput*>(context);
  std::fprintf(output->err, "failed at line %ld: %s: %s\n", line, path, std::strerror(errnum));
}

}  // namespace detail

// Reads, plans, checks and applies script in dir.
inline Unpacked unpack(const UnpackDir& dir, const std::string& script, const UnpackOptions& run = UnpackOptions()) {
  static auto planner = std::make_unique<Planner>();
  static auto text = std::make_unique<ScriptText>();
  static std::string prepared_in;
  Unpacked unpacked;
  // Each test's scratch file lies in its own directory.
  if (prepared_in != dir.scratch()) {
    planner = std::make_unique<Planner>();
    prepared_in = dir.scratch();
    if (!planner->prepare(prepared_in.c_str())) return unpacked;
  }
  const int fd = ::memfd_create("script", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return unpacked;
  text->open_range(fd, 0, static_cast<off_t>(script.size()));
  std::vector<char*> environment;
  for (const std::string& entry : run.environment) environment.push_back(const_cast<char*>(entry.c_str()));
  environment.push_back(nullptr);
  PlanSettings settings;
  settings.root = dir.root();
  settings.resolver = run.resolver;
  settings.overwrite = run.overwrite;
  settings.umask = run.umask;
  settings.now = run.now;
  settings.environment = environment.data();
  bool planned = planner->plan(*text, settings, &unpacked.plan);
  if (!planned) unpacked.refusal = planner->refusal();
  if (planned && !check_plan(unpacked.plan, dir.root(), run.resolver, &unpacked.refusal)) planned = false;
  if (planned) {
    char* out_bytes = nullptr;
    char* err_bytes = nullptr;
    std::size_t out_size = 0, err_size = 0;
    ApplyOutput output;
    output.out = ::open_memstream(&out_bytes, &out_size);
    output.err = ::open_memstream(&err_bytes, &err_size);
    output.complain = detail::complain;
    output.failed = detail::failed;
    output.context = &output;
    unpacked.applied = apply_plan(unpacked.plan, dir.root(), run.resolver, planner->scratch(), output);
    std::fclose(output.out);
    std::fclose(output.err);
    unpacked.out.assign(out_bytes, out_size);
    unpacked.err.assign(err_bytes, err_size);
    std::free(out_bytes);
    std::free(err_bytes);
  }
  ::close(fd);
  return unpacked;
}

}  // namespace peelarc::noshell::test_support
