// `vintrels verify FILE.avi` of a file coded with this codec: every frame decoded and, when
// the file carries them, compared with the checksums encode kept.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/commands/fixity.h"
#include "cli/commands/parallel.h"
#include "cli/commands/stream_record.h"

namespace vintrels::cli {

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

int VerifyCodedAvi(const ParsedArgs& parsed, const std::string& input) {
  DamageRule damageRule;
  Status status = ParseDamageRule(parsed, damageRule);
  int jobs = 1;
  if (status.ok()) status = ParseJobs(parsed, jobs);
  AviFile avi;
  if (status.ok()) status = OpenAviInput(input, avi, damageRule.files());
  if (status.ok()) status = CheckFramesFit(avi);
  std::optional<int> option;
  if (status.ok()) status = ParseFieldThresholdOption(parsed, option);
  if (!status.ok()) return ReportError("verify", status);
  const std::vector<std::uint8_t>& format = avi.info.format;
  const DecodeThreshold threshold = ChooseDecodeThreshold(option, avi.info);
  const std::string unrecorded =
      UnrecordedThresholdWarning(input, threshold, std::abs(avi.info.height), true);
  if (!unrecorded.empty()) Warn("verify", unrecorded);
  CodecSettings settings;
  settings.fieldThreshold = threshold.value;
  settings.jobs = jobs;
  ApplyJobsToFrameThreads(parsed, jobs, settings);
  ApplyCodecSettings(settings);

  const FrameChecks checks = LoadFrameChecks(avi, threshold.value);
  if (!checks.note.empty()) Warn("verify", Format("%s: %s", input.c_str(), checks.note.c_str()));
  const PixelFormat ownFormat = StreamOwnFormat(format);
  std::vector<std::unique_ptr<Decompressor>> decompressors;
  for (int i = 0; i < jobs; ++i) decompressors.push_back(std::make_unique<Decompressor>());
  status = BeginDecompressor(*decompressors.front(), format, ownFormat);
  if (!status.ok()) return ReportError("verify", status);
  const FrameLayout geometry = decompressors.front()->geometry;
  const std::uint64_t framePixels =
      static_cast<std::uint64_t>(geometry.width) * static_cast<std::uint64_t>(std::abs(geometry.height));
  std::vector<std::vector<std::uint8_t>> bitmaps(static_cast<std::size_t>(jobs));

  std::size_t nextFrame = 0;
  std::uint64_t frames = 0, damagedFrames = 0, checkedFrames = 0;
  std::vector<std::size_t> mismatched;
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) {
    more = nextFrame < avi.frames.size() && !Interrupted();
    if (!more) return Status::Ok();
    const std::size_t index = nextFrame++;
    Status read = ReadAviFrame(avi, index, job.input);
    if (!read.ok() && !Interrupted() && !damageRule.strict) {
      NoteAviDamage(avi, avi.frames[index].offset - 8,
                    Format("the index entry of frame %zu does not point at its frame", index));
      avi.frames.resize(index);
    }
    if (!read.ok() && (Interrupted() || !damageRule.strict)) {
      more = false;
      return Status::Ok();
    }
    return AsDamage(read);
  };
  work.process = [&](int worker, FrameJob& job) {
    job.value = 0;
    if (job.input.empty()) return;  // a dropped frame repeats the one before
    Decompressor& decompressor = *decompressors[static_cast<std::size_t>(worker)];
    if (decompressor.decoder == nullptr) {
      job.status = BeginDecompressor(decompressor, format, ownFormat);
      if (!job.status.ok()) return;
    }
    std::vector<std::uint8_t>& bitmap = bitmaps[static_cast<std::size_t>(worker)];
    bitmap.assign(BitmapFrameBytes(geometry), 0);
    job.status = DecompressFrame(decompressor, job.input.data(),
                                 static_cast<std::uint32_t>(job.input.size()), bitmap.data(),
                                 &job.value);
    if (!job.status.ok()) {
      job.status = Failf("frame %zu: %s", job.index, job.status.error.c_str());
      return;
    }
    job.checksum = DecodedFrameChecksum(geometry, bitmap.data());
  };
  work.consume = [&](FrameJob& job) {
    ++frames;
    if (job.value > 0) {
      const std::string what = DescribeDamagedFrame(job.index, job.value, framePixels);
      if (damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
      Warn("verify", Format("%s: %s", input.c_str(), what.c_str()));
      ++damagedFrames;
    }
    if (job.input.empty() || !checks.Covers(job.index)) return Status::Ok();
    ++checkedFrames;
    if (job.checksum != checks.checksums[job.index]) {
      const std::string what = ChecksumMismatch(job.index, checks.checksums[job.index], job.checksum);
      if (damageRule.strict) return AsDamage(Failf("%s: %s", input.c_str(), what.c_str()));
      Warn("verify", Format("%s: %s", input.c_str(), what.c_str()));
      mismatched.push_back(job.index);
    }
    return Status::Ok();
  };
  status = RunOrdered(jobs, WindowFor(jobs), work);
  if (!status.ok()) return ReportError("verify", status);
  if (Interrupted()) {
    Warn("verify", Format("interrupted (signal %d): the %s read before it were verified",
                          InterruptSignal(), CountOf(frames, "frame").c_str()));
    return InterruptedExit();
  }
  if (avi.damaged()) Warn("verify", DescribeAviDamage(avi));
  const std::string what = Format("%s: %s of %dx%d %s", input.c_str(),
                                  CountOf(frames, "frame").c_str(), geometry.width,
                                  std::abs(geometry.height), PixelFormatName(ownFormat));
  if (!mismatched.empty()) {
    std::string list;
    for (std::size_t i = 0; i < mismatched.size() && i < 20; ++i) {
      list += (i ? ", " : "") + std::to_string(mismatched[i]);
    }
    if (mismatched.size() > 20) list += ", ...";
    std::printf("%s, %s not matching %s: %s %s\n", what.c_str(),
                CountOf(mismatched.size(), "frame").c_str(),
                mismatched.size() == 1 ? "its checksum" : "their checksums",
                mismatched.size() == 1 ? "frame" : "frames", list.c_str());
  } else if (checks.present) {
    const std::uint64_t unchecked = frames - checkedFrames;
    std::printf("%s, all match their checksums%s\n", what.c_str(),
                unchecked == 0 ? ""
                               : Format(" (%s without one: dropped frames, which repeat the one "
                                        "before, or frames the checksums do not cover)",
                                        CountOf(unchecked, "frame").c_str()).c_str());
  } else {
    std::printf("%s decoded%s; the file carries no checksums, so only that its frames decode "
                "is checked\n",
                what.c_str(), damagedFrames > 0 || avi.damaged() ? " (see the damage above)" : "");
  }
  return damageRule.exitCode(avi.damaged() || damagedFrames > 0 || !mismatched.empty());
}

}  // namespace vintrels::cli
