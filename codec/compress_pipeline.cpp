#include "codec/compress_pipeline.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "codec/header_checks.h"
#include "settings/log.h"
#include "codec/negotiation.h"
#include "encode/kernel_set.h"
#include "encode/piece_encode.h"
#include "platform/lock.h"
#include "platform/thread_pool.h"

namespace vintrels {

// The passes before the encoder. Each reads the current source and makes its output the
// new source.
enum class CompressStep {
  kNone,
  kRgb24ToYuy2,        // into yuvScratch
  kRgb24ToYuy2Output,  // into the host's buffer: the raw YUY2 output, no coding
  kGradientIntoYuv,    // PredictGradient into yuvScratch (in place after a conversion)
  kGradientIntoRgb,    // PredictGradient into rgbScratch
  kMedianYuy2,         // PredictMedianYuy2 into medianScratch
  kMedianUyvy,         // PredictMedianUyvy into medianScratch
};

struct CompressRoute {
  FormatKind input;
  FormatKind output;
  int method;  // METHOD_LEGACY is coded as METHOD_LEFT and has no rows of its own
  CompressStep first;
  CompressStep second;
  EncodeKernel EncodeKernelSet::*encoder;  // null: the converted frame is the output
};

namespace {

// A raw output carries no method.
constexpr int kNoMethod = METHOD_LEGACY;

using S = CompressStep;
using K = EncodeKernelSet;

// Exactly the pairs and methods that IsCompressPair lets through.
constexpr CompressRoute kCompressRoutes[] = {
    {KIND_RGB24, KIND_YUY2, kNoMethod, S::kRgb24ToYuy2Output, S::kNone, nullptr},
    {KIND_YUY2, KIND_CODED_YUY2, METHOD_LEFT, S::kNone, S::kNone, &K::encodeYuy2Left},
    {KIND_YUY2, KIND_CODED_YUY2, METHOD_GRADIENT, S::kGradientIntoYuv, S::kNone,
     &K::encodeYuy2Left},
    {KIND_YUY2, KIND_CODED_YUY2, METHOD_MEDIAN, S::kMedianYuy2, S::kNone, &K::encodeYuy2},
    {KIND_UYVY, KIND_CODED_YUY2, METHOD_LEFT, S::kNone, S::kNone, &K::encodeUyvyLeft},
    {KIND_UYVY, KIND_CODED_YUY2, METHOD_GRADIENT, S::kGradientIntoYuv, S::kNone,
     &K::encodeUyvyLeft},
    {KIND_UYVY, KIND_CODED_YUY2, METHOD_MEDIAN, S::kMedianUyvy, S::kNone, &K::encodeUyvy},
    {KIND_RGB24, KIND_CODED_YUY2, METHOD_LEFT, S::kRgb24ToYuy2, S::kNone, &K::encodeYuy2Left},
    {KIND_RGB24, KIND_CODED_YUY2, METHOD_GRADIENT, S::kRgb24ToYuy2, S::kGradientIntoYuv,
     &K::encodeYuy2Left},
    {KIND_RGB24, KIND_CODED_YUY2, METHOD_MEDIAN, S::kRgb24ToYuy2, S::kMedianYuy2,
     &K::encodeYuy2},
    {KIND_RGB24, KIND_CODED_RGB, METHOD_LEFT, S::kNone, S::kNone, &K::encodeRgb24},
    {KIND_RGB24, KIND_CODED_RGB, METHOD_LEFT_DECORR, S::kNone, S::kNone,
     &K::encodeRgb24Decorr},
    {KIND_RGB24, KIND_CODED_RGB, METHOD_GRADIENT_DECORR, S::kGradientIntoRgb, S::kNone,
     &K::encodeRgb24Decorr},
    {KIND_RGB32, KIND_CODED_RGBA, METHOD_LEFT, S::kNone, S::kNone, &K::encodeRgba},
    {KIND_RGB32, KIND_CODED_RGBA, METHOD_LEFT_DECORR, S::kNone, S::kNone,
     &K::encodeRgbaDecorr},
    {KIND_RGB32, KIND_CODED_RGBA, METHOD_GRADIENT_DECORR, S::kGradientIntoRgb, S::kNone,
     &K::encodeRgbaDecorr},
};

int RouteMethod(FormatKind output, int headerMethod) {
  if (output > 0) return kNoMethod;
  return headerMethod == METHOD_LEGACY ? METHOD_LEFT : headerMethod;
}

const CompressRoute* FindCompressRoute(FormatKind input, FormatKind output, int method) {
  for (const CompressRoute& route : kCompressRoutes) {
    if (route.input == input && route.output == output && route.method == method) return &route;
  }
  return nullptr;
}

bool Uses(const CompressRoute& route, CompressStep step) {
  return route.first == step || route.second == step;
}

// The kind of the frame that the encoder codes (or the converter delivers).
FormatKind StreamKind(const CompressRoute& route) {
  return route.output > 0 ? KIND_CODED_YUY2 : route.output;
}

bool AllocateScratch(CodecInstance& instance, const CompressRoute& route, LONG width,
                     LONG height) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if ((Uses(route, S::kRgb24ToYuy2) || Uses(route, S::kGradientIntoYuv)) &&
      !instance.yuvScratch.Allocate(2 * pixels)) {
    return false;
  }
  if ((Uses(route, S::kMedianYuy2) || Uses(route, S::kMedianUyvy)) &&
      !instance.medianScratch.Allocate(2 * pixels)) {
    return false;
  }
  if (Uses(route, S::kGradientIntoRgb) &&
      !instance.rgbScratch.Allocate(PixelBytes(route.input) * pixels)) {
    return false;
  }
  const FrameGeometry rows = Geometry(route.input, width, height);
  return !rows.padded() || instance.compressRows.Allocate(rows.packedBytes());
}

bool SameStream(const CompressStream& stream, const BITMAPINFOHEADER& input,
                const BITMAPINFOHEADER& output) {
  const FormatKind outputKind = ClassifyFormat(&output);
  return HasKindBitCount(input) && HasKindBitCount(output) &&
         ClassifyFormat(&input) == stream.inputKind && input.biWidth == stream.width &&
         input.biHeight == stream.height && outputKind == stream.outputKind &&
         HeaderMethod(output) == stream.method && output.biWidth == stream.outputWidth &&
         output.biHeight == stream.outputHeight &&
         (outputKind > 0 || SameTableText(output, stream.tables));
}

// Bitmap rows to the packed lines of the stream.
void PackRows(const std::uint8_t* rows, std::uint64_t rowBytes, std::uint8_t* lines,
              std::uint64_t lineBytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(lines + i * lineBytes, rows + i * rowBytes, lineBytes);
  }
}

std::int64_t Magnitude(LONG value) {
  return value < 0 ? -static_cast<std::int64_t>(value) : value;
}

// What CompressEnd frees; a begin frees it too but keeps the stream's size options.
void ReleaseCompressScratch(CodecInstance& instance) {
  instance.yuvScratch.Release();
  instance.medianScratch.Release();
  instance.rgbScratch.Release();
  instance.compressRows.Release();
  instance.encodePieces.Release();
  instance.compressStream.begun = false;
}

// The serial coder and prediction step that the pieces of a threaded frame stand in for.
bool PieceCodingOf(const CompressRoute& route, PieceCoding& coding) {
  using C = PieceCoding;
  const struct {
    EncodeKernel EncodeKernelSet::*encoder;
    PieceCoding coding;
  } kCodings[] = {
      {&K::encodeYuy2Left, C::kYuy2Left}, {&K::encodeYuy2, C::kYuy2},
      {&K::encodeUyvyLeft, C::kUyvyLeft}, {&K::encodeUyvy, C::kUyvy},
      {&K::encodeRgb24, C::kRgb24},       {&K::encodeRgb24Decorr, C::kRgb24Decorr},
      {&K::encodeRgba, C::kRgba},         {&K::encodeRgbaDecorr, C::kRgbaDecorr},
  };
  for (const auto& entry : kCodings) {
    if (route.encoder != nullptr && route.encoder == entry.encoder) {
      coding = entry.coding;
      return true;
    }
  }
  return false;
}

PiecePrediction PiecePredictionOf(CompressStep step) {
  switch (step) {
    case S::kGradientIntoYuv:
    case S::kGradientIntoRgb: return PiecePrediction::kGradient;
    case S::kMedianYuy2:
    case S::kMedianUyvy: return PiecePrediction::kMedian;
    default: return PiecePrediction::kNone;
  }
}

// 24-bit RGB to YUY2 in bands of lines, one per thread. The converter turns the frame over,
// so the band of output lines [y0, y1) comes from source lines [h - y1, h - y0).
struct ConvertJob {
  RgbToYuy2Kernel convert;
  const std::uint8_t* source;
  std::uint8_t* target;
  LONG width, height;
  unsigned bands;
};

void ConvertBand(void* context, unsigned band) {
  const auto& job = *static_cast<const ConvertJob*>(context);
  const auto h = static_cast<std::uint64_t>(job.height);
  const std::uint64_t y0 = h * band / job.bands, y1 = h * (band + 1) / job.bands;
  if (y1 == y0) return;
  const auto w = static_cast<std::uint64_t>(job.width);
  job.convert(job.source + (h - y1) * 3 * w, job.target + y0 * 2 * w, job.width,
              static_cast<int>(y1 - y0));
}

void ConvertRgb24ToYuy2(const EncodeKernelSet& kernels, const std::uint8_t* source,
                        std::uint8_t* target, LONG width, LONG height, unsigned threads) {
  if (threads <= 1 || height < 2 || width <= 0) {
    kernels.rgb24ToYuy2(source, target, width, height);
    return;
  }
  const unsigned bands = std::min<unsigned>(threads, static_cast<unsigned>(height));
  ConvertJob job{kernels.rgb24ToYuy2, source, target, width, height, bands};
  platform::SharedThreadPool().Run(&ConvertBand, &job, bands, bands - 1);
}

// The gradient residuals of a top-down R G B (A) picture, in bands of lines, one per thread.
struct TopDownJob {
  PredictTopDownKernel predict;
  const std::uint8_t* picture;
  std::uint8_t* residuals;
  std::size_t lineBytes, lines, strideLines;
  unsigned bands;
};

void PredictTopDownBand(void* context, unsigned band) {
  const auto& job = *static_cast<const TopDownJob*>(context);
  job.predict(job.picture, job.residuals, job.lineBytes, job.lines, job.strideLines,
              job.lines * band / job.bands, job.lines * (band + 1) / job.bands);
}

void PredictTopDown(const TopDownJob& job) {
  if (job.bands <= 1) {
    job.predict(job.picture, job.residuals, job.lineBytes, job.lines, job.strideLines, 0,
                job.lines);
    return;
  }
  platform::SharedThreadPool().Run(&PredictTopDownBand, const_cast<TopDownJob*>(&job), job.bands,
                                   job.bands - 1);
}

// Header questions sent without an instance: a host asks the size, allocates, then asks for
// the header. The header written must be the size answered, so the options of the last size
// answer for an input are kept for its header, whatever the settings file says by then.
class UnboundHeaderOptions {
 public:
  StreamSizeOptions ForSizeAnswer(const BITMAPINFOHEADER& input) {
    const StreamSizeOptions options = OptionSource().SizeOptions();
    platform::LockGuard guard(lock_);
    last_ = {true, ClassifyFormat(&input), input.biWidth, input.biHeight, options};
    return options;
  }
  StreamSizeOptions ForHeader(const BITMAPINFOHEADER& input) {
    {
      platform::LockGuard guard(lock_);
      if (last_.valid && last_.kind == ClassifyFormat(&input) && last_.width == input.biWidth &&
          last_.height == input.biHeight) {
        return last_.options;
      }
    }
    return OptionSource().SizeOptions();
  }

 private:
  struct Answer {
    bool valid = false;
    FormatKind kind = KIND_NONE;
    LONG width = 0, height = 0;
    StreamSizeOptions options;
  };
  platform::Lock lock_;
  Answer last_;
};

UnboundHeaderOptions unboundHeaderOptions;

}  // namespace

LRESULT CompressGetFormat(CodecInstance* instance, const BITMAPINFOHEADER* input,
                          BITMAPINFOHEADER* output) {
  if (instance == nullptr) {
    if (input == nullptr) return CompressGetFormat(input, output);
    const StreamSizeOptions options = output == nullptr
                                          ? unboundHeaderOptions.ForSizeAnswer(*input)
                                          : unboundHeaderOptions.ForHeader(*input);
    return CompressGetFormat(input, output, OptionSource(nullptr, &options));
  }
  instance->TakeStreamSizeOptions();
  const LRESULT answer = CompressGetFormat(input, output, instance->Options());
  if (output != nullptr && answer == ICERR_OK) {
    instance->answeredFrameSizes.Remember(*input, output->biSizeImage, instance->sizeWindow);
  }
  return answer;
}

LRESULT CompressGetSize(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output) {
  if (instance == nullptr) return CompressGetSize(input, output);
  instance->TakeStreamSizeOptions();
  const LRESULT answer = CompressGetSize(input, output, instance->Options());
  if (answer > 0) {
    instance->answeredFrameSizes.Remember(*input, static_cast<std::uint64_t>(answer),
                                          instance->sizeWindow);
  }
  return answer;
}

LRESULT CompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output) {
  char in[32], out[32];
  Log("CompressBegin: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
  if (instance == nullptr) return ICERR_BADFORMAT;
  instance->TakeStreamSizeOptions();
  if (output == nullptr || !IsCompressPair(input, output, instance->Options())) {
    return ICERR_BADFORMAT;
  }
  const FormatKind inputKind = ClassifyFormat(input);
  const FormatKind outputKind = ClassifyFormat(output);
  const int headerMethod = HeaderMethod(*output);
  const CompressRoute* route =
      FindCompressRoute(inputKind, outputKind, RouteMethod(outputKind, headerMethod));
  if (route == nullptr) return ICERR_BADFORMAT;

  ReleaseCompressScratch(*instance);
  int longestCode = 0;
  if (outputKind < 0) {
    if (instance->encodeTables == nullptr && MayAllocate()) {
      instance->encodeTables.reset(new (std::nothrow) EncodeTableSet);
    }
    if (instance->encodeTables == nullptr) return ICERR_MEMORY;
    if (!BuildHeaderEncodeTables(*output, *instance->encodeTables)) return ICERR_BADFORMAT;
    longestCode = LongestCode(*instance->encodeTables);
  }

  const OptionSource options = instance->Options();
  if (!instance->fixedOptions) ApplyKernelSetting();
  instance->fieldThreshold = options.FieldThreshold();
  const bool fields = Magnitude(output->biHeight) > instance->fieldThreshold;
  Log("CompressBegin: field threshold = %d lines, field processing %s\n",
      instance->fieldThreshold, fields ? "enabled" : "disabled");

  if (!AllocateScratch(*instance, *route, input->biWidth, input->biHeight)) {
    ReleaseCompressScratch(*instance);
    return ICERR_MEMORY;
  }
  const std::uint64_t frameBytes =
      Geometry(StreamKind(*route), input->biWidth, input->biHeight).packedBytes();
  unsigned threads = platform::ThreadsForFrame(options.Threads(), frameBytes);
  // Without the pieces' buffers the frames are coded serially; the stream still works.
  PieceCoding coding;
  if (threads > 1 && (!PieceCodingOf(*route, coding) || !MayAllocate() ||
                      !instance->encodePieces.Allocate(PieceBufferWords(frameBytes, threads)))) {
    threads = 1;
  }
  CompressStream& stream = instance->compressStream;
  stream.inputKind = inputKind;
  stream.outputKind = outputKind;
  stream.method = headerMethod;
  stream.width = input->biWidth;
  stream.height = input->biHeight;
  stream.outputWidth = output->biWidth;
  stream.outputHeight = output->biHeight;
  CopyTableText(*output, stream.tables);
  stream.outputBound = instance->answeredFrameSizes.Promised(
      *input, CompressSizeBound(*input, outputKind, longestCode, options.FullSizeBuffer()));
  stream.route = route;
  stream.threads = threads;
  stream.topDownRgb = false;
  stream.begun = true;
  return ICERR_OK;
}

bool PredictsFromTopDownRgb(const CompressStream& stream) {
  return stream.begun && stream.route->first == S::kGradientIntoRgb &&
         !Geometry(stream.inputKind, stream.width, stream.height).padded();
}

LRESULT Compress(CodecInstance* instance, const ICCOMPRESS* record) {
  if (instance == nullptr || record == nullptr) return ICERR_BADFORMAT;
  if (record->lpckid != nullptr) *record->lpckid = FOURCC_QVNT;
  if (record->lpdwFlags != nullptr) *record->lpdwFlags = AVIIF_KEYFRAME;

  const CompressStream& stream = instance->compressStream;
  const BITMAPINFOHEADER* input = record->lpbiInput;
  BITMAPINFOHEADER* output = record->lpbiOutput;
  if (!stream.begun || input == nullptr || output == nullptr || record->lpInput == nullptr ||
      record->lpOutput == nullptr || !SameStream(stream, *input, *output)) {
    return ICERR_BADFORMAT;
  }
  const FrameGeometry rows = Geometry(stream.inputKind, stream.width, stream.height);
  // A host that states a smaller frame than its rows hold would have us read past it.
  if (input->biSizeImage != 0 && input->biSizeImage < rows.hostBytes()) return ICERR_BADFORMAT;

  const CompressRoute& route = *stream.route;
  const EncodeKernelSet& kernels = SelectedEncodeKernels();
  const auto* source = static_cast<const std::uint8_t*>(record->lpInput);
  auto* out = static_cast<std::uint8_t*>(record->lpOutput);
  if (rows.padded()) {
    PackRows(source, rows.hostLine, instance->compressRows.data(), rows.packedLine,
             rows.height);
    source = instance->compressRows.data();
  }

  const FrameGeometry frame = Geometry(StreamKind(route), stream.width, stream.height);
  const std::uint64_t length = frame.packedBytes();
  // The field rule: frames taller than the threshold are predicted as two fields.
  const bool fields = stream.height > instance->fieldThreshold;
  const std::size_t stride = static_cast<std::size_t>(frame.packedLine * (fields ? 2 : 1));
  CompressStep steps[2] = {route.first, route.second};
  if (stream.topDownRgb && PredictsFromTopDownRgb(stream)) {
    // Predicted straight from the library's picture into the scratch the coder reads; the
    // pieces below then only code.
    const auto lines = static_cast<std::size_t>(stream.height);
    const TopDownJob job{
        PixelBytes(stream.inputKind) == 3 ? kernels.predictGradientTopDownRgb24
                                          : kernels.predictGradientTopDownRgba,
        source, instance->rgbScratch.data(), static_cast<std::size_t>(frame.packedLine), lines,
        fields ? 2u : 1u, std::min<unsigned>(stream.threads, static_cast<unsigned>(lines))};
    PredictTopDown(job);
    source = instance->rgbScratch.data();
    steps[0] = S::kNone;
  }
  if (steps[0] == S::kRgb24ToYuy2) {
    ConvertRgb24ToYuy2(kernels, source, instance->yuvScratch.data(), stream.width,
                       stream.height, stream.threads);
    source = instance->yuvScratch.data();
    steps[0] = S::kNone;
  }
  PieceCoding coding;
  if (stream.threads > 1 && PieceCodingOf(route, coding)) {
    // The pieces predict for themselves, from the same neighbours.
    const CompressStep step = steps[0] != S::kNone ? steps[0] : steps[1];
    PieceFrame frame{source, static_cast<std::size_t>(length), stride, coding,
                     PiecePredictionOf(step)};
    // The pieces run the selected coder on the prediction's output, which they write where
    // the serial step would; a step in place leaves them their own portable coder.
    std::uint8_t* predicted = step == S::kGradientIntoYuv   ? instance->yuvScratch.data()
                              : step == S::kGradientIntoRgb ? instance->rgbScratch.data()
                              : step == S::kMedianYuy2 || step == S::kMedianUyvy
                                  ? instance->medianScratch.data()
                                  : nullptr;
    if (frame.prediction == PiecePrediction::kNone || (predicted != nullptr && predicted != source)) {
      frame.kernel = kernels.*route.encoder;
      frame.predicted = predicted;
    }
    std::uint8_t* end = nullptr;
    switch (EncodeInPieces(frame, *instance->encodeTables, out, out + stream.outputBound,
                           stream.threads, instance->encodePieces,
                           platform::SharedThreadPool(), end)) {
      case PieceResult::kCoded:
        output->biSizeImage = static_cast<DWORD>(end - out);
        return ICERR_OK;
      case PieceResult::kTooLarge: return ICERR_BADFORMAT;
      case PieceResult::kSerial: break;
    }
  }
  for (const CompressStep step : steps) {
    std::uint8_t* target = nullptr;
    switch (step) {
      case S::kNone: continue;
      case S::kRgb24ToYuy2:
        target = instance->yuvScratch.data();
        kernels.rgb24ToYuy2(source, target, stream.width, stream.height);
        break;
      case S::kRgb24ToYuy2Output:
        if (length > stream.outputBound) return ICERR_BADFORMAT;
        kernels.rgb24ToYuy2(source, out, stream.width, stream.height);
        output->biSizeImage = static_cast<DWORD>(length);
        return ICERR_OK;
      case S::kGradientIntoYuv:
      case S::kGradientIntoRgb:
        target = (step == S::kGradientIntoYuv ? instance->yuvScratch : instance->rgbScratch)
                     .data();
        kernels.predictGradient(source, target, source + length, stride);
        break;
      case S::kMedianYuy2:
      case S::kMedianUyvy:
        target = instance->medianScratch.data();
        (step == S::kMedianYuy2 ? kernels.predictMedianYuy2 : kernels.predictMedianUyvy)(
            source, target, source + length, stride);
        break;
    }
    source = target;
  }

  // The encoder never writes at or past the bound, and says so when the frame needs more.
  const std::uint8_t* end = (kernels.*route.encoder)(*instance->encodeTables, source, out,
                                                      source + length, out + stream.outputBound, nullptr);
  if (end == nullptr) return ICERR_BADFORMAT;
  output->biSizeImage = static_cast<DWORD>(end - out);
  return ICERR_OK;
}

LRESULT CompressEnd(CodecInstance* instance) {
  if (instance == nullptr) return ICERR_OK;
  instance->DropStreamSizeOptions();
  ReleaseCompressScratch(*instance);
  return ICERR_OK;
}

}  // namespace vintrels
