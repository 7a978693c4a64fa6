// echo and printf: escapes and conversions, byte for byte as dash gives them.
#include "unpacker/noshell/formats.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unpacker/program.h"

namespace peelarc::noshell {
namespace {

// Gives -1 past the end as well, so callers may look ahead without checking the size.
int octal_digit(const Text& text, std::size_t at) {
  if (at >= text.size) return -1;
  const char c = text.bytes[at];
  return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Decodes the escape whose backslash is at text[at]; sets *next past it
// and *stop for \c where it counts. For echo and %b a leading 0 does not
// count as one of the three octal digits; in a format it does. Gives the
// byte, or -1 when the backslash stands for itself.
int escape_at(const Text& text, std::size_t at, bool in_format, std::size_t* next, bool* stop) {
  *next = at + 1;
  // A backslash at the very end has nothing to escape and stands for itself.
  if (at + 1 >= text.size) return -1;
  const char c = text.bytes[at + 1];
  *next = at + 2;
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'e': return 0x1b;
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '\\': return '\\';
    case 'c':
      // In a format \c is no escape: the backslash is printed and the c follows as text.
      if (in_format) break;
      *stop = true;
      return -1;
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    std::size_t from = at + 1;
    // In echo \0101 skips the 0 and reads 101, the letter A; in a format the three digits are 010,
    // so byte 8 is followed by the character 1.
    if (!in_format && c == '0') ++from;
    unsigned value = 0;
    std::size_t taken = 0;
    while (taken < 3 && octal_digit(text, from + taken) >= 0) value = value * 8 + static_cast<unsigned>(octal_digit(text, from + taken++));
    *next = from + taken;
    // Three digits can exceed a byte, and only the low eight bits are kept: \777 gives 255.
    return static_cast<int>(value & 0xff);
  }
  *next = at + 1;
  return -1;
}

// Writes text with its escapes done; gives false when emit stopped or \c was met.
bool emit_escaped(const Text& text, bool in_format, const FormatSink& sink, bool* stop) {
  // Bytes from plain up to at are read but not yet written, so ordinary text goes out in runs and
  // not byte by byte.
  std::size_t plain = 0, at = 0;
  while (at < text.size) {
    if (text.bytes[at] != '\\') {
      ++at;
      continue;
    }
    std::size_t next;
    const int byte = escape_at(text, at, in_format, &next, stop);
    // What stood before \c is still written. The caller tells this false from a sink that stopped
    // by looking at *stop.
    if (*stop) {
      if (at > plain) sink.emit(sink.context, text.bytes + plain, at - plain);
      return false;
    }
    if (byte < 0) {
      // The backslash stands for itself, and what follows is read as usual.
      ++at;
      continue;
    }
    const char out = static_cast<char>(byte);
    // The waiting run goes out before the decoded byte, which keeps the output in order.
    if ((at > plain && !sink.emit(sink.context, text.bytes + plain, at - plain)) || !sink.emit(sink.context, &out, 1))
      return false;
    plain = at = next;
  }
  return text.size <= plain || sink.emit(sink.context, text.bytes + plain, text.size - plain);
}

// An argument taken as an integer as dash's printf takes it: blanks
// before, a sign, decimal, 0 octal or 0x hexadecimal, or 'c for a
// character's value. Complains (and gives what was read) where it is not
// one whole number.
bool argument_number(const Text& arg, bool is_unsigned, std::intmax_t* value, bool* failed, const FormatSink& sink) {
  *value = 0;
  // An empty argument is zero without complaint. The result says only whether the sink wants to go
  // on; a bad number is told through *failed.
  if (arg.size == 0) return true;
  if (arg.bytes[0] == '\'' || arg.bytes[0] == '"') {
    *value = arg.size > 1 ? static_cast<unsigned char>(arg.bytes[1]) : 0;
    return true;
  }
  // A Text has a size and need not end in a NUL, which strtoimax needs, so the bytes are copied.
  // The longest number taken is 127 bytes.
  char copy[128];
  if (arg.size >= sizeof copy) {
    *failed = true;
    return sink.complain(sink.context, "", _("not a number"));
  }
  std::memcpy(copy, arg.bytes, arg.size);
  copy[arg.size] = '\0';
  char* end;
  // The conversion sets errno on overflow but does not clear it, so an older ERANGE would be taken
  // for this number's.
  errno = 0;
  // The unsigned reading lets values above INTMAX_MAX through, and format_printf casts them back
  // for %u. With a minus sign the signed reading is used, so -1 shows as the greatest unsigned
  // value.
  if (is_unsigned && std::strchr(copy, '-') == nullptr)
    *value = static_cast<std::intmax_t>(std::strtoumax(copy, &end, 0));
  else
    *value = std::strtoimax(copy, &end, 0);
  const char* reason = nullptr;
  // Whatever was read stays in *value: abc gives 0 and 12x gives 12, each with its complaint, and
  // an overflow gives the nearest limit.
  if (end == copy)
    reason = _("expected numeric value");
  else if (*end != '\0')
    reason = _("not completely converted");
  else if (errno == ERANGE)
    reason = std::strerror(ERANGE);
  if (reason == nullptr) return true;
  *failed = true;
  return sink.complain(sink.context, copy, reason);
}

}  // namespace

FormatEnd format_echo(const Text* args, int count, const FormatSink& sink) {
  int first = 0;
  bool line_feed = true;
  // Only a first argument that is exactly -n counts, so echo -n -n prints the second one.
  if (count > 0 && args[0].size == 2 && std::memcmp(args[0].bytes, "-n", 2) == 0) {
    line_feed = false;
    first = 1;
  }
  bool stop = false;
  for (int i = first; i < count; ++i) {
    if (i > first && !sink.emit(sink.context, " ", 1)) return FormatEnd::STOPPED;
    // \c drops the arguments still to come and the line feed, yet echo ends as DONE.
    if (!emit_escaped(args[i], false, sink, &stop)) return stop ? FormatEnd::DONE : FormatEnd::STOPPED;
  }
  if (line_feed && !sink.emit(sink.context, "\n", 1)) return FormatEnd::STOPPED;
  return FormatEnd::DONE;
}

FormatEnd format_printf(const Text& format, const Text* args, int count, const FormatSink& sink) {
  int used = 0;
  bool failed = false;
  const Text none;
  // Once the arguments run out, further conversions get an empty one: %s prints nothing and %d
  // prints 0.
  const auto next_arg = [&]() -> const Text& { return used < count ? args[used++] : none; };
  // A width or precision: digits, or * for the next argument.
  const auto number_at = [&](std::size_t* at, long* value) {
    // Gives false only when the sink stopped. A number from * that lies more than a million from
    // zero is taken as 0.
    if (*at < format.size && format.bytes[*at] == '*') {
      ++*at;
      std::intmax_t taken;
      if (!argument_number(next_arg(), false, &taken, &failed, sink)) return false;
      *value = taken > 1000000 || taken < -1000000 ? 0 : static_cast<long>(taken);
      return true;
    }
    *value = 0;
    // Digits are taken only while the value is below a million, so it cannot overflow a long.
    while (*at < format.size && format.bytes[*at] >= '0' && format.bytes[*at] <= '9' && *value < 1000000)
      *value = *value * 10 + (format.bytes[(*at)++] - '0');
    return true;
  };
  for (;;) {
    bool converted = false;
    std::size_t plain = 0, at = 0;
    while (at < format.size) {
      const char c = format.bytes[at];
      if (c != '\\' && c != '%') {
        ++at;
        continue;
      }
      if (at > plain && !sink.emit(sink.context, format.bytes + plain, at - plain)) return FormatEnd::STOPPED;
      // A backslash that stands for itself stays in the waiting run and is written with the text
      // after it.
      plain = at;
      if (c == '\\') {
        std::size_t next;
        bool stop = false;
        const int byte = escape_at(format, at, true, &next, &stop);
        if (byte < 0) {
          ++at;
          continue;
        }
        const char out = static_cast<char>(byte);
        if (!sink.emit(sink.context, &out, 1)) return FormatEnd::STOPPED;
        plain = at = next;
        continue;
      }
      // A conversion: %[flags][width][.precision]letter.
      char flags[8];
      std::size_t flag_count = 0;
      ++at;
      while (at < format.size && std::strchr("-+ #0", format.bytes[at]) != nullptr) {
        // Flags beyond the seventh are passed over, which leaves room for the NUL.
        if (flag_count < sizeof flags - 1) flags[flag_count++] = format.bytes[at];
        ++at;
      }
      flags[flag_count] = '\0';
      // A precision of -1 means none was given; a dot without digits means 0, so %.s prints
      // nothing.
      long width = 0, precision = -1;
      if (!number_at(&at, &width)) return FormatEnd::STOPPED;
      if (at < format.size && format.bytes[at] == '.') {
        ++at;
        if (!number_at(&at, &precision)) return FormatEnd::STOPPED;
      }
      if (at >= format.size) return FormatEnd::UNSUPPORTED;
      const char conversion = format.bytes[at++];
      plain = at;
      const bool bare = flag_count == 0 && width == 0 && precision < 0;
      if (conversion == '%') {
        if (!bare) return FormatEnd::UNSUPPORTED;
        if (!sink.emit(sink.context, "%", 1)) return FormatEnd::STOPPED;
        continue;
      }
      // %% does not get here, so a format with no other conversion is not repeated, however many
      // arguments there are.
      converted = true;
      // The percent sign, seven flags, two numbers of at most eight characters, the dot, j, the
      // letter and the NUL come to 28 bytes.
      char directive[48];
      char out[4096];
      int length;
      if (std::strchr("diouxX", conversion) != nullptr) {
        std::intmax_t value;
        const bool is_unsigned = conversion != 'd' && conversion != 'i';
        if (!argument_number(next_arg(), is_unsigned, &value, &failed, sink)) return FormatEnd::STOPPED;
        if (precision >= 0)
          std::snprintf(directive, sizeof directive, "%%%s%ld.%ldj%c", flags, width, precision, conversion);
        else
          std::snprintf(directive, sizeof directive, "%%%s%ldj%c", flags, width, conversion);
        length = is_unsigned ? std::snprintf(out, sizeof out, directive, static_cast<std::uintmax_t>(value))
                             : std::snprintf(out, sizeof out, directive, value);
        if (length < 0) return FormatEnd::UNSUPPORTED;
        // snprintf gives the length the whole text would have, so what is written is held to what
        // out contains.
        if (!sink.emit(sink.context, out, static_cast<std::size_t>(length) < sizeof out ? static_cast<std::size_t>(length) : sizeof out - 1))
          return FormatEnd::STOPPED;
        continue;
      }
      if (conversion != 'c' && conversion != 's' && conversion != 'b') return FormatEnd::UNSUPPORTED;
      const Text& arg = next_arg();
      if (conversion == 'b') {
        if (!bare) return FormatEnd::UNSUPPORTED;
        bool stop = false;
        // \c in a %b argument ends the whole printf, but a number that failed earlier still shows
        // in the result.
        if (!emit_escaped(arg, false, sink, &stop)) return stop ? (failed ? FormatEnd::FAILED : FormatEnd::DONE) : FormatEnd::STOPPED;
        continue;
      }
      // %c gives the first byte (a NUL for an empty argument); %s the
      // argument, cut to the precision. Widths count bytes.
      const char first = arg.size > 0 ? arg.bytes[0] : '\0';
      const char* shown = conversion == 'c' ? &first : arg.bytes;
      std::size_t size = conversion == 'c' ? 1 : arg.size;
      if (conversion == 's' && precision >= 0 && static_cast<std::size_t>(precision) < size)
        size = static_cast<std::size_t>(precision);
      // Compared before subtracting, since the difference of two unsigned sizes would wrap. %5s
      // with abc pads with two blanks.
      const std::size_t pad = static_cast<std::size_t>(width) > size ? static_cast<std::size_t>(width) - size : 0;
      const bool left = std::strchr(flags, '-') != nullptr;
      for (int side = 0; side < 2; ++side) {
        // One side writes the text and the other the blanks: with - the text is side 0, without it
        // side 1.
        if ((side == 0) == left) {
          if (size > 0 && !sink.emit(sink.context, shown, size)) return FormatEnd::STOPPED;
        } else {
          for (std::size_t i = 0; i < pad; ++i)
            if (!sink.emit(sink.context, " ", 1)) return FormatEnd::STOPPED;
        }
      }
    }
    if (plain < format.size && !sink.emit(sink.context, format.bytes + plain, format.size - plain)) return FormatEnd::STOPPED;
    // The format is used again while arguments are left, so '%s\n' with a and b prints two lines.
    // A pass with a conversion takes at least one of them, so the loop ends; without the test on
    // converted, a plain format given arguments would repeat forever.
    if (!converted || used >= count) break;
  }
  return failed ? FormatEnd::FAILED : FormatEnd::DONE;
}

}  // namespace peelarc::noshell
