// Setting up --confine once per run, and ending it with the run.
#include "unpacker/confine/confinement.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "unpacker/confine/confined_shell.h"
#include "unpacker/confine/guarantees.h"
#include "unpacker/confine/landlock_rules.h"
#include "unpacker/confine/private_dir.h"
#include "unpacker/confine/reaping.h"
#include "unpacker/confine/terminal_relay.h"
#include "unpacker/confine/warden_client.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

// The run's one confinement, which end_confinement takes down at exit.
Warden the_warden;
ConfinedShell the_runner;
char* the_private_dir = nullptr;  // without namespaces

void end_confinement() {
  // A run that ends while a shell is still reading would wait for the
  // warden, which waits for the shell, which waits for input from us:
  // the warden goes first, and with it everything inside.
  if (the_runner.shell_running() && the_warden.pid > 0) ::kill(the_warden.pid, SIGKILL);
  stop_warden(&the_warden);
  // Whatever came to peelarc from a warden that was killed.
  end_children(the_warden.orphans);
  if (the_private_dir != nullptr) remove_tree(the_private_dir);
}

// The default size of a shell's /tmp: the smaller of 1 GiB and a quarter
// of the memory, so that one archive filling it cannot take the machine's
// memory with it.
unsigned long long default_tmp_bytes() {
  constexpr unsigned long long GIB = 1ULL << 30;
  struct sysinfo memory = {};
  if (::sysinfo(&memory) != 0) return GIB;
  const unsigned long long total = static_cast<unsigned long long>(memory.totalram) * memory.mem_unit;
  return std::min(GIB, total / 4);
}

}  // namespace

ScriptRunner& prepare_confinement(const char* spool_dir, const ConfinementLimits& limits) {
  const int abi = landlock_abi_version();
  char* unpack_dir = fetch_working_directory();
  if (unpack_dir == nullptr) diagnose(1, errno, "%s", _("Cannot get current directory name"));
  WardenPlan plan = {
      .unpack_dir = unpack_dir,
      .temp_dir = nullptr,
      .namespaces = true,
      .landlock_abi = abi,
      .uid = ::geteuid(),
      .gid = ::getegid(),
      .max_processes = limits.max_processes,
      .tmp_bytes = limits.tmp_bytes != 0 ? limits.tmp_bytes : default_tmp_bytes(),
  };
  // Should the warden be killed, what its shells leave comes to peelarc,
  // which ends it.
  the_warden.orphans = become_reaper();
  Layers layers;
  // The warden sets up its namespaces while the rule set is made here.
  bool launched = launch_warden(plan, &the_warden);
  const int ruleset = abi >= 1 ? make_shell_ruleset(abi, unpack_dir) : -1;
  if (abi >= 1 && ruleset < 0) diagnose(1, errno, "%s", _("Cannot confine the shell"));
  if (!launched || !await_warden(&the_warden, ruleset, &layers)) {
    // No namespaces here: the shells get a directory of their own instead
    // of a /tmp of their own.
    the_private_dir = make_private_dir(spool_dir);
    plan.namespaces = false;
    plan.temp_dir = the_private_dir;
    if (!launch_warden(plan, &the_warden) || !await_warden(&the_warden, ruleset, &layers)) {
      const int saved = errno;
      remove_tree(the_private_dir);
      diagnose(1, saved, "%s", _("Cannot confine the shell"));
    }
  }
  if (ruleset >= 0) ::close(ruleset);
  std::atexit(end_confinement);
  if (layers.landlock_abi < 1 && !layers.namespaces && !layers.syscall_filter)
    diagnose(1, 0, "%s", gettext(no_layer_message()));
  warn_of_losses(lost_guarantees(layers), layers);
  char* home = std::getenv("HOME") != nullptr ? ::realpath(std::getenv("HOME"), nullptr) : nullptr;
  if (holds_home(unpack_dir, home))
    diagnose(0, 0, _("The archive may write anywhere beneath `%s', which holds the home directory"), unpack_dir);
  std::free(home);
  the_runner.attach(&the_warden, find_terminal_sides());
  return the_runner;
}

}  // namespace peelarc
