#include "cli/files/tool_record.h"

#include <algorithm>

#include "cli/files/avi_format.h"
#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

constexpr std::size_t kEntryHeader = 8;
constexpr std::size_t kY4mFixedFields = 6;  // version, sampling, chroma lines, length

bool KnownSampling(std::uint8_t value) { return value <= 2; }
bool KnownChromaLines(std::uint8_t value) { return value <= 1; }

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
  if (record.fieldThreshold) out.bytes = FieldThresholdRecord(*record.fieldThreshold);
  if (record.y4m) {
    const std::string& text = record.y4m->parameters;
    const std::size_t length = std::min(text.size(), kMaxRecordedParameters);
    out.u32(kY4mRecordTag);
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
    if (size < kEntryHeader || size > streamData.size() - position) break;
    if (tag == kY4mRecordTag && !record.y4m) {
      record.y4m = ParseY4mEntry(entry + kEntryHeader, size - kEntryHeader);
    }
    position += size;
  }
  return record;
}

}  // namespace vintrels::cli
