// `vintrels decode`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/commands/fixity.h"
#include "cli/commands/frame_sink.h"
#include "cli/commands/memory_budget.h"
#include "cli/commands/progress.h"
#include "cli/commands/stream_record.h"
#include "cli/files/avi_reader.h"

namespace vintrels::cli {

namespace {

const char kUsage[] =
    "usage: vintrels decode [options] INPUT.avi OUTPUT\n"
    "\n"
    "Decodes the video stream of an AVI file coded with this codec (by vintrels encode or\n"
    "by any Video for Windows program).\n"
    "\n"
    "OUTPUT is one of:\n"
    "  FILE.y4m, or -                YUV4MPEG2 (YUY2 streams): 4:2:2, or the y4m header and\n"
    "                                sampling (4:2:0, mono) that encode recorded\n"
    "  PATTERN or FOLDER/            PNG pictures, numbered from 0: a pattern like\n"
    "                                frame%04d.png, or a folder (frame000000.png, ...);\n"
    "                                RGBA streams give RGBA pictures, the others RGB (YUY2\n"
    "                                streams converted as the codec's decoder does)\n"
    "  --raw FORMAT FILE|-           raw frames: yuy2, uyvy, i420, yv12 or nv12 (YUY2\n"
    "                                streams; the 4:2:0 ones exact for streams coded from\n"
    "                                4:2:0, else the rounded average of each chroma pair),\n"
    "                                bgr24, bgra, rgb24 or rgba (any stream; rgb24 and rgba\n"
    "                                in RGB byte order); FILE.yuy2, .uyvy, .i420, .yv12,\n"
    "                                .nv12, .bgr24, .bgra, .rgb24 or .rgba names the layout\n"
    "                                without --raw\n"
    "  FILE.avi                      an uncompressed AVI file of the frames as a host reads\n"
    "                                them, for other programs to import: YUY2 for YUY2\n"
    "                                streams, else bottom-up BGR24 bitmaps (BGRA for RGBA\n"
    "                                streams), with the file's aspect and fields\n"
    "\n"
    "options:\n"
    "  --frames A:B                  frames A to B-1 of the file only (A: from A to the\n"
    "                                end, :B the first B), for every output; they are\n"
    "                                written as a stream of their own, numbered from 0\n"
    "  --bottom-up                   raw rows from the bottom line up (default: top down)\n"
    "  --field-threshold N           decode as if the stream were coded with this field\n"
    "                                threshold (default: the one recorded in the file, else\n"
    "                                \"field_threshold\" of the settings file, 288 without one)\n"
    "  --strict                      refuse a damaged file or frame (default: decode what\n"
    "                                is there, say what is damaged, and exit with 3)\n"
    "  --keep-going                  decode what is there, warn about the damage, exit 0\n"
    "  -j, --jobs N                  threads (default: the number of cores; fewer when\n"
    "                                their frames would not fit in memory)\n"
    "  -y, --overwrite               replace existing output files\n"
    "  -q, --quiet                   no progress line, no summary\n"
    "  -v, --verbose                 say where each option came from, as encode -v does\n"
    "  --progress auto|json|none     progress on standard error, as encode has it (in\n"
    "                                the JSON, bytes_in are coded and bytes_out raw bytes)\n"
    "  -h, --help                    this text\n"
    "\n"
    "A damaged file (cut short, its index missing or wrong, chunk sizes that run past their\n"
    "lists) is read up to the damage: the frames before it are decoded, and the warning says\n"
    "where the damage starts. A frame whose codes run out before its pixels do is decoded\n"
    "whole (the rest as if from zero bits) and reported with the share that is missing.\n"
    "The files encode writes keep a CRC-32C of every decoded frame; a frame that does not\n"
    "match its checksum (its stored bytes changed) is named, and counts as damage.\n"
    "SIGINT or SIGTERM ends the output after the frames decoded so far.\n";

const std::vector<OptionDefinition> kOptions = [] {
  std::vector<OptionDefinition> all = {
      {"--raw", nullptr, true},         {"--bottom-up", nullptr, false},
      {"--field-threshold", nullptr, true}, {"--jobs", "-j", true},
      {"--overwrite", "-y", false},     {"--quiet", "-q", false},
      {"--help", "-h", false},
      {"--verbose", "-v", false},       {"--progress", nullptr, true},
      {"--frames", nullptr, true},
  };
  all.insert(all.end(), kDamageOptions.begin(), kDamageOptions.end());
  return all;
}();

// "in.avi: frame 0 holds 4:2:2 chroma (...), but the file's record says 4:2:0".
std::string RecordOutgrown(const std::string& input, std::size_t frame, Y4mSampling sampling) {
  return Format("%s: frame %zu holds 4:2:2 chroma (%s), but the file's record of its source "
                "says %s: the record is wrong",
                input.c_str(), frame,
                sampling == Y4mSampling::Mono ? "its chroma is not constant"
                                              : "the lines of a chroma pair differ",
                SamplingWords(sampling));
}

// Decodes the first frame that has bytes and answers whether writing it with the recorded
// sampling would drop chroma. A frame that cannot be read or decoded is left to the run,
// which reports it.
Status FirstFrameOutgrowsRecord(AviFile& avi, Decompressor& decompressor,
                                const FrameLayout& geometry, const Y4mHeader& recorded,
                                std::size_t& first, bool& outgrows) {
  outgrows = false;
  std::vector<std::uint8_t> data;
  for (first = 0; first < avi.frames.size() && avi.frames[first].size == 0; ++first) {
  }
  if (first == avi.frames.size() || !ReadAviFrame(avi, first, data).ok()) return Status::Ok();
  std::vector<std::uint8_t> bitmap(BitmapFrameBytes(geometry), 0);
  std::uint64_t missing = 0;
  if (!DecompressFrame(decompressor, data.data(), static_cast<std::uint32_t>(data.size()),
                       bitmap.data(), &missing)
           .ok()) {
    return Status::Ok();
  }
  outgrows = !SamplingHoldsFrame(recorded, bitmap.data());
  return Status::Ok();
}

// Stopped by a signal: the frames written so far become the output, complete and valid, or
// nothing is left when no frame was.
int FinishInterrupted(FrameSink& sink, const std::string& target) {
  const std::string where = IsStandardStream(target) ? "standard output" : target;
  if (sink.frames == 0) {
    Warn("decode", Format("interrupted (signal %d) before any frame was decoded: nothing "
                          "written",
                          InterruptSignal()));
    return InterruptedExit();
  }
  const Status committed = CommitSink(sink);
  if (!committed.ok()) return ReportError("decode", committed);
  Warn("decode", Format("interrupted (signal %d): the %s decoded so far are in %s",
                        InterruptSignal(), CountOf(sink.frames, "frame").c_str(), where.c_str()));
  return InterruptedExit();
}

// --frames A:B, within a file of `count` frames: [first, end).
Status ParseFrameRange(const ParsedArgs& parsed, std::size_t count, std::size_t& first,
                       std::size_t& end) {
  first = 0;
  end = count;
  const auto text = parsed.Value("--frames");
  if (!text) return Status::Ok();
  const std::size_t colon = text->find(':');
  if (colon == std::string::npos) {
    return UsageErrorf("--frames takes A:B (frames A to B-1), A: or :B, not \"%s\"",
                       text->c_str());
  }
  long long a = 0, b = static_cast<long long>(count);
  const std::string from = text->substr(0, colon), to = text->substr(colon + 1);
  constexpr long long kMost = 0x7FFFFFFFFFFFll;
  if (!from.empty()) VINTRELS_TRY(ParseInteger("--frames", from, 0, kMost, a));
  if (!to.empty()) VINTRELS_TRY(ParseInteger("--frames", to, 0, kMost, b));
  if (a >= b || static_cast<std::size_t>(a) >= count) {
    return UsageErrorf("--frames %s holds no frame of the %s the file has", text->c_str(),
                       CountOf(count, "frame").c_str());
  }
  first = static_cast<std::size_t>(a);
  end = std::min(count, static_cast<std::size_t>(b));
  return Status::Ok();
}

}  // namespace

int RunDecode(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"decode", kUsage, kOptions, 2, 2}, args, parsed)) return *done;
  const std::string& input = parsed.positional[0];
  // Standard output by its device name is standard output, also when it is a file.
  const std::string target = parsed.positional[1] == "/dev/stdout" ? "-" : parsed.positional[1];
  const bool quiet = parsed.Has("--quiet");
  int jobs = 1;
  std::size_t window = 1;
  Status status = ParseJobs(parsed, jobs);
  if (!status.ok()) return ReportError("decode", status);
  Progress progress;
  progress.decoding = true;
  status = ParseProgress(parsed, "decode", progress);
  if (!status.ok()) return ReportError("decode", status);
  DamageRule damageRule;
  status = ParseDamageRule(parsed, damageRule);
  if (!status.ok()) return ReportError("decode", status);

  // What to write.
  SinkOptions options;
  options.path = target;
  options.bottomUp = parsed.Has("--bottom-up");
  options.overwrite = parsed.Has("--overwrite");
  options.inputs = {input};
  if (auto rawText = parsed.Value("--raw")) {
    PixelFormat rawFormat = PixelFormat::Yuy2;
    if (!ParseRawLayout(*rawText, rawFormat, options.rgbOrder)) {
      return ReportError("decode", UsageErrorf("unknown raw format \"%s\": choose %s", rawText->c_str(),
                                         kRawLayoutNames));
    }
    options.raw = rawFormat;
  }
  FrameSink sink;
  status = ChooseSink(options, sink);
  if (!status.ok()) return ReportError("decode", status);

  AviFile avi;
  status = OpenAviInput(input, avi, damageRule.files());
  if (status.ok()) status = CheckFramesFit(avi);
  if (!status.ok()) return ReportError("decode", status);
  std::size_t firstFrame = 0, endFrame = 0;
  status = ParseFrameRange(parsed, avi.frames.size(), firstFrame, endFrame);
  if (!status.ok()) return ReportError("decode", status);
  const std::vector<std::uint8_t>& format = avi.info.format;
  status = ChooseDecodedFormat(StreamIsYuv(format), StreamHasAlpha(format), sink);
  if (!status.ok()) return ReportError("decode", status);

  // The field threshold: the option, the file's record, or the settings file's.
  CodecSettings settings;
  std::optional<int> option;
  status = ParseFieldThresholdOption(parsed, option);
  if (!status.ok()) return ReportError("decode", status);
  const DecodeThreshold threshold = ChooseDecodeThreshold(option, avi.info);
  const std::string unrecorded =
      UnrecordedThresholdWarning(input, threshold, std::abs(avi.info.height), true);
  if (!unrecorded.empty()) Warn("decode", unrecorded);
  settings.fieldThreshold = threshold.value;
  RunOrigins origins;
  const std::string thresholdOrigin =
      threshold.source == ThresholdSource::Record
          ? std::string("recorded in the file")
          : FieldThresholdOrigin(threshold.source == ThresholdSource::Option);

  // Sized before any frame is decoded: huge frames leave fewer workers.
  window = WindowFor(jobs);
  bool serialFrames = false;
  if (format.size() >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER stream;
    std::memcpy(&stream, format.data(), sizeof stream);
    const FrameLayout decoded{sink.decoded, stream.biWidth, stream.biHeight};
    FrameLayout written = decoded;
    written.format = sink.writer->WrittenFormat(sink);
    std::uint64_t largestChunk = 0;
    for (const AviFrameEntry& frame : avi.frames) {
      largestChunk = std::max<std::uint64_t>(largestChunk, frame.size);
    }
    MemoryPlan memory;
    if (CheckLayout(decoded).ok()) {
      status = PlanMemory(DecodingMemory(decoded, written, largestChunk), jobs,
                          parsed.Has("--jobs"), "decode", memory);
      if (!status.ok()) return ReportError("decode", status);
      if (!memory.note.empty() && !quiet && parsed.Has("--jobs")) Warn("decode", memory.note);
      jobs = memory.workers;
      window = memory.window;
      serialFrames = memory.serialFrames;
      origins.options.push_back({"memory", MemoryPlanWords(memory), MemoryLimitWords(memory)});
    }
  }
  settings.jobs = jobs;
  ApplyJobsToFrameThreads(parsed, jobs, settings);
  if (serialFrames) settings.threadsPerFrame = 1;
  ApplyCodecSettings(settings);
  if (parsed.Has("--verbose")) {
    origins.options.push_back(
        {"field threshold", std::to_string(CodecFieldThreshold()), thresholdOrigin});
    AddCodecOrigins(jobs, origins);
    NoteFrameThreadsOrigin(parsed, jobs, settings, origins);
    PrintOrigins("decode", origins);
  }

  bool recordWrong = false;  // the frames hold more chroma than the record says
  // The first is begun here, so that a stream the codec refuses leaves no output; the others
  // on their workers at their first frame.
  std::vector<std::unique_ptr<Decompressor>> decompressors;
  for (int i = 0; i < jobs; ++i) decompressors.push_back(std::make_unique<Decompressor>());
  status = BeginDecompressor(*decompressors.front(), format, sink.decoded);
  if (!status.ok()) return ReportError("decode", status);
  const FrameLayout decodedGeometry = decompressors.front()->geometry;
  if (sink.writer->Y4m()) {
    std::string note;
    sink.y4mSource = DecodedY4mHeader(avi.info, decodedGeometry.width, decodedGeometry.height,
                                      avi.info.rate, avi.info.scale, note);
    if (!note.empty()) Warn("decode", Format("%s: %s", input.c_str(), note.c_str()));
    // A record of 4:2:0 or mono is wrong when the frames hold 4:2:2 chroma: the first frame
    // decides, and they are written as they are.
    if (sink.y4mSource->sampling != Y4mSampling::C422) {
      std::size_t first = 0;
      bool outgrows = false;
      status = FirstFrameOutgrowsRecord(avi, *decompressors.front(), decodedGeometry,
                                        *sink.y4mSource, first, outgrows);
      if (!status.ok()) return ReportError("decode", status);
      if (outgrows) {
        const std::string what = RecordOutgrown(input, first, sink.y4mSource->sampling);
        if (damageRule.strict) return ReportError("decode", Fail(what));
        Warn("decode", what + "; writing 4:2:2 (C422)");
        WidenToC422(*sink.y4mSource);
        recordWrong = true;
      }
    }
    if (!avi.toolChunk.empty() && !ParseFrameParameters(avi.toolChunk, sink.frameParameters)) {
      Warn("decode", Format("%s: the record of the y4m frame headers is damaged; writing plain "
                            "FRAME lines",
                            input.c_str()));
    }
  }
  // The y4m frame headers of the frames before the range are passed over.
  for (std::size_t i = 0; i < firstFrame; ++i) {
    static_cast<void>(NextFrameParameters(sink.frameParameters, sink.frameCursor));
  }
  sink.aviProperties = avi.info.properties;
  status = OpenSink(decodedGeometry, avi.info.rate, avi.info.scale, endFrame - firstFrame, sink);
  if (!status.ok()) return ReportError("decode", status);

  // The file's checksums, checked on the frames in the stream's own layout: those decoded
  // for the output when it takes that layout, else decoded again.
  const FrameChecks checks = LoadFrameChecks(avi, threshold.value);
  if (!checks.note.empty()) Warn("decode", Format("%s: %s", input.c_str(), checks.note.c_str()));
  const PixelFormat ownFormat = StreamOwnFormat(format);
  const bool checkOutput = sink.decoded == ownFormat;
  std::vector<std::unique_ptr<Decompressor>> checkers;
  for (int i = 0; i < jobs; ++i) checkers.push_back(std::make_unique<Decompressor>());
  std::uint64_t mismatchedFrames = 0;

  struct Scratch {
    std::vector<std::uint8_t> bitmap, own;
    SinkScratch sink;
  };
  std::vector<Scratch> scratch(static_cast<std::size_t>(jobs));
  std::uint64_t coded = 0;
  StartProgress(progress, static_cast<std::int64_t>(endFrame - firstFrame));
  const std::uint64_t rawFrame = PackedFrameBytes(decodedGeometry);
  const std::uint64_t framePixels = static_cast<std::uint64_t>(decodedGeometry.width) *
                                    static_cast<std::uint64_t>(decodedGeometry.height);
  std::size_t nextFrame = firstFrame;
  std::uint64_t damagedFrames = 0;
  std::uint64_t repeatedFrames = 0;
  std::uint64_t outgrownFrames = 0;  // frames whose chroma the record's sampling drops

  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) {
    // SIGINT or SIGTERM: the frames begun are finished, and the output ends after them.
    more = nextFrame < std::min(endFrame, avi.frames.size()) && !Interrupted();
    if (!more) return Status::Ok();
    const std::size_t index = nextFrame++;
    // A range that starts on a dropped frame starts with the frame it repeats.
    std::size_t stored = index;
    while (index == firstFrame && stored > 0 && avi.frames[stored].size == 0) --stored;
    Status read = ReadAviFrame(avi, stored, job.input);
    if (!read.ok() && Interrupted()) {
      // The signal came while the frame was read: the output ends before it.
      more = false;
      return Status::Ok();
    }
    if (!read.ok() && !damageRule.strict) {
      // An index entry that does not point at its frame: the damage starts there.
      NoteAviDamage(avi, avi.frames[index].offset - 8,
                    Format("the index entry of frame %zu does not point at its frame", index));
      avi.frames.resize(index);
      more = false;
      return Status::Ok();
    }
    return AsDamage(read);
  };
  work.process = [&](int worker, FrameJob& job) {
    job.output.clear();
    job.name.clear();
    if (job.input.empty()) return;  // a dropped frame repeats the one before
    Scratch& s = scratch[static_cast<std::size_t>(worker)];
    Decompressor& decompressor = *decompressors[static_cast<std::size_t>(worker)];
    if (decompressor.decoder == nullptr) {
      job.status = BeginDecompressor(decompressor, format, sink.decoded);
      if (!job.status.ok()) return;
    }
    s.bitmap.assign(BitmapFrameBytes(decodedGeometry), 0);
    job.value = 0;
    job.status = DecompressFrame(decompressor, job.input.data(),
                                 static_cast<std::uint32_t>(job.input.size()), s.bitmap.data(),
                                 &job.value);
    if (!job.status.ok()) {
      job.status = Failf("frame %zu: %s", firstFrame + job.index, job.status.error.c_str());
      return;
    }
    if (checks.Covers(firstFrame + job.index)) {
      if (checkOutput) {
        job.checksum = DecodedFrameChecksum(decodedGeometry, s.bitmap.data());
      } else {
        Decompressor& checker = *checkers[static_cast<std::size_t>(worker)];
        if (checker.decoder == nullptr) {
          job.status = BeginDecompressor(checker, format, ownFormat);
          if (!job.status.ok()) return;
        }
        s.own.assign(BitmapFrameBytes(checker.geometry), 0);
        job.status = DecompressFrame(checker, job.input.data(),
                                     static_cast<std::uint32_t>(job.input.size()), s.own.data());
        if (!job.status.ok()) return;
        job.checksum = DecodedFrameChecksum(checker.geometry, s.own.data());
      }
    }
    const Y4mHeader* y4m = sink.writer->Y4m();
    job.flag = y4m && !SamplingHoldsFrame(*y4m, s.bitmap.data());
    job.status = ConvertSinkFrame(sink, s.bitmap.data(), job, s.sink);
  };
  work.consume = [&](FrameJob& job) {
    if (job.value > 0) {
      const std::string what =
          DescribeDamagedFrame(firstFrame + job.index, job.value, framePixels);
      if (damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
      Warn("decode", what);
      ++damagedFrames;
    }
    const std::size_t fileFrame = firstFrame + job.index;
    if (!job.input.empty() && checks.Covers(fileFrame) &&
        job.checksum != checks.checksums[fileFrame]) {
      const std::string what =
          ChecksumMismatch(fileFrame, checks.checksums[fileFrame], job.checksum);
      if (damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
      Warn("decode", Format("%s: %s", input.c_str(), what.c_str()));
      ++mismatchedFrames;
    }
    if (job.flag) {
      // Too late to write 4:2:2: the header is out. The frame loses a line of chroma in two.
      const std::string what = RecordOutgrown(input, job.index, sink.writer->Y4m()->sampling);
      if (damageRule.strict) return Fail(what);
      if (outgrownFrames++ == 0) {
        Warn("decode", what + Format("; the first frame did not, so %s keeps the record's "
                                     "sampling and drops that chroma",
                                     IsStandardStream(target) ? "standard output" : target.c_str()));
      }
    }
    const bool dropped = job.input.empty();
    if (dropped && sink.frames == 0) {
      return Failf("%s: its first frame is empty, with no frame before it to repeat",
                   input.c_str());
    }
    VINTRELS_TRY(WriteSinkFrame(sink, job, dropped));
    if (dropped) ++repeatedFrames;
    coded += job.input.size();
    UpdateProgress(progress, sink.frames, sink.frames * rawFrame, coded);
    return Status::Ok();
  };
  status = RunOrdered(jobs, window, work);
  EndProgress(progress, status.ok());
  if (status.ok() && Interrupted()) return FinishInterrupted(sink, target);
  if (status.ok()) status = CommitSink(sink);
  if (!status.ok()) return ReportError("decode", status);
  if (!quiet) {
    const double seconds = SecondsSince(progress.start);
    std::fprintf(stderr, "%s: %s of %dx%d %s, %.1f frames/s\n",
                 IsStandardStream(target) ? "standard output" : target.c_str(),
                 CountOf(sink.frames, "frame").c_str(), sink.geometry.width,
                 sink.geometry.height, SinkFormatName(sink),
                 seconds > 0 ? static_cast<double>(sink.frames) / seconds : 0.0);
    const std::string repeated = DescribeRepeatedFrames(repeatedFrames, input);
    if (!repeated.empty()) {
      std::fprintf(stderr, "%s: %s\n", IsStandardStream(target) ? "standard output" : target.c_str(),
                   repeated.c_str());
    }
  }
  // Damage is always told, also with -q: the output is not the whole stream.
  if (avi.damaged()) Warn("decode", DescribeAviDamage(avi));
  if (damagedFrames > 0) {
    Warn("decode", Format("%s of %s decoded with pixels missing",
                          CountOf(damagedFrames, "frame").c_str(),
                          Thousands(sink.frames).c_str()));
  }
  if (mismatchedFrames > 0) {
    Warn("decode", Format("%s of %s %s not match %s checksum%s",
                          CountOf(mismatchedFrames, "frame").c_str(),
                          Thousands(sink.frames).c_str(), mismatchedFrames == 1 ? "does" : "do",
                          mismatchedFrames == 1 ? "its" : "their",
                          mismatchedFrames == 1 ? "" : "s"));
  }
  if (outgrownFrames > 1) {
    Warn("decode", Format("%s of %s hold chroma that the recorded sampling drops",
                          CountOf(outgrownFrames, "frame").c_str(), Thousands(sink.frames).c_str()));
  }
  return damageRule.exitCode(avi.damaged() || damagedFrames > 0 || recordWrong ||
                             outgrownFrames > 0 || mismatchedFrames > 0);
}

}  // namespace vintrels::cli
