// The size of a frame of one format kind: its packed lines as the kernels see them, the rows
// the host holds, and the limits within which every byte count of it stays representable.
#pragma once

#include <cstdint>

#include "format/chroma_lines.h"
#include "format/header.h"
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

// A frame of one format kind: the stream's packed lines, and the rows the host holds.
struct FrameGeometry {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pixelBytes = 0;  // 2 (4:2:2), 3 (24-bit RGB) or 4 (32-bit RGB, RGBA)
  std::uint64_t packedLine = 0;  // width * pixelBytes, the line the kernels work on
  std::uint64_t hostLine = 0;    // bitmap rows are padded to 4 bytes (only 24-bit rows need it)
  std::uint64_t hostFrame = 0;   // the host's frame: its rows, or the planes of a 4:2:0 frame
  bool planes = false;           // a 4:2:0 frame, converted to and from the lines

  std::uint64_t packedBytes() const { return packedLine * height; }
  std::uint64_t hostBytes() const { return hostFrame; }
  // The host's frame is not the stream's lines: padded rows, or 4:2:0 planes.
  bool padded() const { return planes || hostFrame != packedBytes(); }
};

// Bytes per pixel of a kind, raw or coded, as the stream's lines hold it (2 for the 4:2:0
// kinds, whose frames travel as 4:2:2); 0 for KIND_NONE.
std::uint64_t PixelBytes(FormatKind kind);
// The bit count of a raw kind's header: 12 for 4:2:0, else 8 * PixelBytes.
unsigned KindBitCount(FormatKind kind);
// The order of a 4:2:0 kind's planes; false for every other kind.
bool IsYuv420Kind(FormatKind kind, Yuv420Order* order = nullptr);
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

}  // namespace vintrels
