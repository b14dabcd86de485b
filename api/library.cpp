// The calls that belong to no handle: version, error texts, frame sizes.
#include <cstring>

#include "api/layouts.h"
#include "api/records.h"
#include "vintrels/vintrels.h"

// Answers questions that need no handle and sets two process-wide switches, the log and the kernel
// limit. The texts are string literals, so the caller must not free them; the frame size comes
// from the same layout table and geometry the encoder and decoder use.
#define VINTRELS_TEXT2(x) #x
// The extra step makes the preprocessor expand the argument before # quotes it. With a major
// version of 3 this gives "3", where VINTRELS_TEXT2 alone would give the macro's name.
#define VINTRELS_TEXT(x) VINTRELS_TEXT2(x)

using namespace vintrels;

extern "C" {

VINTRELS_API int vintrels_version(void) { return VINTRELS_VERSION_NUMBER; }

VINTRELS_API const char* vintrels_version_string(void) {
  // Adjacent literals are joined at compile time, so 3, 1 and 4 would become "3.1.4".
  return VINTRELS_TEXT(VINTRELS_VERSION_MAJOR) "." VINTRELS_TEXT(
      VINTRELS_VERSION_MINOR) "." VINTRELS_TEXT(VINTRELS_VERSION_PATCH);
}

VINTRELS_API const char* vintrels_error_text(int error) {
  switch (error) {
    case VINTRELS_OK: return "no error";
    case VINTRELS_ERROR_NULL_POINTER: return "a pointer the call needs is null";
    case VINTRELS_ERROR_INVALID_ARGUMENT: return "a layout, method or option value is out of range";
    case VINTRELS_ERROR_FRAME_SIZE: return "the codec cannot code frames of this width and height";
    case VINTRELS_ERROR_UNSUPPORTED: return "the codec does not code this combination";
    case VINTRELS_ERROR_BAD_HEADER:
      return "the stream header is cut short, damaged or not one of this codec";
    case VINTRELS_ERROR_INPUT_TOO_SHORT: return "the input holds fewer bytes than a frame";
    case VINTRELS_ERROR_BUFFER_TOO_SMALL: return "the output buffer is too small";
    case VINTRELS_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VINTRELS_ERROR_INTERNAL: return "the codec refused a frame the library had checked";
    default: return "unknown error";
  }
}

VINTRELS_API int vintrels_frame_size(int layout, int32_t width, int32_t height, size_t* size) {
  if (size == nullptr) return VINTRELS_ERROR_NULL_POINTER;
  const api::Layout* found = api::FindLayout(layout);
  if (found == nullptr) return VINTRELS_ERROR_INVALID_ARGUMENT;
  // Checked before the size is computed, so *size stays untouched for dimensions the codec
  // refuses.
  if (!IsCodableFrame(LayoutRow(found->stream).kind, width, height)) {
    return VINTRELS_ERROR_FRAME_SIZE;
  }
  *size = static_cast<size_t>(LayoutFrameBytes(found->stream, width, height));
  return VINTRELS_OK;
}

}  // extern "C"

extern "C" {

// Any nonzero value means on. KeepLogQuiet makes the same call with false and ignores the answer;
// here a refusal reaches the caller.
VINTRELS_API int vintrels_set_log(int on) {
  return DecideLogSwitch(on != 0) ? VINTRELS_OK : VINTRELS_ERROR_UNSUPPORTED;
}

VINTRELS_API int vintrels_limit_kernels(int level) {
  // The range is checked on the plain integer, before the cast could make a KernelLevel that names
  // no level.
  if (level < VINTRELS_KERNELS_PORTABLE || level > VINTRELS_KERNELS_AVX2) {
    return VINTRELS_ERROR_INVALID_ARGUMENT;
  }
  platform::LimitKernelLevel(static_cast<platform::KernelLevel>(level));
  return VINTRELS_OK;
}

}  // extern "C"
