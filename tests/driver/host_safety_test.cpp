// Faults that would land inside a host's process: the codec writing more than the size it
// answered, headers whose bit count does not match what their bitmap holds, and header bytes
// left as the host's buffer held them.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/driver_host.h"

namespace vintrels::testing {
namespace {

class HostSafetyTest : public DriverTest {};

// A host that asks the size, then compresses into a buffer of exactly that size, while the
// settings change in between (the configuration dialog, another program).
TEST_F(HostSafetyTest, FramesNeverPassTheSizeTheInstanceAnswered) {
  const struct {
    const char* before;
    const char* after;
  } kCases[] = {
      {"[debug]\nfull_size_buffer=0\n", "[debug]\nfull_size_buffer=1\n"},
      {"[debug]\nfull_size_buffer=1\n", "[debug]\nfull_size_buffer=0\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before);
    HeaderBlock input = RawHeader(KIND_RGB32, 64, 64);
    Settings(std::string(c.before) + "[general]\nenable_rgba=1\n");
    Codec codec;
    const LRESULT formatSize = codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()));
    ASSERT_GT(formatSize, 0);
    HeaderBlock format(static_cast<std::size_t>(formatSize));
    ASSERT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(format.get())), ICERR_OK);
    const LRESULT answered =
        codec.Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(format.get()));
    ASSERT_GT(answered, 0);
    Settings(std::string(c.after) + "[general]\nenable_rgba=1\n");
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(format.get())), ICERR_OK);

    // Noise needs more than 40 bits per pixel: with the small answer it must be refused, not
    // written past the host's buffer.
    const auto frame = MakeFrame(FrameBytes(KIND_RGB32, 64, 64), 3, Pattern::kNoise);
    GuardedBuffer out(static_cast<std::size_t>(answered));
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS record = {};
    record.lpbiInput = input.get();
    record.lpInput = const_cast<std::uint8_t*>(frame.data());
    record.lpbiOutput = format.get();
    record.lpOutput = out.data();
    record.lpckid = &ckid;
    record.lpdwFlags = &flags;
    const LRESULT result = codec.Send(ICM_COMPRESS, P(&record), sizeof record);
    EXPECT_TRUE(out.GuardIntact());
    if (result == ICERR_OK) {
      EXPECT_LE(format->biSizeImage, static_cast<DWORD>(answered));
    } else {
      EXPECT_EQ(result, ICERR_BADFORMAT);
    }
    codec.Send(ICM_COMPRESS_END);
  }
}

// The header a stream's size question announced is the header it writes, and a frame size
// answered for one input stands while others are asked about, until the stream ends.
TEST_F(HostSafetyTest, AStreamsAnswersKeepTheOptionsOfItsFirstQuestion) {
  Settings("[general]\nyuy2method=0\n[debug]\nfull_size_buffer=0\n");
  HeaderBlock input = RawHeader(KIND_YUY2, 64, 64);
  Codec codec;
  const LRESULT headerSize = codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()));
  const LRESULT frameSize = codec.Send(ICM_COMPRESS_GET_SIZE, P(input.get()));
  ASSERT_GT(headerSize, 0);
  ASSERT_GT(frameSize, 0);
  // Other inputs, more than the instance keeps one by one.
  for (LONG width = 2; width <= 40; width += 2) {
    HeaderBlock other = RawHeader(KIND_YUY2, width, 2);
    EXPECT_GT(codec.Send(ICM_COMPRESS_GET_SIZE, P(other.get())), 0);
  }
  // Median tables are longer than left ones, and the full-size bound is larger.
  Settings("[general]\nyuy2method=2\n[debug]\nfull_size_buffer=1\n");
  HeaderBlock format(static_cast<std::size_t>(headerSize));
  ASSERT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(format.get())), ICERR_OK);
  EXPECT_TRUE(format.GuardIntact());
  EXPECT_EQ(format->biSize, static_cast<DWORD>(headerSize));
  EXPECT_EQ(format.bytes()[kMethodByte], METHOD_LEFT);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(format.get())), frameSize);
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(format.get())), ICERR_OK);

  const auto frame = MakeFrame(FrameBytes(KIND_YUY2, 64, 64), 5, Pattern::kNoise);
  GuardedBuffer out(static_cast<std::size_t>(frameSize));
  DWORD flags = 0;
  ICCOMPRESS record = {};
  record.lpbiInput = input.get();
  record.lpInput = const_cast<std::uint8_t*>(frame.data());
  record.lpbiOutput = format.get();
  record.lpOutput = out.data();
  record.lpdwFlags = &flags;
  const LRESULT result = codec.Send(ICM_COMPRESS, P(&record), sizeof record);
  EXPECT_TRUE(result == ICERR_OK || result == ICERR_BADFORMAT) << result;
  EXPECT_TRUE(out.GuardIntact());

  // The next stream reads the settings file again.
  codec.Send(ICM_COMPRESS_END);
  EXPECT_GT(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), headerSize);
  // So do the questions after the configuration dialog, which may have changed them.
  Settings("[general]\nyuy2method=0\n");
  EXPECT_GT(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), headerSize);
  EXPECT_EQ(codec.Send(ICM_CONFIGURE, 0), ICERR_OK);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), headerSize);
}

// Without an instance there is no stream to keep the options in: the header written for an
// input is still the size last answered for it.
TEST_F(HostSafetyTest, HeaderQuestionsWithoutAnInstanceWriteTheSizeAnswered) {
  const char* kChanges[][2] = {
      {"[general]\nyuy2method=0\n", "[general]\nyuy2method=2\n"},
      {"[general]\nyuy2method=0\n", "[general]\nyuy2method=0\ntables=trained\n"},
      {"[general]\ntables=trained\n", "[general]\nyuy2method=2\n"},
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change[1]);
    Settings(change[0]);
    HeaderBlock input = RawHeader(KIND_YUY2, 8, 4);
    const LRESULT size = Send(ICM_COMPRESS_GET_FORMAT, P(input.get()));
    ASSERT_GT(size, 0);
    Settings(change[1]);
    HeaderBlock header(static_cast<std::size_t>(size));
    ASSERT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(header.get())), ICERR_OK);
    EXPECT_TRUE(header.GuardIntact());
    EXPECT_EQ(header->biSize, static_cast<DWORD>(size));
  }
}

TEST_F(HostSafetyTest, RawHeadersMustStateTheirKindsBitCount) {
  const struct {
    DWORD compression;
    WORD bitCount;
  } kWrong[] = {
      {FOURCC_YUY2, 8}, {FOURCC_YUY2, 24}, {FOURCC_YUY2, 0},
      {FOURCC_UYVY, 8}, {FOURCC_UYVY, 32},
  };
  for (const auto& wrong : kWrong) {
    SCOPED_TRACE(::testing::Message() << std::hex << wrong.compression << " " << std::dec
                                    << wrong.bitCount);
    HeaderBlock raw = RawHeader(wrong.compression, wrong.bitCount, 16, 4);
    HeaderBlock right = RawHeader(wrong.compression, 16, 16, 4);
    HeaderBlock coded = Propose(right.get());
    HeaderBlock rgb = RawHeader(KIND_RGB24, 16, 4);

    // As compression input.
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(raw.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(raw.get()), P(coded.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(raw.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(raw.get())), ICERR_BADFORMAT);
    Codec codec;
    EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(raw.get()), P(coded.get())), ICERR_BADFORMAT);
    // As raw decompression input and as decompression output.
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(raw.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(raw.get()), P(rgb.get())), ICERR_BADFORMAT);
    HeaderBlock proposal;
    EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(raw.get()), P(proposal.get())),
              ICERR_BADFORMAT);
    if (wrong.compression == FOURCC_YUY2) {
      EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(coded.get()), P(raw.get())), ICERR_BADFORMAT);
      EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(coded.get()), P(raw.get())),
                ICERR_BADFORMAT);
    }
  }
}

// A frame whose header changes its bit count after the stream began is refused too, before
// anything is read or written.
TEST_F(HostSafetyTest, FramesWithAnotherBitCountThanTheBegunOnesAreRefused) {
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  HeaderBlock coded = Propose(input.get());
  HeaderBlock yuy2Out = RawHeader(KIND_YUY2, 16, 4);
  Codec codec;
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(coded.get())), ICERR_OK);
  input->biBitCount = 8;
  const auto frame = MakeFrame(16 * 4, 1);  // what an 8-bit bitmap of this size holds
  GuardedBuffer out(static_cast<std::size_t>(coded->biSizeImage));
  DWORD flags = 0;
  ICCOMPRESS c = {};
  c.lpbiInput = input.get();
  c.lpInput = const_cast<std::uint8_t*>(frame.data());
  c.lpbiOutput = coded.get();
  c.lpOutput = out.data();
  c.lpdwFlags = &flags;
  EXPECT_EQ(codec.Send(ICM_COMPRESS, P(&c), sizeof c), ICERR_BADFORMAT);

  ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(coded.get()), P(yuy2Out.get())), ICERR_OK);
  yuy2Out->biBitCount = 8;
  coded->biSizeImage = 64;
  std::vector<std::uint8_t> data(64, 0x55);
  GuardedBuffer small(16 * 4);
  ICDECOMPRESS d = {0, coded.get(), data.data(), yuy2Out.get(), small.data(), 0};
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&d), sizeof d), ICERR_BADFORMAT);
  EXPECT_TRUE(small.GuardIntact());
}

// Hosts store the proposed header as it stands, filler included.
TEST_F(HostSafetyTest, ProposedHeadersDoNotCarryTheHostsBufferBytes) {
  const struct {
    FormatKind kind;
    const char* settings;
  } kCases[] = {
      {KIND_RGB24, ""},
      {KIND_RGB24, "[general]\nrgbmethod=64\n"},
      {KIND_RGB24, "[general]\nrgbmethod=0\n"},
      {KIND_YUY2, "[general]\nyuy2method=1\n"},
      {KIND_YUY2, ""},
      {KIND_RGB32, "[general]\nenable_rgba=1\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    HeaderBlock input = RawHeader(c.kind, 32, 8);
    const LRESULT size = Send(ICM_COMPRESS_GET_FORMAT, P(input.get()));
    ASSERT_GT(size, 0);
    HeaderBlock zeroed(static_cast<std::size_t>(size));
    HeaderBlock dirty(static_cast<std::size_t>(size));
    std::memset(dirty.bytes(), 0xFF, static_cast<std::size_t>(size));
    ASSERT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(zeroed.get())), ICERR_OK);
    ASSERT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(dirty.get())), ICERR_OK);
    EXPECT_EQ(std::memcmp(zeroed.bytes(), dirty.bytes(), static_cast<std::size_t>(size)), 0);
    EXPECT_TRUE(dirty.GuardIntact());
  }
}

}  // namespace
}  // namespace vintrels::testing
