// AVI files written and read through the platform's AVI library (avifil32) with the
// installed codec: compression through AVIMakeCompressedStream and AVISaveV, playback through
// the library's own frame decompression and through the MCI player.
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <string>
#include <vector>

#include "avi_util.h"
#include "codec_util.h"

using namespace wine_tests;

namespace {

std::string TempFile(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  // GetTempPathA returns the folder with its trailing backslash, so the name can be appended
  // directly.
  return std::string(folder) + name;
}

// Writes raw frames uncompressed.
bool WriteRawAvi(const std::string& path, const BITMAPINFOHEADER& format,
                 const std::vector<Bytes>& frames) {
  DeleteFileA(path.c_str());
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) {
    return false;
  }
  AVISTREAMINFOA info = VideoInfo(format, format.biCompression);
  PAVISTREAM stream = nullptr;
  bool ok = AVIFileCreateStreamA(file, &stream, &info) == AVIERR_OK;
  // AVIStreamSetFormat takes a pointer to non-const data, hence the local copy of the format.
  BITMAPINFOHEADER f = format;
  ok = ok && AVIStreamSetFormat(stream, 0, &f, sizeof f) == AVIERR_OK;
  for (std::size_t i = 0; ok && i < frames.size(); ++i) {
    // Raw frames don't depend on each other, so each one is marked as a key frame. The first
    // failed write ends the loop through ok.
    ok = AVIStreamWrite(stream, static_cast<LONG>(i), 1, const_cast<std::uint8_t*>(frames[i].data()),
                        static_cast<LONG>(frames[i].size()), AVIIF_KEYFRAME, nullptr,
                        nullptr) == AVIERR_OK;
  }
  // Both releases also run after a failure. The stream goes before the file that owns it, and
  // releasing the file is what completes and closes it.
  if (stream != nullptr) {
    AVIStreamRelease(stream);
  }
  AVIFileRelease(file);
  return ok;
}

// A depth of 16 marks the YUV inputs and decides both how the file is written and which outputs
// are read back. The key, if there is one, is set in the general section.
struct AviCase {
  Raw input;
  const char* settingsKey;  // set to 1 before writing, or null
  int depth;                // of the stream the codec writes
};

const AviCase kCases[] = {
    {Raw::Yuy2, nullptr, 16},
    {Raw::Uyvy, nullptr, 16},
    {Raw::Rgb24, nullptr, 24},
    {Raw::Rgb32, "enable_rgba", 32},
};

// The frame a decoder must deliver in `output`, from the source frame.
Bytes ExpectedFrame(Raw input, int depth, const Bytes& source, int w, int h, Raw output) {
  // A 16-bit stream decodes to YUY2 order, so UYVY input is swapped first. It is then compared as
  // it stands or converted to the RGB layout asked for.
  if (depth == 16) {
    const Bytes yuy2 = input == Raw::Uyvy ? SwapYuvOrder(source) : source;
    return output == Raw::Yuy2 ? yuy2 : ConvertYuvToRgb(Raw::Yuy2, yuy2, w, h, output);
  }
  if (depth == 24 && output == Raw::Rgb32) {
    return Rgb24To32(source, w, h);
  }
  // What remains has the same layout on both sides. A 32-bit stream gets here only with 32-bit
  // output, since the caller requests no other for it.
  return source;
}

void TestCompressedStreams() {
  for (const AviCase& c : kCases) {
    for (SIZE size : {SIZE{64, 48}, SIZE{320, 240}}) {
      char name[80];
      std::snprintf(name, sizeof name, "AVI file of %s %ldx%ld", RawName(c.input), size.cx,
                    size.cy);
      Group(name);
      // Settings outlast a case, so they are cleared before the one key is set. Otherwise
      // enable_rgba could still be on for an input that expects it off.
      RemoveSettings();
      if (c.settingsKey != nullptr) {
        SetSetting("general", c.settingsKey, 1);
      }
      const int w = size.cx;
      const int h = size.cy;
      const BITMAPINFOHEADER format = RawHeader(c.input, w, h);
      std::vector<Bytes> frames;
      for (unsigned i = 0; i < 6; ++i) {
        frames.push_back(PatternFrame(c.input, w, h, 40 + i));
      }
      const std::string path = TempFile("vintrels_write.avi");
      const bool yuv = c.depth == 16;
      if (yuv) {
        const HIC hic = OpenCodec(ICMODE_COMPRESS);
        const Stream coded = CompressStream(hic, format, frames);
        // The codec is closed before the result is checked, so the early continue doesn't leave it
        // open.
        ICClose(hic);
        if (!coded.ok || !WriteCodedAvi(path, coded)) {
          continue;
        }
      } else if (!WriteCompressedAvi(path, format, frames)) {
        continue;
      }
      // A 32-bit stream is read only as RGB32, a 24-bit one also as RGB24, and a 16-bit one as
      // both and as YUY2.
      std::vector<Raw> outputs = {Raw::Rgb32};
      if (c.depth <= 24) {
        outputs.push_back(Raw::Rgb24);
      }
      if (yuv) {
        outputs.push_back(Raw::Yuy2);
      }
      for (Raw output : outputs) {
        const BITMAPINFOHEADER wanted = RawHeader(output, w, h);
        const ReadBack back = ReadAvi(path, &wanted);
        // The header can be null when nothing was read. The 0 in its place then fails the check
        // instead of crashing the test.
        CHECK_EQ(back.format.header() ? back.format.header()->biCompression : 0, kQvnt,
                 "the file's format is QVNT");
        // BITMAPINFOHEADER is 40 bytes long, so bytes 40 and 41 are the first ones after it: the
        // method and the depth.
        CHECK_EQ(back.format.byte(41), c.depth, "stream depth");
        CHECK_EQ(back.length, static_cast<LONG>(frames.size()), "frame count");
        // Starting from the frame count keeps the loop from indexing frames that weren't read.
        bool same = back.frames.size() == frames.size();
        for (std::size_t i = 0; same && i < frames.size(); ++i) {
          same = SamePixels(back.frames[i], ExpectedFrame(c.input, c.depth, frames[i], w, h, output),
                            output, w, h);
        }
        CHECK(same, "every frame decodes bit-exact to %s", RawName(output));
      }
      DeleteFileA(path.c_str());
    }
  }
  RemoveSettings();
}

// AVISaveV reads the raw YUY2 file through the library's own frame decompression (which the
// codec serves, YUY2 to RGB) and compresses with the codec: two instances at work in turn.
void TestSaveYuy2File() {
  Group("AVISaveV of a YUY2 file");
  RemoveSettings();
  const int w = 64;
  const int h = 48;
  const BITMAPINFOHEADER format = RawHeader(Raw::Yuy2, w, h);
  std::vector<Bytes> frames;
  for (unsigned i = 0; i < 5; ++i) {
    frames.push_back(PatternFrame(Raw::Yuy2, w, h, 60 + i));
  }
  const std::string source = TempFile("vintrels_source.avi");
  const std::string saved = TempFile("vintrels_saved.avi");
  if (!CHECK(WriteRawAvi(source, format, frames), "raw YUY2 file written")) {
    return;
  }
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  // The return value isn't looked at here: file stays null if opening fails, and the check below
  // catches that.
  AVIFileOpenA(&file, source.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
  if (!CHECK(file != nullptr && AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK,
             "raw file opened")) {
    return;
  }
  AVICOMPRESSOPTIONS options = CodecOptions();
  AVICOMPRESSOPTIONS* list[] = {&options};
  DeleteFileA(saved.c_str());
  // The stream and options arrays run in parallel with one entry each.
  CHECK_EQ(AVISaveVA(saved.c_str(), nullptr, nullptr, 1, &stream, list), AVIERR_OK, "AVISaveV");
  AVIStreamRelease(stream);
  AVIFileRelease(file);

  const BITMAPINFOHEADER wanted = RawHeader(Raw::Rgb24, w, h);
  const ReadBack back = ReadAvi(saved, &wanted);
  CHECK_EQ(back.format.header() ? back.format.header()->biCompression : 0, kQvnt,
           "saved as QVNT");
  // Depth and method are only printed, not checked. The test rests on the decoded pixels matching.
  std::printf("  saved stream depth %d, method %d\n", back.format.byte(41), back.format.byte(40));
  bool same = back.frames.size() == frames.size();
  for (std::size_t i = 0; same && i < frames.size(); ++i) {
    same = SamePixels(back.frames[i], ConvertYuvToRgb(Raw::Yuy2, frames[i], w, h, Raw::Rgb24),
                      Raw::Rgb24, w, h);
  }
  CHECK(same, "every saved frame plays back as the source converted to RGB");
  DeleteFileA(source.c_str());
  DeleteFileA(saved.c_str());
}

// The MCI player decompresses without ever sending an end message.
void TestMciPlayback() {
  Group("MCI playback");
  RemoveSettings();
  const int w = 64;
  const int h = 48;
  std::vector<Bytes> frames;
  for (unsigned i = 0; i < 8; ++i) {
    frames.push_back(PatternFrame(Raw::Rgb24, w, h, 80 + i));
  }
  const std::string path = TempFile("vintrels_play.avi");
  if (!WriteCompressedAvi(path, RawHeader(Raw::Rgb24, w, h), frames)) {
    return;
  }
  // The second round opens the same alias again, which works only if the first one closed it.
  for (int round = 0; round < 2; ++round) {
    char command[MAX_PATH + 64];
    // The quotes keep a temporary path with spaces in one piece.
    std::snprintf(command, sizeof command, "open \"%s\" type avivideo alias clip", path.c_str());
    const MCIERROR opened = mciSendStringA(command, nullptr, 0, nullptr);
    if (!CHECK(opened == 0, "MCI open (error %lu)", static_cast<unsigned long>(opened))) {
      break;
    }
    // With "wait" the call returns only when playback has finished, so its result covers the whole
    // clip and the close can't cut it short.
    const MCIERROR played = mciSendStringA("play clip wait", nullptr, 0, nullptr);
    CHECK(played == 0, "MCI play %d (error %lu)", round, static_cast<unsigned long>(played));
    CHECK(mciSendStringA("close clip", nullptr, 0, nullptr) == 0, "MCI close");
  }
  DeleteFileA(path.c_str());
}

// 4:2:0 frames coded into an AVI file, read back through the library's frame decompression in
// the 4:2:0 layouts and in YUY2, where each chroma sample stands on both of its lines.
void TestYuv420Files() {
  const struct {
    const char* name;
    DWORD fourcc;
  } layouts[] = {{"I420", mmioFOURCC('I', '4', '2', '0')},
                 {"YV12", mmioFOURCC('Y', 'V', '1', '2')},
                 {"NV12", mmioFOURCC('N', 'V', '1', '2')}};
  RemoveSettings();
  // 320x240 is coded whole, 64x296 as two fields (taller than the threshold of 288).
  for (SIZE size : {SIZE{320, 240}, SIZE{64, 296}}) {
    for (const auto& layout : layouts) {
      char name[80];
      std::snprintf(name, sizeof name, "AVI file of %s %ldx%ld", layout.name, size.cx, size.cy);
      Group(name);
      const int w = size.cx, h = size.cy;
      BITMAPINFOHEADER format{};
      format.biSize = sizeof format;
      format.biWidth = w;
      format.biHeight = h;
      format.biPlanes = 1;
      format.biBitCount = 12;
      format.biCompression = layout.fourcc;
      // A 4:2:0 frame has a full luma plane and two quarter-size chroma planes, 12 bits a pixel:
      // 320x240 takes 115200 bytes.
      format.biSizeImage = static_cast<DWORD>(w * h * 3 / 2);
      std::vector<Bytes> frames;
      for (unsigned i = 0; i < 3; ++i) {
        Bytes frame(format.biSizeImage);
        for (std::size_t k = 0; k < frame.size(); ++k) {
          // The sum is at most 252 + 2 = 254, so it fits a byte without wrapping. The step i + 3
          // makes each frame different.
          frame[k] = static_cast<std::uint8_t>((k * (i + 3)) % 253 + (k / 7) % 3);
        }
        frames.push_back(frame);
      }
      const std::string path = TempFile("vintrels_yuv420.avi");
      const HIC hic = OpenCodec(ICMODE_COMPRESS);
      const Stream coded = CompressStream(hic, format, frames);
      ICClose(hic);
      if (!coded.ok || !WriteCodedAvi(path, coded)) {
        continue;
      }
      // Reading in the source's own layout allows a plain byte comparison, though the stream
      // itself is 4:2:2.
      const ReadBack back = ReadAvi(path, &format);
      CHECK_EQ(back.format.byte(41), 16, "a 4:2:2 stream");
      bool same = back.frames.size() == frames.size();
      for (std::size_t i = 0; same && i < frames.size(); ++i) {
        same = back.frames[i] == frames[i];
      }
      CHECK(same, "every frame decodes bit-exact to %s", layout.name);

      const BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, w, h);
      const ReadBack lines = ReadAvi(path, &yuy2);
      bool paired = lines.frames.size() == frames.size();
      // The literal 288 mirrors the default threshold, which applies because the settings were
      // removed above. Another default would need a change here too.
      const bool fields = h > 288;
      for (std::size_t i = 0; paired && i < frames.size(); ++i) {
        for (int y = 0; paired && y + (fields ? 2 : 1) < h; y += (fields ? (y % 4 == 1 ? 3 : 1) : 2)) {
          const int partner = y + (fields ? 2 : 1);
          for (int x = 0; paired && x < w; x += 2) {
            const std::size_t a = static_cast<std::size_t>(y) * 2 * w + 2 * x;
            const std::size_t b = static_cast<std::size_t>(partner) * 2 * w + 2 * x;
            paired = lines.frames[i][a + 1] == lines.frames[i][b + 1] &&
                     lines.frames[i][a + 3] == lines.frames[i][b + 3];
          }
        }
      }
      CHECK(paired, "in YUY2 each chroma sample stands on both of its lines");
      DeleteFileA(path.c_str());
    }
  }
}

}  // namespace

int main() {
  std::printf("avi_test: %d-bit process\n", static_cast<int>(sizeof(void*) * 8));
  // The AVI library must be initialised before any of its calls, and AVIFileExit may follow only
  // when all files and streams are released.
  AVIFileInit();
  TestCompressedStreams();
  TestYuv420Files();
  TestSaveYuy2File();
  TestMciPlayback();
  AVIFileExit();
  // The settings are cleared once more, so the last test leaves none behind for other programs
  // using the codec.
  RemoveSettings();
  return Finish("avi_test");
}
