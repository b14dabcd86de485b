/*
 * Works out the byte sizes of a frame from its kind and dimensions, and decides which frames the
 * codec accepts. IsCodableFrame has to pass before Geometry is used, as its pixel limit is what
 * keeps the products there in range.
 */
#include "format/frame_geometry.h"

namespace vintrels {

std::uint64_t PixelBytes(FormatKind kind) {
  switch (kind) {
    case KIND_YUY2:
    case KIND_UYVY:
    case KIND_I420:
    case KIND_YV12:
    case KIND_NV12:
    case KIND_CODED_YUY2: return 2;
    case KIND_RGB24:
    case KIND_CODED_RGB: return 3;
    case KIND_RGB32:
    case KIND_CODED_RGBA: return 4;
    default: return 0;
  }
}

unsigned KindBitCount(FormatKind kind) {
  // The 4:2:0 test must come first, because PixelBytes gives 2 for those kinds and would yield 16
  // bits.
  return IsYuv420Kind(kind) ? 12 : static_cast<unsigned>(8 * PixelBytes(kind));
}

bool IsYuv420Kind(FormatKind kind, Yuv420Order* order) {
  Yuv420Order found;
  switch (kind) {
    case KIND_I420: found = Yuv420Order::kI420; break;
    case KIND_YV12: found = Yuv420Order::kYv12; break;
    case KIND_NV12: found = Yuv420Order::kNv12; break;
    default: return false;
  }
  // `order` is written only on success; for other kinds the caller's value stays.
  if (order != nullptr) *order = found;
  return true;
}

std::uint64_t GroupBytes(FormatKind codedKind) {
  // A 4:2:2 group is a pixel pair (Y0 U Y1 V); an RGB group is one pixel.
  return codedKind == KIND_CODED_YUY2 ? 4 : PixelBytes(codedKind);
}

bool IsYuvKind(FormatKind kind) {
  return kind == KIND_YUY2 || kind == KIND_UYVY || kind == KIND_CODED_YUY2 || IsYuv420Kind(kind);
}

FrameGeometry Geometry(FormatKind kind, LONG width, LONG height) {
  FrameGeometry g;
  if (width <= 0 || height <= 0) return g;
  g.width = static_cast<std::uint64_t>(width);
  g.height = static_cast<std::uint64_t>(height);
  g.pixelBytes = PixelBytes(kind);
  g.packedLine = g.width * g.pixelBytes;
  // Bitmap rows of a raw 24-bit frame are padded to whole 32-bit words; the stream is not.
  g.hostLine = kind == KIND_RGB24 ? (g.packedLine + 3) & ~std::uint64_t{3} : g.packedLine;
  // A 5 by 2 RGB24 frame packs 15 bytes a line but holds 16 in the host, so this is 32 against 30
  // packed bytes.
  g.hostFrame = g.hostLine * g.height;
  Yuv420Order order;
  // packedLine keeps its 2 bytes per pixel: a 4 by 2 I420 frame has 16 packed bytes but only 12 in
  // the host.
  if (IsYuv420Kind(kind, &order)) {
    g.planes = true;
    g.hostLine = g.width;  // of the luma plane
    g.hostFrame = PlanesOf(order, static_cast<std::size_t>(g.width),
                           static_cast<std::size_t>(g.height)).frameBytes;
  }
  return g;
}

bool IsCodableFrame(FormatKind kind, LONG width, LONG height) {
  if (kind == KIND_NONE || width <= 0 || height <= 0) return false;
  if (IsYuvKind(kind) && (width & 1) != 0) return false;
  // Both factors are widened first, since the product of two LONG values can exceed 32 bits.
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
         kMaxFramePixels;
}

bool HasKindBitCount(const BITMAPINFOHEADER& header) {
  const FormatKind kind = ClassifyFormat(&header);
  return kind <= 0 || header.biBitCount == KindBitCount(kind);
}

}  // namespace vintrels
