// One contract, two folders: the memory folder must behave as the real one
// does for everything the store and the archive rely on.
#include "facilities/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace facilities {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Runs each test on three folders: a real directory, the memory folder and a scratch folder. Where
// they are allowed to differ, as with mapped views, the test itself asks for the parameter.
class FileSystemContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "posix") {
      char pattern[] = "/tmp/discotel-fs-XXXXXX";
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      dir_ = pattern;
      fs_ = NewPosixFileSystem(dir_);
    } else if (GetParam() == "scratch") {
      // dir_ is not set here, because the scratch folder is removed when fs_ is destroyed and
      // TearDown has nothing left to do for it.
      auto scratch = NewScratchFileSystem();
      ASSERT_TRUE(scratch.ok()) << scratch.status().ToString();
      fs_ = std::move(scratch).value();
    } else {
      fs_ = NewMemoryFileSystem();
    }
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, std::string_view text) {
    // A failed ASSERT in this helper ends the helper and not the calling test, so the test may go
    // on without the file.
    ASSERT_TRUE(fs_->WriteAllAtomically(name, Bytes(text)).ok());
  }
  std::string Read(const std::string& name) {
    auto data = fs_->ReadAll(name);
    EXPECT_TRUE(data.ok()) << data.status().ToString();
    return data.ok() ? std::string(data->begin(), data->end()) : "";
  }

  std::string dir_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FileSystemContract, MissingFileIsNotFound) {
  auto file = fs_->Open("CD.DBF", OpenMode::kRead);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status().kind(), Status::Kind::kNotFound);
  EXPECT_FALSE(fs_->Exists("CD.DBF"));
}

TEST_P(FileSystemContract, ReadsAreShortOnlyAtTheEnd) {
  Write("A", "hello");
  auto file = fs_->Open("A", OpenMode::kRead);
  ASSERT_TRUE(file.ok());
  uint8_t buf[8];
  // A value no read here can give, so the check shows that ReadAt really sets the count.
  size_t got = 99;
  // From offset 3 of the 5 bytes only "lo" is left, so a buffer of 8 gets 2 bytes and the call
  // still succeeds.
  ASSERT_TRUE(file.value()->ReadAt(3, buf, &got).ok());
  EXPECT_EQ(got, 2u);
  // An offset past the end is not an error either: the read succeeds with 0 bytes.
  ASSERT_TRUE(file.value()->ReadAt(10, buf, &got).ok());
  EXPECT_EQ(got, 0u);
}

TEST_P(FileSystemContract, AMappedViewFollowsWritesOrThereIsNone) {
  Write("A", "hello world");
  auto file = fs_->Open("A", OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  const uint8_t* view = file.value()->MapRead(11);
  if (GetParam() == "memory") {
    EXPECT_EQ(view, nullptr);  // readers fall back to ReadAt
    return;
  }
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 11), "hello world");
  // "there" covers the five bytes of "world" at offset 6. The view is not mapped again, so the old
  // pointer itself has to show the change.
  ASSERT_TRUE(file.value()->WriteAt(6, Bytes("there")).ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 11), "hello there");
  // A new view covers what the file has grown by.
  ASSERT_TRUE(file.value()->WriteAt(11, Bytes("!")).ok());
  // The first view was asked for 11 bytes, and the file now has 12. The pointer is replaced by the
  // new one, and the old view is not read after this.
  view = file.value()->MapRead(12);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 12), "hello there!");
  // A length of zero gives no view, even where mapping is supported.
  EXPECT_EQ(file.value()->MapRead(0), nullptr);
}

TEST_P(FileSystemContract, RenameReplacesTheTarget) {
  Write("OLD", "old");
  Write("NEW", "new");
  ASSERT_TRUE(fs_->Rename("NEW", "OLD").ok());
  EXPECT_EQ(Read("OLD"), "new");
  EXPECT_FALSE(fs_->Exists("NEW"));
}

TEST_P(FileSystemContract, ResolveIgnoresLetterCaseAndCreatesInUpperCase) {
  Write("cd.dbf", "x");
  // An existing file is found in any letter case and comes back as it is spelled on disk. When
  // nothing matches, as for temp.ntx, the answer is the upper-case name to create.
  EXPECT_EQ(fs_->Resolve("CD.DBF"), "cd.dbf");
  EXPECT_EQ(fs_->Resolve("Cd.Dbf"), "cd.dbf");
  EXPECT_EQ(fs_->Resolve("temp.ntx"), "TEMP.NTX");
  EXPECT_TRUE(fs_->ExistsAnyCase("CD.dbf"));
}

TEST_P(FileSystemContract, UncommittedAtomicFileLeavesTargetAndNoTemporary) {
  Write("CD.CMP", "archive");
  {
    // The inner block destroys the AtomicFile without a Commit, which has to drop the half-written
    // data.
    auto out = AtomicFile::Create(*fs_, "CD.CMP");
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.value()->Append(Bytes("half")).ok());
  }
  EXPECT_EQ(Read("CD.CMP"), "archive");
  auto names = fs_->List();
  ASSERT_TRUE(names.ok());
  // CD.CMP is the one name left; a forgotten temporary file would make it two.
  EXPECT_EQ(names->size(), 1u);
}

TEST_P(FileSystemContract, CommittedAtomicFileReplacesTarget) {
  Write("CD.CMP", "archive");
  auto out = AtomicFile::Create(*fs_, "CD.CMP");
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out.value()->Append(Bytes("new ")).ok());
  // Appends add up in order, and the target gets the joined bytes at Commit.
  ASSERT_TRUE(out.value()->Append(Bytes("archive")).ok());
  ASSERT_TRUE(out.value()->Commit().ok());
  EXPECT_EQ(Read("CD.CMP"), "new archive");
}

INSTANTIATE_TEST_SUITE_P(Folders, FileSystemContract, ::testing::Values("posix", "memory", "scratch"));

// A scratch folder is made in $TMPDIR and goes with the object, its files
// with it; one that cannot be made there says where it was looked for.
TEST(ScratchFileSystem, IsMadeInTheTemporaryFolderAndGoesWithItsFiles) {
  char pattern[] = "/tmp/discotel-tmpdir-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const char* had = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned. After
  // this, the pointer is only compared with null.
  const std::string before = had != nullptr ? had : "";
  ::setenv("TMPDIR", pattern, 1);
  {
    auto scratch = NewScratchFileSystem();
    ASSERT_TRUE(scratch.ok()) << scratch.status().ToString();
    ASSERT_TRUE((*scratch)->WriteAllAtomically("CD.DBF", Bytes("table")).ok());
    // The default-made second iterator marks the end, so the vector holds each entry of the
    // folder. There must be one: the scratch folder itself, with CD.DBF inside it.
    std::vector<std::filesystem::path> made(std::filesystem::directory_iterator(pattern), {});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(made[0] / "CD.DBF"));
  }
  // The scratch object ended with the block above, and its folder must have gone with it.
  EXPECT_TRUE(std::filesystem::is_empty(pattern));
  ::setenv("TMPDIR", (std::string(pattern) + "/missing").c_str(), 1);
  auto refused = NewScratchFileSystem();
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find(std::string(pattern) + "/missing"), std::string::npos)
      << refused.status().message();
  // An unset TMPDIR is put back as unset and not as an empty value, so later tests see the
  // environment they would have seen without this one.
  if (had != nullptr) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::filesystem::remove_all(pattern);
}

TEST(PosixFileSystem, ReadOnlyFolderRefusesCreation) {
  char pattern[] = "/tmp/discotel-ro-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // The mode leaves read and search rights to the owner and to others, but write to nobody. Others
  // need theirs because the child below is no longer the owner of the folder.
  std::filesystem::permissions(pattern,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // Root may write into any folder, so the attempt is made as another user.
  auto attempt = [&pattern] {
    // The refusal has to be an IoError; a file reported as not found would not count.
    auto fs = NewPosixFileSystem(pattern);
    auto file = fs->Open("CD.CMP", OpenMode::kCreate);
    return !file.ok() && file.status().kind() == Status::Kind::kIoError;
  };
  bool refused;
  if (::geteuid() == 0) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is changed first, since a process that has given up root may no longer change
      // it. Exit code 2 keeps a failed switch apart from 0 (refused) and 1 (not refused). _exit
      // ends the child without running the exit handlers it inherited from the test program.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become an ordinary user";
    refused = WEXITSTATUS(status) == 0;
  } else {
    refused = attempt();
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(std::filesystem::exists(std::string(pattern) + "/CD.CMP"));
  // Deleting entries inside a folder needs write permission on it, so the owner's rights come back
  // before the cleanup.
  std::filesystem::permissions(pattern, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace facilities
