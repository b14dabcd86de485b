// The tool's command lines as users type them: short options together, frame rates as
// decimals of the 1000/1001 clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"

namespace vintrels::cli {
namespace {

TEST(FrameRateTest, DecimalsAndRatiosAreStoredAsUsersMeanThem) {
  const struct {
    const char* text;
    std::uint32_t rate;
    std::uint32_t scale;
  } kCases[] = {
      {"29.97", 30000, 1001}, {"23.976", 24000, 1001}, {"59.94", 60000, 1001},
      {"119.88", 120000, 1001}, {"29.970", 30000, 1001}, {"25", 25, 1},
      {"25.00", 25, 1},       {"30.0", 30, 1},         {"12.5", 25, 2},
      {"29.98", 1499, 50},    {"30000/1001", 30000, 1001}, {"50:2", 50, 2},
  };
  for (const auto& c : kCases) {
    std::uint32_t rate = 0, scale = 0;
    ASSERT_TRUE(ParseFrameRate(c.text, rate, scale).ok()) << c.text;
    EXPECT_EQ(rate, c.rate) << c.text;
    EXPECT_EQ(scale, c.scale) << c.text;
  }
  // Zero, words, negative rates and a number with seven decimals must give an error.
  for (const char* bad : {"0", "0.00", "fast", "-25", "1.2345678"}) {
    std::uint32_t rate = 0, scale = 0;
    EXPECT_FALSE(ParseFrameRate(bad, rate, scale).ok()) << bad;
  }
}

TEST(CommandLineTest, ShortOptionsGoTogether) {
  const std::vector<OptionDefinition> options = {
      {"--quiet", "-q", false}, {"--overwrite", "-y", false}, {"--jobs", "-j", true}};
  // A null jobs means that no --jobs value is expected; both sides of the comparison then fall
  // back to an empty string.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> flags;
    const char* jobs;
  } kCases[] = {
      {{"-qy", "a", "b"}, {"--quiet", "--overwrite"}, nullptr},
      {{"-qj8", "a"}, {"--quiet"}, "8"},
      {{"-yqj", "3", "a"}, {"--overwrite", "--quiet"}, "3"},
      {{"-j4", "-q"}, {"--quiet"}, "4"},
  };
  for (const auto& c : kCases) {
    ParsedArgs parsed;
    ASSERT_TRUE(ParseArgs(c.args, options, parsed).ok()) << c.args[0];
    // Flags are compared in the order typed, so "-yqj" must give --overwrite before --quiet.
    EXPECT_EQ(parsed.flags, c.flags) << c.args[0];
    EXPECT_EQ(parsed.Value("--jobs").value_or(""), c.jobs ? c.jobs : "") << c.args[0];
  }
  // "-qz" names an undefined option, and "-qj" ends where the value of -j should follow.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-qz"}, {"-qj"}, {"-jq"}}) {
    ParsedArgs parsed;
    const Status status = ParseArgs(bad, options, parsed);
    if (bad[0] == "-jq") {
      // A value-taking option's value starts right after it: "-jq" gives -j the value "q".
      ASSERT_TRUE(status.ok());
      EXPECT_EQ(parsed.Value("--jobs").value_or(""), "q");
    } else {
      EXPECT_FALSE(status.ok()) << bad[0];
    }
  }
}

}  // namespace
}  // namespace vintrels::cli
