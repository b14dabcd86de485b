// The reference decoder of symbol runs: one symbol at a time through the serial reader.
#include "decode/bit_reader.h"
#include "decode/decoders.h"

namespace vintrels {

SymbolRun DecodeSymbolRun(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                          const std::uint8_t* dataEnd, StreamPlace from, std::uint64_t stopBit,
                          std::uint8_t* out, std::size_t capacity) {
  SymbolRun run{from, 0};
  if (cycle < 0 || cycle >= kFastCycles) return run;
  const FastCycleShape& shape = kFastCycleShapes[cycle];
  if (from.phase >= static_cast<unsigned>(shape.phases)) return run;
  const BitReader reader(data, dataEnd);
  StreamPlace& at = run.end;
  while (at.bit < stopBit && run.symbols < capacity) {
    const int channel = shape.channels[at.phase];
    out[run.symbols++] = DecodeSymbolAt(reader, tables.decodeTables[channel],
                                        tables.decodeLengths[channel], at.bit);
    at.phase = at.phase + 1 == static_cast<unsigned>(shape.phases) ? 0 : at.phase + 1;
  }
  return run;
}

}  // namespace vintrels
