// Where the options of a run come from. Each option the tool shares with the settings file is
// taken from the command line, then from the settings file, then the default, as hosts take
// the file's over their defaults; `-v` shows which it was. The keys that only make sense
// inside a host are left to hosts, and `-v` says why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/command_line.h"
#include "cli/commands/command_tables.h"
#include "settings/setting_keys.h"

namespace vintrels::cli {

struct OptionOrigin {
  std::string name;    // "yuy2 method"
  std::string value;   // "left"
  std::string origin;  // "command line", "settings file: yuy2method = 0", "default", ...
};

struct RunOrigins {
  std::vector<OptionOrigin> options;
  std::vector<std::string> ignored;   // keys of the settings file the tool leaves to hosts
  std::vector<std::string> warnings;  // values of the file the tool cannot take, or lossy
};

extern const char kFromCommandLine[];
extern const char kFromDefault[];

// The value of a key that the settings file holds; nothing when it has no such key.
std::optional<int> SettingsFileValue(const SettingKey& key);
std::optional<std::string> SettingsFileWord(const WordSettingKey& key);
// "settings file: yuy2method = 0"
std::string FromSettingsFile(const char* key, const std::string& value);

// The prediction method of one family: `option` on the command line, the key of the settings
// file, or the key's default. A value of the file that is not a method of the family is
// ignored with a warning.
Status ResolveMethod(const ParsedArgs& parsed, const char* option, const SettingKey& key,
                     bool rgbFamily, int& code, RunOrigins& origins);

// The tables of `encode` and `verify`: --tables, the settings file's "tables" (builtin or
// trained), or fitted to the input.
Status ResolveTables(const ParsedArgs& parsed, TableChoice& choice, RunOrigins& origins);

// The field threshold of a run that codes: --field-threshold, or the settings file's, or the
// default (the value itself is the codec's, after ApplyCodecSettings).
std::string FieldThresholdOrigin(bool fromCommandLine);

// Adds what the codec takes from the settings file for every run: threads per frame (with
// `jobs` frames in flight), the kernels and the log switch; and the keys the tool ignores.
void AddCodecOrigins(int jobs, RunOrigins& origins);

// The lines of -v on standard error, "vintrels COMMAND: ...".
void PrintOrigins(const char* command, const RunOrigins& origins);

}  // namespace vintrels::cli
