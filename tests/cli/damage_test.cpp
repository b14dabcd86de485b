// Damaged AVI files and frames, and uncompressed AVI input, through the built program: the
// fixtures are files the tool writes, cut, stripped of their index or given lying sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/files/avi_writer.h"
#include "cli/files/byte_order.h"
#include "cli/files/frames.h"
#include "cli/files/y4m.h"
#include "cli/session/codec_session.h"
#include "cli/support/avi_shapes.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::SmoothBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

// Drives the built program through encode, decode, info and verify on files in a temporary
// directory, and compares exit codes, messages and output bytes. The damage tests first call
// Encode, which leaves a sound AVI in file and its decoded form in whole; they then alter a copy
// and expect a prefix of whole back. The uncompressed tests build their own AVI with the writer
// and keep the packed rows that should return. Damage that still leaves something to report gives
// status 3, --keep-going turns that into 0, and --strict into 1.
constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 12;
constexpr int kExitDamaged = 3;

// Sets just the size and leaves the other fields at their defaults. FirstFrames uses the length of
// this header's line to find the first frame in decoded output, so decode must write a line of the
// same length.
Y4mHeader TestHeader() {
  Y4mHeader header;
  header.width = kWidth;
  header.height = kHeight;
  return header;
}

// Builds the stream as one header line, then for each frame a 6-byte mark and the planar samples.
// At 64x32 with two bytes a pixel that is 4,096 bytes of samples, or 4,102 with the mark.
Bytes MakeY4m(int frames) {
  const std::string line = Y4mHeaderLine(TestHeader());
  Bytes out(line.begin(), line.end());
  for (int f = 0; f < frames; ++f) {
    const Bytes yuy2 = SmoothBytes(kWidth, kHeight, 2, f, 5);
    Bytes planes(yuy2.size());
    Yuy2ToPlanar(yuy2.data(), planes.data(), kWidth, kHeight);
    const char* mark = "FRAME\n";
    // The length 6 leaves out the literal's terminating null, which is not part of the stream.
    out.insert(out.end(), mark, mark + 6);
    out.insert(out.end(), planes.begin(), planes.end());
  }
  return out;
}

// Where the tool's file keeps its frames, read by the reader itself.
std::vector<AviFrameEntry> FramesOf(const Bytes& file) {
  // EXPECT is used because the gtest ASSERT macros return without a value and so cannot stand in a
  // function that returns one. A failed open is recorded and the caller goes on with whatever
  // entries there are.
  AviFile avi;
  EXPECT_TRUE(OpenAviBytes(file.data(), file.size(), "a.avi", avi).ok());
  return avi.frames;
}

// Renames every chunk id `from` to `to` (the tool's files hold no frame bytes that spell one).
Bytes Rename(Bytes file, const char (&from)[5], const char (&to)[5]) {
  // Both ids are four characters by their array type, so no offset or size in the file changes.
  // Writing the bound as i + 4 keeps a file shorter than four bytes from wrapping the unsigned
  // size.
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (std::memcmp(&file[i], from, 4) == 0) std::memcpy(&file[i], to, 4);
  }
  return file;
}

// Gtest builds a new fixture for each test, so directory, config and bytes are not shared between
// tests. Encode has to run before file, whole or FirstFrames are used.
class Damage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }

  // Points the program at the test's own config directory, which SetUp creates empty.
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
  }

  std::string F(const std::string& name) { return dir.File(name); }

  // The tool's file of kFrames frames, and its frames decoded as y4m.
  void Encode(int frames = kFrames) {
    // The reference is the tool's own decode of the sound file, not the y4m put in. The damage
    // tests therefore compare damaged against undamaged decoding.
    WriteFileBytes(F("in.y4m"), MakeY4m(frames));
    RunResult r = Run({"encode", "-q", F("in.y4m"), F("a.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    file = ReadFileBytes(F("a.avi"));
    r = Run({"decode", "-q", F("a.avi"), F("whole.y4m")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    whole = ReadFileBytes(F("whole.y4m"));
  }

  // The y4m of the first `frames` frames of the whole decode.
  Bytes FirstFrames(std::size_t frames) const {
    // Frames have a fixed size, so a prefix is plain arithmetic: five frames end 5 * 4,102 =
    // 20,510 bytes after the header line. The count must not exceed the frames in whole; zero
    // gives the header line alone.
    const std::size_t header = Y4mHeaderLine(TestHeader()).size();
    const std::size_t frameBytes = 6 + 2 * kWidth * kHeight;
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header + frames * frameBytes));
  }

  TempDir dir;
  std::string config;
  Bytes file, whole;
};

// --- a file cut short --------------------------------------------------------------------

TEST_F(Damage, ACutFileDecodesTheFramesBeforeTheCut) {
  Encode();
  const std::vector<AviFrameEntry> frames = FramesOf(file);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  // From inside the first frame's chunk to the end, at many lengths.
  for (std::size_t cut = frames[0].offset - 4; cut < file.size(); cut += 97) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFileBytes(F("cut.avi"), Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    std::size_t complete = 0;
    while (complete < frames.size() && frames[complete].offset + frames[complete].size <= cut) {
      ++complete;
    }
    RunResult r = Run({"decode", "-q", "-y", F("cut.avi"), F("back.y4m")});
    EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
    EXPECT_NE(r.err.find("cut.avi is damaged from byte "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(complete) + (complete == 1 ? " frame read" : " frames read")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), FirstFrames(complete));
    if (::testing::Test::HasFailure()) return;
  }
  // --keep-going takes the same as success; --strict refuses as before.
  WriteFileBytes(F("cut.avi"), Bytes(file.begin(), file.end() - 300));
  RunResult going = Run({"decode", "-q", "-y", "--keep-going", F("cut.avi"), F("back.y4m")});
  EXPECT_EQ(going.exitCode, 0) << going.err;
  EXPECT_NE(going.err.find("is damaged"), std::string::npos) << going.err;
  RunResult strict = Run({"decode", "-q", "-y", "--strict", F("cut.avi"), F("strict.y4m")});
  EXPECT_EQ(strict.exitCode, 3);
  EXPECT_NE(strict.err.find("is truncated"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(F("strict.y4m")));
}

TEST_F(Damage, InfoDescribesACutFileAndSaysWhereTheDamageIs) {
  Encode();
  const std::vector<AviFrameEntry> frames = FramesOf(file);
  const std::size_t cut = frames[5].offset + 10;  // inside frame 5
  WriteFileBytes(F("cut.avi"), Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
  RunResult r = Run({"info", F("cut.avi")});
  EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
  EXPECT_NE(r.out.find("5 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("damage        from byte " + std::to_string(frames[5].offset - 8) +
                       " on: the file ends inside chunk '00dc'"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("5 frames read of the 12 its headers announce"), std::string::npos) << r.out;
  RunResult strict = Run({"info", "--strict", F("cut.avi")});
  EXPECT_EQ(strict.exitCode, 3);
  EXPECT_NE(strict.err.find("is truncated"), std::string::npos) << strict.err;
}

// --- indexes removed, chunk sizes that lie -------------------------------------------------

TEST_F(Damage, IndexRemovedAndChunkSizesThatLie) {
  Encode();
  const std::vector<AviFrameEntry> frames = FramesOf(file);
  // Without its indexes the file is whole: its frames are found by walking the lists.
  const Bytes noIndex = Rename(Rename(Rename(file, "indx", "JUNK"), "ix00", "JUNK"), "idx1", "JUNK");
  WriteFileBytes(F("noindex.avi"), noIndex);
  RunResult r = Run({"decode", "-q", "-y", F("noindex.avi"), F("back.y4m")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), whole);

  struct Case {
    const char* name;
    const Bytes* base;
    std::uint32_t size;     // the lie told in frame 4's chunk header
    std::size_t frames;     // decoded
    bool damagedFrame;      // frame 4 is decoded with pixels missing
  };
  const std::uint32_t real = frames[4].size;
  const Case cases[] = {
      // The index has the right size, which is taken; every frame decodes.
      {"indexed, too large", &file, 0x7FFFFFF0u, kFrames, false},
      {"indexed, too small", &file, real / 2, kFrames, false},
      // Walking the list: it ends at the lie (past the list), or finds frame 4 short and then
      // no chunk where the lie points.
      {"walked, too large", &noIndex, 0x7FFFFFF0u, 4, false},
      {"walked, too small", &noIndex, real / 2 & ~1u, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes lying = *c.base;
    Put32(&lying[frames[4].offset - 4], c.size);
    WriteFileBytes(F("lying.avi"), lying);
    r = Run({"decode", "-q", "-y", F("lying.avi"), F("back.y4m")});
    EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
    // Where the walk lands after a short lie is where the damage shows.
    const std::uint64_t damageAt = c.damagedFrame ? frames[4].offset + c.size : frames[4].offset - 8;
    EXPECT_NE(r.err.find("is damaged from byte " + std::to_string(damageAt) + " on"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("frame 4 is damaged") != std::string::npos, c.damagedFrame) << r.err;
    const Bytes back = ReadFileBytes(F("back.y4m"));
    const Bytes expected = FirstFrames(c.frames);
    ASSERT_EQ(back.size(), expected.size());
    if (!c.damagedFrame) {
      EXPECT_EQ(back, expected);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end() - (c.damagedFrame ? 6 + 2 * kWidth * kHeight : 0),
                           back.begin()));
    EXPECT_EQ(Run({"decode", "-q", "-y", "--strict", F("lying.avi"), F("strict.y4m")}).exitCode, 3);
  }
}

// --- damaged frames ----------------------------------------------------------------------

// The tool's frames, rewritten with frame 2 cut to half its bytes: the file is sound, the
// frame is not.
TEST_F(Damage, AFrameWhoseCodesRunOutIsReported) {
  Encode(4);
  AviFile avi;
  ASSERT_TRUE(OpenAviBytes(file.data(), file.size(), "a.avi", avi).ok());
  std::vector<Bytes> frames(avi.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(ReadAviFrame(avi, i, frames[i]).ok());
  frames[2].resize(frames[2].size() / 2 & ~std::size_t{3});
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(F("short.avi"), true, {}, output).ok());
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, avi.info).ok());
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size())).ok());
  }
  ASSERT_TRUE(FinishAvi(writer).ok());
  ASSERT_TRUE(CommitOutput(output).ok());

  RunResult r = Run({"decode", "-q", "-y", F("short.avi"), F("back.y4m")});
  EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
  EXPECT_NE(r.err.find("frame 2 is damaged: its codes end "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("of its 2,048 pixels have no codes in the file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("frame 1 is"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 frame of 4 decoded with pixels missing"), std::string::npos) << r.err;
  // Every frame is there, the damaged one as far as its codes go.
  const Bytes back = ReadFileBytes(F("back.y4m"));
  ASSERT_EQ(back.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(FirstFrames(2).size()),
                         back.begin()));
  RunResult going = Run({"decode", "-q", "-y", "--keep-going", F("short.avi"), F("back.y4m")});
  EXPECT_EQ(going.exitCode, 0) << going.err;
  EXPECT_NE(going.err.find("frame 2 is damaged"), std::string::npos) << going.err;
  RunResult strict = Run({"decode", "-q", "-y", "--strict", F("short.avi"), F("strict.y4m")});
  EXPECT_EQ(strict.exitCode, 3);
  EXPECT_NE(strict.err.find("frame 2 is damaged"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(F("strict.y4m")));
}

// A frame of 2 bytes, shorter than its raw first word, decodes as if zero bits followed them,
// as every cut frame does: the same file whatever the workers' decoders held before, at -j 1
// and -j 8, and the file whose frame holds those bytes followed by zeros.
TEST_F(Damage, AFrameShorterThanAWordDecodesAsIfZerosFollowed) {
  Encode(8);
  AviFile avi;
  ASSERT_TRUE(OpenAviBytes(file.data(), file.size(), "a.avi", avi).ok());
  std::vector<Bytes> frames(avi.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(ReadAviFrame(avi, i, frames[i]).ok());
  auto write = [&](const std::string& name, const std::vector<Bytes>& content) {
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput(F(name), true, {}, output).ok());
    AviWriter writer;
    ASSERT_TRUE(BeginAvi(writer, output, avi.info).ok());
    for (const Bytes& frame : content) {
      ASSERT_TRUE(
          AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size())).ok());
    }
    ASSERT_TRUE(FinishAvi(writer).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
  };
  frames[6].resize(2);
  write("short.avi", frames);
  frames[6].resize(8, 0);
  write("followed.avi", frames);

  RunResult r = Run({"decode", "-q", "-j", "1", F("followed.avi"), F("followed.y4m")});
  const Bytes expected = ReadFileBytes(F("followed.y4m"));
  ASSERT_EQ(expected.size(), whole.size());
  for (const char* threads : {"1", "8", "8"}) {
    SCOPED_TRACE(threads);
    r = Run({"decode", "-q", "-y", "-j", threads, F("short.avi"), F("back.y4m")});
    EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
    EXPECT_NE(r.err.find("frame 6 is damaged: its codes end 2,048 pixels before"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ReadFileBytes(F("back.y4m")) == expected);
  }
}

// A small file whose headers claim huge frames is refused before anything is allocated.
TEST_F(Damage, FrameSizesTheFileCannotHoldAreRefused) {
  Encode(4);
  Bytes huge = file;
  // Finds the format chunk's id. Its data starts 8 bytes later with the four-byte biSize, which
  // puts the width at 12 and the height at 16 from the id.
  const auto strf = std::search(huge.begin(), huge.end(), "strf", "strf" + 4) - huge.begin();
  Put32(&huge[static_cast<std::size_t>(strf) + 12], 2048);
  Put32(&huge[static_cast<std::size_t>(strf) + 16], 2048);
  WriteFileBytes(F("huge.avi"), huge);
  RunResult r = Run({"decode", "-q", "-y", F("huge.avi"), F("huge.y4m")});
  // This is refused with status 1 even without --strict, and no output file may appear.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot hold frames of 2048x2048: a complete coded frame of that size "
                       "takes at least 1,048,579 bytes"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(F("huge.y4m")));
  // Unlike decode, info still describes such a file, and reports the mismatch as damage with
  // status 3.
  RunResult info = Run({"info", F("huge.avi")});
  EXPECT_EQ(info.exitCode, kExitDamaged);
  EXPECT_NE(info.out.find("damage        "), std::string::npos) << info.out;
}

// --- uncompressed AVI input --------------------------------------------------------------

struct RawAviCase {
  const char* name;
  PixelFormat format;  // the stream's pixels
  bool topDown;        // RGB rows top line first (a negative height)
  bool dbChunks;       // '00db' rather than '00dc'
  // The --raw layout whose bytes match the source pixels, so that the decoded file can be compared
  // directly.
  const char* decodeAs;
};

// Takes the directory, Run and the skip from Damage, and GetParam from the gtest interface.
class UncompressedAvi : public Damage, public ::testing::WithParamInterface<RawAviCase> {};

// Writes an uncompressed AVI of `count` frames, those of `dropped` as empty chunks (as capture
// programs write a frame they lost); answers the frames' rows top line first, packed, as
// `decode --raw` writes them, a dropped frame repeating the one before.
Bytes WriteUncompressed(const std::string& path, const RawAviCase& c, int count,
                        const std::vector<int>& dropped = {}) {
  const FrameLayout layout{c.format, 30, 7};
  BITMAPINFOHEADER header = RawBitmapHeader(layout);
  if (c.topDown) header.biHeight = -header.biHeight;
  AviVideoInfo info;
  info.format.resize(sizeof header);
  std::memcpy(info.format.data(), &header, sizeof header);
  info.rate = 30000;
  info.scale = 1001;
  info.width = layout.width;
  info.height = layout.height;
  PendingOutput output;
  EXPECT_TRUE(CreatePendingOutput(path, true, {}, output).ok());
  AviWriter writer;
  EXPECT_TRUE(BeginAvi(writer, output, info).ok());
  const std::size_t row = BitmapRowBytes(layout), used = PackedRowBytes(layout);
  const bool bottomUp = !IsYuv(c.format) && !c.topDown;
  Bytes packed;
  Bytes bitmap;
  for (int f = 0; f < count; ++f) {
    if (std::find(dropped.begin(), dropped.end(), f) != dropped.end()) {
      EXPECT_TRUE(AppendAviFrame(writer, nullptr, 0).ok());
    } else {
      bitmap = SmoothBytes(static_cast<int>(row), layout.height, 1, f, 9);
      EXPECT_TRUE(
          AppendAviFrame(writer, bitmap.data(), static_cast<std::uint32_t>(bitmap.size())).ok());
    }
    for (int r = 0; r < layout.height; ++r) {
      const std::size_t from = static_cast<std::size_t>(bottomUp ? layout.height - 1 - r : r) * row;
      packed.insert(packed.end(), bitmap.begin() + static_cast<std::ptrdiff_t>(from),
                    bitmap.begin() + static_cast<std::ptrdiff_t>(from + used));
    }
  }
  EXPECT_TRUE(FinishAvi(writer).ok());
  EXPECT_TRUE(CommitOutput(output).ok());
  if (c.dbChunks) WriteFileBytes(path, Rename(ReadFileBytes(path), "00dc", "00db"));
  return packed;
}

TEST_P(UncompressedAvi, EncodesTheFramesExactly) {
  const RawAviCase& c = GetParam();
  const Bytes expected = WriteUncompressed(F("capture.avi"), c, 5);
  RunResult r = Run({"encode", "-q", F("capture.avi"), F("coded.avi")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Run({"decode", "-q", "--raw", c.decodeAs, F("coded.avi"), F("back.raw")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compares whole files, so row order, padding and pixel values must all survive the round trip.
  EXPECT_EQ(ReadFileBytes(F("back.raw")), expected);
  RunResult info = Run({"info", F("coded.avi")});
  EXPECT_NE(info.out.find("30x7, 5 frames"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("30000/1001"), std::string::npos) << info.out;
  // Verify is given the uncompressed capture itself, not the coded file.
  RunResult verify = Run({"verify", F("capture.avi")});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_NE(verify.out.find("bit-exact"), std::string::npos) << verify.out;
}

// Covers both row orders for each RGB format and both chunk ids. The last argument names each test
// after its case; gtest needs these names to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Layouts, UncompressedAvi,
    ::testing::Values(RawAviCase{"Yuy2", PixelFormat::Yuy2, false, true, "yuy2"},
                      RawAviCase{"Uyvy", PixelFormat::Uyvy, false, false, "uyvy"},
                      RawAviCase{"Rgb24BottomUp", PixelFormat::Bgr24, false, true, "bgr24"},
                      RawAviCase{"Rgb24TopDown", PixelFormat::Bgr24, true, false, "bgr24"},
                      RawAviCase{"Rgb32BottomUp", PixelFormat::Bgra, false, true, "bgra"},
                      RawAviCase{"Rgb32TopDown", PixelFormat::Bgra, true, true, "bgra"}),
    [](const ::testing::TestParamInfo<RawAviCase>& info) { return std::string(info.param.name); });

TEST_F(Damage, ACutUncompressedAviEncodesTheFramesBeforeTheCut) {
  const RawAviCase c{"Rgb24", PixelFormat::Bgr24, false, true, "bgr24"};
  const Bytes expected = WriteUncompressed(F("capture.avi"), c, 6);
  const Bytes capture = ReadFileBytes(F("capture.avi"));
  const std::vector<AviFrameEntry> frames = FramesOf(capture);
  WriteFileBytes(F("cut.avi"),
                 Bytes(capture.begin(), capture.begin() + static_cast<std::ptrdiff_t>(frames[4].offset + 9)));
  RunResult r = Run({"encode", "-q", F("cut.avi"), F("coded.avi")});
  EXPECT_EQ(r.exitCode, kExitDamaged) << r.err;
  EXPECT_NE(r.err.find("4 frames read of the 6 its headers announce"), std::string::npos) << r.err;
  r = Run({"decode", "-q", "--raw", "bgr24", F("coded.avi"), F("back.raw")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(F("back.raw")), Bytes(expected.begin(), expected.begin() + 4 * 90 * 7));
  EXPECT_EQ(Run({"encode", "-q", "-y", "--keep-going", F("cut.avi"), F("coded.avi")}).exitCode, 0);
  EXPECT_EQ(Run({"encode", "-q", "-y", "--strict", F("cut.avi"), F("coded.avi")}).exitCode, 3);
  // A coded file is no uncompressed input.
  RunResult coded = Run({"encode", "-q", "-y", F("coded.avi"), F("again.avi")});
  EXPECT_EQ(coded.exitCode, 1);
  EXPECT_NE(coded.err.find("is coded already (a RGB stream of this codec): vintrels decode gives"),
            std::string::npos)
      << coded.err;
}

// A dropped frame repeats the one before, in encode as in decode, and every frame after it
// is kept; the summaries say how many were dropped.
TEST_F(Damage, DroppedFramesOfAnUncompressedAviRepeatTheFrameBefore) {
  const RawAviCase c{"Yuy2", PixelFormat::Yuy2, false, false, "yuy2"};
  struct Drops {
    std::vector<int> frames;
    const char* summary;
  };
  for (const Drops& d : {Drops{{4}, "1 dropped frame (an empty chunk in "},
                         Drops{{2, 7}, "2 dropped frames (empty chunks in "},
                         Drops{{8, 9}, "2 dropped frames (empty chunks in "}}) {
    SCOPED_TRACE(d.summary + std::to_string(d.frames.front()));
    const Bytes expected = WriteUncompressed(F("capture.avi"), c, 10, d.frames);
    ASSERT_EQ(expected.size(), 10u * 2 * 30 * 7);
    for (const char* rule : {"--keep-going", "--strict"}) {
      RunResult r = Run({"encode", "-y", rule, F("capture.avi"), F("coded.avi")});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("10 frames of 30x7"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(d.summary), std::string::npos) << r.err;
      r = Run({"decode", "-q", "-y", "--raw", c.decodeAs, F("coded.avi"), F("back.raw")});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(ReadFileBytes(F("back.raw")), expected);
    }
    RunResult verify = Run({"verify", "-j", "3", F("capture.avi")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("10 frames of 30x7"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find(d.summary), std::string::npos) << verify.out;
  }

  // A coded file with empty chunks (as a host writes the frames it dropped): decode repeats
  // the frame before and says so.
  const Bytes coded = ReadFileBytes(F("coded.avi"));
  AviFile avi;
  ASSERT_TRUE(OpenAviBytes(coded.data(), coded.size(), "coded.avi", avi).ok());
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(F("drops.avi"), true, {}, output).ok());
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, avi.info).ok());
  for (std::size_t i = 0; i < avi.frames.size(); ++i) {
    Bytes frame;
    ASSERT_TRUE(ReadAviFrame(avi, i, frame).ok());
    if (i == 3) frame.clear();
    ASSERT_TRUE(AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size())).ok());
  }
  ASSERT_TRUE(FinishAvi(writer).ok());
  ASSERT_TRUE(CommitOutput(output).ok());
  RunResult r = Run({"decode", "-y", "--raw", c.decodeAs, F("drops.avi"), F("drops.raw")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("10 frames of 30x7"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 dropped frame (an empty chunk in "), std::string::npos) << r.err;
  const Bytes back = ReadFileBytes(F("back.raw")), drops = ReadFileBytes(F("drops.raw"));
  const std::size_t frameBytes = 2 * 30 * 7;
  ASSERT_EQ(drops.size(), back.size());
  Bytes repeated = back;
  std::copy_n(back.begin() + 2 * frameBytes, frameBytes, repeated.begin() + 3 * frameBytes);
  EXPECT_EQ(drops, repeated);
}

// Hostile shapes through every command that reads an AVI file: lists nested 40,000 deep (a
// stack overflow once) and a super index naming one standard index 2,048 times (a million
// frames listed by a 20 kB file) are read as what they hold, damage told.
TEST_F(Damage, DeepListsAndIndexBombsAreReadAsWhatTheyHold) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> program;
    bool damaged;
  };
  for (const Case& c :
       {Case{"deep", {0, 0, 9, 0, 3, 0x3F, 0x9C, 0, 17, 0, 4, 0, 3, 0}, false},
        Case{"bomb", {6, 14, 0xF4, 1, 5, 6, 0xFF, 7}, true}}) {
    SCOPED_TRACE(c.name);
    const testing::AviShape shape = testing::BuildAviShape(c.program);
    WriteFileBytes(F("shape.avi"), shape.file);
    const std::string frames = std::to_string(shape.frames.size()) + " frame";
    RunResult info = Run({"info", F("shape.avi")});
    EXPECT_TRUE(info.exitCode == 0 || info.exitCode == kExitDamaged) << info.exitCode << info.err;
    EXPECT_NE(info.out.find(frames), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("damage        ") != std::string::npos, c.damaged) << info.out;
    for (const char* command : {"decode", "encode"}) {
      RunResult r = Run({command, "-q", "-y", F("shape.avi"),
                         F(std::string(command) == "decode" ? "out.y4m" : "out.avi")});
      // The frames are no pictures: refused with a message, never a crash.
      EXPECT_TRUE(r.exitCode == 1 || r.exitCode == kExitDamaged) << r.exitCode << r.err;
      EXPECT_NE(r.err.find("vintrels " + std::string(command) + ": "), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace vintrels::cli
