// The diagnostic log: the switch read once per process, nothing done while it is off.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/log.h"
#include "settings/settings.h"
#include "platform/temp_config_dir.h"

namespace vintrels {
namespace {

using vintrels::testing::TempConfigDir;

// The text is copied into a string during the call, so the log's buffer may be reused afterwards.
// One element per call lets the tests see where one Log call ends and the next begins.
void CollectLine(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogForTesting();
    SetLogSinkForTesting(CollectLine, &lines);
  }
  void TearDown() override {
    // The sink holds a pointer to this object's vector, so it must be taken out before the fixture
    // is destroyed.
    SetLogSinkForTesting(nullptr, nullptr);
    ResetLogForTesting();
    SetModuleNameForTesting(nullptr);
    ResetHostDetectionForTesting();
  }

  TempConfigDir dir;
  std::vector<std::string> lines;
};

// The log is off with an empty file, with a stored 0, and with the key in the wrong section. The
// counters show that the text isn't even formatted, rather than formatted and dropped.
TEST_F(LogTest, OffFormatsNothing) {
  for (const char* file : {"", "[debug]\nlog=0\n", "[general]\nlog=1\n"}) {
    // The switch is cached, so without this reset the later files would never be looked at.
    ResetLogForTesting();
    dir.Write(file);
    Log("CompressQuery: input = %s, output = %s\n", "YUY2", "(null)");
    Log("flags=%d\n", 1);
    EXPECT_TRUE(lines.empty()) << file;
    EXPECT_EQ(LogCountsForTesting().formatted, 0) << file;
    EXPECT_EQ(LogCountsForTesting().consoleSetUps, 0) << file;
  }
}

// Text reaches the sink exactly as formatted: no line end is added when the format has none.
TEST_F(LogTest, OnWritesEachTextAsFormatted) {
  dir.Write("[debug]\nlog=1\n");
  Log("DecompressBegin: Top-Down output requests are %s.\n", "processed normal");
  Log("CompressBegin: field threshold = %d lines, field processing %s\n", 288, "disabled");
  Log("no line end");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DecompressBegin: Top-Down output requests are processed normal.\n",
                       "CompressBegin: field threshold = 288 lines, field processing disabled\n",
                       "no line end"}));
  EXPECT_EQ(LogCountsForTesting().formatted, 3);
}

TEST_F(LogTest, SwitchIsReadOncePerProcess) {
  dir.Write("[debug]\nlog=1\n");
  Log("a\n");
  dir.Write("[debug]\nlog=0\n");
  Log("b\n");
  EXPECT_EQ(lines.size(), 2u);

  // The next process reads the new value; turning it on is also seen only then.
  ResetLogForTesting();
  Log("c\n");
  dir.Write("[debug]\nlog=1\n");
  Log("d\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n"}));
}

TEST_F(LogTest, AnyNonZeroValueIsOn) {
  dir.Write("[debug]\nlog=-1\n");
  Log("x");
  EXPECT_EQ(lines.size(), 1u);
}

// The full text would have 1501 characters. Only the first 1024 arrive, so the "!" after the
// argument is lost.
TEST_F(LogTest, TextIsCutAtTheFormattersLimit) {
  dir.Write("[debug]\nlog=1\n");
  const std::string argument(1500, 'z');
  Log("%s!", argument.c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(1024, 'z'));
}

TEST_F(LogTest, ConsoleIsSetUpOnceAndGetsTheLines) {
  dir.Write("[debug]\nlog=1\n");
  // Without a sink the lines go to the console, here stderr. The capture below must start before
  // the first Log call, which is the one that writes first.
  SetLogSinkForTesting(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  Log("App name is %s; ", "premiere.exe");
  Log("flags=%d\n", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "App name is premiere.exe; flags=1\n");
  EXPECT_EQ(LogCountsForTesting().consoleSetUps, 1);
  EXPECT_EQ(LogCountsForTesting().formatted, 2);
}

// Three readers with a host default follow each other, yet detection runs only for the first. It
// logs in two calls, which is why the collected lines hold two pieces.
TEST_F(LogTest, RecognisedHostPrintsOneLineAtTheFirstHostDefaultRead) {
  dir.Write("[debug]\nlog=1\n");
  SetModuleNameForTesting("C:\\Program Files\\Adobe\\PREMIERE.EXE");
  ResetHostDetectionForTesting();
  EXPECT_EQ(ReadSetting("general", "yuy2method", 2), 2);  // no host default: no detection
  EXPECT_TRUE(lines.empty());
  ReadRgbOutput();
  ReadEnableRgba();
  ReadIgnoreTopDown();
  EXPECT_EQ(lines, (std::vector<std::string>{"App name is PREMIERE.EXE; ", "flags=1\n"}));
}

}  // namespace
}  // namespace vintrels

#endif  // !_WIN32
