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

#include "cli/files/status.h"

namespace vintrels::cli {

namespace {
// Short runs show nothing; the line appears once a run has taken this long.
constexpr double kFirstDrawSeconds = 0.5;
constexpr double kRedrawSeconds = 0.2;
}  // namespace

bool StandardErrorIsTerminal() { return VINTRELS_ISATTY(VINTRELS_FILENO(stderr)) != 0; }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void StartProgress(Progress& progress, bool quiet, std::int64_t total) {
  progress.enabled = !quiet && StandardErrorIsTerminal();
  progress.total = total;
  progress.start = std::chrono::steady_clock::now();
  progress.lastDraw = progress.start;
  progress.drawn = false;
}

void UpdateProgress(Progress& progress, std::uint64_t frames, std::uint64_t raw,
                    std::uint64_t coded) {
  if (!progress.enabled) return;
  const double elapsed = SecondsSince(progress.start);
  if (elapsed < kFirstDrawSeconds || SecondsSince(progress.lastDraw) < kRedrawSeconds) return;
  progress.lastDraw = std::chrono::steady_clock::now();
  const double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
  const double ratio = coded ? static_cast<double>(raw) / static_cast<double>(coded) : 0;
  char left[32] = "";
  if (progress.total > 0 && fps > 0 && static_cast<std::int64_t>(frames) <= progress.total) {
    long seconds = static_cast<long>((progress.total - static_cast<std::int64_t>(frames)) / fps + 0.5);
    std::snprintf(left, sizeof left, "  %ld:%02ld left", seconds / 60, seconds % 60);
  }
  char count[48];
  if (progress.total > 0) {
    std::snprintf(count, sizeof count, "%llu/%lld frames", static_cast<unsigned long long>(frames),
                  static_cast<long long>(progress.total));
  } else {
    std::snprintf(count, sizeof count, "%s", CountOf(frames, "frame").c_str());
  }
  std::fprintf(stderr, "\r%s  %.1f fps  ratio %.2f%s\033[K", count, fps, ratio, left);
  std::fflush(stderr);
  progress.drawn = true;
}

void EndProgress(Progress& progress) {
  if (progress.drawn) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
  progress.drawn = false;
}

}  // namespace vintrels::cli
