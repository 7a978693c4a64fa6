#pragma once

// What the banner and cell-writer tests share: one banner printed the way
// glyphwall prints it, into memory, and a mark string set by hand.

#include <cstring>
#include <string>
#include <vector>

#include "big_banner/banner.h"
#include "big_banner/cell_writers.h"
#include "big_banner/output_block.h"
#include "big_banner/test_streams.h"

namespace glyphwall_test {

using glyphwall::BannerLayout;
using glyphwall::BannerSettings;
using glyphwall::CellStores;
using glyphwall::MarkState;
using glyphwall::OutputBlock;

struct Printed {
  bool fitted;
  std::string out;
};

inline Printed print(std::string text, const BannerSettings& settings, MarkState& marks,
              CellStores stores = glyphwall::usable_cell_stores().fastest().use) {
  Output output;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  OutputBlock block(output.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  BannerLayout layout(stores);
  const bool fitted = glyphwall::print_banner(buffer.data(), settings, marks, layout, block);
  block.hand_over();
  return {fitted, output.text()};
}

inline void set_marks(MarkState& marks, const char* text) {
  std::strcpy(marks.working_marks, text);
  marks.active_marks = marks.working_marks;
  marks.mark_start = 0;
}

}  // namespace glyphwall_test
