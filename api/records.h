// The caller's records: a record of any later version is read as far as this version knows
// it, an earlier one keeps the defaults of what it lacks (or, for what the library fills in,
// is filled as far as it goes).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "api/codec_layer.h"
#include "vintrels/vintrels.h"

namespace vintrels::api {

// The record of the first version: nothing smaller is a record. Inline, as an explicit
// specialization is not: each file that includes this would define it again.
template <class Record>
inline constexpr std::size_t kFirstRecordSize = sizeof(Record);
// 1.1 appended `tables`.
template <>
inline constexpr std::size_t kFirstRecordSize<vintrels_stream_info> =
    offsetof(vintrels_stream_info, tables);

// Fills the caller's record of `filled` as far as its struct_size reaches; false when that is
// no record of this kind. The caller's struct_size stays as it is.
template <class Record>
bool WriteRecord(const Record& filled, Record* given) {
  if (given->struct_size < kFirstRecordSize<Record>) return false;
  const std::size_t known = given->struct_size < sizeof(Record) ? given->struct_size
                                                                 : sizeof(Record);
  const std::size_t skip = sizeof given->struct_size;
  std::memcpy(reinterpret_cast<unsigned char*>(given) + skip,
              reinterpret_cast<const unsigned char*>(&filled) + skip, known - skip);
  return true;
}

// Copies the caller's record over `record` (which holds the defaults) as far as both reach:
// an older caller's shorter record keeps the defaults of what it lacks, and no byte past its
// struct_size is read. False when its size is no record of this kind.
template <class Record>
bool ReadRecord(const Record* given, Record& record) {
  if (given == nullptr) return true;
  if (given->struct_size < kFirstRecordSize<Record>) return false;
  const std::size_t known = given->struct_size < sizeof(Record) ? given->struct_size
                                                                 : sizeof(Record);
  std::memcpy(static_cast<void*>(&record), given, known);
  record.struct_size = sizeof(Record);
  return true;
}

// Handles are allocated through the codec's allocation gate, so that tests can make any
// allocation of a create fail.
template <class Handle>
Handle* NewHandle() {
  return MayAllocate() ? new (std::nothrow) Handle() : nullptr;
}

// Options the library's instances code with: never the settings file's, and no host
// behaviour (no field swap, no top-down rewriting, frames as coded).
inline CodecOptions LibraryOptions(int fieldThreshold, int threads) {
  CodecOptions options;
  options.fieldThreshold = fieldThreshold;
  options.enableRgba = true;
  options.rgbOutput = false;
  options.ignoreTopDown = false;
  options.swapFields = false;
  options.fullSizeBuffer = true;
  options.threads = threads;
  return options;
}

// Keeps the log switch away from the settings file; called before any handler can log.
inline void KeepLogQuiet() { DecideLogSwitch(false); }

// The library's error for a codec status.
inline int ErrorOf(StreamStatus status) {
  switch (status) {
    case StreamStatus::kOk: return VINTRELS_OK;
    case StreamStatus::kFrameSize: return VINTRELS_ERROR_FRAME_SIZE;
    case StreamStatus::kUnsupported: return VINTRELS_ERROR_UNSUPPORTED;
    case StreamStatus::kBadHeader: return VINTRELS_ERROR_BAD_HEADER;
    case StreamStatus::kOutOfMemory: return VINTRELS_ERROR_OUT_OF_MEMORY;
  }
  return VINTRELS_ERROR_INTERNAL;
}

}  // namespace vintrels::api
