// The settings file on Linux: our own reader and writer of the INI text, with the reading
// rules of the Windows private-profile integer reader and the writing rules of its string
// writer, kept in the per-user settings folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vintrels::platform {

namespace {

// A settings file holds a dozen short lines; anything this large is not ours, and reading it
// whole could cost the host a lot of memory.
constexpr std::size_t kMaxProfileBytes = 1u << 20;

// Attempts at a free temporary name before a write gives up.
constexpr int kTempNameAttempts = 100;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

// A line is a section header ("[name]"), a key ("name = value"), or anything else (blank,
// comment, junk), which is kept as it is and never matches.
ParsedLine ParseLine(std::string_view line) {
  ParsedLine parsed;
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == ';') {
    return parsed;
  }
  if (text.front() == '[') {
    const std::string_view inside = text.substr(1);
    parsed.kind = LineKind::kSection;
    parsed.name = Trim(inside.substr(0, inside.find(']')));
    return parsed;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return parsed;
  }
  parsed.name = Trim(text.substr(0, equals));
  if (parsed.name.empty()) {
    return parsed;
  }
  parsed.kind = LineKind::kKey;
  parsed.value = Trim(text.substr(equals + 1));
  return parsed;
}

struct RawLine {
  std::string_view body;  // without its end
  std::string_view end;   // "\n", "\r\n", or empty for a last line without one
};

std::vector<RawLine> SplitLines(std::string_view text) {
  std::vector<RawLine> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      lines.push_back({text, {}});
      break;
    }
    const std::size_t body = newline > 0 && text[newline - 1] == '\r' ? newline - 1 : newline;
    lines.push_back({text.substr(0, body), text.substr(body, newline + 1 - body)});
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// The line end new lines get: the one the file already uses.
const char* LineEndOf(std::string_view text) {
  const std::size_t end = text.find('\n');
  return end != std::string_view::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

// As the platform's integer reader: blanks, one optional sign, decimal digits up to the first
// other character. The digits accumulate in an unsigned 32-bit value and wrap, so any text
// reads as some 32-bit integer and never overflows.
int ParseProfileInt(std::string_view value, int defaultValue) {
  if (value.empty()) {
    return defaultValue;
  }
  std::size_t at = 0;
  while (at < value.size() && IsBlank(value[at])) {
    ++at;
  }
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    negative = value[at] == '-';
    ++at;
  }
  std::uint32_t number = 0;
  while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
    number = number * 10u + static_cast<std::uint32_t>(value[at] - '0');
    ++at;
  }
  if (negative) {
    number = 0u - number;
  }
  return static_cast<int>(static_cast<std::int32_t>(number));
}

std::string SettingsFolder() {
  const char* own = std::getenv("VINTRELS_CONFIG_DIR");
  if (own != nullptr && own[0] != '\0') {
    return own;
  }
  // The base-directory convention ignores relative values of this variable.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::string(config) + "/vintrels";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/vintrels";
  }
  return {};
}

std::string JoinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

enum class LoadResult { kLoaded, kMissing, kUnreadable };

struct LoadedFile {
  LoadResult result = LoadResult::kMissing;
  std::string content;
  mode_t mode = 0;
};

LoadedFile LoadFile(const std::string& path) {
  LoadedFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.result = errno == ENOENT || errno == ENOTDIR ? LoadResult::kMissing
                                                      : LoadResult::kUnreadable;
    return file;
  }
  file.result = LoadResult::kUnreadable;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxProfileBytes) {
    ::close(fd);
    return file;
  }
  file.mode = info.st_mode & 07777;
  // Chunks up to the limit: a file that grew since fstat past the limit is still refused.
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 || content.size() + static_cast<std::size_t>(got) > kMaxProfileBytes) {
      ::close(fd);
      return file;
    }
    if (got == 0) {
      break;
    }
    content.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  file.content = std::move(content);
  file.result = LoadResult::kLoaded;
  return file;
}

// Creates the folder and every missing parent. Failures show up when the file is written.
void MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string prefix = folder.substr(0, at);
      ::mkdir(prefix.c_str(), 0700);
    }
  }
}

bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Writes the whole text to a temporary file beside `path` and renames it over `path`, so the
// old file stays complete until the new one is.
bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& content,
                 const LoadedFile& old) {
  // Dialogs of several hosts' instances may write at once.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = JoinPath(folder, ".vintrels.ini.") + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
    // 0666 lets the user's umask decide, as for any file the user creates.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  bool ok = WriteAll(fd, content);
  if (ok && old.result == LoadResult::kLoaded) {
    ok = ::fchmod(fd, old.mode) == 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
  }
  return ok;
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Names that would read back as something else are refused rather than written.
bool IsWritableSection(const char* section) {
  return !Trim(section).empty() && !HasLineBreak(section) && std::strchr(section, ']') == nullptr;
}

bool IsWritableKey(const char* key) {
  const std::string_view name = Trim(key);
  return !name.empty() && name.front() != '[' && name.front() != ';' && !HasLineBreak(key) &&
         std::strchr(key, '=') == nullptr;
}

// The new text of the file, or false when the write changes nothing. A null key removes every
// section of that name, a null value every line of that key in them. Untouched lines keep
// their bytes and their own line ends.
bool Rewrite(std::string_view content, const char* section, const char* key, const char* value,
             std::string& out) {
  const std::vector<RawLine> lines = SplitLines(content);
  std::vector<ParsedLine> parsed;
  std::vector<bool> inMatchingSection;
  parsed.reserve(lines.size());
  inMatchingSection.reserve(lines.size());
  bool inSection = false;
  for (const RawLine& line : lines) {
    parsed.push_back(ParseLine(line.body));
    if (parsed.back().kind == LineKind::kSection) {
      inSection = EqualNoCase(parsed.back().name, section);
    }
    inMatchingSection.push_back(inSection);
  }
  auto isMatchingKey = [&](std::size_t i) {
    return key != nullptr && inMatchingSection[i] && parsed[i].kind == LineKind::kKey &&
           EqualNoCase(parsed[i].name, key);
  };

  // A new key goes after the last non-blank line of the first section of that name.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t insertAfter = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool header = parsed[i].kind == LineKind::kSection;
    if (insertAfter != kNone && (header || !inMatchingSection[i])) {
      break;
    }
    if (inMatchingSection[i] && (header || !Trim(lines[i].body).empty())) {
      insertAfter = i;
    }
  }
  std::size_t firstKey = kNone;
  for (std::size_t i = 0; i < lines.size() && firstKey == kNone; ++i) {
    if (isMatchingKey(i)) {
      firstKey = i;
    }
  }

  const std::string_view newEnd = LineEndOf(content);
  const bool removing = key == nullptr || value == nullptr;
  const std::string newLine = removing ? std::string() : std::string(key) + "=" + value;
  bool changed = false;
  out.clear();
  auto append = [&](std::string_view body, std::string_view end) {
    out += body;
    out += end;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((key == nullptr && inMatchingSection[i]) || (value == nullptr && isMatchingKey(i))) {
      changed = true;
      continue;
    }
    if (!removing && i == firstKey) {
      // Later duplicates are never read; they stay as they are.
      append(newLine, lines[i].end.empty() ? newEnd : lines[i].end);
      changed = true;
      continue;
    }
    const bool insertHere = !removing && firstKey == kNone && i == insertAfter;
    append(lines[i].body, lines[i].end.empty() && insertHere ? newEnd : lines[i].end);
    if (insertHere) {
      append(newLine, newEnd);
      changed = true;
    }
  }
  if (!removing && firstKey == kNone && insertAfter == kNone) {
    if (!lines.empty() && lines.back().end.empty()) {
      out += newEnd;
    }
    // Built piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::string + "]".
    std::string header(1, '[');
    header.append(section).push_back(']');
    append(header, newEnd);
    append(newLine, newEnd);
    changed = true;
  }
  return changed;
}

}  // namespace

// The value of the first matching key, or nothing: a missing key, section or file.
bool FindProfileValue(const char* section, const char* key, std::string& value) {
  if (section == nullptr || key == nullptr) {
    return false;
  }
  const std::string folder = SettingsFolder();
  if (folder.empty()) {
    return false;
  }
  const LoadedFile file = LoadFile(JoinPath(folder, kSettingsFile));
  if (file.result != LoadResult::kLoaded) {
    return false;
  }
  bool inSection = false;
  for (const RawLine& line : SplitLines(file.content)) {
    const ParsedLine parsed = ParseLine(line.body);
    if (parsed.kind == LineKind::kSection) {
      inSection = EqualNoCase(parsed.name, section);
    } else if (inSection && parsed.kind == LineKind::kKey && EqualNoCase(parsed.name, key)) {
      value.assign(parsed.value);
      return true;
    }
  }
  return false;
}

int ReadProfileInt(const char* section, const char* key, int defaultValue) {
  std::string value;
  return FindProfileValue(section, key, value) ? ParseProfileInt(value, defaultValue)
                                               : defaultValue;
}

std::size_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  std::string value;
  if (!FindProfileValue(section, key, value)) {
    value = defaultValue != nullptr ? defaultValue : "";
  }
  const std::size_t length = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return length;
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
  if (section == nullptr || !IsWritableSection(section) ||
      (key != nullptr && !IsWritableKey(key)) || (value != nullptr && HasLineBreak(value))) {
    return false;
  }
  const std::string folder = SettingsFolder();
  if (folder.empty()) {
    return false;
  }
  const std::string path = JoinPath(folder, kSettingsFile);
  const LoadedFile old = LoadFile(path);
  // A file we cannot read whole is never replaced: that would lose what it holds.
  if (old.result == LoadResult::kUnreadable) {
    return false;
  }
  std::string content;
  if (!Rewrite(old.content, section, key, value, content)) {
    return true;
  }
  MakeFolders(folder);
  return ReplaceFile(folder, path, content, old);
}

std::size_t SettingsFilePath(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const std::string folder = SettingsFolder();
  const std::string path = folder.empty() ? std::string() : JoinPath(folder, kSettingsFile);
  if (path.empty() || path.size() + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return path.size();
}

}  // namespace vintrels::platform
