// The decompression side of a stream: compressed frames are decoded, their prediction undone
// and, for RGB output, converted; raw YUY2 and UYVY frames are only converted to RGB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec_instance.h"
#include "platform/vfw_records.h"

namespace vintrels {

// ICERR_OK, ICERR_BADFORMAT for a pair the codec does not decompress, ICERR_MEMORY when a
// buffer or table could not be allocated (the instance is then not begun).
LRESULT DecompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        BITMAPINFOHEADER* output);
// Begins by itself when no begin has succeeded since the last end, and again when the frame's
// headers are not the begun ones.
LRESULT Decompress(CodecInstance* instance, const ICDECOMPRESS* record);
LRESULT DecompressEnd(CodecInstance* instance);

// Exchanges lines 0 and 1, 2 and 3, ... of [start, end); a last line without a partner stays.
void SwapFieldLines(std::uint8_t* start, std::uint8_t* end, std::size_t lineBytes);

}  // namespace vintrels
