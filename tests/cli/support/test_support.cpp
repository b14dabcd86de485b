/*
 * Runs the command line program for the tests and makes their input files. A run goes through a
 * shell line that sends both output streams to files in a temporary directory, which are read back
 * before that directory is removed. Runs that must be signalled use fork and exec instead, so that
 * the signal reaches the program itself, and a memory measurement wraps a normal run in one more
 * process. Generated data depends only on its arguments, so tests can rely on repeatable bytes.
 */
#include "cli/support/test_support.h"

#include "cli/files/frames.h"
#include "cli/files/y4m.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#if defined(__linux__)
#include <sys/resource.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace vintrels::cli::testing {
namespace fs = std::filesystem;

namespace {
// Atomic, so that directories made on several threads get different numbers; the process id in the
// name separates test processes running side by side.
std::atomic<unsigned> dirCounter{0};

// Nothing is special to the shell between single quotes except the quote itself, which is written
// by closing, escaping and reopening: it's becomes 'it'\''s'.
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

// A file that cannot be opened reads as an empty string.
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
    // False for a directory that already exists, such as one left by an earlier process with the
    // same id; the loop then tries the next number.
    if (fs::create_directory(candidate, ec)) {
      path = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  // The error_code form does not throw on a file system error, which matters in a destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path) / name).string(); }

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting lets tests compare the list directly.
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
  // The multiplier is odd, so different seeds start from different states. Xorshift never leaves a
  // state of zero; the added constant keeps seed 0 away from it.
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
  // The noise seed moves with the frame, so frame 1 of seed 5 has the noise of frame 0 of seed 6.
  std::vector<std::uint8_t> noise = RandomBytes(bytes.size(), seed + static_cast<std::uint32_t>(frame));
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < bytesPerPixel; ++c, ++i) {
        // Neighbouring bytes differ by a small slope plus 0 to 3 of noise. For x = 1, y = 2, frame
        // 1 and c = 1 the sum is 2 + 4 + 3 + 40 = 49 before noise. Sums over 255 wrap in the cast.
        int value = (x * (c + 1) + y * 2 + frame * 3 + c * 40) + (noise[i] & 3);
        bytes[i] = static_cast<std::uint8_t>(value);
      }
    }
  }
  return bytes;
}

std::vector<std::uint8_t> MakeY4m(int width, int height, int frames, std::uint32_t seed) {
  Y4mHeader header;
  header.width = width;
  header.height = height;
  const std::string line = Y4mHeaderLine(header);
  std::vector<std::uint8_t> out(line.begin(), line.end());
  std::vector<std::uint8_t> planes;
  for (int f = 0; f < frames; ++f) {
    const std::vector<std::uint8_t> yuy2 = SmoothBytes(width, height, 2, f, seed);
    // Packed and planar 4:2:2 both take two bytes a pixel, so the sizes agree.
    planes.resize(yuy2.size());
    Yuy2ToPlanar(yuy2.data(), planes.data(), width, height);
    static const char kFrame[] = "FRAME\n";
    out.insert(out.end(), kFrame, kFrame + 6);
    out.insert(out.end(), planes.begin(), planes.end());
  }
  return out;
}

// The path is fixed when the tests are built. An empty result means there is no program, and
// fixtures skip on it.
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
    // Name and equals sign stay outside the quotes, or the shell would take the word for a command
    // instead of an assignment. Every entry therefore needs an equals sign.
    command.append(entry, 0, equals + 1).append(ShellQuote(entry.substr(equals + 1))).append(" ");
  }
  command.append(ShellQuote(CliPath()));
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuote(argument));
  if (stdinPath.empty()) {
    // A run without input sees end of file at once instead of waiting on the test's own stdin.
    command.append(" </dev/null");
  } else {
    command.append(" <").append(ShellQuote(stdinPath));
  }
  command.append(" >").append(ShellQuote(capture.File("out")));
  command.append(" 2>").append(ShellQuote(capture.File("err")));
  RunResult result;
  int status = std::system(command.c_str());
#if !defined(_WIN32)
  // A program ended by a signal gives 128 plus its number, as shells report it: 143 for SIGTERM
  // (15).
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
  // The limit binds the shell and the program it starts, not the test process. With && the program
  // does not run if the limit cannot be set.
  std::string prefix = "ulimit -v ";
  prefix.append(std::to_string(kilobytes)).append(" && ");
  return RunCliAfter(prefix, arguments, "", environment);
}

#if !defined(_WIN32)
namespace {

// Whether the process has a handler for SIGTERM, from the SigCgt mask of /proc/PID/status.
bool CatchesTerm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    // Signal n is bit n - 1 of the mask, so SIGTERM (15) is bit 14, 0x4000.
    return (mask >> (SIGTERM - 1)) & 1;
  }
  return false;
}

}  // namespace

RunResult RunCliSignalled(const std::vector<std::string>& arguments, int signal,
                          const std::function<bool()>& ready, const std::string& stdinPath,
                          const std::vector<std::string>& environment) {
  TempDir capture;
  const std::string outPath = capture.File("out"), errPath = capture.File("err");
  const std::string program = CliPath();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  // execv wants writable pointers and a closing null. They point into argv, which must not change
  // from here on.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // putenv keeps the pointer it is given, so the child needs writable strings that live until
  // execv.
  std::vector<std::string> env = environment;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (std::string& entry : env) putenv(entry.data());
    execv(program.c_str(), args.data());
    _exit(127);
  }
  RunResult result;
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // A program that ends early is collected here and never signalled; its id could belong to
    // another process by then.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    // A signal sent before the handler is installed would simply kill the program, so ready is not
    // asked until then. After 60 seconds the signal is sent regardless.
    if (CatchesTerm(pid) && ready()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!ended) {
    kill(pid, signal);
    waitpid(pid, &status, 0);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}
#endif

#if defined(__linux__)
long PeakKilobytesOfRun(const std::vector<std::string>& arguments, const std::string& stdinPath,
                        const std::vector<std::string>& environment, int& exitCode) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  // RUSAGE_CHILDREN gives the largest peak among all children waited for so far. A fresh process
  // has only this run behind it, so earlier runs of the test cannot raise the figure.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const RunResult r = RunCli(arguments, stdinPath, environment);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const long report[2] = {usage.ru_maxrss, r.exitCode};
    const ssize_t written = write(channel[1], report, sizeof report);
    _exit(written == sizeof report ? 0 : 1);
  }
  // With the parent's write end closed, read returns 0 instead of blocking if the child dies
  // without a report.
  close(channel[1]);
  long report[2] = {-1, -1};
  const ssize_t got = read(channel[0], report, sizeof report);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Without a whole report the result is -1 and exitCode keeps the caller's value.
  if (got != sizeof report) return -1;
  exitCode = static_cast<int>(report[1]);
  return report[0];
}
#endif

}  // namespace vintrels::cli::testing
