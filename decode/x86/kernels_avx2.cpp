// The AVX2 decompression kernels: 32-byte blocks for the passes, the SSE2 blocks for what is
// left. The Huffman decoders are the same scalar body, built for this instruction set.
#include <immintrin.h>

#include "decode/x86/sse2_traits.h"

namespace vintrels::x86 {
namespace {

// Stateless 256-bit operations that KernelSetOver takes as a template argument, so the kernel
// bodies pick their vector width from this type. Being in an unnamed namespace, it gives those
// instantiations internal linkage: the linker can't merge them with code built for another
// instruction set.
struct Avx2 {
  using V = __m256i;
  using Narrow = Sse2;
  static constexpr std::size_t kWidth = 32;
  static constexpr unsigned kLanes = 2;
  static constexpr std::size_t kPairs = 8;

  static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static __m128i Lane(V v, unsigned l) {
    // The extract needs a constant index, hence the branch; any l but 0 gives the high half.
    return l == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
  }

  static V Repeat16(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static V Repeat32(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V MulAdd16(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V ShiftRight16By8(V a) { return _mm256_srli_epi16(a, 8); }
  // Sign-filling, so sums round downwards: 40000 gives 2, and -1 stays -1.
  static V ShiftRight32By14(V a) { return _mm256_srai_epi32(a, 14); }
  static V ShiftRightBytes8(V a) { return _mm256_srli_si256(a, 8); }  // per 128-bit lane
  static V PackS32(V a, V b) { return _mm256_packs_epi32(a, b); }
  // Inputs count as signed: 300 becomes 255, -5 becomes 0. The quarters come out as a low, b low,
  // a high, b high, which InOrder turns into a then b.
  static V PackU16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  // Halves round up: 1 and 2 give 2.
  static V Avg8(V a, V b) { return _mm256_avg_epu8(a, b); }
  static V ShiftLeft16By8(V a) { return _mm256_slli_epi16(a, 8); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  // Packs work within each 128-bit lane: their quarters back into the order of the bytes.
  static V InOrder(V v) { return _mm256_permute4x64_epi64(v, 0xD8); }
  static void StoreHalves(std::uint8_t* first, std::uint8_t* second, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
  }
};

}  // namespace
}  // namespace vintrels::x86

#include "decode/x86/kernel_body.h"
#include "decode/x86_kernels.h"

namespace vintrels::x86 {

// Nothing here checks the processor, so the caller must know it has AVX2 before running these
// kernels. The set is a compile-time constant, and the reference stays valid for the whole run.
const DecodeKernelSet& DecodeKernelsAvx2() {
  static constexpr DecodeKernelSet kSet = KernelSetOver<Avx2>();
  return kSet;
}

}  // namespace vintrels::x86
