// The evaluation of test's arguments.
#include "unpacker/noshell/test_expression.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "unpacker/program.h"

namespace peelarc::noshell {
namespace {

bool is(const Text& text, const char* word) {
  // The sizes are compared before the bytes, so memcmp never reads past the argument, which need
  // not end in a NUL.
  return text.size == std::strlen(word) && std::memcmp(text.bytes, word, text.size) == 0;
}

bool is_unary(const Text& op) {
  return op.size == 2 && op.bytes[0] == '-' && std::strchr("fdserwxnz", op.bytes[1]) != nullptr;
}

// Unary and binary operators of test that the dialect leaves to a shell.
bool is_other_unary(const Text& op) {
  return op.size == 2 && op.bytes[0] == '-' && std::strchr("bcghkLpStuGO", op.bytes[1]) != nullptr;
}

bool is_binary(const Text& op) {
  return is(op, "=") || is(op, "!=") || is(op, "-eq") || is(op, "-ne") || is(op, "-lt") || is(op, "-le") ||
         is(op, "-gt") || is(op, "-ge");
}

bool is_other_binary(const Text& op) { return is(op, "-nt") || is(op, "-ot") || is(op, "-ef") || is(op, "<") || is(op, ">"); }

// Evaluates one argument list by recursive descent. by_count settles short lists by their length
// and hands the rest to either, which calls both, negation and primary in turn, from the loosest
// binding to the tightest. These four share the cursor at_ and leave it just past what they took.
// An end other than TRUE or FALSE passes up through them unchanged, so the first error,
// unsupported operator or stopped query decides the whole.
class Evaluation {
 public:
  Evaluation(const Text* args, int count, const TestQueries& queries, TestError* error)
      : args_(args), count_(count), queries_(queries), error_(error) {}

  TestEnd run() { return by_count(0, count_); }

 private:
  TestEnd truth(bool value) { return value ? TestEnd::TRUE : TestEnd::FALSE; }

  // Only a truth value is turned round: "! -L file" stays UNSUPPORTED rather than becoming an
  // answer.
  TestEnd negate(TestEnd end) {
    if (end == TestEnd::TRUE) return TestEnd::FALSE;
    if (end == TestEnd::FALSE) return TestEnd::TRUE;
    return end;
  }

  // The one place that fills the caller's TestError, so its contents mean something only after
  // ERROR.
  TestEnd fail(const Text& object, const char* reason) {
    error_->object = object;
    error_->reason = reason;
    return TestEnd::ERROR;
  }

  // POSIX's rules for one to four arguments, where they decide alone.
  TestEnd by_count(int first, int count) {
    const Text* a = args_ + first;
    switch (count) {
      case 0:
        return TestEnd::FALSE;
      case 1:
        // A lone argument is never an operator here: "-f" or "!" by itself is true because it is
        // not empty.
        return truth(a[0].size > 0);
      case 2:
        if (is(a[0], "!")) return truth(a[1].size == 0);
        if (is_unary(a[0])) return unary(a[0], a[1]);
        if (is_other_unary(a[0])) return TestEnd::UNSUPPORTED;
        break;
      case 3:
        // The middle argument is tried before a leading "!", so "! = x" compares the strings "!"
        // and "x" and gives false instead of negating "= x".
        if (is_binary(a[1])) return binary(a[0], a[1], a[2]);
        if (is_other_binary(a[1])) return TestEnd::UNSUPPORTED;
        if (is(a[0], "!")) return negate(by_count(first + 1, 2));
        if (is(a[0], "(") && is(a[2], ")")) return truth(a[1].size > 0);
        break;
      case 4:
        if (is(a[0], "!")) return negate(by_count(first + 1, 3));
        // Without its parentheses "( -f file )" is the two-argument form, so it follows the same
        // rules as "-f file".
        if (is(a[0], "(") && is(a[3], ")")) return by_count(first + 1, 2);
        break;
      default:
        break;
    }
    // Reached with five or more arguments, or with fewer that matched no form above. After a
    // stripped "!" the window is narrower: "! a b c" arrives with first 1 and count 3, so at_ is 1
    // and end_ is 4.
    at_ = first;
    end_ = first + count;
    TestEnd end = either();
    // A truth value with arguments left over is an error at the first of them: in "a b c d e",
    // primary takes a and b is reported. Other ends keep their own cause.
    if ((end == TestEnd::TRUE || end == TestEnd::FALSE) && at_ < end_) return fail(args_[at_], _("unexpected operator"));
    return end;
  }

  bool more() const { return at_ < end_; }

  // The right side is evaluated even when the left is already true, since that is what moves at_
  // past it; a query there can therefore still stop the test.
  TestEnd either() {
    TestEnd left = both();
    while ((left == TestEnd::TRUE || left == TestEnd::FALSE) && more() && is(args_[at_], "-o")) {
      ++at_;
      TestEnd right = both();
      if (right != TestEnd::TRUE && right != TestEnd::FALSE) return right;
      left = truth(left == TestEnd::TRUE || right == TestEnd::TRUE);
    }
    return left;
  }

  // Working below either makes -a bind tighter: x -o y -a "" is read as x -o (y -a ""), which is
  // true.
  TestEnd both() {
    TestEnd left = negation();
    while ((left == TestEnd::TRUE || left == TestEnd::FALSE) && more() && is(args_[at_], "-a")) {
      ++at_;
      TestEnd right = negation();
      if (right != TestEnd::TRUE && right != TestEnd::FALSE) return right;
      left = truth(left == TestEnd::TRUE && right == TestEnd::TRUE);
    }
    return left;
  }

  // Calls itself, so "! ! x" cancels out, and takes a single primary, so in "! x -a y" only x is
  // negated.
  TestEnd negation() {
    if (more() && is(args_[at_], "!")) {
      ++at_;
      return negate(negation());
    }
    return primary();
  }

  TestEnd primary() {
    // With nothing left to read, the complaint names the argument taken last, such as the -o that
    // ends "a -a b -o".
    if (!more()) return fail(at_ > 0 ? args_[at_ - 1] : Text{}, _("argument expected"));
    const Text& here = args_[at_];
    if (is(here, "(")) {
      ++at_;
      TestEnd inner = either();
      if (inner != TestEnd::TRUE && inner != TestEnd::FALSE) return inner;
      if (!more() || !is(args_[at_], ")")) return fail(here, _("closing paren expected"));
      ++at_;
      return inner;
    }
    // An operand followed by a binary operator is a comparison, even one
    // that looks like a unary operator ("$1" != -c with $1 set to -c).
    if (at_ + 2 < end_ && (is_binary(args_[at_ + 1]) || is_other_binary(args_[at_ + 1]))) {
      // Both tables are consulted so that "a -nt b" inside a longer expression ends as UNSUPPORTED
      // and not as a stray operator.
      if (is_other_binary(args_[at_ + 1])) return TestEnd::UNSUPPORTED;
      at_ += 3;
      return binary(args_[at_ - 3], args_[at_ - 2], args_[at_ - 1]);
    }
    if (is_unary(here) && at_ + 1 < end_) {
      at_ += 2;
      return unary(here, args_[at_ - 1]);
    }
    if (is_other_unary(here) && at_ + 1 < end_) return TestEnd::UNSUPPORTED;
    // A binary operator with no right operand: "2086 -ne" is blamed on -ne rather than read as the
    // plain string 2086.
    if (at_ + 1 < end_ && is_binary(args_[at_ + 1])) return fail(args_[at_ + 1], _("argument expected"));
    ++at_;
    return truth(here.size > 0);
  }

  // -n and -z look at the string alone; the other letters ask the caller about the path. Each of
  // those also requires that the path exists, so a missing file gives false, not an error.
  // is_unary lets no letter but x reach the default.
  TestEnd unary(const Text& op, const Text& operand) {
    const char letter = op.bytes[1];
    if (letter == 'n') return truth(operand.size > 0);
    if (letter == 'z') return truth(operand.size == 0);
    FileFacts facts;
    if (!queries_.facts(queries_.context, operand, &facts)) return TestEnd::STOPPED;
    switch (letter) {
      case 'e': return truth(facts.exists);
      case 'f': return truth(facts.exists && facts.regular);
      case 'd': return truth(facts.exists && facts.directory);
      case 's': return truth(facts.exists && facts.size > 0);
      case 'r': return truth(facts.exists && facts.readable);
      case 'w': return truth(facts.exists && facts.writable);
      default: return truth(facts.exists && facts.executable);
    }
  }

  // An integer as test takes it: blanks around it, a sign, decimal digits.
  bool number(const Text& text, std::intmax_t* value) {
    // strtoimax needs a terminating NUL, which the argument may lack. The copy holds 63 characters
    // after trimming, and anything longer counts as not a number.
    char copy[64];
    std::size_t from = 0, to = text.size;
    while (from < to && (text.bytes[from] == ' ' || text.bytes[from] == '\t')) ++from;
    while (to > from && (text.bytes[to - 1] == ' ' || text.bytes[to - 1] == '\t')) --to;
    if (to == from || to - from >= sizeof copy) return false;
    std::memcpy(copy, text.bytes + from, to - from);
    copy[to - from] = '\0';
    std::size_t digit = copy[0] == '-' || copy[0] == '+' ? 1 : 0;
    if (copy[digit] == '\0') return false;
    // Checked beforehand because strtoimax stops quietly at the first non-digit and would take
    // "189 symbol.DIFFS" as 189.
    for (std::size_t i = digit; copy[i] != '\0'; ++i)
      if (copy[i] < '0' || copy[i] > '9') return false;
    // strtoimax reports overflow through errno but does not clear it on success, so an old value
    // would spoil a good number.
    errno = 0;
    *value = std::strtoimax(copy, nullptr, 10);
    return errno == 0;
  }

  TestEnd binary(const Text& left, const Text& op, const Text& right) {
    // Equality of bytes, not of values: "05" = "5" is false while "05" -eq "5" is true.
    if (is(op, "=")) return truth(left.size == right.size && std::memcmp(left.bytes, right.bytes, left.size) == 0);
    if (is(op, "!=")) return truth(!(left.size == right.size && std::memcmp(left.bytes, right.bytes, left.size) == 0));
    std::intmax_t a, b;
    // The left operand is converted first, so it is the one named when both are bad.
    if (!number(left, &a)) return fail(left, _("not a number"));
    if (!number(right, &b)) return fail(right, _("not a number"));
    if (is(op, "-eq")) return truth(a == b);
    if (is(op, "-ne")) return truth(a != b);
    if (is(op, "-lt")) return truth(a < b);
    if (is(op, "-le")) return truth(a <= b);
    if (is(op, "-gt")) return truth(a > b);
    return truth(a >= b);
  }

  const Text* args_;
  int count_;
  const TestQueries& queries_;
  TestError* error_;
  // Indexes into args_, with end_ exclusive. by_count sets them just before the descent, and
  // nothing in the descent calls by_count again, so one pair is enough.
  int at_ = 0;
  int end_ = 0;
};

}  // namespace

TestEnd evaluate_test(const Text* args, int count, const TestQueries& queries, TestError* error) {
  return Evaluation(args, count, queries, error).run();
}

}  // namespace peelarc::noshell
