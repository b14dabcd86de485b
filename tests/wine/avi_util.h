// Writing and reading AVI files through the platform's AVI library (avifil32), shared by the
// test programs that do so. The platform's public API only.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <string>
#include <vector>

#include "codec_util.h"

namespace wine_tests {

// Builds AVI files around the codec in two ways and reads them back as decoded bitmaps.
// WriteCompressedAvi hands raw frames to a compressing stream of the library, while WriteCodedAvi
// stores frames that are already compressed; both describe the stream through VideoInfo, at 25
// frames per second. ReadAvi opens a file, keeps its stream format and collects the frames that
// the library decodes. Failures go through CHECK, whose result also decides whether the next step
// runs, and what was opened is released on the way out, streams before their file.
inline AVISTREAMINFOA VideoInfo(const BITMAPINFOHEADER& format, DWORD handler) {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = handler;
  info.dwScale = 1;
  info.dwRate = 25;
  info.dwSuggestedBufferSize = format.biSizeImage;
  SetRect(&info.rcFrame, 0, 0, format.biWidth, format.biHeight);
  return info;
}

inline AVICOMPRESSOPTIONS CodecOptions() {
  AVICOMPRESSOPTIONS options{};
  options.fccType = streamtypeVIDEO;
  options.fccHandler = kQvnt;
  // A key frame interval of 1 makes every frame a key frame. The interval counts only because
  // AVICOMPRESSF_KEYFRAMES is set below.
  options.dwKeyFrameEvery = 1;
  options.dwQuality = 7500;
  options.dwFlags = AVICOMPRESSF_VALID | AVICOMPRESSF_KEYFRAMES;
  return options;
}

// Writes the frames through a compressed stream made with the codec.
inline bool WriteCompressedAvi(const std::string& path, const BITMAPINFOHEADER& format,
                        const std::vector<Bytes>& frames) {
  DeleteFileA(path.c_str());
  PAVIFILE file = nullptr;
  if (!CHECK(AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) == AVIERR_OK,
             "create %s", path.c_str())) {
    return false;
  }
  AVISTREAMINFOA info = VideoInfo(format, kQvnt);
  PAVISTREAM raw = nullptr;
  PAVISTREAM compressed = nullptr;
  bool ok = CHECK(AVIFileCreateStreamA(file, &raw, &info) == AVIERR_OK, "create stream");
  AVICOMPRESSOPTIONS options = CodecOptions();
  // The compressed stream sits on top of the raw one: frames written to it are coded and passed on
  // to the stream in the file.
  ok = ok && CHECK(AVIMakeCompressedStream(&compressed, raw, &options, nullptr) == AVIERR_OK,
                   "AVIMakeCompressedStream with QVNT");
  BITMAPINFOHEADER f = format;
  // This is the format of the uncompressed input. The library asks the codec for the coded format
  // and stores that in the file.
  ok = ok && CHECK(AVIStreamSetFormat(compressed, 0, &f, sizeof f) == AVIERR_OK, "set format");
  for (std::size_t i = 0; ok && i < frames.size(); ++i) {
    ok = CHECK(AVIStreamWrite(compressed, static_cast<LONG>(i), 1,
                              const_cast<std::uint8_t*>(frames[i].data()),
                              static_cast<LONG>(frames[i].size()), AVIIF_KEYFRAME, nullptr,
                              nullptr) == AVIERR_OK,
               "write frame %u", static_cast<unsigned>(i));
  }
  // The compressed stream goes first because it still writes to the stream beneath it, and the
  // file goes last.
  if (compressed != nullptr) {
    AVIStreamRelease(compressed);
  }
  if (raw != nullptr) {
    AVIStreamRelease(raw);
  }
  AVIFileRelease(file);
  return ok;
}

// Writes frames that the codec compressed beforehand, as a stream of the codec's format.
// Wine's compressed-stream writer takes only RGB input, so YUV sources are written this way.
inline bool WriteCodedAvi(const std::string& path, const Stream& coded) {
  DeleteFileA(path.c_str());
  PAVIFILE file = nullptr;
  if (!CHECK(AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) == AVIERR_OK,
             "create %s", path.c_str())) {
    return false;
  }
  // The argument is const, but the library takes a non-const pointer to the format, so a copy is
  // used.
  Format format = coded.format;
  // The header is dereferenced without a test, so callers must pass a stream that compressed
  // successfully; they check coded.ok first.
  AVISTREAMINFOA info = VideoInfo(*format.header(), kQvnt);
  PAVISTREAM stream = nullptr;
  bool ok = CHECK(AVIFileCreateStreamA(file, &stream, &info) == AVIERR_OK, "create stream");
  // The whole format is stored, including the codec's data behind the 40-byte header, which a
  // decoder needs and the tests read back.
  ok = ok && CHECK(AVIStreamSetFormat(stream, 0, format.bytes.data(),
                                      static_cast<LONG>(format.bytes.size())) == AVIERR_OK,
                   "set the QVNT format");
  for (std::size_t i = 0; ok && i < coded.frames.size(); ++i) {
    ok = CHECK(AVIStreamWrite(stream, static_cast<LONG>(i), 1,
                              const_cast<std::uint8_t*>(coded.frames[i].data()),
                              static_cast<LONG>(coded.frames[i].size()), AVIIF_KEYFRAME, nullptr,
                              nullptr) == AVIERR_OK,
               "write coded frame %u", static_cast<unsigned>(i));
  }
  if (stream != nullptr) {
    AVIStreamRelease(stream);
  }
  AVIFileRelease(file);
  return ok;
}

// What ReadAvi could get before any failure. The number of frames can be smaller than length, so
// callers compare it with the expected count before indexing.
struct ReadBack {
  Format format;
  AVISTREAMINFOA info{};
  LONG length = 0;
  std::vector<Bytes> frames;
};

// Opens the file and decodes every frame through AVIStreamGetFrame into `wanted`.
inline ReadBack ReadAvi(const std::string& path, const BITMAPINFOHEADER* wanted) {
  ReadBack result;
  PAVIFILE file = nullptr;
  if (!CHECK(AVIFileOpenA(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr) ==
                 AVIERR_OK,
             "open %s", path.c_str())) {
    return result;
  }
  PAVISTREAM stream = nullptr;
  if (CHECK(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK, "video stream")) {
    LONG size = 0;
    // The first call, with a null buffer, only asks for the size; the second fills the buffer made
    // to fit.
    AVIStreamReadFormat(stream, 0, nullptr, &size);
    result.format.bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
    if (size > 0) {
      AVIStreamReadFormat(stream, 0, result.format.bytes.data(), &size);
    }
    AVIStreamInfoA(stream, &result.info, sizeof result.info);
    result.length = AVIStreamLength(stream);
    BITMAPINFOHEADER want = wanted != nullptr ? *wanted : BITMAPINFOHEADER{};
    // Without a wanted format, the null pointer leaves the choice of the output layout to the
    // library.
    PGETFRAME frames = AVIStreamGetFrameOpen(stream, wanted != nullptr ? &want : nullptr);
    if (CHECK(frames != nullptr, "AVIStreamGetFrameOpen")) {
      for (LONG i = 0; i < result.length; ++i) {
        const auto* dib = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, i));
        if (!CHECK(dib != nullptr, "AVIStreamGetFrame %ld", static_cast<long>(i))) {
          // Stopping here leaves too few frames, which callers notice through their count.
          break;
        }
        // The pixels follow the header and the colour table, which has four bytes per entry and is
        // empty when biClrUsed is 0.
        const std::uint8_t* bits =
            reinterpret_cast<const std::uint8_t*>(dib) + dib->biSize + dib->biClrUsed * 4;
        // Bitmap rows are padded to four bytes: 21 pixels of 24 bits take 63 bytes and are stored
        // as 64. A negative height marks a top-down bitmap, so its magnitude is the number of
        // rows.
        const std::size_t bytes =
            static_cast<std::size_t>((dib->biWidth * dib->biBitCount / 8 + 3) & ~3) *
            (dib->biHeight < 0 ? -dib->biHeight : dib->biHeight);
        // The pixels are copied at once because the library owns the returned bitmap and may reuse
        // it for the next frame.
        result.frames.emplace_back(bits, bits + bytes);
      }
      AVIStreamGetFrameClose(frames);
    }
    AVIStreamRelease(stream);
  }
  AVIFileRelease(file);
  return result;
}

}  // namespace wine_tests
