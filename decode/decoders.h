// Huffman decoder kernels: the inverses of the encoder kernels. They are told where the
// frame data ends: words at or beyond `dataEnd` read as zero, so nothing past the input is
// read, and decoding stops when the output is full, whatever the bits say.
#pragma once

#include <cstdint>

#include "huffman/decode_table.h"

namespace vintrels {

// A partial last group or pixel of the output is left unwritten; output shorter than one
// group or pixel, or data shorter than word 0, writes nothing.
// Each answers whether the frame's codes end inside the data. False says that they ran out
// before the pixels did (the frame is cut short or damaged: the rest was decoded from the
// zero bits beyond the end), or that not even word 0 was there.
using DecodeKernel = bool (*)(const DecodeTableSet& tables, const std::uint8_t* data,
                              const std::uint8_t* dataEnd, std::uint8_t* out,
                              std::uint8_t* outEnd);

bool DecodeYuy2(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeYuy2Left(const DecodeTableSet& tables, const std::uint8_t* data,
                    const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgb24(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgb24Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgb32(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgb32Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgba(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
bool DecodeRgbaDecorr(const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);

}  // namespace vintrels
