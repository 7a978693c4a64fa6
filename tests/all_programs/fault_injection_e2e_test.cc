// Every program under the faults a user's system hands its standard
// streams: standard output on a full device, closed, or a pipe whose reader
// has gone; standard input closed or arriving a byte at a time. One table,
// StreamFaults, a row a case, each compared exactly. (peelarc's spool on a
// full disk, its locked inputs and its shells that end early are in
// tests/peelarc/peelarc_faults_e2e_test.cc; glyphwall on a disk that fills
// in tests/glyphwall/glyphwall_e2e_test.cc.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::TempDir;
using testsupport::write_file;

// Standard input: a pipe fed the row's input, a regular file holding it,
// or closed.
enum class Input { PIPE, FILE, CLOSED };
enum class Output { PIPE, FULL_DEVICE, CLOSED, BROKEN_PIPE };

// A file in the run's working directory, a fresh directory of its own.
struct File {
  std::string name, bytes;
};

struct StreamFault {
  std::string name;
  std::string path;
  std::vector<std::string> argv;  // argv[0] first
  Input input_kind;
  std::string input;
  std::size_t trickle;  // bytes per piece on the input pipe, 0: all at once
  Output output_kind;
  std::string out;  // compared only when standard output is a readable pipe
  std::string err;
  int status;  // 128 + SIGPIPE for a broken pipe
  std::vector<File> files = {};  // placed in the working directory first
  std::vector<File> made = {};   // what the run must add there, and nothing else
};

void PrintTo(const StreamFault& c, std::ostream* os) { *os << c.name; }

const std::string SIG = "\x1f\x8b\x08";

const std::string& A_BANNER = testsupport::HASHBILL_A;

const std::string& LETTER_I = testsupport::GLYPHWALL_I;

const std::string EOF_NOTE = "EOF on std input\n";

// About a megabyte of banners: more than a pipe holds and more than the
// programs' output buffers, so they write while still drawing.
std::vector<std::string> many_words(const std::string& program) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), 2000, "WWWWWWWWWW");
  return argv;
}

// text, count times over.
std::string repeated(const std::string& text, std::size_t count) {
  std::string all;
  all.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) all += text;
  return all;
}

// About a megabyte of text in many lines, with the given line end.
std::string many_lines(const std::string& line_end) {
  std::string text;
  while (text.size() < 1'000'000) text += "a line of text for the filter" + line_end;
  return text;
}

// Bytes with no signature in them but near misses, with the signature
// itself put at offset at (none when at is npos).
std::string package(std::size_t size, std::size_t at) {
  std::string bytes;
  while (bytes.size() < size) bytes += "pkg\x1f\x8b\x09\x1f";
  bytes.resize(size);
  if (at != std::string::npos) bytes.replace(at, SIG.size(), SIG);
  return bytes;
}

std::string write_error(const std::string& program, int errnum) {
  return program + ": write error: " + std::strerror(errnum) + "\n";
}

std::vector<StreamFault> stream_faults() {
  const int broken = 128 + SIGPIPE;
  const std::string NOSPC_H = write_error("hashbill", ENOSPC), BADF_H = write_error("hashbill", EBADF);
  const std::string NOSPC_G = write_error("glyphwall", ENOSPC), BADF_G = write_error("glyphwall", EBADF);
  const std::string NOSPC_Z = write_error("gzfind", ENOSPC), BADF_Z = write_error("gzfind", EBADF);
  const std::string H = HASHBILL_PATH, G = GLYPHWALL_PATH, Z = GZFIND_PATH;
  const std::string found_at_300 = package(600, 300);
  std::vector<StreamFault> cases = {
      // hashbill: banners written at the end, and while drawing.
      {"HashbillOneBannerToAFullDevice", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_H, 1},
      {"HashbillManyBannersToAFullDevice", H, many_words("hashbill"), Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_H, 1},
      {"HashbillOneBannerToAClosedOutput", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::CLOSED, "", BADF_H, 1},
      {"HashbillManyBannersToAClosedOutput", H, many_words("hashbill"), Input::PIPE, "", 0, Output::CLOSED, "", BADF_H, 1},
      {"HashbillOneBannerToABrokenPipe", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"HashbillManyBannersToABrokenPipe", H, many_words("hashbill"), Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"HashbillNothingToAFullDevice", H, {"hashbill"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", "", 0},
      {"HashbillNothingToAClosedOutput", H, {"hashbill"}, Input::PIPE, "", 0, Output::CLOSED, "", "", 0},
      {"HashbillNeverReadsAClosedInput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::PIPE, A_BANNER, "", 0},
      {"HashbillClosedInputAndClosedOutput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::CLOSED, "", BADF_H, 1},

      // glyphwall: its 128 KiB output block is filled many times by many banners.
      {"GlyphwallOneBannerToAFullDevice", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallManyBannersToAFullDevice", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallOneBannerToAClosedOutput", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallManyBannersToAClosedOutput", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallOneBannerToABrokenPipe", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"GlyphwallManyBannersToABrokenPipe", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      // Its usage text is output too.
      {"GlyphwallUsageToAFullDevice", G, {"glyphwall"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      // Two billion blank lines are written in blocks and stop at the first refusal.
      {"GlyphwallTwoBillionBlankLinesToAFullDevice", G, {"glyphwall", "-b2000000000", "I"}, Input::PIPE, "", 0,
       Output::FULL_DEVICE, "", NOSPC_G, 1},
      // Banners of standard input's lines: two million lines of them from a
      // file, and through a pipe after a line far longer than a banner holds.
      {"GlyphwallLinesFromAFileToAFullDevice", G, {"glyphwall", "-"}, Input::FILE, repeated("glyphwall\n", 200000), 0,
       Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallLinesFromAPipeToABrokenPipe", G, {"glyphwall", "-"}, Input::PIPE,
       std::string(20000, 'x') + "\n" + repeated("WORDS\n", 2000), 0, Output::BROKEN_PIPE, "", "", broken},
      {"GlyphwallWithoutDashNeverReadsAClosedInput", G, {"glyphwall", "I"}, Input::CLOSED, "", 0, Output::PIPE, LETTER_I, "", 0},
      // A closed standard input reads as one at its end: the note, and
      // the run ends there, as with an empty input.
      {"GlyphwallDashOnAClosedInputIsAtTheEnd", G, {"glyphwall", "-"}, Input::CLOSED, "", 0, Output::PIPE, EOF_NOTE, "", 0},
      {"GlyphwallDashOnAClosedInputEndsTheRun", G, {"glyphwall", "I", "-", "I"}, Input::CLOSED, "", 0, Output::PIPE,
       LETTER_I + EOF_NOTE, "", 0},
      {"GlyphwallDashOnAnEmptyInputIsTheSame", G, {"glyphwall", "I", "-", "I"}, Input::PIPE, "", 0, Output::PIPE,
       LETTER_I + EOF_NOTE, "", 0},
      // The note is output too: losing it is a write error.
      {"GlyphwallEndOfInputNoteToAFullDevice", G, {"glyphwall", "-"}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},

      // gzfind: its one line is written at the end.
      {"GzfindOffsetToAFullDevice", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::FULL_DEVICE, "", NOSPC_Z, 1},
      {"GzfindOffsetToAClosedOutput", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::CLOSED, "", BADF_Z, 1},
      {"GzfindOffsetToABrokenPipe", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::BROKEN_PIPE, "", "", broken},
      // Not found writes nothing, so there is nothing to lose.
      {"GzfindNotFoundToABrokenPipe", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 0, Output::BROKEN_PIPE,
       "", "", 1},
      {"GzfindNotFoundToAFullDevice", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 0, Output::FULL_DEVICE,
       "", "", 1},
      {"GzfindNotFoundToAClosedOutput", Z, {"gzfind"}, Input::PIPE, "no signature here", 0, Output::CLOSED, "", "", 1},
      {"GzfindClosedInputIsNotFound", Z, {"gzfind"}, Input::CLOSED, "", 0, Output::PIPE, "", "", 1},
      {"GzfindClosedInputToAFullDevice", Z, {"gzfind"}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", "", 1},
      // One byte per read: the signature's bytes come in three reads.
      {"GzfindOneByteAtATimeFindsOffset300", Z, {"gzfind"}, Input::PIPE, found_at_300, 1, Output::PIPE, "300\n", "", 0},
      {"GzfindOneByteAtATimeNearMissesOnly", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 1, Output::PIPE,
       "", "", 1},
      {"GzfindOneByteAtATimeSignatureCutByTheEnd", Z, {"gzfind"}, Input::PIPE, package(300, std::string::npos) + "\x1f\x8b",
       1, Output::PIPE, "", "", 1},
  };

  // The two line-end filters, each with its own input form.
  struct Filter {
    std::string name, title, path, small_in, usage;
    std::string large_in;
  };
  const Filter filters[] = {
      {"crstrip", "Crstrip", CRSTRIP_PATH, "a\r\n", "Usage: crstrip < dostextfile > unixtextfile\n", many_lines("\r\n")},
      {"crplus", "Crplus", CRPLUS_PATH, "a\n", "Usage: crplus < unixtextfile > dostextfile\r\n", many_lines("\n")},
  };
  for (const Filter& f : filters) {
    const std::string nospc = write_error(f.name, ENOSPC), badf = write_error(f.name, EBADF);
    const std::string read_badf = f.name + ": read error: " + std::strerror(EBADF) + "\n";
    const std::vector<StreamFault> rows = {
        {f.title + "OneLineToAFullDevice", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::FULL_DEVICE, "", nospc, 1},
        {f.title + "ManyBlocksToAFullDevice", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::FULL_DEVICE, "", nospc, 1},
        {f.title + "OneLineToAClosedOutput", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::CLOSED, "", badf, 1},
        {f.title + "ManyBlocksToAClosedOutput", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::CLOSED, "", badf, 1},
        {f.title + "OneLineToABrokenPipe", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::BROKEN_PIPE, "", "", broken},
        {f.title + "ManyBlocksToABrokenPipe", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::BROKEN_PIPE, "", "",
         broken},
        {f.title + "EmptyInputToAFullDevice", f.path, {f.name}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", "", 0},
        // Carriage returns alone convert to nothing: nothing is written.
        {f.title + "NothingToWriteToAClosedOutput", f.path, {f.name}, Input::PIPE, "\r\r\r", 0, Output::CLOSED, "", "",
         0},
        {f.title + "UsageToAFullDevice", f.path, {f.name, "-h"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", nospc, 1},
        {f.title + "UsageToAClosedOutput", f.path, {f.name, "-h"}, Input::PIPE, "", 0, Output::CLOSED, "", badf, 1},
        {f.title + "ClosedInputIsAReadError", f.path, {f.name}, Input::CLOSED, "", 0, Output::PIPE, "", read_badf, 1},
        // The read fails first; nothing was written, so that is the one message.
        {f.title + "ClosedInputToAFullDevice", f.path, {f.name}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", read_badf, 1},
        {f.title + "UsageNeverReadsAClosedInput", f.path, {f.name, "-h"}, Input::CLOSED, "", 0, Output::PIPE, f.usage, "", 1},
    };
    cases.insert(cases.end(), rows.begin(), rows.end());
  }

  // peelarc writes the name line before each shell, and lost output is
  // reported once the archive is unpacked. A broken pipe ends the run by
  // SIGPIPE as it ends a filter, unless whoever started peelarc ignores
  // that signal: then it is a write error like the others.
  const std::string P = PEELARC_PATH;
  const std::vector<File> quiet = {{"quiet.shar", "#!/bin/sh\nprintf 'q\\n' > q.txt\n"}};
  const std::vector<File> touching = {{"a.shar", "#!/bin/sh\ntouch made\n"}};
  const std::vector<StreamFault> peelarc_rows = {
      {"PeelarcNameLineToAFullDevice", P, {"peelarc", "quiet.shar"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "",
       write_error("peelarc", ENOSPC), 1, quiet, {{"q.txt", "q\n"}}},
      {"PeelarcNameLineToAClosedOutput", P, {"peelarc", "quiet.shar"}, Input::PIPE, "", 0, Output::CLOSED, "",
       write_error("peelarc", EBADF), 1, quiet, {{"q.txt", "q\n"}}},
      {"PeelarcNameLineToABrokenPipe", P, {"peelarc", "a.shar"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken,
       touching, {{"made", ""}}},
      {"PeelarcNameLineToABrokenPipeWithSigpipeIgnored", "/bin/sh",
       {"sh", "-c", "trap '' PIPE; exec \"$0\" a.shar", testsupport::for_shell(P)}, Input::PIPE, "", 0,
       Output::BROKEN_PIPE, "", P + ": write error: Broken pipe\n", 1, touching, {{"made", ""}}},
  };
  cases.insert(cases.end(), peelarc_rows.begin(), peelarc_rows.end());
  return cases;
}

class StreamFaults : public testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaults, Exact) {
  const StreamFault& c = GetParam();
  TempDir work, inputs;
  for (const File& file : c.files) write_file(work / file.name, file.bytes);
  Invocation proc;
  proc.path = c.path;
  proc.argv = c.argv;
  proc.cwd = work.path();
  switch (c.input_kind) {
    case Input::PIPE:
      proc.input = c.input;
      proc.trickle = c.trickle;
      break;
    case Input::FILE:
      write_file(inputs / "input", c.input);
      proc.stdin_path = inputs / "input";
      break;
    case Input::CLOSED:
      proc.stdin_closed = true;
      break;
  }
  switch (c.output_kind) {
    case Output::PIPE:
      break;
    case Output::FULL_DEVICE:
      proc.stdout_path = "/dev/full";
      break;
    case Output::CLOSED:
      proc.stdout_closed = true;
      break;
    case Output::BROKEN_PIPE:
      proc.stdout_broken = true;
      break;
  }
  const ProcessResult r = run_process(proc);
  if (c.output_kind == Output::PIPE) {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.signal, c.status == 128 + SIGPIPE ? SIGPIPE : 0);
  std::vector<std::string> left;
  for (const std::vector<File>* files : {&c.files, &c.made})
    for (const File& file : *files) left.push_back(file.name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(list_tree(work.path()), left);
  for (const File& file : c.made) EXPECT_EQ(read_file(work / file.name), file.bytes) << file.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, StreamFaults, testing::ValuesIn(stream_faults()),
                         [](const testing::TestParamInfo<StreamFault>& param) { return param.param.name; });

}  // namespace
