// The settings readers and the host detection.
#include "settings/settings.h"

#include <atomic>
#include <cstring>
#include <string>

#include "settings/log.h"
#include "platform/cpu_features.h"
#include "platform/platform.h"

namespace vintrels {

namespace {

// -1: not detected yet in this process. Only a finished detection is ever stored, so no
// thread can see a value that the host table has not decided yet.
std::atomic<int> hostQuirks{-1};

// The executable path buffer of the detection, as the platform call is given it.
constexpr std::size_t kModulePathSize = 260;

// Kept apart from the name because an empty override is a value of its own: it makes ModulePath
// fail, while no override asks the platform.
bool moduleNameOverridden = false;
std::string moduleNameForTesting;

// `name` is a bare file name: DetectHost compares it, ignoring case, with what follows the last
// path separator.
struct HostEntry {
  const char* name;
  int quirks;
};

// Tested in this order; a later match replaces an earlier one.
constexpr HostEntry hostTable[] = {
    {"premiere.exe", HOST_RGB_OUTPUT},     {"veditor.exe", HOST_RGB_OUTPUT},
    {"avi2mpg2_vfw.exe", HOST_RGB_OUTPUT}, {"bink.exe", HOST_RGB_OUTPUT},
    {"afterfx.exe", HOST_ENABLE_RGBA},     {"cctsp.exe", HOST_IGNORE_TOPDOWN},
    {"cctspt.exe", HOST_IGNORE_TOPDOWN},
};

// Returns the length without the terminator, or 0 for a failure, which DetectHost takes as a host
// without quirks.
std::size_t ModulePath(char (&path)[kModulePathSize]) {
  if (!moduleNameOverridden) {
    return platform::ModuleFileName(path, sizeof path);
  }
  // A name that would not fit the platform's buffer fails the same way the real one does.
  if (moduleNameForTesting.empty() || moduleNameForTesting.size() >= sizeof path) {
    path[0] = '\0';
    return 0;
  }
  // The extra byte is the terminator; the size test above leaves room for it, as 259 characters
  // and the terminator fill the 260 bytes exactly.
  std::memcpy(path, moduleNameForTesting.c_str(), moduleNameForTesting.size() + 1);
  return moduleNameForTesting.size();
}

bool IsPathSeparator(char c) {
#if defined(_WIN32)
  return c == '\\';
#else
  // Linux paths use '/'; a backslash is kept too so that Windows-style names work in tests.
  return c == '\\' || c == '/';
#endif
}

}  // namespace

int ReadSetting(const char* section, const char* key, int defaultValue) {
  return platform::ReadProfileInt(section, key, defaultValue);
}

int SettingDefault(const SettingKey& key) {
  // A host default is the flag bit itself, not 1, so the bool readers have to compare with 0.
  return key.hostFlag != 0 ? DetectHost() & key.hostFlag : key.missing;
}

bool SettingAccepts(const SettingKey& key, int value) {
  // Switches are read as zero or nonzero, so no integer is out of range for them.
  if (key.type == SETTING_SWITCH) return true;
  if (value < key.min || value > key.max) return false;
  // Without a list the whole range from min to max counts, both ends included; with one, a value
  // has to pass both tests.
  if (key.only.empty()) return true;
  for (const int allowed : key.only) {
    if (value == allowed) return true;
  }
  return false;
}

int ReadStoredSetting(const SettingKey& key) {
  return ReadSetting(key.section, key.name, SettingDefault(key));
}

int ReadSetting(const SettingKey& key) {
  // Serves twice: as the result of a missing key and as the replacement for a refused value.
  const int fallback = SettingDefault(key);
  const int value = ReadSetting(key.section, key.name, fallback);
  if (SettingAccepts(key, value)) return value;
  Log("Settings: %s = %d is not a value of the key; using %d\n", key.name, value, fallback);
  return fallback;
}

int DetectHost() {
  const int cached = hostQuirks.load(std::memory_order_acquire);
  // 0 is a finished detection that found no quirks, so only the negative start value leads to the
  // work below.
  if (cached >= 0) {
    return cached;
  }
  char path[kModulePathSize];
  if (ModulePath(path) == 0) {
    // The failure is cached too, so later calls do not ask the platform again.
    hostQuirks.store(0, std::memory_order_release);
    return 0;
  }
  // A path without a separator is the name as it stands; otherwise the last separator wins, so
  // "C:\Apps\veditor.exe" leaves "veditor.exe".
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (IsPathSeparator(*at)) {
      name = at + 1;
    }
  }
  Log("App name is %s; ", name);
  int quirks = 0;
  for (const HostEntry& entry : hostTable) {
    if (platform::CompareNoCase(name, entry.name) == 0) {
      quirks = entry.quirks;
    }
  }
  Log("flags=%d\n", quirks);
  // Threads that detect at the same time compute the same value.
  hostQuirks.store(quirks, std::memory_order_release);
  return quirks;
}

bool ReadRgbOutput() {
  return ReadSetting(kSettingRgbOutput) != 0;
}

bool ReadEnableRgba() {
  return ReadSetting(kSettingEnableRgba) != 0;
}

bool ReadIgnoreTopDown() {
  return ReadSetting(kSettingIgnoreTopDown) != 0;
}

StreamSizeOptions OptionSource::SizeOptions() const {
  // The values are matched to the fields by position: two ints, then two bools. Swapping
  // neighbours would still compile.
  return {Yuy2Method(), RgbMethod(), FullSizeBuffer(), TrainedTables()};
}

int OptionSource::Yuy2Method() const {
  if (fixed_) return fixed_->yuy2Method;
  if (sizes_) return sizes_->yuy2Method;
  return ReadSetting(kSettingYuy2Method);
}

int OptionSource::RgbMethod() const {
  if (fixed_) return fixed_->rgbMethod;
  if (sizes_) return sizes_->rgbMethod;
  return ReadSetting(kSettingRgbMethod);
}

// StreamSizeOptions has no such field, so without fixed options this can change while a stream
// runs.
bool OptionSource::EnableRgba() const { return fixed_ ? fixed_->enableRgba : ReadEnableRgba(); }

int OptionSource::FieldThreshold() const {
  return fixed_ ? fixed_->fieldThreshold : ReadSetting(kSettingFieldThreshold);
}

bool OptionSource::RgbOutput() const { return fixed_ ? fixed_->rgbOutput : ReadRgbOutput(); }

bool OptionSource::IgnoreTopDown() const {
  return fixed_ ? fixed_->ignoreTopDown : ReadIgnoreTopDown();
}

bool OptionSource::SwapFields() const {
  return fixed_ ? fixed_->swapFields : ReadSetting(kSettingSwapFields) != 0;
}

bool OptionSource::FullSizeBuffer() const {
  if (fixed_) return fixed_->fullSizeBuffer;
  if (sizes_) return sizes_->fullSizeBuffer;
  return ReadSetting(kSettingFullSizeBuffer) != 0;
}

void ApplyKernelSetting() {
  static std::atomic<bool> applied{false};
  // The exchange lets exactly one caller through, even when several arrive together.
  if (applied.exchange(true, std::memory_order_acq_rel)) return;
  const int value = ReadSetting(kSettingKernels);
  // A number outside the known levels leaves the kernel level as it is.
  if (value >= static_cast<int>(platform::KernelLevel::kPortable) &&
      value <= static_cast<int>(platform::KernelLevel::kAvx2)) {
    platform::LimitKernelLevel(static_cast<platform::KernelLevel>(value));
  }
}

bool OptionSource::TrainedTables() const {
  if (fixed_) return fixed_->trainedTables;
  if (sizes_) return sizes_->trainedTables;
  // This setting is text, so it goes round ReadSetting and its check; the comparison ignores case.
  char text[16];
  platform::ReadProfileString(kSettingTables.section, kSettingTables.name,
                              kSettingTables.missing, text, sizeof text);
  return platform::CompareNoCase(text, kTablesTrained) == 0;
}

int OptionSource::Threads() const {
  return fixed_ ? fixed_->threads : ReadSetting(kSettingThreads);
}

// SetModuleNameForTesting does not clear the cache, so a test that changes the host after a
// detection needs both calls.
void ResetHostDetectionForTesting() { hostQuirks.store(-1, std::memory_order_release); }

void SetModuleNameForTesting(const char* path) {
  moduleNameOverridden = path != nullptr;
  moduleNameForTesting = path != nullptr ? path : "";
}

}  // namespace vintrels
