/*
 * Turns a frame's size, rate, pixel aspect and field order into OpenDML video properties, and
 * reads a pixel aspect and field order back out of them. Writing runs DescribeVideo and then
 * BuildVideoProperties; reading runs ParseVideoProperties and then PixelAspectOf and FieldOrderOf.
 * The build and parse functions must keep the same order of 32-bit values, since nothing in the
 * chunk names them.
 */
#include "cli/files/video_properties.h"

#include <algorithm>
#include <numeric>

#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

// n:d in lowest terms, scaled down (rounding) until both fit 16 bits.
void Reduce16(std::uint64_t n, std::uint64_t d, std::uint16_t& outN, std::uint16_t& outD) {
  // Zero on either side gives 0:0, which PixelAspectOf takes as no display aspect. It also keeps a
  // gcd of zero out of the divisions below.
  if (n == 0 || d == 0) {
    outN = outD = 0;
    return;
  }
  const std::uint64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  // Both sides are halved together to hold the ratio closely, and rounding up keeps the smaller
  // one from reaching zero: 100001:3 becomes 50001:2.
  while (n > 0xFFFF || d > 0xFFFF) {
    n = (n + 1) / 2;
    d = (d + 1) / 2;
  }
  outN = static_cast<std::uint16_t>(n);
  outD = static_cast<std::uint16_t>(d);
}

}  // namespace

VideoProperties DescribeVideo(int width, int height, std::uint32_t rate, std::uint32_t scale,
                              std::uint32_t pixelN, std::uint32_t pixelD, FieldOrder order) {
  VideoProperties p;
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  const bool fields = order != FieldOrder::Progressive;
  const std::uint64_t perSecond = fields ? 2ull * rate : rate;
  // Rounded to the nearest whole number: 30000/1001 frames of two fields give (60000 + 500) / 1001
  // = 60. A zero scale gives 0.
  p.refreshRate = scale ? static_cast<std::uint32_t>((perSecond + scale / 2) / scale) : 0;
  p.horizontalTotal = w;
  p.verticalTotal = h;
  if (pixelN == 0 || pixelD == 0) pixelN = pixelD = 1;
  // Frame shape times pixel shape: 720x576 with 16:15 pixels is 11520:8640, stored as 4:3.
  Reduce16(std::uint64_t{w} * pixelN, std::uint64_t{h} * pixelD, p.aspectX, p.aspectY);
  p.width = w;
  p.height = h;
  p.fieldsPerFrame = fields ? 2 : 1;
  const std::uint32_t lines = fields ? h / 2 : h;
  for (std::uint32_t i = 0; i < p.fieldsPerFrame; ++i) {
    VideoField field;
    field.compressedHeight = field.validHeight = lines;
    field.compressedWidth = field.validWidth = w;
    const bool topFirst = order != FieldOrder::BottomFirst;
    field.videoYStartLine = fields ? ((i == 0) == topFirst ? 0 : 1) : 0;
    p.fields.push_back(field);
  }
  return p;
}

std::vector<std::uint8_t> BuildVideoProperties(const VideoProperties& p) {
  ByteBuilder out;
  out.u32(p.formatToken);
  out.u32(p.standard);
  out.u32(p.refreshRate);
  out.u32(p.horizontalTotal);
  out.u32(p.verticalTotal);
  out.u32(static_cast<std::uint32_t>(p.aspectX) << 16 | p.aspectY);
  out.u32(p.width);
  out.u32(p.height);
  // The count is taken from the list, not from fieldsPerFrame, so it matches the descriptions that
  // follow.
  out.u32(static_cast<std::uint32_t>(p.fields.size()));
  for (const VideoField& f : p.fields) {
    for (std::uint32_t v : {f.compressedHeight, f.compressedWidth, f.validHeight, f.validWidth,
                            f.validX, f.validY, f.videoXOffset, f.videoYStartLine}) {
      out.u32(v);
    }
  }
  return out.bytes;
}

bool ParseVideoProperties(const std::vector<std::uint8_t>& chunk, VideoProperties& p) {
  if (chunk.size() < kVideoPropertiesFixedBytes) return false;
  const std::uint8_t* b = chunk.data();
  p = VideoProperties();
  p.formatToken = Get32(b);
  p.standard = Get32(b + 4);
  p.refreshRate = Get32(b + 8);
  p.horizontalTotal = Get32(b + 12);
  p.verticalTotal = Get32(b + 16);
  const std::uint32_t aspect = Get32(b + 20);
  p.aspectX = static_cast<std::uint16_t>(aspect >> 16);
  p.aspectY = static_cast<std::uint16_t>(aspect);
  p.width = Get32(b + 24);
  p.height = Get32(b + 28);
  p.fieldsPerFrame = Get32(b + 32);
  const std::size_t room = (chunk.size() - kVideoPropertiesFixedBytes) / kVideoFieldBytes;
  // The stated count is capped by what the chunk has room for and by two; fieldsPerFrame itself
  // keeps the stated value.
  const std::size_t kept = std::min<std::size_t>({p.fieldsPerFrame, room, 2});
  for (std::size_t i = 0; i < kept; ++i) {
    const std::uint8_t* f = b + kVideoPropertiesFixedBytes + i * kVideoFieldBytes;
    VideoField field;
    field.compressedHeight = Get32(f);
    field.compressedWidth = Get32(f + 4);
    field.validHeight = Get32(f + 8);
    field.validWidth = Get32(f + 12);
    field.validX = Get32(f + 16);
    field.validY = Get32(f + 20);
    field.videoXOffset = Get32(f + 24);
    field.videoYStartLine = Get32(f + 28);
    p.fields.push_back(field);
  }
  return true;
}

bool PixelAspectOf(const VideoProperties& p, int width, int height, std::uint32_t& n,
                   std::uint32_t& d) {
  if (p.aspectX == 0 || p.aspectY == 0 || width <= 0 || height <= 0) return false;
  // Pixel aspect = display aspect / (width / height).
  std::uint64_t num = std::uint64_t{p.aspectX} * static_cast<std::uint64_t>(height);
  std::uint64_t den = std::uint64_t{p.aspectY} * static_cast<std::uint64_t>(width);
  // For example, 4:3 at 720x576 is 2304:2160, so the pixels are 16:15.
  const std::uint64_t g = std::gcd(num, den);
  n = static_cast<std::uint32_t>(num / g);
  d = static_cast<std::uint32_t>(den / g);
  return true;
}

FieldOrder FieldOrderOf(const VideoProperties& p) {
  // Two fields must be both stated and present, so a chunk cut before its second description
  // counts as progressive.
  if (p.fieldsPerFrame != 2 || p.fields.size() != 2) return FieldOrder::Progressive;
  const std::uint32_t first = p.fields[0].videoYStartLine;
  const std::uint32_t second = p.fields[1].videoYStartLine;
  if (first < second) return FieldOrder::TopFirst;
  if (first > second) return FieldOrder::BottomFirst;
  return FieldOrder::Unknown;
}

}  // namespace vintrels::cli
