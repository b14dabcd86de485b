// The AVI reader on arbitrary files: open, then read every frame it lists (up to a few), both
// refusing damage and recovering from it, and what the tool records beside the frames (its
// record, the video properties, the frame headers' chunk) as decode and info read them. The
// reader takes the input where libFuzzer holds it, a buffer of its exact size.
#include <cstdlib>
#include <vector>

#include "cli/commands/command_common.h"
#include "cli/commands/stream_record.h"
#include "cli/files/avi_reader.h"
#include "cli/files/tool_record.h"
#include "cli/files/video_properties.h"
#include "cli/files/y4m.h"

using namespace vintrels::cli;

namespace {

void ReadRecords(const AviFile& avi) {
  const ToolRecord record = ParseToolRecord(avi.info.streamData);
  if (record.y4m && record.y4m->parameters.size() > kMaxRecordedParameters) std::abort();
  VideoProperties properties;
  if (ParseVideoProperties(avi.info.properties, properties)) {
    if (properties.fields.size() > 2) std::abort();
    std::uint32_t n = 0, d = 0;
    (void)PixelAspectOf(properties, avi.info.width, avi.info.height, n, d);
    (void)FieldOrderOf(properties);
  }
  FrameParameterRuns runs;
  if (ParseFrameParameters(avi.toolChunk, runs)) {
    FrameParameterCursor cursor;
    for (int i = 0; i < 64; ++i) (void)NextFrameParameters(runs, cursor);
  }
  // The header decode would write, and its planes for a small frame.
  const int width = avi.info.width, height = avi.info.height < 0 ? -avi.info.height : avi.info.height;
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return;
  std::string note;
  const Y4mHeader header = DecodedY4mHeader(avi.info, width, height, avi.info.rate | 1,
                                            avi.info.scale | 1, note);
  (void)Y4mHeaderLine(header);
  (void)DescribeRecordedSource(avi.info, width, height);
  if (header.width != width || header.height != height) std::abort();
  std::vector<std::uint8_t> yuy2(2 * static_cast<std::size_t>(width) * height, 7);
  std::vector<std::uint8_t> planes(Y4mFrameBytes(header));
  Yuy2ToY4mPlanes(header, yuy2.data(), planes.data());
  Y4mPlanesToYuy2(header, planes.data(), yuy2.data());
}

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
    ReadRecords(strict);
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
  ReadRecords(avi);
  return 0;
}
