// The table texts a header of each method is proposed with: kept apart from the header's
// field readers, so that a program reading headers does not carry the texts.
#include "format/header.h"
#include "huffman/trained_tables.h"

namespace vintrels {

const TableText* BuiltInTables(bool yuvFamily, int method) {
  if (yuvFamily) {
    switch (method) {
      case METHOD_LEFT: return &yuy2LeftTables;
      case METHOD_GRADIENT: return &yuy2GradientTables;
      case METHOD_MEDIAN: return &yuy2MedianTables;
      default: return nullptr;
    }
  }
  switch (method) {
    case METHOD_LEFT: return &rgbLeftTables;
    case METHOD_LEFT_DECORR: return &rgbLeftDecorrTables;
    case METHOD_GRADIENT_DECORR: return &rgbGradientDecorrTables;
    default: return nullptr;
  }
}

const TableText* TrainedTables(bool yuvFamily, bool alpha, int method) {
  if (yuvFamily) {
    switch (method) {
      case METHOD_LEFT: return &trainedYuy2LeftTables;
      case METHOD_GRADIENT: return &trainedYuy2GradientTables;
      case METHOD_MEDIAN: return &trainedYuy2MedianTables;
      default: return nullptr;
    }
  }
  switch (method) {
    case METHOD_LEFT: return alpha ? &trainedRgbaLeftTables : &trainedRgbLeftTables;
    case METHOD_LEFT_DECORR:
      return alpha ? &trainedRgbaLeftDecorrTables : &trainedRgbLeftDecorrTables;
    case METHOD_GRADIENT_DECORR:
      return alpha ? &trainedRgbaGradientDecorrTables : &trainedRgbGradientDecorrTables;
    default: return nullptr;
  }
}

}  // namespace vintrels
