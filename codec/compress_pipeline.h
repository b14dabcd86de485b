// The compression side of a stream: begin prepares an instance for a pair of formats, each
// frame is coded on its own (a key frame), end releases what begin took.
#pragma once

#include "codec/codec_instance.h"
#include "platform/vfw_records.h"

namespace vintrels {

// The size questions of ICM_COMPRESS_GET_FORMAT and ICM_COMPRESS_GET_SIZE, answered as the
// negotiation answers them; an instance, when there is one, remembers the frame size it
// answered, and the frames of a stream later begun for that input never write more.
LRESULT CompressGetFormat(CodecInstance* instance, const BITMAPINFOHEADER* input,
                          BITMAPINFOHEADER* output);
LRESULT CompressGetSize(CodecInstance* instance, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output);

// ICERR_OK, ICERR_BADFORMAT for a pair the codec does not compress, ICERR_MEMORY when a
// buffer or table could not be allocated (the instance is then ended).
LRESULT CompressBegin(CodecInstance* instance, const BITMAPINFOHEADER* input,
                      const BITMAPINFOHEADER* output);
// ICERR_BADFORMAT without a begun stream, for a frame whose headers are not the begun ones,
// and for a frame that does not fit the size answered for the stream (nothing is written past
// that size).
LRESULT Compress(CodecInstance* instance, const ICCOMPRESS* record);
LRESULT CompressEnd(CodecInstance* instance);

}  // namespace vintrels
