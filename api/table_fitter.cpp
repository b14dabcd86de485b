// The table fitter: the symbols an encoder of a stream writes for each frame, counted by the
// same prediction passes without coding, and tables fitted to their sum.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

using namespace vintrels;

// Measures what a stream's frames cost with the built-in tables and with tables fitted to those
// frames. Create checks the header, settles the kind the frames are coded in and allocates the
// working buffers. Each added frame is brought to packed lines, converted to YUY2 if the stream
// needs it, predicted and counted, and its counts go into `total`. Merge adds up fitters of the
// same stream. The fit and header calls share one fit of `total`, made on demand and made again
// once new counts have arrived.
struct vintrels_table_fitter {
  const api::Layout* layout = nullptr;
  ScratchBuffer header;          // the caller's stream header
  std::int32_t width = 0;
  std::int32_t height = 0;
  FormatKind source = KIND_NONE;  // the layout the encoder codes
  int method = METHOD_LEGACY;
  bool toYuy2 = false;
  std::size_t stride = 0;        // of the field rule, in the coded layout
  bool fields = false;           // the field rule's answer
  std::uint64_t frameBytes = 0;  // in the caller's layout
  const TableText* builtin = nullptr;
  // Code lengths read out of `builtin` once at create, so a frame can be priced from its counts
  // alone.
  std::uint8_t builtinLengths[kChannels][kSymbols] = {};

  ScratchBuffer packed;     // the frame as the packed lines the encoder codes, when it is not
  ScratchBuffer converted;  // 24-bit RGB as YUY2
  // Working space for CountResiduals, reserved at create and reused from frame to frame.
  std::vector<std::uint8_t> predicted;

  ChannelCounts frame;  // one frame's counts
  ChannelCounts total;
  std::uint64_t frames = 0;
  // The sum of the frames' sizes with the built-in tables, each rounded up on its own, so it
  // cannot be worked out from `total`.
  std::uint64_t builtinFrameBytes = 0;

  FittedTables fitted;
  bool fitCurrent = false;  // `fitted` holds the fit of `total`
  // The caller's header with the fitted table text in it; like `fitted`, it is current only while
  // fitCurrent is true.
  ScratchBuffer fittedHeader;
};

namespace {

std::uint64_t PixelBytesOf(FormatKind source) {
  return source == KIND_RGB24 ? 3 : source == KIND_RGB32 ? 4 : 2;
}

// The layout the encoder codes frames of `layout` in, for a stream of `kind`; KIND_NONE when
// the layout does not go into such a stream.
FormatKind CodedSource(const api::Layout& layout, FormatKind kind, bool& toYuy2) {
  // Cleared first, so the flag is true on one path only: 24-bit RGB going into a YUY2 stream.
  toYuy2 = false;
  const FormatKind raw = LayoutRow(layout.stream).kind;
  switch (kind) {
    case KIND_CODED_YUY2:
      if (raw == KIND_RGB24) {
        toYuy2 = true;
        return KIND_YUY2;
      }
      // 4:2:0 frames are coded as the YUY2 frame they spread to.
      if (IsYuv420Kind(raw)) return KIND_YUY2;
      return raw == KIND_YUY2 || raw == KIND_UYVY ? raw : KIND_NONE;
    case KIND_CODED_RGB: return raw == KIND_RGB24 ? KIND_RGB24 : KIND_NONE;
    case KIND_CODED_RGBA: return raw == KIND_RGB32 ? KIND_RGB32 : KIND_NONE;
    default: return KIND_NONE;
  }
}

// Reads the layout, dimensions, source and toYuy2, so create has to set those first. What was
// allocated before a failure is released with the fitter.
int Allocate(vintrels_table_fitter& fitter) {
  const StreamLayoutRow& row = LayoutRow(fitter.layout->stream);
  const FrameGeometry lines = Geometry(row.kind, fitter.width, fitter.height);
  if ((row.encodePass == LayoutPass::kTopDownRgb || lines.padded()) &&
      !fitter.packed.Allocate(lines.packedBytes())) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  // This is the size in the kind that is coded, not in the caller's layout: 640 by 480 BGR24 going
  // into YUY2 gives 640 * 480 * 2 = 614400 bytes, not 921600. Both factors are widened first, so
  // the product is formed in 64 bits.
  const std::uint64_t coded = static_cast<std::uint64_t>(fitter.width) *
                              static_cast<std::uint64_t>(fitter.height) *
                              PixelBytesOf(fitter.source);
  if (fitter.toYuy2 && !fitter.converted.Allocate(coded)) return VINTRELS_ERROR_OUT_OF_MEMORY;
  // Sized now for the predicted frame, so that counting a frame allocates nothing.
  if (!MayAllocate()) return VINTRELS_ERROR_OUT_OF_MEMORY;
  // An exception must not leave through the C interface, so a failed reserve becomes an error code
  // here.
  try {
    fitter.predicted.reserve(static_cast<std::size_t>(coded) + 8);
  } catch (const std::bad_alloc&) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  return VINTRELS_OK;
}

// Fits `total` unless that was done since the last frame was counted.
int Fit(vintrels_table_fitter& fitter) {
  if (fitter.fitCurrent) return VINTRELS_OK;
  if (!FitTables(fitter.total, fitter.fitted)) return VINTRELS_ERROR_INTERNAL;
  if (WithTableText(fitter.header, fitter.fitted.Text(), fitter.fittedHeader) !=
      StreamStatus::kOk) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  // Set last, so that a failure in either step above leaves the flag false and the next call fits
  // again.
  fitter.fitCurrent = true;
  return VINTRELS_OK;
}

}  // namespace

extern "C" {

VINTRELS_API int vintrels_table_fitter_create(const void* header, size_t header_size,
                                              int layout,
                                              const vintrels_encoder_options* options,
                                              vintrels_table_fitter** fitter) {
  if (header == nullptr || fitter == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // Of these options only field_threshold shapes the counts. The method and the stream kind come
  // from the header, and threads is checked but not used for counting.
  vintrels_encoder_options chosen;
  vintrels_encoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen) || chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;
  api::KeepLogQuiet();
  ScratchBuffer copy;
  if (const int copied = api::ErrorOf(CopyStreamHeader(header, header_size, copy));
      copied != VINTRELS_OK) {
    return copied;
  }
  // The streams an encoder codes into.
  if (const int checked = api::ErrorOf(CheckStreamToCodeInto(copy, found->stream));
      checked != VINTRELS_OK) {
    return checked;
  }
  const StreamHeaderFacts stream = FactsOf(copy);
  const FormatKind kind = stream.kind;
  bool toYuy2 = false;
  const FormatKind source = CodedSource(*found, kind, toYuy2);
  const int method = stream.method;
  // Legacy streams get no built-in table here and are refused below, as there would be nothing to
  // measure the fit against.
  const TableText* builtin =
      method == METHOD_LEGACY ? nullptr : BuiltInTables(kind == KIND_CODED_YUY2, method);
  if (source == KIND_NONE || builtin == nullptr) return VINTRELS_ERROR_UNSUPPORTED;

  // The unique_ptr destroys the half-built fitter on each early return below; release() gives it
  // up once nothing can fail any more.
  std::unique_ptr<vintrels_table_fitter> created(api::NewHandle<vintrels_table_fitter>());
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  created->layout = found;
  created->width = stream.width;
  created->height = stream.height;
  created->source = source;
  created->method = method;
  created->toYuy2 = toYuy2;
  const std::uint64_t line = static_cast<std::uint64_t>(stream.width) * PixelBytesOf(source);
  // A frame exactly as high as the threshold is not split into fields; one line more and it is.
  // The stride then spans two lines: for 640 pixels of YUY2, 2560 bytes where it would be 1280.
  created->fields = stream.height > chosen.field_threshold;
  created->stride = static_cast<std::size_t>(created->fields ? 2 * line : line);
  created->frameBytes = LayoutFrameBytes(found->stream, stream.width, stream.height);
  created->builtin = builtin;
  if (!TextLengths(*builtin, created->builtinLengths)) return VINTRELS_ERROR_INTERNAL;
  created->header = std::move(copy);
  if (const int allocated = Allocate(*created); allocated != VINTRELS_OK) return allocated;
  *fitter = created.release();
  return VINTRELS_OK;
}

VINTRELS_API void vintrels_table_fitter_destroy(vintrels_table_fitter* fitter) { delete fitter; }

VINTRELS_API int vintrels_table_fitter_add_frame(vintrels_table_fitter* fitter,
                                                 const void* frame, size_t frame_size) {
  if (fitter == nullptr || frame == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  if (frame_size < fitter->frameBytes) return VINTRELS_ERROR_INPUT_TOO_SHORT;
  const auto width = static_cast<std::uint64_t>(fitter->width);
  const auto height = static_cast<std::uint64_t>(fitter->height);
  const auto* bytes = static_cast<const std::uint8_t*>(frame);
  // The encoder codes the frame as packed lines, bottom-up for RGB, without row padding.
  const StreamLayoutRow& row = LayoutRow(fitter->layout->stream);
  const FrameGeometry geometry = Geometry(row.kind, fitter->width, fitter->height);
  std::uint64_t size = geometry.packedBytes();
  Yuv420Order order;
  // At most one of these three cases applies, and each leaves its result in `packed`. A frame that
  // is already in packed lines skips them all and is read straight from the caller's memory.
  if (IsYuv420Kind(row.kind, &order)) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    Yuv420ToLines(bytes, fitter->packed.data(), order, w, h, fitter->fields);
    bytes = fitter->packed.data();
  } else if (row.encodePass == LayoutPass::kTopDownRgb) {
    TopDownRgbToLines(bytes, fitter->packed.data(), width, height,
                      static_cast<int>(geometry.pixelBytes));
    bytes = fitter->packed.data();
  } else if (geometry.padded()) {
    // Each row moves from the caller's padded pitch to the packed one, so the padding bytes never
    // reach the counts.
    for (std::uint64_t y = 0; y < height; ++y) {
      std::memcpy(fitter->packed.data() + y * geometry.packedLine, bytes + y * geometry.hostLine,
                  geometry.packedLine);
    }
    bytes = fitter->packed.data();
  }
  // The conversion reads packed lines, so it has to follow the step above. It also changes the
  // size, from three bytes a pixel to two.
  if (fitter->toYuy2) {
    SelectedEncodeKernels().rgb24ToYuy2(bytes, fitter->converted.data(), fitter->width,
                                        fitter->height);
    bytes = fitter->converted.data();
    size = width * height * 2;
  }
  // The frame is counted apart from `total` because its coded size is rounded by itself below.
  fitter->frame = ChannelCounts{};
  CountResiduals(fitter->source, fitter->method, bytes, bytes + size, fitter->stride,
                 fitter->predicted, fitter->frame);
  fitter->total.Add(fitter->frame);
  // Four bytes plus the coded bits rounded up to whole 32-bit words: 33 bits take two words, so 4
  // + 8 = 12 bytes. Two such frames make 24, while rounding their 66 bits together would give only
  // 16.
  fitter->builtinFrameBytes += 4 + 4 * ((CodedBits(fitter->frame, fitter->builtinLengths) + 31) / 32);
  ++fitter->frames;
  // The tables on hand no longer match `total`; the next call that needs a fit makes a new one.
  fitter->fitCurrent = false;
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_table_fitter_merge(vintrels_table_fitter* fitter,
                                             const vintrels_table_fitter* other) {
  if (fitter == nullptr || other == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // Merging a fitter into itself would count its frames twice and is refused. Width and source
  // being equal, an equal stride also means the same answer of the field rule. The header sizes
  // are compared before the bytes, so memcmp stays within both buffers.
  const bool same = other != fitter && other->layout == fitter->layout &&
                    other->width == fitter->width && other->height == fitter->height &&
                    other->source == fitter->source && other->method == fitter->method &&
                    other->toYuy2 == fitter->toYuy2 && other->stride == fitter->stride &&
                    other->header.size == fitter->header.size &&
                    std::memcmp(other->header.data(), fitter->header.data(),
                                fitter->header.size) == 0;
  if (!same) return VINTRELS_ERROR_INVALID_ARGUMENT;
  fitter->total.Add(other->total);
  fitter->frames += other->frames;
  fitter->builtinFrameBytes += other->builtinFrameBytes;
  fitter->fitCurrent = false;
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_table_fitter_fit(vintrels_table_fitter* fitter,
                                           vintrels_table_fit* fit) {
  if (fitter == nullptr || fit == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // Refused before Fit, so a bad record does not cost a fit.
  if (fit->struct_size < api::kFirstRecordSize<vintrels_table_fit>) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  if (const int fitted = Fit(*fitter); fitted != VINTRELS_OK) return fitted;
  vintrels_table_fit filled{};
  filled.frames = fitter->frames;
  // Both bit counts are taken over the same `total` and without rounding to words, so they compare
  // directly; builtin_frame_bytes includes each frame's rounding.
  filled.builtin_bits = CodedBits(fitter->total, fitter->builtinLengths);
  filled.fitted_bits = CodedBits(fitter->total, fitter->fitted.lengths);
  filled.builtin_frame_bytes = fitter->builtinFrameBytes;
  filled.builtin_table_bytes = fitter->builtin->size;
  filled.fitted_table_bytes = fitter->fitted.size;
  return api::WriteRecord(filled, fit) ? VINTRELS_OK : VINTRELS_ERROR_INVALID_ARGUMENT;
}

VINTRELS_API int vintrels_table_fitter_header(vintrels_table_fitter* fitter, void* buffer,
                                              size_t capacity, size_t* size) {
  if (fitter == nullptr || size == nullptr || (buffer == nullptr && capacity != 0)) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  // Even a call that asks only for the size makes the fit, because the length of the fitted table
  // text is not known before. This is why the fitter is not const here.
  if (const int fitted = Fit(*fitter); fitted != VINTRELS_OK) return fitted;
  // Written before the capacity is looked at, so the caller learns the size from a too-small
  // answer as well.
  const std::size_t needed = fitter->fittedHeader.size;
  *size = needed;
  if (buffer == nullptr) return VINTRELS_OK;
  if (capacity < needed) return VINTRELS_ERROR_BUFFER_TOO_SMALL;
  std::memcpy(buffer, fitter->fittedHeader.data(), needed);
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_table_sample(uint64_t frames, uint64_t i, uint64_t* index) {
  if (index == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // As FitSample has it: frame i * (frames - 1) / (count - 1), the first and the last and
  // evenly between.
  if (frames <= kFitAllFrames) {
    if (i >= frames) return VINTRELS_ERROR_INVALID_ARGUMENT;
    *index = i;
    return VINTRELS_OK;
  }
  // One frame in every kFitSampleEvery, rounded up, but never fewer than kFitAllFrames. To see the
  // split below, take a count of 5 from 11 frames: span is 10 and steps is 4, so i = 1 gives 2 + 2
  // / 4 = 2, and i = 4 gives 8 + 8 / 4 = 10, the last frame.
  const std::uint64_t count =
      std::max(kFitAllFrames, frames / kFitSampleEvery + (frames % kFitSampleEvery != 0 ? 1 : 0));
  if (i >= count) return VINTRELS_ERROR_INVALID_ARGUMENT;
  // i * (frames - 1) can pass 64 bits for the longest clips: split it.
  const std::uint64_t span = frames - 1, steps = count - 1;
  *index = (i * (span / steps)) + (i * (span % steps)) / steps;
  return VINTRELS_OK;
}

}  // extern "C"
