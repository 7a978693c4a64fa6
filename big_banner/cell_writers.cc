// The cell tables each cell shape draws from, built from the font the
// first time a banner needs them; the list of the kinds of stores this
// processor runs; and the choice of writers for a kind of banner.

#include "big_banner/cell_writers.h"

#include <cstring>

#include "big_banner/cell_rows.h"
#include "big_banner/font.h"
#include "common/processor.h"

namespace glyphwall {

namespace {

// Fills a cell's second rows from its rows, columns wide.
void place_second(Cell& cell, int columns) {
  for (int r = 0; r <= 8; ++r) {
    std::memset(&cell.second[r], 0, sizeof cell.second[r]);
    std::memcpy(reinterpret_cast<char*>(&cell.second[r]) + columns, &cell.row[r], sizeof cell.row[r]);
  }
}

// Byte k of a dot cell's row is FF when the k-th column written is marked
// (a doubled column takes two bytes): in positive mode where the glyph has
// ink, in negative mode where it has none; an underscore draws as the
// blank it stands for. By shape().
CellTable dot_cells[8];

// Cell shape and polarity as one number: jammed, fat, negative.
int shape(const BannerSettings& settings) {
  return (settings.jammed != OPEN ? 4 : 0) | (settings.fat_mask != SINGLE ? 2 : 0) |
         (settings.polarity == NEGATIVE ? 1 : 0);
}

CellTable& dots_for(const BannerSettings& settings, int form) {
  CellTable& dots = dot_cells[form];
  if (dots.built) return dots;
  const bool positive = settings.polarity != NEGATIVE;
  for (int code = 0; code < 256; ++code) {
    Cell& cell = dots.code[code];
    for (int r = 0; r <= 8; ++r) {
      int k = 0;
      std::uint8_t shown = 0;
      for (int c = settings.jammed; c <= 8; ++c) {
        const bool ink = glyph_pixel(static_cast<unsigned char>(code), r, c);
        for (int copy = (c & settings.fat_mask) != 0 ? 2 : 1; copy > 0; --copy, ++k) {
          if (ink == positive) {
            cell.row[r][k] = 0xFF;
            shown = static_cast<std::uint8_t>(k + 1);
          }
        }
      }
      cell.reach[r] = shown;
      cell.shows[r] = shown != 0 ? 0xFF : 0;
      dots.columns = k;
    }
  }
  for (Cell& cell : dots.code) place_second(cell, dots.columns);
  dots.code[static_cast<unsigned char>('_')] = dots.code[static_cast<unsigned char>(' ')];
  dots.built = true;
  return dots;
}

// Self-marked cells ready to store as they are: each character's own mark
// where its dot cell is marked, blanks elsewhere; a blank marks itself
// with blanks and so shows nothing. Their second rows are made to be
// XORed onto the first cell of a pair: the first cell's blanks behind its
// columns cancel out under the second cell's bytes. An underscore draws
// as the blank it stands for. By shape() and as is.
CellTable self_cells[8][2];

CellTable& self_cells_for(const BannerSettings& settings, int form) {
  CellTable& cells = self_cells[form][settings.uppercase == AS_IS ? 1 : 0];
  if (cells.built) return cells;
  const CellTable& dots = dots_for(settings, form);
  for (int code = 0; code < 256; ++code) {
    const Bytes own = every_byte(upper_if(settings.uppercase != AS_IS, static_cast<unsigned char>(code)) ^ ' ');
    const Cell& dot = dots.code[code];
    Cell& cell = cells.code[code];
    for (int r = 0; r <= 8; ++r) cell.row[r] = (dot.row[r] & own) ^ every_byte(' ');
    cell.reach = code == ' ' ? Bytes{} : dot.reach;
    cell.shows = code == ' ' ? Bytes{} : dot.shows;
    place_second(cell, dots.columns);
    for (int r = 0; r <= 8; ++r)
      for (int k = dots.columns; k < CELL_BLOCK; ++k) cell.second[r][k] ^= ' ';
  }
  cells.code[static_cast<unsigned char>('_')] = cells.code[static_cast<unsigned char>(' ')];
  cells.columns = dots.columns;
  cells.built = true;
  return cells;
}

}  // namespace

// Asked afresh each time, without a guarded static: the program links
// none of the C++ run time, and the processor's answer is at hand.
CellStoresList usable_cell_stores() {
  CellStoresList usable;
#if defined(__x86_64__)
  if (arcwares::has_avx2()) usable.add("avx2", CellStores::THIRTY_TWO_BYTES);
#elif defined(__aarch64__)
  usable.add("neon", CellStores::THIRTY_TWO_BYTES);
#endif
  usable.add("portable", CellStores::SIXTEEN_BYTES);
  return usable;
}

CellTable* dot_table(const BannerSettings& settings) { return &dot_cells[shape(settings)]; }

CellTable* self_table(const BannerSettings& settings) {
  return &self_cells[shape(settings)][settings.uppercase == AS_IS ? 1 : 0];
}

CellTable& built_dot_table(const BannerSettings& settings) { return dots_for(settings, shape(settings)); }

CellTable& built_self_table(const BannerSettings& settings) { return self_cells_for(settings, shape(settings)); }

const RowsWriter* cell_writers(CellStores stores, bool self_marking, bool tall, bool lead) {
#if defined(__x86_64__)
  if (stores == CellStores::THIRTY_TWO_BYTES) return avx2_cell_writers(self_marking, tall, lead);
#elif defined(__aarch64__)
  if (stores == CellStores::THIRTY_TWO_BYTES) return neon_cell_writers(self_marking, tall, lead);
#else
  static_cast<void>(stores);
#endif
  return portable_cell_writers(self_marking, tall, lead);
}

}  // namespace glyphwall
