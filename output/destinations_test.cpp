// Printouts on the host's printer destinations: the default print file, a
// named file, a command (one run per printout), a printer that is not
// ready, and commands that fail or stop reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "facilities/keys.h"
#include "facilities/printer.h"
#include "output/duplicates.h"
#include "output/print_record.h"
#include "output/report.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"
#include "ui/action_context_testing.h"

namespace output {
namespace {

using facilities::keys::kEnter;
using facilities::keys::kEsc;

using enum ReportKind;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void AddCds(ui::testing::TestActions& t, int cds) {
  t.catalogue.Create();
  for (int i = 1; i <= cds; ++i) {
    t.catalogue.AddRecord(
        {{"ARTIST", i == 1 ? std::string("K\x99NIG") : "ARTIST " + std::to_string(1000 + i)},
         {"TITLE", "TITLE " + std::to_string(i)},
         {"NO_OF_TRAK", 1.0},
         {"SONG1", "S"}});
  }
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
}

// A short report's bytes as a page printer gets them: no form feed first,
// and no CR after a form feed.
std::string PageForm(std::string bytes) {
  for (size_t at = bytes.find("\x0c\x0d"); at != std::string::npos; at = bytes.find("\x0c\x0d", at)) {
    bytes.erase(at + 1, 1);
  }
  if (bytes.rfind("\x0c", 0) == 0) bytes.erase(0, 1);
  return bytes;
}

// Test actions whose output goes to the host printer named by `setting`,
// over a catalogue of `cds` records (the first artist "KÖNIG" in CP437).
class Destination {
 public:
  Destination(const std::string& folder, const char* setting, int cds)
      : Destination(folder, setting, [cds](ui::testing::TestActions& t) { AddCds(t, cds); }) {}
  Destination(const std::string& folder, const char* setting,
              const std::function<void(ui::testing::TestActions&)>& fill)
      : printer_(facilities::OpenHostPrinter(setting, folder)), t_({.printer = printer_.get()}) {
    fill(t_);
  }
  ui::testing::TestActions& t() { return t_; }
  ui::ActionContext& ctx() { return t_.ctx; }

 private:
  std::unique_ptr<facilities::Printer> printer_;
  ui::testing::TestActions t_;
};

class DestinationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/discotel-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  // What a printer taking UTF-8 is sent for the short report of `cds`
  // records.
  std::string ShortReportBytes(int cds) {
    ui::testing::TestActions t;
    t.printer.set_utf8(true);
    AddCds(t, cds);
    t.terminal.Type({kEnter});
    RunReport(t.ctx, kShort);
    return t.printer.bytes();
  }
  std::string folder_;
};

TEST_F(DestinationsTest, PrintFileAndNamedFileGetEachPrintoutAppendedInUtf8) {
  const std::string named = folder_ + "/named.prn";
  for (const char* setting : {static_cast<const char*>(nullptr), named.c_str()}) {
    SCOPED_TRACE(setting ? setting : "default print file");
    const std::string path = setting ? named : folder_ + "/DISCOTEL.PRN";
    for (int run = 0; run < 2; ++run) {
      Destination d(folder_, setting, 2);
      d.t().terminal.Type({kEnter});
      RunReport(d.ctx(), kShort);
    }
    const std::string printed = Read(path);
    EXPECT_EQ(Count(printed, "Artist   : K\xc3\x96NIG"), 2u);
    EXPECT_EQ(Count(printed, "<END OF REPORT>"), 2u);
    EXPECT_EQ(printed.find('\x99'), std::string::npos);
  }
  // The file holds what a printer is sent, character for character, but
  // for the form feed each job began with and the CR after each form feed.
  EXPECT_EQ(Read(named), PageForm(ShortReportBytes(2)) + PageForm(ShortReportBytes(2)));
}

// One CD for the record sheet: `songs` songs, and an ARTIST of `artist`
// in a field `artist_width` wide (a table another tool widened).
std::function<void(ui::testing::TestActions&)> SheetCd(int songs, std::string artist = "ABBA",
                                                       int artist_width = 40) {
  return [=](ui::testing::TestActions& t) {
    std::vector<store::FieldSpec> fields = store::CatalogueFields();
    for (store::FieldSpec& field : fields) {
      if (field.name == "ARTIST") field.width = artist_width;
    }
    store::DbfTable table(t.files(), t.clock);
    ASSERT_TRUE(table.Create("CD", fields).ok());
    table.CloseAll();
    std::vector<store::testing::FieldValue> values = {
        {"ARTIST", artist}, {"CATALOG", 1234.0}, {"NO_OF_TRAK", static_cast<double>(songs)}};
    for (int n = 1; n <= songs; ++n) {
      values.push_back({"SONG" + std::to_string(n), "SONG " + std::to_string(n)});
      values.push_back({"MINSEC" + std::to_string(n), 1.05});
    }
    t.catalogue.AddRecord(values);
    t.table.Open("CD");
    t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    t.table.CloseAll();
  };
}

// The printouts whose bytes the tests show.
enum class Printed { kShortReport, kSheetOf12, kSheetOf0, kSheetOverText };

std::function<void(ui::testing::TestActions&)> Fixture(Printed printed) {
  switch (printed) {
    case Printed::kShortReport:
      return [](ui::testing::TestActions& t) { AddCds(t, 1); };
    case Printed::kSheetOf12:
      return SheetCd(12);
    case Printed::kSheetOf0:
      return SheetCd(0);
    case Printed::kSheetOverText:
      return SheetCd(1, std::string(58, 'A') + "RTIST", 64);
  }
  return {};
}

void Print(Printed printed, ui::ActionContext& ctx, ui::testing::TestActions& t) {
  t.terminal.Type({kEnter});  // the order, or the chooser's first row
  if (printed == Printed::kShortReport) {
    RunReport(ctx, kShort);
  } else {
    PrintRecord(ctx);
  }
}

// What a printer device is sent, as the in-memory printer keeps it (with
// table text in UTF-8, what a file or command is sent before its page form).
std::string DeviceBytes(Printed printed, bool utf8 = false) {
  ui::testing::TestActions t;
  t.printer.set_utf8(utf8);
  Fixture(printed)(t);
  Print(printed, t.ctx, t);
  return t.printer.bytes();
}

// The record sheet's count line as a device gets it: the count overprints
// the label's trailing blank.
std::string CountLine(const std::string& count) {
  return "\r\n Number of Songs: \r" + std::string(17, ' ') + count + std::string(33, ' ');
}
const std::string kCountLine12 = CountLine("12");

// Print files and commands are jobs for a page printer: the short report's
// first form feed gave every job through a spooler a blank first sheet, and
// the bare CR of the record sheet's count line showed as ^M in a pager and
// as "Number of Songs:32" through a spooler. The paper looks the same.
TEST_F(DestinationsTest, FilesAndCommandsGetThePrintoutAsItLooksOnPaper) {
  const std::string file = folder_ + "/out.prn";
  const std::string command = "|cat > '" + folder_ + "/piped'";
  struct Case {
    Printed printed;
    std::string begins;      // the printout's first bytes
    std::string holds;       // a line as the page printer gets it
    std::string device_has;  // that line as the device gets it
  };
  const Case cases[] = {
      {Printed::kShortReport, " [DISCOTEL 3.1]\r\n", "\r\n" + std::string(30, ' ') + "<END OF REPORT>\x0c",
       "\x0c\x0d [DISCOTEL 3.1]\r\n"},
      {Printed::kSheetOf12, "\r\n [DISCOTEL 3.1]\r\n",
       "\r\n Number of Songs:12" + std::string(33, ' ') + "Purchase Price: $", kCountLine12},
      {Printed::kSheetOf0, "\r\n [DISCOTEL 3.1]\r\n",
       "\r\n Number of Songs: 0" + std::string(33, ' ') + "Purchase Price: $", CountLine(" 0")},
      // The artist runs past column 55, where "Catalog No:" overprints it:
      // the CR stays, as on paper the two are printed over each other.
      {Printed::kSheetOverText, "\r\n [DISCOTEL 3.1]\r\n",
       "\r\n Artist:  " + std::string(58, 'A') + "RTIST" + std::string(1, ' ') + "\r" + std::string(55, ' ') +
           "Catalog No: 1234",
       "\r" + std::string(55, ' ') + "Catalog No: 1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.printed));
    const std::string device = DeviceBytes(c.printed);
    EXPECT_NE(device.find(c.device_has), std::string::npos);
    for (const std::string& setting : {file, command}) {
      SCOPED_TRACE(setting);
      std::remove(file.c_str());
      std::remove((folder_ + "/piped").c_str());
      {
        Destination d(folder_, setting.c_str(), Fixture(c.printed));
        Print(c.printed, d.ctx(), d.t());
        EXPECT_EQ(d.t().terminal.keys_left(), 0u);
      }
      const std::string got = Read(setting == file ? file : folder_ + "/piped");
      EXPECT_EQ(got.substr(0, c.begins.size()), c.begins);
      EXPECT_NE(got.find(c.holds), std::string::npos) << got;
      // Every CR is a line end's but where an overprint covers text; the
      // printout ends with its form feed.
      const size_t bare = c.printed == Printed::kSheetOverText ? 1 : 0;
      size_t bare_crs = 0;
      for (size_t at = got.find('\r'); at != std::string::npos; at = got.find('\r', at + 1)) {
        if (at + 1 == got.size() || got[at + 1] != '\n') ++bare_crs;
      }
      EXPECT_EQ(bare_crs, bare);
      EXPECT_EQ(got.back(), '\x0c');
      // Nothing else differs from what a device gets.
      std::string merged = DeviceBytes(c.printed, true);
      if (c.printed == Printed::kShortReport) {
        merged = PageForm(merged);
      } else {
        const std::string count = c.printed == Printed::kSheetOf12  ? "12"
                                  : c.printed == Printed::kSheetOf0 ? " 0"
                                                                    : " 1";
        merged.replace(merged.find(CountLine(count)), CountLine(count).size(),
                       "\r\n Number of Songs:" + count + std::string(33, ' '));
        ASSERT_EQ(merged.substr(merged.size() - 2), "\x0c\x0d");
        merged.pop_back();
      }
      EXPECT_EQ(got, merged);
    }
  }
}

// A terminal's far side in raw mode: a character device, as a printer port
// is, whose bytes the test reads back.
class PseudoDevice {
 public:
  PseudoDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    // Held open so the settings stay while the printer opens and closes it.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    struct termios raw;
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    reader_ = std::thread([this] {
      char block[4096];
      while (!stop_) {
        struct pollfd wanted = {master_, POLLIN, 0};
        if (poll(&wanted, 1, 20) <= 0) continue;
        ssize_t n = read(master_, block, sizeof block);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(block, static_cast<size_t>(n));
      }
    });
  }
  ~PseudoDevice() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  bool ok() const { return reader_.joinable(); }
  // Everything sent so far, once `size` bytes have come (or two seconds).
  std::string Bytes(size_t size) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_.size() >= size) return bytes_;
      }
      usleep(10 * 1000);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string bytes_;
};

TEST_F(DestinationsTest, APrinterDeviceGetsEveryByteAsBefore) {
  for (Printed printed :
       {Printed::kShortReport, Printed::kSheetOf12, Printed::kSheetOf0, Printed::kSheetOverText}) {
    SCOPED_TRACE(static_cast<int>(printed));
    PseudoDevice device;
    ASSERT_TRUE(device.ok());
    const std::string want = DeviceBytes(printed);
    {
      Destination d(folder_, device.path().c_str(), Fixture(printed));
      Print(printed, d.ctx(), d.t());
    }
    const std::string got = device.Bytes(want.size());
    EXPECT_EQ(got, want);
    // The form feed first, the overprinting CR kept.
    if (printed == Printed::kShortReport) {
      EXPECT_EQ(got.substr(0, 2), "\x0c\x0d");
    }
    if (printed == Printed::kSheetOf12) {
      EXPECT_NE(got.find(kCountLine12), std::string::npos);
    }
  }
}

// The box said only "the print command failed (exit status 1)": lp's own
// reason, on its standard error, went to /dev/null.
TEST_F(DestinationsTest, AFailingCommandsFirstLineOnItsStandardErrorIsInTheBox) {
  struct Case {
    std::string command;
    std::string shown;  // in the box's reason
  };
  const Case cases[] = {
      {"cat >/dev/null; echo 'lp: Error - No default destination.' >&2; exit 1",
       "lp: Error - No default destination."},
      // Blank lines first, then the reason; later lines are not shown.
      {"cat >/dev/null; printf '\\n  \\nfirst reason\\nsecond\\n' >&2; exit 2", "first reason"},
      // Megabytes there before it reads its input: no wait, the first line kept.
      {"head -c 3000000 /dev/zero | tr '\\0' x >&2; cat >/dev/null; exit 4", "xxxxxxxx"},
      // Not UTF-8: the box shows "?" for what is not.
      {"cat >/dev/null; printf 'bad \\377\\376 byte \\303\\n' >&2; exit 5", "bad ?? byte ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A short setting leaves the box's lines to the reason.
    setenv("DISCOTEL_TEST_COMMAND", c.command.c_str(), 1);
    Destination d(folder_, "|eval \"$DISCOTEL_TEST_COMMAND\"", 2);
    d.t().terminal.Type({kEnter, 'x'});  // the order; the key that closes the printer box
    RunReport(d.ctx(), kShort);
    unsetenv("DISCOTEL_TEST_COMMAND");
    ASSERT_EQ(d.t().terminal.waits(), 2u);
    const facilities::ScreenBuffer& box = d.t().terminal.at_wait(1);
    std::string reason;
    for (int row = 11; row <= 13; ++row) reason += box.RowText(row, 12, 67) + "\n";
    EXPECT_NE(reason.find("(exit status "), std::string::npos) << box.Dump();
    std::string joined;  // the reason's lines as one text
    for (int row = 11; row <= 13; ++row) {
      std::string line = box.RowText(row, 12, 67);
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_NE(joined.find(c.shown), std::string::npos) << box.Dump();
    // The frame stands where it was.
    EXPECT_EQ(static_cast<uint8_t>(box.RowText(13, 69, 69)[0]), 0xBA) << box.Dump();
  }
}

TEST_F(DestinationsTest, EachPrintoutIsOneRunOfTheCommand) {
  const std::string setting = "|cat >> '" + folder_ + "/piped'; echo run >> '" + folder_ + "/runs'";
  Destination d(folder_, setting.c_str(), 3);
  d.t().terminal.Type({kEnter});  // full report: three sheets
  RunReport(d.ctx(), kFull);
  EXPECT_EQ(Read(folder_ + "/runs"), "run\n");
  EXPECT_EQ(Count(Read(folder_ + "/piped"), "[DISCOTEL 3.1]"), 3u);
  d.t().terminal.Type({kEnter});
  RunReport(d.ctx(), kShort);
  RunReport(d.ctx(), kCondensed);
  d.t().terminal.Type({kEnter});
  PrintRecord(d.ctx());
  d.t().terminal.Type({'Y'});
  ListDuplicates(d.ctx());
  EXPECT_EQ(Read(folder_ + "/runs"), "run\nrun\nrun\nrun\nrun\n");
  const std::string piped = Read(folder_ + "/piped");
  EXPECT_EQ(Count(piped, "[DISCOTEL 3.1]"), 3u + 1 + 1 + 1);
  EXPECT_EQ(Count(piped, "POSSIBLE DUPLICATIONS"), 1u);
  // Once in each report; the sheet printed is the chooser's first row.
  EXPECT_EQ(Count(piped, "K\xc3\x96NIG"), 3u);
}

TEST_F(DestinationsTest, APrinterThatIsNotReadyGetsNothingAndNothingIsSaid) {
  const std::string nowhere = folder_ + "/no-such-folder/out.prn";
  Destination d(folder_, nowhere.c_str(), 2);
  d.t().terminal.Type({kEnter});
  RunReport(d.ctx(), kFull);
  d.t().terminal.Type({kEnter});
  PrintRecord(d.ctx());
  EXPECT_EQ(d.t().terminal.keys_left(), 0u);
  EXPECT_EQ(d.t().console.screen().RowText(10).find("printer"), std::string::npos);
  // The short report goes to the screen view instead.
  d.t().terminal.Type({kEnter, kEsc});
  RunReport(d.ctx(), kShort);
  EXPECT_NE(d.t().terminal.at_wait(d.t().terminal.waits() - 1).RowText(0).find("[DISCOTEL 3.1]"),
            std::string::npos);
}

TEST_F(DestinationsTest, ACommandThatFailsOrStopsReadingIsReportedAndTheProgramGoesOn) {
  struct Case {
    std::string command;
    int cds;
    std::vector<std::string> why;  // one of these, by how far the command got
  };
  const Case cases[] = {
      {"exit 3", 2, {"exit status 3", "Broken pipe"}},
      {"kill -9 $$", 2, {"signal 9", "Broken pipe"}},
      // Reads ten bytes of a report far longer than a pipe holds, then ends.
      {"echo run >> '" + folder_ + "/runs'; head -c 10 > '" + folder_ + "/got'", 300, {"Broken pipe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string setting = "|" + c.command;
    Destination d(folder_, setting.c_str(), c.cds);
    d.t().terminal.Type({kEnter, 'x'});  // the order; the key that closes the printer box
    RunReport(d.ctx(), kFull);
    ASSERT_EQ(d.t().terminal.waits(), 2u);
    const facilities::ScreenBuffer& box = d.t().terminal.at_wait(1);
    EXPECT_NE(box.RowText(10).find("The printout did not reach the printer:"), std::string::npos)
        << box.Dump();
    const std::string text = box.RowText(11) + box.RowText(12);
    EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(), [&](const std::string& why) {
      return text.find(why) != std::string::npos;
    })) << text;
    EXPECT_EQ(d.t().console.screen().RowText(10).find("printer"), std::string::npos);  // put back
    EXPECT_FALSE(d.t().files().ExistsAnyCase("TEMP.NTX"));
    EXPECT_EQ(d.t().catalogue.Count(), static_cast<uint32_t>(c.cds));
  }
  // The command was run once and got the report's first bytes once.
  EXPECT_EQ(Read(folder_ + "/runs"), "run\n");
  EXPECT_EQ(Read(folder_ + "/got"), "\r\n [DISCOT");
}

}  // namespace
}  // namespace output
