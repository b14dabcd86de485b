// AVI files built from a short program, for the reader's tests and its fuzz harness. A few
// bytes of program give lists nested as deep, indexes fanned out as wide and frames as many
// as they say, so that small inputs reach what byte flips of small files never do. The
// builder keeps the frames it wrote and the damage it was asked for, for the oracles.
//
// The program: one byte of options, then steps, each a byte and its arguments (missing
// argument bytes read as 0):
//   0 frame of a u16 % 1024 bytes      1 dropped frame (an empty chunk)
//   2 audio chunk of a u8 bytes         3 open 1 + u16 nested 'rec ' lists
//   4 close a list                      5 standard index of the frames since the last one
//   6 the super index names the last standard index u16 times more (damage)
//   7 the next standard index repeats its last entry u16 times (damage)
//   8 a new RIFF ('AVIX') with its own movi list
//   9 a header's count (u8 % 3: avih, strh, dmlh) set to a u32 (damage unless it is the truth)
//  10 the byte at u32 % size set to u8 once built (damage)
//  11 the file cut by u32 % size bytes once built (damage)
//  12 a list too short for its type (damage)
//  13 frame of u16 * 16 bytes           14 u16 frames of 1 to 7 bytes
// Options: bit 0 an idx1, bit 1 an OpenDML super index, bit 2 the OpenDML header, bit 3 an
// audio stream before the video.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/files/avi_format.h"
#include "cli/files/byte_order.h"

namespace vintrels::cli::testing {

struct AviShapeFrame {
  std::uint64_t offset;  // of the chunk data in the file, before any cut or poke
  std::uint32_t size;
};

struct AviShape {
  std::vector<std::uint8_t> file;
  std::vector<AviShapeFrame> frames;  // the video chunks, in file order
  bool lyingIndex = false;   // repeated index entries or counts that are not the truth
  bool cut = false;          // the file lost its end
  bool otherDamage = false;  // poked bytes, lists without a type
  bool damaged() const { return lyingIndex || cut || otherDamage; }
};

namespace avi_shape_detail {

class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint32_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u16() { return u8() | u8() << 8; }
  std::uint32_t u32() { return u16() | u16() << 16; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct IndexedFrame {
  std::size_t position;  // of the chunk header, in the body
  std::uint32_t size;
};

struct Builder {
  std::vector<std::uint8_t> body;       // everything behind the first RIFF's header list
  std::vector<std::size_t> open;        // size fields of the lists open in the body
  std::size_t moviLevel = 0;            // how many lists are open with the movi list
  std::vector<std::size_t> baseFields;  // standard indexes' base offsets
  // Standard index entries: the field and the frame's chunk it names, body positions.
  std::vector<std::pair<std::size_t, std::size_t>> entryFields;
  std::vector<std::size_t> standardIndexes;  // body positions, as the super index names them
  std::vector<IndexedFrame> pending;    // frames since the last standard index
  std::vector<std::pair<std::uint32_t, IndexedFrame>> firstRiff;  // for idx1
  std::size_t firstRiffEnd = 0;         // where the first RIFF's body ends, 0 while in it
  std::size_t firstMovi = 0;            // the first movi list's type field
  std::uint32_t repeatNext = 0;
  std::uint32_t videoId = 0, audioId = 0;
  std::size_t limit;
  AviShape& shape;

  Builder(AviShape& s, std::size_t maxBytes) : limit(maxBytes), shape(s) {}

  bool superIndex = false;
  // Room for `bytes` more, and for the standard index the frames so far still need.
  bool Room(std::size_t bytes) const {
    const std::size_t owed = superIndex ? 8 + kIndexHeaderBytes + 8 * (pending.size() + 1) : 0;
    return body.size() + bytes + owed <= limit;
  }
  void Put(std::uint32_t v) {
    const std::size_t at = body.size();
    body.resize(at + 4);
    Put32(&body[at], v);
  }
  void OpenList(std::uint32_t head, std::uint32_t type) {
    Put(head);
    open.push_back(body.size());
    Put(0);
    Put(type);
  }
  void CloseList() {
    const std::size_t field = open.back();
    open.pop_back();
    Put32(&body[field], static_cast<std::uint32_t>(body.size() - field - 4));
  }
  void OpenMovi() {
    OpenList(kList, kMovi);
    moviLevel = open.size();
  }
  IndexedFrame Chunk(std::uint32_t id, std::uint32_t size, std::uint32_t seed) {
    const IndexedFrame chunk{body.size(), size};
    Put(id);
    Put(size);
    for (std::uint32_t i = 0; i < size; ++i) {
      body.push_back(static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8)));
    }
    if (size & 1) body.push_back(0);
    if (firstRiffEnd == 0) firstRiff.push_back({id, chunk});
    return chunk;
  }
  void Frame(std::uint32_t size) {
    if (!Room(8 + size + 1)) return;
    const IndexedFrame chunk = Chunk(videoId, size, static_cast<std::uint32_t>(shape.frames.size()));
    shape.frames.push_back({chunk.position, size});  // a body position until the file is built
    pending.push_back(chunk);
  }
  // The standard index of the pending frames; one the super index needs is always written.
  void StandardIndex(bool needed = false) {
    const std::uint32_t repeat = repeatNext;
    repeatNext = 0;
    const std::size_t entries = pending.size() + (pending.empty() ? 0 : repeat);
    if (!needed && body.size() + 8 + kIndexHeaderBytes + 8 * entries > limit) return;
    standardIndexes.push_back(body.size());
    Put(kStandardIndexChunk);
    Put(static_cast<std::uint32_t>(kIndexHeaderBytes + 8 * entries));
    Put(2 | static_cast<std::uint32_t>(kIndexOfChunks) << 24);  // longs per entry, sub-type, type
    Put(static_cast<std::uint32_t>(entries));
    Put(videoId);
    baseFields.push_back(body.size());
    Put(0);  // the base and the entries' offsets are set once the file is put together
    Put(0);
    Put(0);
    for (std::size_t i = 0; i < entries; ++i) {
      const IndexedFrame& frame = pending[std::min(i, pending.size() - 1)];
      entryFields.push_back({body.size(), frame.position});
      Put(0);
      Put(frame.size);
    }
    pending.clear();
  }
  void CloseMovi(bool superIndex) {
    while (open.size() > moviLevel) CloseList();
    if (superIndex && !pending.empty()) StandardIndex(true);
    CloseList();
  }
};

inline std::vector<std::uint8_t> ChunkBytes(std::uint32_t id, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(8 + data.size() + data.size() % 2, 0);
  Put32(out.data(), id);
  Put32(out.data() + 4, static_cast<std::uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + 8);
  return out;
}

inline std::vector<std::uint8_t> ListBytes(std::uint32_t head, std::uint32_t type,
                                           const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> out(12);
  for (const auto& child : children) out.insert(out.end(), child.begin(), child.end());
  Put32(out.data(), head);
  Put32(out.data() + 4, static_cast<std::uint32_t>(out.size() - 8));
  Put32(out.data() + 8, type);
  return out;
}

}  // namespace avi_shape_detail

// Builds the file `program` describes, of at most about `maxBytes` bytes.
inline AviShape BuildAviShape(const std::uint8_t* data, std::size_t size,
                              std::size_t maxBytes = std::size_t{8} << 20) {
  using namespace avi_shape_detail;
  AviShape shape;
  Program program(data, size);
  const std::uint32_t options = program.u8();
  const bool oldIndex = options & 1, superIndex = options & 2, odml = options & 4;
  const bool audioFirst = options & 8;
  const unsigned video = audioFirst ? 1 : 0;
  Builder b(shape, maxBytes);
  b.superIndex = superIndex;
  // The body's buffer is kept from one build to the next: a fuzzer builds thousands a second.
  static thread_local std::vector<std::uint8_t> bodyBuffer;
  bodyBuffer.clear();
  b.body.swap(bodyBuffer);
  struct GiveBack {
    Builder& b;
    ~GiveBack() { b.body.swap(bodyBuffer); }
  } giveBack{b};
  b.videoId = StreamChunkId(video, 'd', 'c');
  b.audioId = StreamChunkId(1 - video, 'w', 'b');
  std::uint32_t extraSuper = 0;
  std::int64_t counts[3] = {-1, -1, -1};  // set by the program, else the truth
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pokes;
  std::uint32_t cut = 0;

  b.OpenMovi();
  b.firstMovi = b.body.size() - 4;
  while (program.more() && b.body.size() < maxBytes) {
    switch (program.u8() % 15) {
      case 0: b.Frame(program.u16() % 1024); break;
      case 1: b.Frame(0); break;
      case 2:
        if (b.Room(8 + 256)) b.Chunk(b.audioId, program.u8(), 5);
        break;
      case 3:
        for (std::uint32_t n = 1 + program.u16(); n > 0 && b.Room(12); --n) b.OpenList(kList, kRec);
        break;
      case 4:
        if (b.open.size() > b.moviLevel) b.CloseList();
        break;
      case 5: b.StandardIndex(); break;
      case 6:
        extraSuper += program.u16();
        shape.lyingIndex = true;
        break;
      case 7:
        b.repeatNext = program.u16();
        shape.lyingIndex = true;
        break;
      case 8:
        if (!b.Room(24)) break;
        b.CloseMovi(superIndex);
        if (b.firstRiffEnd == 0) b.firstRiffEnd = b.body.size();
        while (!b.open.empty()) b.CloseList();
        b.OpenList(kRiff, kAvix);
        b.OpenMovi();
        break;
      case 9: {
        const std::uint32_t which = program.u8() % 3;
        counts[which] = program.u32();
        break;
      }
      case 10: {
        const std::uint32_t at = program.u32();
        pokes.push_back({at, static_cast<std::uint8_t>(program.u8())});
        break;
      }
      case 11: cut = program.u32(); break;
      case 12:
        if (b.Room(8)) {
          b.Put(kList);
          b.Put(2);
          shape.otherDamage = true;
        }
        break;
      case 13: b.Frame(program.u16() * 16); break;
      case 14:
        for (std::uint32_t n = program.u16(); n > 0 && b.Room(16); --n) {
          b.Frame(1 + static_cast<std::uint32_t>(shape.frames.size() % 7));
        }
        break;
    }
  }
  b.CloseMovi(superIndex);
  if (b.firstRiffEnd == 0) b.firstRiffEnd = b.body.size();
  while (!b.open.empty()) b.CloseList();

  // idx1 inside the first RIFF, behind its movi list.
  std::vector<std::uint8_t> idx1;
  if (oldIndex) {
    for (const auto& [id, chunk] : b.firstRiff) {
      std::uint8_t entry[16];
      Put32(entry, id);
      Put32(entry + 4, kKeyFrameFlag);
      Put32(entry + 8, static_cast<std::uint32_t>(chunk.position - b.firstMovi));
      Put32(entry + 12, chunk.size);
      idx1.insert(idx1.end(), entry, entry + 16);
    }
    idx1 = ChunkBytes(kIdx1, idx1);
  }

  const std::uint64_t total = shape.frames.size();
  auto count = [&](int which, std::uint64_t truth) {
    if (counts[which] >= 0 && static_cast<std::uint64_t>(counts[which]) != truth) {
      shape.lyingIndex = true;
      return static_cast<std::uint32_t>(counts[which]);
    }
    return static_cast<std::uint32_t>(truth);
  };
  std::vector<std::uint8_t> avih(56, 0);
  std::uint64_t firstRiffFrames = 0;
  for (const auto& chunk : b.firstRiff) firstRiffFrames += chunk.first == b.videoId;
  Put32(avih.data() + 16, count(0, firstRiffFrames));
  Put32(avih.data() + 24, 2);
  std::vector<std::uint8_t> strh(56, 0);
  Put32(strh.data(), kVids);
  Put32(strh.data() + 4, Fourcc("QVNT"));
  Put32(strh.data() + 20, 1);
  Put32(strh.data() + 24, 25);
  Put32(strh.data() + 32, count(1, total));
  std::vector<std::uint8_t> strf(40, 0);
  Put32(strf.data(), 40);
  Put32(strf.data() + 4, 8);
  Put32(strf.data() + 8, 2);
  Put16(strf.data() + 12, 1);
  Put16(strf.data() + 14, 16);
  Put32(strf.data() + 16, Fourcc("QVNT"));

  std::vector<std::size_t> named = b.standardIndexes;
  if (!named.empty()) {
    for (std::uint32_t i = 0; i < extraSuper && named.size() * 16 < maxBytes; ++i) {
      named.push_back(b.standardIndexes.back());
    }
  }
  std::vector<std::uint8_t> indx(kIndexHeaderBytes + 16 * (superIndex ? named.size() : 0), 0);
  std::vector<std::vector<std::uint8_t>> streamChunks = {ChunkBytes(kStrh, strh),
                                                         ChunkBytes(kStrf, strf)};
  std::vector<std::vector<std::uint8_t>> headerChunks = {ChunkBytes(kAvih, avih)};
  std::vector<std::uint8_t> audio(56, 0);
  Put32(audio.data(), Fourcc("auds"));
  const auto audioList = ListBytes(kList, kStrl, {ChunkBytes(kStrh, audio),
                                                  ChunkBytes(kStrf, std::vector<std::uint8_t>(18, 1))});
  if (audioFirst) headerChunks.push_back(audioList);
  if (superIndex) {
    Put16(indx.data(), 4);
    indx[3] = kIndexOfIndexes;
    Put32(indx.data() + 4, static_cast<std::uint32_t>(named.size()));
    Put32(indx.data() + 8, b.videoId);
    streamChunks.push_back(ChunkBytes(kIndx, indx));
  }
  headerChunks.push_back(ListBytes(kList, kStrl, streamChunks));
  if (!audioFirst) headerChunks.push_back(audioList);
  if (odml) {
    std::vector<std::uint8_t> dmlh(kDmlhBytes, 0);
    Put32(dmlh.data(), count(2, total));
    headerChunks.push_back(ListBytes(kList, kOdml, {ChunkBytes(kDmlh, dmlh)}));
  }
  const std::vector<std::uint8_t> hdrl = ListBytes(kList, kHdrl, headerChunks);
  const std::size_t bodyStart = 12 + hdrl.size();

  std::vector<std::uint8_t>& file = shape.file;
  file.reserve(12 + hdrl.size() + b.body.size() + idx1.size());
  file.resize(12);
  Put32(file.data(), kRiff);
  Put32(file.data() + 8, kAvi);
  file.insert(file.end(), hdrl.begin(), hdrl.end());
  file.insert(file.end(), b.body.begin(),
              b.body.begin() + static_cast<std::ptrdiff_t>(b.firstRiffEnd));
  file.insert(file.end(), idx1.begin(), idx1.end());
  Put32(file.data() + 4, static_cast<std::uint32_t>(file.size() - 8));
  file.insert(file.end(), b.body.begin() + static_cast<std::ptrdiff_t>(b.firstRiffEnd),
              b.body.end());
  // Where a body position lies in the file: behind the first RIFF, moved by the idx1.
  auto placed = [&](std::size_t position) {
    return bodyStart + position + (position >= b.firstRiffEnd ? idx1.size() : 0);
  };
  for (AviShapeFrame& frame : shape.frames) frame.offset = placed(frame.offset) + 8;
  for (const std::size_t field : b.baseFields) Put64(&file[placed(field)], bodyStart);
  for (const auto& [field, chunk] : b.entryFields) {
    Put32(&file[placed(field)], static_cast<std::uint32_t>(placed(chunk) + 8 - bodyStart));
  }
  if (superIndex) {
    // The indx chunk follows strh and strf in the video stream's list.
    std::size_t indxAt = 12 + 12;
    for (std::size_t i = 0; i < (audioFirst ? 2u : 1u); ++i) indxAt += headerChunks[i].size();
    indxAt += 12 + (8 + strh.size()) + (8 + strf.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
      std::uint8_t* entry = &file[indxAt + 8 + kIndexHeaderBytes + 16 * i];
      const std::size_t position = placed(named[i]);
      Put64(entry, position);
      Put32(entry + 8, 8 + Get32(&file[position + 4]));
      Put32(entry + 12, Get32(&file[position + 8 + 4]));
    }
  }
  for (const auto& [at, value] : pokes) {
    if (file.empty()) break;
    std::uint8_t& byte = file[at % file.size()];
    if (byte != value) shape.otherDamage = true;
    byte = value;
  }
  if (cut != 0 && cut % file.size() != 0) {
    file.resize(file.size() - cut % file.size());
    shape.cut = true;
  }
  return shape;
}

inline AviShape BuildAviShape(const std::vector<std::uint8_t>& program,
                              std::size_t maxBytes = std::size_t{8} << 20) {
  return BuildAviShape(program.data(), program.size(), maxBytes);
}

}  // namespace vintrels::cli::testing
