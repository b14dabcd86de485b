// The codec as the tool uses it: through the library's encoders and decoders, which code
// exactly what a Video for Windows host gets from the driver with the same options. Every
// compressor and decompressor is its own handle; handles may run on different threads at
// once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/files/frames.h"
#include "cli/files/status.h"
#include "codec/setting_keys.h"
#include "platform/vfw_records.h"
#include "codec/settings.h"
#include "vintrels/vintrels.h"

namespace vintrels::cli {

// What this run asks of the codec. The tool hands its choices to every instance it opens as
// the instance's fixed options (see codec_settings.cpp). Methods are the PredictionMethod codes.
struct CodecSettings {
  int yuy2Method = kSettingYuy2Method.missing;
  int rgbMethod = kSettingRgbMethod.missing;
  bool enableRgba = false;
  std::optional<int> fieldThreshold;  // absent: the settings file's
  bool trainedTables = false;         // propose the trained tables, not the built-in ones
  int jobs = 1;  // frames coded at once: the codec's own threads per frame share the cores
};

void ApplyCodecSettings(const CodecSettings& settings);
// The threshold the codec uses after ApplyCodecSettings (or the settings file's before).
int CodecFieldThreshold();
// Drops what ApplyCodecSettings set: instances opened later read the settings file.
void ReleaseCodecSettings();
// The options of this run; null before ApplyCodecSettings.
const CodecOptions* RunCodecOptions();

// The raw bitmap header the codec is handed for frames of this layout.
BITMAPINFOHEADER RawBitmapHeader(const FrameLayout& geometry);

// Why the codec may refuse this frame, in words; empty when the tool knows no reason.
std::string ExplainRefusedFrame(const FrameLayout& geometry, bool toYuy2);

struct Compressor {
  vintrels_encoder* encoder = nullptr;
  bool begun = false;
  FrameLayout geometry;
  std::vector<std::uint8_t> buffer;  // one coded frame, as large as the codec asks
  LONG frameNumber = 0;

  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor();
};

// Asks the codec which stream header it proposes for these frames (query, get-format), as a
// host does before it sets up the stream.
Status ProposeStreamFormat(const FrameLayout& geometry, std::vector<std::uint8_t>& format);
// Begins compression of `geometry` frames into the stream `format`.
Status BeginCompressor(Compressor& compressor, const FrameLayout& geometry,
                       const std::vector<std::uint8_t>& format);
// Codes one bitmap frame (BitmapFrameBytes of the geometry). `coded` points into the
// compressor's buffer until the next call.
Status CompressFrame(Compressor& compressor, const std::uint8_t* bitmap,
                     const std::uint8_t*& coded, std::uint32_t& codedSize);
void CloseCompressor(Compressor& compressor);

struct Decompressor {
  vintrels_decoder* decoder = nullptr;
  FrameLayout geometry;  // of the decoded frames

  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor();
};

// Begins decompression of the stream `format` into frames of
// `output` (the stream's size; YUY2, BGR24 or BGRA).
Status BeginDecompressor(Decompressor& decompressor, const std::vector<std::uint8_t>& format,
                         PixelFormat output);
// Decodes one frame into `bitmap` (BitmapFrameBytes of the decoder's geometry).
Status DecompressFrame(Decompressor& decompressor, const std::uint8_t* data, std::uint32_t size,
                       std::uint8_t* bitmap);
void CloseDecompressor(Decompressor& decompressor);

// The layouts a stream can be decoded to, best first: what `decode` picks when the output
// allows several.
bool StreamIsYuv(const std::vector<std::uint8_t>& format);
bool StreamHasAlpha(const std::vector<std::uint8_t>& format);

}  // namespace vintrels::cli
