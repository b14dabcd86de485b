// What the codec checks before it takes on a frame or a compressed header from outside: frame
// sizes the kernels code and restore exactly, byte counts that stay representable, table texts
// that are complete and decode. The negotiation refuses what fails here, and the begin and frame
// handlers rely on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/header.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "platform/vfw_records.h"

namespace vintrels {

// Every byte count of a frame (host rows, scratch buffers, the worst coded frame, the answers
// of the size questions) must fit a signed 32-bit value: results travel as 32-bit LRESULTs and
// biSizeImage is 32-bit on 32-bit Windows, whose address space holds nothing larger anyway.
constexpr std::uint64_t kMaxByteCount = 0x7FFFFFFF;
// No frame needs more than 16 bytes per pixel anywhere: the worst coded pixel is four 31-bit
// codes of an RGBA stream (15.5 bytes), and a padded 24-bit row adds at most 3 bytes per row.
// Bounding the pixel count by this keeps every product below in range at once.
constexpr std::uint64_t kMaxBytesPerPixel = 16;
constexpr std::uint64_t kMaxFramePixels = kMaxByteCount / kMaxBytesPerPixel;

// Three valid tables take at most two bytes per symbol (a run assigns at least one symbol),
// and the text of a header ends in one zero byte.
constexpr std::size_t kMaxTableTextBytes = kChannels * 2 * kSymbols + 1;

// A frame of one format kind: the stream's packed lines, and the rows the host holds.
struct FrameGeometry {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pixelBytes = 0;  // 2 (4:2:2), 3 (24-bit RGB) or 4 (32-bit RGB, RGBA)
  std::uint64_t packedLine = 0;  // width * pixelBytes, the line the kernels work on
  std::uint64_t hostLine = 0;    // bitmap rows are padded to 4 bytes (only 24-bit rows need it)

  std::uint64_t packedBytes() const { return packedLine * height; }
  std::uint64_t hostBytes() const { return hostLine * height; }
  bool padded() const { return hostLine != packedLine; }
};

// Bytes per pixel of a kind, raw or coded; 0 for KIND_NONE.
std::uint64_t PixelBytes(FormatKind kind);
// Symbols that the encoders take together as one group (the raw first one is word 0).
std::uint64_t GroupBytes(FormatKind codedKind);
bool IsYuvKind(FormatKind kind);
// Only for sizes that IsCodableFrame accepts.
FrameGeometry Geometry(FormatKind kind, LONG width, LONG height);

// True when a frame of this kind and size can be coded, decoded and converted exactly: a
// positive width and height (top-down frames are refused), an even width for every 4:2:2 kind
// (the kernels work on pixel pairs), and no more than kMaxFramePixels pixels.
bool IsCodableFrame(FormatKind kind, LONG width, LONG height);

// False for a raw header whose bit count is not the one its kind holds (16 for the packed
// 4:2:2 kinds, which are classified by their code alone): the host's bitmap holds what the
// bit count says, and the kernels would read or write a whole frame of the kind. True for
// every other header.
bool HasKindBitCount(const BITMAPINFOHEADER& header);

// The most bytes a coded frame of this kind and size can take with codes of at most
// `longestCode` bits.
std::uint64_t CodedFrameBound(FormatKind codedKind, LONG width, LONG height, int longestCode);

// The table text of a compressed header: from where HeaderTables puts it up to and including
// the first zero byte within biSize. A legacy header has a selector and no text.
struct HeaderTableText {
  TableSource source;          // bounded at the zero, so no build reads past it
  const std::uint8_t* bytes;   // the text with its zero; null for a legacy selector
  std::size_t size;            // 0 for a legacy selector or a text without its zero
  bool present;                // a selector, or a text that ends in its zero
};
HeaderTableText FindHeaderTableText(const BITMAPINFOHEADER& header);

// Builds the tables of a compressed header. Valid only when the text ends in its zero right
// after the third table and all three tables are complete codes.
bool BuildHeaderEncodeTables(const BITMAPINFOHEADER& header, EncodeTableSet& tables);
bool BuildHeaderDecodeTables(const BITMAPINFOHEADER& header, DecodeTableSet& tables);
// Both of the above on scratch tables: the stream can be coded and decoded back.
bool HasValidTables(const BITMAPINFOHEADER& header);

// The table text a stream was begun with, to tell whether a later frame's header is the same
// stream.
struct TableTextCopy {
  int selector = TABLE_TEXT;
  std::size_t size = 0;
  std::uint8_t bytes[kMaxTableTextBytes] = {};
};
void CopyTableText(const BITMAPINFOHEADER& header, TableTextCopy& copy);
bool SameTableText(const BITMAPINFOHEADER& header, const TableTextCopy& copy);

}  // namespace vintrels
