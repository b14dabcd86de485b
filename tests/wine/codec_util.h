// What the Wine test programs share: the settings file in the Windows folder, bitmap
// headers and frames of every kind, and a compress-then-decompress round through the
// platform's compression manager. Everything here uses the platform's public API only.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace wine_tests {

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kQvnt = mmioFOURCC('Q', 'V', 'N', 'T');
constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kUyvy = mmioFOURCC('U', 'Y', 'V', 'Y');

// ---- Settings file -----------------------------------------------------------------------

inline std::string SettingsPath() {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\vintrels.ini";
}

// The private-profile functions cache the file; flushing makes them see our own writes.
inline void FlushProfileCache() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, "vintrels.ini"); }

inline void RemoveSettings() {
  FlushProfileCache();
  DeleteFileA(SettingsPath().c_str());
  FlushProfileCache();
}

// Replaces the whole file with `text` (CR LF line ends, as an editor on Windows writes it).
inline void WriteSettingsFile(const char* text) {
  FlushProfileCache();
  std::string content;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      content += '\r';
    }
    content += *c;
  }
  const HANDLE file = CreateFileA(SettingsPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  FlushProfileCache();
}

inline std::string ReadSettingsFile() {
  FlushProfileCache();
  std::string content;
  const HANDLE file = CreateFileA(SettingsPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return content;
  }
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    content.append(chunk, got);
  }
  CloseHandle(file);
  return content;
}

inline void SetSetting(const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, "vintrels.ini");
  FlushProfileCache();
}

inline void SetSetting(const char* section, const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SetSetting(section, key, text);
}

// The stored text of a key, or "<none>" when the key is absent.
inline std::string GetSetting(const char* section, const char* key) {
  FlushProfileCache();
  char text[256];
  GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, "vintrels.ini");
  return text;
}

// ---- Formats and frames ------------------------------------------------------------------

enum class Raw { Yuy2, Uyvy, Rgb24, Rgb32 };

inline const char* RawName(Raw kind) {
  switch (kind) {
    case Raw::Yuy2: return "YUY2";
    case Raw::Uyvy: return "UYVY";
    case Raw::Rgb24: return "RGB24";
    case Raw::Rgb32: return "RGB32";
  }
  return "?";
}

inline int BitsOf(Raw kind) {
  switch (kind) {
    case Raw::Yuy2:
    case Raw::Uyvy: return 16;
    case Raw::Rgb24: return 24;
    case Raw::Rgb32: return 32;
  }
  return 0;
}

// Windows bitmaps pad every row to 4 bytes; YUY2 and UYVY rows (2W, W even) need none.
inline int RowBytes(Raw kind, int width) { return ((width * BitsOf(kind) / 8) + 3) & ~3; }

inline BITMAPINFOHEADER RawHeader(Raw kind, int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(BitsOf(kind));
  h.biCompression = kind == Raw::Yuy2 ? kYuy2 : kind == Raw::Uyvy ? kUyvy : BI_RGB;
  h.biSizeImage = static_cast<DWORD>(RowBytes(kind, width) * (height < 0 ? -height : height));
  return h;
}

// A picture with smooth areas, edges and some noise, different for every seed: enough to
// reach every code path of the predictors without being incompressible.
inline Bytes PatternFrame(Raw kind, int width, int height, unsigned seed) {
  Bytes frame(static_cast<std::size_t>(RowBytes(kind, width)) * height, 0);
  std::uint32_t state = 2463534242u ^ (seed * 2654435761u);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const int pixelBytes = BitsOf(kind) / 8;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.data() + static_cast<std::size_t>(y) * RowBytes(kind, width);
    for (int x = 0; x < width * pixelBytes; ++x) {
      const int smooth = (x * 3 + y * 5 + static_cast<int>(seed) * 17) & 0xFF;
      const int edge = ((x / 8 + y / 8) & 1) ? 64 : 0;
      const int noise = static_cast<int>(next() % 9) - 4;
      row[x] = static_cast<std::uint8_t>(smooth + edge + noise);
    }
  }
  return frame;
}

// Every byte random: the frame no predictor helps with.
inline Bytes NoiseFrame(Raw kind, int width, int height, unsigned seed) {
  Bytes frame(static_cast<std::size_t>(RowBytes(kind, width)) * height, 0);
  std::uint32_t state = 88172645u + seed;
  for (auto& b : frame) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return frame;
}

// The same pixels in the other 4:2:2 byte order.
inline Bytes SwapYuvOrder(const Bytes& frame) {
  Bytes out(frame.size());
  for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
    out[i] = frame[i + 1];
    out[i + 1] = frame[i];
    out[i + 2] = frame[i + 3];
    out[i + 3] = frame[i + 2];
  }
  return out;
}

// Compares the pixel bytes of two frames of the same layout, row padding left out.
inline bool SamePixels(const Bytes& a, const Bytes& b, Raw kind, int width, int height,
                       std::size_t* firstDifference = nullptr) {
  const std::size_t row = static_cast<std::size_t>(RowBytes(kind, width));
  const std::size_t used = static_cast<std::size_t>(width) * BitsOf(kind) / 8;
  if (a.size() < row * height || b.size() < row * height) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < used; ++x) {
      if (a[y * row + x] != b[y * row + x]) {
        if (firstDifference != nullptr) {
          *firstDifference = y * row + x;
        }
        return false;
      }
    }
  }
  return true;
}

// A 24-bit frame as 32-bit pixels with a zero fourth byte.
inline Bytes Rgb24To32(const Bytes& frame, int width, int height) {
  Bytes out(static_cast<std::size_t>(width) * height * 4, 0);
  const int row = RowBytes(Raw::Rgb24, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        out[(static_cast<std::size_t>(y) * width + x) * 4 + c] = frame[y * row + x * 3 + c];
      }
    }
  }
  return out;
}

// A header of any size, kept in its own buffer (compressed headers run past 40 bytes).
struct Format {
  Bytes bytes;
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
  const BITMAPINFOHEADER* header() const {
    return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
  }
  std::uint8_t byte(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
};

inline Format FormatOf(const BITMAPINFOHEADER& h) {
  Format f;
  f.bytes.assign(reinterpret_cast<const std::uint8_t*>(&h),
                 reinterpret_cast<const std::uint8_t*>(&h) + sizeof h);
  return f;
}

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xCD;

inline bool GuardIntact(const Bytes& buffer, std::size_t used) {
  for (std::size_t i = used; i < buffer.size(); ++i) {
    if (buffer[i] != kGuardByte) {
      return false;
    }
  }
  return true;
}

inline HIC OpenCodec(UINT mode) { return ICOpen(ICTYPE_VIDEO, kQvnt, mode); }

// One compressed stream: its format as proposed and each frame with its own byte count.
struct Stream {
  Format format;
  std::vector<Bytes> frames;
  bool ok = false;
};

// Compresses `frames` (of `in`) with the format the codec proposes, checking the protocol
// answers along the way. The ICCOMPRESS extras that hosts send (`quality`, `frameSize`,
// a previous frame) must change nothing.
inline Stream CompressStream(HIC hic, const BITMAPINFOHEADER& in, const std::vector<Bytes>& frames,
                             DWORD quality = 0, DWORD frameSize = 0, bool passPrevious = false) {
  Stream stream;
  BITMAPINFOHEADER input = in;
  if (!CHECK(ICCompressQuery(hic, &input, nullptr) == ICERR_OK, "query without output")) {
    return stream;
  }
  const LRESULT size = ICCompressGetFormatSize(hic, &input);
  if (!CHECK(size >= 48 && size < 4096, "format size %ld", static_cast<long>(size))) {
    return stream;
  }
  stream.format.bytes.assign(static_cast<std::size_t>(size), 0);
  if (!CHECK(ICCompressGetFormat(hic, &input, stream.format.header()) == ICERR_OK,
             "get format")) {
    return stream;
  }
  CHECK(ICCompressQuery(hic, &input, stream.format.header()) == ICERR_OK, "query with output");
  const DWORD bound = ICCompressGetSize(hic, &input, stream.format.header());
  CHECK(bound > 0, "get size");
  CHECK_EQ(stream.format.header()->biSizeImage, bound, "proposed biSizeImage is the bound");
  if (!CHECK(ICCompressBegin(hic, &input, stream.format.header()) == ICERR_OK, "begin")) {
    return stream;
  }
  Format working = stream.format;
  LONG frameNumber = 0;
  const Bytes* previous = nullptr;
  for (const Bytes& frame : frames) {
    Bytes out(bound + kGuard, kGuardByte);
    DWORD ckid = 0;
    DWORD flags = 0;
    working.header()->biSizeImage = bound;
    BITMAPINFOHEADER prevHeader = in;
    const DWORD result =
        ICCompress(hic, ICCOMPRESS_KEYFRAME, working.header(), out.data(), &input,
                   const_cast<std::uint8_t*>(frame.data()), &ckid, &flags, frameNumber++,
                   frameSize, quality, passPrevious && previous ? &prevHeader : nullptr,
                   passPrevious && previous ? const_cast<std::uint8_t*>(previous->data())
                                            : nullptr);
    if (!CHECK(result == ICERR_OK, "compress frame %ld: %lu", static_cast<long>(frameNumber),
               static_cast<unsigned long>(result))) {
      ICCompressEnd(hic);
      return stream;
    }
    const DWORD used = working.header()->biSizeImage;
    CHECK(used > 0 && used <= bound && used % 4 == 0, "frame size %lu within %lu, multiple of 4",
          static_cast<unsigned long>(used), static_cast<unsigned long>(bound));
    CHECK(GuardIntact(out, used), "nothing written past the frame");
    CHECK(flags == AVIIF_KEYFRAME, "key frame flag");
    CHECK(ckid == kQvnt, "chunk id");
    out.resize(used);
    stream.frames.push_back(out);
    previous = &frame;
  }
  CHECK(ICCompressEnd(hic) == ICERR_OK, "end");
  stream.ok = true;
  return stream;
}

// Decompresses every frame of `stream` into `out` (a 40-byte raw header); the frames as the
// codec delivers them, or an empty list when the protocol failed.
inline std::vector<Bytes> DecompressStream(HIC hic, const Stream& stream, BITMAPINFOHEADER out) {
  std::vector<Bytes> result;
  Format input = stream.format;
  if (!CHECK(ICDecompressQuery(hic, input.header(), &out) == ICERR_OK, "decompress query")) {
    return result;
  }
  CHECK(ICDecompressExQuery(hic, 0, input.header(), nullptr, 0, 0, out.biWidth, out.biHeight,
                            &out, nullptr, 0, 0, out.biWidth, out.biHeight) == ICERR_OK,
        "extended decompress query");
  if (!CHECK(ICDecompressBegin(hic, input.header(), &out) == ICERR_OK, "decompress begin")) {
    return result;
  }
  for (const Bytes& frame : stream.frames) {
    Format perFrame = stream.format;
    perFrame.header()->biSizeImage = static_cast<DWORD>(frame.size());
    Bytes pixels(out.biSizeImage + kGuard, kGuardByte);
    BITMAPINFOHEADER target = out;
    const DWORD r = ICDecompress(hic, 0, perFrame.header(), const_cast<std::uint8_t*>(frame.data()),
                                 &target, pixels.data());
    if (!CHECK(r == ICERR_OK, "decompress frame: %lu", static_cast<unsigned long>(r))) {
      break;
    }
    CHECK(GuardIntact(pixels, out.biSizeImage), "nothing written past the output frame");
    pixels.resize(out.biSizeImage);
    result.push_back(pixels);
  }
  CHECK(ICDecompressEnd(hic) == ICERR_OK, "decompress end");
  return result;
}

// The codec's own conversion of a raw YUY2 or UYVY frame to RGB (the raw input that it
// accepts for decompression).
inline Bytes ConvertYuvToRgb(Raw from, const Bytes& frame, int width, int height, Raw to) {
  const HIC hic = OpenCodec(ICMODE_DECOMPRESS);
  Bytes pixels;
  if (hic == nullptr) {
    return pixels;
  }
  BITMAPINFOHEADER in = RawHeader(from, width, height);
  BITMAPINFOHEADER out = RawHeader(to, width, height);
  pixels.assign(out.biSizeImage, 0);
  if (ICDecompressBegin(hic, &in, &out) == ICERR_OK &&
      ICDecompress(hic, 0, &in, const_cast<std::uint8_t*>(frame.data()), &out, pixels.data()) ==
          ICERR_OK) {
    ICDecompressEnd(hic);
  } else {
    pixels.clear();
  }
  ICClose(hic);
  return pixels;
}

// The codec's own conversion of 24-bit RGB to raw YUY2 (the one raw output it compresses to).
inline Bytes ConvertRgbToYuy2(const Bytes& frame, int width, int height) {
  const HIC hic = OpenCodec(ICMODE_COMPRESS);
  Bytes pixels;
  if (hic == nullptr) {
    return pixels;
  }
  BITMAPINFOHEADER in = RawHeader(Raw::Rgb24, width, height);
  BITMAPINFOHEADER out = RawHeader(Raw::Yuy2, width, height);
  pixels.assign(out.biSizeImage, 0);
  DWORD ckid = 0;
  DWORD flags = 0;
  if (ICCompressQuery(hic, &in, &out) == ICERR_OK && ICCompressBegin(hic, &in, &out) == ICERR_OK &&
      ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, pixels.data(), &in,
                 const_cast<std::uint8_t*>(frame.data()), &ckid, &flags, 0, 0, 0, nullptr,
                 nullptr) == ICERR_OK) {
    ICCompressEnd(hic);
  } else {
    pixels.clear();
  }
  ICClose(hic);
  return pixels;
}

}  // namespace wine_tests
