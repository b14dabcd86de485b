#include "cli/files/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vintrels::cli {
namespace fs = std::filesystem;

namespace {

// Holds the last signal caught, or 0. A signal handler may do very little, and storing to this
// type is among the things the language allows it.
volatile std::sig_atomic_t interruptSignal = 0;
// Together with the process id this keeps the temporary names of one run apart, even when several
// threads ask for one.
std::atomic<unsigned> temporaryCounter{0};

// Has C linkage because the system's signal functions call it.
extern "C" void OnInterrupt(int signal) { interruptSignal = signal; }

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Takes the error as a value so that callers can save `errno` before a cleanup call changes it.
// The text is copied out of the buffer that the C library may reuse.
std::string SystemError(int error) { return std::strerror(error); }

// Windows opens the standard streams in text mode, which rewrites line ends and would corrupt
// binary data. Elsewhere there is no such mode.
void SetBinary(std::FILE* handle) {
#if defined(_WIN32)
  _setmode(_fileno(handle), _O_BINARY);
#else
  (void)handle;
#endif
}

// Plain fseek takes a long, which has 32 bits on Windows and could not reach past 2 GiB.
bool Seek64(std::FILE* handle, std::uint64_t position) {
#if defined(_WIN32)
  return _fseeki64(handle, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(handle, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// Opens a new file that must not exist yet, so two runs never share a temporary name.
std::FILE* CreateExclusive(const std::string& path) {
#if defined(_WIN32)
  // _O_EXCL makes the call fail with EEXIST when the name is taken, which the retry loop in
  // CreatePendingOutput looks for.
  int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
  if (fd < 0) return nullptr;
  std::FILE* handle = _fdopen(fd, "wb");
  if (!handle) _close(fd);
  return handle;
#else
  // The descriptor is opened for reading and writing to match the "w+b" given to fdopen. The
  // process's umask narrows the 0666.
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
  if (fd < 0) return nullptr;
  std::FILE* handle = fdopen(fd, "w+b");
  if (!handle) close(fd);
  return handle;
#endif
}

// Gives a hidden name in the same folder as `target`: "out/a.avi" in process 4242 becomes
// "out/.a.avi.vintrels-4242-0.tmp" on the first call and ends in "-1.tmp" on the next.
std::string TemporaryName(const std::string& target) {
  std::string parent = ParentFolder(target);
  std::string name = FileNamePart(target);
  // A path such as "out/" has no file name part, and "." and ".." name folders, so a fixed word
  // stands in.
  if (name.empty() || name == "." || name == "..") name = "output";
  unsigned serial = temporaryCounter.fetch_add(1);
  return (fs::path(parent) / Format(".%s.vintrels-%d-%u.tmp", name.c_str(), ProcessId(), serial))
      .string();
}

// Large buffers: outputs are written in frame-sized pieces.
constexpr std::size_t kStreamBuffer = 1 << 20;

}  // namespace

bool IsStandardStream(const std::string& path) { return path == "-"; }

bool Interrupted() { return interruptSignal != 0; }

// The number of the signal that arrived, or 0 when none has.
int InterruptSignal() { return static_cast<int>(interruptSignal); }

void InstallInterruptHandlers() {
#if defined(_WIN32)
  // The Windows runtime puts the default action back when it delivers a signal, so here too a
  // second one ends the program.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  // No restart: a read blocked on a pipe returns so the loop can see the flag. A second
  // signal takes the default action.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal is treated like an interrupt, so that temporary files are removed in this
  // case as well.
  sigaction(SIGHUP, &action, nullptr);
  // A closed output pipe then shows as a write error: to a file it is reported like any
  // other; on standard output it means the reader has all it wanted (see EndIfReaderLeft).
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

namespace {

// Opening a named pipe waits for a program to open it for writing, which may never come:
// the user is told when nothing is there to read at once.
Status OpenNamedPipe(const std::string& path, InputFile& input) {
#if defined(_WIN32)
  input.handle = std::fopen(path.c_str(), "rb");
  return Status::Ok();
#else
  // Opened without waiting, the pipe shows within a moment whether a writer sends data (a
  // writer that was waiting for a reader goes on now).
  const int probe = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (probe < 0) return Failf("cannot open %s: %s", path.c_str(), SystemError(errno).c_str());
  struct pollfd ready = {probe, POLLIN, 0};
  if (poll(&ready, 1, 200) <= 0) {
    std::fprintf(stderr,
                 "vintrels: waiting for %s: no program has written to this named pipe yet\n",
                 path.c_str());
  }
  // A read end opened without waiting reads nothing while no writer is there: this open
  // waits for one (a signal ends the wait).
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY);
  } while (fd < 0 && errno == EINTR && !Interrupted());
  const int error = errno;
  close(probe);
  if (fd < 0) {
    if (Interrupted()) return InterruptedStatus();
    return Failf("cannot open %s: %s", path.c_str(), SystemError(error).c_str());
  }
  input.handle = fdopen(fd, "rb");
  if (!input.handle) close(fd);
  return Status::Ok();
#endif
}

}  // namespace

InputFile::~InputFile() {
  // Standard input is not owned and stays open.
  if (handle && owned) std::fclose(handle);
}

// `size` is known only for regular files; standard input is given -1 even when it is redirected
// from a file, and so is read as a stream of unknown length.
Status OpenInput(const std::string& path, InputFile& input) {
  input.name = IsStandardStream(path) ? "standard input" : path;
  if (IsStandardStream(path)) {
    input.handle = stdin;
    input.owned = false;
    SetBinary(stdin);
    input.size = -1;
    return Status::Ok();
  }
  std::error_code ec;
  // Checked beforehand because some systems let fopen open a folder and fail only at the first
  // read.
  if (fs::is_directory(path, ec)) return Failf("%s is a folder, not a file", path.c_str());
  if (fs::is_fifo(fs::status(path, ec))) {
    VINTRELS_TRY(OpenNamedPipe(path, input));
  } else {
    input.handle = std::fopen(path.c_str(), "rb");
  }
  if (!input.handle) return Failf("cannot open %s: %s", path.c_str(), SystemError(errno).c_str());
  input.owned = true;
  // Has to come before the first read from the stream.
  std::setvbuf(input.handle, nullptr, _IOFBF, kStreamBuffer);
  if (fs::is_regular_file(path, ec)) {
    std::uintmax_t size = fs::file_size(path, ec);
    if (!ec) input.size = static_cast<std::int64_t>(size);
  }
  return Status::Ok();
}

Status ReadSome(InputFile& input, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    // Checked before each read too: a signal that came just before it would not end a read
    // that waits on a pipe.
    if (Interrupted()) return InterruptedStatus();
    std::size_t n = std::fread(data + got, 1, size - got, input.handle);
    got += n;
    if (n == 0) {
      if (Interrupted()) return InterruptedStatus();
      if (std::ferror(input.handle)) {
        if (errno == EINTR && !Interrupted()) {
          std::clearerr(input.handle);
          continue;
        }
        return Failf("cannot read %s: %s", input.name.c_str(), SystemError(errno).c_str());
      }
      break;  // end of input
    }
  }
  return Status::Ok();
}

namespace {

// The bytes of a file from the read position on; -1 when unknown (a pipe).
std::int64_t BytesLeft(InputFile& input) {
  if (input.size < 0) return -1;
#if defined(_WIN32)
  const std::int64_t at = _ftelli64(input.handle);
#else
  const std::int64_t at = static_cast<std::int64_t>(ftello(input.handle));
#endif
  // A position beyond the recorded size means that the file has changed since it was opened, so
  // what is left counts as unknown.
  return at < 0 || at > input.size ? -1 : input.size - at;
}

}  // namespace

// Reads up to `size` bytes without trusting that number for the allocation, since it may come from
// a damaged header. When the file is known to hold that much, or the buffer already has the room,
// it reads in one piece; otherwise the buffer grows only as data arrives. A 5 MiB read from a pipe
// goes to 1, 2, 4 and then 5 MiB.
Status ReadGrowing(InputFile& input, std::vector<std::uint8_t>& data, std::size_t size,
                   std::size_t& got) {
  got = 0;
  constexpr std::size_t kFirstPiece = std::size_t{1} << 20;
  const std::int64_t left = BytesLeft(input);
  std::size_t piece = size;
  if (data.capacity() < size && (left < 0 || static_cast<std::uint64_t>(left) < size)) {
    piece = std::min(size, kFirstPiece);
  }
  while (got < size) {
    const std::size_t target = got + std::min(piece, size - got);
    if (data.capacity() < target) data.reserve(target);  // exactly: no growth past `size`
    data.resize(target);
    std::size_t n = 0;
    const Status status = ReadSome(input, data.data() + got, target - got, n);
    got += n;
    if (!status.ok()) {
      // On an error as at the end, `data` holds exactly the bytes that were read and no filler.
      data.resize(got);
      return status;
    }
    // Running out of input is not an error here; the caller has to compare `got` with `size`.
    if (got < target) break;  // the end of the input
    piece = got;              // doubling: a pipe's frame is copied about once
  }
  data.resize(got);
  return Status::Ok();
}

// For parts that must be complete: a short read is an error, and `what` names the part in the
// message.
Status ReadExact(InputFile& input, std::uint8_t* data, std::size_t size, const char* what) {
  std::size_t got = 0;
  VINTRELS_TRY(ReadSome(input, data, size, got));
  if (got != size) {
    return Failf("%s is truncated: %s has %zu of %zu bytes", input.name.c_str(), what, got, size);
  }
  return Status::Ok();
}

// Fails on pipes, which cannot seek, so it suits only inputs that are real files.
Status SeekInput(InputFile& input, std::uint64_t position) {
  if (!Seek64(input.handle, position)) {
    return Failf("cannot seek in %s: %s", input.name.c_str(), SystemError(errno).c_str());
  }
  return Status::Ok();
}

// Does nothing after a successful CommitOutput, which leaves neither a handle nor a temporary
// name.
PendingOutput::~PendingOutput() { AbandonOutput(*this); }

namespace {

// The path a chain of symbolic links ends at, whether or not a file is there.
Status FollowLinks(const std::string& link, std::string& resolved) {
  fs::path at = link;
  std::error_code ec;
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(at, ec))) {
      resolved = at.string();
      return Status::Ok();
    }
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return Failf("cannot follow the link %s: %s", link.c_str(), ec.message().c_str());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return Failf("cannot follow the link %s: too many links", link.c_str());
}

}  // namespace

Status CheckOutputPath(const std::string& target, bool overwrite,
                       const std::vector<std::string>& inputs) {
  if (IsStandardStream(target)) return Status::Ok();
  for (const std::string& input : inputs) {
    if (!IsStandardStream(input) && SamePath(input, target)) {
      return Failf("the output %s is the input; the input is never overwritten", target.c_str());
    }
  }
  if (IsFolder(target)) return Failf("the output %s is a folder", target.c_str());
  if (IsSpecialFile(target)) return Status::Ok();
  // A link is followed: what it names is the output, there or not.
  std::string named = target;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) VINTRELS_TRY(FollowLinks(target, named));
  if (PathExists(named) && !overwrite) {
    return Failf("%s exists; use -y to overwrite it", target.c_str());
  }
  std::string parent = ParentFolder(named);
  if (!IsFolder(parent)) return Failf("the folder %s does not exist", parent.c_str());
  return Status::Ok();
}

Status CreatePendingOutput(const std::string& target, bool overwrite,
                           const std::vector<std::string>& inputs, PendingOutput& output) {
  VINTRELS_TRY(CheckOutputPath(target, overwrite, inputs));
  output.target = target;
  output.position = 0;
  if (IsStandardStream(target)) {
    output.handle = stdout;
    SetBinary(stdout);
    return Status::Ok();
  }
  if (IsSpecialFile(target)) {
    output.handle = std::fopen(target.c_str(), "wb");
    if (!output.handle) return Failf("cannot open %s: %s", target.c_str(), SystemError(errno).c_str());
    output.inPlace = true;
    return Status::Ok();
  }
  std::error_code linkError;
  if (fs::is_symlink(fs::symlink_status(target, linkError))) {
    // Renaming over the link would replace it with a plain file: write what it names instead
    // (also when that does not exist yet).
    std::string resolved;
    VINTRELS_TRY(FollowLinks(target, resolved));
    output.target = resolved;
  }
  for (int attempt = 0; attempt < 100 && !output.handle; ++attempt) {
    output.temporary = TemporaryName(output.target);
    output.handle = CreateExclusive(output.temporary);
    if (!output.handle && errno != EEXIST) break;
  }
  if (!output.handle) {
    std::string error = SystemError(errno);
    output.temporary.clear();
    return Failf("cannot create a file in %s: %s", ParentFolder(target).c_str(), error.c_str());
  }
  std::setvbuf(output.handle, nullptr, _IOFBF, kStreamBuffer);
  return Status::Ok();
}

namespace {

// `decode x.avi - | head`: the reader closing standard output is not an error to report.
// The program ends quietly with the status a shell expects of a broken pipe (128 + SIGPIPE);
// nothing is left behind, since standard output has no temporary file.
void EndIfReaderLeft(const PendingOutput& output, int error) {
#if defined(EPIPE)
  // Only standard output has neither a temporary nor `inPlace`. std::_Exit skips destructors and
  // stream flushing, which would only fail on the closed pipe again; the status is 141.
  if (error == EPIPE && output.temporary.empty() && !output.inPlace) std::_Exit(128 + 13);
#else
  (void)output;
  (void)error;
#endif
}

const char* OutputName(const PendingOutput& output) {
  return output.temporary.empty() && !output.inPlace ? "standard output" : output.target.c_str();
}

}  // namespace

Status WriteOutput(PendingOutput& output, const void* data, std::size_t size) {
  if (Interrupted() && !output.finishOnInterrupt) return InterruptedStatus();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t written = 0;
  while (written < size) {
    written += std::fwrite(bytes + written, 1, size - written, output.handle);
    if (written == size) break;
    // A signal that came while a pipe was full: the frame is finished all the same, so that
    // what the reader gets ends with a whole frame.
    if (errno == EINTR) {
      std::clearerr(output.handle);
      continue;
    }
    EndIfReaderLeft(output, errno);
    return Failf("cannot write %s: %s", OutputName(output), SystemError(errno).c_str());
  }
  output.position += size;
  return Status::Ok();
}

Status SeekOutput(PendingOutput& output, std::uint64_t position) {
  if (!Seek64(output.handle, position)) {
    return Failf("cannot seek in %s: %s", output.target.c_str(), SystemError(errno).c_str());
  }
  output.position = position;
  return Status::Ok();
}

#if !defined(_WIN32)
namespace {

// -y over an existing file keeps the file: its mode and owner go to the new one, and a file
// with other names (hard links) gets the new bytes in place, so that every name shows them.
Status KeepReplacedFile(PendingOutput& output, bool& replacedInPlace) {
  replacedInPlace = false;
  struct stat old;
  if (stat(output.target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return Status::Ok();
  if (old.st_nlink <= 1) {
    // The owner only where the user may give it (root, or a group of the user's).
    if (chown(output.temporary.c_str(), old.st_uid, old.st_gid) != 0) {
      static_cast<void>(chown(output.temporary.c_str(), static_cast<uid_t>(-1), old.st_gid));
    }
    static_cast<void>(chmod(output.temporary.c_str(), old.st_mode & 07777));
    return Status::Ok();
  }
  std::FILE* from = std::fopen(output.temporary.c_str(), "rb");
  std::FILE* to = from ? std::fopen(output.target.c_str(), "r+b") : nullptr;
  bool ok = from && to;
  if (ok) ok = ftruncate(fileno(to), 0) == 0;
  std::vector<char> buffer(ok ? kStreamBuffer : 0);
  while (ok) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
    if (n == 0) break;
    ok = std::fwrite(buffer.data(), 1, n, to) == n;
  }
  const int error = errno;
  if (from) std::fclose(from);
  if (to && std::fclose(to) != 0) ok = false;
  if (!ok) {
    return Failf("cannot write %s: %s", output.target.c_str(), SystemError(error).c_str());
  }
  std::error_code ec;
  fs::remove(output.temporary, ec);
  output.temporary.clear();
  replacedInPlace = true;
  return Status::Ok();
}

}  // namespace
#endif

Status FlushOutput(PendingOutput& output) {
  int flushed;
  do {
    flushed = std::fflush(output.handle);
    if (flushed != 0 && errno == EINTR) std::clearerr(output.handle);
  } while (flushed != 0 && errno == EINTR);
  if (flushed != 0) {
    EndIfReaderLeft(output, errno);
    return Failf("cannot write %s: %s", OutputName(output), SystemError(errno).c_str());
  }
  return Status::Ok();
}

Status CommitOutput(PendingOutput& output) {
  if (!output.handle) return Fail("no output to finish");
  const char* name = OutputName(output);
  int flushed;
  do {
    flushed = std::fflush(output.handle);
    if (flushed != 0 && errno == EINTR) std::clearerr(output.handle);
  } while (flushed != 0 && errno == EINTR);
  if (flushed != 0) {
    EndIfReaderLeft(output, errno);
    return Failf("cannot write %s: %s", name, SystemError(errno).c_str());
  }
  if (output.inPlace) {
    const int closed = std::fclose(output.handle);
    output.handle = nullptr;
    if (closed != 0) return Failf("cannot write %s: %s", name, SystemError(errno).c_str());
    output.committed = true;
    return Status::Ok();
  }
  if (output.temporary.empty()) {
    output.handle = nullptr;
    output.committed = true;
    return Status::Ok();
  }
  int closed = std::fclose(output.handle);
  output.handle = nullptr;
  if (closed != 0) return Failf("cannot write %s: %s", name, SystemError(errno).c_str());
  std::error_code ec;
#if defined(_WIN32)
  // Renaming onto an existing file fails here; the overwrite was allowed by the caller.
  if (fs::exists(output.target, ec)) fs::remove(output.target, ec);
#else
  bool replacedInPlace = false;
  VINTRELS_TRY(KeepReplacedFile(output, replacedInPlace));
  if (replacedInPlace) {
    output.committed = true;
    return Status::Ok();
  }
#endif
  fs::rename(output.temporary, output.target, ec);
  if (ec) return Failf("cannot create %s: %s", output.target.c_str(), ec.message().c_str());
  output.temporary.clear();
  output.committed = true;
  return Status::Ok();
}

// Discards an output that was not committed. A special file is closed but not removed, and
// standard output is only flushed. Calling it again has no effect.
void AbandonOutput(PendingOutput& output) {
  if (output.handle && (output.inPlace || !output.temporary.empty())) {
    // The file is closed before its removal, since Windows does not delete a file opened this way.
    std::fclose(output.handle);
  } else if (output.handle) {
    std::fflush(output.handle);
  }
  output.handle = nullptr;
  if (!output.temporary.empty()) {
    std::error_code ec;
    fs::remove(output.temporary, ec);
    output.temporary.clear();
  }
}

PendingFolder::~PendingFolder() { AbandonFolder(*this); }

Status CreatePendingFolder(const std::string& target, PendingFolder& folder) {
  std::string trimmed = target;
  // With "out/" the parent would come out as "out" itself and the name as empty. The size test
  // keeps the root "/" as it is.
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.pop_back();
  }
  folder.target = trimmed;
  std::string parent = ParentFolder(trimmed);
  if (PathExists(trimmed) && !IsFolder(trimmed)) {
    return Failf("%s exists and is not a folder", trimmed.c_str());
  }
  if (!IsFolder(parent)) return Failf("the folder %s does not exist", parent.c_str());
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryName(trimmed);
    // create_directory returns false without an error when the folder exists already, so the next
    // round tries another name.
    if (fs::create_directory(candidate, ec) && !ec) {
      folder.temporary = candidate;
      return Status::Ok();
    }
  }
  return Failf("cannot create a folder in %s: %s", parent.c_str(), ec.message().c_str());
}

// Where a file of the folder is to be written. CommitFolder moves it only if its name is listed in
// `folder.names`.
std::string PendingFilePath(const PendingFolder& folder, const std::string& name) {
  return (fs::path(folder.temporary) / name).string();
}

Status CommitFolder(PendingFolder& folder, bool overwrite) {
  std::error_code ec;
  if (!IsFolder(folder.target)) {
    if (!fs::create_directory(folder.target, ec) || ec) {
      return Failf("cannot create the folder %s: %s", folder.target.c_str(), ec.message().c_str());
    }
    // Remembered so that AbandonFolder can take the new folder away again if the commit stops
    // further down.
    folder.createdTarget = true;
  }
  // All names are checked before the first file moves, so a name that is already taken leaves the
  // target folder's files as they were.
  if (!overwrite) {
    for (const std::string& name : folder.names) {
      fs::path path = fs::path(folder.target) / name;
      if (PathExists(path.string())) {
        return Failf("%s exists; use -y to overwrite it", path.string().c_str());
      }
    }
  }
  for (const std::string& name : folder.names) {
    fs::path to = fs::path(folder.target) / name;
#if defined(_WIN32)
    if (fs::exists(to, ec)) fs::remove(to, ec);
#endif
    fs::rename(fs::path(folder.temporary) / name, to, ec);
    if (ec) return Failf("cannot create %s: %s", to.string().c_str(), ec.message().c_str());
  }
  fs::remove(folder.temporary, ec);
  folder.temporary.clear();
  folder.committed = true;
  return Status::Ok();
}

void AbandonFolder(PendingFolder& folder) {
  if (folder.temporary.empty()) return;
  std::error_code ec;
  fs::remove_all(folder.temporary, ec);
  folder.temporary.clear();
  // fs::remove deletes a folder only when it is empty, so files already moved into the target
  // stay.
  if (folder.createdTarget && !folder.committed) fs::remove(folder.target, ec);
}

// A bare "a.avi" has no parent part and gives ".", so callers can test and use the result as a
// folder.
std::string ParentFolder(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string FileNamePart(const std::string& path) { return fs::path(path).filename().string(); }

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The first test looks at the path itself, so a link that points nowhere counts as existing too.
bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) || fs::exists(path, ec);
}

// True for devices, pipes, sockets and the like, also when reached through a link. A missing path
// or a failed query gives false, and the path is then handled as an ordinary file.
bool IsSpecialFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

bool IsPipeOrSocket(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && (fs::is_fifo(status) || fs::is_socket(status));
}

// Compares the files, not the text, so "a.avi", "./a.avi" and a link to it are the same. When
// either does not exist there is nothing to compare and the answer is false.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (!fs::exists(a, ec) || !fs::exists(b, ec)) return false;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace vintrels::cli
