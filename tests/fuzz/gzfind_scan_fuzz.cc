// gzfind's search over arbitrary bytes: the scan must give the first
// place where the whole member signature lies, and the locator must
// report it only when it lies inside the window, whatever the window's
// size, and whether the input comes at once or in small pieces.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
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

  // The same input in pieces of 1 to 16 bytes, one per read, each piece's
  // size taken from its first byte, so that signatures fall across pieces.
  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
  bool sent = true;
  for (std::size_t at = 0; at < input_size && sent;) {
    const std::size_t piece = std::min(input_size - at, std::size_t{1} + input[at] % 16);
    sent = ::send(fds[1], input + at, piece, MSG_DONTWAIT) == static_cast<ssize_t>(piece);
    at += piece;
  }
  ::close(fds[1]);
  if (sent) {  // else the socket could not hold so many pieces: nothing to judge
    char* data_out = nullptr;
    std::size_t length = 0;
    std::FILE* memory = ::open_memstream(&data_out, &length);
    const int piece_status = gzfind::report_payload_offset(fds[0], memory, window.data(), window.size());
    std::fclose(memory);
    FUZZ_CHECK(piece_status == status);
    FUZZ_CHECK(std::string(data_out, length) == out);
    std::free(data_out);
  }
  ::close(fds[0]);
  return 0;
}
