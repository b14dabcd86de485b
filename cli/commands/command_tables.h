// Code tables fitted to the frames of a stream (through the library's table fitter): the
// fitting pass of `encode` and `verify`, and what the built-in tables would have cost, for
// `info`.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/frame_source.h"
#include "cli/commands/parallel.h"
#include "cli/files/frames.h"

namespace vintrels::cli {

struct EncodePlan;

enum class TableChoice { Fitted, Trained, Builtin };
Status ParseTableChoice(const std::string& text, TableChoice& choice);

// The frames of a clip of `frames` frames that a fit counts: all of a short clip, an even
// sample of a long one.
std::vector<std::uint64_t> FitSample(std::uint64_t frames);

struct AviFile;

// What the built-in tables of the method would have taken for the frames of a coded AVI
// stream, measured on the frames FitSample picks (dropped frames left out).
struct BuiltinCost {
  std::uint64_t measured = 0;      // frames decoded and counted
  std::uint64_t codedBytes = 0;    // of those frames, as the file holds them
  std::uint64_t builtinBytes = 0;  // of those frames, with the built-in tables
};
Status MeasureBuiltinCost(AviFile& avi, int fieldThreshold, BuiltinCost& cost);

// The frames of a pipe that the fitting pass read, kept for the coding pass: at most
// kPipeFitFrames, and no more than kPipeFitBytes of them (always one).
constexpr std::size_t kPipeFitFrames = 8;
constexpr std::uint64_t kPipeFitBytes = std::uint64_t{256} << 20;

// The frames of this source that the fitting pass keeps: none for a file, which is read again.
std::size_t FramesKeptForFit(const FrameSource& source);

struct FitSummary {
  bool fitted = false;
  std::uint64_t counted = 0;          // frames the tables were fitted on
  std::uint64_t fittedBytes = 0;      // of those frames, with the fitted tables
  std::uint64_t builtinBytes = 0;     // of those frames, with the built-in tables
};

// Counts the frames of the plan's source (all, or an even sample: FitSample), fits the tables
// and puts them in the plan's format, unless the built-in tables code the counted frames as
// small, text included. A file is read again from its start for the coding
// pass; the first frames of a pipe are kept in `plan.buffered`.
Status FitPlanTables(EncodePlan& plan, FitSummary& summary);
// The next frame for the coding pass: the kept frames of a pipe first.
Status ReadPlannedFrame(EncodePlan& plan, FrameJob& job, bool& more);

}  // namespace vintrels::cli
