// Finding where the shell script begins in one input.
#include "unpacker/start_detector.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "unpacker/program.h"

namespace peelarc {
namespace {

// Lines that mark an input as C source; tested before the script starts,
// since "#include" also begins with "#".
constexpr std::string_view C_SOURCE_WORDS[] = {
    "#include", "# include", "#define", "# define", "#ifdef", "# ifdef", "#ifndef", "# ifndef", "/*",
};

constexpr std::string_view SCRIPT_START_WORDS[] = {"#", ":", "echo ", "sed ", "cat ", "if "};

constexpr const char* CUT_PATTERNS[] = {
    "*CUT*HERE*", "*cut*here*", "*TEAR*HERE*", "*tear*here*", "*CUT*CUT*", "*cut*cut*",
};

// Compared as C text, as the matcher sees it: a NUL ends the piece here.
bool begins_with(const char* piece, std::string_view word) {
  return std::strncmp(piece, word.data(), word.size()) == 0;
}

template <std::size_t N>
bool begins_with_any(const char* piece, const std::string_view (&words)[N]) {
  for (std::string_view word : words)
    if (begins_with(piece, word)) return true;
  return false;
}

bool is_cut_line(const char* piece) {
  for (const char* pattern : CUT_PATTERNS)
    if (wildcard_line_match(piece, pattern)) return true;
  return false;
}

bool starts_script_after_cut(unsigned char first) {
  return first == '#' || first == ':' || (first >= 'a' && first <= 'z');
}

// A read error is no end of the input: the run ends, naming the input.
[[noreturn]] void exit_on_read_error(const char* display_name, int errnum) {
  diagnose(0, errnum, "%s", display_name);
  end_program(1);
}

}  // namespace

ssize_t read_line_piece(std::FILE* in, char* buffer, std::size_t capacity) {
  std::size_t length = 0;
  while (length + 1 < capacity) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in)) return -1;
      break;
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return static_cast<ssize_t>(length);
}

bool wildcard_line_match(const char* text, const char* pattern) {
  const char* star_pattern = nullptr;  // pattern just after the most recent "*"
  const char* star_text = nullptr;     // where the text stood when it was met
  for (;;) {
    if (*pattern == '*') {
      star_pattern = ++pattern;
      star_text = text;
      continue;
    }
    if (*pattern == *text) {
      if (*text == '\0') return true;
      ++pattern;
      ++text;
      continue;
    }
    if (*text == '\0' || star_pattern == nullptr) return false;
    pattern = star_pattern;
    text = ++star_text;
  }
}

bool locate_script_start(const char* display_name, std::FILE* input, off_t start) {
  char piece[HEADER_LINE_BUFFER];
  if (::fseeko(input, start, SEEK_SET) != 0) exit_on_read_error(display_name, errno);
  off_t position = start;  // of the piece about to be read
  bool after_cut = false;
  for (;;) {
    errno = 0;
    ssize_t length = read_line_piece(input, piece, sizeof piece);
    if (length < 0) exit_on_read_error(display_name, errno);
    if (length == 0) {
      if (after_cut)
        diagnose(0, 0, _("Found no shell commands after `cut' in %s"), display_name);
      else if (start == 0)
        diagnose(0, 0, _("Found no shell commands in %s"), display_name);
      return false;
    }
    const off_t saved = position;
    position += length;
    if (after_cut) {
      const auto first = static_cast<unsigned char>(piece[0]);
      if (first == '\n') continue;
      if (starts_script_after_cut(first)) {
        // A seek back that fails would hand the shell the script without its first line.
        if (::fseeko(input, saved, SEEK_SET) != 0) exit_on_read_error(display_name, errno);
        return true;
      }
      diagnose(0, 0, _("%s is probably not a shell archive"), display_name);
      diagnose(0, 0, _("The `cut' line was followed by: %s"), piece);
      return false;
    }
    if (begins_with_any(piece, C_SOURCE_WORDS)) {
      diagnose(0, 0, _("%s looks like raw C code, not a shell archive"), display_name);
      return false;
    }
    if (begins_with_any(piece, SCRIPT_START_WORDS)) {
      if (::fseeko(input, saved, SEEK_SET) != 0) exit_on_read_error(display_name, errno);
      return true;
    }
    if (is_cut_line(piece)) after_cut = true;
  }
}

}  // namespace peelarc
