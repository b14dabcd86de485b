// The decoder: one codec instance whose decompression stream is begun at create for the
// caller's header and layout; every frame goes through the decompression handler.
#include <algorithm>
#include <cstring>
#include <limits>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

using namespace vintrels;

struct vintrels_decoder {
  CodecInstance instance;
  const api::Layout* layout = nullptr;
  ScratchBuffer input;        // the caller's stream header; each frame's size goes into it
  BITMAPINFOHEADER output{};  // the bitmap the codec delivers
  ScratchBuffer bitmap;       // RGB24 and RGBA output, before it is turned over
  bool restoresIntoPicture = false;  // the gradient route writes the caller's picture itself
  FormatKind streamKind = KIND_NONE;
  std::uint64_t frameBytes = 0;  // in the caller's layout
  std::uint64_t rawBytes = 0;    // a raw input frame; 0 for coded streams
  std::uint64_t missingPixels = 0;  // of the last frame decoded
};

namespace {

// The library's layouts for what the codec delivers: UYVY is YUY2 turned around here.
FormatKind DeliveredKind(const api::Layout& layout) {
  return layout.bitmapKind == KIND_UYVY ? KIND_YUY2 : layout.bitmapKind;
}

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

// A header the codec decodes, as the decompression question with no output answers it; a
// header whose kind would be decoded but whose size cannot be is a size error.
int CheckStream(const BITMAPINFOHEADER& header) {
  const FormatKind kind = ClassifyFormat(&header);
  if (StreamCode(kind) == 0) return VINTRELS_ERROR_BAD_HEADER;
  if (!IsCodableFrame(kind, header.biWidth, header.biHeight)) return VINTRELS_ERROR_FRAME_SIZE;
  const CodecOptions options = api::LibraryOptions(VINTRELS_DEFAULT_FIELD_THRESHOLD, 0);
  return IsDecompressPair(&header, nullptr, OptionSource(&options)) ? VINTRELS_OK
                                                                     : VINTRELS_ERROR_BAD_HEADER;
}

// Which tables a header that CheckStream accepted carries.
int TablesCode(const BITMAPINFOHEADER& header, FormatKind kind, int method) {
  if (kind > 0) return VINTRELS_TABLES_BUILTIN;  // raw frames: no tables
  const HeaderTableText text = FindHeaderTableText(header);
  if (text.source.selector != TABLE_TEXT) return VINTRELS_TABLES_LEGACY;
  const bool yuv = kind == KIND_CODED_YUY2;
  auto same = [&](const TableText* known) {
    return known != nullptr && known->size == text.size &&
           std::memcmp(known->bytes, text.bytes, text.size) == 0;
  };
  if (same(BuiltInTables(yuv, method))) return VINTRELS_TABLES_BUILTIN;
  if (same(TrainedTables(yuv, kind == KIND_CODED_RGBA, method))) return VINTRELS_TABLES_TRAINED;
  return VINTRELS_TABLES_OWN;
}

int BeginStream(vintrels_decoder& decoder) {
  BITMAPINFOHEADER* input = api::HeaderOf(decoder.input);
  const FormatKind delivered = DeliveredKind(*decoder.layout);
  decoder.output = api::BitmapHeader(delivered, input->biWidth, input->biHeight);
  // UYVY leaves the codec as YUY2, which it delivers from coded YUY2 streams only.
  if (decoder.layout->bitmapKind == KIND_UYVY && decoder.streamKind != KIND_CODED_YUY2) {
    return VINTRELS_ERROR_UNSUPPORTED;
  }
  // The header alone was checked: a pair refused now is refused for the layout.
  const LRESULT begun = DecompressBegin(&decoder.instance, input, &decoder.output);
  if (begun == ICERR_MEMORY) return VINTRELS_ERROR_OUT_OF_MEMORY;
  if (begun != ICERR_OK) return VINTRELS_ERROR_UNSUPPORTED;
  if (decoder.layout->converted && !decoder.bitmap.Allocate(decoder.output.biSizeImage)) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  // Not for the opaque RGBA of a stream without alpha: that needs its alpha set.
  decoder.restoresIntoPicture =
      decoder.layout->converted && RestoresIntoTopDownRgb(decoder.instance) &&
      (decoder.layout->bitmapKind == KIND_RGB24 || decoder.streamKind == KIND_CODED_RGBA);
  decoder.frameBytes = api::LayoutFrameBytes(*decoder.layout, input->biWidth, input->biHeight);
  if (decoder.streamKind > 0) {
    decoder.rawBytes = Geometry(decoder.streamKind, input->biWidth, input->biHeight).hostBytes();
  }
  return VINTRELS_OK;
}

}  // namespace

extern "C" {

VINTRELS_API void vintrels_decoder_options_init(vintrels_decoder_options* options) {
  if (options == nullptr) return;
  *options = vintrels_decoder_options{};
  options->struct_size = sizeof *options;
  options->field_threshold = VINTRELS_DEFAULT_FIELD_THRESHOLD;
  options->threads = 0;
}

VINTRELS_API int vintrels_stream_info_get(const void* header, size_t header_size,
                                          vintrels_stream_info* info) {
  if (header == nullptr || info == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  if (info->struct_size < api::kFirstRecordSize<vintrels_stream_info>) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  api::KeepLogQuiet();
  ScratchBuffer copy;
  if (const int copied = api::CopyStreamHeader(header, header_size, copy); copied != VINTRELS_OK) {
    return copied;
  }
  const BITMAPINFOHEADER& stream = *api::HeaderOf(copy);
  if (const int checked = CheckStream(stream); checked != VINTRELS_OK) return checked;
  const FormatKind kind = ClassifyFormat(&stream);
  const int method = HeaderMethod(stream);
  vintrels_stream_info filled{};
  filled.width = stream.biWidth;
  filled.height = stream.biHeight;
  filled.stream = StreamCode(kind);
  filled.method = method == METHOD_LEGACY ? METHOD_LEFT : method;
  filled.natural_layout = kind == KIND_CODED_YUY2   ? VINTRELS_LAYOUT_YUY2
                          : kind == KIND_CODED_RGBA ? VINTRELS_LAYOUT_BGRA
                                                    : VINTRELS_LAYOUT_BGR24;
  filled.tables = TablesCode(stream, kind, method);
  const bool written = api::WriteRecord(filled, info);
  return written ? VINTRELS_OK : VINTRELS_ERROR_INVALID_ARGUMENT;
}

VINTRELS_API int vintrels_decoder_create(const void* header, size_t header_size, int layout,
                                         const vintrels_decoder_options* options,
                                         vintrels_decoder** decoder) {
  if (header == nullptr || decoder == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  vintrels_decoder_options chosen;
  vintrels_decoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen) || chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;

  api::KeepLogQuiet();
  vintrels_decoder* created = api::NewHandle<vintrels_decoder>();
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  created->layout = found;
  FixOptions(&created->instance, api::LibraryOptions(chosen.field_threshold, chosen.threads));
  int result = api::CopyStreamHeader(header, header_size, created->input);
  if (result == VINTRELS_OK) result = CheckStream(*api::HeaderOf(created->input));
  if (result == VINTRELS_OK) {
    created->streamKind = ClassifyFormat(api::HeaderOf(created->input));
    result = BeginStream(*created);
  }
  if (result != VINTRELS_OK) {
    vintrels_decoder_destroy(created);
    return result;
  }
  *decoder = created;
  return VINTRELS_OK;
}

VINTRELS_API void vintrels_decoder_destroy(vintrels_decoder* decoder) {
  if (decoder == nullptr) return;
  DecompressEnd(&decoder->instance);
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
  if (data_size == 0 || data_size < decoder->rawBytes) return VINTRELS_ERROR_INPUT_TOO_SHORT;
  if (capacity < decoder->frameBytes) return VINTRELS_ERROR_BUFFER_TOO_SMALL;
  BITMAPINFOHEADER* input = api::HeaderOf(decoder->input);
  // The handler reads no more than the header says the frame holds; a longer count than a
  // frame can take is no frame of this stream's, and the handler bounds it anyway.
  input->biSizeImage = static_cast<DWORD>(
      std::min<std::uint64_t>(data_size, std::numeric_limits<DWORD>::max()));
  auto* target = decoder->layout->converted ? decoder->bitmap.data()
                                            : static_cast<std::uint8_t*>(out);
  ICDECOMPRESS record{};
  record.lpbiInput = input;
  record.lpInput = const_cast<void*>(data);  // only read
  record.lpbiOutput = &decoder->output;
  record.lpOutput = target;
  decoder->instance.decompressStream.topDownPicture =
      decoder->restoresIntoPicture ? static_cast<std::uint8_t*>(out) : nullptr;
  const LRESULT decompressed = Decompress(&decoder->instance, &record);
  decoder->instance.decompressStream.topDownPicture = nullptr;
  if (decompressed != ICERR_OK) return VINTRELS_ERROR_INTERNAL;
  decoder->missingPixels = decoder->instance.lastFrameMissingPixels;
  if (decoder->instance.lastFrameInTopDownPicture) return VINTRELS_OK;

  const auto width = static_cast<std::uint64_t>(input->biWidth);
  const auto height = static_cast<std::uint64_t>(input->biHeight);
  if (decoder->layout->converted) {
    const int channels = static_cast<int>(PixelBytes(decoder->layout->bitmapKind));
    api::BitmapToPackedRgb(target, static_cast<std::uint8_t*>(out), width, height, channels,
                           /*opaque=*/decoder->streamKind != KIND_CODED_RGBA);
  } else if (decoder->layout->bitmapKind == KIND_UYVY) {
    api::Yuy2ToUyvyInPlace(target, decoder->frameBytes);
  }
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_decoder_missing_pixels(const vintrels_decoder* decoder,
                                                 uint64_t* missing) {
  if (decoder == nullptr || missing == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  *missing = decoder->missingPixels;
  return VINTRELS_OK;
}

}  // extern "C"
