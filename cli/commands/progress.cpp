/*
 * Tells the user on standard error how far a long run has got, at a pace that depends on the
 * chosen style. ParseProgress picks the style, StartProgress resets clock and counts,
 * UpdateProgress stores new counts and prints when ProgressDue agrees, and EndProgress wipes the
 * redrawn line or writes the closing JSON object. All state between calls lives in the caller's
 * Progress and nothing here locks it, so calls on one object must not overlap.
 */
#include "cli/commands/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define VINTRELS_ISATTY _isatty
#define VINTRELS_FILENO _fileno
#else
#include <unistd.h>
#define VINTRELS_ISATTY isatty
#define VINTRELS_FILENO fileno
#endif

#include "cli/commands/json.h"

namespace vintrels::cli {

namespace {
// Short runs show nothing on a terminal; the line appears once a run has taken this long.
constexpr double kFirstDrawSeconds = 0.5;
constexpr double kRedrawSeconds = 0.2;
// A log gets a line this often: enough to see that a run lives, few enough to read.
constexpr double kLogLineSeconds = 5;
constexpr double kJsonSeconds = 1;

// Zero elapsed time gives a rate of 0 instead of a division by zero, and TimeLeft takes that 0 to
// mean no estimate.
double Rate(std::uint64_t frames, double elapsed) {
  return elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
}

std::string TimeLeft(const Progress& progress, double elapsed) {
  const double fps = Rate(progress.frames, elapsed);
  // No estimate without a known, positive total or a rate, nor once the frames exceed the total,
  // where the time left would be negative.
  if (progress.total <= 0 || fps <= 0 ||
      static_cast<std::int64_t>(progress.frames) > progress.total) {
    return "";
  }
  // Adding 0.5 before the cast rounds to the nearest second. With 94 of 1000 frames done in 9.4 s
  // the rate is 10, 906 frames remain, 90.6 s becomes 91, and the text is "1:31 left". Minutes are
  // not split into hours.
  const long seconds = static_cast<long>(
      static_cast<double>(progress.total - static_cast<std::int64_t>(progress.frames)) / fps +
      0.5);
  return Format("%ld:%02ld left", seconds / 60, seconds % 60);
}

std::string FrameCount(const Progress& progress) {
  if (progress.total > 0) {
    return Format("%llu/%lld frames", static_cast<unsigned long long>(progress.frames),
                  static_cast<long long>(progress.total));
  }
  return CountOf(progress.frames, "frame");
}

}  // namespace

const char kProgressValues[] = "auto, json or none";

bool StandardErrorIsTerminal() { return VINTRELS_ISATTY(VINTRELS_FILENO(stderr)) != 0; }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Status ParseProgress(const ParsedArgs& parsed, const char* command, Progress& progress) {
  // The pointer is kept, not the text, so `command` must outlive `progress`.
  progress.command = command;
  const std::optional<std::string> mode = parsed.Value("--progress");
  // An explicit --progress stands over -q, which silences the summary too: "-q
  // --progress=json" leaves a program nothing but the JSON lines.
  if (!mode || *mode == "auto") {
    progress.style = parsed.Has("--quiet")       ? ProgressStyle::Off
                     : StandardErrorIsTerminal() ? ProgressStyle::Redrawn
                                                 : ProgressStyle::Lines;
  } else if (*mode == "json") {
    progress.style = ProgressStyle::Json;
  } else if (*mode == "none") {
    progress.style = ProgressStyle::Off;
  } else {
    // The style keeps its earlier value on this path.
    return UsageErrorf("--progress takes %s, not \"%s\"", kProgressValues, mode->c_str());
  }
  return Status::Ok();
}

// The intervals are minimum gaps, since this is asked when counts arrive: a slow frame delays the
// next report.
bool ProgressDue(ProgressStyle style, double elapsed, double sinceLast) {
  switch (style) {
    case ProgressStyle::Off: return false;
    case ProgressStyle::Redrawn:
      // Both must hold. At 0.4 s nothing is drawn, at 0.5 s the first line may appear, and the
      // next from 0.7 s.
      return elapsed >= kFirstDrawSeconds && sinceLast >= kRedrawSeconds;
    case ProgressStyle::Lines: return sinceLast >= kLogLineSeconds;
    case ProgressStyle::Json: return sinceLast >= kJsonSeconds;
  }
  return false;
}

std::string ProgressReport(const Progress& progress, double elapsed, bool done) {
  const double fps = Rate(progress.frames, elapsed);
  // Raw over coded in both directions, so 3000000 raw and 1000000 coded bytes give 3.00 for
  // encoding and decoding alike. It is 0 while nothing is coded.
  const double ratio =
      progress.coded ? static_cast<double>(progress.raw) / static_cast<double>(progress.coded) : 0;
  const std::string left = TimeLeft(progress, elapsed);
  switch (progress.style) {
    case ProgressStyle::Off: return "";
    case ProgressStyle::Redrawn:
      return Format("%s  %.1f fps  ratio %.2f%s%s", FrameCount(progress).c_str(), fps, ratio,
                    left.empty() ? "" : "  ", left.c_str());
    case ProgressStyle::Lines:
      return Format("vintrels %s: %s, %.1f frames/s, ratio %.2f:1, %.0f s%s%s", progress.command,
                    FrameCount(progress).c_str(), fps, ratio, elapsed,
                    left.empty() ? "" : ", ", left.c_str());
    case ProgressStyle::Json: {
      JsonObject object;
      object.Text("command", progress.command).Number("frames", progress.frames);
      // A total of 0 is a known total and is written as a number; only a negative one becomes
      // null.
      if (progress.total >= 0) {
        object.Integer("total_frames", progress.total);
      } else {
        object.Null("total_frames");
      }
      object.Number("bytes_in", progress.decoding ? progress.coded : progress.raw)
          .Number("bytes_out", progress.decoding ? progress.raw : progress.coded)
          .Real("elapsed_seconds", elapsed)
          .Real("frames_per_second", fps)
          .Boolean("done", done);
      return object.Finish();
    }
  }
  return "";
}

void StartProgress(Progress& progress, std::int64_t total) {
  progress.total = total;
  progress.start = std::chrono::steady_clock::now();
  // Counting from the start makes the first plain line come after a full interval. Style, command
  // and direction are left as they were set.
  progress.lastDraw = progress.start;
  progress.drawn = false;
  progress.frames = progress.raw = progress.coded = 0;
}

void UpdateProgress(Progress& progress, std::uint64_t frames, std::uint64_t raw,
                    std::uint64_t coded) {
  // Stored before any early return, so the closing JSON object has the latest counts even when no
  // report was due.
  progress.frames = frames;
  progress.raw = raw;
  progress.coded = coded;
  if (progress.style == ProgressStyle::Off) return;
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - progress.start).count();
  const double sinceLast = std::chrono::duration<double>(now - progress.lastDraw).count();
  if (!ProgressDue(progress.style, elapsed, sinceLast)) return;
  progress.lastDraw = now;
  const std::string report = ProgressReport(progress, elapsed, false);
  if (progress.style == ProgressStyle::Redrawn) {
    // The carriage return goes back to the first column and the escape sequence clears to the end
    // of the line, so a shorter report leaves no tail of the longer one before it.
    std::fprintf(stderr, "\r%s\033[K", report.c_str());
  } else {
    std::fprintf(stderr, "%s\n", report.c_str());
  }
  std::fflush(stderr);
  progress.drawn = true;
}

void EndProgress(Progress& progress, bool finished) {
  // A run too short to have drawn anything has nothing to wipe, and gets no escape sequence.
  if (progress.style == ProgressStyle::Redrawn && progress.drawn) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
  // A run that did not finish gets no closing object, so a reader can tell it from a completed one
  // by the absence of "done": true.
  if (progress.style == ProgressStyle::Json && finished) {
    std::fprintf(stderr, "%s\n",
                 ProgressReport(progress, SecondsSince(progress.start), true).c_str());
    std::fflush(stderr);
  }
  progress.drawn = false;
}

}  // namespace vintrels::cli
