/*
 * Checks the AVI writer and reader against each other, against a separate walk of the raw bytes,
 * and against files assembled by hand that the writer would not produce. Written files go through
 * WriteAvi, or through the same calls spelled out in a test: create the pending output, begin,
 * append, finish, commit. Walk and WalkList then read the layout without the reader, so that an
 * error shared by both sides still shows. Truncated, damaged and oddly nested files go to
 * OpenAviBytes from memory, in its default strict mode and in the recovering one. Random contents
 * come from fixed seeds, so each run sees the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"
#include "cli/files/avi_writer.h"
#include "cli/files/byte_order.h"
#include "cli/support/avi_shapes.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

using testing::AviShape;
using testing::BuildAviShape;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

// A stream format with valid size, width, height and compression fields and random bytes
// elsewhere, so that comparing it after a round trip shows any changed byte. The size must be at
// least 20, since the last field is written at bytes 16 to 19; callers pass 40, 49 or the default.
Bytes SampleFormat(std::uint32_t size = 232) {
  Bytes format = RandomBytes(size, 7);
  Put32(format.data(), size);
  Put32(format.data() + 4, 64);   // width
  Put32(format.data() + 8, 48);   // height
  Put32(format.data() + 16, Fourcc("QVNT"));
  return format;
}

// The smallest description the writer tests start from. The rate is a fraction, 30000/1001, so a
// reader that mixed up rate and scale or rounded them would fail the comparison in the round trip.
// Stream data and properties are left for a test to add.
AviVideoInfo SampleInfo() {
  AviVideoInfo info;
  info.format = SampleFormat();
  info.handler = Fourcc("QVNT");
  info.rate = 30000;
  info.scale = 1001;
  info.width = 64;
  info.height = 48;
  return info;
}

// Each frame gets its own seed, 100 plus its position, so two frames of the same size still differ
// and a swapped or repeated frame is noticed. A size of 0 gives an empty frame, which the tests
// count as a frame like the others.
std::vector<Bytes> MakeFrames(const std::vector<std::uint32_t>& sizes) {
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    frames.push_back(RandomBytes(sizes[i], static_cast<std::uint32_t>(100 + i)));
  }
  return frames;
}

// Writes a complete file in the order the writer needs. An ASSERT in here returns from this
// function only: the calling test is marked failed but runs on, so a later failure to open the
// file may just be the consequence of one reported here.
void WriteAvi(const std::string& path, const AviVideoInfo& info, const std::vector<Bytes>& frames,
              const AviLimits& limits, const Bytes& closing = {}) {
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(path, true, {}, output).ok());
  AviWriter writer;
  Status status = BeginAvi(writer, output, info, limits);
  ASSERT_TRUE(status.ok()) << status.error;
  for (const Bytes& frame : frames) {
    status = AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size()));
    ASSERT_TRUE(status.ok()) << status.error;
  }
  // Queued after the last frame and before FinishAvi, which is what writes the closing chunks out.
  if (!closing.empty()) writer.closingChunks.push_back({kToolChunk, closing});
  status = FinishAvi(writer);
  ASSERT_TRUE(status.ok()) << status.error;
  ASSERT_TRUE(CommitOutput(output).ok());
}

// Compares count first, then contents, so the index into the expected frames stays in range. It
// reads through the AviFile itself and thereby tests the offsets and sizes the reader found, not
// only the list of them.
void ExpectFrames(AviFile& avi, const std::vector<Bytes>& frames) {
  ASSERT_EQ(avi.frames.size(), frames.size());
  Bytes data;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Status status = ReadAviFrame(avi, i, data);
    ASSERT_TRUE(status.ok()) << status.error;
    ASSERT_EQ(data, frames[i]) << "frame " << i;
  }
}

// What a top-level walk of the written file finds.
struct Layout {
  // One form type per RIFF in file order: the round trip expects kAvi first and kAvix for those
  // that follow.
  std::vector<std::uint32_t> riffForms;
  // The size fields as stored, without the 8 bytes of id and size in front; add 8 to compare with
  // a limit on the whole RIFF.
  std::vector<std::uint64_t> riffSizes;
  // The three frame counts come from different headers and need not agree: this one covers the
  // frames listed in idx1, while the stream length and the OpenDML count cover the whole file.
  std::uint32_t mainHeaderFrames = 0;
  std::uint32_t streamLength = 0;
  std::uint32_t odmlFrames = 0;
  std::uint32_t oldIndexEntries = 0;
  // Starts true and is only ever cleared, so it also holds for a file whose idx1 is empty or
  // absent.
  bool oldIndexAllKeyFrames = true;
  std::uint32_t standardIndexes = 0;
  Bytes strf, strd;
};

// Descends into nested lists and notes the chunks it knows, skipping the rest by size. Later
// chunks of the same kind overwrite earlier ones, so with more than one stream the last strh and
// strf would win; the tests only walk files with a single video stream.
void WalkList(const Bytes& file, std::size_t begin, std::size_t end, Layout& layout) {
  std::size_t p = begin;
  while (p + 8 <= end) {
    std::uint32_t id = Get32(&file[p]);
    std::uint32_t size = Get32(&file[p + 4]);
    // Must hold before any field is read, as the recursion and the copies below trust the size. It
    // ends just this level of the walk; the caller continues after the bad list.
    ASSERT_LE(p + 8 + size, end);
    const std::uint8_t* data = &file[p + 8];
    if (id == kList) {
      // Skips 12 bytes, the list's id, size and type, to reach its first child. The end comes from
      // the list's own size, so a child that overruns its list fails the check above even when it
      // still fits the file.
      WalkList(file, p + 12, p + 8 + size, layout);
    } else if (id == kAvih) {
      layout.mainHeaderFrames = Get32(data + 16);
    } else if (id == kStrh) {
      layout.streamLength = Get32(data + 32);
    } else if (id == kStrf) {
      layout.strf.assign(data, data + size);
    } else if (id == kStrd) {
      layout.strd.assign(data, data + size);
    } else if (id == kDmlh) {
      layout.odmlFrames = Get32(data);
    } else if (id == kIdx1) {
      layout.oldIndexEntries = size / 16;
      for (std::uint32_t i = 0; i < size / 16; ++i) {
        // Compares the whole flags word, so an entry with further flags beside the key-frame one
        // also counts as a mismatch.
        if (Get32(data + 16 * i + 4) != kKeyFrameFlag) layout.oldIndexAllKeyFrames = false;
      }
    } else if (id == kStandardIndexChunk) {
      ++layout.standardIndexes;
    }
    // Chunks start on even offsets, but the stored size leaves out the pad byte. A 5-byte chunk
    // takes 8 + 5 + 1 = 14 bytes.
    p += 8 + size + (size & 1);
  }
}

// Steps from RIFF to RIFF by their sizes. The final comparison requires them to fill the file
// exactly, with no stray bytes between or behind them.
Layout Walk(const Bytes& file) {
  Layout layout;
  std::size_t p = 0;
  while (p + 12 <= file.size()) {
    EXPECT_EQ(Get32(&file[p]), kRiff);
    std::uint32_t size = Get32(&file[p + 4]);
    layout.riffForms.push_back(Get32(&file[p + 8]));
    layout.riffSizes.push_back(size);
    WalkList(file, p + 12, p + 8 + size, layout);
    p += 8 + size + (size & 1);
  }
  EXPECT_EQ(p, file.size());
  return layout;
}

struct WriterCase {
  const char* name;
  std::vector<std::uint32_t> sizes;
  AviLimits limits;
  int minRiffs;  // the headers' size decides the exact count
};

// Makes the small limits that force several RIFFs or indexes out of a few kilobytes. The product
// of frames per index and super index entries bounds how many frames a stream can hold, so tests
// with small indexes must keep it above their frame count. The checkpoint interval keeps its
// default.
AviLimits Limits(std::uint64_t riffBytes, std::uint32_t firstRiffFrames,
                 std::uint32_t framesPerIndex, std::uint32_t superIndexEntries = 64) {
  AviLimits limits;
  limits.riffBytes = riffBytes;
  limits.firstRiffFrames = firstRiffFrames;
  limits.framesPerIndex = framesPerIndex;
  limits.superIndexEntries = superIndexEntries;
  return limits;
}

// Sizes that repeat every seven frames, from the base up to base + 6 * step. Sizes(60, 900, 13)
// runs 900, 913, up to 978 and starts over, which mixes odd and even chunks.
std::vector<std::uint32_t> Sizes(std::size_t count, std::uint32_t base, std::uint32_t step) {
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(base + static_cast<std::uint32_t>(i % 7) * step);
  return sizes;
}

class AviWriterRoundTrip : public ::testing::TestWithParam<WriterCase> {};

// Checks the bytes with Walk first and the reader second, so a failure tells which side is wrong.
// The stream data, properties and closing chunk are there to prove that they survive beside the
// frames, in one RIFF or many.
TEST_P(AviWriterRoundTrip, ReadsBackEveryFrameThroughTheOpenDmlIndex) {
  const WriterCase& c = GetParam();
  TempDir dir;
  AviVideoInfo info = SampleInfo();
  info.streamData = FieldThresholdRecord(240);
  info.properties = Bytes(36 + 32, 3);
  // The tool's chunk behind the frames, odd-sized: in the last RIFF, padded.
  const Bytes closing = {1, 2, 3, 4, 5};
  std::vector<Bytes> frames = MakeFrames(c.sizes);
  WriteAvi(dir.File("a.avi"), info, frames, c.limits, closing);

  Bytes file = ReadFileBytes(dir.File("a.avi"));
  Layout layout = Walk(file);
  ASSERT_GE(static_cast<int>(layout.riffForms.size()), c.minRiffs);
  std::uint32_t largest = 0;
  for (std::uint32_t size : c.sizes) largest = std::max(largest, size);
  for (std::uint64_t size : layout.riffSizes) {
    // Only applied when the largest frame is small against the limit, since a single oversized
    // frame cannot be split. With 978-byte frames and a limit of 8192, 978 + 48 is below 4096 and
    // the sizes are checked; with 5000-byte frames and a limit of 4096 they are not.
    if (largest + 16 + 8 * 4 < c.limits.riffBytes / 2) {
      EXPECT_LE(size + 8, c.limits.riffBytes);
    }
  }
  EXPECT_EQ(layout.riffForms[0], kAvi);
  for (std::size_t i = 1; i < layout.riffForms.size(); ++i) EXPECT_EQ(layout.riffForms[i], kAvix);
  EXPECT_EQ(layout.strf, info.format);
  EXPECT_EQ(layout.strd, info.streamData);
  EXPECT_EQ(layout.streamLength, frames.size());
  EXPECT_EQ(layout.odmlFrames, frames.size());
  // idx1 lists just the frames the main header counts, whereas the two counts above must cover the
  // frames of every RIFF.
  EXPECT_EQ(layout.oldIndexEntries, layout.mainHeaderFrames);
  EXPECT_TRUE(layout.oldIndexAllKeyFrames);
  if (!frames.empty()) {
    // Each RIFF that holds frames needs at least one standard index of its own; further ones
    // appear when the frames per index run out. ManyStandardIndexes puts 40 frames in groups of 3
    // and so needs at least 14.
    EXPECT_GE(layout.standardIndexes, layout.riffForms.size());
  }

  AviFile avi;
  Status status = OpenAvi(dir.File("a.avi"), avi);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(avi.riffCount, static_cast<int>(layout.riffForms.size()));
  EXPECT_EQ(avi.info.format, info.format);
  EXPECT_EQ(avi.info.rate, 30000u);
  EXPECT_EQ(avi.info.scale, 1001u);
  EXPECT_EQ(avi.info.handler, Fourcc("QVNT"));
  std::int32_t threshold = 0;
  EXPECT_TRUE(ReadFieldThresholdRecord(avi.info.streamData, threshold));
  EXPECT_EQ(threshold, 240);
  EXPECT_EQ(avi.info.properties, info.properties);
  EXPECT_EQ(avi.toolChunk, closing);
  // Without frames there is nothing for an index to list, so the kind of index is left open.
  if (!frames.empty()) {
    EXPECT_EQ(avi.indexKind, AviIndexKind::OpenDml);
  }
  ExpectFrames(avi, frames);
}

// Each case forces one kind of split. SeveralRiffs holds 56,262 bytes of frames, which together
// with their chunk headers cannot fit in six RIFFs of 8192 bytes, hence at least 7.
// FirstRiffByFrameCount stays far below the byte limit but allows 4 of its 10 frames in the first
// RIFF. In FrameLargerThanRiffLimit the large frames stand alone, and the small one between them
// gets a RIFF too.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AviWriterRoundTrip,
    ::testing::Values(
        WriterCase{"OddSizes", {1, 2, 3, 1001, 0, 77}, AviLimits(), 1},
        WriterCase{"NoFrames", {}, AviLimits(), 1},
        WriterCase{"SeveralRiffs", Sizes(60, 900, 13), Limits(8192, 1000, 1000), 7},
        WriterCase{"ManyStandardIndexes", Sizes(40, 11, 3), Limits(1 << 20, 1000, 3), 1},
        WriterCase{"FirstRiffByFrameCount", Sizes(10, 20, 1), Limits(1 << 20, 4, 1000), 2},
        WriterCase{"FrameLargerThanRiffLimit", {5000, 10, 5000}, Limits(4096, 1000, 1000), 3}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// What a killed writer leaves: the file as it stands after any frame (checkpoints every
// frame here), and the same cut inside its last chunk, is read as damaged with every frame
// that is whole in it, in one RIFF and across several.
TEST(AviWriter, AFileLeftMidRunRecoversEveryFrameOnDisk) {
  // The first limit keeps all in one RIFF; the second splits the 9,361 bytes of frames, so the
  // file is also caught after a change of RIFF.
  for (const std::uint64_t riffBytes : {std::uint64_t{1} << 30, std::uint64_t{6000}}) {
    SCOPED_TRACE(riffBytes);
    TempDir dir;
    AviLimits limits = Limits(riffBytes, 1u << 20, 3);
    limits.checkpointInterval = std::chrono::milliseconds(0);
    const std::vector<Bytes> frames = MakeFrames(Sizes(12, 700, 31));
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput(dir.File("a.avi"), true, {}, output).ok());
    AviWriter writer;
    ASSERT_TRUE(BeginAvi(writer, output, SampleInfo(), limits).ok());
    for (std::size_t n = 0; n <= frames.size(); ++n) {
      // Reads the temporary file while the writer still has it open, which works only because a
      // zero checkpoint interval puts the headers and the frames on disk after each append.
      const Bytes onDisk = ReadFileBytes(output.temporary);
      for (const std::size_t cut : {std::size_t{0}, std::size_t{5}}) {
        // Before the first frame, five bytes less would cut into the headers, which the reader
        // cannot recover from.
        if (n == 0 && cut) continue;
        SCOPED_TRACE(::testing::Message() << n << " frames, " << cut << " bytes cut");
        const Bytes part(onDisk.begin(), onDisk.end() - static_cast<std::ptrdiff_t>(cut));
        AviFile avi;
        const Status status =
            OpenAviBytes(part.data(), part.size(), "a.avi", avi, AviDamage::Recover);
        ASSERT_TRUE(status.ok()) << status.error;
        EXPECT_TRUE(avi.damaged());
        // Five bytes are more than a pad byte, so the cut always reaches the data of the last
        // frame, which must then be dropped: after 4 frames the whole file gives 4 and the cut one
        // 3.
        ExpectFrames(avi, std::vector<Bytes>(frames.begin(),
                                             frames.begin() + static_cast<std::ptrdiff_t>(
                                                                  cut && n ? n - 1 : n)));
        // The announced count comes from the headers, which the cut does not touch, so it stays n
        // even when the last frame is lost. The difference is what tells how many frames are
        // missing.
        EXPECT_EQ(AnnouncedAviFrames(avi), n);
      }
      // The round with all frames appended still checks the unfinished file; only then does the
      // loop end, so that FinishAvi starts from a state already tested.
      if (n == frames.size()) break;
      ASSERT_TRUE(AppendAviFrame(writer, frames[n].data(),
                                 static_cast<std::uint32_t>(frames[n].size()))
                      .ok());
    }
    // Finished, the file is whole again.
    ASSERT_TRUE(FinishAvi(writer).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
    AviFile avi;
    ASSERT_TRUE(OpenAvi(dir.File("a.avi"), avi).ok());
    EXPECT_FALSE(avi.damaged());
    ExpectFrames(avi, frames);
  }
}

// A copied audio stream across several RIFFs: its chunks lie where they were appended, and
// its own super index and standard indexes ('ix01') list each of them, in order.
TEST(AviWriter, WritesACopiedStreamWithItsOwnIndexes) {
  TempDir dir;
  const std::string path = dir.File("a.avi");
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(path, true, {}, output).ok());
  AviCopiedStream audio;
  // Only the type is filled in, which is enough for the reader to list the stream; the header must
  // come back byte for byte.
  audio.header = Bytes(56, 0);
  Put32(audio.header.data(), Fourcc("auds"));
  audio.format = RandomBytes(18, 3);
  audio.name = {'a', 0};
  audio.hasName = true;
  audio.chunkId = Fourcc("01wb");
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, SampleInfo(), Limits(4096, 1u << 20, 3), {audio}).ok());
  const std::vector<Bytes> frames = MakeFrames(Sizes(40, 200, 31));
  std::vector<Bytes> sound;
  std::vector<std::uint64_t> framesBefore;
  // Runs one round more than there are frames, so a sound chunk precedes each frame and one
  // follows the last: 41 chunks around 40 frames, where chunk f has f frames before it. Sizes of
  // 101 to 103 bytes mix padded and unpadded chunks.
  for (std::size_t f = 0; f <= frames.size(); ++f) {
    const auto seed = static_cast<std::uint32_t>(f);
    sound.push_back(RandomBytes(101 + seed % 3, seed));
    framesBefore.push_back(f);
    // The 0 selects the first of the copied streams given to BeginAvi, although in the file that
    // stream is number 1, behind the video.
    ASSERT_TRUE(AppendAviChunk(writer, 0, sound.back().data(),
                               static_cast<std::uint32_t>(sound.back().size())).ok());
    if (f < frames.size()) {
      ASSERT_TRUE(AppendAviFrame(writer, frames[f].data(),
                                 static_cast<std::uint32_t>(frames[f].size())).ok());
    }
  }
  ASSERT_TRUE(FinishAvi(writer).ok());
  ASSERT_TRUE(CommitOutput(output).ok());

  AviFile avi;
  ASSERT_TRUE(OpenAvi(path, avi).ok());
  EXPECT_GT(avi.riffCount, 1);
  EXPECT_EQ(avi.indexKind, AviIndexKind::OpenDml);
  ASSERT_EQ(avi.frames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Bytes data;
    ASSERT_TRUE(ReadAviFrame(avi, i, data).ok());
    EXPECT_EQ(data, frames[i]) << i;
  }
  ASSERT_EQ(avi.otherStreams.size(), 1u);
  EXPECT_EQ(avi.otherStreams[0].header, audio.header);
  EXPECT_EQ(avi.otherStreams[0].format, audio.format);
  EXPECT_EQ(avi.otherStreams[0].name, audio.name);
  std::vector<AviOtherChunk> chunks;
  ASSERT_TRUE(ListAviOtherChunks(avi, chunks).ok());
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(chunks.size(), sound.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].framesBefore, framesBefore[i]) << i;
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(chunks[i].offset),
                    file.begin() + static_cast<long>(chunks[i].offset + chunks[i].size)),
              sound[i])
        << i;
  }

  // The audio's super index: the second 'indx' of the headers.
  std::size_t at = 0;
  // Searches byte by byte, which is enough here since both super indexes stand in the headers,
  // ahead of random frame data. The loop still advances after the second match, so it ends one
  // byte past the start of the id.
  for (int found = 0; found < 2; ++at) {
    ASSERT_LT(at + 4, file.size());
    if (Get32(file.data() + at) == kIndx) ++found;
  }
  // Takes back that one byte, then skips the chunk's id and size. From here the number of entries
  // is at 4 and the chunk id they list at 8.
  const std::uint8_t* super = file.data() + at - 1 + 8;
  ASSERT_EQ(Get32(super + 8), Fourcc("01wb"));
  std::size_t listed = 0;
  for (std::uint32_t e = 0; e < Get32(super + 4); ++e) {
    // Each 16-byte entry holds the file offset of a standard index, its size, and at byte 12 the
    // number of chunks it covers, which for this stream must equal the entry count in the index
    // itself.
    const std::uint8_t* entry = super + kIndexHeaderBytes + 16 * e;
    const std::uint8_t* index = file.data() + Get64(entry);
    ASSERT_EQ(Get32(index), Fourcc("ix01"));
    const std::uint8_t* header = index + 8;
    ASSERT_EQ(Get32(header + 4), Get32(entry + 12));
    ASSERT_EQ(Get32(header + 8), Fourcc("01wb"));
    const std::uint64_t base = Get64(header + 12);
    for (std::uint32_t i = 0; i < Get32(header + 4); ++i, ++listed) {
      ASSERT_LT(listed, sound.size());
      // Entries store 32-bit offsets relative to the 64-bit base and point at the data, past the
      // chunk's id and size. The size is used unmasked, which counts on its top bit, OpenDML's
      // mark for a chunk that is no key frame, being clear.
      const std::uint64_t offset = base + Get32(header + kIndexHeaderBytes + 8 * i);
      const std::uint32_t size = Get32(header + kIndexHeaderBytes + 8 * i + 4);
      EXPECT_EQ(Bytes(file.begin() + static_cast<long>(offset),
                      file.begin() + static_cast<long>(offset + size)),
                sound[listed])
          << listed;
    }
  }
  // The loop above only proves that what is listed is right; this proves that nothing is left out.
  EXPECT_EQ(listed, sound.size());
}

// Two indexes of two frames leave room for 4 frames, and 7 are offered. The error may come from
// the append that needs the third index or from FinishAvi, so the test accepts either and stops at
// the first, to keep its message.
TEST(AviWriter, RefusesMoreStandardIndexesThanReserved) {
  TempDir dir;
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(dir.File("a.avi"), true, {}, output).ok());
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, SampleInfo(), Limits(1 << 20, 1000, 2, 2)).ok());
  Bytes frame(10, 1);
  Status status = Status::Ok();
  for (int i = 0; i < 7 && status.ok(); ++i) status = AppendAviFrame(writer, frame.data(), 10);
  if (status.ok()) status = FinishAvi(writer);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("too long"), std::string::npos) << status.error;
}

TEST(AviWriter, RefusesAShortFormatAndAZeroRate) {
  TempDir dir;
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(dir.File("a.avi"), true, {}, output).ok());
  AviWriter writer;
  AviVideoInfo info = SampleInfo();
  // One byte short of the 40-byte bitmap header that a video format begins with.
  info.format.resize(39);
  EXPECT_FALSE(BeginAvi(writer, output, info).ok());
  info = SampleInfo();
  info.rate = 0;
  EXPECT_FALSE(BeginAvi(writer, output, info).ok());
}

// Files as other writers make them, built chunk by chunk.
// Each is sized in full before it is filled: growing a vector of 8 bytes by insert makes
// GCC 12 warn wrongly (-Warray-bounds) about the copy of the old bytes.
Bytes Chunk(std::uint32_t id, const Bytes& data) {
  // Adds the pad byte to the buffer but not to the size field: 301 bytes of data make 310 bytes,
  // with 301 written as the size.
  Bytes out(8 + data.size() + data.size() % 2, 0);
  Put32(out.data(), id);
  Put32(out.data() + 4, static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + 8);
  return out;
}

// Builds RIFF forms as well as lists, as both are an id, a size and a type. The size counts the
// type and the children; these are already padded, so the total stays even and needs no padding
// here.
Bytes List(std::uint32_t head, std::uint32_t type, const std::vector<Bytes>& children) {
  std::size_t bodySize = 4;
  for (const Bytes& child : children) bodySize += child.size();
  Bytes out(8 + bodySize);
  Put32(out.data(), head);
  Put32(out.data() + 4, static_cast<std::uint32_t>(bodySize));
  Put32(out.data() + 8, type);
  auto at = out.begin() + 12;
  for (const Bytes& child : children) at = std::copy(child.begin(), child.end(), at);
  return out;
}

// Takes a four-letter literal with its terminator, so a tag of another length does not compile.
// The scale of 1 and rate of 25 are what the tests expect back for the video; the audio stream
// uses the same header with another type.
Bytes StreamHeader(const char (&type)[5]) {
  Bytes strh(56, 0);
  Put32(strh.data(), Fourcc(type));
  Put32(strh.data() + 4, Fourcc("QVNT"));
  Put32(strh.data() + 20, 1);
  Put32(strh.data() + 24, 25);
  return strh;
}

// The cases below set these by position, so a new option belongs at the end: inserted earlier, it
// would shift the meaning of the existing cases without an error.
struct HandMade {
  bool audioFirst = false;        // the video is stream 1
  bool withIdx1 = true;
  // Old index offsets are counted from the 'movi' type by default, or from the start of the file
  // with this set; both occur, and the reader has to tell them apart by itself.
  bool absoluteOffsets = false;
  // Puts each audio and video pair in a 'rec ' list of its own, so the frames lie one level
  // deeper.
  bool recLists = false;
  // Names the video chunks 'db' instead of 'dc'.
  bool uncompressedIds = false;
  bool junkBeforeMovi = true;
};

// Builds a file with an interleaved audio stream and returns the video frames it holds.
Bytes BuildHandMade(const HandMade& options, std::vector<Bytes>& frames) {
  // Odd sizes, an empty frame and a one-byte frame, to exercise padding and the smallest chunks.
  frames = MakeFrames({33, 8, 0, 1, 250});
  const unsigned video = options.audioFirst ? 1 : 0;
  const unsigned audio = 1 - video;
  const std::uint32_t videoId = StreamChunkId(video, 'd', options.uncompressedIds ? 'b' : 'c');
  const std::uint32_t audioId = StreamChunkId(audio, 'w', 'b');

  Bytes avih(56, 0);
  Put32(avih.data() + 16, static_cast<std::uint32_t>(frames.size()));
  // The 49-byte format and the 5-byte name are both odd and get padded, so a reader that lost the
  // pad byte would miss the next chunk. The name also has a byte behind its terminator.
  Bytes videoList = List(kList, kStrl, {Chunk(kStrh, StreamHeader("vids")),
                                        Chunk(kStrf, SampleFormat(49)),
                                        Chunk(Fourcc("strn"), Bytes{'v', 'i', 'd', 0, 'x'})});
  Bytes audioList = List(kList, kStrl, {Chunk(kStrh, StreamHeader("auds")),
                                        Chunk(kStrf, Bytes(18, 1))});
  Bytes hdrl = options.audioFirst
                   ? List(kList, kHdrl, {Chunk(kAvih, avih), audioList, videoList})
                   : List(kList, kHdrl, {Chunk(kAvih, avih), videoList, audioList});
  Bytes junk = options.junkBeforeMovi ? Chunk(kJunk, Bytes(301, 0)) : Bytes();

  // movi children with their offsets from the 'movi' fourcc.
  std::vector<Bytes> children;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;  // (id, offset)
  std::vector<std::uint32_t> sizes;
  // Starts at 4 because offsets count from the 'movi' type, which takes four bytes itself. Without
  // 'rec ' lists the first audio chunk is at 4 and takes 16 bytes, its video chunk is at 20 and
  // takes 42, and the next audio chunk is at 62.
  std::uint32_t offset = 4;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Bytes audioChunk = Chunk(audioId, Bytes(7 + i, 9));
    Bytes videoChunk = Chunk(videoId, frames[i]);
    if (options.recLists) {
      Bytes rec = List(kList, kRec, {audioChunk, videoChunk});
      // The extra 12 bytes are the 'rec ' list's id, size and type; the index points at the chunks
      // inside, not at the list. The first audio chunk is then at 16 and its video at 32.
      index.push_back({audioId, offset + 12});
      index.push_back({videoId, offset + 12 + static_cast<std::uint32_t>(audioChunk.size())});
      offset += static_cast<std::uint32_t>(rec.size());
      children.push_back(rec);
    } else {
      index.push_back({audioId, offset});
      offset += static_cast<std::uint32_t>(audioChunk.size());
      index.push_back({videoId, offset});
      offset += static_cast<std::uint32_t>(videoChunk.size());
      children.push_back(audioChunk);
      children.push_back(videoChunk);
    }
  }
  Bytes movi = List(kList, kMovi, children);
  // The 'movi' type's place in the file: the 12 bytes of the RIFF header, the header list, the
  // junk if present, and the 8 bytes of the list's own id and size.
  const std::uint32_t moviFourcc = static_cast<std::uint32_t>(12 + hdrl.size() + junk.size() + 8);

  Bytes idx1;
  for (std::size_t i = 0; i < index.size(); ++i) {
    Bytes entry(16);
    Put32(entry.data(), index[i].first);
    Put32(entry.data() + 4, kKeyFrameFlag);
    Put32(entry.data() + 8, index[i].second + (options.absoluteOffsets ? moviFourcc : 0));
    // Audio and video alternate in the index, so entry i belongs to frame i / 2. Entry 7 is the
    // video of frame 3, 1 byte, and entry 8 the audio of frame 4, 7 + 4 = 11 bytes.
    std::uint32_t size = index[i].first == videoId ? static_cast<std::uint32_t>(frames[i / 2].size())
                                                   : static_cast<std::uint32_t>(7 + i / 2);
    Put32(entry.data() + 12, size);
    idx1.insert(idx1.end(), entry.begin(), entry.end());
  }
  std::vector<Bytes> riffChildren = {hdrl};
  if (!junk.empty()) riffChildren.push_back(junk);
  riffChildren.push_back(movi);
  if (options.withIdx1) riffChildren.push_back(Chunk(kIdx1, idx1));
  Bytes riff = List(kRiff, kAvi, riffChildren);
  return riff;
}

struct HandMadeCase {
  const char* name;
  HandMade options;
  AviIndexKind expectedIndex;
};

class AviReaderOtherWriters : public ::testing::TestWithParam<HandMadeCase> {};

// Besides the frames, this checks which index the reader relied on: a file whose idx1 was ignored
// could still give the right frames by a scan and hide the error.
TEST_P(AviReaderOtherWriters, FindsTheVideoFrames) {
  TempDir dir;
  std::vector<Bytes> frames;
  const Bytes bytes = BuildHandMade(GetParam().options, frames);
  WriteFileBytes(dir.File("a.avi"), bytes);
  // The same from the file and from memory.
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "from the file");
    AviFile avi;
    Status status = inMemory ? OpenAviBytes(bytes.data(), bytes.size(), "a.avi", avi)
                             : OpenAvi(dir.File("a.avi"), avi);
    ASSERT_TRUE(status.ok()) << status.error;
    EXPECT_EQ(avi.indexKind, GetParam().expectedIndex);
    EXPECT_EQ(avi.streamNumber, GetParam().options.audioFirst ? 1u : 0u);
    EXPECT_EQ(avi.info.format.size(), 49u);
    EXPECT_EQ(avi.info.rate, 25u);
    ExpectFrames(avi, frames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AviReaderOtherWriters,
    ::testing::Values(
        HandMadeCase{"Idx1Relative", HandMade{}, AviIndexKind::Old},
        HandMadeCase{"Idx1Absolute", HandMade{false, true, true}, AviIndexKind::Old},
        HandMadeCase{"VideoSecond", HandMade{true}, AviIndexKind::Old},
        HandMadeCase{"RecLists", HandMade{false, true, false, true}, AviIndexKind::Old},
        HandMadeCase{"NoIndex", HandMade{false, false}, AviIndexKind::Scanned},
        HandMadeCase{"NoIndexRecLists", HandMade{true, false, false, true}, AviIndexKind::Scanned},
        HandMadeCase{"UncompressedIds", HandMade{false, true, false, false, true},
                     AviIndexKind::Old},
        HandMadeCase{"NoJunk", HandMade{false, true, false, false, false, false},
                     AviIndexKind::Old}),
    [](const ::testing::TestParamInfo<HandMadeCase>& info) { return std::string(info.param.name); });

// From memory, as an exact-size buffer: a read past the end is an overrun.
Status OpenBytes(const Bytes& bytes) {
  AviFile avi;
  Status status = OpenAviBytes(bytes.data(), bytes.size(), "x.avi", avi);
  Bytes data;
  // Reads each frame as well, since a wrong index entry can pass when the file is opened and only
  // fail when its frame is read. It stops at the first error so that the message is kept.
  for (std::size_t i = 0; status.ok() && i < avi.frames.size(); ++i) {
    status = ReadAviFrame(avi, i, data);
  }
  return status;
}

// Matches a part of the message, so the wording around it may change. The ASSERT leaves this
// function only, before an empty message is searched.
void ExpectError(const Status& status, const char* words) {
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find(words), std::string::npos) << status.error;
}

// The small RIFF limit gives at least three RIFFs, so some cuts fall exactly between two of them.
// What remains is then well formed by itself, yet must still be refused. The very short cuts may
// instead be reported as not an AVI file.
TEST(AviReader, EveryCutOfAFileIsReportedAsTruncated) {
  TempDir dir;
  WriteAvi(dir.File("a.avi"), SampleInfo(), MakeFrames({100, 301, 300}), Limits(600, 1000, 2, 4));
  Bytes file = ReadFileBytes(dir.File("a.avi"));
  ASSERT_GE(Walk(file).riffForms.size(), 3u);
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    Status status = OpenBytes(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
    ASSERT_FALSE(status.ok()) << "cut at " << cut;
    bool clear = status.error.find("truncated") != std::string::npos ||
                 status.error.find("not an AVI") != std::string::npos;
    EXPECT_TRUE(clear) << "cut at " << cut << ": " << status.error;
  }
}

// Recovering, every cut past the headers keeps exactly the frames that lie wholly before
// it, and says where the damage starts; cuts inside the headers are still errors. Files of
// several RIFFs, whose later indexes are lost with the cut.
TEST(AviReader, EveryCutOfAFileRecoversTheFramesBeforeIt) {
  TempDir dir;
  const std::vector<Bytes> frames = MakeFrames({100, 301, 300, 7, 0, 250, 90, 64});
  WriteAvi(dir.File("a.avi"), SampleInfo(), frames, Limits(600, 1000, 2, 8));
  const Bytes file = ReadFileBytes(dir.File("a.avi"));
  AviFile intact;
  ASSERT_TRUE(OpenAviBytes(file.data(), file.size(), "a.avi", intact, AviDamage::Recover).ok());
  EXPECT_FALSE(intact.damaged());
  ExpectFrames(intact, frames);
  int recovered = 0;
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
    AviFile avi;
    if (!OpenAviBytes(part.data(), part.size(), "x.avi", avi, AviDamage::Recover).ok()) {
      // A refusal is right only while the cut lies before the first frame's data, and so inside
      // the headers or that frame's own chunk header.
      EXPECT_LT(cut, intact.frames[0].offset) << "refused a file cut after its headers";
      continue;
    }
    ++recovered;
    EXPECT_TRUE(avi.damaged());
    EXPECT_LE(avi.damageOffset, cut);
    // Works out the expected number from the intact file. A frame counts once its last data byte
    // is there, even if its pad byte is cut off; the empty frame counts as soon as its chunk
    // header is complete.
    std::size_t complete = 0;
    while (complete < frames.size() &&
           intact.frames[complete].offset + intact.frames[complete].size <= cut) {
      ++complete;
    }
    ASSERT_EQ(avi.frames.size(), complete);
    Bytes data;
    for (std::size_t i = 0; i < complete; ++i) {
      ASSERT_TRUE(ReadAviFrame(avi, i, data).ok());
      EXPECT_EQ(data, frames[i]);
    }
  }
  // Refused cuts skip the checks above, so this makes sure that more than half of the cuts went
  // through them.
  EXPECT_GT(recovered, static_cast<int>(file.size() / 2));
}

TEST(AviReader, CorruptFilesGiveErrorsNotCrashes) {
  TempDir dir;
  WriteAvi(dir.File("a.avi"), SampleInfo(), MakeFrames({100, 51, 3, 20}), Limits(700, 1000, 2));
  const Bytes file = ReadFileBytes(dir.File("a.avi"));
  Bytes noise = RandomBytes(4000, 99);
  // Damage one to four bytes at a time, mostly in the headers and indexes.
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = file;
    int count = 1 + noise[round] % 4;
    for (int k = 0; k < count; ++k) {
      // The largest index into the noise is 399 * 5 + 3 = 1998, within its 4000 bytes. From round
      // 800 on it would run past the end, so more rounds need more noise.
      std::size_t at = (noise[round * 3 + k] * 131u + noise[round * 5 + k] * 7u) % damaged.size();
      damaged[at] = noise[(round * 7 + k) % noise.size()];
    }
    (void)OpenBytes(damaged).ok();  // any outcome but a crash or an overrun
    // The recovering reader takes other paths through the same damage, so it runs on each file
    // too. Its results are ignored, as only crashes and overruns matter here.
    AviFile avi;
    if (OpenAviBytes(damaged.data(), damaged.size(), "x.avi", avi, AviDamage::Recover).ok()) {
      Bytes data;
      for (std::size_t i = 0; i < avi.frames.size(); ++i) (void)ReadAviFrame(avi, i, data).ok();
    }
  }
}

TEST(AviReader, ClearMessagesForBadFiles) {
  std::vector<Bytes> frames;
  ExpectError(OpenBytes(Bytes{'R', 'I', 'F'}), "not an AVI file");
  ExpectError(OpenBytes(List(kRiff, Fourcc("WAVE"), {Chunk(Fourcc("fmt "), Bytes(16))})),
              "not an AVI file");
  ExpectError(OpenBytes(List(kRiff, kAvi, {Chunk(kJunk, Bytes(4))})), "no header list");
  Bytes audioOnly = List(kRiff, kAvi, {List(kList, kHdrl, {Chunk(kAvih, Bytes(56)),
      List(kList, kStrl, {Chunk(kStrh, StreamHeader("auds")), Chunk(kStrf, Bytes(18))})})});
  ExpectError(OpenBytes(audioOnly), "no video stream");
  Bytes noMovi = List(kRiff, kAvi, {List(kList, kHdrl, {Chunk(kAvih, Bytes(56)),
      List(kList, kStrl, {Chunk(kStrh, StreamHeader("vids")), Chunk(kStrf, SampleFormat(40))})})});
  ExpectError(OpenBytes(noMovi), "no movi list");
  Bytes shortFormat = List(kRiff, kAvi, {List(kList, kHdrl, {Chunk(kAvih, Bytes(56)),
      List(kList, kStrl, {Chunk(kStrh, StreamHeader("vids")), Chunk(kStrf, Bytes(20))})})});
  ExpectError(OpenBytes(shortFormat), "bitmap header needs 40");

  // A chunk that claims more than its list holds.
  Bytes file = BuildHandMade(HandMade{}, frames);
  // The first chunk inside the header list starts at 24, after the 12 bytes each of the RIFF and
  // list headers, and its size field follows at 28.
  Bytes overrun = file;
  ASSERT_EQ(Get32(overrun.data() + 24), kAvih);
  Put32(overrun.data() + 28, 0x7FFFFFF0u);
  ExpectError(OpenBytes(overrun), "runs past the end of its list");

  // An idx1 whose offsets point at nothing.
  HandMade options;
  Bytes wrongIndex = BuildHandMade(options, frames);
  // idx1 is the last chunk, and 5 frames with one audio chunk each make 10 entries of 16 bytes. A
  // change to the frames in BuildHandMade must be carried over here; the check of the id below
  // catches a miss.
  std::size_t idx1 = wrongIndex.size() - 16 * 10 - 8;
  ASSERT_EQ(Get32(&wrongIndex[idx1]), kIdx1);
  // No chunk can start at 3, which is still inside the 'movi' type, and as an absolute offset it
  // falls in the RIFF id.
  for (int i = 0; i < 10; ++i) Put32(&wrongIndex[idx1 + 8 + 16 * i + 8], 3);
  ExpectError(OpenBytes(wrongIndex), "does not point at the frames");

  // A later entry that points at the wrong chunk is found when its frame is read: frame 3's
  // at frame 4's audio chunk.
  Bytes laterEntry = BuildHandMade(options, frames);
  // Entry 7 is the video of frame 3 and entry 8 the audio of frame 4. The place found above still
  // applies, since the same options build the same layout.
  Put32(&laterEntry[idx1 + 8 + 16 * 7 + 8], Get32(&laterEntry[idx1 + 8 + 16 * 8 + 8]));
  ExpectError(OpenBytes(laterEntry), "does not point at a frame");
  // One that points at another frame's chunk is refused with the index: frame 1 at frame 2.
  Bytes twice = BuildHandMade(options, frames);
  // Entries 3 and 5 are the videos of frames 1 and 2. Both have a proper video chunk id, so
  // checking ids alone would not find this.
  Put32(&twice[idx1 + 8 + 16 * 3 + 8], Get32(&twice[idx1 + 8 + 16 * 5 + 8]));
  ExpectError(OpenBytes(twice), "its index puts frames 1 and 2 in the same bytes");
}

TEST(AviReader, RefusesStandardInputAndFolders) {
  AviFile avi;
  ExpectError(OpenAvi("-", avi), "must be a file");
  TempDir dir;
  AviFile folder;
  ExpectError(OpenAvi(dir.path, folder), "is a folder");
}

// The value of -1 shows that the sign survives. Other data must give false, whether long enough to
// hold fields, like the 12 bytes, or very short, like the 3.
TEST(FieldThresholdRecord, RoundTripsAndIgnoresOtherData) {
  std::int32_t value = 0;
  EXPECT_TRUE(ReadFieldThresholdRecord(FieldThresholdRecord(576), value));
  EXPECT_EQ(value, 576);
  EXPECT_TRUE(ReadFieldThresholdRecord(FieldThresholdRecord(-1), value));
  EXPECT_EQ(value, -1);
  EXPECT_FALSE(ReadFieldThresholdRecord(Bytes(12, 0), value));
  EXPECT_FALSE(ReadFieldThresholdRecord(Bytes(3, 0), value));
}

// Files of nested lists and fanned-out indexes, built from the programs of the fuzz
// harness's generator (cli/support/avi_shapes.h): steps and their little-endian arguments.
struct ShapeCase {
  const char* name;
  std::vector<std::uint8_t> program;
  const char* strictError;  // what the strict reader says, or nullptr when it reads the file
  AviIndexKind recovered;   // where the recovering reader finds the frames
};

class AviReaderShapes : public ::testing::TestWithParam<ShapeCase> {};

// Both readers find exactly the frames the file holds, and a damaged index is refused, by
// the strict reader with a message, by the recovering one by walking the lists instead.
TEST_P(AviReaderShapes, FindTheFramesTheFileHolds) {
  const ShapeCase& c = GetParam();
  const AviShape shape = BuildAviShape(c.program);
  // An empty shape would make the comparisons below pass without checking a frame.
  ASSERT_FALSE(shape.frames.empty());
  // Takes the expected bytes from the file itself, at the offsets the builder recorded, so neither
  // the reader's index nor its offsets serve as their own proof.
  auto expectShapeFrames = [&](AviFile& avi) {
    ASSERT_EQ(avi.frames.size(), shape.frames.size());
    Bytes data;
    for (std::size_t i = 0; i < shape.frames.size(); ++i) {
      ASSERT_TRUE(ReadAviFrame(avi, i, data).ok()) << "frame " << i;
      const auto at = shape.file.begin() + static_cast<std::ptrdiff_t>(shape.frames[i].offset);
      ASSERT_EQ(data, Bytes(at, at + shape.frames[i].size)) << "frame " << i;
    }
  };
  AviFile strict;
  const Status status = OpenAviBytes(shape.file.data(), shape.file.size(), "x.avi", strict);
  if (c.strictError == nullptr) {
    ASSERT_TRUE(status.ok()) << status.error;
    expectShapeFrames(strict);
  } else {
    ExpectError(status, c.strictError);
  }
  AviFile avi;
  const Status recovered =
      OpenAviBytes(shape.file.data(), shape.file.size(), "x.avi", avi, AviDamage::Recover);
  ASSERT_TRUE(recovered.ok()) << recovered.error;
  EXPECT_EQ(avi.indexKind, c.recovered);
  // Recovery must report damage in just those files the strict reader refuses; a sound file opened
  // this way stays undamaged.
  EXPECT_EQ(avi.damaged(), c.strictError != nullptr) << avi.damage;
  expectShapeFrames(avi);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AviReaderShapes,
    ::testing::Values(
        // 40,000 nested 'rec ' lists (480 kB) around two frames, no index: walked, not
        // recursed into (a thread's stack took about 20,000).
        ShapeCase{"DeepRecLists", {0, 0, 9, 0, 3, 0x3F, 0x9C, 0, 17, 0, 4, 0, 3, 0}, nullptr,
                  AviIndexKind::Scanned},
        ShapeCase{"DeepRecListsInTwoRiffs",
                  {4, 3, 0x3F, 0x9C, 0, 5, 0, 8, 3, 0x3F, 0x9C, 0, 30, 0}, nullptr,
                  AviIndexKind::Scanned},
        ShapeCase{"DeepRecListsIndexed", {7, 3, 0x3F, 0x9C, 14, 0xE8, 3}, nullptr,
                  AviIndexKind::OpenDml},
        // A super index naming one standard index of 500 frames 2,048 times: a million
        // frames listed by a 20 kB file.
        ShapeCase{"SuperIndexNamesOneIndexManyTimes", {6, 14, 0xF4, 1, 5, 6, 0xFF, 7},
                  "name the same bytes", AviIndexKind::Scanned},
        // Standard index entries repeating a frame 65,535 times: more than the headers announce.
        ShapeCase{"IndexRepeatsAnEntry", {6, 14, 10, 0, 7, 0xFF, 0xFF, 5},
                  "more frames than the 10 its headers announce", AviIndexKind::Scanned},
        // The same with the headers announcing 4 billion frames: the entries share a chunk.
        ShapeCase{"IndexRepeatsAnEntryAndTheCountsLie",
                  {6, 14, 10, 0, 7, 0xFF, 0xFF, 9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 1, 0xFF, 0xFF,
                   0xFF, 0xFF, 9, 2, 0xFF, 0xFF, 0xFF, 0xFF, 5},
                  "in the same bytes", AviIndexKind::Scanned},
        // An idx1 of 20 frames in a file whose headers announce 3.
        ShapeCase{"OldIndexListsMoreThanAnnounced", {1, 14, 20, 0, 9, 0, 3, 0, 0, 0, 9, 1, 3, 0, 0, 0},
                  "more frames than the 3 its headers announce", AviIndexKind::Scanned}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vintrels::cli
