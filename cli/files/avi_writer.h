// Writes one video stream into an AVI file the way Video for Windows hosts with OpenDML
// support do: a first RIFF 'AVI ' with the headers, a 'movi' list and an 'idx1' index; then
// as many RIFF 'AVIX' as the length needs. Every frame is one '00dc' chunk ('00db' for
// uncompressed frames), flagged as a key frame in both indexes; 'ix00' standard indexes in
// the 'movi' lists are listed by the super index 'indx' of the stream.
//
// A run that is killed, crashes or loses power leaves a file that readers recover: the
// headers come first, each RIFF and 'movi' list claims its largest size until it is closed
// (a reader meets a file cut short and walks its chunks), and at checkpoints the headers'
// counts are brought up to date and everything before is flushed to the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "cli/base/status.h"
#include "cli/files/avi_format.h"
#include "cli/files/file_io.h"

namespace vintrels::cli {

struct AviLimits {
  // Each RIFF stops short of this: the first RIFF is what AVI 1.0 readers see, and other
  // readers take RIFF sizes as signed.
  std::uint64_t riffBytes = std::uint64_t{1} << 30;
  // The first RIFF's 'idx1' (16 bytes a frame) is kept in memory until that RIFF ends.
  std::uint32_t firstRiffFrames = 1u << 20;
  // Entries of one 'ix00' chunk (8 bytes each, kept in memory until written).
  std::uint32_t framesPerIndex = 1u << 16;
  // Room reserved in the header for the super index: 1024 standard indexes cover at least
  // 1 TiB or 64 million frames.
  std::uint32_t superIndexEntries = 1024;
  // How often the counts are brought up to date and the frames flushed (0: every frame).
  std::chrono::milliseconds checkpointInterval{1000};
};

// A stream copied from another file (audio): its headers as they were; its chunks are
// written between the frames by AppendAviChunk.
struct AviCopiedStream {
  std::vector<std::uint8_t> header;  // 'strh'
  std::vector<std::uint8_t> format;  // 'strf'
  std::vector<std::uint8_t> name;    // 'strn', when hasName
  bool hasName = false;
  std::uint32_t chunkId = 0;  // "NNwb", NN its place among the output's streams
};

struct AviWriter {
  PendingOutput* output = nullptr;
  AviVideoInfo info;
  AviLimits limits;

  std::uint64_t riffStart = 0;  // the current RIFF's "RIFF"
  std::uint64_t moviStart = 0;  // the current 'movi' list's "LIST"
  bool firstRiff = true;
  std::uint32_t riffFrames = 0;

  struct OldIndexEntry {
    std::uint32_t id;
    std::uint32_t offset;  // from the 'movi' fourcc of the first RIFF
    std::uint32_t size;
  };
  struct ChunkEntry {
    std::uint32_t offset;  // of the data, from the current 'movi' list start
    std::uint32_t size;
  };
  struct SuperEntry {
    std::uint64_t offset;  // of the 'ix00' chunk
    std::uint32_t size;    // its bytes, header included
    std::uint32_t frames;
  };
  std::vector<OldIndexEntry> oldIndex;
  std::vector<ChunkEntry> chunkIndex;
  std::vector<SuperEntry> superIndex;
  // The same for each copied stream.
  std::vector<AviCopiedStream> copied;
  struct StreamIndexes {
    std::vector<ChunkEntry> chunkIndex;
    std::vector<SuperEntry> superIndex;
  };
  std::vector<StreamIndexes> copiedIndexes;

  // Chunks that FinishAvi writes behind the last indexes, inside the last RIFF.
  struct ClosingChunk {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;
  };
  std::vector<ClosingChunk> closingChunks;

  std::uint64_t totalFrames = 0;
  std::uint32_t firstRiffFrameCount = 0;
  std::uint32_t largestFrame = 0;
  bool finished = false;
  std::chrono::steady_clock::time_point lastCheckpoint;
};

// Writes the headers (completed by FinishAvi) and opens the first 'movi' list.
Status BeginAvi(AviWriter& writer, PendingOutput& output, const AviVideoInfo& info,
                const AviLimits& limits = AviLimits(),
                const std::vector<AviCopiedStream>& copied = {});
Status AppendAviFrame(AviWriter& writer, const std::uint8_t* data, std::uint32_t size);
// A chunk of copied stream `stream` (an index into `copied`), behind the frames so far.
Status AppendAviChunk(AviWriter& writer, std::size_t stream, const std::uint8_t* data,
                      std::uint32_t size);
// Brings the headers' counts up to date and flushes what was written to the file.
Status CheckpointAvi(AviWriter& writer);
// Writes the last indexes and fills in the headers; the output is then ready to commit.
Status FinishAvi(AviWriter& writer);

}  // namespace vintrels::cli
