// One contract for the input of an import: a file of the host and text in
// memory are read in blocks the same way, to the end and no further.
#include "facilities/input_stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace facilities {
namespace {

class InputStreamContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/discotel-input-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<InputStream> Input(const std::string& text) {
    if (GetParam() == "memory") return NewMemoryInput(text);
    const std::string path = dir_ + "/input.csv";
    std::ofstream(path, std::ios::binary) << text;
    auto file = OpenInputFile(path);
    EXPECT_TRUE(file.ok()) << file.status().ToString();
    return file.ok() ? std::move(file).value() : nullptr;
  }

  std::string dir_;
};

TEST_P(InputStreamContract, ReadsFullBlocksThenTheRestThenNothing) {
  const std::string text = "ARTIST,TITLE\nABBA,GOLD\n";  // 23 bytes
  auto in = Input(text);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->SizeHint(), text.size());
  std::string block(10, '\0');
  std::string read;
  for (size_t expected : {10, 10, 3, 0, 0}) {
    size_t got = 99;
    ASSERT_TRUE(in->Read(block, &got).ok());
    EXPECT_EQ(got, expected);
    read.append(block, 0, got);
  }
  EXPECT_EQ(read, text);
}

TEST_P(InputStreamContract, AnEmptyInputEndsAtOnce) {
  auto in = Input("");
  ASSERT_NE(in, nullptr);
  std::string block(4, '\0');
  size_t got = 99;
  ASSERT_TRUE(in->Read(block, &got).ok());
  EXPECT_EQ(got, 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputStreamContract, ::testing::Values("file", "memory"));

// The caller names the file as its user gave it: the message is the
// host's reason alone.
TEST(InputFileTest, AMissingFileGivesTheHostsReasonAlone) {
  auto file = OpenInputFile("/nonexistent-discotel-folder/cds.csv");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status().message(), "No such file or directory");
}

}  // namespace
}  // namespace facilities
