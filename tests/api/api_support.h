// What the library tests share: frames in every layout, buffers of exact sizes (so that the
// sanitizers see any byte written or read past them) with a guard behind when a test needs to
// see it without them, and the codec driven through DriverProc as a host drives it, to compare
// against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/codec_layer.h"
#include "codec/codec_instance.h"
#include "platform/vfw_records.h"
#include "tests/driver/driver_session.h"
#include "vintrels/vintrels.h"

namespace vintrels::testing {

// Exactly `size` bytes on the heap.
class ExactBuffer {
 public:
  // Size 0 still allocates one byte, so data() is a real pointer and a call given capacity 0 is
  // tested for the capacity, not for a null pointer. The fill covers only size_ bytes and makes
  // bytes that a call left unwritten stand out from zeros.
  explicit ExactBuffer(std::size_t size, std::uint8_t fill = 0xEE)
      : size_(size), bytes_(new std::uint8_t[size == 0 ? 1 : size]) {
    std::memset(bytes_.get(), fill, size_);
  }
  ExactBuffer(const void* from, std::size_t size) : ExactBuffer(size) {
    // The data() of an empty vector may be null, and memcpy must not get a null pointer even for 0
    // bytes.
    if (size != 0) std::memcpy(bytes_.get(), from, size);
  }
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::vector<std::uint8_t> Contents() const { return {data(), data() + size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// `size` bytes a call may use, then a guard that must stay as it is.
class GuardedBytes {
 public:
  // The guard belongs to the same allocation, so an overrun of up to 64 bytes is no heap error; it
  // shows as a changed pattern instead.
  static constexpr std::size_t kGuard = 64;
  // Usable bytes and guard get the same pattern, which lets one object answer both questions
  // below. size() reports the usable part only, so a test can pass it on as the capacity.
  explicit GuardedBytes(std::size_t size) : size_(size), bytes_(size + kGuard, 0x5A) {}
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return size_; }
  // For calls that may write inside their buffer before they fail: only the bytes from size_ on
  // are compared.
  bool GuardIntact() const {
    for (std::size_t i = size_; i < bytes_.size(); ++i) {
      if (bytes_[i] != 0x5A) return false;
    }
    return true;
  }
  // For calls that must refuse before the first write: the usable bytes are compared as well as
  // the guard.
  bool Untouched() const {
    for (std::uint8_t b : bytes_) {
      if (b != 0x5A) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> bytes_;
};

// A deterministic picture: ramps with a little noise, or noise alone (the codes' worst case).
inline std::vector<std::uint8_t> MakePicture(std::size_t bytes, std::uint32_t seed,
                                             bool noise = false) {
  std::vector<std::uint8_t> frame(bytes);
  // The arithmetic is unsigned and wraps at 32 bits, so the same seed gives the same picture on
  // every platform.
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < bytes; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    const auto random = static_cast<std::uint8_t>(state >> 24);
    // The ramp climbs by one every 7 bytes, with steps of 3 inside each group of 5 and noise of 0
    // to 7 on top. Byte 12 is 1 + 6 + noise, so 7 to 14. The cast wraps long ramps at 256.
    frame[i] = noise ? random : static_cast<std::uint8_t>((i / 7) + (i % 5) * 3 + (random & 7));
  }
  return frame;
}

// A refused size records a test failure and returns 0, so the callers go on with an empty picture.
inline std::size_t FrameSize(int layout, int width, int height) {
  std::size_t size = 0;
  EXPECT_EQ(vintrels_frame_size(layout, width, height, &size), VINTRELS_OK);
  return size;
}

// A picture of the layout with the row padding of BGR24 bitmaps zero, as the codec gives it
// back.
inline std::vector<std::uint8_t> MakeFrame(int layout, int width, int height,
                                           std::uint32_t seed, bool noise = false) {
  std::vector<std::uint8_t> frame = MakePicture(FrameSize(layout, width, height), seed, noise);
  if (layout == VINTRELS_LAYOUT_BGR24) {
    const std::size_t line = 3 * static_cast<std::size_t>(width);
    // Rounds up to a multiple of 4: width 5 has 15 bytes of pixels in a row of 16, so one byte per
    // row is cleared; width 4 has 12 in 12 and nothing to clear. Noise left in the padding would
    // make a comparison with the decoded picture fail.
    const std::size_t row = (line + 3) & ~std::size_t{3};
    for (int y = 0; y < height; ++y) {
      std::memset(frame.data() + y * row + line, 0, row - line);
    }
  }
  return frame;
}

// Top-down R G B (A) to a bottom-up B G R (A) bitmap, written here apart from the library's.
inline std::vector<std::uint8_t> ToBitmap(const std::vector<std::uint8_t>& packed, int width,
                                          int height, int channels) {
  const std::size_t line = static_cast<std::size_t>(width) * channels;
  // With 4 channels the line is a multiple of 4 already, so only 3-channel rows can get padding;
  // it stays at the zeros the vector starts with.
  const std::size_t row = (line + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> bitmap(row * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* from = &packed[y * line + x * channels];
      // Flips the rows: with height 3, source row 0 lands in row 2. Source rows are `line` apart,
      // bitmap rows `row` apart.
      std::uint8_t* to = &bitmap[(height - 1 - y) * row + x * channels];
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      if (channels == 4) to[3] = from[3];
    }
  }
  return bitmap;
}

// One stream through DriverProc, with the instance's options fixed as the tool fixes them.
struct DriverStream {
  // The header as it was before the first frame was coded; `frames` has one entry per input frame,
  // cut to its coded length.
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> frames;
};

// The height is stored as given, and a positive one means a bottom-up bitmap. Both 4:2:2 kinds
// have 16 bits per pixel and differ only in the FOURCC. DecompressThroughDriver sizes its output
// buffer from biSizeImage.
inline BITMAPINFOHEADER RawBitmap(FormatKind kind, int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(kind == KIND_RGB24 ? 24 : kind == KIND_RGB32 ? 32 : 16);
  header.biCompression = kind == KIND_YUY2 ? FOURCC_YUY2 : kind == KIND_UYVY ? FOURCC_UYVY : BI_RGB;
  header.biSizeImage = static_cast<DWORD>(Geometry(kind, width, height).hostBytes());
  return header;
}

// The id is the address of the instance, which lets a test call FixOptions directly instead of
// sending a message.
inline CodecInstance* InstanceOf(const Codec& codec) {
  return reinterpret_cast<CodecInstance*>(codec.id());
}

// trainedTables and threads keep the defaults of CodecOptions: built-in tables and automatic
// threads.
inline CodecOptions ToolOptions(int yuy2Method, int rgbMethod, int fieldThreshold) {
  CodecOptions options;
  options.yuy2Method = yuy2Method;
  options.rgbMethod = rgbMethod;
  options.enableRgba = true;
  options.fieldThreshold = fieldThreshold;
  options.rgbOutput = false;
  options.ignoreTopDown = false;
  options.swapFields = false;
  options.fullSizeBuffer = true;
  return options;
}

// Codes bitmap frames of `kind` as a host does: get-format (or the host's own header),
// get-size, begin, one message per frame, end.
inline DriverStream CompressThroughDriver(FormatKind kind, int width, int height,
                                          const CodecOptions& options,
                                          const std::vector<std::vector<std::uint8_t>>& frames,
                                          const std::vector<std::uint8_t>* hostHeader = nullptr) {
  DriverStream stream;
  Codec codec;
  EXPECT_TRUE(codec.ok());
  // Has to come before the first message: with fixed options the settings file of the machine has
  // no say in the result.
  EXPECT_TRUE(FixOptions(InstanceOf(codec), options));
  BITMAPINFOHEADER input = RawBitmap(kind, width, height);
  // Without an output pointer the message asks for the header's size; the second call below fills
  // a buffer of that size.
  const LRESULT size = hostHeader != nullptr ? static_cast<LRESULT>(hostHeader->size())
                                             : codec.Send(ICM_COMPRESS_GET_FORMAT, P(&input));
  EXPECT_GE(size, 40);
  // 40 bytes are a BITMAPINFOHEADER; anything less cannot be read as one, so the caller gets an
  // empty stream.
  if (size < 40) return stream;
  // Words rather than bytes, so that the storage is aligned for the header record. The count
  // rounds up: 41 bytes take 11 words, 44 bytes.
  std::vector<std::uint32_t> words((static_cast<std::size_t>(size) + 3) / 4, 0);
  auto* output = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
  if (hostHeader != nullptr) {
    std::memcpy(words.data(), hostHeader->data(), hostHeader->size());
  } else {
    EXPECT_EQ(codec.Send(ICM_COMPRESS_GET_FORMAT, P(&input), P(output)), ICERR_OK);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
  // Copied here because each coded frame changes biSizeImage in `output`; only `size` bytes are
  // taken, not the rounding.
  stream.header.assign(bytes, bytes + size);
  const LRESULT bound = codec.Send(ICM_COMPRESS_GET_SIZE, P(&input), P(output));
  EXPECT_GT(bound, 0);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(&input), P(output)), ICERR_OK);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bound > 0 ? bound : 1));
  for (const std::vector<std::uint8_t>& frame : frames) {
    DWORD chunk = 0, flags = 0;
    ICCOMPRESS record{};
    record.lpbiOutput = output;
    record.lpOutput = buffer.data();
    record.lpbiInput = &input;
    record.lpInput = const_cast<std::uint8_t*>(frame.data());
    record.lpckid = &chunk;
    record.lpdwFlags = &flags;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, P(&record), sizeof record), ICERR_OK);
    // The driver reports the coded length in the output header's biSizeImage; the rest of the
    // buffer is left over and not part of the frame.
    stream.frames.emplace_back(buffer.begin(), buffer.begin() + output->biSizeImage);
  }
  codec.Send(ICM_COMPRESS_END);
  return stream;
}

// Decodes one frame as a host does, into a bitmap of `kind`.
inline std::vector<std::uint8_t> DecompressThroughDriver(const std::vector<std::uint8_t>& header,
                                                         const std::vector<std::uint8_t>& frame,
                                                         FormatKind kind,
                                                         const CodecOptions& options) {
  Codec codec;
  EXPECT_TRUE(FixOptions(InstanceOf(codec), options));
  std::vector<std::uint32_t> words((header.size() + 3) / 4, 0);
  // A copy, for the alignment and because biSizeImage is overwritten below while the caller's
  // header is const.
  std::memcpy(words.data(), header.data(), header.size());
  auto* input = reinterpret_cast<BITMAPINFOHEADER*>(words.data());
  BITMAPINFOHEADER output = RawBitmap(kind, input->biWidth, input->biHeight);
  std::vector<std::uint8_t> decoded(output.biSizeImage);
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(input), P(&output)), ICERR_OK);
  // Tells the driver how many coded bytes there are; until here the field holds what the stream
  // header stored.
  input->biSizeImage = static_cast<DWORD>(frame.size());
  ICDECOMPRESS record{};
  record.lpbiInput = input;
  record.lpInput = const_cast<std::uint8_t*>(frame.data());
  record.lpbiOutput = &output;
  record.lpOutput = decoded.data();
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), ICERR_OK);
  codec.Send(ICM_DECOMPRESS_END);
  return decoded;
}

// The library's side of the same: header and coded frames.
struct ApiStream {
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> frames;
};

// Creates, uses and destroys its own encoder. If the creation fails the stream comes back empty,
// so a caller should not index `frames` unchecked.
inline ApiStream EncodeThroughApi(int layout, int width, int height,
                                  const vintrels_encoder_options* options,
                                  const std::vector<std::vector<std::uint8_t>>& frames) {
  ApiStream stream;
  vintrels_encoder* encoder = nullptr;
  EXPECT_EQ(vintrels_encoder_create(width, height, layout, options, &encoder), VINTRELS_OK);
  if (encoder == nullptr) return stream;
  std::size_t size = 0;
  // A null buffer with capacity 0 is the size query; the second call writes into a block of
  // exactly that size.
  EXPECT_EQ(vintrels_encoder_header(encoder, nullptr, 0, &size), VINTRELS_OK);
  ExactBuffer header(size);
  EXPECT_EQ(vintrels_encoder_header(encoder, header.data(), header.size(), &size), VINTRELS_OK);
  stream.header = header.Contents();
  std::size_t bound = 0;
  EXPECT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
  // One worst-case buffer serves all frames, so only its first `coded` bytes belong to the current
  // one.
  ExactBuffer out(bound);
  for (const std::vector<std::uint8_t>& frame : frames) {
    // The input is copied to a block of its own size, so that a read past the frame's end is seen.
    ExactBuffer in(frame.data(), frame.size());
    std::size_t coded = 0;
    EXPECT_EQ(vintrels_encode_frame(encoder, in.data(), in.size(), out.data(), out.size(), &coded),
              VINTRELS_OK);
    stream.frames.emplace_back(out.data(), out.data() + coded);
  }
  vintrels_encoder_destroy(encoder);
  return stream;
}

// Frames coded by an encoder made from a stream header.
inline ApiStream EncodeIntoStream(const std::vector<std::uint8_t>& header, int layout,
                                  const vintrels_encoder_options* options,
                                  const std::vector<std::vector<std::uint8_t>>& frames) {
  // Width and height are not passed, as they come from the given header. The stream returned
  // carries the header the new encoder reports, for comparison with the given one.
  ApiStream stream;
  vintrels_encoder* encoder = nullptr;
  ExactBuffer given(header.data(), header.size());
  EXPECT_EQ(vintrels_encoder_create_for_stream(given.data(), given.size(), layout, options,
                                               &encoder),
            VINTRELS_OK);
  if (encoder == nullptr) return stream;
  std::size_t size = 0, bound = 0;
  EXPECT_EQ(vintrels_encoder_header(encoder, nullptr, 0, &size), VINTRELS_OK);
  ExactBuffer copy(size);
  EXPECT_EQ(vintrels_encoder_header(encoder, copy.data(), copy.size(), &size), VINTRELS_OK);
  stream.header = copy.Contents();
  EXPECT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
  ExactBuffer out(bound);
  for (const std::vector<std::uint8_t>& frame : frames) {
    ExactBuffer in(frame.data(), frame.size());
    std::size_t coded = 0;
    EXPECT_EQ(vintrels_encode_frame(encoder, in.data(), in.size(), out.data(), out.size(), &coded),
              VINTRELS_OK);
    stream.frames.emplace_back(out.data(), out.data() + coded);
  }
  vintrels_encoder_destroy(encoder);
  return stream;
}

// Returns an empty vector when the decoder cannot be created. The output starts as 0xEE, so pixels
// that the decoder leaves out do not pass for black.
inline std::vector<std::uint8_t> DecodeThroughApi(const std::vector<std::uint8_t>& header,
                                                  const std::vector<std::uint8_t>& frame,
                                                  int layout,
                                                  const vintrels_decoder_options* options) {
  vintrels_decoder* decoder = nullptr;
  ExactBuffer stream(header.data(), header.size());
  EXPECT_EQ(vintrels_decoder_create(stream.data(), stream.size(), layout, options, &decoder),
            VINTRELS_OK);
  if (decoder == nullptr) return {};
  std::size_t size = 0;
  EXPECT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
  ExactBuffer data(frame.data(), frame.size());
  ExactBuffer out(size);
  EXPECT_EQ(vintrels_decode_frame(decoder, data.data(), data.size(), out.data(), out.size()),
            VINTRELS_OK);
  vintrels_decoder_destroy(decoder);
  return out.Contents();
}

}  // namespace vintrels::testing
