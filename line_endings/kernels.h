#pragma once

// The conversion kernels behind crstrip_block and crplus_block: which of
// them a build holds, each one's declaration, and the choice of the one a
// program converts with. Each architecture's kernels lie in a file of
// their own beside the portable ones (crstrip_block_portable.cc,
// crstrip_block_x86.cc, crstrip_block_arm64.cc, and the same for crplus);
// crstrip_kernels() and crplus_kernels() list those this processor runs.
// Every kernel keeps the contract of its program's block operation
// (crstrip_block.h, crplus_block.h).

#include <atomic>
#include <cstddef>

// Where this is defined, the Advanced SIMD kernels are built and listed.
// Every aarch64 processor has Advanced SIMD, so nothing is asked at run
// time. Little-endian aarch64 only, the byte order their lane numbering
// has been checked on.
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LINE_ENDINGS_NEON 1
#endif

namespace line_endings {

// crstrip_block's kernels. Every processor runs the portable one and, on
// x86_64, the SSE2 one; the SSSE3 one needs arcwares::has_ssse3().
std::size_t strip_portable(char* data, std::size_t size);
#if defined(__x86_64__)
std::size_t strip_sse2(char* data, std::size_t size);
__attribute__((target("ssse3"))) std::size_t strip_ssse3(char* data, std::size_t size);
#endif
#if defined(LINE_ENDINGS_NEON)
std::size_t strip_neon(char* data, std::size_t size);
#endif

// crplus_block's kernels. Every processor runs the portable one and, on
// x86_64, the SSE2 one; the SSSE3 one needs arcwares::has_ssse3(), the
// AVX2 one arcwares::has_avx2().
std::size_t plus_portable(const char* in, std::size_t size, char* out);
#if defined(__x86_64__)
std::size_t plus_sse2(const char* in, std::size_t size, char* out);
__attribute__((target("ssse3"))) std::size_t plus_ssse3(const char* in, std::size_t size, char* out);
__attribute__((target("avx2,ssse3,bmi,popcnt"))) std::size_t plus_avx2(const char* in, std::size_t size, char* out);
#endif
#if defined(LINE_ENDINGS_NEON)
std::size_t plus_neon(const char* in, std::size_t size, char* out);
#endif

// The fastest kernel of LIST(), the list being asked for at the first
// call only. The block pipeline's converting threads may all make that
// first call at once: each then finds the same kernel, and the atomic
// keeps their stores and loads from racing. It is lock-free and set at
// compile time, so it takes no guard and no part of the C++ run time.
template <auto LIST>
auto fastest_kernel() {
  using Convert = decltype(LIST().fastest().use);
  // Only relaxed loads and stores are made, each one plain access of a
  // word on every target. ARMv5 (armel) has no read-modify-write of its
  // own, which is_always_lock_free asks for as well.
#if !(defined(__arm__) && __ARM_ARCH < 6)
  static_assert(std::atomic<Convert>::is_always_lock_free);
#endif
  static std::atomic<Convert> chosen{nullptr};
  // Relaxed: what is chosen is code and tables fixed at build time, so no
  // other store of the choosing thread need be seen along with it.
  Convert convert = chosen.load(std::memory_order_relaxed);
  if (convert == nullptr) {
    convert = LIST().fastest().use;
    chosen.store(convert, std::memory_order_relaxed);
  }
  return convert;
}

}  // namespace line_endings
