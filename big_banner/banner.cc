// What a banner is: its shape worked out from the settings, the no-room
// message, blank lines, echo mode and marks taken from the text, and the
// loop that draws standard input's lines one banner each through the cell
// writers.

#include "big_banner/banner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "big_banner/cell_writers.h"
#include "big_banner/input_lines.h"
#include "big_banner/output_block.h"

namespace glyphwall {

namespace {

// The reverse line feed of line printers: moves the next line up one.
constexpr char REVERSE_LINE_FEED[] = "\x1b" "7";

Bytes load_bytes(const void* p) {
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// The active mark string written out cyclically, so that the marks of
// the k-th line of a banner are one run starting k places behind the
// banner's mark_start; long enough for every group of cells of every
// line. For 16-byte stores each mark is stored XOR a blank: masked by a
// dot cell and XORed with blanks again it gives the mark where the cell
// is marked and a blank elsewhere. For 32-byte stores the marks are kept
// as they are, picked by the dot cell in one step.
static_assert(sizeof BannerLayout::mark_run >= MAX_MARKS + MAX_BANNER_LINES + (MAX_CELLS + 2) * CELL_BLOCK,
              "the run reaches as far as the last group of cells of the widest line of a banner");

// Whether two mark buffers hold the same bytes, terminator and all behind,
// looked at sixteen at a time, the second sixteen overlapping the first.
// The differences are read back as two words only to ask whether any bit
// is set, which no byte order changes.
bool same_buffer(const char* a, const char* b) {
  static_assert(MAX_MARKS + 1 > CELL_BLOCK && MAX_MARKS + 1 <= 2 * CELL_BLOCK);
  constexpr int LAST = MAX_MARKS + 1 - CELL_BLOCK;
  const Bytes differ = (load_bytes(a) ^ load_bytes(b)) | (load_bytes(a + LAST) ^ load_bytes(b + LAST));
  std::uint64_t half[2];
  std::memcpy(half, &differ, sizeof half);
  return (half[0] | half[1]) == 0;
}

// Gives the active string's length, its run written out in the layout;
// both are made again only when the string changes, a whole buffer
// compared at once, since a banner is drawn far more often than a mark
// string is set.
[[gnu::noinline]] void write_out_marks(const char* marks, BannerLayout& layout) {
  std::memcpy(layout.marks_written_out, marks, sizeof layout.marks_written_out);
  const std::size_t count = std::strlen(marks);
  layout.mark_count = static_cast<int>(count);
  if (count != 0) {
    const char flip = mark_flip(layout.stores);
    for (std::size_t j = 0; j < count; ++j) layout.mark_run[j] = static_cast<char>(marks[j] ^ flip);
    // Then what is there, doubled until the run is full.
    for (std::size_t have = count; have < sizeof layout.mark_run; have *= 2)
      std::memcpy(layout.mark_run + have, layout.mark_run, std::min(have, sizeof layout.mark_run - have));
  }
}

int written_out_marks(const char* marks, BannerLayout& layout) {
  if (!same_buffer(layout.marks_written_out, marks)) [[unlikely]]
    write_out_marks(marks, layout);
  return layout.mark_count;
}

// Works out what settings make of every banner's shape, for as long as
// they stay in force.
[[gnu::noinline]] void prepare(const BannerSettings& settings, BannerLayout& layout) {
  layout.prepared = true;
  layout.prepared_for = settings;
  layout.cell = cell_width(settings);
  layout.room = static_cast<long long>(settings.width) - settings.indent;
  layout.most = layout.room < layout.cell ? 0 : static_cast<int>(layout.room / layout.cell);
  layout.plain = layout.most != 0 && settings.blank_lines == 0 && settings.expand != ECHOED &&
                 settings.mark_with_text == MARKED_AS_SET;
  layout.self_cells = self_table(settings);
  layout.dot_cells = dot_table(settings);
  const bool tall = settings.tall_mask != SINGLE;
  for (const bool lead : {false, true}) {
    layout.self_writers[lead] = cell_writers(layout.stores, true, tall, lead);
    layout.mark_writers[lead] = cell_writers(layout.stores, false, tall, lead);
  }
}

[[gnu::noinline]] void rebuild_marks_from_text(char* text, bool uppercase, MarkState& marks) {
  int stored = 0;
  for (char* p = text; *p != '\0' && stored < MAX_MARKS; ++p) {
    if (*p == '_') *p = ' ';
    const auto c = static_cast<unsigned char>(*p);
    if (is_mark_character(c)) marks.working_marks[stored++] = static_cast<char>(upper_if(uppercase, c));
  }
  marks.working_marks[stored] = '\0';
  marks.active_marks = marks.working_marks;
  marks.mark_start = 0;
}

// The rarer turns of a banner, kept out of the way of the common one.
[[gnu::noinline]] bool say_no_room(const BannerSettings& settings, OutputBlock& out) {
  out.put_format("-i%d and -w%d allow inadequate space\n", settings.indent, settings.width);
  out.end_piece();
  return false;
}

[[gnu::noinline]] void put_blank_lines(int count, OutputBlock& out) {
  if (count > 0) out.put_repeated("\n", 1, count);
  if (count < 0) out.put_repeated(REVERSE_LINE_FEED, 2, -static_cast<long long>(count));
}

// Echo mode: the n characters themselves on one line behind the lead, cut
// after the last that is not a blank.
[[gnu::noinline]] void echo_text(const char* text, int n, int lead, OutputBlock& out) {
  char* line = out.room();
  int last_ink = 0;
  for (int i = 0; i < n; ++i)
    if (text[i] != ' ') last_ink = lead + i + 1;
  if (last_ink != 0) {
    std::memset(line, ' ', static_cast<std::size_t>(lead));
    std::memcpy(line + lead, text, static_cast<std::size_t>(last_ink - lead));
  }
  line[last_ink] = '\n';
  out.take(static_cast<std::size_t>(last_ink) + 1);
  out.end_piece();
}

// Works out what settings make of a banner's shape, unless the layout
// holds it already.
[[gnu::always_inline]] inline void keep_prepared(const BannerSettings& settings, BannerLayout& layout) {
  if (!layout.prepared || !(layout.prepared_for == settings)) [[unlikely]]
    prepare(settings, layout);
}

// What the settings and the marks make of the banners drawn under them,
// once the marks are set for the next of them.
[[gnu::always_inline]] inline SteadyBanners steady_banners(const BannerSettings& settings, MarkState& marks,
                                                           BannerLayout& layout) {
  const int mark_count = written_out_marks(marks.active_marks, layout);
  // A string made shorter since its cycle began goes on from the wrapped place.
  if (marks.mark_start >= mark_count && mark_count != 0) marks.mark_start %= mark_count;
  CellTable* table = mark_count == 0 ? layout.self_cells : layout.dot_cells;
  // Each table is drawn the first time a banner of its shape needs it.
  if (!table->built) [[unlikely]]
    table = mark_count == 0 ? &built_self_table(settings) : &built_dot_table(settings);
  const RowsWriter* const* writers = mark_count == 0 ? layout.self_writers : layout.mark_writers;
  // The writers move the marks on without a division of their own.
  const int mark_step = mark_count != 0 ? banner_lines(settings) % mark_count : 0;
  return {{table, mark_count != 0 ? layout.mark_run : nullptr, mark_count, mark_step, settings.jammed != OPEN,
           settings.tall_mask != SINGLE},
          {writers[0], writers[1]},
          layout.most,
          layout.cell,
          static_cast<int>(layout.room),
          settings.indent,
          settings.justify_shift,
          {}};
}

}  // namespace

int cell_width(const BannerSettings& settings) {
  return settings.expand != ECHOED ? 9 - settings.jammed + settings.fat_mask : 1;
}

bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, BannerLayout& layout,
                  OutputBlock& out) {
  return print_banner(text, std::strlen(text), settings, marks, layout, out);
}

bool print_banner(char* text, std::size_t length, const BannerSettings& settings, MarkState& marks,
                  BannerLayout& layout, OutputBlock& out) {
  keep_prepared(settings, layout);
  if (!layout.plain) [[unlikely]] {
    if (layout.most == 0) return say_no_room(settings, out);
    if (settings.blank_lines != 0) put_blank_lines(settings.blank_lines, out);
    if (settings.expand == ECHOED) {
      const int n = static_cast<int>(std::min(length, static_cast<std::size_t>(layout.most)));
      const int lead = settings.indent + ((static_cast<int>(layout.room) - n * layout.cell) >> settings.justify_shift);
      echo_text(text, n, lead, out);
      return true;
    }
    if (settings.mark_with_text != MARKED_AS_SET) rebuild_marks_from_text(text, settings.uppercase != AS_IS, marks);
  }
  const SteadyBanners steady = steady_banners(settings, marks, layout);
  marks.mark_start = draw_steady_banner(steady, plan_steady_banner(steady, text, length), marks.mark_start, out);
  return true;
}

bool hold_steady(const BannerSettings& settings, MarkState& marks, BannerLayout& layout, SteadyBanners& steady) {
  keep_prepared(settings, layout);
  if (!layout.plain) return false;
  steady = steady_banners(settings, marks, layout);
  // Once per run of steady banners: kept a loop, as unrolled it would
  // take a kilobyte of the program's code.
#pragma GCC unroll 1
  for (int length = 0; length < InputLines::SHORT_LINE; ++length) {
    const SteadyBanner planned = plan_steady_banner(steady, nullptr, static_cast<std::size_t>(length));
    steady.short_banners[length] = {planned.writer, planned.characters, planned.lead};
  }
  return true;
}

char* draw_lines_up_to_a_flag(InputLines& in, LineBuffers& buffers, const SteadyBanners& steady, MarkState& marks,
                              OutputBlock& out) {
  // The lines are read and drawn in this one loop, so that where the
  // next line starts and where its marks start stay at hand rather than
  // being found again for each line. Each banner is worked out a line
  // ahead of its drawing: which writer draws it is then known by the
  // time it is called, and a wrong guess of the processor's costs less.
  int mark_start = marks.mark_start;
  char* flag = nullptr;
  SteadyBanner ahead = {};
  bool waiting = false;  // ahead is worked out, not yet drawn
  for (;;) {
    // A short text is drawn from where it stands in the input block.
    char* text = in.short_line_in_place();
    const std::size_t length = in.length();
    const bool short_text = text != nullptr && text[0] != '-';
    SteadyBanner next = {};
    if (short_text) next = plan_short_banner(steady, text, length);
    // Anything else goes after the banner waiting: reading on may refill
    // the block it stands in, and a flag line changes what follows it.
    if (waiting) {
      mark_start = draw_steady_banner(steady, ahead, mark_start, out);
      waiting = false;
      if (out.lost()) break;
    }
    if (short_text) {
      ahead = next;
      waiting = true;
      continue;
    }
    if (text != nullptr) {
      // A flag line is taken into a line buffer as any other.
      flag = buffers.next();
      std::memcpy(flag, text, length);
      flag[length] = '\0';
      break;
    }
    char* line = buffers.next();
    line[0] = '\0';
    if (!in.read_line(line)) break;
    if (line[0] == '-') {
      flag = line;
      break;
    }
    ahead = plan_steady_banner(steady, line, in.length());
    waiting = true;
  }
  marks.mark_start = mark_start;
  return flag;
}

}  // namespace glyphwall
