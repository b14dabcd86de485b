// The records, codes and messages that a Video for Windows host exchanges with a codec.
// On Windows they come from the platform's own headers. Elsewhere we define them ourselves,
// with the same fields in the same order, so that the codec and its tests speak the same
// binary interface on every system.
#pragma once

#include <cstdint>

#if defined(_WIN32)

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#else

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using BOOL = int;
using WCHAR = char16_t;
using LPVOID = void*;
using LPDWORD = DWORD*;
using DWORD_PTR = std::uintptr_t;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;
using HDRVR = struct DriverHandle*;
using HWND = struct WindowHandle*;
using HINSTANCE = struct ModuleHandle*;

// Twenty-four bytes of 4-byte and 2-byte fields follow the first four longs without padding: 4 + 4
// + 4 + 2 + 2 + 6 * 4 = 40. The total must hold on every target, as the assertion at the end of
// the header demands.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Signed on purpose: for uncompressed RGB a positive height means the rows are stored bottom-up
  // and a negative one top-down, so take the absolute value before computing a size from it.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

// Five DWORDs take 20 bytes, but dwError is pointer-sized: with 8-byte pointers it starts at
// offset 24, after 4 bytes of padding. Replacing LRESULT with a fixed 32-bit type would shift the
// fields after it.
struct ICOPEN {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;
  LRESULT dwError;
  LPVOID pV1Reserved;
  LPVOID pV2Reserved;
  DWORD dnDevNode;
};

struct ICINFO {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  // Two-byte units, terminator included. WCHAR is char16_t here because wchar_t is 4 bytes on many
  // other systems, which would double the size of these three arrays.
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
};

// The output pair comes before the input pair here, while ICDECOMPRESS has the input first. Both
// pairs have the same types, so a positional initializer with the order mixed up still compiles.
struct ICCOMPRESS {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  LPDWORD lpckid;
  // Points to flags outside the record, through which a codec reports AVIIF_KEYFRAME; dwFlags
  // above holds the flags of the request itself.
  LPDWORD lpdwFlags;
  LONG lFrameNum;
  DWORD dwFrameSize;
  DWORD dwQuality;
  LPBITMAPINFOHEADER lpbiPrev;
  LPVOID lpPrev;
};

struct ICDECOMPRESS {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  DWORD ckid;
};

// The buffers are listed source first, but the rectangles destination first. All eight rectangle
// fields are plain ints, so the compiler can't catch a swap.
struct ICDECOMPRESSEX {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiSrc;
  LPVOID lpSrc;
  LPBITMAPINFOHEADER lpbiDst;
  LPVOID lpDst;
  int xDst;
  int yDst;
  int dxDst;
  int dyDst;
  int xSrc;
  int ySrc;
  int dxSrc;
  int dySrc;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD AVIIF_KEYFRAME = 0x10;

// Zero is success and the errors are negative, so a result must be compared with ICERR_OK, not
// tested as true or false.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
// Not one of the ICERR codes: this success value is 1, where ICERR_OK is 0.
constexpr LRESULT DRVCNF_OK = 1;
constexpr DWORD ICVERSION = 0x0104;

constexpr UINT DRV_LOAD = 0x0001;
constexpr UINT DRV_ENABLE = 0x0002;
constexpr UINT DRV_OPEN = 0x0003;
constexpr UINT DRV_CLOSE = 0x0004;
constexpr UINT DRV_DISABLE = 0x0005;
constexpr UINT DRV_FREE = 0x0006;
constexpr UINT DRV_CONFIGURE = 0x0007;
constexpr UINT DRV_QUERYCONFIGURE = 0x0008;
constexpr UINT DRV_INSTALL = 0x0009;
constexpr UINT DRV_REMOVE = 0x000A;
constexpr UINT DRV_EXITSESSION = 0x000B;
constexpr UINT DRV_POWER = 0x000F;

// Base of the codec messages. The values below are written out in full: ICM_COMPRESS is base + 8,
// and ICM_DECOMPRESSEX_BEGIN is base + 60, which is 0x403C.
constexpr UINT ICM_USER = 0x4000;
constexpr UINT ICM_COMPRESS_GET_FORMAT = 0x4004;
constexpr UINT ICM_COMPRESS_GET_SIZE = 0x4005;
constexpr UINT ICM_COMPRESS_QUERY = 0x4006;
constexpr UINT ICM_COMPRESS_BEGIN = 0x4007;
constexpr UINT ICM_COMPRESS = 0x4008;
constexpr UINT ICM_COMPRESS_END = 0x4009;
constexpr UINT ICM_DECOMPRESS_GET_FORMAT = 0x400A;
constexpr UINT ICM_DECOMPRESS_QUERY = 0x400B;
constexpr UINT ICM_DECOMPRESS_BEGIN = 0x400C;
constexpr UINT ICM_DECOMPRESS = 0x400D;
constexpr UINT ICM_DECOMPRESS_END = 0x400E;
constexpr UINT ICM_DECOMPRESS_GET_PALETTE = 0x401E;
constexpr UINT ICM_DECOMPRESSEX_BEGIN = 0x403C;
constexpr UINT ICM_DECOMPRESSEX_QUERY = 0x403D;
constexpr UINT ICM_DECOMPRESSEX = 0x403E;
// From here the numbers start again at 0x5000, so a test for message >= ICM_USER covers both
// groups.
constexpr UINT ICM_GETSTATE = 0x5000;
constexpr UINT ICM_SETSTATE = 0x5001;
constexpr UINT ICM_GETINFO = 0x5002;
constexpr UINT ICM_CONFIGURE = 0x500A;
constexpr UINT ICM_ABOUT = 0x500B;
constexpr UINT ICM_GETDEFAULTQUALITY = 0x501E;

#endif

namespace vintrels {

// The first character lands in the lowest byte, so a little-endian machine stores the code in
// reading order: 'Y','U','Y','2' gives 0x32595559. The cast to uint8_t comes first because a
// negative char would otherwise sign-extend and set all the higher bytes; the cast to 32 bits
// keeps the shift by 24 out of a signed int's sign bit.
constexpr std::uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

constexpr std::uint32_t FOURCC_QVNT = MakeFourcc('Q', 'V', 'N', 'T');
constexpr std::uint32_t FOURCC_VIDC = MakeFourcc('v', 'i', 'd', 'c');
constexpr std::uint32_t FOURCC_YUY2 = MakeFourcc('Y', 'U', 'Y', '2');
constexpr std::uint32_t FOURCC_VYUY = MakeFourcc('V', 'Y', 'U', 'Y');
constexpr std::uint32_t FOURCC_UYVY = MakeFourcc('U', 'Y', 'V', 'Y');
// The trailing blank is part of the code, which makes the value 0x20424944.
constexpr std::uint32_t FOURCC_DIB = MakeFourcc('D', 'I', 'B', ' ');
constexpr std::uint32_t FOURCC_I420 = MakeFourcc('I', '4', '2', '0');
constexpr std::uint32_t FOURCC_IYUV = MakeFourcc('I', 'Y', 'U', 'V');
constexpr std::uint32_t FOURCC_YV12 = MakeFourcc('Y', 'V', '1', '2');
constexpr std::uint32_t FOURCC_NV12 = MakeFourcc('N', 'V', '1', '2');

// Stands outside the #if, so it also checks the platform's own definition on Windows.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the bitmap header is 40 bytes on every target");

}  // namespace vintrels
