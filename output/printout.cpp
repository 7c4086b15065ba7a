/*
 * Shows text on the console in two separate ways: a box saying why a printout failed, and a view
 * that scrolls through lines. The box folds its message to fit, waits for a key, then puts back
 * the screen and colours it found. The view redraws the whole screen after each key until Esc, and
 * then restores only the cursor, leaving its last picture for the caller to replace.
 */
#include "output/printout.h"

#include <algorithm>

#include "facilities/cp437.h"
#include "facilities/keys.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"

namespace output {

namespace {

constexpr int kTop = 8, kLeft = 10, kBottom = 15, kRight = 69;
// Columns 12 to 67, which leaves a blank column inside the frame on either side.
constexpr size_t kTextWidth = 56;
constexpr int kViewRows = facilities::kLastRow;  // rows 0 to 23; row 24 is the help line
constexpr int kSideStep = 20;
constexpr size_t kReasonRows = 3;  // rows 11 to 13

}  // namespace

// Returns at most `rows` lines of at most `width` characters. The width must be at least 3, to
// hold the mark for left-out text; zero rows give no lines.
std::vector<std::string> FoldText(std::string_view text, size_t width, size_t rows) {
  // The pieces a line may end after: words, with a bracketed group kept
  // whole (when it closes).
  auto split = [text](bool groups, std::vector<std::string_view>& pieces) {
    int depth = 0;
    size_t start = 0;
    // Runs one past the end, where a made-up blank closes the last piece.
    for (size_t at = 0; at <= text.size(); ++at) {
      const char c = at < text.size() ? text[at] : ' ';
      if (groups && (c == '(' || c == '[')) ++depth;
      if (groups && (c == ')' || c == ']') && depth > 0) --depth;
      if (c == ' ' && (depth == 0 || at == text.size())) {
        // Empty pieces are dropped, so a run of blanks between words becomes one blank.
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + 1;
      }
    }
    return depth == 0;
  };
  std::vector<std::string_view> pieces;
  // An unclosed bracket would make everything after it a single piece, so such a text is split
  // again at every blank.
  if (!split(true, pieces)) {
    pieces.clear();
    split(false, pieces);
  }
  std::vector<std::string> lines;
  std::string line;
  bool left_out = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // The 1 is the joining blank: at width 56 a line of 50 still takes a piece of 5, but not one
    // of 6.
    if (!line.empty() && line.size() + 1 + piece.size() <= width) {
      line.append(" ").append(piece);
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // A piece wider than a line is cut where the line ends.
    while (piece.size() > width) {
      lines.emplace_back(piece.substr(0, width));
      piece.remove_prefix(width);
    }
    line.assign(piece);
    // Tested once a piece has begun a further line, so a text that just fills the rows gets no
    // mark. With 3 rows, the loop stops when a fourth line has begun.
    if (lines.size() >= rows) {
      left_out = !line.empty() || i + 1 < pieces.size();
      break;
    }
  }
  if (!line.empty() && lines.size() < rows) lines.push_back(line);
  // One long piece can be cut into more lines than there are rows before the test above is
  // reached.
  if (lines.size() > rows) {
    lines.resize(rows);
    left_out = true;
  }
  // What is left out is marked at the end of the last line.
  if (left_out && !lines.empty()) {
    std::string& last = lines.back();
    // At width 56 a last line longer than 53 is cut to 53, which makes room for the three dots.
    if (last.size() + 3 > width) last.resize(width - 3);
    last += "...";
  }
  return lines;
}

void ShowPrinterFailure(toolkit::Console& console, const facilities::Status& status) {
  // Callers can pass the result of a printout without testing it first; a good one leaves the
  // screen alone and waits for no key.
  if (status.ok()) return;
  using namespace facilities;
  using namespace toolkit;
  SavedArea under = SaveArea(console, kTop, kLeft, kBottom, kRight);
  ColourSet colours = console.colours();
  SetColours(console, "W+/R");
  ClearArea(console, kTop, kLeft, kBottom, kRight);
  DrawFrame(console, kTop, kLeft, kBottom, kRight, kDoubleFrame);
  WriteAt(console, kTop, (kLeft + kRight) / 2 - 4, " Printer ");
  WriteAt(console, 10, 12, "The printout did not reach the printer:");
  // Messages are UTF-8 (a file's name, what a print command said), the
  // screen CP437.
  const std::string why =
      Utf8ToClosestCp437(status.message().empty() ? status.ToString() : status.message()).text;
  // Folded after the conversion, when each character is one byte, so that the byte counts are
  // screen columns.
  const std::vector<std::string> lines = FoldText(why, kTextWidth, kReasonRows);
  for (size_t line = 0; line < lines.size(); ++line) {
    WriteAt(console, 11 + static_cast<int>(line), 12, lines[line]);
  }
  WriteAt(console, 14, 12, "Press a key to go on");
  console.Refresh();
  console.WaitKey();
  RestoreArea(console, under);
  console.colours() = colours;
  console.Refresh();
}

void ViewLines(toolkit::Console& console, const std::vector<std::string>& lines) {
  using namespace facilities;
  using namespace toolkit;
  const int count = static_cast<int>(lines.size());
  // The last page stays full: 50 lines with 24 rows give 26. A text shorter than the screen gives
  // 0 and cannot scroll.
  const int last_top = std::max(0, count - kViewRows);
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  // On 80 columns a widest line of 112 gives 32, so going right in steps of 20 stops at 20 and
  // then 32.
  const int last_left = std::max(0, static_cast<int>(widest) - kScreenCols);
  const bool cursor = console.screen().cursor_visible();
  console.screen().SetCursorVisible(false);
  int top = 0, left = 0;
  while (true) {
    ClearArea(console);
    for (int row = 0; row < kViewRows && top + row < count; ++row) {
      const std::string& line = lines[static_cast<size_t>(top + row)];
      const auto from = static_cast<size_t>(left);
      // A line that ends left of the view leaves its row blank; substr would throw if it started
      // past the line's end.
      if (line.size() > from) WriteAt(console, row, 0, std::string_view(line).substr(from, kScreenCols));
    }
    const uint8_t standard = console.colours().standard;
    // The help row is drawn in the enhanced colour by swapping it in as the standard one, which
    // must be back before the next pass clears the screen.
    console.colours().standard = console.colours().enhanced;
    ClearArea(console, kLastRow, 0, kLastRow);
    WriteAt(console, kLastRow, 0, kViewHelp);
    const int shown_to = std::min(count, top + kViewRows);
    // An empty list shows "0-0 of 0" rather than starting at 1.
    std::string place = std::to_string(count == 0 ? 0 : top + 1) + "-" + std::to_string(shown_to) + " of " +
                        std::to_string(count) + " ";
    if (sizeof kViewHelp + place.size() + 6 <= kScreenCols) place = "Lines " + place;
    WriteAt(console, kLastRow, kScreenCols - static_cast<int>(place.size()), place);
    console.colours().standard = standard;
    console.Refresh();
    switch (console.WaitKey()) {
      case keys::kEsc:
        console.screen().SetCursorVisible(cursor);
        return;
      case keys::kPgDn:
        // With 50 lines, paging down goes from 0 to 24 and then to 26, so the last two pages
        // overlap.
        top = std::min(last_top, top + kViewRows);
        break;
      case keys::kPgUp:
        top = std::max(0, top - kViewRows);
        break;
      case keys::kDown:
        top = std::min(last_top, top + 1);
        break;
      case keys::kRight:
        left = std::min(last_left, left + kSideStep);
        break;
      case keys::kLeft:
        left = std::max(0, left - kSideStep);
        break;
      case keys::kUp:
        top = std::max(0, top - 1);
        break;
      case keys::kHome:
      case keys::kCtrlPgUp:
        top = 0;
        break;
      case keys::kEnd:
      case keys::kCtrlPgDn:
        top = last_top;
        break;
      default:
        break;
    }
  }
}

}  // namespace output
