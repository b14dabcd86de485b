// Helpers shared by the tool's tests: scratch folders, whole files, generated pictures and
// running the built program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vintrels::cli::testing {

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const;
  // Names of the entries in the folder, sorted (hidden ones included).
  std::vector<std::string> Entries() const;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);

// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed);
// A picture-like frame: smooth gradients with a little noise, so that every method codes
// it to well under its raw size.
std::vector<std::uint8_t> SmoothBytes(int width, int height, int bytesPerPixel, int frame,
                                      std::uint32_t seed);

// A 4:2:2 y4m stream of SmoothBytes frames, with the header decode writes, so that a round
// trip gives the same file back.
std::vector<std::uint8_t> MakeY4m(int width, int height, int frames, std::uint32_t seed = 1);

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built `vintrels` with `arguments` (each quoted for the shell), optionally feeding
// `input` to its standard input, with `environment` ("NAME=value" entries) added.
RunResult RunCli(const std::vector<std::string>& arguments, const std::string& stdinPath = "",
                 const std::vector<std::string>& environment = {});
// The same with the process's address space limited to `kilobytes` (ulimit -v).
RunResult RunCliWithAddressSpace(std::uint64_t kilobytes,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment = {});
std::string CliPath();

#if !defined(_WIN32)
// Starts the built `vintrels` with `arguments`, standard input from `stdinPath` (or
// /dev/null), waits until it has installed its handler for SIGTERM (so that the signal
// cannot come too early) and until `ready()` holds, then sends it `signal` and waits for it
// to end. `ready` is asked every few milliseconds, for at most 60 s. The exit code is 128 +
// the signal for a process the signal ended.
RunResult RunCliSignalled(const std::vector<std::string>& arguments, int signal,
                          const std::function<bool()>& ready, const std::string& stdinPath = "",
                          const std::vector<std::string>& environment = {});
#endif

#if defined(__linux__)
// The peak resident memory, in kilobytes, of one run of the built `vintrels` (from the
// kernel's account of a child process's children), or -1; `exitCode` gets the run's status.
long PeakKilobytesOfRun(const std::vector<std::string>& arguments, const std::string& stdinPath,
                        const std::vector<std::string>& environment, int& exitCode);
#endif

}  // namespace vintrels::cli::testing
