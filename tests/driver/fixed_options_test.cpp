// Options an embedding program fixes for its own instances: they take the place of the
// settings file for that instance's answers and streams, and for nothing else.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_instance.h"
#include "format/header.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

class FixedOptionsTest : public DriverTest {};

// The id that DRV_OPEN returns is the address of the instance, which lets an embedding program
// reach it through a cast.
CodecInstance* InstanceOf(const Codec& codec) {
  return reinterpret_cast<CodecInstance*>(codec.id());
}

// Works like Propose in driver_host.h but asks through the instance, because options fixed on it
// do not show in a question sent with id 0.
HeaderBlock ProposeWith(const Codec& codec, const BITMAPINFOHEADER* input) {
  const LRESULT size = codec.Send(ICM_COMPRESS_GET_FORMAT, P(input));
  HeaderBlock proposal(size > 0 ? static_cast<std::size_t>(size) : sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, P(input), P(proposal.get())), ICERR_OK);
  return proposal;
}

TEST_F(FixedOptionsTest, AnInstanceAnswersWithItsOptionsAndOthersWithTheFile) {
  // Each value here differs from the default that the fixed instance uses, so the checks below can
  // tell which source answered.
  Settings("[general]\nyuy2method=1\nfield_threshold=2\n[debug]\nfull_size_buffer=0\nlog=1\n"
           "rgboutput=1\n");
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  Codec plain;
  Codec fixed;
  CodecOptions options;
  // Only the method is set. The other fields keep their defaults, and those defaults also replace
  // the file.
  options.yuy2Method = METHOD_LEFT;
  ASSERT_TRUE(FixOptions(InstanceOf(fixed), options));
  EXPECT_FALSE(FixOptions(nullptr, options));

  EXPECT_EQ(ProposeWith(plain, input.get()).bytes()[kMethodByte], METHOD_GRADIENT);
  HeaderBlock stream = ProposeWith(fixed, input.get());
  EXPECT_EQ(stream.bytes()[kMethodByte], METHOD_LEFT);
  EXPECT_GT(fixed.Send(ICM_COMPRESS_GET_SIZE, P(input.get())),
            plain.Send(ICM_COMPRESS_GET_SIZE, P(input.get())));

  // Drops earlier lines so that the search sees only what this begin logs. The file's threshold of
  // 2 would have enabled fields for 4 lines.
  logged.clear();
  ASSERT_EQ(fixed.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  EXPECT_NE(logged.find("field threshold = 288 lines, field processing disabled"),
            std::string::npos)
      << logged;

  HeaderBlock decoded;
  ASSERT_EQ(fixed.Send(ICM_DECOMPRESS_GET_FORMAT, P(stream.get()), P(decoded.get())), ICERR_OK);
  EXPECT_EQ(decoded->biCompression, FOURCC_YUY2);
  // The same stream header gets another answer here, because this instance still follows
  // rgboutput=1 from the file.
  ASSERT_EQ(plain.Send(ICM_DECOMPRESS_GET_FORMAT, P(stream.get()), P(decoded.get())), ICERR_OK);
  EXPECT_EQ(decoded->biCompression, BI_RGB);
}

// The fixed options decide even where the file would refuse: RGBA and top-down output.
TEST_F(FixedOptionsTest, PairChecksFollowTheFixedOptions) {
  Settings("[general]\nenable_rgba=0\n[debug]\nignore_topdown=0\n");
  HeaderBlock rgba = RawHeader(KIND_RGB32, 8, 2);
  Codec codec;
  EXPECT_EQ(codec.Send(ICM_COMPRESS_QUERY, P(rgba.get())), ICERR_BADFORMAT);
  CodecOptions options;
  options.enableRgba = true;
  options.ignoreTopDown = true;
  // The instance has already answered once from the file, and the fixed options still take effect
  // from the next message on.
  ASSERT_TRUE(FixOptions(InstanceOf(codec), options));
  EXPECT_EQ(codec.Send(ICM_COMPRESS_QUERY, P(rgba.get())), ICERR_OK);

  HeaderBlock stream = ProposeWith(codec, rgba.get());
  HeaderBlock topDown = RawHeader(KIND_RGB32, 8, -2);
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(topDown.get())), ICERR_OK);
  // The query itself rewrites the caller's header, turning the height of -2 into 2.
  EXPECT_EQ(topDown->biHeight, 2);
}

}  // namespace
}  // namespace vintrels::testing
