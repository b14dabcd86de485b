// Files as the command-line tool uses them: inputs from a path or standard input, with 64-bit
// positions; outputs that appear under their name only once they are complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/base/status.h"

namespace vintrels::cli {

// "-" names standard input or standard output.
bool IsStandardStream(const std::string& path);

// Set by SIGINT/SIGTERM once InstallInterruptHandlers has run; long loops check it and stop
// cleanly, so the pending outputs are removed.
bool Interrupted();
// The signal that interrupted the run (SIGINT, SIGTERM, ...), 0 when none did.
int InterruptSignal();
void InstallInterruptHandlers();

// An open input. Regular files know their size and can seek; pipes cannot.
struct InputFile {
  std::FILE* handle = nullptr;
  bool owned = false;
  std::string name;        // for messages
  std::int64_t size = -1;  // -1 when unknown (pipes, standard input)

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

Status OpenInput(const std::string& path, InputFile& input);
// Reads up to `size` bytes; `got` is how many arrived (fewer only at the end of the input).
Status ReadSome(InputFile& input, std::uint8_t* data, std::size_t size, std::size_t& got);
// Reads up to `size` bytes into `data`, resized to the `got` that arrived. The buffer grows
// as the bytes arrive, unless it is that large already or the file holds them all: a header
// that promises a huge frame costs no memory until the frame is there.
Status ReadGrowing(InputFile& input, std::vector<std::uint8_t>& data, std::size_t size,
                   std::size_t& got);
// Reads exactly `size` bytes; `what` names the data in the message about a short read.
Status ReadExact(InputFile& input, std::uint8_t* data, std::size_t size, const char* what);
Status SeekInput(InputFile& input, std::uint64_t position);

// An output file written under a temporary name in its target folder and renamed at the end;
// when the process fails first, the temporary file is removed and the target is untouched.
// Standard output ("-") is written directly.
struct PendingOutput {
  std::string target;
  std::string temporary;  // empty for standard output and for a device or pipe
  std::FILE* handle = nullptr;
  bool inPlace = false;  // a device or pipe: written where it is, never renamed over
  // Writes go on after an interrupt, so that what was coded so far becomes a valid file.
  bool finishOnInterrupt = false;
  std::uint64_t position = 0;  // where the next write lands
  bool committed = false;

  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();
};

// Refuses an existing target unless `overwrite` is set, and a target that is `input`. A
// device or pipe holds no file to lose: it is written in place, without -y. A symbolic link
// is followed: the file it names is replaced and the link kept.
Status CheckOutputPath(const std::string& target, bool overwrite,
                       const std::vector<std::string>& inputs);
// An existing path that is neither a regular file nor a folder: a device, pipe or socket.
bool IsSpecialFile(const std::string& path);
// A pipe or socket: nothing can be written back into it once passed.
bool IsPipeOrSocket(const std::string& path);
Status CreatePendingOutput(const std::string& target, bool overwrite,
                           const std::vector<std::string>& inputs, PendingOutput& output);
Status WriteOutput(PendingOutput& output, const void* data, std::size_t size);
Status SeekOutput(PendingOutput& output, std::uint64_t position);
// Hands what was written so far to the system, so that it outlives the process.
Status FlushOutput(PendingOutput& output);
// Flushes, closes and renames the file to its target.
Status CommitOutput(PendingOutput& output);
// Removes the temporary file (done by the destructor too).
void AbandonOutput(PendingOutput& output);

// A folder of output files (a picture sequence), built in a temporary folder next to the
// target and moved into place file by file at the end.
struct PendingFolder {
  std::string target;     // the folder the files end up in
  std::string temporary;  // where they are written meanwhile
  std::vector<std::string> names;  // file names written so far, in order
  bool committed = false;
  bool createdTarget = false;

  PendingFolder() = default;
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;
  ~PendingFolder();
};

Status CreatePendingFolder(const std::string& target, PendingFolder& folder);
// The path that file `name` is written to until the commit.
std::string PendingFilePath(const PendingFolder& folder, const std::string& name);
// Refuses names that exist in the target unless `overwrite`; then moves every file.
Status CommitFolder(PendingFolder& folder, bool overwrite);
void AbandonFolder(PendingFolder& folder);

// Path helpers.
std::string ParentFolder(const std::string& path);  // "." when the path has none
std::string FileNamePart(const std::string& path);
bool IsFolder(const std::string& path);
bool PathExists(const std::string& path);
bool SamePath(const std::string& a, const std::string& b);

}  // namespace vintrels::cli
