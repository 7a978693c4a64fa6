#pragma once

// Banners that several tests expect, end-to-end and unit tests alike,
// written out once.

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

// glyphwall -j I: the jammed cell leaves out the top row and left column.
inline const std::string GLYPHWALL_I_JAMMED =
    "  III\n"
    "   I\n"
    "   I\n"
    "   I\n"
    "   I\n"
    "   I\n"
    "  III\n"
    "\n";

// glyphwall -ci3w40 AB: slack 40 - 3 - 18 = 19, so each line leads with
// 3 + 9 = 12 blanks ahead of the cells.
inline const std::string GLYPHWALL_AB_CENTRED =
    "\n"
    "                A     BBBBBB\n"
    "               A A    B     B\n"
    "              A   A   B     B\n"
    "             A     A  BBBBBB\n"
    "             AAAAAAA  B     B\n"
    "             A     A  B     B\n"
    "             A     A  BBBBBB\n"
    "\n";

// glyphwall -m XYZ -jn I: negative and jammed, each line one mark further on.
inline const std::string GLYPHWALL_I_NEGATIVE_XYZ =
    "XY   ZXY\n"
    "YZX ZXYZ\n"
    "ZXY XYZX\n"
    "XYZ YZXY\n"
    "YZX ZXYZ\n"
    "ZXY XYZX\n"
    "XY   ZXY\n"
    "YZXYZXYZ\n";

// glyphwall's usage text, printed when it is given no arguments.
inline const std::string GLYPHWALL_USAGE =
    "Usage: glyphwall [-abcdefghijklmnopqrstuvwx] textarg [-] [...]\n"
    "[-] interpolate from stdin into command line.\n"
    "-w#   (Width) The page width is set to #.\n"
    "-i#   (Indent) # extra blanks are left-inserted into each output line.\n"
    "-b#   (Blank lines) # extra blank lines will be output before the text\n"
    "-lrc  (Left, Right, Centered) ;justification of output\n"
    "-jo   (Jammed,Open) -j) omit normal 1-space border on top & left\n"
    "-tv   (Tall,Vertically normal)\n"
    "-fh   (Fat,Horizontally normal) \n"
    "-ms   (Mark string,Self) -m) next input arg. forms cyclic banner chars\n"
    "\t-s) each text argument character used in forming itself.\n"
    "-kd   (marK,Default mark) use the text argument string to mark itself\n"
    "-au   (Asis,Uppercase) affect marking characters from -s or -k\n"
    "-pn   (Positive,Negative)\n"
    "-ex   (Echo,eXpand)\n"
    "-g    (Global) \n"
    "-q    (Quit) \n"
    "The default flag settings are: -lovhsupxw120i0b0\n"
    "glyphwall -jm # text (Gives results similar to the banner command)\n"
    "glyphwall -m \\ EST -b-8ils EST \n"
    "glyphwall -jmn NUTS <12 underscores> -tfow72 ____NUTS____ -w72 <12 more>'\n"
    "glyphwall -j LO VE | glyphwall -j -\n";

}  // namespace testsupport
