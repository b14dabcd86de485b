#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands/command_common.h"
#include "cli/commands/commands.h"
#include "cli/files/file_io.h"
#include "cli/session/codec_session.h"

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
    "  settings [KEY VALUE]...   show or change the codec's settings file\n"
    "\n"
    "vintrels COMMAND --help lists the options of a command.\n";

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
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("vintrels 2.1.1\n");
    return kExitOk;
  }
  InstallInterruptHandlers();
  int code;
  if (command == "encode") {
    code = RunEncode(args);
  } else if (command == "decode") {
    code = RunDecode(args);
  } else if (command == "info") {
    code = RunInfo(args);
  } else if (command == "verify") {
    code = RunVerify(args);
  } else if (command == "settings") {
    code = RunSettings(args);
  } else {
    std::fprintf(stderr, "vintrels: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
  }
  ReleaseCodecSettings();
  return code;
}

}  // namespace vintrels::cli
