// The table texts the codec writes into the headers it proposes, and the two legacy tables
// that headers without a table text are decoded with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

// Three run-length coded tables back to back, then a zero byte (counted in `size`).
struct TableText {
  const std::uint8_t* bytes;
  std::size_t size;  // including the terminating zero
  std::size_t length() const { return size - 1; }
};

extern const TableText yuy2LeftTables;
extern const TableText yuy2GradientTables;
extern const TableText yuy2MedianTables;
extern const TableText rgbLeftTables;
extern const TableText rgbLeftDecorrTables;
extern const TableText rgbGradientDecorrTables;

struct LegacyTable {
  const std::uint8_t* lengthText;
  std::size_t lengthTextSize;
  const std::uint8_t* codeList;  // 256 right-aligned codes
};

extern const LegacyTable legacyLumaTable;
extern const LegacyTable legacyChromaTable;

}  // namespace vintrels
