// `vintrels info`.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/commands/command_common.h"
#include "cli/commands/command_tables.h"
#include "cli/commands/commands.h"
#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/session/codec_session.h"
#include "format/header.h"

namespace vintrels::cli {
namespace {

const char kUsage[] =
    "usage: vintrels info FILE.avi\n"
    "\n"
    "Describes the video stream of an AVI file: size, frames, rate, stream kind, method, real\n"
    "depth, whether the code tables are the built-in ones or fitted (and then what the\n"
    "built-in ones would take), the field threshold the file is decoded with, the index, the\n"
    "coded size and the ratio.\n";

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

std::string Thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"info", kUsage, kNoOptions, 1, 1}, args, parsed)) return *done;
  const std::string& path = parsed.positional[0];
  AviFile avi;
  Status status = OpenAvi(path, avi);
  if (!status.ok()) return ReportError("info", status);
  const std::vector<std::uint8_t>& format = avi.info.format;
  const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
  if (header.biSize < sizeof header || header.biSize > format.size()) {
    return ReportError("info", Failf("%s: the stream format is damaged: its header claims %u "
                                     "bytes and %zu are there",
                                     path.c_str(), static_cast<unsigned>(header.biSize),
                                     format.size()));
  }

  const FormatKind kind = ClassifyFormat(&header);
  const int width = header.biWidth;
  const int height = header.biHeight;
  const std::uint64_t frames = avi.frames.size();
  std::printf("file          %s\n", path.c_str());
  const double rate = avi.info.scale ? static_cast<double>(avi.info.rate) / avi.info.scale : 0;
  std::printf("size          %dx%d, %s frames, %.2f s\n", width, height,
              Thousands(frames).c_str(), rate > 0 ? static_cast<double>(frames) / rate : 0.0);
  std::printf("rate          %u/%u = %.3f frames/s\n", avi.info.rate, avi.info.scale, rate);
  std::printf("stream        %s, format '%s'\n", KindWords(kind),
              FourccText(header.biCompression).c_str());

  int depth = RealBitDepth(header);
  bool fittedTables = false;
  if (kind < 0) {
    const bool rgbFamily = kind != KIND_CODED_YUY2;
    const int method = HeaderMethod(header);
    const char* layout = (header.biBitCount & 7) ? "method in the bit count (older layout)"
                         : header.biSize == 40   ? "bare header without tables (older layout)"
                                                 : "current header layout";
    if (method == METHOD_LEGACY) {
      std::printf("method        none stated: coded as left prediction (%s)\n", layout);
    } else if (IsMethodValid(method, rgbFamily)) {
      std::printf("method        %s (%s)\n", MethodWords(method, rgbFamily), layout);
    } else {
      std::printf("method        code %d, which no decoder accepts for this stream\n", method);
    }
    std::printf("real depth    %d bits per pixel\n", depth);
    const TableSource text = HeaderTables(header);
    const bool ended =
        text.position != nullptr &&
        std::memchr(text.position, 0, static_cast<std::size_t>(text.end - text.position));
    if (text.selector != TABLE_TEXT) {
      std::printf("tables        the built-in legacy tables\n");
    } else if (!ended) {
      std::printf("tables        damaged: the table text does not end within the header\n");
    } else {
      // The library judges the tables of a stream it decodes; one with a method no decoder
      // takes it does not describe, and its tables are taken as they stand.
      const bool methodKnown = method != METHOD_LEGACY && IsMethodValid(method, rgbFamily);
      const StreamTables tables = StreamTablesOf(format);
      const bool same = tables == StreamTables::Builtin;
      const bool valid = tables != StreamTables::Unknown || !methodKnown;
      std::printf("tables        %s%s\n",
                  same ? "the built-in tables of this method"
                       : "fitted (own tables, not the built-in ones of this method)",
                  valid ? "" : " (damaged: they do not form complete codes)");
      if (!same && valid && methodKnown) fittedTables = true;
    }
    std::int32_t recorded = 0;
    const bool hasRecord = ReadFieldThresholdRecord(avi.info.streamData, recorded);
    const int threshold = hasRecord ? recorded : CodecFieldThreshold();
    BuiltinCost cost;
    if (fittedTables && MeasureBuiltinCost(avi, threshold, cost).ok() && cost.measured > 0) {
      std::printf("              the built-in tables would take %.2f%% more (%s bytes for "
                  "%s, measured on %s of %s frames)\n",
                  100.0 * (static_cast<double>(cost.builtinBytes) /
                               static_cast<double>(std::max<std::uint64_t>(cost.codedBytes, 1)) -
                           1.0),
                  Thousands(cost.builtinBytes).c_str(), Thousands(cost.codedBytes).c_str(),
                  Thousands(cost.measured).c_str(), Thousands(frames).c_str());
    }
    std::printf("fields        threshold %d (%s): frames of %d lines are %s\n", threshold,
                hasRecord ? "recorded in the file" : "from the settings file", height,
                CodedAsFields(height, threshold) ? "coded as two fields" : "coded whole");
    if (hasRecord && CodedAsFields(height, threshold) !=
                         CodedAsFields(height, kDefaultFieldThreshold)) {
      std::printf("              other programs need \"field_threshold\" = %d to decode it\n",
                  threshold);
    }
  } else {
    depth = header.biBitCount;
  }
  std::printf("index         %s, %d RIFF%s\n", IndexKindName(avi.indexKind), avi.riffCount,
              avi.riffCount == 1 ? "" : "s");

  std::uint64_t coded = 0;
  for (const AviFrameEntry& entry : avi.frames) coded += entry.size;
  std::printf("coded size    %s bytes, %s bytes a frame on average\n", Thousands(coded).c_str(),
              Thousands(frames ? (coded + frames / 2) / frames : 0).c_str());
  if (depth > 0 && width > 0 && height > 0 && frames > 0 && coded > 0) {
    const std::uint64_t raw = frames * RawFrameBytes(width, height, depth);
    std::printf("ratio         %.3f:1 against %s raw bytes, %.3f bits per pixel\n",
                static_cast<double>(raw) / static_cast<double>(coded), Thousands(raw).c_str(),
                8.0 * static_cast<double>(coded) /
                    (static_cast<double>(frames) * width * height));
  }
  return kExitOk;
}

}  // namespace vintrels::cli
