#pragma once

// test and [: the expressions archives check files and sizes with, read as
// POSIX reads one to four arguments and, beyond that, with -a binding
// tighter than -o, as dash does. Files are asked about through the caller,
// which answers from its view of the unpack directory.

#include "unpacker/noshell/formats.h"

namespace peelarc::noshell {

// What test may ask about a path.
struct FileFacts {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  long long size = 0;
  bool readable = false;
  bool writable = false;
  bool executable = false;
};

struct TestQueries {
  // Fills facts for path; gives false to stop the test (a refusal was made).
  bool (*facts)(void* context, const Text& path, FileFacts* facts);
  void* context;
};

enum class TestEnd {
  TRUE,
  FALSE,
  ERROR,        // sh would complain and give status 2: see TestError
  UNSUPPORTED,  // an operator outside the dialect
  STOPPED,      // a query stopped it
};

// Why an expression is wrong, in the words shown after its argument.
struct TestError {
  Text object;
  const char* reason = nullptr;
};

// Evaluates the arguments after "test" (or between "[" and "]").
TestEnd evaluate_test(const Text* args, int count, const TestQueries& queries, TestError* error);

}  // namespace peelarc::noshell
