/*
 * Exercises the helpers for pending outputs, pending folders and input files on real paths inside
 * a temporary folder. An output or folder is created, filled and then committed; until the commit
 * the target stays as it was, and an object that goes out of scope uncommitted takes its temporary
 * data with it. The tests therefore use inner scopes to trigger that cleanup and list the folder
 * to see what is left. Failures come back as a Status, whose text is matched by fragment. Devices,
 * pipes and symbolic links need POSIX calls, so their test is built only off Windows.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#endif

#include "cli/files/file_io.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

TEST(PendingOutput, AppearsOnlyWhenCommitted) {
  TempDir dir;
  std::string target = dir.File("out.bin");
  {
    // This scope ends without CommitOutput, so leaving it is what abandons the output; the empty
    // listing after it depends on that.
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput(target, false, {}, output).ok());
    ASSERT_TRUE(WriteOutput(output, "abc", 3).ok());
    EXPECT_FALSE(PathExists(target));
    EXPECT_EQ(dir.Entries().size(), 1u);  // the temporary file, in the target folder
  }
  EXPECT_TRUE(dir.Entries().empty());  // abandoned: nothing left behind

  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(target, false, {}, output).ok());
  ASSERT_TRUE(WriteOutput(output, "abcdef", 6).ok());
  // The seek is to absolute offset 1, and the write after it replaces one byte without cutting the
  // rest: "abcdef" becomes "aXcdef".
  ASSERT_TRUE(SeekOutput(output, 1).ok());
  ASSERT_TRUE(WriteOutput(output, "X", 1).ok());
  ASSERT_TRUE(CommitOutput(output).ok());
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'a', 'X', 'c', 'd', 'e', 'f'}));
  // One entry means that the temporary file is gone under its own name, not just that the target
  // has appeared.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(PendingOutput, RefusesToOverwriteUnlessAskedAndNeverTheInput) {
  TempDir dir;
  std::string target = dir.File("out.bin");
  WriteFileText(target, "old");
  PendingOutput refused;
  // The third argument allows overwriting and the fourth lists the inputs. Here the file exists
  // and overwriting is off, so the refusal comes at creation, before any data is written.
  Status status = CreatePendingOutput(target, false, {}, refused);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("use -y"), std::string::npos) << status.error;

  PendingOutput same;
  // Overwriting is allowed here, so only the input list can cause the refusal. The extra "/./"
  // makes the two spellings differ, which a plain string comparison would take for different
  // files.
  status = CreatePendingOutput(dir.path + "/./out.bin", true, {target}, same);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("is the input"), std::string::npos) << status.error;

  PendingOutput folder;
  // Permission to overwrite covers files only: an existing folder is refused as a target even with
  // the flag set.
  status = CreatePendingOutput(dir.path, true, {}, folder);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("is a folder"), std::string::npos) << status.error;

  PendingOutput missing;
  // Parent folders are not created on the way; a missing one is an error at creation.
  status = CreatePendingOutput(dir.File("no/such/out.bin"), true, {}, missing);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("does not exist"), std::string::npos) << status.error;

  PendingOutput allowed;
  ASSERT_TRUE(CreatePendingOutput(target, true, {}, allowed).ok());
  ASSERT_TRUE(WriteOutput(allowed, "new", 3).ok());
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));  // untouched until the commit
  ASSERT_TRUE(CommitOutput(allowed).ok());
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'n', 'e', 'w'}));
}

#if !defined(_WIN32)
// Devices and pipes are written where they are (no -y needed, never replaced by a file);
// a link is followed and kept.
TEST(PendingOutput, WritesDevicesAndPipesInPlaceAndFollowsLinks) {
  // The device number is kept to compare after the commit. Replacing /dev/null with a regular
  // file, which a run as root could do, would change both its type and this number.
  struct stat before {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  {
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput("/dev/null", false, {}, output).ok());
    ASSERT_TRUE(WriteOutput(output, "abc", 3).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
  }
  // /dev/full exists on Linux but not on every POSIX system, hence the check. It opens normally
  // and fails writes with "no space left", which gives a write error without filling a disk.
  if (::access("/dev/full", W_OK) == 0) {
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput("/dev/full", true, {}, output).ok());
    Bytes block(1 << 16, 1);
    Status status = WriteOutput(output, block.data(), block.size());
    // The error may show in the write or, if data is buffered, only in the commit. Either is
    // accepted, but one of them must fail and its message must name the path.
    if (status.ok()) status = CommitOutput(output);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.error.find("/dev/full"), std::string::npos) << status.error;
  }
  struct stat after {};
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  if (::access("/dev/full", F_OK) == 0) {
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
  }

  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(IsPipeOrSocket(fifo));
  std::string received;
  // Opening a pipe for reading or writing normally blocks until the other end is opened too, so
  // the reader has to run on its own thread and start before the output is created.
  std::thread reader([&] {
    std::FILE* in = std::fopen(fifo.c_str(), "rb");
    if (!in) return;
    char buffer[16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) received.append(buffer, got);
    std::fclose(in);
  });
  {
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput(fifo, false, {}, output).ok());
    ASSERT_TRUE(WriteOutput(output, "frames", 6).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
  }
  // The reader leaves its loop when the writing end is closed and fread returns 0. Joining first
  // also makes it right to look at `received`, which the thread fills without a lock.
  reader.join();
  EXPECT_EQ(received, "frames");
  EXPECT_TRUE(IsPipeOrSocket(fifo));

  WriteFileText(dir.File("real.bin"), "old");
  std::filesystem::create_symlink(dir.File("real.bin"), dir.File("link.bin"));
  {
    PendingOutput output;
    // The overwrite flag is needed because the link leads to an existing file.
    ASSERT_TRUE(CreatePendingOutput(dir.File("link.bin"), true, {}, output).ok());
    ASSERT_TRUE(WriteOutput(output, "new", 3).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
  }
  // Both checks matter: renaming a temporary file over the link would store "new" but lose the
  // link and leave real.bin with "old".
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
  EXPECT_EQ(ReadFileBytes(dir.File("real.bin")), (Bytes{'n', 'e', 'w'}));
}
#endif

TEST(PendingFolder, MovesItsFilesInAtTheEndOrLeavesNothing) {
  TempDir dir;
  std::string target = dir.File("frames");
  {
    PendingFolder folder;
    ASSERT_TRUE(CreatePendingFolder(target, folder).ok());
    WriteFileText(PendingFilePath(folder, "a.png"), "a");
    // PendingFilePath only gives the path to write to; the caller records each finished file in
    // `names` itself.
    folder.names.push_back("a.png");
  }
  EXPECT_TRUE(dir.Entries().empty());

  PendingFolder folder;
  // A trailing slash is accepted and still means the folder "frames", not an unnamed entry inside
  // it.
  ASSERT_TRUE(CreatePendingFolder(target + "/", folder).ok());
  WriteFileText(PendingFilePath(folder, "a.png"), "a");
  WriteFileText(PendingFilePath(folder, "b.png"), "b");
  folder.names = {"a.png", "b.png"};
  ASSERT_TRUE(CommitFolder(folder, false).ok());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frames"});
  EXPECT_EQ(ReadFileBytes(target + "/b.png"), (Bytes{'b'}));

  // Into an existing folder: existing names need -y.
  PendingFolder again;
  // Creation succeeds although the folder exists, since which names will clash is known only once
  // they are listed. The clash on b.png is reported by the commit.
  ASSERT_TRUE(CreatePendingFolder(target, again).ok());
  WriteFileText(PendingFilePath(again, "b.png"), "B");
  again.names = {"b.png"};
  Status status = CommitFolder(again, false);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("use -y"), std::string::npos) << status.error;
  // `again` is still in scope when the folder is listed below, so it is abandoned by hand rather
  // than by its end of life. The old b.png must have survived the refused commit.
  AbandonFolder(again);
  EXPECT_EQ(ReadFileBytes(target + "/b.png"), (Bytes{'b'}));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frames"});
}

TEST(InputFile, ReadsExactlyOrSaysWhatIsMissing) {
  TempDir dir;
  WriteFileText(dir.File("in"), "12345");
  InputFile input;
  ASSERT_TRUE(OpenInput(dir.File("in"), input).ok());
  EXPECT_EQ(input.size, 5);
  std::uint8_t buffer[8];
  // Asking for 8 bytes of a 5-byte file is an error, not a short read, and the message is built
  // from the caller's description and both counts.
  Status status = ReadExact(input, buffer, 8, "the thing");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("the thing has 5 of 8 bytes"), std::string::npos) << status.error;
  InputFile missing;
  status = OpenInput(dir.File("nope"), missing);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("cannot open"), std::string::npos) << status.error;
}

}  // namespace
}  // namespace vintrels::cli
