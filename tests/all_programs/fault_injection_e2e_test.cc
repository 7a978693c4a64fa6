// Every program under the faults a user's system hands its standard
// streams: standard output on a full device, closed, or a pipe whose reader
// has gone; standard input closed or arriving a byte at a time. One table,
// StreamFaults, a row a case, each compared exactly. (peelarc's spool on a
// full disk, its locked inputs and its shells that end early are in
// tests/peelarc/peelarc_faults_e2e_test.cc; glyphwall on a disk that fills
// in tests/glyphwall/glyphwall_e2e_test.cc.)

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/process_runner.h"

namespace {

using testsupport::Invocation;
using testsupport::ProcessResult;
using testsupport::run_process;

enum class Input { PIPE, CLOSED };
enum class Output { PIPE, FULL_DEVICE, CLOSED, BROKEN_PIPE };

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
      {"HashbillNeverReadsAClosedInput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::PIPE, A_BANNER, "", 0},
      {"HashbillClosedInputAndClosedOutput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::CLOSED, "", BADF_H, 1},

      // glyphwall: its 128 KiB output block is filled many times by many banners.
      {"GlyphwallOneBannerToAFullDevice", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallManyBannersToAFullDevice", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallOneBannerToAClosedOutput", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallManyBannersToAClosedOutput", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallOneBannerToABrokenPipe", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"GlyphwallManyBannersToABrokenPipe", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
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
        {f.title + "ClosedInputIsAReadError", f.path, {f.name}, Input::CLOSED, "", 0, Output::PIPE, "", read_badf, 1},
        // The read fails first; nothing was written, so that is the one message.
        {f.title + "ClosedInputToAFullDevice", f.path, {f.name}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", read_badf, 1},
        {f.title + "UsageNeverReadsAClosedInput", f.path, {f.name, "-h"}, Input::CLOSED, "", 0, Output::PIPE, f.usage, "", 1},
    };
    cases.insert(cases.end(), rows.begin(), rows.end());
  }
  return cases;
}

class StreamFaults : public testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaults, OutcomeIsExact) {
  const StreamFault& c = GetParam();
  Invocation proc;
  proc.path = c.path;
  proc.argv = c.argv;
  proc.input = c.input;
  proc.trickle = c.trickle;
  proc.stdin_closed = c.input_kind == Input::CLOSED;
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
}

INSTANTIATE_TEST_SUITE_P(Programs, StreamFaults, testing::ValuesIn(stream_faults()),
                         [](const testing::TestParamInfo<StreamFault>& param) { return param.param.name; });

}  // namespace
