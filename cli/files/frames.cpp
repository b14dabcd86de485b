/*
 * Names the picture layouts, parses raw frame descriptions, checks frame sizes and moves frames
 * between packed file rows and the codec's bitmap. Byte counts come from the codec's own geometry,
 * through BitmapKind and Geometry, so the copies here use the codec's row lengths. A layout should
 * pass CheckLayout before its sizes are used; ParseRawDescription sees to that itself. The copy
 * functions work on buffers the caller has sized and report no errors.
 */
#include "cli/files/frames.h"

#include <cstring>
#include <cstdlib>

namespace vintrels::cli {

const char* PixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::Yuy2: return "yuy2";
    case PixelFormat::Uyvy: return "uyvy";
    case PixelFormat::Bgr24: return "bgr24";
    case PixelFormat::Bgra: return "bgra";
    case PixelFormat::I420: return "i420";
    case PixelFormat::Yv12: return "yv12";
    case PixelFormat::Nv12: return "nv12";
  }
  return "?";
}

// Compares with PixelFormatName, so each spelling lives in one place, but a new format must also
// join this list to be recognised. The match is case-sensitive, and `format` stays as it was on
// failure.
bool ParsePixelFormat(const std::string& text, PixelFormat& format) {
  for (PixelFormat f : {PixelFormat::Yuy2, PixelFormat::Uyvy, PixelFormat::Bgr24,
                        PixelFormat::Bgra, PixelFormat::I420, PixelFormat::Yv12,
                        PixelFormat::Nv12}) {
    if (text == PixelFormatName(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

int BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Yuy2:
    case PixelFormat::Uyvy: return 2;
    case PixelFormat::Bgr24: return 3;
    case PixelFormat::Bgra: return 4;
    case PixelFormat::I420:
    case PixelFormat::Yv12:
    case PixelFormat::Nv12: return 0;  // planes, no pixels of whole bytes
  }
  return 0;
}

bool IsYuv(PixelFormat format) {
  return format == PixelFormat::Yuy2 || format == PixelFormat::Uyvy;
}

bool IsYuv420(PixelFormat format) {
  return format == PixelFormat::I420 || format == PixelFormat::Yv12 || format == PixelFormat::Nv12;
}

bool BitmapIsBottomUp(PixelFormat format) { return !IsYuv(format) && !IsYuv420(format); }

Status CheckLayout(const FrameLayout& geometry) {
  if (geometry.width <= 0 || geometry.height <= 0) {
    return Failf("a frame of %dx%d has no pixels", geometry.width, geometry.height);
  }
  if (geometry.width > kMaxSide || geometry.height > kMaxSide) {
    return Failf("a frame of %dx%d is too large: at most %d pixels a side", geometry.width,
                 geometry.height, kMaxSide);
  }
  // The sides are bounded first, so this size is worked out for at most 32768 by 32768 pixels. A
  // bgra frame of 32768x8192 is exactly 1 GiB and passes; one more line is refused.
  if (BitmapFrameBytes(geometry) > kMaxFrameBytes) {
    return Failf("a frame of %dx%d %s is too large: at most 1 GiB a frame", geometry.width,
                 geometry.height, PixelFormatName(geometry.format));
  }
  if ((IsYuv(geometry.format) || IsYuv420(geometry.format)) && geometry.width % 2 != 0) {
    return Failf("%s frames need an even width (two pixels share their chroma); %d is odd",
                 PixelFormatName(geometry.format), geometry.width);
  }
  return Status::Ok();
}

FormatKind BitmapKind(PixelFormat format) {
  switch (format) {
    case PixelFormat::Yuy2: return KIND_YUY2;
    case PixelFormat::Uyvy: return KIND_UYVY;
    case PixelFormat::Bgr24: return KIND_RGB24;
    case PixelFormat::Bgra: return KIND_RGB32;
    case PixelFormat::I420: return KIND_I420;
    case PixelFormat::Yv12: return KIND_YV12;
    case PixelFormat::Nv12: return KIND_NV12;
  }
  return KIND_NONE;
}

FrameGeometry Geometry(const FrameLayout& layout) {
  return vintrels::Geometry(BitmapKind(layout.format), layout.width, layout.height);
}

std::size_t PackedRowBytes(const FrameLayout& geometry) {
  return static_cast<std::size_t>(Geometry(geometry).packedLine);
}

std::size_t PackedFrameBytes(const FrameLayout& geometry) {
  // A 4:2:0 file holds the planes as the codec takes them.
  if (IsYuv420(geometry.format)) return BitmapFrameBytes(geometry);
  return static_cast<std::size_t>(Geometry(geometry).packedBytes());
}

std::size_t BitmapRowBytes(const FrameLayout& geometry) {
  return static_cast<std::size_t>(Geometry(geometry).hostLine);
}

std::size_t BitmapFrameBytes(const FrameLayout& geometry) {
  return static_cast<std::size_t>(Geometry(geometry).hostBytes());
}

const char kRawLayoutNames[] = "yuy2, uyvy, bgr24, bgra, rgb24, rgba, i420, yv12 or nv12";

const char* RawLayoutName(PixelFormat format, bool rgbOrder) {
  if (rgbOrder && format == PixelFormat::Bgr24) return "rgb24";
  if (rgbOrder && format == PixelFormat::Bgra) return "rgba";
  return PixelFormatName(format);
}

bool ParseRawLayout(const std::string& text, PixelFormat& format, bool& rgbOrder) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // ParsePixelFormat does not know these two names, so they are mapped here first, to the format
  // of the same pixel size plus the order flag. RawLayoutName turns that pair back into the name.
  if (lower == "rgb24" || lower == "rgba") {
    format = lower == "rgb24" ? PixelFormat::Bgr24 : PixelFormat::Bgra;
    rgbOrder = true;
    return true;
  }
  if (!ParsePixelFormat(lower, format)) return false;
  rgbOrder = false;
  return true;
}

// Works in place and undoes itself when run twice. It needs pixels of at least 3 bytes; a fourth
// byte, the alpha, stays where it is.
void SwapRedBlue(std::uint8_t* pixels, std::size_t count, int bytesPerPixel) {
  const std::size_t step = static_cast<std::size_t>(bytesPerPixel);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* pixel = pixels + i * step;
    const std::uint8_t first = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = first;
  }
}

void SwapBitmapRedBlue(std::uint8_t* bitmap, const FrameLayout& geometry) {
  const std::size_t row = BitmapRowBytes(geometry);
  // One call over the whole bitmap would take row padding for pixels: with 3 bgr24 pixels a row,
  // the next row starts at byte 12, not 9.
  for (int r = 0; r < geometry.height; ++r) {
    SwapRedBlue(bitmap + static_cast<std::size_t>(r) * row,
                static_cast<std::size_t>(geometry.width), BytesPerPixel(geometry.format));
  }
}

Status ParseRawDescription(const std::string& text, FrameLayout& geometry) {
  bool rgbOrder = false;
  return ParseRawDescription(text, geometry, rgbOrder);
}

Status ParseRawDescription(const std::string& text, FrameLayout& geometry, bool& rgbOrder) {
  const std::string usage =
      std::string("expected WIDTHxHEIGHT:FORMAT with FORMAT one of ") + kRawLayoutNames;
  // In "720x576:yuy2" x is 3 and colon is 7, so the width is the first 3 characters and the height
  // the 3 after the x. Only a lower-case x separates the sides.
  std::size_t x = text.find('x');
  std::size_t colon = text.find(':');
  if (x == std::string::npos || colon == std::string::npos || colon < x) {
    return UsageErrorf("bad raw frame description \"%s\": %s", text.c_str(), usage.c_str());
  }
  auto number = [](const std::string& digits, int& value) {
    // Six digits at most keep std::atoi within int, and signs and spaces are refused as
    // non-digits. A side of 999999 gets through here and is stopped by CheckLayout.
    if (digits.empty() || digits.size() > 6) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    value = std::atoi(digits.c_str());
    return true;
  };
  FrameLayout parsed;
  if (!number(text.substr(0, x), parsed.width) ||
      !number(text.substr(x + 1, colon - x - 1), parsed.height)) {
    return UsageErrorf("bad raw frame description \"%s\": %s", text.c_str(), usage.c_str());
  }
  bool order = false;
  if (!ParseRawLayout(text.substr(colon + 1), parsed.format, order)) {
    return UsageErrorf("unknown raw format \"%s\": %s", text.substr(colon + 1).c_str(),
                 usage.c_str());
  }
  // Everything so far went into locals, so the caller's `geometry` and `rgbOrder` change only when
  // the whole text is valid.
  VINTRELS_TRY(CheckLayout(parsed));
  geometry = parsed;
  rgbOrder = order;
  return Status::Ok();
}

void PackedToBitmap(const std::uint8_t* packed, std::uint8_t* bitmap,
                    const FrameLayout& geometry, bool topDown) {
  if (IsYuv420(geometry.format)) {  // planes, top line first either way
    std::memcpy(bitmap, packed, BitmapFrameBytes(geometry));
    return;
  }
  const std::size_t packedRow = PackedRowBytes(geometry);
  const std::size_t bitmapRow = BitmapRowBytes(geometry);
  const std::size_t rows = static_cast<std::size_t>(geometry.height);
  // Bitmap rows run bottom-up for RGB; the file says which way its rows run.
  const bool flip = topDown == BitmapIsBottomUp(geometry.format);
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t target = flip ? rows - 1 - r : r;
    std::uint8_t* row = bitmap + target * bitmapRow;
    std::memcpy(row, packed + r * packedRow, packedRow);
    if (bitmapRow > packedRow) std::memset(row + packedRow, 0, bitmapRow - packedRow);
  }
}

void BitmapToPacked(const std::uint8_t* bitmap, std::uint8_t* packed,
                    const FrameLayout& geometry, bool topDown) {
  if (IsYuv420(geometry.format)) {
    std::memcpy(packed, bitmap, BitmapFrameBytes(geometry));
    return;
  }
  const std::size_t packedRow = PackedRowBytes(geometry);
  const std::size_t bitmapRow = BitmapRowBytes(geometry);
  const std::size_t rows = static_cast<std::size_t>(geometry.height);
  // The same rule as in PackedToBitmap. Reversing the rows is its own inverse, so going there and
  // back with the same `topDown` restores their order. The bitmap's row padding is not copied out.
  const bool flip = topDown == BitmapIsBottomUp(geometry.format);
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t source = flip ? rows - 1 - r : r;
    std::memcpy(packed + r * packedRow, bitmap + source * bitmapRow, packedRow);
  }
}

// Both bytes are read before either is written, so `src` and `dst` may be the same buffer. The
// bytes 10 20 30 40 become 20 10 40 30; an odd last byte is not written.
void SwapYuvOrder(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::uint8_t a = src[i];
    std::uint8_t b = src[i + 1];
    dst[i] = b;
    dst[i + 1] = a;
  }
}

}  // namespace vintrels::cli
