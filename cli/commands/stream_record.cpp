/*
 * Carries what a source says about its video into the encoded file and back out again. When
 * encoding, RecordSource puts the field threshold and any YUV4MPEG2 header that is not plain into
 * the tool record, and the field order and aspect into the video properties. When decoding, the
 * same two blocks come back in AviVideoInfo: ChooseDecodeThreshold takes the threshold from the
 * first, and DecodedY4mHeader rebuilds a header from either. The remaining functions put these
 * results into words for the user.
 */
#include "cli/commands/stream_record.h"

#include "cli/commands/command_common.h"
#include "cli/commands/option_origins.h"
#include "cli/files/tool_record.h"
#include "cli/files/video_properties.h"

namespace vintrels::cli {
namespace {

// Letters other than 't' and 'b' count as progressive, '?' among them. InterlaceOf is therefore
// not an exact inverse: it gives '?' for Unknown, which would come back from here as Progressive.
FieldOrder OrderOf(char interlace) {
  if (interlace == 't') return FieldOrder::TopFirst;
  if (interlace == 'b') return FieldOrder::BottomFirst;
  return FieldOrder::Progressive;
}

char InterlaceOf(FieldOrder order) {
  switch (order) {
    case FieldOrder::Progressive: return 'p';
    case FieldOrder::TopFirst: return 't';
    case FieldOrder::BottomFirst: return 'b';
    case FieldOrder::Unknown: return '?';
  }
  return '?';
}

const char* FieldWords(FieldOrder order) {
  switch (order) {
    case FieldOrder::Progressive: return "one picture a frame";
    case FieldOrder::TopFirst: return "two fields, top field first";
    case FieldOrder::BottomFirst: return "two fields, bottom field first";
    case FieldOrder::Unknown: return "two fields, order not stated";
  }
  return "?";
}

}  // namespace

const char* SamplingWords(Y4mSampling sampling) {
  switch (sampling) {
    case Y4mSampling::C422: return "4:2:2";
    case Y4mSampling::C420: return "4:2:0";
    case Y4mSampling::Mono: return "mono (luma only)";
  }
  return "?";
}

// Both output vectors are replaced. The tool record is built for each kind of source, since it
// holds the threshold that decoding needs; the properties stay empty when the source states
// nothing worth keeping.
void RecordSource(const FrameSource& source, int fieldThreshold,
                  std::vector<std::uint8_t>& streamData, std::vector<std::uint8_t>& properties) {
  ToolRecord record;
  record.fieldThreshold = fieldThreshold;
  properties.clear();
  if (source.reader->Y4m()) {
    const Y4mHeader& y4m = source.reader->Y4m()->header;
    if (!IsPlainY4mHeader(y4m)) record.y4m = Y4mSourceRecord{y4m.sampling, y4m.chromaLines, y4m.parameters};
    const FieldOrder order = OrderOf(y4m.interlace);
    const bool aspect = y4m.aspectNumerator != 0 && y4m.aspectDenominator != 0;
    // A progressive source without an aspect has nothing to state, so no properties are built. One
    // of the two is enough: top field first with aspect 0:0 still gets them.
    if (order != FieldOrder::Progressive || aspect) {
      properties = BuildVideoProperties(DescribeVideo(y4m.width, y4m.height, source.rate,
                                                      source.scale, y4m.aspectNumerator,
                                                      y4m.aspectDenominator, order));
    }
  }
  const AviFile* avi = source.reader->Avi();
  if (avi && !avi->info.properties.empty()) {
    // An AVI input's display aspect and fields are the frames' own: kept byte for byte, or
    // rebuilt from what they say when the rate changed (--rate).
    VideoProperties given;
    const AviVideoInfo& input = avi->info;
    std::uint32_t n = 0, d = 0;
    // When the rate has changed and the old properties do not parse, neither branch runs and the
    // properties stay empty.
    if (source.rate == input.rate && source.scale == input.scale) {
      properties = input.properties;
    } else if (ParseVideoProperties(input.properties, given)) {
      const int width = source.fileGeometry.width, height = source.fileGeometry.height;
      // With no pixel aspect to be had, both halves become 0, the same pair a YUV4MPEG2 header
      // without an aspect passes on.
      if (!PixelAspectOf(given, width, height, n, d)) n = d = 0;
      properties = BuildVideoProperties(DescribeVideo(width, height, source.rate, source.scale,
                                                      n, d, FieldOrderOf(given)));
    }
  }
  streamData = BuildToolRecord(record);
}

// The option wins over the file's record, and the record over the settings: a file that records
// 300 is decoded with 300 even if the settings file says 240. settingsValue is filled in whichever
// is chosen.
DecodeThreshold ChooseDecodeThreshold(const std::optional<int>& option,
                                      const AviVideoInfo& info) {
  DecodeThreshold choice;
  choice.settingsValue = CodecFieldThreshold();
  const ToolRecord record = ParseToolRecord(info.streamData);
  if (option) {
    choice.value = *option;
    choice.source = ThresholdSource::Option;
  } else if (record.fieldThreshold) {
    choice.value = *record.fieldThreshold;
    choice.source = ThresholdSource::Record;
  } else {
    choice.value = choice.settingsValue;
    // The value is the same either way; the lookup only tells whether the settings file names it,
    // which decides the wording and whether UnrecordedThresholdWarning speaks up.
    choice.source = SettingsFileValue(kSettingFieldThreshold) ? ThresholdSource::Settings
                                                              : ThresholdSource::Default;
  }
  return choice;
}

const char* ThresholdSourceWords(ThresholdSource source) {
  switch (source) {
    case ThresholdSource::Option: return "given with --field-threshold";
    case ThresholdSource::Record: return "recorded in the file";
    case ThresholdSource::Settings:
      return "from the settings file, as the file records none";
    case ThresholdSource::Default:
      return "the default, as the file records none and the settings file names none";
  }
  return "?";
}

// An empty string means there is nothing to warn about: the threshold was given, recorded or left
// at the default, or the settings file names the default value itself.
std::string UnrecordedThresholdWarning(const std::string& path, const DecodeThreshold& threshold,
                                       int height, bool offerOption) {
  if (threshold.source != ThresholdSource::Settings ||
      threshold.value == kDefaultFieldThreshold) {
    return std::string();
  }
  // What counts is the decision for this height, not the numbers: two different thresholds can
  // still treat the same frames alike, and the message then says so.
  const bool fields = CodedAsFields(height, threshold.value);
  const bool defaultFields = CodedAsFields(height, kDefaultFieldThreshold);
  // The inner Format returns a temporary whose c_str() is passed on. It lives until the end of
  // this whole expression, so the outer call must stay in the same statement.
  std::string effect =
      fields == defaultFields
          ? Format("for its frames of %d lines both decide the same", height)
          : Format("its frames of %d lines are decoded as %s, where the default decodes them as "
                   "%s: right only if the program that wrote it had the same setting%s",
                   height, fields ? "two fields" : "one picture",
                   defaultFields ? "two fields" : "one picture",
                   offerOption ? Format(" (give --field-threshold %d for the default)",
                                        kDefaultFieldThreshold).c_str()
                               : "");
  return Format("%s does not record the field threshold it was coded with; using "
                "\"field_threshold\" = %d of the settings file, not the default %d: %s",
                path.c_str(), threshold.value, kDefaultFieldThreshold, effect.c_str());
}

// Tries the recorded header first, then one built from the video properties, then a plain one. The
// caller's rate goes into whichever is returned, and note is nonempty only when a recorded header
// could not be used.
Y4mHeader DecodedY4mHeader(const AviVideoInfo& info, int width, int height, std::uint32_t rate,
                           std::uint32_t scale, std::string& note) {
  note.clear();
  Y4mHeader plain;
  plain.width = width;
  plain.height = height;
  plain.rateNumerator = rate;
  plain.rateDenominator = scale;
  const ToolRecord record = ParseToolRecord(info.streamData);
  if (record.y4m) {
    Y4mHeader recorded;
    const Status parsed = ParseY4mParameters(record.y4m->parameters, "the recorded header", recorded);
    // The sampling is stored beside the parameter text as well as in it, so the two must agree,
    // and the size must be that of the stream, before the record is used.
    if (parsed.ok() && recorded.width == width && recorded.height == height &&
        recorded.sampling == record.y4m->sampling) {
      // The chroma line layout comes from its own field in the record, and the rate from the
      // caller, over whatever the parsed text gave.
      recorded.chromaLines = record.y4m->chromaLines;
      recorded.rateNumerator = rate;
      recorded.rateDenominator = scale;
      return recorded;
    }
    note = parsed.ok() ? Format("the recorded YUV4MPEG2 header does not fit the %dx%d stream",
                                width, height)
                       : parsed.error;
    // There is no return here: the properties below can still supply the field order and aspect.
    note += "; writing a plain 4:2:2 header";
  }
  VideoProperties properties;
  if (!ParseVideoProperties(info.properties, properties)) return plain;
  std::uint32_t n = 0, d = 0;
  if (!PixelAspectOf(properties, width, height, n, d)) n = d = 0;
  const FieldOrder order = FieldOrderOf(properties);
  Y4mHeader told = plain;
  told.interlace = InterlaceOf(order);
  told.aspectNumerator = n;
  told.aspectDenominator = d;
  // The text has to repeat the fields set above. For 720x576 at 25:1, top field first with 16:15
  // pixels, it is " W720 H576 F25:1 It A16:15 C422", with the leading space kept.
  told.parameters = Format(" W%d H%d F%u:%u I%c A%u:%u C422", width, height, rate, scale,
                           told.interlace, n, d);
  return told;
}

// Falls back to 25:1 for an unknown rate just as Y4mSink::Open does. The line ending is stripped
// so that the text can stand inside a listing, and the note is dropped.
std::string DecodedY4mHeaderText(const AviVideoInfo& info, int width, int height) {
  std::string note;
  const bool rateKnown = info.rate != 0 && info.scale != 0;
  std::string line = Y4mHeaderLine(DecodedY4mHeader(info, width, height, rateKnown ? info.rate : 25,
                                                    rateKnown ? info.scale : 1, note));
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The two parts are independent: a file may give the source lines, the display line, both or, with
// neither a recorded header nor readable properties, an empty list.
std::vector<std::string> DescribeRecordedSource(const AviVideoInfo& info, int width, int height) {
  std::vector<std::string> lines;
  const ToolRecord record = ParseToolRecord(info.streamData);
  if (record.y4m) {
    const Y4mSourceRecord& y4m = *record.y4m;
    // chromaLines is looked at last because it matters only for 4:2:0, the one sampling here whose
    // chroma lines are each spread over two.
    const char* how = y4m.sampling == Y4mSampling::C422 ? "its samples as they are"
                      : y4m.sampling == Y4mSampling::Mono
                          ? "constant chroma beside its luma"
                      : y4m.chromaLines == ChromaLines::Fields
                          ? "each chroma line on two lines of its field"
                          : "each chroma line on two lines";
    lines.push_back(Format("source        YUV4MPEG2 %s, coded as 4:2:2 with %s; decode gives "
                           "its header back:",
                           SamplingWords(y4m.sampling), how));
    lines.push_back("              " + DecodedY4mHeaderText(info, width, height));
  }
  VideoProperties properties;
  if (ParseVideoProperties(info.properties, properties)) {
    std::uint32_t n = 0, d = 0;
    // The condition fills n and d before Format reads them. The first ratio is the shape of the
    // whole picture, the second that of one pixel: 4:3 over 720x576 means pixels of 4*576 to
    // 3*720, or 16:15.
    std::string aspect = PixelAspectOf(properties, width, height, n, d)
                             ? Format("aspect %u:%u (pixels %u:%u)", properties.aspectX,
                                      properties.aspectY, n, d)
                             : std::string("aspect not stated");
    lines.push_back(Format("display       %s, %s (video properties)", aspect.c_str(),
                           FieldWords(FieldOrderOf(properties))));
  }
  return lines;
}

}  // namespace vintrels::cli
