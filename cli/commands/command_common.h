// What the subcommands share: the options of every command, method names, the coding plan of
// `encode` and `verify`, error reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/command_line.h"
#include "cli/commands/command_tables.h"
#include "cli/commands/frame_source.h"
#include "cli/commands/option_origins.h"
#include "cli/files/avi_reader.h"
#include "cli/session/codec_session.h"
#include "settings/setting_keys.h"

namespace vintrels::cli {

// The exit statuses of every command (the manual page and --help list the same):
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // any other error
constexpr int kExitUsage = 2;   // the command line: an unknown option, a bad value
// The input was damaged: the command did what it could with what was there (and said what),
// unless --keep-going asked to take that as success; or --strict refused it.
constexpr int kExitDamaged = 3;
// SIGINT or SIGTERM ended the run: 128 + the signal (130, 143), as shells report it.
constexpr int kExitSignalBase = 128;
int InterruptedExit();
// The table above as --help and the manual page give it.
extern const char kExitStatusHelp[];
// The exit status of a failed status.
int ExitCodeOf(const Status& status);

struct NamedMethod {
  const char* name;  // as given on the command line
  int code;          // PredictionMethod
  const char* words;
};

extern const NamedMethod kYuy2Methods[3];
extern const NamedMethod kRgbMethods[4];
const char* MethodWords(int code, bool rgbFamily);
Status ParseMethod(const std::string& option, const std::string& text, bool rgbFamily,
                   int& code);

constexpr int kDefaultFieldThreshold = kSettingFieldThreshold.missing;
// --field-threshold, when given, within the range of the setting.
Status ParseFieldThresholdOption(const ParsedArgs& parsed, std::optional<int>& lines);
// What hosts with default settings decide for frames of this height.
bool CodedAsFields(int height, int threshold);

// What every command does first: parse its options (--help is always one), print its usage
// for --help, and check the number of positional arguments. Answers the exit code when that
// already ends the command, and nothing when the command goes on with `parsed`.
struct CommandLine {
  const char* name;  // "encode"
  const char* usage;
  const std::vector<OptionDefinition>& options;
  std::size_t minArguments;
  std::size_t maxArguments;
};
std::optional<int> StartCommand(const CommandLine& command, const std::vector<std::string>& args,
                                ParsedArgs& parsed);

// Prints "vintrels COMMAND: error: ..." and answers the exit code; for a run that a signal
// stopped, "vintrels COMMAND: interrupted (signal N)" and its status.
int ReportError(const char* command, const Status& status);
// "vintrels COMMAND: error: out of memory" with a hint, for an allocation that failed.
int ReportOutOfMemory(const char* command);
void Warn(const char* command, const std::string& text);

// For commands that take no option but --help.
extern const std::vector<OptionDefinition> kNoOptions;
// The options that shape a stream, taken by `encode` and `verify`.
extern const std::vector<OptionDefinition> kCodingOptions;

// --strict and --keep-going, for the commands that read AVI files: how damage is met.
struct DamageRule {
  bool strict = false;     // refuse a damaged file or frame, as an error
  bool keepGoing = false;  // damage is warned about, and the exit status stays 0
  AviDamage files() const { return strict ? AviDamage::Refuse : AviDamage::Recover; }
  int exitCode(bool damaged) const { return damaged && !keepGoing ? kExitDamaged : kExitOk; }
};
extern const std::vector<OptionDefinition> kDamageOptions;
Status ParseDamageRule(const ParsedArgs& parsed, DamageRule& rule);

struct EncodePlan {
  bool decodesBack = false;      // set before PlanEncode: verify decodes every frame again
  SourceOptions sourceOptions;
  FrameSource source;
  CodecSettings settings;
  std::vector<std::uint8_t> format;      // the stream header the codec proposes
  std::vector<std::uint8_t> streamData;  // 'strd': the tool's record (stream_record.h)
  std::vector<std::uint8_t> properties;  // 'vprp': the video properties, or empty
  int fieldThreshold = kDefaultFieldThreshold;
  bool lossy = false;  // 24-bit RGB converted to YUY2
  std::string warning;
  std::string methodWords;
  int jobs = 1;              // workers, as many as the memory allows
  std::size_t window = 1;    // frames in flight
  std::string memoryNote;    // why fewer workers than -j asked for, when so
  bool quiet = false;
  bool verbose = false;  // -v: where each option came from
  RunOrigins origins;
  TableChoice tables = TableChoice::Fitted;
  FitSummary fit;
  std::deque<FrameJob> buffered;  // frames of a pipe that the fitting pass read
  bool sourceEnded = false;       // the fitting pass read a pipe to its end
  DamageRule damage;              // for an AVI input
};

// Opens the input, hands the settings to the codec and asks it for the stream format; with
// fitted tables, counts the input's frames and puts the fitted tables in the format.
Status PlanEncode(const ParsedArgs& parsed, const std::string& input, EncodePlan& plan);

// One compressor per worker, begun on its worker at its first frame (ReadyCompressor): its
// buffers, several frames large, are allocated only once there is a frame to code, and side
// by side rather than one after another on this thread. PlanEncode has had the format
// accepted already.
Status BeginCompressors(const EncodePlan& plan, std::vector<std::unique_ptr<Compressor>>& out);
Status ReadyCompressor(const EncodePlan& plan, Compressor& compressor);


// Refuses a stream whose frames the file cannot hold: a complete coded frame takes at least
// a bit per symbol, a raw one its size. A frame size damaged into something huge is refused
// so before anything is allocated for it.
Status CheckFramesFit(const AviFile& avi);
// OpenAvi, with a refusal of a damaged file (--strict) marked as damage for the exit status.
Status OpenAviInput(const std::string& path, AviFile& avi, AviDamage rule);
// The bytes of frame `stored` of a coded AVI file as frame `index` (a range that starts on
// a dropped frame starts with the frame it repeats). A read that a signal cut ends the
// frames before it; so does an index entry that does not point at its frame, as damage
// from there, unless `strict` refuses it.
Status ReadCodedFrame(AviFile& avi, std::size_t index, std::size_t stored, bool strict,
                      FrameJob& job, bool& more);
// What the reader found about a damaged file, for a warning: where the damage starts, what
// it is, and how many frames were read before it.
std::string DescribeAviDamage(const AviFile& avi);
// "2 dropped frames (empty chunks in IN) repeat the frame before them", for a summary; empty
// for none.
std::string DescribeRepeatedFrames(std::uint64_t frames, const std::string& input);
// A frame whose codes ran out: which frame and how much of it.
std::string DescribeDamagedFrame(std::size_t frame, std::uint64_t missingPixels,
                                 std::uint64_t framePixels);

// -j N, when given, is the threads in all: the frames at once (`workers`) share them, each
// frame taking N / workers threads of the codec's own (at least 1).
void ApplyJobsToFrameThreads(const ParsedArgs& parsed, int workers, CodecSettings& settings);
// -v: the threads per frame that came from -j (after AddCodecOrigins).
void NoteFrameThreadsOrigin(const ParsedArgs& parsed, int workers,
                            const CodecSettings& settings, RunOrigins& origins);

// The raw size of a frame the way the ratio counts it: its real depth in bits per pixel.
std::uint64_t RawFrameBytes(int width, int height, int depthBits);
std::string Megabytes(std::uint64_t bytes);
// 1234567 as "1,234,567".
std::string Thousands(std::uint64_t value);

}  // namespace vintrels::cli
