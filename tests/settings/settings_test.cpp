// Settings readers and host detection by executable name.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>

#include "settings/log.h"
#include "settings/settings.h"
#include "platform/temp_config_dir.h"

namespace vintrels {
namespace {

using vintrels::testing::TempConfigDir;

// Pieces are joined into one string, so a line that is logged in two calls can be compared as a
// whole.
void CollectLine(const char* text, void* context) {
  static_cast<std::string*>(context)->append(text);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHostDetectionForTesting();
    ResetLogForTesting();
    SetLogSinkForTesting(CollectLine, &logged);
  }
  // The sink points at this object's string and has to be removed before the string is destroyed.
  // The other resets keep a test's host and log switch from reaching the next one.
  void TearDown() override {
    SetModuleNameForTesting(nullptr);
    ResetHostDetectionForTesting();
    SetLogSinkForTesting(nullptr, nullptr);
    ResetLogForTesting();
  }

  // A new process started from `path`.
  void StartHost(const char* path) {
    // Both steps are needed: detection is cached, so a new name alone would change nothing. A null
    // path brings back the real executable name.
    SetModuleNameForTesting(path);
    ResetHostDetectionForTesting();
  }

  TempConfigDir dir;
  std::string logged;
};

// The whole last component of the path is compared, without regard to case and with its extension,
// so "premiere" and "premiere.exe.bak" match nothing. Both kinds of slash end a folder name, even
// mixed in one path.
TEST_F(SettingsTest, HostFlagsComeFromTheExecutableName) {
  const struct {
    const char* path;
    int quirks;
  } cases[] = {
      {"C:\\Apps\\PREMIERE.EXE", HOST_RGB_OUTPUT},
      {"premiere.exe", HOST_RGB_OUTPUT},
      {"C:\\VEDITOR.exe", HOST_RGB_OUTPUT},
      {"D:\\tools\\avi2mpg2_vfw.exe", HOST_RGB_OUTPUT},
      {"bink.exe", HOST_RGB_OUTPUT},
      {"C:\\Program Files\\Adobe\\AfterFX.exe", HOST_ENABLE_RGBA},
      {"cctsp.exe", HOST_IGNORE_TOPDOWN},
      {"C:\\cctspt.exe", HOST_IGNORE_TOPDOWN},
      {"premiere.exe.bak", 0},
      {"premiere", 0},
      {"C:\\premiere.exe\\vdub.exe", 0},  // only the last name counts
      {"C:\\Apps\\", 0},                  // empty name
      {"/opt/adobe/premiere.exe", HOST_RGB_OUTPUT},  // '/' separates on Linux
      {"C:\\x/y\\AfterFX.exe", HOST_ENABLE_RGBA},
      {"", 0},  // the path cannot be had
      {"/usr/bin/vlc", 0},
  };
  for (const auto& c : cases) {
    StartHost(c.path);
    EXPECT_EQ(DetectHost(), c.quirks) << c.path;
  }
}

// A stored key wins over the host in both directions: 0 turns a host default off, and any non-zero
// value, -1 included, turns a switch on for an unknown host. The host counts only when the key is
// absent from its own section.
TEST_F(SettingsTest, ReadersCombineTheFileWithTheHostDefault) {
  const struct {
    const char* path;
    const char* file;  // null: no settings file
    bool rgbOutput;
    bool enableRgba;
    bool ignoreTopDown;
  } cases[] = {
      {"C:\\Apps\\PREMIERE.EXE", nullptr, true, false, false},
      {"C:\\Apps\\PREMIERE.EXE", "[debug]\nrgboutput=0\n", false, false, false},
      {"AfterFX.exe", nullptr, false, true, false},
      {"AfterFX.exe", "[general]\nenable_rgba=0\n", false, false, false},
      {"cctspt.exe", nullptr, false, false, true},
      {"cctspt.exe", "[debug]\nignore_topdown=0\n", false, false, false},
      {"vdub.exe", nullptr, false, false, false},
      {"vdub.exe",
       "[debug]\nrgboutput=1\nignore_topdown=-1\n[general]\nenable_rgba=2\n", true, true, true},
      // The keys live in their own sections only.
      {"vdub.exe", "[general]\nrgboutput=1\n[debug]\nenable_rgba=1\n", false, false, false},
  };
  for (const auto& c : cases) {
    StartHost(c.path);
    std::filesystem::remove(dir.file());
    if (c.file != nullptr) {
      dir.Write(c.file);
    }
    const std::string what = std::string(c.path) + " " + (c.file ? c.file : "(no file)");
    EXPECT_EQ(ReadRgbOutput(), c.rgbOutput) << what;
    EXPECT_EQ(ReadEnableRgba(), c.enableRgba) << what;
    EXPECT_EQ(ReadIgnoreTopDown(), c.ignoreTopDown) << what;
  }
}

TEST_F(SettingsTest, NoFileGivesEveryDefault) {
  const struct {
    const char* section;
    const char* key;
    int defaultValue;
  } keys[] = {
      {"general", "yuy2method", 2},        {"general", "rgbmethod", 65},
      {"general", "field_threshold", 288}, {"debug", "full_size_buffer", 1},
      {"debug", "log", 0},                 {"debug", "decomp_swap_fields", 0},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(ReadSetting(k.section, k.key, k.defaultValue), k.defaultValue) << k.key;
  }
  // These three readers take their default from the host, so an unrecognised one is set first to
  // make every default false.
  StartHost("vdub.exe");
  EXPECT_FALSE(ReadRgbOutput());
  EXPECT_FALSE(ReadEnableRgba());
  EXPECT_FALSE(ReadIgnoreTopDown());
  EXPECT_FALSE(dir.Exists());  // reading never creates the file
}

// A value outside the key's set is replaced by the default and logged: 65 threads read as 0, a
// threshold of 16385 as 288. ReadStoredSetting still returns the raw number, and SettingAccepts
// must agree with whether ReadSetting kept it.
TEST_F(SettingsTest, EveryKeyTakesOnlyItsValuesAndSaysWhenItFallsBack) {
  const struct {
    const SettingKey* key;
    int stored;
    int read;  // what every reader takes
  } cases[] = {
      {&kSettingThreads, -1, 0},           {&kSettingThreads, 65, 0},
      {&kSettingThreads, 64, 64},          {&kSettingThreads, 0, 0},
      {&kSettingFieldThreshold, 0, 288},   {&kSettingFieldThreshold, 16385, 288},
      {&kSettingFieldThreshold, 1, 1},     {&kSettingYuy2Method, 3, 2},
      {&kSettingYuy2Method, -1, 2},        {&kSettingYuy2Method, 0, 0},
      {&kSettingRgbMethod, 1, 65},         {&kSettingRgbMethod, 3, 65},
      {&kSettingRgbMethod, -1, -1},        {&kSettingRgbMethod, 64, 64},
      {&kSettingKernels, 3, -1},           {&kSettingKernels, -2, -1},
      {&kSettingKernels, 0, 0},
      // A switch takes every integer: any but 0 is on.
      {&kSettingSwapFields, -5, -5},       {&kSettingFullSizeBuffer, 2, 2},
  };
  dir.Write("[debug]\nlog=1\n");
  StartHost("vdub.exe");
  for (const auto& c : cases) {
    // Each file keeps log=1, because the switch may be read as late as the first line that is
    // logged.
    const std::string line = std::string("[") + c.key->section + "]\n" + c.key->name + "=" +
                             std::to_string(c.stored) + "\n[debug]\nlog=1\n";
    SCOPED_TRACE(line);
    dir.Write(line);
    logged.clear();
    EXPECT_EQ(ReadSetting(*c.key), c.read);
    EXPECT_EQ(SettingAccepts(*c.key, c.stored), c.read == c.stored);
    EXPECT_EQ(ReadStoredSetting(*c.key), c.stored);
    // The text was collected over all three calls above, so an exact match also shows that neither
    // SettingAccepts nor ReadStoredSetting logs a second line.
    if (c.read == c.stored) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(logged, std::string("Settings: ") + c.key->name + " = " +
                            std::to_string(c.stored) + " is not a value of the key; using " +
                            std::to_string(c.read) + "\n");
    }
  }
  // The option readers of the handlers go through the same rule.
  dir.Write("[general]\nthreads=-1\nfield_threshold=0\nrgbmethod=7\n");
  EXPECT_EQ(OptionSource().Threads(), 0);
  EXPECT_EQ(OptionSource().FieldThreshold(), 288);
  EXPECT_EQ(OptionSource().RgbMethod(), 65);
}

// The default passed is 65, so getting -1 back shows that a negative stored value isn't mistaken
// for a missing key.
TEST_F(SettingsTest, StoredMinusOneSelectsConversion) {
  dir.Write("[general]\nrgbmethod=-1\n");
  EXPECT_EQ(ReadSetting("general", "rgbmethod", 65), -1);
}

// The name is changed to AfterFX without a cache reset. The RGBA switch staying off and the RGB
// output staying on show that the flags still come from the first detection, and the empty log
// shows that it didn't run again.
TEST_F(SettingsTest, DetectionRunsOnceAndLogsOnce) {
  dir.Write("[debug]\nlog=1\n");
  StartHost("C:\\Apps\\premiere.exe");
  EXPECT_TRUE(ReadRgbOutput());  // the first read with a host default detects
  EXPECT_EQ(logged, "App name is premiere.exe; flags=1\n");

  logged.clear();
  SetModuleNameForTesting("AfterFX.exe");  // same process: the cache stands
  EXPECT_EQ(DetectHost(), HOST_RGB_OUTPUT);
  EXPECT_TRUE(ReadRgbOutput());
  EXPECT_FALSE(ReadEnableRgba());
  EXPECT_EQ(logged, "");
}

// A failed lookup is remembered like a successful one. If it were tried again, the second
// DetectHost would find premiere.exe and return HOST_RGB_OUTPUT.
TEST_F(SettingsTest, UnknownPathIsCachedAsZeroWithoutALine) {
  dir.Write("[debug]\nlog=1\n");
  StartHost(std::string(300, 'a').c_str());  // longer than the platform's path buffer
  EXPECT_EQ(DetectHost(), 0);
  SetModuleNameForTesting("premiere.exe");
  EXPECT_EQ(DetectHost(), 0);
  EXPECT_EQ(logged, "");
}

// The expected line contains the name of the test program, so renaming the executable breaks this
// test. A known name is logged even when its flags are 0, unlike a path that can't be had.
TEST_F(SettingsTest, RealExecutableNameIsUsedByDefault) {
  dir.Write("[debug]\nlog=1\n");
  StartHost(nullptr);
  EXPECT_EQ(DetectHost(), 0);
  EXPECT_EQ(logged, "App name is test_settings; flags=0\n");
}

}  // namespace
}  // namespace vintrels

#endif  // !_WIN32
