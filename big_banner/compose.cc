#include "big_banner/compose.h"

#include <cstring>

#include "big_banner/font.h"

namespace glyphwall {

namespace {

// The reverse line feed of line printers: moves the next line up one.
constexpr char REVERSE_LINE_FEED[] = "\x1b" "7";

// One output line; the lead's blanks stay in place for the whole banner.
char line[MAX_WIDTH + 1];
// Just behind the last non-blank character of the line being built.
int last_ink;

bool is_mark_character(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

unsigned char upper_if(bool uppercase, unsigned char c) {
  return uppercase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The cell columns written for every character, in order, each doubled
// column listed twice.
struct ColumnPlan {
  unsigned char column[2 * 9];
  int count = 0;
};

ColumnPlan plan_columns(const BannerSettings& settings) {
  ColumnPlan plan;
  for (int c = settings.jammed; c <= 8; ++c) {
    plan.column[plan.count++] = static_cast<unsigned char>(c);
    if ((c & settings.fat_mask) != 0) plan.column[plan.count++] = static_cast<unsigned char>(c);
  }
  return plan;
}

// Everything one banner's rows share.
struct Row {
  unsigned char* text;
  int n;  // characters drawn
  int lead;
  bool positive;
  bool uppercase;
  const char* marks;  // the active string, empty for self-marking
  int mark_count;     // its length
  ColumnPlan plan;
};

// Writes cell row r of the first n characters behind the lead.
void render_row(const Row& row, int r, int mark_position) {
  char* out = line + row.lead;
  for (int i = 0; i < row.n; ++i) {
    if (row.text[i] == '_') row.text[i] = ' ';
    const unsigned char code = row.text[i];
    const char own = static_cast<char>(upper_if(row.uppercase, code));
    for (int k = 0; k < row.plan.count; ++k) {
      const bool ink = glyph_pixel(code, r, row.plan.column[k]);
      char mark = own;
      if (row.mark_count != 0) {
        mark = row.marks[mark_position];
        if (++mark_position == row.mark_count) mark_position = 0;
      }
      const char shown = ink == row.positive ? mark : ' ';
      *out++ = shown;
      if (shown != ' ') last_ink = static_cast<int>(out - line);
    }
  }
}

// Prints the line up to its last ink, then a line end.
void put_line(std::FILE* out) {
  line[last_ink] = '\n';
  fwrite_unlocked(line, 1, static_cast<std::size_t>(last_ink) + 1, out);
}

void put_repeated(const char* piece, std::size_t size, long long count, std::FILE* out) {
  for (long long i = 0; i < count && !ferror_unlocked(out); ++i) fwrite_unlocked(piece, 1, size, out);
}

void rebuild_marks_from_text(char* text, bool uppercase, MarkState& marks) {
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

}  // namespace

int cell_width(const BannerSettings& settings) {
  return settings.expand != 0 ? 9 - settings.jammed + settings.fat_mask : 1;
}

bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, std::FILE* out) {
  const int cell = cell_width(settings);
  const long long room = static_cast<long long>(settings.width) - settings.indent;
  if (room < cell) {
    std::fprintf(out, "-i%d and -w%d allow inadequate space\n", settings.indent, settings.width);
    return false;
  }
  if (settings.blank_lines > 0) put_repeated("\n", 1, settings.blank_lines, out);
  if (settings.blank_lines < 0)
    put_repeated(REVERSE_LINE_FEED, 2, -static_cast<long long>(settings.blank_lines), out);

  std::size_t length = std::strlen(text);
  if (length * static_cast<std::size_t>(cell) > static_cast<std::size_t>(room))
    length = static_cast<std::size_t>(room / cell);
  const int n = static_cast<int>(length);
  const int slack = static_cast<int>(room) - n * cell;
  const int lead = settings.indent + (slack >> settings.justify_shift);
  std::memset(line, ' ', static_cast<std::size_t>(lead));

  if (settings.expand == 0) {
    last_ink = 0;
    for (int i = 0; i < n; ++i) {
      line[lead + i] = text[i];
      if (text[i] != ' ') last_ink = lead + i + 1;
    }
    put_line(out);
    return true;
  }

  if (settings.mark_with_text != 0) rebuild_marks_from_text(text, settings.uppercase != 0, marks);
  Row row{reinterpret_cast<unsigned char*>(text), n, lead, settings.polarity != 0, settings.uppercase != 0,
          marks.active_marks, static_cast<int>(std::strlen(marks.active_marks)), plan_columns(settings)};
  // A string made shorter since the cycle began goes on from its wrapped place.
  if (row.mark_count != 0) marks.mark_start %= row.mark_count;
  for (int r = settings.jammed; r <= 8; ++r) {
    for (int copy = (r & settings.tall_mask) != 0 ? 2 : 1; copy > 0; --copy) {
      last_ink = 0;
      render_row(row, r, marks.mark_start);
      put_line(out);
      marks.mark_start = row.mark_count == 0 ? 0 : (marks.mark_start + 1) % row.mark_count;
    }
  }
  return true;
}

}  // namespace glyphwall
