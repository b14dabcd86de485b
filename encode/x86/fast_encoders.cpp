// Huffman coders with a 64-bit accumulator. The portable coders test for a full word after
// every symbol, a branch that goes either way at random; here the codes of a whole group or
// pixel are joined first (they nearly always fit in 32 bits together) and the accumulator's
// top word is stored after each join whether it is full or not: the output position simply
// does not move until it is. The prediction and decorrelation stay fused in the loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode/x86/x86_kernels.h"

namespace vintrels::x86 {
namespace {

// x86 is little-endian: the format's words are plain 32-bit stores.
inline void StoreWord(std::uint8_t* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

// A code right-aligned beside its length, so that joining codes takes shifts and ors only.
struct Code {
  std::uint32_t bits;
  std::uint32_t length;  // 0..31
};

struct Codes {
  Code channel[kChannels][kSymbols];
};

// The coders take the top `length` bits of each left-aligned code, as the portable ones do,
// so whatever lies below a code in the table is ignored here too. A length is a 5-bit field.
void PrepareCodes(const EncodeTableSet& tables, Codes& codes) {
  for (int c = 0; c < kChannels; ++c) {
    for (int s = 0; s < kSymbols; ++s) {
      const std::uint32_t length = tables.channel[c].lengths[s] & 0x1Fu;
      const std::uint64_t left = tables.channel[c].codes[s];
      codes.channel[c][s] = {static_cast<std::uint32_t>(left >> (32 - length)), length};
    }
  }
}

// Bytes the unchecked path may touch for one group or pixel: at most four words come out of
// four codes of up to 31 bits on top of 31 pending ones, and the last of them is stored at
// most 12 bytes on.
constexpr std::ptrdiff_t kGroupRoom = 16;

struct Writer {
  std::uint64_t accumulator = 0;  // pending bits at the top (the first in bit 63), zeros below
  unsigned pending = 0;           // 0..31
  std::uint8_t* out;

  explicit Writer(std::uint8_t* at) : out(at) {}

  // Appends `length` (0..32) right-aligned bits. Needs 4 writable bytes at `out`.
  void Put(std::uint64_t value, unsigned length) {
    accumulator |= (value << (32 - length)) << (32 - pending);
    pending += length;
    StoreWord(out, static_cast<std::uint32_t>(accumulator >> 32));
    const unsigned full = pending >> 5;  // 0 or 1
    out += 4 * full;
    accumulator <<= 32 * full;
    pending &= 31;
  }

  // Two codes, joined when they fit in one append.
  void PutTwo(Code a, Code b) {
    const unsigned length = a.length + b.length;
    if (length <= 32) {
      Put((std::uint64_t{a.bits} << b.length) | b.bits, length);
    } else {
      Put(a.bits, a.length);
      Put(b.bits, b.length);
    }
  }

  void PutThree(Code a, Code b, Code c) {
    const unsigned length = a.length + b.length + c.length;
    if (length <= 32) [[likely]] {
      Put((((std::uint64_t{a.bits} << b.length) | b.bits) << c.length) | c.bits, length);
    } else {
      PutTwo(a, b);
      Put(c.bits, c.length);
    }
  }

  void PutFour(Code a, Code b, Code c, Code d) {
    const std::uint64_t ab = (std::uint64_t{a.bits} << b.length) | b.bits;
    const std::uint64_t cd = (std::uint64_t{c.bits} << d.length) | d.bits;
    const unsigned abLength = a.length + b.length;
    const unsigned cdLength = c.length + d.length;
    if (abLength + cdLength <= 32) [[likely]] {
      Put((ab << cdLength) | cd, abLength + cdLength);
    } else {
      PutTwo(a, b);
      PutTwo(c, d);
    }
  }

  // The careful append for the last words before the output end: false, with nothing
  // written at or past `end`, when a full word does not fit.
  [[nodiscard]] bool PutChecked(Code code, const std::uint8_t* end) {
    if (pending + code.length >= 32 && end - out < 4) return false;
    accumulator |= (std::uint64_t{code.bits} << (32 - code.length)) << (32 - pending);
    pending += code.length;
    if (pending >= 32) {
      StoreWord(out, static_cast<std::uint32_t>(accumulator >> 32));
      out += 4;
      accumulator <<= 32;
      pending -= 32;
    }
    return true;
  }

  // One more word for pending bits; nullptr when it does not fit.
  std::uint8_t* Finish(const std::uint8_t* end) {
    if (pending == 0) return out;
    if (end - out < 4) return nullptr;
    StoreWord(out, static_cast<std::uint32_t>(accumulator >> 32));
    return out + 4;
  }
};

inline std::uint8_t Diff(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a - b);
}

// Byte offsets of Y0, U, Y1, V within one group of the source layout.
struct Yuy2Order {
  static constexpr int y0 = 0, u = 1, y1 = 2, v = 3;
};
struct UyvyOrder {
  static constexpr int y0 = 1, u = 0, y1 = 3, v = 2;
};

inline std::uint32_t Word0(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 |
         std::uint32_t{b3} << 24;
}

template <class Order, bool kLeft>
std::uint8_t* EncodeYuv(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd) {
  const std::size_t groups = srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / 4 : 0;
  if (groups == 0) return out;
  if (outEnd - out < 4) return nullptr;
  StoreWord(out, Word0(src[Order::y0], src[Order::u], src[Order::y1], src[Order::v]));

  Codes codes;
  PrepareCodes(tables, codes);
  const Code* luma = codes.channel[0];
  const Code* u = codes.channel[1];
  const Code* v = codes.channel[2];
  Writer writer(out + 4);
  const std::uint8_t* group = src + 4;
  const std::uint8_t* const last = src + 4 * groups;
  // The symbols of one group, left-predicted from the group before it or taken as they are.
  auto symbols = [](const std::uint8_t* g, std::uint8_t (&s)[4]) {
    if constexpr (kLeft) {
      s[0] = Diff(g[Order::y0], g[Order::y1 - 4]);
      s[1] = Diff(g[Order::u], g[Order::u - 4]);
      s[2] = Diff(g[Order::y1], g[Order::y0]);
      s[3] = Diff(g[Order::v], g[Order::v - 4]);
    } else {
      s[0] = g[Order::y0];
      s[1] = g[Order::u];
      s[2] = g[Order::y1];
      s[3] = g[Order::v];
    }
  };
  for (; group < last && outEnd - writer.out >= kGroupRoom; group += 4) {
    std::uint8_t s[4];
    symbols(group, s);
    writer.PutFour(luma[s[0]], u[s[1]], luma[s[2]], v[s[3]]);
  }
  for (; group < last; group += 4) {
    std::uint8_t s[4];
    symbols(group, s);
    if (!writer.PutChecked(luma[s[0]], outEnd) || !writer.PutChecked(u[s[1]], outEnd) ||
        !writer.PutChecked(luma[s[2]], outEnd) || !writer.PutChecked(v[s[3]], outEnd)) {
      return nullptr;
    }
  }
  return writer.Finish(outEnd);
}

template <std::size_t kPixelBytes, bool kDecorr>
std::uint8_t* EncodeRgb(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd) {
  constexpr bool kAlpha = kPixelBytes == 4;
  constexpr std::size_t kSymbolsPerPixel = kAlpha ? 4 : 3;
  const std::size_t pixels =
      srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / kPixelBytes : 0;
  if (pixels == 0) return out;
  if (outEnd - out < 4) return nullptr;
  // RGBA: the pixel as it stands; RGB: a zero byte, then B, G, R.
  StoreWord(out, kAlpha ? Word0(src[0], src[1], src[2], src[3]) : Word0(0, src[0], src[1], src[2]));

  Codes codes;
  PrepareCodes(tables, codes);
  const Code* blue = codes.channel[0];
  const Code* green = codes.channel[1];
  const Code* red = codes.channel[2];  // also alpha
  Writer writer(out + 4);
  const std::uint8_t* pixel = src + kPixelBytes;
  const std::uint8_t* const last = src + kPixelBytes * pixels;
  // The pixel's codes in coding order: green first when decorrelating, alpha always last.
  auto pixelCodes = [&](const std::uint8_t* p, Code (&c)[kSymbolsPerPixel]) {
    const std::uint8_t dB = Diff(p[0], p[0 - kPixelBytes]);
    const std::uint8_t dG = Diff(p[1], p[1 - kPixelBytes]);
    const std::uint8_t dR = Diff(p[2], p[2 - kPixelBytes]);
    if constexpr (kDecorr) {
      c[0] = green[dG];
      c[1] = blue[Diff(dB, dG)];
      c[2] = red[Diff(dR, dG)];
    } else {
      c[0] = blue[dB];
      c[1] = green[dG];
      c[2] = red[dR];
    }
    if constexpr (kAlpha) c[3] = red[Diff(p[3], p[3 - kPixelBytes])];
  };
  for (; pixel < last && outEnd - writer.out >= kGroupRoom; pixel += kPixelBytes) {
    Code c[kSymbolsPerPixel];
    pixelCodes(pixel, c);
    if constexpr (kAlpha) {
      writer.PutFour(c[0], c[1], c[2], c[3]);
    } else {
      writer.PutThree(c[0], c[1], c[2]);
    }
  }
  for (; pixel < last; pixel += kPixelBytes) {
    Code c[kSymbolsPerPixel];
    pixelCodes(pixel, c);
    for (const Code& code : c) {
      if (!writer.PutChecked(code, outEnd)) return nullptr;
    }
  }
  return writer.Finish(outEnd);
}

}  // namespace

std::uint8_t* EncodeYuy2Left(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd) {
  return EncodeYuv<Yuy2Order, true>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeYuy2(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd) {
  return EncodeYuv<Yuy2Order, false>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeUyvyLeft(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd) {
  return EncodeYuv<UyvyOrder, true>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeUyvy(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd) {
  return EncodeYuv<UyvyOrder, false>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeRgb24(const EncodeTableSet& tables, const std::uint8_t* src,
                          std::uint8_t* out, const std::uint8_t* srcEnd,
                          const std::uint8_t* outEnd) {
  return EncodeRgb<3, false>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeRgb24Decorr(const EncodeTableSet& tables, const std::uint8_t* src,
                                std::uint8_t* out, const std::uint8_t* srcEnd,
                                const std::uint8_t* outEnd) {
  return EncodeRgb<3, true>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeRgba(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd) {
  return EncodeRgb<4, false>(tables, src, out, srcEnd, outEnd);
}

std::uint8_t* EncodeRgbaDecorr(const EncodeTableSet& tables, const std::uint8_t* src,
                               std::uint8_t* out, const std::uint8_t* srcEnd,
                               const std::uint8_t* outEnd) {
  return EncodeRgb<4, true>(tables, src, out, srcEnd, outEnd);
}

}  // namespace vintrels::x86
