// Huffman decoder kernels: the inverses of the encoder kernels. They are told where the
// frame data ends: words at or beyond `dataEnd` read as zero, so nothing past the input is
// read, and decoding stops when the output is full, whatever the bits say.
#pragma once

#include <cstdint>

#include "huffman/decode_table.h"

namespace vintrels {

// A partial last group or pixel of the output is left unwritten; output shorter than one
// group or pixel, or data shorter than word 0, writes nothing.
using DecodeKernel = void (*)(const DecodeTableSet& tables, const std::uint8_t* data,
                              const std::uint8_t* dataEnd, std::uint8_t* out,
                              std::uint8_t* outEnd);

void DecodeYuy2(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeYuy2Left(const DecodeTableSet& tables, const std::uint8_t* data,
                    const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgb24(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgb24Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgb32(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgb32Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgba(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);
void DecodeRgbaDecorr(const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd);

}  // namespace vintrels
