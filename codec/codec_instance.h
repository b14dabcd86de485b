// One open of the codec: its compression and decompression streams (their routes, scratch
// and tables) and what the host told it. Each instance builds and keeps its own code tables, so a frame is always coded with
// the tables of its own stream, however instances take turns, run on other threads, or reuse
// the memory of a closed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "codec/decode_stream.h"
#include "codec/encode_stream.h"
#include "codec/header_checks.h"
#include "codec/scratch_buffer.h"
#include "format/header.h"
#include "platform/vfw_records.h"
#include "settings/setting_keys.h"
#include "settings/settings.h"

namespace vintrels {

// What a successful CompressBegin was given; a frame's headers must be these. The stream
// itself (route, tables, bound, scratch) is the instance's encode stream.
struct CompressStream {
  FormatKind inputKind = KIND_NONE;
  FormatKind outputKind = KIND_NONE;
  int method = METHOD_LEGACY;
  LONG width = 0, height = 0;              // of the input
  LONG outputWidth = 0, outputHeight = 0;  // as the output header stated them
  TableTextCopy tables;
};

// What a successful DecompressBegin was given; a frame with other headers begins again.
struct DecompressStream {
  FormatKind inputKind = KIND_NONE;
  FormatKind outputKind = KIND_NONE;
  int method = METHOD_LEGACY;
  LONG width = 0, height = 0;
  TableTextCopy tables;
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
  EncodeStream encodeStream;
  DecodeStream decodeStream;
  bool swapFields = false;
  bool decompressBegun = false;
  bool flipTopDown = false;
  // Taken by every begin, of either direction, and used by both.
  int fieldThreshold = kSettingFieldThreshold.missing;

  CompressStream compressStream;
  DecompressStream decompressStream;
  // The pixels of the last decoded frame that its codes did not reach (it was cut short or
  // damaged), 0 for a complete one. Decompress still delivers the whole picture; the driver
  // has no way to tell the host.
  std::uint64_t lastFrameMissingPixels = 0;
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

}  // namespace vintrels
