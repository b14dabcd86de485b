// The platform services on Linux other than the settings file.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace vintrels::platform {
namespace {

// Calls each platform service directly and compares the answer with a fixed value or, for the
// executable's path, with the link the kernel keeps in /proc/self/exe. Much of the checking is
// about output buffers: some are filled with a marker first, so the tests can see both the
// terminator and that nothing past the given size was touched. The tests share no state and can
// run in any order.
TEST(ModuleFileNameTest, IsTheRunningExecutable) {
  char path[4096];
  const std::size_t length = ModuleFileName(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(path));
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ModuleFileNameTest, BufferTooSmallFailsTerminated) {
  char full[4096];
  const std::size_t length = ModuleFileName(full, sizeof full);
  ASSERT_GT(length, 1u);
  char exact[4096];
  // The length plus one for the terminator is the smallest size that works; one byte less must
  // fail below.
  EXPECT_EQ(ModuleFileName(exact, length + 1), length);
  char cut[4096];
  std::memset(cut, 'x', sizeof cut);
  EXPECT_EQ(ModuleFileName(cut, length), 0u);
  EXPECT_EQ(cut[0], '\0');
  EXPECT_EQ(cut[length], 'x');  // nothing written past the size given
  EXPECT_EQ(ModuleFileName(nullptr, 10), 0u);
}

// The bytes C9 and E9 are one letter in two cases in Latin-1, yet they compare as different
// because only ASCII letters are folded. A null text equals an empty one.
TEST(CompareNoCaseTest, FoldsAsciiOnly) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"premiere.exe", "PREMIERE.EXE", 0}, {"AfterFX.exe", "afterfx.exe", 0},
      {"", "", 0},                         {"premiere.exe.bak", "premiere.exe", 1},
      {"premiere", "premiere.exe", -1},    {"a", "B", -1},
      {"\xC9", "\xE9", -1},                {nullptr, "", 0},
  };
  for (const auto& c : cases) {
    const int result = CompareNoCase(c.a, c.b);
    // Only the sign is compared, so the function may return any positive or negative number.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << (c.a ? c.a : "(null)") << " " << c.b;
  }
}

// FormatText takes a va_list, which only a variadic function can build from plain arguments.
int Format(char* buffer, std::size_t size, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = FormatText(buffer, size, format, args);
  va_end(args);
  return length;
}

TEST(FormatTextTest, FormatsAndLimits) {
  char text[2000];
  EXPECT_EQ(Format(text, sizeof text, "flags=%d %s %x %u%c", -3, "ab", 255u, 7u, '!'), 17);
  EXPECT_STREQ(text, "flags=-3 ab ff 7!");

  // At most 1024 characters, however large the buffer.
  const std::string longArgument(1500, 'a');
  EXPECT_EQ(Format(text, sizeof text, "%s", longArgument.c_str()), 1024);
  EXPECT_EQ(std::strlen(text), 1024u);

  char small[8];
  // The result is the number of characters stored, 7 of the 10, unlike vsnprintf, which returns
  // the full length.
  EXPECT_EQ(Format(small, sizeof small, "%s", "0123456789"), 7);
  EXPECT_STREQ(small, "0123456");
  EXPECT_EQ(Format(nullptr, 0, "%s", "x"), 0);
}

TEST(ConsoleTest, WritesToStandardError) {
  ::testing::internal::CaptureStderr();
  OpenConsole();
  WriteConsole("App name is x; ");
  WriteConsole("flags=0\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "App name is x; flags=0\n");
}

TEST(DefaultDriverProcTest, AnswersZero) {
  EXPECT_EQ(DefaultDriverProc(0, nullptr, DRV_EXITSESSION, 1, 2), 0);
  EXPECT_EQ(DefaultDriverProc(5, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(DefaultDriverProc(0, nullptr, DRV_POWER, 0, 0), 0);
}

TEST(AnsiToWideTest, WidensEachByteWithItsTerminator) {
  WCHAR wide[16];
  std::fill(std::begin(wide), std::end(wide), WCHAR{0x7777});
  // The count includes the terminator: 8 letters and 1 make 9.
  EXPECT_EQ(AnsiToWide("Vintrels", wide, 16), 9);
  EXPECT_EQ(std::u16string(wide), u"Vintrels");
  EXPECT_EQ(wide[9], 0x7777);  // nothing past the terminator

  EXPECT_EQ(AnsiToWide("caf\xE9", wide, 16), 5);
  // The byte must widen as unsigned; sign extension would give 0xFFE9.
  EXPECT_EQ(wide[3], 0x00E9);

  EXPECT_EQ(AnsiToWide("", wide, 1), 1);
  EXPECT_EQ(wide[0], 0);
}

TEST(AnsiToWideTest, TextThatDoesNotFitFailsWithinCapacity) {
  WCHAR wide[10];
  std::fill(std::begin(wide), std::end(wide), WCHAR{0x7777});
  EXPECT_EQ(AnsiToWide("Vintrels", wide, 8), 0);  // 8 letters, no room for the terminator
  // The first 7 letters are kept and the terminator takes index 7, the last one within the
  // capacity of 8.
  EXPECT_EQ(std::u16string(wide), u"Vintrel");
  EXPECT_EQ(wide[8], 0x7777);
  EXPECT_EQ(AnsiToWide("x", wide, 0), 0);
  EXPECT_EQ(AnsiToWide("x", nullptr, 4), 0);
}

}  // namespace
}  // namespace vintrels::platform

#endif  // !_WIN32
