// The table of stream cases the round-trip tests run: every compression pair and method,
// and every layout of the stream header.
#pragma once

#include <cstring>

#include "huffman/builtin_tables.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {

struct StreamCase {
  const char* name;
  FormatKind input;
  const char* settings;  // keys of section "general" that choose the proposal
  // 0: the codec's proposal. Otherwise the biBitCount of a header the host makes: 16, 24 or 32
  // for a bare 40-byte header, or a method in the low bits with the tables at byte 40.
  WORD hostHeader;
};

// Every row of the compression dispatch, and every layout of the stream header.
inline constexpr StreamCase kStreamCases[] = {
    {"yuy2 left", KIND_YUY2, "yuy2method=0\n", 0},
    {"yuy2 gradient", KIND_YUY2, "yuy2method=1\n", 0},
    {"yuy2 median", KIND_YUY2, "yuy2method=2\n", 0},
    {"uyvy left", KIND_UYVY, "yuy2method=0\n", 0},
    {"uyvy gradient", KIND_UYVY, "yuy2method=1\n", 0},
    {"uyvy median", KIND_UYVY, "yuy2method=2\n", 0},
    {"rgb24 as yuy2 left", KIND_RGB24, "rgbmethod=-1\nyuy2method=0\n", 0},
    {"rgb24 as yuy2 gradient", KIND_RGB24, "rgbmethod=-1\nyuy2method=1\n", 0},
    {"rgb24 as yuy2 median", KIND_RGB24, "rgbmethod=-1\nyuy2method=2\n", 0},
    {"rgb24 left", KIND_RGB24, "rgbmethod=0\n", 0},
    {"rgb24 left decorrelated", KIND_RGB24, "rgbmethod=64\n", 0},
    {"rgb24 gradient decorrelated", KIND_RGB24, "rgbmethod=65\n", 0},
    {"rgba left", KIND_RGB32, "rgbmethod=0\n", 0},
    {"rgba left decorrelated", KIND_RGB32, "rgbmethod=64\n", 0},
    {"rgba gradient decorrelated", KIND_RGB32, "rgbmethod=65\n", 0},
    {"yuy2 bare header", KIND_YUY2, "", 16},
    {"uyvy bare header", KIND_UYVY, "", 16},
    {"rgb24 as yuy2 bare header", KIND_RGB24, "", 16},
    {"rgb24 bare header", KIND_RGB24, "", 24},
    {"rgba bare header", KIND_RGB32, "", 32},
    {"yuy2 left in the bit count", KIND_YUY2, "", 17},
    {"yuy2 median in the bit count", KIND_YUY2, "", 20},
    {"rgb24 gradient decorrelated in the bit count", KIND_RGB24, "", 27},
    {"rgba left in the bit count", KIND_RGB32, "", 33},
};

inline HeaderBlock StreamHeader(const StreamCase& c, BITMAPINFOHEADER* input) {
  if (c.hostHeader == 0) return Propose(input);
  if ((c.hostHeader & 7) == 0) {
    return RawHeader(FOURCC_QVNT, c.hostHeader, input->biWidth, input->biHeight);
  }
  const bool yuv = (c.hostHeader & ~7) == 16;
  const int method = MethodFromBitCount(c.hostHeader);
  const TableText& tables = method == METHOD_MEDIAN            ? yuy2MedianTables
                            : method == METHOD_GRADIENT_DECORR ? rgbGradientDecorrTables
                            : yuv                              ? yuy2LeftTables
                                                               : rgbLeftTables;
  HeaderBlock header(sizeof(BITMAPINFOHEADER) + tables.size);
  *header.get() = *RawHeader(FOURCC_QVNT, c.hostHeader, input->biWidth, input->biHeight).get();
  header->biSize = static_cast<DWORD>(header.size());
  std::memcpy(header.bytes() + sizeof(BITMAPINFOHEADER), tables.bytes, tables.size);
  return header;
}

// 4:2:2 streams code pixel pairs: they take even widths only.
inline bool IsYuvStream(const StreamCase& c) {
  return c.input == KIND_YUY2 || c.input == KIND_UYVY || (c.hostHeader & ~7) == 16 ||
         std::strstr(c.settings, "rgbmethod=-1") != nullptr;
}

}  // namespace vintrels::testing
