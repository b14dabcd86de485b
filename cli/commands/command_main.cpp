#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/files/file_io.h"
#include "cli/session/codec_session.h"
#include "platform/cpu_features.h"
#include "product_version.h"

namespace vintrels::cli {
namespace {

const char kUsage[] =
    "usage: vintrels COMMAND [options] ARGUMENTS\n"
    "\n"
    "The Vintrels lossless video codec on the command line.\n"
    "\n"
    "commands:\n"
    "  encode INPUT OUTPUT.avi   code y4m, raw or PNG frames into an AVI file\n"
    "  decode INPUT.avi OUTPUT   decode an AVI file to y4m, raw frames or PNG pictures\n"
    "  info FILE.avi             describe the video stream of an AVI file\n"
    "  verify INPUT              encode and decode in memory; check, measure\n"
    "  verify FILE.avi           decode a coded file, check its frames' checksums\n"
    "  settings [KEY VALUE]...   show or change the codec's settings file\n"
    "\n"
    "vintrels COMMAND --help lists the options of a command.\n";

// VINTRELS_KERNELS that names no kernels would be ignored without a word.
void WarnOfUnknownKernels(const std::string& command) {
  const char* forced = std::getenv(platform::kKernelLevelVariable);
  platform::KernelLevel level;
  if (forced != nullptr && *forced != '\0' && !platform::ParseKernelLevel(forced, level)) {
    Warn(command.c_str(), Format("%s=%s names no kernels (portable, sse2 or avx2): ignored",
                                 platform::kKernelLevelVariable, forced));
  }
}

}  // namespace

int RunVintrels(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    std::fputs(kExitStatusHelp, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("vintrels %s\n", VINTRELS_PRODUCT_VERSION);
    return kExitOk;
  }
  InstallInterruptHandlers();
  int (*run)(const std::vector<std::string>&) = nullptr;
  if (command == "encode") {
    run = RunEncode;
  } else if (command == "decode") {
    run = RunDecode;
  } else if (command == "info") {
    run = RunInfo;
  } else if (command == "verify") {
    run = RunVerify;
  } else if (command == "settings") {
    run = RunSettings;
  } else {
    std::fprintf(stderr, "vintrels: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
  }
  if (run == RunEncode || run == RunDecode || run == RunVerify) WarnOfUnknownKernels(command);
  int code;
  // A failed allocation ends the command like any error: the stack unwinds, so pending
  // outputs remove their temporary files.
  try {
    code = run(args);
  } catch (const std::bad_alloc&) {
    code = ReportOutOfMemory(command.c_str());
  } catch (const std::length_error&) {
    code = ReportOutOfMemory(command.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vintrels %s: error: %s\n", command.c_str(), error.what());
    code = kExitFailed;
  }
  ReleaseCodecSettings();
  // One rule for every command: a run that SIGINT or SIGTERM reached ends as a shell reports
  // a program the signal ended, whatever it managed before (each command has said what).
  if (Interrupted()) code = InterruptedExit();
  return code;
}

}  // namespace vintrels::cli
