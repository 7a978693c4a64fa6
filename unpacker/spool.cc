#include "unpacker/spool.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

// Plain reads and writes into the spool, where the kernel cannot move the
// bytes itself (a terminal, say), through one fixed buffer, so memory does
// not grow with the input. No figure in bench/README.md covers this path
// (its spool figures go through sendfile and splice); 128 KiB a call is the
// block peelarc's copy into the shell uses too (SHELL_WHOLE_BLOCK), not a
// measured optimum.
constexpr std::size_t SPOOL_COPY_BLOCK = 128 * 1024;
// What one splice or sendfile is asked to move; a pipe gives what it holds.
// The copy stays inside the kernel, page cache to page cache. Its
// throughput is what bench/README.md's spool row measures (peelarc < FILE
// against peelarc FILE, 200 MB in the page cache, stand-in sh: 1.36-1.42,
// by sendfile). Other request sizes were not measured.
constexpr std::size_t KERNEL_COPY_REQUEST = 1 << 20;
// The pipe size asked for on a piped standard input: the default most
// systems allow an ordinary user (/proc/sys/fs/pipe-max-size), so that the
// writer can run ahead between splices. No throughput figure in
// bench/README.md covers a piped standard input; bench/peelarc_memory.sh's
// "cat ARCHIVE | peelarc" runs show only that memory stays flat.
constexpr int SPLICE_PIPE_SIZE = 1 << 20;
// Names tried when the spool must be made by name and the first is taken.
constexpr int SPOOL_NAME_ATTEMPTS = 100;

// Another number for a spool name of the same form, hard to guess ahead.
long another_spool_number(long number, int attempt) {
  unsigned int random;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<unsigned int>(number + attempt);
  return static_cast<long>(random % 100000);
}

// Removes name only while it still is the file behind fd: in a directory
// others may write to, the entry could have been swapped since.
void remove_own_name(int fd, const char* name) {
  struct stat made, there;
  if (::fstat(fd, &made) == 0 && ::lstat(name, &there) == 0 && made.st_dev == there.st_dev &&
      made.st_ino == there.st_ino)
    ::unlink(name);
}

enum class SpoolCopy { DONE, READ_FAILED, WRITE_FAILED };

// Reads and writes tell a failing input from a failing spool.
SpoolCopy copy_in_blocks(int from, int to) {
  static char block[SPOOL_COPY_BLOCK];
  for (;;) {
    ssize_t got = arcwares::read_retrying(from, block, sizeof block);
    if (got < 0) return SpoolCopy::READ_FAILED;
    if (got == 0) return SpoolCopy::DONE;
    if (!arcwares::write_all(to, block, static_cast<std::size_t>(got))) return SpoolCopy::WRITE_FAILED;
  }
}

// The kernel moves the bytes where it can: from a pipe by splice, from a
// file by sendfile, so no byte is copied through user space. Whatever it
// refuses, at the start or midway, is left to plain reads and writes, which
// meet the same failure again and can say which side it belongs to.
// copy_file_range could take the file case too; it has not been measured
// against sendfile here, so the spool row rests on sendfile alone.
SpoolCopy copy_into_spool(int from, int to) {
  // A larger pipe lets the writer run ahead between our splices; a refusal
  // only leaves the pipe as it was, and one already larger is kept.
  const int pipe_size = ::fcntl(from, F_GETPIPE_SZ);
  if (pipe_size > 0 && pipe_size < SPLICE_PIPE_SIZE) ::fcntl(from, F_SETPIPE_SZ, SPLICE_PIPE_SIZE);
  bool splicing = true;
  for (;;) {
    ssize_t moved = splicing ? ::splice(from, nullptr, to, nullptr, KERNEL_COPY_REQUEST, SPLICE_F_MOVE)
                             : ::sendfile(to, from, nullptr, KERNEL_COPY_REQUEST);
    if (moved > 0) continue;
    if (moved == 0) return SpoolCopy::DONE;
    if (errno == EINTR) continue;
    if (splicing && errno == EINVAL) {
      splicing = false;
      continue;
    }
    return copy_in_blocks(from, to);
  }
}

}  // namespace

const char* spool_directory(const char* tmp) { return tmp != nullptr && *tmp != '\0' ? tmp : P_tmpdir; }

char* spool_file_name(const char* tmp, long number) {
  const char* dir = spool_directory(tmp);
  int length = std::snprintf(nullptr, 0, "%s/peel.%05ld", dir, number);
  auto* name = static_cast<char*>(alloc_or_exit(static_cast<std::size_t>(length) + 1));
  std::snprintf(name, static_cast<std::size_t>(length) + 1, "%s/peel.%05ld", dir, number);
  return name;
}

int create_spool(const char* dir, long number, bool unnamed, char** name) {
  *name = spool_file_name(dir, number);
  if (unnamed) {
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Older kernels, and some file systems, cannot make a file without a name.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  }
  for (int attempt = 1;; ++attempt) {
    int fd = ::open(*name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      remove_own_name(fd, *name);
      return fd;
    }
    if (errno != EEXIST || attempt == SPOOL_NAME_ATTEMPTS) return -1;
    std::free(*name);
    *name = spool_file_name(dir, another_spool_number(number, attempt));
  }
}

std::FILE* spool_input(int from, const char* from_name, const char* dir, long number) {
  char* spool_name = nullptr;
  int fd = create_spool(dir, number, true, &spool_name);
  if (fd < 0) diagnose(1, errno, "%s", spool_name);
  switch (copy_into_spool(from, fd)) {
    case SpoolCopy::READ_FAILED:
      diagnose(1, errno, "%s", from_name);
      break;
    case SpoolCopy::WRITE_FAILED:
      diagnose(1, errno, "%s", spool_name);
      break;
    case SpoolCopy::DONE:
      break;
  }
  std::FILE* spool = ::lseek(fd, 0, SEEK_SET) == 0 ? ::fdopen(fd, "r") : nullptr;
  if (spool == nullptr) diagnose(1, errno, "%s", spool_name);
  std::free(spool_name);
  return spool;
}

}  // namespace peelarc
