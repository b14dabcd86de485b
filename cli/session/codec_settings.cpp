// How the tool's options reach the codec: every instance the tool opens gets them as its fixed
// options, so the user's settings file is only read (the commands take the methods and the
// tables from it, unless told otherwise; here the field threshold, the threads per frame, the
// kernels and the log switch), never written.
#include <atomic>

#include "cli/session/codec_session.h"
#include "settings/settings.h"

namespace vintrels::cli {

namespace {

// Set before a run opens its first instance; the workers only read it.
CodecOptions runOptions;
std::atomic<bool> runOptionsSet{false};

}  // namespace

void ApplyCodecSettings(const CodecSettings& settings) {
  CodecOptions options;
  options.yuy2Method = settings.yuy2Method;
  options.rgbMethod = settings.rgbMethod;
  options.enableRgba = settings.enableRgba;
  options.trainedTables = settings.trainedTables;
  // Read once and pinned, so that every instance of the run, and the record in the file,
  // use the same threshold even if the file changes meanwhile.
  options.fieldThreshold =
      settings.fieldThreshold ? *settings.fieldThreshold : OptionSource().FieldThreshold();
  // Decoded frames are the coded frames: no field swap, no format chosen for a host.
  options.rgbOutput = false;
  options.ignoreTopDown = false;
  options.swapFields = false;
  // Buffers for the worst frame, so that no frame is refused for its size.
  options.fullSizeBuffer = true;
  // The settings file's count when it names one. Automatic leaves frames in flight on
  // several cores to themselves: threads of their own would only oversubscribe the cores.
  // The files are the same either way.
  const int threads = OptionSource().Threads();
  options.threads = settings.threadsPerFrame                ? *settings.threadsPerFrame
                    : threads != 0 || settings.jobs <= 1 ? threads
                                                         : 1;
  runOptions = options;
  runOptionsSet.store(true, std::memory_order_release);
  // The "kernels" key, as hosts have it: it changes the speed, never the bytes, and it is
  // how a user rules the vector kernels out. The library's kernels run the frames.
  const int kernels = ReadSetting(kSettingKernels);
  if (kernels >= VINTRELS_KERNELS_PORTABLE && kernels <= VINTRELS_KERNELS_AVX2) {
    static_cast<void>(vintrels_limit_kernels(kernels));  // in range: cannot fail
  }
}

const CodecOptions* RunCodecOptions() {
  return runOptionsSet.load(std::memory_order_acquire) ? &runOptions : nullptr;
}

int CodecFieldThreshold() { return OptionSource(RunCodecOptions()).FieldThreshold(); }

void ReleaseCodecSettings() { runOptionsSet.store(false, std::memory_order_release); }

}  // namespace vintrels::cli
