// A coded frame decoded in pieces on several threads gives exactly the serial decoder's
// output: for every piece count and decoder, for frames built to mislead the search for a
// common state, and for frames that are cut short or corrupt.
#include "decode/piece_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "decode/decoders.h"
#include "decode/kernel_set.h"
#include "encode/encoders.h"
#include "decode/restores.h"
#include "decode/yuy2_to_uyvy.h"
#include "encode/predictors.h"
#include "huffman/decode_table.h"
#include "platform/thread_pool.h"

namespace vintrels {
namespace {

using namespace test;

// One decoder under test, with the serial kernel that serves as its reference and the encoder
// whose streams it reads. The two sizes count the bytes of one coded unit before encoding and
// after decoding, so frame sizes in the tests are a unit count times one of them.
struct DecoderCase {
  const char* name;
  PieceDecoding decoding;
  DecodeKernel serial;
  EncodeKernel encode;  // makes valid frames for it
  // For the YUY2 rows a unit is a group of four bytes holding two pixels, so a count the tests
  // call pixels or width is then a count of groups.
  std::size_t srcBytes, outBytes;
};

// Order matters: tests below take row 0 as the plain YUY2 decoder and row 1 as the left one by
// index. The Rgb32 rows reuse the 24-bit encoders, because only the decoded layout differs.
const DecoderCase kDecoders[] = {
    {"Yuy2", PieceDecoding::kYuy2, DecodeYuy2, EncodeYuy2, 4, 4},
    {"Yuy2Left", PieceDecoding::kYuy2Left, DecodeYuy2Left, EncodeYuy2Left, 4, 4},
    {"Rgb24", PieceDecoding::kRgb24, DecodeRgb24, EncodeRgb24, 3, 3},
    {"Rgb24Decorr", PieceDecoding::kRgb24Decorr, DecodeRgb24Decorr, EncodeRgb24Decorr, 3, 3},
    {"Rgb32", PieceDecoding::kRgb32, DecodeRgb32, EncodeRgb24, 3, 4},
    {"Rgb32Decorr", PieceDecoding::kRgb32Decorr, DecodeRgb32Decorr, EncodeRgb24Decorr, 3, 4},
    {"Rgba", PieceDecoding::kRgba, DecodeRgba, EncodeRgba, 4, 4},
    {"RgbaDecorr", PieceDecoding::kRgbaDecorr, DecodeRgbaDecorr, EncodeRgbaDecorr, 4, 4},
};

// Coding state shared by the cases of one test. Both table sets have to be built from the same
// source before anything is encoded or decoded, or the streams and the decoder would disagree on
// the codes.
struct Fixture {
  EncodeTableSet encode{};
  std::unique_ptr<DecodeTableSet> decode = std::make_unique<DecodeTableSet>();
  // One pool serves all the decodes of a test, so each case also runs on threads that earlier
  // cases have already used.
  platform::ThreadPool pool;
};

// Gives a stream that holds exactly the coded bytes, so that its size can be passed on as the end
// of the data and cut positions can be counted back from it.
Bytes Encode(const DecoderCase& c, const EncodeTableSet& tables, const Bytes& frame) {
  // The bound uses the longest code of the current tables, which leaves room for the worst frame;
  // the pointer arithmetic below relies on the encoder returning a real end.
  Bytes out(
      static_cast<std::size_t>(EncodedSizeBound(frame.size(), c.srcBytes, LongestCode(tables))));
  const std::uint8_t* end = c.encode(tables, frame.data(), out.data(), frame.data() + frame.size(),
                                     out.data() + out.size(), nullptr);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// Compares the pieces with the serial decoder on an exact-size copy of `data`; returns
// whether the pieces decoded the frame themselves. Odd piece counts run the portable kernels,
// even ones the vector kernels.
bool ExpectSame(const DecoderCase& c, Fixture& f, const Bytes& data, std::size_t outSize,
                unsigned pieces) {
  // Both outputs start from the same fill, so bytes that neither decoder touches compare equal,
  // while a stray or missing write on one side shows up as a difference.
  Bytes expected(outSize, 0xA5), actual(outSize, 0xA5);
  const bool serialInside = c.serial(*f.decode, data.data(), data.data() + data.size(),
                                     expected.data(), expected.data() + expected.size());
  // The symbol pool is sized by the output bytes and the piece count of this very call, so it has
  // to be allocated anew whenever either changes.
  SymbolPool symbols;
  EXPECT_TRUE(symbols.Allocate(outSize, pieces));
  // Starting from the opposite of the right answer makes the check below fail if the decode
  // reports success without setting the flag.
  bool inside = !serialInside;
  const PieceDecodeResult result =
      DecodeInPieces(c.decoding, *f.decode,
                     pieces % 2 != 0 ? PortableDecodeKernels() : SelectedDecodeKernels(), data.data(),
                     data.data() + data.size(), actual.data(),
                     actual.data() + actual.size(), pieces, symbols, f.pool, 0, &inside);
  // Here the pieces declined the frame and left it to the serial decoder, so there is no output to
  // compare. That is no failure, but it is not counted either; the minimum counts at the end of
  // the tests keep this path from hiding everything.
  if (result == PieceDecodeResult::kSerial) return false;
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(inside, serialInside) << "whether the codes ended inside the data";
  // The expectations above record a failure without leaving the function, so the result has to be
  // worked out again for a mismatch not to count as decoded.
  return actual == expected && inside == serialInside;
}

// Mixes stretches that code very differently, in a cycle of three regions of 211 bytes: a slow
// ramp with one noisy bit, values from 100 to 107, and plain noise. The same size and seed give
// the same bytes.
Bytes Picture(std::size_t n, std::uint32_t seed) {
  Bytes b = Random(n, seed);
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes 0 to 210 are region 0, 211 to 421 region 1, 422 to 632 region 2, and byte 633 starts
    // region 0 again. As 211 is odd, the borders drift against groups of three and four bytes.
    const std::size_t region = (i / 211) % 3;
    // The ramp climbs by one every seven bytes and wraps with the cast. At i = 700 the region is 3
    // % 3 = 0 and the byte is 100 or 101, depending on the low noise bit.
    if (region == 0) b[i] = static_cast<std::uint8_t>(i / 7 + (b[i] & 1));
    if (region == 1) b[i] = static_cast<std::uint8_t>(100 + (b[i] & 7));
  }
  return b;
}

// Crosses the table sources, decoders, frame sizes and piece counts, and counts the combinations
// that the pieces really decoded.
TEST(PieceDecodeTest, EveryPieceCountGivesTheSerialOutput) {
  Fixture f;
  int decoded = 0;
  for (const NamedSource& source : AllTableSources()) {
    ASSERT_TRUE(BuildEncodeTables(source.source, f.encode).valid);
    ASSERT_TRUE(BuildDecodeTables(source.source, *f.decode).valid);
    for (const DecoderCase& c : kDecoders) {
      // The smallest frames have far fewer groups than the largest piece count, for instance 2
      // groups for 16 pieces, so splits that leave pieces without work are asked for too.
      for (const std::size_t pixels : {2u, 3u, 50u, 701u, 4000u, 20000u}) {
        const Bytes frame = Picture(pixels * c.srcBytes, static_cast<std::uint32_t>(pixels));
        const Bytes data = Encode(c, f.encode, frame);
        // Stepping through both odd and even counts also switches between the portable and the
        // selected kernels, as the comparison picks them by parity.
        for (unsigned pieces = 1; pieces <= 16; ++pieces) {
          SCOPED_TRACE(std::string(source.name) + " " + c.name + " " + std::to_string(pixels) +
                       " pixels, pieces " + std::to_string(pieces));
          decoded += ExpectSame(c, f, data, pixels * c.outBytes, pieces);
          // Stops at the first mismatch; otherwise one error could repeat through thousands of
          // combinations and bury the useful trace.
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  // One table source gives 8 decoders * 6 sizes * 16 piece counts = 768 tries. Small frames may
  // fall back to the serial decoder, so the limit asks only for enough real piece decodes to make
  // the comparison mean something.
  EXPECT_GT(decoded, 500);
}

// Frames made to keep the candidate states apart: one code over and over (every state in
// step with the wrong ones forever), the longest codes only, and long runs of one short code
// between noise, so that piece borders fall inside long codes and runs.
TEST(PieceDecodeTest, FramesThatMisleadTheSearchStillDecodeExactly) {
  Fixture f;
  ASSERT_TRUE(BuildEncodeTables(TextSource(yuy2LeftTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(yuy2LeftTables), *f.decode).valid);
  const DecoderCase& c = kDecoders[0];  // plain: the symbols are the frame bytes
  // 120000 bytes, or 30000 groups, so that even 64 pieces get more than 400 groups each.
  const std::size_t n = 4 * 30000;
  std::vector<Bytes> frames;
  frames.push_back(Bytes(n, 0));     // one short code
  frames.push_back(Bytes(n, 0x80));  // the longest code of each channel
  Bytes runs = Random(n, 3);
  // Works in blocks of 4096 bytes with a period of four: zeros, noise, 0x80, noise. Byte 5000 lies
  // in block 1 and stays random, while byte 9000 lies in block 2 and becomes 0x80.
  for (std::size_t i = 0; i < n; ++i) {
    if ((i / 4096) % 2 == 0) runs[i] = (i / 4096) % 4 == 0 ? 0 : 0x80;
  }
  frames.push_back(runs);
  Bytes alternating(n);
  // Whole groups alternate here: four bytes of 0x80, then four of 0x01, so each channel switches
  // between two symbols from one group to the next.
  for (std::size_t i = 0; i < n; ++i) alternating[i] = (i % 8) < 4 ? 0x80 : 0x01;
  frames.push_back(alternating);
  int decoded = 0;  // the frames that merge somewhere go through the pieces
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const Bytes data = Encode(c, f.encode, frames[k]);
    for (unsigned pieces : {1u, 2u, 3u, 7u, 16u, 64u}) {
      SCOPED_TRACE("frame " + std::to_string(k) + ", pieces " + std::to_string(pieces));
      decoded += ExpectSame(c, f, data, n, pieces);
    }
  }
  // Only one piece decode is demanded of the 24 tries, because these frames are built so that the
  // search may find no common state and fall back.
  EXPECT_GT(decoded, 0);
}

// Damaged data still has a defined result: whatever the serial decoder writes and reports for it.
// Each of the ten variants per decoder is decoded to the full frame size, however little data is
// left.
TEST(PieceDecodeTest, CutAndCorruptFramesDecodeAsTheSerialDecoderDoes) {
  Fixture f;
  ASSERT_TRUE(BuildEncodeTables(TextSource(rgbLeftDecorrTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(rgbLeftDecorrTables), *f.decode).valid);
  int decoded = 0;  // most of them go through the pieces
  for (const DecoderCase& c : kDecoders) {
    const std::size_t pixels = 30000;
    const Bytes frame = Picture(pixels * c.srcBytes, 11);
    const Bytes data = Encode(c, f.encode, frame);
    std::vector<Bytes> variants;
    // The cuts take away half the stream, a single byte, five bytes, and all but the first nine
    // bytes, so the codes run out in the middle, near the very end and almost at once.
    for (const std::size_t keep :
         {data.size() / 2, data.size() - 1, data.size() - 5, std::size_t{9}}) {
      variants.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    Bytes longer = data;
    longer.resize(data.size() + 4096, 0xFF);  // more data than the frame's codes
    variants.push_back(longer);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      Bytes flipped = data;
      std::mt19937 rng(seed);
      // Twenty single-bit flips at random places, with the first four bytes left as they are. Two
      // flips may hit the same bit and cancel out, so twenty is the upper limit of changed bits.
      for (int k = 0; k < 20; ++k) flipped[4 + rng() % (flipped.size() - 4)] ^= 1u << (rng() % 8);
      variants.push_back(flipped);
    }
    // Noise of the same length, which no encoder produced, so the decoders meet code sequences
    // unrelated to any picture.
    variants.push_back(Random(data.size(), 5));
    for (std::size_t v = 0; v < variants.size(); ++v) {
      for (unsigned pieces : {2u, 5u, 16u}) {
        SCOPED_TRACE(std::string(c.name) + " variant " + std::to_string(v) + ", pieces " +
                     std::to_string(pieces));
        decoded += ExpectSame(c, f, variants[v], pixels * c.outBytes, pieces);
      }
    }
  }
  // There are 8 decoders * 10 variants * 3 piece counts = 240 tries, and more than 100 of them
  // have to go through the pieces.
  EXPECT_GT(decoded, 100);
}

// With a picture to turn the frame over into, the pieces leave the serial frame turned over
// in the picture, for lines long and short against the pieces, whole and cut frames.
TEST(PieceDecodeTest, PiecesTurnTheFrameOverIntoThePicture) {
  // The reference is made in two serial steps, decoding into a frame and then storing that frame
  // in the picture. The pieces have to reach the same picture in one call.
  Fixture f;
  ASSERT_TRUE(BuildEncodeTables(TextSource(rgbLeftDecorrTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(rgbLeftDecorrTables), *f.decode).valid);
  const DecodeKernelSet& portable = PortableDecodeKernels();
  int decoded = 0;
  for (const DecoderCase& c : kDecoders) {
    // The store kernels chosen below write RGB layouts, so the two YUY2 decoders have no
    // counterpart here.
    if (c.decoding == PieceDecoding::kYuy2 || c.decoding == PieceDecoding::kYuy2Left) continue;
    // The kernel follows the decoded layout: three output bytes take the 24-bit store, four bytes
    // made from three take the opaque one, and four from four the one that keeps a coded fourth
    // byte. Rgb32 therefore takes the middle branch.
    const RestoreTopDownKernel DecodeKernelSet::*store =
        c.outBytes == 3   ? &DecodeKernelSet::restoreGradientTopDownRgb24
        : c.srcBytes == 3 ? &DecodeKernelSet::restoreGradientTopDownOpaqueRgba
                          : &DecodeKernelSet::restoreGradientTopDownRgba;
    for (const std::size_t width : {1u, 7u, 64u, 333u, 1000u, 7000u}) {
      // The line count shrinks as the width grows, keeping frames near 28000 pixels: width 1 gives
      // 28000 lines, 333 gives 84 and 7000 gives 4. A piece thus covers many lines or only part of
      // one.
      const std::size_t lines = 28000 / width;
      const std::size_t lineBytes = width * c.outBytes, outSize = lineBytes * lines;
      const Bytes data = Encode(c, f.encode, Picture(width * lines * c.srcBytes, 7));
      for (const Bytes& variant : {data, Bytes(data.begin(), data.begin() + data.size() / 3)}) {
        // The frame and the picture get different fills, so a picture byte that was left unwritten
        // differs from one copied out of an unwritten part of the frame.
        Bytes frame(outSize, 0xA5), picture(outSize, 0x5A);
        const bool serialInside = c.serial(*f.decode, variant.data(),
                                           variant.data() + variant.size(), frame.data(),
                                           frame.data() + frame.size());
        (portable.*store)(frame.data(), picture.data(), lineBytes, lines, 0, 0, lines);
        for (unsigned pieces : {2u, 3u, 8u, 16u}) {
          SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", " +
                       std::to_string(variant.size()) + " bytes, pieces " +
                       std::to_string(pieces));
          const DecodeKernelSet& kernels =
              pieces % 2 != 0 ? portable : SelectedDecodeKernels();
          Bytes gotFrame(outSize, 0xA5), gotPicture(outSize, 0x5A);
          // The remaining members keep their defaults, so this call asks for turning over only;
          // the gradient test below also fills in the restore kernel and the stride.
          const PieceTurnOver turnOver{gotPicture.data(), lineBytes, lines};
          SymbolPool symbols;
          ASSERT_TRUE(symbols.Allocate(outSize, pieces));
          bool inside = !serialInside;
          if (DecodeInPieces(c.decoding, *f.decode, kernels, variant.data(),
                             variant.data() + variant.size(), gotFrame.data(),
                             gotFrame.data() + gotFrame.size(), pieces, symbols, f.pool, 0,
                             &inside, &turnOver) == PieceDecodeResult::kSerial) {
            continue;
          }
          ++decoded;
          // Only the picture is compared. The frame buffer serves as working space in this mode,
          // and its contents are not part of what the test demands.
          ASSERT_EQ(gotPicture, picture);
          ASSERT_EQ(inside, serialInside);
        }
      }
    }
  }
  EXPECT_GT(decoded, 100);
}

// A gradient frame into the picture: restored behind the pieces on one thread, in bands of
// columns after them on several; the serial frame restored and turned over either way, for
// lines long and short against the pieces and chunks, frames and fields, whole and cut.
TEST(PieceDecodeTest, PiecesRestoreAGradientFrameInThePicture) {
  // Makes its reference in three serial steps: decode, restore the gradient, store in the picture.
  // It then checks that one call of the piece decoder with a restore kernel gives the same
  // picture.
  Fixture f;
  ASSERT_TRUE(BuildEncodeTables(TextSource(rgbLeftDecorrTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(rgbLeftDecorrTables), *f.decode).valid);
  const DecodeKernelSet& portable = PortableDecodeKernels();
  // Counted apart because one thread and several threads take different restore paths; a single
  // total could look healthy while one path was not used at all.
  int followed = 0, banded = 0;
  for (const DecoderCase& c : kDecoders) {
    if (c.decoding == PieceDecoding::kYuy2 || c.decoding == PieceDecoding::kYuy2Left) continue;
    const bool opaque = c.srcBytes == 3 && c.outBytes == 4;
    const RestoreTopDownKernel DecodeKernelSet::*store =
        c.outBytes == 3 ? &DecodeKernelSet::restoreGradientTopDownRgb24
        : opaque        ? &DecodeKernelSet::restoreGradientTopDownOpaqueRgba
                        : &DecodeKernelSet::restoreGradientTopDownRgba;
    // Frames widened from three bytes to four need the opaque variant, and this has to match the
    // choice of store kernel above, or the fourth bytes would differ from the reference.
    const RestoreInPictureKernel DecodeKernelSet::*gradient =
        opaque ? &DecodeKernelSet::restoreGradientTopDownOpaqueInPlace
               : &DecodeKernelSet::restoreGradientTopDownInPlace;
    for (const std::size_t width : {1u, 7u, 64u, 333u, 1000u, 7000u}) {
      const std::size_t lines = 40000 / width;
      const std::size_t lineBytes = width * c.outBytes, outSize = lineBytes * lines;
      const Bytes data = Encode(c, f.encode, Picture(width * lines * c.srcBytes, 9));
      for (const Bytes& variant : {data, Bytes(data.begin(), data.begin() + data.size() / 3)}) {
        Bytes frame(outSize, 0xA5);
        const bool serialInside = c.serial(*f.decode, variant.data(),
                                           variant.data() + variant.size(), frame.data(),
                                           frame.data() + frame.size());
        for (const std::size_t strideLines : {1u, 2u}) {
          // The restore works on a copy, since the decoded frame is needed unrestored for the
          // other stride.
          Bytes restored = frame, picture(outSize, 0x5A);
          RestoreGradient(restored.data(), restored.data() + restored.size(),
                          strideLines * lineBytes);
          (portable.*store)(restored.data(), picture.data(), lineBytes, lines, 0, 0, lines);
          for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", " +
                         std::to_string(variant.size()) + " bytes, stride " +
                         std::to_string(strideLines) + " lines, threads " +
                         std::to_string(threads));
            const DecodeKernelSet& kernels =
                threads % 2 != 0 ? portable : SelectedDecodeKernels();
            Bytes gotFrame(outSize, 0xA5), gotPicture(outSize, 0x5A);
            // The stride is given in lines here, while the serial restore above takes it in bytes.
            // Both have to describe the same distance: two lines at width 64 and four bytes a
            // pixel are 512 bytes.
            const PieceTurnOver turnOver{gotPicture.data(), lineBytes, lines, kernels.*gradient,
                                         strideLines};
            SymbolPool symbols;
            ASSERT_TRUE(symbols.Allocate(outSize, threads));
            // Set wrong on purpose, so that a decode which leaves the flag alone fails the
            // comparison.
            bool inside = !serialInside;
            if (DecodeInPieces(c.decoding, *f.decode, kernels, variant.data(),
                               variant.data() + variant.size(), gotFrame.data(),
                               gotFrame.data() + gotFrame.size(), threads, symbols, f.pool, 0,
                               &inside, &turnOver) == PieceDecodeResult::kSerial) {
              continue;
            }
            ++(threads == 1 ? followed : banded);
            ASSERT_EQ(gotPicture, picture);
            ASSERT_EQ(inside, serialInside);
          }
        }
      }
    }
  }
  // Each thread count has 6 decoders * 6 widths * 2 streams * 2 strides = 144 tries, so one thread
  // can reach 144 and the three larger counts together 432.
  EXPECT_GT(followed, 30);
  EXPECT_GT(banded, 100);
}

// A gradient frame in its own layout: the pieces restore its gradient part by part as they
// write it (in order on one thread, side by side on several, each part put right once the
// part before is final), and give the serial decode followed by the serial restore, for
// strides short and long against the parts, whole, cut and corrupt frames.
TEST(PieceDecodeTest, PiecesRestoreTheGradientOfTheirParts) {
  // Here the restored frame stays in the decoder's own layout, so the output buffer itself is
  // compared and no picture is passed.
  Fixture f;
  ASSERT_TRUE(BuildEncodeTables(TextSource(rgbLeftDecorrTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(rgbLeftDecorrTables), *f.decode).valid);
  int decoded = 0;
  for (const DecoderCase& c : kDecoders) {
    // The plain YUY2 decoder serves the median frames only.
    if (c.decoding == PieceDecoding::kYuy2) continue;
    for (const std::size_t width : {1u, 7u, 64u, 333u, 1000u}) {
      const std::size_t lines = 40000 / width;
      const std::size_t lineBytes = width * c.outBytes, outSize = lineBytes * lines;
      const Bytes data = Encode(c, f.encode, Picture(width * lines * c.srcBytes, 13));
      Bytes flipped = data;
      std::mt19937 rng(static_cast<std::uint32_t>(width));
      for (int k = 0; k < 8; ++k) flipped[4 + rng() % (flipped.size() - 4)] ^= 1u << (rng() % 8);
      for (const Bytes& variant :
           {data, Bytes(data.begin(), data.begin() + data.size() / 3), flipped}) {
        // The serial decode is done once for each stream; both strides and all thread counts then
        // restore from it or compare with it.
        Bytes frame(outSize, 0xA5);
        const bool serialInside = c.serial(*f.decode, variant.data(),
                                           variant.data() + variant.size(), frame.data(),
                                           frame.data() + frame.size());
        for (const std::size_t strideLines : {1u, 2u}) {
          const std::size_t stride = strideLines * lineBytes;
          Bytes restored = frame;
          RestoreGradient(restored.data(), restored.data() + restored.size(), stride);
          for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", " +
                         std::to_string(variant.size()) + " bytes, stride " +
                         std::to_string(strideLines) + " lines, threads " +
                         std::to_string(threads));
            const DecodeKernelSet& kernels =
                threads % 2 != 0 ? PortableDecodeKernels() : SelectedDecodeKernels();
            Bytes got(outSize, 0xA5);
            SymbolPool symbols;
            ASSERT_TRUE(symbols.Allocate(outSize, threads));
            bool inside = !serialInside;
            // The 0 after the pool is the stride that the median decoding uses. The two null
            // pointers say that there is no picture and no block callback, and the last argument
            // asks for the gradient restore with a stride in bytes.
            if (DecodeInPieces(c.decoding, *f.decode, kernels, variant.data(),
                               variant.data() + variant.size(), got.data(),
                               got.data() + got.size(), threads, symbols, f.pool, 0, &inside,
                               nullptr, nullptr, stride) == PieceDecodeResult::kSerial) {
              continue;
            }
            ++decoded;
            ASSERT_EQ(got, restored);
            ASSERT_EQ(inside, serialInside);
          }
        }
      }
    }
  }
  // At most 7 decoders * 5 widths * 3 streams * 2 strides * 4 thread counts = 840 tries can count.
  EXPECT_GT(decoded, 250);
}

// How far a cut frame's codes reach: the groups before that point decode as in the whole
// frame, the decoder's answer says whether the codes reached the last one, and the whole
// frame's reach all.
TEST(PieceDecodeTest, GroupsInsideDataIsWhereTheCodesRunOut) {
  // Cuts one valid stream at each byte length from nothing to whole and checks the reported reach
  // against the serial decoder's output and answer.
  Fixture f;
  for (const NamedSource& source : AllTableSources()) {
    ASSERT_TRUE(BuildEncodeTables(source.source, f.encode).valid);
    ASSERT_TRUE(BuildDecodeTables(source.source, *f.decode).valid);
    for (const DecoderCase& c : kDecoders) {
      const std::size_t groups = 300;
      const Bytes data = Encode(c, f.encode, Picture(groups * c.srcBytes, 7));
      Bytes whole(groups * c.outBytes);
      // The uncut stream has to decode completely, since its output is the yardstick for all the
      // cuts.
      ASSERT_TRUE(c.serial(*f.decode, data.data(), data.data() + data.size(), whole.data(),
                           whole.data() + whole.size()));
      // One more byte of data may not lower the number of groups reached, so the last count is
      // kept as the floor for the next cut. It restarts for each decoder because the streams
      // differ.
      std::uint64_t before = 0;
      for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        SCOPED_TRACE(std::string(source.name) + " " + c.name + " cut at " + std::to_string(cut));
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::uint64_t inside = GroupsInsideData(c.decoding, *f.decode, part.data(),
                                                      part.data() + part.size(), groups);
        Bytes out(groups * c.outBytes, 0);
        const bool answer = c.serial(*f.decode, part.data(), part.data() + part.size(),
                                     out.data(), out.data() + out.size());
        // Ties the two answers together: the serial decoder says yes exactly when the count equals
        // the number of groups asked for.
        EXPECT_EQ(answer, inside == groups);
        EXPECT_GE(inside, before);
        // Only the groups counted as inside are compared. Later ones were decoded past the end of
        // the data and need not match the whole frame.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(inside * c.outBytes),
                               whole.begin()));
        // For a stream of 100 bytes, cut 100 has to reach all the groups and cuts up to 96 have to
        // fall short. Cuts 97 to 99 may do either, because the missing bytes may hold no code bits
        // that are needed.
        if (cut == data.size()) {
          EXPECT_EQ(inside, groups);
        } else if (cut + 4 <= data.size()) {
          EXPECT_LT(inside, groups) << "a whole word is missing";
        }
        before = inside;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A median frame restored behind the pieces: widths, field strides, tables, cut and corrupt
// frames, against the serial decoder and restore over the same prefilled output (a last part
// of a group is restored from whatever the output held).
TEST(PieceDecodeTest, MedianFramesRestoredBehindThePiecesEqualTheSerialPasses) {
  // Compares decoding and median restore done as one piece decode with the same two steps run one
  // after the other.
  Fixture f;
  int decoded = 0;
  std::uint32_t seed = 40;
  // The second table set was made for left prediction. The residuals still have codes in it, but
  // of other lengths, which moves the piece borders.
  for (const TableText* text : {&yuy2MedianTables, &yuy2LeftTables}) {
    ASSERT_TRUE(BuildEncodeTables(TextSource(*text), f.encode).valid);
    ASSERT_TRUE(BuildDecodeTables(TextSource(*text), *f.decode).valid);
    for (const std::size_t width : {2u, 5u, 64u, 333u, 720u}) {
      for (const std::size_t lines : {1u, 7u, 60u}) {
        for (const std::size_t fields : {1u, 2u}) {
          // Width counts pixels of two bytes, and with two fields the line predicted from lies two
          // lines up. Width 5 with one line gives n = 10: two whole groups and two bytes left
          // over.
          const std::size_t stride = 2 * width * fields;
          const std::size_t n = 2 * width * lines;
          const Bytes frame = Picture(n, seed++);
          Bytes residuals(n);
          PredictMedianYuy2(frame.data(), residuals.data(), frame.data() + n, stride);
          // The prediction has already been applied, so the plain encoder codes the residuals as
          // they stand; the left encoder would predict a second time.
          const Bytes data = Encode(kDecoders[0], f.encode, residuals);
          std::vector<Bytes> variants = {data, Bytes(data.begin(), data.begin() + data.size() / 2)};
          Bytes flipped = data;
          // Flips one bit beyond the first four bytes. A stream of eight bytes or fewer is left
          // whole, and its third variant then equals the first.
          if (flipped.size() > 8) flipped[4 + seed % (flipped.size() - 4)] ^= 0x10;
          variants.push_back(flipped);
          for (const Bytes& v : variants) {
            for (const unsigned pieces : {2u, 3u, 8u, 16u}) {
              SCOPED_TRACE("width " + std::to_string(width) + ", lines " + std::to_string(lines) +
                           ", fields " + std::to_string(fields) + ", pieces " +
                           std::to_string(pieces) + ", " + std::to_string(v.size()) + " bytes");
              // Both outputs need the same random start, as the restore reads bytes that the
              // decoder may not have written. A fixed fill could hide a restore that reads them
              // from the wrong place.
              const Bytes prefill = Random(n, seed++);
              Bytes expected = prefill, actual = prefill;
              DecodeYuy2(*f.decode, v.data(), v.data() + v.size(), expected.data(),
                         expected.data() + n);
              RestoreMedian(expected.data(), expected.data() + n, stride);
              SymbolPool symbols;
              ASSERT_TRUE(symbols.Allocate(n, pieces));
              // Unlike the plain decoding, the median one needs its real stride here, the same one
              // that the serial restore was given.
              const PieceDecodeResult result = DecodeInPieces(
                  PieceDecoding::kYuy2Median, *f.decode,
                  pieces % 2 != 0 ? PortableDecodeKernels() : SelectedDecodeKernels(), v.data(),
                  v.data() + v.size(), actual.data(), actual.data() + n, pieces, symbols, f.pool,
                  stride);
              if (result == PieceDecodeResult::kSerial) continue;
              ++decoded;
              ASSERT_EQ(actual, expected);
            }
          }
        }
      }
    }
  }
  // Out of 2 tables * 5 widths * 3 heights * 2 field counts * 3 streams * 4 piece counts = 720
  // tries.
  EXPECT_GT(decoded, 50);
}

// Blocks handed on as the pieces finish them, converted in place as the UYVY layout does: each
// block once, whole and final when it is handed on (a median block also no longer read by the
// restore), for the left, plain and median decodings, whole, cut and corrupt frames.
struct HandedBlocks {
  std::uint8_t* frame;
  // The last block is shorter when the block size does not divide n.
  std::size_t n, blockBytes;
  // One counter for each block, atomic because blocks may be handed on from several threads at the
  // same time.
  std::unique_ptr<std::atomic<int>[]> times;
  std::atomic<bool> wrongEnd{false};
  std::uint8_t* copy = nullptr;  // where a copied block goes
};

// Records what it sees instead of asserting, since it may run on pool threads; the test looks at
// the counters and the flag after the decode has returned.
void SwapHandedBlock(void* context, std::size_t from, std::size_t to) {
  auto& h = *static_cast<HandedBlocks*>(context);
  // A block has to start on a multiple of the block size and run to the next multiple or to the
  // end of the frame. With n = 10 and blocks of 4, the valid ranges are 0 to 4, 4 to 8 and 8 to
  // 10.
  if (from % h.blockBytes != 0 || to != std::min(from + h.blockBytes, h.n)) h.wrongEnd = true;
  h.times[from / h.blockBytes].fetch_add(1);
  // Converting in place makes timing errors visible: a block swapped before its last write ends up
  // partly in YUY2 order, and one swapped twice is back in that order.
  Yuy2ToUyvy(h.frame + from, to - from);
}

// The callback changes the frame while other pieces are still at work, so equal output shows that
// no block was handed on while it was still to be written or read.
TEST(PieceDecodeTest, BlocksAreHandedOnOnceEachWhenFinal) {
  Fixture f;
  int decoded = 0;
  std::uint32_t seed = 70;
  ASSERT_TRUE(BuildEncodeTables(TextSource(yuy2MedianTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(yuy2MedianTables), *f.decode).valid);
  for (const PieceDecoding decoding :
       {PieceDecoding::kYuy2Left, PieceDecoding::kYuy2, PieceDecoding::kYuy2Median}) {
    const bool median = decoding == PieceDecoding::kYuy2Median;
    for (const std::size_t width : {2u, 64u, 333u, 720u}) {
      for (const std::size_t lines : {1u, 7u, 60u}) {
        // Two fields only for the 60-line frames; the odd heights run with a single one.
        const std::size_t fields = lines % 2 == 0 ? 2 : 1;
        const std::size_t stride = 2 * width * fields, n = 2 * width * lines;
        const Bytes frame = Picture(n, seed++);
        Bytes residuals(n);
        // Only the median decoding restores anything behind the pieces, so only its stream carries
        // median residuals; the other two code the picture bytes directly.
        if (median) {
          PredictMedianYuy2(frame.data(), residuals.data(), frame.data() + n, stride);
        } else {
          residuals = frame;
        }
        // The median decoding shares the plain encoder, because its prediction was done
        // beforehand.
        const Bytes data = Encode(decoding == PieceDecoding::kYuy2Left ? kDecoders[1] : kDecoders[0],
                                  f.encode, residuals);
        Bytes flipped = data;
        if (flipped.size() > 8) flipped[4 + seed % (flipped.size() - 4)] ^= 0x10;
        for (const Bytes& v : {data, Bytes(data.begin(), data.begin() + data.size() / 2), flipped}) {
          for (const std::size_t blockLines : {1u, 4u}) {
            for (const unsigned pieces : {2u, 3u, 8u, 16u}) {
              SCOPED_TRACE(std::to_string(static_cast<int>(decoding)) + ": width " +
                           std::to_string(width) + ", lines " + std::to_string(lines) +
                           ", block lines " + std::to_string(blockLines) + ", pieces " +
                           std::to_string(pieces) + ", " + std::to_string(v.size()) + " bytes");
              const Bytes prefill = Random(n, seed++);
              Bytes expected = prefill, actual = prefill;
              if (median) {
                DecodeYuy2(*f.decode, v.data(), v.data() + v.size(), expected.data(),
                           expected.data() + n);
                RestoreMedian(expected.data(), expected.data() + n, stride);
              } else {
                (decoding == PieceDecoding::kYuy2Left ? DecodeYuy2Left : DecodeYuy2)(
                    *f.decode, v.data(), v.data() + v.size(), expected.data(), expected.data() + n);
              }
              // The reference is converted in one go after all other work. Each block has an even
              // length, so swapping byte pairs block by block gives the same result.
              Yuy2ToUyvy(expected.data(), n);
              const std::size_t blockBytes = blockLines * 2 * width;
              // Rounds up for the short last block. Width 333 with 7 lines and 4 lines a block
              // gives n = 4662 and blocks of 2664 bytes, hence 2 blocks, the second of 1998 bytes.
              const std::size_t blocks = (n + blockBytes - 1) / blockBytes;
              // The counters start at zero, as make_unique value-initializes the array; the flag
              // and the copy pointer keep their defaults.
              HandedBlocks handed{actual.data(), n, blockBytes,
                                  std::make_unique<std::atomic<int>[]>(blocks)};
              auto written = std::make_unique<std::atomic<std::uint32_t>[]>(blocks);
              // The median restore still reads the line one stride back, so a block may be
              // converted only after the restore has moved more than a stride past it. The other
              // decodings do not read finished output again and need no such lag.
              const PieceBlocks hand{&SwapHandedBlock, &handed, blockBytes,
                                     median ? stride + 64 : 0, written.get()};
              SymbolPool symbols;
              ASSERT_TRUE(symbols.Allocate(n, pieces));
              const PieceDecodeResult result = DecodeInPieces(
                  decoding, *f.decode,
                  pieces % 2 != 0 ? PortableDecodeKernels() : SelectedDecodeKernels(), v.data(),
                  v.data() + v.size(), actual.data(), actual.data() + n, pieces, symbols, f.pool,
                  stride, nullptr, nullptr, &hand);
              if (result == PieceDecodeResult::kSerial) continue;
              ++decoded;
              EXPECT_FALSE(handed.wrongEnd);
              for (std::size_t b = 0; b < blocks; ++b) {
                // A zero means that a block was left out, a two that it was handed on twice. The
                // output comparison alone would not tell which.
                ASSERT_EQ(handed.times[b], 1) << "block " << b;
              }
              ASSERT_EQ(actual, expected);
            }
          }
        }
      }
    }
  }
  // Out of 3 decodings * 4 widths * 3 heights * 3 streams * 2 block sizes * 4 piece counts = 864
  // tries.
  EXPECT_GT(decoded, 100);
}

// A gradient frame's blocks are handed on as its parts are restored, out of order: each block
// once, and only when restored (copied out, as the 4:2:0 layouts read them, or swapped in
// place as the UYVY layout does, once no part reads it), whether the parts restore themselves
// or the frame goes to the column pass.
void CopyHandedBlock(void* context, std::size_t from, std::size_t to) {
  auto& h = *static_cast<HandedBlocks*>(context);
  if (from % h.blockBytes != 0 || to != std::min(from + h.blockBytes, h.n)) h.wrongEnd = true;
  h.times[from / h.blockBytes].fetch_add(1);
  // Takes a snapshot at the moment of handing on. Later writes to the frame do not reach it, so a
  // block handed on before its restore leaves wrong bytes in the copy even when the frame ends up
  // right.
  std::copy(h.frame + from, h.frame + to, h.copy + from);
}

// Runs each case with both callbacks: the copying one catches blocks handed on too early, the
// swapping one also catches parts that read a block after it was handed on.
TEST(PieceDecodeTest, GradientBlocksAreHandedOnOnceRestored) {
  Fixture f;
  int decoded = 0;
  std::uint32_t seed = 90;
  ASSERT_TRUE(BuildEncodeTables(TextSource(yuy2LeftTables), f.encode).valid);
  ASSERT_TRUE(BuildDecodeTables(TextSource(yuy2LeftTables), *f.decode).valid);
  for (const std::size_t width : {2u, 64u, 333u, 720u}) {
    for (const std::size_t lines : {7u, 60u, 200u}) {
      const std::size_t n = 2 * width * lines;
      const Bytes data = Encode(kDecoders[1], f.encode, Picture(n, seed++));
      Bytes flipped = data;
      if (flipped.size() > 8) flipped[4 + seed % (flipped.size() - 4)] ^= 0x10;
      for (const Bytes& v : {data, Bytes(data.begin(), data.begin() + data.size() / 2), flipped}) {
        for (const std::size_t fields : {1u, 2u}) {
          // Blocks of four lines, whatever the stride. A frame of 7 lines then has 2 blocks, the
          // second of three lines.
          const std::size_t stride = 2 * width * fields, blockBytes = 4 * 2 * width;
          for (const unsigned pieces : {1u, 2u, 3u, 8u, 16u}) {
            for (const bool inPlace : {false, true}) {
              SCOPED_TRACE("width " + std::to_string(width) + ", lines " + std::to_string(lines) +
                           ", fields " + std::to_string(fields) + ", pieces " +
                           std::to_string(pieces) + ", " + std::to_string(v.size()) + " bytes" +
                           (inPlace ? ", swapped in place" : ", copied"));
              const Bytes prefill = Random(n, seed++);
              // The copy has its own fill, so a block that was not handed on also fails the
              // comparison of the bytes.
              Bytes expected = prefill, actual = prefill, copy(n, 0x5A);
              DecodeYuy2Left(*f.decode, v.data(), v.data() + v.size(), expected.data(),
                             expected.data() + n);
              RestoreGradient(expected.data(), expected.data() + n, stride);
              if (inPlace) Yuy2ToUyvy(expected.data(), n);
              const std::size_t blocks = (n + blockBytes - 1) / blockBytes;
              HandedBlocks handed{actual.data(), n, blockBytes,
                                  std::make_unique<std::atomic<int>[]>(blocks)};
              // Set in both modes, though only the copying callback uses it.
              handed.copy = copy.data();
              auto written = std::make_unique<std::atomic<std::uint32_t>[]>(blocks);
              // In place the blocks need a lag, as the UYVY layout gives.
              const PieceBlocks hand{inPlace ? &SwapHandedBlock : &CopyHandedBlock, &handed,
                                     blockBytes, inPlace ? stride + 64 : 0, written.get()};
              SymbolPool symbols;
              ASSERT_TRUE(symbols.Allocate(n, pieces));
              // The gradient stride goes in as the last argument, and the 0 after the pool is the
              // median stride, which the left decoding has no use for.
              const PieceDecodeResult result = DecodeInPieces(
                  PieceDecoding::kYuy2Left, *f.decode,
                  pieces % 2 != 0 ? PortableDecodeKernels() : SelectedDecodeKernels(), v.data(),
                  v.data() + v.size(), actual.data(), actual.data() + n, pieces, symbols, f.pool, 0,
                  nullptr, nullptr, &hand, stride);
              if (result == PieceDecodeResult::kSerial) continue;
              ++decoded;
              EXPECT_FALSE(handed.wrongEnd);
              for (std::size_t b = 0; b < blocks; ++b) {
                ASSERT_EQ(handed.times[b], 1) << "block " << b;
              }
              ASSERT_EQ(actual, expected);
              // When copying, the frame has to be right at the end and the copy right at the
              // moment of handing on; when swapping, the frame comparison covers both.
              if (!inPlace) {
                ASSERT_EQ(copy, expected);
              }
            }
          }
        }
      }
    }
  }
  // Out of 4 widths * 3 heights * 3 streams * 2 strides * 5 piece counts * 2 callbacks = 720
  // tries.
  EXPECT_GT(decoded, 200);
}

// Tests the column restore by itself, on random bytes without any decoding, so a failure here
// points to the restore and not to the pieces.
TEST(PieceDecodeTest, GradientRestoredInColumnsEqualsTheSerialRestore) {
  platform::ThreadPool pool;
  for (const std::size_t stride : {1u, 7u, 64u, 640u, 1280u}) {
    // The sizes are a single stride, three strides with five bytes more, and a hundred strides. At
    // stride 64 the middle one is 197 bytes, so the last line is incomplete and some columns are
    // one row shorter.
    for (const std::size_t n : {stride, stride * 3 + 5, stride * 100}) {
      Bytes serial = Random(n, static_cast<std::uint32_t>(n + stride));
      Bytes columns = serial;
      RestoreGradient(serial.data(), serial.data() + n, stride);
      // With stride 1 there are more threads than columns to share out, which the split has to
      // cope with.
      for (unsigned threads : {1u, 3u, 8u}) {
        // Each thread count starts from the untouched input, since the restore overwrites its
        // buffer.
        Bytes copy = columns;
        RestoreGradientInColumns(copy.data(), copy.data() + n, stride, threads, pool);
        EXPECT_EQ(copy, serial) << stride << " " << n << " " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace vintrels
