// The AVI reader on arbitrary files: open, then read every frame it lists (up to a few), both
// refusing damage and recovering from it. The reader takes the input where libFuzzer holds
// it, a buffer of its exact size.
#include <cstdlib>
#include <vector>

#include "cli/commands/command_common.h"
#include "cli/files/avi_reader.h"

using namespace vintrels::cli;

namespace {

void ReadFrames(AviFile& avi) {
  std::vector<std::uint8_t> frame;
  for (std::size_t i = 0; i < avi.frames.size() && i < 16; ++i) {
    if (ReadAviFrame(avi, i, frame).ok() && frame.size() != avi.frames[i].size) std::abort();
  }
  // An index past the end is refused, never read.
  if (ReadAviFrame(avi, avi.frames.size(), frame).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AviFile strict;
  const bool intact = OpenAviBytes(data, size, "input.avi", strict).ok();
  if (intact) {
    (void)IndexKindName(strict.indexKind);
    ReadFrames(strict);
  }
  AviFile avi;
  if (!OpenAviBytes(data, size, "input.avi", avi, AviDamage::Recover).ok()) {
    // What the strict reader takes, the recovering one takes too.
    if (intact) std::abort();
    return 0;
  }
  if (avi.damaged() && avi.damageOffset > size) std::abort();
  for (const AviFrameEntry& entry : avi.frames) {
    if (entry.offset > size || entry.size > size - entry.offset) std::abort();
  }
  (void)CheckFramesFit(avi).ok();
  if (avi.damaged()) (void)DescribeAviDamage(avi);
  ReadFrames(avi);
  return 0;
}
