#include "format/frame_geometry.h"

namespace vintrels {

std::uint64_t PixelBytes(FormatKind kind) {
  switch (kind) {
    case KIND_YUY2:
    case KIND_UYVY:
    case KIND_CODED_YUY2: return 2;
    case KIND_RGB24:
    case KIND_CODED_RGB: return 3;
    case KIND_RGB32:
    case KIND_CODED_RGBA: return 4;
    default: return 0;
  }
}

std::uint64_t GroupBytes(FormatKind codedKind) {
  // A 4:2:2 group is a pixel pair (Y0 U Y1 V); an RGB group is one pixel.
  return codedKind == KIND_CODED_YUY2 ? 4 : PixelBytes(codedKind);
}

bool IsYuvKind(FormatKind kind) {
  return kind == KIND_YUY2 || kind == KIND_UYVY || kind == KIND_CODED_YUY2;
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
  return g;
}

bool IsCodableFrame(FormatKind kind, LONG width, LONG height) {
  if (kind == KIND_NONE || width <= 0 || height <= 0) return false;
  if (IsYuvKind(kind) && (width & 1) != 0) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
         kMaxFramePixels;
}

bool HasKindBitCount(const BITMAPINFOHEADER& header) {
  const FormatKind kind = ClassifyFormat(&header);
  return kind <= 0 || header.biBitCount == 8 * PixelBytes(kind);
}

}  // namespace vintrels
