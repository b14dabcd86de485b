// The installed codec driven through the platform's compression manager (msvfw32), the way
// Video for Windows hosts drive it: registration and information, full compression and
// decompression rounds for every input kind and method, the settings file, and the
// behaviours of the platform's own helpers that the codec has to live with.
#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_util.h"

using namespace wine_tests;

namespace {

// ---- Registration and information --------------------------------------------------------

void TestRegistration() {
  // The installed codec is asked about itself in two ways: through the compression manager's list
  // and through an opened handle. Then ICLocate must pick it on merit, first from a raw format and
  // then from the coded format it proposed for that.
  Group("registration");
  ICINFO info{};
  bool listed = false;
  // ICInfo returns FALSE once the index passes the last installed codec, so the loop finds the
  // codec wherever it stands in the list.
  for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
    // Either case of the four characters counts as a listing. The opened codec's own answer below
    // must be exactly kQvnt.
    if (info.fccHandler == kQvnt || info.fccHandler == mmioFOURCC('q', 'v', 'n', 't')) {
      listed = true;
    }
  }
  CHECK(listed, "ICInfo lists the codec for vidc.QVNT");

  const HIC hic = OpenCodec(ICMODE_QUERY);
  if (!CHECK(hic != nullptr, "ICOpen finds the codec")) {
    return;
  }
  ICINFO got{};
  // ICGetInfo returns the number of bytes filled in, so a full sizeof(ICINFO) means the fields
  // checked below were all supplied.
  CHECK_EQ(ICGetInfo(hic, &got, sizeof got), sizeof(ICINFO), "ICGetInfo answer");
  CHECK_EQ(got.fccType, ICTYPE_VIDEO, "fccType");
  CHECK_EQ(got.fccHandler, kQvnt, "fccHandler");
  CHECK_EQ(got.dwVersion, 0x20001, "dwVersion");
  CHECK_EQ(got.dwVersionICM, ICVERSION, "dwVersionICM");
  // ICINFO holds its names as wide characters in ANSI programs too, hence lstrcmpW and %ls here.
  CHECK(lstrcmpW(got.szName, L"Vintrels") == 0, "name: %ls", got.szName);
  CHECK(lstrcmpW(got.szDescription, L"Vintrels v2.1.1 (Include Dorvex Patch v0.2.2)") == 0,
        "description: %ls", got.szDescription);

  CHECK(ICQueryConfigure(hic), "the configuration dialog exists");
  CHECK(ICQueryAbout(hic), "the About box exists");
  DWORD quality = 0;
  // The message is sent directly because the value comes back through the pointer while the return
  // value is a status of its own, and both are checked.
  CHECK_EQ(ICSendMessage(hic, ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&quality), 0),
           ICERR_OK, "default quality answer");
  CHECK_EQ(quality, 7500, "default quality");
  // With a null buffer ICM_GETSTATE asks how many bytes the state needs. Zero tells hosts that
  // there is nothing to save with a project.
  CHECK_EQ(ICSendMessage(hic, ICM_GETSTATE, 0, 0), 0, "empty state");
  CHECK_EQ(ICSendMessage(hic, ICM_DECOMPRESSEX_BEGIN, 0, 0), ICERR_UNSUPPORTED,
           "extended decompression is left to the plain messages");
  ICClose(hic);

  // ICLocate asks every installed codec; ours must be the one that takes YUY2.
  BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, 64, 48);
  // Handler 0 leaves the choice open, and the null output format accepts whatever the compressor
  // would produce.
  const HIC compressor = ICLocate(ICTYPE_VIDEO, 0, &yuy2, nullptr, ICMODE_COMPRESS);
  if (CHECK(compressor != nullptr, "ICLocate finds a compressor for YUY2")) {
    ICINFO located{};
    ICGetInfo(compressor, &located, sizeof located);
    CHECK_EQ(located.fccHandler, kQvnt, "located compressor");
    const LRESULT size = ICCompressGetFormatSize(compressor, &yuy2);
    Format coded;
    // A refusal (size 0 or negative) still leaves 40 zeroed bytes, the size of a BITMAPINFOHEADER,
    // so that header() has storage behind it for the calls that follow.
    coded.bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 40, 0);
    ICCompressGetFormat(compressor, &yuy2, coded.header());
    ICClose(compressor);

    // The coded format was copied out of the compressor, so it stays usable after that handle is
    // closed. It is the only hint given here: no handler and no output format.
    const HIC decompressor =
        ICLocate(ICTYPE_VIDEO, 0, coded.header(), nullptr, ICMODE_DECOMPRESS);
    if (CHECK(decompressor != nullptr, "ICLocate finds a decompressor for QVNT")) {
      ICINFO d{};
      ICGetInfo(decompressor, &d, sizeof d);
      CHECK_EQ(d.fccHandler, kQvnt, "located decompressor");
      ICClose(decompressor);
    }
    BITMAPINFOHEADER rgb = RawHeader(Raw::Rgb24, 64, 48);
    // This time both the handler and the output are named, so the codec has to accept the pair
    // QVNT to RGB24 and not just the input.
    const HIC byHandler = ICLocate(ICTYPE_VIDEO, kQvnt, coded.header(), &rgb, ICMODE_DECOMPRESS);
    CHECK(byHandler != nullptr, "ICLocate by handler for QVNT to RGB24");
    if (byHandler != nullptr) {
      ICClose(byHandler);
    }
  }
}

// ---- Full rounds -------------------------------------------------------------------------

struct Size {
  int width;
  int height;
};

// One row ties the settings to write to the header they must lead to. Input and depth need not
// agree: a row with rgbMethod -1 feeds RGB24 and expects a depth-16 stream, and Expected() uses
// that difference to choose the reference picture.
struct RoundCase {
  Raw input;
  int yuy2Method;   // -99: not written
  int rgbMethod;    // -99: not written
  int method;       // expected in byte 40
  int depth;        // expected in byte 41
  // The size includes everything behind the plain header. With 196, the first 40 bytes are the
  // BITMAPINFOHEADER, bytes 40 to 43 hold method, depth and two reserved zeros, and 152 bytes
  // remain for the tables.
  DWORD headerSize; // expected biSize
};

// The marker must not be a value that a row wants written. -1 would not do, because it is a real
// rgbmethod that asks for conversion to YUY2.
constexpr int kUnset = -99;

// Rows with kUnset in the method column of their input pin the defaults: method 2 for YUY2 and 65
// for RGB24. Converted RGB rows expect the same method and header size as the YUY2 row with that
// yuy2Method, for example 1 and 224.
const RoundCase kRounds[] = {
    {Raw::Yuy2, 0, kUnset, 0, 16, 196},        {Raw::Yuy2, 1, kUnset, 1, 16, 224},
    {Raw::Yuy2, kUnset, kUnset, 2, 16, 232},   {Raw::Uyvy, 0, kUnset, 0, 16, 196},
    {Raw::Uyvy, 1, kUnset, 1, 16, 224},        {Raw::Uyvy, 2, kUnset, 2, 16, 232},
    {Raw::Rgb24, kUnset, 0, 0, 24, 156},       {Raw::Rgb24, kUnset, 64, 64, 24, 224},
    {Raw::Rgb24, kUnset, kUnset, 65, 24, 264}, {Raw::Rgb24, 0, -1, 0, 16, 196},
    {Raw::Rgb24, 1, -1, 1, 16, 224},           {Raw::Rgb24, 2, -1, 2, 16, 232},
    {Raw::Rgb32, kUnset, 0, 0, 32, 156},       {Raw::Rgb32, kUnset, 64, 64, 32, 224},
    {Raw::Rgb32, kUnset, 65, 65, 32, 264},
};

// The outputs a stream of that depth decodes to.
std::vector<Raw> OutputsFor(int depth) {
  // The stream's depth decides, not the input kind, so RGB that was converted to a depth-16 stream
  // is decoded to YUY2 as well.
  if (depth == 16) {
    return {Raw::Yuy2, Raw::Rgb24, Raw::Rgb32};
  }
  if (depth == 24) {
    return {Raw::Rgb24, Raw::Rgb32};
  }
  return {Raw::Rgb32};
}

std::vector<Size> SizesFor(const RoundCase& c) {
  // 290 lines: taller than the default threshold of 288, so the frames are coded as fields.
  if (c.depth == 16) {
    // Depth-16 streams get even widths only, since two neighbouring pixels of 4:2:2 share one U
    // and one V. Testing the depth keeps converted RGB to these sizes too.
    return {{64, 48}, {40, 290}, {12, 6}};
  }
  // 37: 24-bit rows padded to a multiple of 4 bytes.
  return {{64, 48}, {37, 21}, {40, 290}};
}

// Each round starts from no settings at all, so a key written for an earlier row cannot leak into
// this one. Keys marked kUnset stay absent, which is what lets a row test the default.
void ApplyRoundSettings(const RoundCase& c) {
  RemoveSettings();
  if (c.yuy2Method != kUnset) {
    SetSetting("general", "yuy2method", c.yuy2Method);
  }
  if (c.rgbMethod != kUnset) {
    SetSetting("general", "rgbmethod", c.rgbMethod);
  }
  // RGB32 input is refused unless this is on, as TestSettings checks, so without it these rows
  // could not be compressed.
  if (c.input == Raw::Rgb32) {
    SetSetting("general", "enable_rgba", 1);
  }
}

// What a decoded frame must equal, per output kind, from the frame that was coded.
Bytes Expected(const RoundCase& c, const Bytes& source, int w, int h, Raw output) {
  // A depth-16 stream is compared with its YUY2 form, not with the source: turning RGB into 4:2:2
  // drops chroma detail, so the original pixels cannot come back. The coding after that conversion
  // must still be exact.
  if (c.depth == 16) {
    Bytes yuy2 = c.input == Raw::Yuy2   ? source
                 : c.input == Raw::Uyvy ? SwapYuvOrder(source)
                                        : ConvertRgbToYuy2(source, w, h);
    if (output == Raw::Yuy2) {
      return yuy2;
    }
    // RGB output is derived from the expected YUY2 frame, for UYVY and RGB inputs as well, so the
    // stream decoder is held to the same colour conversion that raw YUY2 gets.
    return ConvertYuvToRgb(Raw::Yuy2, yuy2, w, h, output);
  }
  if (c.depth == 24 && output == Raw::Rgb32) {
    return Rgb24To32(source, w, h);
  }
  return source;
}

// Three frames are compressed once and the header is checked. The same stream is then decoded
// again for every output kind, each time by a newly opened instance, so nothing left by one output
// can help or disturb the next.
void TestRound(const RoundCase& c, Size size) {
  char name[96];
  std::snprintf(name, sizeof name, "round %s yuy2method=%d rgbmethod=%d %dx%d", RawName(c.input),
                c.yuy2Method, c.rgbMethod, size.width, size.height);
  Group(name);
  ApplyRoundSettings(c);

  const BITMAPINFOHEADER in = RawHeader(c.input, size.width, size.height);
  std::vector<Bytes> frames;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    frames.push_back(PatternFrame(c.input, size.width, size.height, seed));
  }
  const HIC hic = OpenCodec(ICMODE_COMPRESS);
  if (!CHECK(hic != nullptr, "open for compression")) {
    return;
  }
  const Stream stream = CompressStream(hic, in, frames);
  ICClose(hic);
  // All later checks read the header and the frames of this stream, so they only make sense when
  // the compression went through.
  if (!stream.ok) {
    return;
  }
  const BITMAPINFOHEADER* f = stream.format.header();
  CHECK_EQ(f->biSize, c.headerSize, "biSize");
  CHECK_EQ(f->biCompression, kQvnt, "biCompression");
  CHECK_EQ(f->biWidth, size.width, "biWidth");
  CHECK_EQ(f->biHeight, size.height, "biHeight");
  // The header's bit count does not give the real depth: a YUY2 stream carries 24 here and 16 in
  // byte 41. Only 32-bit streams show the same number in both places.
  CHECK_EQ(f->biBitCount, c.depth == 32 ? 32 : 24, "biBitCount");
  CHECK_EQ(stream.format.byte(40), c.method, "method byte");
  CHECK_EQ(stream.format.byte(41), c.depth, "depth byte");
  // The OR is zero only if both bytes are zero, so one check covers the pair.
  CHECK_EQ(stream.format.byte(42) | stream.format.byte(43), 0, "reserved bytes");

  for (Raw output : OutputsFor(c.depth)) {
    const HIC d = OpenCodec(ICMODE_DECOMPRESS);
    if (!CHECK(d != nullptr, "open for decompression")) {
      continue;
    }
    // The stream is const and shared by all outputs, while the compression manager takes writable
    // headers, so each pass works on a copy.
    Format input = stream.format;
    CHECK(ICDecompressQuery(d, input.header(), nullptr) == ICERR_OK, "decompress query alone");
    // 40 bytes is a plain BITMAPINFOHEADER: no palette and no tables follow in the proposed
    // output.
    CHECK_EQ(ICDecompressGetFormatSize(d, input.header()), 40, "decompress format size");
    BITMAPINFOHEADER proposed{};
    CHECK(ICDecompressGetFormat(d, input.header(), &proposed) == ICERR_OK, "decompress format");
    const int proposedBits = c.depth == 16 ? 16 : c.depth;
    // These rounds never set rgboutput, so a depth-16 stream is proposed at 16 bits. TestSettings
    // covers the case where the same stream is proposed as RGB.
    CHECK_EQ(proposed.biBitCount, proposedBits, "proposed output depth");
    CHECK_EQ(proposed.biWidth, size.width, "proposed width");
    CHECK_EQ(proposed.biHeight, size.height, "proposed height");

    const std::vector<Bytes> decoded =
        DecompressStream(d, stream, RawHeader(output, size.width, size.height));
    ICClose(d);
    // The comparison below indexes both lists by the same number, so it may only run when their
    // lengths agree.
    if (!CHECK(decoded.size() == frames.size(), "decoded every frame to %s", RawName(output))) {
      continue;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Bytes want = Expected(c, frames[i], size.width, size.height, output);
      std::size_t at = 0;
      CHECK(SamePixels(decoded[i], want, output, size.width, size.height, &at),
            "frame %u to %s bit-exact (first difference at byte %u)", static_cast<unsigned>(i),
            RawName(output), static_cast<unsigned>(at));
    }
  }
}

// Every row runs at every size allowed for its depth. The settings of the last round are removed
// at the end so that the next group starts from the defaults.
void TestRounds() {
  for (const RoundCase& c : kRounds) {
    for (Size size : SizesFor(c)) {
      TestRound(c, size);
    }
  }
  RemoveSettings();
}

// ---- 4:2:0 ---------------------------------------------------------------------------------

// The 4:2:0 layouts: Y plane, then U and V planes (I420, IYUV), V and U planes (YV12), or one
// plane of U V pairs (NV12); chroma planes of half the width and (height + 1) / 2 lines.
struct Yuv420Layout {
  const char* name;
  DWORD fourcc;
};
const Yuv420Layout kYuv420Layouts[] = {{"I420", mmioFOURCC('I', '4', '2', '0')},
                                       {"IYUV", mmioFOURCC('I', 'Y', 'U', 'V')},
                                       {"YV12", mmioFOURCC('Y', 'V', '1', '2')},
                                       {"NV12", mmioFOURCC('N', 'V', '1', '2')}};

// Width is halved downwards and height upwards. For 6x5 that is 30 luma bytes plus two planes of 3
// x 3, 48 in all. The width must be even: an odd one would lose its last chroma column, and such
// widths are refused by the codec.
std::size_t Yuv420Bytes(int w, int h) {
  return static_cast<std::size_t>(w) * h + static_cast<std::size_t>(w / 2) * ((h + 1) / 2) * 2;
}

// 12 is the average number of bits per pixel: 8 of luma plus two chroma samples of 8 bits shared
// by four pixels. An odd height rounds the chroma up, so biSizeImage comes from Yuv420Bytes and
// not from the bit count.
BITMAPINFOHEADER Yuv420Header(const Yuv420Layout& layout, int w, int h) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 12;
  b.biCompression = layout.fourcc;
  b.biSizeImage = static_cast<DWORD>(Yuv420Bytes(w, h));
  return b;
}

// Sample `i` of chroma line `c` of plane 1 (U) or 2 (V), or of luma line `c` (plane 0).
std::uint8_t Yuv420Sample(const Bytes& f, const Yuv420Layout& layout, int w, int h, int plane,
                          int c, int i) {
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  const std::size_t chroma = static_cast<std::size_t>(w / 2) * ((h + 1) / 2);
  if (plane == 0) return f[static_cast<std::size_t>(c) * w + i];
  if (layout.fourcc == mmioFOURCC('N', 'V', '1', '2')) {
    return f[luma + static_cast<std::size_t>(c) * w + 2 * i + (plane - 1)];
  }
  const bool uFirst = layout.fourcc != mmioFOURCC('Y', 'V', '1', '2');
  // The plane asked for comes first when "U is wanted" and "U is first" agree. For 64x48, V starts
  // at 3072 in YV12, where both are false, and at 3072 + 768 = 3840 in I420, where they differ.
  const std::size_t first = (plane == 1) == uFirst ? luma : luma + chroma;
  return f[first + static_cast<std::size_t>(c) * (w / 2) + i];
}

// Samples are compared by their place in the picture and not by byte offset, so the two frames may
// have different layouts. Both must hold at least Yuv420Bytes(w, h) bytes, because the sizes are
// not checked here.
bool SameYuv420(const Bytes& a, const Yuv420Layout& la, const Bytes& b, const Yuv420Layout& lb,
                int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (Yuv420Sample(a, la, w, h, 0, y, x) != Yuv420Sample(b, lb, w, h, 0, y, x)) return false;
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int c = 0; c < (h + 1) / 2; ++c) {
      for (int i = 0; i < w / 2; ++i) {
        if (Yuv420Sample(a, la, w, h, plane, c, i) != Yuv420Sample(b, lb, w, h, plane, c, i)) {
          return false;
        }
      }
    }
  }
  return true;
}

// Every method, frames coded whole and as fields (290 lines), sizes at the edges: each layout
// compresses through the compression manager and comes back exactly in every layout.
void TestYuv420Rounds() {
  // 290 lines exceed the default field threshold. 2x1 has a single chroma pair taken from a single
  // line, 6x5 and 382x253 have a last chroma line that serves only one luma line, and 382 is not a
  // multiple of 4.
  const Size sizes[] = {{64, 48}, {40, 290}, {2, 1}, {6, 5}, {382, 253}};
  for (int method = 0; method <= 2; ++method) {
    RemoveSettings();
    SetSetting("general", "yuy2method", method);
    for (const Yuv420Layout& layout : kYuv420Layouts) {
      for (const Size size : sizes) {
        char name[96];
        std::snprintf(name, sizeof name, "4:2:0 round %s yuy2method=%d %dx%d", layout.name,
                      method, size.width, size.height);
        Group(name);
        const BITMAPINFOHEADER in = Yuv420Header(layout, size.width, size.height);
        std::vector<Bytes> frames;
        for (unsigned seed = 1; seed <= 2; ++seed) {
          Bytes frame(Yuv420Bytes(size.width, size.height));
          // Unsigned arithmetic wraps in a defined way, so each seed and width gives the same
          // frame in every run and a failure can be repeated.
          unsigned state = seed * 2654435761u + static_cast<unsigned>(size.width);
          for (std::size_t k = 0; k < frame.size(); ++k) {
            state = state * 1103515245u + 12345u;
            // Smooth ramps with some noise, so that every method has something to predict.
            frame[k] = static_cast<std::uint8_t>((k % 251) + ((state >> 16) & 15));
          }
          // Values may wrap in the byte: 250 from the ramp plus 15 of noise is 265, stored as 9.
          // This adds sharp jumps to the otherwise smooth ramps.
          frames.push_back(frame);
        }
        const HIC hic = OpenCodec(ICMODE_COMPRESS);
        if (!CHECK(hic != nullptr, "open for compression")) continue;
        const Stream stream = CompressStream(hic, in, frames);
        ICClose(hic);
        if (!stream.ok) continue;
        CHECK_EQ(stream.format.byte(41), 16, "a 4:2:2 stream (depth byte)");
        CHECK_EQ(stream.format.byte(40), method, "method byte");
        // Input and output layouts are crossed, so U and V swapped alike on both sides would still
        // show as soon as, say, a YV12 source is read back as I420.
        for (const Yuv420Layout& out : kYuv420Layouts) {
          const HIC d = OpenCodec(ICMODE_DECOMPRESS);
          if (!CHECK(d != nullptr, "open for decompression")) continue;
          const std::vector<Bytes> decoded =
              DecompressStream(d, stream, Yuv420Header(out, size.width, size.height));
          ICClose(d);
          if (!CHECK(decoded.size() == frames.size(), "decoded every frame to %s", out.name)) {
            continue;
          }
          for (std::size_t i = 0; i < frames.size(); ++i) {
            CHECK(SameYuv420(decoded[i], out, frames[i], layout, size.width, size.height),
                  "frame %u back to %s bit-exact", static_cast<unsigned>(i), out.name);
          }
        }
        // The stream is an ordinary 4:2:2 stream: every decoder of it reads it.
        const HIC d = OpenCodec(ICMODE_DECOMPRESS);
        const std::vector<Bytes> yuy2 =
            DecompressStream(d, stream, RawHeader(Raw::Yuy2, size.width, size.height));
        ICClose(d);
        // Only the number of frames is checked for YUY2; the sample values were compared through
        // the four 4:2:0 outputs above.
        CHECK(yuy2.size() == frames.size(), "decoded to YUY2");
      }
    }
  }
  RemoveSettings();

  Group("4:2:0 refusals");
  const HIC hic = OpenCodec(ICMODE_COMPRESS);
  for (const Yuv420Layout& layout : kYuv420Layouts) {
    // The chroma planes have exactly half the width, which 63 does not allow.
    BITMAPINFOHEADER odd = Yuv420Header(layout, 63, 48);
    CHECK(ICCompressQuery(hic, &odd, nullptr) == ICERR_BADFORMAT, "%s of odd width refused",
          layout.name);
    // A negative height is the bitmap way of asking for top-down lines. For these layouts the
    // compressor must refuse it already at the query.
    BITMAPINFOHEADER topDown = Yuv420Header(layout, 64, -48);
    CHECK(ICCompressQuery(hic, &topDown, nullptr) == ICERR_BADFORMAT, "%s top-down refused",
          layout.name);
  }
  ICClose(hic);
}

// Raw YUV input decompresses to RGB: UYVY must give what the same pixels in YUY2 give.
void TestRawConversions() {
  Group("raw conversions");
  RemoveSettings();
  const int w = 64;
  const int h = 48;
  const Bytes yuy2 = PatternFrame(Raw::Yuy2, w, h, 7);
  for (Raw to : {Raw::Rgb24, Raw::Rgb32}) {
    const Bytes fromYuy2 = ConvertYuvToRgb(Raw::Yuy2, yuy2, w, h, to);
    const Bytes fromUyvy = ConvertYuvToRgb(Raw::Uyvy, SwapYuvOrder(yuy2), w, h, to);
    CHECK(!fromYuy2.empty(), "YUY2 to %s", RawName(to));
    // Two failed conversions would both be empty and compare equal, so the emptiness test has to
    // come first.
    CHECK(!fromYuy2.empty() && fromYuy2 == fromUyvy, "UYVY to %s matches YUY2", RawName(to));
  }
  const HIC hic = OpenCodec(ICMODE_DECOMPRESS);
  BITMAPINFOHEADER uyvy = RawHeader(Raw::Uyvy, w, h);
  BITMAPINFOHEADER uyvyOut = uyvy;
  CHECK_EQ(ICDecompressQuery(hic, &uyvy, &uyvyOut), ICERR_BADFORMAT, "UYVY to UYVY refused");
  BITMAPINFOHEADER proposal{};
  CHECK(ICDecompressGetFormat(hic, &uyvy, &proposal) == ICERR_OK, "UYVY proposal");
  // A raw UYVY input is proposed as RGB, unlike a coded depth-16 stream, whose default proposal is
  // YUY2.
  CHECK_EQ(proposal.biBitCount, 24, "UYVY is proposed as 24-bit RGB");
  ICClose(hic);

  const Bytes rgb = PatternFrame(Raw::Rgb24, w, h, 9);
  const Bytes converted = ConvertRgbToYuy2(rgb, w, h);
  // Only the size is checked: two bytes per pixel without padding, 2 * 64 * 48 = 6144. The rounds
  // with rgbmethod -1 compare the converted pixels.
  CHECK_EQ(converted.size(), static_cast<std::size_t>(2 * w * h), "RGB24 to raw YUY2");
}

// ---- Settings ----------------------------------------------------------------------------

Format ProposeFor(const BITMAPINFOHEADER& raw, LRESULT* result = nullptr) {
  // Every call opens its own instance, so the answer reflects the settings file as it is now. On a
  // refusal the Format stays empty, which is why callers test bytes.size() before they read bytes
  // 40 and 41.
  Format f;
  const HIC hic = OpenCodec(ICMODE_COMPRESS);
  BITMAPINFOHEADER in = raw;
  const LRESULT size = ICCompressGetFormatSize(hic, &in);
  // The size comes from the codec and is about to be allocated, so errors (zero or negative) and
  // implausibly large answers are kept out.
  if (size > 0 && size < 4096) {
    f.bytes.assign(static_cast<std::size_t>(size), 0);
    const LRESULT r = ICCompressGetFormat(hic, &in, f.header());
    if (result != nullptr) {
      *result = r;
    }
  } else if (result != nullptr) {
    *result = size;
  }
  ICClose(hic);
  return f;
}

// Settings are changed one at a time and the codec is asked again after each change. Some
// questions go to an instance that was already open, which shows when the file is read: at the
// question and not at the open.
void TestSettings() {
  Group("settings change the proposals");
  const BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, 320, 240);
  const BITMAPINFOHEADER rgb24 = RawHeader(Raw::Rgb24, 640, 480);
  const BITMAPINFOHEADER rgb32 = RawHeader(Raw::Rgb32, 100, 100);

  RemoveSettings();
  Format f = ProposeFor(yuy2);
  CHECK(f.bytes.size() == 232 && f.byte(40) == 2, "no file: YUY2 median");
  f = ProposeFor(rgb24);
  CHECK(f.bytes.size() == 264 && f.byte(40) == 65, "no file: RGB gradient with decorrelation");

  SetSetting("general", "yuy2method", 1);
  SetSetting("general", "rgbmethod", -1);
  // The two keys act together: rgbmethod -1 turns the RGB into YUY2 and yuy2method 1 then picks
  // the method, so byte 40 is 1 and byte 41 is 16, though the input has 24 bits.
  f = ProposeFor(rgb24);
  CHECK(f.bytes.size() == 224 && f.byte(40) == 1 && f.byte(41) == 16,
        "rgbmethod -1: RGB converted to a YUY2 stream with the YUY2 method");

  // The bound: the worst case or more with full_size_buffer on, exactly 3 and 5 bytes per
  // pixel with it off.
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  BITMAPINFOHEADER in = yuy2;
  RemoveSettings();
  // At 43 bits per pixel, 320x240 needs 412800 bytes, well above the 3 * 320 * 240 = 230400
  // expected once the setting is off. The two answers cannot be mistaken for each other.
  CHECK(ICCompressGetSize(hic, &in, nullptr) >= (43 * 320 * 240 + 7) / 8,
        "full-size buffer on for YUY2");
  in = rgb24;
  CHECK(ICCompressGetSize(hic, &in, nullptr) >= 51 * 640 * 480 / 8, "full-size buffer on for RGB");
  SetSetting("debug", "full_size_buffer", 0);
  CHECK(ICCompressGetSize(hic, &in, nullptr) >= 51 * 640 * 480 / 8,
        "a stream keeps the sizes of its first question until it ends");
  // The end makes the changed setting count. Without it the instance would go on giving the
  // full-size answers and the two exact checks below would fail.
  ICCompressEnd(hic);
  in = yuy2;
  CHECK_EQ(ICCompressGetSize(hic, &in, nullptr), 3 * 320 * 240, "full-size buffer off, YUY2");
  in = rgb24;
  CHECK_EQ(ICCompressGetSize(hic, &in, nullptr), 5 * 640 * 480, "full-size buffer off, RGB");

  // RGBA only when enabled.
  RemoveSettings();
  in = rgb32;
  CHECK_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_BADFORMAT, "RGB32 refused by default");
  SetSetting("general", "enable_rgba", 1);
  // Unlike the buffer size, this answer changes at once on the same instance: the query follows
  // enable_rgba as it stands when the question is asked.
  CHECK_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_OK, "RGB32 taken with enable_rgba");
  ICClose(hic);
  f = ProposeFor(rgb32);
  CHECK(f.bytes.size() == 264 && f.byte(41) == 32 && f.header()->biBitCount == 32,
        "RGBA stream proposed");

  // rgboutput decides what a YUY2 stream is proposed as.
  RemoveSettings();
  // This one YUY2 stream header serves all the decompression questions below. It is made before
  // rgboutput is written, and only the proposed output may change with that key.
  Format coded = ProposeFor(RawHeader(Raw::Yuy2, 320, 240));
  hic = OpenCodec(ICMODE_DECOMPRESS);
  BITMAPINFOHEADER out{};
  ICDecompressGetFormat(hic, coded.header(), &out);
  CHECK(out.biBitCount == 16 && out.biCompression == kYuy2 && out.biSizeImage == 320 * 240 * 2,
        "rgboutput off: YUY2 proposed");
  SetSetting("debug", "rgboutput", 1);
  // The handle is the one that proposed YUY2 a moment ago. A new answer without reopening shows
  // that rgboutput is read at each question. The image size grows from 153600 to 230400 bytes.
  ICDecompressGetFormat(hic, coded.header(), &out);
  CHECK(out.biBitCount == 24 && out.biCompression == BI_RGB && out.biSizeImage == 320 * 240 * 3,
        "rgboutput on: RGB24 proposed");

  // ignore_topdown turns a top-down request into a bottom-up one.
  RemoveSettings();
  BITMAPINFOHEADER topDown = RawHeader(Raw::Rgb24, 320, -240);
  CHECK_EQ(ICDecompressQuery(hic, coded.header(), &topDown), ICERR_BADFORMAT,
           "top-down refused by default");
  SetSetting("debug", "ignore_topdown", 1);
  // The request is built anew because the query may write into it: with ignore_topdown the codec
  // changes its height from -240 to 240, as the next check requires.
  topDown = RawHeader(Raw::Rgb24, 320, -240);
  CHECK_EQ(ICDecompressQuery(hic, coded.header(), &topDown), ICERR_OK,
           "top-down taken with ignore_topdown");
  CHECK_EQ(topDown.biHeight, 240, "the request is made bottom-up");
  ICClose(hic);
  RemoveSettings();
}

// The field threshold and the field swap act at begin, from the file as it is then.
void TestFieldSettings() {
  Group("field threshold and field swap");
  RemoveSettings();
  const int w = 40;
  const int h = 290;
  const BITMAPINFOHEADER in = RawHeader(Raw::Yuy2, w, h);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Yuy2, w, h, 11)};
  // One instance codes the same picture twice. Only the threshold in the file changes in between,
  // so any difference in the bytes comes from the begin of the second stream.
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  const Stream fields = CompressStream(hic, in, frames);  // 290 > 288: two fields
  SetSetting("general", "field_threshold", 1000);
  const Stream whole = CompressStream(hic, in, frames);  // one picture
  ICClose(hic);
  if (!fields.ok || !whole.ok) {
    return;
  }
  CHECK(fields.frames[0] != whole.frames[0], "the threshold changes how the frame is coded");

  hic = OpenCodec(ICMODE_DECOMPRESS);
  const BITMAPINFOHEADER yuy2Out = RawHeader(Raw::Yuy2, w, h);
  // The file still says 1000 here, as it did when this stream was coded, so 290 lines count as one
  // picture on both sides.
  std::vector<Bytes> decoded = DecompressStream(hic, whole, yuy2Out);
  CHECK(decoded.size() == 1 && decoded[0] == frames[0], "same threshold on both sides");
  // The stream does not carry the split into fields; the decoder derives it from its own
  // threshold. With 1000 still set it takes two fields for one picture, so a frame is delivered
  // but with the wrong pixels.
  decoded = DecompressStream(hic, fields, yuy2Out);
  CHECK(decoded.size() == 1 && decoded[0] != frames[0],
        "a stream coded as fields does not decode with a higher threshold");
  // 288 restores the split for 290 lines, so the fields are decoded correctly again and only the
  // swap remains to be seen.
  SetSetting("general", "field_threshold", 288);
  SetSetting("debug", "decomp_swap_fields", 1);
  decoded = DecompressStream(hic, fields, yuy2Out);
  if (CHECK(decoded.size() == 1, "decoded with the field swap")) {
    const std::size_t line = 2 * w;
    bool swapped = true;
    // Lines are compared in pairs: 0 with 1, 2 with 3, up to 288 with 289. The bound y + 1 < h
    // keeps the second line of a pair inside the frame.
    for (int y = 0; y + 1 < h; y += 2) {
      swapped = swapped &&
                std::memcmp(&decoded[0][y * line], &frames[0][(y + 1) * line], line) == 0 &&
                std::memcmp(&decoded[0][(y + 1) * line], &frames[0][y * line], line) == 0;
    }
    CHECK(swapped, "decomp_swap_fields exchanges the lines of each pair");
  }
  ICClose(hic);
  RemoveSettings();
}

// ---- Host behaviours ---------------------------------------------------------------------

SIZE_T PrivateBytes() {
  // PrivateUsage counts the memory committed by this process alone, which is where an instance
  // that is not released would show. It exists only in the extended structure, so cb must give
  // that size and the pointer has to be cast.
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  return counters.PrivateUsage;
}

// Whatever a begin allocated goes at close, with or without an end message. Each cycle
// codes a frame so that the scratch memory is really in use (and counted).
void TestCloseWithoutEnd() {
  Group("instances closed without an end message");
  RemoveSettings();
  const int w = 1920;
  const int h = 1080;
  const BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, w, h);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Yuy2, w, h, 1)};
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  const Stream s = CompressStream(hic, yuy2, frames);
  ICClose(hic);
  if (!s.ok) {
    return;
  }
  const BITMAPINFOHEADER rgb = RawHeader(Raw::Rgb24, w, h);
  Bytes pixels(rgb.biSizeImage);
  Bytes coded(s.format.header()->biSizeImage);
  auto cycle = [&] {
    Format format = s.format;
    // For a coded frame, biSizeImage tells the decoder how many bytes this frame has, so it is set
    // to the length of the frame that is passed.
    format.header()->biSizeImage = static_cast<DWORD>(s.frames[0].size());
    HIC d = OpenCodec(ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = rgb;
    // Through decodeScratch: 4 MB that only the close can release.
    const bool decoded =
        ICDecompressBegin(d, format.header(), &out) == ICERR_OK &&
        ICDecompress(d, 0, format.header(), const_cast<std::uint8_t*>(s.frames[0].data()), &out,
                     pixels.data()) == ICERR_OK;
    // ICDecompressEnd is left out on purpose, as ICCompressEnd is before the other close. Adding
    // them would hide exactly what this test measures.
    ICClose(d);
    HIC c = OpenCodec(ICMODE_COMPRESS);
    BITMAPINFOHEADER in = yuy2;
    Format target = s.format;
    DWORD ckid = 0;
    DWORD flags = 0;
    // A failed begin skips the frame, so the frame call never runs on an instance that was not set
    // up.
    const bool compressed =
        ICCompressBegin(c, &in, target.header()) == ICERR_OK &&
        ICCompress(c, ICCOMPRESS_KEYFRAME, target.header(), coded.data(), &in,
                   const_cast<std::uint8_t*>(frames[0].data()), &ckid, &flags, 0, 0, 0, nullptr,
                   nullptr) == ICERR_OK;
    ICClose(c);
    return decoded && compressed;
  };
  // Two cycles run before the first measurement, so that memory allocated once per process is
  // already counted and does not look like growth.
  bool worked = cycle() && cycle();
  const SIZE_T before = PrivateBytes();
  for (int i = 0; i < 40; ++i) {
    // cycle() stands first so that it runs even after a failure; the other order would skip the
    // remaining cycles and make the memory figure meaningless.
    worked = cycle() && worked;
  }
  const SIZE_T after = PrivateBytes();
  CHECK(worked, "every begin and frame succeeded");
  // 40 cycles that leaked would hold about 320 MB.
  CHECK(after < before + 64u * 1024 * 1024, "no growth: %lu KB before, %lu KB after",
        static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(after / 1024));
}

// Hosts may send an end without a successful begin before it, and it must answer ICERR_OK with
// nothing to release. The handle was opened for compression but takes the decompression messages
// too, so the open mode does not limit it.
void TestEndsWithoutBegin() {
  Group("end messages without a begin");
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  CHECK_EQ(ICCompressEnd(hic), ICERR_OK, "compress end without a begin");
  BITMAPINFOHEADER coded = RawHeader(Raw::Rgb24, 64, 48);
  coded.biCompression = kQvnt;
  coded.biBitCount = 8;  // a depth no stream has
  BITMAPINFOHEADER out = RawHeader(Raw::Rgb24, 64, 48);
  CHECK_EQ(ICDecompressBegin(hic, &coded, &out), ICERR_BADFORMAT, "begin of a bad pair fails");
  CHECK_EQ(ICDecompressEnd(hic), ICERR_OK, "decompress end after the failed begin");
  ICClose(hic);
}

// A plain open without an ICOPEN record, as the driver interface itself does it, and
// sessions separated by unloading: each works from a fresh library.
void TestPlainOpenAndReload() {
  Group("plain open and reloading");
  const HDRVR driver = OpenDriver(L"vidc.QVNT", L"Drivers32", 0);
  if (CHECK(driver != nullptr, "OpenDriver without an ICOPEN record")) {
    ICINFO info{};
    CHECK_EQ(SendDriverMessage(driver, ICM_GETINFO, reinterpret_cast<LPARAM>(&info), sizeof info),
             sizeof(ICINFO), "information through the plain open");
    CloseDriver(driver, 0, 0);
  }
  RemoveSettings();
  const BITMAPINFOHEADER in = RawHeader(Raw::Yuy2, 64, 48);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Yuy2, 64, 48, 3)};
  std::vector<Bytes> first;
  // Every handle is closed at the end of a session, which allows the library to be unloaded and
  // loaded again in between. Nothing the codec kept in memory may be needed for the next session.
  for (int session = 0; session < 3; ++session) {
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    const Stream s = CompressStream(hic, in, frames);
    ICClose(hic);
    hic = OpenCodec(ICMODE_DECOMPRESS);
    const std::vector<Bytes> decoded = s.ok ? DecompressStream(hic, s, in) : std::vector<Bytes>{};
    ICClose(hic);
    CHECK(decoded.size() == 1 && decoded[0] == frames[0], "session %d round trip", session);
    if (session == 0) {
      // The bytes of the first session are the reference. Later ones must match them exactly,
      // which also catches tables that would be built differently after a reload.
      first = s.frames;
    } else {
      CHECK(s.frames == first, "session %d codes the same bytes", session);
    }
    // This is printed and not checked: whether the library stays loaded is up to the platform, and
    // the round trips must work in both cases.
    std::printf("  library %s after session %d\n",
                GetModuleHandleA("vintrels.dll") ? "still loaded" : "unloaded", session);
  }
}

// Saving a YUY2 file as RGB: one instance turns raw YUY2 into RGB, the other compresses it,
// frame by frame on one thread. Two compressors of different streams alternate too.
void TestInterleavedInstances() {
  // Two situations with several live instances: a converter and a compressor taking turns on each
  // frame, then two compressors with different methods. State shared between instances by mistake
  // would change the output.
  Group("interleaved instances");
  RemoveSettings();
  const int w = 64;
  const int h = 48;
  BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, w, h);
  BITMAPINFOHEADER rgb = RawHeader(Raw::Rgb24, w, h);
  const HIC converter = OpenCodec(ICMODE_DECOMPRESS);
  const HIC compressor = OpenCodec(ICMODE_COMPRESS);
  Format coded = ProposeFor(rgb);
  const DWORD bound = ICCompressGetSize(compressor, &rgb, coded.header());
  CHECK(ICDecompressBegin(converter, &yuy2, &rgb) == ICERR_OK, "converter begin");
  CHECK(ICCompressBegin(compressor, &rgb, coded.header()) == ICERR_OK, "compressor begin");
  Stream stream;
  stream.format = coded;
  std::vector<Bytes> converted;
  for (unsigned i = 0; i < 4; ++i) {
    Bytes source = PatternFrame(Raw::Yuy2, w, h, 20 + i);
    Bytes pixels(rgb.biSizeImage);
    BITMAPINFOHEADER out = rgb;
    CHECK(ICDecompress(converter, 0, &yuy2, source.data(), &out, pixels.data()) == ICERR_OK,
          "convert frame %u", i);
    Bytes frame(bound);
    DWORD ckid = 0;
    DWORD flags = 0;
    // biSizeImage has two meanings here. Before the call it holds the room in the buffer,
    // afterwards the length of the coded frame, so it must be set back to the bound for each
    // frame.
    coded.header()->biSizeImage = bound;
    CHECK(ICCompress(compressor, ICCOMPRESS_KEYFRAME, coded.header(), frame.data(), &rgb,
                     pixels.data(), &ckid, &flags, static_cast<LONG>(i), 0, 0, nullptr,
                     nullptr) == ICERR_OK,
          "compress frame %u", i);
    frame.resize(coded.header()->biSizeImage);
    stream.frames.push_back(frame);
    converted.push_back(pixels);
  }
  ICCompressEnd(compressor);
  ICClose(compressor);
  ICClose(converter);
  // The stream was put together by hand and not by CompressStream, so its flag is set by hand as
  // well.
  stream.ok = true;
  const HIC d = OpenCodec(ICMODE_DECOMPRESS);
  const std::vector<Bytes> decoded = DecompressStream(d, stream, rgb);
  ICClose(d);
  // The reference is the converted RGB, not the YUY2 source. Whole buffers can be compared because
  // 64 pixels of 3 bytes make 192, a multiple of 4, so the rows have no padding.
  CHECK(decoded == converted, "the compressed RGB frames decode to the converted ones");

  // Two compressors with different tables, alternating: each must code what it codes alone.
  SetSetting("general", "yuy2method", 0);
  // Both formats are fetched before any begin, and the file says 2 from then on. What differs
  // between the two compressors is only the format handed to ICCompressBegin.
  const Format left = ProposeFor(yuy2);
  SetSetting("general", "yuy2method", 2);
  const Format median = ProposeFor(yuy2);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Yuy2, w, h, 1),
                                     PatternFrame(Raw::Yuy2, w, h, 2)};
  // Codes both frames with one instance that has no other running beside it, which gives the
  // reference for the alternating run. The format is copied because each frame overwrites its
  // biSizeImage.
  auto alone = [&](const Format& format) {
    HIC hic = OpenCodec(ICMODE_COMPRESS);
    Format f = format;
    std::vector<Bytes> out;
    ICCompressBegin(hic, &yuy2, f.header());
    for (const Bytes& frame : frames) {
      // Four times the raw frame, 24576 bytes for 64x48, is more than the worst case of 43 bits
      // per pixel, which would be 16512.
      Bytes buffer(2 * w * h * 4);
      DWORD ckid = 0;
      DWORD flags = 0;
      ICCompress(hic, ICCOMPRESS_KEYFRAME, f.header(), buffer.data(), &yuy2,
                 const_cast<std::uint8_t*>(frame.data()), &ckid, &flags, 0, 0, 0, nullptr,
                 nullptr);
      buffer.resize(f.header()->biSizeImage);
      out.push_back(buffer);
    }
    ICCompressEnd(hic);
    ICClose(hic);
    return out;
  };
  const std::vector<Bytes> leftAlone = alone(left);
  const std::vector<Bytes> medianAlone = alone(median);
  HIC a = OpenCodec(ICMODE_COMPRESS);
  HIC b = OpenCodec(ICMODE_COMPRESS);
  Format fa = left;
  Format fb = median;
  ICCompressBegin(a, &yuy2, fa.header());
  ICCompressBegin(b, &yuy2, fb.header());
  bool same = true;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The order of calls is a, b, a, b, so each compressor codes its second frame right after the
    // other one has used its own tables.
    for (int which = 0; which < 2; ++which) {
      Bytes buffer(2 * w * h * 4);
      DWORD ckid = 0;
      DWORD flags = 0;
      Format& f = which == 0 ? fa : fb;
      ICCompress(which == 0 ? a : b, ICCOMPRESS_KEYFRAME, f.header(), buffer.data(), &yuy2,
                 const_cast<std::uint8_t*>(frames[i].data()), &ckid, &flags, 0, 0, 0, nullptr,
                 nullptr);
      buffer.resize(f.header()->biSizeImage);
      same = same && buffer == (which == 0 ? leftAlone : medianAlone)[i];
    }
  }
  ICCompressEnd(a);
  ICCompressEnd(b);
  ICClose(a);
  ICClose(b);
  CHECK(same, "alternating compressors code what each codes alone");
  RemoveSettings();
}

// Opened on one thread, fed frames on another: what capture programs do.
struct ThreadWork {
  HIC compressor;
  HIC decompressor;
  BITMAPINFOHEADER in;   // UYVY
  BITMAPINFOHEADER out;  // YUY2
  Format format;
  DWORD bound;
  Bytes source;
  Bytes decoded;
  bool ok;
};

// Both instances have been begun on the other thread; only the frame calls happen here. A codec
// that tied its state to the thread of the begin would fail.
DWORD WINAPI StreamingThread(LPVOID parameter) {
  auto* work = static_cast<ThreadWork*>(parameter);
  Bytes frame(work->bound);
  DWORD ckid = 0;
  DWORD flags = 0;
  // The compressor replaces this bound with the coded length, and the decompressor then reads the
  // length from the same header. That is why one format serves both calls.
  work->format.header()->biSizeImage = work->bound;
  work->ok = ICCompress(work->compressor, ICCOMPRESS_KEYFRAME, work->format.header(), frame.data(),
                        &work->in, work->source.data(), &ckid, &flags, 0, 0, 0, nullptr,
                        nullptr) == ICERR_OK;
  // The buffer gets its full size even if the compression failed, so the comparison afterwards
  // meets a blank frame of the right length.
  work->decoded.assign(work->out.biSizeImage, 0);
  work->ok = work->ok && ICDecompress(work->decompressor, 0, work->format.header(), frame.data(),
                                      &work->out, work->decoded.data()) == ICERR_OK;
  return 0;
}

void TestStreamingThread() {
  Group("frames on a streaming thread");
  RemoveSettings();
  // Zero initialisation leaves ok false, so a thread that never ran is reported as a failure.
  ThreadWork work{};
  work.in = RawHeader(Raw::Uyvy, 64, 48);
  work.out = RawHeader(Raw::Yuy2, 64, 48);
  work.source = PatternFrame(Raw::Uyvy, 64, 48, 5);
  work.format = ProposeFor(work.in);
  work.compressor = OpenCodec(ICMODE_COMPRESS);
  work.decompressor = OpenCodec(ICMODE_DECOMPRESS);
  work.bound = ICCompressGetSize(work.compressor, &work.in, work.format.header());
  CHECK(ICCompressBegin(work.compressor, &work.in, work.format.header()) == ICERR_OK, "begin");
  CHECK(ICDecompressBegin(work.decompressor, work.format.header(), &work.out) == ICERR_OK,
        "decompress begin");
  const HANDLE thread = CreateThread(nullptr, 0, StreamingThread, &work, 0, nullptr);
  // The ends and closes below must wait for the thread, otherwise they would release instances
  // that are still coding.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ICCompressEnd(work.compressor);
  ICDecompressEnd(work.decompressor);
  ICClose(work.compressor);
  ICClose(work.decompressor);
  CHECK(work.ok, "compress and decompress on the other thread");
  CHECK(work.decoded == SwapYuvOrder(work.source), "the UYVY frame comes back as YUY2");
}

// ICCOMPRESS extras that hosts send must not change a byte.
void TestCompressExtras() {
  Group("ICCOMPRESS extras");
  RemoveSettings();
  const BITMAPINFOHEADER in = RawHeader(Raw::Rgb24, 64, 48);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Rgb24, 64, 48, 1),
                                     PatternFrame(Raw::Rgb24, 64, 48, 2)};
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  // The reference uses the default arguments. All three runs share one instance, so the comparison
  // also shows that repeated begins and ends do not change the coding.
  const Stream plain = CompressStream(hic, in, frames);
  const Stream maxQuality = CompressStream(hic, in, frames, 0xFFFFFFFFu, 0, true);
  const Stream defaultQuality = CompressStream(hic, in, frames, 7500, 16777216u, true);
  ICClose(hic);
  // Without plain.ok, two failed runs with no frames at all would compare equal and pass.
  CHECK(plain.ok && plain.frames == maxQuality.frames, "quality 0xFFFFFFFF and lpbiPrev ignored");
  CHECK(plain.ok && plain.frames == defaultQuality.frames,
        "quality 7500 and dwFrameSize 16777216 ignored");
}

// The sequence-compression helper allocates its frame buffer from the proposed format's
// biSizeImage: a frame of pure noise must fit.
void TestSequenceCompression() {
  RemoveSettings();
  for (Raw kind : {Raw::Yuy2, Raw::Rgb24}) {
    char name[64];
    std::snprintf(name, sizeof name, "sequence compression of noise, %s", RawName(kind));
    Group(name);
    const int w = 64;
    const int h = 48;
    // The structure is filled by hand in place of the compressor dialog, and ICMF_COMPVARS_VALID
    // tells the helper that it may be used. A key rate of 1 makes every frame a key frame.
    COMPVARS vars{};
    vars.cbSize = sizeof vars;
    vars.dwFlags = ICMF_COMPVARS_VALID;
    vars.fccType = ICTYPE_VIDEO;
    vars.fccHandler = kQvnt;
    vars.hic = OpenCodec(ICMODE_COMPRESS);
    vars.lQ = ICQUALITY_DEFAULT;
    vars.lKey = 1;
    BITMAPINFO info{};
    info.bmiHeader = RawHeader(kind, w, h);
    if (!CHECK(ICSeqCompressFrameStart(&vars, &info), "start")) {
      // Only a failed start closes the handle directly. After a successful one,
      // ICSeqCompressFrameEnd and then ICCompressorFree do the cleaning up.
      ICClose(vars.hic);
      continue;
    }
    const Bytes noise = NoiseFrame(kind, w, h, 1);
    BOOL key = FALSE;
    LONG size = 0;
    const void* data =
        ICSeqCompressFrame(&vars, 0, const_cast<std::uint8_t*>(noise.data()), &key, &size);
    CHECK(data != nullptr && size > 0, "the noise frame is compressed");
    // Noise gives the largest frames, so a biSizeImage that is too small would let the codec write
    // past the helper's buffer. Checking the heap right after the frame shows that even when the
    // call itself reports success.
    CHECK(HeapValidate(GetProcessHeap(), 0, nullptr), "the helper's heap is intact");
    if (data != nullptr && size > 0) {
      Stream s;
      // biSize covers the tables behind the plain header as well, and the decoder needs them.
      // Header and frame are copied because both belong to the helper and are gone once it has
      // ended.
      s.format.bytes.assign(reinterpret_cast<const std::uint8_t*>(vars.lpbiOut),
                            reinterpret_cast<const std::uint8_t*>(vars.lpbiOut) +
                                vars.lpbiOut->bmiHeader.biSize);
      s.frames.push_back(Bytes(static_cast<const std::uint8_t*>(data),
                               static_cast<const std::uint8_t*>(data) + size));
      s.ok = true;
      const HIC d = OpenCodec(ICMODE_DECOMPRESS);
      const std::vector<Bytes> decoded = DecompressStream(d, s, RawHeader(kind, w, h));
      ICClose(d);
      CHECK(decoded.size() == 1 && SamePixels(decoded[0], noise, kind, w, h),
            "the noise frame comes back");
    }
    ICSeqCompressFrameEnd(&vars);
    ICCompressorFree(&vars);
  }
}

// The drawing helper asks for the output format without any query and draws it as a GDI
// bitmap: YUY2 cannot be one, so "rgboutput" makes the codec propose RGB.
void TestDrawingHelper() {
  // The stream is drawn twice, without and with rgboutput, into a bitmap whose memory can be read
  // directly. The first pass only has to survive; the second must give the pixels of the reference
  // conversion.
  Group("drawing helper");
  const int w = 64;
  const int h = 48;
  RemoveSettings();
  const BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, w, h);
  const std::vector<Bytes> frames = {PatternFrame(Raw::Yuy2, w, h, 4)};
  HIC hic = OpenCodec(ICMODE_COMPRESS);
  const Stream s = CompressStream(hic, yuy2, frames);
  ICClose(hic);
  if (!s.ok) {
    return;
  }
  const Bytes expected = ConvertYuvToRgb(Raw::Yuy2, frames[0], w, h, Raw::Rgb32);

  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO target{};
  target.bmiHeader = RawHeader(Raw::Rgb32, w, h);
  void* bits = nullptr;
  // A DIB section exposes its pixels through bits. Its header comes from RawHeader with the same
  // kind and size as the expected frame, so both buffers can be walked with one index.
  const HBITMAP bitmap = CreateDIBSection(memory, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);

  for (int rgbOutput = 0; rgbOutput < 2; ++rgbOutput) {
    if (rgbOutput != 0) {
      SetSetting("debug", "rgboutput", 1);
    }
    // The fill makes a missing draw visible and keeps the first pass from lending its pixels to
    // the second.
    std::memset(bits, 0x55, static_cast<std::size_t>(w) * h * 4);
    const HDRAWDIB draw = DrawDibOpen();
    Format format = s.format;
    format.header()->biSizeImage = static_cast<DWORD>(s.frames[0].size());
    const BOOL begun = DrawDibBegin(draw, memory, w, h, format.header(), w, h, 0);
    const BOOL drawn =
        begun && DrawDibDraw(draw, memory, 0, 0, w, h, format.header(),
                             const_cast<std::uint8_t*>(s.frames[0].data()), 0, 0, w, h, 0);
    // GDI may batch drawing calls, so it has to be flushed before the program reads the bitmap's
    // memory itself.
    GdiFlush();
    DrawDibEnd(draw);
    DrawDibClose(draw);
    if (rgbOutput == 0) {
      // The helper's own set-up fails after a successful begin and it closes the codec
      // without an end message; nothing may break.
      std::printf("  without rgboutput: begin %d, draw %d\n", begun, drawn);
      CHECK(true, "survives the helper's failed set-up");
      continue;
    }
    CHECK(begun && drawn, "with rgboutput the helper draws the frame");
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bits);
    bool same = expected.size() == static_cast<std::size_t>(w) * h * 4;
    for (std::size_t i = 0; same && i < expected.size(); i += 4) {
      // Only blue, green and red are compared; GDI gives the fourth byte of a 32-bit RGB pixel no
      // meaning.
      same = p[i] == expected[i] && p[i + 1] == expected[i + 1] && p[i + 2] == expected[i + 2];
    }
    CHECK(same, "the drawn pixels are the decoded frame");
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  RemoveSettings();
}

// ---- The log, and host detection by the executable's name --------------------------------

// Runs `exe` with `arguments`, its standard output captured.
std::string RunCaptured(const std::string& exe, const char* arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  // The pipe is created with both ends inheritable, but the child needs just the write end; the
  // read end stays private to this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // The quotes keep a path with spaces together as one argument, and the string is not const
  // because CreateProcess takes a writable command line.
  std::string command = "\"" + exe + "\" " + arguments;
  std::string output;
  if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return "<could not start>";
  }
  // The parent must give up its own write end before reading. While any write handle is open the
  // pipe does not end, and the loop below would wait forever after the child has gone.
  CloseHandle(writeEnd);
  char chunk[4096];
  DWORD got = 0;
  // Output is drained before the wait. A child that filled the pipe would block in its write, and
  // waiting for it first would hang both processes.
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    output.append(chunk, got);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return output;
}

std::string OwnPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// The child: asks a few questions and prints what the codec proposes.
int LogChild() {
  // The questions are chosen to be visible from outside: what a YUY2 stream is proposed as,
  // whether top-down RGB is taken, and whether RGB32 is taken. The parent controls the answers
  // through the settings file and the name of the executable.
  const HIC hic = OpenCodec(ICMODE_COMPRESS);
  BITMAPINFOHEADER yuy2 = RawHeader(Raw::Yuy2, 320, 240);
  ICCompressQuery(hic, &yuy2, nullptr);
  const LRESULT size = ICCompressGetFormatSize(hic, &yuy2);
  Format coded;
  coded.bytes.assign(static_cast<std::size_t>(size), 0);
  ICCompressGetFormat(hic, &yuy2, coded.header());
  BITMAPINFOHEADER out{};
  ICDecompressGetFormat(hic, coded.header(), &out);
  BITMAPINFOHEADER topDown = RawHeader(Raw::Rgb24, 320, -240);
  const LRESULT topDownAnswer = ICDecompressQuery(hic, coded.header(), &topDown);
  BITMAPINFOHEADER rgb32 = RawHeader(Raw::Rgb32, 320, 240);
  const LRESULT rgbaAnswer = ICCompressQuery(hic, &rgb32, nullptr);
  ICClose(hic);
  // ICERR_OK prints as 0 and ICERR_BADFORMAT as -2, the numbers the parent looks for. The leading
  // line break separates this line from log output that shares the same pipe.
  std::printf("\nchild: proposed %d bits, top-down %d, rgba %d\n", out.biBitCount,
              static_cast<int>(topDownAnswer), static_cast<int>(rgbaAnswer));
  std::fflush(stdout);
  return 0;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// This program starts itself with --child and searches the captured text. The child reads the same
// settings file, so each key must be written before the child starts.
void TestLogAndHosts() {
  Group("console log");
  RemoveSettings();
  SetSetting("debug", "log", 1);
  const std::string self = OwnPath();
  std::string out = RunCaptured(self, "--child");
  std::printf("%s", out.c_str());
  CHECK(Contains(out, "CompressQuery: input = YUY2, 16 bits, output = (null)\n"),
        "the query line");
  CHECK(Contains(out, "App name is codec_test.exe; flags=0\n"), "the host line");
  CHECK(Contains(out, "DecompressQuery: input = QVNT, 16 bits, method 2, output = 0, 24 bits\n"),
        "the decompression query line");

  RemoveSettings();
  out = RunCaptured(self, "--child");
  // "Query:" occurs in both the CompressQuery and the DecompressQuery lines, so one search rules
  // out both.
  CHECK(!Contains(out, "Query:"), "no lines with the log off");
  CHECK(Contains(out, "child: proposed 16 bits, top-down -2, rgba -2"),
        "an unknown host: YUY2 proposed, top-down refused, RGBA refused");

  // Host detection: the same program under a host's name.
  struct HostCase {
    const char* name;
    const char* answer;
    const char* flags;
  };
  // Each of the first three names changes exactly one answer: flag 1 proposes RGB, flag 2 takes
  // RGB32 and flag 4 takes top-down requests. The last one only begins like a host's name and must
  // be treated as unknown, so the whole file name has to match.
  const HostCase hosts[] = {
      {"PREMIERE.EXE", "child: proposed 24 bits, top-down -2, rgba -2", "flags=1"},
      {"AfterFX.exe", "child: proposed 16 bits, top-down -2, rgba 0", "flags=2"},
      {"cctspt.exe", "child: proposed 16 bits, top-down 0, rgba -2", "flags=4"},
      {"premiere.exe.bak", "child: proposed 16 bits, top-down -2, rgba -2", "flags=0"},
  };
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  // The flags are visible only in the log line, so the log has to be on for these runs.
  SetSetting("debug", "log", 1);
  for (const HostCase& host : hosts) {
    char name[96];
    std::snprintf(name, sizeof name, "host %s", host.name);
    Group(name);
    // GetTempPath ends its answer with a backslash, so the name can be appended directly.
    const std::string copy = std::string(folder) + host.name;
    CopyFileA(self.c_str(), copy.c_str(), FALSE);
    out = RunCaptured(copy, "--child");
    // RunCaptured has already waited for the child to exit. A running executable could not be
    // deleted.
    DeleteFileA(copy.c_str());
    CHECK(Contains(out, host.answer), "%s answers: %s", host.name, out.c_str());
    CHECK(Contains(out, (std::string("App name is ") + host.name + "; " + host.flags).c_str()),
          "host line for %s", host.name);
  }
  RemoveSettings();
}

// Frames coded and decoded on the codec's own threads: the same streams and pictures as the
// serial path, in both DLLs, with the threads started and ended by the codec.
void TestFrameThreads() {
  const struct {
    Raw input;
    int yuy2Method;
    int rgbMethod;
  } cases[] = {{Raw::Yuy2, 2, kUnset}, {Raw::Yuy2, 0, kUnset}, {Raw::Uyvy, 1, kUnset},
               {Raw::Rgb24, kUnset, 65}, {Raw::Rgb24, kUnset, 64}, {Raw::Rgb32, kUnset, 65}};
  for (const auto& c : cases) {
    for (const Size size : {Size{640, 480}, Size{382, 100}}) {
      char name[96];
      std::snprintf(name, sizeof name, "threads %s yuy2method=%d rgbmethod=%d %dx%d",
                    RawName(c.input), c.yuy2Method, c.rgbMethod, size.width, size.height);
      Group(name);
      const BITMAPINFOHEADER in = RawHeader(c.input, size.width, size.height);
      // The pattern and the noise frame load the coder very differently, so the work shared
      // between threads is tested with well and badly compressible data.
      std::vector<Bytes> frames = {PatternFrame(c.input, size.width, size.height, 1),
                                   NoiseFrame(c.input, size.width, size.height, 2)};
      Stream streams[3];
      std::vector<Bytes> pictures[3];
      // The first entry must be the serial one: its stream is the reference and is also the input
      // of every decoding run, so it has to exist before the others.
      const char* counts[3] = {"1", "4", "0"};
      for (int k = 0; k < 3; ++k) {
        RemoveSettings();
        if (c.yuy2Method != kUnset) SetSetting("general", "yuy2method", c.yuy2Method);
        if (c.rgbMethod != kUnset) SetSetting("general", "rgbmethod", c.rgbMethod);
        if (c.input == Raw::Rgb32) SetSetting("general", "enable_rgba", 1);
        SetSetting("general", "threads", counts[k]);
        const HIC hic = OpenCodec(ICMODE_COMPRESS);
        if (!CHECK(hic != nullptr, "open for compression")) return;
        streams[k] = CompressStream(hic, in, frames);
        ICClose(hic);
        if (!streams[k].ok) return;
        const HIC d = OpenCodec(ICMODE_DECOMPRESS);
        if (!CHECK(d != nullptr, "open for decompression")) return;
        // UYVY serves as an input only. Its streams are decoded to YUY2, which is enough here
        // because pictures are compared with each other and not with the source.
        const Raw output = c.input == Raw::Uyvy ? Raw::Yuy2 : c.input;
        // Every thread count decodes streams[0], not its own stream. A difference between pictures
        // therefore comes from the decoder alone, while the compressor is judged by the stream
        // comparison.
        pictures[k] = DecompressStream(d, streams[0], RawHeader(output, size.width, size.height));
        ICClose(d);
      }
      for (int k = 1; k < 3; ++k) {
        CHECK(streams[k].frames == streams[0].frames, "threads=%s: the serial streams", counts[k]);
        // The size test is needed because decoders that all failed would deliver equal empty
        // lists.
        CHECK(pictures[k] == pictures[0] && pictures[k].size() == frames.size(),
              "threads=%s: the serial pictures", counts[k]);
      }
    }
  }
  RemoveSettings();
}

// Streams with the trained tables ("tables" = trained) are ordinary streams: the header
// carries other tables, and every frame comes back exactly.
void TestTrainedTables() {
  const struct {
    Raw input;
    int yuy2Method;
    int rgbMethod;
  } cases[] = {{Raw::Yuy2, 0, kUnset},   {Raw::Yuy2, 1, kUnset},  {Raw::Yuy2, 2, kUnset},
               {Raw::Rgb24, kUnset, 0},  {Raw::Rgb24, kUnset, 64}, {Raw::Rgb24, kUnset, 65},
               {Raw::Rgb32, kUnset, 65}};
  for (const auto& c : cases) {
    char name[96];
    std::snprintf(name, sizeof name, "trained tables %s yuy2method=%d rgbmethod=%d",
                  RawName(c.input), c.yuy2Method, c.rgbMethod);
    Group(name);
    RemoveSettings();
    if (c.yuy2Method != kUnset) SetSetting("general", "yuy2method", c.yuy2Method);
    if (c.rgbMethod != kUnset) SetSetting("general", "rgbmethod", c.rgbMethod);
    if (c.input == Raw::Rgb32) SetSetting("general", "enable_rgba", 1);
    // Only the compressor sees this key. It is removed again before decoding, so the decoder has
    // to find the trained tables in the stream's header.
    SetSetting("general", "tables", "trained");
    const BITMAPINFOHEADER in = RawHeader(c.input, 64, 48);
    const std::vector<Bytes> frames = {PatternFrame(c.input, 64, 48, 1),
                                       NoiseFrame(c.input, 64, 48, 2)};
    const HIC hic = OpenCodec(ICMODE_COMPRESS);
    if (!CHECK(hic != nullptr, "open for compression")) return;
    const Stream stream = CompressStream(hic, in, frames);
    ICClose(hic);
    // A failed stream skips just this case, whereas a codec that does not open ends the test,
    // since the remaining cases would fail in the same way.
    if (!stream.ok) continue;
    // The decoder reads only the stream's header: the settings file no longer matters.
    RemoveSettings();
    const HIC d = OpenCodec(ICMODE_DECOMPRESS);
    if (!CHECK(d != nullptr, "open for decompression")) return;
    const std::vector<Bytes> decoded = DecompressStream(d, stream, RawHeader(c.input, 64, 48));
    ICClose(d);
    CHECK(decoded.size() == frames.size(), "every frame decoded");
    // The loop stops at the shorter list, so a missing frame is reported once by the count check
    // and never read out of range.
    for (std::size_t i = 0; i < decoded.size() && i < frames.size(); ++i) {
      std::size_t at = 0;
      CHECK(SamePixels(decoded[i], frames[i], c.input, 64, 48, &at),
            "frame %u bit-exact (first difference at byte %u)", static_cast<unsigned>(i),
            static_cast<unsigned>(at));
    }
  }
  RemoveSettings();
}

}  // namespace

int main(int argc, char** argv) {
  // This must come before any test. Otherwise each child would run the whole suite and start
  // children of its own.
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
    return LogChild();
  }
  // A process can only load a codec library of its own bitness, so the output states which one
  // this run has tested.
  std::printf("codec_test: %d-bit process\n", static_cast<int>(sizeof(void*) * 8));
  TestRegistration();
  TestRounds();
  TestYuv420Rounds();
  TestRawConversions();
  TestSettings();
  TestFieldSettings();
  TestCloseWithoutEnd();
  TestEndsWithoutBegin();
  TestPlainOpenAndReload();
  TestInterleavedInstances();
  TestStreamingThread();
  TestCompressExtras();
  TestSequenceCompression();
  TestDrawingHelper();
  TestLogAndHosts();
  TestFrameThreads();
  TestTrainedTables();
  // The tests rewrite the codec's settings file many times, and this last call makes sure that
  // none of their keys outlive the run.
  RemoveSettings();
  return Finish("codec_test");
}
