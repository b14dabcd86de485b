/*
 * Binds the shared pixel arithmetic to fixed byte layouts as plain functions with the
 * YuvToRgbKernel signature. Each public function instantiates Convert with a source pair layout
 * and an output order, so both choices are settled at compile time. From there ConvertLines walks
 * the frame and picks the line order, and ConvertLineFrom does the pixels of one line.
 */
#include "decode/yuv_to_rgb.h"

#include "decode/yuv_to_rgb_pixels.h"

namespace vintrels {
namespace {

using yuv_to_rgb::PairLayout;
using yuv_to_rgb::RgbOrder;

template <PairLayout L, RgbOrder O>
void Convert(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
             std::size_t srcLineLength) {
  // The order O is needed here too: it gives the destination line length and the direction. With
  // srcLineLength 12 the width is 6, so a 3-byte order writes 18 bytes a line, without padding.
  yuv_to_rgb::ConvertLines<O>(
      src, dst, srcEnd, srcLineLength,
      [](const std::uint8_t* from, std::uint8_t* to, std::size_t width) {
        // Starts at pair 0, so this one call does the whole line. At width 5 that is pairs 0 and
        // 1, then the lone pixel from source byte 8 on.
        yuv_to_rgb::ConvertLineFrom<L, O>(from, to, width, 0);
      });
}

}  // namespace

void Yuy2ToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kYuy2, yuv_to_rgb::kBgr24>(src, dst, srcEnd, srcLineLength);
}

void Yuy2ToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kYuy2, yuv_to_rgb::kBgr32>(src, dst, srcEnd, srcLineLength);
}

void UyvyToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kUyvy, yuv_to_rgb::kBgr24>(src, dst, srcEnd, srcLineLength);
}

void UyvyToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kUyvy, yuv_to_rgb::kBgr32>(src, dst, srcEnd, srcLineLength);
}

void Yuy2ToTopDownRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                        std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kYuy2, yuv_to_rgb::kRgb24>(src, dst, srcEnd, srcLineLength);
}

void Yuy2ToTopDownRgba(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kYuy2, yuv_to_rgb::kRgba>(src, dst, srcEnd, srcLineLength);
}

void UyvyToTopDownRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                        std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kUyvy, yuv_to_rgb::kRgb24>(src, dst, srcEnd, srcLineLength);
}

void UyvyToTopDownRgba(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t srcLineLength) {
  Convert<yuv_to_rgb::kUyvy, yuv_to_rgb::kRgba>(src, dst, srcEnd, srcLineLength);
}

}  // namespace vintrels
