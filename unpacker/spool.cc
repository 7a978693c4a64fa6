// Copying standard input, or an input that cannot be gone back in, to an
// unnamed spool file.
#include "unpacker/spool.h"

#include <algorithm>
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
// throughput is what bench/README.md's spool row measures (by sendfile).
// Other request sizes were not measured.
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

// Copies from into the spool fd and gives it rewound, or ends the program.
std::FILE* fill_spool(int from, const char* from_name, int fd, char* spool_name) {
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

ssize_t pread_retrying(int fd, void* to, std::size_t size, off_t at) {
  ssize_t got;
  do got = ::pread(fd, to, size, at);
  while (got < 0 && errno == EINTR);
  return got;
}

// A regular file read in place: the bytes from base to base + length, as
// they were when the run began, read at their own offsets (pread) so that
// the descriptor's offset, shared with whoever opened it, is not moved.
// Copying a file into the spool costs more than peelarc's whole run on the
// file itself (copying into the page cache and freeing the copy at close
// cost several times the read back: bench/README.md's spool row gives the
// figures, copied and in place). The cost: the spool's snapshot holds only
// in part. Bytes
// added at the end are not read (the size is taken at the start), but
// bytes changed inside the range are seen, a file cut short ends early,
// and a read error can show after a shell has started rather than before;
// and a spool directory with no room no longer fails, for nothing is
// written there.
struct InPlace {
  int fd;
  off_t base;
  off_t length;
  off_t at;  // from base
};

ssize_t read_in_place(void* cookie, char* to, std::size_t size) {
  auto* in = static_cast<InPlace*>(cookie);
  // A seek may have gone past the end, as it may in a file.
  const auto left = static_cast<std::size_t>(in->at < in->length ? in->length - in->at : 0);
  ssize_t got = pread_retrying(in->fd, to, std::min(size, left), in->base + in->at);
  if (got > 0) in->at += got;
  return got;
}

int seek_in_place(void* cookie, off64_t* offset, int whence) {
  auto* in = static_cast<InPlace*>(cookie);
  const off64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->at : in->length;
  if (*offset < -from) {
    errno = EINVAL;
    return -1;
  }
  in->at = static_cast<off_t>(from + *offset);
  *offset = in->at;
  return 0;
}

// The descriptor stays open, as standard input does after a spool is closed.
int close_in_place(void* cookie) {
  std::free(cookie);
  return 0;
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
  return fill_spool(from, from_name, fd, spool_name);
}

std::FILE* spool_unless_regular(int from, const char* from_name, const char* dir, long number) {
  char* spool_name = nullptr;
  // Made even where it is not filled, so that a spool directory that cannot
  // be written fails as it always did, before anything is read.
  int fd = create_spool(dir, number, true, &spool_name);
  if (fd < 0) diagnose(1, errno, "%s", spool_name);
  struct stat st;
  const off_t base = ::fstat(from, &st) == 0 && S_ISREG(st.st_mode) ? ::lseek(from, 0, SEEK_CUR) : -1;
  char probe;
  // A descriptor that cannot be read (opened for writing only, say) goes
  // the spool's way, which gives the same failure the same message.
  if (base < 0 || (st.st_size > base && pread_retrying(from, &probe, 1, base) != 1))
    return fill_spool(from, from_name, fd, spool_name);
  ::close(fd);
  std::free(spool_name);
  const off_t length = std::max<off_t>(st.st_size - base, 0);
  // Where the copy would have left the offset: at the end of what it read.
  if (::lseek(from, base + length, SEEK_SET) < 0) diagnose(1, errno, "%s", from_name);
  auto* in = static_cast<InPlace*>(alloc_or_exit(sizeof(InPlace)));
  *in = {from, base, length, 0};
  std::FILE* input = ::fopencookie(in, "r", {read_in_place, nullptr, seek_in_place, close_in_place});
  // A cookie stream reads through its buffer whatever is asked of it, by
  // default 8 KiB a call; a copy block's worth takes one call per block.
  // glibc takes a size only with a buffer; standard input is read once.
  static char buffer[SPOOL_COPY_BLOCK];
  if (input == nullptr || std::setvbuf(input, buffer, _IOFBF, sizeof buffer) != 0)
    diagnose(1, errno, "%s", from_name);
  return input;
}

}  // namespace peelarc
