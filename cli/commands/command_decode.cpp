// `vintrels decode`.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/commands/progress.h"
#include "cli/files/avi_reader.h"
#include "cli/files/png_io.h"
#include "cli/files/raw_frames.h"
#include "cli/files/y4m.h"
#include "format/header.h"

namespace vintrels::cli {
namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: vintrels decode [options] INPUT.avi OUTPUT\n"
    "\n"
    "Decodes the video stream of an AVI file coded with this codec (by vintrels encode or\n"
    "by any Video for Windows program).\n"
    "\n"
    "OUTPUT is one of:\n"
    "  FILE.y4m, or -                YUV4MPEG2 4:2:2 (YUY2 streams)\n"
    "  PATTERN or FOLDER/            PNG pictures, numbered from 0: a pattern like\n"
    "                                frame%04d.png, or a folder (frame000000.png, ...);\n"
    "                                RGBA streams give RGBA pictures, the others RGB (YUY2\n"
    "                                streams converted as the codec's decoder does)\n"
    "  --raw FORMAT FILE|-           raw frames: yuy2 or uyvy (YUY2 streams), bgr24 or\n"
    "                                bgra (any stream)\n"
    "\n"
    "options:\n"
    "  --bottom-up                   raw rows from the bottom line up (default: top down)\n"
    "  --field-threshold N           decode as if the stream were coded with this field\n"
    "                                threshold (default: the one recorded in the file, else\n"
    "                                \"field_threshold\" of the settings file, 288 without one)\n"
    "  -j, --jobs N                  threads (default: the number of cores)\n"
    "  -y, --overwrite               replace existing output files\n"
    "  -q, --quiet                   no progress line, no summary\n"
    "  -h, --help                    this text\n";

const std::vector<OptionDefinition> kOptions = {
    {"--raw", nullptr, true},         {"--bottom-up", nullptr, false},
    {"--field-threshold", nullptr, true}, {"--jobs", "-j", true},
    {"--overwrite", "-y", false},     {"--quiet", "-q", false},
    {"--help", "-h", false},
};

enum class OutputKind { Y4m, Raw, Png };

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int RunDecode(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"decode", kUsage, kOptions, 2, 2}, args, parsed)) return *done;
  Status status;
  const std::string& input = parsed.positional[0];
  const std::string& target = parsed.positional[1];
  const bool overwrite = parsed.Has("--overwrite");
  const bool quiet = parsed.Has("--quiet");
  int jobs = 1;
  status = ParseJobs(parsed, jobs);
  if (!status.ok()) return ReportError("decode", status);

  // What to write.
  OutputKind kind;
  PixelFormat rawFormat = PixelFormat::Yuy2;
  if (auto rawText = parsed.Value("--raw")) {
    if (!ParsePixelFormat(*rawText, rawFormat)) {
      return ReportError("decode", Failf("unknown raw format \"%s\": choose yuy2, uyvy, bgr24 or "
                                         "bgra", rawText->c_str()));
    }
    kind = OutputKind::Raw;
  } else if (parsed.Has("--bottom-up")) {
    return ReportError("decode", Fail("--bottom-up describes raw frames; it needs --raw"));
  } else if (IsStandardStream(target) || EndsWith(target, ".y4m")) {
    kind = OutputKind::Y4m;
  } else if (IsPngPattern(target) || IsFolder(target) || EndsWith(target, "/") ||
             EndsWith(target, "\\")) {
    kind = OutputKind::Png;
    if (IsPngPattern(target)) {
      status = CheckPngPattern(FileNamePart(target));
      if (!status.ok()) return ReportError("decode", status);
    }
    if (!PngSupported()) {
      return ReportError("decode", Fail("this build of vintrels has no PNG support"));
    }
  } else {
    return ReportError("decode",
                       Failf("cannot tell what to write to %s: name a .y4m file, a PNG pattern "
                             "(frame%%04d.png) or a folder (ending in /), or give --raw FORMAT",
                             target.c_str()));
  }
  if (kind != OutputKind::Png) {
    status = CheckOutputPath(target, overwrite, {input});
    if (!status.ok()) return ReportError("decode", status);
  }

  AviFile avi;
  status = OpenAvi(input, avi);
  if (!status.ok()) return ReportError("decode", status);
  const std::vector<std::uint8_t>& format = avi.info.format;
  const bool yuv = StreamIsYuv(format);
  const bool alpha = StreamHasAlpha(format);

  // The layout asked of the codec, and the layout written.
  PixelFormat decoded;
  switch (kind) {
    case OutputKind::Y4m:
      if (!yuv) {
        return ReportError("decode", Fail("YUV4MPEG2 output needs a YUY2 stream, and this one is "
                                          "RGB: decode to PNG or --raw bgr24/bgra instead"));
      }
      decoded = PixelFormat::Yuy2;
      break;
    case OutputKind::Raw:
      if (IsYuv(rawFormat) && !yuv) {
        return ReportError("decode", Failf("--raw %s needs a YUY2 stream, and this one is RGB: "
                                           "use bgr24 or bgra",
                                           PixelFormatName(rawFormat)));
      }
      // RGBA streams only decode to 32-bit frames; their 24-bit output drops the alpha here.
      decoded = IsYuv(rawFormat) ? PixelFormat::Yuy2
                : (rawFormat == PixelFormat::Bgr24 && !alpha) ? PixelFormat::Bgr24
                                                               : PixelFormat::Bgra;
      break;
    case OutputKind::Png:
      decoded = alpha ? PixelFormat::Bgra : PixelFormat::Bgr24;
      break;
  }

  // The field threshold: the option, the file's record, or the settings file's.
  CodecSettings settings;
  std::int32_t recorded = 0;
  const bool hasRecord = ReadFieldThresholdRecord(avi.info.streamData, recorded);
  status = ParseFieldThresholdOption(parsed, settings.fieldThreshold);
  if (!status.ok()) return ReportError("decode", status);
  if (!settings.fieldThreshold && hasRecord) {
    settings.fieldThreshold = recorded;
  }
  ApplyCodecSettings(settings);

  std::vector<std::unique_ptr<Decompressor>> decompressors;
  for (int i = 0; i < jobs && status.ok(); ++i) {
    decompressors.push_back(std::make_unique<Decompressor>());
    status = BeginDecompressor(*decompressors.back(), format, decoded);
  }
  if (!status.ok()) return ReportError("decode", status);
  const FrameGeometry decodedGeometry = decompressors.front()->geometry;
  const FrameGeometry written{kind == OutputKind::Raw ? rawFormat : decoded,
                              decodedGeometry.width, decodedGeometry.height};
  const bool topDown = !parsed.Has("--bottom-up");

  PendingOutput output;
  PendingFolder folder;
  std::string pattern = "frame%06d.png";
  if (kind == OutputKind::Png) {
    std::string folderPath = target;
    if (IsPngPattern(target)) {
      folderPath = ParentFolder(target);
      pattern = FileNamePart(target);
    }
    status = CreatePendingFolder(folderPath, folder);
    // Taken names are refused before any work, as for a single output file.
    for (std::size_t i = 0; status.ok() && !overwrite && i < avi.frames.size(); ++i) {
      std::string path = (fs::path(folderPath) / PngPatternName(pattern, i)).string();
      if (PathExists(path)) status = Failf("%s exists; use -y to overwrite it", path.c_str());
    }
  } else {
    status = CreatePendingOutput(target, overwrite, {input}, output);
  }
  if (!status.ok()) return ReportError("decode", status);
  Y4mHeader y4m{decodedGeometry.width, decodedGeometry.height, avi.info.rate, avi.info.scale};
  if (y4m.rateNumerator == 0 || y4m.rateDenominator == 0) y4m = {y4m.width, y4m.height, 25, 1};
  if (kind == OutputKind::Y4m) {
    status = WriteY4mHeader(output, y4m);
    if (!status.ok()) return ReportError("decode", status);
  }

  struct Scratch {
    std::vector<std::uint8_t> bitmap, converted;
  };
  std::vector<Scratch> scratch(static_cast<std::size_t>(jobs));
  std::uint64_t frames = 0, coded = 0;
  Progress progress;
  StartProgress(progress, quiet, static_cast<std::int64_t>(avi.frames.size()));
  const std::uint64_t rawFrame = PackedFrameBytes(decodedGeometry);
  std::vector<std::uint8_t> previous;  // the last frame written, for dropped frames
  std::string previousName;
  std::size_t nextFrame = 0;

  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) {
    more = nextFrame < avi.frames.size();
    if (!more) return Status::Ok();
    return ReadAviFrame(avi, nextFrame++, job.input);
  };
  work.process = [&](int worker, FrameJob& job) {
    job.output.clear();
    job.name.clear();
    if (job.input.empty()) return;  // a dropped frame repeats the one before
    Scratch& s = scratch[static_cast<std::size_t>(worker)];
    s.bitmap.assign(BitmapFrameBytes(decodedGeometry), 0);
    job.status = DecompressFrame(*decompressors[static_cast<std::size_t>(worker)],
                                 job.input.data(), static_cast<std::uint32_t>(job.input.size()),
                                 s.bitmap.data());
    if (!job.status.ok()) {
      job.status = Failf("frame %zu: %s", job.index, job.status.error.c_str());
      return;
    }
    switch (kind) {
      case OutputKind::Y4m:
        job.output.resize(PackedFrameBytes(decodedGeometry));
        Yuy2ToPlanar(s.bitmap.data(), job.output.data(), y4m.width, y4m.height);
        return;
      case OutputKind::Raw: {
        const std::uint8_t* bitmap = s.bitmap.data();
        if (rawFormat == PixelFormat::Uyvy) {
          s.converted.resize(s.bitmap.size());
          SwapYuvOrder(s.bitmap.data(), s.converted.data(), s.bitmap.size());
          bitmap = s.converted.data();
        }
        if (rawFormat == PixelFormat::Bgr24 && decoded == PixelFormat::Bgra) {
          // Alpha dropped: the 32-bit rows repacked as 24-bit bitmap rows.
          s.converted.assign(BitmapFrameBytes(written), 0);
          const std::size_t pixels =
              static_cast<std::size_t>(written.width) * static_cast<std::size_t>(written.height);
          std::vector<std::uint8_t> packed(3 * pixels);
          for (std::size_t i = 0; i < pixels; ++i) {
            std::memcpy(&packed[3 * i], &s.bitmap[4 * i], 3);
          }
          PackedToBitmap(packed.data(), s.converted.data(), written, false);
          bitmap = s.converted.data();
        }
        job.output.resize(PackedFrameBytes(written));
        BitmapToPacked(bitmap, job.output.data(), written, topDown);
        return;
      }
      case OutputKind::Png: {
        s.converted.resize(PackedFrameBytes(decodedGeometry));
        BitmapToPacked(s.bitmap.data(), s.converted.data(), decodedGeometry, true);
        job.name = PngPatternName(pattern, job.index);
        job.status = WritePng(PendingFilePath(folder, job.name), s.converted.data(),
                              decodedGeometry.width, decodedGeometry.height, alpha);
        return;
      }
    }
  };
  work.consume = [&](FrameJob& job) {
    const bool dropped = job.input.empty();
    if (dropped && frames == 0) {
      return Failf("%s: its first frame is empty, with no frame before it to repeat",
                   input.c_str());
    }
    switch (kind) {
      case OutputKind::Y4m:
        VINTRELS_TRY(WriteOutput(output, "FRAME\n", 6));
        [[fallthrough]];
      case OutputKind::Raw:
        if (!dropped) previous.swap(job.output);
        VINTRELS_TRY(WriteOutput(output, previous.data(), previous.size()));
        break;
      case OutputKind::Png: {
        if (dropped) {
          job.name = PngPatternName(pattern, job.index);
          std::error_code ec;
          fs::copy_file(PendingFilePath(folder, previousName), PendingFilePath(folder, job.name),
                        fs::copy_options::overwrite_existing, ec);
          if (ec) return Failf("cannot write %s: %s", job.name.c_str(), ec.message().c_str());
        }
        previousName = job.name;
        folder.names.push_back(job.name);
        break;
      }
    }
    ++frames;
    coded += job.input.size();
    UpdateProgress(progress, frames, frames * rawFrame, coded);
    return Status::Ok();
  };
  status = RunOrdered(jobs, WindowFor(jobs), work);
  EndProgress(progress);
  if (status.ok()) {
    status = kind == OutputKind::Png ? CommitFolder(folder, overwrite) : CommitOutput(output);
  }
  if (!status.ok()) return ReportError("decode", status);
  if (!quiet) {
    const double seconds = SecondsSince(progress.start);
    std::fprintf(stderr, "%s: %llu frames of %dx%d %s, %.1f frames/s\n",
                 IsStandardStream(target) ? "standard output" : target.c_str(),
                 static_cast<unsigned long long>(frames), written.width, written.height,
                 kind == OutputKind::Y4m ? "y4m 4:2:2" : PixelFormatName(written.format),
                 seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
  }
  return kExitOk;
}

}  // namespace vintrels::cli
