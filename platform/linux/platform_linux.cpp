// The platform services other than the settings file, on Linux: our own stand-ins with the
// behaviour the codec relies on.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace vintrels::platform {

namespace {

// The platform formatter never produces more than this many characters.
constexpr std::size_t kFormatterLimit = 1024;

unsigned char LowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t ModuleFileName(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const ssize_t length = ::readlink("/proc/self/exe", buffer, size);
  // readlink does not terminate, and a full buffer may hold a cut path.
  if (length <= 0 || static_cast<std::size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\0';
  return static_cast<std::size_t>(length);
}

// Only equality matters to the codec (host names), so plain ASCII folding is enough; the
// order of unequal texts is by byte value, not by the platform's collation.
int CompareNoCase(const char* a, const char* b) {
  // A missing text compares as the empty one.
  a = a != nullptr ? a : "";
  b = b != nullptr ? b : "";
  const auto* left = reinterpret_cast<const unsigned char*>(a);
  const auto* right = reinterpret_cast<const unsigned char*>(b);
  while (*left != 0 && LowerAscii(*left) == LowerAscii(*right)) {
    ++left;
    ++right;
  }
  return static_cast<int>(LowerAscii(*left)) - static_cast<int>(LowerAscii(*right));
}

// Standard error is the process's console here: it always exists, nothing to set up.
void OpenConsole() {}

void WriteConsole(const char* text) {
  if (text != nullptr) {
    std::fputs(text, stderr);
  }
}

int FormatText(char* buffer, std::size_t size, const char* format, std::va_list args) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const std::size_t room = size < kFormatterLimit + 1 ? size : kFormatterLimit + 1;
  const int wanted = std::vsnprintf(buffer, room, format, args);
  if (wanted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(wanted) < room ? wanted : static_cast<int>(room - 1);
}

// No driver manager exists here to define further answers. The messages that reach this
// default are the ones the codec does not handle (0, session end, power), for which the
// platform's default answer is 0: "not acted on".
LRESULT DefaultDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                          LPARAM lParam2) {
  (void)driverId;
  (void)driver;
  (void)message;
  (void)lParam1;
  (void)lParam2;
  return 0;
}

// Each byte becomes the wide character of the same value (ASCII and Latin-1). Like the
// platform's conversion, a text that does not fit with its terminator fails with 0; the
// buffer then holds as much as fits, still terminated.
int AnsiToWide(const char* text, WCHAR* out, int capacity) {
  if (text == nullptr || out == nullptr || capacity <= 0) {
    return 0;
  }
  for (int i = 0; i < capacity; ++i) {
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    if (text[i] == '\0') {
      return i + 1;
    }
  }
  out[capacity - 1] = 0;
  return 0;
}

}  // namespace vintrels::platform
