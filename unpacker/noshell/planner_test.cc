/*
 * Runs short shell scripts through unpack in an UnpackDir and compares what they leave: the tree
 * with its bytes, modes and times, the printed output and errors, and the refusal where one is
 * expected. Two outcomes are kept apart. A command that fails as in sh prints an error and sets a
 * status, yet the run counts as applied; a refused script must leave the directory as it was and
 * print nothing. The table tests give each case a directory of its own, while two tests run
 * several scripts in one directory, where later runs meet what earlier ones made.
 */
#include "unpacker/noshell/planner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "unpacker/noshell/noshell_test_support.h"

namespace peelarc::noshell {
namespace {

using test_support::UnpackOptions;
using test_support::unpack;
using test_support::UnpackDir;
using test_support::Unpacked;

// The tests' own uuencoder: the lines between "begin" and "end", the
// empty line before "end" included.
std::string uuencode(const std::string& bytes) {
  std::string lines;
  // A line holds at most 45 input bytes, which become 60 characters after the length character.
  // The 356 bytes of all_bytes give seven full lines and a last one of 356 - 315 = 41 bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 45) {
    const std::size_t count = bytes.size() - at < 45 ? bytes.size() - at : 45;
    // The length counts input bytes, not characters: 0x20 + 45 is 'M' for a full line and 0x20 +
    // 41 is 'I' for the last line of all_bytes. The decoder needs it to drop the padding of a
    // short last group.
    lines += static_cast<char>(0x20 + count);
    for (std::size_t i = 0; i < count; i += 3) {
      // Bytes past the end of the line read as zero, so a group of one or two bytes still gives
      // four characters. The 41-byte line ends in such a group, as 41 = 13 * 3 + 2.
      const auto byte = [&](std::size_t k) { return k < count ? static_cast<unsigned char>(bytes[at + k]) : 0u; };
      // Three bytes are cut into four values of six bits. For "abc" (0x61 0x62 0x63) they are 24,
      // 22, 9 and 35, which the next line turns into "86)C".
      const unsigned group[4] = {byte(i) >> 2, (byte(i) & 3) << 4 | byte(i + 1) >> 4,
                                 (byte(i + 1) & 15) << 2 | byte(i + 2) >> 6, byte(i + 2) & 63};
      // Zero is written as a backquote, not as a space. The scripts that carry this data quote
      // their here-document delimiters for that reason: in an unquoted body a backquote would
      // start a command substitution.
      for (unsigned value : group) lines += value == 0 ? '`' : static_cast<char>(0x20 + value);
    }
    lines += '\n';
  }
  // A line of length zero, written as a backquote too, closes the data. Empty input gives this
  // line alone.
  return lines + "`\n";
}

// Gives each byte value once, NUL, line feed and the values above 127 included, and then the first
// 100 again. The size of 356 is a multiple of neither 45 nor 3, so the encoded form has a short
// last line and a padded last group.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + bytes.substr(0, 100);
}

// The form of the delimiter decides what happens to the body: with any part of it quoted the body
// is taken literally, otherwise $, backquotes and backslashes are worked on, while quotes in the
// body stay as bytes. The sed cases strip their prefix once and at the start of a line, so XXb
// becomes Xb and a line without the prefix passes unchanged.
TEST(Planner, HereDocumentsMakeTheirFilesInEveryForm) {
  struct Case {
    const char* name;
    // A std::string, because one script holds a NUL byte at which a C string would end. Its
    // explicit count of 20 keeps the NUL and stops right after the closing E, so the delimiter
    // there also stands without a line feed.
    std::string script;
    const char* file;
    std::string bytes;
  } cases[] = {
      {"QuotedDelimiter", "cat > f << 'END'\na $x `y` \\z\nEND\n", "f", "a $x `y` \\z\n"},
      {"RedirectionAfter", "cat << END > f\nplain text\nEND\n", "f", "plain text\n"},
      {"Appended", "echo one > f\ncat >> f << E\ntwo\nE\n", "f", "one\ntwo\n"},
      {"SedStrip", "sed 's/^X//' > f << \\END\nXa\nXXb\nc\nEND\n", "f", "a\nXb\nc\n"},
      {"SedDashE", "sed -e \"s/^@//\" > f << 'E'\n@x\n@@y\nE\n", "f", "x\n@y\n"},
      {"SedOtherDelimiter", "sed 's|^> ||' > f << 'E'\n> q\n>r\nE\n", "f", "q\n>r\n"},
      {"SedEscapedDot", "sed 's/^\\.//g' > f << 'E'\n.a\nba\nE\n", "f", "a\nba\n"},
      {"TabsStripped", "cat > f <<- E\n\tone\n\t\ttwo\n  three\n\tE\n", "f", "one\ntwo\n  three\n"},
      {"TabsStrippedQuoted", "cat > f <<- 'E'\n\t$x\n\tE\n", "f", "$x\n"},
      {"Expanded", "X=val\ncat > f << E\n$X ${X} \\$X \\\\ \\q `echo sub` $(echo par) \"$X\"\nE\n", "f",
       "val val $X \\ \\q sub par \"val\"\n"},
      {"ExpandedContinuation", "cat > f << E\nab\\\ncd\nE\n", "f", "abcd\n"},
      {"UnquotedWithoutSpecials", "cat > f << E\n'quotes' \"stay\" *\nE\n", "f", "'quotes' \"stay\" *\n"},
      {"CatDash", "cat - << \\E > f\nx\nE\n", "f", "x\n"},
      {"EndsWithTheScript", "cat > f << E\nlast\n", "f", "last\n"},
      {"EndsWithoutLineFeed", "cat > f << E\nabc", "f", "abc"},
      {"QuotedPiecesDelimiter", "sed 's/^X//' > f << '+ END ''f'\nXbody\n+ END f\n", "f", "body\n"},
      {"EmptyDelimiter", "cat > f << ''\nx\n\n", "f", "x\n"},
      {"NulBytesDropped", std::string("cat > f << 'E'\na\0b\nE\n", 20), "f", "ab\n"},
      {"LongLineBody", "cat > f << 'E'\n" + std::string(100000, 'L') + "\nE\n", "f", std::string(100000, 'L') + "\n"},
      {"RedirectionOnly", "> f\n", "f", ""},
  };
  for (const Case& c : cases) {
    // The loop reports the same source lines for each case, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    const Unpacked done = unpack(dir, c.script);
    // An ASSERT leaves the whole test function, so the rows after a refused one are not run. The
    // refusal and the error text are printed to show why.
    ASSERT_TRUE(done.applied) << done.refusal.construct << done.err;
    EXPECT_EQ(dir.read(c.file), c.bytes);
    // An applied run may still have printed errors, so success of the run alone would not show
    // that the commands succeeded.
    EXPECT_EQ(done.err, "");
  }
}

// Bodies follow their line in the order of the << operators, not nested: the text up to A belongs
// to cat, and the body for B starts on the line after A.
TEST(Planner, TwoHereDocumentsOnALineEachFeedTheirCommand) {
  UnpackDir dir;
  ASSERT_TRUE(unpack(dir, "cat > f << A; sed 's/^-//' > g << B\none\nA\n-two\nB\n").applied);
  EXPECT_EQ(dir.read("f"), "one\n");
  EXPECT_EQ(dir.read("g"), "two\n");
}

TEST(Planner, UudecodeMakesTheMemberTheBeginLineNames) {
  const std::string member = all_bytes();
  const std::string encoded = uuencode(member);
  std::string prefixed;
  for (std::size_t at = 0; at < encoded.size();) {
    // Each line of the encoded text ends in a line feed, so find has a hit in every round. Without
    // one, npos + 1 would be 0 and the loop would not move on.
    const std::size_t end = encoded.find('\n', at) + 1;
    prefixed += "X" + encoded.substr(at, end - at);
    at = end;
  }
  struct Case {
    const char* name;
    std::string script;
    const char* file;
    // The mode left on disk, after the umask: a begin line with 666 gives 0666 less 0022, which is
    // 0644. The modes 755 and 600 have no bits that this umask takes away.
    mode_t mode;
    // The full listing of the tree, with a slash after directories. Comparing it whole also shows
    // leftovers, such as an m.uu that rm should have taken away or a member made under the name
    // "ignored".
    std::vector<std::string> entries;
  } cases[] = {
      {"HereDocument", "uudecode << 'E'\nbegin 644 m.bin\n" + encoded + "end\nE\n", "m.bin", 0644, {"m.bin"}},
      {"ThroughSed", "sed 's/^X//' << 'E' | uudecode\nXbegin 755 m.bin\n" + prefixed + "Xend\nE\n", "m.bin", 0755,
       {"m.bin"}},
      {"FromAFileItMade",
       "sed 's/^X//' > m.uu << 'E'\nXbegin 600 m.Z\n" + prefixed + "Xend\nE\nuudecode m.uu\nrm m.uu\nmv m.Z m.bin\n",
       "m.bin", 0600, {"m.bin"}},
      {"IntoADirectory", "mkdir d\ncd d\nuudecode << 'E'\nbegin 644 m.bin\n" + encoded + "end\nE\n", "d/m.bin", 0644,
       {"d/", "d/m.bin"}},
      {"OutputOption", "uudecode -o m.bin << 'E'\nbegin 644 ignored\n" + encoded + "end\nE\n", "m.bin", 0644, {"m.bin"}},
      {"ModeUnderTheUmask", "uudecode << 'E'\nbegin 666 m.bin\n" + encoded + "end\nE\n", "m.bin", 0644, {"m.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    const Unpacked done = unpack(dir, c.script);
    ASSERT_TRUE(done.applied) << done.refusal.construct << done.err;
    EXPECT_EQ(dir.read(c.file), member);
    EXPECT_EQ(dir.mode(c.file), c.mode);
    EXPECT_EQ(dir.entries(), c.entries);
    EXPECT_EQ(done.err, "");
  }
}

// The three scripts run in one directory and use different member names, b and c, so no run
// depends on the bytes of another.
TEST(Planner, UudecodeOfBase64AndOfBrokenInput) {
  UnpackDir dir;
  // The two data lines decode to "hello," and " world" with a line feed, the second one padded by
  // ==. The line of four equals signs is the end mark of the base64 form.
  Unpacked done = unpack(dir, "uudecode << 'E'\nbegin-base64 644 b\naGVsbG8s\nIHdvcmxkCg==\n====\nE\n");
  ASSERT_TRUE(done.applied);
  EXPECT_EQ(dir.read("b"), "hello, world\n");
  // Input without a begin line makes uudecode fail with status 1, and the script goes on to print
  // that status. The dash in the message stands for standard input.
  done = unpack(dir, "uudecode << 'E'\nno member here\nE\necho status $?\n");
  EXPECT_EQ(done.err, "line 1: uudecode: -: no begin line\n");
  EXPECT_EQ(done.out, "status 1\n");
  // The body stops after the zero-length line, with no "end". That is reported as an error, but
  // the member is made all the same with the three bytes decoded by then.
  done = unpack(dir, "uudecode << 'E'\nbegin 644 c\n" + uuencode("abc") + "E\n");
  EXPECT_EQ(done.err, "line 1: uudecode: -: no end line\n");
  EXPECT_EQ(dir.read("c"), "abc");
}

// Follows what the file commands do to names, bytes and modes. A new file gets 0666 less the umask
// 0022, so 0644. A symbolic mode without a "who" respects the umask as well: -w takes away 0222
// less 0022, which is 0200, and turns 0644 into 0444. The case with PATH shows the value a script
// starts with, /usr/bin:/bin.
TEST(Planner, FilesDirectoriesAndTheirMetadata) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> entries;
    // Empty where no regular file is left to look at; the loop then compares the listing alone and
    // ignores the next two fields.
    const char* file;  // whose bytes and mode are checked
    const char* bytes;
    mode_t mode;
  } cases[] = {
      {"MkdirAndCd", "mkdir a\ncd a\necho in > f\ncd ..\necho out > g\n", {"a/", "a/f", "g"}, "a/f", "in\n", 0644},
      {"MkdirParents", "mkdir -p a/b/c\ncd a/b/c\n> f\n", {"a/", "a/b/", "a/b/c/", "a/b/c/f"}, "a/b/c/f", "", 0644},
      {"MkdirMode", "mkdir -m 700 d\n", {"d/"}, "", "", 0},
      {"JoinedParts", "echo 1 > p1\necho 2 > p2\ncat p1 p2 > whole\nrm -f p1 p2\n", {"whole"}, "whole", "1\n2\n", 0644},
      {"Copied", "echo x > a\nchmod 755 a\ncp a b\n", {"a", "b"}, "b", "x\n", 0755},
      {"CopiedIntoDirectory", "mkdir d\necho x > a\ncp a d\n", {"a", "d/", "d/a"}, "d/a", "x\n", 0644},
      {"CopiedFromDevNull", "cp /dev/null empty\n", {"empty"}, "empty", "", 0644},
      {"Moved", "echo x > a\nmv a b\n", {"b"}, "b", "x\n", 0644},
      {"MovedOverAFile", "echo x > a\necho y > b\nmv a b\n", {"b"}, "b", "x\n", 0644},
      {"MovedIntoDirectory", "mkdir d\necho x > a\nmv a d\n", {"d/", "d/a"}, "d/a", "x\n", 0644},
      {"RemovedWithForce", "echo x > a\nrm -f a missing\n", {}, "", "", 0},
      {"ChmodOctal", "> f\nchmod 0640 f\n", {"f"}, "f", "", 0640},
      {"ChmodSymbolic", "> f\nchmod u=rw,g=r,o= f\n", {"f"}, "f", "", 0640},
      {"ChmodPlusX", "> f\nchmod +x f\n", {"f"}, "f", "", 0755},
      {"ChmodMinusW", "> f\nchmod -w f\n", {"f"}, "f", "", 0444},
      {"ChmodQuotedMode", "> f\nchmod 'u=rwx,g=rx,o=' f\n", {"f"}, "f", "", 0750},
      {"TouchMakes", "touch new\n", {"new"}, "new", "", 0644},
      {"ExportedPath", "export PATH; PATH=/bin:$PATH\necho $PATH > p\n", {"p"}, "p", "/bin:/usr/bin:/bin\n", 0644},
      {"GlobRemoves", "> ark1isdone\n> ark2isdone\n> keep\nrm -f ark[1-9]isdone\n", {"keep"}, "keep", "", 0644},
      {"GlobWithoutMatchStays", "echo ark[1-9]isdone > g\n", {"g"}, "g", "ark[1-9]isdone\n", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    const Unpacked done = unpack(dir, c.script);
    ASSERT_TRUE(done.applied) << done.refusal.construct << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(dir.entries(), c.entries);
    // A directory or an empty tree has no bytes to read, so those rows stop at the listing.
    if (*c.file != '\0') {
      EXPECT_EQ(dir.read(c.file), c.bytes);
      EXPECT_EQ(dir.mode(c.file), c.mode);
    }
  }
  // The MkdirMode row above only sees that d exists. Its mode is checked here, since the loop
  // looks at a mode together with a file's bytes.
  UnpackDir dir;
  ASSERT_TRUE(unpack(dir, "mkdir -m 700 d\n").applied);
  EXPECT_EQ(dir.mode("d"), 0700u);
}

// Covers both ways to write a time. A bare operand is month, day, hour, minute and a two-digit
// year: 0312142590 is 12 March 1990, 14:25. With -t the year comes first and seconds may follow a
// dot. The options -a and -m restrict the change to one of the two times, and the other stays at
// the time of the run.
TEST(Planner, TouchSetsTheTimesItIsGiven) {
  // The operands are local time, while the expected numbers are seconds since 1970 in UTC. The
  // zone has to be fixed before the first script runs, and tzset makes the C library take up the
  // change.
  setenv("TZ", "UTC0", 1);
  tzset();
  struct Case {
    const char* script;
    std::time_t access, modification;  // -1: now (the run's)
  } cases[] = {
      {"> f\ntouch -am 0312142590 f\n", 637251900, 637251900},
      {"> f\ntouch 0312142590 f\n", 637251900, 637251900},
      {"> f\ntouch -m 0101000070 f\n", -1, 0},
      {"> f\ntouch -t 200001020304.05 f\n", 946782245, 946782245},
      {"> f\ntouch -a -t 199001011200 f\n", 631195200, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    UnpackDir dir;
    // Read before the run, so a time set to "now" can't be smaller. It is a lower bound because
    // the clock may pass into the next second meanwhile.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(unpack(dir, c.script).applied);
    struct stat st;
    ASSERT_EQ(::stat(dir.path("f").c_str(), &st), 0);
    // Zero counts as a given time, since 0101000070 is midnight on 1 January 1970 itself. The mark
    // for "now" is therefore negative.
    if (c.access >= 0)
      EXPECT_EQ(st.st_atime, c.access);
    else
      EXPECT_GE(st.st_atime, before);
    if (c.modification >= 0)
      EXPECT_EQ(st.st_mtime, c.modification);
    else
      EXPECT_GE(st.st_mtime, before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});
  }
  // The environment belongs to the process, so tests that run after this one would otherwise still
  // see the fixed zone. The second tzset is needed for the removal to take hold.
  unsetenv("TZ");
  tzset();
}

// Commands must see the directory as the script has changed it so far, together with what was
// there before the run. So `wc -c < f` right after `echo hello > f` gives 6, five letters and a
// line feed, and `test -f f` holds. The remaining rows check variables, field splitting, statuses,
// subshells and loops through what echo prints. In the row with sum -s, 1104 is the plain sum of
// the twelve byte values: 542 for the first line and 562 for the second.
TEST(Planner, ChecksAndControlFlowSeeTheViewOfTheDirectory) {
  struct Case {
    const char* name;
    std::string script;
    // The expected output is exact, blanks included. In ForOverWords the quoted eight spaces and
    // the separating one make nine before the 1, because the unquoted ${MISSING} is split and
    // loses its leading blank.
    const char* out;
  } cases[] = {
      {"TestSeesPlannedFile", "> f\nif test -f f; then echo yes; else echo no; fi\n", "yes\n"},
      {"TestSeesAbsence", "if test -f f; then echo yes; else echo no; fi\n", "no\n"},
      {"TestSeesExistingFile", "if [ -s existing ]; then echo full; fi\n", "full\n"},
      {"TestDirectory", "mkdir d\ntest -d d && echo dir\ntest ! -d existing && echo notdir\n", "dir\nnotdir\n"},
      {"TestAndOr", "test -f existing -a x != y && echo both\ntest -f nothing -o 1 -eq 1 && echo either\n",
       "both\neither\n"},
      {"SizeBackquoted", "echo hello > f\nif test 6 -ne `wc -c < f`; then echo bad; else echo ok; fi\n", "ok\n"},
      {"SizeDollarParen", "echo hello > f\nn=$(wc -c < f)\necho \"[$n]\"\n", "[6]\n"},
      {"SizeSet", "echo hello > f\nset `wc -c f`; Sum=$1\necho $Sum $2 $#\n", "6 f 2\n"},
      {"LineCount", "printf 'a\\nb\\n' > f\nwc -l f\nwc -l < f\nwc -w f\n", "2 f\n2\n2 f\n"},
      {"CaseOnCount", "echo hello > f\nset `wc -c f`\ncase $1 in\n6) echo right;;\n*) echo wrong;;\nesac\n",
       "right\n"},
      {"CasePatterns", "for x in a.c b.h c; do case $x in *.c|*.h) echo src $x;; *) echo other $x;; esac; done\n",
       "src a.c\nsrc b.h\nother c\n"},
      {"ElseAndElif", "if false; then echo 1; elif true; then echo 2; else echo 3; fi\n", "2\n"},
      {"Negation", "! false && echo yes\n! true || echo no\n", "yes\nno\n"},
      {"Status", "false; echo $?\ntrue; echo $?\n", "1\n0\n"},
      {"ForOverWords", "MISSING=\"\"\nfor I in 1 2 3; do\n  if test ! -f ark${I}isdone; then MISSING=\"${MISSING} ${I}\"; fi\ndone\n"
                       "echo \"        \" ${MISSING}\n",
       "         1 2 3\n"},
      {"BacktickTest", "if `test ! -s ./nothing`\nthen echo writing\nfi\n", "writing\n"},
      {"SubshellKeepsItsVariables", "x=out\n( x=in; echo $x )\necho $x\n", "in\nout\n"},
      {"SubshellExitEndsOnlyIt", "( exit 3 ) || echo $?\necho after\n", "3\nafter\n"},
      {"SubshellReadsAFile", "echo 2 > seq\n( read S\n  if test \"$S\" != 3; then echo \"part $S\"; exit 1; fi ) < seq || echo stop\n",
       "part 2\nstop\n"},
      {"ReadsLinesInTurn", "printf 'a b c\\nd\\n' > f\n{ read x y; read z; } < f\necho \"$x|$y|$z\"\n", "a|b c|d\n"},
      {"GroupRedirected", "{ echo a; echo b; } > f\ncat f\n", "a\nb\n"},
      {"Parameters", "x=set\necho ${x} ${y-def} ${x+alt} ${y:-e} ${z=new} $z\n", "set def alt e new new\n"},
      {"QuotedAt", "set -- 'a b' c\nfor w in \"$@\"; do echo \"[$w]\"; done\necho $#\n", "[a b]\n[c]\n2\n"},
      {"FieldSplitting", "v='  a   b  '\nfor w in $v; do echo \"<$w>\"; done\nfor w in \"$v\"; do echo \"<$w>\"; done\n",
       "<a>\n<b>\n<  a   b  >\n"},
      {"Shift", "set -- a b c\nshift\necho $1 $#\nshift 2\necho $#\n", "b 2\n0\n"},
      {"Unset", "x=1\nunset x\necho \"[${x-gone}]\"\n", "[gone]\n"},
      {"PositionalZero", "echo $0\n", "sh\n"},
      {"ExitStopsTheScript", "echo a\nexit 0\necho never\n", "a\n"},
      {"ExitInsideIf", "if true; then echo a; exit; fi\necho never\n", "a\n"},
      {"Umask", "umask\numask 077\n> f\nls_mode=x\numask\n", "0022\n0077\n"},
      {"Md5Check",
       "printf 'abc' > f\nmd5sum -c << E\n900150983cd24fb0d6963f7d28e17f72  f\nE\nmd5sum f\n",
       "f: OK\n900150983cd24fb0d6963f7d28e17f72  f\n"},
      {"Md5CheckQuietAndStatus",
       "printf 'abc' > f\nmd5sum -c --status << E || echo failed\n00000000000000000000000000000000  f\nE\n", "failed\n"},
      {"Sums", "printf 'hello\\nworld\\n' > f\nsum f\nsum -s f\nsum < f\nset `sum f`; test $1 -eq 46769 && echo same\n",
       "46769     1 f\n1104 1 f\n46769     1\nsame\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    // Stands on disk before the run, so the rows can tell an existing file from one the script
    // makes and from one that is absent.
    dir.write("existing", "content\n");
    const Unpacked done = unpack(dir, c.script);
    ASSERT_TRUE(done.applied) << done.refusal.construct << done.err;
    EXPECT_EQ(done.out, c.out);
    EXPECT_EQ(done.err, "");
  }
}

// With overwrite set the script finds "-c" as its $1, so the condition fails and the else branch
// writes the file. Without it "${1}" is empty, differs from "-c", and the file is kept.
TEST(Planner, MinusCIsTheFirstParameterUnderOverwrite) {
  const char* script =
      "if test -f existing -a \"${1}\" != \"-c\" ; then\n  echo keep\nelse\n  echo new > existing\nfi\n";
  // Both values run the same script on the same starting file, so the option is the only
  // difference between the two results.
  for (const bool overwrite : {false, true}) {
    UnpackDir dir;
    dir.write("existing", "old\n");
    UnpackOptions run;
    run.overwrite = overwrite;
    const Unpacked done = unpack(dir, script, run);
    ASSERT_TRUE(done.applied);
    EXPECT_EQ(done.out, overwrite ? "" : "keep\n");
    EXPECT_EQ(dir.read("existing"), overwrite ? "new\n" : "old\n");
  }
}

// Checks which stream receives each piece, in order. `echo both 2>&1` stays on the output because
// the redirection moves descriptor 2, on which echo writes nothing.
TEST(Planner, EchoAndPrintfGoWhereTheirRedirectionsSay) {
  UnpackDir dir;
  const Unpacked done = unpack(dir,
                               "echo out\necho err >&2\necho both 2>&1\necho gone > /dev/null\n"
                               "printf '%s|%3d|%-3s|\\n' a 7 b >&2\necho 'tab\\there' 'stop\\c' never\necho -n no-newline\n"
                               "echo 2 > seq\necho shown\n");
  ASSERT_TRUE(done.applied);
  // The \c ends the output of its echo at once, which drops the word "never" and the line feed.
  // With echo -n leaving out its line feed as well, three commands end up on one line.
  EXPECT_EQ(done.out, "out\nboth\ntab\there stopno-newlineshown\n");
  EXPECT_EQ(done.err, "err\na|  7|b  |\n");
  // The blank between 2 and > makes the 2 an argument of echo. Written as 2> it would name the
  // descriptor.
  EXPECT_EQ(dir.read("seq"), "2\n");
}

// A failed command is part of a normal run: the message carries the script's line, the status
// becomes non-zero and the next command runs. A redirection that can't be opened, a bad test and a
// failed cd give status 2, while cp, mv, rm and mkdir give 1. Several operands are handled one by
// one, so `cp -- nothing a d` reports the missing file and still copies a.
TEST(Planner, WhatShWouldReportIsReportedAndTheCommandFails) {
  struct Case {
    const char* name;
    const char* script;
    const char* out;
    // Expected on the error stream after the script's own redirections. A row with 2>/dev/null has
    // it empty, and one with 2>&1 finds the message in the output.
    const char* err;
  } cases[] = {
      {"MissingDirectory", "cat > d/f << E\nx\nE\necho $?\n", "2\n", "line 1: cannot create d/f: No such file or directory\n"},
      {"MissingFile", "wc -c < nothing\necho $?\n", "2\n", "line 1: cannot open nothing: No such file or directory\n"},
      {"NotANumber", "test 189 -ne \"189 f\"\necho $?\n", "2\n", "line 1: test: 189 f: not a number\n"},
      {"MissingArgument", "test 5 -ne\n", "", "line 1: test: -ne: argument expected\n"},
      {"MissingBracket", "[ a = a\n", "", "line 1: [: missing ]\n"},
      {"MkdirExists", "mkdir d\nmkdir d\necho $?\n", "1\n", "line 2: mkdir: d: File exists\n"},
      {"MkdirQuiet", "mkdir d\nmkdir d 2>/dev/null\necho $?\n", "1\n", ""},
      {"RmMissing", "rm nothing\n", "", "line 1: rm: nothing: No such file or directory\n"},
      {"RmDirectory", "mkdir d\nrm -f d\n", "", "line 2: rm: d: Is a directory\n"},
      {"CdMissing", "cd nowhere\necho $?\n", "2\n", "line 1: cd: nowhere: No such file or directory\n"},
      {"ErrorsToOutput", "rm nothing 2>&1\n", "line 1: rm: nothing: No such file or directory\n", ""},
      {"PrintfNumber", "printf '%d\\n' 12abc\n", "12\n", "line 1: printf: 12abc: not completely converted\n"},
      {"CpManyIntoAFile", "echo x > a\necho y > b\ncp a b c\necho $?\n", "1\n", "line 3: cp: c: Not a directory\n"},
      {"MvManyIntoAFile", "echo x > a\necho y > b\nmv -f a b c\necho $?\n", "1\n", "line 3: mv: c: Not a directory\n"},
      {"CpOntoItself", "echo x > a\ncp a ./a\necho $?\n", "1\n", "line 2: cp: ./a: Invalid argument\n"},
      {"MvIntoItsOwnDirectory", "mkdir d\necho x > d/a\nmv d/a d\necho $?\n", "1\n",
       "line 3: mv: d/a: Invalid argument\n"},
      {"CpOverADirectoryInside", "mkdir -p d/a\necho x > a\ncp a d\necho $?\n", "1\n",
       "line 3: cp: d/a: Is a directory\n"},
      {"MvIntoAMissingDirectory", "echo x > a\nmv a nowhere/b\necho $?\n", "1\n",
       "line 2: mv: nowhere/b: No such file or directory\n"},
      {"CpMissingSourceOthersCopied", "mkdir d\necho x > a\ncp -- nothing a d\necho $?\ncat d/a\n", "1\nx\n",
       "line 3: cp: nothing: No such file or directory\n"},
      {"CpDirectory", "mkdir d\ncp d e\n", "", "line 2: cp: d: Is a directory\n"},
      {"MvMissing", "mv nothing b\n", "", "line 1: mv: nothing: No such file or directory\n"},
      {"OperandsAfterDashDash", "echo x > -f\nrm -- -f\ncat -u -- -f\necho $?\n", "1\n",
       "line 3: cat: -f: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    const Unpacked done = unpack(dir, c.script);
    ASSERT_TRUE(done.applied) << done.refusal.construct;
    EXPECT_EQ(done.out, c.out);
    EXPECT_EQ(done.err, c.err);
  }
}

// Files the user may not write fail as sh's would, planned, not midway
// through the applying.
TEST(Planner, WhatTheUserMayNotWriteFailsAsInSh) {
  // The test rests on the modes set below, and a write by root would go through in spite of them.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  UnpackDir dir;
  dir.write("ro", "kept\n");
  ASSERT_EQ(::chmod(dir.path("ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(dir.path("closed").c_str(), 0555), 0);
  const Unpacked done = unpack(dir,
                               "echo x > ro\necho y > closed/f\nmkdir closed/d\n> mine\nchmod 444 mine\n"
                               "echo z >> mine\necho done\n");
  ASSERT_TRUE(done.applied) << done.err;
  EXPECT_EQ(done.out, "done\n");
  EXPECT_EQ(done.err,
            "line 1: cannot create ro: Permission denied\n"
            "line 2: cannot create closed/f: Permission denied\n"
            "line 3: mkdir: closed/d: Permission denied\n"
            "line 6: cannot create mine: Permission denied\n");
  EXPECT_EQ(dir.read("ro"), "kept\n");
  EXPECT_EQ(dir.read("mine"), "");
  ::chmod(dir.path("closed").c_str(), 0755);
}

// A refusal is for what can't be planned or would touch something outside the tree, unlike an
// error, which belongs to one command. The kind, the line and the quoted piece must all match. The
// piece is sometimes the whole command, as with `make all`, and sometimes the operand at fault, as
// "../canary" in `cat ../canary`. ProgramOfTheArchive puts "." first in PATH, so that cat would be
// the file the script has just made.
TEST(Planner, RefusesWhatNeedsAShellOrReachesOutsideNamingLineAndConstruct) {
  struct Case {
    const char* name;
    std::string script;
    RefusalKind kind;
    long line;
    const char* construct;
  } cases[] = {
      {"UnknownCommand", "echo a\nif true; then\n  make all\nfi\n", RefusalKind::NEEDS_SHELL, 3, "make all"},
      {"PipeIntoShell", "echo 'rm -rf /' | sh\n", RefusalKind::NEEDS_SHELL, 1, "sh"},
      {"Eval", "eval echo\n", RefusalKind::NEEDS_SHELL, 1, "eval echo"},
      {"OtherSed", "sed 's/a/b/' existing\n", RefusalKind::NEEDS_SHELL, 1, "sed 's/a/b/' existing"},
      {"ShellOption", "set -e\n", RefusalKind::NEEDS_SHELL, 1, "set -e"},
      {"ErrorsIntoFile", "echo x 2> log\n", RefusalKind::NEEDS_SHELL, 1, "2> log"},
      {"BackquotedUnknown", "x=`date`\n", RefusalKind::NEEDS_SHELL, 1, "date"},
      {"ProgramOfTheArchive", "PATH=.:$PATH\necho x > cat\nchmod +x cat\ncat existing\n", RefusalKind::NEEDS_SHELL, 4,
       "cat existing"},
      {"AbsolutePath", "cat > /etc/passwd << E\nE\n", RefusalKind::LEAVES_TREE, 1, "/etc/passwd"},
      {"DotDot", "cat ../canary\n", RefusalKind::LEAVES_TREE, 1, "../canary"},
      {"DotDotThroughADirectory", "mkdir d\necho x > d/../../x\n", RefusalKind::LEAVES_TREE, 2, "d/../../x"},
      {"CdOut", "mkdir d\ncd d\ncd ../..\n", RefusalKind::LEAVES_TREE, 3, "../.."},
      {"CdHome", "cd\n", RefusalKind::LEAVES_TREE, 1, "cd"},
      {"UudecodeName", "uudecode << 'E'\nbegin 644 ../escaped\n`\nend\nE\n", RefusalKind::LEAVES_TREE, 1, "../escaped"},
      {"LinkAtTheEnd", "echo x > link\n", RefusalKind::SYMBOLIC_LINK, 1, "link"},
      {"LinkOnTheWay", "cat > link/f << E\nE\n", RefusalKind::SYMBOLIC_LINK, 1, "link/f"},
      {"LinkTested", "test -f link/canary\n", RefusalKind::SYMBOLIC_LINK, 1, "link/canary"},
      {"HardLink", "echo x > hard\n", RefusalKind::HARD_LINK, 1, "hard"},
      {"HardLinkMode", "chmod 600 hard\n", RefusalKind::HARD_LINK, 1, "hard"},
      {"Fifo", "cat fifo\n", RefusalKind::SPECIAL_FILE, 1, "fifo"},
      {"HereDocumentToFifo", "cat > fifo << E\nE\n", RefusalKind::SPECIAL_FILE, 1, "fifo"},
      {"SetUid", "chmod 4755 existing\n", RefusalKind::SET_ID_MODE, 1, "4755 existing"},
      {"SetGid", "chmod g+s existing\n", RefusalKind::SET_ID_MODE, 1, "g+s existing"},
      {"SetUidMember", "uudecode << 'E'\nbegin 4755 m\n`\nend\nE\n", RefusalKind::SET_ID_MODE, 1, "begin 4755 m"},
      {"ReadFromScript", "read answer\n", RefusalKind::TERMINAL_READ, 1, "read answer"},
      {"CatFromScript", "cat\n", RefusalKind::TERMINAL_READ, 1, "cat"},
      {"CpOneOperand", "cp existing\n", RefusalKind::NEEDS_SHELL, 1, "cp existing"},
      {"MvOtherOption", "mv -i existing e\n", RefusalKind::NEEDS_SHELL, 1, "mv -i existing e"},
      {"CatOtherOption", "cat -n existing\n", RefusalKind::NEEDS_SHELL, 1, "cat -n existing"},
      {"CpToDevNull", "cp existing /dev/null\n", RefusalKind::SPECIAL_FILE, 1, "/dev/null"},
      {"CpOverFifo", "cp existing fifo\n", RefusalKind::SPECIAL_FILE, 1, "fifo"},
      {"LoopOverOutput", "for f in `echo a b`; do echo $f; done\n", RefusalKind::OUTPUT_LOOP, 1,
       "for f in `echo a b`; do echo $f; done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    dir.write("existing", "content\n");
    // Two levels up lies outside the unpack directory, so a command that followed the link would
    // leave the tree.
    ASSERT_EQ(::symlink("../..", dir.path("link").c_str()), 0);
    // The second name shares its inode with "existing", so writing through one would change the
    // other. Both names now have a link count of two, and the set-id rows use "existing": they
    // expect the mode, not the link, as the reason.
    ASSERT_EQ(::link(dir.path("existing").c_str(), dir.path("hard").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
    // Taken after the link, the second name and the fifo are made, so the comparison below shows
    // the script's effect alone.
    const std::vector<std::string> before = dir.entries();
    const Unpacked done = unpack(dir, c.script);
    EXPECT_FALSE(done.applied);
    EXPECT_EQ(done.refusal.kind, c.kind);
    EXPECT_EQ(done.refusal.line, c.line);
    EXPECT_STREQ(done.refusal.construct, c.construct);
    // A refused archive has written nothing and printed nothing.
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(dir.read("existing"), "content\n");
    EXPECT_EQ(done.out + done.err, "");
  }
}

// Each script is built to go past one limit while the expected kind tells which one stopped it.
// Bounds written with <= make one item more than the limit allows.
TEST(Planner, KeepsToEachLimitWithItsOwnRefusal) {
  // The value starts with 1000 bytes and doubles eight times, to 256000, so a few short lines
  // outgrow the limit on one value.
  std::string grown = "x=" + std::string(1000, 'a') + "\n";
  for (int i = 0; i < 8; ++i) grown += "x=$x$x\n";
  std::string variables;
  for (int i = 0; i <= MOST_VARIABLES; ++i) variables += "v" + std::to_string(i) + "=1\n";
  // The words sit in one quoted assignment and become separate fields only when the unquoted $x is
  // split, so the limit is met in the splitting.
  std::string words = "x='";
  for (int i = 0; i <= MOST_FIELDS; ++i) words += "w ";
  words += "'\nset $x\n";
  // Two nested loops of 260 rounds touch 67600 different files from a short script.
  std::string steps = "for a in";
  for (int i = 0; i < 260; ++i) steps += " " + std::to_string(i);
  steps += "; do for b in";
  for (int i = 0; i < 260; ++i) steps += " " + std::to_string(i);
  steps += "; do touch f$a.$b; done; done\n";
  // The same shape with 400 rounds twice, 160000 in all. The body is ":", which changes no file,
  // so the number of commands is what grows.
  std::string commands = "for a in";
  for (int i = 0; i < 400; ++i) commands += " " + std::to_string(i);
  commands += "; do for b in";
  for (int i = 0; i < 400; ++i) commands += " " + std::to_string(i);
  commands += "; do :; done; done\n";
  // The file holds 1001 bytes and is appended 10 * 10 * 12 = 1200 times, about 1.2 million bytes
  // out of a script of little more than 1000.
  const std::string output = "echo " + std::string(1000, 'o') + " > big\nfor i in 1 2 3 4 5 6 7 8 9 10; do\n"
                             "  for j in 1 2 3 4 5 6 7 8 9 10; do for k in 1 2 3 4 5 6 7 8 9 10 11 12; do\n"
                             "    cat big >> bigger; done; done; done\n";
  std::string deep = "mkdir -p ";
  for (int i = 0; i <= MOST_PATH_DEPTH; ++i) deep += "a/";
  deep += "\n";
  std::string path = "mkdir -p ";
  // Each piece is 199 letters and a slash, 200 bytes, and one piece more than the quotient carries
  // the path past the limit. Long names get there with few levels, so depth is not what is tested.
  for (std::size_t i = 0; i <= MOST_PATH_BYTES / 200; ++i) path += std::string(199, 'n') + "/";
  path += "\n";
  const struct Case {
    const char* name;
    std::string script;
    RefusalKind kind;
  } cases[] = {
      {"VariableGrown", grown, RefusalKind::BIG_VALUE},
      {"Variables", variables, RefusalKind::MANY_VARIABLES},
      {"Fields", words, RefusalKind::MANY_FIELDS},
      {"Steps", steps, RefusalKind::MANY_STEPS},
      {"Commands", commands, RefusalKind::MANY_COMMANDS},
      {"Output", output, RefusalKind::MUCH_OUTPUT},
      {"Path", path, RefusalKind::LONG_PATH},
      {"Depth", deep, RefusalKind::DEEP_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnpackDir dir;
    const Unpacked done = unpack(dir, c.script);
    EXPECT_FALSE(done.applied);
    EXPECT_EQ(done.refusal.kind, c.kind);
    // The exact line is not compared here, merely that one is given.
    EXPECT_GE(done.refusal.line, 1);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
  }
}

// The 7 is the size of the script: "echo a" and its line feed. The allowance is added on top, so a
// tiny archive is not held to a tiny output.
TEST(Planner, OutputLimitIsASmallMultipleOfTheArchive) {
  UnpackDir dir;
  const Unpacked done = unpack(dir, "echo a\n");
  ASSERT_TRUE(done.applied);
  EXPECT_EQ(done.plan.most_written, WRITTEN_PER_ARCHIVE_BYTE * 7 + WRITTEN_ALLOWANCE);
}

// The same steps run under each way of resolving paths that the test support returns, so they
// can't drift apart in the tree they make or in the links they refuse.
TEST(Planner, EachResolverGivesTheSameTreeAndRefusesTheSameLinks) {
  for (const auto& resolver : usable_resolvers()) {
    SCOPED_TRACE(resolver.name);
    UnpackOptions run;
    run.resolver = resolver.use;
    UnpackDir dir;
    ASSERT_EQ(::symlink("..", dir.path("up").c_str()), 0);
    const Unpacked made = unpack(dir, "mkdir -p a/b\ncd a/b\necho x > f\nchmod 600 f\ntouch f\nmv f g\n", run);
    ASSERT_TRUE(made.applied) << made.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a/", "a/b/", "a/b/g", "up@"}));
    // The mode was set while the file was named f, so it has to follow the file through the touch
    // and the move.
    EXPECT_EQ(dir.mode("a/b/g"), 0600u);
    // Runs in the directory the first script filled. The link "up" points to the parent, and
    // following it would write outside the tree.
    const Unpacked refused = unpack(dir, "echo x > up/escaped\n", run);
    EXPECT_EQ(refused.refusal.kind, RefusalKind::SYMBOLIC_LINK);
  }
}

}  // namespace
}  // namespace peelarc::noshell
