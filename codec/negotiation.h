// The host's format questions before it compresses or decompresses: can this pair be coded,
// which output format does the codec propose, how large can a compressed frame become. None of
// them uses an instance; the begin handlers run the same pair checks again. Each takes its
// options from `options`: the settings file unless an embedding program fixed them.
#pragma once

#include <cstdint>

#include "format/header.h"
#include "platform/vfw_records.h"
#include "settings/settings.h"

namespace vintrels {

LRESULT CompressQuery(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                      const OptionSource& options = OptionSource());
bool IsCompressPair(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                    const OptionSource& options = OptionSource());
// Without an output buffer: the size of the header it would write.
LRESULT CompressGetFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                          const OptionSource& options = OptionSource());
// The largest frame for the stream of `output`, or of the proposed stream when there is none;
// ICERR_BADFORMAT for a pair or input the codec does not compress.
LRESULT CompressGetSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                        const OptionSource& options = OptionSource());

// The size answer for an accepted input and output kind. With `fullSizeBuffer` it is a true
// upper bound of what the encoders write with codes of at most `longestCode` bits, and never
// below the classic worst-case figure; without it, the classic smaller figure, which a frame
// may exceed (the frame is then refused).
std::uint64_t CompressSizeBound(const BITMAPINFOHEADER& input, FormatKind outputKind,
                                int longestCode, bool fullSizeBuffer);
std::uint64_t CompressSizeBound(FormatKind inputKind, LONG width, LONG height,
                                FormatKind outputKind, int longestCode, bool fullSizeBuffer);

// With an output header and "ignore_topdown" on, the output's biHeight is made positive, also
// when the pair is then refused.
LRESULT DecompressQuery(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                        const OptionSource& options = OptionSource());
bool IsDecompressPair(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                      const OptionSource& options = OptionSource());
// Without an output buffer: 40, the size of the header it writes.
LRESULT DecompressGetFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                            const OptionSource& options = OptionSource());

}  // namespace vintrels
