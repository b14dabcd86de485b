/*
 * Packs facts about a stream's source into byte records and reads them back. A tool record starts
 * with the field threshold entry; the entries after it carry a tag and a size, so the parser can
 * step over tags it does not know. Frame parameters are kept separately as runs of equal text,
 * collected frame by frame, written as one chunk, and after parsing handed out again one frame at
 * a time through a cursor.
 */
#include "cli/files/tool_record.h"

#include <algorithm>

#include "cli/files/avi_format.h"
#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

// Tag and size, 4 bytes each. The size stored in an entry includes these 8 bytes.
constexpr std::size_t kEntryHeader = 8;
constexpr std::size_t kY4mFixedFields = 6;  // version, sampling, chroma lines, length

bool KnownSampling(std::uint8_t value) { return value <= 2; }
bool KnownChromaLines(std::uint8_t value) { return value <= 1; }

// `size` counts the content after the entry header. Only version 0 is refused, so a higher version
// must keep these fields in place; bytes after the text are ignored.
std::optional<Y4mSourceRecord> ParseY4mEntry(const std::uint8_t* fields, std::size_t size) {
  if (size < kY4mFixedFields) return std::nullopt;
  const std::uint16_t version = Get16(fields);
  const std::uint8_t sampling = fields[2];
  const std::uint8_t lines = fields[3];
  const std::size_t length = Get16(fields + 4);
  if (version < 1 || !KnownSampling(sampling) || !KnownChromaLines(lines)) return std::nullopt;
  if (length > kMaxRecordedParameters || length > size - kY4mFixedFields) return std::nullopt;
  Y4mSourceRecord record;
  record.sampling = static_cast<Y4mSampling>(sampling);
  record.chromaLines = static_cast<ChromaLines>(lines);
  record.parameters.assign(reinterpret_cast<const char*>(fields + kY4mFixedFields), length);
  return record;
}

}  // namespace

std::vector<std::uint8_t> BuildToolRecord(const ToolRecord& record) {
  ByteBuilder out;
  // This replaces the bytes of `out`, so it has to come before anything is appended.
  // ParseToolRecord also expects this entry first.
  if (record.fieldThreshold) out.bytes = FieldThresholdRecord(*record.fieldThreshold);
  if (record.y4m) {
    const std::string& text = record.y4m->parameters;
    // Cut to the length ParseY4mEntry accepts, as it would refuse the whole entry otherwise.
    const std::size_t length = std::min(text.size(), kMaxRecordedParameters);
    out.u32(kY4mRecordTag);
    // Ten characters of text give 8 + 6 + 10 = 24.
    out.u32(static_cast<std::uint32_t>(kEntryHeader + kY4mFixedFields + length));
    out.u16(kY4mRecordVersion);
    out.u8(static_cast<std::uint8_t>(record.y4m->sampling));
    out.u8(static_cast<std::uint8_t>(record.y4m->chromaLines));
    out.u16(static_cast<std::uint32_t>(length));
    out.append(reinterpret_cast<const std::uint8_t*>(text.data()), length);
  }
  return out.bytes;
}

ToolRecord ParseToolRecord(const std::vector<std::uint8_t>& streamData) {
  ToolRecord record;
  std::int32_t threshold = 0;
  // The threshold entry stands first, or the data is not ours.
  if (!ReadFieldThresholdRecord(streamData, threshold)) return record;
  record.fieldThreshold = threshold;
  std::size_t position = kFieldRecordBytes;
  while (streamData.size() - position >= kEntryHeader) {
    const std::uint8_t* entry = streamData.data() + position;
    const std::uint32_t tag = Get32(entry);
    const std::uint32_t size = Get32(entry + 4);
    // A size of 0 would repeat the same entry for ever, and one past the end would lead outside
    // the data. Both end the parse and keep what was read before.
    if (size < kEntryHeader || size > streamData.size() - position) break;
    // The first readable entry wins; an unreadable one leaves y4m empty for a later one to fill.
    if (tag == kY4mRecordTag && !record.y4m) {
      record.y4m = ParseY4mEntry(entry + kEntryHeader, size - kEntryHeader);
    }
    position += size;
  }
  return record;
}

namespace {

constexpr std::size_t kRunsHeader = 12;  // version, zero, frames, runs
constexpr std::size_t kRunHeader = 6;    // frames, text length

}  // namespace

// Call it once for each frame, in order, also when the text is empty. The frames "a", "a", "b"
// become a run of 2 and a run of 1.
void AddFrameParameters(FrameParameterRuns& runs, const std::string& parameters) {
  ++runs.frames;
  if (!parameters.empty()) runs.any = true;
  if (!runs.complete) return;
  // A run's count is stored in 32 bits, so a full run is followed by a new one with the same text.
  if (!runs.runs.empty() && runs.runs.back().parameters == parameters &&
      runs.runs.back().frames < 0xFFFFFFFFu) {
    ++runs.runs.back().frames;
    return;
  }
  // `bytes` tracks the size of the finished chunk: a first run with 3 characters makes it 12 + 6 +
  // 3 = 21.
  if (runs.bytes == 0) runs.bytes = kRunsHeader;
  const std::size_t cost = kRunHeader + parameters.size();
  if (parameters.size() > kMaxRecordedParameters || runs.bytes + cost > kMaxFrameParameterBytes) {
    // All runs are dropped, since a partial list would no longer cover every frame. Later calls
    // only update `frames` and `any`.
    runs.complete = false;
    runs.runs.clear();
    return;
  }
  runs.runs.push_back({1, parameters});
  runs.bytes += cost;
}

std::vector<std::uint8_t> BuildFrameParameters(const FrameParameterRuns& runs) {
  // Empty means there is no chunk to store.
  if (!runs.any || !runs.complete || runs.frames > 0xFFFFFFFFu) return {};
  ByteBuilder out;
  out.u16(1);
  out.u16(0);
  out.u32(static_cast<std::uint32_t>(runs.frames));
  out.u32(static_cast<std::uint32_t>(runs.runs.size()));
  for (const FrameParameterRuns::Run& run : runs.runs) {
    out.u32(run.frames);
    out.u16(static_cast<std::uint32_t>(run.parameters.size()));
    out.append(reinterpret_cast<const std::uint8_t*>(run.parameters.data()), run.parameters.size());
  }
  return out.bytes;
}

// `runs` is reset first and filled only after the last check, so a false result leaves it empty.
bool ParseFrameParameters(const std::vector<std::uint8_t>& chunk, FrameParameterRuns& runs) {
  runs = FrameParameterRuns();
  if (chunk.size() < kRunsHeader || Get16(chunk.data()) != 1) return false;
  const std::uint32_t frames = Get32(chunk.data() + 4);
  const std::uint32_t count = Get32(chunk.data() + 8);
  // Every run takes at least its header: a count the chunk cannot hold is damage.
  if (count > (chunk.size() - kRunsHeader) / kRunHeader) return false;
  FrameParameterRuns parsed;
  std::size_t position = kRunsHeader;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (chunk.size() - position < kRunHeader) return false;
    const std::uint32_t runFrames = Get32(chunk.data() + position);
    const std::size_t length = Get16(chunk.data() + position + 4);
    position += kRunHeader;
    if (length > chunk.size() - position) return false;
    FrameParameterRuns::Run run;
    run.frames = runFrames;
    run.parameters.assign(reinterpret_cast<const char*>(chunk.data() + position), length);
    position += length;
    total += runFrames;
    if (!run.parameters.empty()) parsed.any = true;
    parsed.runs.push_back(std::move(run));
  }
  // The sum has 64 bits, so large run lengths cannot wrap round to a matching total.
  if (total != frames) return false;
  parsed.frames = frames;
  parsed.bytes = position;
  runs = std::move(parsed);
  return true;
}

// The reference points into `runs` or to a static empty string, which is also the answer past the
// last frame.
const std::string& NextFrameParameters(const FrameParameterRuns& runs,
                                       FrameParameterCursor& cursor) {
  static const std::string none;
  // A loop and not a single test, because a parsed chunk may hold runs of 0 frames.
  while (cursor.run < runs.runs.size() && cursor.used >= runs.runs[cursor.run].frames) {
    ++cursor.run;
    cursor.used = 0;
  }
  if (cursor.run >= runs.runs.size()) return none;
  ++cursor.used;
  return runs.runs[cursor.run].parameters;
}

}  // namespace vintrels::cli
