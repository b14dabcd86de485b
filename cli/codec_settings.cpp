// How the tool's options reach the codec. The codec reads every setting at the moment it
// needs it, as it does in any host; the tool sets its choices as overrides of this process
// (ui/settings.h), so the user's settings file is only read, never written, on every system.
// The user's field threshold (unless told otherwise) and log switch still come from that file.
#include "cli/codec_session.h"
#include "ui/settings.h"

namespace vintrels::cli {

namespace {

constexpr int kDefaultFieldThreshold = 288;

}  // namespace

void ApplyCodecSettings(const CodecSettings& settings) {
  // A second run in the same process starts again from the user's file.
  ClearSettingOverrides();
  // Read once and pinned, so that every instance of the run, and the record in the file,
  // use the same threshold even if the file changes meanwhile.
  const int threshold = settings.fieldThreshold
                            ? *settings.fieldThreshold
                            : ReadSetting("general", "field_threshold", kDefaultFieldThreshold);
  SetSettingOverride("general", "yuy2method", settings.yuy2Method);
  SetSettingOverride("general", "rgbmethod", settings.rgbMethod);
  SetSettingOverride("general", "enable_rgba", settings.enableRgba ? 1 : 0);
  SetSettingOverride("general", "field_threshold", threshold);
  // Decoded frames are the coded frames: no field swap, no format chosen for a host.
  SetSettingOverride("debug", "rgboutput", 0);
  SetSettingOverride("debug", "ignore_topdown", 0);
  SetSettingOverride("debug", "decomp_swap_fields", 0);
  // Buffers for the worst frame, so that no frame is refused for its size.
  SetSettingOverride("debug", "full_size_buffer", 1);
}

int CodecFieldThreshold() {
  return ReadSetting("general", "field_threshold", kDefaultFieldThreshold);
}

void ReleaseCodecSettings() { ClearSettingOverrides(); }

}  // namespace vintrels::cli
