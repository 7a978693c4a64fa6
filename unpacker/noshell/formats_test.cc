/*
 * Checks echo's and printf's formatting against tables of arguments and the exact bytes expected.
 * Each table case goes through a helper that views its strings as Text, formats them into a
 * collecting sink and hands back output, complaints and end state together. Views and sink only
 * point at strings and results held elsewhere, so neither may be kept past the call. The last
 * cases cover bad numbers, refused conversions and a sink that stops at once.
 */
#include "unpacker/noshell/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peelarc::noshell {
namespace {

// What a format call printed and complained of, or where it stopped.
struct Printed {
  // Appended to by length, so the NUL bytes some cases print stay in it.
  std::string out;
  std::string complaints;
  // Has no initial value; read it only after a format call's result is stored here.
  FormatEnd end;
};

// The sink keeps printed's address as its context, so printed must outlive it. The lambdas capture
// nothing, which lets them convert to the plain function pointers FormatSink holds.
FormatSink sink_into(Printed& printed) {
  FormatSink sink;
  sink.context = &printed;
  sink.emit = [](void* context, const char* bytes, std::size_t size) {
    static_cast<Printed*>(context)->out.append(bytes, size);
    return true;
  };
  sink.complain = [](void* context, const char* object, const char* reason) {
    static_cast<Printed*>(context)->complaints += std::string(object) + ": " + reason + "\n";
    return true;
  };
  return sink;
}

// The result points into words without copying any bytes, so the strings must stay alive and
// unchanged while it is used.
std::vector<Text> texts(const std::vector<std::string>& words) {
  std::vector<Text> out;
  for (const std::string& word : words) out.push_back({word.data(), word.size()});
  return out;
}

Printed echo(const std::vector<std::string>& args) {
  Printed printed;
  const std::vector<Text> words = texts(args);
  printed.end = format_echo(words.data(), static_cast<int>(words.size()), sink_into(printed));
  return printed;
}

Printed printf_of(const std::string& format, const std::vector<std::string>& args) {
  Printed printed;
  const std::vector<Text> words = texts(args);
  printed.end = format_printf({format.data(), format.size()}, words.data(), static_cast<int>(words.size()),
                              sink_into(printed));
  return printed;
}

// Each expectation is what dash's echo prints for the same arguments.
TEST(FormatEcho, PrintsEscapesAsDashDoes) {
  // Both \0101 and \101 give A: three octal digits count, after an optional leading zero. An 8
  // ends the digits, and octal 400 is 256, which leaves 0 in a byte. Expected strings holding a
  // NUL carry their length, since a plain literal would be cut there.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"a", "b"}, "a b\n"},
      {{}, "\n"},
      {{"-n", "x"}, "x"},
      {{"-n"}, ""},
      {{"-nx"}, "-nx\n"},
      {{"-e", "x"}, "-e x\n"},
      {{"--", "x"}, "-- x\n"},
      {{"a\\tb", "c\\\\d"}, "a\tb c\\d\n"},
      {{"\\a\\b\\e\\f\\n\\r\\v"}, "\a\b\x1b\f\n\r\v\n"},
      {{"\\0101x", "\\101", "\\1", "\\12"}, "Ax A \x01 \n\n"},
      {{std::string("\\0")}, std::string("\0\n", 2)},
      {{"\\08"}, std::string("\0" "8\n", 3)},
      {{"\\400"}, std::string("\0\n", 2)},
      {{"\\q\\x41\\9\\\"", "a\\"}, "\\q\\x41\\9\\\" a\\\n"},
      {{"x\\cy", "z"}, "x"},
      {{"-n", "a", "b\\c"}, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Printed printed = echo(c.args);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.end, FormatEnd::DONE);
  }
}

// Each expectation is what dash's printf prints for the same arguments.
TEST(FormatPrintf, ConvertsAndEscapesAsDashDoes) {
  // In a format \0101 is a backspace (010) followed by 1, while in %b's argument it is A.
  struct Case {
    std::string format;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"%s|%d|%5s|%-3d|%x|%o|%c\\n", {"hi", "42", "ab", "7", "255", "8", "xyz"}, "hi|42|   ab|7  |ff|10|x\n"},
      {"a\\tb\\101\\n", {}, "a\tbA\n"},
      {"%b\\n", {"q\\nr\\0101"}, "q\nrA\n"},
      {"%s\\n", {"a", "b", "c"}, "a\nb\nc\n"},
      {"%s %s\\n", {"a"}, "a \n"},
      {"x%%y\\n", {}, "x%y\n"},
      {"x\\n", {"extra"}, "x\n"},
      {"%d %d\\n", {"'A", "\"B"}, "65 66\n"},
      {"%d|%d|%d|%d\\n", {" 5", "012", "0x1f", ""}, "5|10|31|0\n"},
      {"%x %o %X %u\\n", {"-1", "-1", "255", "-5"}, "ffffffffffffffff 1777777777777777777777 FF 18446744073709551611\n"},
      {"%05.1d|%+5d|%-+5d|%i\\n", {"3", "4", "5", "0x10"}, "    3|   +4|+5   |16\n"},
      {"%*d|%.2s|%-4s|\\n", {"5", "3", "abcdef", "ab"}, "    3|ab|ab  |\n"},
      {"%c", {""}, std::string(1, '\0')},
      {"a\\cb\\q\\\"\\e", {}, "a\\cb\\q\\\"\x1b"},
      {"\\0101|\\400|\\12", {}, std::string("\b1|\0|\n", 6)},
      {"%b|%s", {"stop\\chere", "never"}, "stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Printed printed = printf_of(c.format, c.args);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.complaints, "");
    EXPECT_EQ(printed.end, FormatEnd::DONE);
  }
}

TEST(FormatPrintf, NumbersThatAreNotWholeAreComplainedOfAndFail) {
  const Printed printed = printf_of("%d|", {"12abc", "z", "99999999999999999999"});
  // 12abc keeps the 12 before the letters, z counts as 0, and the last stops at the largest signed
  // 64-bit number.
  EXPECT_EQ(printed.out, "12|0|9223372036854775807|");
  EXPECT_EQ(printed.complaints,
            "12abc: not completely converted\nz: expected numeric value\n99999999999999999999: Numerical result out of range\n");
  EXPECT_EQ(printed.end, FormatEnd::FAILED);
}

TEST(FormatPrintf, ConversionsOutsideTheDialectAreLeftToAShell) {
  for (const char* format : {"%e\\n", "%f", "%g", "%a", "%q", "%5%", "%"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(printf_of(format, {"3"}).end, FormatEnd::UNSUPPORTED);
  }
}

TEST(FormatEcho, StopsWhereTheSinkStops) {
  Printed printed;
  FormatSink sink = sink_into(printed);
  sink.emit = [](void*, const char*, std::size_t) { return false; };
  const std::vector<std::string> args = {"a"};
  const std::vector<Text> words = texts(args);
  EXPECT_EQ(format_echo(words.data(), 1, sink), FormatEnd::STOPPED);
  EXPECT_EQ(format_printf({"%s", 2}, words.data(), 1, sink), FormatEnd::STOPPED);
}

}  // namespace
}  // namespace peelarc::noshell
