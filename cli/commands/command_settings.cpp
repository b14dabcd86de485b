// `vintrels settings`: the codec's settings file, shown and changed with the rules of the
// configuration dialog.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "settings/settings.h"
#include "platform/cpu_features.h"
#include "platform/platform.h"
#include "settings/config_choices.h"

namespace vintrels::cli {
namespace {

// The key names, words and ranges are spelled out by hand here, while the checks below take them
// from constants and tables, so a changed limit or a new key has to be edited in both places.
const char kUsage[] =
    "usage: vintrels settings [KEY VALUE]...\n"
    "\n"
    "Without arguments, shows the settings file the codec reads on this system and every key\n"
    "with its value. With KEY VALUE pairs, sets those keys as the configuration dialog does\n"
    "(the same values are accepted, and written the same way); nothing is written unless all\n"
    "of them are accepted. encode, decode and verify take the methods, the tables, the field\n"
    "threshold, the threads, the kernels and the log switch from it too, below their own\n"
    "options (-v says where each option came from).\n"
    "\n"
    "keys:\n"
    "  yuy2method         left, gradient, median (or 0, 1, 2)\n"
    "  rgbmethod          left, left-decorr, gradient-decorr, convert (or 0, 64, 65, -1)\n"
    "  field_threshold    1 to 16384: frames taller than this are coded as two fields\n"
    "  enable_rgba        on or off: code 32-bit input as RGBA (off hands it to the host)\n"
    "  tables             builtin or trained: the code tables the codec proposes (trained:\n"
    "                     fixed tables fitted to a broad mix of content)\n"
    "  rgboutput          on or off: offer YUY2 streams as RGB (off hands it to the host)\n"
    "  decomp_swap_fields on or off: swap the fields of decoded frames\n"
    "  full_size_buffer   on or off: room for the worst frame\n"
    "  log                on or off: diagnostic lines on the console\n"
    "  threads            0 to 64: threads per frame (0 automatic, 1 serial, N at most N)\n"
    "  kernels            best, portable, sse2 or avx2 (or -1, 0, 1, 2): the highest\n"
    "                     instruction set the kernels use (best: what the processor has)\n";

// The match is exact, case included. A null answer tells Prepare that the key is no check box. A
// found setting is a pointer into the shared table, so the caller must not free it.
const CheckBoxSetting* FindCheckBox(const std::string& key) {
  for (const CheckBoxSetting& setting : checkBoxSettings) {
    if (key == setting.setting->name) return &setting;
  }
  return nullptr;
}

// Matches whole lower-case words, so "ON" is refused. `on` is set only when a word matches and
// keeps the caller's value otherwise.
Status ParseSwitch(const std::string& key, const std::string& text, bool& on) {
  for (const char* word : {"on", "1", "yes", "true"}) {
    if (text == word) {
      on = true;
      return Status::Ok();
    }
  }
  for (const char* word : {"off", "0", "no", "false"}) {
    if (text == word) {
      on = false;
      return Status::Ok();
    }
  }
  return Failf("%s takes on or off, not \"%s\"", key.c_str(), text.c_str());
}

// One accepted change, held back until every pair on the command line has been accepted. `section`
// and `key` borrow their text from the settings tables, not from the arguments. With `remove` set,
// `value` is empty and RunSettings passes null in its place.
struct Write {
  const char* section;
  const char* key;
  std::string value;
  bool remove;
};

// The text becomes a method code first, and the code is then looked up among the dialog's choices
// for YUY2 or RGB. What goes to the file is the code in decimal, however the method was spelled:
// by the usage text, yuy2method gradient is stored as 1.
Status PrepareMethod(const SettingKey& setting, bool rgb, const std::string& text,
                     std::string& value) {
  int code = 0;
  VINTRELS_TRY(ParseMethod(setting.name, text, rgb, code));
  std::span<const MethodChoice> choices = rgb ? std::span<const MethodChoice>(rgbMethodChoices)
                                              : std::span<const MethodChoice>(yuy2MethodChoices);
  // ParseMethod only has to recognise a method; this lookup is what limits the setting to choices
  // the dialog can show as selected.
  if (FindMethodChoice(choices, code) == kNoSelection) {
    return Failf("%s %s is not one of the dialog's choices", setting.name, text.c_str());
  }
  value = std::to_string(code);
  return Status::Ok();
}

Status PrepareYuy2Method(const std::string& text, std::string& value) {
  return PrepareMethod(kSettingYuy2Method, false, text, value);
}

Status PrepareRgbMethod(const std::string& text, std::string& value) {
  return PrepareMethod(kSettingRgbMethod, true, text, value);
}

Status PrepareFieldThreshold(const std::string& text, std::string& value) {
  int lines = 0;
  // The box holds 11 characters, and OK reads the first 10 of them.
  const std::string read = text.substr(0, kFieldThresholdReadLimit);
  // The length test looks at the whole text, the parser only at the shortened copy. With limits of
  // 11 and 10, the 11 characters 00000000288 pass the length test but are parsed as 0000000028,
  // and a twelfth character is refused.
  if (text.size() > static_cast<std::size_t>(kFieldThresholdTextLimit) ||
      !ParseFieldThreshold(read.c_str(), &lines)) {
    return Failf("field_threshold takes a number of lines from %d to %d, not \"%s\"",
                 kFieldThresholdMin, kFieldThresholdMax, text.c_str());
  }
  // One more than the box's limit, which leaves room for the terminating zero.
  char formatted[kFieldThresholdTextLimit + 1];
  FormatFieldThresholdForFile(lines, formatted);
  value = formatted;
  return Status::Ok();
}

// The word is stored as typed, so it must match exactly. Choosing the default word writes it to
// the file instead of removing the key, and Show then no longer marks the row as a default.
Status PrepareTables(const std::string& text, std::string& value) {
  if (text != kSettingTables.missing && text != kTablesTrained) {
    return Failf("tables takes builtin or trained, not \"%s\"", text.c_str());
  }
  value = text;
  return Status::Ok();
}

// The range comes from the setting's own table entry. The stored text is made again from the
// parsed number, so the file gets plain decimal whatever spelling ParseInteger let through.
Status PrepareThreads(const std::string& text, std::string& value) {
  const SettingKey& setting = kSettingThreads;
  long long threads = 0;
  VINTRELS_TRY(ParseInteger(setting.name, text, setting.min, setting.max, threads));
  value = std::to_string(threads);
  return Status::Ok();
}

Status PrepareKernels(const std::string& text, std::string& value) {
  const SettingKey& setting = kSettingKernels;
  // The order matters: a name's level is its index less one, so best at 0 gives -1, portable 0,
  // sse2 1 and avx2 2.
  static const char* const kLevels[] = {"best", "portable", "sse2", "avx2"};
  long long level = 0;
  bool named = false;
  for (int i = 0; i < 4; ++i) {
    if (text == kLevels[i]) {
      level = i - 1;
      named = true;
    }
  }
  // A matched name skips the number parser, which would refuse the word. When both readings fail,
  // the parser's own message is dropped for one that also lists the names.
  if (!named && !ParseInteger(setting.name, text, setting.min, setting.max, level).ok()) {
    return Failf("kernels takes best, portable, sse2 or avx2 (or -1 to 2), not \"%s\"",
                 text.c_str());
  }
  value = std::to_string(level);
  return Status::Ok();
}

// The keys with a value of their own kind, a row each: how the dialog's OK checks it.
struct ValueKey {
  const char* section;
  const char* name;
  // Checks the typed text and fills `value` with the form the file stores, or returns the refusal
  // to show.
  Status (*prepare)(const std::string& text, std::string& value);
};
// A new setting that is not a switch needs a row here, or Prepare will not find it. Switches need
// none, as they are found through the dialog's check box table.
constexpr ValueKey kValueKeys[] = {
    {kSettingYuy2Method.section, kSettingYuy2Method.name, PrepareYuy2Method},
    {kSettingRgbMethod.section, kSettingRgbMethod.name, PrepareRgbMethod},
    {kSettingFieldThreshold.section, kSettingFieldThreshold.name, PrepareFieldThreshold},
    {kSettingTables.section, kSettingTables.name, PrepareTables},
    {kSettingThreads.section, kSettingThreads.name, PrepareThreads},
    {kSettingKernels.section, kSettingKernels.name, PrepareKernels},
};

// Checks one pair as the dialog's OK would take it.
Status Prepare(const std::string& key, const std::string& text, Write& write) {
  // The caller's Write starts with unset pointers, so it is cleared first. On a refusal `section`
  // and `key` are still null, and the Write must not be used.
  write = {nullptr, nullptr, "", false};
  for (const ValueKey& row : kValueKeys) {
    if (key != row.name) continue;
    VINTRELS_TRY(row.prepare(text, write.value));
    write.section = row.section;
    write.key = row.name;
    return Status::Ok();
  }
  // A switch turned on is stored as 1. Turned off, it is stored as 0 or, for a box that writes one
  // or removes, the key is deleted from the file, which leaves the choice to the host.
  if (const CheckBoxSetting* box = FindCheckBox(key)) {
    bool on = false;
    VINTRELS_TRY(ParseSwitch(key, text, on));
    write.section = box->setting->section;
    write.key = box->setting->name;
    // One character, pushed rather than assigned: GCC 12 warns wrongly about the latter.
    write.remove = !on && box->write == CHECK_WRITES_ONE_OR_REMOVES;
    if (!write.remove) write.value.push_back(on ? '1' : '0');
    return Status::Ok();
  }
  // Show does print this key, so it gets an explanation of its own instead of being called
  // unknown.
  if (key == kSettingIgnoreTopDown.name) {
    return Fail("ignore_topdown is not one of the configuration dialog's settings; edit the "
                "settings file by hand to change it");
  }
  return Failf("unknown setting \"%s\" (see vintrels settings --help)", key.c_str());
}

// A key is in the file when two different defaults read the same.
bool IsSet(const SettingKey& key, int& value) {
  // An absent key reads as INT_MIN here and as INT_MIN + 1 below, and the difference gives false.
  // `value` is then left at INT_MIN, which is no real setting, so the caller has to replace it.
  value = ReadSetting(key.section, key.name, INT_MIN);
  return value == ReadSetting(key.section, key.name, INT_MIN + 1);
}

// Prints the number found in the file, or the setting's default with a mark when the key is
// absent. The caller works out `words` from its own reading of the setting.
void ShowKey(const SettingKey& key, const std::string& words) {
  int value = 0;
  const bool set = IsSet(key, value);
  if (!set) value = SettingDefault(key);
  std::printf("  %-19s %-6d %s%s\n", key.name, value, words.c_str(),
              set ? "" : (words.empty() ? "(default)" : " (default)"));
}

std::string SwitchWords(int value) { return value ? "on" : "off"; }

// Only reads and prints. The section headings are fixed text, so a key moved to another section
// must have its row moved here as well.
int Show() {
  char path[4096] = "";
  platform::SettingsFilePath(path, sizeof path);
  std::printf("settings file %s%s\n", path, PathExists(path) ? "" : " (not there yet: defaults)");
  std::printf("[general]\n");
  ShowKey(kSettingYuy2Method, MethodWords(ReadSetting(kSettingYuy2Method), false));
  ShowKey(kSettingRgbMethod, MethodWords(ReadSetting(kSettingRgbMethod), true));
  ShowKey(kSettingFieldThreshold, Format("frames taller than %d lines are coded as two fields",
                                         ReadSetting(kSettingFieldThreshold)));
  ShowKey(kSettingEnableRgba, SwitchWords(ReadSetting(kSettingEnableRgba)));
  // This value is text, which ShowKey cannot print, so its row is built by hand with the same
  // column widths. The empty fallback marks a key that is absent.
  char tables[16] = "";
  platform::ReadProfileString(kSettingTables.section, kSettingTables.name, "", tables,
                              sizeof tables);
  // The trained tables are asked about first, so a word in the file that does not select them is
  // shown as typed but described as the built-in tables.
  std::printf("  %-19s %-6s %s\n", kSettingTables.name,
              tables[0] ? tables : kSettingTables.missing,
              OptionSource().TrainedTables() ? "the trained tables"
              : tables[0]                    ? "the built-in tables"
                                             : "(default)");
  const int threads = ReadSetting(kSettingThreads);
  ShowKey(kSettingThreads, threads == 0   ? std::string("automatic")
                           : threads == 1 ? std::string("serial")
                                          : Format("at most %d threads a frame", threads));
  std::printf("[debug]\n");
  ShowKey(kSettingRgbOutput, SwitchWords(ReadSetting(kSettingRgbOutput)));
  ShowKey(kSettingIgnoreTopDown,
          SwitchWords(ReadSetting(kSettingIgnoreTopDown)) + ", not in the configuration dialog");
  ShowKey(kSettingSwapFields, SwitchWords(ReadSetting(kSettingSwapFields)));
  ShowKey(kSettingFullSizeBuffer, SwitchWords(ReadSetting(kSettingFullSizeBuffer)));
  ShowKey(kSettingLog, SwitchWords(ReadSetting(kSettingLog)));
  // Negative means no limit. Larger numbers are cut to 2 before the cast, so that the name lookup
  // gets a level that exists: a 5 would be named as level 2.
  const int kernels = ReadSetting(kSettingKernels);
  ShowKey(kSettingKernels,
          kernels < 0 ? std::string("the best this processor has")
                      : Format("at most %s",
                               platform::KernelLevelName(static_cast<platform::KernelLevel>(
                                   kernels > 2 ? 2 : kernels))));
  return kExitOk;
}

}  // namespace

// Works in two passes: every pair is prepared before the first is written, so one bad key or value
// leaves the settings file untouched.
int RunSettings(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  // A result here means the command is already over, and it holds the exit code.
  if (auto done = StartCommand({"settings", kUsage, kNoOptions, 0, SIZE_MAX}, args, parsed)) {
    return *done;
  }
  Status status;
  if (parsed.positional.empty()) return Show();
  // With an odd count the last word is a key without its value. The empty list was dealt with
  // above, so back() has an element to return.
  if (parsed.positional.size() % 2 != 0) {
    return ReportError("settings",
                       UsageErrorf("%s needs a value", parsed.positional.back().c_str()));
  }
  // Pairs keep their order and duplicates are not merged: "threads 1 threads 4" makes two writes,
  // the 4 last.
  std::vector<Write> writes;
  for (std::size_t i = 0; i < parsed.positional.size(); i += 2) {
    Write write;
    status = Prepare(parsed.positional[i], parsed.positional[i + 1], write);
    // Every refusal here is of the command line: a key or a value.
    if (!status.ok()) status.problem = Problem::Usage;
    if (!status.ok()) return ReportError("settings", status);
    writes.push_back(write);
  }
  char path[4096] = "";
  platform::SettingsFilePath(path, sizeof path);
  // Changes are written one at a time and each is printed once it is written, so after a failed
  // write the lines already printed name the changes that were made.
  for (const Write& write : writes) {
    if (!platform::WriteProfileString(write.section, write.key,
                                      write.remove ? nullptr : write.value.c_str())) {
      return ReportError("settings", Failf("cannot write %s", path));
    }
    std::printf("%s: %s %s\n", path, write.key,
                write.remove ? "removed (the host decides)" : write.value.c_str());
  }
  return kExitOk;
}

}  // namespace vintrels::cli
