// The configuration dialog's values: lists, threshold text, what opening shows and OK writes.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "settings/log.h"
#include "settings/settings.h"
#include "platform/platform.h"
#include "platform/temp_config_dir.h"
#include "settings/config_choices.h"

namespace vintrels {
namespace {

using vintrels::testing::TempConfigDir;

// The expected entries are written out as literals, so changing a code, a text or the order in a
// table must be repeated here. The order matters because a selection is an index into these lists:
// moving an entry would make the same index store another method.
TEST(ConfigChoiceListsTest, HoldTheDialogsEntriesInOrder) {
  const MethodChoice yuy2[] = {
      {0, "Predict left (fastest)"}, {1, "Predict gradient"}, {2, "Predict median (best)"}};
  const MethodChoice rgb[] = {{0, "Predict left/no decorr. (fastest)"},
                              {64, "Predict left"},
                              {65, "Predict gradient (best)"},
                              {-1, "<-- Convert to YUY2"}};
  // The sizes are asserted, not just expected, because the loop below indexes both arrays and
  // would run past the end of a shorter table.
  ASSERT_EQ(std::size(yuy2MethodChoices), std::size(yuy2));
  for (std::size_t i = 0; i < std::size(yuy2); ++i) {
    EXPECT_EQ(yuy2MethodChoices[i].code, yuy2[i].code);
    EXPECT_STREQ(yuy2MethodChoices[i].text, yuy2[i].text);
  }
  ASSERT_EQ(std::size(rgbMethodChoices), std::size(rgb));
  for (std::size_t i = 0; i < std::size(rgb); ++i) {
    EXPECT_EQ(rgbMethodChoices[i].code, rgb[i].code);
    EXPECT_STREQ(rgbMethodChoices[i].text, rgb[i].text);
  }

  const int presets[] = {240, 288, 480, 576};
  ASSERT_EQ(std::size(fieldThresholdPresets), std::size(presets));
  for (std::size_t i = 0; i < std::size(presets); ++i) {
    EXPECT_EQ(fieldThresholdPresets[i].lines, presets[i]);
    // The right side is a std::string, so the characters are compared and not two pointers.
    EXPECT_EQ(fieldThresholdPresets[i].text, std::to_string(presets[i]));
  }

  // Controls 1008 and 1013 share string 3, and the closing {0, 0} entry counts towards the table's
  // size.
  const TooltipEntry tips[] = {{1002, 1}, {1003, 2}, {1008, 3}, {1013, 3}, {1004, 4},
                               {1007, 5}, {1005, 6}, {1006, 7}, {1014, 8}, {0, 0}};
  ASSERT_EQ(std::size(tooltipTable), std::size(tips));
  for (std::size_t i = 0; i < std::size(tips); ++i) {
    EXPECT_EQ(tooltipTable[i].controlId, tips[i].controlId) << i;
    EXPECT_EQ(tooltipTable[i].stringId, tips[i].stringId) << i;
  }
}

// The result is the position in the list, not the code: 65 is the third RGB entry and gives 2, -1
// is the fourth and gives 3. A code that only the other list knows, such as 64 for YUY2, gives
// kNoSelection.
TEST(ConfigChoiceListsTest, FindsTheEntryOfACode) {
  EXPECT_EQ(FindMethodChoice(yuy2MethodChoices, 2), 2);
  EXPECT_EQ(FindMethodChoice(yuy2MethodChoices, 0), 0);
  EXPECT_EQ(FindMethodChoice(yuy2MethodChoices, 64), kNoSelection);
  EXPECT_EQ(FindMethodChoice(rgbMethodChoices, -1), 3);
  EXPECT_EQ(FindMethodChoice(rgbMethodChoices, 65), 2);
  EXPECT_EQ(FindMethodChoice(rgbMethodChoices, 1), kNoSelection);
}

// Both forms are at least three characters wide, the box padded with spaces and the file with
// zeros. A minus sign counts towards the width, so -5 becomes " -5" and "-05", and longer numbers
// are written in full.
TEST(FieldThresholdTextTest, FormatsForTheBoxAndTheFile) {
  const struct {
    int lines;
    const char* box;
    const char* file;
  } cases[] = {
      {288, "288", "288"},   {50, " 50", "050"},         {5, "  5", "005"},
      {1000, "1000", "1000"}, {-5, " -5", "-05"},        {0, "  0", "000"},
      {16384, "16384", "16384"}, {-2147483647 - 1, "-2147483648", "-2147483648"},
  };
  for (const auto& c : cases) {
    // The longest case, -2147483648, has eleven characters, so the limit must be at least 11 for
    // text and terminator to fit.
    char text[kFieldThresholdTextLimit + 1];
    FormatFieldThresholdForBox(c.lines, text);
    EXPECT_STREQ(text, c.box) << c.lines;
    FormatFieldThresholdForFile(c.lines, text);
    EXPECT_STREQ(text, c.file) << c.lines;
  }
  EXPECT_TRUE(IsFieldThresholdPreset("288"));
  EXPECT_TRUE(IsFieldThresholdPreset("576"));
  // A preset is recognised by its exact text. A trailing space is enough to miss it, even around a
  // number that is in the list.
  EXPECT_FALSE(IsFieldThresholdPreset(" 50"));
  EXPECT_FALSE(IsFieldThresholdPreset("288 "));
}

// Accepted text is optional white space, an optional sign and digits, followed by white space or
// the end, with a value from 1 to 16384. Only the first ten characters count: "0000016384x" passes
// because the x lies beyond them, while "000000000050" is cut to ten zeros and refused as 0.
TEST(FieldThresholdTextTest, AcceptsWhatOkAccepts) {
  const struct {
    const char* text;
    bool accepted;
    int lines;
  } cases[] = {
      {" 50", true, 50},
      {"050", true, 50},
      {"288", true, 288},
      {"1000 lines", true, 1000},
      {"+7", true, 7},
      {"\t12\r", true, 12},
      {"12\n", true, 12},
      {"12 34", true, 12},
      {"1", true, 1},
      {"16384", true, 16384},
      {"0000016384x", true, 16384},  // the x is the eleventh character: never read
      {"300x", false, 0},
      {"300,", false, 0},
      {"0", false, 0},
      {"-5", false, 0},
      {"-0", false, 0},
      {"16385", false, 0},
      {"-16384", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"abc", false, 0},
      {"- 5", false, 0},
      {"+-5", false, 0},
      {"2147483647", false, 0},
      {"4294967297", false, 0},   // 1 once wrapped to 32 bits: an overflow is never accepted
      {"-4294967295", false, 0},  // the same from below
      {"9999999999", false, 0},
      {"000000000050", false, 0},  // the first ten characters read 0
  };
  for (const auto& c : cases) {
    // -77 can't come out of an accepted text, so finding it afterwards proves that a refused text
    // leaves the caller's variable untouched.
    int lines = -77;
    EXPECT_EQ(ParseFieldThreshold(c.text, &lines), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(lines, c.accepted ? c.lines : -77) << '"' << c.text << '"';
  }
}

// The module name, the detected host and the log switch are kept per process, not per test, so
// they are put back around each test to keep one case from deciding the next.
class ConfigChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHostDetectionForTesting(); }
  void TearDown() override {
    // The name override goes as well as the cache. With the cache reset alone, a later test would
    // detect the previous test's host again.
    SetModuleNameForTesting(nullptr);
    ResetHostDetectionForTesting();
    ResetLogForTesting();
  }

  static ConfigureChoices Choices(int yuy2, int rgb, const char* threshold, bool rgbOutput,
                                  bool enableRgba, bool swapFields, bool consoleLog,
                                  bool fullSizeBuffer) {
    // Value-initialising clears the whole structure first, and snprintf then cuts the threshold to
    // the buffer and always terminates it.
    ConfigureChoices choices{};
    choices.yuy2Selection = yuy2;
    choices.rgbSelection = rgb;
    std::snprintf(choices.fieldThresholdText, sizeof choices.fieldThresholdText, "%s", threshold);
    choices.rgbOutput = rgbOutput;
    choices.enableRgba = enableRgba;
    choices.swapFields = swapFields;
    choices.consoleLog = consoleLog;
    choices.fullSizeBuffer = fullSizeBuffer;
    return choices;
  }

  // Comparing field by field lets a failure name the wrong field, and the threshold is compared as
  // text because its padding is part of what the box shows.
  static void ExpectChoices(const ConfigureChoices& actual, const ConfigureChoices& expected) {
    EXPECT_EQ(actual.yuy2Selection, expected.yuy2Selection);
    EXPECT_EQ(actual.rgbSelection, expected.rgbSelection);
    EXPECT_STREQ(actual.fieldThresholdText, expected.fieldThresholdText);
    EXPECT_EQ(actual.rgbOutput, expected.rgbOutput);
    EXPECT_EQ(actual.enableRgba, expected.enableRgba);
    EXPECT_EQ(actual.swapFields, expected.swapFields);
    EXPECT_EQ(actual.consoleLog, expected.consoleLog);
    EXPECT_EQ(actual.fullSizeBuffer, expected.fullSizeBuffer);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the variable points at
  // this test's own empty folder for the whole test.
  TempConfigDir dir;
};

// Stored codes are turned into list positions: without a file, methods 2 and 65 both show as
// selection 2, and a stored -1 shows as 3. The threshold appears as stored, even far out of range,
// and any non-zero switch, such as enable_rgba=5, checks its box.
TEST_F(ConfigChoicesTest, OpeningShowsTheFile) {
  const struct {
    const char* file;  // null: no settings file
    ConfigureChoices shown;
  } cases[] = {
      {nullptr, Choices(2, 2, "288", false, false, false, false, true)},
      {"[general]\nyuy2method=0\nrgbmethod=-1\nfield_threshold=50\nenable_rgba=5\n"
       "[debug]\nrgboutput=1\ndecomp_swap_fields=1\nlog=1\nfull_size_buffer=0\n",
       Choices(0, 3, " 50", true, true, true, true, false)},
      {"[general]\nyuy2method=1\nrgbmethod=64\nfield_threshold=576\n",
       Choices(1, 1, "576", false, false, false, false, true)},
      // A stored method that names no entry selects none.
      {"[general]\nyuy2method=64\nrgbmethod=2\n",
       Choices(kNoSelection, kNoSelection, "288", false, false, false, false, true)},
      {"[general]\nfield_threshold=-2147483648\n",
       Choices(2, 2, "-2147483648", false, false, false, false, true)},
  };
  for (const auto& c : cases) {
    // The previous case's file has to go first, or the case without a file would read it.
    std::filesystem::remove(dir.file());
    if (c.file != nullptr) {
      dir.Write(c.file);
    }
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    ExpectChoices(LoadConfigureChoices(), c.shown);
  }
}

// For these hosts the readers would report a switch as on by default, but the dialog shows only
// what the file holds. If the boxes followed the host, pressing OK would turn its default into a
// stored setting.
TEST_F(ConfigChoicesTest, HostDefaultsDoNotCheckTheBoxes) {
  for (const char* host : {"C:\\PREMIERE.EXE", "AfterFX.exe"}) {
    SetModuleNameForTesting(host);
    ResetHostDetectionForTesting();
    const ConfigureChoices shown = LoadConfigureChoices();
    EXPECT_FALSE(shown.rgbOutput) << host;
    EXPECT_FALSE(shown.enableRgba) << host;
  }
}

// enable_rgba and rgboutput are written only when their boxes are checked, so the first save has
// neither key. The other keys are written even when they hold their defaults.
TEST_F(ConfigChoicesTest, OkWritesEveryKeyInOrder) {
  SaveConfigureChoices(LoadConfigureChoices());
  EXPECT_EQ(dir.Read(),
            "[general]\nyuy2method=2\nrgbmethod=65\nfield_threshold=288\n"
            "[debug]\ndecomp_swap_fields=0\nlog=0\nfull_size_buffer=1\n");

  // This save goes over the file of the first one: keys already there change in place, and the two
  // new ones land at the end of their sections, which is why rgboutput comes last. "1000 lines" is
  // stored as the plain number 1000.
  SaveConfigureChoices(Choices(0, 3, "1000 lines", true, true, true, true, false));
  EXPECT_EQ(dir.Read(),
            "[general]\nyuy2method=0\nrgbmethod=-1\nfield_threshold=1000\nenable_rgba=1\n"
            "[debug]\ndecomp_swap_fields=1\nlog=1\nfull_size_buffer=0\nrgboutput=1\n");
}

// The value goes from 50 to " 50" in the box and to 050 in the file. Reading it back must give 50,
// so the leading zero must not be taken as octal, which would give 40.
TEST_F(ConfigChoicesTest, StoredSmallThresholdRoundTripsAsThreeDigits) {
  dir.Write("[general]\nfield_threshold=50\n");
  const ConfigureChoices shown = LoadConfigureChoices();
  EXPECT_STREQ(shown.fieldThresholdText, " 50");
  EXPECT_FALSE(IsFieldThresholdPreset(shown.fieldThresholdText));
  SaveConfigureChoices(shown);
  EXPECT_NE(dir.Read().find("field_threshold=050\n"), std::string::npos);
  EXPECT_EQ(platform::ReadProfileInt("general", "field_threshold", 0), 50);
}

// A refused text skips only the write of its key: the earlier 480 is neither replaced, removed nor
// clamped. "300x" shows that the leading number of a bad text isn't salvaged either.
TEST_F(ConfigChoicesTest, RefusedThresholdLeavesTheStoredValue) {
  for (const char* typed : {"300x", "0", "-5", "16385", "4294967297", "", "lines"}) {
    dir.Write("[general]\nfield_threshold=480\n");
    SaveConfigureChoices(Choices(2, 2, typed, false, false, false, false, true));
    EXPECT_EQ(platform::ReadProfileInt("general", "field_threshold", 0), 480) << typed;
  }
  // With no stored value to keep, a refused threshold must not create the key, not even with the
  // default.
  std::filesystem::remove(dir.file());
  SaveConfigureChoices(Choices(2, 2, "0", false, false, false, false, true));
  EXPECT_EQ(dir.Read().find("field_threshold"), std::string::npos);
}

// Here -1 is a real method code, not a sign of a missing entry. It is found at position 3, written
// as -1, and shown at position 3 again on the next opening.
TEST_F(ConfigChoicesTest, ConvertToYuy2StoresMinusOne) {
  ConfigureChoices choices = LoadConfigureChoices();
  choices.rgbSelection = FindMethodChoice(rgbMethodChoices, METHOD_CONVERT_YUY2);
  SaveConfigureChoices(choices);
  EXPECT_NE(dir.Read().find("rgbmethod=-1\n"), std::string::npos);
  EXPECT_EQ(LoadConfigureChoices().rgbSelection, 3);
}

// Codes 7 and 3 name no entry, so both lists open without a selection. Saving then must skip the
// method keys, or merely opening the dialog and pressing OK would overwrite them.
TEST_F(ConfigChoicesTest, NoSelectionLeavesTheMethodKeys) {
  dir.Write("[general]\nyuy2method=7\nrgbmethod=3\n");
  ConfigureChoices choices = LoadConfigureChoices();
  ASSERT_EQ(choices.yuy2Selection, kNoSelection);
  ASSERT_EQ(choices.rgbSelection, kNoSelection);
  SaveConfigureChoices(choices);
  EXPECT_EQ(platform::ReadProfileInt("general", "yuy2method", 0), 7);
  EXPECT_EQ(platform::ReadProfileInt("general", "rgbmethod", 0), 3);

  // The RGB list has four entries, 0 to 3, so 4 is the first index that would read beyond it.
  choices.rgbSelection = 4;  // past the list: names no entry either
  SaveConfigureChoices(choices);
  EXPECT_EQ(platform::ReadProfileInt("general", "rgbmethod", 0), 3);
}

// A stored rgboutput=0 beats the host's default, but the dialog shows it as the same unchecked box
// as a missing key. Saving removes the key, so for this host RGB output turns on although that box
// was never touched.
TEST_F(ConfigChoicesTest, UncheckingHandsTheDecisionBackToTheHost) {
  SetModuleNameForTesting("C:\\Apps\\PREMIERE.EXE");
  dir.Write("[debug]\nrgboutput=0\n[general]\nenable_rgba=1\n");
  EXPECT_FALSE(ReadRgbOutput());
  EXPECT_TRUE(ReadEnableRgba());

  ConfigureChoices choices = LoadConfigureChoices();
  EXPECT_FALSE(choices.rgbOutput);
  EXPECT_TRUE(choices.enableRgba);
  choices.enableRgba = false;
  SaveConfigureChoices(choices);
  const std::string file = dir.Read();
  EXPECT_EQ(file.find("rgboutput"), std::string::npos);
  EXPECT_EQ(file.find("enable_rgba"), std::string::npos);
  EXPECT_TRUE(ReadRgbOutput());    // Premiere's default applies again
  EXPECT_FALSE(ReadEnableRgba());  // and no host default for this one
}

TEST_F(ConfigChoicesTest, ThresholdTextWithoutTerminatorIsReadSafely) {
  ConfigureChoices choices = Choices(2, 2, "", false, false, false, false, true);
  // Every byte is overwritten, the terminator included, so the parser has to stop by its own limit
  // and not by looking for a zero.
  std::memset(choices.fieldThresholdText, '7', sizeof choices.fieldThresholdText);
  SaveConfigureChoices(choices);  // ten 7s overflow: refused
  EXPECT_EQ(dir.Read().find("field_threshold"), std::string::npos);
}

}  // namespace
}  // namespace vintrels

#endif  // !_WIN32
