// The AVI reader on arbitrary files: open, then read every frame it lists (up to a few).
// The reader takes a path, so each input is written to a file of this process first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"

using namespace vintrels::cli;

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path folder =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  path = (folder / ("vintrels-fuzz-" + std::to_string(::getpid()) + ".avi")).string();
  std::atexit([] { std::remove(path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  AviFile avi;
  if (!OpenAvi(path, avi).ok()) return 0;
  (void)IndexKindName(avi.indexKind);
  std::vector<std::uint8_t> frame;
  for (std::size_t i = 0; i < avi.frames.size() && i < 16; ++i) {
    if (ReadAviFrame(avi, i, frame).ok() && frame.size() != avi.frames[i].size) std::abort();
  }
  // An index past the end is refused, never read.
  if (ReadAviFrame(avi, avi.frames.size(), frame).ok()) std::abort();
  return 0;
}
