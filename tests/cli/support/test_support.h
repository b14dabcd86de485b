// Helpers shared by the tool's tests: scratch folders, whole files, generated pictures and
// running the built program.
#pragma once

#include <cstdint>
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

}  // namespace vintrels::cli::testing
