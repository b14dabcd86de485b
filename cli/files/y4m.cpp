#include "cli/files/y4m.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/files/frames.h"

namespace vintrels::cli {
namespace {

// Header lines longer than this are not YUV4MPEG2 streams.
constexpr std::size_t kMaxLine = 4096;
constexpr char kAccepted[] = "only 4:2:2 with 8 bits (C422) is accepted, stored as YUY2";

// Reads up to and including '\n' (a '\r' before it is dropped). `got` counts the bytes read; at the end of the input
// before any byte, the line is empty and `ended` is true.
Status ReadLine(InputFile& input, std::string& line, bool& ended, const char* what) {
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
      return cut;
    }
    if (c == '\n') {
      // Files that passed through a Windows text tool end their lines in CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Status::Ok();
    }
    line.push_back(static_cast<char>(c));
    if (line.size() > kMaxLine) {
      return Failf("%s is malformed: %s is longer than %zu bytes", input.name.c_str(), what,
                   kMaxLine);
    }
  }
}

bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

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

std::size_t FrameBytes(const Y4mHeader& header) {
  return 2 * static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
}

}  // namespace

Status ReadY4mHeader(InputFile& input, Y4mReader& reader) {
  reader.input = &input;
  std::string line;
  bool ended = false;
  Status read = ReadLine(input, line, ended, "the stream header");
  const std::string magic = "YUV4MPEG2";
  const bool isY4m = line.compare(0, magic.size(), magic) == 0 &&
                     (line.size() == magic.size() || line[magic.size()] == ' ');
  if (ended || !isY4m) {
    // Even a cut header says what the stream is, as long as the magic is all there.
    if (ended || line.size() >= magic.size() || magic.compare(0, line.size(), line) != 0) {
      return Failf("%s is not a YUV4MPEG2 stream", input.name.c_str());
    }
  }
  VINTRELS_TRY(read);
  reader.headerBytes = line.size() + 1;
  Y4mHeader header;
  bool haveWidth = false, haveHeight = false;
  std::string chroma;
  std::size_t position = magic.size();
  while (position < line.size()) {
    while (position < line.size() && line[position] == ' ') ++position;
    std::size_t end = line.find(' ', position);
    if (end == std::string::npos) end = line.size();
    std::string token = line.substr(position, end - position);
    position = end;
    if (token.empty()) continue;
    std::string value = token.substr(1);
    long long number = 0;
    switch (token[0]) {
      case 'W':
        if (!ParseInt(value, 1, kMaxSide, number)) {
          return Failf("%s is malformed: bad width \"%s\"", input.name.c_str(), value.c_str());
        }
        header.width = static_cast<int>(number);
        haveWidth = true;
        break;
      case 'H':
        if (!ParseInt(value, 1, kMaxSide, number)) {
          return Failf("%s is malformed: bad height \"%s\"", input.name.c_str(), value.c_str());
        }
        header.height = static_cast<int>(number);
        haveHeight = true;
        break;
      case 'F':
        if (!ParseRatio(value, header.rateNumerator, header.rateDenominator) ||
            header.rateNumerator == 0 || header.rateDenominator == 0) {
          return Failf("%s is malformed: bad frame rate \"%s\"", input.name.c_str(),
                       value.c_str());
        }
        break;
      case 'C':
        chroma = value;
        break;
      default:  // interlacing, aspect, extensions: not carried into the AVI
        break;
    }
  }
  if (!haveWidth || !haveHeight) {
    return Failf("%s is malformed: its header lacks the %s", input.name.c_str(),
                 haveWidth ? "height" : "width");
  }
  if (chroma.empty()) {
    return Failf("%s has no chroma tag, which means 4:2:0 (C420jpeg); %s", input.name.c_str(),
                 kAccepted);
  }
  if (chroma != "422") {
    return Failf("%s has chroma C%s; %s", input.name.c_str(), chroma.c_str(), kAccepted);
  }
  if (header.width % 2 != 0) {
    return Failf("%s has an odd width (%d); 4:2:2 frames stored as YUY2 need an even width",
                 input.name.c_str(), header.width);
  }
  FrameLayout geometry{PixelFormat::Yuy2, header.width, header.height};
  VINTRELS_TRY(CheckLayout(geometry));
  reader.header = header;
  reader.framesRead = 0;
  return Status::Ok();
}

Status ReadY4mPlanes(Y4mReader& reader, std::vector<std::uint8_t>& planes, bool& got) {
  got = false;
  std::string line;
  bool ended = false;
  std::string what = Format("the header of frame %zu", reader.framesRead);
  VINTRELS_TRY(ReadLine(*reader.input, line, ended, what.c_str()));
  if (ended) return Status::Ok();
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    return Failf("%s is malformed: frame %zu does not start with FRAME", reader.input->name.c_str(),
                 reader.framesRead);
  }
  const std::size_t bytes = FrameBytes(reader.header);
  std::size_t have = 0;
  VINTRELS_TRY(ReadGrowing(*reader.input, planes, bytes, have));
  if (have != bytes) {
    Status cut = Failf("%s is truncated: frame %zu has %zu of its %zu bytes", reader.input->name.c_str(),
                 reader.framesRead, have, bytes);
    cut.endedInsideFrame = true;
    return cut;
  }
  ++reader.framesRead;
  got = true;
  return Status::Ok();
}

Status ReadY4mFrame(Y4mReader& reader, std::uint8_t* yuy2, bool& got) {
  VINTRELS_TRY(ReadY4mPlanes(reader, reader.planes, got));
  if (got) PlanarToYuy2(reader.planes.data(), yuy2, reader.header.width, reader.header.height);
  return Status::Ok();
}

std::int64_t EstimateY4mFrames(const Y4mReader& reader) {
  if (!reader.input || reader.input->size < 0) return -1;
  std::uint64_t body = static_cast<std::uint64_t>(reader.input->size) - reader.headerBytes;
  std::uint64_t frame = 6 + FrameBytes(reader.header);
  if (body % frame != 0) return -1;
  return static_cast<std::int64_t>(body / frame);
}

std::string Y4mHeaderLine(const Y4mHeader& header) {
  return Format("YUV4MPEG2 W%d H%d F%u:%u Ip A0:0 C422\n", header.width, header.height,
                header.rateNumerator, header.rateDenominator);
}

Status WriteY4mHeader(PendingOutput& output, const Y4mHeader& header) {
  std::string line = Y4mHeaderLine(header);
  return WriteOutput(output, line.data(), line.size());
}

Status WriteY4mFrame(PendingOutput& output, const Y4mHeader& header, const std::uint8_t* yuy2,
                     std::vector<std::uint8_t>& scratch) {
  scratch.resize(FrameBytes(header));
  Yuy2ToPlanar(yuy2, scratch.data(), header.width, header.height);
  VINTRELS_TRY(WriteOutput(output, "FRAME\n", 6));
  return WriteOutput(output, scratch.data(), scratch.size());
}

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
