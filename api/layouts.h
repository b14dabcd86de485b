// The frame layouts of the library, each a row naming the codec's stream layout that reads
// and writes it: the codec converts, the library only names.
#pragma once

#include "api/codec_layer.h"

namespace vintrels::api {

struct Layout {
  int code;             // VINTRELS_LAYOUT_*
  StreamLayout stream;  // the codec's
};

// Null for a code that is no layout.
const Layout* FindLayout(int code);

}  // namespace vintrels::api
