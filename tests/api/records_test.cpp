// The caller's records across versions: an older, shorter record is read as far as it goes,
// and never past its struct_size; a later, longer one as far as this version knows it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "api/records.h"
#include "tests/api/api_support.h"

namespace {

// A record whose second version appended `added`.
struct GrownRecord {
  std::size_t struct_size;
  int first;
  int added;
};

}  // namespace

template <>
inline constexpr std::size_t vintrels::api::kFirstRecordSize<GrownRecord> =
    offsetof(GrownRecord, added);

namespace vintrels {
namespace {

using testing::ExactBuffer;

TEST(ReadRecordTest, AnOlderShorterRecordKeepsTheDefaultsOfWhatItLacks) {
  // The older caller's record ends where its version ended: nothing of it lies beyond.
  const std::size_t older = offsetof(GrownRecord, added);
  ExactBuffer bytes(older);
  const GrownRecord values{older, 7, 0};
  std::memcpy(bytes.data(), &values, older);
  GrownRecord record{sizeof(GrownRecord), 1, 99};  // the defaults
  ASSERT_TRUE(api::ReadRecord(reinterpret_cast<const GrownRecord*>(bytes.data()), record));
  EXPECT_EQ(record.first, 7);
  EXPECT_EQ(record.added, 99);
  EXPECT_EQ(record.struct_size, sizeof(GrownRecord));
}

TEST(ReadRecordTest, SizesBelowTheFirstVersionAndLaterRecords) {
  GrownRecord record{sizeof(GrownRecord), 1, 99};
  const GrownRecord tooSmall{offsetof(GrownRecord, added) - 1, 5, 5};
  EXPECT_FALSE(api::ReadRecord(&tooSmall, record));
  EXPECT_TRUE(api::ReadRecord<GrownRecord>(nullptr, record));
  EXPECT_EQ(record.first, 1);

  struct Later {
    GrownRecord known;
    int appended;
  } later{{sizeof(Later), 3, 4}, 5};
  ASSERT_TRUE(api::ReadRecord(&later.known, record));
  EXPECT_EQ(record.first, 3);
  EXPECT_EQ(record.added, 4);
  EXPECT_EQ(record.struct_size, sizeof(GrownRecord));
}

}  // namespace
}  // namespace vintrels
