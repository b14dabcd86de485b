/*
 * Parses and writes YUV4MPEG2 streams and converts their planes to and from YUY2 frames. The
 * stream header is read first, because its size and sampling fix how many bytes each later frame
 * takes; frames then follow in order, each with its own text line. The header keeps its parameters
 * both as parsed values and as the original text, so that writing can repeat the text and replace
 * only what changed. Chroma line placement is worked out in one place for both conversions and for
 * the check that a frame survives the smaller sampling.
 */
#include "cli/files/y4m.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/files/frames.h"

namespace vintrels::cli {
namespace {

// Header lines longer than this are not YUV4MPEG2 streams.
constexpr std::size_t kMaxLine = kMaxRecordedParameters;
constexpr char kMagic[] = "YUV4MPEG2";
// Leaves out the terminating zero, so this is also the offset at which the parameters start.
constexpr std::size_t kMagicBytes = sizeof kMagic - 1;

// Reads up to and including '\n' (a '\r' before it is dropped). `got` counts the bytes read; at the end of the input
// before any byte, the line is empty and `ended` is true.
Status ReadLine(InputFile& input, std::string& line, bool& ended, const char* what) {
  // On a failure the line keeps the bytes read so far. ReadY4mHeader depends on this to tell a cut
  // stream header from some other kind of file.
  line.clear();
  ended = false;
  for (;;) {
    std::uint8_t c;
    std::size_t got = 0;
    VINTRELS_TRY(ReadSome(input, &c, 1, got));
    if (got == 0) {
      if (line.empty()) {
        ended = true;
        return Status::Ok();
      }
      Status cut = Failf("%s is truncated: %s ends before its newline", input.name.c_str(), what);
      cut.endedInsideFrame = true;
      cut.problem = Problem::Damaged;
      return cut;
    }
    if (c == '\n') {
      // Files that passed through a Windows text tool end their lines in CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Status::Ok();
    }
    line.push_back(static_cast<char>(c));
    // Tested after each byte, so input without newlines cannot grow the line without bound.
    // Exactly kMaxLine bytes pass; one more fails.
    if (line.size() > kMaxLine) {
      return Failf("%s is malformed: %s is longer than %zu bytes", input.name.c_str(), what,
                   kMaxLine);
    }
  }
}

// Takes plain decimal digits only: a sign, a space or an empty text is refused, while leading
// zeros are accepted. The range is inclusive at both ends.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  // Ten digits are enough for 4294967295, the largest value asked for here, and can never overflow
  // a long long.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

// Splits at the first colon, so "30000:1001" gives 30000 and 1001, while "1:2:3" fails because
// "2:3" is no number. Zeros pass, since an aspect may be 0:0; the frame rate is checked for them
// by its caller. The outputs are untouched on failure.
bool ParseRatio(const std::string& text, std::uint32_t& numerator, std::uint32_t& denominator) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  long long n = 0, d = 0;
  if (!ParseInt(text.substr(0, colon), 0, 0xFFFFFFFFll, n) ||
      !ParseInt(text.substr(colon + 1), 0, 0xFFFFFFFFll, d)) {
    return false;
  }
  numerator = static_cast<std::uint32_t>(n);
  denominator = static_cast<std::uint32_t>(d);
  return true;
}

// An empty text is not a number, so a tag such as "420p" is not taken as one that states a bit
// depth.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The 8-bit chroma tag that keeps a stream's sampling, for a hint.
const char* EightBitTag(const std::string& base) {
  if (base == "420") return "C420jpeg (pixel format yuv420p)";
  if (base == "mono") return "Cmono (pixel format gray)";
  return "C422 (pixel format yuv422p)";
}

// What a chroma tag asks for, or why it is refused.
Status ParseChroma(const std::string& tag, const std::string& name, Y4mHeader& header) {
  // Tags are compared whole and case matters. The accepted 4:2:0 variants all end as the same C420
  // value; which one it was survives only in the header's text.
  if (tag == "422") {
    header.sampling = Y4mSampling::C422;
    return Status::Ok();
  }
  if (tag == "420" || tag == "420jpeg" || tag == "420paldv" || tag == "420mpeg2") {
    header.sampling = Y4mSampling::C420;
    return Status::Ok();
  }
  if (tag == "mono") {
    header.sampling = Y4mSampling::Mono;
    return Status::Ok();
  }
  // Deeper samples: "420p10", "444p12", "mono16" ...
  std::string base, bits;
  // "mono16" splits into "mono" and "16", "420p10" into "420" and "10". The base then picks the
  // hint, so the advised conversion keeps the sampling where the tool can code it.
  if (tag.compare(0, 4, "mono") == 0 && AllDigits(tag.substr(4))) {
    base = "mono";
    bits = tag.substr(4);
  } else if (tag.size() > 4 && tag[3] == 'p' && AllDigits(tag.substr(4))) {
    base = tag.substr(0, 3);
    bits = tag.substr(4);
  }
  if (!bits.empty()) {
    return Failf("%s has chroma C%s, %s-bit samples; only 8-bit samples are coded: convert it "
                 "to 8 bits first, to %s",
                 name.c_str(), tag.c_str(), bits.c_str(), EightBitTag(base));
  }
  // Reached only when no bit depth was found: "444p12" has already been refused for its depth,
  // while "444" and longer tags that start with it stop here.
  if (tag.compare(0, 3, "444") == 0) {
    return Failf("%s has chroma C%s, 4:4:4, which a 4:2:2 stream cannot hold without loss: "
                 "convert it to 8-bit 4:2:2 first, to C422 (pixel format yuv422p), which halves "
                 "its chroma",
                 name.c_str(), tag.c_str());
  }
  return Failf("%s has chroma C%s; the codec takes 8-bit C422, C420 (C420jpeg, C420paldv, "
               "C420mpeg2) and Cmono: convert it to C422 (pixel format yuv422p) first",
               name.c_str(), tag.c_str());
}

}  // namespace

// Bytes of one frame's planes, without its FRAME line. For 4:2:0 an odd height rounds the chroma
// lines up: 4x3 has 12 luma bytes and two planes of 2x2, 20 in all. The width must be even, which
// CheckY4mTags makes sure of for parsed headers.
std::size_t Y4mFrameBytes(const Y4mHeader& header) {
  const std::size_t w = static_cast<std::size_t>(header.width);
  const std::size_t h = static_cast<std::size_t>(header.height);
  switch (header.sampling) {
    case Y4mSampling::C422: return 2 * w * h;
    case Y4mSampling::C420: return w * h + 2 * (w / 2) * ((h + 1) / 2);
    case Y4mSampling::Mono: return w * h;
  }
  return 2 * w * h;
}

namespace {

// What the stream header's tags have said so far.
struct Y4mTags {
  bool haveWidth = false, haveHeight = false, haveChroma = false;
  std::string chroma;
};

// One tag of the stream header ("W720", "F25:1", ...) into `header`.
Status TakeY4mTag(const std::string& token, const std::string& name, Y4mHeader& header,
                  Y4mTags& tags) {
  std::string value = token.substr(1);
  long long number = 0;
  switch (token[0]) {
    case 'W':
      if (!ParseInt(value, 1, kMaxSide, number)) {
        return Failf("%s is malformed: bad width \"%s\"", name.c_str(), value.c_str());
      }
      header.width = static_cast<int>(number);
      tags.haveWidth = true;
      break;
    case 'H':
      if (!ParseInt(value, 1, kMaxSide, number)) {
        return Failf("%s is malformed: bad height \"%s\"", name.c_str(), value.c_str());
      }
      header.height = static_cast<int>(number);
      tags.haveHeight = true;
      break;
    case 'F':
      // A zero on either side is refused, as it would give no usable rate.
      if (!ParseRatio(value, header.rateNumerator, header.rateDenominator) ||
          header.rateNumerator == 0 || header.rateDenominator == 0) {
        return Failf("%s is malformed: bad frame rate \"%s\"", name.c_str(), value.c_str());
      }
      break;
    case 'C':
      tags.chroma = value;
      tags.haveChroma = true;
      break;
    case 'I':
      // An empty or longer value leaves the field as it was; the header's text still has the tag.
      if (value.size() == 1 && std::strchr("ptbm?", value[0]) != nullptr) {
        header.interlace = value[0];
      }
      break;
    case 'A':
      // An aspect that does not parse is kept in the text, and taken as unknown.
      if (!ParseRatio(value, header.aspectNumerator, header.aspectDenominator)) {
        header.aspectNumerator = header.aspectDenominator = 0;
      }
      break;
    default:  // extensions (X...) and anything newer: kept in the text only
      break;
  }
  return Status::Ok();
}

// What the tags said, checked as a whole: a size, a sampling the tool codes without loss.
Status CheckY4mTags(const std::string& name, const Y4mTags& tags, Y4mHeader& header) {
  if (!tags.haveWidth || !tags.haveHeight) {
    return Failf("%s is malformed: its header lacks the %s", name.c_str(),
                 tags.haveWidth ? "height" : "width");
  }
  // No chroma tag means 4:2:0 with its chroma between the lines.
  VINTRELS_TRY(ParseChroma(tags.haveChroma ? tags.chroma : "420jpeg", name, header));
  // One YUY2 group of four bytes holds two pixels that share their chroma, so a line must consist
  // of whole pairs.
  if (header.width % 2 != 0) {
    return Failf("%s has an odd width (%d); its frames are coded as YUY2, which needs an even "
                 "width: crop or pad it to %d first",
                 name.c_str(), header.width, header.width + 1);
  }
  // Interlaced 4:2:0 keeps a chroma line per two lines of one field.
  if (header.sampling == Y4mSampling::C420 && (header.interlace == 't' || header.interlace == 'b') &&
      header.height % 4 == 0) {
    // The height must divide by four so that each field has an even number of lines. 576 lines
    // give fields of 288, with 144 chroma lines each; 578 would give fields of 289, so such a
    // stream keeps the frame placement.
    header.chromaLines = ChromaLines::Fields;
  }
  FrameLayout geometry{PixelFormat::Yuy2, header.width, header.height};
  return CheckLayout(geometry);
}

}  // namespace

// Takes the text behind the magic word. Everything is collected in a local header and handed over
// only when all checks pass, so `out` is unchanged after a failure.
Status ParseY4mParameters(const std::string& line, const std::string& name, Y4mHeader& out) {
  Y4mHeader header;
  header.parameters = line;
  Y4mTags tags;
  std::size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && line[position] == ' ') ++position;
    std::size_t end = line.find(' ', position);
    if (end == std::string::npos) end = line.size();
    std::string token = line.substr(position, end - position);
    position = end;
    if (token.empty()) continue;
    VINTRELS_TRY(TakeY4mTag(token, name, header, tags));
  }
  VINTRELS_TRY(CheckY4mTags(name, tags, header));
  out = header;
  return Status::Ok();
}

Status ReadY4mHeader(InputFile& input, Y4mReader& reader) {
  reader.input = &input;
  std::string line;
  bool ended = false;
  // The status is held back until the magic has been looked at, so that a file of another kind is
  // reported as such and not as truncated or too long.
  Status read = ReadLine(input, line, ended, "the stream header");
  const std::string magic = kMagic;
  // The magic must be the whole first word: "YUV4MPEG2 W720" matches, "YUV4MPEG20" does not.
  const bool isY4m = line.compare(0, magic.size(), magic) == 0 &&
                     (line.size() == magic.size() || line[magic.size()] == ' ');
  if (ended || !isY4m) {
    // Even a cut header says what the stream is, as long as the magic is all there.
    if (ended || line.size() >= magic.size() || magic.compare(0, line.size(), line) != 0) {
      return Failf("%s is not a YUV4MPEG2 stream", input.name.c_str());
    }
  }
  // Reports a read that failed or was cut. An input that ends after "YUV4" gets here and is called
  // truncated, while a complete line "YUV4" has a good status and is refused by the next check.
  VINTRELS_TRY(read);
  if (!isY4m) return Failf("%s is not a YUV4MPEG2 stream", input.name.c_str());
  reader.headerBytes = line.size() + 1;
  VINTRELS_TRY(ParseY4mParameters(line.substr(kMagicBytes), input.name, reader.header));
  reader.framesRead = 0;
  return Status::Ok();
}

// Reads one FRAME line and the planes behind it. An end of input before the line is the normal
// end: the status is fine and `got` stays false. The reader's counters move only after a whole
// frame, so the frame number in a message is that of the frame being read, counted from 0.
Status ReadY4mPlanes(Y4mReader& reader, std::vector<std::uint8_t>& planes, bool& got) {
  got = false;
  std::string line;
  bool ended = false;
  std::string what = Format("the header of frame %zu", reader.framesRead);
  VINTRELS_TRY(ReadLine(*reader.input, line, ended, what.c_str()));
  if (ended) return Status::Ok();
  // The word must end there or be followed by a space, so "FRAMES" is refused.
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    return Failf("%s is malformed: frame %zu does not start with FRAME", reader.input->name.c_str(),
                 reader.framesRead);
  }
  const std::size_t bytes = Y4mFrameBytes(reader.header);
  std::size_t have = 0;
  VINTRELS_TRY(ReadGrowing(*reader.input, planes, bytes, have));
  if (have != bytes) {
    Status cut = Failf("%s is truncated: frame %zu has %zu of its %zu bytes", reader.input->name.c_str(),
                 reader.framesRead, have, bytes);
    cut.endedInsideFrame = true;
    cut.problem = Problem::Damaged;
    return cut;
  }
  reader.frameParameters = line.substr(5);
  // The count goes up only for frames that have parameters, and the first of those is remembered,
  // even if it is not the stream's first frame.
  if (!reader.frameParameters.empty() && reader.framesWithParameters++ == 0) {
    reader.firstFrameParameters = reader.frameParameters;
  }
  ++reader.framesRead;
  got = true;
  return Status::Ok();
}

Status ReadY4mFrame(Y4mReader& reader, std::uint8_t* yuy2, bool& got) {
  VINTRELS_TRY(ReadY4mPlanes(reader, reader.planes, got));
  // Without a frame the planes may hold old bytes, so `yuy2` is left alone.
  if (got) Y4mPlanesToYuy2(reader.header, reader.planes.data(), yuy2);
  return Status::Ok();
}

// Assumes that each frame starts with a bare FRAME line of six bytes: a 720x576 4:2:0 frame then
// takes 622086. Gives -1 when the size is unknown or does not divide evenly, as parameters on
// frame lines can cause.
std::int64_t EstimateY4mFrames(const Y4mReader& reader) {
  if (!reader.input || reader.input->size < 0) return -1;
  std::uint64_t body = static_cast<std::uint64_t>(reader.input->size) - reader.headerBytes;
  std::uint64_t frame = 6 + Y4mFrameBytes(reader.header);
  if (body % frame != 0) return -1;
  return static_cast<std::int64_t>(body / frame);
}

namespace {

// The text written for a header without recorded parameters. IsPlainY4mHeader compares with it
// character by character, so the same tags in another order do not count as plain.
std::string PlainParameters(const Y4mHeader& header) {
  return Format(" W%d H%d F%u:%u Ip A0:0 C422", header.width, header.height,
                header.rateNumerator, header.rateDenominator);
}

}  // namespace

bool IsPlainY4mHeader(const Y4mHeader& header) {
  return header.parameters.empty() || header.parameters == PlainParameters(header);
}

std::string Y4mHeaderLine(const Y4mHeader& header) {
  if (header.parameters.empty()) return kMagic + PlainParameters(header) + "\n";
  // The recorded text, token for token and space for space; only the values the AVI states
  // itself are taken from it when they differ (a rate changed with --rate).
  const std::string& text = header.parameters;
  std::string line = kMagic;
  bool haveRate = false;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t begin = position;
    while (position < text.size() && text[position] == ' ') ++position;
    // Copies the run of spaces as it was, so spacing is kept even at the end of the line.
    line.append(text, begin, position - begin);
    std::size_t end = text.find(' ', position);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(position, end - position);
    position = end;
    if (token.empty()) continue;
    std::string value = token.substr(1);
    long long number = 0;
    std::uint32_t n = 0, d = 0;
    switch (token[0]) {
      case 'W':
        // Values are compared as numbers, so a token like "W0720" stays as written when the width
        // is 720.
        if (!ParseInt(value, 1, kMaxSide, number) || number != header.width) {
          token = Format("W%d", header.width);
        }
        break;
      case 'H':
        if (!ParseInt(value, 1, kMaxSide, number) || number != header.height) {
          token = Format("H%d", header.height);
        }
        break;
      case 'F':
        haveRate = true;
        if (!ParseRatio(value, n, d) || n != header.rateNumerator || d != header.rateDenominator) {
          token = Format("F%u:%u", header.rateNumerator, header.rateDenominator);
        }
        break;
      default:
        break;
    }
    line += token;
  }
  // A text without a rate tag stays as it is at 25:1; at another rate the tag is added at the end.
  if (!haveRate && (header.rateNumerator != 25 || header.rateDenominator != 1)) {
    line += Format(" F%u:%u", header.rateNumerator, header.rateDenominator);
  }
  return line + "\n";
}

Status WriteY4mHeader(PendingOutput& output, const Y4mHeader& header) {
  std::string line = Y4mHeaderLine(header);
  return WriteOutput(output, line.data(), line.size());
}

// Converts into `scratch`, which is resized here and can be reused for the next frame. The FRAME
// line is written without parameters.
Status WriteY4mFrame(PendingOutput& output, const Y4mHeader& header, const std::uint8_t* yuy2,
                     std::vector<std::uint8_t>& scratch) {
  scratch.resize(Y4mFrameBytes(header));
  Yuy2ToY4mPlanes(header, yuy2, scratch.data());
  VINTRELS_TRY(WriteOutput(output, "FRAME\n", 6));
  return WriteOutput(output, scratch.data(), scratch.size());
}

namespace {

// The placement the header asked for, where the height allows it.
ChromaLines LinesOf(const Y4mHeader& header) {
  return ChromaLinesOf(header.chromaLines == ChromaLines::Fields,
                       static_cast<std::uint64_t>(header.height));
}

}  // namespace

// YUY2 stores two pixels as Y U Y V. For 4:2:0 a chroma line is repeated unchanged on the frame
// lines it belongs to, not blended, which lets Yuy2ToY4mPlanes get the same samples back.
void Y4mPlanesToYuy2(const Y4mHeader& header, const std::uint8_t* planes, std::uint8_t* yuy2) {
  const int width = header.width, height = header.height;
  if (header.sampling == Y4mSampling::C422) {
    PlanarToYuy2(planes, yuy2, width, height);
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t half = w / 2;
  const std::uint8_t* luma = planes;
  const bool mono = header.sampling == Y4mSampling::Mono;
  // A mono frame has no chroma planes: no pointer into them.
  const std::uint8_t* u = mono ? nullptr : planes + w * h;
  // The U plane has (h + 1) / 2 lines, so with an odd height the last line's chroma is counted
  // too: 3 lines have 2.
  const std::uint8_t* v = mono ? nullptr : u + half * ((h + 1) / 2);
  const ChromaLines lines = LinesOf(header);
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* y = luma + row * w;
    std::uint8_t* out = yuy2 + row * 2 * w;
    if (mono) {
      for (std::size_t i = 0; i < half; ++i) {
        out[4 * i] = y[2 * i];
        out[4 * i + 1] = 128;
        out[4 * i + 2] = y[2 * i + 1];
        out[4 * i + 3] = 128;
      }
      continue;
    }
    // The offset of this row's chroma line, the same in both planes.
    const std::size_t c = ChromaLineOf(lines, row) * half;
    for (std::size_t i = 0; i < half; ++i) {
      out[4 * i] = y[2 * i];
      out[4 * i + 1] = u[c + i];
      out[4 * i + 2] = y[2 * i + 1];
      out[4 * i + 3] = v[c + i];
    }
  }
}

// For 4:2:0 and mono this drops chroma without looking at it. The result stands for the frame only
// if SamplingHoldsFrame is true for it.
void Yuy2ToY4mPlanes(const Y4mHeader& header, const std::uint8_t* yuy2, std::uint8_t* planes) {
  const int width = header.width, height = header.height;
  if (header.sampling == Y4mSampling::C422) {
    Yuy2ToPlanar(yuy2, planes, width, height);
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t half = w / 2;
  // Runs over the whole frame as one row, which works because neither side has padding between
  // lines.
  for (std::size_t i = 0; i < w * h / 2; ++i) {
    planes[2 * i] = yuy2[4 * i];
    planes[2 * i + 1] = yuy2[4 * i + 2];
  }
  if (header.sampling == Y4mSampling::Mono) return;
  const std::size_t chromaLines = (h + 1) / 2;
  const ChromaLines lines = LinesOf(header);
  std::uint8_t* u = planes + w * h;
  std::uint8_t* v = u + half * chromaLines;
  for (std::size_t c = 0; c < chromaLines; ++c) {
    // Each chroma line is taken from a single line of the frame; its other lines are not averaged
    // in.
    const std::uint8_t* in = yuy2 + FrameLineOf(lines, c) * 2 * w;
    for (std::size_t i = 0; i < half; ++i) {
      u[c * half + i] = in[4 * i + 1];
      v[c * half + i] = in[4 * i + 3];
    }
  }
}

// Tells whether going to the header's sampling and back would give the same frame. Only chroma is
// compared, as luma is kept in full, and the first difference ends the search.
bool SamplingHoldsFrame(const Y4mHeader& header, const std::uint8_t* yuy2) {
  if (header.sampling == Y4mSampling::C422) return true;
  const std::size_t w = static_cast<std::size_t>(header.width);
  const std::size_t h = static_cast<std::size_t>(header.height);
  const ChromaLines lines = LinesOf(header);
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* line = yuy2 + row * 2 * w;
    const std::uint8_t* kept =
        yuy2 + FrameLineOf(lines, ChromaLineOf(lines, row)) * 2 * w;  // what the plane keeps
    // Chroma sits at the odd bytes of a YUY2 line. Mono needs 128 in each of them; 4:2:0 needs the
    // bytes of the line its chroma would be taken from.
    for (std::size_t i = 1; i < 2 * w; i += 2) {
      const std::uint8_t chroma = header.sampling == Y4mSampling::Mono ? 128 : kept[i];
      if (line[i] != chroma) return false;
    }
  }
  return true;
}

void WidenToC422(Y4mHeader& header) {
  header.sampling = Y4mSampling::C422;
  header.chromaLines = ChromaLines::Frame;
  // Nothing to rewrite: the text made for an empty record already says C422.
  if (header.parameters.empty()) return;
  // Every token but the C tag as it was, then C422.
  std::string widened;
  std::size_t position = 0;
  const std::string& text = header.parameters;
  while (position < text.size()) {
    const std::size_t begin = position;
    while (position < text.size() && text[position] == ' ') ++position;
    std::size_t end = text.find(' ', position);
    if (end == std::string::npos) end = text.size();
    // A token is copied with the spaces before it and a C tag is dropped with its own: " W720
    // C420jpeg Ip" becomes " W720 Ip C422".
    if (position < end && text[position] != 'C') widened.append(text, begin, end - begin);
    position = end;
  }
  header.parameters = widened + " C422";
}

// Each chroma plane has half as many samples as there are pixels, so one pass over pixel pairs
// fills the frame. The width must be even, or a pair would span two lines.
void PlanarToYuy2(const std::uint8_t* planes, std::uint8_t* yuy2, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::uint8_t* y = planes;
  const std::uint8_t* u = planes + pixels;
  const std::uint8_t* v = u + pixels / 2;
  for (std::size_t i = 0; i < pixels / 2; ++i) {
    yuy2[4 * i] = y[2 * i];
    yuy2[4 * i + 1] = u[i];
    yuy2[4 * i + 2] = y[2 * i + 1];
    yuy2[4 * i + 3] = v[i];
  }
}

// The exact reverse of PlanarToYuy2: samples are only moved, so a round trip changes nothing.
void Yuy2ToPlanar(const std::uint8_t* yuy2, std::uint8_t* planes, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uint8_t* y = planes;
  std::uint8_t* u = planes + pixels;
  std::uint8_t* v = u + pixels / 2;
  for (std::size_t i = 0; i < pixels / 2; ++i) {
    y[2 * i] = yuy2[4 * i];
    u[i] = yuy2[4 * i + 1];
    y[2 * i + 1] = yuy2[4 * i + 2];
    v[i] = yuy2[4 * i + 3];
  }
}

}  // namespace vintrels::cli
