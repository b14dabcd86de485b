// The progress line of long runs: only on a terminal, never with --quiet, redrawn a few times
// a second on standard error and wiped at the end.
#pragma once

#include <chrono>
#include <cstdint>

namespace vintrels::cli {

struct Progress {
  bool enabled = false;
  std::int64_t total = -1;  // frames, -1 when unknown
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDraw;
  bool drawn = false;
};

bool StandardErrorIsTerminal();
void StartProgress(Progress& progress, bool quiet, std::int64_t total);
// `raw` and `coded` are the byte counts so far, for the ratio.
void UpdateProgress(Progress& progress, std::uint64_t frames, std::uint64_t raw,
                    std::uint64_t coded);
void EndProgress(Progress& progress);

double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace vintrels::cli
