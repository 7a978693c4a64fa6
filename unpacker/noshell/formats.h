#pragma once

// What echo and printf print, as dash prints it: echo's escapes
// (\a \b \c \e \f \n \r \t \v \\, \0NNN and \NNN), printf's format with
// its escapes and its integer and string conversions, and %b.

#include <cstddef>

namespace peelarc::noshell {

// A run of bytes that the caller keeps.
struct Text {
  const char* bytes = nullptr;
  std::size_t size = 0;
};

// Where formatted bytes and complaints go. emit gives false to stop (a limit was reached).
struct FormatSink {
  bool (*emit)(void* context, const char* bytes, std::size_t size);
  // A value printf could not take whole ("not completely converted"), named by object.
  bool (*complain)(void* context, const char* object, const char* reason);
  void* context;
};

enum class FormatEnd {
  DONE,         // all printed
  FAILED,       // all printed, but an argument was not a number: status 1
  UNSUPPORTED,  // a conversion outside the dialect (%e, %f, %g, %a, an unknown one)
  STOPPED,      // emit gave false
};

// echo's arguments (after the word echo): "-n" first drops the line feed;
// \c ends all output there.
FormatEnd format_echo(const Text* args, int count, const FormatSink& sink);

// printf's format and arguments. The format is used again while
// arguments are left, as long as it converts any.
FormatEnd format_printf(const Text& format, const Text* args, int count, const FormatSink& sink);

}  // namespace peelarc::noshell
