// The OpenDML video properties of a stream ('vprp' in its 'strl' list): the display aspect of
// the whole frame and whether the frame is one picture or two fields. Other readers show them
// as the display aspect and the scan type; AVI has no other place for either.
#pragma once

#include <cstdint>
#include <vector>

namespace vintrels::cli {

constexpr std::uint32_t kVideoPropertiesFixedBytes = 36;  // nine fields before the field list
constexpr std::uint32_t kVideoFieldBytes = 32;

struct VideoField {
  std::uint32_t compressedHeight = 0;
  std::uint32_t compressedWidth = 0;
  std::uint32_t validHeight = 0;
  std::uint32_t validWidth = 0;
  std::uint32_t validX = 0;
  std::uint32_t validY = 0;
  std::uint32_t videoXOffset = 0;
  std::uint32_t videoYStartLine = 0;  // 0 for the top field, 1 for the bottom one
};

struct VideoProperties {
  std::uint32_t formatToken = 0;  // 0: unknown
  std::uint32_t standard = 0;     // 0: unknown
  std::uint32_t refreshRate = 0;  // vertical refresh in Hz: fields a second
  std::uint32_t horizontalTotal = 0;
  std::uint32_t verticalTotal = 0;
  std::uint16_t aspectX = 0;  // display aspect of the frame, X:Y
  std::uint16_t aspectY = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fieldsPerFrame = 1;
  std::vector<VideoField> fields;  // in the order they are shown; at most two are kept
};

// Unknown: two fields whose order the properties do not tell.
enum class FieldOrder { Progressive, TopFirst, BottomFirst, Unknown };

// The properties of frames of width x height at rate / scale frames a second, with pixels of
// aspect n:d (0:0 when unknown, taken as square).
VideoProperties DescribeVideo(int width, int height, std::uint32_t rate, std::uint32_t scale,
                              std::uint32_t pixelN, std::uint32_t pixelD, FieldOrder order);
std::vector<std::uint8_t> BuildVideoProperties(const VideoProperties& properties);
// False when the chunk is too short for the fixed fields; fields beyond the chunk are not read.
bool ParseVideoProperties(const std::vector<std::uint8_t>& chunk, VideoProperties& properties);

// What the properties say of frames of this size: the pixel aspect (false when they give no
// display aspect) and the field order (two fields listed with start lines 0 and 1).
bool PixelAspectOf(const VideoProperties& properties, int width, int height, std::uint32_t& n,
                   std::uint32_t& d);
FieldOrder FieldOrderOf(const VideoProperties& properties);

}  // namespace vintrels::cli
