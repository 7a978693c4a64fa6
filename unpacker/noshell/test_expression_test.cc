/*
 * Exercises evaluate_test against a made-up directory, so the results do not depend on files on
 * disk. Each case passes through evaluate, which wraps the strings as Text and supplies facts_of
 * as the file query. One table checks truth values, another checks which argument an error names
 * and why, and the last test covers the ends that are neither an answer nor an error.
 */
#include "unpacker/noshell/test_expression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace peelarc::noshell {
namespace {

// The files the tests ask about: "file" (8 bytes), "empty", "dir"; a
// path named "stop" stops the test, as a refusal does.
bool facts_of(void*, const Text& path, FileFacts* facts) {
  const std::string name(path.bytes, path.size);
  if (name == "stop") return false;
  *facts = FileFacts();
  if (name == "file" || name == "empty") {
    // executable stays false for both files, which the "-x file" row relies on.
    facts->exists = facts->regular = facts->readable = facts->writable = true;
    facts->size = name == "file" ? 8 : 0;
  } else if (name == "dir") {
    facts->exists = facts->directory = facts->readable = facts->writable = facts->executable = true;
  }
  // An unknown name is still an answer: the facts say it does not exist, so "-f missing" is false
  // instead of STOPPED.
  return true;
}

// words refers to the bytes of args, so args has to outlive the call.
TestEnd evaluate(const std::vector<std::string>& args, TestError* error) {
  std::vector<Text> words;
  for (const std::string& arg : args) words.push_back({arg.data(), arg.size()});
  TestQueries queries;
  queries.facts = facts_of;
  queries.context = nullptr;
  return evaluate_test(words.data(), static_cast<int>(words.size()), queries, error);
}

// Rows that pin down precedence matter most here. "x -o y -a" with an empty last argument is true
// only if -a binds first; strictly left to right it would be false. In "-f file -a -c != -c" the
// first -c must be an operand of the comparison, not an operator.
TEST(TestExpression, EvaluatesTheFormsArchivesUse) {
  struct Case {
    std::vector<std::string> args;
    TestEnd end;
  } cases[] = {
      {{}, TestEnd::FALSE},
      {{""}, TestEnd::FALSE},
      {{"x"}, TestEnd::TRUE},
      {{"-f"}, TestEnd::TRUE},
      {{"-f", "file"}, TestEnd::TRUE},
      {{"-f", "dir"}, TestEnd::FALSE},
      {{"-f", "missing"}, TestEnd::FALSE},
      {{"-d", "dir"}, TestEnd::TRUE},
      {{"-e", "dir"}, TestEnd::TRUE},
      {{"-s", "file"}, TestEnd::TRUE},
      {{"-s", "empty"}, TestEnd::FALSE},
      {{"-r", "file"}, TestEnd::TRUE},
      {{"-x", "file"}, TestEnd::FALSE},
      {{"-x", "dir"}, TestEnd::TRUE},
      {{"-n", ""}, TestEnd::FALSE},
      {{"-z", ""}, TestEnd::TRUE},
      {{"!", "-f", "file"}, TestEnd::FALSE},
      {{"!", "-s", "missing"}, TestEnd::TRUE},
      {{"!", ""}, TestEnd::TRUE},
      {{"a", "=", "a"}, TestEnd::TRUE},
      {{"a", "!=", "a"}, TestEnd::FALSE},
      {{"", "!=", "2531"}, TestEnd::TRUE},
      {{"675", "-ne", "675"}, TestEnd::FALSE},
      {{" 5", "-eq", "5 "}, TestEnd::TRUE},
      {{"-3", "-lt", "+2"}, TestEnd::TRUE},
      {{"2", "-le", "2"}, TestEnd::TRUE},
      {{"3", "-gt", "2"}, TestEnd::TRUE},
      {{"2", "-ge", "3"}, TestEnd::FALSE},
      {{"-f", "file", "-a", "", "!=", "-c"}, TestEnd::TRUE},
      {{"-f", "file", "-a", "-c", "!=", "-c"}, TestEnd::FALSE},
      {{"-f", "missing", "-o", "1", "-eq", "1"}, TestEnd::TRUE},
      {{"-f", "missing", "-o", "-d", "file", "-a", "x"}, TestEnd::FALSE},
      {{"x", "-o", "y", "-a", ""}, TestEnd::TRUE},
      {{"(", "-f", "file", ")"}, TestEnd::TRUE},
      {{"(", "a", ")"}, TestEnd::TRUE},
      {{"!", "(", "-d", "file", "-o", "-d", "missing", ")", "-a", "-f", "file"}, TestEnd::TRUE},
      {{"!", "=", "x"}, TestEnd::FALSE},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep empty arguments visible when a row fails: "!" with an empty string shows
    // as [!][].
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    TestError error;
    EXPECT_EQ(evaluate(c.args, &error), c.end);
  }
}

// The rows reach different checks: the first two and the last fail in number, by a trailing word,
// by emptiness and by overflow of a 64-bit integer. "( a -a b" has four arguments but no closing
// parenthesis at the end, so it falls to the general parser, which names the opening one.
TEST(TestExpression, ErrorsNameTheArgumentAsShWouldComplain) {
  struct Case {
    std::vector<std::string> args;
    const char* object;
    const char* reason;
  } cases[] = {
      {{"189", "-ne", "189 symbol.DIFFS"}, "189 symbol.DIFFS", "not a number"},
      {{"", "-eq", "0"}, "", "not a number"},
      {{"2086", "-ne"}, "-ne", "argument expected"},
      {{"a", "b", "c", "d", "e"}, "b", "unexpected operator"},
      {{"(", "a", "-a", "b"}, "(", "closing paren expected"},
      {{"99999999999999999999", "-gt", "1"}, "99999999999999999999", "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    TestError error;
    // An assertion rather than an expectation, because object and reason are filled in only when
    // the end is ERROR.
    ASSERT_EQ(evaluate(c.args, &error), TestEnd::ERROR);
    EXPECT_EQ(std::string(error.object.bytes, error.object.size), c.object);
    EXPECT_STREQ(error.reason, c.reason);
  }
}

TEST(TestExpression, OperatorsOutsideTheDialectAndStopsAreNotAnswered) {
  TestError error;
  EXPECT_EQ(evaluate({"-L", "file"}, &error), TestEnd::UNSUPPORTED);
  EXPECT_EQ(evaluate({"-t", "0"}, &error), TestEnd::UNSUPPORTED);
  EXPECT_EQ(evaluate({"a", "-nt", "b"}, &error), TestEnd::UNSUPPORTED);
  EXPECT_EQ(evaluate({"-f", "stop"}, &error), TestEnd::STOPPED);
  // The left side is true, and the stop on the right must come out of the -a as it is, not be
  // folded into false.
  EXPECT_EQ(evaluate({"-f", "file", "-a", "-d", "stop"}, &error), TestEnd::STOPPED);
}

}  // namespace
}  // namespace peelarc::noshell
