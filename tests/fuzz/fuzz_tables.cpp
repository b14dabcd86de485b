// Table texts from arbitrary bytes: both builds must agree, read nothing past the text, and a
// valid set must code symbols and kernel frames that decode back exactly.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/decoders.h"
#include "encode/encoders.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"

using namespace vintrels;

namespace {

struct Pair {
  EncodeKernel encode;
  DecodeKernel decode;
  std::size_t srcBytes, outBytes;
};
const Pair kPairs[] = {
    {EncodeYuy2Left, DecodeYuy2Left, 4, 4},       {EncodeYuy2, DecodeYuy2, 4, 4},
    {EncodeRgb24, DecodeRgb24, 3, 3},             {EncodeRgb24Decorr, DecodeRgb24Decorr, 3, 3},
    {EncodeRgba, DecodeRgba, 4, 4},               {EncodeRgbaDecorr, DecodeRgbaDecorr, 4, 4},
};

// Codes of one channel, most significant bit first, then decoded window by window.
void SymbolRoundTrip(const EncodeTable& encode, const DecodeTable& decode,
                     const std::uint8_t (&lengths)[kSymbols], const std::uint8_t* symbols,
                     std::size_t count) {
  std::vector<std::uint32_t> words(count + 2, 0);  // at most 31 bits per symbol
  std::uint64_t bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t code = encode.codes[symbols[i]];
    for (int k = 0; k < encode.lengths[symbols[i]]; ++k, ++bit) {
      if (code & (0x80000000u >> k)) words[bit / 32] |= 0x80000000u >> (bit % 32);
    }
  }
  bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t pair = std::uint64_t{words[bit / 32]} << 32 | words[bit / 32 + 1];
    const auto window = static_cast<std::uint32_t>(pair >> (32 - bit % 32));
    const std::uint8_t symbol = LookupSymbol(decode, window);
    if (symbol != symbols[i] || lengths[symbol] != encode.lengths[symbol]) std::abort();
    bit += lengths[symbol];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t choice = data[0];
  const std::size_t textSize = std::min<std::size_t>(size - 2, data[1] * 8u + 1);
  // The text alone in its own block, so a read past it is a sanitizer report.
  std::unique_ptr<std::uint8_t[]> text(new std::uint8_t[textSize]);
  std::memcpy(text.get(), data + 2, textSize);
  const TableSource source = TableSource::Text(text.get(), text.get() + textSize);

  EncodeTableSet encode;
  auto decode = std::make_unique<DecodeTableSet>();
  const CodeBuild encoded = BuildEncodeTables(source, encode);
  const CodeBuild decoded = BuildDecodeTables(source, *decode);
  if (encoded.valid != decoded.valid || encoded.next.position != decoded.next.position) {
    std::abort();
  }
  if (!encoded.valid) return 0;
  const int longest = LongestCode(encode);
  if (longest < 1 || longest > kMaxCodeLength) std::abort();

  const std::uint8_t* rest = data + 2 + textSize;
  const std::size_t restSize = size - 2 - textSize;
  for (int c = 0; c < kChannels; ++c) {
    if (std::memcmp(encode.channel[c].lengths, decode->decodeLengths[c], kSymbols) != 0) {
      std::abort();
    }
    SymbolRoundTrip(encode.channel[c], decode->decodeTables[c], decode->decodeLengths[c], rest,
                    restSize);
  }

  // A kernel frame from the rest of the input, coded into an exact bound and decoded back.
  const Pair& pair = kPairs[choice % (sizeof kPairs / sizeof kPairs[0])];
  const std::size_t groups = restSize / pair.srcBytes;
  if (groups == 0) return 0;
  std::vector<std::uint8_t> src(rest, rest + groups * pair.srcBytes);
  const std::size_t bound =
      static_cast<std::size_t>(EncodedSizeBound(src.size(), pair.srcBytes, longest));
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
  std::uint8_t* end =
      pair.encode(encode, src.data(), out.get(), src.data() + src.size(), out.get() + bound,
                  nullptr);
  if (end == nullptr) std::abort();
  const std::size_t streamSize = static_cast<std::size_t>(end - out.get());
  std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[streamSize == 0 ? 1 : streamSize]);
  std::memcpy(stream.get(), out.get(), streamSize);
  std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[groups * pair.outBytes]);
  pair.decode(*decode, stream.get(), stream.get() + streamSize, back.get(),
              back.get() + groups * pair.outBytes);
  if (std::memcmp(back.get(), src.data(), src.size()) != 0) std::abort();
  // The same stream cut short must stop at its end.
  pair.decode(*decode, stream.get(), stream.get() + streamSize / 2, back.get(),
              back.get() + groups * pair.outBytes);
  return 0;
}
