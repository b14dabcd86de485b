/*
 * Picks a reader for the input, opens it, and passes each frame through it in two steps: bytes are
 * read in order, then turned into the codec's bitmap. OpenSource must succeed first, because the
 * read and convert calls go straight through source.reader. The layout held by the input and the
 * one handed to the codec are kept apart, and they differ only when alpha is dropped.
 */
#include "cli/commands/frame_source.h"

#include <cstring>

#include "cli/commands/command_common.h"
#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace {

// Only `text` is folded to lower case, so `suffix` must be given in lower case: "A.PNG" matches
// ".png", but nothing matches ".PNG".
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = text[text.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// Leaves the input back at its start for whoever reads next. A failed read or seek, or fewer than
// 12 bytes, counts as not AVI.
bool IsAviFile(InputFile& input) {
  std::uint8_t head[12] = {};
  std::size_t got = 0;
  const bool read = ReadSome(input, head, sizeof head, got).ok();
  const bool seeked = SeekInput(input, 0).ok();
  // Bytes 4 to 7 hold the RIFF size, which varies from file to file, so they are not compared.
  return read && seeked && got == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
         std::memcmp(head + 8, "AVI ", 4) == 0;
}

// The reader for an input that its name does not tell: an AVI or YUV4MPEG2 file by its
// first bytes; a pipe is a YUV4MPEG2 stream.
Status ChooseByContent(const SourceOptions& options, FrameSource& source,
                       std::unique_ptr<SourceReader>& reader) {
  VINTRELS_TRY(OpenInput(options.path, source.input));
  // This test comes before any probing because a pipe cannot be rewound: bytes taken to look at it
  // would be lost to the reader.
  if (source.input.size < 0 || EndsWithNoCase(options.path, ".y4m")) {
    reader = MakeY4mReader();
    return Status::Ok();
  }
  if (IsAviFile(source.input)) {
    reader = MakeAviReader();
    return Status::Ok();
  }
  std::uint8_t head[9] = {};
  std::size_t got = 0;
  VINTRELS_TRY(ReadSome(source.input, head, sizeof head, got));
  // The y4m reader parses the signature itself, so it needs the stream from byte 0.
  VINTRELS_TRY(SeekInput(source.input, 0));
  if (got != 9 || std::memcmp(head, "YUV4MPEG2", 9) != 0) {
    return Failf("cannot tell what %s holds: give a YUV4MPEG2 (.y4m) stream, a PNG picture, "
                 "pattern (frame%%04d.png) or folder, or raw frames with --raw "
                 "WIDTHxHEIGHT:FORMAT",
                 options.path.c_str());
  }
  reader = MakeY4mReader();
  return Status::Ok();
}

// The reader the options and the input's name ask for.
Status ChooseReader(const SourceOptions& options, FrameSource& source,
                    std::unique_ptr<SourceReader>& reader) {
  const std::string& path = options.path;
  const bool named = !IsStandardStream(path);
  // --raw wins over the name: with it, even "x.png" is read as raw frames.
  if (options.raw) {
    reader = MakeRawReader();
  } else if (named && (IsPngPattern(path) || IsFolder(path) || EndsWithNoCase(path, ".png"))) {
    reader = MakePictureReader();
  } else if (named && EndsWithNoCase(path, ".avi")) {
    reader = MakeAviReader();
  } else {
    return ChooseByContent(options, source, reader);
  }
  return Status::Ok();
}

}  // namespace

void DropAlpha(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    bgr[3 * i] = bgra[4 * i];
    bgr[3 * i + 1] = bgra[4 * i + 1];
    bgr[3 * i + 2] = bgra[4 * i + 2];
  }
}

void PackedSourceToBitmap(const FrameSource& source, const std::uint8_t* packed,
                          std::uint8_t* bitmap, bool topDown) {
  const FrameLayout& file = source.fileGeometry;
  const FrameLayout& codec = source.geometry;
  if (file.format == codec.format) {
    PackedToBitmap(packed, bitmap, codec, topDown);
    return;
  }
  // Dropping alpha gives tightly packed 24-bit rows, so they go through a buffer before
  // PackedToBitmap lays them out as the codec's bitmap.
  std::vector<std::uint8_t> opaque(PackedFrameBytes(codec));
  DropAlpha(packed, opaque.data(),
            static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height));
  PackedToBitmap(opaque.data(), bitmap, codec, topDown);
}

std::uint64_t SourceReader::HeldFrameBytes(const FrameSource& source) const {
  return PackedFrameBytes(source.geometry);
}

Status OpenSource(const SourceOptions& options, FrameSource& source) {
  source.keepWholeFrames = options.keepWholeFrames;
  source.paths = {options.path};
  std::unique_ptr<SourceReader> reader;
  VINTRELS_TRY(ChooseReader(options, source, reader));
  VINTRELS_TRY(reader->Open(options, source));
  // Stored only once Open has succeeded; on an earlier error source.reader stays as it was.
  source.reader = std::move(reader);
  // Open fills in fileGeometry, so the copy has to follow it. The check below then sees the layout
  // after any alpha drop.
  source.geometry = source.fileGeometry;
  if (options.dropAlpha && source.geometry.format == PixelFormat::Bgra) {
    source.geometry.format = PixelFormat::Bgr24;
  }
  return CheckLayout(source.geometry);
}

Status ReadSourceFrame(FrameSource& source, FrameJob& job, bool& more) {
  // SIGINT or SIGTERM ends the input: what was read before it is kept.
  if (Interrupted()) {
    more = false;
    return Status::Ok();
  }
  Status status = ReadStoredFrame(source, job, more);
  // An error after an interrupt, or a cut frame when whole frames are kept, becomes a normal end
  // of input. Other errors go to the caller.
  if (!status.ok() && (Interrupted() || (source.keepWholeFrames && status.endedInsideFrame))) {
    // The first reason is kept if reading is tried again.
    if (status.endedInsideFrame && source.endedInsideFrame.empty()) {
      source.endedInsideFrame = status.error;
    }
    more = false;
    return Status::Ok();
  }
  return status;
}

Status ReadStoredFrame(FrameSource& source, FrameJob& job, bool& more) {
  // Cleared first, so a reader has to set it for each frame it delivers.
  more = false;
  return source.reader->Read(source, job, more);
}

Status ConvertSourceFrame(const FrameSource& source, const FrameJob& job,
                          std::vector<std::uint8_t>& bitmap) {
  // Readers write through a bare pointer and cannot grow the buffer, so it gets its full size
  // here.
  bitmap.resize(BitmapFrameBytes(source.geometry));
  return source.reader->Convert(source, job, bitmap.data());
}

}  // namespace vintrels::cli
