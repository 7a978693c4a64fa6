#pragma once

// A small file system that fills, for the tests of what a program does
// when its disk runs out: a tmpfs of a given size mounted on a test's
// directory. Mounting needs root with mount rights; a test skips without.

#include <cerrno>
#include <string>
#include <sys/mount.h>

namespace testsupport {

// A tmpfs mounted on a directory for the life of one test, unmounted even
// when the test fails.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& options) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  // Whether the mount was made; error() is why not.
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace testsupport
