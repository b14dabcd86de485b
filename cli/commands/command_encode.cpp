// `vintrels encode` and `vintrels verify`.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/commands/fixity.h"
#include "cli/commands/progress.h"
#include "cli/commands/stream_record.h"
#include "cli/files/avi_writer.h"
#include "cli/files/frame_checksums.h"

namespace vintrels::cli {
namespace {

const char kEncodeUsage[] =
    "usage: vintrels encode [options] INPUT OUTPUT.avi\n"
    "\n"
    "Codes every frame of INPUT into an AVI file that Video for Windows hosts read.\n"
    "\n"
    "INPUT is one of:\n"
    "  FILE.y4m, or - for standard input   YUV4MPEG2, 8-bit: 4:2:2 (C422), 4:2:0 (C420,\n"
    "                                      C420jpeg, C420paldv, C420mpeg2) or luma alone\n"
    "                                      (Cmono), all coded without loss as YUY2; the\n"
    "                                      header (interlacing, aspect, X tags) and the\n"
    "                                      sampling are recorded, and decode gives them back\n"
    "  --raw WIDTHxHEIGHT:FORMAT FILE|-    raw frames: yuy2, uyvy, bgr24, bgra, rgb24 and\n"
    "                                      rgba (RGB byte order), or 4:2:0 planes i420,\n"
    "                                      yv12 and nv12\n"
    "  PICTURE.png, PATTERN or FOLDER      PNG pictures, 8-bit RGB or RGBA (grey and\n"
    "                                      palette ones expanded): a pattern like\n"
    "                                      frame%04d.png, or every .png of a folder\n"
    "  CAPTURE.avi                         the uncompressed video of an AVI file: YUY2, UYVY,\n"
    "                                      24- or 32-bit RGB (bottom-up or top-down)\n"
    "\n"
    "options:\n"
    "  --yuy2-method left|gradient|median  prediction of YUY2 streams (default:\n"
    "                                      \"yuy2method\" of the settings file, else median)\n"
    "  --rgb-method METHOD                 prediction of RGB and RGBA streams: left,\n"
    "                                      left-decorr, gradient-decorr or convert (24-bit\n"
    "                                      RGB coded as YUY2: lossy); default: \"rgbmethod\"\n"
    "                                      of the settings file, else gradient-decorr\n"
    "  --drop-alpha                        code 32-bit frames as 24-bit RGB (default: RGBA)\n"
    "  --field-threshold N                 frames taller than N lines are coded as two\n"
    "                                      fields (default: \"field_threshold\" of the\n"
    "                                      settings file, 288 without one); N is recorded\n"
    "                                      in the file\n"
    "  --rate R                            frames per second: 25, 30000/1001 or 29.97\n"
    "                                      (default: the y4m rate, else 25)\n"
    "  --bottom-up                         raw rows run from the bottom line up\n"
    "  --tables fitted|trained|builtin     code tables fitted to the input (default: its\n"
    "                                      frames are counted first, all of them or one in\n"
    "                                      ten of a long input; the first 8 of a pipe), the\n"
    "                                      codec's trained tables (\"tables\" = trained in\n"
    "                                      the settings file), or the method's built-in ones\n"
    "                                      (\"tables\" = builtin)\n"
    "  --strict                            refuse a damaged AVI input (default: code its\n"
    "                                      frames up to the damage, warn, exit with 3)\n"
    "  --keep-going                        the same, but exit 0\n"
    "  -j, --jobs N                        threads (default: the number of cores; fewer\n"
    "                                      when their frames would not fit in memory)\n"
    "  --no-audio                          drop the audio streams of an AVI input (default:\n"
    "                                      copy them unchanged, in place among the frames)\n"
    "  -y, --overwrite                     replace OUTPUT if it exists\n"
    "  -q, --quiet                         no progress line, no summary\n"
    "  -v, --verbose                       say where each option came from: the command\n"
    "                                      line, the settings file or the default, and\n"
    "                                      which keys of the settings file the tool ignores\n"
    "  --progress auto|json|none           progress on standard error. auto: a line redrawn\n"
    "                                      on a terminal, else a line every 5 seconds; json:\n"
    "                                      an object a second, one per line, and a last one\n"
    "                                      with \"done\": true, fields command, frames,\n"
    "                                      total_frames (null when unknown), bytes_in,\n"
    "                                      bytes_out, elapsed_seconds, frames_per_second,\n"
    "                                      done; none: nothing (-q alone means none)\n"
    "  -h, --help                          this text\n";

const char kVerifyUsage[] =
    "usage: vintrels verify [options] INPUT\n"
    "       vintrels verify [options] FILE.avi\n"
    "\n"
    "Encodes and decodes every frame of INPUT in memory, checks that the decoded frames are\n"
    "the input bit for bit, and reports the ratio and the speed of both directions.\n"
    "\n"
    "INPUT and the options are those of vintrels encode (but -y); the lossy --rgb-method\n"
    "convert cannot be verified.\n"
    "\n"
    "A FILE.avi coded with this codec is checked instead: every frame decoded and compared\n"
    "with the CRC-32C of its decoded pixels that encode keeps in the file (\"N frames, all\n"
    "match their checksums\", or the frames that do not, named). A file without checksums\n"
    "(from a Video for Windows host, or left by a run that was killed) is checked by\n"
    "decoding alone. Damage exits with 3; --strict stops at the first, --keep-going exits 0;\n"
    "-j and --field-threshold are those of decode.\n";

// Built on first use: kCodingOptions lives in another file, whose globals may be set up later.
const std::vector<OptionDefinition>& EncodeOptions() {
  static const std::vector<OptionDefinition> definitions = [] {
    std::vector<OptionDefinition> all = kCodingOptions;
    all.push_back({"--overwrite", "-y", false});
    all.push_back({"--no-audio", nullptr, false});
    return all;
  }();
  return definitions;
}

// The bitmap layout that decodes back to a source bitmap, and how to compare the two.
PixelFormat DecodedFormat(PixelFormat source) {
  // UYVY input is coded as YUY2 and comes back in that byte order, so the caller has to swap the
  // source before comparing. Other formats come back as they went in.
  return source == PixelFormat::Uyvy ? PixelFormat::Yuy2 : source;
}

// Compares the pixels of two bitmaps of one geometry (row padding excluded).
bool SamePixels(const FrameLayout& geometry, const std::uint8_t* a, const std::uint8_t* b,
                std::size_t& firstDifference) {
  if (IsYuv420(geometry.format)) {  // planes without padding: every byte counts
    const std::size_t bytes = BitmapFrameBytes(geometry);
    for (std::size_t i = 0; i < bytes; ++i) {
      if (a[i] != b[i]) {
        firstDifference = i;
        return false;
      }
    }
    return true;
  }
  const std::size_t row = BitmapRowBytes(geometry);
  const std::size_t used = PackedRowBytes(geometry);
  for (int r = 0; r < geometry.height; ++r) {
    const std::size_t start = static_cast<std::size_t>(r) * row;
    if (std::memcmp(a + start, b + start, used) != 0) {
      for (std::size_t i = 0; i < used; ++i) {
        if (a[start + i] != b[start + i]) {
          firstDifference = start + i;
          return false;
        }
      }
    }
  }
  return true;
}

// True when the file name has an extension and it is not `extension` (compared without
// regard to case): "x.mkv" would otherwise quietly hold an AVI file.
bool HasOtherExtension(const std::string& path, const char* extension) {
  // Looking for separators as well as dots keeps a folder's dot from counting: in "out.d/clip" the
  // last match is the slash, so there is no extension. "/dev/null" passes the same way, and so
  // does "clip." with nothing after its dot.
  const std::string::size_type dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.' || dot + 1 == path.size()) return false;
  std::string found = path.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can have as char. Just the found text is lowered, so `extension` must be given
  // in lower case and without a dot.
  for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return found != extension;
}

// "yuy2", or "yuy2 from y4m 4:2:0" for a source whose sampling the file records.
std::string SourceFormatWords(const FrameSource& source) {
  std::string words = PixelFormatName(source.geometry.format);
  const Y4mReader* y4m = source.reader->Y4m();
  if (y4m && y4m->header.sampling != Y4mSampling::C422) {
    words += std::string(" from y4m ") + SamplingWords(y4m->header.sampling);
  }
  return words;
}

// A frame as the input holds it, for the ratio.
std::uint64_t SourceFrameBytes(const FrameSource& source) {
  return source.reader->HeldFrameBytes(source);
}

// A damaged AVI input is told at the end, also with -q: the output lacks frames. An input
// cut inside a frame has been told already.
int FinishSource(const char* command, const EncodePlan& plan) {
  const bool cut = !plan.source.endedInsideFrame.empty();
  if (SourceDamaged(plan.source)) Warn(command, DescribeAviDamage(*plan.source.reader->Avi()));
  return plan.damage.exitCode(cut || SourceDamaged(plan.source));
}

// Stopped by a signal before the first frame was coded (in the counting pass, say).
int InterruptedBeforeFrames(const char* command, const std::string& output) {
  Warn(command, Format("interrupted (signal %d) before any frame was %s: %s", InterruptSignal(),
                       output.empty() ? "verified" : "coded",
                       output.empty() ? "nothing to report"
                                      : (output + " is not written").c_str()));
  return InterruptedExit();
}

// "stream 1: PCM audio, 2 channels, 48000 Hz, 16 bits" for the warning about what the
// output leaves out.
std::string DescribeOtherStream(const AviOtherStream& stream) {
  const std::string type = FourccText(stream.type);
  std::string words = Format("stream %u: ", stream.number);
  if (stream.type != MakeFourcc('a', 'u', 'd', 's')) {
    return words + (stream.type == MakeFourcc('v', 'i', 'd', 's')
                        ? std::string("a second video stream")
                        : Format("a '%s' stream", type.c_str()));
  }
  const std::vector<std::uint8_t>& f = stream.format;
  if (f.size() < 16) return words + "audio";
  const unsigned tag = f[0] | f[1] << 8;
  const unsigned channels = f[2] | f[3] << 8;
  const unsigned long rate = f[4] | f[5] << 8 | f[6] << 16 | static_cast<unsigned long>(f[7]) << 24;
  const unsigned bits = f[14] | f[15] << 8;
  const std::string kind = tag == 1      ? std::string("PCM")
                           : tag == 3    ? std::string("floating-point PCM")
                           : tag == 0x55 ? std::string("MP3")
                           : tag == 0xFFFE ? std::string("PCM (extensible)")
                                           : Format("format 0x%04x", tag);
  words += Format("%s audio, %u channel%s, %lu Hz", kind.c_str(), channels,
                  channels == 1 ? "" : "s", rate);
  if (bits) words += Format(", %u bits", bits);
  return words;
}

// The audio streams of an AVI input, copied into the output as they are: their headers,
// and their chunks in the same place among the frames.
struct CopiedAudio {
  std::vector<AviCopiedStream> streams;
  std::vector<bool> copied;             // by AviFile::otherStreams
  std::vector<std::size_t> outputSlot;  // of each other stream, into `streams`
  std::vector<AviOtherChunk> chunks;
  std::size_t next = 0;  // the first chunk not yet written
  InputFile input;       // apart from the one the frames are read from
  std::vector<std::uint8_t> data;
};

Status PlanCopiedAudio(EncodePlan& plan, bool noAudio, CopiedAudio& audio) {
  if (plan.source.reader->Avi() == nullptr) return Status::Ok();
  AviFile& avi = *plan.source.reader->Avi();
  audio.copied.assign(avi.otherStreams.size(), false);
  audio.outputSlot.assign(avi.otherStreams.size(), 0);
  if (noAudio) return Status::Ok();
  bool any = false;
  for (const AviOtherStream& stream : avi.otherStreams) {
    any = any || (stream.type == MakeFourcc('a', 'u', 'd', 's') && !stream.format.empty());
  }
  if (!any) return Status::Ok();
  // A file whose chunks cannot be walked keeps its audio out (and says so).
  if (!ListAviOtherChunks(avi, audio.chunks).ok()) {
    audio.chunks.clear();
    return Status::Ok();
  }
  VINTRELS_TRY(OpenInput(avi.input.name, audio.input));
  for (std::size_t i = 0; i < avi.otherStreams.size(); ++i) {
    const AviOtherStream& stream = avi.otherStreams[i];
    if (stream.type != MakeFourcc('a', 'u', 'd', 's') || stream.format.empty()) continue;
    audio.copied[i] = true;
    audio.outputSlot[i] = audio.streams.size();
    const std::uint32_t chunkId =
        StreamChunkId(static_cast<unsigned>(audio.streams.size() + 1), 'w', 'b');
    audio.streams.push_back(
        {stream.header, stream.format, stream.name, stream.hasName, chunkId});
  }
  std::vector<AviOtherChunk> kept;
  for (const AviOtherChunk& chunk : audio.chunks) {
    if (audio.copied[chunk.stream]) kept.push_back(chunk);
  }
  audio.chunks = std::move(kept);
  return Status::Ok();
}

// Writes the audio chunks that come before frame `frames` of the input.
Status WriteCopiedAudio(AviWriter& writer, CopiedAudio& audio, std::uint64_t frames) {
  while (audio.next < audio.chunks.size() && audio.chunks[audio.next].framesBefore <= frames) {
    const AviOtherChunk& chunk = audio.chunks[audio.next++];
    audio.data.resize(chunk.size);
    VINTRELS_TRY(SeekInput(audio.input, chunk.offset));
    VINTRELS_TRY(ReadExact(audio.input, audio.data.data(), chunk.size, "an audio chunk"));
    VINTRELS_TRY(AppendAviChunk(writer, audio.outputSlot[chunk.stream], audio.data.data(),
                                chunk.size));
  }
  return Status::Ok();
}

// The streams of an AVI input that the coded file does not hold, said before any work.
void WarnOfDroppedStreams(const EncodePlan& plan, bool noAudio, const CopiedAudio& copied) {
  const AviFile* avi = plan.source.reader->Avi();
  if (avi == nullptr) return;
  for (std::size_t i = 0; i < avi->otherStreams.size(); ++i) {
    const AviOtherStream& stream = avi->otherStreams[i];
    if (copied.copied[i]) continue;
    const bool audio = stream.type == MakeFourcc('a', 'u', 'd', 's');
    if (audio && noAudio) continue;
    Warn("encode", Format("%s of %s is not copied%s",
                          DescribeOtherStream(stream).c_str(), avi->input.name.c_str(),
                          audio ? " (--no-audio drops audio without this warning)" : ""));
  }
}

// The stages of `encode`, each filling in a record the next ones read: what the command line
// asks (the request; the input read and the coding planned are PlanEncode's), the output
// and the codec set up (the output), the frames coded (the tally), and the file finished
// with its report.
struct EncodeRequest {
  std::string input;
  std::string outputPath;
  bool overwrite = false;
  bool noAudio = false;
  Progress progress;
};

struct EncodeOutput {
  CopiedAudio audio;
  PendingOutput output;
  AviWriter writer;
  std::vector<std::unique_ptr<Compressor>> compressors;
  // Each frame's checksum is of what decode gives back: of the frame as coded when the codec
  // decodes it to the same bitmap (lossless and in the stream's own layout), else of the
  // frame decoded again (the lossy convert method, other layouts).
  PixelFormat ownFormat = PixelFormat::Yuy2;
  std::vector<std::unique_ptr<Decompressor>> checkers;
  FrameLayout checkedGeometry;
  bool checksumCoded = false;
  std::vector<std::vector<std::uint8_t>> bitmaps, checkBitmaps;  // per worker
};

struct EncodeTally {
  std::uint64_t frames = 0, coded = 0;
  std::vector<std::uint32_t> checksums;
  // The y4m frame headers' parameters, in the order the frames are stored.
  FrameParameterRuns frameParameters;
};

// The output refused before any work: standard output, a taken file, a pipe, another kind.
Status ReadEncodeRequest(const ParsedArgs& parsed, EncodeRequest& request) {
  request.input = parsed.positional[0];
  request.outputPath = parsed.positional[1];
  request.overwrite = parsed.Has("--overwrite");
  request.noAudio = parsed.Has("--no-audio");
  const std::string& outputPath = request.outputPath;
  if (IsStandardStream(outputPath)) {
    return UsageError("an AVI output must be a file: its headers are written last");
  }
  VINTRELS_TRY(CheckOutputPath(outputPath, request.overwrite, {request.input}));
  if (IsPipeOrSocket(outputPath)) {
    return Failf("%s is a pipe: an AVI output must be a file or a device, since its headers are "
                 "written last",
                 outputPath.c_str());
  }
  if (HasOtherExtension(outputPath, "avi")) {
    return UsageErrorf("encode writes AVI files, and %s names another kind: name the output .avi",
                       outputPath.c_str());
  }
  return ParseProgress(parsed, "encode", request.progress);
}

// What the plan found to say before any work.
void WarnOfPlan(const EncodeRequest& request, const EncodePlan& plan, const CopiedAudio& audio) {
  WarnOfDroppedStreams(plan, request.noAudio, audio);
  if (!plan.warning.empty()) Warn("encode", plan.warning);
  if (!plan.memoryNote.empty() && !plan.quiet) Warn("encode", plan.memoryNote);
}

// The output file, under a temporary name until the end, with its headers first.
Status CreateEncodeOutput(const EncodeRequest& request, const EncodePlan& plan,
                          EncodeOutput& out) {
  VINTRELS_TRY(CreatePendingOutput(request.outputPath, request.overwrite, plan.source.paths,
                                   out.output));
  // Ctrl-C or a kill ends the input, not the file: what was coded so far is kept.
  out.output.finishOnInterrupt = true;
  if (!plan.quiet && !out.output.temporary.empty()) {
    std::fprintf(stderr,
                 "vintrels encode: the frames go to %s until the end, when it becomes %s; a run "
                 "that is killed or crashes leaves the frames written so far there (vintrels "
                 "decode and info read it: rename it to keep it, or remove it)\n",
                 out.output.temporary.c_str(), request.outputPath.c_str());
  }
  return Status::Ok();
}

Status BeginEncodeChecksums(const EncodePlan& plan, EncodeOutput& out) {
  out.ownFormat = StreamOwnFormat(plan.format);
  for (int i = 0; i < plan.jobs; ++i) out.checkers.push_back(std::make_unique<Decompressor>());
  VINTRELS_TRY(BeginDecompressor(*out.checkers.front(), plan.format, out.ownFormat));
  out.checkedGeometry = out.checkers.front()->geometry;
  const FrameLayout& source = plan.source.geometry;
  out.checksumCoded = !plan.lossy && source.format == out.checkedGeometry.format &&
                      source.width == out.checkedGeometry.width &&
                      source.height == out.checkedGeometry.height;
  out.checkBitmaps.resize(static_cast<std::size_t>(plan.jobs));
  return Status::Ok();
}

// Plan of the output: the audio to copy, the codec's workers, the file and its headers.
Status PlanEncodeOutput(const EncodeRequest& request, EncodePlan& plan, EncodeOutput& out) {
  VINTRELS_TRY(PlanCopiedAudio(plan, request.noAudio, out.audio));
  WarnOfPlan(request, plan, out.audio);
  VINTRELS_TRY(BeginCompressors(plan, out.compressors));
  VINTRELS_TRY(CreateEncodeOutput(request, plan, out));
  AviVideoInfo info;
  info.format = plan.format;
  info.streamData = plan.streamData;
  info.properties = plan.properties;
  info.handler = FOURCC_QVNT;
  info.rate = plan.source.rate;
  info.scale = plan.source.scale;
  info.width = plan.source.geometry.width;
  info.height = plan.source.geometry.height;
  VINTRELS_TRY(BeginEncodeChecksums(plan, out));
  VINTRELS_TRY(BeginAvi(out.writer, out.output, info, AviLimits(), out.audio.streams));
  out.bitmaps.resize(static_cast<std::size_t>(plan.jobs));
  return Status::Ok();
}

// The checksum of what decode gives back for a coded frame (a worker's).
Status ChecksumCodedFrame(const EncodePlan& plan, EncodeOutput& out, int worker,
                          const std::uint8_t* bitmap, FrameJob& job) {
  if (out.checksumCoded) {
    job.checksum = DecodedFrameChecksum(out.checkedGeometry, bitmap);
    return Status::Ok();
  }
  Decompressor& checker = *out.checkers[static_cast<std::size_t>(worker)];
  if (checker.decoder == nullptr) {
    VINTRELS_TRY(BeginDecompressor(checker, plan.format, out.ownFormat));
  }
  std::vector<std::uint8_t>& decoded = out.checkBitmaps[static_cast<std::size_t>(worker)];
  decoded.assign(BitmapFrameBytes(out.checkedGeometry), 0);
  VINTRELS_TRY(DecompressFrame(checker, job.output.data(),
                               static_cast<std::uint32_t>(job.output.size()), decoded.data()));
  job.checksum = DecodedFrameChecksum(out.checkedGeometry, decoded.data());
  return Status::Ok();
}

// Worker: the frame converted to the codec's bitmap, coded, and its checksum taken.
void EncodeJob(const EncodePlan& plan, EncodeOutput& out, int worker, FrameJob& job) {
  std::vector<std::uint8_t>& bitmap = out.bitmaps[static_cast<std::size_t>(worker)];
  job.status = ConvertSourceFrame(plan.source, job, bitmap);
  if (!job.status.ok()) return;
  Compressor& compressor = *out.compressors[static_cast<std::size_t>(worker)];
  job.status = ReadyCompressor(plan, compressor);
  if (!job.status.ok()) return;
  compressor.frameNumber = static_cast<LONG>(job.index);
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  job.status = CompressFrame(compressor, bitmap.data(), data, size);
  if (!job.status.ok()) return;
  job.output.assign(data, data + size);
  if (job.output.empty()) return;
  job.status = ChecksumCodedFrame(plan, out, worker, bitmap.data(), job);
}

// Calling thread, in order: the audio before the frame, then the frame.
Status WriteCodedFrame(EncodeRequest& request, const EncodePlan& plan, EncodeOutput& out,
                       EncodeTally& tally, FrameJob& job) {
  VINTRELS_TRY(WriteCopiedAudio(out.writer, out.audio, tally.frames));
  VINTRELS_TRY(AppendAviFrame(out.writer, job.output.data(),
                              static_cast<std::uint32_t>(job.output.size())));
  if (plan.source.reader->Y4m()) AddFrameParameters(tally.frameParameters, job.name);
  // A dropped frame decodes as the one it repeats.
  tally.checksums.push_back(job.output.empty() && !tally.checksums.empty()
                                ? tally.checksums.back()
                                : job.checksum);
  ++tally.frames;
  tally.coded += job.output.size();
  UpdateProgress(request.progress, tally.frames, tally.frames * SourceFrameBytes(plan.source),
                 tally.coded);
  return Status::Ok();
}

// Code: the input's frames coded in parallel and written in order.
Status EncodeFrames(EncodeRequest& request, EncodePlan& plan, EncodeOutput& out,
                    EncodeTally& tally) {
  StartProgress(request.progress, plan.source.frameCount);
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) { return ReadPlannedFrame(plan, job, more); };
  work.process = [&](int worker, FrameJob& job) { EncodeJob(plan, out, worker, job); };
  work.consume = [&](FrameJob& job) { return WriteCodedFrame(request, plan, out, tally, job); };
  const Status status = RunOrdered(plan.jobs, plan.window, work);
  EndProgress(request.progress, status.ok());
  return status;
}

// Write: the audio behind the last frame (when every frame was coded), the tool's records,
// the indexes, and the file under its name.
Status FinishEncodeFile(const EncodePlan& plan, EncodeOutput& out, EncodeTally& tally) {
  const AviFile* avi = plan.source.reader->Avi();
  if (avi && tally.frames == avi->frames.size() && !Interrupted()) {
    VINTRELS_TRY(WriteCopiedAudio(out.writer, out.audio, tally.frames));
  }
  std::vector<std::uint8_t> runs = BuildFrameParameters(tally.frameParameters);
  if (!runs.empty()) out.writer.closingChunks.push_back({kToolChunk, std::move(runs)});
  // Written at the end: a file a crash left behind has none, and is checked by decoding.
  std::vector<std::uint8_t> fixity = BuildFrameChecksums(tally.checksums);
  if (!fixity.empty()) out.writer.closingChunks.push_back({kChecksumChunk, std::move(fixity)});
  VINTRELS_TRY(FinishAvi(out.writer));
  return CommitOutput(out.output);
}

// What the run leaves to say about its input and its frames.
void WarnOfEncodedInput(const EncodeRequest& request, const EncodePlan& plan,
                        const EncodeTally& tally) {
  const FrameParameterRuns& parameters = tally.frameParameters;
  if (parameters.any && !parameters.complete) {
    const Y4mReader& y4m = *plan.source.reader->Y4m();
    const std::size_t count = y4m.framesWithParameters;
    Warn("encode", Format("%s of %s had parameters in %s header (the first: \"FRAME%s\"), "
                          "more than the file keeps (%zu bytes of them): decode writes plain "
                          "FRAME lines",
                          CountOf(count, "frame").c_str(), request.input.c_str(),
                          count == 1 ? "its" : "their", y4m.firstFrameParameters.c_str(),
                          kMaxFrameParameterBytes));
  }
  if (!plan.source.endedInsideFrame.empty()) {
    Warn("encode", Format("%s; the %s before it are in %s", plan.source.endedInsideFrame.c_str(),
                          CountOf(tally.frames, "whole frame").c_str(),
                          request.outputPath.c_str()));
  }
  // Noise, or pictures already coded once, take more bits than they hold: worth saying.
  const std::uint64_t raw = tally.frames * SourceFrameBytes(plan.source);
  if (tally.coded > raw) {
    const PixelFormat format = plan.source.geometry.format;
    Warn("encode", Format("the coded frames are %.1f%% larger than the raw ones: the pictures "
                          "are mostly noise, which no prediction helps; another method (--%s) "
                          "may cost less, or keep them uncompressed",
                          100.0 * (static_cast<double>(tally.coded) / static_cast<double>(raw) -
                                   1.0),
                          IsYuv(format) || IsYuv420(format) ? "yuy2-method left"
                                                            : "rgb-method left"));
  }
}

void PrintEncodeSummary(const EncodeRequest& request, const EncodePlan& plan,
                        const EncodeOutput& out, const EncodeTally& tally) {
  const char* output = request.outputPath.c_str();
  const FrameLayout& geometry = plan.source.geometry;
  const std::uint64_t raw = tally.frames * SourceFrameBytes(plan.source);
  const double seconds = SecondsSince(request.progress.start);
  std::fprintf(stderr, "%s: %s of %dx%d %s (%s), %s, ratio %.2f:1, %.1f frames/s\n", output,
               CountOf(tally.frames, "frame").c_str(), geometry.width, geometry.height,
               SourceFormatWords(plan.source).c_str(), plan.methodWords.c_str(),
               Megabytes(out.output.position).c_str(),
               tally.coded ? static_cast<double>(raw) / static_cast<double>(tally.coded) : 0.0,
               seconds > 0 ? static_cast<double>(tally.frames) / seconds : 0.0);
  const std::string repeated = DescribeRepeatedFrames(plan.source.repeatedFrames, request.input);
  if (!repeated.empty()) std::fprintf(stderr, "%s: %s\n", output, repeated.c_str());
  const FitSummary& fit = plan.fit;
  if (fit.fitted) {
    std::fprintf(stderr, "%s: tables fitted to %llu of the frames: %.1f%% smaller codes than "
                 "the built-in tables on them\n",
                 output, static_cast<unsigned long long>(fit.counted),
                 100.0 * (1.0 - static_cast<double>(fit.fittedBytes) /
                                    static_cast<double>(std::max<std::uint64_t>(fit.builtinBytes, 1))));
  }
}

// Write: the report, after the file is in place.
int ReportEncode(const EncodeRequest& request, const EncodePlan& plan, const EncodeOutput& out,
                 const EncodeTally& tally) {
  if (Interrupted()) {
    const int signal = InterruptSignal();
    Warn("encode", Format("interrupted (signal %d): the %s coded so far are in %s", signal,
                          CountOf(tally.frames, "frame").c_str(), request.outputPath.c_str()));
    // As a shell reports a program that a signal ended: 130 for SIGINT, 143 for SIGTERM.
    return 128 + signal;
  }
  WarnOfEncodedInput(request, plan, tally);
  if (!plan.quiet) PrintEncodeSummary(request, plan, out, tally);
  return FinishSource("encode", plan);
}

// An input with no frame to code: empty, or cut inside its first.
Status NoFrames(const EncodePlan& plan, const std::string& input) {
  return plan.source.endedInsideFrame.empty()
             ? Failf("%s holds no frames", input.c_str())
             : AsDamage(Failf("%s holds no whole frame: %s", input.c_str(),
                              plan.source.endedInsideFrame.c_str()));
}

}  // namespace

int RunEncode(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"encode", kEncodeUsage, EncodeOptions(), 2, 2}, args, parsed)) {
    return *done;
  }
  EncodeRequest request;
  Status status = ReadEncodeRequest(parsed, request);
  if (!status.ok()) return ReportError("encode", status);
  EncodePlan plan;
  status = PlanEncode(parsed, request.input, plan);
  if (!status.ok() && Interrupted()) return InterruptedBeforeFrames("encode", request.outputPath);
  if (!status.ok()) return ReportError("encode", status);
  if (plan.verbose) PrintOrigins("encode", plan.origins);
  for (const std::string& warning : plan.origins.warnings) Warn("encode", warning);
  EncodeOutput out;
  EncodeTally tally;
  status = PlanEncodeOutput(request, plan, out);
  if (status.ok()) status = EncodeFrames(request, plan, out, tally);
  if (status.ok() && tally.frames == 0) {
    if (Interrupted()) return InterruptedBeforeFrames("encode", request.outputPath);
    status = NoFrames(plan, request.input);
  }
  if (status.ok()) status = FinishEncodeFile(plan, out, tally);
  if (!status.ok()) return ReportError("encode", status);
  return ReportEncode(request, plan, out, tally);
}

namespace {

// The stages of `verify` of a source: the input read and the coding planned (PlanEncode),
// the codec's round trip set up (the run), the frames coded, decoded and compared (the
// tally), and the report.
struct VerifyScratch {
  std::vector<std::uint8_t> bitmap, expected, decoded;
  // The frames this worker coded, for the built-in tables' cost; begun at its first frame.
  TableCounter counter;
  bool uncountable = false;  // the stream has no built-in tables to count for
};

struct VerifyRun {
  std::vector<std::unique_ptr<Compressor>> compressors;
  // Begun on their workers at the first frame, as the compressors are.
  std::vector<std::unique_ptr<Decompressor>> decompressors;
  FrameLayout decodedGeometry;
  std::vector<VerifyScratch> scratch;  // per worker
};

struct VerifyTally {
  std::uint64_t frames = 0, coded = 0;
  double encodeSeconds = 0, decodeSeconds = 0;
};

// Plan: a lossy method has nothing to verify; else a coder and a decoder per worker.
Status PlanVerify(const ParsedArgs& parsed, const EncodePlan& plan, VerifyRun& run) {
  if (plan.lossy) {
    return Fail(parsed.Has("--rgb-method")
                    ? "--rgb-method convert is lossy: there is nothing to verify bit for bit"
                    : "the settings file's rgbmethod = -1 (convert) is lossy: there is nothing "
                      "to verify bit for bit; give --rgb-method to verify a lossless method");
  }
  for (const std::string& warning : plan.origins.warnings) Warn("verify", warning);
  VINTRELS_TRY(BeginCompressors(plan, run.compressors));
  const FrameLayout& geometry = plan.source.geometry;
  run.decodedGeometry = {DecodedFormat(geometry.format), geometry.width, geometry.height};
  for (int i = 0; i < plan.jobs; ++i) {
    run.decompressors.push_back(std::make_unique<Decompressor>());
  }
  run.scratch = std::vector<VerifyScratch>(static_cast<std::size_t>(plan.jobs));
  return Status::Ok();
}

// The worker's count of the frame's symbols, for what the built-in tables would have taken.
Status CountForBuiltinTables(const EncodePlan& plan, VerifyScratch& s) {
  if (s.counter.fitter == nullptr && !s.uncountable) {
    s.uncountable = !BeginTableCounter(s.counter, plan.source.geometry, plan.format,
                                       plan.fieldThreshold)
                         .ok();
  }
  if (s.uncountable) return Status::Ok();
  return CountFrameSymbols(s.counter, s.bitmap.data());
}

// The decoded frame against the source's bitmap (a UYVY source's in YUY2 order).
Status CompareDecoded(const EncodePlan& plan, const VerifyRun& run, VerifyScratch& s,
                      std::size_t frame) {
  const std::uint8_t* expected = s.bitmap.data();
  if (plan.source.geometry.format == PixelFormat::Uyvy) {
    s.expected.resize(s.bitmap.size());
    SwapYuvOrder(s.bitmap.data(), s.expected.data(), s.bitmap.size());
    expected = s.expected.data();
  }
  std::size_t at = 0;
  if (SamePixels(run.decodedGeometry, expected, s.decoded.data(), at)) return Status::Ok();
  const std::size_t row = BitmapRowBytes(run.decodedGeometry);
  return Failf("frame %zu does not decode to its input: first difference at byte %zu (bitmap "
               "row %zu, byte %zu of the row)",
               frame, at, at / row, at % row);
}

// Worker: the frame coded, decoded again and compared, each way timed.
void VerifyJob(const EncodePlan& plan, VerifyRun& run, int worker, FrameJob& job) {
  VerifyScratch& s = run.scratch[static_cast<std::size_t>(worker)];
  job.status = ConvertSourceFrame(plan.source, job, s.bitmap);
  if (!job.status.ok()) return;
  Compressor& compressor = *run.compressors[static_cast<std::size_t>(worker)];
  job.status = ReadyCompressor(plan, compressor);
  if (!job.status.ok()) return;
  auto t0 = std::chrono::steady_clock::now();
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  job.status = CompressFrame(compressor, s.bitmap.data(), data, size);
  if (!job.status.ok()) return;
  auto t1 = std::chrono::steady_clock::now();
  s.decoded.assign(BitmapFrameBytes(run.decodedGeometry), 0);
  Decompressor& decompressor = *run.decompressors[static_cast<std::size_t>(worker)];
  if (decompressor.decoder == nullptr) {
    job.status = BeginDecompressor(decompressor, plan.format, run.decodedGeometry.format);
    if (!job.status.ok()) return;
  }
  job.status = DecompressFrame(decompressor, data, size, s.decoded.data());
  if (!job.status.ok()) return;
  auto t2 = std::chrono::steady_clock::now();
  job.seconds[0] = std::chrono::duration<double>(t1 - t0).count();
  job.seconds[1] = std::chrono::duration<double>(t2 - t1).count();
  job.value = size;
  job.status = CountForBuiltinTables(plan, s);
  if (!job.status.ok()) return;
  job.status = CompareDecoded(plan, run, s, job.index);
}

// Code: every frame through the round trip, in parallel, tallied in order.
Status VerifyFrames(Progress& progress, EncodePlan& plan, VerifyRun& run, VerifyTally& tally) {
  StartProgress(progress, plan.source.frameCount);
  const std::uint64_t rawFrame = SourceFrameBytes(plan.source);
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) { return ReadPlannedFrame(plan, job, more); };
  work.process = [&](int worker, FrameJob& job) { VerifyJob(plan, run, worker, job); };
  work.consume = [&](FrameJob& job) {
    ++tally.frames;
    tally.coded += job.value;
    tally.encodeSeconds += job.seconds[0];
    tally.decodeSeconds += job.seconds[1];
    UpdateProgress(progress, tally.frames, tally.frames * rawFrame, tally.coded);
    return Status::Ok();
  };
  const Status status = RunOrdered(plan.jobs, plan.window, work);
  EndProgress(progress, status.ok());
  return status;
}

// "tables ...": what the stream's tables saved against the built-in ones, when every
// worker's counts could be taken (a worker may have had no frame).
void PrintTableSaving(const EncodePlan& plan, VerifyRun& run, const VerifyTally& tally) {
  TableCounter* total = nullptr;
  bool compare = true;
  for (VerifyScratch& s : run.scratch) {
    if (s.uncountable) compare = false;
    if (!compare || s.counter.fitter == nullptr) continue;
    if (total == nullptr) {
      total = &s.counter;
    } else {
      compare = MergeTableCounts(*total, s.counter).ok();
    }
  }
  TableFit fit;
  compare = compare && total != nullptr && FitCountedTables(*total, fit, nullptr).ok();
  if (!compare) return;
  if (StreamTablesOf(plan.format) == StreamTables::Builtin) {
    std::printf("tables the built-in ones of the method\n");
    return;
  }
  const std::uint64_t builtinBytes = fit.builtinFrameBytes;
  const std::string which =
      plan.tables == TableChoice::Trained
          ? std::string("the trained ones")
          : Format("fitted to %llu frame%s", static_cast<unsigned long long>(plan.fit.counted),
                   plan.fit.counted == 1 ? "" : "s");
  std::printf("tables %s: %s coded, %s with the built-in tables (%.2f%% smaller)\n",
              which.c_str(), Megabytes(tally.coded).c_str(), Megabytes(builtinBytes).c_str(),
              100.0 * (1.0 - static_cast<double>(tally.coded) /
                                 static_cast<double>(std::max<std::uint64_t>(builtinBytes, 1))));
}

// Write: the report on standard output.
void PrintVerifyReport(const std::string& input, const Progress& progress,
                       const EncodePlan& plan, VerifyRun& run, const VerifyTally& tally) {
  const FrameLayout& geometry = plan.source.geometry;
  const double wall = SecondsSince(progress.start);
  const std::uint64_t frames = tally.frames, coded = tally.coded;
  const std::uint64_t raw = frames * SourceFrameBytes(plan.source);
  const double pixels = static_cast<double>(frames) * geometry.width * geometry.height;
  std::printf("%s: %s of %dx%d %s, %s: bit-exact\n", input.c_str(),
              CountOf(frames, "frame").c_str(), geometry.width, geometry.height,
              SourceFormatWords(plan.source).c_str(), plan.methodWords.c_str());
  const std::string repeated = DescribeRepeatedFrames(plan.source.repeatedFrames, input);
  if (!repeated.empty()) std::printf("%s\n", repeated.c_str());
  std::printf("ratio %.3f:1 (%s raw, %s coded, %.2f bits per pixel)\n",
              static_cast<double>(raw) / static_cast<double>(coded ? coded : 1),
              Megabytes(raw).c_str(), Megabytes(coded).c_str(),
              8.0 * static_cast<double>(coded) / pixels);
  auto speed = [&](const char* what, double seconds) {
    std::printf("%s %.1f frames/s, %.1f MB/s per thread\n", what,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                seconds > 0 ? static_cast<double>(raw) / seconds / 1e6 : 0.0);
  };
  PrintTableSaving(plan, run, tally);
  const bool fields = CodedAsFields(geometry.height, plan.fieldThreshold);
  std::printf("fields threshold %d (%s): frames of %d lines coded %s\n", plan.fieldThreshold,
              FieldThresholdOrigin(plan.settings.fieldThreshold.has_value()).c_str(),
              geometry.height, fields ? "as two fields" : "whole");
  speed("encode", tally.encodeSeconds);
  speed("decode", tally.decodeSeconds);
  std::printf("%.2f s in all with %d thread%s (%.1f frames/s)\n", wall, plan.jobs,
              plan.jobs == 1 ? "" : "s", wall > 0 ? static_cast<double>(frames) / wall : 0.0);
}

// Write: what cut the run short, said before the report.
void WarnOfVerifiedInput(const EncodePlan& plan, const VerifyTally& tally) {
  if (Interrupted()) {
    Warn("verify", Format("interrupted (signal %d): the %s read before it were verified",
                          InterruptSignal(), CountOf(tally.frames, "frame").c_str()));
  }
  if (!plan.source.endedInsideFrame.empty()) {
    Warn("verify", Format("%s; the %s before it were verified",
                          plan.source.endedInsideFrame.c_str(),
                          CountOf(tally.frames, "whole frame").c_str()));
  }
  if (!plan.warning.empty() && !plan.quiet) Warn("verify", plan.warning);
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  if (auto done = StartCommand({"verify", kVerifyUsage, kCodingOptions, 1, 1}, args, parsed)) {
    return *done;
  }
  const std::string& input = parsed.positional[0];
  if (IsCodedAvi(input)) return VerifyCodedAvi(parsed, input);
  Progress progress;
  Status status = ParseProgress(parsed, "verify", progress);
  if (!status.ok()) return ReportError("verify", status);
  EncodePlan plan;
  plan.decodesBack = true;
  status = PlanEncode(parsed, input, plan);
  if (!status.ok() && Interrupted()) return InterruptedBeforeFrames("verify", "");
  if (!status.ok()) return ReportError("verify", status);
  if (plan.verbose) PrintOrigins("verify", plan.origins);
  if (!plan.memoryNote.empty() && !plan.quiet) Warn("verify", plan.memoryNote);
  VerifyRun run;
  VerifyTally tally;
  status = PlanVerify(parsed, plan, run);
  if (status.ok()) status = VerifyFrames(progress, plan, run, tally);
  if (status.ok() && tally.frames == 0) {
    if (Interrupted()) return InterruptedBeforeFrames("verify", "");
    status = NoFrames(plan, input);
  }
  if (!status.ok()) return ReportError("verify", status);
  WarnOfVerifiedInput(plan, tally);
  PrintVerifyReport(input, progress, plan, run, tally);
  return FinishSource("verify", plan);
}

}  // namespace vintrels::cli
