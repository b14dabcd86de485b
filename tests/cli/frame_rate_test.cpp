// Frame rates as users type them: decimals of the 1000/1001 clocks mean those clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/commands/command_line.h"

namespace vintrels::cli {
namespace {

// Other decimals become reduced fractions: 12.5 is 125/10, stored as 25/2, and 29.98 is 2998/100,
// stored as 1499/50. A ratio keeps the numbers typed, so 50:2 stays 50 and 2.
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
  // Zero in either spelling, words, negative rates and a decimal with seven places are errors, not
  // values to be rounded or clamped.
  for (const char* bad : {"0", "0.00", "fast", "-25", "1.2345678"}) {
    std::uint32_t rate = 0, scale = 0;
    EXPECT_FALSE(ParseFrameRate(bad, rate, scale).ok()) << bad;
  }
}

}  // namespace
}  // namespace vintrels::cli
