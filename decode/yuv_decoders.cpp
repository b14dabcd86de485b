// Decoder kernels for coded 4:2:2 frames; the output is always in YUY2 order (Y0, U, Y1, V).
#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/decoders.h"

namespace vintrels {
namespace {

constexpr std::size_t kGroupBytes = 4;

// Rebuilds a frame from one raw group followed by coded symbols. kLeft chooses at compile time
// whether symbols are differences from the previous group or final bytes.
template <bool kLeft>
bool DecodeYuv(const DecodeTableSet& tables, const std::uint8_t* data,
               const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  // Rounds down: ten bytes of room give two groups, and the last two bytes stay unwritten.
  const std::size_t groups =
      outEnd > out ? static_cast<std::size_t>(outEnd - out) / kGroupBytes : 0;
  BitReader reader(data, dataEnd);
  if (groups == 0) return true;
  // Has to come before the copy below, which reads four bytes of data without looking at dataEnd.
  if (reader.fullWords == 0) return false;
  for (std::size_t k = 0; k < kGroupBytes; ++k) out[k] = data[k];

  // The raw group supplies the first left neighbours.
  std::uint8_t prevY1 = out[2], prevU = out[1], prevV = out[3];
  return DecodeGroups(reader, tables, out + kGroupBytes, kGroupBytes, groups - 1,
               [&](auto& next, std::uint8_t* group) {
                 // Separate declarators run left to right, which keeps the symbols in stream
                 // order; function arguments would not guarantee that.
                 const std::uint8_t s0 = next(0), s1 = next(1), s2 = next(0), s3 = next(2);
                 if constexpr (kLeft) {
                   const auto y0 = static_cast<std::uint8_t>(s0 + prevY1);
                   // Y1 builds on the Y0 just restored, modulo 256: prevY1 250 with s0 10 gives 4,
                   // then s2 3 gives 7.
                   prevY1 = static_cast<std::uint8_t>(s2 + y0);
                   prevU = static_cast<std::uint8_t>(s1 + prevU);
                   prevV = static_cast<std::uint8_t>(s3 + prevV);
                   group[0] = y0;
                   group[1] = prevU;
                   group[2] = prevY1;
                   group[3] = prevV;
                 } else {
                   group[0] = s0;
                   group[1] = s1;
                   group[2] = s2;
                   group[3] = s3;
                 }
               });
}

}  // namespace

bool DecodeYuy2(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeYuv<false>(tables, data, dataEnd, out, outEnd);
}

bool DecodeYuy2Left(const DecodeTableSet& tables, const std::uint8_t* data,
                    const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeYuv<true>(tables, data, dataEnd, out, outEnd);
}

}  // namespace vintrels
