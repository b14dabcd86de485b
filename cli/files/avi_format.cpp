/*
 * Converts between four-character codes and text, and packs and unpacks the 12-byte field
 * threshold record of 'strd'.
 */
#include "cli/files/avi_format.h"

#include "cli/files/byte_order.h"

namespace vintrels::cli {

// The first character is the lowest byte: 0x63643030 gives "00dc".
std::string FourccText(std::uint32_t id) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(id >> (8 * i));
    text += (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

std::uint32_t StreamChunkId(unsigned stream, char a, char b) {
  // Stream 12 with 'd' and 'c' gives "12dc"; the closing zero makes up the five characters Fourcc
  // takes.
  const char digits[5] = {static_cast<char>('0' + stream / 10 % 10),
                          static_cast<char>('0' + stream % 10), a, b, 0};
  return Fourcc(digits);
}

// Tag, record size, threshold: a reader can tell the record from other programs' data.
std::vector<std::uint8_t> FieldThresholdRecord(std::int32_t threshold) {
  ByteBuilder record;
  record.u32(kFieldRecordTag);
  record.u32(kFieldRecordBytes);
  record.u32(static_cast<std::uint32_t>(threshold));
  return record.bytes;
}

bool ReadFieldThresholdRecord(const std::vector<std::uint8_t>& streamData,
                              std::int32_t& threshold) {
  // Longer data passes, as only the first 12 bytes are read; `threshold` stays untouched on false.
  if (streamData.size() < kFieldRecordBytes) return false;
  if (Get32(streamData.data()) != kFieldRecordTag) return false;
  if (Get32(streamData.data() + 4) != kFieldRecordBytes) return false;
  threshold = static_cast<std::int32_t>(Get32(streamData.data() + 8));
  return true;
}

}  // namespace vintrels::cli
