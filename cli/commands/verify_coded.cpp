// `vintrels verify FILE.avi` of a file coded with this codec: every frame decoded and, when
// the file carries them, compared with the checksums encode kept.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/commands/fixity.h"
#include "cli/commands/parallel.h"
#include "cli/commands/stream_record.h"

namespace vintrels::cli {

// Tells whether a file is an AVI of this codec, then checks such a file by decoding every frame
// and comparing the pictures with the checksums it carries. VerifyCodedAvi opens the file, sets up
// the codec, runs the frames through read, decode and tally, and prints the outcome. The stages
// share one run record, and each relies on what the earlier ones put there, so their order is
// fixed. While decoding, a worker writes only to its own decoder, its own bitmap and the job it
// was handed; the counts are kept apart in the tally.
bool IsCodedAvi(const std::string& path) {
  // Only a file is looked into: a pipe read here would be gone for the encode path.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  AviFile avi;
  if (!OpenAvi(path, avi, AviDamage::Recover).ok()) return false;
  const std::vector<std::uint8_t>& format = avi.info.format;
  if (format.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER header;
  std::memcpy(&header, format.data(), sizeof header);
  return header.biCompression == FOURCC_QVNT;
}

namespace {

// The stages of the run, each filling in a record the next ones read: the file opened with
// the options (read), the codec set up (plan), the frames decoded and checked (code, into
// the tally), and the report (write).
struct CodedVerifyRun {
  DamageRule damageRule;
  int jobs = 1;
  AviFile avi;
  // Empty when the option is not given; the file's record or the settings then decide.
  std::optional<int> threshold;  // --field-threshold
  FrameChecks checks;
  PixelFormat ownFormat = PixelFormat::Yuy2;  // the layout the checksums are of
  // One per worker, indexed by worker number. Only the first is begun during planning; the others
  // begin in DecodeCodedJob at their worker's first frame that is not dropped.
  std::vector<std::unique_ptr<Decompressor>> decompressors;
  FrameLayout geometry;
  std::vector<std::vector<std::uint8_t>> bitmaps;  // per worker
};

struct CodedVerifyTally {
  // Where reading has got to. It runs ahead of `frames`, which counts the frames that have been
  // tallied.
  std::size_t nextFrame = 0;
  std::uint64_t frames = 0, damagedFrames = 0, checkedFrames = 0;
  std::vector<std::size_t> mismatched;
};

// The damage rule is parsed before the file is opened, because it decides whether the reader stops
// at damage or recovers what it can.
Status OpenCodedVerify(const ParsedArgs& parsed, const std::string& input, CodedVerifyRun& run) {
  VINTRELS_TRY(ParseDamageRule(parsed, run.damageRule));
  VINTRELS_TRY(ParseJobs(parsed, run.jobs));
  VINTRELS_TRY(OpenAviInput(input, run.avi, run.damageRule.files()));
  VINTRELS_TRY(CheckFramesFit(run.avi));
  return ParseFieldThresholdOption(parsed, run.threshold);
}

// The field threshold and the codec's settings, the checksums, the first decoder begun.
Status PlanCodedVerify(const ParsedArgs& parsed, const std::string& input, CodedVerifyRun& run) {
  const AviFile& avi = run.avi;
  const DecodeThreshold threshold = ChooseDecodeThreshold(run.threshold, avi.info);
  const std::string unrecorded =
      UnrecordedThresholdWarning(input, threshold, std::abs(avi.info.height), true);
  if (!unrecorded.empty()) Warn("verify", unrecorded);
  CodecSettings settings;
  settings.fieldThreshold = threshold.value;
  settings.jobs = run.jobs;
  ApplyJobsToFrameThreads(parsed, run.jobs, settings);
  ApplyCodecSettings(settings);
  run.checks = LoadFrameChecks(avi, threshold.value);
  if (!run.checks.note.empty()) {
    Warn("verify", Format("%s: %s", input.c_str(), run.checks.note.c_str()));
  }
  run.ownFormat = StreamOwnFormat(avi.info.format);
  for (int i = 0; i < run.jobs; ++i) {
    run.decompressors.push_back(std::make_unique<Decompressor>());
  }
  // Beginning one decoder here lets a format the codec refuses end the run before any frame is
  // read, and gives the geometry that the workers size their bitmaps by.
  VINTRELS_TRY(BeginDecompressor(*run.decompressors.front(), avi.info.format, run.ownFormat));
  run.geometry = run.decompressors.front()->geometry;
  run.bitmaps.resize(static_cast<std::size_t>(run.jobs));
  return Status::Ok();
}

// Worker: the frame decoded in the checksums' layout, and its checksum.
void DecodeCodedJob(CodedVerifyRun& run, int worker, FrameJob& job) {
  // Cleared ahead of the early return, since TallyCodedFrame looks at the value of dropped frames
  // too.
  job.value = 0;
  if (job.input.empty()) return;  // a dropped frame repeats the one before
  Decompressor& decompressor = *run.decompressors[static_cast<std::size_t>(worker)];
  if (decompressor.decoder == nullptr) {
    job.status = BeginDecompressor(decompressor, run.avi.info.format, run.ownFormat);
    if (!job.status.ok()) return;
  }
  std::vector<std::uint8_t>& bitmap = run.bitmaps[static_cast<std::size_t>(worker)];
  // Zeroed for every frame, so that a byte the decoder leaves unwritten cannot carry over from
  // this worker's previous frame and make the checksum depend on how frames were shared out.
  bitmap.assign(BitmapFrameBytes(run.geometry), 0);
  job.status = DecompressFrame(decompressor, job.input.data(),
                               static_cast<std::uint32_t>(job.input.size()), bitmap.data(),
                               &job.value);
  if (!job.status.ok()) {
    job.status = Failf("frame %zu: %s", job.index, job.status.error.c_str());
    return;
  }
  job.checksum = DecodedFrameChecksum(run.geometry, bitmap.data());
}

// Calling thread, in order: codes missing and checksums that do not match, each a warning
// or with --strict the end.
Status TallyCodedFrame(const std::string& input, const CodedVerifyRun& run,
                       CodedVerifyTally& tally, const FrameJob& job) {
  ++tally.frames;
  const bool strict = run.damageRule.strict;
  // Missing codes do not fail the decode. Without --strict the frame goes on to the checksum
  // comparison, so one frame can count both as damaged and as mismatched.
  if (job.value > 0) {
    // A bitmap's height is negative when its rows run top down, hence the absolute value: 640 by
    // -480 gives 307200 pixels. Both factors are widened first so the product is formed in 64
    // bits.
    const std::uint64_t framePixels = static_cast<std::uint64_t>(run.geometry.width) *
                                      static_cast<std::uint64_t>(std::abs(run.geometry.height));
    const std::string what = DescribeDamagedFrame(job.index, job.value, framePixels);
    if (strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
    Warn("verify", Format("%s: %s", input.c_str(), what.c_str()));
    ++tally.damagedFrames;
  }
  // DecodeCodedJob sets no checksum for a dropped frame, so there is nothing to compare. Covers
  // also guards the lookup by index below.
  if (job.input.empty() || !run.checks.Covers(job.index)) return Status::Ok();
  ++tally.checkedFrames;
  if (job.checksum != run.checks.checksums[job.index]) {
    const std::string what =
        ChecksumMismatch(job.index, run.checks.checksums[job.index], job.checksum);
    if (strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
    Warn("verify", Format("%s: %s", input.c_str(), what.c_str()));
    tally.mismatched.push_back(job.index);
  }
  return Status::Ok();
}

Status VerifyCodedFrames(const std::string& input, CodedVerifyRun& run,
                         CodedVerifyTally& tally) {
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) {
    // An interrupt ends the input like the end of the file, with an Ok status; VerifyCodedAvi has
    // to ask Interrupted() itself afterwards.
    more = tally.nextFrame < run.avi.frames.size() && !Interrupted();
    if (!more) return Status::Ok();
    const std::size_t index = tally.nextFrame++;
    return ReadCodedFrame(run.avi, index, index, run.damageRule.strict, job, more);
  };
  work.process = [&](int worker, FrameJob& job) { DecodeCodedJob(run, worker, job); };
  work.consume = [&](FrameJob& job) { return TallyCodedFrame(input, run, tally, job); };
  return RunOrdered(run.jobs, WindowFor(run.jobs), work);
}

// "N frames, all match their checksums", or the frames that do not, or that they decode.
void ReportCodedVerify(const std::string& input, const CodedVerifyRun& run,
                       const CodedVerifyTally& tally) {
  const std::string what = Format("%s: %s of %dx%d %s", input.c_str(),
                                  CountOf(tally.frames, "frame").c_str(), run.geometry.width,
                                  std::abs(run.geometry.height), PixelFormatName(run.ownFormat));
  const std::vector<std::size_t>& mismatched = tally.mismatched;
  if (!mismatched.empty()) {
    std::string list;
    // At most 20 frame numbers are printed: 20 mismatches are listed in full, 23 give the first 20
    // and an ellipsis.
    for (std::size_t i = 0; i < mismatched.size() && i < 20; ++i) {
      list += (i ? ", " : "") + std::to_string(mismatched[i]);
    }
    if (mismatched.size() > 20) list += ", ...";
    std::printf("%s, %s not matching %s: %s %s\n", what.c_str(),
                CountOf(mismatched.size(), "frame").c_str(),
                mismatched.size() == 1 ? "its checksum" : "their checksums",
                mismatched.size() == 1 ? "frame" : "frames", list.c_str());
  } else if (run.checks.present) {
    // Every checked frame was also counted in `frames`, so this cannot wrap: 100 frames with 3
    // dropped and the rest covered leave 3.
    const std::uint64_t unchecked = tally.frames - tally.checkedFrames;
    // The pointer into the formatted text is good only until this call ends, so the text must be
    // built inside the argument list.
    std::printf("%s, all match their checksums%s\n", what.c_str(),
                unchecked == 0 ? ""
                               : Format(" (%s without one: dropped frames, which repeat the one "
                                        "before, or frames the checksums do not cover)",
                                        CountOf(unchecked, "frame").c_str()).c_str());
  } else {
    std::printf("%s decoded%s; the file carries no checksums, so only that its frames decode "
                "is checked\n",
                what.c_str(),
                tally.damagedFrames > 0 || run.avi.damaged() ? " (see the damage above)" : "");
  }
}

}  // namespace

int VerifyCodedAvi(const ParsedArgs& parsed, const std::string& input) {
  CodedVerifyRun run;
  CodedVerifyTally tally;
  Status status = OpenCodedVerify(parsed, input, run);
  if (!status.ok()) return ReportError("verify", status);
  status = PlanCodedVerify(parsed, input, run);
  if (status.ok()) status = VerifyCodedFrames(input, run, tally);
  if (!status.ok()) return ReportError("verify", status);
  // Asked before the report, so a run cut short is not summed up as if the whole file had been
  // checked.
  if (Interrupted()) {
    Warn("verify", Format("interrupted (signal %d): the %s read before it were verified",
                          InterruptSignal(), CountOf(tally.frames, "frame").c_str()));
    return InterruptedExit();
  }
  // Asked after decoding because ReadAviFrame can note damage as well as the open. The warning has
  // to precede the report, whose wording may point to the damage above.
  if (run.avi.damaged()) Warn("verify", DescribeAviDamage(run.avi));
  ReportCodedVerify(input, run, tally);
  // Damage to the file, frames with missing codes and mismatched checksums count alike towards the
  // exit code.
  return run.damageRule.exitCode(run.avi.damaged() || tally.damagedFrames > 0 ||
                                 !tally.mismatched.empty());
}

}  // namespace vintrels::cli
