// The configuration dialog's values: what it reads when it opens and what OK writes.
#include "settings/config_choices.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "platform/platform.h"

namespace vintrels {

namespace {

// Unlike std::isspace, this doesn't depend on the locale and accepts a negative char.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Past this the number overflows a signed 32-bit value; keeping the count there stops the
// accumulator from ever wrapping into the accepted range.
constexpr std::int64_t kOverflowed = std::int64_t{1} << 32;

// Stores the entry's code, not its list position, so reordering a list doesn't change what
// existing files mean. The sign is tested before the cast, because kNoSelection (-1) would turn
// into a huge index.
void WriteMethod(const SettingKey& key, std::span<const MethodChoice> choices, int selection) {
  if (selection < 0 || static_cast<std::size_t>(selection) >= choices.size()) {
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", choices[static_cast<std::size_t>(selection)].code);
  platform::WriteProfileString(key.section, key.name, text);
}

}  // namespace

// The first match wins, so codes within one list should be distinct for a load followed by a save
// to keep the selection.
int FindMethodChoice(std::span<const MethodChoice> choices, int code) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].code == code) {
      return static_cast<int>(i);
    }
  }
  return kNoSelection;
}

void FormatFieldThresholdForBox(int lines, char (&text)[kFieldThresholdTextLimit + 1]) {
  std::snprintf(text, sizeof text, "%3d", lines);
}

void FormatFieldThresholdForFile(int lines, char (&text)[kFieldThresholdTextLimit + 1]) {
  std::snprintf(text, sizeof text, "%03d", lines);
}

// Compares text, not numbers: "240" matches, but "0240" or " 240" doesn't.
bool IsFieldThresholdPreset(const char* text) {
  for (const ThresholdPreset& preset : fieldThresholdPresets) {
    if (std::strcmp(text, preset.text) == 0) {
      return true;
    }
  }
  return false;
}

// Writes *lines only on success, so after false the caller's value is unchanged.
bool ParseFieldThreshold(const char* text, int* lines) {
  if (text == nullptr || lines == nullptr) {
    return false;
  }
  // The box's text as OK gets it: at most the first 10 characters.
  char taken[kFieldThresholdReadLimit + 1];
  std::size_t length = 0;
  // The cut comes before the parsing, so leading blanks use up the limit: ten blanks followed by
  // "50" leave no digits, and the text is refused.
  while (length < kFieldThresholdReadLimit && text[length] != '\0') {
    taken[length] = text[length];
    ++length;
  }
  taken[length] = '\0';

  const char* at = taken;
  while (IsSpace(*at)) {
    ++at;
  }
  bool negative = false;
  // At most one sign is taken; in "+-5" the second one stops the digit loop and is refused below.
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  std::int64_t number = 0;
  while (*at >= '0' && *at <= '9') {
    number = number * 10 + (*at - '0');
    // Ten digits can pass 32 bits: 4294967346 is 2^32 + 50 and would shrink to 50 in a 32-bit int.
    // Held at 2^32, it fails the range test instead.
    if (number > kOverflowed) {
      number = kOverflowed;
    }
    ++at;
  }
  // Only the character right after the digits counts, so "50 lines" gives 50 while "50x" is
  // refused.
  if (*at != '\0' && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') {
    return false;
  }
  if (negative) {
    number = -number;
  }
  // Also refuses text without digits, which arrives here as 0, below the minimum of 1.
  if (number < kFieldThresholdMin || number > kFieldThresholdMax) {
    return false;
  }
  *lines = static_cast<int>(number);
  return true;
}

ConfigureChoices LoadConfigureChoices() {
  ConfigureChoices choices{};
  choices.yuy2Selection =
      FindMethodChoice(yuy2MethodChoices, ReadStoredSetting(kSettingYuy2Method));
  choices.rgbSelection =
      FindMethodChoice(rgbMethodChoices, ReadStoredSetting(kSettingRgbMethod));
  FormatFieldThresholdForBox(ReadStoredSetting(kSettingFieldThreshold),
                             choices.fieldThresholdText);
  // Load and save both walk this table, so a new box needs a row and a member but no code here.
  for (const CheckBoxSetting& box : checkBoxSettings) {
    const SettingKey& key = *box.setting;
    choices.*box.checked = ReadSetting(key.section, key.name, key.missing) != 0;
  }
  return choices;
}

void SaveConfigureChoices(const ConfigureChoices& choices) {
  // The dialog ignores the results of its writes.
  WriteMethod(kSettingYuy2Method, yuy2MethodChoices, choices.yuy2Selection);
  WriteMethod(kSettingRgbMethod, rgbMethodChoices, choices.rgbSelection);
  for (const CheckBoxSetting& box : checkBoxSettings) {
    const bool checked = choices.*box.checked;
    // A null value makes the private-profile call delete the key, so the next read finds it
    // missing; "0" would instead store an explicit off.
    const char* value = checked ? "1" : (box.write == CHECK_WRITES_ONE_OR_ZERO ? "0" : nullptr);
    platform::WriteProfileString(box.setting->section, box.setting->name, value);
  }
  int lines = 0;
  // The record's text may lack a terminator if a caller filled it whole.
  char text[sizeof choices.fieldThresholdText + 1];
  std::memcpy(text, choices.fieldThresholdText, sizeof choices.fieldThresholdText);
  text[sizeof choices.fieldThresholdText] = '\0';
  // Goes through the number to normalise the text: " 50" from the box is stored as "050".
  if (ParseFieldThreshold(text, &lines)) {
    char stored[kFieldThresholdTextLimit + 1];
    FormatFieldThresholdForFile(lines, stored);
    platform::WriteProfileString(kSettingFieldThreshold.section, kSettingFieldThreshold.name,
                                 stored);
  }
}

}  // namespace vintrels
