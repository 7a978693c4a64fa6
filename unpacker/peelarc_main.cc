/*
 * Hands the arguments to run_peelarc, which ends the process itself.
 */
#include "unpacker/driver.h"

int main(int argc, char** argv) { peelarc::run_peelarc(argc, argv); }
