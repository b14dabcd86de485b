// The platform services the codec calls, behind one narrow interface. On Windows each is the
// real Win32 function; elsewhere it is our own stand-in with the same observable rules.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/vfw_records.h"

namespace vintrels::platform {

// The codec's settings file, "vintrels.ini". On Windows it is the private-profile file of
// that name in the Windows folder; elsewhere it lives in the settings folder
// (SettingsFolder()).
constexpr const char* kSettingsFile = "vintrels.ini";

// Reads a key as GetPrivateProfileIntA does: leading white space, an optional sign, decimal
// digits; a missing key, section or file (or an unreadable one) gives `defaultValue`.
int ReadProfileInt(const char* section, const char* key, int defaultValue);

// Reads a key's text as GetPrivateProfileStringA does, blanks around it removed: at most
// size - 1 characters and a zero; a missing key, section or file gives `defaultValue`.
// Returns the number of characters written.
std::size_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, std::size_t size);

// Writes a key as WritePrivateProfileStringA does: creates the file, section and key as
// needed; a null value removes the key; other keys and sections keep their order. Returns
// false when the file could not be written (nothing of it is then lost).
bool WriteProfileString(const char* section, const char* key, const char* value);

// The full path of the settings file this process reads (for tools that show it).
// On Linux: $VINTRELS_CONFIG_DIR/vintrels.ini, else $XDG_CONFIG_HOME/vintrels/vintrels.ini,
// else ~/.config/vintrels/vintrels.ini.
std::size_t SettingsFilePath(char* buffer, std::size_t size);

// The full path of the running executable, zero-terminated; 0 when it cannot be had.
std::size_t ModuleFileName(char* buffer, std::size_t size);

// Case-insensitive comparison, as lstrcmpiA: negative, zero or positive.
int CompareNoCase(const char* a, const char* b);

// The diagnostic console: created on first use (80 columns by 50 rows on Windows); on other
// systems the text goes to standard error.
void OpenConsole();
void WriteConsole(const char* text);

// printf-style formatting as the platform formatter does it (at most 1024 characters are
// produced; %s, %d, %u, %x, %c, no floating point). Returns the length written.
int FormatText(char* buffer, std::size_t size, const char* format, std::va_list args);

// The default answer of a driver to messages it does not handle.
LRESULT DefaultDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                          LPARAM lParam2);

// Converts a zero-terminated ANSI text, terminator included, into at most `capacity` wide
// characters. Returns the number of wide characters written, 0 on failure.
int AnsiToWide(const char* text, WCHAR* out, int capacity);

}  // namespace vintrels::platform
