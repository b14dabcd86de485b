/*
 * Maps frame layouts to raw kinds and passes, and turns a caller's header bytes into a record the
 * codec can question. A header enters through CopyStreamHeader, which leaves a buffer holding at
 * least a whole BITMAPINFOHEADER; FactsOf, the two checks and TableTextOf read that buffer through
 * a cast without testing its size, so the copy must have succeeded first. The checks put the
 * negotiation's question with fixed options and translate its yes or no into a status. The rest
 * builds headers and hands pixel conversion to the selected encode kernels.
 */
#include "codec/stream_layouts.h"

#include <algorithm>
#include <cstring>

#include "codec/header_checks.h"
#include "codec/negotiation.h"
#include "decode/kernel_set.h"
#include "encode/kernel_set.h"
#include "settings/settings.h"

namespace vintrels {
namespace {

using P = LayoutPass;

// One row per layout, in the order of StreamLayout.
constexpr StreamLayoutRow kLayoutRows[] = {
    {StreamLayout::kYuy2, KIND_YUY2, P::kNone, KIND_YUY2, P::kNone},
    {StreamLayout::kUyvy, KIND_UYVY, P::kNone, KIND_YUY2, P::kSwappedYuv},
    {StreamLayout::kBgr24, KIND_RGB24, P::kBitmapRows, KIND_RGB24, P::kBitmapRows},
    {StreamLayout::kBgra, KIND_RGB32, P::kBitmapRows, KIND_RGB32, P::kBitmapRows},
    {StreamLayout::kRgb24, KIND_RGB24, P::kTopDownRgb, KIND_RGB24, P::kTopDownRgb},
    {StreamLayout::kRgba, KIND_RGB32, P::kTopDownRgb, KIND_RGB32, P::kTopDownRgb},
    // The routes spread and pair the 4:2:0 planes themselves.
    {StreamLayout::kI420, KIND_I420, P::kNone, KIND_I420, P::kNone},
    {StreamLayout::kYv12, KIND_YV12, P::kNone, KIND_YV12, P::kNone},
    {StreamLayout::kNv12, KIND_NV12, P::kNone, KIND_NV12, P::kNone},
};

const BITMAPINFOHEADER& HeaderOf(const ScratchBuffer& buffer) {
  return *reinterpret_cast<const BITMAPINFOHEADER*>(buffer.data());
}

}  // namespace

const StreamLayoutRow& LayoutRow(StreamLayout layout) {
  return kLayoutRows[static_cast<int>(layout)];
}

// Any kind without a case falls to kYuy2, coded kinds included, so the answer means something only
// for raw kinds.
StreamLayout BitmapLayout(FormatKind kind) {
  switch (kind) {
    case KIND_UYVY: return StreamLayout::kUyvy;
    case KIND_RGB24: return StreamLayout::kBgr24;
    case KIND_RGB32: return StreamLayout::kBgra;
    case KIND_I420: return StreamLayout::kI420;
    case KIND_YV12: return StreamLayout::kYv12;
    case KIND_NV12: return StreamLayout::kNv12;
    default: return StreamLayout::kYuy2;
  }
}

std::uint64_t LayoutFrameBytes(StreamLayout layout, LONG width, LONG height) {
  const StreamLayoutRow& row = LayoutRow(layout);
  const FrameGeometry geometry = Geometry(row.kind, width, height);
  // Packed lines carry no padding while bitmap rows do: a 24-bit line of 5 pixels takes 15 bytes
  // in kRgb24 and 16 in kBgr24.
  return row.encodePass == P::kTopDownRgb ? geometry.packedBytes() : geometry.hostBytes();
}

StreamStatus CopyStreamHeader(const void* bytes, std::size_t size, ScratchBuffer& copy) {
  if (size < sizeof(BITMAPINFOHEADER)) return StreamStatus::kBadHeader;
  // The caller's bytes need not be aligned for the record: read its size field bytewise.
  BITMAPINFOHEADER head;
  std::memcpy(&head, bytes, sizeof head);
  // The header's own size must lie between the 40-byte record and the bytes given. Only that many
  // are copied, so the buffer ends where biSize says and a later search bounded by biSize stays
  // inside it.
  if (head.biSize < sizeof(BITMAPINFOHEADER) || head.biSize > size) {
    return StreamStatus::kBadHeader;
  }
  if (!copy.Allocate(head.biSize)) return StreamStatus::kOutOfMemory;
  std::memcpy(copy.data(), bytes, head.biSize);
  return StreamStatus::kOk;
}

// Reports the fields as they stand, without judging them; whether the kind and size can be decoded
// is for CheckDecodableStream to say.
StreamHeaderFacts FactsOf(const ScratchBuffer& header) {
  const BITMAPINFOHEADER& record = HeaderOf(header);
  return {ClassifyFormat(&record), HeaderMethod(record), record.biWidth, record.biHeight};
}

namespace {

// The library's streams never take the host's options.
OptionSource LibraryDefaults() {
  // Static because OptionSource is handed the address: the options must outlive this call. They
  // are filled once, on the first use.
  static const CodecOptions options = [] {
    CodecOptions fixed;
    fixed.enableRgba = true;
    return fixed;
  }();
  return OptionSource(&options);
}

bool IsDecodedStreamKind(FormatKind kind) {
  return kind == KIND_CODED_YUY2 || kind == KIND_CODED_RGB || kind == KIND_CODED_RGBA ||
         kind == KIND_YUY2 || kind == KIND_UYVY;
}

}  // namespace

StreamStatus CheckDecodableStream(const ScratchBuffer& header) {
  const BITMAPINFOHEADER& record = HeaderOf(header);
  const FormatKind kind = ClassifyFormat(&record);
  if (!IsDecodedStreamKind(kind)) return StreamStatus::kBadHeader;
  // Asked ahead of the full question, which would refuse a bad size too but could not tell it from
  // damaged tables.
  if (!IsCodableFrame(kind, record.biWidth, record.biHeight)) return StreamStatus::kFrameSize;
  return IsDecompressPair(&record, nullptr, LibraryDefaults()) ? StreamStatus::kOk
                                                               : StreamStatus::kBadHeader;
}

StreamStatus CheckStreamToCodeInto(const ScratchBuffer& header, StreamLayout layout) {
  // A stream of this codec that decodes; raw headers are no stream to code into.
  const BITMAPINFOHEADER& stream = HeaderOf(header);
  const FormatKind kind = ClassifyFormat(&stream);
  if (kind >= 0 || !IsDecompressPair(&stream, nullptr, LibraryDefaults())) {
    // Sorts out the refusal: a raw or unknown kind (not negative) is a bad header whatever its
    // size, a coded kind of a codable size failed on something else in its header, and only a
    // coded kind of an uncodable size yields kFrameSize.
    return IsCodableFrame(kind, stream.biWidth, stream.biHeight) || kind >= 0
               ? StreamStatus::kBadHeader
               : StreamStatus::kFrameSize;
  }
  // The stream's own kind has passed by now, but the layout's raw kind can have a different size
  // rule.
  if (!IsCodableFrame(LayoutRow(layout).kind, stream.biWidth, stream.biHeight)) {
    return StreamStatus::kFrameSize;
  }
  return StreamStatus::kOk;
}

// The bytes are borrowed from `header` and last only as long as its buffer. A text that lacks its
// zero comes back with size 0 and `legacy` false, which sets it apart from a selector.
HeaderTextBytes TableTextOf(const ScratchBuffer& header) {
  const HeaderTableText text = FindHeaderTableText(HeaderOf(header));
  if (text.source.selector != TABLE_TEXT) return {nullptr, 0, true};
  return {text.bytes, text.size, false};
}

StreamStatus WithTableText(const ScratchBuffer& header, const TableText& text,
                           ScratchBuffer& out) {
  // The header's first 44 bytes, the text with its zero, zeros up to a whole word.
  const std::size_t total = kTableTextOffset + ((text.length() + 4) & ~std::size_t{3});
  // Allocate releases the old contents first, so `out` must not be the buffer that `header` or
  // `text` still points into.
  if (!out.Allocate(total)) return StreamStatus::kOutOfMemory;
  std::uint8_t* bytes = out.data();
  std::memset(bytes, 0, total);
  // A header of just 40 bytes is shorter than the text offset; the minimum stops the read at its
  // end, and bytes 40 to 43 stay zero.
  std::memcpy(bytes, header.data(), std::min<std::size_t>(kTableTextOffset, header.size));
  std::memcpy(bytes + kTableTextOffset, text.bytes, text.size);
  // Set after the copy, which brought in the size of the old header.
  reinterpret_cast<BITMAPINFOHEADER*>(bytes)->biSize = static_cast<DWORD>(total);
  return StreamStatus::kOk;
}

BITMAPINFOHEADER RawBitmapHeader(FormatKind kind, LONG width, LONG height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(KindBitCount(kind));
  switch (kind) {
    case KIND_YUY2: header.biCompression = FOURCC_YUY2; break;
    case KIND_UYVY: header.biCompression = FOURCC_UYVY; break;
    case KIND_I420: header.biCompression = FOURCC_I420; break;
    case KIND_YV12: header.biCompression = FOURCC_YV12; break;
    case KIND_NV12: header.biCompression = FOURCC_NV12; break;
    default: header.biCompression = BI_RGB; break;
  }
  // Counts rows as the host holds them, padding included: 24-bit frames of 5 by 2 pixels give 32
  // bytes, not 30.
  header.biSizeImage = static_cast<DWORD>(Geometry(kind, width, height).hostBytes());
  return header;
}

void TopDownRgbToLines(const std::uint8_t* frame, std::uint8_t* lines, std::uint64_t width,
                       std::uint64_t height, int channels) {
  // The kernel takes the line length in bytes, not pixels. `frame` and `lines` each hold `height`
  // such lines without padding.
  const std::uint64_t line = width * static_cast<std::uint64_t>(channels);
  // The vector turn-over: the top-down gradient predictor with no prediction.
  const EncodeKernelSet& kernels = SelectedEncodeKernels();
  (channels == 3 ? kernels.predictGradientTopDownRgb24 : kernels.predictGradientTopDownRgba)(
      frame, lines, static_cast<std::size_t>(line), static_cast<std::size_t>(height), 0, 0,
      static_cast<std::size_t>(height));
}

void Yuv420ToLines(const std::uint8_t* frame, std::uint8_t* lines, Yuv420Order order,
                   std::size_t width, std::size_t height, bool fields) {
  // `lines` receives YUY2, so it needs 2 * width * height bytes, more than the 4:2:0 picture
  // itself takes.
  SelectedEncodeKernels().yuv420ToYuy2(frame, PlanesOf(order, width, height), lines, width,
                                       height, ChromaLinesOf(fields, height), 0, height);
}

}  // namespace vintrels
