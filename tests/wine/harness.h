// A small check harness for the programs that run under Wine: no test framework is built for
// the cross targets, and each program prints the closing "N passed, N failed" line itself.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace wine_tests {

struct Tally {
  int passed = 0;
  int failed = 0;
  const char* group = "";
};

inline Tally& tally() {
  static Tally t;
  return t;
}

inline void Group(const char* name) {
  tally().group = name;
  std::printf("[ group ] %s\n", name);
  std::fflush(stdout);
}

inline bool Check(bool ok, const char* file, int line, const char* what, ...) {
  if (ok) {
    ++tally().passed;
    return true;
  }
  ++tally().failed;
  char text[1024];
  va_list args;
  va_start(args, what);
  std::vsnprintf(text, sizeof text, what, args);
  va_end(args);
  std::printf("[ FAIL  ] %s: %s (%s:%d)\n", tally().group, text, file, line);
  std::fflush(stdout);
  return false;
}

// Prints the closing line and gives the exit code.
inline int Finish(const char* program) {
  std::printf("%s: %d passed, %d failed\n", program, tally().passed, tally().failed);
  std::fflush(stdout);
  return tally().failed == 0 ? 0 : 1;
}

// Each side is evaluated once.
inline bool CheckEqual(long long actual, long long expected, const char* file, int line,
                       const char* what) {
  return Check(actual == expected, file, line, "%s: got %lld, want %lld", what, actual, expected);
}

}  // namespace wine_tests

#define CHECK(cond, ...) ::wine_tests::Check((cond), __FILE__, __LINE__, __VA_ARGS__)
#define CHECK_EQ(actual, expected, what) \
  ::wine_tests::CheckEqual(static_cast<long long>(actual), static_cast<long long>(expected), \
                           __FILE__, __LINE__, (what))
