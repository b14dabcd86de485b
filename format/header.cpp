/*
 * Reads the format kind, depth, method and table position out of a bitmap header. For coded
 * headers the low three bits of biBitCount select the layout: when set, they name the method and
 * the tables start at byte 40; when clear, bytes 40 and 41 can hold method and depth, with tables
 * from byte 44. The readers go past the 40-byte record only as far as biSize says, so that many
 * bytes must really be there.
 */
#include "format/header.h"

#include <cstdio>

namespace vintrels {

FormatKind ClassifyFormat(const BITMAPINFOHEADER* header) {
  if (header == nullptr) return KIND_NONE;
  const std::uint32_t fourcc = header->biCompression;
  if (fourcc == FOURCC_YUY2 || fourcc == FOURCC_VYUY) return KIND_YUY2;
  if (fourcc == FOURCC_UYVY) return KIND_UYVY;
  if (fourcc == FOURCC_I420 || fourcc == FOURCC_IYUV) return KIND_I420;
  if (fourcc == FOURCC_YV12) return KIND_YV12;
  if (fourcc == FOURCC_NV12) return KIND_NV12;
  const int depth = RealBitDepth(*header);
  if (fourcc == BI_RGB || fourcc == FOURCC_DIB) {
    if (depth == 24) return KIND_RGB24;
    if (depth == 32) return KIND_RGB32;
    return KIND_NONE;
  }
  if (fourcc == FOURCC_QVNT) {
    if (depth < 0) return KIND_NONE;
    // Masking drops the method bits that may sit in the count: 19 becomes 16 and is coded YUY2, 27
    // becomes 24 and is coded RGB.
    switch (depth & ~7) {
      case 16: return KIND_CODED_YUY2;
      case 24: return KIND_CODED_RGB;
      case 32: return KIND_CODED_RGBA;
      default: return KIND_NONE;
    }
  }
  return KIND_NONE;
}

int RealBitDepth(const BITMAPINFOHEADER& header) {
  // A header with its method in the bit count has its table text from byte 40 on, so byte
  // 41 is a table byte there, never a depth.
  if (header.biCompression == FOURCC_QVNT && (header.biBitCount & 7) == 0 &&
      header.biSize > kDepthByte) {
    // The byte is taken as signed, so 128 and above come out negative and ClassifyFormat rejects
    // them. Zero means no depth is stated, and biBitCount is used.
    const auto depth = static_cast<std::int8_t>(HeaderBytes(header)[kDepthByte]);
    if (depth != 0) return depth;
  }
  return header.biBitCount;
}

int HeaderMethod(const BITMAPINFOHEADER& header) {
  if (header.biCompression != FOURCC_QVNT) return METHOD_LEGACY;
  // The bit count is asked before byte 40, which in this layout already belongs to the table text.
  if ((header.biBitCount & 7) != 0) return MethodFromBitCount(header.biBitCount);
  // Read unsigned, this gives 0 to 255, so a stored byte can never pass for one of the negative
  // methods.
  if (header.biSize > kMethodByte) return HeaderBytes(header)[kMethodByte];
  return METHOD_LEGACY;
}

int MethodFromBitCount(unsigned bitCount) {
  switch (bitCount & 7) {
    case 1: return METHOD_LEFT;
    case 2: return METHOD_LEFT_DECORR;
    // The same low bits stand for two methods, told apart by the depth: 19 gives plain gradient,
    // 27 gradient with decorrelation.
    case 3: return bitCount < 24 ? METHOD_GRADIENT : METHOD_GRADIENT_DECORR;
    case 4: return METHOD_MEDIAN;
    default: return METHOD_LEGACY;
  }
}

bool IsMethodValid(int method, bool rgbFamily) {
  if (rgbFamily) {
    return method == METHOD_LEFT || method == METHOD_LEFT_DECORR ||
           method == METHOD_GRADIENT_DECORR || method == METHOD_LEGACY;
  }
  return method == METHOD_LEFT || method == METHOD_GRADIENT || method == METHOD_MEDIAN ||
         method == METHOD_LEGACY;
}

TableSource HeaderTables(const BITMAPINFOHEADER& header) {
  // A bare 40-byte header without method bits has no room for a text, so its bit count picks the
  // built-in legacy pair.
  if (header.biSize == 40 && (header.biBitCount & 7) == 0) {
    return TableSource::Legacy(header.biBitCount < 24 ? LEGACY_TABLES_YUY2 : LEGACY_TABLES_RGB);
  }
  const std::uint32_t offset = (header.biBitCount & 7) != 0 ? 40 : kTableTextOffset;
  const std::uint8_t* bytes = HeaderBytes(header);
  const std::uint8_t* end = bytes + header.biSize;
  // Offsets are compared as numbers, so no pointer past the header is formed. A biSize of 42 with
  // the text due at 44 gives position == end.
  const std::uint8_t* position = offset < header.biSize ? bytes + offset : end;
  return TableSource::Text(position, end);
}

bool IsDecompressInput(const BITMAPINFOHEADER* header) {
  const FormatKind kind = ClassifyFormat(header);
  // A null header is classified as KIND_NONE and returns here, so the dereference below sees only
  // coded kinds.
  if (kind >= 0) return kind == KIND_YUY2 || kind == KIND_UYVY;
  return IsMethodValid(HeaderMethod(*header), kind != KIND_CODED_YUY2);
}

char* DescribeFormat(char (&text)[32], const BITMAPINFOHEADER* header) {
  if (header == nullptr) {
    std::snprintf(text, sizeof text, "(null)");
    return text;
  }
  const std::uint32_t fourcc = header->biCompression;
  bool printable = true;
  char code[5];
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character of the code. One byte that is not a letter or digit
    // switches the whole code to hexadecimal, so BI_RGB prints as 0.
    const auto c = static_cast<unsigned char>(fourcc >> (8 * i));
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    printable = printable && alnum;
    code[i] = static_cast<char>(c);
  }
  code[4] = '\0';
  int used = printable ? std::snprintf(text, sizeof text, "%s", code)
                       : std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(fourcc));
  // Eight hex digits and ", 65535 bits" make 20 characters, so `used` stays below 32 and the
  // remaining size cannot wrap.
  used += std::snprintf(text + used, sizeof text - used, ", %d bits", RealBitDepth(*header));
  if (fourcc == FOURCC_QVNT && (header->biBitCount & 7) == 0 && header->biSize > kMethodByte) {
    std::snprintf(text + used, sizeof text - used, ", method %d",
                  HeaderBytes(*header)[kMethodByte]);
  }
  return text;
}

}  // namespace vintrels
