// What the tool records of a stream beside its frames (the tool's record in 'strd', the video
// properties in 'vprp'), and how `decode` and `info` use it: the field threshold to decode
// with and why, and the YUV4MPEG2 header to give the source back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/frame_source.h"
#include "cli/files/avi_format.h"
#include "cli/files/y4m.h"

namespace vintrels::cli {

// The record and the properties of a stream coded from `source` with `fieldThreshold`. The
// threshold is always recorded; a y4m header only when decode would not write it anyway,
// and the properties only when the source tells an aspect or its fields.
void RecordSource(const FrameSource& source, int fieldThreshold,
                  std::vector<std::uint8_t>& streamData, std::vector<std::uint8_t>& properties);

enum class ThresholdSource { Option, Record, Settings, Default };

struct DecodeThreshold {
  int value = 0;
  ThresholdSource source = ThresholdSource::Default;
  int settingsValue = 0;  // the settings file's (or the default)
};

// The threshold to decode a stream with: --field-threshold, else the file's record, else the
// settings file's. Call before ApplyCodecSettings, which pins the choice.
DecodeThreshold ChooseDecodeThreshold(const std::optional<int>& option,
                                      const AviVideoInfo& info);
// "recorded in the file", ...
const char* ThresholdSourceWords(ThresholdSource source);
// A warning for a file without a record decoded with a settings threshold other than the
// default (empty when there is nothing to say); `offerOption` names --field-threshold.
std::string UnrecordedThresholdWarning(const std::string& path, const DecodeThreshold& threshold,
                                       int height, bool offerOption);

// The YUV4MPEG2 header for the decoded frames of a stream of this size and rate: the
// recorded source header when the file has one that fits the stream, else one that tells
// what the video properties say, else the plain header. `note` says why a record was not
// used, when one was there.
Y4mHeader DecodedY4mHeader(const AviVideoInfo& info, int width, int height, std::uint32_t rate,
                           std::uint32_t scale, std::string& note);

// For `info`: lines about the source and the display, each with its label; none when the
// file records neither.
std::vector<std::string> DescribeRecordedSource(const AviVideoInfo& info, int width, int height);
// The header line decode writes for the stream (its rate the file's), without the newline.
std::string DecodedY4mHeaderText(const AviVideoInfo& info, int width, int height);

// "4:2:2", "4:2:0", "mono" (luma only).
const char* SamplingWords(Y4mSampling sampling);

}  // namespace vintrels::cli
