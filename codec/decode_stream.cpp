#include "codec/decode_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/decompress_pipeline.h"
#include "codec/negotiation.h"
#include "decode/kernel_set.h"
#include "decode/yuy2_to_yuv420.h"
#include "platform/thread_pool.h"
#include "settings/log.h"

namespace vintrels {

// Decoder, then the restore of the prediction, then the conversion to RGB; any may be absent.
struct DecompressRoute {
  FormatKind input;
  FormatKind output;
  int method;  // METHOD_LEGACY is decoded as METHOD_LEFT and has no rows of its own
  DecodeKernel DecodeKernelSet::*decoder;   // null: raw input, converted only
  RestoreKernel DecodeKernelSet::*restore;  // null: left prediction needs no pass
  YuvToRgbKernel DecodeKernelSet::*convert;  // null: the decoded frame is the output
};

namespace {

// A raw input carries no method.
constexpr int kNoMethod = METHOD_LEGACY;

// Decoded frames from this size on gain from the pieces with automatic threads: measured from
// 720x576 YUY2 (810 KiB) on, 1.4x (median) on 6 threads; left prediction about breaks even
// there, since one thread already decodes three pieces side by side.
constexpr std::uint64_t kAutomaticPiecesMinBytes = 768u << 10;
// The gradient routes still lose on threads at 720x576 with the restore done by the pieces:
// 0.78x (YUY2) and 0.94x (RGB) of one thread there, at 1920x1080 1.6x (YUY2) to 2.8x (RGB).
constexpr std::uint64_t kAutomaticGradientPiecesMinBytes = 2u << 20;
// From this size on a frame decoded on one thread is still cut into a few pieces, which the
// thread decodes side by side, their lookups overlapping.
constexpr std::uint64_t kChainsMinBytes = 256u << 10;

using K = DecodeKernelSet;

// Exactly the pairs and methods that IsDecompressPair lets through.
constexpr DecompressRoute kDecompressRoutes[] = {
    {KIND_YUY2, KIND_RGB24, kNoMethod, nullptr, nullptr, &K::yuy2ToRgb24},
    {KIND_YUY2, KIND_RGB32, kNoMethod, nullptr, nullptr, &K::yuy2ToRgb32},
    {KIND_UYVY, KIND_RGB24, kNoMethod, nullptr, nullptr, &K::uyvyToRgb24},
    {KIND_UYVY, KIND_RGB32, kNoMethod, nullptr, nullptr, &K::uyvyToRgb32},
    {KIND_CODED_YUY2, KIND_YUY2, METHOD_LEFT, &K::decodeYuy2Left, nullptr, nullptr},
    {KIND_CODED_YUY2, KIND_YUY2, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     nullptr},
    {KIND_CODED_YUY2, KIND_YUY2, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian, nullptr},
    // 4:2:0 outputs take the decoded 4:2:2 frame, downsampled after the decoding.
    {KIND_CODED_YUY2, KIND_I420, METHOD_LEFT, &K::decodeYuy2Left, nullptr, nullptr},
    {KIND_CODED_YUY2, KIND_I420, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     nullptr},
    {KIND_CODED_YUY2, KIND_I420, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian, nullptr},
    {KIND_CODED_YUY2, KIND_YV12, METHOD_LEFT, &K::decodeYuy2Left, nullptr, nullptr},
    {KIND_CODED_YUY2, KIND_YV12, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     nullptr},
    {KIND_CODED_YUY2, KIND_YV12, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian, nullptr},
    {KIND_CODED_YUY2, KIND_NV12, METHOD_LEFT, &K::decodeYuy2Left, nullptr, nullptr},
    {KIND_CODED_YUY2, KIND_NV12, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     nullptr},
    {KIND_CODED_YUY2, KIND_NV12, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian, nullptr},
    {KIND_CODED_YUY2, KIND_RGB24, METHOD_LEFT, &K::decodeYuy2Left, nullptr, &K::yuy2ToRgb24},
    {KIND_CODED_YUY2, KIND_RGB24, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     &K::yuy2ToRgb24},
    {KIND_CODED_YUY2, KIND_RGB24, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian,
     &K::yuy2ToRgb24},
    {KIND_CODED_YUY2, KIND_RGB32, METHOD_LEFT, &K::decodeYuy2Left, nullptr, &K::yuy2ToRgb32},
    {KIND_CODED_YUY2, KIND_RGB32, METHOD_GRADIENT, &K::decodeYuy2Left, &K::restoreGradient,
     &K::yuy2ToRgb32},
    {KIND_CODED_YUY2, KIND_RGB32, METHOD_MEDIAN, &K::decodeYuy2, &K::restoreMedian,
     &K::yuy2ToRgb32},
    {KIND_CODED_RGB, KIND_RGB24, METHOD_LEFT, &K::decodeRgb24, nullptr, nullptr},
    {KIND_CODED_RGB, KIND_RGB24, METHOD_LEFT_DECORR, &K::decodeRgb24Decorr, nullptr, nullptr},
    {KIND_CODED_RGB, KIND_RGB24, METHOD_GRADIENT_DECORR, &K::decodeRgb24Decorr,
     &K::restoreGradient, nullptr},
    // A 24-bit stream restored on the 32-bit layout: the byte one stride above is the same
    // colour byte of the pixel above, and the fourth bytes stay 0.
    {KIND_CODED_RGB, KIND_RGB32, METHOD_LEFT, &K::decodeRgb32, nullptr, nullptr},
    {KIND_CODED_RGB, KIND_RGB32, METHOD_LEFT_DECORR, &K::decodeRgb32Decorr, nullptr, nullptr},
    {KIND_CODED_RGB, KIND_RGB32, METHOD_GRADIENT_DECORR, &K::decodeRgb32Decorr,
     &K::restoreGradient, nullptr},
    {KIND_CODED_RGBA, KIND_RGB32, METHOD_LEFT, &K::decodeRgba, nullptr, nullptr},
    {KIND_CODED_RGBA, KIND_RGB32, METHOD_LEFT_DECORR, &K::decodeRgbaDecorr, nullptr, nullptr},
    {KIND_CODED_RGBA, KIND_RGB32, METHOD_GRADIENT_DECORR, &K::decodeRgbaDecorr,
     &K::restoreGradient, nullptr},
};

int RouteMethod(FormatKind input, int headerMethod) {
  if (input > 0) return kNoMethod;
  return headerMethod == METHOD_LEGACY ? METHOD_LEFT : headerMethod;
}

const DecompressRoute* FindDecompressRoute(FormatKind input, FormatKind output, int method) {
  for (const DecompressRoute& route : kDecompressRoutes) {
    if (route.input == input && route.output == output && route.method == method) return &route;
  }
  return nullptr;
}

int LongestDecodeCode(const DecodeTableSet& tables) {
  int longest = 0;
  for (const auto& lengths : tables.decodeLengths) {
    longest = std::max(longest, static_cast<int>(*std::max_element(lengths, lengths + kSymbols)));
  }
  return longest;
}

// Packed lines out to bitmap rows; the padding bytes are zeroed.
void ExpandRows(const std::uint8_t* lines, std::uint64_t lineBytes, std::uint8_t* rows,
                std::uint64_t rowBytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(rows + i * rowBytes, lines + i * lineBytes, lineBytes);
    std::memset(rows + i * rowBytes + lineBytes, 0, rowBytes - lineBytes);
  }
}

// The serial decoder that the pieces of a threaded frame stand in for.
bool PieceDecodingOf(const DecompressRoute& route, PieceDecoding& decoding) {
  using D = PieceDecoding;
  const struct {
    DecodeKernel DecodeKernelSet::*decoder;
    PieceDecoding decoding;
  } kDecodings[] = {
      {&K::decodeYuy2, D::kYuy2},     {&K::decodeYuy2Left, D::kYuy2Left},
      {&K::decodeRgb24, D::kRgb24},   {&K::decodeRgb24Decorr, D::kRgb24Decorr},
      {&K::decodeRgb32, D::kRgb32},   {&K::decodeRgb32Decorr, D::kRgb32Decorr},
      {&K::decodeRgba, D::kRgba},     {&K::decodeRgbaDecorr, D::kRgbaDecorr},
  };
  for (const auto& entry : kDecodings) {
    if (route.decoder != nullptr && route.decoder == entry.decoder) {
      decoding = entry.decoding;
      return true;
    }
  }
  return false;
}

// The left RGB decoders that have a top-down form, by the restore they share.
bool TopDownLeftKind(const DecompressRoute& route, LeftRestore& kind) {
  const struct {
    DecodeKernel DecodeKernelSet::*decoder;
    LeftRestore kind;
  } kKinds[] = {
      {&K::decodeRgb24, LEFT_RGB24}, {&K::decodeRgb24Decorr, LEFT_RGB24_DECORR},
      {&K::decodeRgb32, LEFT_RGB32}, {&K::decodeRgb32Decorr, LEFT_RGB32_DECORR},
      {&K::decodeRgba, LEFT_RGBA},   {&K::decodeRgbaDecorr, LEFT_RGBA_DECORR},
  };
  for (const auto& entry : kKinds) {
    if (route.decoder != nullptr && route.decoder == entry.decoder) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

// YUV to RGB in bands of lines. The bitmap converters turn the frame over, so source lines
// [y0, y1) become the destination lines [h - y1, h - y0); the top-down ones keep the order.
struct ConvertJob {
  YuvToRgbKernel convert;
  const std::uint8_t* source;
  std::uint8_t* target;
  std::size_t sourceLine, targetLine, lines;
  unsigned bands;
  bool topDown;
};

void ConvertBand(void* context, unsigned band) {
  const auto& job = *static_cast<const ConvertJob*>(context);
  const std::size_t y0 = job.lines * band / job.bands, y1 = job.lines * (band + 1) / job.bands;
  if (y1 == y0) return;
  const std::size_t first = job.topDown ? y0 : job.lines - y1;
  job.convert(job.source + y0 * job.sourceLine, job.target + first * job.targetLine,
              job.source + y1 * job.sourceLine, job.sourceLine);
}

void ConvertToRgb(YuvToRgbKernel convert, const std::uint8_t* source, const std::uint8_t* end,
                  std::uint8_t* target, std::size_t sourceLine, std::size_t targetLine,
                  unsigned threads, bool topDown) {
  const std::size_t lines =
      sourceLine == 0 ? 0 : static_cast<std::size_t>(end - source) / sourceLine;
  if (threads <= 1 || lines < 2) {
    convert(source, target, end, sourceLine);
    return;
  }
  const unsigned bands = static_cast<unsigned>(std::min<std::size_t>(threads, lines));
  ConvertJob job{convert, source, target, sourceLine, targetLine, lines, bands, topDown};
  platform::SharedThreadPool().Run(&ConvertBand, &job, bands, bands - 1);
}

// The conversion of a route into the library's top-down R G B (A) layouts: the same
// arithmetic, R G B order, lines kept in order, alpha opaque.
YuvToRgbKernel TopDownConversion(const DecodeKernelSet& kernels,
                                 YuvToRgbKernel DecodeKernelSet::*bitmap) {
  const struct {
    YuvToRgbKernel DecodeKernelSet::*bitmap;
    YuvToRgbKernel DecodeKernelSet::*topDown;
  } kPairs[] = {
      {&K::yuy2ToRgb24, &K::yuy2ToTopDownRgb24},
      {&K::yuy2ToRgb32, &K::yuy2ToTopDownRgba},
      {&K::uyvyToRgb24, &K::uyvyToTopDownRgb24},
      {&K::uyvyToRgb32, &K::uyvyToTopDownRgba},
  };
  for (const auto& pair : kPairs) {
    if (pair.bitmap == bitmap) return kernels.*pair.topDown;
  }
  return nullptr;
}

// A UYVY or 4:2:0 frame is converted in blocks of whole line groups: four lines, which hold
// two chroma lines of either pairing (two of a frame's, or one of each field's).
constexpr std::size_t kBlockLines = 4;

std::size_t BlockCount(LONG height) {
  return (static_cast<std::size_t>(height) + kBlockLines - 1) / kBlockLines;
}

// The decoded YUY2 lines of a block out to the layout, while they are in the cache.
struct BlockConversion {
  Yuy2ToYuv420Kernel downsample;  // null: the UYVY swap, in place
  SwapYuvPairsKernel swap;
  const std::uint8_t* frame;
  std::uint8_t* out;
  Yuv420Planes planes;
  ChromaLines chroma;
  std::size_t width, height, lineBytes;
};

void ConvertBlock(void* context, std::size_t from, std::size_t to) {
  const auto& c = *static_cast<const BlockConversion*>(context);
  if (c.downsample == nullptr) {
    c.swap(c.out + from, to - from);
    return;
  }
  // Blocks start at a line that is a multiple of four: chroma line y / 2 is the first.
  const std::size_t y0 = from / c.lineBytes, y1 = (to + c.lineBytes - 1) / c.lineBytes;
  c.downsample(c.frame, c.out, c.planes, c.width, c.height, c.chroma, y0 / 2, (y1 + 1) / 2);
}

}  // namespace

StreamStatus DecodeStream::Begin(const BITMAPINFOHEADER& header, StreamLayout layout) {
  const StreamLayoutRow& row = LayoutRow(layout);
  const FormatKind inputKind = ClassifyFormat(&header);
  const DecompressRoute* route = FindDecompressRoute(
      inputKind, row.decodedKind, RouteMethod(inputKind, HeaderMethod(header)));
  if (route == nullptr) return StreamStatus::kUnsupported;
  End();
  const LONG width = header.biWidth;
  const LONG height = header.biHeight;
  std::uint64_t dataBound = 0;
  if (inputKind < 0) {
    if (tables_ == nullptr && MayAllocate()) tables_.reset(new (std::nothrow) DecodeTableSet);
    if (tables_ == nullptr) return StreamStatus::kOutOfMemory;
    if (!tablesValid_ || !SameTableText(header, tablesText_)) {
      tablesValid_ = BuildHeaderDecodeTables(header, *tables_);
      if (!tablesValid_) return StreamStatus::kBadHeader;
      CopyTableText(header, tablesText_);
    }
    dataBound = CodedFrameBound(inputKind, width, height, LongestDecodeCode(*tables_));
  }
  route_ = route;
  layout_ = layout;
  inputKind_ = inputKind;
  outputKind_ = row.decodedKind;
  width_ = width;
  height_ = height;
  dataBound_ = dataBound;
  return StreamStatus::kOk;
}

StreamStatus DecodeStream::AllocateScratch(const DecodeStreamOptions& options) {
  if (route_ == nullptr) return StreamStatus::kUnsupported;
  const DecompressRoute& route = *route_;
  const FrameGeometry rows = Geometry(outputKind_, width_, height_);
  // A conversion writes the top-down layouts where they are.
  const bool topDown = LayoutRow(layout_).decodePass == LayoutPass::kTopDownRgb;
  const bool toRows = topDown ? route.convert == nullptr : rows.padded();
  const bool allocated =
      (route.decoder == nullptr || route.convert == nullptr ||
       decoded_.Allocate(Geometry(KIND_YUY2, width_, height_).packedBytes())) &&
      (!toRows || lines_.Allocate(rows.packedBytes()));
  if (!allocated) {
    End();
    return StreamStatus::kOutOfMemory;
  }
  swapFields_ = options.swapFields;
  fieldThreshold_ = options.fieldThreshold;
  // Without the pieces' pool the frames are decoded serially; the stream still works.
  const FrameGeometry decoded =
      Geometry(route.convert != nullptr ? KIND_YUY2 : outputKind_, width_, height_);
  // Automatic decodes in pieces only the frames where they were measured to beat the vector
  // decoder alone; raw frames are only converted and stay on one thread.
  unsigned threads = platform::ThreadsForFrame(options.threads, decoded.packedBytes());
  const bool gradient = route.method == METHOD_GRADIENT || route.method == METHOD_GRADIENT_DECORR;
  const std::uint64_t automaticMin =
      gradient ? kAutomaticGradientPiecesMinBytes : kAutomaticPiecesMinBytes;
  if (options.threads == 0 &&
      (route.decoder == nullptr || decoded.packedBytes() < automaticMin)) {
    threads = 1;
  }
  PieceDecoding decoding;
  // A median frame too: its chains followed by the restore of rows side by side measured
  // 1.8x as fast on one thread as the decoder with the restore beside its lookups.
  const bool pieces = route.decoder != nullptr && PieceDecodingOf(route, decoding) &&
                      (threads > 1 || decoded.packedBytes() >= kChainsMinBytes);
  if (!pieces || !MayAllocate() || !pieces_.Allocate(decoded.packedBytes(), threads)) {
    pieces_.Release();
    threads = 1;
  }
  // Without the counters the conversion is a pass of its own after the pieces.
  Yuv420Order order;
  if (pieces_.chunks > 0 &&
      (LayoutRow(layout_).decodePass == LayoutPass::kSwappedYuv ||
       IsYuv420Kind(outputKind_, &order)) &&
      MayAllocate()) {
    blockBytesWritten_.reset(new (std::nothrow)
                                 std::atomic<std::uint32_t>[BlockCount(height_)]);
  }
  threads_ = threads;
  ready_ = true;
  return StreamStatus::kOk;
}

void DecodeStream::End() {
  decoded_.Release();
  lines_.Release();
  pieces_.Release();
  blockBytesWritten_.reset();
  ready_ = false;
  route_ = nullptr;
}

std::uint64_t DecodeStream::rawFrameBytes() const {
  return inputKind_ > 0 ? Geometry(inputKind_, width_, height_).hostBytes() : 0;
}

namespace {

// Turns a restored stream frame over into the picture, in bands of lines, one per thread.
struct TurnOverJob {
  RestoreTopDownKernel store;
  const std::uint8_t* frame;
  std::uint8_t* picture;
  std::size_t lineBytes, lines;
  unsigned bands;
};

void TurnOverBand(void* context, unsigned band) {
  const auto& job = *static_cast<const TurnOverJob*>(context);
  job.store(job.frame, job.picture, job.lineBytes, job.lines, 0, job.lines * band / job.bands,
            job.lines * (band + 1) / job.bands);
}

void TurnOver(TurnOverJob job) {
  if (job.bands <= 1) {
    job.store(job.frame, job.picture, job.lineBytes, job.lines, 0, 0, job.lines);
    return;
  }
  platform::SharedThreadPool().Run(&TurnOverBand, &job, job.bands, job.bands - 1);
}

}  // namespace

bool DecodeStream::RestoresIntoPicture() const {
  return LayoutRow(layout_).decodePass == LayoutPass::kTopDownRgb && route_->decoder != nullptr &&
         route_->convert == nullptr && route_->restore == &K::restoreGradient;
}

RestoreInPictureKernel DecodeStream::InPictureGradient(const DecodeKernelSet& kernels) const {
  // A stream without alpha is delivered opaque.
  return inputKind_ == KIND_CODED_RGB && Geometry(outputKind_, width_, height_).pixelBytes == 4
             ? kernels.restoreGradientTopDownOpaqueInPlace
             : kernels.restoreGradientTopDownInPlace;
}

RestoreTopDownKernel DecodeStream::TopDownStore(const DecodeKernelSet& kernels) const {
  if (Geometry(outputKind_, width_, height_).pixelBytes == 3) {
    return kernels.restoreGradientTopDownRgb24;
  }
  // A stream without alpha is delivered opaque.
  return inputKind_ == KIND_CODED_RGBA ? kernels.restoreGradientTopDownRgba
                                       : kernels.restoreGradientTopDownOpaqueRgba;
}

std::uint64_t DecodeStream::Decode(const std::uint8_t* data, std::uint64_t size,
                                   std::uint8_t* out) {
  const DecompressRoute& route = *route_;
  const DecodeKernelSet& kernels = SelectedDecodeKernels();
  const FrameGeometry rows = Geometry(outputKind_, width_, height_);
  const LayoutPass pass = LayoutRow(layout_).decodePass;
  // The top-down layouts of a YUV frame are converted into straight from it.
  const YuvToRgbKernel convert =
      route.convert == nullptr           ? nullptr
      : pass == LayoutPass::kTopDownRgb ? TopDownConversion(kernels, route.convert)
                                         : kernels.*route.convert;
  const bool convertTopDown = convert != nullptr && pass == LayoutPass::kTopDownRgb;
  const bool viaLines = !convertTopDown && (pass == LayoutPass::kTopDownRgb || rows.padded());
  std::uint8_t* packedOut = viaLines ? lines_.data() : out;
  std::uint64_t missingPixels = 0;
  // The restore or the conversion wrote the caller's picture already.
  bool inPicture = convertTopDown;
  // The pieces turned the frame into the UYVY or 4:2:0 layout already.
  bool converted = false;

  if (route.decoder == nullptr) {
    const FrameGeometry source = Geometry(inputKind_, width_, height_);
    ConvertToRgb(convert, data, data + source.packedBytes(), packedOut,
                 static_cast<std::size_t>(source.packedLine),
                 static_cast<std::size_t>(rows.packedLine), threads_, convertTopDown);
  } else {
    // No frame of the stream is longer than the bound; the decoders read words beyond the
    // end as zero.
    const std::uint8_t* dataEnd = data + (size < dataBound_ ? size : dataBound_);
    // A frame shorter than its raw first word is decoded as every cut frame is, as if zero
    // bits followed its bytes: the decoders are given the word they begin, padded with zeros.
    // None of its pixels has its codes in the data.
    std::uint8_t firstWord[4] = {};
    const bool shorterThanAWord = dataEnd - data < 4;
    if (shorterThanAWord) {
      std::memcpy(firstWord, data, static_cast<std::size_t>(dataEnd - data));
      data = firstWord;
      dataEnd = firstWord + sizeof firstWord;
    }
    const FrameGeometry decoded =
        Geometry(route.convert != nullptr ? KIND_YUY2 : outputKind_, width_, height_);
    std::uint8_t* target = route.convert != nullptr ? decoded_.data() : packedOut;
    std::uint8_t* targetEnd = target + decoded.packedBytes();
    // The field rule, as the encoder applied it.
    const bool fields = height_ > fieldThreshold_;
    const auto stride = static_cast<std::size_t>(decoded.packedLine * (fields ? 2 : 1));
    PieceDecoding decoding = PieceDecoding::kYuy2;
    bool complete = true;
    const bool median = route.restore == &K::restoreMedian;
    LeftRestore topDownKind = LEFT_YUY2;
    // A left RGB frame is restored straight into the picture; a gradient frame then has its
    // gradient restored there, in place.
    const bool gradientInPicture = RestoresIntoPicture();
    const bool leftIntoPicture = pass == LayoutPass::kTopDownRgb && route.convert == nullptr &&
                                 (route.restore == nullptr || gradientInPicture) &&
                                 TopDownLeftKind(route, topDownKind);
    const auto pictureLine = static_cast<std::size_t>(rows.packedLine);
    const auto pictureLines = static_cast<std::size_t>(rows.height);
    const std::size_t strideLines = fields ? 2 : 1;
    const RestoreInPictureKernel gradient = gradientInPicture ? InPictureGradient(kernels) : nullptr;
    const PieceTurnOver turnOver{out, pictureLine, pictureLines, gradient, strideLines};
    // A left or median frame into UYVY or 4:2:0 is converted by the pieces, block by block
    // as they finish it, while its lines are in the cache; the field swap comes before the
    // 4:2:0 pairing, so a swapped frame keeps the pass after. A gradient frame's blocks go
    // as its parts are restored (in place, once the part after no longer reads them).
    Yuv420Order order;
    const bool yuv420 = IsYuv420Kind(outputKind_, &order);
    const bool gradientYuv = route.restore == &K::restoreGradient;
    const bool convertsInPieces =
        blockBytesWritten_ != nullptr &&
        (((route.restore == nullptr || median || gradientYuv) &&
          pass == LayoutPass::kSwappedYuv && target == out) ||
         ((route.restore == nullptr || median || gradientYuv) && yuv420 && target != out &&
          !(swapFields_ && fields)));
    const auto w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
    const auto lineBytes = static_cast<std::size_t>(decoded.packedLine);
    BlockConversion conversion{yuv420 ? kernels.yuy2ToYuv420 : nullptr,
                               kernels.yuy2ToUyvy,
                               target,
                               out,
                               yuv420 ? PlanesOf(order, w, h) : Yuv420Planes{},
                               ChromaLinesOf(fields, rows.height),
                               w,
                               h,
                               lineBytes};
    // In place, the median restore still reads a row up from where it is.
    const PieceBlocks blocks{&ConvertBlock, &conversion, kBlockLines * lineBytes,
                             yuv420 ? 0 : stride + 64, blockBytesWritten_.get()};
    // The pieces restore a median frame themselves, behind the decoding, and a gradient frame
    // in its own layout part by part as they write it.
    const bool gradientInPieces = gradientYuv && !leftIntoPicture;
    const bool inPieces =
        pieces_.chunks > 0 && PieceDecodingOf(route, decoding) &&
        DecodeInPieces(median ? PieceDecoding::kYuy2Median : decoding, *tables_, kernels, data,
                       dataEnd, target, targetEnd, threads_, pieces_,
                       platform::SharedThreadPool(), stride, &complete,
                       leftIntoPicture ? &turnOver : nullptr,
                       convertsInPieces ? &blocks : nullptr,
                       gradientInPieces ? stride : 0) == PieceDecodeResult::kDecoded;
    converted = inPieces && convertsInPieces;
    if (leftIntoPicture) {
      // Without the pieces, the serial decoder writes the picture and the gradient follows.
      if (!inPieces) {
        complete = kernels.decodeRgbTopDown(topDownKind, *tables_, data, dataEnd, out,
                                            static_cast<std::size_t>(rows.width), pictureLines);
        if (gradient != nullptr) {
          RestoreGradientInPictureColumns(gradient, out, pictureLine, pictureLines, strideLines,
                                          0, threads_, platform::SharedThreadPool());
        }
      }
      inPicture = true;
    } else if (!inPieces && median) {
      // The median restore runs beside the decoder: the same frame as the two passes, with
      // the serial restore hidden behind the lookups.
      complete = kernels.decodeYuy2Median(*tables_, data, dataEnd, target, targetEnd, stride);
    } else {
      if (!inPieces) {
        complete = (kernels.*route.decoder)(*tables_, data, dataEnd, target, targetEnd);
      }
      if (inPieces && gradientInPieces) {
        // Restored already.
      } else if (threads_ > 1 && route.restore == &K::restoreGradient) {
        RestoreGradientInColumns(target, targetEnd, stride, threads_,
                                 platform::SharedThreadPool());
      } else if (route.restore != nullptr && !median) {
        (kernels.*route.restore)(target, targetEnd, stride);
      }
    }
    if (shorterThanAWord) {
      missingPixels = decoded.width * decoded.height;
    } else if (!complete) {
      // Rare: walk the codes again to count how far they reached.
      const std::uint64_t pixelsPerGroup = decoded.pixelBytes == 2 ? 2 : 1;  // 4:2:2 pairs
      const std::uint64_t groups = decoded.width * decoded.height / pixelsPerGroup;
      (void)PieceDecodingOf(route, decoding);
      const std::uint64_t inside = GroupsInsideData(decoding, *tables_, data, dataEnd, groups);
      missingPixels = (groups - inside) * pixelsPerGroup;
    }
    if (convert != nullptr) {
      ConvertToRgb(convert, target, targetEnd, packedOut,
                   static_cast<std::size_t>(decoded.packedLine),
                   static_cast<std::size_t>(rows.packedLine), threads_, convertTopDown);
    }
  }
  switch (pass) {
    case LayoutPass::kTopDownRgb:
      if (inPicture) return missingPixels;
      TurnOver({TopDownStore(kernels), packedOut, out, static_cast<std::size_t>(rows.packedLine),
                static_cast<std::size_t>(rows.height),
                std::min<unsigned>(threads_, static_cast<unsigned>(rows.height))});
      return missingPixels;
    case LayoutPass::kSwappedYuv: {
      if (converted) return missingPixels;
      const auto lines = static_cast<std::size_t>(rows.height);
      const auto lineBytes = static_cast<std::size_t>(rows.packedLine);
      const unsigned bands = static_cast<unsigned>(std::min<std::size_t>(threads_, lines));
      auto swap = [&](unsigned band) {
        const std::size_t y0 = lines * band / bands, y1 = lines * (band + 1) / bands;
        kernels.yuy2ToUyvy(out + y0 * lineBytes, (y1 - y0) * lineBytes);
      };
      platform::InBands(bands, swap);
      return missingPixels;
    }
    case LayoutPass::kBitmapRows:
    case LayoutPass::kNone: break;
  }
  if (converted) return missingPixels;
  const bool fields = height_ > fieldThreshold_;
  // Swapped on the stream's lines, before a 4:2:0 frame pairs them.
  if (route.decoder != nullptr && swapFields_ && fields) {
    SwapFieldLines(packedOut, packedOut + rows.packedBytes(),
                   static_cast<std::size_t>(rows.packedLine));
  }
  Yuv420Order order;
  if (IsYuv420Kind(outputKind_, &order)) {
    const auto w = static_cast<std::size_t>(rows.width), h = static_cast<std::size_t>(rows.height);
    const Yuv420Planes planes = PlanesOf(order, w, h);
    const ChromaLines chroma = ChromaLinesOf(fields, rows.height);
    const auto chromaLines = static_cast<std::size_t>(ChromaLineCount(h));
    const unsigned bands = static_cast<unsigned>(std::min<std::size_t>(threads_, chromaLines));
    auto downsample = [&](unsigned band) {
      kernels.yuy2ToYuv420(packedOut, out, planes, w, h, chroma, chromaLines * band / bands,
                           chromaLines * (band + 1) / bands);
    };
    platform::InBands(bands, downsample);
  } else if (rows.padded()) {
    ExpandRows(packedOut, rows.packedLine, out, rows.hostLine, rows.height);
  }
  return missingPixels;
}

void LogDecompressBegin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  char in[32], out[32];
  Log("DecompressBegin: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
}

void LogDecompressTopDown(bool flipTopDown) {
  Log("DecompressBegin: Top-Down output requests are %s.\n",
      flipTopDown ? "converted to bottum-up" : "processed normal");
}

void LogDecompressFields(int fieldThreshold, LONG outputHeight) {
  const std::int64_t lines = outputHeight < 0 ? -static_cast<std::int64_t>(outputHeight)
                                              : outputHeight;
  Log("DecompressBegin: field threshold = %d lines, field processing %s\n", fieldThreshold,
      lines > fieldThreshold ? "enabled" : "disabled");
}

StreamStatus BeginDecodeStream(DecodeStream& stream, const ScratchBuffer& header,
                               StreamLayout layout, const DecodeStreamOptions& options) {
  const auto& input = *reinterpret_cast<const BITMAPINFOHEADER*>(header.data());
  BITMAPINFOHEADER output =
      RawBitmapHeader(LayoutRow(layout).decodedKind, input.biWidth, input.biHeight);
  CodecOptions fixed;
  fixed.enableRgba = true;
  fixed.fieldThreshold = options.fieldThreshold;
  LogDecompressBegin(&input, &output);
  if (!IsDecompressPair(&input, &output, OptionSource(&fixed))) return StreamStatus::kUnsupported;
  LogDecompressTopDown(false);
  if (const StreamStatus begun = stream.Begin(input, layout); begun != StreamStatus::kOk) {
    return begun;
  }
  LogDecompressFields(options.fieldThreshold, output.biHeight);
  return stream.AllocateScratch(options);
}

}  // namespace vintrels
