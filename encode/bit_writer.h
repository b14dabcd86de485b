// The bit writer shared by the encoder kernels: codes are packed from the most significant bit
// of each 32-bit word down, and every word is stored least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman/code_tables.h"

namespace vintrels {

// Byte by byte, so the stream is the same on any host; compilers fold this into one store.
inline void StoreWordLe(std::uint8_t* at, std::uint32_t word) {
  at[0] = static_cast<std::uint8_t>(word);
  at[1] = static_cast<std::uint8_t>(word >> 8);
  at[2] = static_cast<std::uint8_t>(word >> 16);
  at[3] = static_cast<std::uint8_t>(word >> 24);
}

// The one rule that packs codes into the stream's words, for every writer that keeps its
// pending bits in a 32-bit accumulator; `Writer` stores each word that fills up, in
// StoreWord.
template <class Writer>
struct CodePacker {
  std::uint32_t accumulator = 0;  // the low `pending` bits are not yet stored
  unsigned pending = 0;           // 0..31

  // Appends the code of `symbol`: the pending bits followed by the top `length` bits of the
  // left-aligned code. Table lengths are 5-bit values (0..31), so the shifts stay in range;
  // a length of 0 appends nothing.
  void Put(const EncodeTable& table, std::uint8_t symbol) {
    const unsigned length = table.lengths[symbol];
    const std::uint64_t wide =
        ((static_cast<std::uint64_t>(accumulator) << 32) | table.codes[symbol]) >> (32 - length);
    pending += length;
    if (pending >= 32) {
      pending -= 32;
      static_cast<Writer*>(this)->StoreWord(static_cast<std::uint32_t>(wide >> pending));
    }
    accumulator = static_cast<std::uint32_t>(wide);
  }
};

struct BitWriter : CodePacker<BitWriter> {
  std::uint8_t* start = nullptr;
  std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  // Set by the first word that would not fit. Later words fail the same check (`next` no
  // longer moves), so the kernels test this once, at the end, rather than once per symbol.
  bool overflow = false;

  BitWriter(std::uint8_t* out, const std::uint8_t* outEnd) : start(out), next(out), end(outEnd) {}

  // The bits written so far, the pending ones included; exact while nothing overflowed.
  std::uint64_t Bits() const { return 8 * static_cast<std::uint64_t>(next - start) + pending; }

  void StoreWord(std::uint32_t word) {
    if (end - next < 4) {
      overflow = true;
      return;
    }
    StoreWordLe(next, word);
    next += 4;
  }

  // Stores the last partial word, pending bits at its top and zeros below. Returns one past
  // the last word written, or nullptr when some word did not fit.
  std::uint8_t* Finish() {
    if (pending != 0) StoreWord(accumulator << (32 - pending));
    pending = 0;
    return overflow ? nullptr : next;
  }
};

}  // namespace vintrels
