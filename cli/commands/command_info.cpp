// `vintrels info`.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/commands/command_common.h"
#include "cli/commands/command_tables.h"
#include "cli/commands/commands.h"
#include "cli/commands/fixity.h"
#include "cli/commands/json.h"
#include "cli/commands/stream_record.h"
#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/files/tool_record.h"
#include "cli/files/video_properties.h"
#include "cli/session/codec_session.h"
#include "format/header.h"

namespace vintrels::cli {
namespace {

// Describes the video stream of one AVI file, either as aligned text or as one JSON object. Gather
// opens the file and fills an InfoFacts in a fixed order: the header, the coding of a coded
// stream, the file's records, then the sizes, because later steps read fields that earlier ones
// set. RunInfo then hands the finished facts to PrintText or PrintJson, which read nothing more
// from the file, so both forms rest on the same findings. Damage the reader can get past is kept
// among the facts instead of ending the command, and it decides the exit status.
const char kUsage[] =
    "usage: vintrels info [options] FILE.avi\n"
    "\n"
    "Describes the video stream of an AVI file: size, frames, rate, stream kind, method, real\n"
    "depth, whether the code tables are the built-in, the trained or fitted ones (and what the\n"
    "built-in ones would take), the field threshold the file is decoded with and why, what\n"
    "the file records of its source (a y4m header, the display aspect and fields), the index,\n"
    "whether it carries checksums of its decoded frames, the coded size and the ratio.\n"
    "\n"
    "options:\n"
    "  --json       the same as one JSON object on one line, with these fields (null where\n"
    "               the stream has none): file, width, height, frames, duration_seconds,\n"
    "               rate_numerator, rate_denominator, frames_per_second;\n"
    "               stream {kind: yuy2, rgb, rgba, raw-yuy2, raw-uyvy, raw-rgb24, raw-rgb32\n"
    "               or other; coded, description, fourcc};\n"
    "               method {name (as --yuy2-method and --rgb-method take it; null when the\n"
    "               code is no method), code (null when the header states none), stated,\n"
    "               description, header_layout: current, bare or bit-count};\n"
    "               real_depth_bits;\n"
    "               tables {kind: builtin, trained, fitted, legacy or damaged; valid;\n"
    "               builtin_cost {percent_more, builtin_bytes, coded_bytes,\n"
    "               measured_frames}};\n"
    "               fields {threshold, origin: recorded, settings_file or default,\n"
    "               coded_as_fields, other_programs_need_threshold};\n"
    "               index {kind: opendml, idx1 or none; riff_count};\n"
    "               checksums {kind: crc32c, frames} (null without checksums);\n"
    "               coded_bytes, average_frame_bytes, raw_bytes, ratio, bits_per_pixel;\n"
    "               source {format: y4m, sampling: 4:2:2, 4:2:0 or mono, chroma_lines:\n"
    "               frame or fields, header} (null without a record of the source);\n"
    "               display {aspect_x, aspect_y, pixel_aspect_numerator,\n"
    "               pixel_aspect_denominator, fields: progressive, top_first, bottom_first\n"
    "               or unknown} (null without video properties);\n"
    "               damage {offset, description, frames_read, frames_announced}, and\n"
    "               frame_size_damage (a text), null for an intact file\n"
    "  --strict     refuse a damaged file, as an error\n"
    "  -h, --help   this text\n"
    "\n"
    "A damaged file is described as far as it can be read, with where the damage starts and\n"
    "the frames read before it; the exit status is then 3.\n";

// RunInfo asks for options by the long names spelled here, so a renamed option has to change in
// both places and in kUsage.
const std::vector<OptionDefinition> kOptions = {
    {"--json", nullptr, false},
    {"--strict", nullptr, false},
    {"--help", "-h", false},
};

// Words for the text and for the JSON "description". A kind without a case of its own falls to the
// default, so a foreign stream is still described. KindName switches over the same kinds, and a
// new kind needs a case in both.
const char* KindWords(FormatKind kind) {
  switch (kind) {
    case KIND_CODED_YUY2: return "YUY2 (4:2:2)";
    case KIND_CODED_RGB: return "RGB (24-bit)";
    case KIND_CODED_RGBA: return "RGBA (32-bit, with alpha)";
    case KIND_YUY2: return "raw YUY2, not coded";
    case KIND_UYVY: return "raw UYVY, not coded";
    case KIND_RGB24: return "raw 24-bit RGB, not coded";
    case KIND_RGB32: return "raw 32-bit RGB, not coded";
    default: return "not coded with this codec";
  }
}

// These strings are the values of stream.kind that kUsage promises to readers of the JSON, so
// changing one breaks their scripts.
const char* KindName(FormatKind kind) {
  switch (kind) {
    case KIND_CODED_YUY2: return "yuy2";
    case KIND_CODED_RGB: return "rgb";
    case KIND_CODED_RGBA: return "rgba";
    case KIND_YUY2: return "raw-yuy2";
    case KIND_UYVY: return "raw-uyvy";
    case KIND_RGB24: return "raw-rgb24";
    case KIND_RGB32: return "raw-rgb32";
    default: return "other";
  }
}

// The switch has no default, which lets a compiler that checks switches point out an added
// enumerator. The return after it covers a value outside the enumeration.
const char* IndexName(AviIndexKind kind) {
  switch (kind) {
    case AviIndexKind::OpenDml: return "opendml";
    case AviIndexKind::Old: return "idx1";
    case AviIndexKind::Scanned: return "none";
  }
  return "none";
}

// The command-line name of a method ("left-decorr"), or null.
const char* MethodName(int code, bool rgbFamily) {
  // A code is looked up in the list of its own family alone; one that is listed just for the other
  // family gives null, which MethodJson writes as a null name.
  if (rgbFamily) {
    for (const NamedMethod& m : kRgbMethods) {
      if (m.code == code) return m.name;
    }
  } else {
    for (const NamedMethod& m : kYuy2Methods) {
      if (m.code == code) return m.name;
    }
  }
  return nullptr;
}

// Legacy stands for a header that selects no table text, Damaged for a text without its closing
// zero. Fitted also takes in tables the library does not know, and tablesValid then tells whether
// they count as damaged.
enum class TablesKind { Legacy, Damaged, Builtin, Trained, Fitted };
// Where the threshold was found: in the file, in the settings, or nowhere, which leaves the
// default.
enum class ThresholdOrigin { Recorded, SettingsFile, Default };

// What `info` says of a file, gathered once for the text and the JSON.
struct InfoFacts {
  std::string path;
  FrameChecks checks;  // the checksums of the decoded frames encode kept, if any
  int width = 0, height = 0;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0, scale = 0;
  double framesPerSecond = 0;
  FormatKind kind = KIND_NONE;
  std::string fourcc;
  int depth = 0;  // the real depth of a coded stream; the bit count of a raw one
  // Of coded streams only:
  bool coded = false;
  // For a raw stream the fields from here to unrecordedWarning keep their initial values. These
  // say nothing about the file, so the printers test coded before they show any of them.
  bool rgbFamily = false;
  int method = METHOD_LEGACY;
  const char* headerLayout = "current";      // current, bare or bit-count
  const char* headerLayoutWords = "";
  TablesKind tables = TablesKind::Legacy;
  bool tablesValid = true;
  // Empty when there is nothing to compare or the measurement gave no result: built-in, legacy or
  // damaged tables, a method that is not accepted, frames that do not fit the file, or no frame
  // measured.
  std::optional<BuiltinCost> cost;
  int threshold = kDefaultFieldThreshold;
  ThresholdOrigin thresholdOrigin = ThresholdOrigin::Default;
  bool fields = false;
  bool othersNeedThreshold = false;
  // Empty when there is nothing to warn of; RunInfo issues it ahead of the description.
  std::string unrecordedWarning;
  // What the file records of its source: lines for the text, and the records for the JSON.
  std::vector<std::string> sourceLines;
  std::optional<Y4mSourceRecord> source;
  std::string decodedHeader;  // the y4m header line decode writes, with the file's rate
  std::optional<VideoProperties> properties;
  // Of every stream:
  const char* indexWords = "";
  const char* indexName = "";
  int riffCount = 0;
  std::uint64_t codedBytes = 0;
  std::uint64_t averageFrameBytes = 0;
  std::uint64_t rawBytes = 0;  // 0 when the ratio cannot be told
  // A damaged file: where the damage starts and what it is (empty for none), and a frame
  // size that the file cannot hold (its frames are then not measured).
  std::string damage;
  // This offset and announcedFrames are shown just when damage holds a text, so a zero here is not
  // a finding by itself.
  std::uint64_t damageOffset = 0;
  std::uint64_t announcedFrames = 0;
  std::string frameSizeDamage;
  // Either text is enough: a file whose index and chunks read well but whose frame sizes do not
  // fit still ends with the exit status for damage.
  bool damaged() const { return !damage.empty() || !frameSizeDamage.empty(); }
};

// The header's layout and the tables it holds; true when they are fitted ones whose cost
// the built-in tables are measured against.
bool GatherTables(const BITMAPINFOHEADER& header, const std::vector<std::uint8_t>& format,
                  InfoFacts& facts) {
  // The bit count is tested first, so a 40-byte header with a method in its low three bits is
  // "bit-count" and not "bare". Plain depths of 16, 24 and 32 leave those bits zero, while 26 & 7
  // is 2 and selects this layout.
  if (header.biBitCount & 7) {
    facts.headerLayout = "bit-count";
    facts.headerLayoutWords = "method in the bit count (older layout)";
  } else if (header.biSize == 40) {
    facts.headerLayout = "bare";
    facts.headerLayoutWords = "bare header without tables (older layout)";
  } else {
    facts.headerLayoutWords = "current header layout";
  }
  const TableSource text = HeaderTables(header);
  // The table text has to close with a zero byte inside the header. The search stops at text.end,
  // and a null position counts as not ended without any search.
  const bool ended =
      text.position != nullptr &&
      std::memchr(text.position, 0, static_cast<std::size_t>(text.end - text.position));
  // Tested before the ending, so that a header which selects no table text is reported as legacy
  // and not as damaged.
  if (text.selector != TABLE_TEXT) {
    facts.tables = TablesKind::Legacy;
    return false;
  }
  // A text that runs to the end of the header cannot be compared with the built-in tables, so the
  // cost is not measured either.
  if (!ended) {
    facts.tables = TablesKind::Damaged;
    facts.tablesValid = false;
    return false;
  }
  // The library judges the tables of a stream it decodes; one with a method no decoder
  // takes it does not describe, and its tables are taken as they stand.
  const bool methodKnown =
      facts.method != METHOD_LEGACY && IsMethodValid(facts.method, facts.rgbFamily);
  const StreamTables tables = StreamTablesOf(format);
  const bool same = tables == StreamTables::Builtin;
  // Unknown tables land in Fitted too; the next statement settles whether they are valid.
  facts.tables = same                              ? TablesKind::Builtin
                 : tables == StreamTables::Trained ? TablesKind::Trained
                                                   : TablesKind::Fitted;
  // Unknown tables are called invalid just when the method is one the library accepts. With
  // METHOD_LEGACY or an unaccepted code the same answer says nothing about the tables, and they
  // stay valid.
  facts.tablesValid = tables != StreamTables::Unknown || !methodKnown;
  // Trained tables give true as well: whatever differs from the built-in tables is worth
  // measuring, provided it is valid and its method is accepted.
  return !same && facts.tablesValid && methodKnown;
}

// A coded stream: its method, tables and field threshold, and what the built-in tables
// would cost (`measurable`: its frames fit the file).
void GatherCoding(const std::string& path, const BITMAPINFOHEADER& header, AviFile& avi,
                  bool measurable, InfoFacts& facts) {
  // Holds because Gather calls this for coded kinds alone; a raw kind would be taken for RGB here.
  // The family and the method must both be set before GatherTables, which judges the method by
  // them.
  facts.rgbFamily = facts.kind != KIND_CODED_YUY2;
  facts.method = HeaderMethod(header);
  const bool fittedTables = GatherTables(header, avi.info.format, facts);
  // No threshold is passed in, as this command has no option for one; the choice rests on what the
  // file and the settings say.
  const DecodeThreshold choice = ChooseDecodeThreshold(std::nullopt, avi.info);
  facts.threshold = choice.value;
  facts.thresholdOrigin = choice.source == ThresholdSource::Record     ? ThresholdOrigin::Recorded
                          : choice.source == ThresholdSource::Settings ? ThresholdOrigin::SettingsFile
                                                                       : ThresholdOrigin::Default;
  facts.unrecordedWarning = UnrecordedThresholdWarning(path, choice, facts.height, false);
  // The measurement works on the file's frames, so it comes last in the condition, after the two
  // flags that can rule it out. A failed measurement is not an error of the command: the cost
  // stays empty and the rest is still described.
  BuiltinCost cost;
  if (fittedTables && measurable && MeasureBuiltinCost(avi, facts.threshold, cost).ok() &&
      cost.measured > 0) {
    facts.cost = cost;
  }
  facts.fields = CodedAsFields(facts.height, facts.threshold);
  // A recorded threshold matters to other programs when it changes the outcome for this height. If
  // the default would treat the frames the same way, whole or as fields, there is no need to
  // mention it, even where the two numbers differ.
  facts.othersNeedThreshold = facts.thresholdOrigin == ThresholdOrigin::Recorded &&
                              facts.fields != CodedAsFields(facts.height, kDefaultFieldThreshold);
}

// What the tool's records and the file's indexes say.
void GatherRecords(const AviFile& avi, InfoFacts& facts) {
  // Takes the frame size from the facts, so Gather has to set width and height before this call.
  facts.sourceLines = DescribeRecordedSource(avi.info, facts.width, facts.height);
  facts.source = ParseToolRecord(avi.info.streamData).y4m;
  // Without a y4m record the header text stays empty, and SourceJson leaves out the whole section.
  if (facts.source) facts.decodedHeader = DecodedY4mHeaderText(avi.info, facts.width, facts.height);
  // Parsed into a local first, so that facts.properties stays empty when the parse fails and the
  // JSON gives null for display.
  VideoProperties properties;
  if (ParseVideoProperties(avi.info.properties, properties)) facts.properties = properties;
  facts.checks = LoadFrameChecks(avi, std::nullopt);
  facts.indexWords = IndexKindName(avi.indexKind);
  facts.indexName = IndexName(avi.indexKind);
  facts.riffCount = avi.riffCount;
}

// The coded bytes, against the frames as the source held them, as encode counts it: a
// 4:2:0 or mono y4m source took fewer bytes than the 4:2:2 frames it is coded as.
void GatherSizes(const AviFile& avi, InfoFacts& facts) {
  // Adds to the zero that InfoFacts starts with, so this must run once for each InfoFacts.
  for (const AviFrameEntry& entry : avi.frames) facts.codedBytes += entry.size;
  // Adding half the divisor rounds to the nearest byte: 11 bytes in 3 frames give (11 + 1) / 3 =
  // 4, where plain division gives 3. A file without frames has an average of 0.
  facts.averageFrameBytes =
      facts.frames ? (facts.codedBytes + facts.frames / 2) / facts.frames : 0;
  // Each value here is a factor or a divisor of the figures printed later. If one is zero, or the
  // height is negative, rawBytes stays 0 and the ratio is left out.
  if (facts.depth > 0 && facts.width > 0 && facts.height > 0 && facts.frames > 0 &&
      facts.codedBytes > 0) {
    // The stream's own depth counts unless the y4m record tells of fewer samples. In 4:2:0 a pixel
    // has 8 bits of luma and a quarter of two 8-bit chroma samples, 8 + 16 / 4 = 12; mono has the
    // 8 bits of luma alone.
    int sourceDepth = facts.depth;
    if (facts.source && facts.source->sampling == Y4mSampling::C420) sourceDepth = 12;
    if (facts.source && facts.source->sampling == Y4mSampling::Mono) sourceDepth = 8;
    facts.rawBytes = facts.frames * RawFrameBytes(facts.width, facts.height, sourceDepth);
  }
}

// Fills the facts, or returns an error when the file cannot be opened under the given rule or its
// stream format is unusable. After an error the facts may be partly filled and are not to be
// printed.
Status Gather(const std::string& path, AviDamage rule, InfoFacts& facts) {
  AviFile avi;
  VINTRELS_TRY(OpenAviInput(path, avi, rule));
  // Frames that do not fit are noted and the description goes on; the result also keeps
  // GatherCoding from measuring such frames.
  const Status fit = CheckFramesFit(avi);
  if (!fit.ok()) facts.frameSizeDamage = fit.error;
  const std::vector<std::uint8_t>& format = avi.info.format;
  // Refers into the format bytes of avi, so it is valid as long as avi lives and that vector is
  // left unchanged.
  const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
  // The claimed size has to cover the fixed structure and stay within the bytes held, because
  // several calls below get the header alone and have no other length to go by. A header that
  // claims 60 bytes where 48 are there is refused.
  if (header.biSize < sizeof header || header.biSize > format.size()) {
    return Failf("%s: the stream format is damaged: its header claims %u bytes and %zu are "
                 "there",
                 path.c_str(), static_cast<unsigned>(header.biSize), format.size());
  }
  facts.path = path;
  facts.kind = ClassifyFormat(&header);
  facts.width = header.biWidth;
  facts.height = header.biHeight;
  facts.frames = avi.frames.size();
  facts.rate = avi.info.rate;
  facts.scale = avi.info.scale;
  // A scale of zero gives a rate of 0, which Duration turns into 0 seconds. A rate of 30000 with a
  // scale of 1001 gives 29.970.
  facts.framesPerSecond =
      avi.info.scale ? static_cast<double>(avi.info.rate) / avi.info.scale : 0;
  facts.fourcc = FourccText(header.biCompression);
  facts.depth = RealBitDepth(header);
  // The sign of the kind tells coded streams from raw ones, so a new FormatKind has to keep to
  // that.
  facts.coded = facts.kind < 0;
  if (facts.coded) {
    GatherCoding(path, header, avi, fit.ok(), facts);
  } else {
    // Replaces the real depth set above, which has a meaning for coded streams.
    facts.depth = header.biBitCount;
  }
  // Must come before GatherSizes, which reads the sampling of the source record to count the raw
  // bytes.
  GatherRecords(avi, facts);
  GatherSizes(avi, facts);
  facts.damage = avi.damage;
  facts.damageOffset = avi.damageOffset;
  facts.announcedFrames = AnnouncedAviFrames(avi);
  return Status::Ok();
}

// In seconds: 250 frames at 25 frames per second last 10. An unknown rate gives 0, which avoids a
// division by zero.
double Duration(const InfoFacts& facts) {
  return facts.framesPerSecond > 0 ? static_cast<double>(facts.frames) / facts.framesPerSecond
                                   : 0.0;
}

// How much larger the built-in tables would make the measured frames: 1,050,000 bytes against
// 1,000,000 give 5.0, and 950,000 give -5.0. The maximum with 1 keeps a count of zero coded bytes
// from dividing by zero.
double PercentMore(const BuiltinCost& cost) {
  return 100.0 * (static_cast<double>(cost.builtinBytes) /
                      static_cast<double>(std::max<std::uint64_t>(cost.codedBytes, 1)) -
                  1.0);
}

// Divides by frames and size, so callers check rawBytes > 0 first, which GatherSizes sets just
// when all three are positive. Ten frames of 640x480 in 3,072,000 bytes give 8.0 bits.
double BitsPerPixel(const InfoFacts& facts) {
  return 8.0 * static_cast<double>(facts.codedBytes) /
         (static_cast<double>(facts.frames) * facts.width * facts.height);
}

// The method and the real depth of a coded stream.
void PrintMethodText(const InfoFacts& facts) {
  // The legacy value is tested first because it means that the header names no method, which is a
  // different thing from naming an unaccepted one.
  if (facts.method == METHOD_LEGACY) {
    std::printf("method        none stated: coded as left prediction (%s)\n",
                facts.headerLayoutWords);
  } else if (IsMethodValid(facts.method, facts.rgbFamily)) {
    std::printf("method        %s (%s)\n", MethodWords(facts.method, facts.rgbFamily),
                facts.headerLayoutWords);
  } else {
    std::printf("method        code %d, which no decoder accepts for this stream\n",
                facts.method);
  }
  std::printf("real depth    %d bits per pixel\n", facts.depth);
}

// The tables, and what the built-in ones would have cost instead.
void PrintTablesText(const InfoFacts& facts) {
  // Built-in, trained and fitted tables share one line, since each of them may carry the note
  // about damage; the other two kinds have fixed wording.
  switch (facts.tables) {
    case TablesKind::Legacy: std::printf("tables        the built-in legacy tables\n"); break;
    case TablesKind::Damaged:
      std::printf("tables        damaged: the table text does not end within the header\n");
      break;
    case TablesKind::Builtin:
    case TablesKind::Trained:
    case TablesKind::Fitted:
      std::printf("tables        %s%s\n",
                  facts.tables == TablesKind::Builtin   ? "the built-in tables of this method"
                  : facts.tables == TablesKind::Trained ? "the trained tables of this method"
                  : "fitted (own tables, not the built-in ones of this method)",
                  facts.tablesValid ? "" : " (damaged: they do not form complete codes)");
      break;
  }
  if (facts.cost) {
    const double more = PercentMore(*facts.cost);
    // The limits match the two printed decimals: a difference of 0.003 would read "0.00% more", so
    // anything closer to zero than 0.005 is called "as much". The sign is turned for "less", so
    // -1.25 prints as 1.25.
    const std::string words = more >= 0.005    ? Format("%.2f%% more", more)
                              : more <= -0.005 ? Format("%.2f%% less", -more)
                                               : std::string("as much");
    std::printf("              the built-in tables would take %s (%s bytes for "
                "%s, measured on %s of %s frames)\n",
                words.c_str(), Thousands(facts.cost->builtinBytes).c_str(),
                Thousands(facts.cost->codedBytes).c_str(),
                Thousands(facts.cost->measured).c_str(), Thousands(facts.frames).c_str());
  }
}

// Says "coded" when the file records its threshold, and "decoded" otherwise, because a threshold
// from the settings or the default tells how the file will be read and not how it was written.
void PrintFieldsText(const InfoFacts& facts) {
  const bool recorded = facts.thresholdOrigin == ThresholdOrigin::Recorded;
  // Maps the origin back to ThresholdSource to use the shared wording; the two enumerations have
  // to stay matched here and in GatherCoding.
  std::printf("fields        threshold %d (%s): frames of %d lines are %s\n", facts.threshold,
              ThresholdSourceWords(recorded ? ThresholdSource::Record
                                   : facts.thresholdOrigin == ThresholdOrigin::SettingsFile
                                       ? ThresholdSource::Settings
                                       : ThresholdSource::Default),
              facts.height,
              facts.fields ? (recorded ? "coded as two fields" : "decoded as two fields")
                           : (recorded ? "coded whole" : "decoded whole"));
  if (facts.othersNeedThreshold) {
    std::printf("              other programs need \"field_threshold\" = %d to decode it\n",
                facts.threshold);
  }
}

// The size, the ratio and the damage.
void PrintSizesText(const InfoFacts& facts) {
  std::printf("coded size    %s bytes, %s bytes a frame on average\n",
              Thousands(facts.codedBytes).c_str(), Thousands(facts.averageFrameBytes).c_str());
  // A positive rawBytes also means that codedBytes is not zero, so the ratio can be divided
  // without another test.
  if (facts.rawBytes > 0) {
    std::printf("ratio         %.3f:1 against %s raw bytes, %.3f bits per pixel\n",
                static_cast<double>(facts.rawBytes) / static_cast<double>(facts.codedBytes),
                Thousands(facts.rawBytes).c_str(), BitsPerPixel(facts));
  }
  if (!facts.damage.empty()) {
    std::printf("damage        from byte %llu on: %s\n",
                static_cast<unsigned long long>(facts.damageOffset), facts.damage.c_str());
    // The announced count is added when it exceeds the frames read. The string made by Format
    // lives until the whole printf call has ended, so its c_str() is still valid while printing.
    std::printf("              %s read%s\n", CountOf(facts.frames, "frame").c_str(),
                facts.announcedFrames > facts.frames
                    ? Format(" of the %s its headers announce",
                             Thousands(facts.announcedFrames).c_str())
                          .c_str()
                    : "");
  }
  // Separate from the damage above, as a file can have either or both.
  if (!facts.frameSizeDamage.empty()) {
    std::printf("damage        %s\n", facts.frameSizeDamage.c_str());
  }
}

void PrintText(const InfoFacts& facts) {
  std::printf("file          %s\n", facts.path.c_str());
  std::printf("size          %dx%d, %s frames, %.2f s\n", facts.width, facts.height,
              Thousands(facts.frames).c_str(), Duration(facts));
  std::printf("rate          %u/%u = %.3f frames/s\n", facts.rate, facts.scale,
              facts.framesPerSecond);
  std::printf("stream        %s, format '%s'\n", KindWords(facts.kind), facts.fourcc.c_str());
  // These three lines rest on fields that GatherCoding alone fills, so a raw stream skips them.
  if (facts.coded) {
    PrintMethodText(facts);
    PrintTablesText(facts);
    PrintFieldsText(facts);
  }
  for (const std::string& line : facts.sourceLines) std::printf("%s\n", line.c_str());
  std::printf("index         %s, %d RIFF%s\n", facts.indexWords, facts.riffCount,
              facts.riffCount == 1 ? "" : "s");
  // The note can come with checksums or without them: it follows the count when they are present,
  // and otherwise takes the place of the standard "none" text.
  if (facts.checks.present) {
    std::printf("checksums     CRC-32C of each of %s as decoded, checked by decode and "
                "verify%s%s\n",
                CountOf(facts.checks.checksums.size(), "frame").c_str(),
                facts.checks.note.empty() ? "" : ": ", facts.checks.note.c_str());
  } else {
    std::printf("checksums     %s\n", facts.checks.note.empty()
                                         ? "none: decode and verify check that its frames decode"
                                         : facts.checks.note.c_str());
  }
  PrintSizesText(facts);
}

// A section of `info --json`, or null where the file has none.
void AddSection(JsonObject& object, const char* name, const std::optional<JsonObject>& section) {
  // The key is written in either case, so the JSON has the same top-level fields for every file
  // and a reader need not test whether one exists.
  if (section) {
    object.Object(name, *section);
  } else {
    object.Null(name);
  }
}

JsonObject StreamJson(const InfoFacts& facts) {
  JsonObject stream;
  stream.Text("kind", KindName(facts.kind))
      .Boolean("coded", facts.coded)
      .Text("description", KindWords(facts.kind))
      .Text("fourcc", facts.fourcc);
  return stream;
}

std::optional<JsonObject> MethodJson(const InfoFacts& facts) {
  if (!facts.coded) return std::nullopt;
  JsonObject method;
  const bool stated = facts.method != METHOD_LEGACY;
  const bool valid = stated && IsMethodValid(facts.method, facts.rgbFamily);
  // A header that states no method is named "left", the prediction it is decoded with, while its
  // code is null and stated is false. A stated code that is not accepted has the reverse: a
  // number, but no name.
  const char* name = !stated ? "left" : valid ? MethodName(facts.method, facts.rgbFamily) : nullptr;
  if (name) {
    method.Text("name", name);
  } else {
    method.Null("name");
  }
  if (stated) {
    method.Integer("code", facts.method);
  } else {
    method.Null("code");
  }
  method.Boolean("stated", stated)
      .Text("description", !stated ? std::string("none stated: coded as left prediction")
                           : valid ? std::string(MethodWords(facts.method, facts.rgbFamily))
                                   : Format("code %d, which no decoder accepts for this "
                                            "stream",
                                            facts.method))
      .Text("header_layout", facts.headerLayout);
  return method;
}

// Null for a raw stream. A coded stream always gets a kind, and "valid" tells fitted tables from
// unusable ones of the same kind.
std::optional<JsonObject> TablesJson(const InfoFacts& facts) {
  if (!facts.coded) return std::nullopt;
  JsonObject tables;
  tables.Text("kind", facts.tables == TablesKind::Legacy    ? "legacy"
                      : facts.tables == TablesKind::Damaged ? "damaged"
                      : facts.tables == TablesKind::Builtin ? "builtin"
                      : facts.tables == TablesKind::Trained ? "trained"
                                                            : "fitted")
      .Boolean("valid", facts.tablesValid);
  // Stays empty when nothing was measured, and AddSection then writes builtin_cost as null.
  std::optional<JsonObject> cost;
  if (facts.cost) {
    cost.emplace();
    cost->Real("percent_more", PercentMore(*facts.cost))
        .Number("builtin_bytes", facts.cost->builtinBytes)
        .Number("coded_bytes", facts.cost->codedBytes)
        .Number("measured_frames", facts.cost->measured);
  }
  AddSection(tables, "builtin_cost", cost);
  return tables;
}

std::optional<JsonObject> FieldsJson(const InfoFacts& facts) {
  if (!facts.coded) return std::nullopt;
  JsonObject fields;
  fields.Integer("threshold", facts.threshold)
      .Text("origin", facts.thresholdOrigin == ThresholdOrigin::Recorded       ? "recorded"
                      : facts.thresholdOrigin == ThresholdOrigin::SettingsFile ? "settings_file"
                                                                               : "default")
      .Boolean("coded_as_fields", facts.fields)
      .Boolean("other_programs_need_threshold", facts.othersNeedThreshold);
  return fields;
}

std::optional<JsonObject> ChecksumsJson(const InfoFacts& facts) {
  if (!facts.checks.present) return std::nullopt;
  JsonObject checksums;
  checksums.Text("kind", "crc32c").Number("frames", facts.checks.checksums.size());
  return checksums;
}

// The coded size, and against the raw frames when they are known.
void AddSizesJson(JsonObject& object, const InfoFacts& facts) {
  object.Number("coded_bytes", facts.codedBytes)
      .Number("average_frame_bytes", facts.averageFrameBytes);
  // The three figures stand or fall together, as the ratio and the bits per pixel both depend on
  // the conditions that rawBytes > 0 stands for.
  if (facts.rawBytes > 0) {
    object.Number("raw_bytes", facts.rawBytes)
        .Real("ratio", static_cast<double>(facts.rawBytes) / static_cast<double>(facts.codedBytes))
        .Real("bits_per_pixel", BitsPerPixel(facts));
  } else {
    object.Null("raw_bytes").Null("ratio").Null("bits_per_pixel");
  }
}

std::optional<JsonObject> SourceJson(const InfoFacts& facts) {
  if (!facts.source) return std::nullopt;
  JsonObject source;
  source.Text("format", "y4m")
      .Text("sampling", facts.source->sampling == Y4mSampling::C422   ? "4:2:2"
                        : facts.source->sampling == Y4mSampling::C420 ? "4:2:0"
                                                                      : "mono")
      .Text("chroma_lines", facts.source->chromaLines == ChromaLines::Fields ? "fields" : "frame")
      .Text("header", facts.decodedHeader);
  return source;
}

std::optional<JsonObject> DisplayJson(const InfoFacts& facts) {
  if (!facts.properties) return std::nullopt;
  JsonObject display;
  display.Integer("aspect_x", facts.properties->aspectX)
      .Integer("aspect_y", facts.properties->aspectY);
  std::uint32_t n = 0, d = 0;
  // Both numbers are null when no pixel aspect can be derived from the recorded aspect and the
  // frame size; the recorded aspect itself is still given.
  if (PixelAspectOf(*facts.properties, facts.width, facts.height, n, d)) {
    display.Integer("pixel_aspect_numerator", n).Integer("pixel_aspect_denominator", d);
  } else {
    display.Null("pixel_aspect_numerator").Null("pixel_aspect_denominator");
  }
  const FieldOrder order = FieldOrderOf(*facts.properties);
  display.Text("fields", order == FieldOrder::Progressive   ? "progressive"
                         : order == FieldOrder::TopFirst    ? "top_first"
                         : order == FieldOrder::BottomFirst ? "bottom_first"
                                                            : "unknown");
  return display;
}

std::optional<JsonObject> DamageJson(const InfoFacts& facts) {
  // Covers damage that has an offset in the file. A frame size that does not fit is reported
  // apart, in frame_size_damage, so a null here does not by itself mean an intact file.
  if (facts.damage.empty()) return std::nullopt;
  JsonObject damage;
  damage.Number("offset", facts.damageOffset)
      .Text("description", facts.damage)
      .Number("frames_read", facts.frames)
      .Number("frames_announced", facts.announcedFrames);
  return damage;
}

// Builds the whole object before printing it in one call, in the field order that kUsage lists
// closely.
void PrintJson(const InfoFacts& facts) {
  JsonObject object;
  object.Text("file", facts.path)
      .Integer("width", facts.width)
      .Integer("height", facts.height)
      .Number("frames", facts.frames)
      .Real("duration_seconds", Duration(facts))
      .Number("rate_numerator", facts.rate)
      .Number("rate_denominator", facts.scale)
      .Real("frames_per_second", facts.framesPerSecond);
  object.Object("stream", StreamJson(facts));
  AddSection(object, "method", MethodJson(facts));
  object.Integer("real_depth_bits", facts.depth);
  AddSection(object, "tables", TablesJson(facts));
  AddSection(object, "fields", FieldsJson(facts));
  JsonObject index;
  index.Text("kind", facts.indexName).Integer("riff_count", facts.riffCount);
  object.Object("index", index);
  AddSection(object, "checksums", ChecksumsJson(facts));
  AddSizesJson(object, facts);
  AddSection(object, "source", SourceJson(facts));
  AddSection(object, "display", DisplayJson(facts));
  AddSection(object, "damage", DamageJson(facts));
  if (!facts.frameSizeDamage.empty()) {
    object.Text("frame_size_damage", facts.frameSizeDamage);
  } else {
    object.Null("frame_size_damage");
  }
  std::printf("%s\n", object.Finish().c_str());
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  // A value from StartCommand is the exit status of a command that is already finished. Going on
  // without one, the code below reads positional[0] and so relies on a file name having been
  // parsed.
  if (auto done = StartCommand({"info", kUsage, kOptions, 1, 1}, args, parsed)) return *done;
  InfoFacts facts;
  // Without --strict the reader keeps what it can of a damaged file, and the damage ends up in the
  // facts; with it, the damage is to come back as an error status.
  const Status status =
      Gather(parsed.positional[0],
             parsed.Has("--strict") ? AviDamage::Refuse : AviDamage::Recover, facts);
  if (!status.ok()) return ReportError("info", status);
  // Stopped while reading: no description of half a file.
  if (Interrupted()) return ReportError("info", InterruptedStatus());
  // Issued before the description and for both forms, since the JSON has no field for it.
  if (!facts.unrecordedWarning.empty()) Warn("info", facts.unrecordedWarning);
  if (parsed.Has("--json")) {
    PrintJson(facts);
  } else {
    PrintText(facts);
  }
  // A damaged file is described in full and still gives its own exit status, so a script can
  // notice the damage without reading the output.
  return facts.damaged() ? kExitDamaged : kExitOk;
}

}  // namespace vintrels::cli
