// The codec's settings: one INI file, read at the moment a value is needed, and the host
// flags derived once per process from the executable's name.
#pragma once

namespace vintrels {

enum HostQuirkFlags : int {
  HOST_RGB_OUTPUT = 1,
  HOST_ENABLE_RGBA = 2,
  HOST_IGNORE_TOPDOWN = 4,
};

// A signed integer setting from section "general" or "debug", with its default: the
// override of the key when one is set (below), else the settings file's value.
int ReadSetting(const char* section, const char* key, int defaultValue);

// For programs that embed the codec, such as the command-line tool: values for this process
// that take the place of the settings file's, so that the program's options reach the codec
// without touching the user's file. While a key has an override, every read of it answers
// the override, whatever default the reader brings (the host defaults included). Sections and
// keys match without regard to case, as in the file; setting a key again replaces its value;
// a null section or key is ignored. Nothing is written anywhere. These may be called while
// other threads use the codec. A host that sets none pays no lock.
void SetSettingOverride(const char* section, const char* key, int value);
void ClearSettingOverrides();

// The host flags, computed at the first call of the process and cached.
int DetectHost();

bool ReadRgbOutput();     // "debug"/"rgboutput", default DetectHost() & HOST_RGB_OUTPUT
bool ReadEnableRgba();    // "general"/"enable_rgba", default DetectHost() & HOST_ENABLE_RGBA
bool ReadIgnoreTopDown(); // "debug"/"ignore_topdown", default DetectHost() & HOST_IGNORE_TOPDOWN

// Tests run many hosts in one process: these forget the cache and name the executable.
void ResetHostDetectionForTesting();
void SetModuleNameForTesting(const char* path);  // null: the real module name again

}  // namespace vintrels
