// The command line of the subcommands: options with or without values, positional
// arguments, and the options every subcommand shares.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"

namespace vintrels::cli {

struct OptionDefinition {
  const char* name;   // "--yuy2-method"
  const char* alias;  // "-j", or nullptr
  bool takesValue;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // by long name
  std::vector<std::string> flags;             // long names of flags given

  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;
};

// Parses argv[first..]; "--" ends the options, and "-" is a positional argument.
Status ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDefinition>& definitions,
                 ParsedArgs& parsed);

Status ParseInteger(const std::string& option, const std::string& text, long long low,
                    long long high, long long& value);
// "25", "30000/1001", "30000:1001" or "29.97".
Status ParseFrameRate(const std::string& text, std::uint32_t& rate, std::uint32_t& scale);
// -j: a count of threads from 1 to 256.
Status ParseJobs(const ParsedArgs& parsed, int& jobs);

}  // namespace vintrels::cli
