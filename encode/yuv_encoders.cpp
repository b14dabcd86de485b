// Encoder kernels for 4:2:2 frames. Both layouts produce the same stream: word 0 and the
// symbols are always taken in YUY2 order (Y0, U, Y1, V).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode/bit_writer.h"
#include "encode/encoders.h"

namespace vintrels {
namespace {

constexpr std::size_t kGroupBytes = 4;

// Byte offsets of Y0, U, Y1, V within one group of the source layout.
struct Yuy2Order {
  static constexpr int y0 = 0, u = 1, y1 = 2, v = 3;
};
// UYVY stores U, Y0, V, Y1; these offsets let the shared routine pick the samples in stream order
// without swapping bytes first.
struct UyvyOrder {
  static constexpr int y0 = 1, u = 0, y1 = 3, v = 2;
};

// The difference wraps modulo 256, so adding it back to the same neighbour restores the byte: 3 -
// 250 gives 9, and 250 + 9 gives 3 again.
std::uint8_t Diff(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a - b); }

// One routine per layout and prediction, fixed at compile time, so nothing is tested per
// symbol. Groups past the last whole one are ignored.
// `groupAt(g)` gives the four bytes of group g in the source layout.
template <class Order, bool kLeft, class GroupAt>
std::uint8_t* EncodeYuvGroups(const EncodeTableSet& tables, std::size_t groups, GroupAt groupAt,
                              std::uint8_t* out, const std::uint8_t* outEnd,
                              std::uint64_t* codeBits) {
  // Without a group there is no word 0 either: nothing is written, `out` comes back unchanged, and
  // groupAt(0) must not run because it would read a group that does not exist.
  if (groups == 0) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  BitWriter writer(out, outEnd);
  const std::array<std::uint8_t, kGroupBytes> src = groupAt(0);
  // The first group goes in raw, Y0 in the lowest byte and V in the highest. It gives left
  // prediction its starting values, so the loop below begins at group 1.
  writer.StoreWord(static_cast<std::uint32_t>(src[Order::y0]) |
                   static_cast<std::uint32_t>(src[Order::u]) << 8 |
                   static_cast<std::uint32_t>(src[Order::y1]) << 16 |
                   static_cast<std::uint32_t>(src[Order::v]) << 24);

  const EncodeTable& luma = tables.channel[0];
  const EncodeTable& u = tables.channel[1];
  const EncodeTable& v = tables.channel[2];
  // The left neighbour of the next Y0 is this group's second luma sample, hence Y1 is kept and not
  // Y0.
  std::uint8_t prevY1 = src[Order::y1], prevU = src[Order::u], prevV = src[Order::v];
  for (std::size_t g = 1; g < groups; ++g) {
    const std::array<std::uint8_t, kGroupBytes> group = groupAt(g);
    const std::uint8_t y0 = group[Order::y0], cu = group[Order::u];
    const std::uint8_t y1 = group[Order::y1], cv = group[Order::v];
    if constexpr (kLeft) {
      writer.Put(luma, Diff(y0, prevY1));
      writer.Put(u, Diff(cu, prevU));
      // Y1 is predicted from the Y0 coded just before it. After a previous Y1 of 100, the luma
      // pair 102, 101 is coded as 2 and 255.
      writer.Put(luma, Diff(y1, y0));
      writer.Put(v, Diff(cv, prevV));
      prevY1 = y1;
      prevU = cu;
      prevV = cv;
    } else {
      writer.Put(luma, y0);
      writer.Put(u, cu);
      writer.Put(luma, y1);
      writer.Put(v, cv);
    }
  }
  // Word 0 is not a code.
  const std::uint64_t bits = writer.Bits() - 32;
  std::uint8_t* end = writer.Finish();
  // On a null end the caller's count is left as it was, so it may be read only after a non-null
  // return.
  if (end != nullptr && codeBits != nullptr) *codeBits = bits;
  return end;
}

template <class Order, bool kLeft>
std::uint8_t* EncodeYuv(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  // The pointers are compared before they are subtracted, since a negative distance would turn
  // into a huge unsigned count. A span of 11 bytes gives 2 groups, and its last 3 bytes are not
  // coded.
  const std::size_t groups =
      srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / kGroupBytes : 0;
  return EncodeYuvGroups<Order, kLeft>(
      tables, groups,
      [src](std::size_t g) {
        std::array<std::uint8_t, kGroupBytes> group;
        std::memcpy(group.data(), src + g * kGroupBytes, kGroupBytes);
        return group;
      },
      out, outEnd, codeBits);
}

}  // namespace

// Codes a run of groups straight from the 4:2:0 planes, without a converted copy of the frame. The
// groups are those Yuv420ToYuy2 would write for an even width, so the stream equals that of
// EncodeYuy2Left over the same run.
std::uint8_t* EncodeYuv420Left(const EncodeTableSet& tables, const Yuv420Frame& frame,
                               std::uint8_t* out, const std::uint8_t* outEnd,
                               std::uint64_t* codeBits) {
  const std::size_t perLine = frame.width / 2;
  const std::size_t total = perLine * frame.height;
  // Clamping `first` before the subtraction keeps total - first from wrapping, and comparing the
  // remainder with `count` avoids the sum first + count, which could overflow. With 100 groups in
  // total, first 90 and count 20 leave 10. A width below 2 makes the total zero, so the division
  // by perLine below is never reached.
  const std::size_t first = frame.first < total ? frame.first : total;
  const std::size_t groups = total - first < frame.count ? total - first : frame.count;
  return EncodeYuvGroups<Yuy2Order, true>(
      tables, groups,
      [&frame, perLine, first](std::size_t k) {
        // Group g of the spread frame: a luma pair and the chroma of its line's chroma line.
        const std::size_t g = first + k, row = g / perLine, pair = g - row * perLine;
        // For a width of 8 there are 4 groups a line, so group 6 is row 1, pair 2, and its luma
        // lies at bytes 12 and 13.
        const std::uint8_t* y = frame.frame + row * frame.width + 2 * pair;
        const std::size_t chroma = ChromaLineOf(frame.lines, row) * frame.planes.chromaPitch +
                                   pair * frame.planes.chromaStep;
        return std::array<std::uint8_t, kGroupBytes>{y[0], frame.frame[frame.planes.u + chroma],
                                                     y[1], frame.frame[frame.planes.v + chroma]};
      },
      out, outEnd, codeBits);
}

std::uint8_t* EncodeYuy2Left(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<Yuy2Order, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

// Nothing is subtracted here: after the raw first group, every byte of a whole group is looked up
// in its channel's table as it stands.
std::uint8_t* EncodeYuy2(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<Yuy2Order, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

// The same pixels stored as UYVY give the same stream as EncodeYuy2Left, because only the offsets
// within a group differ.
std::uint8_t* EncodeUyvyLeft(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<UyvyOrder, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeUyvy(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<UyvyOrder, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

}  // namespace vintrels
