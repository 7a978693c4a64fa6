// gzfind's search over arbitrary bytes: the scan must give the first
// place where the whole member signature lies, and the locator must
// report it only when it lies inside the window, whatever the window's size.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "payload_finder/payload_locator.h"
#include "payload_finder/signature_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::optional<std::size_t> first_signature(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::uint8_t* found =
      std::search(begin, end, std::begin(gzfind::MEMBER_SIGNATURE), std::end(gzfind::MEMBER_SIGNATURE));
  if (found == end) return std::nullopt;
  return static_cast<std::size_t>(found - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto expected = first_signature(data, data + size);
  FUZZ_CHECK(gzfind::find_member_signature({data, size}) == expected);
  if (size < 1) return 0;

  // The first byte sizes the window, from 1 byte to a little past the rest.
  const std::uint8_t* input = data + 1;
  const std::size_t input_size = size - 1;
  const std::size_t window_size = 1 + data[0] % (input_size + 4);
  std::vector<unsigned char> window(window_size);
  int status = -1;
  const std::string out = fuzzsupport::through_memory_files(
      std::string(reinterpret_cast<const char*>(input), input_size), [&](int in_fd, int out_fd) {
        std::FILE* out_stream = fdopen(dup(out_fd), "w");
        FUZZ_CHECK(out_stream != nullptr);
        status = gzfind::report_payload_offset(in_fd, out_stream, window.data(), window.size());
        return std::fclose(out_stream) == 0;
      });

  const auto inside = first_signature(input, input + std::min(input_size, window_size));
  FUZZ_CHECK(status == (inside ? 0 : 1));
  FUZZ_CHECK(out == (inside ? std::to_string(*inside) + "\n" : std::string()));
  return 0;
}
