// The encoder: one codec instance with the caller's options fixed, its compression stream
// begun at create, and every frame coded by the compression handler into the caller's buffer.
#include <algorithm>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

using namespace vintrels;

struct vintrels_encoder {
  CodecInstance instance;
  const api::Layout* layout = nullptr;
  BITMAPINFOHEADER input{};  // the raw bitmap the codec is handed
  ScratchBuffer header;      // the stream header as proposed, for the caller
  ScratchBuffer frameHeader; // the same; the handler writes each frame's size into it
  ScratchBuffer bitmap;      // RGB24 and RGBA frames, turned into the codec's bitmap
  std::uint64_t frameBytes = 0;
  std::uint64_t maxFrameBytes = 0;
};

namespace {

constexpr DWORD kCompressKeyFrame = 1;  // ICCOMPRESS_KEYFRAME: every frame is one

bool IsKnownMethod(int method) {
  return method == VINTRELS_METHOD_DEFAULT || method == METHOD_LEFT ||
         method == METHOD_GRADIENT || method == METHOD_MEDIAN || method == METHOD_LEFT_DECORR ||
         method == METHOD_GRADIENT_DECORR;
}

// The codec's options and stream kind for this input: YUV streams take their method from
// yuy2Method, RGB and RGBA streams from rgbMethod, where METHOD_CONVERT_YUY2 turns 24-bit RGB
// into a YUY2 stream.
int PlanStream(const api::Layout& layout, const vintrels_encoder_options& options,
               CodecOptions& codec, FormatKind& streamKind) {
  const bool rgbInput = layout.bitmapKind == KIND_RGB24 || layout.bitmapKind == KIND_RGB32;
  if (options.to_yuy2 != 0 && layout.bitmapKind != KIND_RGB24) return VINTRELS_ERROR_UNSUPPORTED;
  const bool yuvStream = !rgbInput || options.to_yuy2 != 0;
  if (options.method != VINTRELS_METHOD_DEFAULT &&
      !IsMethodValid(options.method, /*rgbFamily=*/!yuvStream)) {
    return VINTRELS_ERROR_UNSUPPORTED;
  }
  codec = api::LibraryOptions(options.field_threshold, options.threads);
  codec.trainedTables = options.tables == VINTRELS_TABLES_TRAINED;
  if (yuvStream) {
    codec.yuy2Method = options.method == VINTRELS_METHOD_DEFAULT ? METHOD_MEDIAN : options.method;
    if (rgbInput) codec.rgbMethod = METHOD_CONVERT_YUY2;
    streamKind = KIND_CODED_YUY2;
  } else {
    codec.rgbMethod =
        options.method == VINTRELS_METHOD_DEFAULT ? METHOD_GRADIENT_DECORR : options.method;
    streamKind = layout.bitmapKind == KIND_RGB32 ? KIND_CODED_RGBA : KIND_CODED_RGB;
  }
  return VINTRELS_OK;
}

// The header the instance proposes for the input, as a host asks for it.
int ProposeHeader(vintrels_encoder& encoder) {
  CodecInstance* instance = &encoder.instance;
  const LRESULT headerSize = CompressGetFormat(instance, &encoder.input, nullptr);
  if (headerSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) {
    return VINTRELS_ERROR_UNSUPPORTED;
  }
  if (!encoder.header.Allocate(static_cast<std::uint64_t>(headerSize))) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  return CompressGetFormat(instance, &encoder.input, api::HeaderOf(encoder.header)) == ICERR_OK
             ? VINTRELS_OK
             : VINTRELS_ERROR_UNSUPPORTED;
}

// Begins the stream of encoder.header, and allocates what a frame needs.
int BeginStream(vintrels_encoder& encoder) {
  CodecInstance* instance = &encoder.instance;
  BITMAPINFOHEADER* header = api::HeaderOf(encoder.header);
  if (!IsCompressPair(&encoder.input, header, instance->Options())) {
    return VINTRELS_ERROR_UNSUPPORTED;
  }
  // As a host asks before it begins: the instance keeps every frame within this answer.
  const LRESULT bound = CompressGetSize(instance, &encoder.input, header);
  if (bound <= 0) return VINTRELS_ERROR_UNSUPPORTED;
  if (!encoder.frameHeader.Allocate(encoder.header.size)) return VINTRELS_ERROR_OUT_OF_MEMORY;
  std::memcpy(encoder.frameHeader.data(), encoder.header.data(), encoder.header.size);
  const LRESULT begun = CompressBegin(instance, &encoder.input, header);
  if (begun == ICERR_MEMORY) return VINTRELS_ERROR_OUT_OF_MEMORY;
  if (begun != ICERR_OK) return VINTRELS_ERROR_INTERNAL;
  encoder.maxFrameBytes = instance->compressStream.outputBound;
  if (encoder.layout->converted && PredictsFromTopDownRgb(instance->compressStream)) {
    // The gradient predictor reads the caller's picture itself: no bitmap in between.
    instance->compressStream.topDownRgb = true;
    return VINTRELS_OK;
  }
  if (encoder.layout->converted && !encoder.bitmap.Allocate(encoder.input.biSizeImage)) {
    return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  return VINTRELS_OK;
}

// A new encoder for frames of `layout`, width by height, coding with `codec`; the header is
// then proposed or copied in, and the stream begun.
vintrels_encoder* NewEncoder(const api::Layout& layout, std::int32_t width, std::int32_t height,
                             const CodecOptions& codec) {
  api::KeepLogQuiet();
  vintrels_encoder* created = api::NewHandle<vintrels_encoder>();
  if (created == nullptr) return nullptr;
  created->layout = &layout;
  created->input = api::BitmapHeader(layout.bitmapKind, width, height);
  created->frameBytes = api::LayoutFrameBytes(layout, width, height);
  FixOptions(&created->instance, codec);
  return created;
}

// An encoder with its header proposed and nothing allocated for frames yet.
int ProposingEncoder(int32_t width, int32_t height, int layout,
                     const vintrels_encoder_options* options, vintrels_encoder*& created) {
  vintrels_encoder_options chosen;
  vintrels_encoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen)) return VINTRELS_ERROR_INVALID_ARGUMENT;
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr || !IsKnownMethod(chosen.method) ||
      (chosen.tables != VINTRELS_TABLES_BUILTIN && chosen.tables != VINTRELS_TABLES_TRAINED) ||
      chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  CodecOptions codec;
  FormatKind streamKind = KIND_NONE;
  if (const int planned = PlanStream(*found, chosen, codec, streamKind); planned != VINTRELS_OK) {
    return planned;
  }
  if (!IsCodableFrame(found->bitmapKind, width, height) ||
      !IsCodableFrame(streamKind, width, height)) {
    return VINTRELS_ERROR_FRAME_SIZE;
  }
  created = NewEncoder(*found, width, height, codec);
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  return ProposeHeader(*created);
}

int Finish(vintrels_encoder* created, int result, vintrels_encoder** encoder) {
  if (result != VINTRELS_OK) {
    vintrels_encoder_destroy(created);
    return result;
  }
  *encoder = created;
  return VINTRELS_OK;
}

}  // namespace

extern "C" {

VINTRELS_API void vintrels_encoder_options_init(vintrels_encoder_options* options) {
  if (options == nullptr) return;
  *options = vintrels_encoder_options{};
  options->struct_size = sizeof *options;
  options->method = VINTRELS_METHOD_DEFAULT;
  options->to_yuy2 = 0;
  options->field_threshold = VINTRELS_DEFAULT_FIELD_THRESHOLD;
  options->tables = VINTRELS_TABLES_BUILTIN;
  options->threads = 0;
}

VINTRELS_API int vintrels_encoder_create(int32_t width, int32_t height, int layout,
                                         const vintrels_encoder_options* options,
                                         vintrels_encoder** encoder) {
  if (encoder == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  vintrels_encoder* created = nullptr;
  int result = ProposingEncoder(width, height, layout, options, created);
  if (result == VINTRELS_OK) result = BeginStream(*created);
  return Finish(created, result, encoder);
}

VINTRELS_API int vintrels_encoder_propose_header(int32_t width, int32_t height, int layout,
                                                 const vintrels_encoder_options* options,
                                                 void* header, size_t capacity,
                                                 size_t* header_size) {
  if (header_size == nullptr || (header == nullptr && capacity != 0)) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  vintrels_encoder* proposing = nullptr;
  int result = ProposingEncoder(width, height, layout, options, proposing);
  if (result == VINTRELS_OK) {
    result = vintrels_encoder_header(proposing, header, capacity, header_size);
  }
  vintrels_encoder_destroy(proposing);
  return result;
}

VINTRELS_API int vintrels_encoder_create_for_stream(const void* header, size_t header_size,
                                                    int layout,
                                                    const vintrels_encoder_options* options,
                                                    vintrels_encoder** encoder) {
  if (header == nullptr || encoder == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  vintrels_encoder_options chosen;
  vintrels_encoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen) || chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;
  ScratchBuffer copy;
  if (const int copied = api::CopyStreamHeader(header, header_size, copy); copied != VINTRELS_OK) {
    return copied;
  }
  const BITMAPINFOHEADER& stream = *api::HeaderOf(copy);
  const CodecOptions codec = api::LibraryOptions(chosen.field_threshold, chosen.threads);
  if (const int checked = api::CheckStreamToCodeInto(stream, *found, codec);
      checked != VINTRELS_OK) {
    return checked;
  }
  vintrels_encoder* created = NewEncoder(*found, stream.biWidth, stream.biHeight, codec);
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  created->header = std::move(copy);
  return Finish(created, BeginStream(*created), encoder);
}

VINTRELS_API void vintrels_encoder_destroy(vintrels_encoder* encoder) {
  if (encoder == nullptr) return;
  CompressEnd(&encoder->instance);
  delete encoder;
}

VINTRELS_API int vintrels_encoder_header(const vintrels_encoder* encoder, void* buffer,
                                         size_t capacity, size_t* size) {
  if (encoder == nullptr || size == nullptr || (buffer == nullptr && capacity != 0)) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  const std::size_t needed = encoder->header.size;
  if (buffer == nullptr) {
    *size = needed;
    return VINTRELS_OK;
  }
  if (capacity < needed) {
    *size = needed;
    return VINTRELS_ERROR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, encoder->header.data(), needed);
  *size = needed;
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_encoder_max_frame_size(const vintrels_encoder* encoder,
                                                 size_t* size) {
  if (encoder == nullptr || size == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  *size = static_cast<size_t>(encoder->maxFrameBytes);
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_encode_frame(vintrels_encoder* encoder, const void* frame,
                                       size_t frame_size, void* out, size_t capacity,
                                       size_t* coded_size) {
  if (encoder == nullptr || frame == nullptr || out == nullptr || coded_size == nullptr) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  if (frame_size < encoder->frameBytes) return VINTRELS_ERROR_INPUT_TOO_SHORT;
  const auto* source = static_cast<const std::uint8_t*>(frame);
  if (encoder->layout->converted && !encoder->instance.compressStream.topDownRgb) {
    api::PackedRgbToBitmap(source, encoder->bitmap.data(),
                           static_cast<std::uint64_t>(encoder->input.biWidth),
                           static_cast<std::uint64_t>(encoder->input.biHeight),
                           static_cast<int>(PixelBytes(encoder->layout->bitmapKind)));
    source = encoder->bitmap.data();
  }
  // The handler writes no byte at or past the stream's bound: make that the caller's buffer.
  encoder->instance.compressStream.outputBound =
      std::min<std::uint64_t>(encoder->maxFrameBytes, capacity);
  DWORD chunkId = 0;
  DWORD flags = 0;
  ICCOMPRESS record{};
  record.dwFlags = kCompressKeyFrame;
  record.lpbiOutput = api::HeaderOf(encoder->frameHeader);
  record.lpOutput = out;
  record.lpbiInput = &encoder->input;
  record.lpInput = const_cast<std::uint8_t*>(source);  // only read
  record.lpckid = &chunkId;
  record.lpdwFlags = &flags;
  const LRESULT result = Compress(&encoder->instance, &record);
  encoder->instance.compressStream.outputBound = encoder->maxFrameBytes;
  if (result != ICERR_OK) {
    return capacity < encoder->maxFrameBytes ? VINTRELS_ERROR_BUFFER_TOO_SMALL
                                             : VINTRELS_ERROR_INTERNAL;
  }
  *coded_size = api::HeaderOf(encoder->frameHeader)->biSizeImage;
  return VINTRELS_OK;
}

}  // extern "C"
