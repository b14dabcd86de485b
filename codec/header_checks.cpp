/*
 * Finds the code tables of a compressed header and decides whether they can be used. Each table
 * function starts from FindHeaderTableText, which cuts the text at its first zero byte, so the
 * builders get a bounded range. A build counts only when it is valid and stopped exactly at that
 * zero. CopyTableText keeps a stream's text so that SameTableText can later compare another header
 * with it.
 */
#include "codec/header_checks.h"

#include <cstring>

#include "encode/encoders.h"

namespace vintrels {

// longestCode must cover the tables really used; with a smaller value a frame could outgrow the
// bound.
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
  // Without a zero the source is an empty range, so even a caller that ignores `present` passes no
  // table bytes on.
  if (zero == nullptr) return {TableSource::Text(source.end, source.end), nullptr, 0, false};
  const auto* end = static_cast<const std::uint8_t*>(zero);
  // The source stops before the zero but the size counts it: three table bytes and a zero give a
  // range of 3 and a size of 4.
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
  const HeaderTableText text = FindHeaderTableText(header);
  const CodeBuild build = CheckDecodeTables(text.source);
  return build.valid && EndsAtTheZero(text, build);
}

void CopyTableText(const BITMAPINFOHEADER& header, TableTextCopy& copy) {
  const HeaderTableText text = FindHeaderTableText(header);
  copy.selector = text.source.selector;
  // An oversized text is stored as size 0. No later text matches that, since a present text has at
  // least its zero.
  copy.size = text.size <= sizeof copy.bytes ? text.size : 0;
  if (copy.size > 0) std::memcpy(copy.bytes, text.bytes, copy.size);
}

bool SameTableText(const BITMAPINFOHEADER& header, const TableTextCopy& copy) {
  const HeaderTableText text = FindHeaderTableText(header);
  // Sizes are compared first, so memcmp stays within both texts; a legacy header matches on its
  // selector alone.
  return text.present && text.source.selector == copy.selector && text.size == copy.size &&
         (copy.size == 0 || std::memcmp(text.bytes, copy.bytes, copy.size) == 0);
}

}  // namespace vintrels
