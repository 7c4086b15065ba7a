// Printouts on the host's printer destinations: the default print file, a
// named file, a command (one run per printout), a printer that is not
// ready, and commands that fail or stop reading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "facilities/keys.h"
#include "facilities/printer.h"
#include "output/duplicates.h"
#include "output/print_record.h"
#include "output/report.h"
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
    t.catalogue.AddRecord({{"ARTIST", i == 1 ? std::string("K\x99NIG") : "ARTIST " + std::to_string(1000 + i)},
                           {"TITLE", "TITLE " + std::to_string(i)}, {"NO_OF_TRAK", 1.0}, {"SONG1", "S"}});
  }
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
}

// Test actions whose output goes to the host printer named by `setting`,
// over a catalogue of `cds` records (the first artist "KÖNIG" in CP437).
class Destination {
 public:
  Destination(const std::string& folder, const char* setting, int cds)
      : printer_(facilities::OpenHostPrinter(setting, folder)), t_({.printer = printer_.get()}) {
    AddCds(t_, cds);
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
  // The file holds what a printer is sent, character for character.
  EXPECT_EQ(Read(named), ShortReportBytes(2) + ShortReportBytes(2));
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
  EXPECT_NE(d.t().terminal.at_wait(d.t().terminal.waits() - 1).RowText(0).find("[DISCOTEL 3.1]"), std::string::npos);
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
    EXPECT_NE(box.RowText(10).find("The printout did not reach the printer:"), std::string::npos) << box.Dump();
    const std::string text = box.RowText(11) + box.RowText(12);
    EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(),
                            [&](const std::string& why) { return text.find(why) != std::string::npos; }))
        << text;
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
