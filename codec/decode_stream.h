// A decompression stream: the frames of one stream decoded, each on its own, into frames of
// one layout. It holds the route chosen when it begins, the stream's decoder tables (kept
// for a later stream with the same tables) and the most bytes a coded frame can take; the
// scratch a frame needs is a separate step. Both doors stand on it: the decompression
// handlers after their checks of the host's headers, and the library directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "codec/header_checks.h"
#include "codec/scratch_buffer.h"
#include "codec/stream_layouts.h"
#include "decode/kernel_set.h"
#include "decode/piece_decode.h"
#include "huffman/decode_table.h"
#include "settings/settings.h"

namespace vintrels {

struct DecompressRoute;

struct DecodeStreamOptions {
  int fieldThreshold = kSettingFieldThreshold.missing;
  int threads = 0;          // as the "threads" key
  bool swapFields = false;  // exchange the two fields of each decoded frame (hosts only)
};

class DecodeStream {
 public:
  // The frames of the stream `header` describes (coded, or raw 4:2:2 to convert) into frames
  // of `layout`. The header must be one the negotiation accepts. Builds the tables unless
  // the last stream had the same, and fixes the route and the data bound; no scratch.
  // kOk, kUnsupported (no route for the layout), kBadHeader (tables), kOutOfMemory.
  StreamStatus Begin(const BITMAPINFOHEADER& header, StreamLayout layout);
  // Everything a frame needs; on kOutOfMemory the stream is ended.
  StreamStatus AllocateScratch(const DecodeStreamOptions& options);
  // Decodes the frame of `size` bytes at `data` into `out` (LayoutFrameBytes of the layout);
  // reads no byte past `size` (nor past the bound), and a frame cut short or damaged still
  // decodes whole. A raw frame must hold its whole frame. Returns the pixels its codes did not
  // reach, 0 for a complete frame. Allocates nothing.
  std::uint64_t Decode(const std::uint8_t* data, std::uint64_t size, std::uint8_t* out);
  void End();

  bool begun() const { return ready_; }
  FormatKind streamKind() const { return inputKind_; }
  // The bytes of a raw frame of the stream, 0 for a coded stream.
  std::uint64_t rawFrameBytes() const;
  // A host instance has one threshold for both of its directions: the last begin's.
  void ShareFieldThreshold(int lines) { fieldThreshold_ = lines; }

 private:
  // A gradient route into a top-down R G B (A) layout: restored into the picture directly.
  bool RestoresIntoPicture() const;
  // Stores the stream's lines into the top-down R G B (A) layout (strideLines 0: turned over).
  RestoreTopDownKernel TopDownStore(const DecodeKernelSet& kernels) const;
  // The gradient restore of a frame the left restore wrote into the top-down picture, in place.
  RestoreInPictureKernel InPictureGradient(const DecodeKernelSet& kernels) const;
  const DecompressRoute* route_ = nullptr;
  bool ready_ = false;
  StreamLayout layout_ = StreamLayout::kYuy2;
  FormatKind inputKind_ = KIND_NONE;
  FormatKind outputKind_ = KIND_NONE;
  LONG width_ = 0, height_ = 0;
  int fieldThreshold_ = kSettingFieldThreshold.missing;
  bool swapFields_ = false;
  unsigned threads_ = 1;
  std::uint64_t dataBound_ = 0;

  std::unique_ptr<DecodeTableSet> tables_;
  // The table text `tables_` were last built from, so a stream begun again with the same
  // tables (a host seeking) skips the build. Empty while they hold no valid set.
  TableTextCopy tablesText_;
  bool tablesValid_ = false;

  ScratchBuffer decoded_;  // the decoded YUY2 frame on its way to RGB
  ScratchBuffer lines_;    // packed lines on their way to the layout's rows
  SymbolPool pieces_;      // the symbols of a frame decoded on several threads
  // Per block of lines, the bytes the pieces have finished: a UYVY or 4:2:0 frame is turned
  // into its layout block by block behind them. Empty when the layout needs no conversion.
  std::unique_ptr<std::atomic<std::uint32_t>[]> blockBytesWritten_;
};

// The diagnostic lines of a decompression begin, the same from both doors.
void LogDecompressBegin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
void LogDecompressTopDown(bool flipTopDown);
void LogDecompressFields(int fieldThreshold, LONG outputHeight);

// For callers that hold no host record (the library): begins `stream` for the stream of
// `header` into frames of `layout` and takes its scratch, after the pair check a host's begin
// makes. kUnsupported for a layout the stream does not decode to; kBadHeader, kOutOfMemory.
StreamStatus BeginDecodeStream(DecodeStream& stream, const ScratchBuffer& header,
                               StreamLayout layout, const DecodeStreamOptions& options);

}  // namespace vintrels
