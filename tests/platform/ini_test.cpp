// The settings file on Linux: reading and writing rules, damaged files, the settings folder.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/temp_config_dir.h"

namespace vintrels::platform {
namespace {

using vintrels::testing::TempConfigDir;

// Each test gets its own settings folder from the TempConfigDir member, writes raw text into the
// settings file, calls the profile functions and compares the returned value or the exact bytes
// left on disk. Most reading and writing rules are rows of two tables, each run by a loop that
// starts from a freshly written or removed file, so rows do not depend on each other. Tests about
// unusable folders redirect the lookup with TempConfigDir::Point after the fixture is built. A
// second fixture checks how the settings path is chosen, and saves and restores the environment
// variables it changes.
class IniTest : public ::testing::Test {
 protected:
  TempConfigDir dir;

  // No test file holds -99, so getting it back means the key was not found, as opposed to found
  // with a value that reads as 0.
  int Read(const char* section, const char* key, int defaultValue = -99) {
    return ReadProfileInt(section, key, defaultValue);
  }

  // No temporary file may stay behind after a write, failed or not.
  void ExpectOnlySettingsFile() {
    // An empty folder passes too, which the rows that must not create a file rely on.
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
      EXPECT_EQ(entry.path().filename(), "vintrels.ini") << entry.path();
    }
  }
};

struct ReadCase {
  const char* name;
  const char* content;
  const char* section;
  const char* key;
  int expected;  // with the default -99
};

// A value is an optional sign and then digits up to the first other character: "300x" gives 300,
// and "0x10" stops at the x and gives 0. Only an empty value acts like a missing key and gives the
// default. 4294967297 is 2^32 + 1, so its low 32 bits leave 1. A key missing from the first
// section of a name is still looked for in later sections of that name.
const ReadCase kReadCases[] = {
    {"plain", "[general]\nyuy2method=1\n", "general", "yuy2method", 1},
    {"negative", "[general]\nrgbmethod=-1\n", "general", "rgbmethod", -1},
    {"plus sign", "[general]\nrgbmethod=+64\n", "general", "rgbmethod", 64},
    {"blanks around key and value", "[general]\n  yuy2method \t=   12  \n", "general",
     "yuy2method", 12},
    {"tab before key", "[debug]\n\tlog=1\n", "debug", "log", 1},
    {"stops at first non-digit", "[general]\nfield_threshold=300x\n", "general",
     "field_threshold", 300},
    {"digits after words", "[general]\nfield_threshold=480 lines\n", "general",
     "field_threshold", 480},
    {"no digits reads 0", "[general]\nfield_threshold=abc\n", "general", "field_threshold", 0},
    {"sign alone reads 0", "[general]\nfield_threshold=-\n", "general", "field_threshold", 0},
    {"hex is not read", "[general]\nfield_threshold=0x10\n", "general", "field_threshold", 0},
    {"empty value gives default", "[general]\nfield_threshold=\n", "general", "field_threshold",
     -99},
    {"32-bit minimum", "[general]\nfield_threshold=-2147483648\n", "general", "field_threshold",
     INT_MIN},
    {"wraps at 32 bits", "[general]\nfield_threshold=4294967297\n", "general", "field_threshold",
     1},
    {"section name case", "[GENERAL]\nyuy2method=0\n", "general", "yuy2method", 0},
    {"key name case", "[general]\nYUY2Method=0\n", "general", "yuy2method", 0},
    {"blanks inside brackets", "[ debug ]\nlog=1\n", "debug", "log", 1},
    {"CRLF lines", "[debug]\r\nlog=7\r\n", "debug", "log", 7},
    {"no final line end", "[debug]\nlog=5", "debug", "log", 5},
    {"first of duplicate keys", "[debug]\nlog=1\nlog=2\n", "debug", "log", 1},
    {"second section of the same name", "[debug]\nx=1\n[general]\n[Debug]\nlog=3\n", "debug",
     "log", 3},
    {"missing key", "[debug]\nlog=1\n", "debug", "rgboutput", -99},
    {"missing section", "[general]\nlog=1\n", "debug", "log", -99},
    {"key in another section", "[general]\nlog=1\n[debug]\n", "debug", "log", -99},
    {"key before any section", "log=1\n[debug]\n", "debug", "log", -99},
    {"comment line", "[debug]\n;log=1\n", "debug", "log", -99},
    {"line without equals", "[debug]\nlog\n", "debug", "log", -99},
    {"key is not a prefix", "[debug]\nlogging=1\n", "debug", "log", -99},
    {"empty file", "", "debug", "log", -99},
};

TEST_F(IniTest, ReadsIntegersAsThePlatformDoes) {
  for (const ReadCase& c : kReadCases) {
    dir.Write(c.content);
    EXPECT_EQ(Read(c.section, c.key), c.expected) << c.name;
  }
}

TEST_F(IniTest, ReadsTextsAsThePlatformDoes) {
  dir.Write("[General]\n tables =  Trained \n[debug]\ntables=x\n");
  char text[16];
  // The result counts characters without the terminator: the blanks around "Trained" are dropped,
  // which leaves 7.
  EXPECT_EQ(ReadProfileString("general", "TABLES", "builtin", text, sizeof text), 7u);
  EXPECT_STREQ(text, "Trained");
  EXPECT_EQ(ReadProfileString("general", "other", "builtin", text, sizeof text), 7u);
  EXPECT_STREQ(text, "builtin");
  // Cut to the buffer, always with its zero.
  EXPECT_EQ(ReadProfileString("general", "tables", "", text, 4), 3u);
  EXPECT_STREQ(text, "Tra");
  // With size 0 there is no room even for the terminator, so the result is 0.
  EXPECT_EQ(ReadProfileString("general", "tables", "", text, 0), 0u);
}

TEST_F(IniTest, MissingOrUnreadableFileGivesTheDefault) {
  EXPECT_EQ(Read("debug", "log", 3), 3);  // no file

  // Each step uses another default (3, 4, 5), so a value left over from an earlier step cannot
  // pass.
  TempConfigDir::Point(dir.root() / "no" / "such" / "folder");
  EXPECT_EQ(Read("debug", "log", 4), 4);

  // A folder where the file should be cannot be read as one.
  TempConfigDir::Point(dir.root());
  std::filesystem::create_directory(dir.file());
  EXPECT_EQ(Read("debug", "log", 5), 5);
  // The write has to fail without removing the folder that occupies the file's name.
  EXPECT_FALSE(WriteProfileString("debug", "log", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file()));
}

TEST_F(IniTest, DamagedFilesGiveDefaultsAndKeepTheirContent) {
  // The fixed seed gives the same junk on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string junk(64 * 1024, '\0');
  for (char& c : junk) {
    c = static_cast<char>(random());
    // Added lines follow the line ends already in the file. A "\r\n" in the junk could make the
    // added text end that way, and the search for "log=1\n" below would miss it.
    if (c == '\r') {
      c = 'r';  // keeps this file's line ends plain "\n"
    }
  }
  const std::string longLine(200 * 1024, 'x');
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"binary junk", junk},
      {"very long lines", longLine + "\n" + longLine + "=" + longLine + "\n[" + longLine},
      {"no sections", "log=1\nrgboutput=1\n"},
      {"endless value", "[debug]\nlogx=" + std::string(100000, '9') + "\n"},
      {"unclosed brackets", "[debug\n[[[\n]]]\n=1\n"},
  };
  for (const auto& c : cases) {
    dir.Write(c.content);
    // None of the contents holds a log key inside a debug section: "logx" only starts like it, and
    // the "log=1" of "no sections" stands before any section.
    EXPECT_EQ(Read("debug", "log", 11), 11) << c.name;
    // A write adds the key and keeps every byte that was there.
    ASSERT_TRUE(WriteProfileString("debug", "log", "1")) << c.name;
    EXPECT_EQ(Read("debug", "log", 11), 1) << c.name;
    std::string after = dir.Read();
    // The search runs from the end because "no sections" already begins with "log=1\n". The first
    // match there would be the original line, not the added one.
    const std::size_t added = after.rfind("log=1\n");
    ASSERT_NE(added, std::string::npos) << c.name;
    after.erase(added, 6);
    // The header is taken out only when nothing follows it, which means the write appended it. In
    // "endless value" the header was there before and "logx=" still follows, so header + 8 is not
    // the size and it stays.
    const std::size_t header = after.rfind("[debug]\n");
    if (header != std::string::npos && header + 8 == after.size()) {
      after.erase(header);
    }
    // A last line without an end gets one before anything is appended, as in "very long lines", so
    // that one byte is expected on top of the old content.
    std::string expected = c.content;
    if (expected.back() != '\n') {
      expected += '\n';
    }
    // Comparing inside EXPECT_TRUE keeps a failure down to the case name; EXPECT_EQ would print
    // both texts, up to hundreds of kilobytes.
    EXPECT_TRUE(after == expected) << c.name;
  }
}

TEST_F(IniTest, OversizedFileIsNeitherReadNorReplaced) {
  // The key sits in the first 14 bytes and over 2 MiB of comment follows. Reading 0 below shows
  // that the file is refused as a whole, not read up to a limit.
  const std::string content = "[debug]\nlog=1\n" + std::string(2 << 20, ';');
  dir.Write(content);
  EXPECT_EQ(Read("debug", "log", 0), 0);
  // Writing back a partly read file would lose its tail, so the write must fail and leave the
  // content as it was.
  EXPECT_FALSE(WriteProfileString("debug", "log", "0"));
  EXPECT_EQ(dir.Read(), content);
  ExpectOnlySettingsFile();
}

// A null value asks for the key to be removed, and a null key for the whole section. An empty
// value is a normal write that leaves "log=" in the file.
struct WriteCase {
  const char* name;
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;  // null: still no file
};

// A new key goes after the last non-blank line of its section, so the blank line before the next
// header stays where it was. A replaced line is written anew in the caller's spelling: "  LOG = 0"
// becomes "log=1". Replacing touches only the first duplicate, the one a read returns, but
// removing must take them all, or the next read would find the second.
const WriteCase kWriteCases[] = {
    {"creates the file", nullptr, "debug", "log", "1", "[debug]\nlog=1\n"},
    {"appends a section", "[general]\nyuy2method=2\n", "debug", "log", "1",
     "[general]\nyuy2method=2\n[debug]\nlog=1\n"},
    {"adds a key at the end of its section",
     "; settings\n[general]\nyuy2method=2\n\n[debug]\nlog=0\n", "general", "rgbmethod", "65",
     "; settings\n[general]\nyuy2method=2\nrgbmethod=65\n\n[debug]\nlog=0\n"},
    {"adds a key to an empty section", "[debug]\n[general]\nx=1\n", "debug", "log", "1",
     "[debug]\nlog=1\n[general]\nx=1\n"},
    {"replaces in place, any case", "[Debug]\na=1\n  LOG = 0\nb=2\n", "debug", "log", "1",
     "[Debug]\na=1\nlog=1\nb=2\n"},
    {"replaces the first duplicate only", "[debug]\nlog=0\nlog=2\n", "debug", "log", "1",
     "[debug]\nlog=1\nlog=2\n"},
    {"empty value is kept", "[debug]\nlog=1\n", "debug", "log", "", "[debug]\nlog=\n"},
    {"null value removes the key", "[debug]\n;c\nlog=1\nrgboutput=1\n[general]\nlog=1\n",
     "debug", "log", nullptr, "[debug]\n;c\nrgboutput=1\n[general]\nlog=1\n"},
    {"null value removes every duplicate", "[debug]\nlog=1\n[x]\n[debug]\nlog=2\n", "debug",
     "log", nullptr, "[debug]\n[x]\n[debug]\n"},
    {"removing a missing key changes nothing", "[debug]\r\nlog=1", "debug", "rgboutput",
     nullptr, "[debug]\r\nlog=1"},
    {"removing from no file creates none", nullptr, "debug", "log", nullptr, nullptr},
    {"null key removes the section", "[debug]\nlog=1\n[general]\nx=1\n[DEBUG]\ny=2\n", "debug",
     nullptr, nullptr, "[general]\nx=1\n"},
    {"keeps CRLF line ends", "[debug]\r\nlog=0\r\n", "debug", "swap", "1",
     "[debug]\r\nlog=0\r\nswap=1\r\n"},
    {"ends a last line without end", "[debug]\nlog=0", "debug", "log", "1", "[debug]\nlog=1\n"},
    {"keys before any section stay", "log=3\n", "debug", "log", "1",
     "log=3\n[debug]\nlog=1\n"},
};

TEST_F(IniTest, WritesAsThePlatformDoes) {
  for (const WriteCase& c : kWriteCases) {
    // Rows with a null "before" need a folder without a file; removing a file that does not exist
    // is no error.
    std::filesystem::remove(dir.file());
    if (c.before != nullptr) {
      dir.Write(c.before);
    }
    // Removing something that is not there also counts as success, even when there is no file.
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value)) << c.name;
    if (c.after == nullptr) {
      EXPECT_FALSE(dir.Exists()) << c.name;
    } else {
      EXPECT_EQ(dir.Read(), c.after) << c.name;
    }
    ExpectOnlySettingsFile();
  }
}

TEST_F(IniTest, WrittenValuesReadBack) {
  EXPECT_TRUE(WriteProfileString("general", "rgbmethod", "-1"));
  // The leading zero must not turn the number octal: "050" reads back as 50, not 40.
  EXPECT_TRUE(WriteProfileString("general", "field_threshold", "050"));
  EXPECT_TRUE(WriteProfileString("debug", "log", "1"));
  EXPECT_EQ(Read("general", "rgbmethod"), -1);
  EXPECT_EQ(Read("general", "field_threshold"), 50);
  EXPECT_EQ(Read("debug", "log"), 1);
  EXPECT_TRUE(WriteProfileString("debug", "log", nullptr));
  EXPECT_EQ(Read("debug", "log"), -99);
  // Removing a key from one section leaves the keys of the other readable.
  EXPECT_EQ(Read("general", "rgbmethod"), -1);
}

// Each text would change the structure of the file. The key "a=b" would read back as key "a" with
// value "b=1", a leading ";" would make the line a comment, a leading "[" would make it look like
// a header, and "1\n[x]" would start a new section.
TEST_F(IniTest, RefusesTextsThatWouldReadBackAsSomethingElse) {
  const std::string before = "[debug]\nlog=1\n";
  dir.Write(before);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {nullptr, "log", "1"},     {"", "log", "1"},       {"de]bug", "log", "1"},
      {"de\nbug", "log", "1"},   {"debug", "", "1"},     {"debug", "a=b", "1"},
      {"debug", "[x", "1"},      {"debug", ";x", "1"},   {"debug", "lo\rg", "1"},
      {"debug", "log", "1\n[x]"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value))
        << (c.section ? c.section : "(null)") << " " << c.key;
  }
  // One comparison after the loop is enough, since a change made by any of the refused writes
  // would still show here.
  EXPECT_EQ(dir.Read(), before);
}

TEST_F(IniTest, CreatesTheFolderWhenWriting) {
  // Two levels are missing, so creating only the last folder would not be enough.
  const std::filesystem::path nested = dir.root() / "a" / "b";
  TempConfigDir::Point(nested);
  EXPECT_EQ(Read("debug", "log", 2), 2);
  EXPECT_FALSE(std::filesystem::exists(nested));  // reading creates nothing
  EXPECT_TRUE(WriteProfileString("debug", "log", "1"));
  EXPECT_EQ(Read("debug", "log", 2), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(nested / "vintrels.ini"));
}

TEST_F(IniTest, FailedWriteLeavesNothingBehind) {
  // The settings folder is a file: no folder can be made there.
  const std::filesystem::path blocker = dir.root() / "blocker";
  { std::ofstream(blocker) << "x"; }
  TempConfigDir::Point(blocker);
  EXPECT_FALSE(WriteProfileString("debug", "log", "1"));
  TempConfigDir::Point(dir.root());
  // ExpectOnlySettingsFile does not fit here because the blocker itself has to remain; anything
  // beside it would be a leftover of the failed write.
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    EXPECT_EQ(entry.path().filename(), "blocker");
  }
}

TEST_F(IniTest, ReplacingKeepsTheFileMode) {
  dir.Write("[debug]\nlog=0\n");
  // Mode 0640 differs from the 0644 or 0600 a new file usually gets, so replacing the file without
  // carrying its mode over would show.
  std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
  EXPECT_TRUE(WriteProfileString("debug", "log", "1"));
  EXPECT_EQ(std::filesystem::status(dir.file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// The variables are restored by hand: the fixture only owns VINTRELS_CONFIG_DIR.
class SettingsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VINTRELS_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv can invalidate the pointer from getenv. The
      // flag tells an unset variable from an empty one, so TearDown can restore either exactly.
      saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.set) {
        ::setenv(s.name, s.value.c_str(), 1);
      } else {
        ::unsetenv(s.name);
      }
    }
  }
  // On failure the length is 0 and the buffer an empty string, so callers see "" when there is no
  // path.
  static std::string Path() {
    char buffer[4096];
    const std::size_t length = SettingsFilePath(buffer, sizeof buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
  }

 private:
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// Every step takes away the strongest source still in force. VINTRELS_CONFIG_DIR is the folder
// itself, XDG_CONFIG_HOME gets "vintrels" added and HOME gets ".config/vintrels". An empty
// variable counts as unset, and a slash at the end is not doubled.
TEST_F(SettingsPathTest, FolderComesFromTheEnvironmentInOrder) {
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  ::setenv("VINTRELS_CONFIG_DIR", "/own/dir/", 1);
  EXPECT_EQ(Path(), "/own/dir/vintrels.ini");
  ::setenv("VINTRELS_CONFIG_DIR", "", 1);
  EXPECT_EQ(Path(), "/xdg/vintrels/vintrels.ini");
  ::unsetenv("VINTRELS_CONFIG_DIR");
  EXPECT_EQ(Path(), "/xdg/vintrels/vintrels.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/xdg", 1);  // relative values are ignored
  EXPECT_EQ(Path(), "/home/u/.config/vintrels/vintrels.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Path(), "/home/u/.config/vintrels/vintrels.ini");
  ::unsetenv("HOME");
  EXPECT_EQ(Path(), "");
  // Without any folder, reads fall back to the default and writes fail.
  EXPECT_EQ(ReadProfileInt("debug", "log", 6), 6);
  EXPECT_FALSE(WriteProfileString("debug", "log", "1"));
}

TEST_F(SettingsPathTest, PathThatDoesNotFitIsNotCut) {
  ::setenv("VINTRELS_CONFIG_DIR", "/own", 1);
  char buffer[18];  // "/own/vintrels.ini" needs 18 with its terminator
  EXPECT_EQ(SettingsFilePath(buffer, sizeof buffer), 17u);
  // The old text shows that a failed call empties the buffer: 17 bytes hold the 17 characters but
  // not the terminator.
  char small[17] = "untouched";
  EXPECT_EQ(SettingsFilePath(small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(SettingsFilePath(nullptr, 100), 0u);
}

}  // namespace
}  // namespace vintrels::platform

#endif  // !_WIN32
