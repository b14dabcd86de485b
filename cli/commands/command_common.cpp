/*
 * Turns a parsed command line into a checked encode plan, and gives the commands their shared
 * argument checks, exit codes and messages. A command first goes through StartCommand, which
 * either ends it with an exit code or lets it run. PlanEncode then fills one EncodePlan in a fixed
 * order: options, source, method, memory and settings, field record, and fitted tables if asked
 * for. Each step reads what the earlier ones left in the plan, and the first failed Status stops
 * the chain. ExitCodeOf turns such a Status into the exit status, putting a signal ahead of the
 * kind of problem. The later functions test AVI input for damage and word the results for the
 * user.
 */
#include "cli/commands/command_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/commands/memory_budget.h"
#include "cli/commands/stream_record.h"
#include "cli/files/avi_format.h"
#include "format/header.h"

namespace vintrels::cli {

// Each row is the name accepted on the command line, the codec's code, and the words shown in
// messages. The order is also the order in which ParseMethod lists the choices.
const NamedMethod kYuy2Methods[3] = {{"left", METHOD_LEFT, "left"},
                                     {"gradient", METHOD_GRADIENT, "gradient"},
                                     {"median", METHOD_MEDIAN, "median"}};
// The last row is not a lossless method: ChooseCodingMethod marks it lossy for 24-bit RGB and does
// not let it reach 32-bit frames.
const NamedMethod kRgbMethods[4] = {
    {"left", METHOD_LEFT, "left without decorrelation"},
    {"left-decorr", METHOD_LEFT_DECORR, "left with decorrelation"},
    {"gradient-decorr", METHOD_GRADIENT_DECORR, "gradient with decorrelation"},
    {"convert", METHOD_CONVERT_YUY2, "converted to YUY2"}};

// The family has to be given because METHOD_LEFT and METHOD_GRADIENT are YUY2 codes while RGB has
// a table of its own. An unlisted code gives "unknown", never null, so callers can join the result
// to a string.
const char* MethodWords(int code, bool rgbFamily) {
  if (rgbFamily) {
    for (const NamedMethod& m : kRgbMethods) {
      if (m.code == code) return m.words;
    }
  } else {
    for (const NamedMethod& m : kYuy2Methods) {
      if (m.code == code) return m.words;
    }
  }
  return "unknown";
}

// Accepts a method's name or its code written in decimal, compared as text, so "01" does not match
// 1. The code is written only on a match; after a usage error it keeps its old value.
Status ParseMethod(const std::string& option, const std::string& text, bool rgbFamily,
                   int& code) {
  std::string names;
  // Names are gathered while rows fail to match, so when the loop has run out the error already
  // has the family's full list.
  auto consider = [&](const NamedMethod& m) {
    if (text == m.name || text == std::to_string(m.code)) {
      code = m.code;
      return true;
    }
    names += names.empty() ? "" : ", ";
    names += m.name;
    return false;
  };
  if (rgbFamily) {
    for (const NamedMethod& m : kRgbMethods) {
      if (consider(m)) return Status::Ok();
    }
  } else {
    for (const NamedMethod& m : kYuy2Methods) {
      if (consider(m)) return Status::Ok();
    }
  }
  return UsageErrorf("unknown %s \"%s\": choose one of %s", option.c_str(), text.c_str(),
                     names.c_str());
}

// Without the option, lines is left as it was. An empty value then lets ApplyCodecSettings take
// the threshold from the user's settings file.
Status ParseFieldThresholdOption(const ParsedArgs& parsed, std::optional<int>& lines) {
  const auto text = parsed.Value("--field-threshold");
  if (!text) return Status::Ok();
  long long value = 0;
  VINTRELS_TRY(ParseInteger("--field-threshold", *text, kSettingFieldThreshold.min,
                            kSettingFieldThreshold.max, value));
  lines = static_cast<int>(value);
  return Status::Ok();
}

// The comparison is strict: with a threshold of 288, a frame of 288 lines is one picture and a
// frame of 290 lines is two fields.
bool CodedAsFields(int height, int threshold) { return height > threshold; }

namespace {

// The arguments a usage line names, in order: "usage: vintrels encode [options] INPUT
// OUTPUT.avi" gives INPUT and OUTPUT.avi (what stands in brackets is optional).
std::vector<std::string> ArgumentNames(const char* usage, const char* command) {
  // Only the first line of the usage text is searched; without a newline, strcspn stops at the end
  // of the text.
  std::string line(usage, std::strcspn(usage, "\n"));
  const std::string lead = std::string("vintrels ") + command;
  const std::size_t at = line.find(lead);
  std::vector<std::string> names;
  if (at == std::string::npos) return names;
  std::size_t pos = at + lead.size();
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // The last word has no space after it: find then gives npos, and min brings that back to the
    // end of the line.
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (end > pos && line[pos] != '[') names.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return names;
}

}  // namespace

// Returns the exit code when the command is to end here, after help or a usage error, and nullopt
// when it should go on with the filled parsed. Help is answered before the arguments are counted,
// so --help works without any input named.
std::optional<int> StartCommand(const CommandLine& command, const std::vector<std::string>& args,
                                ParsedArgs& parsed) {
  // A copy, since --help may have to be added and the command's own list is const.
  std::vector<OptionDefinition> options = command.options;
  const bool hasHelp = std::any_of(options.begin(), options.end(), [](const OptionDefinition& o) {
    return std::strcmp(o.name, "--help") == 0;
  });
  if (!hasHelp) options.push_back({"--help", "-h", false});
  const Status status = ParseArgs(args, options, parsed);
  if (!status.ok()) {
    ReportError(command.name, status);
    return kExitUsage;
  }
  if (parsed.Has("--help")) {
    std::fputs(command.usage, stdout);
    std::fputs(kExitStatusHelp, stdout);
    return kExitOk;
  }
  const std::size_t count = parsed.positional.size();
  if (count < command.minArguments || count > command.maxArguments) {
    // The names are indexed by the number of arguments given: with INPUT and OUTPUT.avi wanted and
    // one given, names[1] reports OUTPUT.avi as missing. If the usage line yields too few names,
    // the general wording stands in.
    const std::vector<std::string> names = ArgumentNames(command.usage, command.name);
    if (count < command.minArguments) {
      std::fprintf(stderr, "vintrels %s: error: %s is missing\n\n", command.name,
                   count < names.size() ? names[count].c_str() : "an argument");
    } else {
      std::fprintf(stderr, "vintrels %s: error: one argument too many: %s\n\n", command.name,
                   parsed.positional[command.maxArguments].c_str());
    }
    std::fputs(command.usage, stderr);
    return kExitUsage;
  }
  return std::nullopt;
}

// Shown after the usage text for --help, but not after a usage error. It describes what ExitCodeOf
// returns, so the two must change together.
const char kExitStatusHelp[] =
    "\n"
    "exit status:\n"
    "  0    all went well\n"
    "  1    an error: a file that cannot be read or written, a stream that is refused\n"
    "  2    a wrong command line: an unknown command or option, a bad value\n"
    "  3    a damaged or cut input: what was there was used (0 with --keep-going)\n"
    "       or, with --strict, refused\n"
    "  130  interrupted by SIGINT (Ctrl-C); 143 by SIGTERM: what was written is valid\n";

// The 130 and 143 in the help text are 128 plus SIGINT's 2 and SIGTERM's 15.
int InterruptedExit() { return kExitSignalBase + InterruptSignal(); }

// Success is tested first, so work that finished keeps exit status 0 even if a signal came. After
// that the signal wins over the kind of problem, because a stopped operation may fail in ways that
// say nothing about the input.
int ExitCodeOf(const Status& status) {
  if (status.ok()) return kExitOk;
  if (Interrupted()) return InterruptedExit();
  switch (status.problem) {
    case Problem::Usage: return kExitUsage;
    case Problem::Damaged: return kExitDamaged;
    case Problem::Error: break;
  }
  return kExitFailed;
}

// Running out of memory is handled first, by a path that builds no text. For an interruption, the
// status text is added only when it says more than "interrupted".
int ReportError(const char* command, const Status& status) {
  if (IsOutOfMemory(status)) return ReportOutOfMemory(command);
  if (Interrupted()) {
    std::fprintf(stderr, "vintrels %s: interrupted (signal %d)%s%s\n", command,
                 InterruptSignal(), status.error == kInterrupted ? "" : ": ",
                 status.error == kInterrupted ? "" : status.error.c_str());
  } else {
    std::fprintf(stderr, "vintrels %s: error: %s\n", command, status.error.c_str());
  }
  return ExitCodeOf(status);
}

int ReportOutOfMemory(const char* command) {
  // Nothing here allocates: the memory may still be short.
  std::fprintf(stderr,
               "vintrels %s: error: out of memory; fewer frames at once (-j 1) need the least\n",
               command);
  return kExitFailed;
}

void Warn(const char* command, const std::string& text) {
  std::fprintf(stderr, "vintrels %s: warning: %s\n", command, text.c_str());
}

const std::vector<OptionDefinition> kNoOptions;

// The last field tells whether the option takes a value. As --help is listed here, StartCommand
// does not add it again.
const std::vector<OptionDefinition> kCodingOptions = {
    {"--yuy2-method", nullptr, true}, {"--rgb-method", nullptr, true},
    {"--drop-alpha", nullptr, false}, {"--field-threshold", nullptr, true},
    {"--rate", nullptr, true},        {"--raw", nullptr, true},
    {"--bottom-up", nullptr, false},  {"--jobs", "-j", true},
    {"--quiet", "-q", false},         {"--help", "-h", false},
    {"--tables", nullptr, true},      {"--verbose", "-v", false},
    {"--progress", nullptr, true},    {"--strict", nullptr, false},
    {"--keep-going", nullptr, false},
};

namespace {

// The options that shape the stream: each of them the command line, then the settings
// file, then the default.
Status ReadCodingOptions(const ParsedArgs& parsed, EncodePlan& plan) {
  plan.quiet = parsed.Has("--quiet");
  plan.verbose = parsed.Has("--verbose");
  VINTRELS_TRY(ParseJobs(parsed, plan.jobs));
  VINTRELS_TRY(ResolveMethod(parsed, "--yuy2-method", kSettingYuy2Method, false,
                             plan.settings.yuy2Method, plan.origins));
  VINTRELS_TRY(ResolveMethod(parsed, "--rgb-method", kSettingRgbMethod, true,
                             plan.settings.rgbMethod, plan.origins));
  VINTRELS_TRY(ResolveTables(parsed, plan.tables, plan.origins));
  // Fitted tables leave this false; they are made at the end of PlanEncode, once the source is
  // open and the method is known.
  plan.settings.trainedTables = plan.tables == TableChoice::Trained;
  VINTRELS_TRY(ParseFieldThresholdOption(parsed, plan.settings.fieldThreshold));
  // Must be read before the source is opened: OpenPlannedSource takes from it both the AVI damage
  // rule and whether a cut input keeps its whole frames.
  VINTRELS_TRY(ParseDamageRule(parsed, plan.damage));
  return Status::Ok();
}

// Read: the input opened, its kind told by the options, its name or its first bytes.
Status OpenPlannedSource(const ParsedArgs& parsed, const std::string& input, EncodePlan& plan) {
  SourceOptions options;
  options.aviDamage = plan.damage.files();
  options.path = input;
  options.bottomUp = parsed.Has("--bottom-up");
  options.dropAlpha = parsed.Has("--drop-alpha");
  if (auto rawText = parsed.Value("--raw")) {
    FrameLayout geometry;
    VINTRELS_TRY(ParseRawDescription(*rawText, geometry, options.rgbOrder));
    options.raw = geometry;
  } else if (options.bottomUp) {
    // Refused rather than ignored, so that nobody believes a file with its own header was flipped.
    return UsageError("--bottom-up describes raw frames; it needs --raw");
  }
  // A cut input keeps its whole frames, and the exit status tells of the cut (3).
  options.keepWholeFrames = !plan.damage.strict;
  plan.sourceOptions = options;
  VINTRELS_TRY(OpenSource(options, plan.source));
  // Read after the source is opened, so that the given rate replaces the one already in the plan.
  if (auto text = parsed.Value("--rate")) {
    VINTRELS_TRY(ParseFrameRate(*text, plan.source.rate, plan.source.scale));
  }
  return Status::Ok();
}

// The method for the source's frames, and the words that name it in the summary.
Status ChooseCodingMethod(const ParsedArgs& parsed, EncodePlan& plan) {
  const FrameSource& source = plan.source;
  const PixelFormat format = source.geometry.format;
  const bool rgbFamily = format == PixelFormat::Bgr24 || format == PixelFormat::Bgra;
  // Tells an explicit choice from one in the settings file. For 32-bit frames an explicit convert
  // is an error, while one from the file is replaced by the gradient method.
  const bool rgbMethodGiven = parsed.Value("--rgb-method").has_value();
  if (format == PixelFormat::Bgra && plan.settings.rgbMethod == METHOD_CONVERT_YUY2) {
    if (rgbMethodGiven) {
      return Fail("--rgb-method convert takes 24-bit RGB only; add --drop-alpha to code these "
                  "32-bit pictures as 24-bit RGB first");
    }
    // The settings file's convert, for a host's 24-bit frames: 32-bit frames keep the default
    // method there, as the codec proposes it.
    plan.settings.rgbMethod = METHOD_GRADIENT_DECORR;
    // The origin was noted when the options were read. It is rewritten so that the report shows
    // the method really used and why it differs from the settings file; the entry is found by this
    // exact name.
    for (OptionOrigin& origin : plan.origins.options) {
      if (origin.name == "rgb method") {
        origin.value = MethodWords(plan.settings.rgbMethod, true);
        origin.origin += ", which takes 24-bit RGB only: 32-bit frames keep the default";
      }
    }
  }
  // Follows the source's format, so --drop-alpha has to have taken effect when the source was
  // opened.
  plan.settings.enableRgba = format == PixelFormat::Bgra;
  // Both conditions are needed: a YUY2 source may carry convert as its RGB method from the
  // settings file, but does not use it and loses nothing.
  plan.lossy = format == PixelFormat::Bgr24 && plan.settings.rgbMethod == METHOD_CONVERT_YUY2;
  if (plan.lossy && !rgbMethodGiven) {
    plan.origins.warnings.push_back(
        "the settings file's rgbmethod = -1 converts 24-bit RGB to YUY2, which loses colour "
        "detail: --rgb-method gradient-decorr (or any other method) keeps every bit");
  }
  if (plan.lossy) {
    // Converted frames are coded as YUY2, so the second half names the YUY2 method, as in
    // "converted to YUY2 (lossy), then median".
    plan.methodWords = std::string("converted to YUY2 (lossy), then ") +
                       MethodWords(plan.settings.yuy2Method, false);
  } else {
    plan.methodWords = rgbFamily ? MethodWords(plan.settings.rgbMethod, true)
                                 : MethodWords(plan.settings.yuy2Method, false);
  }
  return Status::Ok();
}

// The workers the memory allows, the codec's settings, and the stream format it proposes.
Status PlanCodingMemory(const ParsedArgs& parsed, EncodePlan& plan) {
  const FrameSource& source = plan.source;
  // Sized before any frame is read: huge frames leave fewer workers.
  const std::size_t kept = plan.tables == TableChoice::Fitted ? FramesKeptForFit(source) : 0;
  MemoryPlan memory;
  VINTRELS_TRY(PlanMemory(CodingMemory(source, plan.lossy, plan.decodesBack, kept), plan.jobs,
                          parsed.Has("--jobs"), "code", memory));
  // From here on, jobs is the number of workers that memory allows, which may differ from the
  // number asked for. BeginCompressors makes its compressors by this count.
  plan.jobs = memory.workers;
  plan.window = memory.window;
  if (parsed.Has("--jobs")) plan.memoryNote = memory.note;
  plan.origins.options.push_back({"memory", MemoryPlanWords(memory), MemoryLimitWords(memory)});

  plan.settings.jobs = plan.jobs;
  // Needs the final worker count, because it divides the -j total by it. The serialFrames test
  // comes after it so that one thread per frame overrides that share.
  ApplyJobsToFrameThreads(parsed, plan.jobs, plan.settings);
  if (memory.serialFrames) plan.settings.threadsPerFrame = 1;
  // Must come before the format is proposed, since the codec reads its settings at the moment it
  // needs them. It also pins the field threshold that PlanFieldRecord reads back.
  ApplyCodecSettings(plan.settings);
  return ProposeStreamFormat(source.geometry, plan.format);
}

// The field threshold and the records the file keeps of its source.
void PlanFieldRecord(const ParsedArgs& parsed, EncodePlan& plan) {
  const FrameSource& source = plan.source;
  // The stream does not say whether its frames were coded as two fields: a decoder decides
  // by its own threshold. Other hosts have the default unless told; the tool reads the
  // record every file gets.
  plan.fieldThreshold = CodecFieldThreshold();
  plan.origins.options.push_back({"field threshold", std::to_string(plan.fieldThreshold),
                                  FieldThresholdOrigin(plan.settings.fieldThreshold.has_value())});
  AddCodecOrigins(plan.jobs, plan.origins);
  // Only edits an entry that is already in the list, so it runs after the codec's origins are
  // added.
  NoteFrameThreadsOrigin(parsed, plan.jobs, plan.settings, plan.origins);
  const int height = source.geometry.height;
  const bool fields = CodedAsFields(height, plan.fieldThreshold);
  const bool defaultFields = CodedAsFields(height, kDefaultFieldThreshold);
  RecordSource(source, plan.fieldThreshold, plan.streamData, plan.properties);
  // The thresholds may differ without harm; what counts is whether they lead to different
  // decisions for this height. For a default of 288 and 480 lines, a threshold of 400 still gives
  // two fields and no warning, while 576 gives one picture and warns.
  if (fields != defaultFields) {
    plan.warning = Format(
        "frames of %d lines are coded as %s with a field threshold of %d, but as %s with the "
        "default of %d: other programs decode this file correctly only with \"field_threshold\" "
        "= %d in their vintrels.ini (vintrels decode reads it from the file)",
        height, fields ? "two fields" : "one picture", plan.fieldThreshold,
        defaultFields ? "two fields" : "one picture", kDefaultFieldThreshold, plan.fieldThreshold);
  }
}

}  // namespace

// The order of the calls matters, and a failure leaves the plan partly filled, so a caller must
// not use it then. Fitting comes last because it works from the finished plan.
Status PlanEncode(const ParsedArgs& parsed, const std::string& input, EncodePlan& plan) {
  VINTRELS_TRY(ReadCodingOptions(parsed, plan));
  VINTRELS_TRY(OpenPlannedSource(parsed, input, plan));
  VINTRELS_TRY(ChooseCodingMethod(parsed, plan));
  VINTRELS_TRY(PlanCodingMemory(parsed, plan));
  PlanFieldRecord(parsed, plan);
  if (plan.tables == TableChoice::Fitted) VINTRELS_TRY(FitPlanTables(plan, plan.fit));
  return Status::Ok();
}

// Makes one empty compressor per worker and begins none of them; that is left to ReadyCompressor.
// Any compressors already in out are destroyed first.
Status BeginCompressors(const EncodePlan& plan, std::vector<std::unique_ptr<Compressor>>& out) {
  out.clear();
  for (int i = 0; i < plan.jobs; ++i) out.push_back(std::make_unique<Compressor>());
  return Status::Ok();
}

// Returns at once for a compressor that has begun, so a worker can call it before every frame. An
// error in starting the codec therefore shows up here and not in BeginCompressors.
Status ReadyCompressor(const EncodePlan& plan, Compressor& compressor) {
  if (compressor.begun) return Status::Ok();
  return BeginCompressor(compressor, plan.source.geometry, plan.format);
}

std::string Thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before the 2, with six left, and one before the 5, with three left. The test for i > 0 keeps
    // 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

const std::vector<OptionDefinition> kDamageOptions = {
    {"--strict", nullptr, false},
    {"--keep-going", nullptr, false},
};

// With neither option both flags are false, which is the default rule: whole frames are kept and
// the damage shows in the exit status.
Status ParseDamageRule(const ParsedArgs& parsed, DamageRule& rule) {
  rule.strict = parsed.Has("--strict");
  rule.keepGoing = parsed.Has("--keep-going");
  if (rule.strict && rule.keepGoing) {
    return UsageError("--strict refuses damage and --keep-going goes on past it: give one of them");
  }
  return Status::Ok();
}

// Compares the picture size in the stream header with the sizes of the stored frames: if even the
// largest frame is below the least a picture of that size can take, the header is wrong. Input it
// cannot judge, such as a short header, no frames or an unknown format, passes as Ok and is left
// to later checks.
Status CheckFramesFit(const AviFile& avi) {
  const std::vector<std::uint8_t>& format = avi.info.format;
  if (format.size() < sizeof(BITMAPINFOHEADER) || avi.frames.empty()) return Status::Ok();
  // The whole header: the depth of a coded stream lies behind its first 40 bytes.
  const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
  // The size the header claims must lie within the bytes present, because the classification below
  // gets only a pointer and no length.
  if (header.biSize < sizeof header || header.biSize > format.size()) return Status::Ok();
  const std::int64_t width = header.biWidth;
  // A negative height marks a top-down picture. It is widened before the sign is changed, since
  // the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t height = header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
  if (width <= 0 || height <= 0) return Status::Ok();  // the codec refuses these itself
  // At most (2^31 - 1) * 2^31 pixels, so even four bytes for each still fit in 64 unsigned bits.
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  std::uint64_t least = 0;
  const char* why = "";
  const FormatKind kind = ClassifyFormat(&header);
  switch (kind) {
    case KIND_CODED_YUY2:
    case KIND_CODED_RGB:
    case KIND_CODED_RGBA: {
      // Word 0 holds the first group raw; every later symbol takes a bit at least.
      const std::uint64_t symbols = kind == KIND_CODED_YUY2 ? 2 : kind == KIND_CODED_RGB ? 3 : 4;
      // A lower bound, not an estimate: 720x576 YUY2 has 414720 pixels, so 414718 * 2 / 8 + 4
      // gives 103683 bytes. The test for more than two pixels keeps the unsigned subtraction from
      // wrapping.
      least = 4 + (pixels > 2 ? (pixels - 2) * symbols / 8 : 0);
      why = "a complete coded frame of that size takes at least";
      break;
    }
    case KIND_YUY2:
    case KIND_UYVY:
      least = 2 * pixels;
      why = "a raw frame of that size takes";
      break;
    case KIND_RGB24:
      // Rows of 24-bit RGB are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15
      // + 3) / 4 * 4 makes that 16.
      least = (3 * static_cast<std::uint64_t>(width) + 3) / 4 * 4 * static_cast<std::uint64_t>(height);
      why = "a raw frame of that size takes";
      break;
    case KIND_RGB32:
      least = 4 * pixels;
      why = "a raw frame of that size takes";
      break;
    default:
      return Status::Ok();
  }
  std::uint64_t largest = 0;
  // The largest frame is used because single frames may be empty or cut short without the header
  // being wrong.
  for (const AviFrameEntry& entry : avi.frames) largest = std::max<std::uint64_t>(largest, entry.size);
  if (largest >= least) return Status::Ok();
  return Failf("%s cannot hold frames of %lldx%lld: %s %s bytes, and its largest frame has %s: "
               "the frame size in its stream header is damaged",
               avi.input.name.c_str(), static_cast<long long>(width),
               static_cast<long long>(height), why, Thousands(least).c_str(),
               Thousands(largest).c_str());
}

// Opens the file and marks a refusal as damage if its text says so, which turns exit status 1 into
// 3. The match depends on the reader's wording, so a changed message there needs a change here. A
// success has an empty text and matches nothing.
Status OpenAviInput(const std::string& path, AviFile& avi, AviDamage rule) {
  Status status = OpenAvi(path, avi, rule);
  // The reader words every damage it refuses so (see avi_reader.cpp).
  for (const char* words : {" is truncated", " is corrupt", " is damaged"}) {
    if (status.error.find(words) != std::string::npos) return AsDamage(std::move(status));
  }
  return status;
}

// A failed read ends in one of three ways: an interruption or, without --strict, damage ends the
// frames quietly with Ok, and with --strict the failure is returned. more is only ever cleared
// here, so the caller has to set it beforehand.
Status ReadCodedFrame(AviFile& avi, std::size_t index, std::size_t stored, bool strict,
                      FrameJob& job, bool& more) {
  Status read = ReadAviFrame(avi, stored, job.input);
  if (!read.ok() && Interrupted()) {
    // The signal came while the frame was read: the frames end before it.
    more = false;
    return Status::Ok();
  }
  if (!read.ok() && !strict) {
    // The damage is placed at the chunk's 8-byte header, its id and size, which stands before the
    // frame's data. The entry must be read before the list is cut below.
    NoteAviDamage(avi, avi.frames[index].offset - 8,
                  Format("the index entry of frame %zu does not point at its frame", index));
    // Drops this frame and all after it, so that later counts, such as the one in
    // DescribeAviDamage, cover just the frames before the damage.
    avi.frames.resize(index);
    more = false;
    return Status::Ok();
  }
  // A good read passes through unchanged, as AsDamage marks failures only.
  return AsDamage(read);
}

std::string DescribeAviDamage(const AviFile& avi) {
  const std::uint64_t announced = AnnouncedAviFrames(avi);
  std::string read = Format("%s read", CountOf(avi.frames.size(), "frame").c_str());
  // The announced count is mentioned only when it is higher than the number of frames read;
  // otherwise nothing is known to be lost.
  if (announced > avi.frames.size()) {
    read += Format(" of the %s its headers announce", Thousands(announced).c_str());
  }
  return Format("%s is damaged from byte %llu on: %s; %s", avi.input.name.c_str(),
                static_cast<unsigned long long>(avi.damageOffset), avi.damage.c_str(),
                read.c_str());
}

// Gives an empty string for zero frames, so a caller can test the text to see whether there is
// anything to report.
std::string DescribeRepeatedFrames(std::uint64_t frames, const std::string& input) {
  if (frames == 0) return std::string();
  return Format("%s (%s in %s) %s the frame before %s", CountOf(frames, "dropped frame").c_str(),
                frames == 1 ? "an empty chunk" : "empty chunks", input.c_str(),
                frames == 1 ? "repeats" : "repeat", frames == 1 ? "it" : "them");
}

std::string DescribeDamagedFrame(std::size_t frame, std::uint64_t missingPixels,
                                 std::uint64_t framePixels) {
  // The share is taken of the whole frame: 103680 missing out of 414720 pixels reads as 25.0%. A
  // frame of no pixels gives 0.0 instead of a division by zero.
  return Format("frame %zu is damaged: its codes end %s pixels before the frame does (%.1f%% of "
                "its %s pixels have no codes in the file)",
                frame, Thousands(missingPixels).c_str(),
                framePixels > 0 ? 100.0 * static_cast<double>(missingPixels) /
                                      static_cast<double>(framePixels)
                                : 0.0,
                Thousands(framePixels).c_str());
}

// Treats -j as the total number of threads and shares it among the frames coded at once: -j 8 with
// 3 workers gives 8 / 3 = 2 threads per frame. Each frame gets at least one, and without --jobs
// the setting stays as it was.
void ApplyJobsToFrameThreads(const ParsedArgs& parsed, int workers, CodecSettings& settings) {
  int total = 0;
  if (!parsed.Has("--jobs") || !ParseJobs(parsed, total).ok()) return;
  settings.threadsPerFrame = std::max(1, total / std::max(1, workers));
}

void NoteFrameThreadsOrigin(const ParsedArgs& parsed, int workers,
                            const CodecSettings& settings, RunOrigins& origins) {
  if (!settings.threadsPerFrame) return;
  // The existing entry is changed in place, so the report does not list the same option twice.
  for (OptionOrigin& origin : origins.options) {
    if (origin.name != "threads per frame") continue;
    origin.value = std::to_string(*settings.threadsPerFrame);
    origin.origin = Format("-j %s shared by %s at once", parsed.Value("--jobs")->c_str(),
                           CountOf(static_cast<unsigned>(workers), "frame").c_str());
  }
}

// The factors are widened before multiplying, so large frames do not overflow int, and the
// division comes last: 720 * 576 * 16 / 8 is 829440. Row padding is not counted, unlike in
// CheckFramesFit.
std::uint64_t RawFrameBytes(int width, int height, int depthBits) {
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
         static_cast<std::uint64_t>(depthBits) / 8;
}

// Units are decimal, and the unit is chosen before rounding: 829440 reads "829.4 kB", and 999999
// reads "1000.0 kB" rather than "1.0 MB".
std::string Megabytes(std::uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes < 1000000) return Format("%.1f kB", value / 1e3);
  if (bytes < 1000000000) return Format("%.1f MB", value / 1e6);
  return Format("%.2f GB", value / 1e9);
}

}  // namespace vintrels::cli
