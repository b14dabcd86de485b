// The pieces of the AVI file format (RIFF AVI with the OpenDML extensions) that the writer
// and the reader share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vintrels::cli {

constexpr std::uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

// The four characters of a code, with '?' for any that does not print.
std::string FourccText(std::uint32_t id);

constexpr std::uint32_t kRiff = Fourcc("RIFF");
constexpr std::uint32_t kList = Fourcc("LIST");
constexpr std::uint32_t kJunk = Fourcc("JUNK");
constexpr std::uint32_t kAvi = Fourcc("AVI ");
constexpr std::uint32_t kAvix = Fourcc("AVIX");
constexpr std::uint32_t kHdrl = Fourcc("hdrl");
constexpr std::uint32_t kAvih = Fourcc("avih");
constexpr std::uint32_t kStrl = Fourcc("strl");
constexpr std::uint32_t kStrh = Fourcc("strh");
constexpr std::uint32_t kStrf = Fourcc("strf");
constexpr std::uint32_t kStrd = Fourcc("strd");
constexpr std::uint32_t kIndx = Fourcc("indx");
constexpr std::uint32_t kVprp = Fourcc("vprp");
// The tool's chunk behind the frames, in the last RIFF (tool_record.h); other readers skip it
// as any chunk they do not know.
constexpr std::uint32_t kToolChunk = Fourcc("vnfF");
constexpr std::uint32_t kOdml = Fourcc("odml");
constexpr std::uint32_t kDmlh = Fourcc("dmlh");
constexpr std::uint32_t kMovi = Fourcc("movi");
constexpr std::uint32_t kRec = Fourcc("rec ");
constexpr std::uint32_t kIdx1 = Fourcc("idx1");
constexpr std::uint32_t kVids = Fourcc("vids");
constexpr std::uint32_t kVideoChunk = Fourcc("00dc");
constexpr std::uint32_t kUncompressedVideoChunk = Fourcc("00db");
constexpr std::uint32_t kStandardIndexChunk = Fourcc("ix00");

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME in idx1
constexpr std::uint32_t kDeltaFrameBit = 0x80000000u;  // in standard index sizes

constexpr std::uint8_t kIndexOfIndexes = 0;
constexpr std::uint8_t kIndexOfChunks = 1;

constexpr std::uint32_t kMainHeaderBytes = 56;
constexpr std::uint32_t kStreamHeaderBytes = 56;
constexpr std::uint32_t kDmlhBytes = 248;
constexpr std::uint32_t kIndexHeaderBytes = 24;  // behind the chunk header of indx and ix00

// The chunk ids of stream `n`: compressed ("00dc") and uncompressed ("00db") video.
std::uint32_t StreamChunkId(unsigned stream, char a, char b);

// The video stream as the file describes it.
struct AviVideoInfo {
  std::vector<std::uint8_t> format;      // 'strf': the stream's bitmap header, byte for byte
  std::vector<std::uint8_t> streamData;  // 'strd', empty for none
  std::vector<std::uint8_t> properties;  // 'vprp' (video_properties.h), empty for none
  std::uint32_t handler = 0;             // 'strh' fccHandler
  std::uint32_t chunkId = kVideoChunk;   // of the frames: "00dc" coded, "00db" uncompressed
  std::uint32_t rate = 25;               // frames per second = rate / scale
  std::uint32_t scale = 1;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Our record in 'strd': the field threshold the stream was coded with. Other programs pass
// 'strd' to the codec, which ignores it, or ignore it themselves.
constexpr std::uint32_t kFieldRecordTag = Fourcc("vnfT");
constexpr std::size_t kFieldRecordBytes = 12;
std::vector<std::uint8_t> FieldThresholdRecord(std::int32_t threshold);
bool ReadFieldThresholdRecord(const std::vector<std::uint8_t>& streamData,
                              std::int32_t& threshold);

}  // namespace vintrels::cli
