// One open of the codec: the scratch buffers and tables of its compression and decompression
// streams. Each instance builds and keeps its own code tables, so a frame is always coded with
// the tables of its own stream, however instances take turns, run on other threads, or reuse
// the memory of a closed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "format/header.h"
#include "format/negotiation_checks.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "platform/vfw_records.h"
#include "ui/settings.h"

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

// The frame-wide passes work in 8-byte blocks; a buffer lends a start that shares the other
// buffer's position within such a block (at most 4 bytes in), or an 8-byte boundary.
std::uint8_t* StartLike(const ScratchBuffer& buffer, const std::uint8_t* other);
std::uint8_t* StartAligned8(const ScratchBuffer& buffer);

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
  const void* route = nullptr;    // the dispatch row chosen at begin
};

// What a successful DecompressBegin fixed; a frame that differs begins again.
struct DecompressStream {
  FormatKind inputKind = KIND_NONE;
  FormatKind outputKind = KIND_NONE;
  int method = METHOD_LEGACY;
  LONG width = 0, height = 0;
  TableTextCopy tables;
  std::uint64_t dataBound = 0;  // the most bytes a coded frame of the stream can take
  const void* route = nullptr;
};

// The frame size the instance last answered for an input (ICM_COMPRESS_GET_SIZE, and the
// biSizeImage of the header ICM_COMPRESS_GET_FORMAT writes). Hosts size their output buffer
// from it, so no frame of a stream begun for that input writes more, whatever the settings
// say by the time the stream begins.
struct AnsweredFrameSize {
  bool valid = false;
  FormatKind inputKind = KIND_NONE;
  LONG width = 0, height = 0;
  std::uint64_t bytes = 0;
};

struct CodecInstance {
  ScratchBuffer yuvScratch;     // converted YUY2 frame; YUV gradient output
  ScratchBuffer medianScratch;  // median residuals
  ScratchBuffer rgbScratch;     // RGB and RGBA gradient output
  ScratchBuffer decodeScratch;  // decoded YUY2 frame on its way to RGB
  bool swapFields = false;
  bool decompressBegun = false;
  bool flipTopDown = false;
  int fieldThreshold = 288;

  // 24-bit frames whose rows are padded pass through these as packed lines.
  ScratchBuffer compressRows;
  ScratchBuffer decompressRows;
  std::unique_ptr<EncodeTableSet> encodeTables;
  std::unique_ptr<DecodeTableSet> decodeTables;
  CompressStream compressStream;
  DecompressStream decompressStream;
  AnsweredFrameSize answeredFrameSize;
  // Set by an embedding program for its own instances; otherwise the settings file decides.
  std::optional<CodecOptions> fixedOptions;

  OptionSource Options() const {
    return OptionSource(fixedOptions ? &*fixedOptions : nullptr);
  }
};

// Options for every later message of this instance, in place of the settings file. False
// when `instance` is null.
bool FixOptions(CodecInstance* instance, const CodecOptions& options);

// Null for a driver type other than "vidc", or when memory ran out; the record, when given,
// receives ICERR_OK or ICERR_MEMORY in dwError.
CodecInstance* Open(ICOPEN* openRecord);
void Close(CodecInstance* instance);

// Tests: the next `count` allocations of instances, tables and scratch buffers succeed and
// every later one fails; a negative count lets all succeed again.
void FailAllocationsAfterForTesting(int count);
// True when the next allocation may go ahead (counts it).
bool MayAllocate();

}  // namespace vintrels
