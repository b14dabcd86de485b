// The outcome of a command-line operation: fine, or a message for the user.
#pragma once

#include <string>
#include <utility>

namespace vintrels::cli {

// What kind of failure a status is: it decides the exit status of the command
// (command_common.h has the table).
enum class Problem : unsigned char {
  Error,    // anything else: a file that cannot be opened or written, a refused stream
  Usage,    // the command line: an unknown option, a value out of its range
  Damaged,  // the input is damaged or cut short
};

struct [[nodiscard]] Status {
  std::string error;  // empty when the operation succeeded
  // The input ended inside a frame: the frames before it are whole.
  bool endedInsideFrame = false;
  Problem problem = Problem::Error;

  bool ok() const { return error.empty(); }
  static Status Ok() { return {}; }
};

inline Status Fail(std::string message) { return Status{std::move(message)}; }
inline Status UsageError(std::string message) {
  Status status{std::move(message)};
  status.problem = Problem::Usage;
  return status;
}
// The same failure, as damage of the input.
inline Status AsDamage(Status status) {
  if (!status.ok()) status.problem = Problem::Damaged;
  return status;
}

// An allocation failed. The text is short enough to need no allocation of its own.
constexpr char kOutOfMemory[] = "out of memory";
inline Status OutOfMemory() { return Status{kOutOfMemory}; }
inline bool IsOutOfMemory(const Status& status) { return status.error == kOutOfMemory; }

// SIGINT or SIGTERM stopped the work (file_io.h's Interrupted()).
constexpr char kInterrupted[] = "interrupted";
inline Status InterruptedStatus() { return Status{kInterrupted}; }

// mingw-w64 builds use its C99 formatter (__USE_MINGW_ANSI_STDIO), which knows %zu and %llu.
#if defined(__MINGW32__)
#define VINTRELS_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
#define VINTRELS_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VINTRELS_PRINTF_FORMAT
#endif

VINTRELS_PRINTF_FORMAT Status Failf(const char* format, ...);
VINTRELS_PRINTF_FORMAT Status UsageErrorf(const char* format, ...);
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
