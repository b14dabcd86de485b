// The AVI reader on arbitrary files: open, then read every frame it lists (up to a few). The
// reader takes the input where libFuzzer holds it, a buffer of its exact size.
#include <cstdlib>
#include <vector>

#include "cli/files/avi_reader.h"

using namespace vintrels::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AviFile avi;
  if (!OpenAviBytes(data, size, "input.avi", avi).ok()) return 0;
  (void)IndexKindName(avi.indexKind);
  std::vector<std::uint8_t> frame;
  for (std::size_t i = 0; i < avi.frames.size() && i < 16; ++i) {
    if (ReadAviFrame(avi, i, frame).ok() && frame.size() != avi.frames[i].size) std::abort();
  }
  // An index past the end is refused, never read.
  if (ReadAviFrame(avi, avi.frames.size(), frame).ok()) std::abort();
  return 0;
}
