// The reference kernels of decoding in pieces: symbol runs one symbol at a time through the
// serial reader, and the left restores one group or pixel at a time.
#include "decode/bit_reader.h"
#include "decode/decoders.h"

namespace vintrels {

// Turns stretches of a Huffman-coded stream into residual symbols, and residuals back into
// samples, in pieces that can be resumed. A decoding run starts at a bit position and a phase, the
// index into the cycle of channels whose code tables take turns, and returns the place it reached,
// where a next run can start. The left restore then sums the symbols, carrying the previous sample
// of each component between calls in `last`, so pieces must be restored in stream order.
SymbolRun DecodeSymbolRun(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                          const std::uint8_t* dataEnd, StreamPlace from, std::uint64_t stopBit,
                          std::uint8_t* out, std::size_t capacity) {
  SymbolRun run{from, 0};
  // A cycle out of range would index past the shape table; it yields no symbols and an end equal
  // to `from`, as does a bad phase below.
  if (cycle < 0 || cycle >= kFastCycles) return run;
  const FastCycleShape& shape = kFastCycleShapes[cycle];
  if (from.phase >= static_cast<unsigned>(shape.phases)) return run;
  const StreamBits stream(data, dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0);
  StreamPlace& at = run.end;
  // The stop bit limits where a symbol may begin, not where it ends: with stopBit 100, a 6-bit
  // code at bit 97 is still decoded and the run ends at 103.
  while (at.bit < stopBit && run.symbols < capacity) {
    const int channel = shape.channels[at.phase];
    out[run.symbols++] =
        stream.SymbolAt(tables.decodeTables[channel], tables.decodeLengths[channel], at.bit);
    at.phase = at.phase + 1 == static_cast<unsigned>(shape.phases) ? 0 : at.phase + 1;
  }
  return run;
}

void DecodeSymbolRuns(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, SymbolRunRequest* runs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    SymbolRunRequest& run = runs[i];
    run.result = DecodeSymbolRun(tables, cycle, data, dataEnd, run.from, run.stopBit, run.out,
                                 run.capacity);
  }
}

namespace {

template <bool kStreamAlpha, std::size_t kOutBytes, bool kDecorr, bool kToRgb = false>
void RestoreRgb(const std::uint8_t* symbols, std::size_t pixels, std::uint8_t* out,
                std::uint8_t (&last)[4]) {
  constexpr std::size_t kPerPixel = kStreamAlpha ? 4 : 3;
  std::uint8_t b = last[0], g = last[1], r = last[2], a = kStreamAlpha ? last[3] : 0;
  for (std::size_t p = 0; p < pixels; ++p, symbols += kPerPixel, out += kOutBytes) {
    if constexpr (kDecorr) {
      // Green's change comes first because blue and red need it. From b 10, g 20, r 30, the
      // symbols 5, 254, 1 give g 25, b 13 (269 modulo 256) and r 36.
      const std::uint8_t dG = symbols[0];
      g = static_cast<std::uint8_t>(g + dG);
      b = static_cast<std::uint8_t>(b + symbols[1] + dG);
      r = static_cast<std::uint8_t>(r + symbols[2] + dG);
    } else {
      b = static_cast<std::uint8_t>(b + symbols[0]);
      g = static_cast<std::uint8_t>(g + symbols[1]);
      r = static_cast<std::uint8_t>(r + symbols[2]);
    }
    if constexpr (kStreamAlpha) a = static_cast<std::uint8_t>(a + symbols[3]);
    out[0] = kToRgb ? r : b;
    out[1] = g;
    out[2] = kToRgb ? b : r;
    if constexpr (kOutBytes == 4) out[3] = kStreamAlpha ? a : kToRgb ? 0xFF : 0;
  }
  // Kept in B, G, R, A order even when the output is R, G, B, so that the next call can load it
  // unchanged.
  last[0] = b;
  last[1] = g;
  last[2] = r;
  last[3] = a;
}

}  // namespace

// `units` counts four-byte groups for YUY2 and pixels for the other kinds.
void RestoreLeftRun(LeftRestore kind, const std::uint8_t* symbols, std::size_t units,
                    std::uint8_t* out, std::uint8_t (&last)[4]) {
  switch (kind) {
    case LEFT_YUY2: {
      std::uint8_t y = last[0], u = last[1], v = last[3];
      for (std::size_t g = 0; g < units; ++g, symbols += 4, out += 4) {
        // Luma chains through both samples of a group: after y 100, the symbols 3 and 254 give
        // 103, then 101. All four symbols are read before the stores, so `out` may be `symbols`
        // itself.
        const auto y0 = static_cast<std::uint8_t>(symbols[0] + y);
        y = static_cast<std::uint8_t>(symbols[2] + y0);
        u = static_cast<std::uint8_t>(symbols[1] + u);
        v = static_cast<std::uint8_t>(symbols[3] + v);
        out[0] = y0;
        out[1] = u;
        out[2] = y;
        out[3] = v;
      }
      last[0] = y;
      last[1] = u;
      last[3] = v;
      return;
    }
    case LEFT_RGB24: return RestoreRgb<false, 3, false>(symbols, units, out, last);
    case LEFT_RGB24_DECORR: return RestoreRgb<false, 3, true>(symbols, units, out, last);
    case LEFT_RGB32: return RestoreRgb<false, 4, false>(symbols, units, out, last);
    case LEFT_RGB32_DECORR: return RestoreRgb<false, 4, true>(symbols, units, out, last);
    case LEFT_RGBA: return RestoreRgb<true, 4, false>(symbols, units, out, last);
    case LEFT_RGBA_DECORR: return RestoreRgb<true, 4, true>(symbols, units, out, last);
    case LEFT_RGB24_TO_RGB: return RestoreRgb<false, 3, false, true>(symbols, units, out, last);
    case LEFT_RGB24_DECORR_TO_RGB:
      return RestoreRgb<false, 3, true, true>(symbols, units, out, last);
    case LEFT_RGB32_TO_RGBA: return RestoreRgb<false, 4, false, true>(symbols, units, out, last);
    case LEFT_RGB32_DECORR_TO_RGBA:
      return RestoreRgb<false, 4, true, true>(symbols, units, out, last);
    case LEFT_RGBA_TO_RGBA: return RestoreRgb<true, 4, false, true>(symbols, units, out, last);
    case LEFT_RGBA_DECORR_TO_RGBA:
      return RestoreRgb<true, 4, true, true>(symbols, units, out, last);
  }
}

}  // namespace vintrels
