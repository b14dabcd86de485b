// How the tool's options reach the codec. The codec reads every setting from its settings
// file at the moment it needs it, as it does in any host. On Linux the settings folder can be
// named by VINTRELS_CONFIG_DIR, so the tool gives its codec a private settings file for the
// run: the user's values it keeps (the field threshold unless told otherwise, the log
// switch) and its own choices for the rest. The user's file is only read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/codec_session.h"
#include "platform/platform.h"
#include "ui/settings.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vintrels::cli {
namespace fs = std::filesystem;

namespace {

struct SettingValue {
  const char* section;
  const char* key;
  int value;
  int codecDefault;  // what the codec reads when the key is missing
};

struct PrivateSettings {
  std::string folder;
  ~PrivateSettings() { Remove(); }
  void Remove() {
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
    folder.clear();
  }
};

PrivateSettings privateSettings;

constexpr int kDefaultFieldThreshold = 288;

std::vector<SettingValue> WantedSettings(const CodecSettings& settings) {
  const int threshold = settings.fieldThreshold
                            ? *settings.fieldThreshold
                            : ReadSetting("general", "field_threshold", kDefaultFieldThreshold);
  return {
      {"general", "yuy2method", settings.yuy2Method, 2},
      {"general", "rgbmethod", settings.rgbMethod, 65},
      {"general", "enable_rgba", settings.enableRgba ? 1 : 0, DetectHost() & HOST_ENABLE_RGBA},
      {"general", "field_threshold", threshold, kDefaultFieldThreshold},
      // Decoded frames are the coded frames: no field swap, no format chosen for a host.
      {"debug", "rgboutput", 0, 0},
      {"debug", "ignore_topdown", 0, 0},
      {"debug", "decomp_swap_fields", 0, 0},
      // Buffers for the worst frame, so that no frame is refused for its size.
      {"debug", "full_size_buffer", 1, 1},
      {"debug", "log", ReadSetting("debug", "log", 0), 0},
  };
}

}  // namespace

#if !defined(_WIN32)

Status ApplyCodecSettings(const CodecSettings& settings) {
  std::vector<SettingValue> wanted = WantedSettings(settings);
  privateSettings.Remove();
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vintrels-settings-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    return Failf("cannot create a settings folder for the codec in %s", pattern.c_str());
  }
  privateSettings.folder = name.data();
  if (setenv("VINTRELS_CONFIG_DIR", privateSettings.folder.c_str(), 1) != 0) {
    return Fail("cannot point the codec at its settings");
  }
  for (const SettingValue& entry : wanted) {
    std::string text = std::to_string(entry.value);
    if (!platform::WriteProfileString(entry.section, entry.key, text.c_str())) {
      return Failf("cannot write the codec's settings in %s", privateSettings.folder.c_str());
    }
  }
  return Status::Ok();
}

#else

// The Windows codec reads vintrels.ini in the Windows folder and nothing else, so the tool
// can only check that the file asks for what this run needs.
Status ApplyCodecSettings(const CodecSettings& settings) {
  std::string mismatches;
  for (const SettingValue& entry : WantedSettings(settings)) {
    if (std::string(entry.key) == "rgboutput" || std::string(entry.key) == "ignore_topdown" ||
        std::string(entry.key) == "log") {
      continue;  // the tool names its output formats itself; these change nothing for it
    }
    if (ReadSetting(entry.section, entry.key, entry.codecDefault) != entry.value) {
      mismatches += Format("\n  vintrels settings %s %d", entry.key, entry.value);
    }
  }
  if (!mismatches.empty()) {
    return Fail("on Windows the codec takes its settings from vintrels.ini only; this run needs:" +
                mismatches);
  }
  return Status::Ok();
}

#endif

int CodecFieldThreshold() {
  return ReadSetting("general", "field_threshold", kDefaultFieldThreshold);
}

void ReleaseCodecSettings() { privateSettings.Remove(); }

}  // namespace vintrels::cli
