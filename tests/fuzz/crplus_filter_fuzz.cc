// crplus over arbitrary bytes, at every alignment, with every kernel this
// processor can run and through the stream loop: every LF must come out
// with a CR before it and no other CR, and taking the CRs out again must
// give what taking them out of the input gives.

#include <cstdint>
#include <cstring>
#include <string>

#include "line_endings/crplus_block.h"
#include "line_endings/filter.h"
#include "line_endings/slow_conversions.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Each CR stands right before an LF, and each LF right after a CR.
bool has_only_crlf_line_ends(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n')) return false;
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte places the text in a 64-byte-aligned buffer, so that
  // every kernel meets every alignment and a tail of every length.
  const std::size_t offset = data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  alignas(64) static char in_buffer[64 + 65536];
  alignas(64) static char out_buffer[64 + line_endings::crplus_room(65536)];
  if (text.size() > sizeof in_buffer - 64) return 0;
  const std::string stripped = line_endings::strip_slowly(text);
  const std::string expected = line_endings::plus_slowly(text);
  const auto check = [&](const std::string& out) {
    FUZZ_CHECK(has_only_crlf_line_ends(out));
    FUZZ_CHECK(line_endings::strip_slowly(out) == stripped);
    FUZZ_CHECK(out == expected);
  };

  const line_endings::CrplusKernelList kernels = line_endings::crplus_kernels();
  FUZZ_CHECK(kernels.count > 0);
  for (const line_endings::CrplusKernel& kernel : kernels) {
    std::memcpy(in_buffer + offset, text.data(), text.size());
    // The output starts at another alignment than the input.
    char* out = out_buffer + (offset * 7) % 64;
    const std::size_t written = kernel.use(in_buffer + offset, text.size(), out);
    FUZZ_CHECK(written <= line_endings::crplus_room(text.size()));
    check(std::string(out, written));
  }
  check(fuzzsupport::through_memory_files(text, [](int in, int out) {
    return line_endings::crplus_stream(in, out).status == line_endings::FilterStatus::DONE;
  }));
  return 0;
}
