// The encoder: the codec's encode stream for the caller's layout and options, begun at
// create, every frame coded straight into the caller's buffer.
#include <algorithm>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

using namespace vintrels;

// Turns a layout, a frame size and options, or an existing stream header, into an EncodeStream
// behind a C handle, and codes frames with it. Both creates end in BeginStream and Finish: one
// plans the codec options and proposes a header, the other copies the caller's header and checks
// it against the layout. The header has to be in the handle before the stream begins, as
// BeginStream reads it from there. vintrels_encoder_propose_header stops short of that step, so it
// yields a header without allocating frame scratch memory.
struct vintrels_encoder {
  EncodeStream stream;
  StreamLayout layout = StreamLayout::kYuy2;
  ScratchBuffer header;  // the stream header as proposed or given, for the caller
  std::uint64_t frameBytes = 0;
};

namespace {

// Tests the number alone; PlanStream decides whether the method suits the stream. An unknown
// number thus ends as an invalid argument, a known but unsuitable one as unsupported.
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
  const FormatKind kind = LayoutRow(layout.stream).kind;
  const bool rgbInput = kind == KIND_RGB24 || kind == KIND_RGB32;
  // The conversion exists for 24-bit RGB input alone. Any other layout with to_yuy2 set is
  // refused, not coded with the option ignored.
  if (options.to_yuy2 != 0 && kind != KIND_RGB24) return VINTRELS_ERROR_UNSUPPORTED;
  // From here the stream counts, not the input: 24-bit RGB with to_yuy2 is a YUV stream, so its
  // method is judged by the YUV rules and defaults to the median.
  const bool yuvStream = !rgbInput || options.to_yuy2 != 0;
  if (options.method != VINTRELS_METHOD_DEFAULT &&
      !IsMethodValid(options.method, /*rgbFamily=*/!yuvStream)) {
    return VINTRELS_ERROR_UNSUPPORTED;
  }
  // This replaces the whole of `codec`, so every field set for this stream must be set after it.
  codec = api::LibraryOptions(options.field_threshold, options.threads);
  codec.trainedTables = options.tables == VINTRELS_TABLES_TRAINED;
  if (yuvStream) {
    codec.yuy2Method = options.method == VINTRELS_METHOD_DEFAULT ? METHOD_MEDIAN : options.method;
    // Both method fields matter here: rgbMethod asks for the conversion, yuy2Method holds the
    // method for the YUY2 stream that results.
    if (rgbInput) codec.rgbMethod = METHOD_CONVERT_YUY2;
    streamKind = KIND_CODED_YUY2;
  } else {
    codec.rgbMethod =
        options.method == VINTRELS_METHOD_DEFAULT ? METHOD_GRADIENT_DECORR : options.method;
    streamKind = kind == KIND_RGB32 ? KIND_CODED_RGBA : KIND_CODED_RGB;
  }
  return VINTRELS_OK;
}

// A new encoder for frames of `layout`, width by height; its header is then proposed or
// copied in, and its stream begun.
vintrels_encoder* NewEncoder(const api::Layout& layout, std::int32_t width, std::int32_t height) {
  api::KeepLogQuiet();
  vintrels_encoder* created = api::NewHandle<vintrels_encoder>();
  if (created == nullptr) return nullptr;
  created->layout = layout.stream;
  created->frameBytes = LayoutFrameBytes(layout.stream, width, height);
  return created;
}

// Begins the stream of encoder.header and allocates what a frame needs.
int BeginStream(vintrels_encoder& encoder, const CodecOptions& codec) {
  const StreamStatus begun =
      BeginEncodeStream(encoder.stream, encoder.layout, encoder.header, codec);
  // The handle is not released here; on failure Finish destroys it.
  if (begun != StreamStatus::kOk) {
    return begun == StreamStatus::kOutOfMemory ? VINTRELS_ERROR_OUT_OF_MEMORY
                                               : VINTRELS_ERROR_UNSUPPORTED;
  }
  // Scratch memory is sized for the thread count and needs a stream that has begun. A failure of
  // any kind here is reported as out of memory.
  return encoder.stream.AllocateScratch(codec.threads) == StreamStatus::kOk
             ? VINTRELS_OK
             : VINTRELS_ERROR_OUT_OF_MEMORY;
}

// An encoder with its header proposed and nothing allocated for frames yet.
int ProposingEncoder(int32_t width, int32_t height, int layout,
                     const vintrels_encoder_options* options, vintrels_encoder*& created,
                     CodecOptions& codec) {
  vintrels_encoder_options chosen;
  vintrels_encoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen)) return VINTRELS_ERROR_INVALID_ARGUMENT;
  const api::Layout* found = api::FindLayout(layout);
  // `tables` may be built-in or trained only; the other table codes describe headers that already
  // exist and cannot be asked for.
  if (found == nullptr || !IsKnownMethod(chosen.method) ||
      (chosen.tables != VINTRELS_TABLES_BUILTIN && chosen.tables != VINTRELS_TABLES_TRAINED) ||
      chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  FormatKind streamKind = KIND_NONE;
  if (const int planned = PlanStream(*found, chosen, codec, streamKind); planned != VINTRELS_OK) {
    return planned;
  }
  // With to_yuy2 the two kinds differ, KIND_RGB24 going in and KIND_CODED_YUY2 coming out, so the
  // frame size has to be codable as both.
  if (!IsCodableFrame(LayoutRow(found->stream).kind, width, height) ||
      !IsCodableFrame(streamKind, width, height)) {
    return VINTRELS_ERROR_FRAME_SIZE;
  }
  // From here `created` stays set even when the proposal fails, so the caller has to destroy it on
  // an error as well.
  created = NewEncoder(*found, width, height);
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  switch (ProposeStreamHeader(found->stream, width, height, codec, created->header)) {
    case StreamStatus::kOk: return VINTRELS_OK;
    case StreamStatus::kOutOfMemory: return VINTRELS_ERROR_OUT_OF_MEMORY;
    default: return VINTRELS_ERROR_UNSUPPORTED;
  }
}

// Takes over `created`: hands it to the caller on success, destroys it on failure. It may be null
// when `result` is an error, and `*encoder` is written only on success.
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
  // Left open until PlanStream knows the stream: METHOD_MEDIAN for YUV, METHOD_GRADIENT_DECORR for
  // RGB and RGBA.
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
  CodecOptions codec;
  int result = ProposingEncoder(width, height, layout, options, created, codec);
  // ProposingEncoder sets `created` whenever it returns VINTRELS_OK, so there is an object to
  // dereference here.
  if (result == VINTRELS_OK) result = BeginStream(*created, codec);
  return Finish(created, result, encoder);
}

VINTRELS_API int vintrels_encoder_propose_header(int32_t width, int32_t height, int layout,
                                                 const vintrels_encoder_options* options,
                                                 void* header, size_t capacity,
                                                 size_t* header_size) {
  // A null header with zero capacity is allowed and asks for the size alone.
  if (header_size == nullptr || (header == nullptr && capacity != 0)) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  // A temporary encoder carries the proposal. Its stream is never begun, so it must not be used to
  // code.
  vintrels_encoder* proposing = nullptr;
  CodecOptions codec;
  int result = ProposingEncoder(width, height, layout, options, proposing, codec);
  if (result == VINTRELS_OK) {
    result = vintrels_encoder_header(proposing, header, capacity, header_size);
  }
  // Runs after success and failure alike. The pointer is null when the proposal failed before a
  // handle was made, and delete accepts that.
  vintrels_encoder_destroy(proposing);
  return result;
}

VINTRELS_API int vintrels_encoder_create_for_stream(const void* header, size_t header_size,
                                                    int layout,
                                                    const vintrels_encoder_options* options,
                                                    vintrels_encoder** encoder) {
  if (header == nullptr || encoder == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  // Only field_threshold and threads are used from this record. The method and the tables come
  // with the header, so the caller's method, to_yuy2 and tables have no effect and are not
  // validated.
  vintrels_encoder_options chosen;
  vintrels_encoder_options_init(&chosen);
  if (!api::ReadRecord(options, chosen) || chosen.threads < 0) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;
  ScratchBuffer copy;
  if (const int copied = api::ErrorOf(CopyStreamHeader(header, header_size, copy));
      copied != VINTRELS_OK) {
    return copied;
  }
  if (const int checked = api::ErrorOf(CheckStreamToCodeInto(copy, found->stream));
      checked != VINTRELS_OK) {
    return checked;
  }
  const CodecOptions codec = api::LibraryOptions(chosen.field_threshold, chosen.threads);
  const StreamHeaderFacts facts = FactsOf(copy);
  vintrels_encoder* created = NewEncoder(*found, facts.width, facts.height);
  if (created == nullptr) return VINTRELS_ERROR_OUT_OF_MEMORY;
  // The width and height were read from `copy` before this move empties it, and the header must be
  // in place before BeginStream runs in the next statement.
  created->header = std::move(copy);
  return Finish(created, BeginStream(*created, codec), encoder);
}

VINTRELS_API void vintrels_encoder_destroy(vintrels_encoder* encoder) {
  delete encoder;
}

VINTRELS_API int vintrels_encoder_header(const vintrels_encoder* encoder, void* buffer,
                                         size_t capacity, size_t* size) {
  if (encoder == nullptr || size == nullptr || (buffer == nullptr && capacity != 0)) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  const std::size_t needed = encoder->header.size;
  // This has to come before the capacity test: a null buffer arrives with capacity 0 and would
  // otherwise be answered as too small.
  if (buffer == nullptr) {
    *size = needed;
    return VINTRELS_OK;
  }
  // The size is given along with the error, so the caller can allocate and call again: with 100
  // bytes needed and room for 60, nothing is copied and *size becomes 100.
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
  *size = static_cast<size_t>(encoder->stream.bound());
  return VINTRELS_OK;
}

VINTRELS_API int vintrels_encode_frame(vintrels_encoder* encoder, const void* frame,
                                       size_t frame_size, void* out, size_t capacity,
                                       size_t* coded_size) {
  if (encoder == nullptr || frame == nullptr || out == nullptr || coded_size == nullptr) {
    return VINTRELS_ERROR_NULL_POINTER;
  }
  // Code gets no input length, so this test is what keeps it within the caller's frame. Extra
  // bytes after the frame are accepted and ignored.
  if (frame_size < encoder->frameBytes) return VINTRELS_ERROR_INPUT_TOO_SHORT;
  const EncodedFrame coded = encoder->stream.Code(static_cast<const std::uint8_t*>(frame),
                                                  static_cast<std::uint8_t*>(out), capacity);
  // A larger buffer cures the first refusal but not the second, which is why the stream's own
  // bound is reported as an internal error. Neither writes *coded_size.
  switch (coded.refusedBy) {
    case FrameLimit::kNone: break;
    case FrameLimit::kCapacity: return VINTRELS_ERROR_BUFFER_TOO_SMALL;
    case FrameLimit::kStreamBound: return VINTRELS_ERROR_INTERNAL;
  }
  *coded_size = static_cast<size_t>(coded.size);
  return VINTRELS_OK;
}

}  // extern "C"
