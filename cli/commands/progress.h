// The progress of long runs on standard error, never with --quiet or --progress=none. On a
// terminal one line redrawn a few times a second and wiped at the end; into a file or a pipe
// (a log) a plain line every few seconds; with --progress=json one JSON object a second for
// programs, and a last one when the run is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/base/status.h"
#include "cli/commands/command_line.h"

namespace vintrels::cli {

enum class ProgressStyle { Off, Redrawn, Lines, Json };

struct Progress {
  ProgressStyle style = ProgressStyle::Off;
  const char* command = "";  // "encode", for the lines of a log and the JSON objects
  bool decoding = false;     // the coded bytes come in and the raw bytes go out
  std::int64_t total = -1;   // frames, -1 when unknown
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDraw;
  bool drawn = false;
  // The latest counts, for the last report.
  std::uint64_t frames = 0, raw = 0, coded = 0;
};

bool StandardErrorIsTerminal();
// --progress=auto|json|none (auto: a redrawn line on a terminal, plain lines elsewhere);
// -q alone means none.
Status ParseProgress(const ParsedArgs& parsed, const char* command, Progress& progress);
extern const char kProgressValues[];  // "auto, json or none", for messages

void StartProgress(Progress& progress, std::int64_t total);
// `raw` and `coded` are the byte counts so far.
void UpdateProgress(Progress& progress, std::uint64_t frames, std::uint64_t raw,
                    std::uint64_t coded);
// Wipes the redrawn line; a finished run's JSON ends with an object whose "done" is true.
void EndProgress(Progress& progress, bool finished);

// Whether a report is due `elapsed` seconds into a run, `sinceLast` seconds after the last
// one (the start when none was made).
bool ProgressDue(ProgressStyle style, double elapsed, double sinceLast);
// One report of the counts in `progress` at `elapsed` seconds, without its line end (and
// without the carriage return and wipe of a redrawn line).
std::string ProgressReport(const Progress& progress, double elapsed, bool done);

double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace vintrels::cli
