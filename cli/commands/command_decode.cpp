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

// The stages of a run, each filling in a record the next ones read: what the command line
// asks (the request), the input opened and probed with the output chosen (the input), the
// codec set up and the output opened (the plan), the frames decoded (the tally), and the
// output committed with its report.
struct DecodeRequest {
  std::string input;
  std::string target;  // "-" for standard output
  bool quiet = false;
  int jobs = 1;
  Progress progress;
  DamageRule damageRule;
  SinkOptions sinkOptions;
  // Where the output's summary goes: the file, or "standard output".
  const char* Where() const {
    return IsStandardStream(target) ? "standard output" : target.c_str();
  }
};

struct DecodeInput {
  FrameSink sink;
  AviFile avi;
  std::size_t firstFrame = 0, endFrame = 0;  // --frames A:B
  const std::vector<std::uint8_t>& Format() const { return avi.info.format; }
};

struct DecodeScratch {
  std::vector<std::uint8_t> bitmap, own;
  SinkScratch sink;
};

struct DecodePlan {
  int jobs = 1;
  std::size_t window = 1;
  bool serialFrames = false;
  DecodeThreshold threshold;
  RunOrigins origins;
  // One decoder per worker, and one per worker for the checksums of another layout.
  std::vector<std::unique_ptr<Decompressor>> decompressors, checkers;
  std::vector<DecodeScratch> scratch;
  FrameLayout decodedGeometry;
  bool recordWrong = false;  // the frames hold more chroma than the record says
  FrameChecks checks;
  PixelFormat ownFormat = PixelFormat::Yuy2;
  bool checkOutput = false;  // the output's bitmaps are in the checksums' layout
};

struct DecodeTally {
  std::size_t nextFrame = 0;
  std::uint64_t coded = 0;
  std::uint64_t damagedFrames = 0;
  std::uint64_t repeatedFrames = 0;
  std::uint64_t mismatchedFrames = 0;
  std::uint64_t outgrownFrames = 0;  // frames whose chroma the record's sampling drops
};

Status ReadDecodeRequest(const ParsedArgs& parsed, DecodeRequest& request) {
  request.input = parsed.positional[0];
  // Standard output by its device name is standard output, also when it is a file.
  request.target = parsed.positional[1] == "/dev/stdout" ? "-" : parsed.positional[1];
  request.quiet = parsed.Has("--quiet");
  VINTRELS_TRY(ParseJobs(parsed, request.jobs));
  request.progress.decoding = true;
  VINTRELS_TRY(ParseProgress(parsed, "decode", request.progress));
  VINTRELS_TRY(ParseDamageRule(parsed, request.damageRule));
  SinkOptions& options = request.sinkOptions;
  options.path = request.target;
  options.bottomUp = parsed.Has("--bottom-up");
  options.overwrite = parsed.Has("--overwrite");
  options.inputs = {request.input};
  if (auto rawText = parsed.Value("--raw")) {
    PixelFormat rawFormat = PixelFormat::Yuy2;
    if (!ParseRawLayout(*rawText, rawFormat, options.rgbOrder)) {
      return UsageErrorf("unknown raw format \"%s\": choose %s", rawText->c_str(),
                         kRawLayoutNames);
    }
    options.raw = rawFormat;
  }
  return Status::Ok();
}

// Read: the output chosen (a taken one refused), the AVI file opened, its frames checked
// against its size, the range and the bitmap layout to decode to.
Status OpenDecodeInput(const ParsedArgs& parsed, const DecodeRequest& request,
                       DecodeInput& in) {
  VINTRELS_TRY(ChooseSink(request.sinkOptions, in.sink));
  VINTRELS_TRY(OpenAviInput(request.input, in.avi, request.damageRule.files()));
  VINTRELS_TRY(CheckFramesFit(in.avi));
  VINTRELS_TRY(ParseFrameRange(parsed, in.avi.frames.size(), in.firstFrame, in.endFrame));
  return ChooseDecodedFormat(StreamIsYuv(in.Format()), StreamHasAlpha(in.Format()), in.sink);
}

// The field threshold: the option, the file's record, or the settings file's.
Status PlanDecodeThreshold(const ParsedArgs& parsed, const DecodeRequest& request,
                           const DecodeInput& in, DecodePlan& plan) {
  std::optional<int> option;
  VINTRELS_TRY(ParseFieldThresholdOption(parsed, option));
  plan.threshold = ChooseDecodeThreshold(option, in.avi.info);
  const std::string unrecorded =
      UnrecordedThresholdWarning(request.input, plan.threshold, std::abs(in.avi.info.height), true);
  if (!unrecorded.empty()) Warn("decode", unrecorded);
  return Status::Ok();
}

// Sized before any frame is decoded: huge frames leave fewer workers.
Status PlanDecodeMemory(const ParsedArgs& parsed, const DecodeRequest& request,
                        const DecodeInput& in, DecodePlan& plan) {
  plan.jobs = request.jobs;
  plan.window = WindowFor(plan.jobs);
  const std::vector<std::uint8_t>& format = in.Format();
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Status::Ok();
  BITMAPINFOHEADER stream;
  std::memcpy(&stream, format.data(), sizeof stream);
  const FrameLayout decoded{in.sink.decoded, stream.biWidth, stream.biHeight};
  FrameLayout written = decoded;
  written.format = in.sink.writer->WrittenFormat(in.sink);
  std::uint64_t largestChunk = 0;
  for (const AviFrameEntry& frame : in.avi.frames) {
    largestChunk = std::max<std::uint64_t>(largestChunk, frame.size);
  }
  if (!CheckLayout(decoded).ok()) return Status::Ok();
  MemoryPlan memory;
  VINTRELS_TRY(PlanMemory(DecodingMemory(decoded, written, largestChunk), plan.jobs,
                          parsed.Has("--jobs"), "decode", memory));
  if (!memory.note.empty() && !request.quiet && parsed.Has("--jobs")) Warn("decode", memory.note);
  plan.jobs = memory.workers;
  plan.window = memory.window;
  plan.serialFrames = memory.serialFrames;
  plan.origins.options.push_back({"memory", MemoryPlanWords(memory), MemoryLimitWords(memory)});
  return Status::Ok();
}

// The codec's settings for the run, and -v's account of where each came from.
void ApplyDecodeSettings(const ParsedArgs& parsed, DecodePlan& plan) {
  CodecSettings settings;
  settings.fieldThreshold = plan.threshold.value;
  settings.jobs = plan.jobs;
  ApplyJobsToFrameThreads(parsed, plan.jobs, settings);
  if (plan.serialFrames) settings.threadsPerFrame = 1;
  ApplyCodecSettings(settings);
  if (!parsed.Has("--verbose")) return;
  const std::string thresholdOrigin =
      plan.threshold.source == ThresholdSource::Record
          ? std::string("recorded in the file")
          : FieldThresholdOrigin(plan.threshold.source == ThresholdSource::Option);
  plan.origins.options.push_back(
      {"field threshold", std::to_string(CodecFieldThreshold()), thresholdOrigin});
  AddCodecOrigins(plan.jobs, plan.origins);
  NoteFrameThreadsOrigin(parsed, plan.jobs, settings, plan.origins);
  PrintOrigins("decode", plan.origins);
}

// A y4m output writes the source's header that the file records, and its frame headers. A
// record of 4:2:0 or mono is wrong when the frames hold 4:2:2 chroma: the first frame
// decides, and they are written as they are.
Status PrepareY4mRecord(const DecodeRequest& request, DecodeInput& in, DecodePlan& plan) {
  const FrameLayout& geometry = plan.decodedGeometry;
  std::string note;
  FrameSink& sink = in.sink;
  sink.y4mSource = DecodedY4mHeader(in.avi.info, geometry.width, geometry.height,
                                    in.avi.info.rate, in.avi.info.scale, note);
  if (!note.empty()) Warn("decode", Format("%s: %s", request.input.c_str(), note.c_str()));
  if (sink.y4mSource->sampling != Y4mSampling::C422) {
    std::size_t first = 0;
    bool outgrows = false;
    VINTRELS_TRY(FirstFrameOutgrowsRecord(in.avi, *plan.decompressors.front(), geometry,
                                          *sink.y4mSource, first, outgrows));
    if (outgrows) {
      const std::string what = RecordOutgrown(request.input, first, sink.y4mSource->sampling);
      if (request.damageRule.strict) return Fail(what);
      Warn("decode", what + "; writing 4:2:2 (C422)");
      WidenToC422(*sink.y4mSource);
      plan.recordWrong = true;
    }
  }
  if (!in.avi.toolChunk.empty() && !ParseFrameParameters(in.avi.toolChunk, sink.frameParameters)) {
    Warn("decode", Format("%s: the record of the y4m frame headers is damaged; writing plain "
                          "FRAME lines",
                          request.input.c_str()));
  }
  return Status::Ok();
}

// Plan: the codec set up for the stream and the output opened. The first decoder is begun
// here, so that a stream the codec refuses leaves no output; the others on their workers at
// their first frame.
Status PlanDecode(const ParsedArgs& parsed, const DecodeRequest& request, DecodeInput& in,
                  DecodePlan& plan) {
  VINTRELS_TRY(PlanDecodeThreshold(parsed, request, in, plan));
  VINTRELS_TRY(PlanDecodeMemory(parsed, request, in, plan));
  ApplyDecodeSettings(parsed, plan);
  FrameSink& sink = in.sink;
  for (int i = 0; i < plan.jobs; ++i) {
    plan.decompressors.push_back(std::make_unique<Decompressor>());
  }
  VINTRELS_TRY(BeginDecompressor(*plan.decompressors.front(), in.Format(), sink.decoded));
  plan.decodedGeometry = plan.decompressors.front()->geometry;
  if (sink.writer->Y4m()) VINTRELS_TRY(PrepareY4mRecord(request, in, plan));
  // The y4m frame headers of the frames before the range are passed over.
  for (std::size_t i = 0; i < in.firstFrame; ++i) {
    static_cast<void>(NextFrameParameters(sink.frameParameters, sink.frameCursor));
  }
  sink.aviProperties = in.avi.info.properties;
  VINTRELS_TRY(OpenSink(plan.decodedGeometry, in.avi.info.rate, in.avi.info.scale,
                        in.endFrame - in.firstFrame, sink));
  // The file's checksums, checked on the frames in the stream's own layout: those decoded
  // for the output when it takes that layout, else decoded again.
  plan.checks = LoadFrameChecks(in.avi, plan.threshold.value);
  if (!plan.checks.note.empty()) {
    Warn("decode", Format("%s: %s", request.input.c_str(), plan.checks.note.c_str()));
  }
  plan.ownFormat = StreamOwnFormat(in.Format());
  plan.checkOutput = sink.decoded == plan.ownFormat;
  for (int i = 0; i < plan.jobs; ++i) plan.checkers.push_back(std::make_unique<Decompressor>());
  plan.scratch.resize(static_cast<std::size_t>(plan.jobs));
  return Status::Ok();
}

// Calling thread: the next frame's bytes. SIGINT or SIGTERM: the frames begun are finished,
// and the output ends after them.
Status ReadDecodeFrame(const DecodeRequest& request, DecodeInput& in, DecodeTally& tally,
                       FrameJob& job, bool& more) {
  AviFile& avi = in.avi;
  more = tally.nextFrame < std::min(in.endFrame, avi.frames.size()) && !Interrupted();
  if (!more) return Status::Ok();
  const std::size_t index = tally.nextFrame++;
  // A range that starts on a dropped frame starts with the frame it repeats.
  std::size_t stored = index;
  while (index == in.firstFrame && stored > 0 && avi.frames[stored].size == 0) --stored;
  return ReadCodedFrame(avi, index, stored, request.damageRule.strict, job, more);
}

// The checksum of a decoded frame in the stream's own layout: of the output's bitmap, or of
// the frame decoded again in that layout.
Status ChecksumDecodedFrame(const DecodeInput& in, DecodePlan& plan, int worker,
                            FrameJob& job) {
  DecodeScratch& s = plan.scratch[static_cast<std::size_t>(worker)];
  if (plan.checkOutput) {
    job.checksum = DecodedFrameChecksum(plan.decodedGeometry, s.bitmap.data());
    return Status::Ok();
  }
  Decompressor& checker = *plan.checkers[static_cast<std::size_t>(worker)];
  if (checker.decoder == nullptr) {
    VINTRELS_TRY(BeginDecompressor(checker, in.Format(), plan.ownFormat));
  }
  s.own.assign(BitmapFrameBytes(checker.geometry), 0);
  VINTRELS_TRY(DecompressFrame(checker, job.input.data(),
                               static_cast<std::uint32_t>(job.input.size()), s.own.data()));
  job.checksum = DecodedFrameChecksum(checker.geometry, s.own.data());
  return Status::Ok();
}

// Worker: decodes the frame, checksums it and converts it for the output.
void DecodeJob(const DecodeInput& in, DecodePlan& plan, int worker, FrameJob& job) {
  job.output.clear();
  job.name.clear();
  if (job.input.empty()) return;  // a dropped frame repeats the one before
  DecodeScratch& s = plan.scratch[static_cast<std::size_t>(worker)];
  Decompressor& decompressor = *plan.decompressors[static_cast<std::size_t>(worker)];
  if (decompressor.decoder == nullptr) {
    job.status = BeginDecompressor(decompressor, in.Format(), in.sink.decoded);
    if (!job.status.ok()) return;
  }
  s.bitmap.assign(BitmapFrameBytes(plan.decodedGeometry), 0);
  job.value = 0;
  job.status = DecompressFrame(decompressor, job.input.data(),
                               static_cast<std::uint32_t>(job.input.size()), s.bitmap.data(),
                               &job.value);
  if (!job.status.ok()) {
    job.status = Failf("frame %zu: %s", in.firstFrame + job.index, job.status.error.c_str());
    return;
  }
  if (plan.checks.Covers(in.firstFrame + job.index)) {
    job.status = ChecksumDecodedFrame(in, plan, worker, job);
    if (!job.status.ok()) return;
  }
  const Y4mHeader* y4m = in.sink.writer->Y4m();
  job.flag = y4m && !SamplingHoldsFrame(*y4m, s.bitmap.data());
  job.status = ConvertSinkFrame(in.sink, s.bitmap.data(), job, s.sink);
}

// Calling thread, in order: what the frame's decoding found (codes missing, a checksum that
// does not match, chroma the record drops), each a warning or with --strict the end.
Status CheckDecodedFrame(const DecodeRequest& request, const DecodeInput& in,
                         const DecodePlan& plan, DecodeTally& tally, const FrameJob& job) {
  const std::string& input = request.input;
  const std::size_t fileFrame = in.firstFrame + job.index;
  if (job.value > 0) {
    const std::uint64_t framePixels = static_cast<std::uint64_t>(plan.decodedGeometry.width) *
                                      static_cast<std::uint64_t>(plan.decodedGeometry.height);
    const std::string what = DescribeDamagedFrame(fileFrame, job.value, framePixels);
    if (request.damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
    Warn("decode", what);
    ++tally.damagedFrames;
  }
  if (!job.input.empty() && plan.checks.Covers(fileFrame) &&
      job.checksum != plan.checks.checksums[fileFrame]) {
    const std::string what =
        ChecksumMismatch(fileFrame, plan.checks.checksums[fileFrame], job.checksum);
    if (request.damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
    Warn("decode", Format("%s: %s", input.c_str(), what.c_str()));
    ++tally.mismatchedFrames;
  }
  if (job.flag) {
    // Too late to write 4:2:2: the header is out. The frame loses a line of chroma in two.
    const std::string what = RecordOutgrown(input, job.index, in.sink.writer->Y4m()->sampling);
    if (request.damageRule.strict) return Fail(what);
    if (tally.outgrownFrames++ == 0) {
      Warn("decode", what + Format("; the first frame did not, so %s keeps the record's "
                                   "sampling and drops that chroma",
                                   request.Where()));
    }
  }
  return Status::Ok();
}

// Calling thread, in order: the frame checked and written.
Status WriteDecodedFrame(DecodeRequest& request, DecodeInput& in, const DecodePlan& plan,
                         DecodeTally& tally, FrameJob& job) {
  VINTRELS_TRY(CheckDecodedFrame(request, in, plan, tally, job));
  const bool dropped = job.input.empty();
  if (dropped && in.sink.frames == 0) {
    return Failf("%s: its first frame is empty, with no frame before it to repeat",
                 request.input.c_str());
  }
  VINTRELS_TRY(WriteSinkFrame(in.sink, job, dropped));
  if (dropped) ++tally.repeatedFrames;
  tally.coded += job.input.size();
  const std::uint64_t rawFrame = PackedFrameBytes(plan.decodedGeometry);
  UpdateProgress(request.progress, in.sink.frames, in.sink.frames * rawFrame, tally.coded);
  return Status::Ok();
}

// Code: the frames of the range decoded in parallel and written in order.
Status DecodeFrames(DecodeRequest& request, DecodeInput& in, DecodePlan& plan,
                    DecodeTally& tally) {
  StartProgress(request.progress, static_cast<std::int64_t>(in.endFrame - in.firstFrame));
  tally.nextFrame = in.firstFrame;
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) {
    return ReadDecodeFrame(request, in, tally, job, more);
  };
  work.process = [&](int worker, FrameJob& job) { DecodeJob(in, plan, worker, job); };
  work.consume = [&](FrameJob& job) { return WriteDecodedFrame(request, in, plan, tally, job); };
  const Status status = RunOrdered(plan.jobs, plan.window, work);
  EndProgress(request.progress, status.ok());
  return status;
}

// Write: the summary, and the damage, which is always told, also with -q: the output is not
// the whole stream.
int ReportDecode(const DecodeRequest& request, const DecodeInput& in, const DecodePlan& plan,
                 const DecodeTally& tally) {
  const FrameSink& sink = in.sink;
  if (!request.quiet) {
    const double seconds = SecondsSince(request.progress.start);
    std::fprintf(stderr, "%s: %s of %dx%d %s, %.1f frames/s\n", request.Where(),
                 CountOf(sink.frames, "frame").c_str(), sink.geometry.width,
                 sink.geometry.height, SinkFormatName(sink),
                 seconds > 0 ? static_cast<double>(sink.frames) / seconds : 0.0);
    const std::string repeated = DescribeRepeatedFrames(tally.repeatedFrames, request.input);
    if (!repeated.empty()) std::fprintf(stderr, "%s: %s\n", request.Where(), repeated.c_str());
  }
  if (in.avi.damaged()) Warn("decode", DescribeAviDamage(in.avi));
  const std::string of = Thousands(sink.frames);
  if (tally.damagedFrames > 0) {
    Warn("decode", Format("%s of %s decoded with pixels missing",
                          CountOf(tally.damagedFrames, "frame").c_str(), of.c_str()));
  }
  const std::uint64_t mismatched = tally.mismatchedFrames;
  if (mismatched > 0) {
    Warn("decode", Format("%s of %s %s not match %s checksum%s",
                          CountOf(mismatched, "frame").c_str(), of.c_str(),
                          mismatched == 1 ? "does" : "do", mismatched == 1 ? "its" : "their",
                          mismatched == 1 ? "" : "s"));
  }
  if (tally.outgrownFrames > 1) {
    Warn("decode", Format("%s of %s hold chroma that the recorded sampling drops",
                          CountOf(tally.outgrownFrames, "frame").c_str(), of.c_str()));
  }
  return request.damageRule.exitCode(in.avi.damaged() || tally.damagedFrames > 0 ||
                                     plan.recordWrong || tally.outgrownFrames > 0 ||
                                     mismatched > 0);
}

}  // namespace

int RunDecode(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"decode", kUsage, kOptions, 2, 2}, args, parsed)) return *done;
  DecodeRequest request;
  DecodeInput in;
  DecodePlan plan;
  DecodeTally tally;
  Status status = ReadDecodeRequest(parsed, request);
  if (status.ok()) status = OpenDecodeInput(parsed, request, in);
  if (status.ok()) status = PlanDecode(parsed, request, in, plan);
  if (status.ok()) status = DecodeFrames(request, in, plan, tally);
  if (status.ok() && Interrupted()) return FinishInterrupted(in.sink, request.target);
  if (status.ok()) status = CommitSink(in.sink);
  if (!status.ok()) return ReportError("decode", status);
  return ReportDecode(request, in, plan, tally);
}

}  // namespace vintrels::cli
