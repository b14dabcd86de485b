#include "codec/encode_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/header_checks.h"
#include "codec/negotiation.h"
#include "encode/kernel_set.h"
#include "encode/yuv420_to_yuy2.h"
#include "platform/thread_pool.h"
#include "settings/log.h"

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
    // 4:2:0 frames reach the coder as the 4:2:2 frame they spread to.
    {KIND_I420, KIND_CODED_YUY2, METHOD_LEFT, S::kNone, S::kNone, &K::encodeYuy2Left},
    {KIND_I420, KIND_CODED_YUY2, METHOD_GRADIENT, S::kGradientIntoYuv, S::kNone,
     &K::encodeYuy2Left},
    {KIND_I420, KIND_CODED_YUY2, METHOD_MEDIAN, S::kMedianYuy2, S::kNone, &K::encodeYuy2},
    {KIND_YV12, KIND_CODED_YUY2, METHOD_LEFT, S::kNone, S::kNone, &K::encodeYuy2Left},
    {KIND_YV12, KIND_CODED_YUY2, METHOD_GRADIENT, S::kGradientIntoYuv, S::kNone,
     &K::encodeYuy2Left},
    {KIND_YV12, KIND_CODED_YUY2, METHOD_MEDIAN, S::kMedianYuy2, S::kNone, &K::encodeYuy2},
    {KIND_NV12, KIND_CODED_YUY2, METHOD_LEFT, S::kNone, S::kNone, &K::encodeYuy2Left},
    {KIND_NV12, KIND_CODED_YUY2, METHOD_GRADIENT, S::kGradientIntoYuv, S::kNone,
     &K::encodeYuy2Left},
    {KIND_NV12, KIND_CODED_YUY2, METHOD_MEDIAN, S::kMedianYuy2, S::kNone, &K::encodeYuy2},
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

// Bitmap rows to the packed lines of the stream.
void PackRows(const std::uint8_t* rows, std::uint64_t rowBytes, std::uint8_t* lines,
              std::uint64_t lineBytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(lines + i * lineBytes, rows + i * rowBytes, lineBytes);
  }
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

// The coder of a left route over a top-down picture; null for the other routes.
EncodeTopDownKernel TopDownCoder(const EncodeKernelSet& kernels, const CompressRoute& route) {
  if (route.first != S::kNone || route.second != S::kNone) return nullptr;
  const struct {
    EncodeKernel EncodeKernelSet::*coder;
    EncodeTopDownKernel EncodeKernelSet::*topDown;
  } kPairs[] = {
      {&K::encodeRgb24, &K::encodeTopDownRgb24},
      {&K::encodeRgb24Decorr, &K::encodeTopDownRgb24Decorr},
      {&K::encodeRgba, &K::encodeTopDownRgba},
      {&K::encodeRgbaDecorr, &K::encodeTopDownRgbaDecorr},
  };
  for (const auto& pair : kPairs) {
    if (route.encoder == pair.coder) return kernels.*pair.topDown;
  }
  return nullptr;
}

// The 4:2:0 left routes code the planes where they lie.
bool CodesThePlanes(const CompressRoute& route) {
  return IsYuv420Kind(route.input, nullptr) && route.first == S::kNone &&
         route.encoder == &K::encodeYuy2Left;
}

// The 4:2:0 gradient and median routes predict from the planes where they lie; null for the
// other routes.
PredictYuv420Kernel Yuv420Predictor(const EncodeKernelSet& kernels, const CompressRoute& route) {
  if (!IsYuv420Kind(route.input, nullptr)) return nullptr;
  if (route.first == S::kGradientIntoYuv) return kernels.predictGradientYuv420;
  if (route.first == S::kMedianYuy2) return kernels.predictMedianYuv420;
  return nullptr;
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

}  // namespace

StreamStatus EncodeStream::Begin(StreamLayout layout, LONG width, LONG height,
                                 const BITMAPINFOHEADER& header,
                                 const EncodeStreamOptions& options) {
  const StreamLayoutRow& row = LayoutRow(layout);
  const FormatKind outputKind = ClassifyFormat(&header);
  const CompressRoute* route =
      FindCompressRoute(row.kind, outputKind, RouteMethod(outputKind, HeaderMethod(header)));
  if (route == nullptr) return StreamStatus::kUnsupported;
  End();
  int longestCode = 0;
  if (outputKind < 0) {
    if (tables_ == nullptr && MayAllocate()) tables_.reset(new (std::nothrow) EncodeTableSet);
    if (tables_ == nullptr) return StreamStatus::kOutOfMemory;
    if (!BuildHeaderEncodeTables(header, *tables_)) return StreamStatus::kBadHeader;
    longestCode = LongestCode(*tables_);
  }
  route_ = route;
  layout_ = layout;
  inputKind_ = row.kind;
  width_ = width;
  height_ = height;
  fieldThreshold_ = options.fieldThreshold;
  bound_ = std::min(options.promised,
                    CompressSizeBound(row.kind, width, height, outputKind, longestCode,
                                      options.fullSizeBuffer));
  return StreamStatus::kOk;
}

StreamStatus EncodeStream::AllocateScratch(int threads) {
  if (route_ == nullptr) return StreamStatus::kUnsupported;
  const CompressRoute& route = *route_;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
  const FrameGeometry rows = Geometry(inputKind_, width_, height_);
  const bool topDown = LayoutRow(layout_).encodePass == LayoutPass::kTopDownRgb;
  // The gradient and left routes read a top-down picture where it is, and the 4:2:0 left
  // routes the planes: no lines in between.
  const bool staged = topDown && Uses(route, S::kRgb24ToYuy2);
  const bool toLines = topDown ? !Uses(route, S::kGradientIntoRgb) && !staged &&
                                     TopDownCoder(SelectedEncodeKernels(), route) == nullptr
                               : rows.padded() && !CodesThePlanes(route) &&
                                     Yuv420Predictor(SelectedEncodeKernels(), route) == nullptr;
  const bool allocated =
      (!(Uses(route, S::kRgb24ToYuy2) || Uses(route, S::kGradientIntoYuv)) ||
       yuvScratch_.Allocate(PiecePredictedBytes(2 * pixels))) &&
      (!(Uses(route, S::kMedianYuy2) || Uses(route, S::kMedianUyvy)) ||
       medianScratch_.Allocate(PiecePredictedBytes(2 * pixels))) &&
      (!Uses(route, S::kGradientIntoRgb) ||
       rgbScratch_.Allocate(PiecePredictedBytes(PixelBytes(route.input) * pixels, rows.packedLine))) &&
      (!toLines || lines_.Allocate(rows.packedBytes()));
  if (!allocated) {
    End();
    return StreamStatus::kOutOfMemory;
  }
  const std::uint64_t frameBytes = Geometry(StreamKind(route), width_, height_).packedBytes();
  threads_ = platform::ThreadsForFrame(threads, frameBytes);
  // Without the pieces' buffers the frames are coded serially; the stream still works.
  PieceCoding coding;
  if (threads_ > 1 && (!PieceCodingOf(route, coding) || !MayAllocate() ||
                       !pieces_.Allocate(PieceBufferWords(frameBytes, threads_)))) {
    threads_ = 1;
  }
  // The conversion that reads a top-down picture where it lies stages a few of its lines,
  // each band of a threaded frame its own.
  const auto stagedLine = static_cast<std::size_t>(rows.packedLine);
  if (staged && !staging_.Allocate(StagingBytes(stagedLine) *
                                   (threads_ > 1 ? PieceStagingCount(threads_) : 1))) {
    End();
    return StreamStatus::kOutOfMemory;
  }
  ready_ = true;
  return StreamStatus::kOk;
}

void EncodeStream::End() {
  yuvScratch_.Release();
  medianScratch_.Release();
  rgbScratch_.Release();
  lines_.Release();
  staging_.Release();
  pieces_.Release();
  ready_ = false;
  route_ = nullptr;
}

namespace {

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

void PredictTopDown(TopDownJob job) {
  if (job.bands <= 1) {
    job.predict(job.picture, job.residuals, job.lineBytes, job.lines, job.strideLines, 0,
                job.lines);
    return;
  }
  platform::SharedThreadPool().Run(&PredictTopDownBand, &job, job.bands, job.bands - 1);
}

}  // namespace

bool EncodeStream::CodedInPieces(const PieceFrame& frame, std::uint8_t* out,
                                 std::uint64_t limit, EncodedFrame refused,
                                 EncodedFrame& answer) {
  std::uint8_t* end = nullptr;
  switch (EncodeInPieces(frame, *tables_, out, out + limit, threads_, pieces_,
                         platform::SharedThreadPool(), end)) {
    case PieceResult::kCoded:
      answer = {static_cast<std::uint64_t>(end - out), FrameLimit::kNone};
      return true;
    case PieceResult::kTooLarge:
      answer = refused;
      return true;
    case PieceResult::kSerial: break;
  }
  return false;
}

EncodedFrame EncodeStream::Code(const std::uint8_t* frame, std::uint8_t* out,
                                std::uint64_t capacity) {
  const CompressRoute& route = *route_;
  // The encoders write nothing at or past the limit, and say so when the frame needs more.
  const std::uint64_t limit = std::min(capacity, bound_);
  const FrameLimit refusal = capacity < bound_ ? FrameLimit::kCapacity : FrameLimit::kStreamBound;
  const EncodedFrame refused{0, refusal};
  const EncodeKernelSet& kernels = SelectedEncodeKernels();
  const std::uint8_t* source = frame;
  const FrameGeometry rows = Geometry(inputKind_, width_, height_);
  const FrameGeometry coded = Geometry(StreamKind(route), width_, height_);
  const std::uint64_t length = coded.packedBytes();
  // The field rule: frames taller than the threshold are predicted as two fields.
  const bool fields = height_ > fieldThreshold_;
  const std::size_t stride = static_cast<std::size_t>(coded.packedLine * (fields ? 2 : 1));
  CompressStep steps[2] = {route.first, route.second};
  Yuv420Order order;
  if (IsYuv420Kind(inputKind_, &order)) {
    // Each chroma line on its two lines, of one field when the frame is coded as fields.
    const auto w = static_cast<std::size_t>(rows.width), h = static_cast<std::size_t>(rows.height);
    const Yuv420Planes planes = PlanesOf(order, w, h);
    const ChromaLines chroma = ChromaLinesOf(fields, rows.height);
    if (CodesThePlanes(route)) {
      // The left coder takes its residuals from the planes where they lie, on one thread as
      // in the pieces.
      const Yuv420Frame planar{frame, planes, w, h, chroma};
      PieceCoding coding;
      if (threads_ > 1 && PieceCodingOf(route, coding)) {
        // Word 0 is the first group: the first luma pair and its chroma.
        const std::uint8_t firstGroup[4] = {frame[0], frame[planes.u], frame[1], frame[planes.v]};
        PieceFrame pieceFrame{firstGroup, static_cast<std::size_t>(length), stride, coding,
                              PiecePrediction::kNone};
        pieceFrame.yuv420 = &planar;
        pieceFrame.yuv420Kernel = kernels.encodeYuv420Left;
        EncodedFrame answer;
        if (CodedInPieces(pieceFrame, out, limit, refused, answer)) return answer;
      }
      const std::uint8_t* end = kernels.encodeYuv420Left(*tables_, planar, out, out + limit, nullptr);
      if (end == nullptr) return refused;
      return {static_cast<std::uint64_t>(end - out), FrameLimit::kNone};
    }
    // The gradient and median predictors read the planes where they lie and write the
    // residuals the coder takes: no 4:2:2 frame in between. On threads each piece predicts
    // its own groups before the pieces are coded.
    const PredictYuv420Kernel predict = Yuv420Predictor(kernels, route);
    std::uint8_t* residuals =
        (route.first == S::kMedianYuy2 ? medianScratch_ : yuvScratch_).data();
    const Yuv420Frame planar{frame, planes, w, h, chroma};
    PieceCoding coding;
    if (threads_ > 1 && PieceCodingOf(route, coding)) {
      // Word 0 is the first group: the first luma pair and its chroma, raw in both methods.
      const std::uint8_t firstGroup[4] = {frame[0], frame[planes.u], frame[1], frame[planes.v]};
      PieceFrame pieceFrame{firstGroup, static_cast<std::size_t>(length), stride, coding,
                            PiecePredictionOf(route.first)};
      pieceFrame.kernel = kernels.*route.encoder;
      pieceFrame.predicted = residuals;
      pieceFrame.yuv420 = &planar;
      pieceFrame.yuv420Predict = predict;
      EncodedFrame answer;
      if (CodedInPieces(pieceFrame, out, limit, refused, answer)) return answer;
    }
    predict(planar, residuals, fields ? 2 : 1);
    const std::uint8_t* end = (kernels.*route.encoder)(*tables_, residuals, out,
                                                       residuals + length, out + limit, nullptr);
    if (end == nullptr) return refused;
    return {static_cast<std::uint64_t>(end - out), FrameLimit::kNone};
  } else if (LayoutRow(layout_).encodePass == LayoutPass::kTopDownRgb) {
    if (const EncodeTopDownKernel topDown = TopDownCoder(kernels, route); topDown != nullptr) {
      // The coder reads the picture where it lies, its lines turned over just ahead of it.
      const auto lineBytes = static_cast<std::size_t>(rows.packedLine);
      const auto lines = static_cast<std::size_t>(rows.height);
      const TopDownFrame picture{frame, lineBytes, lines};
      PieceCoding coding;
      if (threads_ > 1 && PieceCodingOf(route, coding)) {
        // Word 0 is the frame's first pixel: the picture's bottom left one, B and R swapped.
        const std::uint8_t* corner = frame + (lines - 1) * lineBytes;
        const std::uint8_t firstPixel[4] = {corner[2], corner[1], corner[0],
                                            rows.pixelBytes == 4 ? corner[3] : std::uint8_t{0}};
        PieceFrame pieceFrame{firstPixel, static_cast<std::size_t>(length), stride, coding,
                              PiecePrediction::kNone};
        pieceFrame.topDown = &picture;
        pieceFrame.topDownKernel = topDown;
        EncodedFrame answer;
        if (CodedInPieces(pieceFrame, out, limit, refused, answer)) return answer;
      }
      const std::uint8_t* end = topDown(*tables_, picture, out, out + limit, nullptr);
      if (end == nullptr) return refused;
      return {static_cast<std::uint64_t>(end - out), FrameLimit::kNone};
    }
    if (steps[0] == S::kRgb24ToYuy2) {
      // Converted a few lines at a time, each chunk turned over into the band's staging just
      // before the conversion reads it (and turns it back).
      const auto lineBytes = static_cast<std::size_t>(rows.packedLine);
      const auto lines = static_cast<std::size_t>(rows.height);
      const std::size_t chunk = StagingLines(lineBytes);
      const unsigned bands = static_cast<unsigned>(std::min<std::size_t>(threads_, lines));
      auto convert = [&](unsigned band) {
        std::uint8_t* staging = staging_.data() + band * StagingBytes(lineBytes);
        const std::size_t end = lines * (band + 1) / bands;
        for (std::size_t y = lines * band / bands; y < end; y += chunk) {
          const std::size_t count = std::min(chunk, end - y);
          kernels.predictGradientTopDownRgb24(frame + y * lineBytes, staging, lineBytes, count, 0,
                                              0, count);
          kernels.rgb24ToYuy2(staging, yuvScratch_.data() + y * 2 * rows.width, width_,
                              static_cast<int>(count));
        }
      };
      platform::InBands(bands, convert);
      source = yuvScratch_.data();
      steps[0] = S::kNone;
    } else {
      // The gradient route predicts straight from the picture into the scratch the coder
      // reads, and the pieces below then only code; the others take the picture turned over
      // (the same kernel with no prediction). Both in bands of lines on the stream's threads.
      const bool gradient = steps[0] == S::kGradientIntoRgb;
      const auto lineBytes = static_cast<std::size_t>(rows.packedLine);
      const auto lines = static_cast<std::size_t>(rows.height);
      std::uint8_t* target = gradient ? rgbScratch_.data() : lines_.data();
      const PredictTopDownKernel predict = rows.pixelBytes == 3
                                               ? kernels.predictGradientTopDownRgb24
                                               : kernels.predictGradientTopDownRgba;
      PieceCoding coding;
      if (gradient && threads_ > 1 && PieceCodingOf(route, coding)) {
        // On threads each piece predicts the lines of its own pixels just before it codes
        // them. Word 0 is the frame's first pixel, raw: the picture's bottom left one.
        const std::uint8_t* corner = frame + (lines - 1) * lineBytes;
        const std::uint8_t firstPixel[4] = {corner[2], corner[1], corner[0],
                                            rows.pixelBytes == 4 ? corner[3] : std::uint8_t{0}};
        const TopDownFrame picture{frame, lineBytes, lines};
        PieceFrame pieceFrame{firstPixel, static_cast<std::size_t>(length), stride, coding,
                              PiecePrediction::kGradient};
        pieceFrame.kernel = kernels.*route.encoder;
        pieceFrame.predicted = target;
        pieceFrame.topDown = &picture;
        pieceFrame.topDownPredict = predict;
        pieceFrame.strideLines = fields ? 2 : 1;
        EncodedFrame answer;
        if (CodedInPieces(pieceFrame, out, limit, refused, answer)) return answer;
      }
      PredictTopDown({predict, frame, target, lineBytes, lines, gradient ? (fields ? 2u : 1u) : 0u,
                      std::min<unsigned>(threads_, static_cast<unsigned>(lines))});
      source = target;
      if (gradient) steps[0] = S::kNone;
    }
  } else if (rows.padded()) {
    PackRows(source, rows.hostLine, lines_.data(), rows.packedLine, rows.height);
    source = lines_.data();
  }
  if (steps[0] == S::kRgb24ToYuy2) {
    ConvertRgb24ToYuy2(kernels, source, yuvScratch_.data(), width_, height_, threads_);
    source = yuvScratch_.data();
    steps[0] = S::kNone;
  }
  PieceCoding coding;
  if (threads_ > 1 && PieceCodingOf(route, coding)) {
    // The pieces predict for themselves, from the same neighbours.
    const CompressStep step = steps[0] != S::kNone ? steps[0] : steps[1];
    PieceFrame pieceFrame{source, static_cast<std::size_t>(length), stride, coding,
                          PiecePredictionOf(step)};
    // The pieces run the selected coder on the prediction's output, which they write where
    // the serial step would; a step in place leaves them their own portable coder.
    std::uint8_t* predicted = step == S::kGradientIntoYuv   ? yuvScratch_.data()
                              : step == S::kGradientIntoRgb ? rgbScratch_.data()
                              : step == S::kMedianYuy2 || step == S::kMedianUyvy
                                  ? medianScratch_.data()
                                  : nullptr;
    if (pieceFrame.prediction == PiecePrediction::kNone ||
        (predicted != nullptr && predicted != source)) {
      pieceFrame.kernel = kernels.*route.encoder;
      pieceFrame.predicted = predicted;
    }
    EncodedFrame answer;
    if (CodedInPieces(pieceFrame, out, limit, refused, answer)) return answer;
  }
  for (const CompressStep step : steps) {
    std::uint8_t* target = nullptr;
    switch (step) {
      case S::kNone: continue;
      case S::kRgb24ToYuy2:
        target = yuvScratch_.data();
        kernels.rgb24ToYuy2(source, target, width_, height_);
        break;
      case S::kRgb24ToYuy2Output:
        if (length > limit) return refused;
        kernels.rgb24ToYuy2(source, out, width_, height_);
        return {length, FrameLimit::kNone};
      case S::kGradientIntoYuv:
      case S::kGradientIntoRgb:
        target = (step == S::kGradientIntoYuv ? yuvScratch_ : rgbScratch_).data();
        kernels.predictGradient(source, target, source + length, stride);
        break;
      case S::kMedianYuy2:
      case S::kMedianUyvy:
        target = medianScratch_.data();
        (step == S::kMedianYuy2 ? kernels.predictMedianYuy2 : kernels.predictMedianUyvy)(
            source, target, source + length, stride);
        break;
    }
    source = target;
  }
  const std::uint8_t* end =
      (kernels.*route.encoder)(*tables_, source, out, source + length, out + limit, nullptr);
  if (end == nullptr) return refused;
  return {static_cast<std::uint64_t>(end - out), FrameLimit::kNone};
}

void LogCompressBegin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  char in[32], out[32];
  Log("CompressBegin: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
}

void LogCompressFields(int fieldThreshold, LONG outputHeight) {
  const std::int64_t lines = outputHeight < 0 ? -static_cast<std::int64_t>(outputHeight)
                                              : outputHeight;
  Log("CompressBegin: field threshold = %d lines, field processing %s\n", fieldThreshold,
      lines > fieldThreshold ? "enabled" : "disabled");
}

StreamStatus ProposeStreamHeader(StreamLayout layout, LONG width, LONG height,
                                 const CodecOptions& options, ScratchBuffer& header) {
  const BITMAPINFOHEADER input = RawBitmapHeader(LayoutRow(layout).kind, width, height);
  const OptionSource source(&options);
  const LRESULT size = CompressGetFormat(&input, nullptr, source);
  if (size < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) return StreamStatus::kUnsupported;
  if (!header.Allocate(static_cast<std::uint64_t>(size))) return StreamStatus::kOutOfMemory;
  return CompressGetFormat(&input, reinterpret_cast<BITMAPINFOHEADER*>(header.data()), source) ==
                 ICERR_OK
             ? StreamStatus::kOk
             : StreamStatus::kUnsupported;
}

StreamStatus BeginEncodeStream(EncodeStream& stream, StreamLayout layout,
                               const ScratchBuffer& header, const CodecOptions& options) {
  const auto& output = *reinterpret_cast<const BITMAPINFOHEADER*>(header.data());
  const BITMAPINFOHEADER input =
      RawBitmapHeader(LayoutRow(layout).kind, output.biWidth, output.biHeight);
  if (!IsCompressPair(&input, &output, OptionSource(&options))) return StreamStatus::kUnsupported;
  LogCompressBegin(&input, &output);
  EncodeStreamOptions streamOptions;
  streamOptions.fieldThreshold = options.fieldThreshold;
  streamOptions.fullSizeBuffer = options.fullSizeBuffer;
  const StreamStatus begun =
      stream.Begin(layout, output.biWidth, output.biHeight, output, streamOptions);
  if (begun == StreamStatus::kOk) LogCompressFields(options.fieldThreshold, output.biHeight);
  return begun;
}

}  // namespace vintrels
