// Subfolders, hard links and file identities: the memory folder must behave
// as the real one does for what the catalogue's history relies on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "facilities/file_system.h"

namespace facilities {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each test runs once per parameter: "posix" works in a fresh directory under /tmp, "memory" in
// the in-memory file system. An expectation that holds in only one of them fails the suite.
class FolderContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "posix") {
      char pattern[] = "/tmp/discotel-folders-XXXXXX";
      // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and holds
      // the real path afterwards.
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      dir_ = pattern;
      fs_ = NewPosixFileSystem(dir_);
    } else {
      fs_ = NewMemoryFileSystem();
    }
  }
  void TearDown() override {
    // dir_ stays empty for the memory folder, which leaves nothing on disk to remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, std::string_view text) {
    auto file = fs_->Open(name, OpenMode::kCreate);
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    ASSERT_TRUE(file.value()->WriteAt(0, Bytes(text)).ok());
  }
  // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
  // the test goes on with an empty string.
  std::string Read(const std::string& name) {
    auto data = fs_->ReadAll(name);
    EXPECT_TRUE(data.ok()) << data.status().ToString();
    return data.ok() ? std::string(data->begin(), data->end()) : "";
  }
  // Sorting keeps the tests from depending on the order in which a folder lists its names.
  std::vector<std::string> Sorted(Result<std::vector<std::string>> names) {
    EXPECT_TRUE(names.ok()) << names.status().ToString();
    if (!names.ok()) return {};
    std::sort(names->begin(), names->end());
    return names.value();
  }

  std::string dir_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FolderContract, FilesInASubfolderAreListedThereOnly) {
  ASSERT_TRUE(fs_->MakeFolder("H").ok());
  EXPECT_FALSE(fs_->MakeFolder("H").ok());
  Write("H/A", "a");
  Write("TOP", "t");
  // The rename carries TOP into H under a new name. TOP is then written again with other bytes, so
  // reading "t" from H/B shows that the moved file and the new one are separate.
  ASSERT_TRUE(fs_->Rename("TOP", "H/B").ok());
  Write("TOP", "t2");
  // The top level shows H as a single name, and the names inside H come back without the "H/"
  // prefix.
  EXPECT_EQ(Sorted(fs_->List()), (std::vector<std::string>{"H", "TOP"}));
  EXPECT_EQ(Sorted(fs_->ListFolder("H")), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Read("H/B"), "t");
  EXPECT_TRUE(fs_->SyncSubfolder("H").ok());
  auto folder = fs_->Identify("H");
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->is_folder);
}

TEST_P(FolderContract, NoFileGoesUnderAMissingFolderOrAFile) {
  EXPECT_FALSE(fs_->Open("NONE/A", OpenMode::kCreate).ok());
  Write("F", "x");
  EXPECT_FALSE(fs_->Open("F/A", OpenMode::kCreate).ok());
  EXPECT_FALSE(fs_->MakeFolder("F").ok());
  EXPECT_FALSE(fs_->ListFolder("F").ok());
  EXPECT_FALSE(fs_->Rename("F", "NONE/F").ok());
  EXPECT_FALSE(fs_->Link("F", "NONE/F").ok());
  // None of the refused calls may have moved, truncated or replaced F on the way to failing.
  EXPECT_EQ(Read("F"), "x");
}

TEST_P(FolderContract, ALinkSharesTheBytesAndOutlivesTheRename) {
  ASSERT_TRUE(fs_->MakeFolder("H").ok());
  Write("CD.CMP", "old");
  auto before = fs_->Identify("CD.CMP");
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before->is_folder);
  EXPECT_EQ(before->size, 3u);
  ASSERT_TRUE(fs_->Link("CD.CMP", "H/G").ok());
  EXPECT_FALSE(fs_->Link("CD.CMP", "H/G").ok()) << "a link never replaces a file";
  auto linked = fs_->Identify("H/G");
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked.value(), before.value());

  // The new bytes go to a file of their own, which then takes the name CD.CMP. The old file loses
  // that name but lives on under H/G, with its bytes and inode unchanged.
  Write("NEW", "newer");
  ASSERT_TRUE(fs_->Rename("NEW", "CD.CMP").ok());
  EXPECT_EQ(Read("H/G"), "old");
  auto now = fs_->Identify("CD.CMP");
  ASSERT_TRUE(now.ok());
  EXPECT_NE(now->inode, before->inode);
  EXPECT_EQ(fs_->Identify("H/G")->inode, before->inode);
}

TEST_P(FolderContract, AWriteInPlaceKeepsTheInodeAndChangesTheTime) {
  Write("A", "abc");
  auto before = fs_->Identify("A");
  ASSERT_TRUE(before.ok());
  // A real clock may not have moved on between two writes.
  if (GetParam() == "posix") ::usleep(20000);
  auto file = fs_->Open("A", OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file.value()->WriteAt(1, Bytes("X")).ok());
  // The file is closed before its identity is read again.
  file.value().reset();
  auto after = fs_->Identify("A");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->inode, before->inode);
  // Writing "X" at offset 1 turns "abc" into "aXc": still 3 bytes, so only the modification time
  // can tell the two states apart.
  EXPECT_EQ(after->size, before->size);
  EXPECT_NE(after->modified_ns, before->modified_ns);
  EXPECT_FALSE(fs_->Identify("MISSING").ok());
}

INSTANTIATE_TEST_SUITE_P(Both, FolderContract, ::testing::Values("posix", "memory"));

}  // namespace
}  // namespace facilities
