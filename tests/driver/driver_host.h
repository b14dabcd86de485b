// A small host for the driver tests: it opens the codec through DriverProc and sends the
// messages a Video for Windows host sends, with headers, frames and buffers of exact sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings/log.h"
#include "settings/settings.h"
#include "driver/driver_proc.h"
#include "format/frame_geometry.h"
#include "format/header.h"
#include "platform/vfw_records.h"
#include "tests/driver/driver_session.h"
#include "tests/platform/temp_config_dir.h"

namespace vintrels::testing {

// A message without an instance, as the format questions may be sent.
inline LRESULT Send(UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) {
  return DriverProc(0, nullptr, message, lParam1, lParam2);
}

// A header of up to `bytes` bytes (compressed headers extend the 40-byte record), 4-byte
// aligned, with a guard region behind it that must stay untouched.
class HeaderBlock {
 public:
  static constexpr std::size_t kGuardWords = 16;
  static constexpr std::uint32_t kGuard = 0xA5A5A5A5u;

  explicit HeaderBlock(std::size_t bytes = sizeof(BITMAPINFOHEADER))
      : bytes_(bytes), words_((bytes + 3) / 4 + kGuardWords, 0) {
    for (std::size_t i = (bytes + 3) / 4; i < words_.size(); ++i) words_[i] = kGuard;
  }
  BITMAPINFOHEADER* get() { return reinterpret_cast<BITMAPINFOHEADER*>(words_.data()); }
  const BITMAPINFOHEADER* get() const {
    return reinterpret_cast<const BITMAPINFOHEADER*>(words_.data());
  }
  BITMAPINFOHEADER* operator->() { return get(); }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
  std::size_t size() const { return bytes_; }
  bool GuardIntact() const {
    for (std::size_t i = (bytes_ + 3) / 4; i < words_.size(); ++i) {
      if (words_[i] != kGuard) return false;
    }
    return true;
  }

 private:
  std::size_t bytes_;
  std::vector<std::uint32_t> words_;
};

// A host output buffer: exactly `size` bytes the codec may write, then a guard region.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr std::uint8_t kGuard = 0x5A;

  explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0xEE)
      : size_(size), bytes_(size, fill) {
    bytes_.insert(bytes_.end(), kGuardBytes, kGuard);
  }
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return size_; }
  bool GuardIntact() const {
    for (std::size_t i = size_; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuard) return false;
    }
    return true;
  }
  std::vector<std::uint8_t> Contents(std::size_t count) const {
    return std::vector<std::uint8_t>(bytes_.begin(), bytes_.begin() + count);
  }
  std::vector<std::uint8_t> Contents() const { return Contents(size_); }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> bytes_;
};

inline HeaderBlock RawHeader(DWORD compression, WORD bitCount, LONG width, LONG height) {
  HeaderBlock block;
  BITMAPINFOHEADER& h = *block.get();
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = compression;
  return block;
}

// The raw formats by kind.
inline HeaderBlock RawHeader(FormatKind kind, LONG width, LONG height) {
  switch (kind) {
    case KIND_YUY2: return RawHeader(FOURCC_YUY2, 16, width, height);
    case KIND_UYVY: return RawHeader(FOURCC_UYVY, 16, width, height);
    case KIND_RGB24: return RawHeader(BI_RGB, 24, width, height);
    case KIND_I420: return RawHeader(FOURCC_I420, 12, width, height);
    case KIND_YV12: return RawHeader(FOURCC_YV12, 12, width, height);
    case KIND_NV12: return RawHeader(FOURCC_NV12, 12, width, height);
    default: return RawHeader(BI_RGB, 32, width, height);
  }
}

// Bytes of one bitmap row: 24-bit rows are padded to 4 bytes.
inline std::size_t RowBytes(FormatKind kind, LONG width) {
  const std::size_t w = static_cast<std::size_t>(width);
  switch (kind) {
    case KIND_YUY2:
    case KIND_UYVY: return 2 * w;
    case KIND_RGB24: return (3 * w + 3) & ~std::size_t{3};
    default: return 4 * w;
  }
}

inline std::size_t FrameBytes(FormatKind kind, LONG width, LONG height) {
  Yuv420Order order;
  if (IsYuv420Kind(kind, &order)) {
    return PlanesOf(order, static_cast<std::size_t>(width), static_cast<std::size_t>(height))
        .frameBytes;
  }
  return RowBytes(kind, width) * static_cast<std::size_t>(height);
}

// The compressed format the codec proposes for `input` under the current settings.
inline HeaderBlock Propose(const BITMAPINFOHEADER* input) {
  const LRESULT size = Send(ICM_COMPRESS_GET_FORMAT, P(input));
  HeaderBlock proposal(size > 0 ? static_cast<std::size_t>(size) : sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input), P(proposal.get())), ICERR_OK);
  EXPECT_TRUE(proposal.GuardIntact());
  return proposal;
}

// The output format the codec proposes for decompressing `input`.
inline HeaderBlock ProposeDecompressed(const BITMAPINFOHEADER* input) {
  HeaderBlock proposal;
  EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(input), P(proposal.get())), ICERR_OK);
  return proposal;
}

// A copy of a header, `extra` bytes longer than its biSize says.
inline HeaderBlock CopyHeader(const BITMAPINFOHEADER* header, std::size_t extra = 0) {
  const std::size_t size = header->biSize < sizeof(BITMAPINFOHEADER) ? sizeof(BITMAPINFOHEADER)
                                                                      : header->biSize;
  HeaderBlock copy(size + extra);
  std::memcpy(copy.bytes(), header, size);
  return copy;
}

enum class Pattern { kSmooth, kNoise };

// A deterministic frame: smooth ramps with a little noise, or uniform noise.
inline std::vector<std::uint8_t> MakeFrame(std::size_t bytes, std::uint32_t seed,
                                           Pattern pattern = Pattern::kSmooth) {
  std::vector<std::uint8_t> frame(bytes);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < bytes; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto noise = static_cast<std::uint8_t>(state >> 24);
    frame[i] = pattern == Pattern::kNoise
                   ? noise
                   : static_cast<std::uint8_t>((i / 7) + (i % 5) * 3 + (noise & 7));
  }
  return frame;
}

// The packed lines of a frame held in bitmap rows.
inline std::vector<std::uint8_t> PackedLines(const std::vector<std::uint8_t>& rows,
                                             std::size_t rowBytes, std::size_t lineBytes,
                                             std::size_t height) {
  std::vector<std::uint8_t> lines(lineBytes * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(lines.data() + y * lineBytes, rows.data() + y * rowBytes, lineBytes);
  }
  return lines;
}

// Packed lines back to bitmap rows with zero padding.
inline std::vector<std::uint8_t> PaddedRows(const std::vector<std::uint8_t>& lines,
                                            std::size_t lineBytes, std::size_t rowBytes,
                                            std::size_t height) {
  std::vector<std::uint8_t> rows(rowBytes * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(rows.data() + y * rowBytes, lines.data() + y * lineBytes, lineBytes);
  }
  return rows;
}

inline void CollectLog(const char* text, void* context) {
  static_cast<std::string*>(context)->append(text);
}

// Every test starts in a fresh process, as far as the codec can tell: an empty settings
// folder, no host detected yet, the log switch not read yet and its lines captured.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleNameForTesting("/opt/host/testhost");
    ResetHostDetectionForTesting();
    ResetLogForTesting();
    SetLogSinkForTesting(CollectLog, &logged);
  }
  void TearDown() override {
    SetLogSinkForTesting(nullptr, nullptr);
    ResetLogForTesting();
    SetModuleNameForTesting(nullptr);
    ResetHostDetectionForTesting();
  }

  // The settings file, as "[section]\nkey=value\n..." text.
  void Settings(const std::string& text) { config.Write(text); }

  TempConfigDir config;
  std::string logged;
};

}  // namespace vintrels::testing
