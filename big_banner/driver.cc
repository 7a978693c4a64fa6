// glyphwall's run: each argument a flag that sets the settings or a text
// that is printed as a banner, "-" taking the next line of standard input.
#include "big_banner/driver.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "big_banner/banner.h"
#include "big_banner/input_lines.h"

namespace glyphwall {

namespace {

constexpr const char* USAGE[] = {
    "Usage: glyphwall [-abcdefghijklmnopqrstuvwx] textarg [-] [...]\n",
    "[-] interpolate from stdin into command line.\n",
    "-w#   (Width) The page width is set to #.\n",
    "-i#   (Indent) # extra blanks are left-inserted into each output line.\n",
    "-b#   (Blank lines) # extra blank lines will be output before the text\n",
    "-lrc  (Left, Right, Centered) ;justification of output\n",
    "-jo   (Jammed,Open) -j) omit normal 1-space border on top & left\n",
    "-tv   (Tall,Vertically normal)\n",
    "-fh   (Fat,Horizontally normal) \n",
    "-ms   (Mark string,Self) -m) next input arg. forms cyclic banner chars\n",
    "\t-s) each text argument character used in forming itself.\n",
    "-kd   (marK,Default mark) use the text argument string to mark itself\n",
    "-au   (Asis,Uppercase) affect marking characters from -s or -k\n",
    "-pn   (Positive,Negative)\n",
    "-ex   (Echo,eXpand)\n",
    "-g    (Global) \n",
    "-q    (Quit) \n",
    "The default flag settings are: -lovhsupxw120i0b0\n",
    "glyphwall -jm # text (Gives results similar to the banner command)\n",
    "glyphwall -m \\ EST -b-8ils EST \n",
    "glyphwall -jmn NUTS <12 underscores> -tfow72 ____NUTS____ -w72 <12 more>'\n",
    "glyphwall -j LO VE | glyphwall -j -\n",
};

void put_message(OutputBlock& out, const char* message) {
  out.put_text(message);
  out.end_piece();
}

// Where the arguments come from: the command line, and standard input's
// lines where a lone "-" stands.
class ArgumentSource {
 public:
  ArgumentSource(int count, char** arguments, InputLines& in) : argv_(arguments), left_(count), in_(in) {}
  ArgumentSource(const ArgumentSource&) = delete;
  ArgumentSource& operator=(const ArgumentSource&) = delete;

  // Takes the next argument and makes it current(); gives false, having
  // said so on out where standard input ran dry at a "-", when none is left.
  bool next_argument(OutputBlock& out) {
    if (left_ == 0) {
      if (stdin_mode_) return read_stdin_line();
      current_ = empty_text_;
      current_length_ = 0;
      return false;
    }
    --left_;
    char* argument = *argv_++;
    if (std::strcmp(argument, "-") == 0) {
      stdin_mode_ = true;
      if (read_stdin_line()) return true;
      put_message(out, "EOF on std input\n");
      return false;
    }
    stdin_mode_ = false;
    current_ = argument;
    current_length_ = std::strlen(argument);
    return true;
  }

  // The argument taken last: a command-line argument or a line's buffer,
  // and its length.
  char* current() const { return current_; }
  std::size_t current_length() const { return current_length_; }

  // Whether every argument from here on is a line of standard input: a
  // lone "-" was the last argument.
  bool on_the_last_dash() const { return stdin_mode_ && left_ == 0; }

  // Takes standard input's lines, drawing each that is a text as one
  // banner under steady, until a line is a flag argument: that line is
  // then made current() and true given. Gives false once the lines run
  // out or output is lost.
  bool draw_lines_up_to_a_flag(const SteadyBanners& steady, MarkState& marks, OutputBlock& out) {
    char* const flag = glyphwall::draw_lines_up_to_a_flag(in_, lines_, steady, marks, out);
    if (flag == nullptr) return false;
    current_ = flag;
    current_length_ = in_.length();
    return true;
  }

  // A flag line is scanned from a copy of its own: two more lines read for
  // marks would otherwise overwrite it while its scan goes on.
  const char* kept_for_its_scan(const char* argument) {
    if (!lines_.holds(argument)) return argument;
    std::memcpy(flag_line_, argument, sizeof flag_line_);
    return flag_line_;
  }

 private:
  bool read_stdin_line() {
    char* line = lines_.next();
    current_ = line;
    line[0] = '\0';
    const bool taken = in_.read_line(line);
    current_length_ = in_.length();
    return taken;
  }

  char** argv_;  // the next command-line argument
  int left_;     // command-line arguments not yet taken
  InputLines& in_;
  bool stdin_mode_ = false;
  LineBuffers lines_;
  char flag_line_[MAX_STDIN_LINE + 1] = {};
  char empty_text_[1] = {};
  char* current_ = empty_text_;
  std::size_t current_length_ = 0;
};

void take_mark_argument(ArgumentSource& source, RunSettings& settings, OutputBlock& out) {
  if (!source.next_argument(out)) {
    put_message(out, "M flag needs mark string, e.g: -m ABC\n");
    return;
  }
  MarkState& marks = settings.marks;
  int stored = 0;
  for (const char* p = source.current(); *p != '\0' && stored < MAX_MARKS; ++p)
    if (is_mark_character(static_cast<unsigned char>(*p))) marks.working_marks[stored++] = *p;
  marks.working_marks[stored] = '\0';
  marks.active_marks = marks.working_marks;
  marks.mark_start = 0;
  settings.working_settings.mark_with_text = MARKED_AS_SET;
}

// Sets field to the number behind the flag letter at cursor when it lies
// from low to high; else says message and leaves field as it was.
void set_from_number(const char*& cursor, std::int32_t low, std::int32_t high, std::int32_t& field,
                     const char* message, OutputBlock& out) {
  const auto value = parse_flag_number(cursor);
  if (value && *value >= low && *value <= high)
    field = *value;
  else
    put_message(out, message);
}

// Applies one flag argument to settings; a pending global step (set on
// entry, or by a g in the argument) then makes them the defaults.
void scan_flag_argument(const char* argument, bool global_pending, ArgumentSource& source, RunSettings& settings,
                        OutputBlock& out) {
  BannerSettings& s = settings.working_settings;
  MarkState& marks = settings.marks;
  const char* cursor = argument;  // on the leading '-'
  for (;;) {
    const char next = cursor[1];
    if (next == '\0' || next == 'q' || next == 'Q') break;
    ++cursor;
    const char letter = next >= 'A' && next <= 'X' ? static_cast<char>(next - 'A' + 'a') : next;
    switch (letter) {
      case 'w': set_from_number(cursor, 1, MAX_WIDTH, s.width, "W flag needs numeric 1:225, e.g: -w80\n", out); break;
      case 'i': set_from_number(cursor, 0, INT32_MAX, s.indent, "I flag needs numeric >= 0, e.g: -i0\n", out); break;
      case 'b': {
        const auto value = parse_flag_number(cursor);
        if (value) s.blank_lines = *value;
        break;
      }
      case 'l': s.justify_shift = JUSTIFY_LEFT; break;
      case 'c': s.justify_shift = JUSTIFY_CENTRED; break;
      case 'r': s.justify_shift = JUSTIFY_RIGHT; break;
      case 'j': s.jammed = JAMMED; break;
      case 'o': s.jammed = OPEN; break;
      case 't': s.tall_mask = DOUBLED; break;
      case 'v': s.tall_mask = SINGLE; break;
      case 'f': s.fat_mask = DOUBLED; break;
      case 'h': s.fat_mask = SINGLE; break;
      case 'm': take_mark_argument(source, settings, out); break;
      case 's':
        marks.working_marks[0] = '\0';
        marks.active_marks = marks.working_marks;
        s.mark_with_text = MARKED_AS_SET;
        break;
      case 'k': s.mark_with_text = MARKED_WITH_TEXT; break;
      case 'd': s.mark_with_text = MARKED_AS_SET; break;
      case 'a': s.uppercase = AS_IS; break;
      case 'u': s.uppercase = UPPERCASE; break;
      case 'p': s.polarity = POSITIVE; break;
      case 'n': s.polarity = NEGATIVE; break;
      case 'e': s.expand = ECHOED; break;
      case 'x': s.expand = EXPANDED; break;
      case 'g': global_pending = true; break;
      default:
        out.put_format("Illegal flag \"%c\", ignored\n", next);
        out.end_piece();
        break;
    }
  }
  if (global_pending) {
    settings.default_settings = s;
    std::memcpy(marks.global_marks, marks.working_marks, sizeof marks.global_marks);
    marks.active_marks = marks.global_marks;
  }
}

}  // namespace

std::optional<std::int32_t> parse_flag_number(const char*& cursor) {
  bool negative = false;
  if (cursor[1] == '-') {
    negative = true;
    ++cursor;
  }
  // Kept as a 64-bit magnitude, capped, so that any run of digits is safe.
  constexpr long long CAP = 1LL << 32;
  long long magnitude = 0;
  while (cursor[1] >= '0' && cursor[1] <= '9') {
    ++cursor;
    if (magnitude < CAP) magnitude = magnitude * 10 + (*cursor - '0');
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

int run_glyphwall(int argc, char** argv, std::FILE* in, OutputBlock& out, RunSettings& settings) {
  if (argc <= 1) {
    for (const char* line : USAGE) out.put_text(line);
    out.hand_over();
    return 1;
  }
  // Standard input in blocks; the lines of a run are taken from here.
  char block[1 << 16];
  InputLines lines(in, block, sizeof block);
  ArgumentSource source(argc - 1, argv + 1, lines);
  MarkState& marks = settings.marks;
  settings.working_settings = settings.default_settings;
  marks.active_marks = marks.global_marks;
  marks.mark_start = 0;
  BannerLayout layout;
  // The first argument, if it is a flag argument, is always global.
  bool global_pending = true;
  // The working settings can differ from the defaults only once a flag
  // argument was taken. Until then they are not copied again: the next
  // banner reads them at once, and reads served from a copy's stores stall.
  bool flags_taken = false;

  // Under settings and marks that no flag argument changes, one line of
  // standard input after another is drawn without print_banner's checks.
  SteadyBanners steady = {};
  bool taken = source.next_argument(out);
  while (taken) {
    char* argument = source.current();
    bool held = false;
    if (argument[0] == '-') {
      scan_flag_argument(source.kept_for_its_scan(argument), global_pending, source, settings, out);
      global_pending = false;
      flags_taken = true;
    } else if (print_banner(argument, source.current_length(), settings.working_settings, marks, layout, out)) {
      if (flags_taken) {
        settings.working_settings = settings.default_settings;
        flags_taken = false;
      }
      if (marks.active_marks != marks.global_marks) {
        marks.active_marks = marks.global_marks;
        marks.mark_start = 0;
      }
      global_pending = false;
      held = source.on_the_last_dash() && hold_steady(settings.working_settings, marks, layout, steady);
    }
    // Nothing more can reach a reader once the output has failed.
    if (out.lost()) break;
    taken = held ? source.draw_lines_up_to_a_flag(steady, marks, out)
                 : source.next_argument(out);
  }
  lines.give_back();
  if (out.lost()) return 0;
  if (settings.working_settings.blank_lines > 0) out.put_repeated("\n", 1, settings.working_settings.blank_lines);
  out.hand_over();
  return 0;
}

int run_glyphwall(int argc, char** argv, std::FILE* in, OutputBlock& out) {
  RunSettings settings;
  return run_glyphwall(argc, argv, in, out, settings);
}

}  // namespace glyphwall
