/*
 * Runs the compression side of an instance: size and header questions, begin, one call per frame,
 * and end. The first question or begin freezes the stream's size options, and each answered size
 * is remembered, so that CompressBegin can hand the encode stream the size promised for its input.
 * CompressBegin also records the formats it accepted, and Compress refuses a frame whose headers
 * differ from them. Questions that come without an instance share one process-wide memory of the
 * last size answer instead.
 */
#include "codec/compress_pipeline.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "codec/encode_stream.h"
#include "codec/header_checks.h"
#include "codec/negotiation.h"
#include "platform/lock.h"
#include "settings/log.h"

namespace vintrels {

namespace {

// Heights are compared with their sign, so a top-down bitmap does not match a stream begun
// bottom-up. Only coded outputs, whose kinds are negative, have their table text compared.
bool SameStream(const CompressStream& stream, const BITMAPINFOHEADER& input,
                const BITMAPINFOHEADER& output) {
  const FormatKind outputKind = ClassifyFormat(&output);
  return HasKindBitCount(input) && HasKindBitCount(output) &&
         ClassifyFormat(&input) == stream.inputKind && input.biWidth == stream.width &&
         input.biHeight == stream.height && outputKind == stream.outputKind &&
         HeaderMethod(output) == stream.method && output.biWidth == stream.outputWidth &&
         output.biHeight == stream.outputHeight &&
         (outputKind > 0 || SameTableText(output, stream.tables));
}


// Header questions sent without an instance: a host asks the size, allocates, then asks for
// the header. The header written must be the size answered, so the options of the last size
// answer for an input are kept for its header, whatever the settings file says by then.
class UnboundHeaderOptions {
 public:
  // The settings are read before the lock is taken, so the lock covers only the copy. A single
  // answer is kept: a size question for another input replaces it.
  StreamSizeOptions ForSizeAnswer(const BITMAPINFOHEADER& input) {
    const StreamSizeOptions options = OptionSource().SizeOptions();
    platform::LockGuard guard(lock_);
    last_ = {true, ClassifyFormat(&input), input.biWidth, input.biHeight, options};
    return options;
  }
  // A match does not use the answer up, so asking for the header twice gives the same options. For
  // any other input the current settings decide.
  StreamSizeOptions ForHeader(const BITMAPINFOHEADER& input) {
    {
      platform::LockGuard guard(lock_);
      if (last_.valid && last_.kind == ClassifyFormat(&input) && last_.width == input.biWidth &&
          last_.height == input.biHeight) {
        return last_.options;
      }
    }
    return OptionSource().SizeOptions();
  }

 private:
  struct Answer {
    bool valid = false;
    FormatKind kind = KIND_NONE;
    LONG width = 0, height = 0;
    StreamSizeOptions options;
  };
  platform::Lock lock_;
  Answer last_;
};

// Shared by all callers that have no instance, on whatever thread they run; hence the lock inside.
UnboundHeaderOptions unboundHeaderOptions;

}  // namespace

LRESULT CompressGetFormat(CodecInstance* instance, const BITMAPINFOHEADER* input,
                          BITMAPINFOHEADER* output) {
  if (instance == nullptr) {
    // Without an input there is nothing to file the options under, so the plain negotiation
    // answers.
    if (input == nullptr) return CompressGetFormat(input, output);
    const StreamSizeOptions options = output == nullptr
                                          ? unboundHeaderOptions.ForSizeAnswer(*input)
                                          : unboundHeaderOptions.ForHeader(*input);
    return CompressGetFormat(input, output, OptionSource(nullptr, &options));
  }
  instance->TakeStreamSizeOptions();
  const LRESULT answer = CompressGetFormat(input, output, instance->Options());
  // With a null output the host asked for the header's size, which is no frame size and must not
  // be remembered as one.
  if (output != nullptr && answer == ICERR_OK) {
    instance->answeredFrameSizes.Remember(*input, output->biSizeImage, instance->sizeWindow);
  }
  return answer;
}

LRESULT CompressGetSize(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output) {
  if (instance == nullptr) return CompressGetSize(input, output);
  instance->TakeStreamSizeOptions();
  const LRESULT answer = CompressGetSize(input, output, instance->Options());
  // Error codes are negative and ICERR_OK is 0, so only a positive answer is a byte count.
  if (answer > 0) {
    instance->answeredFrameSizes.Remember(*input, static_cast<std::uint64_t>(answer),
                                          instance->sizeWindow);
  }
  return answer;
}

LRESULT CompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output) {
  LogCompressBegin(input, output);
  if (instance == nullptr) return ICERR_BADFORMAT;
  // Does nothing if a size question already opened the window, so the stream begins with the same
  // size options its answers were made from.
  instance->TakeStreamSizeOptions();
  if (output == nullptr || !IsCompressPair(input, output, instance->Options())) {
    return ICERR_BADFORMAT;
  }
  const FormatKind inputKind = ClassifyFormat(input);
  const OptionSource options = instance->Options();
  EncodeStreamOptions streamOptions;
  streamOptions.fullSizeBuffer = options.FullSizeBuffer();
  // UINT64_MAX as the bound makes the result the remembered answer alone, or no limit when nothing
  // was answered.
  streamOptions.promised = instance->answeredFrameSizes.Promised(*input, UINT64_MAX);
  EncodeStream& stream = instance->encodeStream;
  switch (stream.Begin(BitmapLayout(inputKind), input->biWidth, input->biHeight, *output,
                       streamOptions)) {
    case StreamStatus::kOk: break;
    case StreamStatus::kOutOfMemory: return ICERR_MEMORY;
    default: return ICERR_BADFORMAT;
  }

  // Instances with fixed options leave the kernel choice as it is.
  if (!instance->fixedOptions) ApplyKernelSetting();
  // Both directions get the same threshold, since frames above it are treated as two fields: with
  // 288, a frame of 576 lines is split and one of 288 is not.
  instance->fieldThreshold = options.FieldThreshold();
  stream.ShareFieldThreshold(instance->fieldThreshold);
  instance->decodeStream.ShareFieldThreshold(instance->fieldThreshold);
  LogCompressFields(instance->fieldThreshold, output->biHeight);

  // The "threads" key is read after the scratch is taken, as it always was.
  if (stream.AllocateScratch(options.Threads()) != StreamStatus::kOk) return ICERR_MEMORY;
  // Filled in only once the stream and its scratch are ready; a begin that fails earlier leaves
  // the previous record here, so Compress must ask stream.begun() before it relies on this one.
  CompressStream& begun = instance->compressStream;
  begun.inputKind = inputKind;
  begun.outputKind = ClassifyFormat(output);
  begun.method = HeaderMethod(*output);
  begun.width = input->biWidth;
  begun.height = input->biHeight;
  begun.outputWidth = output->biWidth;
  begun.outputHeight = output->biHeight;
  CopyTableText(*output, begun.tables);
  return ICERR_OK;
}

LRESULT Compress(CodecInstance* instance, const ICCOMPRESS* record) {
  if (instance == nullptr || record == nullptr) return ICERR_BADFORMAT;
  // The chunk id and the key frame flag are set before any check, so the host finds them filled in
  // even when the frame is refused.
  if (record->lpckid != nullptr) *record->lpckid = FOURCC_QVNT;
  if (record->lpdwFlags != nullptr) *record->lpdwFlags = AVIIF_KEYFRAME;

  const CompressStream& begun = instance->compressStream;
  EncodeStream& stream = instance->encodeStream;
  const BITMAPINFOHEADER* input = record->lpbiInput;
  BITMAPINFOHEADER* output = record->lpbiOutput;
  // The null checks must stay ahead of SameStream, which takes both headers by reference.
  if (!stream.begun() || input == nullptr || output == nullptr || record->lpInput == nullptr ||
      record->lpOutput == nullptr || !SameStream(begun, *input, *output)) {
    return ICERR_BADFORMAT;
  }
  // Measured from the begun stream's format, which SameStream has just matched to this header. A
  // biSizeImage of 0 means the host stated no size and is accepted.
  const FrameGeometry rows = Geometry(begun.inputKind, begun.width, begun.height);
  // A host that states a smaller frame than its rows hold would have us read past it.
  if (input->biSizeImage != 0 && input->biSizeImage < rows.hostBytes()) return ICERR_BADFORMAT;
  // The host's buffer is as large as the size it was told: the stream's bound.
  const EncodedFrame coded =
      stream.Code(static_cast<const std::uint8_t*>(record->lpInput),
                  static_cast<std::uint8_t*>(record->lpOutput), UINT64_MAX);
  // On failure biSizeImage keeps the host's value; only a coded frame writes its size there.
  if (!coded.coded()) return ICERR_BADFORMAT;
  output->biSizeImage = static_cast<DWORD>(coded.size);
  return ICERR_OK;
}

// Dropping the options closes the size window, so the next question or begin reads them afresh
// under a new number. answeredFrameSizes is kept on purpose: its promises outlive the stream.
LRESULT CompressEnd(CodecInstance* instance) {
  if (instance == nullptr) return ICERR_OK;
  instance->DropStreamSizeOptions();
  instance->encodeStream.End();
  return ICERR_OK;
}

}  // namespace vintrels
