#pragma once

#include "big_banner/output_block.h"
#include "big_banner/settings.h"

namespace glyphwall {

// Columns one text character takes: 9 open, 8 jammed, 16 and 15 when fat;
// 1 in echo mode.
int cell_width(const BannerSettings& settings);

// Prints text to out as one banner under settings, marked as marks says.
// Underscores in text become blanks; marks.mark_start advances one place
// per output line, and under mark_with_text working_marks is rebuilt from
// the text and made active. Gives false, having printed only the no-room
// message, when the page cannot hold a single character.
bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, OutputBlock& out);

}  // namespace glyphwall
