/*
 * Gives tests scratch folders, whole-file reading and writing, repeatable generated pictures, and
 * a way to run the command-line program through the shell. A run builds one command line, sends
 * both output streams to files in a scratch folder of its own, waits for the program to end and
 * then reads the files back into the result. The folder is removed when the run returns, so the
 * output must be read before that.
 */
#include "cli/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vintrels::cli::testing {
namespace fs = std::filesystem;

namespace {
// Tells folders of one process apart, even when made from several threads; the process id in the
// name separates test programs running at the same time.
std::atomic<unsigned> dirCounter{0};

// Inside single quotes the shell takes everything literally except a single quote, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TempDir::TempDir() {
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / ("vintrels-cli-test-" + std::to_string(getpid()) + "-" +
                std::to_string(dirCounter.fetch_add(1)));
    std::error_code ec;
    // True only when this call made the folder. A leftover with the same name is passed over for
    // the next number, so two owners never share a folder that one of them would delete.
    if (fs::create_directory(candidate, ec)) {
      path = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path, ec);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path) / name).string(); }

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The multiplier is odd, so different seeds give different starting states modulo 2^32, and
  // unsigned overflow wraps by definition. The bytes therefore depend on the seed alone, on every
  // platform.
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::uint8_t& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<std::uint8_t> SmoothBytes(int width, int height, int bytesPerPixel, int frame,
                                      std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * bytesPerPixel);
  // Seed and frame are added, so frame 1 of seed 5 has the same noise as frame 0 of seed 6.
  std::vector<std::uint8_t> noise = RandomBytes(bytes.size(), seed + static_cast<std::uint32_t>(frame));
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < bytesPerPixel; ++c, ++i) {
        // For x 10, y 5, frame 1 and c 1 this is 20 + 10 + 3 + 40 = 73 plus noise of 0 to 3. The
        // cast below wraps larger values modulo 256, so big pictures contain jumps from 255 back
        // to 0.
        int value = (x * (c + 1) + y * 2 + frame * 3 + c * 40) + (noise[i] & 3);
        bytes[i] = static_cast<std::uint8_t>(value);
      }
    }
  }
  return bytes;
}

std::string CliPath() {
#if defined(VINTRELS_CLI_PATH)
  return VINTRELS_CLI_PATH;
#else
  return "";
#endif
}

namespace {

RunResult RunCliAfter(const std::string& prefix, const std::vector<std::string>& arguments,
                      const std::string& stdinPath, const std::vector<std::string>& environment) {
  TempDir capture;
  // Built by appending only: GCC 12 warns wrongly (-Wrestrict) about "text" + std::string.
  std::string command = prefix;
  for (const std::string& entry : environment) {
    std::size_t equals = entry.find('=');
    // The shell recognises an assignment only if the name and the equals sign are unquoted, so
    // just the value is quoted. Each entry must contain an equals sign.
    command.append(entry, 0, equals + 1).append(ShellQuote(entry.substr(equals + 1))).append(" ");
  }
  command.append(ShellQuote(CliPath()));
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuote(argument));
  if (stdinPath.empty()) {
    // Keeps a program that reads its standard input from waiting on the terminal of the test run.
    command.append(" </dev/null");
  } else {
    command.append(" <").append(ShellQuote(stdinPath));
  }
  command.append(" >").append(ShellQuote(capture.File("out")));
  command.append(" 2>").append(ShellQuote(capture.File("err")));
  RunResult result;
  int status = std::system(command.c_str());
#if !defined(_WIN32)
  // A death by signal is mapped to 128 plus its number, as shells do, so signal 11 gives 139
  // whether the shell reported it or was itself replaced by the program.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#else
  result.exitCode = status;
#endif
  result.out = Slurp(capture.File("out"));
  result.err = Slurp(capture.File("err"));
  return result;
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& arguments, const std::string& stdinPath,
                 const std::vector<std::string>& environment) {
  return RunCliAfter("", arguments, stdinPath, environment);
}

RunResult RunCliWithAddressSpace(std::uint64_t kilobytes,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment) {
  // The limit applies to the shell started for this run and to what it launches, not to the test
  // process. If it cannot be set, the && keeps the program from running without it, and the result
  // has a nonzero exit code and empty output.
  std::string prefix = "ulimit -v ";
  prefix.append(std::to_string(kilobytes)).append(" && ");
  return RunCliAfter(prefix, arguments, "", environment);
}

}  // namespace vintrels::cli::testing
