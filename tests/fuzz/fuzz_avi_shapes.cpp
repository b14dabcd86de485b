// The AVI reader on files built from the input as a program (tests/cli/support/avi_shapes.h):
// lists nested tens of thousands deep, standard indexes by the thousand, super indexes that
// name one index many times, entries that repeat, counts that lie, cuts and poked bytes, in
// files of up to a few megabytes from inputs of a few bytes. The oracles: no frame list
// longer than the file's bytes can hold (8 bytes of chunk header a frame) or, from an index,
// than the headers announce; no two frames in the same bytes; every frame inside the file;
// and the frames the builder wrote, exactly, whenever its damage left them readable.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cli/commands/command_common.h"
#include "cli/files/avi_reader.h"
#include "tests/cli/support/avi_shapes.h"

using namespace vintrels::cli;
using vintrels::cli::testing::AviShape;
using vintrels::cli::testing::BuildAviShape;

namespace {

// Large enough for 20,000 nested lists or 28,000 indexed frames, small enough to run fast.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 10;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFrameList(const AviFile& avi, std::size_t size) {
  Check(avi.frames.size() <= size / 8);
  const std::uint64_t announced = AnnouncedAviFrames(avi);
  if (avi.indexKind != AviIndexKind::Scanned && announced > 0) {
    Check(avi.frames.size() <= announced);
  }
  auto before = [](const AviFrameEntry& a, const AviFrameEntry& b) { return a.offset < b.offset; };
  std::vector<AviFrameEntry> copy;
  const std::vector<AviFrameEntry>* listed = &avi.frames;
  if (!std::is_sorted(avi.frames.begin(), avi.frames.end(), before)) {
    copy = avi.frames;
    std::sort(copy.begin(), copy.end(), before);
    listed = &copy;
  }
  const std::vector<AviFrameEntry>& sorted = *listed;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    Check(sorted[i].offset >= 8 && sorted[i].offset <= size &&
          sorted[i].size <= size - sorted[i].offset);
    if (i > 0) Check(sorted[i - 1].offset + sorted[i - 1].size + 8 <= sorted[i].offset);
  }
  if (avi.damaged()) {
    Check(avi.damageOffset <= size);
    (void)DescribeAviDamage(avi);
  }
}

// The first `count` frames of `avi` are the builder's first `count`: the same chunks.
void CheckFramesAre(const AviFile& avi, const AviShape& shape, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    Check(avi.frames[i].offset == shape.frames[i].offset && avi.frames[i].size == shape.frames[i].size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AviShape shape = BuildAviShape(data, size, kMaxFileBytes);
  // The file ends where its buffer does, so that a read past its end is an overrun. The
  // buffer is kept for the next input, as the pages of a new one cost more than the reading.
  static std::unique_ptr<std::uint8_t[]> buffer;
  static std::size_t capacity = 0;
  const std::size_t bytes = shape.file.size();
  if (bytes > capacity || buffer == nullptr) {
    capacity = std::max<std::size_t>(bytes, 1);
    buffer.reset(new std::uint8_t[capacity]);
  }
  std::uint8_t* const file = buffer.get() + (capacity - bytes);
  std::copy(shape.file.begin(), shape.file.end(), file);

  AviFile strict;
  const bool intact = OpenAviBytes(file, bytes, "shape.avi", strict).ok();
  if (intact) CheckFrameList(strict, bytes);
  AviFile avi;
  const bool recovered = OpenAviBytes(file, bytes, "shape.avi", avi, AviDamage::Recover).ok();
  if (intact) Check(recovered);
  if (recovered) CheckFrameList(avi, bytes);

  if (!shape.damaged()) {
    // A well-formed file, however deep or wide: both readers find its frames, undamaged.
    Check(intact && !avi.damaged());
    Check(strict.frames.size() == shape.frames.size());
    Check(avi.frames.size() == shape.frames.size());
    CheckFramesAre(strict, shape, shape.frames.size());
  } else if (!shape.cut && !shape.otherDamage) {
    // Only the index or the counts lie: the recovering reader finds every frame all the same
    // (by walking the lists when it cannot trust the index); the strict one those or none.
    Check(recovered);
    Check(avi.frames.size() == shape.frames.size());
    CheckFramesAre(avi, shape, shape.frames.size());
    if (intact) {
      Check(strict.frames.size() == shape.frames.size());
      CheckFramesAre(strict, shape, shape.frames.size());
    }
  } else if (!shape.otherDamage && recovered) {
    // Cut short: the frames before the cut, in order.
    Check(avi.frames.size() <= shape.frames.size());
    CheckFramesAre(avi, shape, avi.frames.size());
  }
  // Reading a few frames checks their chunks against the index; one past the end is refused.
  std::vector<std::uint8_t> frame;
  if (intact) {
    for (std::size_t i = 0; i < strict.frames.size() && i < 16; ++i) {
      const bool read = ReadAviFrame(strict, i, frame).ok();
      Check(read || shape.damaged());
      if (read) Check(frame.size() == strict.frames[i].size);
    }
  }
  if (recovered) {
    for (std::size_t i = 0; i < avi.frames.size() && i < 16; ++i) (void)ReadAviFrame(avi, i, frame);
    Check(!ReadAviFrame(avi, avi.frames.size(), frame).ok());
  }
  return 0;
}
