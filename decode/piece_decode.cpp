#include "decode/piece_decode.h"

#include "decode/bit_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

namespace vintrels {
namespace {

// Symbols per chunk of the pool: whole groups of 3 and of 4 symbols, a few chunks a piece.
constexpr std::size_t kMinChunkSymbols = 12 * 64;
constexpr std::size_t kMaxChunkSymbols = 12 * 4096;
constexpr std::uint32_t kNoChunk = UINT32_MAX;
constexpr unsigned kMaxPieces = 128;
// Pieces decoded together on one thread, so that their lookup chains overlap. Measured on the
// 1920x1080 photographs, one thread: two decode 1.2x as fast as one, three 1.6x, four no
// faster than three.
constexpr unsigned kMaxChains = 4;
constexpr unsigned kChains = 3;
// Pieces per thread, so that a thread that runs late holds up the frame by a smaller share;
// each piece costs a search for its start.
constexpr unsigned kPiecesPerThread = 4;
// The bits a merge may take before its boundary is given up.
constexpr std::uint64_t kSearchBits = 1u << 15;
// Below this many code bits a piece costs more than it gains.
constexpr std::uint64_t kMinPieceBits = 1024;

// Every thread decodes a few groups of kChains pieces; one thread, one group.
unsigned PiecesFor(unsigned threads) {
  if (threads <= 1) return kChains;
  return std::min(threads * kPiecesPerThread * kChains, kMaxPieces);
}

// The stream as the serial decoders read it (decode/bit_reader.h).
using Stream = StreamBits;

// One symbol at `pos` anywhere in the stream, exactly as the serial decoders read it.
inline std::uint8_t StepExact(const Stream& s, const DecodeTableSet& t, int channel,
                              std::uint64_t& pos) {
  return s.SymbolAt(t.decodeTables[channel], t.decodeLengths[channel], pos);
}

// The same where both words of the window lie wholly inside the data.
inline std::uint8_t StepInside(const Stream& s, const DecodeTableSet& t, int channel,
                               std::uint64_t& pos) {
  return s.SymbolInside(t.decodeTables[channel], t.decodeLengths[channel], pos);
}

// ---------------------------------------------------------------------------------------
// The decoders as models: the channel of each slot, the raw first group, and the restore of
// left prediction, which is a running sum modulo 256 per component. State: [0..3] the
// components' last values, [4] green's change in the current pixel (decorrelation).

using State = std::uint8_t[5];

// Sums modulo 256 of each slot over `groups` whole groups of kSlots symbols, added to `sums`.
template <unsigned kSlots>
void AddSlotSums(const std::uint8_t* symbols, std::size_t groups, std::uint8_t (&sums)[4]) {
  // Blocks of whole groups and whole vectors, which the compiler turns into byte adds.
  constexpr std::size_t kBlock = 16 * kSlots;
  std::uint8_t lanes[kBlock] = {};
  const std::size_t n = groups * kSlots;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      lanes[k] = static_cast<std::uint8_t>(lanes[k] + symbols[i + k]);
    }
  }
  for (std::size_t k = 0; k < kBlock; ++k) {
    sums[k % kSlots] = static_cast<std::uint8_t>(sums[k % kSlots] + lanes[k]);
  }
  for (; i < n; ++i) sums[i % kSlots] = static_cast<std::uint8_t>(sums[i % kSlots] + symbols[i]);
}

template <bool kLeft>
struct YuvModel {
  static constexpr unsigned kSlots = 4;
  static constexpr std::size_t kOutBytes = 4;
  static constexpr int kChannel[4] = {0, 1, 0, 2};
  static constexpr FastCycle kCycle = FAST_CYCLE_YUY2;
  static constexpr bool kRestores = kLeft;
  static constexpr LeftRestore kLeftRestore = LEFT_YUY2;
  static constexpr LeftRestore kToRgbRestore = LEFT_YUY2;  // no picture takes 4:2:2 pixels
  static constexpr bool kDecorrelated = false;

  static void First(const std::uint8_t* data, std::uint8_t* out, State& st) {
    std::memcpy(out, data, 4);
    st[0] = out[2];  // luma: Y0 from the last Y1, Y1 from Y0
    st[1] = out[1];
    st[2] = 0;
    st[3] = out[3];
    st[4] = 0;
  }
  static void Update(State& st, unsigned slot, std::uint8_t s) {
    if constexpr (kLeft) {
      const unsigned c = slot == 2 ? 0 : slot;
      st[c] = static_cast<std::uint8_t>(st[c] + s);
    } else {
      (void)st, (void)slot, (void)s;
    }
  }
  // Update over whole groups that start at slot 0.
  static void UpdateGroups(State& st, const std::uint8_t* symbols, std::size_t groups) {
    if constexpr (kLeft) {
      std::uint8_t sums[4] = {};
      AddSlotSums<4>(symbols, groups, sums);
      st[0] = static_cast<std::uint8_t>(st[0] + sums[0] + sums[2]);
      st[1] = static_cast<std::uint8_t>(st[1] + sums[1]);
      st[3] = static_cast<std::uint8_t>(st[3] + sums[3]);
    } else {
      (void)st, (void)symbols, (void)groups;
    }
  }
  static void Write(State& st, unsigned slot, std::uint8_t s, std::uint8_t* group) {
    if constexpr (kLeft) {
      Update(st, slot, s);
      group[slot] = st[slot == 2 ? 0 : slot];
    } else {
      (void)st;
      group[slot] = s;
    }
  }
};

template <bool kStreamAlpha, std::size_t kBytes, bool kDecorr>
struct RgbModel {
  static constexpr unsigned kSlots = kStreamAlpha ? 4 : 3;
  static constexpr std::size_t kOutBytes = kBytes;
  static constexpr int kChannel[4] = {kDecorr ? 1 : 0, kDecorr ? 0 : 1, 2, 2};
  // The component each slot restores: B, G, R, A are 0..3.
  static constexpr unsigned kComponent[4] = {kDecorr ? 1u : 0u, kDecorr ? 0u : 1u, 2, 3};
  static constexpr FastCycle kCycle =
      kStreamAlpha ? (kDecorr ? FAST_CYCLE_RGBA_DECORR : FAST_CYCLE_RGBA)
                   : (kDecorr ? FAST_CYCLE_RGB_DECORR : FAST_CYCLE_RGB);
  static constexpr bool kRestores = true;
  static constexpr LeftRestore kLeftRestore =
      kStreamAlpha ? (kDecorr ? LEFT_RGBA_DECORR : LEFT_RGBA)
      : kBytes == 4 ? (kDecorr ? LEFT_RGB32_DECORR : LEFT_RGB32)
                    : (kDecorr ? LEFT_RGB24_DECORR : LEFT_RGB24);
  static constexpr bool kDecorrelated = kDecorr;
  // The same restore into the library's top-down layouts.
  static constexpr LeftRestore kToRgbRestore =
      kStreamAlpha ? (kDecorr ? LEFT_RGBA_DECORR_TO_RGBA : LEFT_RGBA_TO_RGBA)
      : kBytes == 4 ? (kDecorr ? LEFT_RGB32_DECORR_TO_RGBA : LEFT_RGB32_TO_RGBA)
                    : (kDecorr ? LEFT_RGB24_DECORR_TO_RGB : LEFT_RGB24_TO_RGB);

  static void First(const std::uint8_t* data, std::uint8_t* out, State& st) {
    constexpr std::size_t kFirst = kStreamAlpha ? 0 : 1;
    st[0] = out[0] = data[kFirst];
    st[1] = out[1] = data[kFirst + 1];
    st[2] = out[2] = data[kFirst + 2];
    st[3] = kStreamAlpha ? data[3] : 0;
    if constexpr (kBytes == 4) out[3] = st[3];
    st[4] = 0;
  }
  static void Update(State& st, unsigned slot, std::uint8_t s) {
    if constexpr (kDecorr) {
      if (slot == 0) {
        st[4] = s;
        st[1] = static_cast<std::uint8_t>(st[1] + s);
      } else if (slot == 3) {
        st[3] = static_cast<std::uint8_t>(st[3] + s);
      } else {
        const unsigned c = slot == 1 ? 0 : 2;
        st[c] = static_cast<std::uint8_t>(st[c] + s + st[4]);
      }
    } else {
      st[slot] = static_cast<std::uint8_t>(st[slot] + s);
    }
  }
  static void UpdateGroups(State& st, const std::uint8_t* symbols, std::size_t groups) {
    if (groups == 0) return;
    std::uint8_t sums[4] = {};
    AddSlotSums<kSlots>(symbols, groups, sums);
    if constexpr (kDecorr) {
      // Green's change is added to blue and red of its own pixel.
      st[1] = static_cast<std::uint8_t>(st[1] + sums[0]);
      st[0] = static_cast<std::uint8_t>(st[0] + sums[1] + sums[0]);
      st[2] = static_cast<std::uint8_t>(st[2] + sums[2] + sums[0]);
      st[4] = symbols[(groups - 1) * kSlots];
    } else {
      for (unsigned c = 0; c < 3; ++c) st[c] = static_cast<std::uint8_t>(st[c] + sums[c]);
    }
    if constexpr (kStreamAlpha) st[3] = static_cast<std::uint8_t>(st[3] + sums[3]);
  }
  static void Write(State& st, unsigned slot, std::uint8_t s, std::uint8_t* pixel) {
    Update(st, slot, s);
    const unsigned c = kComponent[slot];
    pixel[c] = st[c];
    if constexpr (kBytes == 4 && !kStreamAlpha) {
      if (slot == 0) pixel[3] = 0;
    }
  }
};

// After a body that starts at a group: the components add, green's change is the body's.
void Combine(State& st, const State& delta, bool hasBody) {
  for (int c = 0; c < 4; ++c) st[c] = static_cast<std::uint8_t>(st[c] + delta[c]);
  if (hasBody) st[4] = delta[4];
}

// ---------------------------------------------------------------------------------------

struct Piece {
  std::uint64_t guess = 0;
  bool found = false;
  std::uint64_t startPos = 0;
  unsigned startSlot = 0;

  std::uint64_t stopPos = 0;  // the next piece's start, or the end of the data for the last
  unsigned stopSlot = 0;
  bool last = false;

  std::uint8_t head[4] = {};  // symbols that finish a group begun in the piece before
  unsigned headCount = 0;
  std::uint32_t firstChunk = kNoChunk;
  std::uint64_t bodyCount = 0;
  State delta = {};
  std::uint64_t endPos = 0;
  unsigned endSlot = 0;
  bool reached = false;  // ended exactly at the next piece's state (or at the data end)

  std::uint64_t bodyStart = 0;  // index of the first body symbol in the frame
  State bodyInit = {};
};

struct Job {
  Stream stream;
  const DecodeTableSet* tables;
  const DecodeKernelSet* kernels;
  SymbolPool* pool;
  std::atomic<std::size_t> nextChunk{0};
  Piece pieces[kMaxPieces];
  unsigned count = 0;
  std::uint64_t searchEnd = 0;  // merges stay below this bit: whole words, no end effects
  std::uint64_t symbols = 0;    // the frame's symbols after the raw first group
  std::uint8_t* out = nullptr;
  std::uint8_t* outEnd = nullptr;
  unsigned helpers = 0;
  unsigned chains = 1;  // pieces decoded together by one task
  // Whether the frame's last code ended inside the data, as the serial decoders answer it.
  bool endsInside = true;  // workers at once besides the caller
  // The median frame, restored behind the pieces (FollowTask).
  bool median = false;
  std::size_t stride = 0;
  std::atomic<unsigned> progress[kMaxPieces] = {};
  std::atomic<bool> gaveUp{false};
  bool followed = false;
  // With a task of its own that hands the blocks on behind the restore (blocks given, more
  // than one thread), the bytes before this are restored and may be handed on.
  bool handsOnBehind = false;
  std::atomic<std::size_t> restoredForBlocks{0};
  // The picture the frame goes into, and the pixels [first, second) each piece restored there.
  PieceTurnOver turnOver;
  std::size_t turned[kMaxPieces][2] = {};
  // A gradient frame whose pieces are written in order on one thread: its lines are restored
  // behind them, each as soon as its pixels are all in the picture, while it is in the cache.
  bool follows = false;
  std::size_t finalPixels = 0;    // pixels [0, finalPixels) are in the picture
  std::size_t restoredLines = 0;  // stream lines whose gradient is restored
  // The blocks handed on as they are finished (YUY2 frames: byte 4 + i holds symbol i).
  PieceBlocks blocks;
  // A gradient frame in the output (stride `gradientStride` bytes): each write task restores
  // its own part, [partStart[k], partStart[k + 1]), while the part is in its cache; the last
  // part is restored after the symbols past the words. A part's last stride, which the next
  // part adds, is published final in `tailFinal` before the rest of the part is put right.
  std::size_t gradientStride = 0;
  bool gradientInTasks = false;
  // In the picture instead: parts and stride in pixels, the gradient by turnOver.gradient.
  bool partsInPicture = false;
  unsigned used = 0;
  std::size_t partStart[kMaxPieces + 1] = {};
  std::atomic<bool> tailFinal[kMaxPieces] = {};
  // Blocks converted in place (a lag given): part k's bytes are still read by part k + 1, so
  // they are handed on once both are restored; the second of the two hands them on.
  std::atomic<unsigned> partsDone[kMaxPieces] = {};

  // Bytes [from, to) of the frame are final: the blocks this completes are handed on. The
  // decoders write whole groups; bytes of a frame past its last group are final as they are.
  void Finished(std::size_t from, std::size_t to) const {
    if (blocks.done == nullptr || from >= to) return;
    const auto frameBytes = static_cast<std::size_t>(outEnd - out);
    const std::size_t groupsEnd = 4 + static_cast<std::size_t>(symbols);
    for (std::size_t b = from / blocks.blockBytes; b * blocks.blockBytes < to; ++b) {
      const std::size_t start = b * blocks.blockBytes;
      const std::size_t end = std::min(start + blocks.blockBytes, frameBytes);
      const auto bytes = static_cast<std::uint32_t>(std::min(end, to) - std::max(start, from));
      // The last writer of a block sees every other writer's bytes.
      if (blocks.written[b].fetch_add(bytes, std::memory_order_acq_rel) + bytes ==
          std::min(end, groupsEnd) - start) {
        blocks.done(blocks.context, start, end);
      }
    }
  }

  // Bytes [from, to) are written: final, but for a gradient frame's restore.
  void Written(std::size_t from, std::size_t to) const {
    if (gradientStride == 0) Finished(from, to);
  }
  // Bytes [from, to) of a gradient frame are restored; those past the last group count with it.
  void Restored(std::size_t from, std::size_t to) const {
    Finished(from, std::min(to, 4 + static_cast<std::size_t>(symbols)));
  }

  std::uint32_t TakeChunk() {
    const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
    return chunk < pool->chunks ? static_cast<std::uint32_t>(chunk) : kNoChunk;
  }
  std::uint8_t* ChunkData(std::uint32_t chunk) const {
    return pool->bytes.get() + std::size_t{chunk} * pool->chunkSymbols;
  }
};

// Follows every state the real path can be in when it first reaches the guessed bit: any
// position from there up to a longest code later, at any slot. Each step advances the
// lowest state; states that meet become one. When one is left, every path through the
// guessed bit passes it.
template <class M>
void SearchTask(void* context, unsigned index) {
  Job& job = *static_cast<Job*>(context);
  Piece& piece = job.pieces[index];
  const std::uint64_t from = piece.guess;
  if (index == 0 || from + 64 >= job.searchEnd) return;
  const std::uint64_t limit = std::min(job.searchEnd, from + kSearchBits);
  int longest = 0;
  for (const auto& lengths : job.tables->decodeLengths) {
    longest = std::max(longest, static_cast<int>(*std::max_element(lengths, lengths + 256)));
  }
  if (longest < 1 || longest > 31) return;

  std::uint8_t mask[64] = {};
  constexpr std::uint8_t kAll = (1u << M::kSlots) - 1;
  int active = 0;
  for (int d = 0; d < longest; ++d) {
    mask[(from + d) & 63] = kAll;
    active += M::kSlots;
  }
  for (std::uint64_t p = from; p < limit; ++p) {
    std::uint8_t m = mask[p & 63];
    if (m == 0) continue;
    if (active == 1) {
      piece.found = true;
      piece.startPos = p;
      piece.startSlot = static_cast<unsigned>(std::countr_zero(m));
      return;
    }
    mask[p & 63] = 0;
    for (; m != 0; m &= m - 1) {
      const auto slot = static_cast<unsigned>(std::countr_zero(m));
      std::uint64_t q = p;
      StepInside(job.stream, *job.tables, M::kChannel[slot], q);
      const unsigned next = slot + 1 == M::kSlots ? 0 : slot + 1;
      std::uint8_t& at = mask[q & 63];
      --active;
      if ((at & (1u << next)) == 0) {
        at = static_cast<std::uint8_t>(at | (1u << next));
        ++active;
      }
    }
  }
}

// A group of pieces on one thread: each piece's symbols that finish a group begun in the
// piece before, then whole groups into chunks of the pool, all the group's pieces decoded
// together by the vector decoder's runs, each up to the next piece's bit. The running sums of
// left prediction are taken as each chunk is closed, while it is in the cache.
template <class M>
void DecodeTask(void* context, unsigned index) {
  Job& job = *static_cast<Job*>(context);
  const Stream& s = job.stream;
  const DecodeTableSet& t = *job.tables;
  const std::uint8_t* dataEnd = s.data + s.bytes;
  const std::size_t chunkSymbols = job.pool->chunkSymbols;
  struct Open {
    Piece* piece;
    StreamPlace at;
    std::uint32_t chunk = kNoChunk;
    std::size_t fill = 0;  // symbols in the chunk
    State delta = {};
    std::uint64_t count = 0;
    bool done = false;
    bool exhausted = false;
  };
  Open open[kMaxChains];
  const unsigned first = index * job.chains;
  const unsigned n = std::min(job.count, first + job.chains) - first;
  const auto closeChunk = [&](Open& o) {
    if constexpr (M::kRestores) {
      const std::uint8_t* symbols = job.ChunkData(o.chunk);
      // Chunks start at slot 0: whole groups, then the slots of a last group begun.
      const std::size_t groups = o.fill / M::kSlots;
      M::UpdateGroups(o.delta, symbols, groups);
      for (std::size_t k = groups * M::kSlots; k < o.fill; ++k) {
        M::Update(o.delta, static_cast<unsigned>(k % M::kSlots), symbols[k]);
      }
    }
  };
  const auto takeChunk = [&](Open& o) {
    const std::uint32_t next = job.TakeChunk();
    if (next == kNoChunk) {
      o.exhausted = o.done = true;
      return;
    }
    if (o.chunk == kNoChunk) {
      o.piece->firstChunk = next;
    } else {
      job.pool->links[o.chunk] = next;
    }
    job.pool->links[next] = kNoChunk;
    o.chunk = next;
    o.fill = 0;
  };
  for (unsigned k = 0; k < n; ++k) {
    Open& o = open[k];
    o.piece = &job.pieces[first + k];
    o.at = StreamPlace{o.piece->startPos, o.piece->startSlot};
    if (o.at.phase != 0) {
      const SymbolRun head = job.kernels->decodeRun(t, M::kCycle, s.data, dataEnd, o.at,
                                                    o.piece->stopPos, o.piece->head,
                                                    M::kSlots - o.at.phase);
      o.piece->headCount = static_cast<unsigned>(head.symbols);
      o.at = head.end;
    }
    o.done = o.at.bit >= o.piece->stopPos;
    if (!o.done) takeChunk(o);
  }
  for (;;) {
    SymbolRunRequest runs[kMaxChains];
    Open* of[kMaxChains];
    unsigned active = 0;
    for (unsigned k = 0; k < n; ++k) {
      Open& o = open[k];
      if (o.done) continue;
      runs[active].from = o.at;
      runs[active].stopBit = o.piece->stopPos;
      runs[active].out = job.ChunkData(o.chunk) + o.fill;
      runs[active].capacity = chunkSymbols - o.fill;
      of[active++] = &o;
    }
    if (active == 0) break;
    job.kernels->decodeRuns(t, M::kCycle, s.data, dataEnd, runs, active);
    bool moved = false;
    for (unsigned r = 0; r < active; ++r) {
      Open& o = *of[r];
      const SymbolRun& run = runs[r].result;
      moved = moved || run.symbols > 0 || run.end.bit >= o.piece->stopPos;
      o.fill += run.symbols;
      o.count += run.symbols;
      o.at = run.end;
      if (o.at.bit >= o.piece->stopPos) {
        closeChunk(o);
        o.done = true;
      } else if (o.fill == chunkSymbols) {
        closeChunk(o);
        takeChunk(o);
      }
    }
    if (!moved) {
      // Only a run that cannot start stands still; such a piece is not joined.
      for (unsigned r = 0; r < active; ++r) of[r]->exhausted = of[r]->done = true;
    }
  }
  for (unsigned k = 0; k < n; ++k) {
    Open& o = open[k];
    Piece& piece = *o.piece;
    piece.bodyCount = o.count;
    std::memcpy(piece.delta, o.delta, sizeof o.delta);
    piece.endPos = o.at.bit;
    piece.endSlot = o.at.phase;
    piece.reached = !o.exhausted && (piece.last || (o.at.bit == piece.stopPos &&
                                                    o.at.phase == piece.stopSlot));
  }
}

template <class M>
std::uint8_t* GroupOf(const Job& job, std::uint64_t symbol) {
  return job.out + (1 + symbol / M::kSlots) * M::kOutBytes;
}

// Pixels [from, to) of the frame into the picture.
template <class M>
void CopyIntoPicture(const Job& job, std::size_t from, std::size_t to) {
  const PieceTurnOver& t = job.turnOver;
  const std::size_t width = t.lineBytes / M::kOutBytes;
  constexpr bool kOpaque = M::kSlots == 3 && M::kOutBytes == 4;
  for (std::size_t p = from; p < to; ++p) {
    const std::uint8_t* pixel = job.out + p * M::kOutBytes;
    std::uint8_t* at = t.picture + (t.lines - 1 - p / width) * t.lineBytes + p % width * M::kOutBytes;
    at[0] = pixel[2];
    at[1] = pixel[1];
    at[2] = pixel[0];
    if constexpr (M::kOutBytes == 4) at[3] = kOpaque ? 0xFF : pixel[3];
  }
}

// Pixels [0, to) are in the picture: the lines they complete have their gradient restored,
// while they are in the cache.
template <class M>
void FollowInPicture(Job& job, std::size_t to) {
  const PieceTurnOver& t = job.turnOver;
  job.finalPixels = to;
  const std::size_t complete = to / (t.lineBytes / M::kOutBytes);
  if (complete <= job.restoredLines) return;
  t.gradient(t.picture, t.lineBytes, t.lines, t.strideLines, job.restoredLines, complete, 0,
             t.lineBytes);
  job.restoredLines = complete;
}

// Writes a piece's body from the state the pieces before it leave.
// Restores `groups` pixels from pixel `pixel` on into the picture, a line's run at a time.
template <class M>
void RestoreIntoPicture(Job& job, const std::uint8_t* symbols, std::size_t groups,
                        std::size_t pixel, std::uint8_t (&last)[4]) {
  const PieceTurnOver& t = job.turnOver;
  const std::size_t width = t.lineBytes / M::kOutBytes;
  while (groups > 0) {
    const std::size_t x = pixel % width, count = std::min(groups, width - x);
    std::uint8_t* at = t.picture + (t.lines - 1 - pixel / width) * t.lineBytes + x * M::kOutBytes;
    job.kernels->restoreLeftRun(M::kToRgbRestore, symbols, count, at, last);
    if (job.follows && x + count == width) FollowInPicture<M>(job, pixel + count);
    if (pixel / width + 1 < t.lines) {
      // The picture is written from its bottom line up, which the hardware does not follow:
      // the same bytes of the line written next are fetched.
      for (std::size_t b = 0; b < count * M::kOutBytes; b += 64) {
        __builtin_prefetch(at - t.lineBytes + b, 1);
      }
    }
    symbols += count * M::kSlots;
    pixel += count;
    groups -= count;
  }
}

// Bytes [from, to) of the part that starts at `start` get the stride before the part added,
// each the byte of its column: the part was restored as if the frame began with it.
void AddCarry(std::uint8_t* out, std::size_t start, std::size_t from, std::size_t to,
              std::size_t stride) {
  const std::uint8_t* carry = out + start - stride;
  for (std::size_t i = from; i < to;) {
    const std::size_t column = (i - start) % stride, n = std::min(stride - column, to - i);
    std::uint8_t* __restrict dst = out + i;
    const std::uint8_t* __restrict src = carry + column;
    for (std::size_t j = 0; j < n; ++j) dst[j] = static_cast<std::uint8_t>(dst[j] + src[j]);
    i += n;
  }
}

// The gradient of part k of the frame, its pixels all written. The part before it is final
// already when the pieces are written in order; otherwise the part is restored on its own
// and put right once the part before has published its last stride, so that the wait of one
// part on the next is a stride's work, not a part's.
using RestoreUnits = void (*)(const Job& job, std::size_t base, std::size_t from, std::size_t to);
using AddCarryUnits = void (*)(const Job& job, std::size_t start, std::size_t from,
                               std::size_t to);

// Bytes [from, to) of the frame restored from the byte a stride before each, as if the frame
// began at `base`: those in its first stride stay.
void RestoreFrameBytes(const Job& job, std::size_t base, std::size_t from, std::size_t to) {
  const std::size_t s = job.gradientStride;
  if (from < base + s) from = base + s;
  if (from < to) job.kernels->restoreGradient(job.out + from - s, job.out + to, s);
}

void AddCarry(const Job& job, std::size_t start, std::size_t from, std::size_t to) {
  AddCarry(job.out, start, from, to, job.gradientStride);
}

// Where stream pixel p lies in the picture.
inline std::uint8_t* PictureAt(const Job& job, std::size_t p, std::size_t pixelBytes) {
  const PieceTurnOver& t = job.turnOver;
  const std::size_t width = t.lineBytes / pixelBytes;
  return t.picture + (t.lines - 1 - p / width) * t.lineBytes + p % width * pixelBytes;
}

// The same for pixels of the picture: each line's run by the picture's kernel.
template <class M>
void RestorePicturePixels(const Job& job, std::size_t base, std::size_t from, std::size_t to) {
  const PieceTurnOver& t = job.turnOver;
  const std::size_t width = t.lineBytes / M::kOutBytes;
  if (from < base + job.gradientStride) from = base + job.gradientStride;
  while (from < to) {
    const std::size_t line = from / width, x = from % width;
    const std::size_t x1 = line == to / width ? to % width : width;
    t.gradient(t.picture, t.lineBytes, t.lines, t.strideLines, line, line + 1, x * M::kOutBytes,
               x1 * M::kOutBytes);
    from += x1 - x;
  }
}

// AddCarry in the picture: the runs of pixels that lie on one line both in the part and in
// the stride before it. A stream without alpha keeps its alpha opaque.
template <class M>
void AddCarryInPicture(const Job& job, std::size_t start, std::size_t from, std::size_t to) {
  const std::size_t stride = job.gradientStride;
  const std::size_t width = job.turnOver.lineBytes / M::kOutBytes;
  constexpr std::size_t kAdded = M::kSlots == 3 ? 3 : M::kOutBytes;
  for (std::size_t i = from; i < to;) {
    const std::size_t column = (i - start) % stride, q = start - stride + column;
    const std::size_t n = std::min({stride - column, to - i, width - i % width, width - q % width});
    std::uint8_t* __restrict dst = PictureAt(job, i, M::kOutBytes);
    const std::uint8_t* __restrict src = PictureAt(job, q, M::kOutBytes);
    if constexpr (kAdded == M::kOutBytes) {
      for (std::size_t j = 0; j < n * M::kOutBytes; ++j) {
        dst[j] = static_cast<std::uint8_t>(dst[j] + src[j]);
      }
    } else {
      // Four bytes at once, each modulo 256, then alpha opaque again.
      constexpr auto kAlpha = std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0, 0, 0, 0xFF});
      for (std::size_t j = 0; j < n; ++j) {
        std::uint32_t d, c;
        std::memcpy(&d, dst + 4 * j, 4);
        std::memcpy(&c, src + 4 * j, 4);
        d = (((d & 0x7F7F7F7Fu) + (c & 0x7F7F7F7Fu)) ^ ((d ^ c) & 0x80808080u)) | kAlpha;
        std::memcpy(dst + 4 * j, &d, 4);
      }
    }
    i += n;
  }
}

// Part k of a YUY2 frame (in its own layout: parts in bytes) is restored: the blocks it
// completes are handed on.
void PartRestored(Job& job, unsigned k) {
  if (job.blocks.done == nullptr) return;
  if (job.blocks.lagBytes == 0) {
    job.Restored(job.partStart[k], job.partStart[k + 1]);
    return;
  }
  for (unsigned j = k == 0 ? 0 : k - 1; j <= k; ++j) {
    if (j + 1 < job.used && job.partsDone[j].fetch_add(1, std::memory_order_acq_rel) == 1) {
      job.Restored(job.partStart[j], job.partStart[j + 1]);
    }
  }
}

void RestorePartGradient(Job& job, unsigned k, RestoreUnits restore, AddCarryUnits addCarry) {
  const std::size_t s = job.gradientStride, a = job.partStart[k], b = job.partStart[k + 1];
  if (k == 0) {
    restore(job, 0, 0, b);
    job.tailFinal[k].store(true, std::memory_order_release);
  } else if (job.tailFinal[k - 1].load(std::memory_order_acquire)) {
    restore(job, a - s, a, b);
    job.tailFinal[k].store(true, std::memory_order_release);
  } else {
    restore(job, a, a, b);
    while (!job.tailFinal[k - 1].load(std::memory_order_acquire)) {
      platform::YieldToOtherThreads();
    }
    addCarry(job, a, b - s, b);
    job.tailFinal[k].store(true, std::memory_order_release);
    addCarry(job, a, a, b - s);
  }
  PartRestored(job, k);
}

// Whether the write tasks can restore the gradient of their parts: each part but the last
// starts at a whole group and holds a stride at least, so that its last stride is its own.
template <class M>
bool PlanGradientParts(Job& job, unsigned used) {
  const std::size_t s = job.gradientStride;
  const std::size_t unit = job.partsInPicture ? 1 : M::kOutBytes;
  const auto n = static_cast<std::size_t>(job.outEnd - job.out) / M::kOutBytes * unit +
                 (job.partsInPicture ? 0 : static_cast<std::size_t>(job.outEnd - job.out) % M::kOutBytes);
  job.used = used;
  job.partStart[0] = 0;
  for (unsigned k = 1; k < used; ++k) {
    const std::uint64_t body = job.pieces[k].bodyStart;
    if (body % M::kSlots != 0) return false;
    const std::size_t start = static_cast<std::size_t>(1 + body / M::kSlots) * unit;
    if (start > n || start < job.partStart[k - 1] || start - job.partStart[k - 1] < s) {
      return false;
    }
    job.partStart[k] = start;
  }
  job.partStart[used] = n;
  for (unsigned k = 0; k < used; ++k) {
    job.tailFinal[k].store(false, std::memory_order_relaxed);
    job.partsDone[k].store(0, std::memory_order_relaxed);
  }
  return true;
}

template <class M>
void WriteTask(void* context, unsigned index) {
  Job& job = *static_cast<Job*>(context);
  const Piece& piece = job.pieces[index];
  State st;
  std::memcpy(st, piece.bodyInit, sizeof st);
  std::uint64_t i = piece.bodyStart;
  const std::uint64_t end = std::min(job.symbols, piece.bodyStart + piece.bodyCount);
  std::uint32_t chunk = piece.firstChunk;
  const PieceTurnOver& t = job.turnOver;
  const auto firstPixel = static_cast<std::size_t>(1 + i / M::kSlots);
  std::size_t copiedFrom = firstPixel;
  if (job.follows) {
    // In order, the pixels before this piece's that no piece restores (the first, the one the
    // piece before shares with it) are whole in the frame by now: into the picture first.
    if (job.finalPixels < firstPixel) {
      CopyIntoPicture<M>(job, job.finalPixels, firstPixel);
      copiedFrom = job.finalPixels;
    } else if (job.finalPixels > firstPixel) {
      job.follows = false;  // not in order after all: the rest is restored at the end
    }
  }
  while (i < end && chunk != kNoChunk) {
    const std::uint8_t* symbols = job.ChunkData(chunk);
    const std::uint64_t n = std::min<std::uint64_t>(job.pool->chunkSymbols, end - i);
    // Chunks start at slot 0.
    const auto groups = static_cast<std::size_t>(n / M::kSlots);
    std::uint8_t* group = GroupOf<M>(job, i);
    if constexpr (M::kRestores) {
      std::uint8_t last[4] = {st[0], st[1], st[2], st[3]};
      if (t.picture != nullptr) {
        // Each line's run where it lies in the picture, the stream's last line first.
        RestoreIntoPicture<M>(job, symbols, groups, static_cast<std::size_t>(1 + i / M::kSlots),
                              last);
      } else {
        job.kernels->restoreLeftRun(M::kLeftRestore, symbols, groups, group, last);
      }
      std::memcpy(st, last, sizeof last);
      // Green's change, for the slots of a last pixel begun.
      if (M::kDecorrelated && groups > 0) st[4] = symbols[(groups - 1) * M::kSlots];
    } else {
      std::memcpy(group, symbols, groups * M::kSlots);
    }
    group += groups * M::kOutBytes;
    for (std::uint64_t k = groups * M::kSlots, slot = 0; k < n; ++k, ++slot) {
      M::Write(st, static_cast<unsigned>(slot), symbols[k], group);
    }
    job.Written(static_cast<std::size_t>(4 + i), static_cast<std::size_t>(4 + i + n));
    i += n;
    chunk = job.pool->links[chunk];
  }
  // The whole pixels restored into the picture; the rest went into the frame.
  job.turned[index][0] = copiedFrom;
  job.turned[index][1] = std::max(firstPixel, static_cast<std::size_t>(1 + i / M::kSlots));
  if (job.gradientInTasks && index + 1 < job.used) {
    if (job.partsInPicture) {
      // The part's pixels that went into the frame are whole by now (the raw first one, the
      // one shared with the next piece): into the picture before its gradient.
      const std::size_t start = index == 0 ? 0 : job.partStart[index];
      if (index == 0) CopyIntoPicture<M>(job, 0, job.turned[0][0]);
      CopyIntoPicture<M>(job, job.turned[index][1], job.partStart[index + 1]);
      job.turned[index][0] = start;
      job.turned[index][1] = job.partStart[index + 1];
      RestorePartGradient(job, index, &RestorePicturePixels<M>, &AddCarryInPicture<M>);
    } else {
      RestorePartGradient(job, index, &RestoreFrameBytes, &AddCarry);
    }
  }
  if (job.follows) job.finalPixels = job.turned[index][1];
}

// The pixels no piece restored into the picture: the first, those that pieces share, and
// those after the last piece.
template <class M>
void CopyTheRest(const Job& job, unsigned used) {
  std::size_t pixel = 0;
  for (unsigned k = 0; k < used; ++k) {
    const std::size_t from = job.turned[k][0], to = job.turned[k][1];
    if (from >= to) continue;
    if (pixel < from) CopyIntoPicture<M>(job, pixel, from);
    pixel = std::max(pixel, to);
  }
  CopyIntoPicture<M>(job, pixel, job.turnOver.lines * (job.turnOver.lineBytes / M::kOutBytes));
}

// ---------------------------------------------------------------------------------------
// The median frame. Its restore is serial by nature and costs about what the decoding does, so
// the caller restores the frame behind the pieces as each one is decoded and joined, straight
// from the piece's symbols, while the other threads decode the pieces ahead of it.

enum : unsigned { kWaiting, kDecoding, kDecoded };

// A piece is decoded by whichever thread takes it first: a worker, or the caller on reaching it.
template <class M>
void ClaimAndDecode(Job& job, unsigned index) {
  unsigned expected = kWaiting;
  if (!job.progress[index].compare_exchange_strong(expected, kDecoding,
                                                   std::memory_order_acq_rel)) {
    return;
  }
  if (!job.gaveUp.load(std::memory_order_relaxed)) DecodeTask<M>(&job, index);
  job.progress[index].store(kDecoded, std::memory_order_release);
}

// Blocks [handed, to) of a frame of n bytes.
void HandOnBlocks(const PieceBlocks& blocks, std::size_t& handed, std::size_t to, std::size_t n) {
  for (; handed < to; handed = std::min(handed + blocks.blockBytes, n)) {
    blocks.done(blocks.context, handed, std::min(handed + blocks.blockBytes, n));
  }
}

// The frame's bytes in order, each as a residual: copied into the frame as they come and
// restored there in place, several rows at a time, so that the restore can take a band of rows
// side by side; the bytes of a row not yet whole wait in the frame.
struct MedianFeed {
  // Bytes that wait before a restore: rows enough for a few bands, few enough to stay in cache.
  static constexpr std::size_t kBatchRows = 16;
  static constexpr std::size_t kMinBatch = 32u << 10;

  MedianFeed(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride, RestorePartKernel restore,
             const PieceBlocks& blocks, std::atomic<std::size_t>* behind)
      : buffer(buffer), end(end), stride(stride), restore(restore),
        row(stride >= 4 && stride % 4 == 0 ? stride : 4),
        batch(std::max(kMinBatch, kBatchRows * row)), blocks(blocks), behind(behind) {}

  std::uint8_t* buffer;
  std::uint8_t* end;
  std::size_t stride;
  RestorePartKernel restore;
  std::size_t row;    // restores end at whole rows, or whole groups
  std::size_t batch;
  const PieceBlocks& blocks;
  std::atomic<std::size_t>* behind;  // null: the blocks are handed on here
  std::size_t restored = 4;  // the raw first group
  std::size_t present = 4;   // bytes [restored, present) wait in the buffer
  std::size_t handed = 0;    // blocks before this byte were handed on

  // The whole blocks that end at or before `upTo`, or all that are left at the frame's end.
  void HandOn(std::size_t upTo) {
    if (blocks.done == nullptr) return;
    const auto n = static_cast<std::size_t>(end - buffer);
    const std::size_t to = upTo >= n ? n : upTo / blocks.blockBytes * blocks.blockBytes;
    if (behind != nullptr) {
      behind->store(to, std::memory_order_release);
      return;
    }
    HandOnBlocks(blocks, handed, to, n);
  }

  // Bytes [at, at + n) from `residuals`, right after the ones before.
  void Apart(const std::uint8_t* residuals, std::size_t at, std::size_t n) {
    std::memcpy(buffer + at, residuals, n);
    InFrame(at + n);
  }

  // Bytes up to `upTo` are in the frame.
  void InFrame(std::size_t upTo) {
    present = upTo;
    if (present - restored < batch) return;
    // Whole bands of eight rows, so that no row is left over for the serial restore.
    const std::size_t to = present / (8 * row) * (8 * row);
    if (to > restored) restore(buffer, end, restored, to, stride, buffer + restored);
    if (to > restored) restored = to;
    if (restored > blocks.lagBytes) HandOn(restored - blocks.lagBytes);
  }

  // The rest of the frame, a last part of a group included.
  void Finish() {
    const auto n = static_cast<std::size_t>(end - buffer);
    if (n > restored) restore(buffer, end, restored, n, stride, buffer + restored);
    restored = n;
    HandOn(n);
  }
};

// Whether the frame's last symbol, when the joined pieces hold it (`total` symbols from the
// first `joined` pieces), ended inside the data. A run goes on only while its last code ended
// before its stop bit, and only the last piece's stop is the end of the data: so only a frame
// whose last symbol is the last piece's final one can end past it.
template <class M>
bool EndsInside(const Job& job, unsigned joined, std::uint64_t total) {
  if (total < job.symbols || joined != job.count) return true;
  const Piece& last = job.pieces[job.count - 1];
  if (last.bodyStart + last.bodyCount != job.symbols) return true;
  return last.endPos <= 32 * std::uint64_t{job.stream.fullWords};
}

// Past the coded words: the last few symbols, or all that a frame cut short lacks, stepped
// one by one from where the last piece ended.
template <class M>
void DecodePastTheWords(Job& job, State& st, std::uint64_t total) {
  if (total >= job.symbols) return;
  const Piece& last = job.pieces[job.count - 1];
  std::uint64_t pos = last.endPos;
  unsigned slot = last.endSlot;
  for (; total < job.symbols; ++total) {
    M::Write(st, slot, StepExact(job.stream, *job.tables, M::kChannel[slot], pos),
             GroupOf<M>(job, total));
    slot = slot + 1 == M::kSlots ? 0 : slot + 1;
  }
  job.endsInside = pos <= 32 * std::uint64_t{job.stream.fullWords};
}

// The blocks of a median frame handed on behind the restore, on a thread of their own: the
// restore is the frame's critical path, the conversion of its blocks need not be.
void HandOnBehind(Job& job) {
  const auto n = static_cast<std::size_t>(job.outEnd - job.out);
  std::size_t handed = 0;
  for (;;) {
    const std::size_t ready = job.restoredForBlocks.load(std::memory_order_acquire);
    HandOnBlocks(job.blocks, handed, ready, n);
    if (handed >= n || job.gaveUp.load(std::memory_order_relaxed)) return;
    platform::YieldToOtherThreads();
  }
}

template <class M>
void FollowTask(void* context, unsigned index) {
  Job& job = *static_cast<Job*>(context);
  // The last task, taken once every piece is.
  if (job.handsOnBehind && index == (job.count + job.chains - 1) / job.chains) {
    HandOnBehind(job);
    return;
  }
  if (index != 0) {
    ClaimAndDecode<M>(job, index);
    return;
  }
  const Stream& s = job.stream;
  MedianFeed feed{job.out, job.outEnd, job.stride, job.kernels->restoreMedianPart, job.blocks,
                  job.handsOnBehind ? &job.restoredForBlocks : nullptr};
  State st;
  M::First(s.data, job.out, st);
  std::uint64_t total = 0;
  unsigned k = 0;
  bool joined = true;
  for (; k < job.count && total < job.symbols; ++k) {
    ClaimAndDecode<M>(job, k / job.chains);
    // Taken by a worker, which decodes it without waiting on anything.
    while (job.progress[k / job.chains].load(std::memory_order_acquire) != kDecoded) {
      platform::YieldToOtherThreads();
    }
    Piece& piece = job.pieces[k];
    if (total % M::kSlots != piece.startSlot) {
      joined = false;
      break;
    }
    unsigned slot = piece.startSlot;
    const std::uint64_t head = std::min<std::uint64_t>(piece.headCount, job.symbols - total);
    for (unsigned j = 0; j < head; ++j) {
      M::Write(st, slot, piece.head[j], GroupOf<M>(job, total + j));
      slot = slot + 1 == M::kSlots ? 0 : slot + 1;
    }
    feed.InFrame(static_cast<std::size_t>(4 + total + head));
    piece.bodyStart = total + piece.headCount;
    std::uint64_t i = piece.bodyStart;
    const std::uint64_t end = std::min(job.symbols, piece.bodyStart + piece.bodyCount);
    for (std::uint32_t chunk = piece.firstChunk; i < end && chunk != kNoChunk;
         chunk = job.pool->links[chunk]) {
      const std::uint64_t n = std::min<std::uint64_t>(job.pool->chunkSymbols, end - i);
      feed.Apart(job.ChunkData(chunk), static_cast<std::size_t>(4 + i),
                 static_cast<std::size_t>(n));
      i += n;
    }
    total += piece.headCount + piece.bodyCount;
    if (!piece.reached && total < job.symbols) {
      joined = false;
      break;
    }
  }
  if (!joined) {
    job.gaveUp.store(true, std::memory_order_relaxed);
    return;
  }
  job.endsInside = EndsInside<M>(job, job.count, total);
  DecodePastTheWords<M>(job, st, total);
  feed.Finish();
  job.followed = true;
}

template <class M>
PieceDecodeResult Decode(Job& job, unsigned pieces, platform::ThreadPool& threads) {
  const Stream& s = job.stream;
  const std::uint64_t codeBits = 32 * std::uint64_t{s.fullWords} - 32;
  for (unsigned k = 0; k < pieces; ++k) job.pieces[k].guess = 32 + codeBits * k / pieces;
  threads.Run(&SearchTask<M>, &job, pieces, std::min(job.helpers, pieces - 1));

  // The pieces whose search merged, in order of their states.
  Piece* kept[kMaxPieces];
  unsigned count = 0;
  job.pieces[0].found = true;
  job.pieces[0].startPos = 32;
  job.pieces[0].startSlot = 0;
  for (unsigned k = 0; k < pieces; ++k) {
    Piece& piece = job.pieces[k];
    if (piece.found && (count == 0 || piece.startPos > kept[count - 1]->startPos)) {
      kept[count++] = &piece;
    }
  }
  if (count < 2) return PieceDecodeResult::kSerial;
  for (unsigned k = 0; k < count; ++k) {
    Piece& piece = *kept[k];
    piece.last = k + 1 == count;
    piece.stopPos = piece.last ? 32 * std::uint64_t{s.fullWords} : kept[k + 1]->startPos;
    piece.stopSlot = piece.last ? 0 : kept[k + 1]->startSlot;
  }
  // Packed to the front, so that the pool's indices are the pieces'.
  Piece ordered[kMaxPieces];
  for (unsigned k = 0; k < count; ++k) ordered[k] = *kept[k];
  for (unsigned k = 0; k < count; ++k) job.pieces[k] = ordered[k];
  job.count = count;
  const unsigned groups = (count + job.chains - 1) / job.chains;
  job.nextChunk.store(0, std::memory_order_relaxed);
  if constexpr (std::is_same_v<M, YuvModel<false>>) {
    if (job.median) {
      // One task more, that hands the blocks on behind the restore, when a worker can take it.
      job.handsOnBehind = job.blocks.done != nullptr && job.helpers > 0;
      const unsigned tasks = groups + (job.handsOnBehind ? 1 : 0);
      threads.Run(&FollowTask<M>, &job, tasks, std::min(job.helpers, tasks - 1));
      return job.followed ? PieceDecodeResult::kDecoded : PieceDecodeResult::kSerial;
    }
  }
  threads.Run(&DecodeTask<M>, &job, groups, std::min(job.helpers, groups - 1));

  // Joins, in order. Each piece's symbols are the real path's from its state on, as far as
  // it got; the frame needs them up to its last symbol.
  State st;
  M::First(s.data, job.out, st);
  std::uint64_t total = 0;
  unsigned used = 0;
  for (; used < count && total < job.symbols; ++used) {
    Piece& piece = job.pieces[used];
    if (total % M::kSlots != piece.startSlot) return PieceDecodeResult::kSerial;
    unsigned slot = piece.startSlot;
    for (unsigned j = 0; j < piece.headCount && total + j < job.symbols; ++j) {
      M::Write(st, slot, piece.head[j], GroupOf<M>(job, total + j));
      slot = slot + 1 == M::kSlots ? 0 : slot + 1;
    }
    piece.bodyStart = total + piece.headCount;
    std::memcpy(piece.bodyInit, st, sizeof st);
    Combine(st, piece.delta, piece.bodyCount > 0);
    total += piece.headCount + piece.bodyCount;
    if (!piece.reached && total < job.symbols) return PieceDecodeResult::kSerial;
  }
  // The raw first group and the symbols the joins wrote, before the bodies.
  job.Written(0, 4);
  for (unsigned k = 0; k < used; ++k) {
    const Piece& piece = job.pieces[k];
    const std::uint64_t headStart = piece.bodyStart - piece.headCount;
    job.Written(static_cast<std::size_t>(4 + headStart),
                 static_cast<std::size_t>(4 + std::min(piece.bodyStart, job.symbols)));
  }
  const unsigned writers = std::min(job.helpers, used - 1);
  // One thread writes the pieces in order: the gradient can follow them.
  job.follows = job.turnOver.gradient != nullptr && writers == 0;
  const PieceTurnOver& t = job.turnOver;
  if (t.gradient != nullptr && writers > 0) {
    // Side by side, each write task restores its part of the picture.
    job.partsInPicture = true;
    job.gradientStride = t.strideLines * (t.lineBytes / M::kOutBytes);
  }
  job.gradientInTasks = job.gradientStride != 0 && PlanGradientParts<M>(job, used);
  threads.Run(&WriteTask<M>, &job, used, writers);

  job.endsInside = EndsInside<M>(job, used, total);
  DecodePastTheWords<M>(job, st, total);
  if (job.partsInPicture) {
    CopyTheRest<M>(job, used);
    if (job.gradientInTasks) {
      const std::size_t last = job.partStart[used - 1];
      RestorePicturePixels<M>(job, used == 1 ? 0 : last - job.gradientStride, last,
                              job.partStart[used]);
    } else {
      RestoreGradientInPictureColumns(t.gradient, t.picture, t.lineBytes, t.lines,
                                      t.strideLines, 0, writers + 1, threads);
    }
    return PieceDecodeResult::kDecoded;
  }
  if (job.gradientStride != 0) {
    const std::size_t s = job.gradientStride, last = job.partStart[used - 1];
    if (!job.gradientInTasks && job.helpers > 0) {
      RestoreGradientInColumns(job.out, job.outEnd, s, job.helpers + 1, threads);
    } else if (!job.gradientInTasks || used == 1) {
      job.kernels->restoreGradient(job.out, job.outEnd, s);
    } else {
      job.kernels->restoreGradient(job.out + last - s, job.outEnd, s);
    }
    if (job.gradientInTasks && used > 1 && job.blocks.lagBytes != 0) {
      // The part before the last is read by it no more.
      const unsigned before = used - 2;
      if (job.partsDone[before].fetch_add(1, std::memory_order_acq_rel) == 1) {
        job.Restored(job.partStart[before], last);
      }
    }
    job.Restored(job.gradientInTasks ? last : 0, static_cast<std::size_t>(job.outEnd - job.out));
  }
  if (total < job.symbols) {
    job.Written(static_cast<std::size_t>(4 + total), static_cast<std::size_t>(4 + job.symbols));
  }
  if (job.turnOver.picture != nullptr) CopyTheRest<M>(job, used);
  if (t.gradient != nullptr) {
    // The lines the follower did not reach: all of them, in bands of columns, when the
    // pieces were written side by side.
    RestoreGradientInPictureColumns(t.gradient, t.picture, t.lineBytes, t.lines, t.strideLines,
                                    job.restoredLines, job.follows ? 1 : writers + 1, threads);
  }
  return PieceDecodeResult::kDecoded;
}

std::size_t OutBytesOf(PieceDecoding decoding) {
  return decoding == PieceDecoding::kRgb24 || decoding == PieceDecoding::kRgb24Decorr ? 3 : 4;
}

unsigned SlotsOf(PieceDecoding decoding) {
  switch (decoding) {
    case PieceDecoding::kRgb24:
    case PieceDecoding::kRgb24Decorr:
    case PieceDecoding::kRgb32:
    case PieceDecoding::kRgb32Decorr:
      return 3;
    default:
      return 4;
  }
}

struct ColumnJob {
  std::uint8_t* buffer;
  std::size_t n, stride;
  unsigned bands;
};

void RestoreColumns(void* context, unsigned band) {
  const auto& job = *static_cast<const ColumnJob*>(context);
  const std::size_t c0 = job.stride * band / job.bands, c1 = job.stride * (band + 1) / job.bands;
  for (std::size_t row = job.stride; row < job.n; row += job.stride) {
    std::uint8_t* line = job.buffer + row;
    const std::uint8_t* above = line - job.stride;
    const std::size_t end = std::min(c1, job.n - row);
    for (std::size_t c = c0; c < end; ++c) line[c] = static_cast<std::uint8_t>(line[c] + above[c]);
  }
}

template <class M>
std::uint64_t WalkGroups(const Stream& s, const DecodeTableSet& tables, std::uint64_t groups) {
  const std::uint64_t dataBits = 32 * std::uint64_t{s.fullWords};
  std::uint64_t pos = 32;
  for (std::uint64_t g = 1; g < groups; ++g) {
    for (unsigned slot = 0; slot < M::kSlots; ++slot) {
      (void)StepExact(s, tables, M::kChannel[slot], pos);
      if (pos > dataBits) return g;
    }
  }
  return groups;
}

PieceDecodeResult DecodeWith(PieceDecoding decoding, Job& job, unsigned pieces,
                             platform::ThreadPool& threads, std::size_t medianStride) {
  using K = PieceDecoding;
  switch (decoding) {
    case K::kYuy2Median:
      job.median = true;
      job.stride = medianStride;
      return Decode<YuvModel<false>>(job, pieces, threads);
    case K::kYuy2:
      return Decode<YuvModel<false>>(job, pieces, threads);
    case K::kYuy2Left:
      return Decode<YuvModel<true>>(job, pieces, threads);
    case K::kRgb24:
      return Decode<RgbModel<false, 3, false>>(job, pieces, threads);
    case K::kRgb24Decorr:
      return Decode<RgbModel<false, 3, true>>(job, pieces, threads);
    case K::kRgb32:
      return Decode<RgbModel<false, 4, false>>(job, pieces, threads);
    case K::kRgb32Decorr:
      return Decode<RgbModel<false, 4, true>>(job, pieces, threads);
    case K::kRgba:
      return Decode<RgbModel<true, 4, false>>(job, pieces, threads);
    case K::kRgbaDecorr:
      return Decode<RgbModel<true, 4, true>>(job, pieces, threads);
  }
  return PieceDecodeResult::kSerial;
}

}  // namespace

std::uint64_t GroupsInsideData(PieceDecoding decoding, const DecodeTableSet& tables,
                               const std::uint8_t* data, const std::uint8_t* dataEnd,
                               std::uint64_t groups) {
  if (data == nullptr || dataEnd <= data || groups == 0) return 0;
  const auto bytes = static_cast<std::size_t>(dataEnd - data);
  if (bytes < 4) return 0;
  const Stream s(data, bytes);
  using K = PieceDecoding;
  switch (decoding) {
    case K::kYuy2:
    case K::kYuy2Left:
    case K::kYuy2Median:
      return WalkGroups<YuvModel<false>>(s, tables, groups);
    case K::kRgb24:
    case K::kRgb32:
      return WalkGroups<RgbModel<false, 3, false>>(s, tables, groups);
    case K::kRgb24Decorr:
    case K::kRgb32Decorr:
      return WalkGroups<RgbModel<false, 3, true>>(s, tables, groups);
    case K::kRgba:
      return WalkGroups<RgbModel<true, 4, false>>(s, tables, groups);
    case K::kRgbaDecorr:
      return WalkGroups<RgbModel<true, 4, true>>(s, tables, groups);
  }
  return 0;
}

bool SymbolPool::Allocate(std::uint64_t outputBytes, unsigned threads) {
  Release();
  const unsigned pieces = PiecesFor(threads);
  const std::uint64_t share = outputBytes / (4 * std::uint64_t{pieces == 0 ? 1 : pieces});
  const std::uint64_t size =
      std::clamp<std::uint64_t>((share + 11) / 12 * 12, kMinChunkSymbols, kMaxChunkSymbols);
  const std::uint64_t chunkCount = outputBytes / size + 2 * std::uint64_t{pieces} + 2;
  if (chunkCount > UINT32_MAX || chunkCount > SIZE_MAX / size) return false;
  bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(chunkCount * size)]);
  links.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(chunkCount)]);
  if (bytes == nullptr || links == nullptr) {
    Release();
    return false;
  }
  chunks = static_cast<std::size_t>(chunkCount);
  chunkSymbols = static_cast<std::size_t>(size);
  return true;
}

void SymbolPool::Release() {
  bytes.reset();
  links.reset();
  chunks = 0;
  chunkSymbols = 0;
}

PieceDecodeResult DecodeInPieces(PieceDecoding decoding, const DecodeTableSet& tables,
                                 const DecodeKernelSet& kernels, const std::uint8_t* data,
                                 const std::uint8_t* dataEnd, std::uint8_t* out,
                                 std::uint8_t* outEnd, unsigned pieces, SymbolPool& pool,
                                 platform::ThreadPool& threads, std::size_t medianStride,
                                 bool* endsInside, const PieceTurnOver* turnOver,
                                 const PieceBlocks* blocks, std::size_t gradientStride) {
  if (data == nullptr || dataEnd <= data || out == nullptr || outEnd <= out ||
      pool.chunks == 0) {
    return PieceDecodeResult::kSerial;
  }
  const std::size_t outBytes = OutBytesOf(decoding);
  const std::uint64_t groups = static_cast<std::uint64_t>(outEnd - out) / outBytes;
  const auto bytes = static_cast<std::size_t>(dataEnd - data);
  if (groups < 2 || bytes < 4) return PieceDecodeResult::kSerial;
  // The pool holds the symbols of one frame of the size it was made for, and a little more.
  const std::uint64_t symbols = (groups - 1) * SlotsOf(decoding);
  if (symbols / pool.chunkSymbols + 2 > pool.chunks) return PieceDecodeResult::kSerial;

  Job job;
  job.stream = Stream(data, bytes);
  job.tables = &tables;
  job.kernels = &kernels;
  job.pool = &pool;
  job.symbols = symbols;
  job.out = out;
  job.outEnd = outEnd;
  // Only an RGB frame of whole lines is turned over.
  if (turnOver != nullptr) {
    if (turnOver->picture == nullptr || turnOver->lineBytes % outBytes != 0 ||
        decoding == PieceDecoding::kYuy2 || decoding == PieceDecoding::kYuy2Left ||
        decoding == PieceDecoding::kYuy2Median ||
        turnOver->lineBytes * turnOver->lines != static_cast<std::size_t>(outEnd - out)) {
      return PieceDecodeResult::kSerial;
    }
    job.turnOver = *turnOver;
  }
  // Only the YUY2 decodings hand on blocks of their frame.
  if (blocks != nullptr && blocks->done != nullptr) {
    // Blocks of a group or more, so that each holds a byte the decoders write.
    if (turnOver != nullptr || blocks->blockBytes < 4 || blocks->written == nullptr ||
        (decoding != PieceDecoding::kYuy2 && decoding != PieceDecoding::kYuy2Left &&
         decoding != PieceDecoding::kYuy2Median)) {
      return PieceDecodeResult::kSerial;
    }
    job.blocks = *blocks;
    const auto frameBytes = static_cast<std::size_t>(outEnd - out);
    const std::size_t count = (frameBytes + blocks->blockBytes - 1) / blocks->blockBytes;
    for (std::size_t b = 0; b < count; ++b) job.blocks.written[b].store(0, std::memory_order_relaxed);
  }
  // The gradient follows a left restore of the frame in its own layout.
  if (gradientStride != 0) {
    if (turnOver != nullptr ||
        decoding == PieceDecoding::kYuy2 || decoding == PieceDecoding::kYuy2Median) {
      return PieceDecodeResult::kSerial;
    }
    job.gradientStride = gradientStride;
  }
  job.searchEnd = job.stream.fullWords >= 2 ? 32 * std::uint64_t{job.stream.fullWords - 2} : 0;
  const std::uint64_t codeBits =
      job.stream.fullWords > 1 ? 32 * std::uint64_t{job.stream.fullWords - 1} : 0;
  const unsigned threadCount = pieces;  // comes in as the thread count
  pieces = static_cast<unsigned>(
      std::min<std::uint64_t>(PiecesFor(threadCount), codeBits / kMinPieceBits));
  if (threadCount < 1 || pieces < 2) return PieceDecodeResult::kSerial;
  job.chains = kChains;
  job.helpers = std::min(threadCount, (pieces + kChains - 1) / kChains) - 1;

  const PieceDecodeResult result = DecodeWith(decoding, job, pieces, threads, medianStride);
  if (result == PieceDecodeResult::kDecoded && endsInside != nullptr) *endsInside = job.endsInside;
  return result;
}


void RestoreGradientInColumns(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride,
                              unsigned threads, platform::ThreadPool& pool) {
  if (buffer == nullptr || end <= buffer || stride == 0) return;
  const auto n = static_cast<std::size_t>(end - buffer);
  // Bands of at least a cache line's worth of columns, so that neighbours share no line.
  const unsigned bands =
      static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, stride / 64)));
  ColumnJob job{buffer, n, stride, bands};
  pool.Run(&RestoreColumns, &job, bands, bands - 1);
}

namespace {

struct PictureColumnJob {
  RestoreInPictureKernel restore;
  std::uint8_t* picture;
  std::size_t lineBytes, lines, strideLines, from;
  unsigned bands;

  // Band edges on cache lines of the picture's lines, so that neighbours share none.
  std::size_t Edge(unsigned band) const {
    return band == bands ? lineBytes : lineBytes * band / bands / 64 * 64;
  }
};

void RestorePictureColumns(void* context, unsigned band) {
  const auto& job = *static_cast<const PictureColumnJob*>(context);
  job.restore(job.picture, job.lineBytes, job.lines, job.strideLines, job.from, job.lines,
              job.Edge(band), job.Edge(band + 1));
}

}  // namespace

void RestoreGradientInPictureColumns(RestoreInPictureKernel restore, std::uint8_t* picture,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, unsigned threads,
                                     platform::ThreadPool& pool) {
  if (picture == nullptr || lineBytes == 0 || from >= lines) return;
  const unsigned bands = static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(threads, lineBytes / 64)));
  PictureColumnJob job{restore, picture, lineBytes, lines, strideLines, from, bands};
  pool.Run(&RestorePictureColumns, &job, bands, bands - 1);
}

}  // namespace vintrels
