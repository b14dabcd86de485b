// A host that sends the ICM messages in any order: the input is a program of messages over
// three raw header slots, three compressed header slots, three output header slots, four
// coded frames and two instances, with the settings file changing between messages. Every
// buffer is its own heap block of exactly the size the host would allocate: the codec's own
// answers (GET_SIZE, GET_FORMAT's biSizeImage, DECOMPRESS_GET_FORMAT's biSizeImage) or, for a
// header the host made itself, the bytes the header says. A frame that compressed is kept with
// what made it, and decoding it with matching settings must give it back exactly.
//
// The program is a list of operations, each an opcode byte (modulo kOperations) and its
// argument bytes, in the order read below. make_seeds.py writes programs in this layout.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/codec_instance.h"
#include "encode/rgb_to_yuy2.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vintrels;
using namespace vintrels::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpSettingsFolder();
  return 0;
}

namespace {

enum Operation : std::uint8_t {
  kSetSetting,          // key, value
  kSetRawSlot,          // slot, kind, width, height, bit count, size, pixel seed
  kCompressQuery,       // instance, raw, coded (bit 2: no output header)
  kCompressGetFormat,   // instance, raw, coded, setting changed between size and header
  kCompressGetSize,     // instance, raw, coded (bit 2: no output header)
  kCompressBegin,       // instance, raw, coded
  kCompress,            // instance, raw, coded, frame entry (bit 2: no chunk id)
  kCompressEnd,         // instance
  kDecompressQuery,     // instance, source, output (bit 2: none; bit 3: the EX query)
  kDecompressGetFormat, // instance, source, output
  kSetOutputSlot,       // slot, kind, shape, bit count
  kDecompressBegin,     // instance, source, output
  kDecompress,          // instance, source, output, data length, stated length
  kDecompressEnd,       // instance
  kOpenClose,           // instance
  kVerify,              // instance, frame entry
  kDamageCoded,         // coded slot, offset, xor
  kOther,               // which, value
  kOperations
};

constexpr int kMaxOperations = 64;
constexpr int kInstances = 2;
constexpr int kSlots = 3;
constexpr int kEntries = 4;
// Larger frames are only negotiated: begun streams allocate scratch of their size.
constexpr std::uint64_t kMaxFramePixelsRun = 1u << 16;
constexpr std::uint64_t kMaxBufferBytes = 1u << 20;

// The settings a program can change, with the values it may pick.
struct Key {
  const char* section;
  const char* name;
  int choices[8];  // kAbsent: the key is not in the file
};
constexpr int kAbsent = INT_MIN + 1;
enum KeyIndex { kFullSize, kThreshold, kYuy2Method, kRgbMethod, kEnableRgba, kIgnoreTopDown,
                kSwapFields, kRgbOutput, kKeys };
constexpr Key kKeyTable[kKeys] = {
    {"debug", "full_size_buffer", {1, 0, 1, 0, kAbsent, 2, -1, 1}},
    {"general", "field_threshold", {288, 4, 0, 1, 5, -1, 8, INT_MIN}},
    {"general", "yuy2method", {2, 0, 1, 2, 3, -1, 65, kAbsent}},
    {"general", "rgbmethod", {65, 0, 64, -1, 1, 2, 66, kAbsent}},
    {"general", "enable_rgba", {1, 0, kAbsent, 1, 2, 0, 1, -1}},
    {"debug", "ignore_topdown", {0, 1, kAbsent, 0, 1, -1, 0, 1}},
    {"debug", "decomp_swap_fields", {0, 1, kAbsent, 0, 1, 0, 0, 1}},
    {"debug", "rgboutput", {0, 1, kAbsent, 0, 1, 0, 0, 1}},
};
constexpr int kDefaults[kKeys] = {1, 288, 2, 65, 1, 0, 0, 0};

// Sides: mostly small (odd and even), some top-down, some at or past the codec's limits
// (the frame-pixel limit is 2^27 - 1, 32-bit products overflow past 46340).
LONG Side(std::uint8_t raw) {
  constexpr LONG kEdges[] = {0,     -1,    INT32_MIN, INT32_MAX, 46341, 65536, 16384, 8192,
                             8191,  11586, 2,         3,         1,     256,   -2,    4097};
  if (raw < 160) return 1 + raw % 72;
  if (raw < 200) return -(1 + raw % 40);
  return kEdges[raw % 16];
}

std::uint64_t Magnitude(LONG v) {
  return v < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
}

// Bytes a bitmap of this header holds, as the host works them out: 32-bit aligned rows for
// BI_RGB, packed rows for the others; the stated biSizeImage when there is one.
std::uint64_t HostFrameBytes(const BITMAPINFOHEADER& h) {
  if (h.biSizeImage != 0) return h.biSizeImage;
  if (h.biWidth <= 0) return 0;
  const std::uint64_t w = static_cast<std::uint64_t>(h.biWidth);
  const std::uint64_t row = h.biCompression == BI_RGB ? (w * h.biBitCount + 31) / 32 * 4
                                                      : (w * h.biBitCount + 7) / 8;
  return row * Magnitude(h.biHeight);
}

bool Runnable(const BITMAPINFOHEADER& h) {
  return h.biWidth > 0 && Magnitude(h.biHeight) > 0 &&
         static_cast<std::uint64_t>(h.biWidth) * Magnitude(h.biHeight) <= kMaxFramePixelsRun;
}

// Smooth ramps or noise.
void FillPixels(Block& block, std::uint8_t seed) {
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < block.size; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto noise = static_cast<std::uint8_t>(state >> 24);
    block.data()[i] = (seed & 1) ? noise : static_cast<std::uint8_t>(i / 7 + (i % 5) * 3 + (noise & 3));
  }
}

std::shared_ptr<Block> CopyOf(const std::uint8_t* bytes, std::size_t size) {
  auto copy = std::make_shared<Block>(size);
  if (size > 0) std::memcpy(copy->data(), bytes, size);
  return copy;
}

struct RawSlot {
  std::shared_ptr<Block> header;  // 40 bytes
  std::shared_ptr<Block> pixels;  // null when the frame is too large to hold
  std::uint64_t answered[kInstances] = {0, 0};  // size answers per instance; 0: none
};

struct CodedSlot {
  std::shared_ptr<Block> header;  // exactly the size the codec answered
};

struct OutputSlot {
  std::shared_ptr<Block> header;  // 40 bytes
  std::uint64_t bufferBytes = 0;  // 0: the host would not decompress into it
};

// A compressed frame with what made it.
struct Entry {
  std::shared_ptr<Block> header;       // the compressed header of the stream
  std::shared_ptr<Block> data;         // exactly the frame's bytes
  std::shared_ptr<Block> rawHeader;    // the raw frame's header
  std::shared_ptr<Block> rawPixels;    // and its pixels
  int threshold = 0;
  bool thresholdKnown = false;
};

class Host {
 public:
  Host() {
    for (int k = 0; k < kKeys; ++k) settings_[k] = kDefaults[k];
    Write();
    for (DWORD_PTR& id : ids_) id = Open();
    for (RawSlot& slot : raw_) slot.header = NewRawHeader(FOURCC_YUY2, 16, 8, 4);
    for (int i = 0; i < kSlots; ++i) raw_[i].pixels = std::make_shared<Block>(64);
    for (CodedSlot& slot : coded_) slot.header = std::make_shared<Block>(40);
    for (OutputSlot& slot : outputs_) slot.header = std::make_shared<Block>(40);
  }
  ~Host() {
    for (DWORD_PTR id : ids_) {
      if (id != 0) DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    }
    FailAllocationsAfterForTesting(-1);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Run(Input& in) {
    for (int step = 0; step < kMaxOperations && in.Remaining() > 0; ++step) {
      const int op = in.Byte() % kOperations;
      switch (op) {
        case kSetSetting: {
          const int key = in.Byte() % kKeys;
          settings_[key] = kKeyTable[key].choices[in.Byte() % 8];
          Write();
          break;
        }
        case kSetRawSlot: SetRawSlot(in); break;
        case kCompressQuery: {
          const int i = in.Byte() % kInstances, r = in.Byte() % kSlots, c = in.Byte();
          Send(i, ICM_COMPRESS_QUERY, P(raw_[r].header->data()),
               (c & 4) ? 0 : P(coded_[c % kSlots].header->data()));
          break;
        }
        case kCompressGetFormat: CompressGetFormat(in); break;
        case kCompressGetSize: {
          const int i = in.Byte() % kInstances, r = in.Byte() % kSlots, c = in.Byte();
          const LRESULT size = Send(i, ICM_COMPRESS_GET_SIZE, P(raw_[r].header->data()),
                                    (c & 4) ? 0 : P(coded_[c % kSlots].header->data()));
          // The host sizes its buffer from the answer it got on this instance.
          if (ids_[i] != 0 && size > 0) raw_[r].answered[i] = static_cast<std::uint64_t>(size);
          break;
        }
        case kCompressBegin: {
          const int i = in.Byte() % kInstances, r = in.Byte() % kSlots, c = in.Byte() % kSlots;
          if (!Runnable(*raw_[r].header->header())) break;
          const LRESULT begun = Send(i, ICM_COMPRESS_BEGIN, P(raw_[r].header->data()),
                                     P(coded_[c].header->data()));
          NoteBegin(i, begun);
          // The host allocates the stream's output buffer as it begins, from the answer it
          // last got for that input.
          if (begun == ICERR_OK) streamBuffer_[i] = raw_[r].answered[i];
          break;
        }
        case kCompress: Compress(in); break;
        case kCompressEnd: Send(in.Byte() % kInstances, ICM_COMPRESS_END); break;
        case kDecompressQuery: {
          const int i = in.Byte() % kInstances;
          const std::uint8_t s = in.Byte(), o = in.Byte();
          Source source = SourceOf(s);
          BITMAPINFOHEADER* out = (o & 4) ? nullptr : outputs_[o % kSlots].header->header();
          if (o & 8) {
            ICDECOMPRESSEX record = {};
            record.lpbiSrc = source.header->header();
            record.lpbiDst = out;
            Send(i, ICM_DECOMPRESSEX_QUERY, P(&record), sizeof record);
          } else {
            Send(i, ICM_DECOMPRESS_QUERY, P(source.header->data()), P(out));
          }
          break;
        }
        case kDecompressGetFormat: DecompressGetFormat(in); break;
        case kSetOutputSlot: SetOutputSlot(in); break;
        case kDecompressBegin: {
          const int i = in.Byte() % kInstances;
          Source source = SourceOf(in.Byte());
          OutputSlot& out = outputs_[in.Byte() % kSlots];
          if (!Runnable(*source.header->header())) break;
          NoteBegin(i, Send(i, ICM_DECOMPRESS_BEGIN, P(source.header->data()),
                            P(out.header->data())));
          break;
        }
        case kDecompress: Decompress(in); break;
        case kDecompressEnd: Send(in.Byte() % kInstances, ICM_DECOMPRESS_END); break;
        case kOpenClose: {
          const int i = in.Byte() % kInstances;
          if (ids_[i] != 0) {
            DriverProc(ids_[i], nullptr, DRV_CLOSE, 0, 0);
            ids_[i] = 0;
          } else {
            ids_[i] = Open();
          }
          thresholdKnown_[i] = ids_[i] != 0;
          threshold_[i] = 288;
          streamBuffer_[i] = 0;
          for (RawSlot& slot : raw_) slot.answered[i] = 0;
          break;
        }
        case kVerify: Verify(in); break;
        case kDamageCoded: {
          // biSize stays: it states what the host's block holds.
          Block& header = *coded_[in.Byte() % kSlots].header;
          const std::size_t at = 4 + in.Byte() % (header.size - 4);
          header.data()[at] ^= static_cast<std::uint8_t>(in.Byte() | 1);
          break;
        }
        case kOther: Other(in); break;
      }
    }
  }

 private:
  struct Source {
    std::shared_ptr<Block> header;
    std::shared_ptr<Block> data;  // null: nothing to decode
    const Entry* entry;           // the coded frame, or null for a raw slot
  };

  static DWORD_PTR Open() {
    ICOPEN open = {};
    open.dwSize = sizeof open;
    open.fccType = FOURCC_VIDC;
    return static_cast<DWORD_PTR>(DriverProc(0, nullptr, DRV_OPEN, 0, P(&open)));
  }

  LRESULT Send(int instance, UINT message, LPARAM a = 0, LPARAM b = 0) {
    return DriverProc(ids_[instance], nullptr, message, a, b);
  }

  void Write() {
    std::string debug, general;
    for (int k = 0; k < kKeys; ++k) {
      if (settings_[k] == kAbsent) continue;
      std::string& to = std::strcmp(kKeyTable[k].section, "debug") == 0 ? debug : general;
      to += std::string(kKeyTable[k].name) + "=" + std::to_string(settings_[k]) + "\n";
    }
    WriteSettings(debug + "[general]\n" + general);
  }

  // The threshold the instance took at its last begin (either kind shares it), as far as
  // the program can tell: a begin that failed may have read the file or not.
  void NoteBegin(int i, LRESULT result) {
    const int now = settings_[kThreshold] == kAbsent ? 288 : settings_[kThreshold];
    if (result == ICERR_OK) {
      threshold_[i] = now;
      thresholdKnown_[i] = ids_[i] != 0;
    } else if (now != threshold_[i]) {
      thresholdKnown_[i] = false;
    }
  }

  static std::shared_ptr<Block> NewRawHeader(DWORD compression, WORD bits, LONG w, LONG h) {
    auto block = std::make_shared<Block>(40);
    BITMAPINFOHEADER& header = *block->header();
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;
    return block;
  }

  void SetRawSlot(Input& in) {
    RawSlot& slot = raw_[in.Byte() % kSlots];
    const std::uint8_t kind = in.Byte();
    const LONG w = Side(in.Byte()), h = Side(in.Byte());
    const std::uint8_t bits = in.Byte(), size = in.Byte(), seed = in.Byte();
    constexpr DWORD kCompressions[] = {FOURCC_YUY2, FOURCC_UYVY, BI_RGB, BI_RGB,
                                       FOURCC_VYUY, BI_RGB,      3,      FOURCC_QVNT};
    constexpr WORD kBits[] = {16, 16, 24, 32, 16, 16, 32, 24};
    constexpr WORD kOddBits[] = {8, 0, 1, 4, 15, 17, 24, 32, 16, 12, 48, 64, 65535, 2, 31, 33};
    const WORD bitCount = (bits & 0x80) ? kOddBits[bits % 16] : kBits[kind % 8];
    slot.header = NewRawHeader(kCompressions[kind % 8], bitCount, w, h);
    BITMAPINFOHEADER& header = *slot.header->header();
    const std::uint64_t exact = HostFrameBytes(header);
    // Stated exactly, not at all, one byte short (to be refused), or with room to spare.
    switch (size % 4) {
      case 0: header.biSizeImage = 0; break;
      case 1: header.biSizeImage = static_cast<DWORD>(exact); break;
      case 2: header.biSizeImage = exact > 1 ? static_cast<DWORD>(exact - 1) : 0; break;
      case 3: header.biSizeImage = static_cast<DWORD>(exact + 7); break;
    }
    const std::uint64_t held = HostFrameBytes(header);
    slot.pixels = held <= kMaxBufferBytes ? std::make_shared<Block>(held) : nullptr;
    if (slot.pixels) FillPixels(*slot.pixels, seed);
    slot.answered[0] = slot.answered[1] = 0;
  }

  void CompressGetFormat(Input& in) {
    const int i = in.Byte() % kInstances, r = in.Byte() % kSlots;
    CodedSlot& coded = coded_[in.Byte() % kSlots];
    const std::uint8_t between = in.Byte();
    const LRESULT size = Send(i, ICM_COMPRESS_GET_FORMAT, P(raw_[r].header->data()), 0);
    if (size <= 0 || size > 1 << 16) return;
    // The settings may change between the size answer and the header (the dialog, another
    // program); the host's block is the size it was told.
    if (between & 0x80) {
      const int key = between % kKeys;
      settings_[key] = kKeyTable[key].choices[(between >> 3) % 8];
      Write();
    }
    auto header = std::make_shared<Block>(static_cast<std::size_t>(size), 0xFF);
    if (Send(i, ICM_COMPRESS_GET_FORMAT, P(raw_[r].header->data()), P(header->data())) !=
        ICERR_OK) {
      return;
    }
    // The proposal is the same whatever the buffer held before (its biSize bytes: the
    // block may be larger when the settings changed in between).
    Block clean(header->size, 0);
    const std::size_t written = std::min<std::size_t>(header->size, header->header()->biSize);
    if (Send(i, ICM_COMPRESS_GET_FORMAT, P(raw_[r].header->data()), P(clean.data())) !=
            ICERR_OK ||
        std::memcmp(clean.data(), header->data(), written) != 0) {
      std::fprintf(stderr, "the proposed header depends on the buffer's old bytes\n");
      std::abort();
    }
    coded.header = header;
    const DWORD proposed = header->header()->biSizeImage;
    if (ids_[i] != 0 && proposed > 0) raw_[r].answered[i] = proposed;
  }

  void Compress(Input& in) {
    const int i = in.Byte() % kInstances;
    RawSlot& raw = raw_[in.Byte() % kSlots];
    CodedSlot& coded = coded_[in.Byte() % kSlots];
    const std::uint8_t e = in.Byte();
    const std::uint64_t bound = streamBuffer_[i];
    if (bound == 0 || bound > kMaxBufferBytes || !raw.pixels ||
        !Runnable(*raw.header->header())) {
      return;
    }
    Block out(static_cast<std::size_t>(bound), 0xEE);
    DWORD chunkId = 0, frameFlags = 0;
    ICCOMPRESS record = {};
    record.lpbiInput = raw.header->header();
    record.lpInput = raw.pixels->data();
    record.lpbiOutput = coded.header->header();
    record.lpOutput = out.data();
    record.lpckid = (e & 4) ? nullptr : &chunkId;
    record.lpdwFlags = &frameFlags;
    if (Send(i, ICM_COMPRESS, P(&record), sizeof record) != ICERR_OK) return;
    const DWORD written = coded.header->header()->biSizeImage;
    if (written > bound) {
      std::fprintf(stderr, "frame of %u bytes in a buffer of %llu\n", written,
                   static_cast<unsigned long long>(bound));
      std::abort();
    }
    Entry& entry = entries_[e % kEntries];
    entry.header = CopyOf(coded.header->data(), coded.header->size);
    entry.data = CopyOf(out.data(), written);
    entry.rawHeader = raw.header;
    entry.rawPixels = raw.pixels;
    entry.threshold = threshold_[i];
    entry.thresholdKnown = thresholdKnown_[i];
  }

  // A raw slot and its pixels, or a coded frame and its header.
  Source SourceOf(std::uint8_t s) {
    if (s & 1) {
      const RawSlot& raw = raw_[(s >> 1) % kSlots];
      return {raw.header, raw.pixels, nullptr};
    }
    const Entry& entry = entries_[(s >> 1) % kEntries];
    if (entry.header) return {entry.header, entry.data, &entry};
    return {coded_[(s >> 1) % kSlots].header, nullptr, nullptr};
  }

  void DecompressGetFormat(Input& in) {
    const int i = in.Byte() % kInstances;
    Source source = SourceOf(in.Byte());
    OutputSlot& out = outputs_[in.Byte() % kSlots];
    if (Send(i, ICM_DECOMPRESS_GET_FORMAT, P(source.header->data()), 0) != 40) std::abort();
    auto header = std::make_shared<Block>(40, 0xFF);
    if (Send(i, ICM_DECOMPRESS_GET_FORMAT, P(source.header->data()), P(header->data())) !=
        ICERR_OK) {
      return;
    }
    out.header = header;
    out.bufferBytes = header->header()->biSizeImage;
  }

  void SetOutputSlot(Input& in) {
    OutputSlot& out = outputs_[in.Byte() % kSlots];
    const std::uint8_t kind = in.Byte(), shape = in.Byte(), bits = in.Byte();
    // Sized like the first raw slot or the first coded one, or made up.
    const BITMAPINFOHEADER& like =
        (shape & 1) ? *raw_[0].header->header() : *coded_[(shape >> 1) % kSlots].header->header();
    constexpr DWORD kCompressions[] = {FOURCC_YUY2, BI_RGB, BI_RGB, FOURCC_UYVY};
    constexpr WORD kBits[] = {16, 24, 32, 16};
    constexpr WORD kOddBits[] = {8, 0, 12, 15, 17, 24, 32, 16};
    LONG w = like.biWidth, h = like.biHeight;
    if ((shape & 8) && w > INT32_MIN && w < INT32_MAX) w += (shape & 16) ? 1 : -1;
    if ((shape & 32) && h != INT32_MIN) h = -h;
    if (shape & 64) {
      w = Side(bits);
      h = Side(kind);
    }
    out.header = NewRawHeader(kCompressions[kind % 4], (bits & 0x80) ? kOddBits[bits % 8]
                                                                     : kBits[kind % 4],
                              w, h);
    out.bufferBytes = HostFrameBytes(*out.header->header());
  }

  void Decompress(Input& in) {
    const int i = in.Byte() % kInstances;
    Source source = SourceOf(in.Byte());
    OutputSlot& out = outputs_[in.Byte() % kSlots];
    const std::uint8_t length = in.Byte(), stated = in.Byte();
    if (!source.data || out.bufferBytes == 0 || out.bufferBytes > kMaxBufferBytes ||
        !Runnable(*source.header->header())) {
      return;
    }
    // The whole frame, or cut short as a damaged file hands it over.
    const std::size_t whole = source.data->size;
    std::size_t n = whole;
    switch (length % 4) {
      case 1: n = whole / 2; break;
      case 2: n = whole < 4 ? whole : 4; break;
      case 3: n = whole > 0 ? whole - 1 : 0; break;
    }
    if (n == 0) return;
    Block data(n);
    std::memcpy(data.data(), source.data->data(), n);
    // The header states what the block holds, less, or (for compressed input) nothing.
    Block header(source.header->size);
    std::memcpy(header.data(), source.header->data(), header.size);
    if (source.entry != nullptr) {
      switch (stated % 3) {
        case 0: header.header()->biSizeImage = static_cast<DWORD>(n); break;
        case 1: header.header()->biSizeImage = 0; break;
        case 2: header.header()->biSizeImage = static_cast<DWORD>(n - n / 3); break;
      }
    } else if (header.header()->biSizeImage == 0 || header.header()->biSizeImage > n) {
      // A raw frame without a count holds what its header says; cut short, it says so.
      if (n != whole) header.header()->biSizeImage = static_cast<DWORD>(n);
    }
    Block buffer(static_cast<std::size_t>(out.bufferBytes), 0xEE);
    ICDECOMPRESS record = {};
    record.lpbiInput = header.header();
    record.lpInput = data.data();
    record.lpbiOutput = out.header->header();
    record.lpOutput = buffer.data();
    Send(i, ICM_DECOMPRESS, P(&record), sizeof record);
    const int now = settings_[kThreshold] == kAbsent ? 288 : settings_[kThreshold];
    // A frame of another stream begins again, with the settings of now.
    if (now != threshold_[i]) thresholdKnown_[i] = false;
  }

  // Decodes a kept frame on an instance begun for it with the settings it was coded with;
  // it must come back as it went in.
  void Verify(Input& in) {
    const int i = in.Byte() % kInstances;
    const Entry& entry = entries_[in.Byte() % kEntries];
    if (ids_[i] == 0 || !entry.header || !entry.thresholdKnown || failing_) return;
    const BITMAPINFOHEADER& raw = *entry.rawHeader->header();
    const FormatKind rawKind = ClassifyFormat(&raw);
    const FormatKind stream = ClassifyFormat(entry.header->header());
    constexpr WORD kKindBits[] = {0, 16, 16, 24, 32};
    // The compressed header's dimensions are not compared with the input's at compression;
    // only a header that states the frame's own can decode it.
    const BITMAPINFOHEADER& coded = *entry.header->header();
    if (rawKind <= 0 || raw.biBitCount != kKindBits[rawKind] || raw.biHeight <= 0 ||
        stream >= 0 || entry.data->size == 0 || coded.biWidth != raw.biWidth ||
        coded.biHeight != raw.biHeight) {
      return;
    }
    const std::size_t w = static_cast<std::size_t>(raw.biWidth);
    const std::size_t h = static_cast<std::size_t>(raw.biHeight);
    const std::size_t rawRow = rawKind == KIND_RGB24 ? (3 * w + 3) & ~std::size_t{3}
                                                     : w * (rawKind == KIND_RGB32 ? 4 : 2);
    const std::uint8_t* pixels = entry.rawPixels->data();

    // The output the stream decodes to without conversion, and what it must hold.
    std::shared_ptr<Block> outHeader;
    std::size_t outRow = 0;
    if (stream == KIND_CODED_YUY2) {
      outHeader = NewRawHeader(FOURCC_YUY2, 16, raw.biWidth, raw.biHeight);
      outRow = 2 * w;
    } else if (stream == KIND_CODED_RGB) {
      outHeader = NewRawHeader(BI_RGB, 24, raw.biWidth, raw.biHeight);
      outRow = (3 * w + 3) & ~std::size_t{3};
    } else {
      outHeader = NewRawHeader(BI_RGB, 32, raw.biWidth, raw.biHeight);
      outRow = 4 * w;
    }
    Block expected(outRow * h);
    if (stream == KIND_CODED_YUY2 && rawKind == KIND_RGB24) {
      Block packed(3 * w * h);
      for (std::size_t y = 0; y < h; ++y) {
        std::memcpy(packed.data() + 3 * w * y, pixels + rawRow * y, 3 * w);
      }
      Rgb24ToYuy2(packed.data(), expected.data(), raw.biWidth, raw.biHeight);
    } else if (stream == KIND_CODED_YUY2 && rawKind == KIND_UYVY) {
      for (std::size_t b = 0; b + 1 < expected.size; b += 2) {
        expected.data()[b] = pixels[b + 1];
        expected.data()[b + 1] = pixels[b];
      }
    } else if ((stream == KIND_CODED_YUY2 && rawKind == KIND_YUY2) ||
               (stream == KIND_CODED_RGB && rawKind == KIND_RGB24) ||
               (stream == KIND_CODED_RGBA && rawKind == KIND_RGB32)) {
      const std::size_t line = rawKind == KIND_RGB24 ? 3 * w : rawRow;
      for (std::size_t y = 0; y < h; ++y) {
        std::memcpy(expected.data() + outRow * y, pixels + rawRow * y, line);
      }
    } else {
      std::fprintf(stderr, "stream kind %d from raw kind %d\n", stream, rawKind);
      std::abort();
    }

    // The decoder's settings as the encoder's were; the host's settings come back after.
    const int saved[kKeys] = {settings_[0], settings_[1], settings_[2], settings_[3],
                              settings_[4], settings_[5], settings_[6], settings_[7]};
    settings_[kThreshold] = entry.threshold;
    settings_[kSwapFields] = 0;
    Write();
    Block header(entry.header->size);
    std::memcpy(header.data(), entry.header->data(), header.size);
    header.header()->biSizeImage = static_cast<DWORD>(entry.data->size);
    const LRESULT begun = Send(i, ICM_DECOMPRESS_BEGIN, P(header.data()), P(outHeader->data()));
    Block buffer(expected.size, 0xEE);
    LRESULT decoded = begun;
    if (begun == ICERR_OK) {
      ICDECOMPRESS record = {};
      record.lpbiInput = header.header();
      record.lpInput = entry.data->data();
      record.lpbiOutput = outHeader->header();
      record.lpOutput = buffer.data();
      decoded = Send(i, ICM_DECOMPRESS, P(&record), sizeof record);
    }
    NoteBegin(i, begun);
    for (int k = 0; k < kKeys; ++k) settings_[k] = saved[k];
    Write();
    if (decoded != ICERR_OK) {
      std::fprintf(stderr, "a coded frame (stream %d, %zux%zu) does not decode: %ld\n", stream,
                   w, h, static_cast<long>(decoded));
      std::abort();
    }
    if (std::memcmp(buffer.data(), expected.data(), expected.size) != 0) {
      std::fprintf(stderr, "round trip differs: raw kind %d, stream %d, %zux%zu, threshold %d\n",
                   rawKind, stream, w, h, entry.threshold);
      std::abort();
    }
  }

  void Other(Input& in) {
    const std::uint8_t which = in.Byte(), value = in.Byte();
    const int i = value % kInstances;
    switch (which % 6) {
      case 0: {
        ICINFO info = {};
        Send(i, ICM_GETINFO, P(&info), (value & 2) ? sizeof info : sizeof info - 1);
        break;
      }
      case 1: {
        DWORD quality = 0;
        Send(i, ICM_GETDEFAULTQUALITY, (value & 2) ? P(&quality) : 0);
        break;
      }
      case 2: Send(i, ICM_GETSTATE); Send(i, ICM_CONFIGURE, -1); Send(i, ICM_ABOUT, -1); break;
      case 3: Send(i, ICM_DECOMPRESS_GET_PALETTE); Send(i, ICM_DECOMPRESSEX_BEGIN); break;
      case 4:
        // Memory that runs out after a few more allocations, for the rest of the program.
        FailAllocationsAfterForTesting(value % 8);
        failing_ = true;
        break;
      case 5:
        // A codec message without its records, or a driver message the platform answers.
        Send(i, (which & 0x80) ? ICM_USER + value : (value & 1) ? DRV_EXITSESSION : DRV_POWER);
        break;
    }
  }

  int settings_[kKeys];
  DWORD_PTR ids_[kInstances] = {0, 0};
  int threshold_[kInstances] = {288, 288};
  bool thresholdKnown_[kInstances] = {true, true};
  std::uint64_t streamBuffer_[kInstances] = {0, 0};  // 0: no stream begun
  bool failing_ = false;
  RawSlot raw_[kSlots];
  CodedSlot coded_[kSlots];
  OutputSlot outputs_[kSlots];
  Entry entries_[kEntries];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Host host;
  host.Run(in);
  return 0;
}
