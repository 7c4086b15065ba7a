// The folder lock: a second taker is refused with a message that names
// the folder as the user knows it.
#include "facilities/folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace facilities {
namespace {

// The second copy of the program named the folder as ".", which tells the
// user nothing; it names it by its full path.
TEST(FolderLockTest, ABusyFolderIsNamedByItsFullPath) {
  const std::string dir = ::testing::TempDir() + "/lock_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir + "/sub");
  const std::string full = std::filesystem::canonical(dir).string();
  auto held = FolderLock::Take(dir);
  ASSERT_TRUE(held.ok()) << held.status().ToString();
  auto second = FolderLock::Take(dir + "/sub/../");
  EXPECT_EQ(second.status().kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(second.status().message(),
            "another copy of DISCOTEL is already working on the catalogue in " + full);
  EXPECT_EQ(FolderPath("."), std::filesystem::current_path().string());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace facilities
