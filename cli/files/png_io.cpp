/*
 * Reads and writes PNG pictures through libpng as 8-bit BGR or BGRA rows, top line first, and
 * works out the file names of picture sequences. A read runs RunPngRead twice on the same libpng
 * structures: once for the header, then, after the depth and size checks, for the pixels. libpng
 * reports errors by a jump back into RunPngRead or RunPngWrite, while their callers own and free
 * the file, the structures and the buffers. Without libpng the read and write functions only
 * return a failure, but the naming functions still work.
 */
#include "cli/files/png_io.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/files/file_io.h"
#include "cli/files/frames.h"
#include "format/frame_geometry.h"

#if defined(VINTRELS_HAVE_PNG)
#include <png.h>
#endif

namespace vintrels::cli {
namespace fs = std::filesystem;

namespace {

// A pattern cut at its number, with each "%%" already reduced to "%". "shot%04d.png" gives "shot",
// ".png", width 4 and zeroPad; a width of 0 means no padding.
struct PatternParts {
  std::string prefix;
  std::string suffix;
  int width = 0;
  bool zeroPad = false;
};

// One %d, %i or %u with an optional 0 flag and width; "%%" stands for itself.
bool SplitPattern(const std::string& pattern, PatternParts& parts) {
  bool found = false;
  std::string* side = &parts.prefix;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%') {
      side->push_back(c);
      continue;
    }
    // Tested before `found`, so a literal percent sign may also follow the number.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      side->push_back('%');
      ++i;
      continue;
    }
    if (found) return false;
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      parts.zeroPad = true;
      ++j;
    }
    int width = 0;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
      width = width * 10 + (pattern[j] - '0');
      // Twenty digits hold the largest 64-bit index, so no wider field is needed. Stopping inside
      // the loop also keeps a long run of digits from overflowing `width`.
      if (width > 20) return false;
      ++j;
    }
    if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u')) {
      return false;
    }
    parts.width = width;
    found = true;
    side = &parts.suffix;
    // Leaves i on the conversion letter; the loop's own ++i then steps past it into the suffix.
    i = j;
  }
  return found;
}

#if defined(VINTRELS_HAVE_PNG)

constexpr char kAccepted[] =
    "only 8-bit pictures (and grey or palette pictures of fewer bits) are taken; convert it to "
    "8 bits first (e.g. magick IN.png -depth 8 OUT.png)";

struct PngErrorState {
  std::jmp_buf jump;
  char message[256];
};

// libpng requires that an error handler does not return, hence the jump. Its target is valid only
// while the function that called setjmp is still running, so libpng calls that can fail belong
// inside RunPngRead or RunPngWrite. The text is copied first because it may lie in a stack frame
// the jump discards.
extern "C" void OnPngError(png_structp png, png_const_charp text) {
  PngErrorState* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "error");
  std::longjmp(state->jump, 1);
}

// An empty handler keeps warnings off standard error, where libpng's default handler prints them.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Only plain data lives across the jumps below: the caller owns every buffer.
struct ReadJob {
  std::FILE* file;
  PngErrorState error;
  png_uint_32 width, height;
  int depth, colour, interlace;
  bool transparency;       // a tRNS chunk: one colour (or palette entries) transparent
  std::size_t storedRow;  // bytes of a row as the file stores it, before expansion
  bool headerOnly;
  std::uint8_t* pixels;  // set between the two calls
};

// Must agree with the expansion in RunPngRead: the answer decides between 3 and 4 bytes a pixel in
// ReadPngPixels, and libpng writes rows of the expanded size whatever was allocated.
bool HasAlpha(const ReadJob& job) {
  return (job.colour & PNG_COLOR_MASK_ALPHA) != 0 || job.transparency;
}

bool RunPngRead(ReadJob& job, png_structp png, png_infop info, std::uint8_t** rows) {
  // Set anew on each call, because the target of the header call died when that call returned.
  // After a jump, control comes back here and the function returns false with the reason in
  // job.error.message; the caller then destroys the structures.
  if (setjmp(job.error.jump)) return false;
  if (job.headerOnly) {
    png_init_io(png, job.file);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_get_IHDR(png, info, &job.width, &job.height, &job.depth, &job.colour, &job.interlace,
                 nullptr, nullptr);
    job.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    job.storedRow = png_get_rowbytes(png, info);
    return true;
  }
  // Grey, grey with alpha and palette pictures are expanded to the 8-bit RGB or RGBA they
  // stand for: every sample is kept exactly (grey g is R = G = B = g), and transparency
  // becomes an alpha channel.
  if (job.colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((job.colour & PNG_COLOR_MASK_COLOR) == 0) {
    if (job.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (job.transparency) png_set_tRNS_to_alpha(png);
  png_set_bgr(png);
  if (job.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Makes the transformations requested above take effect, so it has to come after the last of
  // them and before the first row is read.
  png_read_update_info(png, info);
  png_read_image(png, rows);
  // Reads on to the closing chunk, so a file cut off after its pixels is reported as damaged too.
  png_read_end(png, nullptr);
  return true;
}

struct WriteJob {
  std::FILE* file;
  PngErrorState error;
};

bool RunPngWrite(WriteJob& job, png_structp png, png_infop info, int width, int height,
                 bool alpha, int level, std::uint8_t** rows) {
  if (setjmp(job.error.jump)) return false;
  png_init_io(png, job.file);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The caller's rows are BGR or BGRA while the file stores RGB or RGBA; libpng swaps the bytes as
  // it writes.
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// libpng's words for a failed allocation ("Out of Memory", "Insufficient memory ...").
bool LibraryOutOfMemory(const char* message) {
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("memory") != std::string::npos;
}

const char* ColourName(int colour) {
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY: return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "grey with alpha";
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
  }
  return "unknown";
}

#endif

}  // namespace

#if defined(VINTRELS_HAVE_PNG)

bool PngSupported() { return true; }

namespace {

// Deflate codes at most 1032 bytes in one, so a picture larger than its file allows by that
// ratio (each row also carries its filter byte) is damaged or crafted: refused before its
// pixels are allocated. The codec's own frame limit applies too.
bool PictureFitsItsFile(const ReadJob& job, std::FILE* file) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(job.width) * job.height;
  if (job.width == 0 || job.height == 0 || pixels > kMaxFramePixels) return false;
  // An RGB picture of 1000x1000 has a storedRow of 3000, so raw is 3001 * 1000 = 3001000 bytes,
  // and a file under 2908 bytes cannot hold it. The widening comes before the product, which could
  // pass 32 bits.
  const std::uint64_t raw = (static_cast<std::uint64_t>(job.storedRow) + 1) * job.height;
  // libpng has read the header and goes on from this position for the pixels, so it is restored
  // once the size is known.
  const long at = std::ftell(file);
  if (std::fseek(file, 0, SEEK_END) != 0) return true;  // not seekable: nothing to compare
  const long size = std::ftell(file);
  std::fseek(file, at, SEEK_SET);
  if (size < 0) return true;
  constexpr std::uint64_t kDeflateMostPerByte = 1032;
  return raw <= static_cast<std::uint64_t>(size) * kDeflateMostPerByte;
}

}  // namespace

namespace {

// The pixels of a picture whose header `job` has read, into image.pixels (its size and kind
// set).
Status ReadPngPixels(const std::string& path, ReadJob& job, png_structp png, png_infop info,
                     PngImage& image) {
  const std::size_t row = static_cast<std::size_t>(image.width) * (image.alpha ? 4 : 3);
  std::vector<std::uint8_t*> rows;
  try {
    image.pixels.assign(row * static_cast<std::size_t>(image.height), 0);
    rows.resize(static_cast<std::size_t>(image.height));
  } catch (const std::bad_alloc&) {
    // libpng's structures are freed by the caller, not skipped by a throw.
    image.pixels = std::vector<std::uint8_t>();
    return OutOfMemory();
  }
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = image.pixels.data() + r * row;
  // Sends the second call past the header branch. It continues with the same structures and file
  // position, so the header is not read again.
  job.headerOnly = false;
  if (RunPngRead(job, png, info, rows.data())) return Status::Ok();
  return LibraryOutOfMemory(job.error.message)
             ? OutOfMemory()
             : Failf("%s is a damaged PNG picture: %s", path.c_str(), job.error.message);
}

// The whole picture, or with `headerOnly` its size and kind (image.pixels left empty).
Status ReadPngPicture(const std::string& path, PngImage& image, bool headerOnly) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Failf("cannot open %s: %s", path.c_str(), std::strerror(errno));
  std::uint8_t signature[8] = {};
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return Failf("%s is not a PNG picture", path.c_str());
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return Fail("out of memory reading a PNG picture");
  }
  ReadJob job{};
  job.file = file;
  job.headerOnly = true;
  // libpng keeps the pointer to job.error, so `job` must stay in place until the structures are
  // destroyed. The handler has to be installed before the first RunPngRead.
  png_set_error_fn(png, &job.error, OnPngError, OnPngWarning);
  // The signature was consumed above to give other files a message of their own. Without this call
  // libpng would look for it again in the bytes that follow and refuse the picture.
  png_set_sig_bytes(png, 8);
  Status status = Status::Ok();
  if (!RunPngRead(job, png, info, nullptr)) {
    status = Failf("%s is not a readable PNG picture: %s", path.c_str(), job.error.message);
  } else if (job.depth > 8) {
    status = Failf("%s is %s %d-bit %s picture; %s", path.c_str(), ArticleFor(job.depth),
                   job.depth, ColourName(job.colour), kAccepted);
  } else if (!PictureFitsItsFile(job, file)) {
    status = Failf("%s claims %ux%u pixels: more than the codec codes, or than a file of its "
                   "size can hold",
                   path.c_str(), static_cast<unsigned>(job.width),
                   static_cast<unsigned>(job.height));
  } else if (headerOnly) {
    image.width = static_cast<int>(job.width);
    image.height = static_cast<int>(job.height);
    image.alpha = HasAlpha(job);
  } else {
    image.width = static_cast<int>(job.width);
    image.height = static_cast<int>(job.height);
    image.alpha = HasAlpha(job);
    status = ReadPngPixels(path, job, png, info, image);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return status;
}

}  // namespace

Status ReadPng(const std::string& path, PngImage& image) {
  return ReadPngPicture(path, image, false);
}

Status ReadPngHeader(const std::string& path, PngImage& image) {
  return ReadPngPicture(path, image, true);
}

Status WritePng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                bool alpha, int level) {
  // Allocated first: a failure throws before there is a file or a libpng structure to free.
  const std::size_t row = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r] = const_cast<std::uint8_t*>(pixels) + r * row;  // libpng only reads them
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Failf("cannot create %s: %s", path.c_str(), std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return Fail("out of memory writing a PNG picture");
  }
  WriteJob job{};
  job.file = file;
  png_set_error_fn(png, &job.error, OnPngError, OnPngWarning);
  bool written = RunPngWrite(job, png, info, width, height, alpha, level, rows.data());
  // A full disk shows as libpng's "Write Error": the system's reason says more.
  const bool streamFailed = std::ferror(file) != 0;
  // Saved at once, since the clean-up calls below may change errno.
  const int streamError = errno;
  png_destroy_write_struct(&png, &info);
  // fclose writes out what is still buffered, so a full disk may show only here, after libpng has
  // reported success.
  bool closed = std::fclose(file) == 0;
  if (!written) {
    return Failf("cannot write %s: %s", path.c_str(),
                 streamFailed ? std::strerror(streamError) : job.error.message);
  }
  if (!closed) return Failf("cannot write %s: %s", path.c_str(), std::strerror(errno));
  return Status::Ok();
}

#else

bool PngSupported() { return false; }

Status ReadPng(const std::string& path, PngImage&) {
  return Failf("cannot read %s: this build of vintrels has no PNG support", path.c_str());
}

Status ReadPngHeader(const std::string& path, PngImage& image) { return ReadPng(path, image); }

Status WritePng(const std::string& path, const std::uint8_t*, int, int, bool, int) {
  return Failf("cannot write %s: this build of vintrels has no PNG support", path.c_str());
}

#endif

// A single percent sign makes the text a pattern, even as "%%". A folder with one in its name is
// therefore taken for a pattern too, and CheckPngPattern then decides whether it holds a number.
bool IsPngPattern(const std::string& text) { return text.find('%') != std::string::npos; }

Status CheckPngPattern(const std::string& pattern) {
  PatternParts parts;
  if (!SplitPattern(pattern, parts)) {
    return Failf("bad picture pattern \"%s\": it needs exactly one number like %%d or %%04d",
                 pattern.c_str());
  }
  return Status::Ok();
}

// With "a%04d.png", index 7 gives "a0007.png" and 12345 gives "a12345.png": the width is a minimum
// and never cuts digits. Without the 0 flag the padding is spaces. A pattern that does not parse
// comes back unchanged, so check it with CheckPngPattern first.
std::string PngPatternName(const std::string& pattern, std::uint64_t index) {
  PatternParts parts;
  if (!SplitPattern(pattern, parts)) return pattern;
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < parts.width) {
    number.insert(0, static_cast<std::size_t>(parts.width) - number.size(),
                  parts.zeroPad ? '0' : ' ');
  }
  return parts.prefix + number + parts.suffix;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Skips leading zeros but keeps the last digit, so a run such as "000" still compares as
      // "0".
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger number, which puts "pic2" before
      // "pic10". Runs of equal length compare as text, so no number is converted and none can
      // overflow.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      // Equal values still need a fixed order: "a1" comes before "a01", whatever follows the
      // digits.
      if (ei - i != ej - j) return ei - i < ej - j;  // fewer leading zeros first
      i = ei;
      j = ej;
      continue;
    }
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // At least one name is used up here, and the one with nothing left comes first. Equal names give
  // false, as std::sort requires of its comparison.
  return a.size() - i < b.size() - j;
}

Status ListPngSequence(const std::string& patternOrFolder, std::vector<std::string>& files) {
  files.clear();
  std::error_code ec;
  if (IsPngPattern(patternOrFolder)) {
    VINTRELS_TRY(CheckPngPattern(patternOrFolder));
    std::uint64_t first = 0;
    bool found = false;
    // A sequence may start at any number from 0 to 9999; the lowest one that exists is taken. The
    // error_code overload turns a failed lookup into "not there" instead of an exception.
    for (; first < 10000; ++first) {
      if (fs::is_regular_file(PngPatternName(patternOrFolder, first), ec)) {
        found = true;
        break;
      }
    }
    if (!found) return Failf("no picture matches %s", patternOrFolder.c_str());
    // The first gap ends the sequence: with pictures 1, 2 and 4 only 1 and 2 are listed.
    for (std::uint64_t i = first;; ++i) {
      std::string name = PngPatternName(patternOrFolder, i);
      if (!fs::is_regular_file(name, ec)) break;
      files.push_back(name);
    }
    return Status::Ok();
  }
  if (!fs::is_directory(patternOrFolder, ec)) {
    return Failf("%s is neither a picture pattern nor a folder", patternOrFolder.c_str());
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(patternOrFolder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png" && name[0] != '.') names.push_back(name);
  }
  if (ec) return Failf("cannot list %s: %s", patternOrFolder.c_str(), ec.message().c_str());
  if (names.empty()) return Failf("%s holds no .png pictures", patternOrFolder.c_str());
  // A directory is listed in no particular order, so this sort sets the frame order.
  std::sort(names.begin(), names.end(), NaturalLess);
  for (const std::string& name : names) files.push_back((fs::path(patternOrFolder) / name).string());
  return Status::Ok();
}

}  // namespace vintrels::cli
