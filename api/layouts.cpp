#include "api/layouts.h"

#include <cstring>

#include "decode/kernel_set.h"
#include "encode/kernel_set.h"
#include "vintrels/vintrels.h"

namespace vintrels::api {
namespace {

constexpr Layout kLayouts[] = {
    {VINTRELS_LAYOUT_YUY2, KIND_YUY2, false},   {VINTRELS_LAYOUT_UYVY, KIND_UYVY, false},
    {VINTRELS_LAYOUT_BGR24, KIND_RGB24, false}, {VINTRELS_LAYOUT_BGRA, KIND_RGB32, false},
    {VINTRELS_LAYOUT_RGB24, KIND_RGB24, true},  {VINTRELS_LAYOUT_RGBA, KIND_RGB32, true},
};

}  // namespace

const Layout* FindLayout(int code) {
  for (const Layout& layout : kLayouts) {
    if (layout.code == code) return &layout;
  }
  return nullptr;
}

BITMAPINFOHEADER BitmapHeader(FormatKind kind, std::int32_t width, std::int32_t height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(8 * PixelBytes(kind));
  header.biCompression = kind == KIND_YUY2 ? FOURCC_YUY2 : kind == KIND_UYVY ? FOURCC_UYVY : BI_RGB;
  header.biSizeImage = static_cast<DWORD>(Geometry(kind, width, height).hostBytes());
  return header;
}

std::uint64_t LayoutFrameBytes(const Layout& layout, std::int32_t width, std::int32_t height) {
  const FrameGeometry geometry = Geometry(layout.bitmapKind, width, height);
  return layout.converted ? geometry.packedBytes() : geometry.hostBytes();
}

void PackedRgbToBitmap(const std::uint8_t* packed, std::uint8_t* bitmap, std::uint64_t width,
                       std::uint64_t height, int channels) {
  const std::uint64_t line = width * static_cast<std::uint64_t>(channels);
  const std::uint64_t row = (line + 3) & ~std::uint64_t{3};
  if (row == line) {
    // Unpadded rows are the stream's lines: the vector turn-over of the gradient predictor
    // with no prediction.
    const EncodeKernelSet& kernels = SelectedEncodeKernels();
    (channels == 3 ? kernels.predictGradientTopDownRgb24 : kernels.predictGradientTopDownRgba)(
        packed, bitmap, static_cast<std::size_t>(line), static_cast<std::size_t>(height), 0, 0,
        static_cast<std::size_t>(height));
    return;
  }
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* from = packed + y * line;
    std::uint8_t* to = bitmap + (height - 1 - y) * row;
    for (std::uint64_t x = 0; x < line; x += static_cast<std::uint64_t>(channels)) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
      if (channels == 4) to[x + 3] = from[x + 3];
    }
    std::memset(to + line, 0, row - line);
  }
}

void BitmapToPackedRgb(const std::uint8_t* bitmap, std::uint8_t* packed, std::uint64_t width,
                       std::uint64_t height, int channels, bool opaque) {
  const std::uint64_t line = width * static_cast<std::uint64_t>(channels);
  const std::uint64_t row = (line + 3) & ~std::uint64_t{3};
  if (row == line && (channels == 3 || !opaque)) {
    // The vector turn-over of the gradient restore with no restore; it reads the bitmap only.
    const DecodeKernelSet& kernels = SelectedDecodeKernels();
    (channels == 3 ? kernels.restoreGradientTopDownRgb24 : kernels.restoreGradientTopDownRgba)(
        const_cast<std::uint8_t*>(bitmap), packed, static_cast<std::size_t>(line),
        static_cast<std::size_t>(height), 0, 0, static_cast<std::size_t>(height));
    return;
  }
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* from = bitmap + (height - 1 - y) * row;
    std::uint8_t* to = packed + y * line;
    for (std::uint64_t x = 0; x < line; x += static_cast<std::uint64_t>(channels)) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
      if (channels == 4) to[x + 3] = opaque ? 255 : from[x + 3];
    }
  }
}

void Yuy2ToUyvyInPlace(std::uint8_t* frame, std::uint64_t bytes) {
  for (std::uint64_t i = 0; i + 1 < bytes; i += 2) {
    const std::uint8_t y = frame[i];
    frame[i] = frame[i + 1];
    frame[i + 1] = y;
  }
}

}  // namespace vintrels::api
