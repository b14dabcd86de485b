// One open of the codec: the scratch buffers and tables of its compression and decompression
// streams. Each instance builds and keeps its own code tables, so a frame is always coded with
// the tables of its own stream, however instances take turns, run on other threads, or reuse
// the memory of a closed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "codec/header_checks.h"
#include "settings/setting_keys.h"
#include "decode/piece_decode.h"
#include "encode/piece_encode.h"
#include "format/header.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "platform/vfw_records.h"
#include "settings/settings.h"

namespace vintrels {

// An owned byte buffer; begin handlers allocate, end handlers release.
struct ScratchBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  std::uint8_t* data() const { return bytes.get(); }
  // Zero-filled, so a frame cut short still converts defined bytes. False when memory ran
  // out; the buffer is then empty.
  [[nodiscard]] bool Allocate(std::uint64_t byteCount);
  void Release();
};

// The dispatch rows of the pipelines, one per pair of kinds and method.
struct CompressRoute;
struct DecompressRoute;

// What a successful CompressBegin fixed; a frame must match it.
struct CompressStream {
  bool begun = false;
  FormatKind inputKind = KIND_NONE;
  FormatKind outputKind = KIND_NONE;
  int method = METHOD_LEGACY;
  LONG width = 0, height = 0;              // of the input
  LONG outputWidth = 0, outputHeight = 0;  // as the output header stated them
  TableTextCopy tables;
  std::uint64_t outputBound = 0;  // the bytes a frame may write into the host's buffer
  const CompressRoute* route = nullptr;  // the dispatch row chosen at begin
  unsigned threads = 1;                  // per frame, from the "threads" setting at begin
  // Set by the library between begin and its frames: the frames are its top-down R G B (A)
  // pictures of unpadded lines, which the gradient route predicts from where they are.
  bool topDownRgb = false;
};

// What a successful DecompressBegin fixed; a frame that differs begins again.
struct DecompressStream {
  FormatKind inputKind = KIND_NONE;
  FormatKind outputKind = KIND_NONE;
  int method = METHOD_LEGACY;
  LONG width = 0, height = 0;
  TableTextCopy tables;
  std::uint64_t dataBound = 0;  // the most bytes a coded frame of the stream can take
  const DecompressRoute* route = nullptr;
  unsigned threads = 1;  // per frame, from the "threads" setting at begin
  // Set by the library for each frame: where its top-down R G B (A) picture goes, which a
  // gradient route over unpadded lines writes as it restores (the output buffer then holds
  // scratch: the residuals or the restored frame).
  std::uint8_t* topDownPicture = nullptr;
};

// The frame sizes an instance answered (ICM_COMPRESS_GET_SIZE, and the biSizeImage of the
// header ICM_COMPRESS_GET_FORMAT writes), per input. Hosts size their output buffer from
// them, so no frame of a stream begun for that input writes more, whatever the settings say
// by the time it begins. Answers of an earlier stream stand until the input is asked about
// again: a host may begin again on the buffer it already has.
struct AnsweredFrameSizes {
  struct Answer {
    FormatKind inputKind = KIND_NONE;
    LONG width = 0, height = 0;
    std::uint64_t bytes = 0;
    unsigned stream = 0;  // the size window it was answered in
  };
  static constexpr std::size_t kInputs = 8;
  Answer answers[kInputs];
  std::size_t count = 0;
  // Answers for inputs beyond the first kInputs: one bound for all of them, always safe.
  std::uint64_t othersSmallest = UINT64_MAX;

  void Remember(const BITMAPINFOHEADER& input, std::uint64_t bytes, unsigned stream);
  // `bound` lowered to what was answered for this input.
  std::uint64_t Promised(const BITMAPINFOHEADER& input, std::uint64_t bound) const;
};

struct CodecInstance {
  ScratchBuffer yuvScratch;     // converted YUY2 frame; YUV gradient output
  ScratchBuffer medianScratch;  // median residuals
  ScratchBuffer rgbScratch;     // RGB and RGBA gradient output
  ScratchBuffer decodeScratch;  // decoded YUY2 frame on its way to RGB
  bool swapFields = false;
  bool decompressBegun = false;
  bool flipTopDown = false;
  int fieldThreshold = kSettingFieldThreshold.missing;

  // 24-bit frames whose rows are padded pass through these as packed lines.
  ScratchBuffer compressRows;
  ScratchBuffer decompressRows;
  // The bit buffers of a frame coded on several threads, and the symbols of one decoded so.
  PieceBuffer encodePieces;
  SymbolPool decodePieces;
  std::unique_ptr<EncodeTableSet> encodeTables;
  std::unique_ptr<DecodeTableSet> decodeTables;
  // The table text decodeTables were last built from, so a stream begun again with the same
  // tables (a host seeking) skips the build. Empty while decodeTables hold no valid set.
  TableTextCopy decodeTablesText;
  bool decodeTablesValid = false;
  CompressStream compressStream;
  DecompressStream decompressStream;
  // The pixels of the last decoded frame that its codes did not reach (it was cut short or
  // damaged), 0 for a complete one. Decompress still delivers the whole picture; the driver
  // has no way to tell the host, the library has.
  std::uint64_t lastFrameMissingPixels = 0;
  // Whether the last frame went into decompressStream.topDownPicture as well.
  bool lastFrameInTopDownPicture = false;
  AnsweredFrameSizes answeredFrameSizes;
  // The size options of the compression stream under way: taken at its first size question
  // or begin, dropped at its end and when the configuration dialog may have changed them.
  std::optional<StreamSizeOptions> streamSizeOptions;
  unsigned sizeWindow = 0;  // counts the streams' size windows
  // Set by an embedding program for its own instances; otherwise the settings file decides.
  std::optional<CodecOptions> fixedOptions;

  OptionSource Options() const {
    return OptionSource(fixedOptions ? &*fixedOptions : nullptr,
                        streamSizeOptions ? &*streamSizeOptions : nullptr);
  }
  // Opens the size window of a compression stream if none is open.
  void TakeStreamSizeOptions();
  void DropStreamSizeOptions() { streamSizeOptions.reset(); }
};

// Options for every later message of this instance, in place of the settings file. False
// when `instance` is null.
bool FixOptions(CodecInstance* instance, const CodecOptions& options);

// Null for a driver type other than "vidc", or when memory ran out; the record, when given,
// receives ICERR_OK or ICERR_MEMORY in dwError.
CodecInstance* Open(ICOPEN* openRecord);
// Closing the last open instance also ends the frame threads.
void Close(CodecInstance* instance);
// Ends the threads that frames share (DRV_FREE, and the last close); later frames start them
// again. Never called from DllMain.
void StopFrameThreads();

// Tests: the next `count` allocations of instances, tables and scratch buffers succeed and
// every later one fails; a negative count lets all succeed again.
void FailAllocationsAfterForTesting(int count);
// True when the next allocation may go ahead (counts it).
bool MayAllocate();

}  // namespace vintrels
