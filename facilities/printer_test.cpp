// The host printer destinations: print file, a named file, a command, and the
// port status test used for printer devices.
#include "facilities/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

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
  ASSERT_TRUE(printer->Write("sheet\r\n\x0c\x0d").ok());
  ASSERT_TRUE(printer->EndJob().ok());
  EXPECT_EQ(Read(path), "sheet\r\n\x0c");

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
  // The job ends (the command is reaped) whatever it answers: the write's
  // failure above is the one under test.
  gone->EndJob().IgnoreError();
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

// A printer that took nothing held the program for good: a FIFO read by no
// one stopped the open, a full FIFO or a command that never read stopped
// the write, and a command that never ended stopped the end of the job;
// neither keys nor SIGTERM got through.
class StalledPrinterTest : public HostPrinterTest {
 protected:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLimit{300};

  static PrinterWaits Waits() {
    PrinterWaits waits;
    waits.stall_limit = kLimit;
    return waits;
  }

  // A page more than any pipe holds.
  static std::string Pages() { return std::string(1 << 20, 'x'); }
  double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  // The process id a command wrote into `name`.
  pid_t PidIn(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
      std::string text = Read(folder_ + "/" + name);
      if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
      usleep(10 * 1000);
    }
    ADD_FAILURE() << "no process id in " << name;
    return -1;
  }
  // Whether process `pid` has ended: reaped, or a zombie that only its
  // new parent can reap (a command's own children).
  bool Gone(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
      size_t close = stat.rfind(')');
      if (close != std::string::npos && stat.compare(close, 4, ") Z ") == 0) return true;
      usleep(10 * 1000);
    }
    return false;
  }
  std::string MakeFifo() {
    const std::string path = folder_ + "/fifo";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
};

TEST_F(StalledPrinterTest, AFifoThatNoOneReadsIsNotReadyAndMadeNoFile) {
  const std::string fifo = MakeFifo();
  auto printer = OpenHostPrinter(fifo.c_str(), folder_, Waits());
  const auto start = Clock::now();
  EXPECT_FALSE(printer->Ready());
  Status begun = printer->BeginJob();
  EXPECT_LT(SecondsSince(start), 0.1);
  EXPECT_NE(begun.message().find("no program is reading it"), std::string::npos) << begun.message();
  // Not ready for the moment, not for good: nothing to say after the run.
  EXPECT_EQ(printer->Unusable(), "");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(StalledPrinterTest, TheReaderAFifoHasWhenReadyGetsTheJob) {
  const std::string fifo = MakeFifo();
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto printer = OpenHostPrinter(fifo.c_str(), folder_, Waits());
  EXPECT_TRUE(printer->Ready());
  ASSERT_TRUE(printer->Write("sheet\x0c\x0d").ok());
  ASSERT_TRUE(printer->EndJob().ok());
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 6);
  EXPECT_STREQ(got, "sheet\x0c");
  // The end of the job is the end of the output for the reader.
  EXPECT_EQ(read(reader, got, sizeof got), 0);
  close(reader);
}

TEST_F(StalledPrinterTest, AJobThePrinterTakesNothingOfFailsAfterTheStallLimit) {
  const std::string fifo = MakeFifo();
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // open, never read
  ASSERT_GE(reader, 0);
  struct Case {
    std::string setting;
    const char* pid_file;  // where the command says who it is
  };
  const Case cases[] = {
      {fifo, nullptr},
      {"|echo $$ > '" + folder_ + "/sleeper'; exec sleep 100", "sleeper"},
      // The shell waits for its sleep: the whole group goes.
      {"|sleep 100 & echo $! > '" + folder_ + "/child'; wait", "child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto printer = OpenHostPrinter(c.setting.c_str(), folder_, Waits());
    const auto start = Clock::now();
    ASSERT_TRUE(printer->Ready());
    pid_t pid = c.pid_file ? PidIn(c.pid_file) : 0;
    Status written = printer->Write(Pages());
    for (int i = 0; i < 3 && written.ok(); ++i) written = printer->Write(Pages());
    Status ended = printer->EndJob();
    const double took = SecondsSince(start);
    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.message().find("the printer took nothing for 0.3 s"), std::string::npos)
        << written.message();
    EXPECT_EQ(ended.message(), written.message());
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 2.0);
    if (pid > 0) {
      EXPECT_TRUE(Gone(pid)) << "the command outlived its job";
    }
    std::remove((folder_ + "/" + (c.pid_file ? c.pid_file : "none")).c_str());
  }
  close(reader);
}

TEST_F(StalledPrinterTest, ACommandThatDoesNotEndAfterItsJobIsStoppedAndReaped) {
  const std::string setting = "|cat >/dev/null; echo $$ > '" + folder_ + "/pid'; exec sleep 100";
  auto printer = OpenHostPrinter(setting.c_str(), folder_, Waits());
  ASSERT_TRUE(printer->Write("one sheet\r\n").ok());
  const auto start = Clock::now();
  Status ended = printer->EndJob();
  EXPECT_GE(SecondsSince(start), 0.25);
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_NE(ended.message().find("had not ended 0.3 s after its printout"), std::string::npos)
      << ended.message();
  EXPECT_TRUE(Gone(PidIn("pid")));
}

TEST_F(StalledPrinterTest, ACommandWhoseOutputFailsFailsTheJob) {
  auto printer = OpenHostPrinter("|cat >/dev/full", folder_, Waits());
  Status status = printer->Write(Pages());
  for (int i = 0; i < 3 && status.ok(); ++i) status = printer->Write(Pages());
  Status ended = printer->EndJob();
  EXPECT_FALSE(ended.ok());
}

TEST_F(StalledPrinterTest, AnEndRequestCutsEveryWaitShort) {
  const std::string fifo = MakeFifo();
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string never_reads = "|echo $$ > '" + folder_ + "/pid'; exec sleep 100";
  const std::string never_ends = "|echo $$ > '" + folder_ + "/pid'; cat >/dev/null; exec sleep 100";
  struct Case {
    const char* what;
    std::string setting;
    std::string pages;
    bool has_pid;
  };
  const Case cases[] = {
      {"a FIFO that takes nothing", fifo, Pages(), false},
      {"a command that reads nothing", never_reads, Pages(), true},
      {"a command that does not end", never_ends, "one sheet", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> end{false};
    auto printer = OpenHostPrinter(
        c.setting.c_str(), folder_,
        {.stall_limit = std::chrono::seconds(30), .end_requested = [&] { return end.load(); }});
    ASSERT_TRUE(printer->Ready());
    pid_t pid = c.has_pid ? PidIn("pid") : 0;
    const auto start = Clock::now();
    std::thread signal([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      end = true;
    });
    Status written = printer->Write(c.pages);
    Status ended = printer->EndJob();
    signal.join();
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_NE(ended.message().find("the program was asked to end"), std::string::npos) << ended.message();
    if (pid > 0) {
      EXPECT_TRUE(Gone(pid));
    }
    // No command starts once the program is ending.
    EXPECT_FALSE(c.has_pid && printer->Ready());
    std::remove((folder_ + "/pid").c_str());
  }
  close(reader);
}

// A printer path that could never be opened was silent, and one in /dev
// that did not exist was made there as a plain file.
TEST_F(HostPrinterTest, APrinterThatCanNeverBeReadyIsNamedWithItsReason) {
  ASSERT_EQ(symlink("/dev", (folder_ + "/devices").c_str()), 0);
  const std::string missing_device = "/dev/discotel-no-printer-" + std::to_string(getpid());
  ASSERT_EQ(symlink(missing_device.c_str(), (folder_ + "/dangling").c_str()), 0);
  struct Case {
    std::string setting;
    std::string why;
    std::string never_made;  // a file the printer must not make
  };
  const Case cases[] = {
      {folder_ + "/no-such-folder/lp", "the folder " + folder_ + "/no-such-folder does not exist", ""},
      {folder_, folder_ + " is a folder", ""},
      {"", "it is empty and names no printer", ""},
      {missing_device, "there is no device " + missing_device, missing_device},
      {folder_ + "/devices/discotel-none", "there is no device " + folder_ + "/devices/discotel-none",
       "/dev/discotel-none"},
      // A link to a device that is not there is not followed to make it.
      {folder_ + "/dangling", folder_ + "/dangling leads to " + missing_device + ", which does not exist",
       missing_device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto printer = OpenHostPrinter(c.setting.c_str(), folder_);
    EXPECT_EQ(printer->Unusable(), "") << "said before it was tried";
    EXPECT_FALSE(printer->Ready());
    EXPECT_FALSE(printer->BeginJob().ok());
    EXPECT_EQ(printer->Unusable(), c.why);
    if (!c.never_made.empty()) {
      EXPECT_NE(access(c.never_made.c_str(), F_OK), 0) << c.never_made << " was made";
    }
    const std::string line = UnusablePrinterLine(c.setting.c_str(), printer->Unusable());
    EXPECT_NE(line.find("DISCOTEL_PRINTER=\"" + c.setting + "\" could not be used"), std::string::npos)
        << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
  // The print file is always ready: its failures are reported with the job.
  auto print_file = OpenHostPrinter(nullptr, folder_ + "/no-such-folder");
  EXPECT_FALSE(print_file->BeginJob().ok());
  EXPECT_EQ(print_file->Unusable(), "");
  EXPECT_EQ(UnusablePrinterLine("a\nb", "why").find('\n'), std::string::npos);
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
