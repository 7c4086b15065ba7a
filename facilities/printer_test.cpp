// The host printer destinations: print file, a named file, a command, and the
// port status test used for printer devices.
#include "facilities/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace facilities {
namespace {

class HostPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/discotel-printer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string folder_;
};

TEST_F(HostPrinterTest, WithoutASettingPrintoutsAreAppendedToThePrintFile) {
  for (int job = 0; job < 2; ++job) {
    auto printer = OpenHostPrinter(nullptr, folder_);
    EXPECT_TRUE(printer->Ready());
    ASSERT_TRUE(printer->BeginJob().ok());
    ASSERT_TRUE(printer->Write("job\r\n").ok());
    ASSERT_TRUE(printer->EndJob().ok());
  }
  EXPECT_EQ(Read(folder_ + "/DISCOTEL.PRN"), "job\r\njob\r\n");
}

TEST_F(HostPrinterTest, PrintFileIsReadyEvenWhenItCannotBeWrittenAndTheWriteFails) {
  auto printer = OpenHostPrinter(nullptr, folder_ + "/no-such-folder");
  EXPECT_TRUE(printer->Ready());
  EXPECT_FALSE(printer->Write("x").ok());
}

TEST_F(HostPrinterTest, ANamedFileIsReadyWhenItOpens) {
  const std::string path = folder_ + "/out.txt";
  auto printer = OpenHostPrinter(path.c_str(), folder_);
  EXPECT_TRUE(printer->Ready());
  ASSERT_TRUE(printer->Write("\x0c\x0d").ok());
  ASSERT_TRUE(printer->EndJob().ok());
  EXPECT_EQ(Read(path), "\x0c\x0d");

  const std::string nowhere = folder_ + "/missing/out.txt";
  auto unwritable = OpenHostPrinter(nowhere.c_str(), folder_);
  EXPECT_FALSE(unwritable->Ready());
  EXPECT_FALSE(unwritable->BeginJob().ok());
}

TEST_F(HostPrinterTest, EachJobIsPipedToTheCommand) {
  const std::string setting = "|cat >> '" + folder_ + "/piped'; echo job >> '" + folder_ + "/jobs'";
  auto printer = OpenHostPrinter(setting.c_str(), folder_);
  EXPECT_TRUE(printer->Ready());
  ASSERT_TRUE(printer->Write("one\r\n").ok());
  ASSERT_TRUE(printer->Write("more\r\n").ok());
  ASSERT_TRUE(printer->EndJob().ok());
  ASSERT_TRUE(printer->BeginJob().ok());
  ASSERT_TRUE(printer->Write("two\r\n").ok());
  ASSERT_TRUE(printer->EndJob().ok());
  EXPECT_EQ(Read(folder_ + "/piped"), "one\r\nmore\r\ntwo\r\n");
  EXPECT_EQ(Read(folder_ + "/jobs"), "job\njob\n");
}

TEST_F(HostPrinterTest, ACommandThatFailsOrStopsReadingIsAnErrorNotACrash) {
  auto failing = OpenHostPrinter("|exit 3", folder_);
  ASSERT_TRUE(failing->BeginJob().ok());
  EXPECT_FALSE(failing->EndJob().ok());

  // The command has gone before the printout is written: the write fails
  // with a broken pipe instead of ending the program.
  auto gone = OpenHostPrinter("|exec 0<&-; sleep 0", folder_);
  ASSERT_TRUE(gone->BeginJob().ok());
  usleep(200 * 1000);
  Status status;
  std::string page(1 << 16, 'x');
  for (int i = 0; i < 10 && status.ok(); ++i) status = gone->Write(page);
  EXPECT_FALSE(status.ok());
  gone->EndJob();
}

TEST_F(HostPrinterTest, ADeviceWithoutAPortStatusIsReadyWhenItOpens) {
  // /dev/null is a character device that answers no printer status.
  auto printer = OpenHostPrinter("/dev/null", folder_);
  EXPECT_TRUE(printer->Ready());
  EXPECT_TRUE(printer->Write("page\x0c\x0d").ok());
  EXPECT_TRUE(printer->EndJob().ok());
}

TEST_F(HostPrinterTest, FilesAndCommandsTakeUtf8ADeviceTakesCodePage437) {
  const std::string named = folder_ + "/out.txt";
  EXPECT_TRUE(OpenHostPrinter(nullptr, folder_)->TakesUtf8());
  EXPECT_TRUE(OpenHostPrinter(named.c_str(), folder_)->TakesUtf8());
  EXPECT_TRUE(OpenHostPrinter("|cat > /dev/null", folder_)->TakesUtf8());
  EXPECT_FALSE(OpenHostPrinter("/dev/null", folder_)->TakesUtf8());
}

TEST(PortStatus, ReadyOnlyWhenOnLineNotBusyNoErrorAndPaperIn) {
  struct Case {
    const char* what;
    int port_status;
    bool ready;
  };
  const Case cases[] = {
      {"ready: not busy, acknowledge idle, selected, no error", 0xD8, true},
      {"the low bits carry no status", 0xDF, true},
      {"busy", 0x58, false},
      {"paper out", 0xF8, false},
      {"off-line", 0xC8, false},
      {"error line active", 0xD0, false},
      {"acknowledging", 0x98, false},
      {"nothing connected", 0x00, false},
      {"all ones", 0xFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PortStatusReady(c.port_status), c.ready);
  }
}

}  // namespace
}  // namespace facilities
