// The decoder: the codec's decode stream for the caller's header and layout, begun at create;
// every frame decoded straight into the caller's buffer.
#include <algorithm>
#include <cstring>
#include <limits>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

using namespace vintrels;

// Puts a DecodeStream behind an opaque handle with a C interface. Create copies and checks the
// caller's header, begins the stream for one layout and stores the frame sizes; each decode call
// checks its buffers against those sizes and hands them to the stream. A caller asks for the frame
// size, decodes, and may then read the missing pixel count, which the next decode overwrites.
// vintrels_stream_info_get runs the same header checks without making a handle.
struct vintrels_decoder {
  DecodeStream stream;
  std::uint64_t frameBytes = 0;     // in the caller's layout
  std::uint64_t rawBytes = 0;       // a raw input frame; 0 for coded streams
  std::uint64_t missingPixels = 0;  // of the last frame decoded
};

namespace {

int StreamCode(FormatKind kind) {
  switch (kind) {
    case KIND_CODED_YUY2: return VINTRELS_STREAM_YUY2;
    case KIND_CODED_RGB: return VINTRELS_STREAM_RGB;
    case KIND_CODED_RGBA: return VINTRELS_STREAM_RGBA;
    case KIND_YUY2: return VINTRELS_STREAM_RAW_YUY2;
    case KIND_UYVY: return VINTRELS_STREAM_RAW_UYVY;
    default: return 0;
  }
}

// Which tables a header that CheckDecodableStream accepted carries.
int TablesCode(const ScratchBuffer& header, FormatKind kind, int method) {
  if (kind > 0) return VINTRELS_TABLES_BUILTIN;  // raw frames: no tables
  const HeaderTextBytes text = TableTextOf(header);
  // Decided before the known tables are tried, so a legacy header is never reported as built-in or
  // trained.
  if (text.legacy) return VINTRELS_TABLES_LEGACY;
  const bool yuv = kind == KIND_CODED_YUY2;
  auto same = [&](const TableText* known) {
    return known != nullptr && known->size == text.size &&
           std::memcmp(known->bytes, text.bytes, text.size) == 0;
  };
  // The sizes are compared before the bytes, so memcmp never reads past the shorter text, and a
  // null from either lookup counts as no match. Built-in is tried first and would win if both
  // texts were equal.
  if (same(BuiltInTables(yuv, method))) return VINTRELS_TABLES_BUILTIN;
  if (same(TrainedTables(yuv, kind == KIND_CODED_RGBA, method))) return VINTRELS_TABLES_TRAINED;
  return VINTRELS_TABLES_OWN;
}

}  // namespace

extern "C" {

VINTRELS_API void vintrels_decoder_options_init(vintrels_decoder_options* options) {
  if (options == nullptr) return;
  *options = vintrels_decoder_options{};
  // ReadRecord goes by this field to tell how much of the record exists, so a caller who fills a
  // record by hand must set it too; a zero is refused.
  options->struct_size = sizeof *options;
  options->field_threshold = VINTRELS_DEFAULT_FIELD_THRESHOLD;
  options->threads = 0;
}

VINTRELS_API int vintrels_stream_info_get(const void* header, size_t header_size,
                                          vintrels_stream_info* info) {
  if (header == nullptr || info == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // A record that ends just before `tables` still passes, because that field's offset is the first
  // size for this type. Such a caller gets every other field and nothing is written past its end.
  if (info->struct_size < api::kFirstRecordSize<vintrels_stream_info>) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  api::KeepLogQuiet();
  ScratchBuffer copy;
  if (const int copied = api::ErrorOf(CopyStreamHeader(header, header_size, copy));
      copied != VINTRELS_OK) {
    return copied;
  }
  if (const int checked = api::ErrorOf(CheckDecodableStream(copy)); checked != VINTRELS_OK) {
    return checked;
  }
  const StreamHeaderFacts stream = FactsOf(copy);
  const FormatKind kind = stream.kind;
  const int method = stream.method;
  vintrels_stream_info filled{};
  filled.width = stream.width;
  filled.height = stream.height;
  filled.stream = StreamCode(kind);
  // Legacy streams are reported with the left method. TablesCode below still gets the method as
  // the header has it.
  filled.method = method == METHOD_LEGACY ? METHOD_LEFT : method;
  filled.natural_layout = kind == KIND_CODED_YUY2   ? VINTRELS_LAYOUT_YUY2
                          : kind == KIND_CODED_RGBA ? VINTRELS_LAYOUT_BGRA
                                                    : VINTRELS_LAYOUT_BGR24;
  filled.tables = TablesCode(copy, kind, method);
  const bool written = api::WriteRecord(filled, info);
  return written ? VINTRELS_OK : VINTRELS_ERROR_INVALID_ARGUMENT;
}

VINTRELS_API int vintrels_decoder_create(const void* header, size_t header_size, int layout,
                                         const vintrels_decoder_options* options,
                                         vintrels_decoder** decoder) {
  if (header == nullptr || decoder == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  vintrels_decoder_options chosen;
  // The defaults go in first: ReadRecord accepts null options and leaves them standing, and a
  // shorter record overwrites only the part it holds.
  vintrels_decoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen) || chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;

  api::KeepLogQuiet();
  ScratchBuffer copy;
  int result = api::ErrorOf(CopyStreamHeader(header, header_size, copy));
  if (result == VINTRELS_OK) result = api::ErrorOf(CheckDecodableStream(copy));
  if (result != VINTRELS_OK) return result;
  // Null means either that the allocation gate refused or that memory ran out. Any failure after
  // this point has to destroy the handle before it returns.
  vintrels_decoder* created = api::NewHandle<vintrels_decoder>();
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  DecodeStreamOptions streamOptions;
  streamOptions.fieldThreshold = chosen.field_threshold;
  streamOptions.threads = chosen.threads;
  const StreamStatus begun = BeginDecodeStream(created->stream, copy, found->stream,
                                               streamOptions);
  if (begun != StreamStatus::kOk) {
    vintrels_decoder_destroy(created);
    // The header alone was checked: a stream refused now is refused for the layout.
    return begun == StreamStatus::kOutOfMemory ? VINTRELS_ERROR_OUT_OF_MEMORY
                                               : VINTRELS_ERROR_UNSUPPORTED;
  }
  const StreamHeaderFacts facts = FactsOf(copy);
  created->frameBytes = LayoutFrameBytes(found->stream, facts.width, facts.height);
  // With 0 here the length test in vintrels_decode_frame turns away just empty input; with a raw
  // stream it demands a whole frame.
  created->rawBytes = created->stream.rawFrameBytes();
  *decoder = created;
  // The caller's pointer is written on this path alone; after an error it keeps what it held.
  return VINTRELS_OK;
}

VINTRELS_API void vintrels_decoder_destroy(vintrels_decoder* decoder) {
  delete decoder;
}

VINTRELS_API int vintrels_decoder_frame_size(const vintrels_decoder* decoder, size_t* size) {
  if (decoder == nullptr || size == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  *size = static_cast<size_t>(decoder->frameBytes);
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_decode_frame(vintrels_decoder* decoder, const void* data,
                                       size_t data_size, void* out, size_t capacity) {
  if (decoder == nullptr || data == nullptr || out == nullptr) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  // With rawBytes at 1000, an input of 999 bytes is refused and one of 1000 passes. With rawBytes
  // at 0, a single byte passes.
  if (data_size == 0 || data_size < decoder->rawBytes) return VINTRELS_ERROR_INPUT_TOO_SHORT;
  // Decode is not told the capacity, so this test is what keeps its output inside the caller's
  // buffer.
  if (capacity < decoder->frameBytes) return VINTRELS_ERROR_BUFFER_TOO_SMALL;
  // The stream reads no more than the frame holds; a longer count than a frame can take is
  // no frame of this stream's, and the stream bounds it anyway.
  decoder->missingPixels = decoder->stream.Decode(
      static_cast<const std::uint8_t*>(data),
      std::min<std::uint64_t>(data_size, std::numeric_limits<std::uint32_t>::max()),
      static_cast<std::uint8_t*>(out));
  // The result is VINTRELS_OK even when pixels are missing; a caller who cares must ask
  // vintrels_decoder_missing_pixels after the frame.
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_decoder_missing_pixels(const vintrels_decoder* decoder,
                                                 uint64_t* missing) {
  // The count is 0 before the first frame, and a decode call refused by its argument checks leaves
  // the previous frame's count in place.
  if (decoder == nullptr || missing == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  *missing = decoder->missingPixels;
  return VINTRELS_OK;
}

}  // extern "C"
