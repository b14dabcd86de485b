// The progress reports and the JSON the tool writes for programs.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cli/commands/json.h"
#include "cli/commands/progress.h"
#include "cli/support/json_reader.h"

namespace vintrels::cli {
namespace {

using testing::JsonValue;
using testing::ParseJson;

// Uses EXPECT rather than ASSERT because googletest's fatal assertions need a function returning
// void. After a failed parse the test therefore goes on with whatever the reader had filled in,
// and the log shows the reason and the text.
JsonValue Parsed(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error)) << error << "\n" << text;
  return value;
}

// Bytes that are not well-formed UTF-8 are replaced one for one, not one per broken sequence: the
// cut pair E2 82 gives two U+FFFD, and the surrogate ED A0 80 gives three. Well-formed characters
// of two, three and four bytes pass through unescaped.
TEST(Json, StringsStayValidWhateverTheBytes) {
  struct Case {
    std::string in;
    std::string out;  // as JSON
  } cases[] = {
      {"plain.avi", "\"plain.avi\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab\x01", "\"line\\nfeed\\ttab\\u0001\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5\""},
      // Latin-1 bytes, a cut sequence, an overlong form and a surrogate: U+FFFD each.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    // A second check, independent of the expected strings: if an expectation above were itself bad
    // JSON, the strict reader would still report it.
    Parsed(JsonString(c.in));
  }
}

TEST(Json, ObjectsKeepTheirFieldsInOrder) {
  JsonObject inner;
  inner.Integer("n", -3).Null("none");
  JsonObject object;
  // The big number is 2^64 - 1, which a double cannot hold, so it is compared as text and not
  // through the reader. NaN has no form in JSON and has to come out as null.
  object.Text("name", "x").Number("big", 18446744073709551615ull).Real("rate", 29.97002997)
      .Real("nan", std::numeric_limits<double>::quiet_NaN())
      .Boolean("yes", true)
      .Object("inner", inner);
  const std::string text = object.Finish();
  EXPECT_EQ(text,
            "{\"name\":\"x\",\"big\":18446744073709551615,\"rate\":29.97002997,\"nan\":null,"
            "\"yes\":true,\"inner\":{\"n\":-3,\"none\":null}}");
  // The reader's map sorts fields by name, so the written order can be checked through its
  // separate list alone.
  EXPECT_EQ(Parsed(text).order,
            (std::vector<std::string>{"name", "big", "rate", "nan", "yes", "inner"}));
}

// The figures are chosen for easy sums at 2.0 seconds: 50 frames make 25 per second, 4000000 over
// 2000000 bytes is a ratio of 2.00, and with a total of 100 the other 50 frames need 2 more
// seconds. A total of -1 stands for unknown.
Progress Sample(ProgressStyle style, std::int64_t total) {
  Progress progress;
  progress.style = style;
  progress.command = "encode";
  progress.total = total;
  progress.frames = 50;
  progress.raw = 4000000;
  progress.coded = 2000000;
  return progress;
}

// Rows with equal times stand for a run that has not reported yet. Rows with a long run but a
// short gap, such as 60.0 and 2.0 for a log, show that the time since the last report decides, not
// the length of the run.
TEST(Progress, ALogGetsALineEveryFewSecondsAndATerminalAFewASecond) {
  struct Case {
    ProgressStyle style;
    double elapsed, sinceLast;
    bool due;
  } cases[] = {
      {ProgressStyle::Off, 100, 100, false},
      {ProgressStyle::Redrawn, 0.3, 0.3, false},  // short runs show nothing
      {ProgressStyle::Redrawn, 0.6, 0.6, true},
      {ProgressStyle::Redrawn, 3.0, 0.1, false},
      {ProgressStyle::Lines, 1.0, 1.0, false},
      {ProgressStyle::Lines, 4.9, 4.9, false},
      {ProgressStyle::Lines, 5.0, 5.0, true},
      {ProgressStyle::Lines, 60.0, 2.0, false},
      {ProgressStyle::Json, 0.5, 0.5, false},
      {ProgressStyle::Json, 1.0, 1.0, true},
      {ProgressStyle::Json, 7.5, 0.9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressDue(c.style, c.elapsed, c.sinceLast), c.due)
        << static_cast<int>(c.style) << " " << c.elapsed << " " << c.sinceLast;
  }
}

TEST(Progress, ReportsForATerminalALogAndPrograms) {
  EXPECT_EQ(ProgressReport(Sample(ProgressStyle::Redrawn, 100), 2.0, false),
            "50/100 frames  25.0 fps  ratio 2.00  0:02 left");
  // A log's line stands alone: no carriage return, no terminal codes.
  EXPECT_EQ(ProgressReport(Sample(ProgressStyle::Lines, 100), 2.0, false),
            "vintrels encode: 50/100 frames, 25.0 frames/s, ratio 2.00:1, 2 s, 0:02 left");
  // Without a total, both the "/100" and the time left disappear, since neither can be worked out.
  EXPECT_EQ(ProgressReport(Sample(ProgressStyle::Lines, -1), 2.0, false),
            "vintrels encode: 50 frames, 25.0 frames/s, ratio 2.00:1, 2 s");

  // The last argument ends up in the "done" field; it is false here for a report in mid-run and
  // true for the closing one below.
  const JsonValue json = Parsed(ProgressReport(Sample(ProgressStyle::Json, 100), 2.0, false));
  EXPECT_EQ(json.order,
            (std::vector<std::string>{"command", "frames", "total_frames", "bytes_in", "bytes_out",
                                      "elapsed_seconds", "frames_per_second", "done"}));
  EXPECT_EQ(json.At("command")->text, "encode");
  EXPECT_EQ(json.At("frames")->number, 50);
  EXPECT_EQ(json.At("total_frames")->number, 100);
  EXPECT_EQ(json.At("bytes_in")->number, 4000000);
  EXPECT_EQ(json.At("bytes_out")->number, 2000000);
  EXPECT_EQ(json.At("elapsed_seconds")->number, 2.0);
  EXPECT_EQ(json.At("frames_per_second")->number, 25.0);
  EXPECT_FALSE(json.At("done")->boolean);

  // Decoding reads the coded bytes and writes the raw ones; a pipe's total is unknown.
  Progress decoding = Sample(ProgressStyle::Json, -1);
  decoding.command = "decode";
  decoding.decoding = true;
  // The sample's raw and coded counts are unchanged, so the two byte fields must swap their values
  // compared with the encoding report.
  const JsonValue last = Parsed(ProgressReport(decoding, 2.0, true));
  EXPECT_EQ(last.At("bytes_in")->number, 2000000);
  EXPECT_EQ(last.At("bytes_out")->number, 4000000);
  // The field stays present with a null value, so a program reading the reports finds the same
  // keys whether or not the total is known.
  EXPECT_EQ(last.At("total_frames")->kind, JsonValue::Null);
  EXPECT_TRUE(last.At("done")->boolean);
}

}  // namespace
}  // namespace vintrels::cli
