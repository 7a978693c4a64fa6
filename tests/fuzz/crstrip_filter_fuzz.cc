// crstrip over arbitrary bytes, at every alignment, with every kernel
// this processor can run and through the stream loop: no CR may be left,
// and everything else must come out unchanged and in order.

#include <cstdint>
#include <cstring>
#include <string>

#include "line_endings/crstrip_block.h"
#include "line_endings/filter.h"
#include "line_endings/slow_conversions.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte places the text in a 64-byte-aligned buffer, so that
  // every kernel meets every alignment and a tail of every length.
  const std::size_t offset = data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  alignas(64) static char buffer[64 + 65536];
  if (text.size() > sizeof buffer - 64) return 0;
  const std::string expected = line_endings::strip_slowly(text);
  const auto check = [&](const std::string& out) {
    FUZZ_CHECK(out.find('\r') == std::string::npos);
    FUZZ_CHECK(out == expected);
  };

  const line_endings::CrstripKernelList kernels = line_endings::crstrip_kernels();
  FUZZ_CHECK(kernels.count > 0);
  for (const line_endings::CrstripKernel& kernel : kernels) {
    std::memcpy(buffer + offset, text.data(), text.size());
    const std::size_t kept = kernel.use(buffer + offset, text.size());
    FUZZ_CHECK(kept <= text.size());
    check(std::string(buffer + offset, kept));
  }
  check(fuzzsupport::through_memory_files(text, [](int in, int out) {
    return line_endings::crstrip_stream(in, out).status == line_endings::FilterStatus::DONE;
  }));
  return 0;
}
