// What a bitmap header is, as far as the codec is concerned: its format kind, its real bit
// depth, its prediction method and where its code-length tables are.
#pragma once

#include <cstdint>

#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "platform/vfw_records.h"

namespace vintrels {

// Raw kinds are positive, compressed kinds negative.
enum FormatKind : int {
  KIND_NONE = 0,
  KIND_YUY2 = 1,
  KIND_UYVY = 2,
  KIND_RGB24 = 3,
  KIND_RGB32 = 4,
  // 4:2:0, 12 bits a pixel, coded through the 4:2:2 stream.
  KIND_I420 = 5,  // I420 and IYUV: Y, U, V planes
  KIND_YV12 = 6,  // Y, V, U planes
  KIND_NV12 = 7,  // Y plane, then U V pairs
  KIND_CODED_YUY2 = -1,
  KIND_CODED_RGB = -2,
  KIND_CODED_RGBA = -3,
};

enum PredictionMethod : int {
  METHOD_LEFT = 0,
  METHOD_GRADIENT = 1,
  METHOD_MEDIAN = 2,
  METHOD_LEFT_DECORR = 64,
  METHOD_GRADIENT_DECORR = 65,
  METHOD_CONVERT_YUY2 = -1,  // a setting only, never in a header
  METHOD_LEGACY = -2,        // the header states no method; coded like METHOD_LEFT
};

// Byte offsets of the fields behind the 40 bytes of a compressed header.
constexpr int kMethodByte = 40;
constexpr int kDepthByte = 41;
constexpr int kTableTextOffset = 44;

FormatKind ClassifyFormat(const BITMAPINFOHEADER* header);
int RealBitDepth(const BITMAPINFOHEADER& header);
int HeaderMethod(const BITMAPINFOHEADER& header);
int MethodFromBitCount(unsigned bitCount);
bool IsMethodValid(int method, bool rgbFamily);
// The table text of a header, bounded by its biSize; a text position that lies outside the
// header yields an empty text, which no table build accepts.
TableSource HeaderTables(const BITMAPINFOHEADER& header);
bool IsDecompressInput(const BITMAPINFOHEADER* header);
// The one-line text of a header that the log prints; at most 28 characters.
char* DescribeFormat(char (&text)[32], const BITMAPINFOHEADER* header);

// The built-in table text of a method: the tables a proposed header carries. Null for a
// method that has none in that family (4:2:2 when `yuvFamily`, else RGB and RGBA).
const TableText* BuiltInTables(bool yuvFamily, int method);
// The trained table text of a method, in place of the built-in one; RGBA streams (`alpha`)
// code alpha in channel 2 and have sets of their own. Null where BuiltInTables is.
const TableText* TrainedTables(bool yuvFamily, bool alpha, int method);

// The header's bytes; compressed headers extend the 40-byte record.
inline const std::uint8_t* HeaderBytes(const BITMAPINFOHEADER& header) {
  return reinterpret_cast<const std::uint8_t*>(&header);
}

}  // namespace vintrels
