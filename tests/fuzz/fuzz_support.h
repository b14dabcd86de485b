// What the harnesses share: a reader that takes values off the fuzz input, a private settings
// folder, exact-size heap blocks (so any access past them is a sanitizer report) and the codec
// driven the way a host drives it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/log.h"
#include "driver/driver_proc.h"
#include "platform/vfw_records.h"
#include "tests/driver/driver_session.h"
#include "tests/fuzz/fuzz_input.h"

namespace vintrels::fuzz {

// A heap block of exactly `size` bytes, its own allocation so the sanitizer guards its end.
struct Block {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  explicit Block(std::size_t n, std::uint8_t fill = 0)
      : bytes(new std::uint8_t[n == 0 ? 1 : n]), size(n) {
    std::memset(bytes.get(), fill, n == 0 ? 1 : n);
  }
  std::uint8_t* data() const { return bytes.get(); }
  BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.get()); }
};

// A header of biSize bytes; the first 40 always exist, as every host gives a whole record.
inline Block HeaderBlock(std::size_t biSize) {
  return Block(biSize < sizeof(BITMAPINFOHEADER) ? sizeof(BITMAPINFOHEADER) : biSize);
}

inline void DiscardLog(const char*, void*) {}

// Points the codec at a private settings folder, with the log on (into a sink that drops the
// lines, so the formatting of every header is exercised). Call once per process.
inline void SetUpSettingsFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vintrels-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::setenv("VINTRELS_CONFIG_DIR", pattern.c_str(), 1);
  SetLogSinkForTesting(DiscardLog, nullptr);
}

// Replaces the settings file; the log stays on. Skips the write when nothing changed.
inline void WriteSettings(const std::string& body) {
  static std::string last = "\x01";
  if (body == last) return;
  last = body;
  const std::string path = std::string(std::getenv("VINTRELS_CONFIG_DIR")) + "/vintrels.ini";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  const std::string text = "[debug]\nlog=1\n" + body;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

using testing::Codec;
using testing::P;

// Bytes of one bitmap row of a raw kind, as a host holds it.
inline std::size_t RawRowBytes(DWORD compression, WORD bitCount, LONG width) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (compression != BI_RGB) return 2 * w;
  return bitCount == 24 ? (3 * w + 3) & ~std::size_t{3} : 4 * w;
}

}  // namespace vintrels::fuzz
