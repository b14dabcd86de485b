/*
 * Works out what each reported option of a run is set to and a text saying where that came from,
 * gathering both in a RunOrigins the caller owns. The resolvers for methods and tables look at the
 * parsed arguments before they probe the settings file, append one entry, and turn an unusable
 * file value into a warning instead of an error. AddCodecOrigins does the same for codec keys,
 * which have no command line step here. PrintOrigins then writes the options and the ignored keys
 * to standard error; the warnings are left to the caller.
 */
#include "cli/commands/option_origins.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cli/commands/command_common.h"
#include "settings/settings.h"
#include "platform/cpu_features.h"
#include "platform/platform.h"

namespace vintrels::cli {

// The header declares these extern, which gives the arrays external linkage; a const at namespace
// scope would otherwise be local to this file.
const char kFromCommandLine[] = "command line";
const char kFromDefault[] = "default";

std::optional<int> SettingsFileValue(const SettingKey& key) {
  // A key is in the file when two different defaults read the same.
  const int value = ReadSetting(key.section, key.name, INT_MIN);
  // An absent key reads as INT_MIN and then INT_MIN + 1, which differ; a key set to 3 reads 3 both
  // times. Two probes are needed because one default alone could not be told from the same number
  // written in the file.
  if (value != ReadSetting(key.section, key.name, INT_MIN + 1)) return std::nullopt;
  return value;
}

// The same double probe for text, with "a" and "b" as the defaults. A file that really holds "a"
// reads "a" twice and still counts as present.
std::optional<std::string> SettingsFileWord(const WordSettingKey& key) {
  char first[32] = "", second[32] = "";
  platform::ReadProfileString(key.section, key.name, "a", first, sizeof first);
  platform::ReadProfileString(key.section, key.name, "b", second, sizeof second);
  // One side has to be a std::string: comparing the two arrays directly would compare their
  // addresses, which always differ.
  if (std::string(first) != second) return std::nullopt;
  return std::string(first);
}

std::string FromSettingsFile(const char* key, const std::string& value) {
  return Format("settings file: %s = %s", key, value.c_str());
}

// On success exactly one entry is appended and `code` holds the method to use. A bad command line
// value returns its error before anything is appended, while a bad file value leaves the run on
// the default.
Status ResolveMethod(const ParsedArgs& parsed, const char* option, const SettingKey& key,
                     bool rgbFamily, int& code, RunOrigins& origins) {
  OptionOrigin origin{rgbFamily ? "rgb method" : "yuy2 method", "", kFromDefault};
  code = key.missing;
  if (auto text = parsed.Value(option)) {
    VINTRELS_TRY(ParseMethod(option, *text, rgbFamily, code));
    origin.origin = kFromCommandLine;
  } else if (auto value = SettingsFileValue(key)) {
    // Parsed into a local, so a failed parse cannot disturb the default already in `code`, which
    // the warning below names.
    int fromFile = 0;
    if (ParseMethod(key.name, std::to_string(*value), rgbFamily, fromFile).ok()) {
      code = fromFile;
      origin.origin = FromSettingsFile(key.name, std::to_string(*value));
    } else {
      origins.warnings.push_back(Format(
          "the settings file's %s = %d is no method of %s streams: coding with the default, %s",
          key.name, *value, rgbFamily ? "RGB" : "YUY2", MethodWords(code, rgbFamily)));
      origin.origin = Format("default; the settings file's %s = %d is no method", key.name,
                             *value);
    }
  }
  // Worded after the branches, so the entry describes the method finally chosen whichever source
  // won.
  origin.value = MethodWords(code, rgbFamily);
  origins.options.push_back(origin);
  return Status::Ok();
}

Status ResolveTables(const ParsedArgs& parsed, TableChoice& choice, RunOrigins& origins) {
  // The file names what the codec proposes to hosts, which cannot look ahead: the built-in
  // or the trained tables. Without the key the tool fits tables to its input, which codes
  // smaller than either.
  OptionOrigin origin{"tables", "", kFromDefault};
  // Set first because two paths rely on it: no source at all, and a word in the file that names no
  // tables. The file has no word for this choice.
  choice = TableChoice::Fitted;
  if (auto text = parsed.Value("--tables")) {
    VINTRELS_TRY(ParseTableChoice(*text, choice));
    origin.origin = kFromCommandLine;
  } else if (auto word = SettingsFileWord(kSettingTables)) {
    // Case does not matter in the file's word, but the origin text quotes it as it was written.
    if (platform::CompareNoCase(word->c_str(), kTablesTrained) == 0) {
      choice = TableChoice::Trained;
      origin.origin = FromSettingsFile(kSettingTables.name, *word);
    } else if (platform::CompareNoCase(word->c_str(), kSettingTables.missing) == 0) {
      // The key's own default word doubles as the name of the built-in tables. It counts here only
      // when the file states it; an absent key leaves the choice at fitted.
      choice = TableChoice::Builtin;
      origin.origin = FromSettingsFile(kSettingTables.name, *word);
    } else {
      origins.warnings.push_back(Format("the settings file's %s = %s names no tables (builtin "
                                        "or trained): fitting tables to the input",
                                        kSettingTables.name, word->c_str()));
      origin.origin = Format("default; the settings file's %s = %s names no tables",
                             kSettingTables.name, word->c_str());
    }
  }
  origin.value = choice == TableChoice::Fitted    ? "fitted to the input"
                 : choice == TableChoice::Trained ? "trained"
                                                  : "built-in";
  origins.options.push_back(origin);
  return Status::Ok();
}

// Gives the text alone. The warning for a value out of range comes from AddCodecOrigins, so a
// caller that uses both gets it once.
std::string FieldThresholdOrigin(bool fromCommandLine) {
  if (fromCommandLine) return kFromCommandLine;
  if (auto value = SettingsFileValue(kSettingFieldThreshold)) {
    if (!SettingAccepts(kSettingFieldThreshold, *value)) {
      return Format("default; the settings file's %s = %d is out of range",
                    kSettingFieldThreshold.name, *value);
    }
    return FromSettingsFile(kSettingFieldThreshold.name, std::to_string(*value));
  }
  return kFromDefault;
}

namespace {

std::string Switch(int value) { return value ? "on" : "off"; }

// The value of a key of the codec's own, and where it came from. A value the key does not
// take is the default, as for hosts, with a warning.
OptionOrigin CodecKey(const char* name, const SettingKey& key, std::string (*words)(int),
                      RunOrigins& origins) {
  // An absent key falls through to the default at the end without a warning; a warning is added
  // just for a value that is present and refused.
  if (auto value = SettingsFileValue(key)) {
    if (SettingAccepts(key, *value)) {
      return {name, words(*value), FromSettingsFile(key.name, std::to_string(*value))};
    }
    const int taken = SettingDefault(key);
    origins.warnings.push_back(Format(
        "the settings file's %s = %d is out of range (%d to %d): taking the default, %s",
        key.name, *value, key.min, key.max, words(taken).c_str()));
    return {name, words(taken),
            Format("default; the settings file's %s = %d is out of range", key.name, *value)};
  }
  return {name, words(SettingDefault(key)), kFromDefault};
}

// The kernels that run: the best the processor has, lowered by the settings file's key and
// by VINTRELS_KERNELS, as the library decides it.
OptionOrigin KernelOrigin(RunOrigins& origins) {
  using platform::KernelLevel;
  const KernelLevel detected = platform::DetectedKernelLevel();
  KernelLevel level = detected;
  // The key as every reader takes it (a value out of range is the default, with a warning).
  const OptionOrigin key = CodecKey("kernels", kSettingKernels, [](int) { return std::string(); },
                                    origins);
  // Only the origin of this entry is used, which is why the lambda above returns no words: the
  // level is worked out below from the number itself.
  std::string origin = key.origin;
  // The file can lower the level but not raise it, and an accepted negative number leaves the
  // detected level alone. The cast relies on the key's numbers following the order of KernelLevel.
  if (auto value = SettingsFileValue(kSettingKernels);
      value && SettingAccepts(kSettingKernels, *value) && *value >= 0 &&
      static_cast<KernelLevel>(*value) < level) {
    level = static_cast<KernelLevel>(*value);
  }
  if (const char* forced = std::getenv(platform::kKernelLevelVariable)) {
    KernelLevel named = level;
    if (platform::ParseKernelLevel(forced, named)) {
      origin += Format(", and %s=%s", platform::kKernelLevelVariable, forced);
      // The variable, too, can only lower. With detected level 3 and 2 from the file, a variable
      // naming 1 gives 1, and one naming 3 leaves 2; the origin mentions the variable in both
      // cases.
      if (named < level) level = named;
    } else {
      origin += Format(", and %s=%s, which names no kernels and is ignored",
                       platform::kKernelLevelVariable, forced);
    }
  }
  std::string value = platform::KernelLevelName(level);
  value += level == detected ? ", the best this processor has"
                             : Format(" (this processor has %s)",
                                      platform::KernelLevelName(detected));
  return {"kernels", value, origin};
}

// The keys that only mean something inside a host, and why the tool leaves them there.
struct IgnoredKey {
  // The table is constexpr and stores addresses, so the keys it points to must have static storage
  // duration.
  const SettingKey* key;
  const char* reason;
};
constexpr IgnoredKey kIgnoredKeys[] = {
    {&kSettingEnableRgba,
     "the tool codes 32-bit frames with their alpha (--drop-alpha codes them as 24-bit RGB)"},
    {&kSettingRgbOutput, "the output's name or --raw decides the layout of decoded frames"},
    {&kSettingIgnoreTopDown, "the tool writes rows in the order its output takes (--bottom-up)"},
    {&kSettingSwapFields,
     "decode gives the coded frames back exactly, whatever the local settings say"},
    {&kSettingFullSizeBuffer,
     "the tool always states a frame bound that every frame fits, as its files must"},
};

}  // namespace

// Appends three entries in a fixed order: threads, kernels, log. The field threshold gets a range
// warning here but no entry.
void AddCodecOrigins(int jobs, RunOrigins& origins) {
  if (auto value = SettingsFileValue(kSettingFieldThreshold);
      value && !SettingAccepts(kSettingFieldThreshold, *value)) {
    origins.warnings.push_back(Format(
        "the settings file's %s = %d is out of range (%d to %d): taking the default, %d",
        kSettingFieldThreshold.name, *value, kSettingFieldThreshold.min,
        kSettingFieldThreshold.max, SettingDefault(kSettingFieldThreshold)));
  }
  // The lambda captures nothing, as CodecKey takes a plain function pointer; `jobs` is therefore
  // worked into the text afterwards.
  OptionOrigin threads = CodecKey("threads per frame", kSettingThreads, [](int value) {
    return value == 0 ? std::string("automatic") : std::to_string(value);
  }, origins);
  // As ApplyCodecSettings hands it on: frames in flight on several cores leave each frame
  // one thread.
  if (threads.value == "automatic") {
    // With 4 jobs the entry reads "automatic: 1, with 4 frames at once". A thread count fixed in
    // the file skips this block and is shown as it is.
    threads.value = jobs > 1 ? Format("automatic: 1, with %d frames at once", jobs)
                             : std::string("automatic");
  }
  origins.options.push_back(threads);
  // KernelOrigin may add to the warnings while its result goes into the options; these are
  // separate vectors, so the nested call does not disturb the push.
  origins.options.push_back(KernelOrigin(origins));
  origins.options.push_back(CodecKey("log", kSettingLog, Switch, origins));
  for (const IgnoredKey& ignored : kIgnoredKeys) {
    // A key is reported when the file holds it, whatever its value, so a file without these keys
    // adds no lines.
    if (auto value = SettingsFileValue(*ignored.key)) {
      origins.ignored.push_back(Format("%s = %d: %s", ignored.key->name, *value, ignored.reason));
    }
  }
}

void PrintOrigins(const char* command, const RunOrigins& origins) {
  for (const OptionOrigin& option : origins.options) {
    // Names are padded to 18 columns so the values line up: "yuy2 method" has 11 characters and
    // gets 7 spaces. A longer name is not cut but shifts its own line.
    std::fprintf(stderr, "vintrels %s: %-18s %s (%s)\n", command, option.name.c_str(),
                 option.value.c_str(), option.origin.c_str());
  }
  for (const std::string& key : origins.ignored) {
    std::fprintf(stderr, "vintrels %s: ignored from the settings file: %s\n", command,
                 key.c_str());
  }
}

}  // namespace vintrels::cli
