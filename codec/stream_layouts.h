// The frame layouts the typed streams read and write, and what a stream header says of
// itself, for callers that hold no platform record. Each layout is a row: the raw kind whose
// routes code and restore it, and the pass between its bytes and the packed lines the routes
// work on. A layout the kernels read or write natively is a row whose pass is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/scratch_buffer.h"
#include "format/chroma_lines.h"
#include "format/frame_geometry.h"
#include "format/header.h"
#include "huffman/builtin_tables.h"

namespace vintrels {

enum class StreamLayout : int {
  kYuy2,   // 4:2:2, Y0 U Y1 V, top-down
  kUyvy,   // 4:2:2, U Y0 V Y1, top-down
  kBgr24,  // Windows bitmap: bottom-up B G R rows padded to 4 bytes
  kBgra,   // Windows bitmap: bottom-up B G R A rows
  kRgb24,  // packed top-down R G B lines
  kRgba,   // packed top-down R G B A lines
  kI420,   // 4:2:0 planes Y, U, V, top-down
  kYv12,   // 4:2:0 planes Y, V, U, top-down
  kNv12,   // 4:2:0 plane Y, then U V pairs, top-down
};

// Between a layout's bytes and the packed lines of its kind, in memory order.
enum class LayoutPass : int {
  kNone,           // the same bytes
  kBitmapRows,     // bitmap rows: their padding dropped on the way in, zeroed on the way out
  kTopDownRgb,     // R G B (A) top-down: turned over and B, R swapped; decoded alpha opaque
                   // unless the stream has alpha
  kSwappedYuv,     // decoded YUY2 delivered as UYVY
};

struct StreamLayoutRow {
  StreamLayout layout;
  FormatKind kind;         // the raw kind the compression routes code its frames as
  LayoutPass encodePass;   // its frames into that kind's packed lines
  FormatKind decodedKind;  // the kind the decompression routes deliver for it
  LayoutPass decodePass;   // that kind's packed lines into its frames
};

const StreamLayoutRow& LayoutRow(StreamLayout layout);
// The bitmap layout of a raw kind, as hosts hand frames over (KIND_YUY2, KIND_UYVY,
// KIND_RGB24, KIND_RGB32, the 4:2:0 kinds).
StreamLayout BitmapLayout(FormatKind kind);

// The bytes of one frame of the layout; only for sizes IsCodableFrame accepts for its kind.
std::uint64_t LayoutFrameBytes(StreamLayout layout, LONG width, LONG height);

// What the typed calls answer: each the reason a stream was not made or a frame not coded.
enum class StreamStatus : int {
  kOk,
  kFrameSize,    // a width or height the codec cannot code
  kUnsupported,  // a valid choice the codec does not do here
  kBadHeader,    // header bytes cut short, damaged or foreign
  kOutOfMemory,
};

// A stream header copied out of a caller's bytes into storage aligned for the header's
// fields, as far as its own size says. kOk, kBadHeader or kOutOfMemory.
StreamStatus CopyStreamHeader(const void* bytes, std::size_t size, ScratchBuffer& copy);

// What a copied stream header says of its frames.
struct StreamHeaderFacts {
  FormatKind kind = KIND_NONE;  // coded kinds, or the raw 4:2:2 kinds a decoder converts
  int method = METHOD_LEGACY;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
StreamHeaderFacts FactsOf(const ScratchBuffer& header);

// A header that decodes, as the decompression question with no output answers it: kOk,
// kBadHeader, or kFrameSize for a decodable kind of a size that cannot be.
StreamStatus CheckDecodableStream(const ScratchBuffer& header);
// A coded stream that decodes, in frames that `layout` can be coded into: what an encoder or
// a table fitter for an existing stream accepts. kOk, kBadHeader or kFrameSize.
StreamStatus CheckStreamToCodeInto(const ScratchBuffer& header, StreamLayout layout);

// The table text of a coded header, with its zero; empty for a legacy selector.
struct HeaderTextBytes {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  bool legacy = false;
};
HeaderTextBytes TableTextOf(const ScratchBuffer& header);

// `header` with its table text replaced by `text`, padded to whole words and its size field
// set: the header of the same stream with other tables.
StreamStatus WithTableText(const ScratchBuffer& header, const TableText& text,
                           ScratchBuffer& out);

// The raw bitmap header of frames of `kind`, as a host hands it over.
BITMAPINFOHEADER RawBitmapHeader(FormatKind kind, LONG width, LONG height);

// The passes. Lines are width * channels bytes; bitmap rows of 3 channels are padded to 4
// bytes. `channels` is 3 or 4.
void TopDownRgbToLines(const std::uint8_t* frame, std::uint8_t* lines, std::uint64_t width,
                       std::uint64_t height, int channels);
// A 4:2:0 picture of `order` spread into the 4:2:2 lines its stream codes, each chroma line on
// the two lines (of a field, with `fields`) it stands for.
void Yuv420ToLines(const std::uint8_t* frame, std::uint8_t* lines, Yuv420Order order,
                   std::size_t width, std::size_t height, bool fields);

}  // namespace vintrels
