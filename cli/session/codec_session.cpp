/*
 * Carries frames between the tool and the codec library: raw bitmaps go in and coded bytes come
 * out of a Compressor, and the reverse through a Decompressor. A stream starts with
 * ProposeStreamFormat, whose format bytes BeginCompressor takes to create an encoder for
 * CompressFrame. BeginDecompressor takes a stream's format bytes in the same way and creates the
 * decoder for DecompressFrame. Both begin functions close what the object held before, so one
 * object can serve several streams in turn. The run's options are fetched afresh through
 * RunOptions where needed, and the log switch is handed over before the library is asked for
 * anything.
 */
#include "cli/session/codec_session.h"

#include <mutex>

#include "settings/setting_keys.h"
#include "settings/settings.h"
#include "format/header.h"

namespace vintrels::cli {
namespace {

// A view into the vector, not a copy: it is valid only until the vector is resized or destroyed.
// The size is not checked here, so callers compare it with sizeof(BITMAPINFOHEADER) first.
const BITMAPINFOHEADER* Header(const std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
}

// The options of this run (the settings file's before ApplyCodecSettings).
OptionSource RunOptions() { return OptionSource(RunCodecOptions()); }

// Holds for 24-bit frames alone; Bgra frames stay RGB even when the run asks for conversion.
bool ConvertsToYuy2(const FrameLayout& geometry) {
  return geometry.format == PixelFormat::Bgr24 && RunOptions().RgbMethod() == METHOD_CONVERT_YUY2;
}

std::string Describe(const FrameLayout& geometry) {
  return Format("%dx%d %s", geometry.width, geometry.height, PixelFormatName(geometry.format));
}

// The library's result code is not shown to the user; the reason is worked out again from the
// geometry. A Bgr24 frame 721 pixels wide with toYuy2 set ends in ": the width 721 is odd, ...",
// and without toYuy2 that check finds nothing, so the message stops after "frames".
Status Refused(const FrameLayout& geometry, bool toYuy2, const char* what) {
  std::string reason = ExplainRefusedFrame(geometry, toYuy2);
  return Failf("the codec refuses to %s %s frames%s%s", what, Describe(geometry).c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
}

// Judges by the stream's format, where ConvertsToYuy2 judges by the run's options. BeginCompressor
// is given a finished format, so its refusals must be explained by what that format says.
bool ProposesYuy2(const FrameLayout& geometry, const std::vector<std::uint8_t>& format) {
  return geometry.format == PixelFormat::Bgr24 && StreamIsYuv(format);
}

// Method, tables and conversion stay as the init call leaves them. ProposalOptions sets those on
// top, while BeginCompressor uses this set as it is, next to the stream format.
vintrels_encoder_options EncoderOptions() {
  const OptionSource run = RunOptions();
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.field_threshold = run.FieldThreshold();
  options.threads = run.Threads();
  return options;
}

// What the library is asked to propose for these frames under the run's options: the method
// of the stream's family, 24-bit RGB converted when the run says so (32-bit frames keep the
// default RGBA method then, as the driver proposes them), the run's tables.
vintrels_encoder_options ProposalOptions(const FrameLayout& geometry) {
  const OptionSource run = RunOptions();
  vintrels_encoder_options options = EncoderOptions();
  const bool toYuy2 = ConvertsToYuy2(geometry);
  options.to_yuy2 = toYuy2 ? 1 : 0;
  // METHOD_CONVERT_YUY2 is a request, not a method to pass on. With it set, Bgr24 frames take this
  // branch and get the YUY2 method, and Bgra frames match neither branch and keep the default.
  if (IsYuv(geometry.format) || IsYuv420(geometry.format) || toYuy2) {
    options.method = run.Yuy2Method();
  } else if (run.RgbMethod() != METHOD_CONVERT_YUY2) {
    options.method = run.RgbMethod();
  }
  options.tables = run.TrainedTables() ? VINTRELS_TABLES_TRAINED : VINTRELS_TABLES_BUILTIN;
  return options;
}

// The tool's diagnostic lines follow the settings file's log switch, which the library never
// reads: the tool reads it and hands it on before its first call that could decide it.
std::once_flag logSwitchRead;

}  // namespace

// Safe to call before every library use: the setting is read on the first call, callers on other
// threads wait for that to finish, and later calls do nothing. A setting changed during the run is
// therefore not noticed.
void ReadLogSwitch() {
  std::call_once(logSwitchRead, [] {
    // Only a call of the library before this one could have decided it otherwise.
    static_cast<void>(vintrels_set_log(ReadSetting(kSettingLog) != 0));
  });
}

// The switch has no default, so that compilers which check enum switches can warn when a new
// PixelFormat lacks its case.
int LibraryLayout(PixelFormat format) {
  switch (format) {
    case PixelFormat::Yuy2: return VINTRELS_LAYOUT_YUY2;
    case PixelFormat::Uyvy: return VINTRELS_LAYOUT_UYVY;
    case PixelFormat::Bgr24: return VINTRELS_LAYOUT_BGR24;
    case PixelFormat::Bgra: return VINTRELS_LAYOUT_BGRA;
    case PixelFormat::I420: return VINTRELS_LAYOUT_I420;
    case PixelFormat::Yv12: return VINTRELS_LAYOUT_YV12;
    case PixelFormat::Nv12: return VINTRELS_LAYOUT_NV12;
  }
  return 0;
}

// Fields not assigned below stay zero from the initialisation.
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
      // Both RGB formats carry BI_RGB, so the bit count alone tells Bgr24 from Bgra.
      header.biBitCount = 24;
      header.biCompression = BI_RGB;
      break;
    case PixelFormat::Bgra:
      header.biBitCount = 32;
      header.biCompression = BI_RGB;
      break;
    case PixelFormat::I420:
    case PixelFormat::Yv12:
    case PixelFormat::Nv12:
      // In 4:2:0 each pixel has 8 bits of luma and a quarter share of two 8-bit chroma samples: 8
      // + 2 + 2 = 12.
      header.biBitCount = 12;
      header.biCompression = geometry.format == PixelFormat::I420   ? FOURCC_I420
                             : geometry.format == PixelFormat::Yv12 ? FOURCC_YV12
                                                                    : FOURCC_NV12;
      break;
  }
  header.biSizeImage = static_cast<DWORD>(BitmapFrameBytes(geometry));
  return header;
}

// An empty result means that none of these checks explains the refusal, not that the codec accepts
// the frame. The sign check comes first because the pixel count below casts both sides to
// unsigned, where a negative one would turn into a huge number.
std::string ExplainRefusedFrame(const FrameLayout& geometry, bool toYuy2) {
  if (geometry.width <= 0 || geometry.height <= 0) return "the frame has no pixels";
  if ((IsYuv(geometry.format) || IsYuv420(geometry.format) || toYuy2) && geometry.width % 2 != 0) {
    return Format("the width %d is odd, and 4:2:2 frames hold pixel pairs", geometry.width);
  }
  // The codec keeps every byte count of a frame within 31 bits, at up to 16 bytes a pixel.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(geometry.width) * static_cast<std::uint64_t>(geometry.height);
  // The product is formed in 64 bits: 65536 x 65536 is 2^32, which 32 bits would wrap to 0 and let
  // pass.
  if (pixels > kMaxFramePixels) {
    return Format("%llu pixels are more than a frame may have",
                  static_cast<unsigned long long>(pixels));
  }
  return "";
}

// True for coded YUY2 and for raw YUY2 and UYVY streams. A format too short to hold a header
// counts as not YUV instead of being an error.
bool StreamIsYuv(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return false;
  FormatKind kind = ClassifyFormat(Header(format));
  return kind == KIND_CODED_YUY2 || kind == KIND_YUY2 || kind == KIND_UYVY;
}

bool StreamHasAlpha(const std::vector<std::uint8_t>& format) {
  return format.size() >= sizeof(BITMAPINFOHEADER) &&
         ClassifyFormat(Header(format)) == KIND_CODED_RGBA;
}

// Asks the library twice, first with no buffer to learn the header's length, then to fill it. When
// the first call fails, `format` is left as it was.
Status ProposeStreamFormat(const FrameLayout& geometry, std::vector<std::uint8_t>& format) {
  ReadLogSwitch();
  // The library's proposal under the run's options; its encoders then code into it.
  const bool toYuy2 = ConvertsToYuy2(geometry);
  if (geometry.format == PixelFormat::Bgra && !RunOptions().EnableRgba()) {
    return Refused(geometry, toYuy2, "compress");
  }
  // Only the header: nothing is allocated for frames before their bytes arrive.
  const vintrels_encoder_options options = ProposalOptions(geometry);
  const int layout = LibraryLayout(geometry.format);
  std::size_t size = 0;
  int result = vintrels_encoder_propose_header(geometry.width, geometry.height, layout, &options,
                                               nullptr, 0, &size);
  if (result == VINTRELS_OK) {
    format.assign(size, 0);
    result = vintrels_encoder_propose_header(geometry.width, geometry.height, layout, &options,
                                             format.data(), format.size(), &size);
  }
  // Told apart from the other failures so that a lack of memory is not blamed on the frame's
  // geometry.
  if (result == VINTRELS_ERROR_OUT_OF_MEMORY) return Fail("out of memory proposing a stream");
  if (result != VINTRELS_OK) return Refused(geometry, toYuy2, "compress");
  return Status::Ok();
}

Compressor::~Compressor() { CloseCompressor(*this); }

// `begun` is set as the very last step, so after a failure at any point CompressFrame refuses to
// run.
Status BeginCompressor(Compressor& compressor, const FrameLayout& geometry,
                       const std::vector<std::uint8_t>& format) {
  CloseCompressor(compressor);
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  ReadLogSwitch();
  compressor.geometry = geometry;
  compressor.frameNumber = 0;
  const bool toYuy2 = ProposesYuy2(geometry, format);
  if (geometry.format == PixelFormat::Bgra && !RunOptions().EnableRgba()) {
    return Refused(geometry, toYuy2, "compress");
  }
  // The frames must be the stream's size, as the codec's pair check has it.
  const BITMAPINFOHEADER* stream = Header(format);
  // The comparison includes the sign: a stream height of -576 does not match frames of height 576.
  if (stream->biWidth != geometry.width || stream->biHeight != geometry.height) {
    return Refused(geometry, toYuy2, "compress");
  }
  const vintrels_encoder_options options = EncoderOptions();
  const int created = vintrels_encoder_create_for_stream(
      format.data(), format.size(), LibraryLayout(geometry.format), &options, &compressor.encoder);
  if (created == VINTRELS_ERROR_OUT_OF_MEMORY) return Fail("out of memory beginning compression");
  if (created != VINTRELS_OK) return Refused(geometry, toYuy2, "compress");
  std::size_t bound = 0;
  // The encoder exists by now, so this refusal has to close it, unlike those above.
  if (vintrels_encoder_max_frame_size(compressor.encoder, &bound) != VINTRELS_OK || bound == 0) {
    CloseCompressor(compressor);
    return Refused(geometry, toYuy2, "compress");
  }
  // Sized once for the largest coded frame, so CompressFrame can reuse it without allocating.
  compressor.buffer.assign(bound, 0);
  compressor.begun = true;
  return Status::Ok();
}

// `coded` points into the compressor's own buffer. The next frame overwrites it, so the caller
// must use or copy the bytes before then.
Status CompressFrame(Compressor& compressor, const std::uint8_t* bitmap,
                     const std::uint8_t*& coded, std::uint32_t& codedSize) {
  if (!compressor.begun) return Fail("compression has not begun");
  // Counts from 0 and advances even when the frame fails, so the number in the message is the
  // position among the calls since the begin.
  const long frameNumber = compressor.frameNumber++;
  std::size_t size = 0;
  const int result =
      vintrels_encode_frame(compressor.encoder, bitmap, BitmapFrameBytes(compressor.geometry),
                            compressor.buffer.data(), compressor.buffer.size(), &size);
  if (result != VINTRELS_OK) {
    return Failf("the codec refused to compress frame %ld (%s)", frameNumber,
                 vintrels_error_text(result));
  }
  codedSize = static_cast<std::uint32_t>(size);
  coded = compressor.buffer.data();
  return Status::Ok();
}

void CloseCompressor(Compressor& compressor) {
  vintrels_encoder_destroy(compressor.encoder);
  // Cleared so that a second close, such as the destructor's after an explicit one, does not hand
  // over the same encoder again. The buffer is kept.
  compressor.encoder = nullptr;
  compressor.begun = false;
}

Decompressor::~Decompressor() { CloseDecompressor(*this); }

Status BeginDecompressor(Decompressor& decompressor, const std::vector<std::uint8_t>& format,
                         PixelFormat output) {
  CloseDecompressor(decompressor);
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  const std::vector<std::uint8_t> copy = format;  // aligned for the record
  const BITMAPINFOHEADER* stream = Header(copy);
  // The codec reads the header as far as biSize says; it must all be there.
  if (stream->biSize < sizeof(BITMAPINFOHEADER) || stream->biSize > format.size()) {
    return Failf("the stream format is damaged: its header claims %u bytes and %zu are there",
                 static_cast<unsigned>(stream->biSize), format.size());
  }
  // The size comes from the stream's header, which may be damaged, so CheckLayout judges it before
  // a decoder is created. DecompressFrame later derives the size of the output bitmap from this
  // geometry.
  decompressor.geometry = {output, stream->biWidth, stream->biHeight};
  VINTRELS_TRY(CheckLayout(decompressor.geometry));
  ReadLogSwitch();
  vintrels_decoder_options options;
  vintrels_decoder_options_init(&options);
  options.field_threshold = RunOptions().FieldThreshold();
  // The run's threads per frame, as its encoders have them: with frames in flight on several
  // cores, or no room for more stacks, one each.
  options.threads = RunOptions().Threads();
  const int created = vintrels_decoder_create(format.data(), format.size(), LibraryLayout(output),
                                              &options, &decompressor.decoder);
  if (created == VINTRELS_ERROR_OUT_OF_MEMORY) return Fail("out of memory beginning decompression");
  if (created != VINTRELS_OK) {
    char text[32];
    DescribeFormat(text, stream);
    return Failf("the codec cannot decode this stream (%s) to %s frames", text,
                 PixelFormatName(output));
  }
  return Status::Ok();
}

// `bitmap` must have room for BitmapFrameBytes of the geometry set at the begin. `missingPixels`
// may be null, and it is not written when decoding fails.
Status DecompressFrame(Decompressor& decompressor, const std::uint8_t* data, std::uint32_t size,
                       std::uint8_t* bitmap, std::uint64_t* missingPixels) {
  if (decompressor.decoder == nullptr) return Fail("decompression has not begun");
  const int result = vintrels_decode_frame(decompressor.decoder, data, size, bitmap,
                                           BitmapFrameBytes(decompressor.geometry));
  if (result != VINTRELS_OK) {
    return Failf("the codec refused to decode a frame (%s)", vintrels_error_text(result));
  }
  // The count is extra information: if it cannot be had, it is reported as 0 and the decoded frame
  // still counts as a success.
  if (missingPixels != nullptr &&
      vintrels_decoder_missing_pixels(decompressor.decoder, missingPixels) != VINTRELS_OK) {
    *missingPixels = 0;
  }
  return Status::Ok();
}

void CloseDecompressor(Decompressor& decompressor) {
  vintrels_decoder_destroy(decompressor.decoder);
  // The null pointer also serves as the "not begun" mark that DecompressFrame tests.
  decompressor.decoder = nullptr;
}

}  // namespace vintrels::cli
