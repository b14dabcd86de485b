// Files passed between the native command-line tool and the platform's AVI library
// (avifil32) with the installed codec, in both directions. run.sh drives the three steps:
//
//   cli_interop_test prepare DIR  raw frames for the tool (NAME.raw, packed top-down rows)
//                                 and DIR\cli_cases.txt: "NAME WIDTHxHEIGHT:FORMAT OPTIONS..."
//                                 and cli_y4m_records.y4m, an interlaced 4:2:0 stream with tags
//   (run.sh: vintrels encode --raw WIDTHxHEIGHT:FORMAT OPTIONS NAME.raw NAME.avi, and
//    vintrels encode cli_y4m_records.y4m cli_y4m_records.avi)
//   cli_interop_test read DIR     opens each NAME.avi through avifil32 and checks that every
//                                 frame decodes bit-exact through AVIStreamGetFrame
//   cli_interop_test write DIR    writes NAME.avi through avifil32 with the codec, the frames
//                                 that a decoder must give back beside it (NAME.raw, as
//                                 `vintrels decode --raw FORMAT` writes them) and
//                                 DIR\wine_cases.txt: "NAME FORMAT"
//   (run.sh: vintrels decode --raw FORMAT NAME.avi, compared with NAME.raw)
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avi_util.h"
#include "codec_util.h"

using namespace wine_tests;

namespace {

// The tool's names of the raw layouts.
const char* CliFormatName(Raw kind) {
  switch (kind) {
    case Raw::Yuy2: return "yuy2";
    case Raw::Uyvy: return "uyvy";
    case Raw::Rgb24: return "bgr24";
    case Raw::Rgb32: return "bgra";
  }
  return "?";
}

bool IsYuv(Raw kind) { return kind == Raw::Yuy2 || kind == Raw::Uyvy; }

// The tool's raw frames have packed rows from the top line down; bitmaps pad RGB rows to 4
// bytes and store them bottom-up (4:2:2 bitmaps are top-down and need no padding).
Bytes DibToPacked(const Bytes& dib, Raw kind, int width, int height) {
  const std::size_t line = static_cast<std::size_t>(width) * BitsOf(kind) / 8;
  const std::size_t row = static_cast<std::size_t>(RowBytes(kind, width));
  Bytes packed(line * height);
  for (int y = 0; y < height; ++y) {
    const int from = IsYuv(kind) ? y : height - 1 - y;
    std::memcpy(packed.data() + y * line, dib.data() + from * row, line);
  }
  return packed;
}

Bytes PackedToDib(const Bytes& packed, Raw kind, int width, int height) {
  const std::size_t line = static_cast<std::size_t>(width) * BitsOf(kind) / 8;
  const std::size_t row = static_cast<std::size_t>(RowBytes(kind, width));
  Bytes dib(row * height, 0);
  for (int y = 0; y < height; ++y) {
    const int to = IsYuv(kind) ? y : height - 1 - y;
    std::memcpy(dib.data() + to * row, packed.data() + y * line, line);
  }
  return dib;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, Bytes& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return true;
}

// ---- Written by the tool, read here ------------------------------------------------------

struct CliCase {
  const char* name;
  Raw input;
  int width;
  int height;
  int frames;
  const char* options;  // for vintrels encode
  int depth;            // of the stream the tool writes
  bool toYuy2;          // 24-bit RGB converted to a YUY2 stream
};

// Every method of the tool; 300 lines are coded as two fields with the default threshold,
// which both sides use here; 62 and 21 pixels of 24-bit RGB leave padded bitmap rows.
const CliCase kCliCases[] = {
    {"cli_yuy2_median", Raw::Yuy2, 64, 48, 3, "", 16, false},
    {"cli_yuy2_gradient_fields", Raw::Yuy2, 48, 300, 2, "--yuy2-method gradient", 16, false},
    {"cli_uyvy_left", Raw::Uyvy, 32, 16, 3, "--yuy2-method left", 16, false},
    {"cli_bgr24_gradient_decorr", Raw::Rgb24, 64, 48, 3, "", 24, false},
    {"cli_bgr24_left_decorr_fields", Raw::Rgb24, 62, 300, 2, "--rgb-method left-decorr", 24,
     false},
    {"cli_bgr24_left", Raw::Rgb24, 21, 10, 2, "--rgb-method left", 24, false},
    {"cli_bgr24_convert", Raw::Rgb24, 64, 48, 2, "--rgb-method convert --yuy2-method median", 16,
     true},
    {"cli_bgra", Raw::Rgb32, 64, 48, 3, "", 32, false},
};

// A y4m stream whose file gets every record of the tool: its header (interlaced 4:2:0 with an
// aspect and an X tag) and sampling in 'strd', the aspect and fields in 'vprp', and the
// frame headers' parameters in a chunk behind the frames. The platform's AVI library must
// read it like any other file.
const char kY4mRecordsName[] = "cli_y4m_records";
const int kY4mWidth = 64, kY4mHeight = 48, kY4mFrames = 3;
const char* const kY4mFrameHeaders[kY4mFrames] = {"FRAME It", "FRAME", "FRAME Ib"};

// 4:2:0 of an interlaced frame: chroma line c stands on lines 4 * (c / 2) + c % 2 and two
// below, lines of one field.
int FieldChromaSource(int line) { return 4 * (line / 4) + line % 2; }

// The YUY2 frame the stream holds: the pattern's luma, and on each line the chroma of the
// first line that shares its chroma line.
Bytes Y4mRecordsFrame(int i) {
  Bytes yuy2 = PatternFrame(Raw::Yuy2, kY4mWidth, kY4mHeight, 200 + static_cast<unsigned>(i));
  const std::size_t row = 2 * static_cast<std::size_t>(kY4mWidth);
  for (int y = 0; y < kY4mHeight; ++y) {
    const std::size_t from = FieldChromaSource(y) * row, to = y * row;
    for (std::size_t x = 1; x < row; x += 2) yuy2[to + x] = yuy2[from + x];
  }
  return yuy2;
}

std::string Y4mRecordsStream() {
  std::string out = "YUV4MPEG2 W64 H48 F25:1 It A16:15 C420jpeg XCOLORRANGE=LIMITED\n";
  const std::size_t half = kY4mWidth / 2;
  for (int i = 0; i < kY4mFrames; ++i) {
    const Bytes yuy2 = Y4mRecordsFrame(i);
    std::string y, u, v;
    for (std::size_t p = 0; p < yuy2.size(); p += 2) y += static_cast<char>(yuy2[p]);
    for (int c = 0; c < kY4mHeight / 2; ++c) {
      // Chroma line c from the first line that takes it: 4 * (c / 2) + c % 2.
      const std::size_t line = 4 * static_cast<std::size_t>(c / 2) + c % 2;
      for (std::size_t x = 0; x < half; ++x) {
        u += static_cast<char>(yuy2[line * 2 * kY4mWidth + 4 * x + 1]);
        v += static_cast<char>(yuy2[line * 2 * kY4mWidth + 4 * x + 3]);
      }
    }
    out += std::string(kY4mFrameHeaders[i]) + "\n" + y + u + v;
  }
  return out;
}

int Prepare(const std::string& dir) {
  Group("raw frames for the tool");
  std::string manifest;
  for (const CliCase& c : kCliCases) {
    Bytes raw;
    for (int i = 0; i < c.frames; ++i) {
      const Bytes dib = PatternFrame(c.input, c.width, c.height, 100 + static_cast<unsigned>(i));
      const Bytes packed = DibToPacked(dib, c.input, c.width, c.height);
      raw.insert(raw.end(), packed.begin(), packed.end());
    }
    CHECK(WriteWholeFile(dir + "\\" + c.name + ".raw", raw.data(), raw.size()), "write %s.raw",
          c.name);
    char line[256];
    std::snprintf(line, sizeof line, "%s %dx%d:%s %s\n", c.name, c.width, c.height,
                  CliFormatName(c.input), c.options);
    manifest += line;
  }
  CHECK(WriteWholeFile(dir + "\\cli_cases.txt", manifest.data(), manifest.size()),
        "write cli_cases.txt");
  const std::string stream = Y4mRecordsStream();
  CHECK(WriteWholeFile(dir + "\\" + kY4mRecordsName + ".y4m", stream.data(), stream.size()),
        "write %s.y4m", kY4mRecordsName);
  return Finish("cli_interop_test prepare");
}

// The frame a decoder must deliver in `output` for one source bitmap of the case.
Bytes ExpectedFrame(const CliCase& c, const Bytes& source, Raw output) {
  if (c.depth == 16) {
    const Bytes yuy2 = c.toYuy2 ? ConvertRgbToYuy2(source, c.width, c.height)
                       : c.input == Raw::Uyvy ? SwapYuvOrder(source)
                                              : source;
    return output == Raw::Yuy2 ? yuy2
                               : ConvertYuvToRgb(Raw::Yuy2, yuy2, c.width, c.height, output);
  }
  if (c.depth == 24 && output == Raw::Rgb32) {
    return Rgb24To32(source, c.width, c.height);
  }
  return source;
}

int Read(const std::string& dir) {
  RemoveSettings();  // the codec's defaults, as in any host that was never configured
  for (const CliCase& c : kCliCases) {
    Group(c.name);
    Bytes raw;
    const std::size_t frameBytes =
        static_cast<std::size_t>(c.width) * c.height * BitsOf(c.input) / 8;
    if (!CHECK(ReadWholeFile(dir + "\\" + c.name + ".raw", raw) &&
                   raw.size() == frameBytes * c.frames,
               "the tool's input %s.raw", c.name)) {
      continue;
    }
    std::vector<Bytes> sources;
    for (int i = 0; i < c.frames; ++i) {
      const Bytes packed(raw.begin() + i * frameBytes, raw.begin() + (i + 1) * frameBytes);
      sources.push_back(PackedToDib(packed, c.input, c.width, c.height));
    }
    std::vector<Raw> outputs;
    if (c.depth == 16) {
      outputs = {Raw::Yuy2, Raw::Rgb24, Raw::Rgb32};
    } else if (c.depth == 24) {
      outputs = {Raw::Rgb24, Raw::Rgb32};
    } else {
      outputs = {Raw::Rgb32};
    }
    const std::string path = dir + "\\" + c.name + ".avi";
    for (Raw output : outputs) {
      const BITMAPINFOHEADER wanted = RawHeader(output, c.width, c.height);
      const ReadBack back = ReadAvi(path, &wanted);
      CHECK_EQ(back.format.header() ? back.format.header()->biCompression : 0, kQvnt,
               "the stream format is QVNT");
      CHECK_EQ(back.format.byte(41), c.depth, "stream depth");
      CHECK_EQ(back.info.fccHandler, kQvnt, "stream handler");
      CHECK_EQ(back.info.dwRate, 25, "rate");
      CHECK_EQ(back.info.dwScale, 1, "scale");
      CHECK_EQ(back.length, c.frames, "frame count");
      bool same = back.frames.size() == sources.size();
      std::size_t at = 0;
      for (std::size_t i = 0; same && i < sources.size(); ++i) {
        same = SamePixels(back.frames[i], ExpectedFrame(c, sources[i], output), output, c.width,
                          c.height, &at);
        if (!same) {
          std::printf("  frame %u differs at byte %u\n", static_cast<unsigned>(i),
                      static_cast<unsigned>(at));
        }
      }
      CHECK(same, "every frame decodes bit-exact to %s", RawName(output));
    }
  }
  Group(kY4mRecordsName);
  const BITMAPINFOHEADER wanted = RawHeader(Raw::Yuy2, kY4mWidth, kY4mHeight);
  const ReadBack back = ReadAvi(dir + "\\" + kY4mRecordsName + ".avi", &wanted);
  CHECK_EQ(back.format.header() ? back.format.header()->biCompression : 0, kQvnt,
           "the stream format is QVNT");
  CHECK_EQ(back.length, kY4mFrames, "frame count");
  bool same = back.frames.size() == static_cast<std::size_t>(kY4mFrames);
  for (int i = 0; same && i < kY4mFrames; ++i) {
    std::size_t at = 0;
    same = SamePixels(back.frames[static_cast<std::size_t>(i)], Y4mRecordsFrame(i), Raw::Yuy2,
                      kY4mWidth, kY4mHeight, &at);
    if (!same) std::printf("  frame %d differs at byte %u\n", i, static_cast<unsigned>(at));
  }
  CHECK(same, "every frame decodes bit-exact to YUY2, chroma on the lines of its field");
  return Finish("cli_interop_test read");
}

// ---- Written here, read by the tool ------------------------------------------------------

struct Setting {
  const char* section;
  const char* key;
  int value;
};

struct WineCase {
  const char* name;
  Raw input;
  int width;
  int height;
  int frames;
  std::vector<Setting> settings;  // in vintrels.ini while the file is written
  bool precoded;  // 4:2:2 input: Wine's compressed-stream writer takes RGB only, so the
                  // frames are compressed first and written as the codec's stream
  bool toYuy2;    // rgbmethod -1: the tool decodes the codec's conversion
};

const WineCase kWineCases[] = {
    {"wine_rgb24_left", Raw::Rgb24, 62, 30, 3, {{"general", "rgbmethod", 0}}, false, false},
    {"wine_rgb24_left_decorr", Raw::Rgb24, 64, 48, 3, {{"general", "rgbmethod", 64}}, false,
     false},
    {"wine_rgb24_gradient_decorr", Raw::Rgb24, 21, 10, 3, {}, false, false},
    {"wine_rgb24_gradient_decorr_fields", Raw::Rgb24, 32, 300, 2, {}, false, false},
    {"wine_rgb24_convert",
     Raw::Rgb24,
     64,
     48,
     2,
     {{"general", "rgbmethod", -1}, {"general", "yuy2method", 1}},
     false,
     true},
    {"wine_rgba", Raw::Rgb32, 64, 48, 3, {{"general", "enable_rgba", 1}}, false, false},
    {"wine_yuy2_median_fields", Raw::Yuy2, 48, 300, 2, {}, true, false},
    {"wine_uyvy_left", Raw::Uyvy, 32, 16, 2, {{"general", "yuy2method", 0}}, true, false},
};

int Write(const std::string& dir) {
  std::string manifest;
  for (const WineCase& c : kWineCases) {
    Group(c.name);
    RemoveSettings();
    for (const Setting& s : c.settings) {
      SetSetting(s.section, s.key, s.value);
    }
    const BITMAPINFOHEADER format = RawHeader(c.input, c.width, c.height);
    std::vector<Bytes> frames;
    for (int i = 0; i < c.frames; ++i) {
      frames.push_back(PatternFrame(c.input, c.width, c.height, 200 + static_cast<unsigned>(i)));
    }
    const std::string path = dir + "\\" + c.name + ".avi";
    bool written = false;
    if (c.precoded) {
      const HIC hic = OpenCodec(ICMODE_COMPRESS);
      if (!CHECK(hic != nullptr, "open the compressor")) {
        continue;
      }
      const Stream coded = CompressStream(hic, format, frames);
      ICClose(hic);
      written = coded.ok && WriteCodedAvi(path, coded);
    } else {
      written = WriteCompressedAvi(path, format, frames);
    }
    if (!CHECK(written, "%s.avi written through avifil32", c.name)) {
      continue;
    }
    // What the tool must decode, in its raw layout.
    const Raw decoded = IsYuv(c.input) || c.toYuy2 ? Raw::Yuy2 : c.input;
    Bytes expected;
    for (const Bytes& frame : frames) {
      const Bytes bitmap = c.toYuy2                  ? ConvertRgbToYuy2(frame, c.width, c.height)
                           : c.input == Raw::Uyvy ? SwapYuvOrder(frame)
                                                  : frame;
      if (!CHECK(!bitmap.empty(), "the codec's conversion")) {
        break;
      }
      const Bytes packed = DibToPacked(bitmap, decoded, c.width, c.height);
      expected.insert(expected.end(), packed.begin(), packed.end());
    }
    CHECK(WriteWholeFile(dir + "\\" + c.name + ".raw", expected.data(), expected.size()),
          "write %s.raw", c.name);
    manifest += std::string(c.name) + " " + CliFormatName(decoded) + "\n";
  }
  // 4:2:0 frames as a host in fast recompress hands them over, coded by the codec and written
  // through avifil32; the tool decodes them back to the same planes. 300 lines: two fields.
  const struct {
    const char* name;
    DWORD fourcc;
    const char* layout;
    int method;
    int width, height;
  } yuv420Cases[] = {{"wine_i420_median", mmioFOURCC('I', '4', '2', '0'), "i420", 2, 64, 48},
                     {"wine_yv12_gradient_fields", mmioFOURCC('Y', 'V', '1', '2'), "yv12", 1, 48, 300},
                     {"wine_nv12_left", mmioFOURCC('N', 'V', '1', '2'), "nv12", 0, 32, 16}};
  for (const auto& c : yuv420Cases) {
    Group(c.name);
    RemoveSettings();
    SetSetting("general", "yuy2method", c.method);
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = c.width;
    format.biHeight = c.height;
    format.biPlanes = 1;
    format.biBitCount = 12;
    format.biCompression = c.fourcc;
    format.biSizeImage = static_cast<DWORD>(c.width * c.height * 3 / 2);
    std::vector<Bytes> frames;
    Bytes expected;
    for (unsigned i = 0; i < 2; ++i) {
      Bytes frame(format.biSizeImage);
      for (std::size_t k = 0; k < frame.size(); ++k) {
        frame[k] = static_cast<std::uint8_t>((k * (i + 5)) % 251 + (k / 11) % 4);
      }
      expected.insert(expected.end(), frame.begin(), frame.end());
      frames.push_back(frame);
    }
    const HIC hic = OpenCodec(ICMODE_COMPRESS);
    if (!CHECK(hic != nullptr, "open the compressor")) {
      continue;
    }
    const Stream coded = CompressStream(hic, format, frames);
    ICClose(hic);
    const std::string path = dir + "\\" + c.name + ".avi";
    if (!CHECK(coded.ok && WriteCodedAvi(path, coded), "%s.avi written through avifil32", c.name)) {
      continue;
    }
    CHECK(WriteWholeFile(dir + "\\" + c.name + ".raw", expected.data(), expected.size()),
          "write %s.raw", c.name);
    manifest += std::string(c.name) + " " + c.layout + "\n";
  }
  RemoveSettings();
  CHECK(WriteWholeFile(dir + "\\wine_cases.txt", manifest.data(), manifest.size()),
        "write wine_cases.txt");
  return Finish("cli_interop_test write");
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("cli_interop_test: %d-bit process\n", static_cast<int>(sizeof(void*) * 8));
  if (argc != 3) {
    std::printf("usage: cli_interop_test prepare|read|write FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  AVIFileInit();
  int code = 2;
  if (mode == "prepare") {
    code = Prepare(dir);
  } else if (mode == "read") {
    code = Read(dir);
  } else if (mode == "write") {
    code = Write(dir);
  } else {
    std::printf("unknown step %s\n", mode.c_str());
  }
  AVIFileExit();
  return code;
}
