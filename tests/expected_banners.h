#pragma once

// Banners that several end-to-end tests expect, written out once.

#include <string>

namespace testsupport {

// hashbill A: seven rows of hashes and the empty line that ends a banner.
inline const std::string HASHBILL_A =
    "   #\n"
    "  # #\n"
    " #   #\n"
    "#     #\n"
    "#######\n"
    "#     #\n"
    "#     #\n"
    "\n";

// glyphwall I with the built-in settings: open cell, left justified.
inline const std::string GLYPHWALL_I =
    "\n"
    "   III\n"
    "    I\n"
    "    I\n"
    "    I\n"
    "    I\n"
    "    I\n"
    "   III\n"
    "\n";

}  // namespace testsupport
