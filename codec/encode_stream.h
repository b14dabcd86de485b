// A compression stream: frames of one layout and size coded into one stream, each on its own
// into the caller's buffer. It holds the route chosen when it begins, the stream's code
// tables and the most bytes a frame may take; the scratch a frame needs is a separate step,
// so that a stream's header and bound cost nothing. Both doors stand on it: the compression
// handlers after their checks of the host's headers, and the library directly.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/scratch_buffer.h"
#include "codec/stream_layouts.h"
#include "encode/piece_encode.h"
#include "huffman/code_tables.h"
#include "settings/settings.h"

namespace vintrels {

struct CompressRoute;

// Which limit refused a frame: the caller's buffer, or the bound of the stream (the size a
// host was told, which a frame coded with codes longer than the classic figure may pass).
enum class FrameLimit : int { kNone, kCapacity, kStreamBound };

struct EncodedFrame {
  std::uint64_t size = 0;  // bytes written
  FrameLimit refusedBy = FrameLimit::kNone;
  bool coded() const { return refusedBy == FrameLimit::kNone; }
};

struct EncodeStreamOptions {
  int fieldThreshold = kSettingFieldThreshold.missing;
  bool fullSizeBuffer = true;
  std::uint64_t promised = UINT64_MAX;  // no frame writes more than a host was told
};

class EncodeStream {
 public:
  // Frames of `layout`, width by height, into the stream `header` describes: a coded stream,
  // or raw YUY2 output of a conversion. The pair must be one the negotiation accepts. Builds
  // the tables and fixes the route and the bound; allocates the tables once per stream object
  // and no scratch. kOk, kUnsupported (no route), kBadHeader (tables), kOutOfMemory.
  StreamStatus Begin(StreamLayout layout, LONG width, LONG height,
                     const BITMAPINFOHEADER& header, const EncodeStreamOptions& options);
  // Everything a frame needs, for frames on up to `threads` threads (as the "threads" key);
  // on kOutOfMemory the stream is ended.
  StreamStatus AllocateScratch(int threads);
  // Codes one frame of the layout (LayoutFrameBytes) into `out`, writing nothing at or past
  // the smaller of `capacity` and the bound. Allocates nothing.
  EncodedFrame Code(const std::uint8_t* frame, std::uint8_t* out, std::uint64_t capacity);
  // Releases the scratch; the tables stay for the next begin.
  void End();

  bool begun() const { return ready_; }
  std::uint64_t bound() const { return bound_; }
  StreamLayout layout() const { return layout_; }
  // A host instance has one threshold for both of its directions: the last begin's.
  void ShareFieldThreshold(int lines) { fieldThreshold_ = lines; }

 private:
  // Codes the frame in pieces; false when it is to be coded serially instead.
  bool CodedInPieces(const PieceFrame& frame, std::uint8_t* out, std::uint64_t limit,
                     EncodedFrame refused, EncodedFrame& answer);

  const CompressRoute* route_ = nullptr;
  bool ready_ = false;
  StreamLayout layout_ = StreamLayout::kYuy2;
  FormatKind inputKind_ = KIND_NONE;
  LONG width_ = 0, height_ = 0;
  int fieldThreshold_ = kSettingFieldThreshold.missing;
  unsigned threads_ = 1;
  std::uint64_t bound_ = 0;
  std::unique_ptr<EncodeTableSet> tables_;

  ScratchBuffer yuvScratch_;     // converted YUY2 frame; YUV gradient output
  ScratchBuffer medianScratch_;  // median residuals
  ScratchBuffer rgbScratch_;     // RGB and RGBA gradient output
  ScratchBuffer lines_;          // the layout's frame as packed lines, when it is not
  ScratchBuffer staging_;        // a few lines of a top-down picture on their way to the coder
  PieceBuffer pieces_;           // the bit buffers of a frame coded on several threads
};

// The diagnostic lines of a compression begin, the same from both doors.
void LogCompressBegin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
void LogCompressFields(int fieldThreshold, LONG outputHeight);

// For callers that hold no host record (the library): the header the negotiation proposes
// for frames of `layout` under `options`, in `header`. kOk, kUnsupported, kOutOfMemory.
StreamStatus ProposeStreamHeader(StreamLayout layout, LONG width, LONG height,
                                 const CodecOptions& options, ScratchBuffer& header);
// Begins `stream` for frames of `layout` into the stream of `header` (its size is the
// header's), after the pair check a host's begin makes: kUnsupported for a pair the
// negotiation refuses. No scratch yet.
StreamStatus BeginEncodeStream(EncodeStream& stream, StreamLayout layout,
                               const ScratchBuffer& header, const CodecOptions& options);

}  // namespace vintrels
