// The picture layouts the tool reads and writes, and how a frame is laid out in a file
// (packed rows, top line first unless told otherwise) and in the bitmap the codec is handed
// (YUY2 and UYVY top-down; 24- and 32-bit RGB bottom-up, 24-bit rows padded to 4 bytes as in
// every Windows bitmap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/base/status.h"
#include "format/frame_geometry.h"

namespace vintrels::cli {

// I420, Yv12, Nv12: 4:2:0 planes, top line first (the library's layouts of those names).
enum class PixelFormat { Yuy2, Uyvy, Bgr24, Bgra, I420, Yv12, Nv12 };

// What a frame is: its pixel format and size. Its byte geometry is the codec's (Geometry).
struct FrameLayout {
  PixelFormat format = PixelFormat::Yuy2;
  int width = 0;
  int height = 0;
};

// The largest frame the tool handles: a side of 32768 pixels, and no frame over 1 GiB, so
// every byte count fits the 32-bit fields of AVI chunks and bitmap headers.
constexpr int kMaxSide = 32768;
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 30;

const char* PixelFormatName(PixelFormat format);  // "yuy2", "uyvy", "bgr24", "bgra", "i420", ...
bool ParsePixelFormat(const std::string& text, PixelFormat& format);
int BytesPerPixel(PixelFormat format);
// The codec's kind of a bitmap in this format.
FormatKind BitmapKind(PixelFormat format);
// The packed lines and the bitmap rows of a frame (valid for layouts CheckLayout accepts).
FrameGeometry Geometry(const FrameLayout& layout);
bool IsYuv(PixelFormat format);     // the packed 4:2:2 formats
bool IsYuv420(PixelFormat format);  // the planes of 4:2:0, whose files hold the bitmap as it is

// Checks the sizes against the limits above (and that YUV widths are even).
Status CheckLayout(const FrameLayout& geometry);

std::size_t PackedRowBytes(const FrameLayout& geometry);
std::size_t PackedFrameBytes(const FrameLayout& geometry);
std::size_t BitmapRowBytes(const FrameLayout& geometry);
std::size_t BitmapFrameBytes(const FrameLayout& geometry);
bool BitmapIsBottomUp(PixelFormat format);

// Raw files may also hold 24- and 32-bit RGB in R G B (A) byte order, as most programs
// outside Windows write it: "rgb24" and "rgba", read and written as bgr24 and bgra frames
// with red and blue exchanged (`rgbOrder`).
const char* RawLayoutName(PixelFormat format, bool rgbOrder);
// The names: yuy2, uyvy, bgr24, bgra, rgb24, rgba, i420, yv12, nv12 (in any case).
bool ParseRawLayout(const std::string& text, PixelFormat& format, bool& rgbOrder);
extern const char kRawLayoutNames[];  // "yuy2, uyvy, bgr24, bgra, rgb24, rgba, i420, ..."
// Exchanges the first and third byte of every pixel of 3 or 4 bytes.
void SwapRedBlue(std::uint8_t* pixels, std::size_t count, int bytesPerPixel);
// The same for the pixels of a bitmap (its row padding left alone).
void SwapBitmapRedBlue(std::uint8_t* bitmap, const FrameLayout& geometry);

// "WIDTHxHEIGHT:FORMAT", e.g. "720x576:yuy2" or "640x480:rgb24" (then bgr24 frames with
// `rgbOrder`).
Status ParseRawDescription(const std::string& text, FrameLayout& geometry, bool& rgbOrder);
Status ParseRawDescription(const std::string& text, FrameLayout& geometry);

// File rows (packed; `topDown` says their order) to the codec's bitmap, and back. The
// bitmap's row padding is zero.
void PackedToBitmap(const std::uint8_t* packed, std::uint8_t* bitmap,
                    const FrameLayout& geometry, bool topDown);
void BitmapToPacked(const std::uint8_t* bitmap, std::uint8_t* packed,
                    const FrameLayout& geometry, bool topDown);

// Swaps the byte order of each pixel pair between YUY2 and UYVY (its own inverse).
void SwapYuvOrder(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes);

}  // namespace vintrels::cli
