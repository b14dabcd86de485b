// The C library as a program uses it, through its public header alone. An input either codes
// a frame (a layout, size, options, threads and pixels from the input) and decodes it back, or
// hands header bytes of its own to the stream description and the create calls. Oracles:
// - no sanitizer report: every buffer is an exact-size heap block;
// - lossless options give the frame back exactly; the bytes are the same at every thread count;
// - a capacity too small is refused with BUFFER_TOO_SMALL, and the decoder then writes nothing;
// - any coded bytes (the frame cut short or damaged, or the input's own) decode to the same
//   picture and the same missing-pixel count at threads 1 and 8, and on a fresh handle whose
//   output starts with other bytes, as on one that decoded a whole frame before;
// - a failed call leaves its out-parameter alone and answers one of the documented codes.
// The layouts are those the library answers for, asked at start, so a new one is fuzzed too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "vintrels/vintrels.h"

namespace {

using vintrels::fuzz::Input;

// Exactly `size` bytes on the heap, so that the sanitizer sees any access past them.
class Block {
 public:
  explicit Block(std::size_t size, std::uint8_t fill = 0)
      : size_(size), bytes_(new std::uint8_t[size == 0 ? 1 : size]) {
    std::memset(bytes_.get(), fill, size == 0 ? 1 : size);
  }
  Block(const std::uint8_t* from, std::size_t size) : Block(size) {
    if (size != 0) std::memcpy(bytes_.get(), from, size);
  }
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool Holds(const Block& other) const {
    return size_ == other.size_ && std::memcmp(data(), other.data(), size_) == 0;
  }
  bool AllEqual(std::uint8_t value) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (bytes_[i] != value) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

[[noreturn]] void Fail(const char* what, int a = 0, int b = 0) {
  std::fprintf(stderr, "fuzz_api: %s (%d, %d)\n", what, a, b);
  std::abort();
}

void Expect(bool holds, const char* what, int a = 0, int b = 0) {
  if (!holds) Fail(what, a, b);
}

bool IsErrorCode(int result) {
  return result >= VINTRELS_ERROR_INTERNAL && result < VINTRELS_OK;
}

// Every layout code the library knows; the tail of the table is a code that is none.
std::vector<int> layouts;

std::vector<int> AskLayouts() {
  std::vector<int> known;
  for (int code = -2; code < 256; ++code) {
    std::size_t size = 0;
    if (vintrels_frame_size(code, 16, 16, &size) != VINTRELS_ERROR_INVALID_ARGUMENT) {
      known.push_back(code);
    }
  }
  return known;
}

int PickLayout(std::uint8_t byte) {
  // One choice in 32 is a code that is no layout.
  if (byte % 32 == 31) return byte & 0x20 ? 0 : 1000;
  return layouts[byte % layouts.size()];
}

bool IsRgbLayout(int layout) {
  return layout == VINTRELS_LAYOUT_BGR24 || layout == VINTRELS_LAYOUT_BGRA ||
         layout == VINTRELS_LAYOUT_RGB24 || layout == VINTRELS_LAYOUT_RGBA;
}

// The bytes of a frame the codec carries: BGR24 bitmaps' row padding comes back as zero.
// A layout whose frames hold other bytes the stream does not carry needs a case here.
void KeepCarriedBytes(int layout, std::int32_t width, std::int32_t height, Block& frame) {
  if (layout != VINTRELS_LAYOUT_BGR24) return;
  const std::size_t line = 3 * static_cast<std::size_t>(width);
  const std::size_t row = (line + 3) & ~std::size_t{3};
  for (std::int32_t y = 0; y < height; ++y) {
    std::memset(frame.data() + y * row + line, 0, row - line);
  }
}

using EncoderHandle = std::unique_ptr<vintrels_encoder, void (*)(vintrels_encoder*)>;
using DecoderHandle = std::unique_ptr<vintrels_decoder, void (*)(vintrels_decoder*)>;

vintrels_encoder* const kUntouchedEncoder = reinterpret_cast<vintrels_encoder*>(8);
vintrels_decoder* const kUntouchedDecoder = reinterpret_cast<vintrels_decoder*>(8);

DecoderHandle CreateDecoder(const Block& header, int layout, std::int32_t threshold, int threads,
                            int* result = nullptr) {
  vintrels_decoder_options options;
  vintrels_decoder_options_init(&options);
  options.field_threshold = threshold;
  options.threads = threads;
  vintrels_decoder* decoder = kUntouchedDecoder;
  const int created =
      vintrels_decoder_create(header.data(), header.size(), layout, &options, &decoder);
  if (result != nullptr) *result = created;
  if (created != VINTRELS_OK) {
    Expect(IsErrorCode(created), "decoder_create: an unknown code", created);
    Expect(decoder == kUntouchedDecoder, "decoder_create: a failure wrote the handle", created);
    decoder = nullptr;
  }
  return DecoderHandle(decoder, vintrels_decoder_destroy);
}

struct Decoded {
  Block picture{0};
  std::uint64_t missing = 0;
  int result = VINTRELS_OK;
};

// One frame into an exact buffer that starts with `fill`.
Decoded Decode(vintrels_decoder* decoder, const Block& data, std::uint8_t fill) {
  std::size_t size = 0;
  Expect(vintrels_decoder_frame_size(decoder, &size) == VINTRELS_OK, "decoder_frame_size");
  Decoded decoded;
  decoded.picture = Block(size, fill);
  decoded.result =
      vintrels_decode_frame(decoder, data.data(), data.size(), decoded.picture.data(), size);
  if (decoded.result == VINTRELS_OK) {
    Expect(vintrels_decoder_missing_pixels(decoder, &decoded.missing) == VINTRELS_OK,
           "decoder_missing_pixels");
  } else {
    Expect(decoded.result == VINTRELS_ERROR_INPUT_TOO_SHORT, "decode_frame refused",
           decoded.result);
  }
  return decoded;
}

// Whatever the bytes, every decoder of the stream makes the same of them: `first`, at one
// thread, whose buffers may hold the pictures of frames it decoded before; a fresh one at 8
// threads into a buffer of other bytes; and one at `threads` when that is another count.
Decoded DecodeEverywhere(vintrels_decoder* first, const Block& header, int layout,
                         std::int32_t threshold, int threads, const Block& data) {
  Decoded one = Decode(first, data, 0x00);
  const int counts[] = {8, threads};
  const std::uint8_t fills[] = {0xFF, 0x5A};
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && (threads == 1 || threads == 8)) break;
    DecoderHandle other = CreateDecoder(header, layout, threshold, counts[i]);
    if (other == nullptr) Fail("decoder_create refused a thread count", counts[i]);
    const Decoded again = Decode(other.get(), data, fills[i]);
    Expect(again.result == one.result, "decode_frame answers differ", one.result, again.result);
    if (one.result != VINTRELS_OK) continue;
    if (!again.picture.Holds(one.picture)) Fail("pictures differ", counts[i], layout);
    Expect(again.missing == one.missing, "missing pixels differ", static_cast<int>(one.missing),
           static_cast<int>(again.missing));
  }
  return one;
}

// A capacity below the frame's is refused, and nothing of the buffer is written.
void DecodeIntoTooSmall(vintrels_decoder* decoder, const Block& data, std::uint8_t choice) {
  std::size_t size = 0;
  Expect(vintrels_decoder_frame_size(decoder, &size) == VINTRELS_OK, "decoder_frame_size");
  if (size == 0) return;
  const std::size_t capacity = choice % 2 ? size - 1 : size * (choice % 16) / 17;
  Block out(capacity, 0xA5);
  const int result = vintrels_decode_frame(decoder, data.data(), data.size(), out.data(), capacity);
  Expect(out.AllEqual(0xA5), "a refused decode wrote its buffer");
  if (result == VINTRELS_ERROR_INPUT_TOO_SHORT) {
    // Data no buffer would take may be refused first.
    Block whole(size);
    Expect(vintrels_decode_frame(decoder, data.data(), data.size(), whole.data(), size) ==
               VINTRELS_ERROR_INPUT_TOO_SHORT,
           "short input refused only with a small capacity");
    return;
  }
  Expect(result == VINTRELS_ERROR_BUFFER_TOO_SMALL, "a small decode capacity was not refused",
         result);
}

constexpr int kMethods[] = {VINTRELS_METHOD_DEFAULT,    VINTRELS_METHOD_LEFT,
                            VINTRELS_METHOD_GRADIENT,   VINTRELS_METHOD_MEDIAN,
                            VINTRELS_METHOD_LEFT_DECORR, VINTRELS_METHOD_GRADIENT_DECORR,
                            VINTRELS_METHOD_DEFAULT,    VINTRELS_METHOD_DEFAULT,
                            3,                          -1,
                            63,                         66,
                            VINTRELS_METHOD_MEDIAN,     VINTRELS_METHOD_GRADIENT_DECORR,
                            VINTRELS_METHOD_LEFT,       VINTRELS_METHOD_LEFT_DECORR};
constexpr int kThreads[] = {1, 2, 3, 8, 0, 5, 16, 64, 1, 4, 7, 8, 65, 1000, -1, 1};

std::int32_t Threshold(std::uint8_t byte) {
  if (byte >= 250) return byte == 255 ? VINTRELS_DEFAULT_FIELD_THRESHOLD : -(byte - 250);
  return byte % 72;
}

// The header of an encoder, with the size questions and a buffer one byte short on the way.
Block HeaderOf(const vintrels_encoder* encoder) {
  std::size_t size = 0;
  Expect(vintrels_encoder_header(encoder, nullptr, 0, &size) == VINTRELS_OK, "header size");
  Expect(size >= 40, "header shorter than a bitmap header", static_cast<int>(size));
  Block shortBuffer(size - 1, 0xA5);
  std::size_t needed = 0;
  Expect(vintrels_encoder_header(encoder, shortBuffer.data(), size - 1, &needed) ==
             VINTRELS_ERROR_BUFFER_TOO_SMALL,
         "header: a short buffer was not refused");
  Expect(needed == size && shortBuffer.AllEqual(0xA5), "header: a refusal wrote");
  Block header(size);
  std::size_t written = 0;
  Expect(vintrels_encoder_header(encoder, header.data(), size, &written) == VINTRELS_OK &&
             written == size,
         "header");
  return header;
}

// Codes `frame` into a buffer of `capacity`; answers the result and the coded bytes.
int EncodeInto(vintrels_encoder* encoder, const Block& frame, std::size_t capacity, Block& coded) {
  Block out(capacity, 0xEE);
  std::size_t size = 7;
  const int result =
      vintrels_encode_frame(encoder, frame.data(), frame.size(), out.data(), capacity, &size);
  if (result == VINTRELS_OK) {
    Expect(size <= capacity && size % 4 == 0, "coded size", static_cast<int>(size));
    coded = Block(out.data(), size);
  }
  return result;
}

// The frame's pixels: the input's bytes, then smooth or noisy content seeded by them.
Block MakeFrame(Input& in, std::size_t size, bool noise) {
  Block frame(size);
  const std::uint8_t* bytes = nullptr;
  const std::size_t given = in.Take(size, bytes);
  if (given != 0) std::memcpy(frame.data(), bytes, given);
  std::uint32_t state = static_cast<std::uint32_t>(given) * 2654435761u + 99u;
  for (std::size_t i = given; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto random = static_cast<std::uint8_t>(state >> 24);
    frame.data()[i] = noise ? random : static_cast<std::uint8_t>(i / 5 + (random & 3));
  }
  return frame;
}

// What damage does to a coded frame: cut it short and change some bytes. Read before the
// pixels, so that a frame's own bytes never decide it.
struct DamagePlan {
  std::uint8_t how = 0, cut = 0;
  std::uint8_t flips[7][3] = {};
};

DamagePlan ReadDamage(Input& in) {
  DamagePlan plan;
  plan.how = in.Byte();
  plan.cut = in.Byte();
  for (int i = 0; i < (plan.how >> 2) % 8; ++i) {
    for (std::uint8_t& byte : plan.flips[i]) byte = in.Byte();
  }
  return plan;
}

Block Damage(const DamagePlan& plan, const Block& coded) {
  std::size_t size = coded.size();
  switch (plan.how & 3) {
    case 0: break;
    case 1: size = size * plan.cut / 256; break;
    case 2: size = std::min<std::size_t>(size, plan.cut % 8); break;  // a word or two at most
    case 3: size = size > 4 ? size - 1 - plan.cut % 4 : size; break;
  }
  Block damaged(coded.data(), size);
  for (int i = 0; i < (plan.how >> 2) % 8 && size > 0; ++i) {
    const std::size_t at = (plan.flips[i][0] | plan.flips[i][1] << 8) % size;
    damaged.data()[at] = static_cast<std::uint8_t>(damaged.data()[at] ^ (1 + plan.flips[i][2]));
  }
  return damaged;
}

void FuzzCoding(Input& in) {
  const int layout = PickLayout(in.Byte());
  const std::uint8_t shape = in.Byte();
  // Mostly small; one in sixteen large enough for the pieces of a frame on several threads.
  const bool large = (shape & 15) == 15;
  const std::int32_t width = 1 + in.Byte() % (large ? 200 : 48);
  const std::int32_t height = 1 + in.Byte() % (large ? 120 : 24);
  const std::uint8_t choices = in.Byte(), extra = in.Byte();
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.method = kMethods[choices % 16];
  options.to_yuy2 = (choices & 0x10) != 0;
  options.tables = (choices & 0x20) != 0 ? VINTRELS_TABLES_TRAINED : VINTRELS_TABLES_BUILTIN;
  if ((extra & 0x1F) == 0x1F) options.tables = 2 + (extra >> 5);
  options.field_threshold = Threshold(in.Byte());
  options.threads = kThreads[in.Byte() % 16];
  // An older caller's record stops before the fields 1.1 added, and gets their defaults.
  if ((choices & 0xC0) == 0xC0) options.struct_size = offsetof(vintrels_encoder_options, tables);
  const int threadsChoice = kThreads[in.Byte() % 16];
  const int decodeThreads = threadsChoice < 0 ? 8 : threadsChoice;
  const std::uint8_t capacityChoice = in.Byte(), decodeLayoutByte = in.Byte();
  const bool noise = (shape & 0x80) != 0;
  const DamagePlan plan = ReadDamage(in);

  std::size_t frameSize = 0;
  const int sized = vintrels_frame_size(layout, width, height, &frameSize);
  vintrels_encoder* created = kUntouchedEncoder;
  const int result = vintrels_encoder_create(width, height, layout, &options, &created);
  if (result != VINTRELS_OK) {
    Expect(IsErrorCode(result), "encoder_create: an unknown code", result);
    Expect(created == kUntouchedEncoder, "encoder_create: a failure wrote the handle", result);
    // Only a conversion to 4:2:2 asks more of the size than the layout does.
    Expect(sized != VINTRELS_OK || result != VINTRELS_ERROR_FRAME_SIZE || options.to_yuy2,
           "encoder_create refused a size frame_size takes", layout);
    return;
  }
  Expect(sized == VINTRELS_OK, "encoder_create took a size frame_size refuses", layout, sized);
  EncoderHandle encoder(created, vintrels_encoder_destroy);
  const Block header = HeaderOf(encoder.get());
  std::size_t bound = 0;
  Expect(vintrels_encoder_max_frame_size(encoder.get(), &bound) == VINTRELS_OK && bound >= 4,
         "max_frame_size");

  Block frame = MakeFrame(in, frameSize, noise);
  Block coded(0);
  Expect(EncodeInto(encoder.get(), frame, bound, coded) == VINTRELS_OK, "encode_frame");
  // A frame cut short is refused.
  Block cutFrame(frame.data(), frameSize - 1 - capacityChoice % frameSize);
  Block ignored(0);
  Expect(EncodeInto(encoder.get(), cutFrame, bound, ignored) == VINTRELS_ERROR_INPUT_TOO_SHORT,
         "encode_frame took a short frame");
  // Too small a capacity is an error, never a write past it; one that holds the frame gives
  // the same bytes.
  const std::size_t capacity = capacityChoice % 3 == 0 ? coded.size() - (capacityChoice % 2) * 4
                               : capacityChoice % 3 == 1 ? coded.size() * capacityChoice / 255
                                                         : coded.size() + capacityChoice % 9;
  Block again(0);
  const int fitted = EncodeInto(encoder.get(), frame, capacity, again);
  if (capacity < coded.size()) {
    Expect(fitted == VINTRELS_ERROR_BUFFER_TOO_SMALL, "a small capacity was not refused", fitted);
  } else {
    Expect(fitted == VINTRELS_OK && again.Holds(coded), "a capacity that fits", fitted);
  }
  // The bytes are the same at every thread count.
  if (options.threads != 1) {
    vintrels_encoder_options serial = options;
    serial.threads = 1;
    vintrels_encoder* one = nullptr;
    Expect(vintrels_encoder_create(width, height, layout, &serial, &one) == VINTRELS_OK,
           "encoder_create at one thread");
    EncoderHandle oneHandle(one, vintrels_encoder_destroy);
    Block serialCoded(0);
    Expect(EncodeInto(one, frame, bound, serialCoded) == VINTRELS_OK &&
               serialCoded.Holds(coded),
           "coded bytes differ between thread counts", options.threads);
  }

  // Back, exactly, in the layout it came in, unless it went through YUY2; then damaged,
  // mostly into the same layout.
  const std::int32_t threshold = options.field_threshold;
  const bool lossless = !(options.to_yuy2 && IsRgbLayout(layout));
  const int decodeLayout = decodeLayoutByte & 3 ? layout : PickLayout(decodeLayoutByte >> 2);
  int decodable = 0;
  DecoderHandle first = CreateDecoder(header, decodeLayout, threshold, 1, &decodable);
  if (first == nullptr) {
    Expect(!lossless || decodeLayout != layout, "no decoder for the encoder's own layout", layout,
           decodable);
    return;
  }
  const Decoded back = Decode(first.get(), coded, 0x11);
  Expect(back.result == VINTRELS_OK && back.missing == 0, "a whole frame decoded with a fault");
  if (lossless && decodeLayout == layout) {
    KeepCarriedBytes(layout, width, height, frame);
    if (!back.picture.Holds(frame)) Fail("round trip differs", layout, options.method);
  }
  DecodeIntoTooSmall(first.get(), coded, capacityChoice);

  const Block damaged = Damage(plan, coded);
  const Decoded decoded =
      DecodeEverywhere(first.get(), header, decodeLayout, threshold, decodeThreads, damaged);
  if (decoded.result != VINTRELS_OK) {
    Expect(damaged.size() == 0, "decode_frame refused a frame", decoded.result);
    return;
  }
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  Expect(decoded.missing <= pixels, "more pixels missing than the frame has");
  if (damaged.size() < 4) {
    Expect(decoded.missing == pixels, "a frame shorter than a word has pixels");
  } else if (damaged.size() + 4 <= coded.size() &&
             std::memcmp(damaged.data(), coded.data(), damaged.size()) == 0) {
    Expect(decoded.missing > 0, "a frame cut short misses no pixel",
           static_cast<int>(damaged.size()), static_cast<int>(coded.size()));
  }
  if (damaged.Holds(coded)) {
    Expect(decoded.missing == 0 && decoded.picture.Holds(back.picture), "a whole frame again");
  }
}

void FuzzHeader(Input& in) {
  const std::size_t headerBytes = in.Word() % 2048;
  const std::uint8_t* bytes = nullptr;
  const std::size_t taken = in.Take(headerBytes, bytes);
  const Block header(bytes, taken);
  const std::uint8_t record = in.Byte();
  const int layout = PickLayout(in.Byte());
  const std::int32_t threshold = Threshold(in.Byte());
  const int threadsChoice = kThreads[in.Byte() % 16];
  const int threads = threadsChoice < 0 ? 8 : threadsChoice;
  const std::uint8_t capacityChoice = in.Byte();

  vintrels_stream_info info{};
  const std::size_t recordSizes[] = {sizeof info, offsetof(vintrels_stream_info, tables),
                                     sizeof info, sizeof info - 1};
  info.struct_size = recordSizes[record % 4];
  const int described = vintrels_stream_info_get(header.data(), header.size(), &info);
  Expect(described == VINTRELS_OK || IsErrorCode(described), "stream_info_get: a code");
  if (described != VINTRELS_OK) {
    // A record too small, or a header that is none: no decoder takes it either.
    if (described == VINTRELS_ERROR_INVALID_ARGUMENT) return;
    int created = 0;
    const DecoderHandle decoder = CreateDecoder(header, layout, threshold, 1, &created);
    Expect(decoder == nullptr, "a decoder for a header stream_info refuses", described);
    return;
  }
  Expect(info.width > 0 && info.height > 0, "stream_info size");
  // A damaged size can ask for frames of many megabytes: create nothing that large.
  std::size_t natural = 0;
  Expect(vintrels_frame_size(info.natural_layout, info.width, info.height, &natural) ==
             VINTRELS_OK,
         "the natural layout's frame size", info.natural_layout);
  if (natural > (std::size_t{1} << 20)) return;
  if (layout != info.natural_layout) {
    int created = 0;
    Expect(CreateDecoder(header, info.natural_layout, threshold, 1, &created) != nullptr,
           "no decoder for the natural layout", created);
  }

  const std::uint8_t* rest = nullptr;
  const std::size_t restSize = in.Take(in.Remaining(), rest);
  const Block data(rest, restSize);
  DecoderHandle first = CreateDecoder(header, layout, threshold, 1);
  if (first == nullptr) {
    Expect(layout != info.natural_layout, "no decoder for the natural layout");
  } else {
    DecodeIntoTooSmall(first.get(), data, capacityChoice);
    DecodeEverywhere(first.get(), header, layout, threshold, threads, data);
  }

  // An encoder of the stream gives the header back, and codes a frame that decodes.
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.field_threshold = threshold;
  options.threads = threads;
  vintrels_encoder* created = kUntouchedEncoder;
  const int made = vintrels_encoder_create_for_stream(header.data(), header.size(), layout,
                                                      &options, &created);
  if (made != VINTRELS_OK) {
    Expect(IsErrorCode(made) && created == kUntouchedEncoder, "encoder_create_for_stream", made);
    return;
  }
  EncoderHandle encoder(created, vintrels_encoder_destroy);
  const Block own = HeaderOf(encoder.get());
  Expect(own.size() <= header.size() && std::memcmp(own.data(), header.data(), own.size()) == 0,
         "encoder_create_for_stream changed the header");
  std::size_t frameSize = 0, bound = 0;
  Expect(vintrels_frame_size(layout, info.width, info.height, &frameSize) == VINTRELS_OK,
         "frame size of an encoder's layout");
  Expect(vintrels_encoder_max_frame_size(encoder.get(), &bound) == VINTRELS_OK, "bound");
  Input none(nullptr, 0);
  Block frame = MakeFrame(none, frameSize, (capacityChoice & 1) != 0);
  Block coded(0);
  Expect(EncodeInto(encoder.get(), frame, bound, coded) == VINTRELS_OK, "encode for a stream");
  const bool lossless = !(info.stream == VINTRELS_STREAM_YUY2 && IsRgbLayout(layout));
  // The stream's decoder, after the input's bytes, or a fresh one.
  int decodable = 0;
  if (first == nullptr) first = CreateDecoder(own, layout, threshold, 1, &decodable);
  if (first == nullptr) {
    Expect(!lossless, "no decoder for a stream's encoder layout", layout, decodable);
    return;
  }
  const Decoded back = DecodeEverywhere(first.get(), own, layout, threshold, threads, coded);
  Expect(back.result == VINTRELS_OK && back.missing == 0, "decode of an encoded frame",
         back.result);
  if (lossless) {
    KeepCarriedBytes(layout, info.width, info.height, frame);
    if (!back.picture.Holds(frame)) Fail("round trip through a given header differs", layout);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  layouts = AskLayouts();
  if (layouts.empty()) Fail("no layouts");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  if (in.Byte() & 1) {
    FuzzHeader(in);
  } else {
    FuzzCoding(in);
  }
  return 0;
}
