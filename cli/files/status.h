// The outcome of a command-line operation: fine, or a message for the user.
#pragma once

#include <string>
#include <utility>

namespace vintrels::cli {

struct [[nodiscard]] Status {
  std::string error;  // empty when the operation succeeded
  // The input ended inside a frame: the frames before it are whole.
  bool endedInsideFrame = false;

  bool ok() const { return error.empty(); }
  static Status Ok() { return {}; }
};

inline Status Fail(std::string message) { return Status{std::move(message)}; }

// An allocation failed. The text is short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";
inline Status OutOfMemory() { return Status{kOutOfMemory}; }
inline bool IsOutOfMemory(const Status& status) { return status.error == kOutOfMemory; }

// mingw-w64 builds use its C99 formatter (__USE_MINGW_ANSI_STDIO), which knows %zu and %llu.
#if defined(__MINGW32__)
#define VINTRELS_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
#define VINTRELS_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VINTRELS_PRINTF_FORMAT
#endif

VINTRELS_PRINTF_FORMAT Status Failf(const char* format, ...);
VINTRELS_PRINTF_FORMAT std::string Format(const char* format, ...);

// "1 frame", "2 frames": a count with its noun, plural by adding "s".
std::string CountOf(unsigned long long count, const char* noun);
// "a" or "an" before a number as it is read out: "an 8-bit", "a 16-bit", "an 11-bit".
const char* ArticleFor(long long number);

// Propagates a failed status to the caller.
#define VINTRELS_TRY(expression)                          \
  do {                                                    \
    ::vintrels::cli::Status try_status_ = (expression);   \
    if (!try_status_.ok()) return try_status_;            \
  } while (0)

}  // namespace vintrels::cli
