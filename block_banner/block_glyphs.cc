// The rows of hashbill's block letters, and how far each row reaches.
#include "block_banner/block_glyphs.h"

namespace hashbill {

// Keeps each letter shape once, as text, and works out from it the two tables that drawing reads:
// how far each row reaches, and each row as a ready eight-byte cell. Two builder functions go
// through every glyph and row by way of block_glyph_row, their results land in file-local
// constants, and the public references at the end lead to the arrays inside those. The text must
// keep its full width: a string shorter than 56 characters still compiles, but its missing places
// are zero bytes, which count as ink and are copied into the cells.
const char block_glyph_rows[BLOCK_GLYPH_ROW_COUNT][BLOCK_GLYPH_ROW_LENGTH + 1] = {
    // codes 32 to 39: space ! " # $ % & '
    "         ###  ### ###  # #   ##### ###   #  ##     ###  ",
    "         ###  ### ###  # #  #  #  ## #  #  #  #    ###  ",
    "         ###   #   # ########  #   ### #    ##      #   ",
    "          #            # #   #####    #    ###     #    ",
    "                     #######   #  #  # ####   # #       ",
    "         ###           # #  #  #  # #  # ##    #        ",
    "         ###           # #   ##### #   ### #### #       ",
    // codes 40 to 47: ( ) * + , - . /
    "   ##    ##                                            #",
    "  #        #   #   #    #                             # ",
    " #          #   # #     #                            #  ",
    " #          # ####### #####   ###   #####           #   ",
    " #          #   # #     #     ###           ###    #    ",
    "  #        #   #   #    #      #            ###   #     ",
    "   ##    ##                   #             ###  #      ",
    // codes 48 to 55: 0 1 2 3 4 5 6 7
    "  ###     #    #####  ##### #      ####### ##### #######",
    " #   #   ##   #     ##     ##    # #      #     ##    # ",
    "#     # # #         #      ##    # #      #          #  ",
    "#     #   #    #####  ##### #    # ###### ######    #   ",
    "#     #   #   #            ########      ##     #  #    ",
    " #   #    #   #      #     #     # #     ##     #  #    ",
    "  ###   ##### ####### #####      #  #####  #####   #    ",
    // codes 56 to 63: 8 9 : ; < = > ?
    " #####  #####    #     ###      #           #     ##### ",
    "#     ##     #  ###    ###     #             #   #     #",
    "#     ##     #   #            #     #####     #        #",
    " #####  ######         ###   #                 #     ## ",
    "#     #      #   #     ###    #     #####     #     #   ",
    "#     ##     #  ###     #      #             #          ",
    " #####  #####    #     #        #           #       #   ",
    // codes 64 to 71: @ A B C D E F G
    " #####    #   ######  ##### ###### ############## ##### ",
    "#     #  # #  #     ##     ##     ##      #      #     #",
    "# ### # #   # #     ##      #     ##      #      #      ",
    "# # # ##     ####### #      #     ######  #####  #  ####",
    "# #### ########     ##      #     ##      #      #     #",
    "#      #     ##     ##     ##     ##      #      #     #",
    " ##### #     #######  ##### ###### ########       ##### ",
    // codes 72 to 79: H I J K L M N O
    "#     #  ###        ##    # #      #     ##     ########",
    "#     #   #         ##   #  #      ##   ####    ##     #",
    "#     #   #         ##  #   #      # # # ## #   ##     #",
    "#######   #         ####    #      #  #  ##  #  ##     #",
    "#     #   #   #     ##  #   #      #     ##   # ##     #",
    "#     #   #   #     ##   #  #      #     ##    ###     #",
    "#     #  ###   ##### #    # ########     ##     ########",
    // codes 80 to 87: P Q R S T U V W
    "######  ##### ######  ##### ########     ##     ##     #",
    "#     ##     ##     ##     #   #   #     ##     ##  #  #",
    "#     ##     ##     ##         #   #     ##     ##  #  #",
    "###### #     #######  #####    #   #     ##     ##  #  #",
    "#      #   # ##   #        #   #   #     # #   # #  #  #",
    "#      #    # #    # #     #   #   #     #  # #  #  #  #",
    "#       #### ##     # #####    #    #####    #    ## ## ",
    // codes 88 to 95: X Y Z [ \ ] ^ _
    "#     ##     ######## ##### #       #####    #          ",
    " #   #  #   #      #  #      #          #   # #         ",
    "  # #    # #      #   #       #         #  #   #        ",
    "   #      #      #    #        #        #               ",
    "  # #     #     #     #         #       #               ",
    " #   #    #    #      #          #      #               ",
    "#     #   #   ####### #####       # #####        #######",
    // codes 96 to 103: ` a b c d e f g
    "  ###                                                   ",
    "  ###     ##   #####   ####  #####  ###### ######  #### ",
    "   #     #  #  #    # #    # #    # #      #      #    #",
    "    #   #    # #####  #      #    # #####  #####  #     ",
    "        ###### #    # #      #    # #      #      #  ###",
    "        #    # #    # #    # #    # #      #      #    #",
    "        #    # #####   ####  #####  ###### #       #### ",
    // codes 104 to 111: h i j k l m n o
    "                                                        ",
    " #    #    #        # #    # #      #    # #    #  #### ",
    " #    #    #        # #   #  #      ##  ## ##   # #    #",
    " ######    #        # ####   #      # ## # # #  # #    #",
    " #    #    #        # #  #   #      #    # #  # # #    #",
    " #    #    #   #    # #   #  #      #    # #   ## #    #",
    " #    #    #    ####  #    # ###### #    # #    #  #### ",
    // codes 112 to 119: p q r s t u v w
    "                                                        ",
    " #####   ####  #####   ####   ##### #    # #    # #    #",
    " #    # #    # #    # #         #   #    # #    # #    #",
    " #    # #    # #    #  ####     #   #    # #    # #    #",
    " #####  #  # # #####       #    #   #    # #    # # ## #",
    " #      #   #  #   #  #    #    #   #    #  #  #  ##  ##",
    " #       ### # #    #  ####     #    ####    ##   #    #",
    // codes 120 to 127: x y z { | } ~ DEL
    "                       ###     #     ###   ##    # # # #",
    " #    #  #   # ###### #        #        # #  #  # # # # ",
    "  #  #    # #      #  #        #        #     ## # # # #",
    "   ##      #      #  ##                 ##        # # # ",
    "   ##      #     #    #        #        #        # # # #",
    "  #  #     #    #     #        #        #         # # # ",
    " #    #    #   ######  ###     #     ###         # # # #",
};

namespace {

// The struct is there because a function cannot return a bare array, but can return one wrapped
// like this by value.
struct InkEnds {
  // Values run from 0 to GLYPH_COLUMNS. Blanks between two strokes are counted, only those after
  // the last stroke are not.
  unsigned char end[GLYPH_COUNT][GLYPH_ROWS];
};

// Scans each row from left to right without stopping at the first ink, so a later ink overwrites
// the value and the last one stands. Row 1 of A has ink in columns 2 and 4: the first stores 3,
// the second 5, and 5 remains.
InkEnds find_ink_ends() {
  // The zeros set here are the result for rows without ink, such as all seven of the space, since
  // the loops never assign those.
  InkEnds ends{};
  // g is the code minus 32: A, code 65, is glyph 33, in group 4 at place 1, so its row 0 starts at
  // character 7 of string 28.
  for (int g = 0; g < GLYPH_COUNT; ++g)
    for (int r = 0; r < GLYPH_ROWS; ++r)
      for (int c = 0; c < GLYPH_COLUMNS; ++c)
        if (block_glyph_row(g, r)[c] != ' ') ends.end[g][r] = static_cast<unsigned char>(c + 1);
  return ends;
}

// Filled by a call at start-up, so a static initializer in another source file that runs earlier
// could still find zeros here.
const InkEnds INK_ENDS = find_ink_ends();

// Wrapped for return by value, as InkEnds is. At 96 glyphs of 7 rows and 8 bytes, it takes 5376
// bytes.
struct Cells {
  BlockGlyphCell cell[GLYPH_COUNT][GLYPH_ROWS];
};

// The cells are built apart because the text has no parting blank to offer: the byte after a row's
// seven is the next glyph's first column, or the terminator after the eighth glyph. Eight bytes
// taken straight from row 6 of @ would end in the first "#" of A.
Cells make_cells() {
  Cells cells{};
  for (int g = 0; g < GLYPH_COUNT; ++g)
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      // Blanks are copied along with the ink, so a cell has its full width whatever the row's ink
      // end is.
      for (int c = 0; c < GLYPH_COLUMNS; ++c) cells.cell[g][r].bytes[c] = block_glyph_row(g, r)[c];
      // Without this the eighth byte would stay the zero that the initializer left, and storing
      // the whole cell would put that zero into the banner.
      cells.cell[g][r].bytes[GLYPH_COLUMNS] = ' ';
    }
  return cells;
}

// Depends on the text table alone, which is constant data and in place before any such call runs,
// so its order relative to INK_ENDS does not matter.
const Cells CELLS = make_cells();

}  // namespace

// A reference to the array itself, not a copy: it keeps both dimensions in its type and spares
// users the wrapper struct.
const unsigned char (&block_glyph_ink_ends)[GLYPH_COUNT][GLYPH_ROWS] = INK_ENDS.end;
const BlockGlyphCell (&block_glyph_cells)[GLYPH_COUNT][GLYPH_ROWS] = CELLS.cell;

}  // namespace hashbill
