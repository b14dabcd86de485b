// What the tool keeps beside the coded frames: the field threshold each file records, the
// y4m header and sampling of its source, and the video properties other readers show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"
#include "cli/files/avi_writer.h"
#include "cli/files/byte_order.h"
#include "cli/files/tool_record.h"
#include "cli/files/video_properties.h"
#include "cli/files/y4m.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::SmoothBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A y4m stream with this header line (behind "YUV4MPEG2", newline added) and picture-like
// planes: smooth luma, and chroma as the sampling has it.
Bytes MakeStream(const std::string& parameters, int frames) {
  Y4mHeader header;
  Status status = ParseY4mParameters(parameters, "fixture", header);
  EXPECT_TRUE(status.ok()) << status.error;
  Bytes out = Text("YUV4MPEG2" + parameters + "\n");
  for (int f = 0; f < frames; ++f) {
    Bytes yuy2 = SmoothBytes(header.width, header.height, 2, f, 5);
    Bytes planes(Y4mFrameBytes(header));
    // The luma of the picture; the chroma planes, whatever their size, from its chroma.
    for (std::size_t i = 0; i < static_cast<std::size_t>(header.width) * header.height; ++i) {
      planes[i] = yuy2[2 * i];
    }
    for (std::size_t i = static_cast<std::size_t>(header.width) * header.height;
         i < planes.size(); ++i) {
      planes[i] = yuy2[(2 * i + 1) % yuy2.size()];
    }
    Append(out, Text("FRAME\n"));
    Append(out, planes);
  }
  return out;
}

// The file as a Video for Windows host writes it: no record of ours in 'strd'.
void DropToolRecord(const std::string& path) {
  Bytes file = ReadFileBytes(path);
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (Get32(&file[i]) == kFieldRecordTag) {
      Put32(&file[i], Fourcc("othr"));
      break;
    }
  }
  WriteFileBytes(path, file);
}

class Metadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
  }
  void ExpectOk(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << "stderr: " << r.err << "\nstdout: " << r.out;
  }
  std::string F(const std::string& name) { return dir.File(name); }

  TempDir dir;
  std::string config;
};

// --- the field threshold -------------------------------------------------------------------

// Every file records its threshold, so a later change of the settings file changes nothing.
TEST_F(Metadata, TheRecordedThresholdStandsOverTheSettingsFile) {
  // 300 lines: two fields with the default threshold, one picture with 1000.
  WriteFileBytes(F("in.y4m"), MakeStream(" W32 H300 F25:1 Ip A0:0 C422", 2));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("a.avi")}));
  AviFile avi;
  ASSERT_TRUE(OpenAvi(F("a.avi"), avi).ok());
  ASSERT_EQ(ParseToolRecord(avi.info.streamData).fieldThreshold, 288);

  WriteFileText(config + "/vintrels.ini", "[general]\nfield_threshold=1000\n");
  RunResult decode = Run({"decode", "-q", F("a.avi"), F("back.y4m")});
  ExpectOk(decode);
  EXPECT_EQ(decode.err, "");
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  RunResult info = Run({"info", F("a.avi")});
  EXPECT_NE(info.out.find("threshold 288 (recorded in the file): frames of 300 lines are coded "
                          "as two fields"),
            std::string::npos)
      << info.out;
}

// A file without a record is decoded with the settings file's threshold; when that is not the
// default, decode and info say so, and info says which value it took and why.
TEST_F(Metadata, AFileWithoutARecordIsDecodedWithTheSettingsAndSaysSo) {
  WriteFileBytes(F("in.y4m"), MakeStream(" W32 H300 F25:1 Ip A0:0 C422", 2));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("host.avi")}));
  DropToolRecord(F("host.avi"));

  RunResult quiet = Run({"decode", "-q", F("host.avi"), F("default.y4m")});
  ExpectOk(quiet);
  EXPECT_EQ(quiet.err, "");  // the default threshold: nothing to warn about
  EXPECT_EQ(ReadFileBytes(F("default.y4m")), ReadFileBytes(F("in.y4m")));
  RunResult info = Run({"info", F("host.avi")});
  EXPECT_NE(info.out.find("threshold 288 (the default, as the file records none and the "
                          "settings file names none)"),
            std::string::npos)
      << info.out;

  WriteFileText(config + "/vintrels.ini", "[general]\nfield_threshold=1000\n");
  RunResult decode = Run({"decode", "-q", F("host.avi"), F("settings.y4m")});
  ExpectOk(decode);
  EXPECT_NE(decode.err.find("warning: " + F("host.avi") +
                            " does not record the field threshold it was coded with; using "
                            "\"field_threshold\" = 1000 of the settings file, not the default "
                            "288: its frames of 300 lines are decoded as one picture"),
            std::string::npos)
      << decode.err;
  EXPECT_NE(decode.err.find("--field-threshold 288"), std::string::npos) << decode.err;
  info = Run({"info", F("host.avi")});
  EXPECT_NE(info.out.find("threshold 1000 (from the settings file, as the file records none): "
                          "frames of 300 lines are decoded whole"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.err.find("does not record the field threshold"), std::string::npos) << info.err;
  // The option stands over both.
  RunResult option = Run({"decode", "-q", "--field-threshold", "288", F("host.avi"), F("o.y4m")});
  ExpectOk(option);
  EXPECT_EQ(option.err, "");
  EXPECT_EQ(ReadFileBytes(F("o.y4m")), ReadFileBytes(F("in.y4m")));
}

// --- the y4m header and sampling -----------------------------------------------------------

struct StreamCase {
  const char* name;
  const char* parameters;  // behind "YUV4MPEG2"
};

class Y4mSourceComesBack : public Metadata, public ::testing::WithParamInterface<StreamCase> {};

// The y4m files people have come back byte for byte: 4:2:0 and mono coded through the 4:2:2
// stream, interlacing, aspect and X tags through the file's record.
TEST_P(Y4mSourceComesBack, ByteForByte) {
  const Bytes in = MakeStream(GetParam().parameters, 3);
  WriteFileBytes(F("in.y4m"), in);
  ExpectOk(Run({"encode", "-q", "-y", F("in.y4m"), F("a.avi")}));
  ExpectOk(Run({"decode", "-q", "-y", F("a.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), in);
  ExpectOk(Run({"verify", "-q", F("in.y4m")}));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Y4mSourceComesBack,
    ::testing::Values(
        StreamCase{"Interlaced422", " W40 H300 F30000:1001 It A16:15 C422 XCOLORRANGE=LIMITED"},
        StreamCase{"BottomFirst", " W40 H10 F25:1 Ib A1:1 C422 XYSCSS=422"},
        StreamCase{"Mixed", " W40 H10 F25:1 Im A10:11 C422"},
        StreamCase{"C420", " W40 H10 F25:1 Ip A1:1 C420"},
        StreamCase{"C420jpeg", " W40 H12 F24000:1001 Ip A0:0 C420jpeg XYSCSS=420JPEG"},
        StreamCase{"C420paldv", " W40 H300 F25:1 Ib A59:54 C420paldv XCOLORRANGE=LIMITED"},
        StreamCase{"C420mpeg2", " W40 H300 F30000:1001 It A10:11 C420mpeg2"},
        StreamCase{"C420OddHeight", " W42 H11 F25:1 C420"},
        StreamCase{"NoChromaTag", " W40 H10 F25:1 It A1:1"},
        StreamCase{"Mono", " W40 H300 F25:1 Ip A1:1 Cmono XCOLORRANGE=FULL"},
        StreamCase{"TagsInAnotherOrder", " C420jpeg  F25:1 W40 H10 XFOO=1 Ip"}),
    [](const auto& info) { return std::string(info.param.name); });

// Other readers see the aspect and the fields in the video properties; a file that has them
// but no record of ours (written by another program) decodes to a header that tells them.
TEST_F(Metadata, TheVideoPropertiesTellTheAspectAndTheFields) {
  WriteFileBytes(F("in.y4m"), MakeStream(" W720 H576 F25:1 Ib A16:15 C420jpeg", 1));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("a.avi")}));
  AviFile avi;
  ASSERT_TRUE(OpenAvi(F("a.avi"), avi).ok());
  VideoProperties properties;
  ASSERT_TRUE(ParseVideoProperties(avi.info.properties, properties));
  EXPECT_EQ(properties.aspectX, 4);
  EXPECT_EQ(properties.aspectY, 3);
  EXPECT_EQ(properties.fieldsPerFrame, 2u);
  EXPECT_EQ(properties.refreshRate, 50u);
  EXPECT_EQ(FieldOrderOf(properties), FieldOrder::BottomFirst);
  RunResult info = Run({"info", F("a.avi")});
  for (const char* words :
       {"source        YUV4MPEG2 4:2:0, coded as 4:2:2 with each chroma line on two lines of "
        "its field",
        "YUV4MPEG2 W720 H576 F25:1 Ib A16:15 C420jpeg",
        "display       aspect 4:3 (pixels 16:15), two fields, bottom field first"}) {
    EXPECT_NE(info.out.find(words), std::string::npos) << words << "\n" << info.out;
  }
  RunResult json = Run({"info", "--json", F("a.avi")});
  for (const char* words :
       {"\"source\":{\"format\":\"y4m\",\"sampling\":\"4:2:0\",\"chroma_lines\":\"fields\","
        "\"header\":\"YUV4MPEG2 W720 H576 F25:1 Ib A16:15 C420jpeg\"}",
        "\"display\":{\"aspect_x\":4,\"aspect_y\":3,\"pixel_aspect_numerator\":16,"
        "\"pixel_aspect_denominator\":15,\"fields\":\"bottom_first\"}"}) {
    EXPECT_NE(json.out.find(words), std::string::npos) << words << "\n" << json.out;
  }

  DropToolRecord(F("a.avi"));
  ExpectOk(Run({"decode", "-q", F("a.avi"), F("told.y4m")}));
  const Bytes told = ReadFileBytes(F("told.y4m"));
  const std::string line = "YUV4MPEG2 W720 H576 F25:1 Ib A16:15 C422\n";
  ASSERT_GE(told.size(), line.size());
  EXPECT_EQ(std::string(told.begin(), told.begin() + static_cast<long>(line.size())), line);

  // Inputs that say nothing of their pictures get neither properties nor a header record.
  WriteFileBytes(F("plain.y4m"), MakeStream(" W32 H8 F25:1 Ip A0:0 C422", 1));
  ExpectOk(Run({"encode", "-q", F("plain.y4m"), F("plain.avi")}));
  AviFile plain;
  ASSERT_TRUE(OpenAvi(F("plain.avi"), plain).ok());
  EXPECT_TRUE(plain.info.properties.empty());
  EXPECT_FALSE(ParseToolRecord(plain.info.streamData).y4m.has_value());
}

// The frame headers' parameters (mixed streams state each frame's fields) come back too, from
// the tool's chunk behind the frames.
TEST_F(Metadata, FrameHeadersComeBack) {
  Bytes in = Text("YUV4MPEG2 W4 H2 F25:1 Im C422\n");
  const char* frames[] = {"FRAME It", "FRAME It", "FRAME", "FRAME Ib Xsome=thing", "FRAME It"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    Append(in, Text(std::string(frames[i]) + "\n"));
    Append(in, RandomBytes(16, i));
  }
  WriteFileBytes(F("in.y4m"), in);
  RunResult encode = Run({"encode", "-q", F("in.y4m"), F("a.avi")});
  ExpectOk(encode);
  EXPECT_EQ(encode.err.find("FRAME"), std::string::npos) << encode.err;
  AviFile avi;
  ASSERT_TRUE(OpenAvi(F("a.avi"), avi).ok());
  FrameParameterRuns runs;
  ASSERT_TRUE(ParseFrameParameters(avi.toolChunk, runs));
  EXPECT_EQ(runs.runs.size(), 4u);  // " It" twice, "", " Ib ...", " It"
  ExpectOk(Run({"decode", "-q", F("a.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), in);

  // More than the chunk keeps: plain FRAME lines, and encode says so.
  Bytes many = Text("YUV4MPEG2 W2 H1 F25:1 C422\n");
  for (int i = 0; i < 140; ++i) {
    Append(many, Text("FRAME X" + std::to_string(i) + std::string(4000, 'x') + "\n"));
    Append(many, RandomBytes(4, static_cast<std::uint32_t>(i)));
  }
  WriteFileBytes(F("many.y4m"), many);
  encode = Run({"encode", "-q", F("many.y4m"), F("many.avi")});
  ExpectOk(encode);
  EXPECT_NE(encode.err.find("140 frames of " + F("many.y4m") + " had parameters in their header"),
            std::string::npos)
      << encode.err;
  ExpectOk(Run({"decode", "-q", F("many.avi"), F("many-back.y4m")}));
  const Bytes back = ReadFileBytes(F("many-back.y4m"));
  EXPECT_EQ(back.size(), Text("YUV4MPEG2 W2 H1 F25:1 C422\n").size() + 140 * (6 + 4));
}

TEST(FrameParameterRuns, RoundTripAndRefuseDamage) {
  FrameParameterRuns runs;
  for (const char* text : {" It", " It", "", " Ib", " Ib", " Ib"}) AddFrameParameters(runs, text);
  const Bytes chunk = BuildFrameParameters(runs);
  FrameParameterRuns back;
  ASSERT_TRUE(ParseFrameParameters(chunk, back));
  FrameParameterCursor cursor;
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) texts.push_back(NextFrameParameters(back, cursor));
  EXPECT_EQ(texts, (std::vector<std::string>{" It", " It", "", " Ib", " Ib", " Ib", ""}));
  // No parameters at all: nothing to keep.
  FrameParameterRuns plain;
  AddFrameParameters(plain, "");
  EXPECT_TRUE(BuildFrameParameters(plain).empty());
  // Cut, or with counts that do not add up, the chunk is refused whole.
  for (std::size_t size = 0; size < chunk.size(); ++size) {
    EXPECT_FALSE(ParseFrameParameters(Bytes(chunk.begin(), chunk.begin() + static_cast<long>(size)), back))
        << size;
    EXPECT_TRUE(back.runs.empty());
  }
  Bytes wrongTotal = chunk;
  Put32(&wrongTotal[4], 7);
  EXPECT_FALSE(ParseFrameParameters(wrongTotal, back));
  Bytes hugeCount = chunk;
  Put32(&hugeCount[8], 0xFFFFFFFFu);
  EXPECT_FALSE(ParseFrameParameters(hugeCount, back));
}

// --- the record itself ---------------------------------------------------------------------

TEST(ToolRecord, CarriesTheThresholdAndTheSourceAndStaysReadableByEarlierTools) {
  ToolRecord record;
  record.fieldThreshold = 240;
  record.y4m = Y4mSourceRecord{Y4mSampling::C420, ChromaLines::Fields, " W8 H4 It C420"};
  const Bytes bytes = BuildToolRecord(record);
  // Earlier tools read the threshold from the first twelve bytes.
  std::int32_t threshold = 0;
  EXPECT_TRUE(ReadFieldThresholdRecord(bytes, threshold));
  EXPECT_EQ(threshold, 240);
  ToolRecord back = ParseToolRecord(bytes);
  EXPECT_EQ(back.fieldThreshold, 240);
  ASSERT_TRUE(back.y4m.has_value());
  EXPECT_EQ(back.y4m->sampling, Y4mSampling::C420);
  EXPECT_EQ(back.y4m->chromaLines, ChromaLines::Fields);
  EXPECT_EQ(back.y4m->parameters, " W8 H4 It C420");
  // A record of earlier tools: the threshold alone.
  back = ParseToolRecord(FieldThresholdRecord(576));
  EXPECT_EQ(back.fieldThreshold, 576);
  EXPECT_FALSE(back.y4m.has_value());
  // Other programs' data.
  back = ParseToolRecord(RandomBytes(64, 3));
  EXPECT_FALSE(back.fieldThreshold.has_value());
  EXPECT_FALSE(back.y4m.has_value());

  // Later entries are skipped; later fields of a known entry too.
  Bytes newer = FieldThresholdRecord(100);
  Bytes unknown = {'v', 'n', 'f', 'Z', 10, 0, 0, 0, 1, 2};
  Append(newer, unknown);
  Bytes entry = {'v', 'n', 'f', 'Y', 0, 0, 0, 0, 2, 0, 2, 0, 3, 0, ' ', 'W', '8', 7, 7, 7};
  Put32(&entry[4], static_cast<std::uint32_t>(entry.size()));
  Append(newer, entry);
  back = ParseToolRecord(newer);
  ASSERT_TRUE(back.y4m.has_value());
  EXPECT_EQ(back.y4m->sampling, Y4mSampling::Mono);
  EXPECT_EQ(back.y4m->parameters, " W8");
}

// Sizes that claim more than the chunk holds are never followed.
TEST(ToolRecord, DamagedEntriesAreLeftOut) {
  ToolRecord record;
  record.fieldThreshold = 288;
  record.y4m = Y4mSourceRecord{Y4mSampling::C422, ChromaLines::Frame, " W8 H4 It C422"};
  const Bytes good = BuildToolRecord(record);
  struct Damage {
    std::size_t at;
    std::uint32_t value;
    int bytes;
  } damages[] = {{16, 0xFFFFFFF0u, 4},  // entry size past the chunk
                 {16, 4, 4},            // entry size below its header
                 {20, 0, 2},            // version 0
                 {22, 9, 1},            // unknown sampling
                 {23, 9, 1},            // unknown chroma lines
                 {24, 0xFFFF, 2}};      // text longer than the entry
  for (const Damage& d : damages) {
    Bytes bad = good;
    if (d.bytes == 4) Put32(&bad[d.at], d.value);
    if (d.bytes == 2) Put16(&bad[d.at], d.value);
    if (d.bytes == 1) bad[d.at] = static_cast<std::uint8_t>(d.value);
    const ToolRecord back = ParseToolRecord(bad);
    EXPECT_EQ(back.fieldThreshold, 288) << d.at;
    EXPECT_FALSE(back.y4m.has_value()) << d.at;
  }
  // Cut anywhere, the record gives what is whole.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const ToolRecord back = ParseToolRecord(Bytes(good.begin(), good.begin() + static_cast<long>(size)));
    EXPECT_EQ(back.fieldThreshold.has_value(), size >= 12) << size;
    EXPECT_FALSE(back.y4m.has_value()) << size;
  }
}

TEST(VideoProperties, RoundTripThroughTheAviFile) {
  TempDir dir;
  VideoProperties written = DescribeVideo(720, 480, 30000, 1001, 10, 11, FieldOrder::TopFirst);
  EXPECT_EQ(written.aspectX, 15);  // 720 * 10 : 480 * 11 = 15:11
  EXPECT_EQ(written.aspectY, 11);
  EXPECT_EQ(written.refreshRate, 60u);
  AviVideoInfo info;
  info.format = Bytes(40, 0);
  Put32(info.format.data(), 40);
  info.handler = Fourcc("QVNT");
  info.width = 720;
  info.height = 480;
  info.properties = BuildVideoProperties(written);
  EXPECT_EQ(info.properties.size(), kVideoPropertiesFixedBytes + 2 * kVideoFieldBytes);
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(dir.File("a.avi"), false, {}, output).ok());
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, info).ok());
  const Bytes frame(10, 1);
  ASSERT_TRUE(AppendAviFrame(writer, frame.data(), 10).ok());
  ASSERT_TRUE(FinishAvi(writer).ok());
  ASSERT_TRUE(CommitOutput(output).ok());
  AviFile avi;
  ASSERT_TRUE(OpenAvi(dir.File("a.avi"), avi).ok());
  EXPECT_EQ(avi.info.properties, info.properties);
  VideoProperties read;
  ASSERT_TRUE(ParseVideoProperties(avi.info.properties, read));
  std::uint32_t n = 0, d = 0;
  ASSERT_TRUE(PixelAspectOf(read, 720, 480, n, d));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(d, 11u);
  EXPECT_EQ(FieldOrderOf(read), FieldOrder::TopFirst);

  // Fields the chunk cannot hold are not read, whatever their count says.
  Bytes cut(info.properties.begin(), info.properties.begin() + kVideoPropertiesFixedBytes + 8);
  Put32(&cut[32], 0xFFFFFFFFu);
  ASSERT_TRUE(ParseVideoProperties(cut, read));
  EXPECT_TRUE(read.fields.empty());
  EXPECT_FALSE(ParseVideoProperties(Bytes(35, 0), read));
}

// --- a record the frames contradict --------------------------------------------------------

// The frames of `from` (coded with the same stream header) under the headers and record of
// `headers`: frame i from the file `take[i]` names.
void Splice(const std::string& path, const std::vector<const Bytes*>& take, const Bytes& headers) {
  AviFile target;
  ASSERT_TRUE(OpenAviBytes(headers.data(), headers.size(), "headers.avi", target).ok());
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(path, true, {}, output).ok());
  AviWriter writer;
  ASSERT_TRUE(BeginAvi(writer, output, target.info).ok());
  for (std::size_t i = 0; i < take.size(); ++i) {
    AviFile source;
    ASSERT_TRUE(OpenAviBytes(take[i]->data(), take[i]->size(), "frames.avi", source).ok());
    ASSERT_EQ(source.info.format, target.info.format);
    Bytes frame;
    ASSERT_TRUE(ReadAviFrame(source, i, frame).ok());
    ASSERT_TRUE(AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size())).ok());
  }
  ASSERT_TRUE(FinishAvi(writer).ok());
  ASSERT_TRUE(CommitOutput(output).ok());
}

// A record of 4:2:0 (or mono) over frames that hold 4:2:2 chroma is wrong: decode says so and
// writes the frames as they are, as 4:2:2, or refuses with --strict. When only a later frame
// holds more, the header is out: it says which frame loses chroma.
TEST_F(Metadata, ARecordTheFramesContradictIsToldAndTheFramesWrittenAsTheyAre) {
  WriteFileBytes(F("c422.y4m"), MakeStream(" W40 H12 F25:1 Ip A1:1 C422", 3));
  ExpectOk(Run({"encode", "-q", "--tables", "builtin", F("c422.y4m"), F("c422.avi")}));
  ExpectOk(Run({"decode", "-q", F("c422.avi"), F("c422-back.y4m")}));
  const Bytes frames422 = ReadFileBytes(F("c422.avi"));
  const Bytes back422 = ReadFileBytes(F("c422-back.y4m"));
  const Bytes back422Frames(std::find(back422.begin(), back422.end(), '\n') + 1, back422.end());
  struct Case {
    const char* name;
    const char* parameters;  // of the source whose record the file gets
    const char* widened;     // the header written when the first frame outgrows it
  };
  for (const Case& c : {Case{"4:2:0", " W40 H12 F25:1 Ip A1:1 C420jpeg", "YUV4MPEG2 W40 H12 F25:1 Ip A1:1 C422\n"},
                        Case{"mono", " W40 H12 F25:1 Cmono", "YUV4MPEG2 W40 H12 F25:1 C422\n"}}) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(F("rec.y4m"), MakeStream(c.parameters, 3));
    ExpectOk(Run({"encode", "-q", "-y", "--tables", "builtin", F("rec.y4m"), F("rec.avi")}));
    const Bytes recorded = ReadFileBytes(F("rec.avi"));

    Splice(F("wrong.avi"), {&frames422, &frames422, &frames422}, recorded);
    RunResult r = Run({"decode", "-y", F("wrong.avi"), F("out.y4m")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("frame 0 holds 4:2:2 chroma"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the record is wrong; writing 4:2:2 (C422)"), std::string::npos) << r.err;
    Bytes expected = Text(c.widened);
    Append(expected, back422Frames);
    EXPECT_EQ(ReadFileBytes(F("out.y4m")), expected);
    EXPECT_EQ(Run({"decode", "-q", "-y", "--keep-going", F("wrong.avi"), F("out.y4m")}).exitCode, 0);
    fs::remove(F("strict.y4m"));
    r = Run({"decode", "-q", "--strict", F("wrong.avi"), F("strict.y4m")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the record is wrong"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(F("strict.y4m")));

    // The first frame fits its record, the second does not.
    Splice(F("later.avi"), {&recorded, &frames422, &recorded}, recorded);
    r = Run({"decode", "-y", F("later.avi"), F("out.y4m")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("frame 1 holds 4:2:2 chroma"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frame 0 holds"), std::string::npos) << r.err;
    const Bytes out = ReadFileBytes(F("out.y4m"));
    EXPECT_EQ(std::string(out.begin(), std::find(out.begin(), out.end(), '\n')),
              std::string("YUV4MPEG2") + c.parameters);
    EXPECT_EQ(Run({"decode", "-q", "-y", "--strict", F("later.avi"), F("strict.y4m")}).exitCode, 1);
    // The file as its record says: nothing to tell.
    r = Run({"decode", "-y", F("rec.avi"), F("out.y4m")});
    ExpectOk(r);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vintrels::cli
