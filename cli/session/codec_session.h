// The codec as the tool uses it: through the library's encoders and decoders, which code
// exactly what a Video for Windows host gets from the driver with the same options. Every
// compressor and decompressor is its own handle; handles may run on different threads at
// once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/files/frames.h"
#include "settings/setting_keys.h"
#include "platform/vfw_records.h"
#include "settings/settings.h"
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
  // The threads each frame may take, when the command line's -j decides it (the threads in
  // all, shared by the frames at once); absent: the settings file's, or automatic.
  std::optional<int> threadsPerFrame;
};

void ApplyCodecSettings(const CodecSettings& settings);
// The threshold the codec uses after ApplyCodecSettings (or the settings file's before).
int CodecFieldThreshold();
// Drops what ApplyCodecSettings set: instances opened later read the settings file.
void ReleaseCodecSettings();
// The options of this run; null before ApplyCodecSettings.
const CodecOptions* RunCodecOptions();

// Hands the settings file's log switch to the library: called before every call of the library
// that may be the first of the run (the first one decides the switch).
void ReadLogSwitch();

// The library's layout (VINTRELS_LAYOUT_*) of bitmaps of this format.
int LibraryLayout(PixelFormat format);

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
// Decodes one frame into `bitmap` (BitmapFrameBytes of the decoder's geometry). A damaged
// frame still decodes; *missingPixels, when asked, counts the pixels its codes did not reach
// (0 for a complete frame).
Status DecompressFrame(Decompressor& decompressor, const std::uint8_t* data, std::uint32_t size,
                       std::uint8_t* bitmap, std::uint64_t* missingPixels = nullptr);
void CloseDecompressor(Decompressor& decompressor);

// The layouts a stream can be decoded to, best first: what `decode` picks when the output
// allows several.
bool StreamIsYuv(const std::vector<std::uint8_t>& format);
bool StreamHasAlpha(const std::vector<std::uint8_t>& format);

// The tables a stream header carries, as the library tells them: Unknown for a header it finds
// damaged (its tables among others), Undescribed for one it refuses otherwise (its size).
enum class StreamTables { Builtin, Trained, Own, Legacy, Unknown, Undescribed };
StreamTables StreamTablesOf(const std::vector<std::uint8_t>& format);

// The symbols that the frames of a stream are coded with, counted without coding them, and code
// tables fitted to them. One counter per thread, merged at the end.
struct TableCounter {
  vintrels_table_fitter* fitter = nullptr;
  FrameLayout geometry;

  TableCounter() = default;
  TableCounter(const TableCounter&) = delete;
  TableCounter& operator=(const TableCounter&) = delete;
  ~TableCounter();
};

// Begins counting `geometry` bitmaps coded into the stream `format`, whose frames are coded as
// two fields above `fieldThreshold` lines. Fails for a stream whose method has no built-in
// tables.
Status BeginTableCounter(TableCounter& counter, const FrameLayout& geometry,
                         const std::vector<std::uint8_t>& format, int fieldThreshold);
// Counts one bitmap frame (BitmapFrameBytes of the geometry).
Status CountFrameSymbols(TableCounter& counter, const std::uint8_t* bitmap);
Status MergeTableCounts(TableCounter& counter, const TableCounter& other);

struct TableFit {
  std::uint64_t frames = 0;             // counted
  std::uint64_t builtinBytes = 0;       // code bytes of those frames, the built-in tables
  std::uint64_t fittedBytes = 0;        // the same with the fitted tables
  std::uint64_t builtinFrameBytes = 0;  // their coded frames with the built-in tables
  std::size_t builtinTextBytes = 0;     // each set of tables in a header
  std::size_t fittedTextBytes = 0;
};
// Fits tables to the counts; `fittedFormat`, when given, gets the stream header with them.
Status FitCountedTables(TableCounter& counter, TableFit& fit,
                        std::vector<std::uint8_t>* fittedFormat);

}  // namespace vintrels::cli
