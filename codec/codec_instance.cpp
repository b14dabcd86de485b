/*
 * Creates and deletes codec instances, counting the open ones so that the shared frame threads
 * stop with the last. It also keeps the frame sizes an instance has answered.
 * TakeStreamSizeOptions opens a numbered size window, Remember files an answer under that number,
 * and Promised later caps a stream's frame bound with it.
 */
#include "codec/codec_instance.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/thread_pool.h"

namespace vintrels {
namespace {

// The frame threads are stopped when the last instance closes.
std::atomic<int> openInstances{0};

}  // namespace

CodecInstance* Open(ICOPEN* openRecord) {
  // Another driver type returns before dwError is written, so the record stays as it came.
  if (openRecord != nullptr && openRecord->fccType != FOURCC_VIDC) return nullptr;
  CodecInstance* instance = MayAllocate() ? new (std::nothrow) CodecInstance() : nullptr;
  if (openRecord != nullptr) openRecord->dwError = instance != nullptr ? ICERR_OK : ICERR_MEMORY;
  if (instance != nullptr) openInstances.fetch_add(1, std::memory_order_relaxed);
  return instance;
}

void Close(CodecInstance* instance) {
  if (instance == nullptr) return;
  delete instance;
  // fetch_sub returns the count before the decrement, so 1 means this was the last instance.
  if (openInstances.fetch_sub(1, std::memory_order_acq_rel) == 1) StopFrameThreads();
}

void StopFrameThreads() { platform::SharedThreadPool().Stop(); }

// Answers of 900 and then 700 bytes in window 3 leave 700; an answer of 800 in window 4 then
// replaces it.
void AnsweredFrameSizes::Remember(const BITMAPINFOHEADER& input, std::uint64_t bytes,
                                  unsigned stream) {
  const FormatKind kind = ClassifyFormat(&input);
  for (std::size_t i = 0; i < count; ++i) {
    Answer& answer = answers[i];
    if (answer.inputKind == kind && answer.width == input.biWidth &&
        answer.height == input.biHeight) {
      // Within one stream the host may allocate from any of its answers; a later stream's
      // answer replaces what an earlier one said.
      answer.bytes = answer.stream == stream ? std::min(answer.bytes, bytes) : bytes;
      answer.stream = stream;
      return;
    }
  }
  if (count < kInputs) {
    answers[count++] = {kind, input.biWidth, input.biHeight, bytes, stream};
  } else {
    // With the table full, a ninth input only lowers this shared bound, which no later window
    // raises again.
    othersSmallest = std::min(othersSmallest, bytes);
  }
}

std::uint64_t AnsweredFrameSizes::Promised(const BITMAPINFOHEADER& input,
                                           std::uint64_t bound) const {
  const FormatKind kind = ClassifyFormat(&input);
  for (std::size_t i = 0; i < count; ++i) {
    const Answer& answer = answers[i];
    if (answer.inputKind == kind && answer.width == input.biWidth &&
        answer.height == input.biHeight) {
      return std::min(bound, answer.bytes);
    }
  }
  // Until the table has overflowed, othersSmallest is UINT64_MAX and `bound` comes back unchanged.
  return std::min(bound, othersSmallest);
}

void CodecInstance::TakeStreamSizeOptions() {
  if (streamSizeOptions) return;
  streamSizeOptions = OptionSource(fixedOptions ? &*fixedOptions : nullptr).SizeOptions();
  ++sizeWindow;
}

bool FixOptions(CodecInstance* instance, const CodecOptions& options) {
  if (instance == nullptr) return false;
  instance->fixedOptions = options;
  return true;
}

}  // namespace vintrels
