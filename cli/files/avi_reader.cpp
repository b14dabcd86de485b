#include "cli/files/avi_reader.h"

#include <algorithm>
#include <cstring>

#include "cli/files/byte_order.h"
#include "cli/files/frame_checksums.h"

namespace vintrels::cli {
namespace {

// Header chunks that need more than this are not what any writer produces; refusing them
// keeps a corrupt size from turning into a huge allocation.
constexpr std::uint32_t kMaxHeaderChunk = 1u << 20;
// Index entries are read in pieces of this many bytes.
constexpr std::size_t kIndexBlock = 1u << 16;

// A chunk's place in the file, without its contents. Positions have 64 bits, so adding a 32-bit
// size does not wrap for any place inside a real file. The size counts neither the header nor the
// padding byte: position 100 and size 5 give data 108, end 113 and next 114, as chunks start on
// even offsets.
struct Chunk {
  std::uint64_t position = 0;  // of its 8-byte header
  std::uint32_t id = 0;
  std::uint32_t size = 0;
  std::uint64_t data() const { return position + 8; }
  std::uint64_t end() const { return position + 8 + size; }
  std::uint64_t next() const { return end() + (size & 1); }
};

// Only noted during the walk, since the frames inside are visited only when no index serves. The
// 'movi' type stands at position + 8 and the first chunk at position + 12.
struct MoviList {
  std::uint64_t position;  // of "LIST"
  std::uint64_t end;
};

// What the walk of the RIFFs finds and the choice of an index needs afterwards. The flags also
// make the first header list and the first video stream win over later ones.
struct Scan {
  bool haveHeaderList = false;
  bool haveVideo = false;
  unsigned streams = 0;
  Chunk superIndex;  // of the video stream, size 0 when absent
  bool haveSuperIndex = false;
  Chunk oldIndex;
  bool haveOldIndex = false;
  std::vector<MoviList> movi;
};

Status ReadAt(AviFile& avi, std::uint64_t position, std::uint8_t* data, std::size_t size,
              const char* what) {
  // Written as a subtraction because position + size could wrap for a corrupt 64-bit position and
  // then pass.
  if (position > avi.fileSize || size > avi.fileSize - position) {
    return Failf("%s is truncated: %s at offset %llu lies beyond its end",
                 avi.input.name.c_str(), what, static_cast<unsigned long long>(position));
  }
  if (avi.memory != nullptr) {
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (size > 0) std::memcpy(data, avi.memory + position, size);
    return Status::Ok();
  }
  // Each read seeks for itself, so callers may read in any order and need not restore a position.
  VINTRELS_TRY(SeekInput(avi.input, position));
  return ReadExact(avi.input, data, size, what);
}

// Reads the chunk header at `position`, which must lie inside [.., end).
Status ReadChunk(AviFile& avi, std::uint64_t position, std::uint64_t end, Chunk& chunk) {
  std::uint8_t header[8];
  VINTRELS_TRY(ReadAt(avi, position, header, 8, "a chunk header"));
  // Set only once the header has been read. Callers compare it with the position they asked for to
  // tell an unreadable header from a readable one whose size is too large.
  chunk.position = position;
  chunk.id = Get32(header);
  chunk.size = Get32(header + 4);
  // The padding byte is left out of the test, so a last chunk of odd size may end exactly at
  // `end`.
  if (chunk.end() > end) {
    // The chunk's fields stay set: a recovering reader uses them.
    if (end >= avi.fileSize) {
      return Failf("%s is truncated: chunk '%s' at offset %llu needs %u bytes more than the file "
                   "has",
                   avi.input.name.c_str(), FourccText(chunk.id).c_str(),
                   static_cast<unsigned long long>(position),
                   static_cast<unsigned>(chunk.end() - end));
    }
    return Failf("%s is corrupt: chunk '%s' at offset %llu runs past the end of its list",
                 avi.input.name.c_str(), FourccText(chunk.id).c_str(),
                 static_cast<unsigned long long>(position));
  }
  return Status::Ok();
}

Status ReadChunkData(AviFile& avi, const Chunk& chunk, std::vector<std::uint8_t>& data) {
  // Tested before the resize, so the claimed size never reaches the allocation. Exactly 1 MiB
  // still passes. Callers that can do without a chunk test its size themselves and skip it, as
  // this error would end the open.
  if (chunk.size > kMaxHeaderChunk) {
    return Failf("%s is corrupt: header chunk '%s' claims %u bytes", avi.input.name.c_str(),
                 FourccText(chunk.id).c_str(), chunk.size);
  }
  data.resize(chunk.size);
  return ReadAt(avi, chunk.data(), data.data(), data.size(), "a header chunk");
}

// The type is the first four bytes of a list's data, which is why walks of its children start at
// data() + 4.
Status ReadListType(AviFile& avi, const Chunk& chunk, std::uint32_t& type) {
  if (chunk.size < 4) {
    return Failf("%s is corrupt: a list at offset %llu has no type", avi.input.name.c_str(),
                 static_cast<unsigned long long>(chunk.position));
  }
  std::uint8_t bytes[4];
  VINTRELS_TRY(ReadAt(avi, chunk.data(), bytes, 4, "a list type"));
  type = Get32(bytes);
  return Status::Ok();
}

bool Recovering(const AviFile& avi) { return avi.damageRule == AviDamage::Recover; }

bool IsList(std::uint32_t id) { return id == kList || id == kRiff; }

// Recovering from a chunk that runs past `end`, the end of its list or of the file: a list
// keeps the chunks before the cut (its size is cut to what is there), anything else is lost
// from its header on. Answers whether the chunk is still to be visited.
bool RecoverChunk(AviFile& avi, Chunk& chunk, std::uint64_t end) {
  const bool cut = end >= avi.fileSize;
  const std::string name = FourccText(chunk.id);
  const auto at = static_cast<unsigned long long>(chunk.position);
  if (!IsList(chunk.id) || end < chunk.data() + 4) {  // a list needs its type
    NoteAviDamage(avi, chunk.position,
                  cut ? Format("the file ends inside chunk '%s' at offset %llu, %llu of its %u "
                               "bytes are missing",
                               name.c_str(), at,
                               static_cast<unsigned long long>(chunk.end() - end), chunk.size)
                      : Format("chunk '%s' at offset %llu claims %u bytes, more than its list "
                               "holds",
                               name.c_str(), at, chunk.size));
    return false;
  }
  // For a cut list the damage is placed at the cut, not at the list's header, because the chunks
  // before the cut are still used.
  NoteAviDamage(avi, end,
                cut ? Format("the file ends at offset %llu, inside the '%s' list at offset %llu",
                             static_cast<unsigned long long>(end), name.c_str(), at)
                    : Format("the '%s' list at offset %llu claims more bytes than its parent "
                             "holds",
                             name.c_str(), at));
  // The chunk ran past `end`, so the new size is smaller than the old one and fits 32 bits. A list
  // at 1000 that claims 5000 bytes in a file of 4000 is cut to 4000 - 1008 = 2992.
  chunk.size = static_cast<std::uint32_t>(end - chunk.data());
  return true;
}

// Calls `visit` for each chunk in [begin, end). A last chunk may lack its padding byte, and
// fewer than 8 bytes at the end of a list are padding too.
template <typename Visit>
Status ForEachChunk(AviFile& avi, std::uint64_t begin, std::uint64_t end, Visit visit) {
  std::uint64_t position = begin;
  while (position + 8 <= end) {
    if (Interrupted()) return InterruptedStatus();
    Chunk chunk;
    const Status read = ReadChunk(avi, position, end, chunk);
    if (!read.ok()) {
      // The header itself lies inside [begin, end), within the file: only its size is wrong.
      if (!Recovering(avi) || chunk.position != position) return read;
      if (RecoverChunk(avi, chunk, end)) VINTRELS_TRY(visit(chunk));
      return Status::Ok();
    }
    VINTRELS_TRY(visit(chunk));
    position = chunk.next();
  }
  return Status::Ok();
}

// The chunks of one stream list ('strl').
struct StreamChunks {
  std::vector<std::uint8_t> header, format, streamData, properties, name;
  bool haveName = false;
  Chunk index;
  bool haveIndex = false;
};

Status ReadStreamChunks(AviFile& avi, const Chunk& list, StreamChunks& stream) {
  return ForEachChunk(avi, list.data() + 4, list.end(), [&](const Chunk& chunk) {
    if (chunk.id == kStrh) return ReadChunkData(avi, chunk, stream.header);
    if (chunk.id == kStrf) return ReadChunkData(avi, chunk, stream.format);
    if (chunk.id == kStrd) {
      // Other programs keep large private data here; only ours matters.
      if (chunk.size > kMaxHeaderChunk) return Status::Ok();
      return ReadChunkData(avi, chunk, stream.streamData);
    }
    if (chunk.id == kVprp) {
      // Only what it says of the display matters; a damaged one is as good as none.
      if (chunk.size > kMaxHeaderChunk) return Status::Ok();
      return ReadChunkData(avi, chunk, stream.properties);
    }
    if (chunk.id == kStrn && chunk.size <= kMaxHeaderChunk) {
      stream.haveName = true;
      return ReadChunkData(avi, chunk, stream.name);
    }
    if (chunk.id == kIndx) {
      stream.index = chunk;
      stream.haveIndex = true;
    }
    return Status::Ok();
  });
}

// The first video stream: its rate, format, records and super index.
Status TakeVideoStream(AviFile& avi, Scan& scan, unsigned number, StreamChunks& stream) {
  const std::vector<std::uint8_t>& header = stream.header;
  if (stream.format.size() < 40) {
    return Failf("%s is corrupt: the video stream's format has %zu bytes, a bitmap header needs 40",
                 avi.input.name.c_str(), stream.format.size());
  }
  scan.haveVideo = true;
  avi.streamNumber = number;
  avi.info.handler = Get32(header.data() + 4);
  avi.info.scale = Get32(header.data() + 20);
  avi.info.rate = Get32(header.data() + 24);
  avi.streamLength = Get32(header.data() + 32);
  avi.info.format = std::move(stream.format);
  avi.info.streamData = std::move(stream.streamData);
  avi.info.properties = std::move(stream.properties);
  avi.info.width = static_cast<std::int32_t>(Get32(avi.info.format.data() + 4));
  avi.info.height = static_cast<std::int32_t>(Get32(avi.info.format.data() + 8));
  if (stream.haveIndex) {
    scan.superIndex = stream.index;
    scan.haveSuperIndex = true;
  }
  return Status::Ok();
}

Status ParseStreamList(AviFile& avi, Scan& scan, const Chunk& list) {
  StreamChunks stream;
  VINTRELS_TRY(ReadStreamChunks(avi, list, stream));
  unsigned number = scan.streams++;
  std::vector<std::uint8_t>& header = stream.header;
  if (header.size() < 48) {
    return Failf("%s is corrupt: stream %u has no complete stream header", avi.input.name.c_str(),
                 number);
  }
  if (Get32(header.data()) == kVids && !scan.haveVideo) {
    return TakeVideoStream(avi, scan, number, stream);
  }
  if (stream.format.size() > kMaxHeaderChunk) stream.format.resize(kMaxHeaderChunk);
  avi.otherStreams.push_back({number, Get32(header.data()), Get32(header.data() + 4),
                              std::move(stream.format), std::move(header), std::move(stream.name),
                              stream.haveName});
  return Status::Ok();
}

Status ParseHeaderList(AviFile& avi, Scan& scan, const Chunk& list) {
  scan.haveHeaderList = true;
  return ForEachChunk(avi, list.data() + 4, list.end(), [&](const Chunk& chunk) {
    if (chunk.id == kAvih) {
      std::vector<std::uint8_t> header;
      VINTRELS_TRY(ReadChunkData(avi, chunk, header));
      // A shorter main header is no error; the frame count just stays as it was, and
      // AnnouncedAviFrames has two other counts to go by.
      if (header.size() >= 20) avi.mainHeaderFrames = Get32(header.data() + 16);
      return Status::Ok();
    }
    if (chunk.id != kList) return Status::Ok();
    std::uint32_t type = 0;
    VINTRELS_TRY(ReadListType(avi, chunk, type));
    if (type == kStrl) return ParseStreamList(avi, scan, chunk);
    if (type == kOdml) {
      return ForEachChunk(avi, chunk.data() + 4, chunk.end(), [&](const Chunk& inner) {
        // Just the first four bytes, the total frame count, are used, so a shortened header serves
        // as well.
        if (inner.id != kDmlh || inner.size < 4) return Status::Ok();
        std::uint8_t frames[4];
        VINTRELS_TRY(ReadAt(avi, inner.data(), frames, 4, "the OpenDML header"));
        avi.hasOdmlHeader = true;
        avi.odmlFrames = Get32(frames);
        return Status::Ok();
      });
    }
    return Status::Ok();
  });
}

Status ParseRiff(AviFile& avi, Scan& scan, const Chunk& riff, bool first) {
  return ForEachChunk(avi, riff.data() + 4, riff.end(), [&](const Chunk& chunk) {
    if (chunk.id == kIdx1 && first) {
      scan.oldIndex = chunk;
      scan.haveOldIndex = true;
      return Status::Ok();
    }
    // Ours, behind the frames; one too large for a header chunk is not ours.
    if (chunk.id == kToolChunk) {
      if (chunk.size > kMaxHeaderChunk) return Status::Ok();
      return ReadChunkData(avi, chunk, avi.toolChunk);
    }
    // A checksum chunk that cannot be read whole is left out: the frames are then unchecked.
    if (chunk.id == kChecksumChunk) {
      if (chunk.size > kMaxChecksumChunk || chunk.size > avi.fileSize) return Status::Ok();
      avi.checksumChunk.resize(chunk.size);
      if (!ReadAt(avi, chunk.data(), avi.checksumChunk.data(), chunk.size, "the checksums").ok()) {
        avi.checksumChunk.clear();
      }
      return Status::Ok();
    }
    if (chunk.id != kList) return Status::Ok();
    std::uint32_t type = 0;
    VINTRELS_TRY(ReadListType(avi, chunk, type));
    if (type == kHdrl && first && !scan.haveHeaderList) return ParseHeaderList(avi, scan, chunk);
    if (type == kMovi) scan.movi.push_back({chunk.position, chunk.end()});
    return Status::Ok();
  });
}

// Depends on avi.streamNumber, so it may be asked only after ParseStreamList has found the video
// stream. For stream 0 it accepts "00dc" and "00db".
bool IsVideoChunk(const AviFile& avi, std::uint32_t id) {
  return id == StreamChunkId(avi.streamNumber, 'd', 'c') ||
         id == StreamChunkId(avi.streamNumber, 'd', 'b');
}

// Appends a frame; the order of the calls becomes the frame numbering. `offset` is that of the
// data, not of the chunk header, and must be at least 8 because ReadAviFrame goes back 8 bytes to
// the header. An empty frame is kept, so the numbers of those behind it do not shift.
Status AddFrame(AviFile& avi, std::uint64_t offset, std::uint32_t size) {
  if (offset < 8 || offset > avi.fileSize || size > avi.fileSize - offset) {
    return Failf("%s is truncated: frame %zu lies beyond the end of the file",
                 avi.input.name.c_str(), avi.frames.size());
  }
  avi.frames.push_back({offset, size});
  return Status::Ok();
}

// The most frames an index may list: each has a chunk of its own, its 8-byte header at least,
// and there are no more than the headers announce when they announce any. A super index that
// names one standard index many times, or entries that point at one chunk, list more: the
// index is damaged, and is never read past the bound.
Status AddIndexedFrame(AviFile& avi, std::uint64_t offset, std::uint32_t size) {
  const std::uint64_t announced = AnnouncedAviFrames(avi);
  if (announced > 0 && avi.frames.size() >= announced) {
    return Failf("%s is corrupt: its index lists more frames than the %llu its headers announce",
                 avi.input.name.c_str(), static_cast<unsigned long long>(announced));
  }
  if (avi.frames.size() >= avi.fileSize / 8) {
    return Failf("%s is corrupt: its index lists more frames than its %llu bytes can hold",
                 avi.input.name.c_str(), static_cast<unsigned long long>(avi.fileSize));
  }
  return AddFrame(avi, offset, size);
}

// Every frame an index lists lies in a chunk of its own: one listed twice, or lying over
// another, is a damaged index.
Status CheckFramesApart(const AviFile& avi) {
  std::vector<std::size_t> order(avi.frames.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto before = [&](std::size_t a, std::size_t b) {
    return avi.frames[a].offset < avi.frames[b].offset;
  };
  // Writers list the frames in file order: sorting is for the files that do not.
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    std::sort(order.begin(), order.end(), before);
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    const AviFrameEntry& before = avi.frames[order[i - 1]];
    const AviFrameEntry& after = avi.frames[order[i]];
    if (before.offset + before.size + 8 > after.offset) {
      return Failf("%s is corrupt: its index puts frames %zu and %zu in the same bytes (at offset "
                   "%llu)",
                   avi.input.name.c_str(), std::min(order[i - 1], order[i]),
                   std::max(order[i - 1], order[i]),
                   static_cast<unsigned long long>(after.offset - 8));
    }
  }
  return Status::Ok();
}

// Reads `count` entries of `entryBytes` from `position` in blocks, calling `visit(bytes)`.
template <typename Visit>
Status ForEachEntry(AviFile& avi, std::uint64_t position, std::uint64_t count,
                    std::size_t entryBytes, Visit visit) {
  std::vector<std::uint8_t> block;
  const std::uint64_t perBlock = kIndexBlock / entryBytes;
  for (std::uint64_t done = 0; done < count;) {
    if (Interrupted()) return InterruptedStatus();
    std::uint64_t n = std::min<std::uint64_t>(perBlock, count - done);
    block.resize(static_cast<std::size_t>(n * entryBytes));
    VINTRELS_TRY(ReadAt(avi, position + done * entryBytes, block.data(), block.size(),
                        "an index"));
    for (std::uint64_t i = 0; i < n; ++i) {
      VINTRELS_TRY(visit(block.data() + i * entryBytes));
    }
    done += n;
  }
  return Status::Ok();
}

// A standard index: a 24-byte header whose chunk id and base offset apply to 8-byte entries.
Status ParseChunkIndex(AviFile& avi, const Chunk& chunk, const std::uint8_t* header) {
  const std::uint16_t longsPerEntry = Get16(header);
  const std::uint8_t subType = header[2];
  const std::uint32_t entries = Get32(header + 4);
  const std::uint32_t chunkId = Get32(header + 8);
  const std::uint64_t base = Get64(header + 12);
  if (subType != 0 || longsPerEntry != 2) {
    return Failf("%s uses a kind of OpenDML index that is not supported (field index)",
                 avi.input.name.c_str());
  }
  if (!IsVideoChunk(avi, chunkId)) {
    return Failf("%s is corrupt: a video index lists chunks '%s'", avi.input.name.c_str(),
                 FourccText(chunkId).c_str());
  }
  if (chunk.size < kIndexHeaderBytes || entries > (chunk.size - kIndexHeaderBytes) / 8) {
    return Failf("%s is corrupt: an index at offset %llu claims more entries than it holds",
                 avi.input.name.c_str(), static_cast<unsigned long long>(chunk.position));
  }
  return ForEachEntry(avi, chunk.data() + kIndexHeaderBytes, entries, 8,
                      [&](const std::uint8_t* entry) {
                        std::uint64_t offset = base + Get32(entry);
                        if (offset < base) return Fail("index offset overflow");
                        return AddIndexedFrame(avi, offset, Get32(entry + 4) & ~kDeltaFrameBit);
                      });
}

// Taking the array by reference keeps its length in the type, so sizeof gives 24 and not the size
// of a pointer. Success also assures that chunk.size - kIndexHeaderBytes does not wrap.
Status ReadIndexHeader(AviFile& avi, const Chunk& chunk, std::uint8_t (&header)[24]) {
  if (chunk.size < kIndexHeaderBytes) {
    return Failf("%s is corrupt: an index at offset %llu is too short", avi.input.name.c_str(),
                 static_cast<unsigned long long>(chunk.position));
  }
  return ReadAt(avi, chunk.data(), header, sizeof header, "an index header");
}

Status IndexFromSuperIndex(AviFile& avi, const Chunk& super, bool& used) {
  std::uint8_t header[24];
  VINTRELS_TRY(ReadIndexHeader(avi, super, header));
  const std::uint8_t type = header[3];
  const std::uint32_t entries = Get32(header + 4);
  used = false;
  if (entries == 0) return Status::Ok();
  if (type == kIndexOfChunks) {
    used = true;
    VINTRELS_TRY(ParseChunkIndex(avi, super, header));
    return CheckFramesApart(avi);
  }
  if (type != kIndexOfIndexes || Get16(header) != 4) {
    return Failf("%s is corrupt: the video stream's index is of unknown type %u",
                 avi.input.name.c_str(), type);
  }
  if (entries > (super.size - kIndexHeaderBytes) / 16) {
    return Failf("%s is corrupt: the super index claims more entries than it holds",
                 avi.input.name.c_str());
  }
  used = true;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(entries) * 16);
  VINTRELS_TRY(ReadAt(avi, super.data() + kIndexHeaderBytes, table.data(), table.size(),
                      "the super index"));
  std::vector<Chunk> indexes(entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    VINTRELS_TRY(ReadChunk(avi, Get64(table.data() + 16 * i), avi.fileSize, indexes[i]));
  }
  // Each standard index once: entries that name one index twice, or indexes that lie over
  // each other, would list frames many times over.
  std::vector<std::uint32_t> order(entries);
  for (std::uint32_t i = 0; i < entries; ++i) order[i] = i;
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    return indexes[a].position < indexes[b].position;
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    std::sort(order.begin(), order.end(), before);
  }
  for (std::uint32_t i = 1; i < entries; ++i) {
    if (indexes[order[i - 1]].end() > indexes[order[i]].position) {
      return Failf("%s is corrupt: super index entries %u and %u name the same bytes (a standard "
                   "index at offset %llu)",
                   avi.input.name.c_str(), std::min(order[i - 1], order[i]),
                   std::max(order[i - 1], order[i]),
                   static_cast<unsigned long long>(indexes[order[i]].position));
    }
  }
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t indexHeader[24];
    VINTRELS_TRY(ReadIndexHeader(avi, indexes[i], indexHeader));
    if (indexHeader[3] != kIndexOfChunks) {
      return Failf("%s is corrupt: super index entry %u does not point at a standard index",
                   avi.input.name.c_str(), i);
    }
    VINTRELS_TRY(ParseChunkIndex(avi, indexes[i], indexHeader));
  }
  return CheckFramesApart(avi);
}

Status IndexFromOldIndex(AviFile& avi, const Scan& scan) {
  if (scan.movi.empty()) return Fail("no movi list");
  const std::uint64_t moviFourcc = scan.movi.front().position + 8;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;  // (chunk offset, size)
  std::uint32_t firstId = 0;
  VINTRELS_TRY(ForEachEntry(avi, scan.oldIndex.data(), scan.oldIndex.size / 16, 16,
                            [&](const std::uint8_t* entry) {
                              std::uint32_t id = Get32(entry);
                              if (!IsVideoChunk(avi, id)) return Status::Ok();
                              if (entries.empty()) firstId = id;
                              entries.push_back({Get32(entry + 8), Get32(entry + 12)});
                              return Status::Ok();
                            }));
  if (entries.empty()) return Status::Ok();
  // Offsets count from the 'movi' fourcc in most files, from the file start in a few.
  auto pointsAtChunk = [&](std::uint64_t position) {
    std::uint8_t header[8];
    if (position + 8 > avi.fileSize) return false;
    if (!ReadAt(avi, position, header, 8, "a chunk header").ok()) return false;
    return Get32(header) == firstId && Get32(header + 4) == entries.front().second;
  };
  std::uint64_t base = 0;
  if (pointsAtChunk(moviFourcc + entries.front().first)) {
    base = moviFourcc;
  } else if (!pointsAtChunk(entries.front().first)) {
    return Failf("%s is corrupt: its idx1 index does not point at the frames",
                 avi.input.name.c_str());
  }
  for (const auto& entry : entries) {
    VINTRELS_TRY(AddIndexedFrame(avi, base + entry.first + 8, entry.second));
  }
  return CheckFramesApart(avi);
}

// Walks a 'movi' list and the 'rec ' lists in it as ForEachChunk walks one list, with a stack
// of its own: a damaged file may nest lists as deep as its size allows (40,000 levels in
// half a megabyte), far deeper than a thread's stack would take calls.
Status ScanMovi(AviFile& avi, std::uint64_t begin, std::uint64_t end) {
  struct Level {
    std::uint64_t position, end;
  };
  std::vector<Level> levels{{begin, end}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.position + 8 > level.end) {
      levels.pop_back();
      continue;
    }
    if (Interrupted()) return Fail("interrupted");
    Chunk chunk;
    const Status read = ReadChunk(avi, level.position, level.end, chunk);
    if (read.ok()) {
      level.position = chunk.next();
    } else {
      // The header itself lies inside the list, within the file: only its size is wrong.
      if (!Recovering(avi) || chunk.position != level.position) return read;
      const std::uint64_t listEnd = level.end;
      level.position = listEnd;  // nothing of this list after the chunk is read
      if (!RecoverChunk(avi, chunk, listEnd)) continue;
    }
    if (chunk.id == kList) {
      std::uint32_t type = 0;
      const Status typed = ReadListType(avi, chunk, type);
      if (!typed.ok() && Recovering(avi)) {
        NoteAviDamage(avi, chunk.position,
                      Format("a list at offset %llu in the frames has no type",
                             static_cast<unsigned long long>(chunk.position)));
        continue;
      }
      VINTRELS_TRY(typed);
      if (type == kRec) levels.push_back({chunk.data() + 4, chunk.end()});
      continue;
    }
    if (IsVideoChunk(avi, chunk.id)) VINTRELS_TRY(AddFrame(avi, chunk.data(), chunk.size));
  }
  return Status::Ok();
}

}  // namespace

Status ListAviOtherChunks(AviFile& avi, std::vector<AviOtherChunk>& chunks) {
  chunks.clear();
  std::uint64_t frames = 0;
  auto otherStream = [&](std::uint32_t id) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < avi.otherStreams.size(); ++i) {
      const std::uint32_t number = avi.otherStreams[i].number;
      if ((id & 0xFFFFu) == (StreamChunkId(number, 'w', 'b') & 0xFFFFu)) {
        return static_cast<std::ptrdiff_t>(i);
      }
    }
    return -1;
  };
  struct Level {
    std::uint64_t position, end;
  };
  for (const auto& [listStart, listEnd] : avi.moviLists) {
    std::vector<Level> levels{{listStart + 12, listEnd}};
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.position + 8 > level.end) {
        levels.pop_back();
        continue;
      }
      if (Interrupted()) return InterruptedStatus();
      if (avi.damaged() && level.position >= avi.damageOffset) return Status::Ok();
      Chunk chunk;
      const Status read = ReadChunk(avi, level.position, level.end, chunk);
      if (!read.ok()) {
        if (avi.damaged()) return Status::Ok();
        return read;
      }
      level.position = chunk.next();
      if (chunk.id == kList) {
        std::uint32_t type = 0;
        VINTRELS_TRY(ReadListType(avi, chunk, type));
        if (type == kRec) levels.push_back({chunk.data() + 4, chunk.end()});
        continue;
      }
      if (IsVideoChunk(avi, chunk.id)) {
        ++frames;
        continue;
      }
      const std::ptrdiff_t stream = otherStream(chunk.id);
      if (stream < 0) continue;
      chunks.push_back({static_cast<std::size_t>(stream), chunk.id, chunk.data(), chunk.size,
                        frames});
    }
  }
  return Status::Ok();
}

const char* IndexKindName(AviIndexKind kind) {
  switch (kind) {
    case AviIndexKind::OpenDml: return "OpenDML";
    case AviIndexKind::Old: return "idx1";
    case AviIndexKind::Scanned: return "none (frames found by walking the file)";
  }
  return "?";
}

namespace {

// The headers and the index of a file whose size is known.
// The first RIFF: the file's header, its lists, the video stream and its 'movi' list.
Status ReadFirstRiff(AviFile& avi, Scan& scan, Chunk& riff) {
  const std::string& path = avi.input.name;
  std::uint8_t head[12];
  if (avi.fileSize < 12) return Failf("%s is not an AVI file (it is too short)", path.c_str());
  VINTRELS_TRY(ReadAt(avi, 0, head, 12, "the file header"));
  if (Get32(head) != kRiff || Get32(head + 8) != kAvi) {
    return Failf("%s is not an AVI file", path.c_str());
  }
  riff = Chunk{0, kRiff, Get32(head + 4)};
  if (riff.end() > avi.fileSize) {
    if (!Recovering(avi)) {
      return Failf("%s is truncated: its RIFF needs %llu bytes, the file has %llu", path.c_str(),
                   static_cast<unsigned long long>(riff.end()),
                   static_cast<unsigned long long>(avi.fileSize));
    }
    RecoverChunk(avi, riff, avi.fileSize);
  }
  VINTRELS_TRY(ParseRiff(avi, scan, riff, true));
  avi.riffCount = 1;
  if (!scan.haveHeaderList) return Failf("%s is corrupt: it has no header list", path.c_str());
  if (!scan.haveVideo) return Failf("%s has no video stream", path.c_str());
  if (scan.movi.empty()) return Failf("%s is corrupt: it has no movi list", path.c_str());
  return Status::Ok();
}

// Further RIFFs ('AVIX'); anything else behind the first RIFF is skipped.
Status ReadFurtherRiffs(AviFile& avi, Scan& scan, const Chunk& riff) {
  std::uint64_t position = riff.next();
  while (position + 12 <= avi.fileSize) {
    Chunk chunk;
    const Status read = ReadChunk(avi, position, avi.fileSize, chunk);
    if (!read.ok()) {
      if (!Recovering(avi)) return read;
      if (chunk.position != position || !RecoverChunk(avi, chunk, avi.fileSize)) break;
    }
    if (chunk.id == kRiff) {
      std::uint32_t form = 0;
      VINTRELS_TRY(ReadListType(avi, chunk, form));
      if (form == kAvix) {
        VINTRELS_TRY(ParseRiff(avi, scan, chunk, false));
        ++avi.riffCount;
      }
    }
    position = chunk.next();
  }
  return Status::Ok();
}

// The frames: from the OpenDML index, the old index, or the 'movi' lists scanned. A damaged
// file's indexes lie beyond the damage or cannot be trusted: its frames are the ones its
// lists hold. An index that fails of itself is damage too.
Status ChooseFrameIndex(AviFile& avi, const Scan& scan) {
  bool indexed = false;
  auto tryIndex = [&](const Chunk& chunk, auto read) {
    const Status status = read();
    if (status.ok() || !Recovering(avi)) return status;
    NoteAviDamage(avi, chunk.position,
                  Format("the index at offset %llu is damaged (%s)",
                         static_cast<unsigned long long>(chunk.position), status.error.c_str()));
    indexed = false;
    return Status::Ok();
  };
  if (scan.haveSuperIndex && !avi.damaged()) {
    VINTRELS_TRY(tryIndex(scan.superIndex,
                          [&] { return IndexFromSuperIndex(avi, scan.superIndex, indexed); }));
    if (indexed) avi.indexKind = AviIndexKind::OpenDml;
  }
  if (!indexed && scan.haveOldIndex && avi.riffCount == 1 && !avi.damaged()) {
    avi.frames.clear();
    VINTRELS_TRY(tryIndex(scan.oldIndex, [&] {
      VINTRELS_TRY(IndexFromOldIndex(avi, scan));
      indexed = !avi.frames.empty();
      return Status::Ok();
    }));
    if (indexed) avi.indexKind = AviIndexKind::Old;
  }
  if (!indexed) {
    avi.frames.clear();
    avi.indexKind = AviIndexKind::Scanned;
    for (const MoviList& list : scan.movi) VINTRELS_TRY(ScanMovi(avi, list.position + 12, list.end));
  }
  return Status::Ok();
}

Status ReadStructure(AviFile& avi) {
  Scan scan;
  Chunk riff;
  VINTRELS_TRY(ReadFirstRiff(avi, scan, riff));
  VINTRELS_TRY(ReadFurtherRiffs(avi, scan, riff));
  for (const MoviList& list : scan.movi) avi.moviLists.push_back({list.position, list.end});
  return ChooseFrameIndex(avi, scan);
}

}  // namespace

// Keeps only the damage nearest the start of the file, whatever order it is found in. After one at
// 5000, another at 7000 is dropped and one at 3000 takes its place; at equal offsets the first
// stays.
void NoteAviDamage(AviFile& avi, std::uint64_t offset, const std::string& what) {
  if (avi.damaged() && avi.damageOffset <= offset) return;
  avi.damageOffset = offset;
  avi.damage = what;
}

// The largest count wins, since the headers may disagree: in an OpenDML file the main header may
// count just the first RIFF. Counts of 1000, 2500 and 2500 give 2500. A cut file can announce more
// than avi.frames holds.
std::uint64_t AnnouncedAviFrames(const AviFile& avi) {
  return std::max<std::uint64_t>({avi.mainHeaderFrames, avi.streamLength, avi.odmlFrames});
}

// `avi` should be a fresh object, as frames from an OpenDML index are appended to the list it has.
// The rule is set first because ReadStructure acts on it.
Status OpenAvi(const std::string& path, AviFile& avi, AviDamage rule) {
  avi.damageRule = rule;
  if (IsStandardStream(path)) return Fail("an AVI input must be a file, not standard input");
  // Refused before its open would wait for a writer: the index lies at the end.
  if (IsPipeOrSocket(path)) return Failf("%s is a pipe: an AVI input must be a file", path.c_str());
  VINTRELS_TRY(OpenInput(path, avi.input));
  if (avi.input.size < 0) return Failf("%s is not a regular file", path.c_str());
  avi.fileSize = static_cast<std::uint64_t>(avi.input.size);
  return ReadStructure(avi);
}

// The bytes are not copied, so `data` must outlive every later ReadAviFrame. A null pointer counts
// as an empty file, which ReadStructure turns down as too short.
Status OpenAviBytes(const std::uint8_t* data, std::size_t size, const std::string& name,
                    AviFile& avi, AviDamage rule) {
  avi.damageRule = rule;
  avi.input.name = name;
  avi.memory = data;
  avi.fileSize = data != nullptr ? size : 0;
  return ReadStructure(avi);
}

Status ReadAviFrame(AviFile& avi, std::size_t index, std::vector<std::uint8_t>& data) {
  if (index >= avi.frames.size()) return Failf("frame %zu does not exist", index);
  const AviFrameEntry& entry = avi.frames[index];
  std::uint8_t header[8];
  // Going back 8 bytes cannot wrap, as AddFrame accepts no offset below 8.
  VINTRELS_TRY(ReadAt(avi, entry.offset - 8, header, 8, "a frame header"));
  // Recovery forgives a differing size only. A chunk id that is not the video stream's fails under
  // either rule, since the entry then does not point at a frame.
  if (Recovering(avi) && IsVideoChunk(avi, Get32(header)) && Get32(header + 4) != entry.size) {
    // One of the two sizes is damaged; the index's, which the frame's own codes will check.
    NoteAviDamage(avi, entry.offset - 8,
                  Format("the chunk of frame %zu at offset %llu says it holds %u bytes, the "
                         "index %u",
                         index, static_cast<unsigned long long>(entry.offset - 8),
                         Get32(header + 4), entry.size));
  } else if (!IsVideoChunk(avi, Get32(header)) || Get32(header + 4) != entry.size) {
    return Failf("%s is corrupt: the index entry of frame %zu does not point at a frame of %u "
                 "bytes",
                 avi.input.name.c_str(), index, entry.size);
  }
  // AddFrame has checked the size against the file, so this asks for no more than the file's
  // length.
  data.resize(entry.size);
  return ReadAt(avi, entry.offset, data.data(), data.size(), "a frame");
}

}  // namespace vintrels::cli
