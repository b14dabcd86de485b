/*
 * Answers a host's decompression calls for one codec instance: begin, frame, end. A begin checks
 * the header pair, starts the instance's decode stream, takes its scratch and then records the
 * formats, size and table text it began for. Each frame call compares its own headers with that
 * record and begins again on a mismatch, so an earlier begin is not required. The begun flag ties
 * the steps together: it is cleared before the checks and set only after the last step that can
 * fail.
 */
#include "codec/decompress_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/decode_stream.h"
#include "codec/header_checks.h"
#include "codec/negotiation.h"
#include "settings/log.h"

namespace vintrels {

namespace {

// Height is compared with its sign against the input's height, so an output header of the opposite
// orientation does not match. Table text matters only for coded input; a raw kind (above 0) skips
// it.
bool SameStream(const DecompressStream& stream, const BITMAPINFOHEADER& input,
                const BITMAPINFOHEADER& output) {
  const FormatKind inputKind = ClassifyFormat(&input);
  return HasKindBitCount(input) && HasKindBitCount(output) && inputKind == stream.inputKind &&
         HeaderMethod(input) == stream.method && input.biWidth == stream.width &&
         input.biHeight == stream.height &&
         (inputKind > 0 || SameTableText(input, stream.tables)) &&
         ClassifyFormat(&output) == stream.outputKind && output.biWidth == stream.width &&
         output.biHeight == stream.height;
}


}  // namespace

LRESULT DecompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        BITMAPINFOHEADER* output) {
  LogDecompressBegin(input, output);
  if (instance == nullptr) return ICERR_BADFORMAT;
  DecodeStream& stream = instance->decodeStream;
  // Ending the old stream before the checks means a refused begin also drops the stream that was
  // running.
  stream.End();
  instance->decompressBegun = false;
  const OptionSource options = instance->Options();
  if (!instance->fixedOptions) ApplyKernelSetting();
  if (output == nullptr || !IsDecompressPair(input, output, options)) return ICERR_BADFORMAT;

  instance->flipTopDown = options.IgnoreTopDown();
  LogDecompressTopDown(instance->flipTopDown);

  const FormatKind outputKind = ClassifyFormat(output);
  // Only a lack of memory keeps its own code; an unsupported layout and bad tables both reach the
  // host as ICERR_BADFORMAT.
  switch (stream.Begin(*input, BitmapLayout(outputKind))) {
    case StreamStatus::kOk: break;
    case StreamStatus::kOutOfMemory: return ICERR_MEMORY;
    default: return ICERR_BADFORMAT;
  }

  instance->fieldThreshold = options.FieldThreshold();
  instance->encodeStream.ShareFieldThreshold(instance->fieldThreshold);
  LogDecompressFields(instance->fieldThreshold, output->biHeight);

  DecodeStreamOptions streamOptions;
  streamOptions.fieldThreshold = instance->fieldThreshold;
  streamOptions.swapFields = options.SwapFields();
  streamOptions.threads = options.Threads();
  if (stream.AllocateScratch(streamOptions) != StreamStatus::kOk) return ICERR_MEMORY;
  instance->swapFields = streamOptions.swapFields;

  DecompressStream& begun = instance->decompressStream;
  begun.inputKind = ClassifyFormat(input);
  begun.outputKind = outputKind;
  begun.method = HeaderMethod(*input);
  begun.width = input->biWidth;
  begun.height = input->biHeight;
  // Later frames are matched against this copy, so a change of tables alone, at the same size and
  // format, starts a new stream.
  CopyTableText(*input, begun.tables);
  instance->decompressBegun = true;
  return ICERR_OK;
}

LRESULT Decompress(CodecInstance* instance, const ICDECOMPRESS* record) {
  if (instance == nullptr || record == nullptr) return ICERR_BADFORMAT;
  const BITMAPINFOHEADER* input = record->lpbiInput;
  BITMAPINFOHEADER* output = record->lpbiOutput;
  if (input == nullptr || output == nullptr || record->lpInput == nullptr ||
      record->lpOutput == nullptr) {
    return ICERR_BADFORMAT;
  }
  // A top-down request is answered with a bottom-up frame, and the header says so.
  if (instance->decompressBegun && instance->flipTopDown && output->biHeight < 0 &&
      output->biHeight != INT32_MIN) {
    // A height of -480 becomes 480 here, before the comparison below, so it can match a stream
    // begun at 480. INT32_MIN is left alone because its negation overflows.
    output->biHeight = -output->biHeight;
  }
  // Frames of another format or size never reach buffers sized for the begun ones.
  if (!instance->decompressBegun || !SameStream(instance->decompressStream, *input, *output)) {
    const LRESULT begun = DecompressBegin(instance, input, output);
    if (begun != ICERR_OK) return begun;
  }

  const DecompressStream& begun = instance->decompressStream;
  const FrameGeometry rows = Geometry(begun.outputKind, begun.width, begun.height);
  output->biSizeImage = static_cast<DWORD>(rows.hostBytes());
  // Cleared before the size checks, so a refused frame does not keep the count of the one before.
  instance->lastFrameMissingPixels = 0;
  const std::uint64_t stated = input->biSizeImage;
  if (begun.inputKind > 0) {
    // A host that states a smaller frame than its rows hold would have us read past it.
    const FrameGeometry source = Geometry(begun.inputKind, begun.width, begun.height);
    if (stated != 0 && stated < source.hostBytes()) return ICERR_BADFORMAT;
  } else if (stated == 0) {
    // Without the frame's byte count nothing says where the host's data ends: a frame cut
    // short would be read past its buffer.
    return ICERR_BADFORMAT;
  }
  // A damaged or short frame still returns ICERR_OK; this count is the only sign of it.
  instance->lastFrameMissingPixels =
      instance->decodeStream.Decode(static_cast<const std::uint8_t*>(record->lpInput), stated,
                                    static_cast<std::uint8_t*>(record->lpOutput));
  return ICERR_OK;
}

LRESULT DecompressEnd(CodecInstance* instance) {
  if (instance == nullptr) return ICERR_OK;
  instance->decodeStream.End();
  instance->decompressBegun = false;
  return ICERR_OK;
}

void SwapFieldLines(std::uint8_t* start, std::uint8_t* end, std::size_t lineBytes) {
  if (lineBytes == 0 || end <= start) return;
  const std::size_t pairs = static_cast<std::size_t>(end - start) / lineBytes / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    std::uint8_t* first = start + 2 * k * lineBytes;
    std::swap_ranges(first, first + lineBytes, first + lineBytes);
  }
}

}  // namespace vintrels
