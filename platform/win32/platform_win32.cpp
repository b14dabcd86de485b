// The platform layer on Windows: each function forwards to the Win32 call it stands for.
#include "platform/platform.h"

#include <cstring>

namespace vintrels::platform {

namespace {

// wvsprintfA never writes more than this many characters plus the terminator.
constexpr std::size_t kFormatterLimit = 1024;

// Copies `text` (zero-terminated) into `buffer`; 0 and an empty text when it does not fit.
std::size_t CopyWhole(const char* text, char* buffer, std::size_t size) {
  const std::size_t length = std::strlen(text);
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  if (length + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text, length + 1);
  return length;
}

}  // namespace

int ReadProfileInt(const char* section, const char* key, int defaultValue) {
  // The platform returns the parsed value as UINT; "-1" comes back as 0xFFFFFFFF.
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, kSettingsFile));
}

std::size_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  return GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "",
                                  buffer, capacity, kSettingsFile);
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, kSettingsFile) != FALSE;
}

std::size_t SettingsFilePath(char* buffer, std::size_t size) {
  // A bare file name makes the private-profile functions use the Windows folder.
  char path[MAX_PATH + 16];
  const UINT folderLength = GetWindowsDirectoryA(path, MAX_PATH);
  if (folderLength == 0 || folderLength >= MAX_PATH) {
    if (buffer != nullptr && size > 0) {
      buffer[0] = '\0';
    }
    return 0;
  }
  std::size_t length = folderLength;
  if (path[length - 1] != '\\') {
    path[length++] = '\\';
  }
  std::memcpy(path + length, kSettingsFile, std::strlen(kSettingsFile) + 1);
  return CopyWhole(path, buffer, size);
}

std::size_t ModuleFileName(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  const DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
  // A full buffer means the path was cut (older systems then leave it unterminated).
  if (length == 0 || length >= capacity) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\0';
  return length;
}

int CompareNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

void OpenConsole() {
  // A host that already has a console keeps it; both results are ignored.
  AllocConsole();
  const COORD size = {80, 50};
  SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), size);
}

// windows.h maps WriteConsole to WriteConsoleA; the declaration in platform.h went through
// the same mapping, so this defines the function that header declares.
void WriteConsole(const char* text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    return;
  }
  const std::size_t length = std::strlen(text);
  const DWORD count = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(length);
  DWORD written = 0;
  if (::WriteConsoleA(output, text, count, &written, nullptr)) {
    return;
  }
  // Standard output is a file or a pipe (a redirected host, a test run): the lines still
  // belong there.
  WriteFile(output, text, count, &written, nullptr);
}

int FormatText(char* buffer, std::size_t size, const char* format, std::va_list args) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  char text[kFormatterLimit + 1];
  const int produced = wvsprintfA(text, format, args);
  std::size_t length = produced < 0 ? 0 : static_cast<std::size_t>(produced);
  if (length > kFormatterLimit) {
    length = kFormatterLimit;
  }
  if (length > size - 1) {
    length = size - 1;
  }
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

LRESULT DefaultDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                          LPARAM lParam2) {
  return DefDriverProc(driverId, driver, message, lParam1, lParam2);
}

int AnsiToWide(const char* text, WCHAR* out, int capacity) {
  if (out == nullptr || capacity <= 0) {
    return 0;
  }
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity);
}

}  // namespace vintrels::platform
