#include "encode/piece_encode.h"

#include <algorithm>
#include <new>

#include "encode/bit_writer.h"
#include "encode/rgb_residual_order.h"

namespace vintrels {
namespace {

// A piece is at least this many groups: below it the join costs more than the piece.
constexpr std::size_t kMinPieceGroups = 16;
constexpr unsigned kMaxPieces = 64;
// Pieces per thread: a thread that runs late, or a piece that codes slowly, holds up the
// frame by a smaller piece.
constexpr unsigned kPiecesPerThread = 4;

// The byte `i` of the buffer that the serial coder reads: the frame itself, or the output of
// the prediction step before it. `d` is the distance to the previous sample of the same
// channel. Only source bytes are read, so every piece computes its own.
template <PiecePrediction kPrediction, bool kBody = false>
struct Predicted {
  const std::uint8_t* s;
  std::size_t stride;
  std::size_t headEnd;  // median: the end of the left-predicted head

  // kBody: `i` and every neighbour lie past the first stride (gradient) or the head (median).
  std::uint8_t operator()(std::size_t i, std::size_t d) const {
    if constexpr (kPrediction == PiecePrediction::kNone) {
      (void)d;
      return s[i];
    } else if constexpr (kPrediction == PiecePrediction::kGradient) {
      (void)d;
      if (!kBody && (stride == 0 || i < stride)) return s[i];
      return static_cast<std::uint8_t>(s[i] - s[i - stride]);
    } else {
      if (!kBody && i < 4) return s[i];
      if (!kBody && i < headEnd) return static_cast<std::uint8_t>(s[i] - s[i - d]);
      const std::uint8_t left = s[i - d], above = s[i - stride], aboveLeft = s[i - stride - d];
      // The gradient wraps modulo 256, as the serial predictor's does.
      const auto gradient = static_cast<std::uint8_t>(left + above - aboveLeft);
      const std::uint8_t low = std::min(left, above), high = std::max(left, above);
      return static_cast<std::uint8_t>(s[i] - std::max(low, std::min(high, gradient)));
    }
  }
};

// The serial median predictor's head: the first stride + 8 bytes, or the whole frame.
std::size_t MedianHeadEnd(std::size_t n, std::size_t stride) {
  if (stride == 0) return n;
  return (stride >= n || n - stride <= 8) ? n : stride + 8;
}

// The bit writer of one piece: native words, counted exactly.
struct PieceWriter : CodePacker<PieceWriter> {
  std::uint32_t* start;
  std::uint32_t* next;
  std::uint32_t* end;
  bool overflow = false;

  PieceWriter(std::uint32_t* begin, std::uint32_t* limit) : start(begin), next(begin), end(limit) {}

  void StoreWord(std::uint32_t word) {
    if (next == end) {
      overflow = true;
      return;
    }
    *next++ = word;
  }

  // The bit count; the last partial word is stored with zeros below its bits.
  std::uint64_t Finish() {
    const std::uint64_t bits = static_cast<std::uint64_t>(next - start) * 32 + pending;
    if (pending != 0) StoreWord(accumulator << (32 - pending));
    pending = 0;
    return bits;
  }
};

struct Yuy2Order {
  static constexpr std::size_t y0 = 0, u = 1, y1 = 2, v = 3;
};
struct UyvyOrder {
  static constexpr std::size_t y0 = 1, u = 0, y1 = 3, v = 2;
};

std::uint8_t Diff(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a - b); }

// Groups [first, last) of a 4:2:2 frame, first >= 1.
template <class Order, bool kLeft, class R, class W>
void CodeYuvGroups(const R& r, const EncodeTableSet& tables, std::size_t first, std::size_t last,
                   W& writer) {
  const EncodeTable& luma = tables.channel[0];
  const EncodeTable& u = tables.channel[1];
  const EncodeTable& v = tables.channel[2];
  for (std::size_t g = first; g < last; ++g) {
    const std::size_t at = 4 * g;
    const std::uint8_t y0 = r(at + Order::y0, 2), cu = r(at + Order::u, 4);
    const std::uint8_t y1 = r(at + Order::y1, 2), cv = r(at + Order::v, 4);
    if constexpr (kLeft) {
      writer.Put(luma, Diff(y0, r(at - 4 + Order::y1, 2)));
      writer.Put(u, Diff(cu, r(at - 4 + Order::u, 4)));
      writer.Put(luma, Diff(y1, y0));
      writer.Put(v, Diff(cv, r(at - 4 + Order::v, 4)));
    } else {
      writer.Put(luma, y0);
      writer.Put(u, cu);
      writer.Put(luma, y1);
      writer.Put(v, cv);
    }
  }
}

// Pixels [first, last) of an RGB or RGBA frame, first >= 1.
template <std::size_t kPixelBytes, bool kDecorr, class R, class W>
void CodeRgbPixels(const R& r, const EncodeTableSet& tables, std::size_t first, std::size_t last,
                   W& writer) {
  constexpr std::size_t P = kPixelBytes;
  for (std::size_t g = first; g < last; ++g) {
    const std::size_t at = P * g;
    const std::uint8_t dB = Diff(r(at, P), r(at - P, P));
    const std::uint8_t dG = Diff(r(at + 1, P), r(at + 1 - P, P));
    const std::uint8_t dR = Diff(r(at + 2, P), r(at + 2 - P, P));
    const std::uint8_t dA = P == 4 ? Diff(r(at + 3, P), r(at + 3 - P, P)) : 0;
    ForEachRgbResidual<kDecorr, P == 4>(dB, dG, dR, dA, [&](int slot, std::uint8_t residual) {
      writer.Put(tables.channel[kRgbSlotChannel[slot]], residual);
    });
  }
}

template <class R, class W>
void CodeGroupsWith(const PieceFrame& frame, const R& r, const EncodeTableSet& tables,
                    std::size_t first, std::size_t last, W& writer) {
  switch (frame.coding) {
    case PieceCoding::kYuy2Left:
      return CodeYuvGroups<Yuy2Order, true>(r, tables, first, last, writer);
    case PieceCoding::kYuy2:
      return CodeYuvGroups<Yuy2Order, false>(r, tables, first, last, writer);
    case PieceCoding::kUyvyLeft:
      return CodeYuvGroups<UyvyOrder, true>(r, tables, first, last, writer);
    case PieceCoding::kUyvy:
      return CodeYuvGroups<UyvyOrder, false>(r, tables, first, last, writer);
    case PieceCoding::kRgb24:
      return CodeRgbPixels<3, false>(r, tables, first, last, writer);
    case PieceCoding::kRgb24Decorr:
      return CodeRgbPixels<3, true>(r, tables, first, last, writer);
    case PieceCoding::kRgba:
      return CodeRgbPixels<4, false>(r, tables, first, last, writer);
    case PieceCoding::kRgbaDecorr:
      return CodeRgbPixels<4, true>(r, tables, first, last, writer);
  }
}

std::size_t GroupBytes(PieceCoding coding);

// The groups before the first whose bytes and previous group's bytes all lie in the body go
// through the checked prediction, the rest through the unchecked one.
template <PiecePrediction kPrediction, class W>
void CodeGroupsPredicted(const PieceFrame& frame, const EncodeTableSet& tables, std::size_t first,
                         std::size_t last, W& writer) {
  const std::size_t headEnd = MedianHeadEnd(frame.length, frame.stride);
  const std::size_t bodyFrom = kPrediction == PiecePrediction::kNone       ? 0
                               : frame.stride == 0                         ? frame.length
                               : kPrediction == PiecePrediction::kGradient ? frame.stride
                                                                           : headEnd;
  const std::size_t groupBytes = GroupBytes(frame.coding);
  const std::size_t bodyGroup = (bodyFrom + 2 * groupBytes - 1) / groupBytes;
  const std::size_t split = std::clamp(bodyGroup, first, last);
  const Predicted<kPrediction> checked{frame.source, frame.stride, headEnd};
  const Predicted<kPrediction, true> body{frame.source, frame.stride, headEnd};
  if (first < split) CodeGroupsWith(frame, checked, tables, first, split, writer);
  if (split < last) CodeGroupsWith(frame, body, tables, split, last, writer);
}

template <class W>
void CodeGroups(const PieceFrame& frame, const EncodeTableSet& tables, std::size_t first,
                std::size_t last, W& writer) {
  switch (frame.prediction) {
    case PiecePrediction::kNone:
      return CodeGroupsPredicted<PiecePrediction::kNone>(frame, tables, first, last, writer);
    case PiecePrediction::kGradient:
      return CodeGroupsPredicted<PiecePrediction::kGradient>(frame, tables, first, last, writer);
    case PiecePrediction::kMedian:
      return CodeGroupsPredicted<PiecePrediction::kMedian>(frame, tables, first, last, writer);
  }
}

// The prediction step's output for bytes [from, to), as the serial step writes it: the
// checked prediction before the body, straight loops over it.
template <PiecePrediction kPrediction>
void PredictRange(const PieceFrame& frame, std::uint8_t* dst, std::size_t from, std::size_t to) {
  const std::uint8_t* src = frame.source;
  const std::size_t stride = frame.stride;
  const std::size_t headEnd = MedianHeadEnd(frame.length, stride);
  const Predicted<kPrediction> r{src, stride, headEnd};
  // Luma repeats every 2 bytes, chroma every 4; in UYVY luma sits at odd offsets.
  const bool uyvy = frame.coding == PieceCoding::kUyvy || frame.coding == PieceCoding::kUyvyLeft;
  const std::size_t lumaParity = uyvy ? 1 : 0;
  const std::size_t bodyFrom = stride == 0                                  ? frame.length
                               : kPrediction == PiecePrediction::kGradient ? stride
                                                                           : headEnd;
  std::size_t i = from;
  for (; i < to && i < bodyFrom; ++i) dst[i] = r(i, (i & 1) == lumaParity ? 2 : 4);
  if constexpr (kPrediction == PiecePrediction::kGradient) {
    for (; i < to; ++i) dst[i] = static_cast<std::uint8_t>(src[i] - src[i - stride]);
  } else {
    // Pairs of bytes: one luma (2 back), one chroma (4 back), in the layout's order.
    for (; i < to && (i & 1) != 0; ++i) dst[i] = r(i, (i & 1) == lumaParity ? 2 : 4);
    const std::size_t d0 = lumaParity == 0 ? 2 : 4, d1 = lumaParity == 0 ? 4 : 2;
    auto median = [&](std::size_t k, std::size_t d) {
      const std::uint8_t left = src[k - d], above = src[k - stride], aboveLeft = src[k - stride - d];
      const auto gradient = static_cast<std::uint8_t>(left + above - aboveLeft);
      const std::uint8_t low = std::min(left, above), high = std::max(left, above);
      return static_cast<std::uint8_t>(src[k] - std::max(low, std::min(high, gradient)));
    };
    for (; i + 1 < to; i += 2) {
      dst[i] = median(i, d0);
      dst[i + 1] = median(i + 1, d1);
    }
    for (; i < to; ++i) dst[i] = r(i, (i & 1) == lumaParity ? 2 : 4);
  }
}

void PredictRange(const PieceFrame& frame, std::uint8_t* dst, std::size_t from, std::size_t to) {
  switch (frame.prediction) {
    case PiecePrediction::kNone: return;
    case PiecePrediction::kGradient:
      return PredictRange<PiecePrediction::kGradient>(frame, dst, from, to);
    case PiecePrediction::kMedian:
      return PredictRange<PiecePrediction::kMedian>(frame, dst, from, to);
  }
}

std::size_t GroupBytes(PieceCoding coding) {
  switch (coding) {
    case PieceCoding::kRgb24:
    case PieceCoding::kRgb24Decorr:
      return 3;
    default:
      return 4;
  }
}

// Word 0: the first group or pixel as the serial coder stores it.
std::uint32_t FirstWord(const PieceFrame& frame) {
  std::uint8_t b[4];
  const std::size_t stride = frame.stride;
  const std::size_t headEnd = MedianHeadEnd(frame.length, stride);
  const std::size_t count = GroupBytes(frame.coding);
  for (std::size_t i = 0; i < count; ++i) {
    switch (frame.prediction) {
      case PiecePrediction::kNone:
        b[i] = Predicted<PiecePrediction::kNone>{frame.source, stride, headEnd}(i, 4);
        break;
      case PiecePrediction::kGradient:
        b[i] = Predicted<PiecePrediction::kGradient>{frame.source, stride, headEnd}(i, 4);
        break;
      case PiecePrediction::kMedian:
        b[i] = frame.source[i];
        break;  // the first 4 bytes are raw
    }
  }
  switch (frame.coding) {
    case PieceCoding::kUyvyLeft:
    case PieceCoding::kUyvy:
      return static_cast<std::uint32_t>(b[1]) | static_cast<std::uint32_t>(b[0]) << 8 |
             static_cast<std::uint32_t>(b[3]) << 16 | static_cast<std::uint32_t>(b[2]) << 24;
    case PieceCoding::kRgb24:
    case PieceCoding::kRgb24Decorr:
      return static_cast<std::uint32_t>(b[0]) << 8 | static_cast<std::uint32_t>(b[1]) << 16 |
             static_cast<std::uint32_t>(b[2]) << 24;
    default:
      return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
}

inline std::uint32_t LoadWordLe(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

struct Piece {
  std::size_t firstGroup, lastGroup;
  std::uint32_t* words;
  std::size_t capacity;  // words
  std::uint64_t bits = 0;
  std::uint64_t offset = 0;  // first bit in the joined code bits
  bool overflow = false;
  // Coded by a kernel: its code words, least significant byte first, after its word 0.
  const std::uint8_t* kernelWords = nullptr;

  std::uint32_t Word(std::size_t j) const {
    return kernelWords != nullptr ? LoadWordLe(kernelWords + 4 * j) : words[j];
  }
};

// A fixed list, so that a frame allocates nothing.
struct PieceList {
  Piece items[kMaxPieces];
  unsigned count = 0;
  Piece& operator[](unsigned k) { return items[k]; }
  const Piece& operator[](unsigned k) const { return items[k]; }
  Piece* begin() { return items; }
  Piece* end() { return items + count; }
  const Piece* begin() const { return items; }
  const Piece* end() const { return items + count; }
};

struct EncodeJob {
  const PieceFrame* frame;
  const EncodeTableSet* tables;
  PieceList* pieces;
  std::uint8_t* codeStart;  // frame byte 4: code word 0
};

// Where piece `index` writes its prediction: each piece predicts the group before its own
// too (the coder reads it), so the pieces' outputs are shifted a group apart and never meet.
// Pieces that predict whole lines of a top-down picture share up to two lines with the piece
// before, and are shifted two lines apart.
std::uint8_t* PredictedOf(const PieceFrame& frame, unsigned index) {
  const std::size_t shift =
      frame.topDownPredict != nullptr ? 2 * frame.topDown->lineBytes : GroupBytes(frame.coding);
  return frame.predicted + std::size_t{index} * shift;
}

// The prediction of the piece's own groups and the group before them (the first piece's
// from the frame start).
void PredictOnePiece(const EncodeJob& job, unsigned index) {
  const Piece& piece = (*job.pieces)[index];
  const PieceFrame& frame = *job.frame;
  const std::size_t groupBytes = GroupBytes(frame.coding);
  const std::size_t from = index == 0 ? 0 : (piece.firstGroup - 1) * groupBytes;
  const std::size_t to =
      index + 1 == job.pieces->count ? frame.length : piece.lastGroup * groupBytes;
  std::uint8_t* dst = PredictedOf(frame, index);
  if (frame.topDownPredict != nullptr) {
    const TopDownFrame& picture = *frame.topDown;
    const std::size_t lineBytes = picture.lineBytes;
    frame.topDownPredict(picture.picture, dst, lineBytes, picture.lineCount, frame.strideLines,
                         from / lineBytes, (to + lineBytes - 1) / lineBytes);
    return;
  }
  if (frame.yuv420Predict != nullptr) {
    Yuv420Frame stretch = *frame.yuv420;
    stretch.first = from / groupBytes;
    stretch.count = (to - from) / groupBytes;
    frame.yuv420Predict(stretch, dst, frame.stride / (2 * stretch.width));
    return;
  }
  PredictRange(frame, dst, from, to);
}

void CodeOnePiece(void* context, unsigned index) {
  auto& job = *static_cast<EncodeJob*>(context);
  Piece& piece = (*job.pieces)[index];
  const PieceFrame& frame = *job.frame;
  if (frame.topDownKernel != nullptr || frame.yuv420Kernel != nullptr) {
    // The group before the piece as word 0, as below.
    auto* out = reinterpret_cast<std::uint8_t*>(piece.words);
    std::uint64_t bits = 0;
    const std::uint8_t* end = nullptr;
    auto stretchOf = [&](auto stretch) {
      stretch.first = piece.firstGroup - 1;
      stretch.count = piece.lastGroup - piece.firstGroup + 1;
      return stretch;
    };
    if (frame.topDownKernel != nullptr) {
      end = frame.topDownKernel(*job.tables, stretchOf(*frame.topDown), out,
                                out + 4 * piece.capacity, &bits);
    } else {
      end = frame.yuv420Kernel(*job.tables, stretchOf(*frame.yuv420), out,
                               out + 4 * piece.capacity, &bits);
    }
    piece.bits = bits;
    piece.kernelWords = out + 4;
    piece.overflow = end == nullptr;
    return;
  }
  if (frame.kernel == nullptr) {
    PieceWriter writer(piece.words, piece.words + piece.capacity);
    CodeGroups(frame, *job.tables, piece.firstGroup, piece.lastGroup, writer);
    piece.bits = writer.Finish();
    piece.overflow = writer.overflow;
    return;
  }
  // A piece predicts its groups just before it codes them, so that they are still in this
  // thread's cache. The kernel codes the group before the piece as its raw word 0 and every
  // group of the piece from its neighbour, as in the whole frame, and counts the code bits it
  // wrote.
  if (frame.prediction != PiecePrediction::kNone) PredictOnePiece(job, index);
  const std::size_t groupBytes = GroupBytes(frame.coding);
  const std::uint8_t* coded = frame.prediction != PiecePrediction::kNone
                                  ? PredictedOf(frame, index)
                                  : frame.source;
  auto* out = reinterpret_cast<std::uint8_t*>(piece.words);
  std::uint64_t bits = 0;
  const std::uint8_t* end =
      frame.kernel(*job.tables, coded + (piece.firstGroup - 1) * groupBytes, out,
                   coded + piece.lastGroup * groupBytes, out + 4 * piece.capacity, &bits);
  piece.bits = bits;
  piece.kernelWords = out + 4;
  piece.overflow = end == nullptr;
}

// `count` (1..32) bits of the piece from its bit `from`, at the low end of the result.
std::uint32_t PieceBits(const Piece& piece, std::uint64_t from, unsigned count) {
  const std::size_t word = static_cast<std::size_t>(from / 32);
  const unsigned bit = static_cast<unsigned>(from % 32);
  std::uint64_t wide = static_cast<std::uint64_t>(piece.Word(word)) << 32;
  if (bit + count > 32) wide |= piece.Word(word + 1);
  return static_cast<std::uint32_t>((wide << bit) >> (64 - count));
}

// The code words that lie wholly inside one piece go out from that piece's thread; the few
// that several pieces share are put together afterwards.
void JoinOnePiece(void* context, unsigned index) {
  auto& job = *static_cast<EncodeJob*>(context);
  const Piece& piece = (*job.pieces)[index];
  const std::uint64_t firstWord = (piece.offset + 31) / 32;
  const std::uint64_t endWord = (piece.offset + piece.bits) / 32;
  const unsigned shift = static_cast<unsigned>(piece.offset % 32);
  const std::uint64_t base = piece.offset / 32;  // the stream word of the piece's bit 0
  std::uint8_t* at = job.codeStart + 4 * firstWord;
  if (shift == 0) {
    for (std::uint64_t w = firstWord; w < endWord; ++w, at += 4) {
      StoreWordLe(at, piece.Word(static_cast<std::size_t>(w - base)));
    }
  } else {
    for (std::uint64_t w = firstWord; w < endWord; ++w, at += 4) {
      const std::size_t j = static_cast<std::size_t>(w - base);
      StoreWordLe(at, piece.Word(j - 1) << (32 - shift) | piece.Word(j) >> shift);
    }
  }
}

// A code word that pieces share, or the last one: its bits from every piece that has some.
std::uint32_t SharedWord(const PieceList& pieces, std::uint64_t w) {
  const std::uint64_t from = 32 * w, to = from + 32;
  std::uint32_t word = 0;
  for (const Piece& piece : pieces) {
    const std::uint64_t a = std::max(from, piece.offset);
    const std::uint64_t b = std::min(to, piece.offset + piece.bits);
    if (a >= b) continue;
    const auto count = static_cast<unsigned>(b - a);
    const std::uint32_t bits = PieceBits(piece, a - piece.offset, count);
    const auto below = static_cast<unsigned>(to - b);
    word |= count == 32 ? bits : bits << below;
  }
  return word;
}

}  // namespace

bool PieceBuffer::Allocate(std::size_t wordCount) {
  Release();
  words.reset(new (std::nothrow) std::uint32_t[wordCount]);
  if (words == nullptr) return false;
  size = wordCount;
  return true;
}

void PieceBuffer::Release() {
  words.reset();
  size = 0;
}

std::size_t PieceBufferWords(std::uint64_t frameBytes, unsigned threads) {
  // One and a half bytes of code per source byte, in words, plus each piece's first and
  // last words.
  const std::uint64_t pieces =
      std::min<std::uint64_t>(std::uint64_t{threads} * kPiecesPerThread, kMaxPieces);
  const std::uint64_t words = frameBytes * 3 / 8 + 3 * pieces + 2;
  return words > SIZE_MAX / 4 ? 0 : static_cast<std::size_t>(words);
}

std::uint64_t PiecePredictedBytes(std::uint64_t length, std::uint64_t lineBytes) {
  return length + kMaxPieces * (2 * lineBytes > 4 ? 2 * lineBytes : 4);
}

unsigned PieceStagingCount(unsigned threads) {
  return static_cast<unsigned>(
      std::min<std::uint64_t>(std::uint64_t{threads} * kPiecesPerThread, kMaxPieces));
}

PieceResult EncodeInPieces(const PieceFrame& frame, const EncodeTableSet& tables, std::uint8_t* out,
                           const std::uint8_t* outEnd, unsigned pieces, PieceBuffer& buffer,
                           platform::ThreadPool& pool, std::uint8_t*& end) {
  // `pieces` comes in as the thread count.
  const std::size_t groupBytes = GroupBytes(frame.coding);
  const std::size_t groups = frame.length / groupBytes;
  if (groups < 2) return PieceResult::kSerial;
  const std::size_t coded = groups - 1;
  const unsigned threads = pieces;
  pieces = static_cast<unsigned>(std::min<std::size_t>(
      {std::size_t{threads} * kPiecesPerThread, coded / kMinPieceGroups, kMaxPieces}));
  if (threads < 2 || pieces < 2 || buffer.size == 0) return PieceResult::kSerial;
  PieceList list;
  // Each piece's share of the buffer follows its share of the groups.
  std::size_t used = 0;
  for (unsigned k = 0; k < pieces; ++k) {
    const std::size_t first = 1 + coded * k / pieces;
    const std::size_t last = 1 + coded * (k + 1) / pieces;
    const std::size_t share =
        k + 1 == pieces ? buffer.size - used
                        : static_cast<std::size_t>(static_cast<std::uint64_t>(buffer.size) *
                                                   (last - 1) / coded) -
                              used;
    list.items[list.count++] = Piece{first, last, buffer.words.get() + used, share};
    used += share;
  }

  EncodeJob job{&frame, &tables, &list, out + 4};
  const unsigned helpers = std::min(pieces, threads) - 1;
  if (frame.kernel != nullptr && frame.prediction != PiecePrediction::kNone &&
      frame.predicted == nullptr) {
    return PieceResult::kSerial;
  }
  pool.Run(&CodeOnePiece, &job, pieces, helpers);

  std::uint64_t bits = 0;
  for (Piece& piece : list) {
    if (piece.overflow) return PieceResult::kSerial;
    piece.offset = bits;
    bits += piece.bits;
  }
  const std::uint64_t words = (bits + 31) / 32;
  const std::uint64_t bytes = 4 + 4 * words;
  if (outEnd < out || bytes > static_cast<std::uint64_t>(outEnd - out)) {
    return PieceResult::kTooLarge;
  }

  StoreWordLe(out, FirstWord(frame));
  pool.Run(&JoinOnePiece, &job, pieces, helpers);
  // The words at piece borders, and the last one with its zero fill.
  for (unsigned k = 1; k < pieces; ++k) {
    const std::uint64_t offset = list[k].offset;
    if (offset % 32 != 0) StoreWordLe(out + 4 + 4 * (offset / 32), SharedWord(list, offset / 32));
  }
  if (bits % 32 != 0) StoreWordLe(out + 4 + 4 * (bits / 32), SharedWord(list, bits / 32));
  end = out + bytes;
  return PieceResult::kCoded;
}

}  // namespace vintrels
