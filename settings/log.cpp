// The diagnostic console log.
#include "settings/log.h"

#include <atomic>
#include <cstdarg>

#include "settings/settings.h"
#include "platform/lock.h"
#include "platform/platform.h"

namespace vintrels {

namespace {

// Read once per process: a change in the dialog takes effect in the next host process. One
// value, so that no thread sees the switch as read before its value is there.
enum LogSwitch : int { kSwitchUnread = 0, kSwitchOff = 1, kSwitchOn = 2 };
std::atomic<int> logSwitch{kSwitchUnread};

// The console is set up once, and no line is written before it is.
std::atomic<bool> consoleSetUp{false};
platform::Lock consoleLock;

// More than the formatter ever writes (1024 characters).
constexpr int kLineBufferSize = 2000;

LogSink testSink = nullptr;
void* testSinkContext = nullptr;
std::atomic<int> formattedCount{0};
std::atomic<int> consoleSetUpCount{0};

bool LogEnabled() {
  int state = logSwitch.load(std::memory_order_acquire);
  if (state == kSwitchUnread) {
    // The one rule of the keys, without its log line: the switch is not decided yet.
    int value = ReadStoredSetting(kSettingLog);
    if (!SettingAccepts(kSettingLog, value)) value = kSettingLog.missing;
    const int wanted = value != 0 ? kSwitchOn : kSwitchOff;
    // The first thread to finish decides; the others take its answer.
    if (logSwitch.compare_exchange_strong(state, wanted, std::memory_order_acq_rel)) {
      state = wanted;
    }
  }
  return state == kSwitchOn;
}

void SetUpConsoleOnce() {
  if (consoleSetUp.load(std::memory_order_acquire)) return;
  platform::LockGuard guard(consoleLock);
  if (consoleSetUp.load(std::memory_order_relaxed)) return;
  consoleSetUpCount.fetch_add(1, std::memory_order_relaxed);
  platform::OpenConsole();
  consoleSetUp.store(true, std::memory_order_release);
}

}  // namespace

void Log(const char* format, ...) {
  if (!LogEnabled()) {
    return;
  }
  char text[kLineBufferSize];
  std::va_list args;
  va_start(args, format);
  platform::FormatText(text, sizeof text, format, args);
  va_end(args);
  formattedCount.fetch_add(1, std::memory_order_relaxed);
  if (testSink != nullptr) {
    testSink(text, testSinkContext);
    return;
  }
  SetUpConsoleOnce();
  platform::WriteConsole(text);
}

bool DecideLogSwitch(bool on) {
  const int wanted = on ? kSwitchOn : kSwitchOff;
  int state = kSwitchUnread;
  if (logSwitch.compare_exchange_strong(state, wanted, std::memory_order_acq_rel)) return true;
  return state == wanted;
}

void ResetLogForTesting() {
  logSwitch.store(kSwitchUnread);
  consoleSetUp.store(false);
  formattedCount.store(0);
  consoleSetUpCount.store(0);
}

void SetLogSinkForTesting(LogSink sink, void* context) {
  testSink = sink;
  testSinkContext = context;
}

LogCounts LogCountsForTesting() { return {formattedCount.load(), consoleSetUpCount.load()}; }

}  // namespace vintrels
