// The configuration dialog apart from its controls: the choice lists, the tooltips, the
// field-threshold text, what the dialog shows when it opens and what OK writes. The dialog
// procedure only moves these values in and out of its controls.
#pragma once

#include <cstddef>
#include <span>

#include "settings/setting_keys.h"
#include "format/header.h"

namespace vintrels {

// Control ids of dialog template 102.
enum ConfigureControlId : int {
  CONTROL_HOME_PAGE = 1000,
  CONTROL_EMAIL_AUTHOR = 1001,
  CONTROL_YUY2_METHOD = 1002,
  CONTROL_RGB_METHOD = 1003,
  CONTROL_RGB_OUTPUT = 1004,
  CONTROL_SWAP_FIELDS = 1005,
  CONTROL_LOG = 1006,
  CONTROL_ENABLE_RGBA = 1007,
  CONTROL_FIELD_THRESHOLD = 1008,
  CONTROL_FIELD_THRESHOLD_LABEL = 1013,
  CONTROL_FULL_SIZE_BUFFER = 1014,
};

struct MethodChoice {
  int code;
  const char* text;
};

// In list order; the lists are not sorted, so a position is also the combo box index.
inline constexpr MethodChoice yuy2MethodChoices[] = {
    {METHOD_LEFT, "Predict left (fastest)"},
    {METHOD_GRADIENT, "Predict gradient"},
    {METHOD_MEDIAN, "Predict median (best)"},
};

inline constexpr MethodChoice rgbMethodChoices[] = {
    {METHOD_LEFT, "Predict left/no decorr. (fastest)"},
    {METHOD_LEFT_DECORR, "Predict left"},
    {METHOD_GRADIENT_DECORR, "Predict gradient (best)"},
    {METHOD_CONVERT_YUY2, "<-- Convert to YUY2"},
};

struct ThresholdPreset {
  int lines;
  const char* text;
};

// The box sorts its entries by text itself.
inline constexpr ThresholdPreset fieldThresholdPresets[] = {
    {240, "240"}, {288, "288"}, {480, "480"}, {576, "576"}};

struct TooltipEntry {
  int controlId;
  int stringId;
};

// Ended by a row with control id 0.
inline constexpr TooltipEntry tooltipTable[] = {
    {CONTROL_YUY2_METHOD, 1},      {CONTROL_RGB_METHOD, 2},   {CONTROL_FIELD_THRESHOLD, 3},
    {CONTROL_FIELD_THRESHOLD_LABEL, 3}, {CONTROL_RGB_OUTPUT, 4}, {CONTROL_ENABLE_RGBA, 5},
    {CONTROL_SWAP_FIELDS, 6},      {CONTROL_LOG, 7},          {CONTROL_FULL_SIZE_BUFFER, 8},
    {0, 0},
};

// A list with no entry selected (the combo box's CB_ERR).
constexpr int kNoSelection = -1;

// The box holds at most 11 characters ("%3d" of any 32-bit value); OK reads at most 10.
constexpr int kFieldThresholdTextLimit = 11;
constexpr int kFieldThresholdReadLimit = 10;
constexpr int kFieldThresholdMin = kSettingFieldThreshold.min;
constexpr int kFieldThresholdMax = kSettingFieldThreshold.max;

// The state of the dialog's controls.
struct ConfigureChoices {
  int yuy2Selection;  // position in yuy2MethodChoices, or kNoSelection
  int rgbSelection;   // position in rgbMethodChoices, or kNoSelection
  char fieldThresholdText[kFieldThresholdTextLimit + 1];
  bool rgbOutput;
  bool enableRgba;
  bool swapFields;
  bool consoleLog;
  bool fullSizeBuffer;
};

enum CheckBoxWrite : int {
  CHECK_WRITES_ONE_OR_REMOVES,  // unchecked hands the decision back to the host default
  CHECK_WRITES_ONE_OR_ZERO,
};

struct CheckBoxSetting {
  int controlId;
  const SettingKey* setting;  // a missing key shows its `missing` value, whatever the host
  CheckBoxWrite write;
  bool ConfigureChoices::*checked;
};

// In the order OK writes them.
inline constexpr CheckBoxSetting checkBoxSettings[] = {
    {CONTROL_RGB_OUTPUT, &kSettingRgbOutput, CHECK_WRITES_ONE_OR_REMOVES,
     &ConfigureChoices::rgbOutput},
    {CONTROL_ENABLE_RGBA, &kSettingEnableRgba, CHECK_WRITES_ONE_OR_REMOVES,
     &ConfigureChoices::enableRgba},
    {CONTROL_SWAP_FIELDS, &kSettingSwapFields, CHECK_WRITES_ONE_OR_ZERO,
     &ConfigureChoices::swapFields},
    {CONTROL_LOG, &kSettingLog, CHECK_WRITES_ONE_OR_ZERO, &ConfigureChoices::consoleLog},
    {CONTROL_FULL_SIZE_BUFFER, &kSettingFullSizeBuffer, CHECK_WRITES_ONE_OR_ZERO,
     &ConfigureChoices::fullSizeBuffer},
};

// The position of the entry with that code, or kNoSelection.
int FindMethodChoice(std::span<const MethodChoice> choices, int code);

// "%3d": values below 100 get leading blanks, so 50 shows as " 50".
void FormatFieldThresholdForBox(int lines, char (&text)[kFieldThresholdTextLimit + 1]);
// "%03d": the file form, 50 becomes "050".
void FormatFieldThresholdForFile(int lines, char (&text)[kFieldThresholdTextLimit + 1]);
bool IsFieldThresholdPreset(const char* text);

// Reads the box text as OK does, from at most its first 10 characters: blanks, an optional
// sign, decimal digits, then the end, a blank, a tab, a carriage return or a line feed. Only
// values from 1 to 16384 are accepted; an overflowing number never is.
bool ParseFieldThreshold(const char* text, int* lines);

// The dialog's state when it opens, from the settings file as it stands: a stored method that
// names no entry shows no selection, a stored threshold shows as it is. The two host-defaulted
// boxes show checked only when the file holds a non-zero value, whatever the host.
ConfigureChoices LoadConfigureChoices();

// Every write of OK, in order. A list with no selection (a stored method that names no entry)
// leaves its key as it was; a threshold that is not accepted leaves its key too.
void SaveConfigureChoices(const ConfigureChoices& choices);

}  // namespace vintrels
