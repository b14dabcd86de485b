// What each key of the settings file changes in the codec's answers, read at the moment
// they are needed, and the defaults that the host's executable name brings.
#include <gtest/gtest.h>

#include <string>

#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using SettingsEffectsTest = DriverTest;

// Answers are turned into text so that numbers, frames and log lines can share one table. Result
// codes keep their sign: ICERR_OK reads "0" and ICERR_BADFORMAT "-2".
std::string Number(LRESULT value) { return std::to_string(value); }

// Reads the method out of the header the codec proposes for a 16 x 4 frame. A refusal gives a word
// instead of a number, so it cannot be mistaken for a method.
std::string ProposedMethod(FormatKind kind) {
  HeaderBlock input = RawHeader(kind, 16, 4);
  HeaderBlock buffer(512);
  if (Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(buffer.get())) != ICERR_OK) return "refused";
  return Number(buffer.bytes()[kMethodByte]);
}

std::string RgbaQuery() {
  HeaderBlock input = RawHeader(KIND_RGB32, 16, 4);
  return Number(Send(ICM_COMPRESS_QUERY, P(input.get())));
}

// The depth tells the proposed kinds apart: 16 bits for YUY2, 24 for RGB24.
std::string ProposedOutputBits() {
  HeaderBlock stream = Propose(RawHeader(KIND_YUY2, 16, 4).get());
  return Number(ProposeDecompressed(stream.get())->biBitCount);
}

// The negative height asks for top-down rows. The stream is an ordinary bottom-up one, so only the
// output can cause a refusal.
std::string TopDownQuery() {
  HeaderBlock stream = Propose(RawHeader(KIND_YUY2, 16, 4).get());
  HeaderBlock output = RawHeader(KIND_RGB24, 16, -4);
  return Number(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(output.get())));
}

// Asks without an output header. The raw frame is 16 * 4 * 2 = 128 bytes, and the answer is the
// buffer size a host must provide for the coded frame.
std::string SizeAnswer() {
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  return Number(Send(ICM_COMPRESS_GET_SIZE, P(input.get())));
}

// A median-coded 16 x 5 frame: its bytes depend on whether the fields are predicted apart.
std::string CodedFrame() {
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 5);
  HeaderBlock stream = Propose(input.get());
  Codec codec;
  Bytes coded;
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  EXPECT_EQ(CompressOne(codec, input.get(), MakeFrame(FrameBytes(KIND_YUY2, 16, 5), 3),
                        stream.get(), coded),
            ICERR_OK);
  // Built from iterators, so zero bytes inside the frame are kept and the comparison covers its
  // full length.
  return std::string(coded.begin(), coded.end());
}

// A 16 x 6 YUY2 frame decoded by a begin of its own.
std::string DecodedFrame() {
  // Six lines exceed the field threshold of 4 that the test sets, so the frame has separate fields
  // to swap.
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 6);
  HeaderBlock output = RawHeader(KIND_RGB32, 16, 6);
  HeaderBlock stream = Propose(input.get());
  Codec codec;
  Bytes coded, decoded;
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  EXPECT_EQ(CompressOne(codec, input.get(), MakeFrame(FrameBytes(KIND_YUY2, 16, 6), 3),
                        stream.get(), coded),
            ICERR_OK);
  EXPECT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
  return std::string(decoded.begin(), decoded.end());
}

// The query is sent only for the line it logs; its result is ignored. Clearing first removes what
// earlier rows logged, and the text is returned as a copy because the next call clears the buffer
// again.
std::string LoggedLines(std::string& logged) {
  logged.clear();
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  Send(ICM_COMPRESS_QUERY, P(input.get()));
  return logged;
}

TEST_F(SettingsEffectsTest, EachKey) {
  // Each row is observed twice, once without its key and once with it. The row for rgbmethod=-1
  // also sets yuy2method=1, so that the answer "1" shows where the method was taken from and
  // differs from the YUY2 default of 2.
  const struct {
    const char* key;
    const char* file;
    std::string (*observe)(std::string& logged);
    const char* without;  // null: only "differs" is checked
    const char* with;
  } keys[] = {
      {"yuy2method", "[general]\nyuy2method=0\n",
       [](std::string&) { return ProposedMethod(KIND_YUY2); }, "2", "0"},
      {"rgbmethod", "[general]\nrgbmethod=64\n",
       [](std::string&) { return ProposedMethod(KIND_RGB24); }, "65", "64"},
      {"rgbmethod -1", "[general]\nrgbmethod=-1\nyuy2method=1\n",
       [](std::string&) { return ProposedMethod(KIND_RGB24); }, "65", "1"},
      {"enable_rgba", "[general]\nenable_rgba=1\n", [](std::string&) { return RgbaQuery(); },
       "-2", "0"},
      {"field_threshold", "[general]\nfield_threshold=4\n",
       [](std::string&) { return CodedFrame(); }, nullptr, nullptr},
      {"rgboutput", "[debug]\nrgboutput=1\n", [](std::string&) { return ProposedOutputBits(); },
       "16", "24"},
      {"ignore_topdown", "[debug]\nignore_topdown=1\n",
       [](std::string&) { return TopDownQuery(); }, "-2", "0"},
      {"decomp_swap_fields", "[general]\nfield_threshold=4\n[debug]\ndecomp_swap_fields=1\n",
       [](std::string&) { return DecodedFrame(); }, nullptr, nullptr},
      {"full_size_buffer", "[debug]\nfull_size_buffer=0\n",
       [](std::string&) { return SizeAnswer(); }, nullptr, "192"},
      {"log", "[debug]\nlog=1\n", LoggedLines, "",
       "CompressQuery: input = YUY2, 16 bits, output = (null)\n"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    // Swapping fields is compared against a file that already has the low threshold. With an empty
    // one, the threshold alone could change the frame and hide a key without effect.
    Settings(k.key == std::string("decomp_swap_fields") ? "[general]\nfield_threshold=4\n" : "");
    ResetLogForTesting();
    const std::string without = k.observe(logged);
    Settings(k.file);
    ResetLogForTesting();  // the switch is read once per process
    const std::string with = k.observe(logged);
    // For rows with null expectations this is the main check, since their frames or sizes are not
    // spelled out.
    EXPECT_NE(without, with);
    // The null test must come first, because comparing a std::string with a null pointer is
    // undefined.
    if (k.without != nullptr) {
      EXPECT_EQ(without, k.without);
    }
    if (k.with != nullptr) {
      EXPECT_EQ(with, k.with);
    }
  }
}

// Unlike the log switch, the method needs no reset between questions: the file is rewritten and
// the next answer already follows it, starting from the default of 2.
TEST_F(SettingsEffectsTest, ChangesTakeEffectAtTheNextQuestion) {
  Codec codec;
  EXPECT_EQ(ProposedMethod(KIND_YUY2), "2");
  Settings("[general]\nyuy2method=1\n");
  EXPECT_EQ(ProposedMethod(KIND_YUY2), "1");
  Settings("[general]\nyuy2method=0\n");
  EXPECT_EQ(ProposedMethod(KIND_YUY2), "0");
}

// Matching ignores case and any directory in front, but needs the whole file name: a further
// suffix or a missing .exe leaves the ordinary default of 16 bits. The last row turns the key on
// instead of off, showing that it still works where no host default applies.
TEST_F(SettingsEffectsTest, HostDefaultsFromTheExecutableName) {
  const struct {
    const char* executable;
    const char* overriding;  // the file's value that takes the default back
    std::string (*observe)();
    const char* byDefault;
    const char* overridden;
  } hosts[] = {
      {"C:\\Apps\\PREMIERE.EXE", "[debug]\nrgboutput=0\n", ProposedOutputBits, "24", "16"},
      {"veditor.exe", "[debug]\nrgboutput=0\n", ProposedOutputBits, "24", "16"},
      {"C:\\Program Files\\Adobe\\AfterFX.exe", "[general]\nenable_rgba=0\n", RgbaQuery, "0",
       "-2"},
      {"cctspt.exe", "[debug]\nignore_topdown=0\n", TopDownQuery, "0", "-2"},
      {"cctsp.exe", "[debug]\nignore_topdown=0\n", TopDownQuery, "0", "-2"},
      {"premiere.exe.bak", "[debug]\nrgboutput=0\n", ProposedOutputBits, "16", "16"},
      {"/usr/bin/premiere", "[debug]\nrgboutput=1\n", ProposedOutputBits, "16", "24"},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.executable);
    SetModuleNameForTesting(h.executable);
    // The detected host is remembered, so the reset must follow the new name and precede the first
    // question, or the row would be answered for the previous host.
    ResetHostDetectionForTesting();
    // With an empty file only the host's default can speak. The second file then names the key
    // itself, and its value wins without another detection.
    Settings("");
    EXPECT_EQ(h.observe(), h.byDefault);
    Settings(h.overriding);
    EXPECT_EQ(h.observe(), h.overridden);
  }
}

}  // namespace
}  // namespace vintrels::testing
