// One coded frame decoded on several threads. The frame has no restart points, so each
// thread but the first starts at a guessed bit and finds a state of the decoder (a bit
// position and a place in the channel order) that every decoding path entering its stretch
// must pass: it follows all the states the real path could be in when it reaches the guessed
// bit, until they have merged into one. Each piece is then decoded from its state up to the
// next piece's by the vector decoder's symbol runs, and the join is checked: the piece before
// must arrive at exactly that state. Left prediction is restored afterwards, piece by piece
// from the running sums; a median frame is restored by the caller behind the pieces, as each
// is decoded, since that restore is serial by nature. The output
// is always the serial decoder's; where a stretch does not merge within its budget it is
// decoded as part of the piece before, and a frame whose joins fail is left to the serial
// decoder (the caller's fallback).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/kernel_set.h"
#include "huffman/decode_table.h"
#include "platform/thread_pool.h"

namespace vintrels {

// The serial decoder the pieces stand in for.
enum class PieceDecoding {
  kYuy2,
  kYuy2Median,  // DecodeYuy2 then RestoreMedian with the stride given
  kYuy2Left,
  kRgb24,
  kRgb24Decorr,
  kRgb32,
  kRgb32Decorr,
  kRgba,
  kRgbaDecorr,
};

// Where the pieces keep their decoded symbols until their places in the frame are known;
// sized once by the begin handler.
struct SymbolPool {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::unique_ptr<std::uint32_t[]> links;  // per chunk: the next chunk of the same piece
  std::size_t chunks = 0;
  std::size_t chunkSymbols = 0;  // a multiple of 12: whole groups of 3 and of 4 symbols

  // For frames of `outputBytes` decoded bytes on up to `threads` threads. False when memory
  // ran out; the pool is then empty.
  [[nodiscard]] bool Allocate(std::uint64_t outputBytes, unsigned threads);
  void Release();
};

enum class PieceDecodeResult {
  kDecoded,  // the output holds what the serial decoder writes
  kSerial,   // the frame is too small to cut or a join failed: decode it serially
};

// The library's top-down picture an RGB frame goes into: `lines` lines of `lineBytes`, the
// frame's last line first, each pixel R G B (A), alpha opaque for a stream without it. With
// `gradient`, the frame is a gradient frame (stride `strideLines` lines) and is restored in the
// picture too, by that kernel.
struct PieceTurnOver {
  std::uint8_t* picture = nullptr;
  std::size_t lineBytes = 0, lines = 0;
  RestoreInPictureKernel gradient = nullptr;
  std::size_t strideLines = 0;
};

// The blocks of a YUY2 frame handed on as each becomes final, so that the caller turns them
// into its own layout while they are still in the cache. The frame is cut into blocks of
// `blockBytes` (the last may be shorter); done(context, from, to) is called once for each
// block [from, to), on whichever thread finished it, for several blocks at once on several
// threads. `written` holds one counter per block; the pieces set them to zero. A median frame
// is finished in order and each block handed on once the restore is `lagBytes` past its end,
// so that a conversion in place never changes a byte the restore still reads; a gradient
// frame's parts are restored out of order, and with a lag a block goes only once the part
// after it, which reads it, is restored too.
struct PieceBlocks {
  void (*done)(void* context, std::size_t from, std::size_t to) = nullptr;
  void* context = nullptr;
  std::size_t blockBytes = 0;
  std::size_t lagBytes = 0;
  std::atomic<std::uint32_t>* written = nullptr;
};

// Decodes the frame [data, dataEnd) into [out, outEnd) on `threads` threads of `pool`, in a
// few pieces per thread, with the symbol runs and restores of `kernels`. kYuy2Median restores
// the frame too, with `medianStride`, behind the pieces. With kDecoded, *endsInside (when
// given) is the serial decoder's answer: whether the frame's codes ended inside the data.
// With `turnOver` (an RGB frame of lineBytes * lines bytes), kDecoded means the picture holds
// that frame turned over (its gradient restored too, with turnOver->gradient): the pieces
// restore their pixels straight into its lines, and [out, outEnd) is left holding only the
// few pixels they share. With `blocks` (the YUY2 decodings only), kDecoded also means every
// block of the output was handed on. With `gradientStride` (the left-restoring decodings, in
// their own layout), the frame is a gradient frame and kDecoded means its gradient is restored
// too: each piece's part right after its pixels, while they are in the cache.
[[nodiscard]] PieceDecodeResult DecodeInPieces(PieceDecoding decoding, const DecodeTableSet& tables,
                                               const DecodeKernelSet& kernels,
                                               const std::uint8_t* data,
                                               const std::uint8_t* dataEnd, std::uint8_t* out,
                                               std::uint8_t* outEnd, unsigned threads,
                                               SymbolPool& pool, platform::ThreadPool& workers,
                                               std::size_t medianStride = 0,
                                               bool* endsInside = nullptr,
                                               const PieceTurnOver* turnOver = nullptr,
                                               const PieceBlocks* blocks = nullptr,
                                               std::size_t gradientStride = 0);

// The output groups (pixels; pixel pairs of 4:2:2 frames) of the frame [data, dataEnd),
// from the raw first one on, whose codes lie wholly inside the data: what the serial decoder
// `decoding` wrote before the codes ran out, `groups` for a complete frame. Walks the codes
// without writing, and stops where they leave the data.
std::uint64_t GroupsInsideData(PieceDecoding decoding, const DecodeTableSet& tables,
                               const std::uint8_t* data, const std::uint8_t* dataEnd,
                               std::uint64_t groups);

// RestoreGradient on `threads` bands of columns: each byte's chain runs down its column.
void RestoreGradientInColumns(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride,
                              unsigned threads, platform::ThreadPool& pool);

// `restore` over stream lines [from, lines) of the picture in `threads` bands of columns.
void RestoreGradientInPictureColumns(RestoreInPictureKernel restore, std::uint8_t* picture,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, unsigned threads,
                                     platform::ThreadPool& pool);

}  // namespace vintrels
