/*
 * Checks how numbered PNG names are formed, checked and sorted, and how PNG pictures are written,
 * read and listed. The name tests are compiled in every build; the rest needs VINTRELS_HAVE_PNG,
 * as it calls libpng itself. Pictures go through WritePng and back where the tool can write them;
 * grey, palette, interlaced, 16-bit and falsely sized ones are made with libpng directly, so
 * ReadPng meets input that WritePng is not asked for here. Tests that touch files work in a
 * TempDir of their own, and loops reuse one file name, so each case must write its file before
 * reading it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/files/png_io.h"
#include "cli/support/test_support.h"

#if defined(VINTRELS_HAVE_PNG)
#include <png.h>
#endif

namespace vintrels::cli {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

TEST(PngPattern, NamesAndChecks) {
  EXPECT_EQ(PngPatternName("f%04d.png", 7), "f0007.png");
  EXPECT_EQ(PngPatternName("f%d.png", 12345), "f12345.png");
  // "%%" gives a plain percent sign, and "%3u" pads 5 with spaces to three places, hence the two
  // blanks in the name.
  EXPECT_EQ(PngPatternName("a%%b%3u.png", 5), "a%b  5.png");
  EXPECT_TRUE(CheckPngPattern("dir/x_%06i.png").ok());
  // A pattern needs exactly one integer conversion: these have a string, two numbers, a lone "%"
  // at the end, no number at all ("%%" is only a literal), and a width of 99.
  for (const char* bad : {"f%s.png", "f%d%d.png", "f.png%", "f%%.png", "f%99d.png"}) {
    EXPECT_FALSE(CheckPngPattern(bad).ok()) << bad;
  }
  EXPECT_TRUE(IsPngPattern("f%d.png"));
  EXPECT_FALSE(IsPngPattern("frames/"));
}

TEST(PngPattern, NaturalOrder) {
  std::vector<std::string> names = {"f10.png", "f2.png", "f1.png", "a.png", "f02.png", "f1b.png"};
  std::sort(names.begin(), names.end(), NaturalLess);
  // Runs of digits compare by value, so 2 comes before 10. Equal values are settled by length,
  // "f2" ahead of "f02", and "f1.png" precedes "f1b.png" because '.' sorts below 'b'.
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "f1.png", "f1b.png", "f2.png", "f02.png",
                                             "f10.png"}));
}

#if defined(VINTRELS_HAVE_PNG)

TEST(Png, RoundTripsRgbAndRgba) {
  TempDir dir;
  // Most widths give rows that are no multiple of four bytes, such as 7 * 3 = 21, so row padding
  // slipping into the pixels would show.
  struct Case {
    int width, height;
    bool alpha;
  } cases[] = {{1, 1, false}, {7, 3, false}, {5, 9, true}, {64, 2, true}};
  for (const Case& c : cases) {
    Bytes pixels = RandomBytes(static_cast<std::size_t>(c.width) * c.height * (c.alpha ? 4 : 3),
                               static_cast<std::uint32_t>(c.width));
    std::string path = dir.File("p.png");
    ASSERT_TRUE(WritePng(path, pixels.data(), c.width, c.height, c.alpha).ok());
    PngImage image;
    Status status = ReadPng(path, image);
    ASSERT_TRUE(status.ok()) << status.error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.alpha, c.alpha);
    // This proves that writer and reader agree on the channel order. Which order it is, B G R (A),
    // is pinned by the expected bytes of ExpandsGreyAndPalettePicturesExactly.
    EXPECT_EQ(image.pixels, pixels);
  }
}

// Writes a picture of another kind with libpng directly.
void WriteOtherPng(const std::string& path, int depth, int colour, bool interlaced = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  const int w = 4, h = 3;
  png_set_IHDR(png, info, w, h, depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  // The palette has to be set before png_write_info, which writes the chunks that stand ahead of
  // the image data.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  int channels = colour == PNG_COLOR_TYPE_RGB          ? 3
                 : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                       : 1;
  // One row of bytes that are all 1 serves for every line. A 16-bit sample takes two of them: RGBA
  // at depth 16 needs 4 * 4 * 2 = 32 bytes, RGB at depth 8 only 12.
  Bytes row(static_cast<std::size_t>(w) * channels * (depth == 16 ? 2 : 1), 1);
  // For Adam7 libpng asks for seven passes. Each pass is handed all the rows, and libpng picks the
  // pixels that belong to it.
  int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST(Png, ReadsInterlacedPictures) {
  TempDir dir;
  WriteOtherPng(dir.File("i.png"), 8, PNG_COLOR_TYPE_RGB, true);
  PngImage image;
  Status status = ReadPng(dir.File("i.png"), image);
  ASSERT_TRUE(status.ok()) << status.error;
  // 4 x 3 pixels of 3 bytes make 36; a pixel that some pass left at zero would break the match.
  EXPECT_EQ(image.pixels, Bytes(36, 1));
}

TEST(Png, RefusesSixteenBitPicturesClearly) {
  TempDir dir;
  struct Case {
    int depth, colour;
    // These are the four colour types for which PNG allows 16 bits; palette indices stop at 8.
    const char* message;
  } cases[] = {{16, PNG_COLOR_TYPE_RGB, "16-bit RGB"},
               {16, PNG_COLOR_TYPE_RGB_ALPHA, "16-bit RGBA"},
               {16, PNG_COLOR_TYPE_GRAY, "16-bit grey"},
               {16, PNG_COLOR_TYPE_GRAY_ALPHA, "16-bit grey with alpha"}};
  for (const Case& c : cases) {
    WriteOtherPng(dir.File("o.png"), c.depth, c.colour);
    PngImage image;
    Status status = ReadPng(dir.File("o.png"), image);
    ASSERT_FALSE(status.ok()) << c.message;
    EXPECT_NE(status.error.find(c.message), std::string::npos) << status.error;
    EXPECT_NE(status.error.find("convert it to 8 bits first"), std::string::npos)
        << status.error;
  }
}

// A picture of any kind, written with libpng: `samples` holds each row's samples (one byte
// each, of `depth` bits), packed here as the file stores them.
struct PngPicture {
  int colour;
  int depth;
  int width;
  int height;
  // Holds the rows one after another without padding. The size must be a multiple of height, which
  // must not be zero, since WritePicture divides by it to find the row length.
  Bytes samples;
  std::vector<png_color> palette = {};
  Bytes paletteAlpha = {};             // tRNS of a palette picture
  std::vector<int> transparent = {};  // tRNS of a grey (1 value) or RGB (3 values) picture
};

// Returns void because ASSERT_NE can only be used in such a function. The steps keep libpng's
// order: header, palette and transparency, png_write_info, then packing and rows.
void WritePicture(const std::string& path, const PngPicture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, picture.depth, picture.colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty()) {
    png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
  }
  // The list may be shorter than the palette: PaletteWithAlpha gives two alphas for three colours.
  if (!picture.paletteAlpha.empty()) {
    png_set_tRNS(png, info, picture.paletteAlpha.data(),
                 static_cast<int>(picture.paletteAlpha.size()), nullptr);
  }
  if (!picture.transparent.empty()) {
    png_color_16 colour{};
    // A grey picture uses only the gray member and an RGB one only red, green and blue, so setting
    // gray in both cases does no harm.
    colour.gray = static_cast<png_uint_16>(picture.transparent[0]);
    if (picture.transparent.size() == 3) {
      colour.red = static_cast<png_uint_16>(picture.transparent[0]);
      colour.green = static_cast<png_uint_16>(picture.transparent[1]);
      colour.blue = static_cast<png_uint_16>(picture.transparent[2]);
    }
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  // Lets libpng pack samples given one per byte: the Grey4 row {3, 15} is stored as the single
  // byte 0x3F.
  if (picture.depth < 8) png_set_packing(png);
  // Counts samples, not pixels, so channels need no separate handling: GreyAlpha has 4 for its two
  // pixels, and Palette2 has 4 / 2 = 2 per row.
  const std::size_t rowSamples = picture.samples.size() / static_cast<std::size_t>(picture.height);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.samples.data() + static_cast<std::size_t>(y) * rowSamples);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Grey, grey with alpha and palette pictures come in as the 8-bit RGB or RGBA they stand for,
// sample for sample; transparency (tRNS) as alpha.
TEST(Png, ExpandsGreyAndPalettePicturesExactly) {
  TempDir dir;
  struct Case {
    const char* name;
    PngPicture picture;
    bool alpha;
    Bytes expected;  // B G R (A) per pixel
  };
  const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 1}};
  // Palette8 shows the whole path: index 2 picks R G B {0, 255, 1}, which is expected as 1, 255,
  // 0. In GreyTransparentValue only the sample equal to 6 gets alpha 0, and it keeps its grey.
  const Case cases[] = {
      {"Grey8", {PNG_COLOR_TYPE_GRAY, 8, 3, 1, {0, 128, 255}}, false,
       {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      // Fewer bits spread over the 8: 1 bit 0 and 255, 4 bits 17 apart.
      {"Grey1", {PNG_COLOR_TYPE_GRAY, 1, 2, 1, {0, 1}}, false, {0, 0, 0, 255, 255, 255}},
      {"Grey4", {PNG_COLOR_TYPE_GRAY, 4, 2, 1, {3, 15}}, false, {51, 51, 51, 255, 255, 255}},
      {"GreyAlpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 1, {7, 200, 90, 0}}, true,
       {7, 7, 7, 200, 90, 90, 90, 0}},
      {"GreyTransparentValue", {PNG_COLOR_TYPE_GRAY, 8, 2, 1, {5, 6}, {}, {}, {6}}, true,
       {5, 5, 5, 255, 6, 6, 6, 0}},
      {"Palette8", {PNG_COLOR_TYPE_PALETTE, 8, 3, 1, {2, 0, 1}, palette}, false,
       {1, 255, 0, 30, 20, 10, 50, 100, 200}},
      {"Palette2", {PNG_COLOR_TYPE_PALETTE, 2, 2, 2, {1, 2, 0, 1}, palette}, false,
       {50, 100, 200, 1, 255, 0, 30, 20, 10, 50, 100, 200}},
      // Entries past the tRNS list are opaque.
      {"PaletteWithAlpha", {PNG_COLOR_TYPE_PALETTE, 8, 3, 1, {0, 1, 2}, palette, {0, 128}},
       true, {30, 20, 10, 0, 50, 100, 200, 128, 1, 255, 0, 255}},
      {"RgbTransparentColour",
       {PNG_COLOR_TYPE_RGB, 8, 2, 1, {1, 2, 3, 4, 5, 6}, {}, {}, {4, 5, 6}}, true,
       {3, 2, 1, 255, 6, 5, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePicture(dir.File("p.png"), c.picture);
    PngImage image;
    Status status = ReadPng(dir.File("p.png"), image);
    ASSERT_TRUE(status.ok()) << status.error;
    EXPECT_EQ(image.width, c.picture.width);
    EXPECT_EQ(image.height, c.picture.height);
    EXPECT_EQ(image.alpha, c.alpha);
    EXPECT_EQ(image.pixels, c.expected);
  }
}

TEST(Png, RefusesDamagedFiles) {
  TempDir dir;
  WriteFileText(dir.File("t.png"), "not a picture at all");
  PngImage image;
  Status status = ReadPng(dir.File("t.png"), image);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("not a PNG"), std::string::npos) << status.error;

  Bytes pixels = RandomBytes(30 * 20 * 3, 3);
  ASSERT_TRUE(WritePng(dir.File("c.png"), pixels.data(), 30, 20, false).ok());
  Bytes file = testing::ReadFileBytes(dir.File("c.png"));
  // The signature and IHDR chunk take 8 + 25 = 33 bytes, so 12 ends inside IHDR and 40 inside the
  // next chunk's type. IEND is 12 bytes long; cutting 13 also takes the last byte of the chunk
  // before it.
  for (std::size_t cut : {std::size_t{12}, std::size_t{40}, file.size() / 2, file.size() - 13}) {
    testing::WriteFileBytes(dir.File("cut.png"), Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
    PngImage cutImage;
    EXPECT_FALSE(ReadPng(dir.File("cut.png"), cutImage).ok()) << cut;
  }
}

// A header that claims far more pixels than the file holds is refused before the pixels are
// allocated (a 68-byte file claiming 30000x30000 RGBA used to allocate 3.6 GB).
TEST(Png, RefusesPicturesLargerThanTheirFileCanHold) {
  TempDir dir;
  const struct {
    png_uint_32 width, height;
    int colour;
  } kClaims[] = {{30000, 30000, PNG_COLOR_TYPE_RGB_ALPHA}, {4000, 3000, PNG_COLOR_TYPE_RGB},
                 {20000, 20000, PNG_COLOR_TYPE_RGB}};
  for (const auto& claim : kClaims) {
    std::FILE* file = std::fopen(dir.File("claim.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, claim.width, claim.height, 8, claim.colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Ten zero bytes of image data, deflated: far less than the header claims.
    static const png_byte kData[] = {0x78, 0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00,
                                     0x0a, 0x00, 0x01};
    // png_write_chunk adds length, type and checksum but does not compare the data with the
    // header. The file comes to 33 + (12 + 11) + 12 = 68 bytes.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), kData, sizeof kData);
    // Written by hand because png_write_end raises an error when no rows have gone through libpng.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    PngImage image;
    Status status = ReadPng(dir.File("claim.png"), image);
    ASSERT_FALSE(status.ok()) << claim.width;
    // The wording shows that the refusal comes from the size check, not from image data running
    // out later.
    EXPECT_NE(status.error.find("claims"), std::string::npos) << status.error;
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST(PngSequence, ListsPatternsFromTheirFirstNumberAndFoldersInNaturalOrder) {
  TempDir dir;
  Bytes pixel = {1, 2, 3};
  // Number 6 is left out on purpose: the pattern starts at 3 and stops at the gap, while the
  // folder listing still takes 7.
  for (int i : {3, 4, 5, 7}) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.png", i);
    ASSERT_TRUE(WritePng(dir.File(name), pixel.data(), 1, 1, false).ok());
  }
  std::vector<std::string> files;
  ASSERT_TRUE(ListPngSequence(dir.File("f%03d.png"), files).ok());
  EXPECT_EQ(files, (std::vector<std::string>{dir.File("f003.png"), dir.File("f004.png"),
                                             dir.File("f005.png")}));
  ASSERT_TRUE(ListPngSequence(dir.path, files).ok());
  // Four, not 3 + 4 = 7: the list is replaced at each call, not added to.
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files.back(), dir.File("f007.png"));
  Status status = ListPngSequence(dir.File("g%d.png"), files);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("no picture matches"), std::string::npos);
  TempDir empty;
  status = ListPngSequence(empty.path, files);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("holds no .png"), std::string::npos);
}

#endif

}  // namespace
}  // namespace vintrels::cli
