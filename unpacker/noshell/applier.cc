// Carrying out each kind of step, beneath the unpack directory only.
#include "unpacker/noshell/applier.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/display_text.h"

namespace peelarc::noshell {
namespace {

// Bytes moved at a time between the scratch file and a member, where the
// kernel does not move them itself.
constexpr std::size_t COPY_BLOCK = 128 * 1024;

// Sets the mode of what fd (opened O_PATH, no link) is: through its entry in
// /proc where there is one, which cannot be swapped for a link, else by name.
bool set_mode(int fd, int parent, const char* leaf, mode_t mode) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  // An O_PATH descriptor is refused by fchmod, so chmod goes through the /proc entry, which leads
  // to the very object that was opened.
  if (::chmod(proc_path, mode) == 0) return true;
  // Only ENOENT, as when /proc is not mounted, leads to the attempt by name; another error, such
  // as EPERM, is final.
  if (errno != ENOENT) return false;
  return ::fchmodat(parent, leaf, mode, 0) == 0;
}

// Opens path for writing a member: made if absent, never through a link,
// and only a regular file with no other name.
int open_member(Resolver resolver, int root, const char* path, int flags, mode_t mode) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader. O_TRUNC is left out so
  // that a file refused by the checks below keeps its contents; apply_plan truncates afterwards.
  const int fd = open_beneath(resolver, root, path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | flags, mode);
  if (fd < 0) return -1;
  struct stat st;
  // The checks are made on the descriptor, so what was checked is what gets written, whatever
  // happens to the name meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd);
    // Set after close, which may itself change errno; the caller reports this value.
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Writes the step's run of plan.extents, in order, at fd's own file position, and stops at the
// first failed read or write. A step with no extents succeeds and writes nothing.
bool copy_extents(const Plan& plan, const Step& step, Scratch& scratch, int fd) {
  static char block[COPY_BLOCK];
  for (std::size_t i = 0; i < step.extent_count; ++i) {
    const Extent& extent = plan.extents[step.first_extent + i];
    off_t from = extent.offset;
    off_t left = extent.length;
    while (left > 0) {
      // The kernel copies within the page cache where it can.
      const ssize_t moved = ::copy_file_range(scratch.descriptor(), &from, fd, nullptr, static_cast<std::size_t>(left), 0);
      // The call has already advanced from, and fd's position with it, so only left needs
      // adjusting.
      if (moved > 0) {
        left -= moved;
        continue;
      }
      if (moved < 0 && errno == EINTR) continue;
      // Reached when the kernel moved nothing or gave an error, as it does for a descriptor opened
      // with O_APPEND. One block is moved by hand, then the kernel is tried again. If it never
      // helps, an extent of 300000 bytes goes as 131072, 131072 and 37856.
      const std::size_t size = left < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(left) : sizeof block;
      if (!scratch.read(from, block, size) || !arcwares::write_all(fd, block, size)) return false;
      from += static_cast<off_t>(size);
      left -= static_cast<off_t>(size);
    }
  }
  return true;
}

// Prints a PRINT step's bytes, escaped where the stream is a terminal.
bool print_extents(const Plan& plan, const Step& step, Scratch& scratch, std::FILE* stream, bool escape,
                   EscapeState& state) {
  static char block[COPY_BLOCK];
  // Sized for a whole block after escaping, so the output of one escape_for_display call fits.
  static char shown[escaped_capacity(COPY_BLOCK)];
  const bool utf8 = escape && locale_is_utf8();
  for (std::size_t i = 0; i < step.extent_count; ++i) {
    const Extent& extent = plan.extents[step.first_extent + i];
    for (off_t done = 0; done < extent.length;) {
      const off_t left = extent.length - done;
      const std::size_t size = left < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(left) : sizeof block;
      if (!scratch.read(extent.offset + done, block, size)) return false;
      if (escape) {
        // state belongs to the caller and outlives this call, so escaping carries on across
        // blocks, extents and steps of the same stream.
        const std::size_t made = escape_for_display(block, size, utf8, state, shown);
        std::fwrite(shown, 1, made, stream);
      } else {
        std::fwrite(block, 1, size, stream);
      }
      done += static_cast<off_t>(size);
    }
  }
  return true;
}

// Writes what finish_escape makes of the state left once a stream's last step is done. Without
// escaping there is no such state and nothing is written.
void finish_escapes(std::FILE* stream, bool escape, EscapeState& state) {
  if (!escape) return;
  char tail[16];
  const std::size_t made = finish_escape(locale_is_utf8(), state, tail);
  std::fwrite(tail, 1, made, stream);
}

}  // namespace

bool apply_plan(const Plan& plan, int root, Resolver resolver, Scratch& scratch, const ApplyOutput& output) {
  if (!scratch.flush()) {
    output.failed(output.context, 1, "", errno);
    return false;
  }
  // One state for each stream, so that output alternating between the two does not mix their
  // escapes.
  EscapeState out_state, err_state;
  int last_stream = 0;
  bool ok = true;
  for (const Step& step : plan.steps) {
    const char* path = step.path.c_str();
    // Fresh for each step: whatever the switch opens into these two is closed once, after it, on
    // success and failure alike.
    int fd = -1, parent = -1;
    const char* leaf = nullptr;
    bool done = true;
    switch (step.kind) {
      case StepKind::PRINT:
      case StepKind::COMPLAIN: {
        // Each stream's bytes reach it in the order they were planned.
        if (last_stream != step.stream) {
          if (last_stream == 1) std::fflush(output.out);
          if (last_stream == 2) std::fflush(output.err);
          last_stream = step.stream;
        }
        std::FILE* stream = step.stream == 1 ? output.out : output.err;
        if (step.kind == StepKind::COMPLAIN) {
          if (step.stream == 2) std::fflush(output.out);
          output.complain(output.context, step.line, step.stream, step.message.c_str());
        } else if (!print_extents(plan, step, scratch, stream, step.stream == 1 ? output.escape_out : output.escape_err,
                                  step.stream == 1 ? out_state : err_state)) {
          done = false;
        }
        break;
      }
      case StepKind::MAKE_DIRECTORY:
        parent = open_parent_beneath(resolver, root, path, &leaf);
        done = parent >= 0 && ::mkdirat(parent, leaf, step.mode) == 0;
        // mkdirat's mode is cut down by the umask, so an exact mode has to be set afterwards, on a
        // descriptor that can only be a real directory.
        if (done && step.exact_mode) {
          fd = ::openat(parent, leaf, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
          done = fd >= 0 && set_mode(fd, parent, leaf, step.mode);
        }
        break;
      case StepKind::WRITE_FILE:
      case StepKind::APPEND_FILE:
        fd = open_member(resolver, root, path, step.kind == StepKind::APPEND_FILE ? O_APPEND : 0, step.mode);
        // Emptied only now that open_member has accepted the file; an append keeps the old
        // contents.
        done = fd >= 0 && (step.kind == StepKind::APPEND_FILE || ::ftruncate(fd, 0) == 0) &&
               copy_extents(plan, step, scratch, fd);
        break;
      case StepKind::SET_MODE: {
        parent = open_parent_beneath(resolver, root, path, &leaf);
        fd = parent >= 0 ? open_beneath(resolver, root, path, O_PATH) : -1;
        struct stat st;
        // A directory's link count can exceed 1 through its subdirectories, so the single-name
        // rule is applied to everything else.
        done = fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode) && (S_ISDIR(st.st_mode) || st.st_nlink == 1) &&
               set_mode(fd, parent, *leaf != '\0' ? leaf : ".", step.mode);
        break;
      }
      case StepKind::SET_TIMES:
        parent = open_parent_beneath(resolver, root, path, &leaf);
        done = parent >= 0 && ::utimensat(parent, leaf, step.times, AT_SYMLINK_NOFOLLOW) == 0;
        break;
      case StepKind::RENAME: {
        const char* to_leaf;
        // The destination's parent is opened first, and the source is not tried if that fails.
        // Both stay open until renameat has run, and errno is kept across the extra close.
        const int to_parent = open_parent_beneath(resolver, root, step.to.c_str(), &to_leaf);
        parent = to_parent >= 0 ? open_parent_beneath(resolver, root, path, &leaf) : -1;
        done = parent >= 0 && ::renameat(parent, leaf, to_parent, to_leaf) == 0;
        const int saved = errno;
        if (to_parent >= 0) ::close(to_parent);
        errno = saved;
        break;
      }
      case StepKind::REMOVE:
        parent = open_parent_beneath(resolver, root, path, &leaf);
        // With flags 0 this removes a file or a link itself, never a directory.
        done = parent >= 0 && ::unlinkat(parent, leaf, 0) == 0;
        break;
    }
    const int saved = errno;
    // A delayed write error may surface only at close, so a failed close fails a step that wrote
    // data. The two kinds left out hold O_PATH descriptors, which carry no data. Otherwise errno
    // goes back to what the step left.
    if (fd >= 0 && ::close(fd) != 0 && done && step.kind != StepKind::SET_MODE && step.kind != StepKind::MAKE_DIRECTORY) {
      done = false;
    } else {
      errno = saved;
    }
    if (parent >= 0) ::close(parent);
    if (!done) {
      // A failure that left errno at 0 is reported as EIO. The run stops here, and the effects of
      // earlier steps stay.
      output.failed(output.context, step.line, path, errno != 0 ? errno : EIO);
      ok = false;
      break;
    }
  }
  // Also reached after a failed step, so output already printed is still completed and flushed.
  finish_escapes(output.out, output.escape_out, out_state);
  finish_escapes(output.err, output.escape_err, err_state);
  std::fflush(output.out);
  return ok;
}

}  // namespace peelarc::noshell
