// Huffman decoder kernels: the inverses of the encoder kernels. They are told where the
// frame data ends: words at or beyond `dataEnd` read as zero, so nothing past the input is
// read, and decoding stops when the output is full, whatever the bits say.
#pragma once

#include <cstdint>

#include <cstddef>

#include "huffman/decode_table.h"
#include "huffman/fast_decode_lookup.h"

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

// A place in a stream: a bit position counted from the start of the frame data, and the
// phase of the channel cycle (huffman/fast_decode_lookup.h) that the next symbol takes.
struct StreamPlace {
  std::uint64_t bit = 0;
  unsigned phase = 0;
};

// Where a run of symbols stopped, and how many it wrote.
struct SymbolRun {
  StreamPlace end;
  std::size_t symbols = 0;
};

// Decodes symbols of `cycle` from `from` on into out, each exactly as the serial decoders
// read it at that place, while the position is below `stopBit` and fewer than `capacity`
// symbols are written: a run stops at the first code boundary at or after the stop bit.
// As in the serial decoders, words past the data read as zero and a position that runs past
// the data is held one word beyond it. A cycle or phase outside the table decodes nothing.
// This is what lets a frame be decoded in pieces that start mid-stream.
using DecodeRunKernel = SymbolRun (*)(const DecodeTableSet& tables, FastCycle cycle,
                                      const std::uint8_t* data, const std::uint8_t* dataEnd,
                                      StreamPlace from, std::uint64_t stopBit, std::uint8_t* out,
                                      std::size_t capacity);

SymbolRun DecodeSymbolRun(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                          const std::uint8_t* dataEnd, StreamPlace from, std::uint64_t stopBit,
                          std::uint8_t* out, std::size_t capacity);

// One of several runs decoded in one call: where it starts, where it stops, its output and
// room, and where it got to.
struct SymbolRunRequest {
  StreamPlace from;
  std::uint64_t stopBit = 0;
  std::uint8_t* out = nullptr;
  std::size_t capacity = 0;
  SymbolRun result;
};

// Runs of one stream decoded together, so that their lookup chains overlap: each run's
// result is what DecodeSymbolRun gives from its place with its stop bit and a capacity of the
// symbols it wrote, and at least one run (every run, in the reference) has ended: it reached
// its stop bit or filled its capacity. The others stopped at a code boundary before both and
// go on from their result's place in a later call.
using DecodeRunsKernel = void (*)(const DecodeTableSet& tables, FastCycle cycle,
                                  const std::uint8_t* data, const std::uint8_t* dataEnd,
                                  SymbolRunRequest* runs, std::size_t count);

void DecodeSymbolRuns(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, SymbolRunRequest* runs, std::size_t count);

// The left restores of the decoders on their own, over symbols decoded before, in stream
// order: YUY2 groups, or RGB pixels from 3 or 4 symbols into 3 or 4 bytes.
enum LeftRestore : int {
  LEFT_YUY2,
  LEFT_RGB24,
  LEFT_RGB24_DECORR,
  LEFT_RGB32,  // 3 symbols a pixel, 4 bytes with the fourth 0
  LEFT_RGB32_DECORR,
  LEFT_RGBA,
  LEFT_RGBA_DECORR,
  // The RGB restores above storing each pixel R G B (A), with an opaque A for the 3-symbol
  // kinds into 4 bytes: the library's top-down layouts.
  LEFT_RGB24_TO_RGB,
  LEFT_RGB24_DECORR_TO_RGB,
  LEFT_RGB32_TO_RGBA,
  LEFT_RGB32_DECORR_TO_RGBA,
  LEFT_RGBA_TO_RGBA,
  LEFT_RGBA_DECORR_TO_RGBA,
};

// Restores `units` whole groups or pixels of `symbols` into out, each from the one before as
// the decoder of that layout does; `last` holds the one before the first on entry (YUY2: Y1,
// U, unused, V; RGB: B, G, R, A, with A taken as 0 without alpha) and the last one on return.
// Reads and writes nothing past the units.
using RestoreLeftKernel = void (*)(LeftRestore kind, const std::uint8_t* symbols,
                                   std::size_t units, std::uint8_t* out, std::uint8_t (&last)[4]);

void RestoreLeftRun(LeftRestore kind, const std::uint8_t* symbols, std::size_t units,
                    std::uint8_t* out, std::uint8_t (&last)[4]);

// An RGB kind's decoder (LEFT_RGB24 ... LEFT_RGBA_DECORR) straight into the library's top-down
// picture: what that decoder writes into a frame of `lines` lines of `width` pixels, the
// frame's last line first, each pixel R G B (A), with an opaque A for the 3-symbol kinds
// into 4 bytes. The picture is width * lines pixels of 3 bytes (the RGB24 kinds) or 4. The
// answer is the decoder's (true for no pixels); data shorter than word 0, or another kind,
// writes nothing and answers false.
using DecodeTopDownKernel = bool (*)(LeftRestore kind, const DecodeTableSet& tables,
                                     const std::uint8_t* data, const std::uint8_t* dataEnd,
                                     std::uint8_t* picture, std::size_t width, std::size_t lines);

bool DecodeRgbTopDown(LeftRestore kind, const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* picture, std::size_t width,
                      std::size_t lines);

}  // namespace vintrels
