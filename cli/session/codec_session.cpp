#include "cli/session/codec_session.h"

#include <cstring>
#include <mutex>

#include "cli/session/codec_driver.h"
#include "codec/settings.h"
#include "format/header.h"

namespace vintrels::cli {
namespace {

// Values of the host protocol that the records file leaves out.
constexpr DWORD kModeCompress = 1;    // ICMODE_COMPRESS
constexpr DWORD kModeDecompress = 2;  // ICMODE_DECOMPRESS
constexpr DWORD kCompressKeyFrame = 1;  // ICCOMPRESS_KEYFRAME
constexpr DWORD kDefaultQuality = 0xFFFFFFFFu;  // ICQUALITY_DEFAULT

std::once_flag driverLoaded;

LPARAM Param(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

const BITMAPINFOHEADER* Header(const std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
}
BITMAPINFOHEADER* Header(std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
}

Status OpenInstance(DWORD mode, DWORD_PTR& instance) {
  if (!DriverLinked()) return Fail("this build of vintrels has no codec driver");
  // The compression manager loads and enables a driver before its first open.
  std::call_once(driverLoaded, [] {
    SendDriverMessage(0, DRV_LOAD, 0, 0);
    SendDriverMessage(0, DRV_ENABLE, 0, 0);
  });
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = FOURCC_VIDC;
  open.fccHandler = FOURCC_QVNT;
  open.dwVersion = ICVERSION;
  open.dwFlags = mode;
  open.dwError = ICERR_UNSUPPORTED;
  LRESULT result = SendDriverMessage(0, DRV_OPEN, 0, Param(&open));
  if (result == 0) {
    return open.dwError == ICERR_MEMORY ? Fail("out of memory opening the codec")
                                        : Fail("the codec could not be opened");
  }
  instance = static_cast<DWORD_PTR>(result);
  if (const CodecOptions* options = RunCodecOptions()) FixDriverOptions(instance, *options);
  return Status::Ok();
}

void CloseInstance(DWORD_PTR& instance) {
  if (instance) SendDriverMessage(instance, DRV_CLOSE, 0, 0);
  instance = 0;
}

std::string Describe(const FrameLayout& geometry) {
  return Format("%dx%d %s", geometry.width, geometry.height, PixelFormatName(geometry.format));
}

Status Refused(const FrameLayout& geometry, bool toYuy2, const char* what) {
  std::string reason = ExplainRefusedFrame(geometry, toYuy2);
  return Failf("the codec refuses to %s %s frames%s%s", what, Describe(geometry).c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
}

bool ProposesYuy2(const FrameLayout& geometry, const std::vector<std::uint8_t>& format) {
  return geometry.format == PixelFormat::Bgr24 && StreamIsYuv(format);
}

}  // namespace

bool CodecAvailable() { return DriverLinked(); }

BITMAPINFOHEADER RawBitmapHeader(const FrameLayout& geometry) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = geometry.width;
  header.biHeight = geometry.height;
  header.biPlanes = 1;
  switch (geometry.format) {
    case PixelFormat::Yuy2:
      header.biBitCount = 16;
      header.biCompression = FOURCC_YUY2;
      break;
    case PixelFormat::Uyvy:
      header.biBitCount = 16;
      header.biCompression = FOURCC_UYVY;
      break;
    case PixelFormat::Bgr24:
      header.biBitCount = 24;
      header.biCompression = BI_RGB;
      break;
    case PixelFormat::Bgra:
      header.biBitCount = 32;
      header.biCompression = BI_RGB;
      break;
  }
  header.biSizeImage = static_cast<DWORD>(BitmapFrameBytes(geometry));
  return header;
}

std::string ExplainRefusedFrame(const FrameLayout& geometry, bool toYuy2) {
  if (geometry.width <= 0 || geometry.height <= 0) return "the frame has no pixels";
  if ((IsYuv(geometry.format) || toYuy2) && geometry.width % 2 != 0) {
    return Format("the width %d is odd, and 4:2:2 frames hold pixel pairs", geometry.width);
  }
  // The codec keeps every byte count of a frame within 31 bits, at up to 16 bytes a pixel.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(geometry.width) * static_cast<std::uint64_t>(geometry.height);
  if (pixels > kMaxFramePixels) {
    return Format("%llu pixels are more than a frame may have",
                  static_cast<unsigned long long>(pixels));
  }
  return "";
}

bool StreamIsYuv(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return false;
  FormatKind kind = ClassifyFormat(Header(format));
  return kind == KIND_CODED_YUY2 || kind == KIND_YUY2 || kind == KIND_UYVY;
}

bool StreamHasAlpha(const std::vector<std::uint8_t>& format) {
  return format.size() >= sizeof(BITMAPINFOHEADER) &&
         ClassifyFormat(Header(format)) == KIND_CODED_RGBA;
}

Status ProposeStreamFormat(const FrameLayout& geometry, std::vector<std::uint8_t>& format) {
  DWORD_PTR instance = 0;
  VINTRELS_TRY(OpenInstance(kModeCompress, instance));
  BITMAPINFOHEADER input = RawBitmapHeader(geometry);
  Status status = Status::Ok();
  // 24-bit RGB goes to a YUY2 stream when the codec's setting says so.
  const bool toYuy2 = geometry.format == PixelFormat::Bgr24 &&
                      OptionSource(RunCodecOptions()).RgbMethod() == METHOD_CONVERT_YUY2;
  if (SendDriverMessage(instance, ICM_COMPRESS_QUERY, Param(&input), 0) != ICERR_OK) {
    status = Refused(geometry, toYuy2, "compress");
  } else {
    LRESULT size = SendDriverMessage(instance, ICM_COMPRESS_GET_FORMAT, Param(&input), 0);
    if (size < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)) || size > (1 << 20)) {
      status = Refused(geometry, toYuy2, "compress");
    } else {
      // The bytes the codec leaves unwritten behind the table text stay zero.
      format.assign(static_cast<std::size_t>(size), 0);
      if (SendDriverMessage(instance, ICM_COMPRESS_GET_FORMAT, Param(&input),
                            Param(format.data())) != ICERR_OK) {
        status = Refused(geometry, toYuy2, "compress");
      }
    }
  }
  CloseInstance(instance);
  return status;
}

Compressor::~Compressor() { CloseCompressor(*this); }

Status BeginCompressor(Compressor& compressor, const FrameLayout& geometry,
                       const std::vector<std::uint8_t>& format) {
  CloseCompressor(compressor);
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  compressor.geometry = geometry;
  compressor.input = RawBitmapHeader(geometry);
  compressor.output = format;
  compressor.frameNumber = 0;
  VINTRELS_TRY(OpenInstance(kModeCompress, compressor.instance));
  const LPARAM in = Param(&compressor.input);
  const LPARAM out = Param(compressor.output.data());
  const bool toYuy2 = ProposesYuy2(geometry, format);
  if (SendDriverMessage(compressor.instance, ICM_COMPRESS_QUERY, in, out) != ICERR_OK) {
    return Refused(geometry, toYuy2, "compress");
  }
  LRESULT size = SendDriverMessage(compressor.instance, ICM_COMPRESS_GET_SIZE, in, out);
  if (size <= 0) return Refused(geometry, toYuy2, "compress");
  compressor.buffer.assign(static_cast<std::size_t>(size), 0);
  LRESULT begun = SendDriverMessage(compressor.instance, ICM_COMPRESS_BEGIN, in, out);
  if (begun == ICERR_MEMORY) return Fail("out of memory beginning compression");
  if (begun != ICERR_OK) return Refused(geometry, toYuy2, "compress");
  compressor.begun = true;
  return Status::Ok();
}

Status CompressFrame(Compressor& compressor, const std::uint8_t* bitmap,
                     const std::uint8_t*& coded, std::uint32_t& codedSize) {
  if (!compressor.begun) return Fail("compression has not begun");
  DWORD chunkId = 0;
  DWORD flags = 0;
  ICCOMPRESS frame{};
  frame.dwFlags = kCompressKeyFrame;
  frame.lpbiOutput = Header(compressor.output);
  frame.lpOutput = compressor.buffer.data();
  frame.lpbiInput = &compressor.input;
  frame.lpInput = const_cast<std::uint8_t*>(bitmap);  // the codec only reads it
  frame.lpckid = &chunkId;
  frame.lpdwFlags = &flags;
  frame.lFrameNum = compressor.frameNumber++;
  frame.dwFrameSize = 0;
  frame.dwQuality = kDefaultQuality;
  LRESULT result = SendDriverMessage(compressor.instance, ICM_COMPRESS, Param(&frame), sizeof frame);
  if (result != ICERR_OK) {
    return Failf("the codec refused to compress frame %ld (error %ld)",
                 static_cast<long>(frame.lFrameNum), static_cast<long>(result));
  }
  codedSize = Header(compressor.output)->biSizeImage;
  if (codedSize > compressor.buffer.size()) {
    return Failf("the codec reported %u bytes for frame %ld, more than its buffer of %zu",
                 codedSize, static_cast<long>(frame.lFrameNum), compressor.buffer.size());
  }
  coded = compressor.buffer.data();
  return Status::Ok();
}

void CloseCompressor(Compressor& compressor) {
  if (compressor.begun) SendDriverMessage(compressor.instance, ICM_COMPRESS_END, 0, 0);
  compressor.begun = false;
  CloseInstance(compressor.instance);
}

Decompressor::~Decompressor() { CloseDecompressor(*this); }

Status BeginDecompressor(Decompressor& decompressor, const std::vector<std::uint8_t>& format,
                         PixelFormat output) {
  CloseDecompressor(decompressor);
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  decompressor.input = format;
  const BITMAPINFOHEADER* stream = Header(decompressor.input);
  // The codec reads the header as far as biSize says; it must all be there.
  if (stream->biSize < sizeof(BITMAPINFOHEADER) || stream->biSize > format.size()) {
    return Failf("the stream format is damaged: its header claims %u bytes and %zu are there",
                 static_cast<unsigned>(stream->biSize), format.size());
  }
  decompressor.geometry = {output, stream->biWidth, stream->biHeight};
  VINTRELS_TRY(CheckLayout(decompressor.geometry));
  decompressor.output = RawBitmapHeader(decompressor.geometry);
  VINTRELS_TRY(OpenInstance(kModeDecompress, decompressor.instance));
  const LPARAM in = Param(decompressor.input.data());
  const LPARAM out = Param(&decompressor.output);
  if (SendDriverMessage(decompressor.instance, ICM_DECOMPRESS_QUERY, in, out) != ICERR_OK) {
    char text[32];
    DescribeFormat(text, stream);
    return Failf("the codec cannot decode this stream (%s) to %s frames", text,
                 PixelFormatName(output));
  }
  LRESULT begun = SendDriverMessage(decompressor.instance, ICM_DECOMPRESS_BEGIN, in, out);
  if (begun == ICERR_MEMORY) return Fail("out of memory beginning decompression");
  if (begun != ICERR_OK) return Fail("the codec refused to begin decoding this stream");
  decompressor.begun = true;
  return Status::Ok();
}

Status DecompressFrame(Decompressor& decompressor, const std::uint8_t* data, std::uint32_t size,
                       std::uint8_t* bitmap) {
  if (!decompressor.begun) return Fail("decompression has not begun");
  // Hosts state each frame's byte count in the stream header they hand over with it.
  Header(decompressor.input)->biSizeImage = size;
  ICDECOMPRESS frame{};
  frame.dwFlags = 0;
  frame.lpbiInput = Header(decompressor.input);
  frame.lpInput = const_cast<std::uint8_t*>(data);  // the codec only reads it
  frame.lpbiOutput = &decompressor.output;
  frame.lpOutput = bitmap;
  frame.ckid = 0;
  LRESULT result =
      SendDriverMessage(decompressor.instance, ICM_DECOMPRESS, Param(&frame), sizeof frame);
  if (result != ICERR_OK) {
    return Failf("the codec refused to decode a frame (error %ld)", static_cast<long>(result));
  }
  return Status::Ok();
}

void CloseDecompressor(Decompressor& decompressor) {
  if (decompressor.begun) SendDriverMessage(decompressor.instance, ICM_DECOMPRESS_END, 0, 0);
  decompressor.begun = false;
  CloseInstance(decompressor.instance);
}

}  // namespace vintrels::cli
