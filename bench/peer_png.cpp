// libpng with zlib at level 1 and one fixed row filter (or libpng's own choice per row).
// The bytes go in as they are: B, G, R is coded as if it were R, G, B (the filters work per
// byte, so the order changes nothing), rows in memory order. A YUY2 frame is an 8-bit
// grey-and-alpha picture: Y in grey, the chroma byte in alpha (this codes the corpus smaller
// than an RGBA picture of half the width, one pixel per Y0 U Y1 V group).
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/peers.h"

namespace vintrels::bench {
namespace {

struct Sink {
  std::uint8_t* data;
  std::size_t capacity;
  std::size_t size;
};

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (count > sink->capacity - sink->size) png_error(png, "coded frame exceeds its buffer");
  std::memcpy(sink->data + sink->size, data, count);
  sink->size += count;
}

void FlushSink(png_structp) {}

void ReadFromSource(png_structp png, png_bytep data, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->size - source->position) png_error(png, "coded frame ends early");
  std::memcpy(data, source->data + source->position, count);
  source->position += count;
}

// Quiet: a failure shows as a failed round trip in the table.
void IgnoreWarning(png_structp, png_const_charp) {}

struct Picture {
  png_uint_32 width;
  png_uint_32 height;
  int colorType;
  std::size_t rowBytes;
};

Picture PictureOf(const FrameShape& shape) {
  const auto w = static_cast<png_uint_32>(shape.width);
  const auto h = static_cast<png_uint_32>(shape.height);
  switch (shape.layout) {
    case Layout::Yuy2: return {w, h, PNG_COLOR_TYPE_GRAY_ALPHA, std::size_t{w} * 2};
    case Layout::Rgb24: return {w, h, PNG_COLOR_TYPE_RGB, std::size_t{w} * 3};
    case Layout::Rgba: break;
  }
  return {w, h, PNG_COLOR_TYPE_RGBA, std::size_t{w} * 4};
}

class Png final : public Peer {
 public:
  Png(int filters, std::string name) : filters_(filters), name_(std::move(name)) {}

  const char* name() const override { return name_.c_str(); }
  bool Accepts(Layout) const override { return true; }
  std::size_t Bound(const FrameShape& shape, std::size_t rawSize) const override {
    // Stored deflate blocks at worst, a filter byte per row, the chunks around them.
    return rawSize + rawSize / 1000 + static_cast<std::size_t>(shape.height) + 65536;
  }

  // No object with a destructor lives in these two: libpng reports errors by longjmp.
  std::size_t Encode(const FrameShape& shape, const std::uint8_t* raw, std::size_t rawSize,
                     std::uint8_t* coded, std::size_t capacity) override {
    const Picture picture = PictureOf(shape);
    if (picture.rowBytes * picture.height != rawSize) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                              IgnoreWarning);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    Sink sink{coded, capacity, 0};
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return 0;
    }
    png_set_write_fn(png, &sink, WriteToSink, FlushSink);
    png_set_IHDR(png, info, picture.width, picture.height, 8, picture.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters_);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < picture.height; ++y) {
      png_write_row(png, raw + y * picture.rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return sink.size;
  }

  bool Decode(const FrameShape& shape, const std::uint8_t* coded, std::size_t codedSize,
              std::uint8_t* out, std::size_t outSize) override {
    const Picture picture = PictureOf(shape);
    if (picture.rowBytes * picture.height != outSize) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             IgnoreWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    Source source{coded, codedSize, 0};
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    png_set_read_fn(png, &source, ReadFromSource);
    png_read_info(png, info);
    const bool same = png_get_image_width(png, info) == picture.width &&
                      png_get_image_height(png, info) == picture.height &&
                      png_get_bit_depth(png, info) == 8 &&
                      png_get_color_type(png, info) == picture.colorType &&
                      png_get_rowbytes(png, info) == picture.rowBytes;
    if (same) {
      for (png_uint_32 y = 0; y < picture.height; ++y) {
        png_read_row(png, out + y * picture.rowBytes, nullptr);
      }
      png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return same;
  }

 private:
  int filters_;
  std::string name_;
};

}  // namespace

bool AddPng(Peers& peers, const char* filter) {
  static const struct {
    const char* name;
    int mask;
  } kFilters[] = {
      {"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
      {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS},
  };
  for (const auto& f : kFilters) {
    if (std::strcmp(f.name, filter) == 0) {
      peers.push_back(std::make_unique<Png>(f.mask, std::string("libpng -1, ") + f.name));
      return true;
    }
  }
  return false;
}

const char* PngVersion() {
  static char text[64];
  std::snprintf(text, sizeof text, "%s (zlib %s)", png_get_libpng_ver(nullptr), zlibVersion());
  return text;
}

}  // namespace vintrels::bench
