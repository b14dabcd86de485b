/*
 * Turns a subcommand's argument strings into positionals, flags and option values, then converts
 * chosen values to checked numbers. ParseArgs walks the list once, resolves an option through
 * FindOption and falls back to ParseBundle for grouped short options. Both helpers report back
 * under the definition's long name, so later lookups must use that name even when the user typed
 * the alias. The number parsers run afterwards on the stored text, and bad input comes back as a
 * usage error in the returned Status.
 */
#include "cli/commands/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "cli/commands/parallel.h"

namespace vintrels::cli {

bool ParsedArgs::Has(const std::string& name) const {
  return values.count(name) || std::find(flags.begin(), flags.end(), name) != flags.end();
}

// Yields nothing for a flag, even one that was given, because flags are kept in a separate list;
// use Has for those.
std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

namespace {

// The definition `arg` names: "--name", "--name=value", "-a", or "-j8", a short option with
// its value attached (`inlineValue` is then what follows the name).
const OptionDefinition* FindOption(const std::vector<OptionDefinition>& definitions,
                                   const std::string& arg,
                                   std::optional<std::string>& inlineValue) {
  std::string name = arg;
  if (arg.compare(0, 2, "--") == 0) {
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      // "--name=" sets an empty but present value, so ParseArgs does not go on to take the next
      // argument.
      inlineValue = arg.substr(equals + 1);
    }
  }
  for (const OptionDefinition& definition : definitions) {
    if (name == definition.name || (definition.alias && name == definition.alias)) {
      return &definition;
    }
    // Matches an attached value by the first two characters, so "-j8" gives "8". A bare "-j" has
    // already matched the alias above and leaves inlineValue unset. Flags are excluded here, which
    // is why "-qj8" falls through to ParseBundle.
    if (definition.alias && definition.takesValue && arg.size() > 2 && arg[1] != '-' &&
        arg.compare(0, 2, definition.alias) == 0) {
      inlineValue = arg.substr(2);
      return &definition;
    }
  }
  return nullptr;
}

// "-qy": short options given together; the last may take a value ("-qj8", "-qj 8").
// `understood` is false when a letter is no option's.
Status ParseBundle(const std::vector<std::string>& args, std::size_t& i,
                   const std::vector<OptionDefinition>& definitions, ParsedArgs& parsed,
                   bool& understood) {
  const std::string& arg = args[i];
  understood = true;
  for (std::size_t at = 1; at < arg.size() && understood; ++at) {
    const OptionDefinition* letter = nullptr;
    for (const OptionDefinition& definition : definitions) {
      if (definition.alias && definition.alias[0] == '-' && definition.alias[1] == arg[at] &&
          definition.alias[2] == '\0') {
        letter = &definition;
      }
    }
    if (!letter) {
      // Flags from earlier letters may already be stored by now; ParseArgs then ends with the
      // unknown option error.
      understood = false;
    } else if (!letter->takesValue) {
      parsed.flags.push_back(letter->name);
    } else {
      // The rest of the word belongs to this option, even if it contains other options' letters.
      // Only when nothing is left is the next argument taken, and advancing the caller's i keeps
      // it from being parsed again.
      std::string value = arg.substr(at + 1);
      if (value.empty()) {
        if (i + 1 >= args.size()) return UsageErrorf("option %s needs a value", letter->name);
        value = args[++i];
      }
      parsed.values[letter->name] = value;
      break;
    }
  }
  return Status::Ok();
}

}  // namespace

Status ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDefinition>& definitions,
                 ParsedArgs& parsed) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-5" is a negative number, not an option.
    const bool negative = arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-' || negative) {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    const OptionDefinition* found = FindOption(definitions, arg, inlineValue);
    if (!found && arg.size() > 2 && arg[1] != '-') {
      bool understood = false;
      VINTRELS_TRY(ParseBundle(args, i, definitions, parsed, understood));
      if (understood) continue;
    }
    if (!found) return UsageErrorf("unknown option %s (see --help)", arg.c_str());
    if (!found->takesValue) {
      if (inlineValue) return UsageErrorf("option %s takes no value", found->name);
      parsed.flags.push_back(found->name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return UsageErrorf("option %s needs a value", found->name);
      // The next argument is taken whatever it looks like, so a value may begin with "-" and even
      // "--" is consumed here.
      inlineValue = args[++i];
    }
    // A repeated option overwrites its earlier value, so the last one wins.
    parsed.values[found->name] = *inlineValue;
  }
  return Status::Ok();
}

Status ParseInteger(const std::string& option, const std::string& text, long long low,
                    long long high, long long& value) {
  std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // At most 12 digits, leading zeros included, so strtoll cannot overflow. A lone sign fails
  // because no digit follows it.
  bool digits = text.size() > start && text.size() - start <= 12;
  for (std::size_t i = start; digits && i < text.size(); ++i) {
    digits = text[i] >= '0' && text[i] <= '9';
  }
  if (!digits) return UsageErrorf("%s needs a whole number, not \"%s\"", option.c_str(), text.c_str());
  // Stored before the range check, so value has changed even when the range error is returned.
  value = std::strtoll(text.c_str(), nullptr, 10);
  if (value < low || value > high) {
    return UsageErrorf("%s must be from %lld to %lld, not %s", option.c_str(), low, high, text.c_str());
  }
  return Status::Ok();
}

Status ParseFrameRate(const std::string& text, std::uint32_t& rate, std::uint32_t& scale) {
  Status bad = UsageErrorf("bad frame rate \"%s\": give frames per second, like 25, 30000/1001 or 29.97",
                     text.c_str());
  std::size_t slash = text.find_first_of("/:");
  long long n = 0, d = 1;
  if (slash != std::string::npos) {
    if (!ParseInteger("--rate", text.substr(0, slash), 1, 0xFFFFFFFFll, n).ok() ||
        !ParseInteger("--rate", text.substr(slash + 1), 1, 0xFFFFFFFFll, d).ok()) {
      return bad;
    }
  } else {
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (fraction.size() > 6) return bad;
    // An empty whole part counts as 0, so ".5" becomes 5/10 and is reduced to 1/2.
    if (!ParseInteger("--rate", whole.empty() ? "0" : whole, 0, 1000000, n).ok()) return bad;
    long long f = 0;
    if (!fraction.empty() && !ParseInteger("--rate", fraction, 0, 999999, f).ok()) return bad;
    for (std::size_t i = 0; i < fraction.size(); ++i) {
      n *= 10;
      d *= 10;
    }
    n += f;
    if (n <= 0) return bad;
    // One decimal is too coarse to imply a 1001 clock, and a whole value such as "25.00" stays
    // 25/1.
    if (fraction.size() >= 2 && n % d != 0) {
      // 29.97, 23.976 and 59.94 are how people write the rates of 1000/1001 clocks: when the
      // decimal is that rate rounded to the digits given, store the exact ratio.
      const long long k = (n * 1001 + d * 500) / (d * 1000);
      if (k > 0 && k <= 1000000) {
        const long long scaled = (1000 * k * d * 2 + 1001) / (1001 * 2);  // 1000k/1001 x d, rounded
        // For "29.97", n = 2997 and d = 100 give k = 30, which scales back to 2997, so 30000/1001
        // is stored. For "29.95", k is also 30 but 2997 differs from 2995, so the decimal stays
        // and reduces to 599/20.
        if (scaled == n) {
          n = 1000 * k;
          d = 1001;
        }
      }
    }
    const long long common = std::gcd(n, d);
    n /= common;
    d /= common;
  }
  rate = static_cast<std::uint32_t>(n);
  scale = static_cast<std::uint32_t>(d);
  return Status::Ok();
}

Status ParseJobs(const ParsedArgs& parsed, int& jobs) {
  // The default is set first and stays in place when --jobs is absent or its value is rejected.
  jobs = HardwareThreads();
  if (auto value = parsed.Value("--jobs")) {
    long long n = 0;
    VINTRELS_TRY(ParseInteger("-j", *value, 1, 256, n));
    jobs = static_cast<int>(n);
  }
  return Status::Ok();
}

}  // namespace vintrels::cli
