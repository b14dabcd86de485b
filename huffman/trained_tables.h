// Fixed table texts trained on a broad mix of content, offered in place of the built-in ones:
// one set per method and stream kind (RGBA streams carry alpha in channel 2, so they have
// sets of their own). Same form as the built-in texts: three tables, then a zero byte.
#pragma once

#include "huffman/builtin_tables.h"

namespace vintrels {

extern const TableText trainedYuy2LeftTables;
extern const TableText trainedYuy2GradientTables;
extern const TableText trainedYuy2MedianTables;
extern const TableText trainedRgbLeftTables;
extern const TableText trainedRgbLeftDecorrTables;
extern const TableText trainedRgbGradientDecorrTables;
extern const TableText trainedRgbaLeftTables;
extern const TableText trainedRgbaLeftDecorrTables;
extern const TableText trainedRgbaGradientDecorrTables;

}  // namespace vintrels
