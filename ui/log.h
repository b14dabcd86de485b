// Diagnostic lines, written only when "debug"/"log" was on at the first call of the process.
#pragma once

namespace vintrels {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Log(const char* format, ...);

// Tests: forget the cached switch, and capture the lines instead of writing them.
using LogSink = void (*)(const char* text, void* context);
void ResetLogForTesting();
void SetLogSinkForTesting(LogSink sink, void* context);

}  // namespace vintrels
