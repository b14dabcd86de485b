// What encode keeps of an AVI input beside its frames: the display aspect and fields of its
// video properties, its audio streams (headers and chunks, in their place among the frames,
// unless --no-audio), and a warning that names each other stream it does not copy. On a
// generated file always, on a GStreamer-made one when gst-launch-1.0 is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/files/byte_order.h"
#include "cli/files/video_properties.h"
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

Bytes Chunk(std::uint32_t id, const Bytes& data) {
  ByteBuilder out;
  out.u32(id);
  out.u32(static_cast<std::uint32_t>(data.size()));
  out.append(data.data(), data.size());
  if (data.size() % 2) out.u8(0);
  return out.bytes;
}

Bytes List(std::uint32_t id, std::uint32_t type, const std::vector<Bytes>& parts) {
  std::size_t size = 4;
  for (const Bytes& part : parts) size += part.size();
  ByteBuilder out;
  out.u32(id);
  out.u32(static_cast<std::uint32_t>(size));
  out.u32(type);
  for (const Bytes& part : parts) out.append(part.data(), part.size());
  return out.bytes;
}

Bytes StreamHeader(std::uint32_t type, std::uint32_t handler, std::uint32_t scale,
                   std::uint32_t rate, std::uint32_t length, std::uint32_t sampleSize) {
  Bytes strh(56, 0);
  Put32(strh.data(), type);
  Put32(strh.data() + 4, handler);
  Put32(strh.data() + 20, scale);
  Put32(strh.data() + 24, rate);
  Put32(strh.data() + 32, length);
  Put32(strh.data() + 44, sampleSize);
  return strh;
}

constexpr int kWidth = 64, kHeight = 48, kFrames = 6;

// An uncompressed YUY2 AVI as capture programs write it: the video stream with 16:15 pixels
// in its video properties, a text stream (one chunk), and a named PCM stream (2 channels,
// 48 kHz, 16 bits) interleaved with the frames, one chunk of it (of odd size) before the
// first frame.
Bytes CaptureWithAudio(std::vector<Bytes>& frames) {
  Bytes avih(56, 0);
  Put32(avih.data(), 40000);
  Put32(avih.data() + 12, 0x10);  // has an index
  Put32(avih.data() + 16, kFrames);
  Put32(avih.data() + 24, 2);
  Put32(avih.data() + 32, kWidth);
  Put32(avih.data() + 36, kHeight);
  Bytes bitmap(40, 0);
  Put32(bitmap.data(), 40);
  Put32(bitmap.data() + 4, kWidth);
  Put32(bitmap.data() + 8, kHeight);
  Put16(bitmap.data() + 12, 1);
  Put16(bitmap.data() + 14, 16);
  Put32(bitmap.data() + 16, Fourcc("YUY2"));
  Put32(bitmap.data() + 20, kWidth * kHeight * 2);
  const Bytes properties = BuildVideoProperties(
      DescribeVideo(kWidth, kHeight, 25, 1, 16, 15, FieldOrder::Progressive));
  Bytes wave(18, 0);
  Put16(wave.data(), 1);
  Put16(wave.data() + 2, 2);
  Put32(wave.data() + 4, 48000);
  Put32(wave.data() + 8, 192000);
  Put16(wave.data() + 12, 4);
  Put16(wave.data() + 14, 16);
  const Bytes header = List(
      kList, kHdrl,
      {Chunk(kAvih, avih),
       List(kList, kStrl,
            {Chunk(kStrh, StreamHeader(Fourcc("vids"), Fourcc("YUY2"), 1, 25, kFrames, 0)),
             Chunk(kStrf, bitmap), Chunk(kVprp, properties)}),
       List(kList, kStrl,
            {Chunk(kStrh, StreamHeader(Fourcc("txts"), 0, 1, 25, 1, 0)),
             Chunk(kStrf, Bytes(4, 0))}),
       List(kList, kStrl,
            {Chunk(kStrh, StreamHeader(Fourcc("auds"), 0, 4, 192000, kFrames * 1920, 4)),
             Chunk(kStrf, wave), Chunk(kStrn, {'s', 'o', 'u', 'n', 'd', 0})})});
  std::vector<Bytes> chunks;
  Bytes index;
  std::uint32_t offset = 4;
  auto add = [&](std::uint32_t id, const Bytes& data) {
    chunks.push_back(Chunk(id, data));
    Bytes entry(16, 0);
    Put32(entry.data(), id);
    Put32(entry.data() + 4, 0x10);
    Put32(entry.data() + 8, offset);
    Put32(entry.data() + 12, static_cast<std::uint32_t>(data.size()));
    index.insert(index.end(), entry.begin(), entry.end());
    offset += static_cast<std::uint32_t>(chunks.back().size());
  };
  add(Fourcc("01tx"), Bytes(10, 'x'));
  add(Fourcc("02wb"), testing::RandomBytes(1001, 99));
  for (int f = 0; f < kFrames; ++f) {
    frames.push_back(SmoothBytes(kWidth, kHeight, 2, f, 9));
    add(Fourcc("00dc"), frames.back());
    add(Fourcc("02wb"), testing::RandomBytes(7680, static_cast<std::uint32_t>(f)));
  }
  const Bytes movi = List(kList, kMovi, chunks);
  return List(kRiff, kAvi, {header, movi, Chunk(kIdx1, index)});
}

class AviInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
  }
  std::string F(const std::string& name) const { return dir.File(name); }

  // info's "display" line of a file, or "" without one.
  std::string DisplayLine(const std::string& path) {
    const RunResult r = Run({"info", path});
    const std::size_t at = r.out.find("display");
    return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
  }

  // The video frames of an AVI file as the reader finds them.
  std::vector<Bytes> FramesOf(const std::string& path) {
    AviFile avi;
    std::vector<Bytes> frames;
    if (!OpenAvi(path, avi).ok()) return frames;
    for (std::size_t i = 0; i < avi.frames.size(); ++i) {
      Bytes data;
      if (!ReadAviFrame(avi, i, data).ok()) break;
      frames.push_back(data);
    }
    return frames;
  }

  // The audio chunks of a file: how many frames come before each, and its bytes.
  std::vector<std::pair<std::uint64_t, Bytes>> AudioOf(const std::string& path) {
    AviFile avi;
    std::vector<std::pair<std::uint64_t, Bytes>> audio;
    std::vector<AviOtherChunk> chunks;
    if (!OpenAvi(path, avi).ok() || !ListAviOtherChunks(avi, chunks).ok()) return audio;
    const Bytes file = ReadFileBytes(path);
    for (const AviOtherChunk& chunk : chunks) {
      if (avi.otherStreams[chunk.stream].type != Fourcc("auds")) continue;
      audio.push_back({chunk.framesBefore, Bytes(file.begin() + static_cast<long>(chunk.offset),
                                                 file.begin() + static_cast<long>(chunk.offset +
                                                                                  chunk.size))});
    }
    return audio;
  }

  TempDir dir;
  std::string config;
};

// The entries of a file's idx1 of chunk id `id`: (offset, size).
std::vector<std::pair<std::uint32_t, std::uint32_t>> OldIndexEntries(const Bytes& file,
                                                                     std::uint32_t id) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t chunk = Get32(file.data() + at), size = Get32(file.data() + at + 4);
    if (chunk == kIdx1) {
      for (std::size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
        if (Get32(file.data() + e) == id) {
          entries.push_back({Get32(file.data() + e + 8), Get32(file.data() + e + 12)});
        }
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return entries;
}

TEST_F(AviInput, KeepsTheAspectAndTheAudioAndNamesWhatItDrops) {
  std::vector<Bytes> frames;
  WriteFileBytes(F("capture.avi"), CaptureWithAudio(frames));
  RunResult r = Run({"encode", "-q", "-j", "4", F("capture.avi"), F("coded.avi")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("stream 1: a 'txts' stream of " + F("capture.avi") + " is not copied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("PCM audio"), std::string::npos) << r.err;
  // The display aspect the input's properties gave, in the coded file's.
  const std::string display = DisplayLine(F("capture.avi"));
  EXPECT_NE(display.find("pixels 16:15"), std::string::npos) << display;
  EXPECT_EQ(DisplayLine(F("coded.avi")), display);
  AviFile input, coded;
  ASSERT_TRUE(OpenAvi(F("capture.avi"), input).ok());
  ASSERT_TRUE(OpenAvi(F("coded.avi"), coded).ok());
  EXPECT_EQ(coded.info.properties, input.info.properties);

  // The audio stream becomes stream 1, its headers as they were, its chunks in their place.
  ASSERT_EQ(coded.otherStreams.size(), 1u);
  const AviOtherStream& inputAudio = input.otherStreams[1];
  EXPECT_EQ(coded.otherStreams[0].number, 1u);
  EXPECT_EQ(coded.otherStreams[0].header, inputAudio.header);
  EXPECT_EQ(coded.otherStreams[0].format, inputAudio.format);
  EXPECT_TRUE(coded.otherStreams[0].hasName);
  EXPECT_EQ(coded.otherStreams[0].name, inputAudio.name);
  const auto audio = AudioOf(F("capture.avi"));
  ASSERT_EQ(audio.size(), static_cast<std::size_t>(kFrames + 1));
  EXPECT_EQ(audio.front().first, 0u);
  EXPECT_EQ(audio.back().first, static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(AudioOf(F("coded.avi")), audio);
  // Listed in the old index too, with their sizes.
  const auto entries = OldIndexEntries(ReadFileBytes(F("coded.avi")), Fourcc("01wb"));
  ASSERT_EQ(entries.size(), audio.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].second, audio[i].second.size()) << i;
  }

  ASSERT_EQ(Run({"decode", "-q", F("coded.avi"), F("back.yuy2")}).exitCode, 0);
  Bytes all;
  for (const Bytes& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  EXPECT_EQ(ReadFileBytes(F("back.yuy2")), all);

  // Dropped on purpose: no audio, no warning of it.
  r = Run({"encode", "-q", "-y", "--no-audio", F("capture.avi"), F("coded.avi")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("PCM audio"), std::string::npos) << r.err;
  EXPECT_TRUE(AudioOf(F("coded.avi")).empty());
  ASSERT_EQ(Run({"decode", "-q", "-y", F("coded.avi"), F("back.yuy2")}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(F("back.yuy2")), all);
}

TEST_F(AviInput, AGStreamerCaptureWithAudio) {
  if (std::system("gst-launch-1.0 --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gst-launch-1.0 is not installed (gstreamer1.0-tools, gstreamer1.0-plugins-good)";
  }
  const std::string made =
      "gst-launch-1.0 -q videotestsrc num-buffers=8 ! video/x-raw,format=YUY2,width=64,height=48,"
      "framerate=25/1,pixel-aspect-ratio=16/15 ! mux. audiotestsrc num-buffers=8 "
      "samplesperbuffer=1920 ! audio/x-raw,format=S16LE,channels=2,rate=48000 ! mux. avimux "
      "name=mux ! filesink location='" +
      F("gst.avi") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(made.c_str()), 0) << made;
  RunResult r = Run({"encode", "-q", F("gst.avi"), F("coded.avi")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("not copied"), std::string::npos) << r.err;
  const auto audio = AudioOf(F("gst.avi"));
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(AudioOf(F("coded.avi")), audio);
  // GStreamer's demuxer reads the copied audio back, every byte.
  const std::string demuxed = "gst-launch-1.0 -q filesrc location='" + F("coded.avi") +
                              "' ! avidemux name=d d.audio_0 ! filesink location='" +
                              F("audio.raw") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(demuxed.c_str()), 0) << demuxed;
  Bytes pcm;
  for (const auto& chunk : audio) pcm.insert(pcm.end(), chunk.second.begin(), chunk.second.end());
  EXPECT_EQ(ReadFileBytes(F("audio.raw")), pcm);
  EXPECT_EQ(DisplayLine(F("coded.avi")), DisplayLine(F("gst.avi")));
  ASSERT_EQ(Run({"decode", "-q", F("coded.avi"), F("back.yuy2")}).exitCode, 0);
  Bytes all;
  for (const Bytes& frame : FramesOf(F("gst.avi"))) all.insert(all.end(), frame.begin(), frame.end());
  EXPECT_EQ(all.size(), 8u * 64 * 48 * 2);
  EXPECT_EQ(ReadFileBytes(F("back.yuy2")), all);
}

}  // namespace
}  // namespace vintrels::cli
