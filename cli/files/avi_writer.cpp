/*
 * Writes an AVI file as a chain of RIFFs, with one video stream and optional streams copied from
 * elsewhere, indexed both by 'idx1' (first RIFF only) and by OpenDML indexes. BeginAvi lays down
 * headers and opens a 'movi' list, AppendAviFrame and AppendAviChunk then add chunks in file
 * order, and FinishAvi closes the last RIFF. Both append calls go through AppendChunk, which notes
 * each chunk in memory, flushes full indexes into the 'movi' list and starts a new RIFF when the
 * current one is full. Headers reserve their full size from the start, so they can be rewritten in
 * place as counts grow. All state lives in AviWriter, and between calls the output stands at the
 * end of the file.
 */
#include "cli/files/avi_writer.h"

#include <algorithm>

#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

// Rounds up to the 2-byte alignment of RIFF chunks: 5 gives 6, and 6 stays 6. The callers bound
// the size first, so the narrowing loses nothing.
std::uint32_t Even(std::uint64_t size) { return static_cast<std::uint32_t>((size + 1) & ~1ull); }

// Counts the entries allowed, not those in use, so the headers take the same room however many
// indexes have been written.
std::uint64_t SuperIndexChunkBytes(const AviWriter& writer) {
  return 8 + kIndexHeaderBytes + 16ull * writer.limits.superIndexEntries;
}

std::uint64_t StandardIndexChunkBytes(std::size_t entries) {
  return 8 + kIndexHeaderBytes + 8ull * entries;
}

// Adding half the divisor rounds to the nearest: rate 30000 and scale 1001 give 1001015000 / 30000
// = 33367.
std::uint32_t MicrosecondsPerFrame(const AviVideoInfo& info) {
  if (info.rate == 0) return 0;
  return static_cast<std::uint32_t>((1000000ull * info.scale + info.rate / 2) / info.rate);
}

// The two digits are added to the '0' characters in the upper bytes of "ix00", so stream 12
// becomes "ix12". A digit is at most 9, so nothing carries into the next byte.
std::uint32_t StandardIndexId(std::size_t stream) {
  return Fourcc("ix00") + ((static_cast<std::uint32_t>(stream / 10 % 10) << 16) |
                           (static_cast<std::uint32_t>(stream % 10) << 24));
}

// Needs superIndex.size() <= limits.superIndexEntries, which FlushStandardIndexOf enforces;
// otherwise the subtraction for the zero fill would wrap.
void AppendSuperIndex(ByteBuilder& strl, const AviWriter& writer, std::uint32_t chunkId,
                      const std::vector<AviWriter::SuperEntry>& superIndex) {
  strl.u32(kIndx);
  strl.u32(static_cast<std::uint32_t>(SuperIndexChunkBytes(writer) - 8));
  strl.u16(4);  // longs per entry
  strl.u8(0);   // sub-type
  strl.u8(kIndexOfIndexes);
  // Entries in use; the size above covers the reserved ones too.
  strl.u32(static_cast<std::uint32_t>(superIndex.size()));
  strl.u32(chunkId);
  strl.zeros(12);
  for (const AviWriter::SuperEntry& entry : superIndex) {
    strl.u64(entry.offset);
    strl.u32(entry.size);
    strl.u32(entry.frames);
  }
  strl.zeros(16ull * (writer.limits.superIndexEntries - superIndex.size()));
}

// The size field holds the unpadded length. The pad byte after odd data is not counted there, but
// does count towards the enclosing list.
void AppendChunkTo(ByteBuilder& list, std::uint32_t id, const std::vector<std::uint8_t>& data) {
  list.u32(id);
  list.u32(static_cast<std::uint32_t>(data.size()));
  list.append(data.data(), data.size());
  if (data.size() % 2) list.u8(0);
}

// The video stream's 'strl': its header, format, the tool's record, the video properties and
// its super index.
void AppendVideoStreamList(ByteBuilder& strl, const AviWriter& writer) {
  const AviVideoInfo& info = writer.info;
  strl.u32(kList);
  strl.u32(0);  // patched below
  strl.u32(kStrl);

  strl.u32(kStrh);
  strl.u32(kStreamHeaderBytes);
  strl.u32(kVids);
  strl.u32(info.handler);
  strl.u32(0);  // flags
  strl.u16(0);  // priority
  strl.u16(0);  // language
  strl.u32(0);  // initial frames
  strl.u32(info.scale);
  strl.u32(info.rate);
  strl.u32(0);  // start
  // The count is 64-bit in the writer, so it is capped rather than wrapped in the 32-bit field.
  strl.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(writer.totalFrames, 0xFFFFFFFFu)));
  strl.u32(writer.largestFrame);
  strl.u32(0xFFFFFFFFu);  // quality: the codec's default
  strl.u32(0);            // sample size: frames vary
  strl.u16(0);
  strl.u16(0);
  strl.u16(static_cast<std::uint16_t>(info.width));
  // The height may be negative, as in a bitmap header, but the frame rectangle takes its absolute
  // value.
  strl.u16(static_cast<std::uint16_t>(info.height < 0 ? -info.height : info.height));

  AppendChunkTo(strl, kStrf, info.format);
  if (!info.streamData.empty()) AppendChunkTo(strl, kStrd, info.streamData);
  if (!info.properties.empty()) AppendChunkTo(strl, kVprp, info.properties);
  AppendSuperIndex(strl, writer, info.chunkId, writer.superIndex);
  // The fixed offset 4 holds only because this list is the first thing in `strl`; BuildHeaders
  // must keep calling this before AppendCopiedStreamLists, which patches relative to its own
  // start.
  Put32(strl.bytes.data() + 4, static_cast<std::uint32_t>(strl.bytes.size() - 8));
}

// Each copied stream's 'strl': its header, format and name as the input had them, and its
// super index.
void AppendCopiedStreamLists(ByteBuilder& strl, const AviWriter& writer) {
  for (std::size_t i = 0; i < writer.copied.size(); ++i) {
    const AviCopiedStream& stream = writer.copied[i];
    const std::size_t start = strl.bytes.size();
    strl.u32(kList);
    strl.u32(0);  // patched below
    strl.u32(kStrl);
    AppendChunkTo(strl, kStrh, stream.header);
    AppendChunkTo(strl, kStrf, stream.format);
    if (stream.hasName) AppendChunkTo(strl, kStrn, stream.name);
    // `copiedIndexes` runs parallel to `copied`; BeginAvi gives both the same length.
    AppendSuperIndex(strl, writer, stream.chunkId, writer.copiedIndexes[i].superIndex);
    Put32(strl.bytes.data() + start + 4, static_cast<std::uint32_t>(strl.bytes.size() - start - 8));
  }
}

// The OpenDML list: the frames of every RIFF.
std::vector<std::uint8_t> BuildOdmlList(const AviWriter& writer) {
  ByteBuilder odml;
  odml.u32(kList);
  // The list type (4), the 'dmlh' chunk header (8) and its body.
  odml.u32(4 + 8 + kDmlhBytes);
  odml.u32(kOdml);
  odml.u32(kDmlh);
  odml.u32(kDmlhBytes);
  odml.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(writer.totalFrames, 0xFFFFFFFFu)));
  odml.zeros(kDmlhBytes - 4);
  return odml.bytes;
}

// The main header, 'avih'.
void AppendMainHeader(ByteBuilder& hdrl, const AviWriter& writer) {
  const AviVideoInfo& info = writer.info;
  hdrl.u32(kAvih);
  hdrl.u32(kMainHeaderBytes);
  hdrl.u32(MicrosecondsPerFrame(info));
  // Peak rate, rounded up: a largest frame of 1000 bytes at 30000/1001 gives 30001000 / 1001 =
  // 29971. The product is formed in 64 bits and capped when written.
  std::uint64_t bytesPerSecond =
      info.scale ? (static_cast<std::uint64_t>(writer.largestFrame) * info.rate + info.scale - 1) /
                       info.scale
                 : 0;
  hdrl.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(bytesPerSecond, 0xFFFFFFFFu)));
  hdrl.u32(0);  // padding granularity
  hdrl.u32(kAvifHasIndex | kAvifIsInterleaved);
  hdrl.u32(writer.firstRiffFrameCount);  // frames of the first RIFF only; 'dmlh' has them all
  hdrl.u32(0);  // initial frames
  hdrl.u32(static_cast<std::uint32_t>(1 + writer.copied.size()));  // streams
  hdrl.u32(writer.largestFrame);
  hdrl.u32(static_cast<std::uint32_t>(info.width));
  hdrl.u32(static_cast<std::uint32_t>(info.height < 0 ? -info.height : info.height));
  hdrl.zeros(16);
}

// The headers as they stand; written once at the start and again at the end, when the
// counts are known. Their size never changes.
std::vector<std::uint8_t> BuildHeaders(const AviWriter& writer, std::uint32_t firstRiffSize,
                                       bool withRiff) {
  ByteBuilder strl;
  AppendVideoStreamList(strl, writer);
  AppendCopiedStreamLists(strl, writer);
  const std::vector<std::uint8_t> odml = BuildOdmlList(writer);
  ByteBuilder hdrl;
  // Without the RIFF header the result begins at what is byte 12 of the file. Rewrites use that
  // form, so the RIFF size, which is patched separately, stays untouched and `firstRiffSize` is
  // ignored.
  if (withRiff) {
    hdrl.u32(kRiff);
    hdrl.u32(firstRiffSize);
    hdrl.u32(kAvi);
  }
  hdrl.u32(kList);
  hdrl.u32(static_cast<std::uint32_t>(4 + 8 + kMainHeaderBytes + strl.bytes.size() +
                                      odml.size()));
  hdrl.u32(kHdrl);
  AppendMainHeader(hdrl, writer);
  hdrl.append(strl.bytes.data(), strl.bytes.size());
  hdrl.append(odml.data(), odml.size());
  return hdrl.bytes;
}

// Overwrites four bytes already written, then returns to where the output stood, so that appending
// can go on.
Status Patch32(AviWriter& writer, std::uint64_t position, std::uint32_t value) {
  std::uint64_t end = writer.output->position;
  std::uint8_t bytes[4];
  Put32(bytes, value);
  VINTRELS_TRY(SeekOutput(*writer.output, position));
  VINTRELS_TRY(WriteOutput(*writer.output, bytes, 4));
  return SeekOutput(*writer.output, end);
}

// An open RIFF claims the most it may hold, and its 'movi' list the rest of it, until they
// are closed: a file that ends before then reads as cut short, and its chunks are walked.
std::uint32_t OpenRiffBytes(const AviWriter& writer) {
  // The limit counts the 8-byte RIFF header, the size field does not. BeginAvi keeps the limit
  // within 32 bits.
  return static_cast<std::uint32_t>(writer.limits.riffBytes - 8);
}

// `moviStart` is the position of "LIST". The standard indexes use it as their base and CloseRiff
// patches the size behind it, so it must be taken before the header is written.
Status OpenMovi(AviWriter& writer) {
  writer.moviStart = writer.output->position;
  std::uint8_t list[12];
  Put32(list, kList);
  // Runs up to the RIFF's limit: with the RIFF at 0, a limit of 1000 and the list at 300, the size
  // is 692, and 300 + 8 + 692 = 1000.
  Put32(list + 4, static_cast<std::uint32_t>(writer.riffStart + writer.limits.riffBytes -
                                             writer.moviStart - 8));
  Put32(list + 8, kMovi);
  return WriteOutput(*writer.output, list, sizeof list);
}

// Writes the pending entries of one stream as an index chunk inside the open 'movi' list, adds
// that chunk to the stream's super index and empties the pending list. With nothing pending it
// writes nothing, so a silent stream uses up no super index entry.
Status FlushStandardIndexOf(AviWriter& writer, std::size_t stream, std::uint32_t chunkId,
                            std::vector<AviWriter::ChunkEntry>& chunkIndex,
                            std::vector<AviWriter::SuperEntry>& superIndex) {
  if (chunkIndex.empty()) return Status::Ok();
  // The headers have room for just this many entries and cannot grow once frames follow them.
  if (superIndex.size() >= writer.limits.superIndexEntries) {
    return Failf("the video is too long for one AVI file (%u indexes of %u frames at most)",
                 writer.limits.superIndexEntries, writer.limits.framesPerIndex);
  }
  ByteBuilder index;
  std::uint64_t bytes = StandardIndexChunkBytes(chunkIndex.size());
  index.u32(StandardIndexId(stream));
  index.u32(static_cast<std::uint32_t>(bytes - 8));
  index.u16(2);  // longs per entry
  index.u8(0);
  index.u8(kIndexOfChunks);
  index.u32(static_cast<std::uint32_t>(chunkIndex.size()));
  index.u32(chunkId);
  // Base offset: the entries below hold 32-bit distances from it, which keeps them small however
  // far into the file this RIFF lies.
  index.u64(writer.moviStart);
  index.u32(0);
  for (const AviWriter::ChunkEntry& entry : chunkIndex) {
    index.u32(entry.offset);
    index.u32(entry.size);  // the delta bit stays clear: every frame is a key frame
  }
  // The position must be read before the write below moves it, since the super index points at the
  // start of the index chunk.
  superIndex.push_back({writer.output->position, static_cast<std::uint32_t>(bytes),
                        static_cast<std::uint32_t>(chunkIndex.size())});
  chunkIndex.clear();
  return WriteOutput(*writer.output, index.bytes.data(), index.bytes.size());
}

Status FlushStandardIndex(AviWriter& writer) {
  return FlushStandardIndexOf(writer, 0, writer.info.chunkId, writer.chunkIndex,
                              writer.superIndex);
}

// Stream 0 is the video, so copied stream i is number i + 1 here as in AppendChunk.
Status FlushAllStandardIndexes(AviWriter& writer) {
  VINTRELS_TRY(FlushStandardIndex(writer));
  for (std::size_t i = 0; i < writer.copied.size(); ++i) {
    AviWriter::StreamIndexes& indexes = writer.copiedIndexes[i];
    VINTRELS_TRY(FlushStandardIndexOf(writer, i + 1, writer.copied[i].chunkId,
                                      indexes.chunkIndex, indexes.superIndex));
  }
  return Status::Ok();
}

// Closes the 'movi' list (and for the first RIFF writes 'idx1') and the RIFF around it.
Status CloseRiff(AviWriter& writer) {
  // The indexes belong inside the 'movi' list, so they are written before its size is measured.
  VINTRELS_TRY(FlushAllStandardIndexes(writer));
  std::uint64_t moviBytes = writer.output->position - writer.moviStart - 8;
  VINTRELS_TRY(Patch32(writer, writer.moviStart + 4, static_cast<std::uint32_t>(moviBytes)));
  // 'idx1' follows the 'movi' list, outside its size, and lists the chunks of all streams in file
  // order.
  if (writer.firstRiff) {
    ByteBuilder index;
    index.u32(kIdx1);
    index.u32(static_cast<std::uint32_t>(16ull * writer.oldIndex.size()));
    for (const AviWriter::OldIndexEntry& entry : writer.oldIndex) {
      index.u32(entry.id);
      index.u32(kKeyFrameFlag);
      index.u32(entry.offset);
      index.u32(entry.size);
    }
    VINTRELS_TRY(WriteOutput(*writer.output, index.bytes.data(), index.bytes.size()));
    // Later RIFFs add nothing to this list, so its memory can go.
    writer.oldIndex.clear();
    writer.oldIndex.shrink_to_fit();
    // Fixed here for the main header, before OpenExtensionRiff resets `riffFrames`.
    writer.firstRiffFrameCount = writer.riffFrames;
  }
  std::uint64_t riffBytes = writer.output->position - writer.riffStart - 8;
  return Patch32(writer, writer.riffStart + 4, static_cast<std::uint32_t>(riffBytes));
}

// Call only after CloseRiff, which still needs the old `firstRiff`, `riffFrames` and `riffStart`.
Status OpenExtensionRiff(AviWriter& writer) {
  writer.firstRiff = false;
  writer.riffFrames = 0;
  writer.riffStart = writer.output->position;
  std::uint8_t riff[12];
  Put32(riff, kRiff);
  Put32(riff + 4, OpenRiffBytes(writer));
  Put32(riff + 8, kAvix);
  VINTRELS_TRY(WriteOutput(*writer.output, riff, sizeof riff));
  return OpenMovi(writer);
}

// Behind everything of the last RIFF, which then grows by the chunk.
Status WriteClosingChunk(AviWriter& writer, const AviWriter::ClosingChunk& chunk) {
  const std::vector<std::uint8_t>& data = chunk.data;
  if (data.size() > 0x7FFF0000u) return Fail("the closing chunk is too large");
  // The RIFF size after the chunk: minus its own 8-byte header, plus the chunk's header and padded
  // data. A RIFF of size 100 given 5 bytes grows to 100 + 8 + 6 = 114. The bound below is the
  // 32-bit field, not `limits.riffBytes`.
  const std::uint64_t riffBytes =
      writer.output->position - writer.riffStart - 8 + 8 + Even(data.size());
  if (riffBytes > 0xFFFFFFFFu) return Fail("the closing chunk does not fit the last RIFF");
  std::uint8_t header[8];
  Put32(header, chunk.id);
  Put32(header + 4, static_cast<std::uint32_t>(data.size()));
  VINTRELS_TRY(WriteOutput(*writer.output, header, sizeof header));
  VINTRELS_TRY(WriteOutput(*writer.output, data.data(), data.size()));
  if (data.size() % 2) {
    const std::uint8_t pad = 0;
    VINTRELS_TRY(WriteOutput(*writer.output, &pad, 1));
  }
  return Patch32(writer, writer.riffStart + 4, static_cast<std::uint32_t>(riffBytes));
}

}  // namespace

Status BeginAvi(AviWriter& writer, PendingOutput& output, const AviVideoInfo& info,
                const AviLimits& limits, const std::vector<AviCopiedStream>& copied) {
  // With the video that makes 99 streams, numbered 0 to 98, which fit the two digits of an index
  // id.
  if (copied.size() > 98) return Fail("an AVI file holds 99 streams at most");
  if (info.format.size() < 40) return Fail("the stream format is shorter than a bitmap header");
  if (info.rate == 0 || info.scale == 0) return Fail("the frame rate must not be zero");
  if (limits.riffBytes > 0xFFFFFFFFull || limits.superIndexEntries == 0 ||
      limits.framesPerIndex == 0 || limits.firstRiffFrames == 0) {
    return Fail("bad AVI limits");
  }
  // The headers are later rewritten at the absolute offset 12, which is right only if the file
  // begins at 0.
  if (output.position != 0) return Fail("an AVI file starts at the beginning of its output");
  // Discards whatever the writer held, so closing chunks have to be added after this call. The
  // writer keeps a pointer to `output`, which must outlive its use.
  writer = AviWriter();
  writer.output = &output;
  writer.info = info;
  writer.limits = limits;
  writer.copied = copied;
  writer.copiedIndexes.resize(copied.size());
  writer.riffStart = output.position;
  std::vector<std::uint8_t> headers = BuildHeaders(writer, OpenRiffBytes(writer), true);
  VINTRELS_TRY(WriteOutput(output, headers.data(), headers.size()));
  VINTRELS_TRY(OpenMovi(writer));
  // Also starts the clock from which AppendAviFrame measures the checkpoint interval.
  return CheckpointAvi(writer);
}

// Brings the headers on disk up to date while the file is still growing. The super indexes list
// only the standard indexes already flushed, so the latest frames are counted but not yet indexed;
// the open RIFF and 'movi' sizes keep their provisional maximum.
Status CheckpointAvi(AviWriter& writer) {
  writer.lastCheckpoint = std::chrono::steady_clock::now();
  // The frames of the first RIFF so far, as if it ended here.
  const std::uint32_t firstRiffFrames = writer.firstRiffFrameCount;
  if (writer.firstRiff) writer.firstRiffFrameCount = writer.riffFrames;
  std::vector<std::uint8_t> headers = BuildHeaders(writer, 0, false);
  writer.firstRiffFrameCount = firstRiffFrames;
  const std::uint64_t end = writer.output->position;
  // Skips "RIFF", its size and the form type.
  VINTRELS_TRY(SeekOutput(*writer.output, 12));
  VINTRELS_TRY(WriteOutput(*writer.output, headers.data(), headers.size()));
  VINTRELS_TRY(SeekOutput(*writer.output, end));
  return FlushOutput(*writer.output);
}

namespace {

// Room the standard indexes would take if the 'movi' list were closed after one more chunk of
// `stream`. Streams with no entries cost nothing, as no index is written for them: 3 video entries
// pending and a first audio chunk give one index of 3 entries and one of 1.
std::uint64_t PendingIndexBytes(const AviWriter& writer, std::size_t stream) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i <= writer.copied.size(); ++i) {
    const std::size_t entries =
        (i == 0 ? writer.chunkIndex.size() : writer.copiedIndexes[i - 1].chunkIndex.size()) +
        (i == stream ? 1 : 0);
    if (entries > 0) bytes += StandardIndexChunkBytes(entries);
  }
  return bytes;
}

// One chunk of stream `stream` (0 the video), in a new RIFF when this one is full.
Status AppendChunk(AviWriter& writer, std::size_t stream, const std::uint8_t* data,
                   std::uint32_t size) {
  if (writer.finished) return Fail("the AVI file is already finished");
  // Standard index sizes keep bit 31 for the delta-frame flag.
  constexpr std::uint32_t kMaxChunkData = 0x7FFF0000u;
  if (size > kMaxChunkData) {
    return Failf("a %s of %u bytes is too large for an AVI chunk",
                 stream == 0 ? "frame" : "chunk", size);
  }
  const std::uint64_t chunk = 8 + Even(size);
  // Projects the RIFF's whole size, header included, with this chunk and its closing indexes,
  // because those must still fit when CloseRiff writes them.
  std::uint64_t riffBytes = writer.output->position - writer.riffStart + chunk +
                            PendingIndexBytes(writer, stream);
  // The first RIFF also needs its 'idx1': a chunk header and 16 bytes per entry, this chunk's
  // included.
  if (writer.firstRiff) riffBytes += 8 + 16ull * (writer.oldIndex.size() + 1);
  // A RIFF is closed here only once it holds a video frame, even if a single chunk exceeds the
  // limit. The frame limit of the first RIFF is tested for video alone, so copied chunks that
  // follow its last frame stay in it.
  const bool full = writer.riffFrames > 0 &&
                    (riffBytes > writer.limits.riffBytes ||
                     (stream == 0 && writer.firstRiff &&
                      writer.riffFrames >= writer.limits.firstRiffFrames));
  if (full) {
    VINTRELS_TRY(CloseRiff(writer));
    VINTRELS_TRY(OpenExtensionRiff(writer));
  }
  std::vector<AviWriter::ChunkEntry>& chunkIndex =
      stream == 0 ? writer.chunkIndex : writer.copiedIndexes[stream - 1].chunkIndex;
  const std::uint32_t id = stream == 0 ? writer.info.chunkId : writer.copied[stream - 1].chunkId;
  // An index goes behind the chunks it covers and moves the output, so this must precede taking
  // `chunkStart`. After a change of RIFF the list is already empty.
  if (chunkIndex.size() >= writer.limits.framesPerIndex) {
    VINTRELS_TRY(FlushStandardIndexOf(
        writer, stream, id, chunkIndex,
        stream == 0 ? writer.superIndex : writer.copiedIndexes[stream - 1].superIndex));
  }

  const std::uint64_t chunkStart = writer.output->position;
  std::uint8_t header[8];
  Put32(header, id);
  Put32(header + 4, size);
  VINTRELS_TRY(WriteOutput(*writer.output, header, sizeof header));
  VINTRELS_TRY(WriteOutput(*writer.output, data, size));
  if (size % 2) {
    const std::uint8_t pad = 0;
    VINTRELS_TRY(WriteOutput(*writer.output, &pad, 1));
  }
  // The two indexes count differently: 'idx1' points at the chunk header, relative to the "movi"
  // type, the standard index at the data, relative to "LIST". With the list at 1000, its first
  // chunk lies at 1012 and gets 4 in the one and 20 in the other.
  if (writer.firstRiff) {
    writer.oldIndex.push_back(
        {id, static_cast<std::uint32_t>(chunkStart - (writer.moviStart + 8)), size});
  }
  chunkIndex.push_back({static_cast<std::uint32_t>(chunkStart + 8 - writer.moviStart), size});
  return Status::Ok();
}

}  // namespace

// The counts change only after the append: AppendChunk tests `riffFrames` for the frames before
// this one and may reset it to 0 for a new RIFF. Checkpoints are taken here alone, so copied
// chunks never trigger one.
Status AppendAviFrame(AviWriter& writer, const std::uint8_t* data, std::uint32_t size) {
  VINTRELS_TRY(AppendChunk(writer, 0, data, size));
  ++writer.riffFrames;
  ++writer.totalFrames;
  writer.largestFrame = std::max(writer.largestFrame, size);
  if (std::chrono::steady_clock::now() - writer.lastCheckpoint >=
      writer.limits.checkpointInterval) {
    VINTRELS_TRY(CheckpointAvi(writer));
  }
  return Status::Ok();
}

// `stream` counts the copied streams from 0; AppendChunk reserves 0 for the video, hence the shift
// by one.
Status AppendAviChunk(AviWriter& writer, std::size_t stream, const std::uint8_t* data,
                      std::uint32_t size) {
  if (stream >= writer.copied.size()) return Fail("no such copied stream");
  return AppendChunk(writer, stream + 1, data, size);
}

// The order matters: CloseRiff flushes the last indexes and may set the first RIFF's frame count,
// closing chunks then extend that RIFF, and the headers are built last from the final figures.
// Calling it again after success does nothing, and appending then fails.
Status FinishAvi(AviWriter& writer) {
  if (writer.finished) return Status::Ok();
  VINTRELS_TRY(CloseRiff(writer));
  for (const AviWriter::ClosingChunk& chunk : writer.closingChunks) {
    VINTRELS_TRY(WriteClosingChunk(writer, chunk));
  }
  std::uint64_t end = writer.output->position;
  // The first RIFF's size was patched by CloseRiff when it ended; keep it.
  std::vector<std::uint8_t> headers = BuildHeaders(writer, 0, false);
  VINTRELS_TRY(SeekOutput(*writer.output, 12));
  VINTRELS_TRY(WriteOutput(*writer.output, headers.data(), headers.size()));
  VINTRELS_TRY(SeekOutput(*writer.output, end));
  writer.finished = true;
  return Status::Ok();
}

}  // namespace vintrels::cli
