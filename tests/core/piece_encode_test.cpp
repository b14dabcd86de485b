// A frame coded in pieces on several threads gives the bytes of the serial prediction step
// and coder, for every piece count, coding, prediction and frame shape.
#include "encode/piece_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "encode/encoders.h"
#include "encode/kernel_set.h"
#include "encode/predictors.h"
#include "platform/thread_pool.h"

namespace vintrels {
namespace {

using namespace test;

// Checks that EncodeInPieces, run on a thread pool, yields the same bytes as a serial reference,
// and checks the two results it gives when room runs out. A CodingCase row ties a piece coding to
// its serial encoder and to the matching member of the kernel sets. In the main test a generated
// frame goes through Serial for the expected bytes, then through EncodeInPieces for many piece
// counts and kernels. The tables must be built before either coder runs, and both must get the
// same tables, stride and prediction.
struct CodingCase {
  const char* name;
  PieceCoding coding;
  EncodeKernel serial;
  std::size_t pixelBytes;  // per pixel of the frame (2 for the 4:2:2 layouts)
  bool uyvy;
  // A pointer to member lets one row pick its kernel out of the set of any level, as in
  // EncodeKernelsFor(level).*c.inSet.
  EncodeKernel EncodeKernelSet::*inSet;
};

const CodingCase kCodings[] = {
    {"Yuy2Left", PieceCoding::kYuy2Left, EncodeYuy2Left, 2, false, &EncodeKernelSet::encodeYuy2Left},
    {"Yuy2", PieceCoding::kYuy2, EncodeYuy2, 2, false, &EncodeKernelSet::encodeYuy2},
    {"UyvyLeft", PieceCoding::kUyvyLeft, EncodeUyvyLeft, 2, true, &EncodeKernelSet::encodeUyvyLeft},
    {"Uyvy", PieceCoding::kUyvy, EncodeUyvy, 2, true, &EncodeKernelSet::encodeUyvy},
    {"Rgb24", PieceCoding::kRgb24, EncodeRgb24, 3, false, &EncodeKernelSet::encodeRgb24},
    {"Rgb24Decorr", PieceCoding::kRgb24Decorr, EncodeRgb24Decorr, 3, false, &EncodeKernelSet::encodeRgb24Decorr},
    {"Rgba", PieceCoding::kRgba, EncodeRgba, 4, false, &EncodeKernelSet::encodeRgba},
    {"RgbaDecorr", PieceCoding::kRgbaDecorr, EncodeRgbaDecorr, 4, false, &EncodeKernelSet::encodeRgbaDecorr},
};

struct Shape {
  int width, height;
  // Doubles the stride, so a line is predicted from the one two above it: 32x17 at 2 bytes a pixel
  // has 64-byte lines and a stride of 128.
  bool fields;
};

// Odd widths and heights, tiny frames, frames barely longer than the median head, fields.
constexpr Shape kShapes[] = {{2, 2, false},    {4, 3, false},   {6, 5, true},    {7, 9, false},
                             {16, 1, false},   {32, 17, true},  {33, 20, false}, {64, 48, true},
                             {100, 37, false}, {160, 120, true}};

// A picture with smooth areas, edges and noise, so that codes of every length occur.
Bytes Picture(std::size_t n, std::uint32_t seed) {
  Bytes b = Random(n, seed);
  for (std::size_t i = 0; i < n; ++i) {
    // Runs of 97 bytes cycle through four kinds: offsets 0 to 96 are a slow ramp, 97 to 193 hold
    // 128 to 131, 194 to 290 are flat, and 291 to 387 keep the noise from Random.
    const std::size_t region = (i / 97) % 4;
    if (region == 0) b[i] = static_cast<std::uint8_t>(i / 13);
    if (region == 1) b[i] = static_cast<std::uint8_t>(128 + (b[i] & 3));
    if (region == 2) b[i] = 0x40;
  }
  return b;
}

// The reference result: prediction over the whole frame into a separate buffer, then one call of
// the serial encoder. Without prediction the encoder reads the frame itself.
Bytes Serial(const CodingCase& c, PiecePrediction prediction, const EncodeTableSet& tables,
             const Bytes& frame, std::size_t stride) {
  Bytes predicted(frame.size());
  const std::uint8_t* source = frame.data();
  if (prediction == PiecePrediction::kGradient) {
    PredictGradient(frame.data(), predicted.data(), frame.data() + frame.size(), stride);
    source = predicted.data();
  } else if (prediction == PiecePrediction::kMedian) {
    (c.uyvy ? PredictMedianUyvy : PredictMedianYuy2)(frame.data(), predicted.data(),
                                                     frame.data() + frame.size(), stride);
    source = predicted.data();
  }
  // The bound takes 3 for 24-bit frames and 4 for the others, including those of 2 bytes a pixel.
  Bytes out(static_cast<std::size_t>(
      EncodedSizeBound(frame.size(), c.pixelBytes == 3 ? 3 : 4, LongestCode(tables))));
  const std::uint8_t* end =
      c.serial(tables, source, out.data(), source + frame.size(), out.data() + out.size(), nullptr);
  // A null end means the encoder failed, and gives an empty result instead of a meaningless
  // pointer difference.
  out.resize(end == nullptr ? 0 : static_cast<std::size_t>(end - out.data()));
  return out;
}

std::vector<PiecePrediction> PredictionsOf(const CodingCase& c) {
  const bool yuv = c.pixelBytes == 2;
  const bool plain = c.coding == PieceCoding::kYuy2 || c.coding == PieceCoding::kUyvy;
  // This must come before the yuv test below, since these two codings also have 2 bytes a pixel
  // and would otherwise be paired with the gradient.
  if (plain) return {PiecePrediction::kNone, PiecePrediction::kMedian};
  if (yuv || c.coding == PieceCoding::kRgb24Decorr || c.coding == PieceCoding::kRgbaDecorr) {
    return {PiecePrediction::kNone, PiecePrediction::kGradient};
  }
  return {PiecePrediction::kNone};
}

TEST(PieceEncodeTest, EveryPieceCountGivesTheSerialBytes) {
  platform::ThreadPool pool;
  EncodeTableSet tables{};
  int compared = 0;
  for (const NamedSource& source : AllTableSources()) {
    ASSERT_TRUE(BuildEncodeTables(source.source, tables).valid);
    for (const CodingCase& c : kCodings) {
      for (const PiecePrediction prediction : PredictionsOf(c)) {
        for (const Shape& shape : kShapes) {
          const std::size_t line = static_cast<std::size_t>(shape.width) * c.pixelBytes;
          const Bytes frame = Picture(line * static_cast<std::size_t>(shape.height),
                                      static_cast<std::uint32_t>(line * 31 + shape.height));
          // Serial and the piece frame must share this stride, or their predictions would differ.
          const std::size_t stride = line * (shape.fields ? 2 : 1);
          const Bytes expected = Serial(c, prediction, tables, frame, stride);
          // One prediction buffer serves every kernel and piece count of this shape, so each run
          // overwrites what the last one left.
          Bytes predicted(PiecePredictedBytes(frame.size()));
          // The pieces' own coder, and the kernels of every set run on the pieces.
          std::vector<EncodeKernel> kernels = {nullptr};
          for (const auto level : {platform::KernelLevel::kPortable, platform::KernelLevel::kSse2,
                                   platform::KernelLevel::kAvx2}) {
            // Kernels above the detected level are left out because the processor may lack their
            // instructions. The comparison relies on the levels being ordered.
            if (level <= platform::DetectedKernelLevel()) {
              kernels.push_back(EncodeKernelsFor(level).*c.inSet);
            }
          }
          for (const EncodeKernel kernel : kernels) {
            PieceFrame piece{frame.data(), frame.size(), stride, c.coding, prediction};
            // Null selects the pieces' own coder.
            piece.kernel = kernel;
            piece.predicted = predicted.data();
            for (unsigned pieces = 2; pieces <= 17; ++pieces) {
              // Every count for the pieces' own coder, a few for each kernel set.
              if (kernel != nullptr && pieces != 2 && pieces != 5 && pieces != 16) continue;
              SCOPED_TRACE(std::string(source.name) + " " + c.name + " " +
                           std::to_string(static_cast<int>(prediction)) + " " +
                           std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                           " pieces " + std::to_string(pieces) +
                           (kernel == nullptr ? " own coder" : " kernel"));
              PieceBuffer buffer;
              ASSERT_TRUE(buffer.Allocate(PieceBufferWords(frame.size(), pieces) * 3));
              // The 64 spare bytes let an output that is too long show up as a mismatch in length.
              Bytes out(expected.size() + 64, 0xEE);
              std::uint8_t* end = nullptr;
              const PieceResult result = EncodeInPieces(
                  piece, tables, out.data(), out.data() + out.size(), pieces, buffer, pool, end);
              // Skipped runs are not counted in compared.
              if (result == PieceResult::kSerial) continue;  // too small to cut this often
              ASSERT_EQ(result, PieceResult::kCoded);
              // Cutting the output at end makes the comparison below cover the length as well as
              // the bytes.
              out.resize(static_cast<std::size_t>(end - out.data()));
              ASSERT_EQ(out, expected);
              ++compared;
            }
          }
        }
      }
    }
  }
  // Without this the test would pass even if every call answered kSerial and nothing was compared.
  EXPECT_GT(compared, 1000);
}

TEST(PieceEncodeTest, AFrameOverTheBoundIsRefusedAndNothingIsWritten) {
  platform::ThreadPool pool;
  EncodeTableSet tables{};
  ASSERT_TRUE(BuildEncodeTables(TextSource(yuy2LeftTables), tables).valid);
  const Bytes frame = Random(64 * 48 * 2, 7);
  const CodingCase& c = kCodings[0];
  // The stride of 128 is one line of 64 pixels at 2 bytes each.
  const Bytes expected = Serial(c, PiecePrediction::kNone, tables, frame, 128);
  PieceBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(PieceBufferWords(frame.size(), 8) * 3));
  const PieceFrame piece{frame.data(), frame.size(), 128, c.coding, PiecePrediction::kNone};
  // First an exact fit, which must succeed, then 4 bytes less, which must be refused.
  for (const std::size_t room : {expected.size(), expected.size() - 4}) {
    // The vector keeps its full size in both rounds and only the end pointer passed in moves, so a
    // write past the shortened limit still lands in memory that is checked.
    Bytes out(expected.size(), 0xEE);
    std::uint8_t* end = nullptr;
    const PieceResult result =
        EncodeInPieces(piece, tables, out.data(), out.data() + room, 8, buffer, pool, end);
    if (room == expected.size()) {
      EXPECT_EQ(result, PieceResult::kCoded);
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_EQ(result, PieceResult::kTooLarge);
      // The fill must survive everywhere, even in the part where some of the output would have
      // fitted.
      EXPECT_EQ(out, Bytes(expected.size(), 0xEE));
    }
  }
}

TEST(PieceEncodeTest, PiecesThatOverflowTheirBuffersFallBackToSerial) {
  platform::ThreadPool pool;
  EncodeTableSet tables{};
  ASSERT_TRUE(BuildEncodeTables(TextSource(yuy2LeftTables), tables).valid);
  const Bytes frame = Random(64 * 48 * 2, 9);  // noise codes far larger than 1.5 bytes a byte
  PieceBuffer buffer;
  // 6144 / 8 = 768, in place of the size from PieceBufferWords that the other tests allocate.
  ASSERT_TRUE(buffer.Allocate(frame.size() / 8));
  // Four output bytes for each frame byte, so the piece buffer is what runs short and not the
  // output.
  Bytes out(frame.size() * 4);
  std::uint8_t* end = nullptr;
  const PieceFrame piece{frame.data(), frame.size(), 128, PieceCoding::kYuy2Left,
                         PiecePrediction::kNone};
  // Expects kSerial and not kTooLarge: a short piece buffer says nothing about whether the frame
  // fits the output, so the caller can still code it serially.
  EXPECT_EQ(
      EncodeInPieces(piece, tables, out.data(), out.data() + out.size(), 8, buffer, pool, end),
      PieceResult::kSerial);
}

}  // namespace
}  // namespace vintrels
