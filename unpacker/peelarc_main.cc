// peelarc's entry: the whole run is run_peelarc.
#include "unpacker/driver.h"

int main(int argc, char** argv) { peelarc::run_peelarc(argc, argv); }
