/*
 * Sets up the confinement once, starts and ends shells inside it, and takes it down when the
 * program exits. prepare_confinement tries a warden with namespaces, falls back to one with a
 * private temporary directory, and reports what the layers obtained cannot guarantee. Each shell
 * then gets an input pipe and, where needed, an output relay, and has to be waited for through
 * wait_for_confined_shell. The state lives in one static object, because the exit handler takes no
 * arguments and must know whether a shell is still running.
 */
#include "unpacker/confinement.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/landlock_rules.h"
#include "unpacker/driver.h"
#include "unpacker/program.h"

// Marks a text for the catalogue where it is translated later, when shown.
#define N_(message) message

namespace peelarc {
namespace {

Confinement the_confinement;

struct LossWarning {
  unsigned bit;
  const char* text;
};

// The order of this table, not the value of the bits, sets the order of the warnings.
const LossWarning LOSS_WARNINGS[] = {
    {LOST_WRITES, N_("This system cannot keep the shell from writing outside the unpack directory")},
    {LOST_READS, N_("This system cannot keep the shell from reading files outside the system directories")},
    {LOST_PRIVATE_ETC, N_("This system cannot keep the shell from reading the files of /etc that others may not read")},
    {LOST_TRUNCATION, N_("This system cannot keep the shell from truncating files")},
    {LOST_METADATA,
     N_("Without user namespaces the shell can change the mode, owner, times and extended attributes of files outside "
     "the unpack directory")},
    {LOST_PRIVATE_TMP, N_("Without user namespaces the shell gets no private /tmp: /tmp is closed to it, and TMP and TMPDIR name a private directory instead")},
    {LOST_SOCKETS, N_("This system cannot keep the shell from opening sockets")},
    {LOST_SYSCALLS,
     N_("This system cannot filter the shell's system calls: io_uring, bpf, keyrings, perf_event_open, userfaultfd, ptrace "
     "and mount stay open to it")},
    {LOST_SIGNALS, N_("This system cannot keep the shell from signalling other processes")},
    {LOST_LEFTOVERS, N_("This system cannot end what the shell leaves running")},
};

// Takes over dir_fd and closes it on every path. Failures are passed over, so one stubborn entry
// does not stop the rest. Each level keeps a descriptor open while it recurses, which the depth
// bound limits.
void remove_beneath(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Trying unlink first removes files, FIFOs and links without opening them; a link goes itself,
    // not its target. Only EISDIR leads on to the directory steps.
    if (::unlinkat(::dirfd(dir), name, 0) == 0 || errno != EISDIR) continue;
    // A directory: opened without following a link put in its place. One
    // the shell closed to its owner is opened up again first; nothing of
    // the shell runs any more to swap it for a link meanwhile.
    int child = depth < 64 ? ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st;
    if (child < 0 && errno == EACCES && ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && ::fchmodat(::dirfd(dir), name, 0700, 0) == 0)
      child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) remove_beneath(child, depth + 1);
    ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

void end_confinement() {
  // A run that ends while a shell is still reading would wait for the
  // warden, which waits for the shell, which waits for input from us:
  // the warden goes first, and with it everything inside.
  if (the_confinement.shell_running && the_confinement.warden.pid > 0) ::kill(the_confinement.warden.pid, SIGKILL);
  // The warden ends before the tree is removed, so that nothing inside can add files during the
  // removal.
  stop_warden(&the_confinement.warden);
  if (the_confinement.temp_dir != nullptr) remove_tree(the_confinement.temp_dir);
}

char* make_private_temp_dir(const char* spool_dir) {
  // sizeof counts the closing NUL too: "/tmp" gives 4 + 16 = 20 bytes, for 19 characters and the
  // NUL.
  const std::size_t size = std::strlen(spool_dir) + sizeof "/peelarc.XXXXXX";
  auto* name = static_cast<char*>(alloc_or_exit(size));
  std::snprintf(name, size, "%s/peelarc.XXXXXX", spool_dir);
  if (::mkdtemp(name) == nullptr) diagnose(1, errno, "%s", name);
  return name;
}

}  // namespace

// For example, ABI 2 with filter and reaper but no namespaces loses truncation (below 3), signals
// (below 6), metadata and the private /tmp.
unsigned lost_guarantees(const Layers& layers) {
  const bool view = layers.namespaces, landlock = layers.landlock_abi >= 1;
  unsigned lost = 0;
  if (!landlock && !view) lost |= LOST_WRITES | LOST_READS;
  // Without any Landlock the wider LOST_WRITES already stands for this, so truncation is named
  // only where Landlock exists but is too old.
  if (landlock && layers.landlock_abi < 3 && !view) lost |= LOST_TRUNCATION;
  if (!view) lost |= LOST_METADATA | LOST_PRIVATE_TMP;
  if (!landlock && view) lost |= LOST_PRIVATE_ETC;
  // In the network namespace of the view a socket reaches nothing outside,
  // but it can still be opened.
  if (!layers.syscall_filter) lost |= LOST_SOCKETS;
  if (!layers.syscall_filter) lost |= LOST_SYSCALLS;
  if (layers.landlock_abi < 6 && !view) lost |= LOST_SIGNALS;
  if (!view && !layers.reaper) lost |= LOST_LEFTOVERS;
  return lost;
}

void warn_of_losses(unsigned lost) {
  for (const LossWarning& warning : LOSS_WARNINGS)
    if (lost & warning.bit) diagnose(0, 0, "%s", gettext(warning.text));
}

// A prefix counts only where it ends at a path component: /home holds /home/u, but /home/u does
// not hold /home/us, since an s follows the prefix. The root needs its own case, as its slash is
// already the separator.
bool holds_home(const char* dir, const char* home) {
  if (std::strcmp(dir, "/") == 0) return true;
  if (home == nullptr || *home != '/') return false;
  const std::size_t length = std::strlen(dir);
  return std::strncmp(home, dir, length) == 0 && (home[length] == '\0' || home[length] == '/');
}

const Confinement* prepare_confinement(const char* spool_dir) {
  Confinement& confinement = the_confinement;
  const int abi = landlock_abi_version();
  // Kept now because later calls overwrite errno; it gives the reason if no layer at all can be
  // set up.
  const int abi_errno = errno;
  char* unpack_dir = fetch_working_directory();
  if (unpack_dir == nullptr) diagnose(1, errno, "%s", _("Cannot get current directory name"));
  WardenPlan plan = {unpack_dir, nullptr, true, abi, ::geteuid(), ::getegid()};
  // The warden sets up its namespaces while the rule set is made here.
  bool launched = launch_warden(plan, &confinement.warden);
  // -1 stands for no Landlock. The same rule set serves the second attempt below, so it stays open
  // until both are over.
  const int ruleset = abi >= 1 ? make_shell_ruleset(abi, unpack_dir) : -1;
  if (abi >= 1 && ruleset < 0) diagnose(1, errno, "%s", _("Cannot confine the shell"));
  if (!launched || !await_warden(&confinement.warden, ruleset, &confinement.layers)) {
    // No namespaces here: the shells get a directory of their own instead
    // of a /tmp of their own.
    confinement.temp_dir = make_private_temp_dir(spool_dir);
    plan.namespaces = false;
    plan.temp_dir = confinement.temp_dir;
    if (!launch_warden(plan, &confinement.warden) || !await_warden(&confinement.warden, ruleset, &confinement.layers)) {
      // Removing the directory may change errno. It is removed by hand here because the exit
      // handler is not registered yet.
      const int saved = errno;
      remove_tree(confinement.temp_dir);
      diagnose(1, saved, "%s", _("Cannot confine the shell"));
    }
  }
  if (ruleset >= 0) ::close(ruleset);
  // Registered before the next check, so that an exit there also stops the warden and removes the
  // directory.
  std::atexit(end_confinement);
  const Layers& layers = confinement.layers;
  if (layers.landlock_abi < 1 && !layers.namespaces && !layers.syscall_filter)
    diagnose(1, abi_errno, "%s", _("Cannot confine the shell"));
  warn_of_losses(lost_guarantees(layers));
  // Links in HOME are resolved so that the prefix test compares real paths. An unset or
  // unresolvable HOME gives null, and then only / is warned about.
  char* home = std::getenv("HOME") != nullptr ? ::realpath(std::getenv("HOME"), nullptr) : nullptr;
  if (holds_home(unpack_dir, home))
    diagnose(0, 0, _("The archive may write anywhere beneath `%s', which holds the home directory"), unpack_dir);
  std::free(home);
  confinement.terminal = find_terminal_sides();
  return &confinement;
}

// On success the caller owns shell->input and must call wait_for_confined_shell; on failure both
// pipe ends are closed here.
ShellStartFailure start_confined_shell(const Confinement& confinement, bool overwrite, ShellProcess* shell) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return ShellStartFailure::START;
  int output, error;
  if (!open_relay(confinement.terminal, &shell->relay, &output, &error)) {
    const int saved = errno;
    ::close(input[0]);
    ::close(input[1]);
    errno = saved;
    return ShellStartFailure::START;
  }
  ShellStartFailure started = warden_start_shell(confinement.warden, overwrite, input[0], output, error);
  const int saved = errno;
  ::close(input[0]);
  // Descriptors 1 and 2 are peelarc's own and stay open. Both streams may share one descriptor,
  // which must not be closed twice. A relay's write end kept here would outlast the shell and hold
  // back the end of its output.
  if (output != 1) ::close(output);
  if (error != 2 && error != output) ::close(error);
  if (started == ShellStartFailure::NONE && !start_relay(&shell->relay)) {
    // Without its reader the shell's output would fill the pipe and stop it.
    ::close(input[1]);
    // The input is closed first, so that a shell reading it meets the end and this wait can
    // finish.
    warden_wait_for_shell(confinement.warden);
    finish_relay(&shell->relay);
    return ShellStartFailure::START;
  }
  if (started != ShellStartFailure::NONE) {
    finish_relay(&shell->relay);
    ::close(input[1]);
    errno = saved;
    return started;
  }
  shell->input = input[1];
  shell->confined = true;
  // Set on the static object, as the parameter is const; end_confinement reads it there.
  the_confinement.shell_running = true;
  return ShellStartFailure::NONE;
}

void wait_for_confined_shell(const Confinement& confinement, ShellProcess* shell) {
  // Closing comes before waiting: a shell that reads to the end of its input would otherwise never
  // finish. The -1 keeps a second call from closing a reused descriptor.
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  warden_wait_for_shell(confinement.warden);
  the_confinement.shell_running = false;
  finish_relay(&shell->relay);
  shell->confined = false;
}

void remove_tree(const char* path) {
  // If path itself is a link, the open and the rmdir both fail and its target is left alone.
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) remove_beneath(dir, 0);
  ::rmdir(path);
}

}  // namespace peelarc
