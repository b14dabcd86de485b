// Reads the video stream of an AVI file: the headers, and where each frame lies. It takes
// the OpenDML indexes when the file has them, else 'idx1', else walks the 'movi' lists. Files
// from other writers are accepted as long as they are well formed: odd-sized chunks with
// their padding, 'JUNK', 'LIST rec ' groups, further streams, dropped (empty) frames.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/base/status.h"
#include "cli/files/avi_format.h"
#include "cli/files/file_io.h"

namespace vintrels::cli {

enum class AviIndexKind { OpenDml, Old, Scanned };

struct AviFrameEntry {
  std::uint64_t offset;  // of the chunk data; its 8-byte header lies just before
  std::uint32_t size;    // 0 for a dropped frame, which repeats the previous one
};

// What to do with a damaged file: refuse it, or take what is there: a file cut short, or
// whose chunk sizes run past their lists, is read up to the damage (its frames found by
// walking the 'movi' lists, since the indexes lie beyond or cannot be trusted), and so is
// one whose index does not point at its frames.
enum class AviDamage { Refuse, Recover };

// A stream of the file other than the video stream read (audio, text, a second video).
struct AviOtherStream {
  unsigned number = 0;     // its chunks are "NNwb", "NNdc", ...
  std::uint32_t type = 0;  // 'strh' fccType: 'auds', 'txts', 'vids', ...
  std::uint32_t handler = 0;
  std::vector<std::uint8_t> format;  // 'strf' (for audio a WAVEFORMATEX), at most a few kB
  std::vector<std::uint8_t> header;  // 'strh' as the file has it
  std::vector<std::uint8_t> name;    // 'strn', when there is one
  bool hasName = false;
};

// A chunk of another stream, and how many video frames come before it in the file.
struct AviOtherChunk {
  std::size_t stream = 0;  // into AviFile::otherStreams
  std::uint32_t id = 0;
  std::uint64_t offset = 0;  // of the data
  std::uint32_t size = 0;
  std::uint64_t framesBefore = 0;
};

struct AviFile {
  InputFile input;                      // its name is the file's in every message
  const std::uint8_t* memory = nullptr;  // the whole file, when it is read from memory
  std::uint64_t fileSize = 0;
  AviVideoInfo info;
  unsigned streamNumber = 0;  // the video stream's chunks are "NNdc" or "NNdb"
  std::vector<AviOtherStream> otherStreams;
  std::vector<AviFrameEntry> frames;
  // The 'movi' lists: where each begins (its "LIST") and ends.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moviLists;
  AviIndexKind indexKind = AviIndexKind::Scanned;
  std::uint32_t mainHeaderFrames = 0;  // 'avih': frames of the first RIFF
  std::uint32_t streamLength = 0;      // 'strh' length
  bool hasOdmlHeader = false;
  std::uint32_t odmlFrames = 0;  // 'dmlh': frames of the whole file
  int riffCount = 0;
  std::vector<std::uint8_t> toolChunk;  // kToolChunk of the last RIFF that has one, or empty
  std::vector<std::uint8_t> checksumChunk;  // kChecksumChunk likewise
  // Recovering: where the damage starts (a byte offset into the file) and what it is, in
  // words; `damage` is empty for an intact file. The frames are those before the damage.
  AviDamage damageRule = AviDamage::Refuse;
  std::uint64_t damageOffset = 0;
  std::string damage;
  bool damaged() const { return !damage.empty(); }
};

// Notes damage found while reading a recovered file (by the reader, or by a command that
// finds a frame's chunk is not what the index says); the earliest offset is kept.
void NoteAviDamage(AviFile& avi, std::uint64_t offset, const std::string& what);
// The frames the file's headers announce (the largest of the counts they hold).
std::uint64_t AnnouncedAviFrames(const AviFile& avi);

Status OpenAvi(const std::string& path, AviFile& avi, AviDamage rule = AviDamage::Refuse);
// The same for a file held in memory, which must outlive `avi`; `name` stands for it in
// messages.
Status OpenAviBytes(const std::uint8_t* data, std::size_t size, const std::string& name,
                    AviFile& avi, AviDamage rule = AviDamage::Refuse);
// Reads frame `index` into `data` (resized to the frame's size), after checking that the
// index points at a chunk of the video stream with that size.
Status ReadAviFrame(AviFile& avi, std::size_t index, std::vector<std::uint8_t>& data);

// The chunks of the other streams in file order, found by walking the 'movi' lists (up to
// the damage of a damaged file).
Status ListAviOtherChunks(AviFile& avi, std::vector<AviOtherChunk>& chunks);

const char* IndexKindName(AviIndexKind kind);

}  // namespace vintrels::cli
