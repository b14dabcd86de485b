// The frame layouts of the library and how each maps onto what the codec takes: the codec
// reads and writes Windows bitmaps (4:2:2 and 4:2:0 top-down, RGB bottom-up with rows padded
// to 4 bytes); the top-down RGB byte orders and UYVY output are converted here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/codec_layer.h"

namespace vintrels::api {

struct Layout {
  int code;              // VINTRELS_LAYOUT_*
  FormatKind bitmapKind; // the raw kind of the bitmap the codec is handed or delivers
  bool converted;        // RGB24, RGBA: packed top-down, converted through a bitmap
};

// Null for a code that is no layout.
const Layout* FindLayout(int code);

// The raw bitmap header of frames of `kind`, as a host hands it over.
BITMAPINFOHEADER BitmapHeader(FormatKind kind, std::int32_t width, std::int32_t height);

// The bytes of a frame in the layout; only for sizes IsCodableFrame accepts for its kind.
std::uint64_t LayoutFrameBytes(const Layout& layout, std::int32_t width, std::int32_t height);

// Top-down packed R G B (A) lines to a bottom-up B G R (A) bitmap with its row padding zeroed,
// and back. `channels` is 3 or 4; `opaque` sets every alpha byte of the packed frame to 255.
void PackedRgbToBitmap(const std::uint8_t* packed, std::uint8_t* bitmap, std::uint64_t width,
                       std::uint64_t height, int channels);
void BitmapToPackedRgb(const std::uint8_t* bitmap, std::uint8_t* packed, std::uint64_t width,
                       std::uint64_t height, int channels, bool opaque);

// Y0 U Y1 V to U Y0 V Y1 in place, over `bytes` bytes (a multiple of 4).
void Yuy2ToUyvyInPlace(std::uint8_t* frame, std::uint64_t bytes);

}  // namespace vintrels::api
