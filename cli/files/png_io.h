// PNG pictures and picture sequences. Pictures of 8 bits a sample or fewer are read as 8-bit
// RGB or RGBA: grey, grey with alpha and palette pictures expanded exactly, transparency
// (tRNS) as alpha; 16-bit pictures are refused. Pictures are written as 8-bit RGB or RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/base/status.h"

namespace vintrels::cli {

// False when the tool was built without libpng; every call below then fails with a message.
bool PngSupported();

struct PngImage {
  int width = 0;
  int height = 0;
  bool alpha = false;
  std::vector<std::uint8_t> pixels;  // top line first, packed, B G R (A) per pixel
};

Status ReadPng(const std::string& path, PngImage& image);
// The same checks, but only the size and kind are read: `pixels` stays empty.
Status ReadPngHeader(const std::string& path, PngImage& image);
// `pixels` as in PngImage. `level` is the zlib level (0 to 9).
Status WritePng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                bool alpha, int level = 3);

// A sequence is named by a printf-style pattern with one integer conversion ("f%04d.png") or
// by a folder of .png files, taken in natural order (f2 before f10).
bool IsPngPattern(const std::string& text);
Status CheckPngPattern(const std::string& pattern);
std::string PngPatternName(const std::string& pattern, std::uint64_t index);
// The files of an existing sequence: for a pattern, the run of numbers from the first that
// exists (searched from 0 to 9999).
Status ListPngSequence(const std::string& patternOrFolder, std::vector<std::string>& files);
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace vintrels::cli
