// The codec's settings: one INI file, read at the moment a value is needed, and the host
// flags derived once per process from the executable's name.
#pragma once

#include "settings/setting_keys.h"
#include "format/header.h"

namespace vintrels {

// A signed integer setting from section "general" or "debug", with its default: the
// settings file's value.
int ReadSetting(const char* section, const char* key, int defaultValue);
// A key of setting_keys.h with its own default (the host's, for a host-defaulted key). A value
// the key does not accept gives the default, with a log line.
int ReadSetting(const SettingKey& key);
int SettingDefault(const SettingKey& key);
// Whether `value` is one of the key's values.
bool SettingAccepts(const SettingKey& key, int value);
// What the file holds for the key, accepted or not (its default when the key is missing): for
// the configuration dialog, which shows what is stored.
int ReadStoredSetting(const SettingKey& key);

// The options an embedding program (the tool, a library user) fixes for its own instances,
// in place of the settings file: nothing process-wide, no file read.
struct CodecOptions {
  int yuy2Method = kSettingYuy2Method.missing;
  int rgbMethod = kSettingRgbMethod.missing;
  bool enableRgba = false;
  int fieldThreshold = kSettingFieldThreshold.missing;
  bool rgbOutput = false;
  bool ignoreTopDown = false;
  bool swapFields = false;
  bool fullSizeBuffer = true;
  bool trainedTables = false;
  int threads = 0;  // as the "threads" key
};

// The options that decide the sizes a compression stream answers (its header's and its
// frames'), taken once when the stream's first size question or begin arrives and kept until
// the stream ends: a host allocates from the answers, so they must not change under it.
struct StreamSizeOptions {
  int yuy2Method = kSettingYuy2Method.missing;
  int rgbMethod = kSettingRgbMethod.missing;
  bool fullSizeBuffer = true;
  bool trainedTables = false;  // their texts have other lengths than the built-in ones
};

// Where a handler takes an option from: the fixed options of its instance when it has them,
// else the stream's size options for those it holds, else the settings file at the moment of
// the call, with the host defaults.
class OptionSource {
 public:
  OptionSource() = default;
  explicit OptionSource(const CodecOptions* fixed, const StreamSizeOptions* sizes = nullptr)
      : fixed_(fixed), sizes_(sizes) {}

  // The size options as this source answers them now.
  StreamSizeOptions SizeOptions() const;

  int Yuy2Method() const;
  int RgbMethod() const;
  bool EnableRgba() const;
  int FieldThreshold() const;
  bool RgbOutput() const;
  bool IgnoreTopDown() const;
  bool SwapFields() const;
  bool FullSizeBuffer() const;
  // "general"/"tables": "trained" proposes the trained table texts, anything else (and the
  // default, "builtin") the built-in ones.
  bool TrainedTables() const;
  // "general"/"threads": 0 automatic (coding on the cores, decoding serial), 1 the serial
  // path, N at most N threads per frame.
  int Threads() const;

 private:
  const CodecOptions* fixed_ = nullptr;
  const StreamSizeOptions* sizes_ = nullptr;
};

// The host flags, computed at the first call of the process and cached.
int DetectHost();

// Lowers the kernels' instruction set to what the "kernels" key allows, once per process and
// before the first frame; programs that fix their instances' options never read it.
void ApplyKernelSetting();

bool ReadRgbOutput();     // "debug"/"rgboutput", default DetectHost() & HOST_RGB_OUTPUT
bool ReadEnableRgba();    // "general"/"enable_rgba", default DetectHost() & HOST_ENABLE_RGBA
bool ReadIgnoreTopDown(); // "debug"/"ignore_topdown", default DetectHost() & HOST_IGNORE_TOPDOWN

// Tests run many hosts in one process: these forget the cache and name the executable.
void ResetHostDetectionForTesting();
void SetModuleNameForTesting(const char* path);  // null: the real module name again

}  // namespace vintrels
