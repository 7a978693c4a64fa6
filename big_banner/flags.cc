/*
 * Walks the argument list from left to right, treating an argument that starts with '-' as flags
 * and handing other texts to print_banner. run_glyphwall drives the loop, next_argument supplies
 * each item from the command line or standard input, and scan_flag_argument turns flag letters
 * into changes to working_settings and mark_state. Those two, default_settings and the file-wide
 * source are shared by all the functions, so a run begins by resetting them and two runs must not
 * overlap. Flags normally last until the next banner is printed, while a global step copies them
 * into the defaults.
 */
#include "big_banner/flags.h"

#include <cstring>
#include <limits>

#include "big_banner/compose.h"
#include "big_banner/settings.h"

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

// Where the arguments come from, and the run's flag-scan state.
struct ArgumentSource {
  char** argv = nullptr;  // the next command-line argument
  int left = 0;           // command-line arguments not yet taken
  // Set by a lone "-" and cleared by the next ordinary command-line argument. If it is still set
  // when the command line is used up, further arguments keep coming from standard input.
  bool stdin_mode = false;
  // Filled alternately, so that a flag line survives the reading of its
  // mark line.
  char lines[2][MAX_STDIN_LINE + 1] = {};
  int line_in_use = 0;
  // Borrowed, never owned: points into argv, into one of the two line buffers or at empty_text. A
  // line stays intact through one further read and is overwritten by the second.
  char* current = nullptr;
  // Makes the flag argument being scanned end in a global step. It is true when a run starts and
  // is cleared by the first flag argument or the first printed banner.
  bool global_pending = false;
  // A flag line is scanned from here: two more lines read for marks
  // would otherwise overwrite it while its scan goes on.
  char flag_line[MAX_STDIN_LINE + 1] = {};
  char empty_text[1] = {};
  InputLines* in = nullptr;
  OutputBlock* out = nullptr;
};

ArgumentSource source;

// Switches buffers before reading, so the line returned by the previous call is still whole
// afterwards.
bool read_stdin_line() {
  source.line_in_use ^= 1;
  char* line = source.lines[source.line_in_use];
  source.current = line;
  line[0] = '\0';
  return source.in->read_line(line);
}

void put_message(const char* message) {
  source.out->put_text(message);
  source.out->end_piece();
}

// Gives false when nothing is left or a read from standard input fails. In the main loop that ends
// the run even if command-line arguments remain after the "-", whereas a failed read for a mark
// string lets the run go on with them.
bool next_argument() {
  if (source.left == 0) {
    if (source.stdin_mode) return read_stdin_line();
    source.current = source.empty_text;
    return false;
  }
  --source.left;
  char* argument = *source.argv++;
  if (std::strcmp(argument, "-") == 0) {
    source.stdin_mode = true;
    if (read_stdin_line()) return true;
    put_message("EOF on std input\n");
    return false;
  }
  source.stdin_mode = false;
  source.current = argument;
  return true;
}

bool is_mark_character(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// Takes the next argument as the mark string whatever it looks like, so in "-m -j I" the marks are
// "-j" and not a flag. Blanks, control characters and bytes above 0x7E are dropped without
// counting towards MAX_MARKS: "A B" is stored as "AB".
void take_mark_argument() {
  if (!next_argument()) {
    put_message("M flag needs mark string, e.g: -m ABC\n");
    return;
  }
  MarkState& marks = mark_state;
  int stored = 0;
  for (const char* p = source.current; *p != '\0' && stored < MAX_MARKS; ++p)
    if (is_mark_character(static_cast<unsigned char>(*p))) marks.working_marks[stored++] = *p;
  marks.working_marks[stored] = '\0';
  marks.active_marks = marks.working_marks;
  marks.mark_start = 0;
  // Cancels an earlier k, so "-km" uses the string; a k later in the scan sets the field again.
  working_settings.mark_with_text = 0;
}

// The cursor rests on the last character used and cursor[1] is the next one. In "-w40c",
// parse_flag_number moves the cursor from 'w' to '0', and the next round reads 'c'.
void scan_flag_argument(const char* argument) {
  BannerSettings& s = working_settings;
  const char* cursor = argument;  // on the leading '-'
  for (;;) {
    const char next = cursor[1];
    if (next == '\0' || next == 'q' || next == 'Q') break;
    ++cursor;
    // Folds only A to X, the range that holds flag letters, and leaves next untouched so that the
    // message shows the character as typed.
    const char letter = next >= 'A' && next <= 'X' ? static_cast<char>(next - 'A' + 'a') : next;
    switch (letter) {
      case 'w': {
        const auto value = parse_flag_number(cursor);
        // A missing number parses as 0, so a bare "-w" is rejected here while a bare "-i" passes
        // its own check and sets the indent to 0.
        if (value && *value >= 1 && *value <= MAX_WIDTH)
          s.width = *value;
        else
          put_message("W flag needs numeric 1:225, e.g: -w80\n");
        break;
      }
      case 'i': {
        const auto value = parse_flag_number(cursor);
        if (value && *value >= 0)
          s.indent = *value;
        else
          put_message("I flag needs numeric >= 0, e.g: -i0\n");
        break;
      }
      case 'b': {
        const auto value = parse_flag_number(cursor);
        // Negative values are accepted, and a number that does not fit leaves the field unchanged
        // without a message.
        if (value) s.blank_lines = *value;
        break;
      }
      case 'l': s.justify_shift = 8; break;
      case 'c': s.justify_shift = 1; break;
      case 'r': s.justify_shift = 0; break;
      case 'j': s.jammed = 1; break;
      case 'o': s.jammed = 0; break;
      case 't': s.tall_mask = 7; break;
      case 'v': s.tall_mask = 0; break;
      case 'f': s.fat_mask = 7; break;
      case 'h': s.fat_mask = 0; break;
      case 'm': take_mark_argument(); break;
      case 's':
        mark_state.working_marks[0] = '\0';
        mark_state.active_marks = mark_state.working_marks;
        s.mark_with_text = 0;
        break;
      case 'k': s.mark_with_text = 1; break;
      case 'd': s.mark_with_text = 0; break;
      case 'a': s.uppercase = 0; break;
      case 'u': s.uppercase = 1; break;
      case 'p': s.polarity = 128; break;
      case 'n': s.polarity = 0; break;
      case 'e': s.expand = 0; break;
      case 'x': s.expand = 1; break;
      case 'g': source.global_pending = true; break;
      default:
        source.out->put_format("Illegal flag \"%c\", ignored\n", next);
        source.out->end_piece();
        break;
    }
  }
  // Done after the whole argument is scanned, so "-gc" and "-cg" both make c a default; in "-cqg"
  // the scan stops before g is seen. mark_start is left alone, so a mark cycle continues from its
  // current position.
  if (source.global_pending) {
    default_settings = working_settings;
    std::memcpy(mark_state.global_marks, mark_state.working_marks, sizeof mark_state.global_marks);
    mark_state.active_marks = mark_state.global_marks;
  }
}

// Compares addresses, not text, which works because a line is always handed out from the start of
// its buffer.
bool is_stdin_line(const char* argument) {
  return argument == source.lines[0] || argument == source.lines[1];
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
    // Digits past the cap are still consumed, so they are not later taken for flags. The magnitude
    // stays below ten times 2^32 plus ten, far inside 64 bits, and once at the cap it is out of
    // range whatever follows.
    if (magnitude < CAP) magnitude = magnitude * 10 + (*cursor - '0');
  }
  const long long value = negative ? -magnitude : magnitude;
  // The sign is applied before this check, so -2147483648 is accepted while 2147483648 is not.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void reset_glyphwall() {
  reset_settings();
  source.argv = nullptr;
  source.left = 0;
  source.stdin_mode = false;
  source.lines[0][0] = '\0';
  source.lines[1][0] = '\0';
  source.line_in_use = 0;
  source.current = source.empty_text;
  source.global_pending = false;
  source.in = nullptr;
  source.out = nullptr;
}

int run_glyphwall(int argc, char** argv, std::FILE* in, OutputBlock& out) {
  reset_glyphwall();
  if (argc <= 1) {
    for (const char* line : USAGE) out.put_text(line);
    out.hand_over();
    return 1;
  }
  source.argv = argv + 1;
  source.left = argc - 1;
  // Standard input in blocks; the lines of a run are taken from here.
  char block[1 << 16];
  InputLines lines(in, block, sizeof block);
  source.in = &lines;
  source.out = &out;
  working_settings = default_settings;
  mark_state.active_marks = mark_state.global_marks;
  mark_state.mark_start = 0;
  source.global_pending = true;

  while (next_argument()) {
    char* argument = source.current;
    if (argument[0] == '-') {
      if (is_stdin_line(argument)) {
        // With "-mmn" the first mark line goes into the other buffer and the second into the flag
        // line's own, which would replace the 'n' still to be scanned.
        std::memcpy(source.flag_line, argument, sizeof source.flag_line);
        argument = source.flag_line;
      }
      scan_flag_argument(argument);
      source.global_pending = false;
    } else if (print_banner(argument, working_settings, mark_state, out)) {
      // Reached only when print_banner gives true; otherwise the flags stay in force for the next
      // text.
      working_settings = default_settings;
      // Only a switch back from per-text marks restarts the cycle. Under global marks the position
      // carries over from one banner to the next.
      if (mark_state.active_marks != mark_state.global_marks) {
        mark_state.active_marks = mark_state.global_marks;
        mark_state.mark_start = 0;
      }
      source.global_pending = false;
    }
    // Nothing more can reach a reader once the output has failed.
    if (out.lost()) break;
  }
  lines.give_back();
  // lines is local to this call, so the file-wide pointer must not outlive it.
  source.in = nullptr;
  if (out.lost()) return 0;
  // Uses the working settings, so a "-b2" after the last text still adds two line feeds at the
  // end; zero or negative values add none.
  if (working_settings.blank_lines > 0) out.put_repeated("\n", 1, working_settings.blank_lines);
  out.hand_over();
  return 0;
}

}  // namespace glyphwall
