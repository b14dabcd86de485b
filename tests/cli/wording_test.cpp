// Counts and articles in the tool's messages read as English does.
#include <gtest/gtest.h>

#include <string>

#include "cli/base/status.h"

namespace vintrels::cli {
namespace {

TEST(WordingTest, CountsAndArticles) {
  EXPECT_EQ(CountOf(0, "frame"), "0 frames");
  EXPECT_EQ(CountOf(1, "frame"), "1 frame");
  EXPECT_EQ(CountOf(2, "frame"), "2 frames");
  const struct {
    long long number;
    const char* article;
  } kCases[] = {{1, "a"},  {8, "an"},  {11, "an"},   {16, "a"},    {18, "an"},
                {80, "an"}, {800, "an"}, {11000, "an"}, {1100, "a"}, {24, "a"}};
  for (const auto& c : kCases) EXPECT_STREQ(ArticleFor(c.number), c.article) << c.number;
}

}  // namespace
}  // namespace vintrels::cli
