// The keys of the settings file, each stated once: its section, its name, what a missing key
// means and the values it may hold. The codec, the dialogs and the tool name keys only
// through these.
#pragma once

#include <span>

#include "format/header.h"

namespace vintrels {

enum HostQuirkFlags : int {
  HOST_RGB_OUTPUT = 1,
  HOST_ENABLE_RGBA = 2,
  HOST_IGNORE_TOPDOWN = 4,
};

// Every reader takes a key's value through one rule: a value outside the key's values is not
// taken, the reader says so (a log line, a warning of the tool) and uses the default. A
// switch takes every integer, any but 0 meaning on.
enum SettingType : int { SETTING_NUMBER, SETTING_SWITCH };

struct SettingKey {
  const char* section;
  const char* name;
  int missing;   // what a missing key means (for a host-defaulted key: on a host without it)
  int hostFlag;  // a HostQuirkFlags bit: a missing key means the host's flag; 0 for none
  int min;       // the values the dialog and the tool store
  int max;
  SettingType type = SETTING_NUMBER;
  // When not empty, only these values of [min, max] are taken.
  std::span<const int> only = {};
};

inline constexpr SettingKey kSettingYuy2Method = {"general", "yuy2method", METHOD_MEDIAN, 0,
                                                  METHOD_LEFT, METHOD_MEDIAN};
inline constexpr int kRgbMethodCodes[] = {METHOD_CONVERT_YUY2, METHOD_LEFT, METHOD_LEFT_DECORR,
                                          METHOD_GRADIENT_DECORR};
inline constexpr SettingKey kSettingRgbMethod = {
    "general", "rgbmethod", METHOD_GRADIENT_DECORR, 0, METHOD_CONVERT_YUY2,
    METHOD_GRADIENT_DECORR, SETTING_NUMBER, kRgbMethodCodes};
inline constexpr SettingKey kSettingEnableRgba = {"general", "enable_rgba", 0, HOST_ENABLE_RGBA,
                                                  0, 1, SETTING_SWITCH};
// Frames taller than this many lines are coded as two fields; the stream does not say so, so
// the decoder must use the same value.
inline constexpr SettingKey kSettingFieldThreshold = {"general", "field_threshold", 288, 0, 1,
                                                      16384};
// Threads per frame: 0 automatic (coding on the cores, decoding serial), 1 the serial path,
// N at most N. The bytes are the same for every value.
inline constexpr SettingKey kSettingThreads = {"general", "threads", 0, 0, 0, 64};
// A key whose value is a word, read as text.
struct WordSettingKey {
  const char* section;
  const char* name;
  const char* missing;  // what a missing key means
};

// The code tables the codec proposes: "builtin", or "trained" (any other word reads as
// builtin).
inline constexpr WordSettingKey kSettingTables = {"general", "tables", "builtin"};
inline constexpr const char* kTablesTrained = "trained";

inline constexpr SettingKey kSettingRgbOutput = {"debug", "rgboutput", 0, HOST_RGB_OUTPUT, 0, 1,
                                                 SETTING_SWITCH};
inline constexpr SettingKey kSettingIgnoreTopDown = {"debug", "ignore_topdown", 0,
                                                     HOST_IGNORE_TOPDOWN, 0, 1, SETTING_SWITCH};
inline constexpr SettingKey kSettingSwapFields = {"debug", "decomp_swap_fields", 0, 0, 0, 1,
                                                  SETTING_SWITCH};
inline constexpr SettingKey kSettingFullSizeBuffer = {"debug", "full_size_buffer", 1, 0, 0, 1,
                                                      SETTING_SWITCH};
inline constexpr SettingKey kSettingLog = {"debug", "log", 0, 0, 0, 1, SETTING_SWITCH};
// The highest vector instruction set the kernels may use: -1 the best this processor has,
// 0 portable, 1 SSE2, 2 AVX2. Read once per process, at the first begin, like the log switch.
inline constexpr SettingKey kSettingKernels = {"debug", "kernels", -1, 0, -1, 2};

}  // namespace vintrels
