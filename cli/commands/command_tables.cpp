#include "cli/commands/command_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cli/commands/command_common.h"
#include "cli/files/avi_reader.h"
#include "cli/session/codec_session.h"

namespace vintrels::cli {
namespace {

// The frames the fitting pass reads from a file: its own reader, so that the coding pass
// starts at the first frame.
bool Rereadable(const FrameSource& source) {
  return source.reader->Rereadable(source);
}

}  // namespace

Status ParseTableChoice(const std::string& text, TableChoice& choice) {
  if (text == "fitted") {
    choice = TableChoice::Fitted;
  } else if (text == "trained") {
    choice = TableChoice::Trained;
  } else if (text == "builtin") {
    choice = TableChoice::Builtin;
  } else {
    return UsageErrorf("--tables takes fitted, trained or builtin, not \"%s\"", text.c_str());
  }
  return Status::Ok();
}

std::vector<std::uint64_t> FitSample(std::uint64_t frames) {
  std::vector<std::uint64_t> sample;
  std::uint64_t index = 0;
  for (std::uint64_t i = 0; vintrels_table_sample(frames, i, &index) == VINTRELS_OK; ++i) {
    sample.push_back(index);
  }
  return sample;
}

std::size_t FramesKeptForFit(const FrameSource& source) {
  if (Rereadable(source)) return 0;
  const std::uint64_t frameBytes = PackedFrameBytes(source.fileGeometry);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      kPipeFitBytes / std::max<std::uint64_t>(frameBytes, 1), 1, kPipeFitFrames));
}

namespace {

// The pass that counts the residuals of a sample of the frames, for fitted tables.
struct FitPass {
  // A file is read by a reader of its own; a pipe's first frames are kept for coding.
  bool reread = false;
  FrameSource own;
  FrameSource* source = nullptr;
  std::vector<std::uint64_t> sample;  // the frames to count, of a file
  std::size_t keep = 0;               // the frames to count and keep, of a pipe
  std::uint64_t read = 0;             // frames taken from the source
  std::size_t next = 0;               // the next sampled frame
  // Each begun on its worker at its first frame: a counter holds a frame's residuals.
  std::vector<std::unique_ptr<TableCounter>> counters;
  std::vector<std::vector<std::uint8_t>> bitmaps;
};

// Calling thread: the next frame to count. Frames between the sampled ones are read past,
// never converted; a pipe's frames are kept for the coding pass.
Status ReadFitFrame(EncodePlan& plan, FitPass& pass, FrameJob& job, bool& more) {
  more = false;
  if (pass.reread) {
    while (pass.next < pass.sample.size()) {
      bool got = false;
      VINTRELS_TRY(ReadSourceFrame(*pass.source, job, got));
      if (!got) return Status::Ok();
      if (pass.read++ == pass.sample[pass.next]) {
        ++pass.next;
        more = true;
        return Status::Ok();
      }
    }
    return Status::Ok();
  }
  if (plan.buffered.size() >= pass.keep) return Status::Ok();
  VINTRELS_TRY(ReadSourceFrame(*pass.source, job, more));
  if (!more) {
    plan.sourceEnded = true;
    return Status::Ok();
  }
  ++pass.read;
  FrameJob copy;
  copy.input = job.input;
  copy.name = job.name;
  plan.buffered.push_back(std::move(copy));
  return Status::Ok();
}

// Worker: the frame's residuals counted.
void CountFitFrame(const EncodePlan& plan, FitPass& pass, int worker, FrameJob& job) {
  const auto w = static_cast<std::size_t>(worker);
  job.status = ConvertSourceFrame(*pass.source, job, pass.bitmaps[w]);
  if (job.status.ok() && pass.counters[w]->fitter == nullptr) {
    job.status = BeginTableCounter(*pass.counters[w], plan.source.geometry, plan.format,
                                   plan.fieldThreshold);
  }
  if (job.status.ok()) job.status = CountFrameSymbols(*pass.counters[w], pass.bitmaps[w].data());
}

// The tables fitted to the counts, put in the format when they code smaller.
Status FitCounted(FitPass& pass, EncodePlan& plan, FitSummary& summary) {
  // Into the first counter that counted: a worker may have had no frame.
  TableCounter* total = nullptr;
  for (const std::unique_ptr<TableCounter>& counter : pass.counters) {
    if (counter->fitter == nullptr) continue;
    if (total == nullptr) {
      total = counter.get();
    } else {
      VINTRELS_TRY(MergeTableCounts(*total, *counter));
    }
  }
  if (total == nullptr) return Status::Ok();
  TableFit fit;
  std::vector<std::uint8_t> fitted;
  VINTRELS_TRY(FitCountedTables(*total, fit, &fitted));
  summary.fittedBytes = fit.fittedBytes;
  summary.builtinBytes = fit.builtinBytes;
  // The built-in lengths are among those the fit chose from, so only the longer text can
  // make fitted tables the larger choice (frames that need hardly any bits).
  if (summary.fittedBytes + fit.fittedTextBytes >= summary.builtinBytes + fit.builtinTextBytes) {
    return Status::Ok();
  }
  plan.format = std::move(fitted);
  summary.fitted = true;
  return Status::Ok();
}

}  // namespace

Status FitPlanTables(EncodePlan& plan, FitSummary& summary) {
  summary = FitSummary{};
  const auto workers = static_cast<std::size_t>(plan.jobs);
  FitPass pass;
  for (std::size_t w = 0; w < workers; ++w) {
    pass.counters.push_back(std::make_unique<TableCounter>());
  }
  pass.reread = Rereadable(plan.source);
  if (pass.reread) VINTRELS_TRY(OpenSource(plan.sourceOptions, pass.own));
  pass.source = pass.reread ? &pass.own : &plan.source;
  if (pass.reread) {
    pass.sample = FitSample(
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, pass.source->frameCount)));
  }
  pass.keep = FramesKeptForFit(plan.source);
  pass.bitmaps.resize(workers);
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) { return ReadFitFrame(plan, pass, job, more); };
  work.process = [&](int worker, FrameJob& job) { CountFitFrame(plan, pass, worker, job); };
  work.consume = [&](FrameJob&) {
    ++summary.counted;
    return Status::Ok();
  };
  VINTRELS_TRY(RunOrdered(plan.jobs, plan.window, work));
  if (summary.counted == 0) return Status::Ok();
  return FitCounted(pass, plan, summary);
}

Status MeasureBuiltinCost(AviFile& avi, int fieldThreshold, BuiltinCost& cost) {
  cost = BuiltinCost{};
  const std::vector<std::uint8_t>& format = avi.info.format;
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
  // Decoded to the layout it was coded from, the frame counts as it did when it was coded.
  FrameLayout geometry;
  geometry.width = header.biWidth;
  geometry.height = header.biHeight;
  geometry.format = StreamHasAlpha(format) ? PixelFormat::Bgra
                    : StreamIsYuv(format)  ? PixelFormat::Yuy2
                                           : PixelFormat::Bgr24;
  TableCounter counter;
  const Status begun = BeginTableCounter(counter, geometry, format, fieldThreshold);
  if (!begun.ok()) return Fail("the stream has no built-in tables");
  Decompressor decompressor;
  VINTRELS_TRY(BeginDecompressor(decompressor, format, geometry.format));
  std::vector<std::uint8_t> data, bitmap(BitmapFrameBytes(geometry));
  for (const std::uint64_t index : FitSample(avi.frames.size())) {
    if (Interrupted()) return InterruptedStatus();
    if (avi.frames[index].size == 0) continue;
    VINTRELS_TRY(ReadAviFrame(avi, static_cast<std::size_t>(index), data));
    VINTRELS_TRY(DecompressFrame(decompressor, data.data(),
                                 static_cast<std::uint32_t>(data.size()), bitmap.data()));
    VINTRELS_TRY(CountFrameSymbols(counter, bitmap.data()));
    ++cost.measured;
    cost.codedBytes += data.size();
  }
  TableFit fit;
  VINTRELS_TRY(FitCountedTables(counter, fit, nullptr));
  cost.builtinBytes = fit.builtinFrameBytes;
  return Status::Ok();
}

Status ReadPlannedFrame(EncodePlan& plan, FrameJob& job, bool& more) {
  if (!plan.buffered.empty()) {
    job.input = std::move(plan.buffered.front().input);
    job.name = std::move(plan.buffered.front().name);
    plan.buffered.pop_front();
    more = true;
    return Status::Ok();
  }
  more = false;
  if (plan.sourceEnded) return Status::Ok();
  return ReadSourceFrame(plan.source, job, more);
}

}  // namespace vintrels::cli
