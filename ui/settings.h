// The codec's settings: one INI file, read at the moment a value is needed, and the host
// flags derived once per process from the executable's name.
#pragma once

namespace vintrels {

enum HostQuirkFlags : int {
  HOST_RGB_OUTPUT = 1,
  HOST_ENABLE_RGBA = 2,
  HOST_IGNORE_TOPDOWN = 4,
};

// A signed integer setting from section "general" or "debug", with its default.
int ReadSetting(const char* section, const char* key, int defaultValue);

// The host flags, computed at the first call of the process and cached.
int DetectHost();

bool ReadRgbOutput();     // "debug"/"rgboutput", default DetectHost() & HOST_RGB_OUTPUT
bool ReadEnableRgba();    // "general"/"enable_rgba", default DetectHost() & HOST_ENABLE_RGBA
bool ReadIgnoreTopDown(); // "debug"/"ignore_topdown", default DetectHost() & HOST_IGNORE_TOPDOWN

// Tests run many hosts in one process: these forget the cache and name the executable.
void ResetHostDetectionForTesting();
void SetModuleNameForTesting(const char* path);  // null: the real module name again

}  // namespace vintrels
