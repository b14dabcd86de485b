#include "cli/commands/command_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cli/commands/command_common.h"
#include "cli/files/avi_reader.h"
#include "cli/session/codec_session.h"
#include "encode/kernel_set.h"
#include "encode/residual_histogram.h"

namespace vintrels::cli {
namespace {

const BITMAPINFOHEADER* Header(const std::vector<std::uint8_t>& format) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
}

int StreamPixelBytes(FormatKind source) {
  return source == KIND_RGB24 ? 3 : source == KIND_RGB32 ? 4 : 2;
}

// The frames the fitting pass reads from a file: its own reader, so that the coding pass
// starts at the first frame.
bool Rereadable(const FrameSource& source) {
  return source.kind == SourceKind::Png || (source.input.size >= 0 && source.frameCount >= 0);
}

}  // namespace

Status ParseTableChoice(const std::string& text, TableChoice& choice) {
  if (text == "fitted") {
    choice = TableChoice::Fitted;
  } else if (text == "trained") {
    choice = TableChoice::Trained;
  } else if (text == "builtin") {
    choice = TableChoice::Builtin;
  } else {
    return Failf("--tables takes fitted, trained or builtin, not \"%s\"", text.c_str());
  }
  return Status::Ok();
}

Status DescribeStreamCoding(const FrameLayout& bitmap, const std::vector<std::uint8_t>& format,
                            int fieldThreshold, StreamCoding& coding) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return Fail("the stream format is too short");
  const BITMAPINFOHEADER& header = *Header(format);
  coding = StreamCoding{};
  coding.bitmap = bitmap;
  coding.method = HeaderMethod(header);
  switch (ClassifyFormat(&header)) {
    case KIND_CODED_YUY2:
      coding.source = bitmap.format == PixelFormat::Uyvy ? KIND_UYVY : KIND_YUY2;
      coding.toYuy2 = bitmap.format == PixelFormat::Bgr24;
      if (bitmap.format == PixelFormat::Bgra) coding.source = KIND_NONE;
      break;
    case KIND_CODED_RGB:
      if (bitmap.format == PixelFormat::Bgr24) coding.source = KIND_RGB24;
      break;
    case KIND_CODED_RGBA:
      if (bitmap.format == PixelFormat::Bgra) coding.source = KIND_RGB32;
      break;
    default:
      break;
  }
  if (coding.source == KIND_NONE) return Fail("these frames are not coded into this stream");
  const std::size_t line =
      static_cast<std::size_t>(bitmap.width) * StreamPixelBytes(coding.source);
  coding.stride = CodedAsFields(bitmap.height, fieldThreshold) ? 2 * line : line;
  return Status::Ok();
}

void CountBitmapSymbols(const StreamCoding& coding, const std::uint8_t* bitmap,
                        CountScratch& scratch, ChannelCounts& counts) {
  const FrameLayout& g = coding.bitmap;
  const std::uint8_t* frame = bitmap;
  std::size_t bytes = PackedFrameBytes(g);
  // The codec packs padded bitmap rows before it codes them.
  const std::size_t row = BitmapRowBytes(g), line = PackedRowBytes(g);
  if (row != line) {
    scratch.packed.resize(bytes);
    for (int y = 0; y < g.height; ++y) {
      std::memcpy(scratch.packed.data() + y * line, bitmap + y * row, line);
    }
    frame = scratch.packed.data();
  }
  if (coding.toYuy2) {
    bytes = static_cast<std::size_t>(g.width) * g.height * 2;
    scratch.converted.resize(bytes);
    SelectedEncodeKernels().rgb24ToYuy2(frame, scratch.converted.data(), g.width, g.height);
    frame = scratch.converted.data();
  }
  CountResiduals(coding.source, coding.method, frame, frame + bytes, coding.stride,
                 scratch.predicted, counts);
}

std::uint64_t CodedFrameBytes(const ChannelCounts& counts,
                              const std::uint8_t (&lengths)[kChannels][kSymbols]) {
  return 4 + 4 * ((CodedBits(counts, lengths) + 31) / 32);
}

const TableText* BuiltinTablesOf(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& header = *Header(format);
  const FormatKind kind = ClassifyFormat(&header);
  const int method = HeaderMethod(header);
  if (kind >= 0 || method == METHOD_LEGACY) return nullptr;
  return BuiltInTables(kind == KIND_CODED_YUY2, method);
}

TableText StreamTableText(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) return {nullptr, 0};
  const BITMAPINFOHEADER& header = *Header(format);
  const TableSource source = HeaderTables(header);
  if (source.selector != TABLE_TEXT || source.position == nullptr) return {nullptr, 0};
  const std::uint8_t* zero =
      static_cast<const std::uint8_t*>(std::memchr(source.position, 0,
                                                   static_cast<std::size_t>(source.end - source.position)));
  if (zero == nullptr) return {nullptr, 0};
  return {source.position, static_cast<std::size_t>(zero - source.position) + 1};
}

std::vector<std::uint8_t> WithTableText(const std::vector<std::uint8_t>& format,
                                        const TableText& text) {
  // The header's first 44 bytes, the text with its zero, zeros up to a whole word.
  const std::size_t size = kTableTextOffset + ((text.length() + 4) & ~std::size_t{3});
  std::vector<std::uint8_t> header(size, 0);
  std::memcpy(header.data(), format.data(), std::min<std::size_t>(kTableTextOffset, format.size()));
  std::memcpy(header.data() + kTableTextOffset, text.bytes, text.size);
  auto* bitmap = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
  bitmap->biSize = static_cast<DWORD>(size);
  return header;
}

Status FitPlanTables(EncodePlan& plan, FitSummary& summary) {
  summary = FitSummary{};
  StreamCoding coding;
  VINTRELS_TRY(DescribeStreamCoding(plan.source.geometry, plan.format, plan.fieldThreshold,
                                    coding));
  const TableText* builtin = BuiltinTablesOf(plan.format);
  std::uint8_t builtinLengths[kChannels][kSymbols];
  if (builtin == nullptr || !TextLengths(*builtin, builtinLengths)) {
    return Fail("the stream has no built-in tables to start from");
  }

  // A file is read by a reader of its own; a pipe's first frames are kept for coding.
  const bool reread = Rereadable(plan.source);
  FrameSource own;
  if (reread) VINTRELS_TRY(OpenSource(plan.sourceOptions, own));
  FrameSource& source = reread ? own : plan.source;
  std::vector<std::uint64_t> sample;
  if (reread) {
    sample = FitSample(static_cast<std::uint64_t>(std::max<std::int64_t>(0, source.frameCount)));
  }
  const std::uint64_t frameBytes = PackedFrameBytes(source.fileGeometry);
  const std::size_t keep = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(kPipeFitBytes / std::max<std::uint64_t>(frameBytes, 1), 1,
                                kPipeFitFrames));

  const auto workers = static_cast<std::size_t>(plan.jobs);
  std::vector<ChannelCounts> counts(workers);
  std::vector<CountScratch> scratch(workers);
  std::vector<std::vector<std::uint8_t>> bitmaps(workers);
  std::uint64_t read = 0;  // frames taken from the source
  std::size_t next = 0;    // the next sampled frame
  OrderedWork work;
  work.produce = [&](FrameJob& job, bool& more) -> Status {
    more = false;
    if (reread) {
      // Frames between the sampled ones are read past, never converted.
      while (next < sample.size()) {
        bool got = false;
        VINTRELS_TRY(ReadSourceFrame(source, job, got));
        if (!got) return Status::Ok();
        if (read++ == sample[next]) {
          ++next;
          more = true;
          return Status::Ok();
        }
      }
      return Status::Ok();
    }
    if (plan.buffered.size() >= keep) return Status::Ok();
    VINTRELS_TRY(ReadSourceFrame(source, job, more));
    if (!more) {
      plan.sourceEnded = true;
      return Status::Ok();
    }
    ++read;
    FrameJob copy;
    copy.input = job.input;
    copy.name = job.name;
    plan.buffered.push_back(std::move(copy));
    return Status::Ok();
  };
  work.process = [&](int worker, FrameJob& job) {
    const auto w = static_cast<std::size_t>(worker);
    job.status = ConvertSourceFrame(source, job, bitmaps[w]);
    if (job.status.ok()) CountBitmapSymbols(coding, bitmaps[w].data(), scratch[w], counts[w]);
  };
  work.consume = [&](FrameJob&) {
    ++summary.counted;
    return Status::Ok();
  };
  VINTRELS_TRY(RunOrdered(plan.jobs, WindowFor(plan.jobs), work));
  if (summary.counted == 0) return Status::Ok();

  ChannelCounts total;
  for (const ChannelCounts& c : counts) total.Add(c);
  auto fitted = std::make_unique<FittedTables>();
  if (!FitTables(total, *fitted)) return Fail("the fitted tables did not come out valid");
  summary.fittedBytes = (CodedBits(total, fitted->lengths) + 7) / 8;
  summary.builtinBytes = (CodedBits(total, builtinLengths) + 7) / 8;
  // The built-in lengths are among those the fit chose from, so only the longer text can
  // make fitted tables the larger choice (frames that need hardly any bits).
  if (summary.fittedBytes + fitted->size >= summary.builtinBytes + builtin->size) {
    return Status::Ok();
  }
  plan.format = WithTableText(plan.format, fitted->Text());
  summary.fitted = true;
  return Status::Ok();
}

Status MeasureBuiltinCost(AviFile& avi, int fieldThreshold, BuiltinCost& cost) {
  cost = BuiltinCost{};
  const std::vector<std::uint8_t>& format = avi.info.format;
  const TableText* builtin = BuiltinTablesOf(format);
  std::uint8_t lengths[kChannels][kSymbols];
  if (builtin == nullptr || !TextLengths(*builtin, lengths)) {
    return Fail("the stream has no built-in tables");
  }
  const BITMAPINFOHEADER& header = *Header(format);
  // Decoded to the layout it was coded from, the frame counts as it did when it was coded.
  FrameLayout geometry;
  geometry.width = header.biWidth;
  geometry.height = header.biHeight;
  geometry.format = StreamHasAlpha(format) ? PixelFormat::Bgra
                    : StreamIsYuv(format)  ? PixelFormat::Yuy2
                                           : PixelFormat::Bgr24;
  StreamCoding coding;
  VINTRELS_TRY(DescribeStreamCoding(geometry, format, fieldThreshold, coding));
  Decompressor decompressor;
  VINTRELS_TRY(BeginDecompressor(decompressor, format, geometry.format));
  std::vector<std::uint8_t> data, bitmap(BitmapFrameBytes(geometry));
  CountScratch scratch;
  for (const std::uint64_t index : FitSample(avi.frames.size())) {
    if (avi.frames[index].size == 0) continue;
    VINTRELS_TRY(ReadAviFrame(avi, static_cast<std::size_t>(index), data));
    VINTRELS_TRY(DecompressFrame(decompressor, data.data(),
                                 static_cast<std::uint32_t>(data.size()), bitmap.data()));
    ChannelCounts counts;
    CountBitmapSymbols(coding, bitmap.data(), scratch, counts);
    ++cost.measured;
    cost.codedBytes += data.size();
    cost.builtinBytes += CodedFrameBytes(counts, lengths);
  }
  return Status::Ok();
}

Status ReadPlannedFrame(EncodePlan& plan, FrameJob& job, bool& more) {
  if (!plan.buffered.empty()) {
    job.input = std::move(plan.buffered.front().input);
    job.name = std::move(plan.buffered.front().name);
    plan.buffered.pop_front();
    more = true;
    return Status::Ok();
  }
  more = false;
  if (plan.sourceEnded) return Status::Ok();
  return ReadSourceFrame(plan.source, job, more);
}

}  // namespace vintrels::cli
