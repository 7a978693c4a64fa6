// The words for a shell that could not be started.
#include "unpacker/script_runner.h"

// Marks a text for the catalogue where it is translated later, when shown.
#define N_(message) message

namespace peelarc {

const char* start_failure_message(ShellStartFailure failure) {
  return failure == ShellStartFailure::CONFINE ? N_("Cannot confine the shell") : N_("Starting `sh' process");
}

}  // namespace peelarc
