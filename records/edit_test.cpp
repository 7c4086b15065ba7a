// Editing a record: entries bound to the record's fields, the total
// recomputed into LENGTH and shown in place of the stored one, the song
// pages over the slots, the chooser again, and fields that another program
// wrote.
#include "records/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "records/chooser.h"
#include "records/flow_testing.h"
#include "records/song_time.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

using testing::ScreenWith;
namespace k = facilities::keys;

void Enters(ui::testing::TestActions& t, int n) {
  for (int i = 0; i < n; ++i) t.terminal.Type({k::kEnter});
}

// Makes `n` songs of equal length; at the default 1.00 the expected total is simply the number of
// songs, 12.00 for twelve.
std::vector<std::pair<std::string, double>> Songs(int n, double time = 1.00) {
  std::vector<std::pair<std::string, double>> songs;
  for (int s = 1; s <= n; ++s) songs.push_back({"SONG " + std::to_string(s), time});
  return songs;
}

// Every field of record 1 as the bytes in the file, by name.
std::map<std::string, std::string> RawRecord(ui::testing::TestActions& t) {
  // The table is opened only to learn where each field lies, and closed again before the file is
  // read as plain bytes.
  store::DbfTable table(t.files(), t.clock);
  EXPECT_TRUE(table.Open("CD").ok());
  std::vector<store::Field> fields = table.fields();
  table.CloseAll();
  auto bytes = t.files().ReadAll("CD.DBF");
  EXPECT_TRUE(bytes.ok());
  // Bytes 8 and 9 of a DBF file hold the header length, low byte first; record 1 starts right
  // after the header, and field offsets are added to that.
  size_t header = size_t{(*bytes)[8]} | size_t{(*bytes)[9]} << 8;
  std::map<std::string, std::string> out;
  for (const store::Field& f : fields) {
    out[f.name] =
        std::string(reinterpret_cast<const char*>(bytes->data() + header + static_cast<size_t>(f.offset)),
                    static_cast<size_t>(f.width));
  }
  return out;
}

// Writes `bytes` over the field `name` of record 1, as another program may
// have left it.
void PokeField(ui::testing::TestActions& t, const std::string& name, const std::string& bytes) {
  store::DbfTable table(t.files(), t.clock);
  ASSERT_TRUE(table.Open("CD").ok());
  // Stays -1 when no field has this name, which the check below turns into a failure instead of a
  // write at a wrong place.
  int offset = -1;
  for (const store::Field& f : table.fields())
    if (f.name == name) offset = f.offset;
  table.CloseAll();
  ASSERT_GE(offset, 0);
  auto all = t.files().ReadAll("CD.DBF");
  ASSERT_TRUE(all.ok());
  size_t header = size_t{(*all)[8]} | size_t{(*all)[9]} << 8;
  auto file = t.files().Open("CD.DBF", facilities::OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  // Writes exactly the bytes given, with no padding: a text shorter than the field leaves the rest
  // of the field as it was.
  ASSERT_TRUE((*file)
                  ->WriteAt(header + static_cast<size_t>(offset),
                            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                  .ok());
}

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override { t.catalogue.Create(); }
  ui::testing::TestActions t;
};

// Compares the raw bytes of the record, not parsed values, so even a field rewritten with a
// different layout of the same value would show up.
TEST_F(EditTest, EnterThroughEverythingChangesOnlyTheTotalWhichReplacesTheStoredText) {
  t.catalogue.AddCd("ABBA", "GOLD", {{"WATERLOO", 3.45}, {"SOS", 4.30}}, 7);
  t.catalogue.AddRecord({});  // keeps the edited record from being the last
  store::DbfTable raw(t.files(), t.clock);
  ASSERT_TRUE(raw.Open("CD").ok());
  ASSERT_TRUE(raw.Replace("LENGTH", 99.99).ok());  // a stored total that does not match
  raw.CloseAll();
  std::map<std::string, std::string> before = RawRecord(t);

  t.terminal.Type({k::kDown, k::kEnter});  // ABBA comes after the blank record
  // Eleven entries of the record form, then a title and a time for each of the two songs.
  Enters(t, 11 + 4);
  t.terminal.Type({k::kEsc});
  EditRecords(t.ctx);

  std::map<std::string, std::string> after = RawRecord(t);
  for (const auto& [name, bytes] : before) {
    if (name != "LENGTH") {
      EXPECT_EQ(after[name], bytes) << name;
    }
  }
  // Times are minutes and seconds: 3.45 and 4.30 give 7 minutes and 75 seconds, so 8.15 and not
  // 7.75.
  EXPECT_EQ(after["LENGTH"], "   8.15");
  // Waits 0 and 1 are the chooser's, for Down and Enter; wait 2 is the first one in the form,
  // where the stored total still shows.
  EXPECT_EQ(t.terminal.at_wait(2).RowText(9, 50, 68), "Total Time:   99.99");
  facilities::ScreenBuffer saved = ScreenWith(t.terminal, 14, 20, "Updating files.  One Moment.");
  EXPECT_EQ(saved.RowText(9, 50, 69), "Total Time:  8.15   ");
  EXPECT_EQ(saved.get(12, 19).ch, 0xDA);
}

TEST_F(EditTest, AChangedSongTimeGoesIntoTheTotal) {
  t.catalogue.AddCd("ABBA", "GOLD", {{"A", 3.45}, {"B", 36.15}});
  t.terminal.Type({k::kEnter});
  // Eleven form entries and the first song's title, which leaves the cursor on its time. The time
  // typed next fills its entry and moves on by itself, so the two Enters after it belong to the
  // second song.
  Enters(t, 11 + 1);
  t.terminal.TypeText("4.45");
  Enters(t, 2);
  t.terminal.Type({k::kEsc});
  EditRecords(t.ctx);
  EXPECT_EQ(t.catalogue.Number(1, "MINSEC1"), 4.45);
  // 4.45 and 36.15 make 40 minutes and 60 seconds, which must carry to 41.00.
  EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), 41.00);
  EXPECT_EQ(ScreenWith(t.terminal, 14, 20, "Updating files.").RowText(9, 50, 68), "Total Time:  41.00 ");
}

TEST_F(EditTest, ChangingTheSongCountShowsOrHidesSlotsButKeepsThem) {
  struct Case {
    double stored_count;
    std::string typed;
    int pages_of_entries;  // Enters over the song pages
    double total;
  };
  // Each song shown takes two Enters, one for the title and one for the time, and adds 1.00 to the
  // total: 12 songs need 24 Enters and give 12.00.
  const Case cases[] = {{10, "12", 24, 12.00}, {12, "10", 20, 10.00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui::testing::TestActions t;
    t.catalogue.Create();
    // All twelve slots are filled first and the count is overwritten afterwards, so in the first
    // case slots 11 and 12 hold songs that the stored count of 10 leaves out.
    std::vector<std::pair<std::string, double>> songs = Songs(12);
    songs[10].first = "ELEVEN";
    songs[11].first = "TWELVE";
    t.catalogue.AddCd("ABBA", "GOLD", songs);
    store::DbfTable raw(t.files(), t.clock);
    ASSERT_TRUE(raw.Open("CD").ok());
    ASSERT_TRUE(raw.Replace("NO_OF_TRAK", c.stored_count).ok());
    raw.CloseAll();

    t.terminal.Type({k::kEnter});
    // Passes the seven entries ahead of the song count. Two digits fill that entry, so after it
    // only price, format and dolby are left before the song pages.
    Enters(t, 7);
    t.terminal.TypeText(c.typed);  // fills the entry
    Enters(t, 3 + c.pages_of_entries);
    t.terminal.Type({k::kEsc});
    EditRecords(t.ctx);
    EXPECT_EQ(t.catalogue.Number(1, "NO_OF_TRAK"), std::stod(c.typed));
    EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), c.total);
    EXPECT_EQ(t.catalogue.Text(1, "SONG11").substr(0, 6), "ELEVEN");
    EXPECT_EQ(t.catalogue.Text(1, "SONG12").substr(0, 6), "TWELVE");
    facilities::ScreenBuffer saved = ScreenWith(t.terminal, 14, 20, "Updating files.");
    if (c.typed == "12") {
      // A page holds ten songs, so songs 11 and 12 stand on a second page, and the row below them
      // must be blank with nothing left over from the first.
      facilities::ScreenBuffer second = ScreenWith(t.terminal, 13, 1, "        11");
      EXPECT_EQ(second.RowText(13, 12, 17), "ELEVEN");
      EXPECT_EQ(second.RowText(14, 12, 17), "TWELVE");
      EXPECT_EQ(second.RowText(15, 1, 78), std::string(78, ' '));
    } else {
      // After a full last page the song area is left blank.
      EXPECT_EQ(saved.RowText(13, 1, 18), std::string(18, ' '));
      // Rows 14 to 16 are left out because the message box covers part of them; row 13 is checked
      // only up to column 18 for the same reason, as the box starts at column 19.
      for (int row = 17; row <= 22; ++row) EXPECT_EQ(saved.RowText(row, 1, 78), std::string(78, ' ')) << row;
    }
  }
}

TEST_F(EditTest, ArtistIsStoredAsTypedAndTheChooserShowsItInItsNewPlace) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string artist;
  };
  // Either new artist sorts ahead of BEE, so CAT's record must move from second to first place in
  // the list. The first letter typed is stored as a capital: "aargh" becomes "Aargh", padded to
  // the field's 40 positions.
  const Case cases[] = {
      {"blanked, it stays blank", {k::kCtrlY, k::kPgDn}, std::string(40, ' ')},
      {"lower case after the first position",
       {'a', 'a', 'r', 'g', 'h', k::kPgDn},
       "Aargh" + std::string(35, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::testing::TestActions t;
    t.catalogue.Create();
    t.catalogue.AddCd("BEE", "ONE");
    t.catalogue.AddCd("CAT", "TWO");
    store::DbfTable raw(t.files(), t.clock);
    ASSERT_TRUE(raw.Open("CD").ok());
    ASSERT_TRUE(raw.Goto(2).ok());
    ASSERT_TRUE(raw.Replace("LENGTH", 5.0).ok());  // no songs: the total becomes 0
    raw.CloseAll();
    t.terminal.Type({k::kDown, k::kEnter});
    t.terminal.Type(c.keys);
    t.terminal.Type({k::kEsc});
    EditRecords(t.ctx);
    EXPECT_EQ(t.catalogue.Text(2, "ARTIST"), c.artist);
    EXPECT_EQ(t.catalogue.Number(2, "LENGTH"), 0);
    // The last wait is the chooser that returns after the edit and takes the Esc. Its heading is
    // on row 12, so row 13 is the top of the list.
    const facilities::ScreenBuffer& again = t.terminal.at_wait(t.terminal.waits() - 1);
    EXPECT_EQ(again.RowText(12, 11, 32), "  Edit Which Record? \xC4");
    EXPECT_EQ(again.RowText(13, 11, 43), ChooserRow(c.artist, "TWO"));
  }
}

TEST_F(EditTest, AnEmptyTableShowsStatusBoxEightAndWaitsForOneKey) {
  t.terminal.Type({'x'});
  EditRecords(t.ctx);
  EXPECT_EQ(t.terminal.waits(), 1u);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(12, 25, 45), " DataBase is Empty!  ");
}

TEST_F(EditTest, FieldsAnotherProgramWroteAreShownAndOnlyTheChangedOnesWrittenBack) {
  // Control characters, bytes above 127 and a NUL in the texts; numbers
  // that do not parse; a song count beyond the fifty slots.
  t.catalogue.AddCd("X", "Y", Songs(50, 1.00));
  // The length is given because the text contains a NUL, at which a plain literal would be cut
  // off.
  PokeField(t, "ARTIST", std::string("\x01\x82t\xE9 \0\x1B[2J", 10));
  PokeField(t, "TITLE", "\ttab\x7F\xFF");
  PokeField(t, "PRICE", "12ab.");
  PokeField(t, "MINSEC1", "x.y-z");
  PokeField(t, "NO_OF_TRAK", "75");
  PokeField(t, "CATALOG", "  --1.2e9 ");
  struct Case {
    const char* what;
    std::vector<int> form_keys;
    std::vector<std::string> changed;
  };
  // Both cases edit the same record in turn. The first stores the recomputed total, so the second
  // computes the same one again and LENGTH keeps its bytes; swapping the cases would break both
  // expectations.
  const Case cases[] = {
      {"nothing typed", {}, {"LENGTH"}},  // the total is always recomputed
      {"only the label typed", {k::kEnter, k::kEnter, k::kEnter, k::kEnter, 'z'}, {"LABEL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken afresh for each case, so that only this case's changes are compared.
    std::map<std::string, std::string> before = RawRecord(t);
    t.terminal.Type({k::kEnter});
    t.terminal.Type(c.form_keys);
    t.terminal.Type({k::kPgDn});
    Enters(t, 50 * 2);  // five full pages of the fifty slots, then none
    t.terminal.Type({k::kEsc});
    EditRecords(t.ctx);
    std::map<std::string, std::string> after = RawRecord(t);
    for (const auto& [name, bytes] : before) {
      bool changed = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
      // Checks both ways: a field listed must have changed, and a field not listed must not have.
      EXPECT_EQ(after[name] != bytes, changed) << name;
    }
    // No key left over shows that the stored count of 75 brought up fifty slots and no more: the
    // hundred Enters were all taken and the Esc ended the chooser.
    EXPECT_EQ(t.terminal.keys_left(), 0u);
  }
  // The total of the fifty slots shown, as the song times read.
  std::vector<double> times;
  // Reads the times back through the table instead of assuming 1.00 each, since MINSEC1 was
  // overwritten with text that is no number.
  for (int s = 1; s <= 50; ++s) times.push_back(t.catalogue.Number(1, "MINSEC" + std::to_string(s)));
  EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), TotalTime(times));
}

}  // namespace
}  // namespace records
