// Reading a CSV file in pieces: where SplitCsvLines cuts, and that the
// pieces read one after another give what one read of the whole gives.
#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace exchange {
namespace {

// What a read found: each row with its line, then the failure, if any.
struct Found {
  std::vector<std::pair<size_t, std::vector<std::string>>> rows;
  std::string failure;
  size_t failed_line = 0;
  bool operator==(const Found&) const = default;
};

// Reads `text` as if its first line were line `first` + 1, adding to `found`;
// returns the number of lines read.
size_t Read(std::string_view text, size_t first, Found& found) {
  size_t failed_line = 0, lines = 0;
  auto status = ReadCsv(
      text,
      [&](const CsvRow& row) {
        found.rows.emplace_back(row.line + first,
                                std::vector<std::string>(row.fields.begin(), row.fields.end()));
        return true;
      },
      &failed_line, &lines);
  if (!status.ok()) {
    found.failure = status.message();
    found.failed_line = failed_line + first;
  }
  return lines;
}

TEST(SplitCsvLinesTest, PiecesReadOneAfterAnotherGiveTheRowsOfTheWhole) {
  const std::string texts[] = {
      // Quoted line ends, doubled quotes, a blank line, CR LF, no last line end.
      "ARTIST,TITLE\n1,2\n\"x\ny\",3\n\n\"q\"\"\n\"\"\",4\r\n5,\"\"\n\"\",6\n7,8",
      // A header over two lines, and rows each with a quoted line end.
      "\"ART\nIST\",TITLE\n\"a\nb\",c\n\"d\ne\",f\n\"g\nh\",i\n\"j\nk\",l\n",
      // Faults: a quote inside a field that is not quoted, then one never closed.
      "A,B\n1,2\n3,4\n5,x\"y\n6,7\n8,9\n",
      "A\n1\n2\n\"open\n3\n4\n5\n",
      "A\n1\n2\n3,\"a\"b\n4\n",
      "",
      "A,B",
  };
  for (const std::string& text : texts) {
    Found whole;
    Read(text, 0, whole);
    for (size_t parts = 1; parts <= 9; ++parts) {
      SCOPED_TRACE(::testing::Message() << "parts " << parts << " of " << ::testing::PrintToString(text));
      const std::vector<std::string_view> pieces = SplitCsvLines(text, parts);
      ASSERT_LE(pieces.size(), parts + 1);
      std::string joined;
      for (std::string_view piece : pieces) joined += piece;
      EXPECT_EQ(joined, text);
      Found found;
      size_t lines = 0;
      for (std::string_view piece : pieces) {
        lines += Read(piece, lines, found);
        if (!found.failure.empty()) break;  // what follows a fault may be cut anywhere
      }
      EXPECT_EQ(found, whole);
    }
  }
}

TEST(SplitCsvLinesTest, TheFirstPieceIsTheHeaderRow) {
  const std::vector<std::string_view> pieces = SplitCsvLines("\"A\nB\",C\n1,2\n3,4\n5,6\n", 2);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "\"A\nB\",C\n");
  EXPECT_EQ(pieces[1], "1,2\n3,4\n");
  EXPECT_EQ(pieces[2], "5,6\n");
}

// The first row of a file read so far, as an import checks its header row
// before it reads on: none until a line end outside quotes follows it.
TEST(FirstRowEndTest, TheFirstRowEndsAtItsFirstLineEndOutsideQuotes) {
  struct Case {
    std::string_view text;
    size_t end;
  };
  const Case cases[] = {
      {"A,B\n1,2\n", 4},          {"A,B\r\n1,2\r\n", 5},         {"A,B\r1,2\r", 4},
      {"\n\r\nA,B\n", 7},         {"\"A\nB\",C\n1\n", 8},        {"\"A\rB\",C\r", 8},
      {"A,B", std::string::npos}, {"\"A\nB", std::string::npos}, {"\r\n\n", std::string::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(FirstRowEnd(c.text), c.end);
  }
}

TEST(LineAtTest, EveryKindOfLineEndEndsOneLine) {
  const std::string_view text = "a\nb\r\nc\rd\r\re";
  const size_t lines[] = {1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 6};
  for (size_t at = 0; at < text.size(); ++at) EXPECT_EQ(LineAt(text, at), lines[at]) << at;
}

}  // namespace
}  // namespace exchange
