// The subcommands of `vintrels`. Each takes its arguments after the command name and answers
// the exit code.
#pragma once

#include <string>
#include <vector>

namespace vintrels::cli {

int RunEncode(const std::vector<std::string>& args);
int RunDecode(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);
int RunSettings(const std::vector<std::string>& args);
// The whole program: argv[1] names the command.
int RunVintrels(int argc, char** argv);

}  // namespace vintrels::cli
