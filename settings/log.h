// Diagnostic lines, written only when "debug"/"log" was on at the first call of the process.
#pragma once

namespace vintrels {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Log(const char* format, ...);

// Decides the switch without reading the settings file, unless a line was logged or the switch
// decided before: for programs that embed the codec and never read the user's settings. True
// when the switch is now `on`.
bool DecideLogSwitch(bool on);

// Tests: forget the cached switch, and capture the lines instead of writing them.
using LogSink = void (*)(const char* text, void* context);
// Also forgets that the console was set up and zeroes the counts below; the sink stays.
void ResetLogForTesting();
// With a sink the lines go to it only: no console is set up and nothing is written.
void SetLogSinkForTesting(LogSink sink, void* context);

// What Log did since the last reset: texts formatted, console set-ups.
struct LogCounts {
  int formatted;
  int consoleSetUps;
};
LogCounts LogCountsForTesting();

}  // namespace vintrels
