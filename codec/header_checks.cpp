#include "codec/header_checks.h"

#include <cstring>
#include <memory>
#include <new>

#include "encode/encoders.h"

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

std::uint64_t CodedFrameBound(FormatKind codedKind, LONG width, LONG height, int longestCode) {
  return EncodedSizeBound(Geometry(codedKind, width, height).packedBytes(),
                          GroupBytes(codedKind), longestCode);
}

HeaderTableText FindHeaderTableText(const BITMAPINFOHEADER& header) {
  const TableSource source = HeaderTables(header);
  if (source.selector != TABLE_TEXT) return {source, nullptr, 0, true};
  const std::size_t span =
      source.end > source.position ? static_cast<std::size_t>(source.end - source.position) : 0;
  const void* zero = span > 0 ? std::memchr(source.position, 0, span) : nullptr;
  if (zero == nullptr) return {TableSource::Text(source.end, source.end), nullptr, 0, false};
  const auto* end = static_cast<const std::uint8_t*>(zero);
  return {TableSource::Text(source.position, end), source.position,
          static_cast<std::size_t>(end - source.position) + 1, true};
}

namespace {

// A text must end right after its third table: anything between the tables and the zero
// means the header is not what it claims to be.
bool EndsAtTheZero(const HeaderTableText& text, const CodeBuild& build) {
  return text.source.selector != TABLE_TEXT || build.next.position == text.source.end;
}

}  // namespace

bool BuildHeaderEncodeTables(const BITMAPINFOHEADER& header, EncodeTableSet& tables) {
  const HeaderTableText text = FindHeaderTableText(header);
  if (!text.present) return false;
  const CodeBuild build = BuildEncodeTables(text.source, tables);
  return build.valid && EndsAtTheZero(text, build);
}

bool BuildHeaderDecodeTables(const BITMAPINFOHEADER& header, DecodeTableSet& tables) {
  const HeaderTableText text = FindHeaderTableText(header);
  if (!text.present) return false;
  const CodeBuild build = BuildDecodeTables(text.source, tables);
  return build.valid && EndsAtTheZero(text, build);
}

bool HasValidTables(const BITMAPINFOHEADER& header) {
  EncodeTableSet encode;
  if (!BuildHeaderEncodeTables(header, encode)) return false;
  // A code the encoder accepts may still not fit the decoder's lookup storage; such a
  // stream could never be played back.
  std::unique_ptr<DecodeTableSet> decode(new (std::nothrow) DecodeTableSet);
  return decode != nullptr && BuildHeaderDecodeTables(header, *decode);
}

void CopyTableText(const BITMAPINFOHEADER& header, TableTextCopy& copy) {
  const HeaderTableText text = FindHeaderTableText(header);
  copy.selector = text.source.selector;
  copy.size = text.size <= sizeof copy.bytes ? text.size : 0;
  if (copy.size > 0) std::memcpy(copy.bytes, text.bytes, copy.size);
}

bool SameTableText(const BITMAPINFOHEADER& header, const TableTextCopy& copy) {
  const HeaderTableText text = FindHeaderTableText(header);
  return text.present && text.source.selector == copy.selector && text.size == copy.size &&
         (copy.size == 0 || std::memcmp(text.bytes, copy.bytes, copy.size) == 0);
}

}  // namespace vintrels
