// The message table of DriverProc, open and close, and the codec information.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/codec_instance.h"
#include "tests/driver/driver_host.h"

namespace vintrels::testing {
namespace {

using DriverProcTest = DriverTest;

// Lookup stops at this inner namespace, so this version hides the three-argument Send of
// driver_host.h in the tests below. The id comes last and defaults to 0, which sends the message
// without an instance.
LRESULT Send(UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0, DWORD_PTR id = 0) {
  return DriverProc(id, nullptr, message, lParam1, lParam2);
}

TEST_F(DriverProcTest, MessagesWithFixedAnswers) {
  const struct {
    UINT message;
    // For the configure and about messages, -1 only asks whether the dialog exists, while 0 is a
    // null parent window and asks to show it.
    LPARAM lParam1;
    LRESULT result;
  } rows[] = {
      {DRV_LOAD, 0, 1},
      {DRV_ENABLE, 0, 1},
      {DRV_DISABLE, 0, 1},
      {DRV_FREE, 0, 1},
      {DRV_CONFIGURE, 0, DRVCNF_OK},
      {DRV_QUERYCONFIGURE, 0, 1},
      {DRV_INSTALL, 0, 1},
      {DRV_REMOVE, 0, 1},
      {ICM_DECOMPRESS_GET_PALETTE, 0, ICERR_BADFORMAT},
      {ICM_GETSTATE, 0, 0},
      {ICM_SETSTATE, 0, 0},
      {ICM_CONFIGURE, -1, ICERR_OK},
      {ICM_ABOUT, -1, ICERR_OK},
      // Without a window system the dialogs close at once; the answer is the same.
      {ICM_CONFIGURE, 0, ICERR_OK},
      {ICM_ABOUT, 0, ICERR_OK},
      {ICM_COMPRESS_END, 0, ICERR_OK},
      {ICM_DECOMPRESS_END, 0, ICERR_OK},
      // Not handled: the extended decompression other than its query, drawing, quality.
      {ICM_USER, 0, ICERR_UNSUPPORTED},
      {ICM_DECOMPRESSEX_BEGIN, 0, ICERR_UNSUPPORTED},
      {ICM_DECOMPRESSEX, 0, ICERR_UNSUPPORTED},
      {ICM_USER + 0x0F, 0, ICERR_UNSUPPORTED},   // drawing begin
      {ICM_USER + 0x403F, 0, ICERR_UNSUPPORTED},  // beyond the table
      {0x5008, 0, ICERR_UNSUPPORTED},             // a quality message
      // Below ICM_USER the platform's default driver procedure answers (0 here).
      {DRV_EXITSESSION, 0, 0},
      {DRV_POWER, 0, 0},
      {0, 0, 0},
  };
  for (const auto& row : rows) {
    // The second parameter and the id stay 0 for each row. The message number is printed in hex
    // when a row fails, because the rows share one assertion.
    EXPECT_EQ(Send(row.message, row.lParam1), row.result) << std::hex << row.message;
  }
}

TEST_F(DriverProcTest, OpenChecksTheDriverType) {
  ICOPEN open = {};
  open.fccType = MakeFourcc('v', 'i', 'd', 'c');
  // A value no success leaves behind: it must become ICERR_OK on a good open, and it must survive
  // a refused one.
  open.dwError = 12345;
  const LRESULT id = Send(DRV_OPEN, 0, P(&open));
  EXPECT_NE(id, 0);
  EXPECT_EQ(open.dwError, ICERR_OK);
  EXPECT_EQ(Send(DRV_CLOSE, 0, 0, static_cast<DWORD_PTR>(id)), 1);

  // The comparison is exact, so upper-case 'VIDC' is as foreign as 'audc' or 0. A refused type
  // gives id 0 and leaves dwError as the caller set it.
  for (const DWORD type : {MakeFourcc('a', 'u', 'd', 'c'), MakeFourcc('V', 'I', 'D', 'C'), 0u}) {
    open.fccType = type;
    open.dwError = 12345;
    EXPECT_EQ(Send(DRV_OPEN, 0, P(&open)), 0);
    EXPECT_EQ(open.dwError, 12345);
  }

  // A plain driver open, without a record, makes an instance too.
  const LRESULT plain = Send(DRV_OPEN);
  EXPECT_NE(plain, 0);
  EXPECT_EQ(Send(DRV_CLOSE, 0, 0, static_cast<DWORD_PTR>(plain)), 1);
  // Closing nothing releases nothing.
  EXPECT_EQ(Send(DRV_CLOSE), 1);
}

TEST_F(DriverProcTest, OpenReportsMemoryExhaustion) {
  ICOPEN open = {};
  open.fccType = FOURCC_VIDC;
  // With 0 the very next allocation fails, so the open has to return 0 and give the reason in
  // dwError.
  FailAllocationsAfterForTesting(0);
  EXPECT_EQ(Send(DRV_OPEN, 0, P(&open)), 0);
  EXPECT_EQ(open.dwError, ICERR_MEMORY);
  // Without a record there is nowhere to put the error code, and the 0 result is the only sign of
  // the failure.
  EXPECT_EQ(Send(DRV_OPEN), 0);
  // TearDown of the fixture does not undo the forced failure, so the test must switch it off
  // itself or later opens would fail too.
  FailAllocationsAfterForTesting(-1);
}

TEST_F(DriverProcTest, GetInfo) {
  // A null record asks for the size. ICINFO takes 568 bytes: six 4-byte fields (24) and 16 + 128 +
  // 128 two-byte characters (544).
  EXPECT_EQ(Send(ICM_GETINFO, 0, 568), 568);

  ICINFO info;
  // The 0x77 fill makes writes visible: a refused call must leave the whole record equal to the
  // copy, and a good one must leave szDriver alone.
  std::memset(&info, 0x77, sizeof info);
  ICINFO untouched = info;
  // One byte less than the record needs is refused with 0, and nothing is written, not even a
  // part.
  EXPECT_EQ(Send(ICM_GETINFO, P(&info), 567), 0);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);

  ASSERT_EQ(Send(ICM_GETINFO, P(&info), 568), 568);
  EXPECT_EQ(info.dwSize, 568u);
  EXPECT_EQ(info.fccType, FOURCC_VIDC);
  EXPECT_EQ(info.fccHandler, FOURCC_QVNT);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(info.dwVersion, 0x20001u);
  EXPECT_EQ(info.dwVersionICM, 0x0104u);
  // The string is built up to the first zero character, so this also depends on the codec ending
  // the name within its field.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.szName)), u"Vintrels");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.szDescription)),
            u"Vintrels v2.1.1 (Include Dorvex Patch v0.2.2)");
  // The driver's own file name belongs to the compression manager.
  EXPECT_EQ(std::memcmp(info.szDriver, untouched.szDriver, sizeof info.szDriver), 0);
  // Answers the same without an instance and through one.
  Codec codec;
  EXPECT_EQ(codec.Send(ICM_GETINFO, P(&info), sizeof info), 568);
}

TEST_F(DriverProcTest, DefaultQuality) {
  DWORD quality = 0;
  EXPECT_EQ(Send(ICM_GETDEFAULTQUALITY, P(&quality)), ICERR_OK);
  EXPECT_EQ(quality, 7500u);
  // A null pointer leaves no place for the value, and the message is then answered as unsupported
  // instead of ICERR_OK.
  EXPECT_EQ(Send(ICM_GETDEFAULTQUALITY, 0), ICERR_UNSUPPORTED);
}

TEST_F(DriverProcTest, ExtendedQueryAnswersAsThePlainQuery) {
  HeaderBlock yuy2 = RawHeader(KIND_YUY2, 64, 8);
  HeaderBlock proposal(sizeof(BITMAPINFOHEADER));
  ASSERT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(yuy2.get()), P(proposal.get())), ICERR_OK);
  HeaderBlock uyvyOut = RawHeader(KIND_UYVY, 64, 8);
  // This differs from the 64-pixel input in width, so as an output it is refused for size, and as
  // an input it is refused for being raw RGB24.
  HeaderBlock narrow = RawHeader(KIND_RGB24, 62, 8);
  const struct {
    BITMAPINFOHEADER* input;
    BITMAPINFOHEADER* output;
    LRESULT answer;
  } pairs[] = {
      {yuy2.get(), proposal.get(), ICERR_OK},
      {yuy2.get(), nullptr, ICERR_OK},
      {yuy2.get(), uyvyOut.get(), ICERR_BADFORMAT},
      {yuy2.get(), narrow.get(), ICERR_BADFORMAT},
      {uyvyOut.get(), nullptr, ICERR_OK},
      {narrow.get(), nullptr, ICERR_BADFORMAT},
  };
  for (const auto& pair : pairs) {
    ICDECOMPRESSEX ex = {};
    ex.lpbiSrc = pair.input;
    ex.lpbiDst = pair.output;
    // The rectangle fields hold values that match neither picture. The answer must still equal
    // that of the plain query, so it depends on the two headers alone.
    ex.xDst = 5;
    ex.dxDst = 17;
    ex.dySrc = -3;
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(pair.input), P(pair.output)), pair.answer);
    EXPECT_EQ(Send(ICM_DECOMPRESSEX_QUERY, P(&ex)), pair.answer);
  }
  // Without a record there is nothing to answer for.
  EXPECT_EQ(Send(ICM_DECOMPRESSEX_QUERY, 0), ICERR_BADFORMAT);
}

TEST_F(DriverProcTest, FormatQuestionsNeedNoInstance) {
  HeaderBlock input = RawHeader(KIND_YUY2, 32, 4);
  Codec codec;
  // Sent with a null second parameter, the two get-format messages ask for the header size and
  // write nothing.
  const UINT questions[] = {ICM_COMPRESS_QUERY, ICM_COMPRESS_GET_FORMAT, ICM_COMPRESS_GET_SIZE,
                            ICM_DECOMPRESS_QUERY, ICM_DECOMPRESS_GET_FORMAT};
  for (const UINT message : questions) {
    EXPECT_EQ(Send(message, P(input.get())), codec.Send(message, P(input.get())))
        << std::hex << message;
  }
}

TEST_F(DriverProcTest, StreamMessagesWithoutAnInstanceAreRefused) {
  HeaderBlock input = RawHeader(KIND_YUY2, 32, 4);
  HeaderBlock output(512);
  // The proposal is made without an instance and must succeed, so both headers are valid and the
  // refusals below come from the missing instance.
  ASSERT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(output.get())), ICERR_OK);
  EXPECT_EQ(Send(ICM_COMPRESS_BEGIN, P(input.get()), P(output.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_BEGIN, P(output.get()), P(input.get())), ICERR_BADFORMAT);
  ICCOMPRESS compress = {};
  ICDECOMPRESS decompress = {};
  EXPECT_EQ(Send(ICM_COMPRESS, P(&compress), sizeof compress), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS, P(&decompress), sizeof decompress), ICERR_BADFORMAT);
}

}  // namespace
}  // namespace vintrels::testing
