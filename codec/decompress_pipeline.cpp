#include "codec/decompress_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/header_checks.h"
#include "settings/log.h"
#include "codec/negotiation.h"
#include "decode/kernel_set.h"
#include "decode/piece_decode.h"
#include "platform/thread_pool.h"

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
// 720x576 YUY2 (810 KiB) on, 1.5x (median) to 3x (left) on 6 to 8 threads.
constexpr std::uint64_t kAutomaticPiecesMinBytes = 768u << 10;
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

bool SameStream(const DecompressStream& stream, const BITMAPINFOHEADER& input,
                const BITMAPINFOHEADER& output) {
  const FormatKind inputKind = ClassifyFormat(&input);
  return HasKindBitCount(input) && HasKindBitCount(output) && inputKind == stream.inputKind && HeaderMethod(input) == stream.method &&
         input.biWidth == stream.width && input.biHeight == stream.height &&
         (inputKind > 0 || SameTableText(input, stream.tables)) &&
         ClassifyFormat(&output) == stream.outputKind && output.biWidth == stream.width &&
         output.biHeight == stream.height;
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

std::int64_t Magnitude(LONG value) {
  return value < 0 ? -static_cast<std::int64_t>(value) : value;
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

// YUV to RGB in bands of lines. The converter turns the frame over, so source lines
// [y0, y1) become the destination lines [h - y1, h - y0).
struct ConvertJob {
  YuvToRgbKernel convert;
  const std::uint8_t* source;
  std::uint8_t* target;
  std::size_t sourceLine, targetLine, lines;
  unsigned bands;
};

void ConvertBand(void* context, unsigned band) {
  const auto& job = *static_cast<const ConvertJob*>(context);
  const std::size_t y0 = job.lines * band / job.bands, y1 = job.lines * (band + 1) / job.bands;
  if (y1 == y0) return;
  job.convert(job.source + y0 * job.sourceLine, job.target + (job.lines - y1) * job.targetLine,
              job.source + y1 * job.sourceLine, job.sourceLine);
}

void ConvertToRgb(YuvToRgbKernel convert, const std::uint8_t* source, const std::uint8_t* end,
                  std::uint8_t* target, std::size_t sourceLine, std::size_t targetLine,
                  unsigned threads) {
  const std::size_t lines = sourceLine == 0 ? 0 : static_cast<std::size_t>(end - source) / sourceLine;
  if (threads <= 1 || lines < 2) {
    convert(source, target, end, sourceLine);
    return;
  }
  const unsigned bands = static_cast<unsigned>(std::min<std::size_t>(threads, lines));
  ConvertJob job{convert, source, target, sourceLine, targetLine, lines, bands};
  platform::SharedThreadPool().Run(&ConvertBand, &job, bands, bands - 1);
}

}  // namespace

LRESULT DecompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        BITMAPINFOHEADER* output) {
  char in[32], out[32];
  Log("DecompressBegin: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
  if (instance == nullptr) return ICERR_BADFORMAT;
  instance->decodeScratch.Release();
  instance->decompressRows.Release();
  instance->decodePieces.Release();
  instance->decompressBegun = false;
  const OptionSource options = instance->Options();
  if (!instance->fixedOptions) ApplyKernelSetting();
  if (output == nullptr || !IsDecompressPair(input, output, options)) return ICERR_BADFORMAT;

  instance->flipTopDown = options.IgnoreTopDown();
  Log("DecompressBegin: Top-Down output requests are %s.\n",
      instance->flipTopDown ? "converted to bottum-up" : "processed normal");

  const FormatKind inputKind = ClassifyFormat(input);
  const FormatKind outputKind = ClassifyFormat(output);
  const int headerMethod = HeaderMethod(*input);
  const DecompressRoute* route =
      FindDecompressRoute(inputKind, outputKind, RouteMethod(inputKind, headerMethod));
  if (route == nullptr) return ICERR_BADFORMAT;
  const LONG width = input->biWidth;
  const LONG height = input->biHeight;

  std::uint64_t dataBound = 0;
  if (inputKind < 0) {
    if (instance->decodeTables == nullptr && MayAllocate()) {
      instance->decodeTables.reset(new (std::nothrow) DecodeTableSet);
    }
    if (instance->decodeTables == nullptr) return ICERR_MEMORY;
    if (!instance->decodeTablesValid || !SameTableText(*input, instance->decodeTablesText)) {
      instance->decodeTablesValid = BuildHeaderDecodeTables(*input, *instance->decodeTables);
      if (!instance->decodeTablesValid) return ICERR_BADFORMAT;
      CopyTableText(*input, instance->decodeTablesText);
    }
    dataBound =
        CodedFrameBound(inputKind, width, height, LongestDecodeCode(*instance->decodeTables));
  }

  instance->fieldThreshold = options.FieldThreshold();
  Log("DecompressBegin: field threshold = %d lines, field processing %s\n",
      instance->fieldThreshold,
      Magnitude(output->biHeight) > instance->fieldThreshold ? "enabled" : "disabled");

  const FrameGeometry rows = Geometry(outputKind, width, height);
  const bool scratchOk =
      (route->decoder == nullptr || route->convert == nullptr ||
       instance->decodeScratch.Allocate(Geometry(KIND_YUY2, width, height).packedBytes())) &&
      (!rows.padded() || instance->decompressRows.Allocate(rows.packedBytes()));
  if (!scratchOk) {
    DecompressEnd(instance);
    return ICERR_MEMORY;
  }
  instance->swapFields = options.SwapFields();
  // Without the pieces' pool the frames are decoded serially; the stream still works.
  const FrameGeometry decoded =
      Geometry(route->convert != nullptr ? KIND_YUY2 : outputKind, width, height);
  // Automatic decodes in pieces only the frames where they were measured to beat the vector
  // decoder alone; raw frames are only converted and stay on one thread.
  const int setting = options.Threads();
  unsigned threads = platform::ThreadsForFrame(setting, decoded.packedBytes());
  if (setting == 0 &&
      (route->decoder == nullptr || decoded.packedBytes() < kAutomaticPiecesMinBytes)) {
    threads = 1;
  }
  PieceDecoding decoding;
  // A median frame on one thread stays with the decoder that runs the restore beside its
  // lookups: measured 1.4x as fast as the pieces' chains followed by the restore.
  const bool pieces = route->decoder != nullptr && PieceDecodingOf(*route, decoding) &&
                      (threads > 1 || (decoded.packedBytes() >= kChainsMinBytes &&
                                       route->restore != &K::restoreMedian));
  if (!pieces || !MayAllocate() ||
      !instance->decodePieces.Allocate(decoded.packedBytes(), threads)) {
    instance->decodePieces.Release();
    threads = 1;
  }

  DecompressStream& stream = instance->decompressStream;
  stream.inputKind = inputKind;
  stream.outputKind = outputKind;
  stream.method = headerMethod;
  stream.width = width;
  stream.height = height;
  CopyTableText(*input, stream.tables);
  stream.dataBound = dataBound;
  stream.route = route;
  stream.threads = threads;
  stream.topDownPicture = nullptr;
  instance->decompressBegun = true;
  return ICERR_OK;
}

bool RestoresIntoTopDownRgb(const CodecInstance& instance) {
  const DecompressStream& stream = instance.decompressStream;
  return instance.decompressBegun && stream.route->restore == &K::restoreGradient &&
         stream.route->convert == nullptr &&
         (stream.outputKind == KIND_RGB24 || stream.outputKind == KIND_RGB32) &&
         !Geometry(stream.outputKind, stream.width, stream.height).padded() &&
         !instance.swapFields;
}

namespace {

// Turns a restored stream frame over into the picture, in bands of lines, one per thread.
struct TurnOverJob {
  RestoreTopDownKernel store;
  std::uint8_t* frame;
  std::uint8_t* picture;
  std::size_t lineBytes, lines;
  unsigned bands;
};

void TurnOverBand(void* context, unsigned band) {
  const auto& job = *static_cast<const TurnOverJob*>(context);
  job.store(job.frame, job.picture, job.lineBytes, job.lines, 0, job.lines * band / job.bands,
            job.lines * (band + 1) / job.bands);
}

}  // namespace

LRESULT Decompress(CodecInstance* instance, const ICDECOMPRESS* record) {
  if (instance == nullptr || record == nullptr) return ICERR_BADFORMAT;
  const BITMAPINFOHEADER* input = record->lpbiInput;
  BITMAPINFOHEADER* output = record->lpbiOutput;
  if (input == nullptr || output == nullptr || record->lpInput == nullptr ||
      record->lpOutput == nullptr) {
    return ICERR_BADFORMAT;
  }
  // A top-down request is answered with a bottom-up frame, and the header says so.
  if (instance->decompressBegun && instance->flipTopDown && output->biHeight < 0 &&
      output->biHeight != INT32_MIN) {
    output->biHeight = -output->biHeight;
  }
  // Frames of another format or size never reach buffers sized for the begun ones.
  if (!instance->decompressBegun || !SameStream(instance->decompressStream, *input, *output)) {
    const LRESULT begun = DecompressBegin(instance, input, output);
    if (begun != ICERR_OK) return begun;
  }

  const DecompressStream& stream = instance->decompressStream;
  const DecompressRoute& route = *stream.route;
  const DecodeKernelSet& kernels = SelectedDecodeKernels();
  const FrameGeometry rows = Geometry(stream.outputKind, stream.width, stream.height);
  output->biSizeImage = static_cast<DWORD>(rows.hostBytes());
  auto* hostOut = static_cast<std::uint8_t*>(record->lpOutput);
  std::uint8_t* packedOut = rows.padded() ? instance->decompressRows.data() : hostOut;
  const auto* data = static_cast<const std::uint8_t*>(record->lpInput);
  instance->lastFrameMissingPixels = 0;
  instance->lastFrameInTopDownPicture = false;

  if (route.decoder == nullptr) {
    const FrameGeometry source = Geometry(stream.inputKind, stream.width, stream.height);
    // A host that states a smaller frame than its rows hold would have us read past it.
    if (input->biSizeImage != 0 && input->biSizeImage < source.hostBytes()) {
      return ICERR_BADFORMAT;
    }
    ConvertToRgb(kernels.*route.convert, data, data + source.packedBytes(), packedOut,
                 static_cast<std::size_t>(source.packedLine),
                 static_cast<std::size_t>(rows.packedLine), stream.threads);
  } else {
    // Without the frame's byte count nothing says where the host's data ends: a frame cut
    // short would be read past its buffer. No frame of the stream is longer than the bound;
    // the decoders read words beyond the end as zero.
    const std::uint64_t stated = input->biSizeImage;
    if (stated == 0) return ICERR_BADFORMAT;
    const std::uint8_t* dataEnd = data + (stated < stream.dataBound ? stated : stream.dataBound);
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
    const FrameGeometry decoded = Geometry(route.convert != nullptr ? KIND_YUY2 : stream.outputKind,
                                           stream.width, stream.height);
    std::uint8_t* target = route.convert != nullptr ? instance->decodeScratch.data() : packedOut;
    std::uint8_t* targetEnd = target + decoded.packedBytes();
    // The field rule, as the encoder applied it.
    const bool fields = stream.height > instance->fieldThreshold;
    const auto stride = static_cast<std::size_t>(decoded.packedLine * (fields ? 2 : 1));
    PieceDecoding decoding = PieceDecoding::kYuy2;
    bool complete = true;
    const bool median = route.restore == &K::restoreMedian;
    // The pieces restore a median frame themselves, behind the decoding.
    const bool inPieces =
        instance->decodePieces.chunks > 0 && PieceDecodingOf(route, decoding) &&
        DecodeInPieces(median ? PieceDecoding::kYuy2Median : decoding, *instance->decodeTables,
                       kernels, data, dataEnd, target, targetEnd, stream.threads,
                       instance->decodePieces, platform::SharedThreadPool(), stride,
                       &complete) == PieceDecodeResult::kDecoded;
    if (!inPieces && median) {
      // The median restore runs beside the decoder: the same frame as the two passes, with
      // the serial restore hidden behind the lookups.
      complete = kernels.decodeYuy2Median(*instance->decodeTables, data, dataEnd, target,
                                          targetEnd, stride);
    } else {
      if (!inPieces) {
        complete =
            (kernels.*route.decoder)(*instance->decodeTables, data, dataEnd, target, targetEnd);
      }
      std::uint8_t* picture = stream.topDownPicture;
      if (picture != nullptr && RestoresIntoTopDownRgb(*instance)) {
        const RestoreTopDownKernel restore = PixelBytes(stream.outputKind) == 3
                                                 ? kernels.restoreGradientTopDownRgb24
                                                 : kernels.restoreGradientTopDownRgba;
        const auto lineBytes = static_cast<std::size_t>(decoded.packedLine);
        const auto lines = static_cast<std::size_t>(stream.height);
        if (stream.threads > 1) {
          // The columns restore on every thread; the lines then go over in bands (the output
          // buffer holds the restored frame).
          RestoreGradientInColumns(target, targetEnd, stride, stream.threads,
                                   platform::SharedThreadPool());
          TurnOverJob job{restore, target, picture, lineBytes, lines,
                          std::min<unsigned>(stream.threads, static_cast<unsigned>(lines))};
          platform::SharedThreadPool().Run(&TurnOverBand, &job, job.bands, job.bands - 1);
        } else {
          // The output buffer keeps the residuals.
          restore(target, picture, lineBytes, lines, fields ? 2 : 1, 0, lines);
        }
        instance->lastFrameInTopDownPicture = true;
      } else if (stream.threads > 1 && route.restore == &K::restoreGradient) {
        RestoreGradientInColumns(target, targetEnd, stride, stream.threads,
                                 platform::SharedThreadPool());
      } else if (route.restore != nullptr && !median) {
        (kernels.*route.restore)(target, targetEnd, stride);
      }
    }
    if (shorterThanAWord) {
      instance->lastFrameMissingPixels = decoded.width * decoded.height;
    } else if (!complete) {
      // Rare: walk the codes again to count how far they reached.
      const std::uint64_t pixelsPerGroup = decoded.pixelBytes == 2 ? 2 : 1;  // 4:2:2 pairs
      const std::uint64_t groups = decoded.width * decoded.height / pixelsPerGroup;
      (void)PieceDecodingOf(route, decoding);
      const std::uint64_t inside =
          GroupsInsideData(decoding, *instance->decodeTables, data, dataEnd, groups);
      instance->lastFrameMissingPixels = (groups - inside) * pixelsPerGroup;
    }
    if (route.convert != nullptr) {
      ConvertToRgb(kernels.*route.convert, target, targetEnd, packedOut,
                   static_cast<std::size_t>(decoded.packedLine),
                   static_cast<std::size_t>(rows.packedLine), stream.threads);
    }
  }
  if (rows.padded()) {
    ExpandRows(packedOut, rows.packedLine, hostOut, rows.hostLine, rows.height);
  }
  if (route.decoder != nullptr && instance->swapFields &&
      stream.height > instance->fieldThreshold) {
    SwapFieldLines(hostOut, hostOut + rows.hostBytes(), static_cast<std::size_t>(rows.hostLine));
  }
  return ICERR_OK;
}

LRESULT DecompressEnd(CodecInstance* instance) {
  if (instance == nullptr) return ICERR_OK;
  instance->decodeScratch.Release();
  instance->decompressRows.Release();
  instance->decodePieces.Release();
  instance->decompressBegun = false;
  return ICERR_OK;
}

void SwapFieldLines(std::uint8_t* start, std::uint8_t* end, std::size_t lineBytes) {
  if (lineBytes == 0 || end <= start) return;
  const std::size_t pairs = static_cast<std::size_t>(end - start) / lineBytes / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    std::uint8_t* first = start + 2 * k * lineBytes;
    std::swap_ranges(first, first + lineBytes, first + lineBytes);
  }
}

}  // namespace vintrels
