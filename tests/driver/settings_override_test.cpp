// The overrides a program that embeds the codec sets for its process: they take the place of
// the settings file for every reader, host defaults and the log switch included, and leave
// the file alone.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "format/header.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

// Each test puts values in with SetSettingOverride, reads them back through one of their consumers
// (ReadSetting, the host default readers, the log, the codec's messages), and most then call
// ClearSettingOverrides to see the file or default answer again. The overrides belong to the
// process and not to a test, so the fixture clears them on both sides of each test. The last test
// does the same while other threads read.
class SettingOverrideTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ClearSettingOverrides();
  }
  void TearDown() override {
    ClearSettingOverrides();
    DriverTest::TearDown();
  }
};

struct Override {
  const char* section;
  const char* key;
  int value;
};

TEST_F(SettingOverrideTest, TakesThePlaceOfTheFileAndOfTheDefault) {
  const struct {
    const char* what;
    const char* file;  // null: no settings file
    std::vector<Override> overrides;
    const char* section;
    const char* key;
    // No row has 2 in its file or overrides, so reading 2 proves that neither of them answered.
    int expected;  // read with default 2
    int afterClear;
  } cases[] = {
      {"no file", nullptr, {{"general", "yuy2method", 0}}, "general", "yuy2method", 0, 2},
      {"over the file", "[general]\nyuy2method=1\n", {{"general", "yuy2method", 0}}, "general",
       "yuy2method", 0, 1},
      {"a negative value", "[general]\nrgbmethod=64\n", {{"general", "rgbmethod", -1}},
       "general", "rgbmethod", -1, 64},
      {"another key", "[general]\nyuy2method=1\n", {{"general", "rgbmethod", 0}}, "general",
       "yuy2method", 1, 1},
      {"another section", "[general]\nyuy2method=1\n", {{"debug", "yuy2method", 0}}, "general",
       "yuy2method", 1, 1},
      {"case", nullptr, {{"GENERAL", "Field_Threshold", 77}}, "general", "field_threshold", 77,
       2},
      {"set again", nullptr, {{"debug", "log", 1}, {"DEBUG", "LOG", 0}}, "debug", "log", 0, 2},
      {"null names", nullptr, {{nullptr, "log", 1}, {"debug", nullptr, 1}}, "debug", "log", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows share one settings path. Without this, a row with no file would read the one left by
    // the row before, and the Exists check below would fail.
    std::filesystem::remove(config.file());
    if (c.file != nullptr) Settings(c.file);
    // Applied in order, so "set again" writes 1 and then 0 under differently cased names. Reading
    // 0 shows that the second call replaced the first entry.
    for (const Override& o : c.overrides) SetSettingOverride(o.section, o.key, o.value);
    EXPECT_EQ(ReadSetting(c.section, c.key, 2), c.expected);
    // A null section gets the caller's default even while an override for the same key is in
    // force.
    EXPECT_EQ(ReadSetting(nullptr, c.key, 2), 2);
    ClearSettingOverrides();
    EXPECT_EQ(ReadSetting(c.section, c.key, 2), c.afterClear);
    // The file is only ever read.
    EXPECT_EQ(config.Exists(), c.file != nullptr);
    EXPECT_EQ(config.Read(), c.file != nullptr ? c.file : "");
  }
}

// Rows whose file is empty start from the built-in or host default, the others from the file's
// value. Each override is the opposite of that starting answer, so an ignored override can't pass.
TEST_F(SettingOverrideTest, HostDefaultReadersAnswerTheOverride) {
  const struct {
    const char* executable;
    const char* file;
    Override override;
    bool (*read)();
    bool withoutOverride;
    bool withOverride;
  } cases[] = {
      {"C:\\Apps\\PREMIERE.EXE", "", {"debug", "rgboutput", 0}, ReadRgbOutput, true, false},
      {"vdub.exe", "[debug]\nrgboutput=1\n", {"debug", "rgboutput", 0}, ReadRgbOutput, true,
       false},
      {"AfterFX.exe", "[general]\nenable_rgba=0\n", {"general", "enable_rgba", 1},
       ReadEnableRgba, false, true},
      {"vdub.exe", "", {"general", "enable_rgba", 1}, ReadEnableRgba, false, true},
      {"cctspt.exe", "", {"debug", "ignore_topdown", 0}, ReadIgnoreTopDown, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    SetModuleNameForTesting(c.executable);
    // The detected host is remembered, so it must be forgotten after the name changes and before
    // the first read, or a row would get the previous row's host.
    ResetHostDetectionForTesting();
    Settings(c.file);
    EXPECT_EQ(c.read(), c.withoutOverride);
    SetSettingOverride(c.override.section, c.override.key, c.override.value);
    EXPECT_EQ(c.read(), c.withOverride);
    ClearSettingOverrides();
    // Reading a third time shows that the reader keeps no copy of the overridden answer.
    EXPECT_EQ(c.read(), c.withoutOverride);
  }
}

TEST_F(SettingOverrideTest, TheLogSwitchIsReadThroughTheOverrides) {
  const struct {
    const char* file;
    int override;
    bool logs;
  } cases[] = {{"", 1, true}, {"[debug]\nlog=1\n", 0, false}};
  for (const auto& c : cases) {
    Settings(c.file);
    // Must come before the Log call below, which is where the switch is read.
    SetSettingOverride("debug", "log", c.override);
    ResetLogForTesting();  // a new process: the switch is read at the first line
    logged.clear();
    Log("line %d\n", 1);
    EXPECT_EQ(logged, c.logs ? "line 1\n" : "") << c.file;
    ClearSettingOverrides();
  }
}

// The codec's answers follow the overrides, not the file that says otherwise.
TEST_F(SettingOverrideTest, TheCodecAnswersWithTheOverrides) {
  Settings("[general]\nyuy2method=1\nfield_threshold=2\n[debug]\nfull_size_buffer=0\nlog=1\n");
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  // The size with full_size_buffer=0 from the file, the baseline for both later size checks.
  const LRESULT smallSize = Send(ICM_COMPRESS_GET_SIZE, P(input.get()));
  EXPECT_EQ(Propose(input.get()).bytes()[kMethodByte], METHOD_GRADIENT);

  SetSettingOverride("general", "yuy2method", METHOD_LEFT);
  // The frame has 4 lines, above the file's threshold of 2 but below 288, so the override turns
  // field processing off.
  SetSettingOverride("general", "field_threshold", 288);
  SetSettingOverride("debug", "full_size_buffer", 1);
  HeaderBlock stream = Propose(input.get());
  EXPECT_EQ(stream.bytes()[kMethodByte], METHOD_LEFT);
  EXPECT_GT(Send(ICM_COMPRESS_GET_SIZE, P(input.get())), smallSize);
  Codec codec;
  // Emptied just before the begin message, so the text found below comes from that call. The
  // file's log=1 has no override and still applies.
  logged.clear();
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  EXPECT_NE(logged.find("field threshold = 288 lines, field processing disabled"),
            std::string::npos)
      << logged;

  ClearSettingOverrides();
  EXPECT_EQ(Propose(input.get()).bytes()[kMethodByte], METHOD_GRADIENT);
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get())), smallSize);
}

// Readers on other threads see the value before or after a change, never anything else,
// while the table grows and is cleared under them.
TEST_F(SettingOverrideTest, ReadersOnOtherThreadsWhileTheTableChanges) {
  Settings("[general]\nyuy2method=1\n");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int value = ReadSetting("general", "yuy2method", 2);
        // The file says 1 and the override 0. A 2 would be the default, meaning a reader caught a
        // moment when neither was visible.
        if (value != 0 && value != 1) ++wrong;
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    SetSettingOverride("general", "yuy2method", 0);
    // Forty more keys make the table grow in each round while the readers search it.
    for (int i = 0; i < 40; ++i) {
      SetSettingOverride("general", ("key" + std::to_string(i)).c_str(), i);
    }
    ClearSettingOverrides();
  }
  // Must precede the joins, since the readers loop until they see it. Once they have joined, the
  // count is final.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vintrels::testing

#endif  // !_WIN32
