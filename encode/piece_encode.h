// One frame coded on several threads. The frame is cut into pieces of whole groups (pixel
// pairs or pixels); each piece is predicted and coded on its own into its own bit buffer,
// with the same neighbours the serial passes use, and the pieces are then joined into the
// one bitstream, each shifted to the bit where the one before it ended. The bytes are those
// of the serial prediction step followed by the serial coder, for every piece count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "encode/encoders.h"
#include "encode/yuv420_predictors.h"
#include "huffman/code_tables.h"
#include "platform/thread_pool.h"

namespace vintrels {

// The serial coder the pieces stand in for.
enum class PieceCoding {
  kYuy2Left,
  kYuy2,
  kUyvyLeft,
  kUyvy,
  kRgb24,
  kRgb24Decorr,
  kRgba,
  kRgbaDecorr,
};

// The prediction step before it: none, PredictGradient, or the median predictor of the
// coder's layout.
enum class PiecePrediction { kNone, kGradient, kMedian };

struct PieceFrame {
  const std::uint8_t* source;  // the frame as the first prediction step reads it
  std::size_t length;          // bytes
  std::size_t stride;          // line stride of the prediction step
  PieceCoding coding;
  PiecePrediction prediction;
  // The coder kernel of `coding` (the selected set's), run on each piece, and where the
  // prediction step's output goes first (PiecePredictedBytes(length) bytes; unused without a
  // prediction). With no kernel the pieces use their own portable coder.
  EncodeKernel kernel = nullptr;
  std::uint8_t* predicted = nullptr;
  // A top-down picture coded where it lies (RGB codings without prediction): each piece runs
  // `topDownKernel` on its pixels. `source` then holds just the frame's first pixel, for
  // word 0.
  const TopDownFrame* topDown = nullptr;
  EncodeTopDownKernel topDownKernel = nullptr;
  // Likewise a 4:2:0 frame coded with YUY2 left prediction.
  const Yuv420Frame* yuv420 = nullptr;
  EncodeYuv420Kernel yuv420Kernel = nullptr;
  // Or a 4:2:0 frame whose pieces each predict their own groups from the planes with
  // `yuv420Predict` into `predicted`, which `kernel` then codes.
  PredictYuv420Kernel yuv420Predict = nullptr;
  // Or a top-down picture (`topDown`, with no `topDownKernel`) whose pieces each predict the
  // stream lines their pixels lie in with `topDownPredict` and `strideLines` into `predicted`,
  // which `kernel` then codes.
  PredictTopDownKernel topDownPredict = nullptr;
  std::size_t strideLines = 0;
};

// The bytes of PieceFrame::predicted for a frame of `length` bytes: each piece writes its
// prediction a group after the piece before it, or two lines of `lineBytes` when the pieces
// predict from a top-down picture.
std::uint64_t PiecePredictedBytes(std::uint64_t length, std::uint64_t lineBytes = 0);

// The most pieces a frame is cut into on `threads` threads.
unsigned PieceStagingCount(unsigned threads);

// The bit buffers of the pieces, sized once by the begin handler.
struct PieceBuffer {
  std::unique_ptr<std::uint32_t[]> words;
  std::size_t size = 0;  // words

  // False when memory ran out; the buffer is then empty.
  [[nodiscard]] bool Allocate(std::size_t wordCount);
  void Release();
};

// The words a PieceBuffer needs to code frames of `frameBytes` on up to `threads` threads
// without falling back, for frames that compress to at most about one and a half times their
// size (frames that code larger fall back to the serial coder).
std::size_t PieceBufferWords(std::uint64_t frameBytes, unsigned threads);

enum class PieceResult {
  kCoded,     // the frame is in the output; `end` is one past its last word
  kTooLarge,  // the frame needs more than the output holds; nothing was written
  kSerial,    // the pieces did not fit their buffers, or the frame is too small to cut:
              // nothing was written, code it serially
};

// Codes `frame` on `threads` threads of `pool`, in a few pieces per thread.
[[nodiscard]] PieceResult EncodeInPieces(const PieceFrame& frame, const EncodeTableSet& tables,
                                         std::uint8_t* out, const std::uint8_t* outEnd,
                                         unsigned threads, PieceBuffer& buffer,
                                         platform::ThreadPool& pool, std::uint8_t*& end);

}  // namespace vintrels
