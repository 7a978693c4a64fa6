#pragma once

// Banners that several tests expect, written out once.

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

// hashbill ABC: cells eight columns apart, each row cut after its last ink.
inline const std::string HASHBILL_ABC =
    "   #    ######   #####\n"
    "  # #   #     # #     #\n"
    " #   #  #     # #\n"
    "#     # ######  #\n"
    "####### #     # #\n"
    "#     # #     # #     #\n"
    "#     # ######   #####\n"
    "\n";

// hashbill g: a lower-case letter leaves its top row and first column blank.
inline const std::string HASHBILL_G =
    "\n"
    "  ####\n"
    " #    #\n"
    " #\n"
    " #  ###\n"
    " #    #\n"
    "  ####\n"
    "\n";

// hashbill "A\tB": the tab is a blank cell, so B stands in columns 16 to 22.
inline const std::string HASHBILL_A_TAB_B =
    "   #            ######\n"
    "  # #           #     #\n"
    " #   #          #     #\n"
    "#     #         ######\n"
    "#######         #     #\n"
    "#     #         #     #\n"
    "#     #         ######\n"
    "\n";

// hashbill DEL (code 127): the checkerboard.
inline const std::string HASHBILL_DEL =
    "# # # #\n"
    " # # #\n"
    "# # # #\n"
    " # # #\n"
    "# # # #\n"
    " # # #\n"
    "# # # #\n"
    "\n";

// The top row of hashbill's ten W's, the widest row there is: 79 characters.
inline std::string hashbill_ten_w_top_row() {
  std::string row;
  for (int i = 0; i < 9; ++i) row += "#     # ";
  return row + "#     #";
}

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
