#include "codec/negotiation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/header_checks.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "huffman/builtin_tables.h"

namespace vintrels {
namespace {

bool IsRawCompressInput(FormatKind kind) {
  return kind == KIND_YUY2 || kind == KIND_UYVY || kind == KIND_RGB24 || kind == KIND_RGB32 ||
         IsYuv420Kind(kind);
}

bool IsRgbKind(FormatKind kind) { return kind == KIND_RGB24 || kind == KIND_RGB32; }

// The compression pairs, by kind alone.
bool IsCompressKindPair(FormatKind input, FormatKind output, const OptionSource& options) {
  switch (input) {
    case KIND_YUY2:
    case KIND_UYVY:
    case KIND_I420:
    case KIND_YV12:
    case KIND_NV12: return output == KIND_CODED_YUY2;
    case KIND_RGB24:
      return output == KIND_YUY2 || output == KIND_CODED_YUY2 || output == KIND_CODED_RGB;
    case KIND_RGB32: return output == KIND_CODED_RGBA && options.EnableRgba();
    default: return false;
  }
}

// The decompression pairs, by kind alone.
bool IsDecompressKindPair(FormatKind input, FormatKind output) {
  switch (input) {
    case KIND_CODED_RGBA: return output == KIND_RGB32;
    case KIND_CODED_RGB:
    case KIND_YUY2:
    case KIND_UYVY: return output == KIND_RGB24 || output == KIND_RGB32;
    case KIND_CODED_YUY2:
      return output == KIND_YUY2 || output == KIND_RGB24 || output == KIND_RGB32 ||
             IsYuv420Kind(output);
    default: return false;
  }
}

// What CompressGetFormat proposes for an input kind under the current settings.
struct Proposal {
  int method;
  int depth;  // the real depth of byte 41
  FormatKind streamKind;
  const TableText* tables;
};

const TableText* ProposedTables(bool trained, bool yuvFamily, bool alpha, int method) {
  return trained ? TrainedTables(yuvFamily, alpha, method) : BuiltInTables(yuvFamily, method);
}

Proposal ChooseProposal(FormatKind input, const OptionSource& options) {
  bool yuvFamily = input == KIND_YUY2 || input == KIND_UYVY || IsYuv420Kind(input);
  int method = METHOD_GRADIENT_DECORR;
  if (!yuvFamily) {
    method = options.RgbMethod();
    if (method == METHOD_CONVERT_YUY2) {
      // Only 24-bit RGB has a conversion to YUY2; a 32-bit frame would lose its alpha and
      // its stream could not be coded, so it keeps the default RGBA method.
      if (input == KIND_RGB24) {
        yuvFamily = true;
      } else {
        method = METHOD_GRADIENT_DECORR;
      }
    }
  }
  const bool trained = options.TrainedTables();
  if (yuvFamily) {
    method = options.Yuy2Method();
    // A method without tables of its own is proposed with the default method's.
    const TableText* tables = ProposedTables(trained, true, false, method);
    if (tables == nullptr) tables = ProposedTables(trained, true, false, METHOD_MEDIAN);
    return {method, 16, KIND_CODED_YUY2, tables};
  }
  const bool alpha = input == KIND_RGB32;
  const TableText* tables = ProposedTables(trained, false, alpha, method);
  if (tables == nullptr) tables = ProposedTables(trained, false, alpha, METHOD_GRADIENT_DECORR);
  if (alpha) return {method, 32, KIND_CODED_RGBA, tables};
  return {method, 24, KIND_CODED_RGB, tables};
}

LRESULT ProposedHeaderSize(const Proposal& proposal) {
  // The text with its zero, rounded up to whole 32-bit words.
  return static_cast<LRESULT>(44 + ((proposal.tables->length() + 4) & ~std::size_t{3}));
}

int LongestBuiltinCode(const TableText& text) {
  EncodeTableSet tables;
  const CodeBuild build =
      BuildEncodeTables(TableSource::Text(text.bytes, text.bytes + text.length()), tables);
  // The built-in tables are always valid; the longest possible code is the safe answer if not.
  return build.valid ? LongestCode(tables) : kMaxCodeLength;
}

// Room for the largest header the codec proposes.
struct ProposedHeader {
  alignas(BITMAPINFOHEADER) std::uint8_t bytes[512];
  BITMAPINFOHEADER* header() { return new (bytes) BITMAPINFOHEADER{}; }
};

}  // namespace

LRESULT CompressQuery(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                      const OptionSource& options) {
  char in[32], out[32];
  Log("CompressQuery: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
  return IsCompressPair(input, output, options) ? ICERR_OK : ICERR_BADFORMAT;
}

bool IsCompressPair(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                    const OptionSource& options) {
  if (input == nullptr || !HasKindBitCount(*input)) return false;
  if (output != nullptr && !HasKindBitCount(*output)) return false;
  const FormatKind in = ClassifyFormat(input);
  if (output == nullptr) {
    // Asked whether the input can be compressed at all: 24-bit RGB of any width can, as an
    // RGB stream.
    if (in == KIND_YUY2 || in == KIND_UYVY || in == KIND_RGB24 || IsYuv420Kind(in)) {
      return IsCodableFrame(in, input->biWidth, input->biHeight);
    }
    return in == KIND_RGB32 && options.EnableRgba() &&
           IsCodableFrame(in, input->biWidth, input->biHeight);
  }
  const FormatKind out = ClassifyFormat(output);
  if (out < 0 && !IsMethodValid(HeaderMethod(*output), out != KIND_CODED_YUY2)) return false;
  if (!IsRawCompressInput(in) || !IsCompressKindPair(in, out, options)) return false;
  // The frame is sized by the input; the output kind adds its own width rule.
  if (!IsCodableFrame(in, input->biWidth, input->biHeight) ||
      !IsCodableFrame(out, input->biWidth, input->biHeight)) {
    return false;
  }
  return out > 0 || HasValidTables(*output);
}

LRESULT CompressGetFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                          const OptionSource& options) {
  if (input == nullptr || !HasKindBitCount(*input)) return ICERR_BADFORMAT;
  const FormatKind in = ClassifyFormat(input);
  if (!IsRawCompressInput(in) || (in == KIND_RGB32 && !options.EnableRgba())) {
    return ICERR_BADFORMAT;
  }
  const Proposal proposal = ChooseProposal(in, options);
  if (!IsCodableFrame(in, input->biWidth, input->biHeight) ||
      !IsCodableFrame(proposal.streamKind, input->biWidth, input->biHeight)) {
    return ICERR_BADFORMAT;
  }
  const LRESULT size = ProposedHeaderSize(proposal);
  if (output == nullptr) return size;

  // Hosts allocate the frame buffer from the proposal's biSizeImage, so it states the bound.
  const std::uint64_t bound =
      CompressSizeBound(*input, proposal.streamKind, LongestBuiltinCode(*proposal.tables),
                        options.FullSizeBuffer());
  std::memmove(output, input, sizeof(BITMAPINFOHEADER));
  output->biSize = static_cast<DWORD>(size);
  output->biClrUsed = 0;
  output->biClrImportant = 0;
  output->biCompression = FOURCC_QVNT;
  output->biBitCount = static_cast<WORD>(proposal.depth >= 24 ? proposal.depth : 24);
  output->biSizeImage = static_cast<DWORD>(bound);
  auto* bytes = reinterpret_cast<std::uint8_t*>(output);
  bytes[kMethodByte] = static_cast<std::uint8_t>(proposal.method);
  bytes[kDepthByte] = static_cast<std::uint8_t>(proposal.depth);
  bytes[42] = 0;
  bytes[43] = 0;
  std::memcpy(bytes + kTableTextOffset, proposal.tables->bytes, proposal.tables->size);
  // The filler up to biSize is never read, but hosts store the header as it stands: it must
  // not carry whatever the host's buffer held before.
  std::memset(bytes + kTableTextOffset + proposal.tables->size, 0,
              static_cast<std::size_t>(size) - kTableTextOffset - proposal.tables->size);
  return ICERR_OK;
}

LRESULT CompressGetSize(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
                        const OptionSource& options) {
  if (input == nullptr) return ICERR_BADFORMAT;
  if (output == nullptr) {
    ProposedHeader proposal;
    BITMAPINFOHEADER* header = proposal.header();
    if (CompressGetFormat(input, nullptr, options) > static_cast<LRESULT>(sizeof proposal.bytes) ||
        CompressGetFormat(input, header, options) != ICERR_OK) {
      return ICERR_BADFORMAT;
    }
    return static_cast<LRESULT>(header->biSizeImage);
  }
  if (!IsCompressPair(input, output, options)) return ICERR_BADFORMAT;
  const FormatKind out = ClassifyFormat(output);
  int longest = 0;
  if (out < 0) {
    EncodeTableSet tables;
    if (!BuildHeaderEncodeTables(*output, tables)) return ICERR_BADFORMAT;
    longest = LongestCode(tables);
  }
  return static_cast<LRESULT>(
      CompressSizeBound(*input, out, longest, options.FullSizeBuffer()));
}

std::uint64_t CompressSizeBound(const BITMAPINFOHEADER& input, FormatKind outputKind,
                                int longestCode, bool fullSizeBuffer) {
  return CompressSizeBound(ClassifyFormat(&input), input.biWidth, input.biHeight, outputKind,
                           longestCode, fullSizeBuffer);
}

std::uint64_t CompressSizeBound(FormatKind inputKind, LONG width, LONG height,
                                FormatKind outputKind, int longestCode, bool fullSizeBuffer) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const bool rgb = IsRgbKind(inputKind);
  // The classic figures: 51 or 43 bits per pixel with the full-size buffer, else 40 or 24.
  if (!fullSizeBuffer) return (rgb ? 5 : 3) * pixels;
  const std::uint64_t classic = ((rgb ? 51 : 43) * pixels + 7) / 8;
  // Long codes make real frames exceed the classic figure (noise in an RGB stream takes about
  // 53 bits per pixel), so the answer is what the encoders can write at most.
  const std::uint64_t written =
      outputKind == KIND_YUY2
          ? 2 * pixels
          : CodedFrameBound(outputKind, width, height, longestCode);
  return std::max(classic, written);
}

LRESULT DecompressQuery(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                        const OptionSource& options) {
  char in[32], out[32];
  Log("DecompressQuery: input = %s, output = %s\n", DescribeFormat(in, input),
      DescribeFormat(out, output));
  return IsDecompressPair(input, output, options) ? ICERR_OK : ICERR_BADFORMAT;
}

bool IsDecompressPair(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                      const OptionSource& options) {
  if (input == nullptr) return false;
  const FormatKind in = ClassifyFormat(input);
  if (output == nullptr) {
    return IsDecompressInput(input) && HasKindBitCount(*input) &&
           IsCodableFrame(in, input->biWidth, input->biHeight) &&
           (in > 0 || HasValidTables(*input));
  }
  LONG height = output->biHeight;
  // The most negative height has no positive counterpart; it is refused below either way.
  if (options.IgnoreTopDown() && height < 0 && height != INT32_MIN) height = -height;
  output->biHeight = height;
  if (output->biWidth != input->biWidth || height != input->biHeight) return false;
  if (!HasKindBitCount(*input) || !HasKindBitCount(*output)) return false;
  const FormatKind out = ClassifyFormat(output);
  if (in < 0 && !IsMethodValid(HeaderMethod(*input), in != KIND_CODED_YUY2)) return false;
  if (!IsDecompressKindPair(in, out)) return false;
  if (!IsCodableFrame(in, input->biWidth, input->biHeight) ||
      !IsCodableFrame(out, input->biWidth, input->biHeight)) {
    return false;
  }
  return in > 0 || HasValidTables(*input);
}

LRESULT DecompressGetFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                            const OptionSource& options) {
  if (output == nullptr) return sizeof(BITMAPINFOHEADER);
  if (input == nullptr || !IsDecompressInput(input) || !HasKindBitCount(*input)) {
    return ICERR_BADFORMAT;
  }
  const FormatKind in = ClassifyFormat(input);
  if (!IsCodableFrame(in, input->biWidth, input->biHeight) ||
      (in < 0 && !HasValidTables(*input))) {
    return ICERR_BADFORMAT;
  }
  FormatKind out = KIND_RGB24;
  if (in == KIND_CODED_RGBA) out = KIND_RGB32;
  if (in == KIND_CODED_YUY2 && !options.RgbOutput()) out = KIND_YUY2;

  std::memmove(output, input, sizeof(BITMAPINFOHEADER));
  output->biSize = sizeof(BITMAPINFOHEADER);
  output->biPlanes = 1;
  output->biBitCount = static_cast<WORD>(8 * PixelBytes(out));
  output->biCompression = out == KIND_YUY2 ? FOURCC_YUY2 : BI_RGB;
  // Bitmap rows as the host holds them: 24-bit rows padded to 4 bytes.
  output->biSizeImage =
      static_cast<DWORD>(Geometry(out, input->biWidth, input->biHeight).hostBytes());
  return ICERR_OK;
}

}  // namespace vintrels
