// Code tables fitted to the frames of a stream: the symbol counts of the codec's bitmaps, the
// fitting pass of `encode` and `verify`, and what the built-in tables would have cost, for
// `info` and `verify`.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cli/commands/parallel.h"
#include "cli/files/frames.h"
#include "cli/files/status.h"
#include "format/header.h"
#include "huffman/builtin_tables.h"
#include "huffman/table_fitter.h"

namespace vintrels::cli {

struct EncodePlan;

enum class TableChoice { Fitted, Trained, Builtin };
Status ParseTableChoice(const std::string& text, TableChoice& choice);

// How the frames of a stream are coded, as far as their symbols go.
struct StreamCoding {
  FrameLayout bitmap;                // the bitmaps handed to the codec
  FormatKind source = KIND_NONE;       // the layout the encoder codes
  int method = METHOD_LEGACY;
  bool toYuy2 = false;                 // 24-bit RGB converted to YUY2 first
  std::size_t stride = 0;              // of the field rule
};
Status DescribeStreamCoding(const FrameLayout& bitmap, const std::vector<std::uint8_t>& format,
                            int fieldThreshold, StreamCoding& coding);

struct CountScratch {
  std::vector<std::uint8_t> packed, converted, predicted;
};
// Adds the symbols that the codec writes for this bitmap to `counts`.
void CountBitmapSymbols(const StreamCoding& coding, const std::uint8_t* bitmap,
                        CountScratch& scratch, ChannelCounts& counts);

// Bytes of one coded frame with these counts: the raw first word, then whole words of codes.
std::uint64_t CodedFrameBytes(const ChannelCounts& counts,
                              const std::uint8_t (&lengths)[kChannels][kSymbols]);

// The built-in text for the stream's kind and method; null for a stream without one.
const TableText* BuiltinTablesOf(const std::vector<std::uint8_t>& format);
// The header's table text, or an empty text for a legacy header.
TableText StreamTableText(const std::vector<std::uint8_t>& format);
// The stream header with `text` (three tables and their zero) as its table text.
std::vector<std::uint8_t> WithTableText(const std::vector<std::uint8_t>& format,
                                        const TableText& text);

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
