// The diagnostic console log.
#include "ui/log.h"

#include <cstdarg>

#include "platform/platform.h"
#include "ui/settings.h"

namespace vintrels {

namespace {

// Read once per process: a change in the dialog takes effect in the next host process.
bool logSwitchRead = false;
int logEnabled = 0;
bool consoleSetUp = false;

// More than the formatter ever writes (1024 characters).
constexpr int kLineBufferSize = 2000;

LogSink testSink = nullptr;
void* testSinkContext = nullptr;
LogCounts counts = {0, 0};

}  // namespace

void Log(const char* format, ...) {
  if (!logSwitchRead) {
    logSwitchRead = true;
    logEnabled = ReadSetting("debug", "log", 0);
  }
  if (logEnabled == 0) {
    return;
  }
  char text[kLineBufferSize];
  std::va_list args;
  va_start(args, format);
  platform::FormatText(text, sizeof text, format, args);
  va_end(args);
  ++counts.formatted;
  if (testSink != nullptr) {
    testSink(text, testSinkContext);
    return;
  }
  if (!consoleSetUp) {
    consoleSetUp = true;
    ++counts.consoleSetUps;
    platform::OpenConsole();
  }
  platform::WriteConsole(text);
}

void ResetLogForTesting() {
  logSwitchRead = false;
  logEnabled = 0;
  consoleSetUp = false;
  counts = {0, 0};
}

void SetLogSinkForTesting(LogSink sink, void* context) {
  testSink = sink;
  testSinkContext = context;
}

LogCounts LogCountsForTesting() { return counts; }

}  // namespace vintrels
