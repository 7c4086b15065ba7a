/*
 * Paints fixed pieces of the screen straight into the console: the main screen, the message boxes
 * and the shadows beside them. ShowStatusBox takes its texts from one table, except for the zap
 * warning, which has its own layout and colours. Both kinds of box get their shadow from
 * DrawShadow, which changes attributes and leaves characters alone. The colours a box sets last
 * stay in force for whatever the caller writes next.
 */
#include "ui/furniture.h"

#include <algorithm>
#include <cstdint>

#include "facilities/version.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/logo.h"

namespace ui {
namespace {

using toolkit::Console;

constexpr uint8_t kShadowAttribute = 8;

// Sets the attribute bytes of a rectangle given in wide integers, so that
// edges such as right + 2 never overflow; cells beyond the screen are dropped.
void Darken(Console& console, int64_t top, int64_t left, int64_t bottom, int64_t right, uint8_t attr) {
  // Clamping to one cell beyond either edge lets the value fit an int while an outside cell stays
  // outside. Rows share the column limit, which still lies below the last row.
  auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1, facilities::kScreenCols)); };
  if (top > bottom || left > right) return;
  toolkit::SetAttributes(console, fit(top), fit(left), fit(bottom), fit(right), attr);
}

// A null second line leaves the lower row of the box blank.
struct StatusLines {
  StatusBox box;
  const char* first;
  const char* second;
};

constexpr StatusLines kStatusBoxes[] = {
    {StatusBox::kClosingFiles, "    Closing files   ", "     One Moment"},
    {StatusBox::kSortingDatabase, " Sorting Database   ", "     One Moment"},
    {StatusBox::kBuildingIndexFiles, " Building Index Files", "     One Moment"},
    {StatusBox::kUpdatingDataFiles, " Updating Data Files", "     One Moment"},
    {StatusBox::kPreparingDataFiles, " Preparing Data Files", "     One Moment"},
    {StatusBox::kBuildingDatabase, " Building Database   ", "     One Moment"},
    {StatusBox::kDatabaseEmpty, " DataBase is Empty!  ", nullptr},
};

void WarningBox(Console& console) {
  toolkit::SetColours(console, "w+/r,RG+/N,,,,");
  toolkit::ClearArea(console, 11, 21, 15, 51);
  DrawShadow(console, 11, 21, 15, 51, kShadowAttribute);
  toolkit::WriteAt(console, 12, 22, "This function will delete all");
  toolkit::WriteAt(console, 13, 22, "records from the Database!");
  toolkit::WriteAt(console, 14, 22, "Continue?");
  // Only the first colour is named here, so the RG+/N set above stays as the second one, ready for
  // the answer typed after the question.
  toolkit::SetColours(console, "W+/n");
}

}  // namespace

void DrawMainScreen(Console& console) {
  toolkit::SetColours(console, "W+/n");
  toolkit::ClearArea(console);
  console.screen().SetCursor(0, 0);
  DrawLogo(console, 11, 12);
  toolkit::WriteAt(console, 18, 12, "                  Version " + std::string(facilities::kVersion));
}

void ShowStatusBox(Console& console, StatusBox which) {
  if (which == StatusBox::kZapWarning) {
    WarningBox(console);
    return;
  }
  const StatusLines* box = std::find_if(std::begin(kStatusBoxes), std::end(kStatusBoxes),
                                        [which](const StatusLines& b) { return b.box == which; });
  // The value may be cast from any integer, so a failed search returns before a colour or a cell
  // has changed.
  if (box == std::end(kStatusBoxes)) return;

  toolkit::SetColours(console, "W+/B");
  toolkit::ClearArea(console, 11, 24, 14, 49);
  toolkit::DrawFrame(console, 11, 24, 14, 49, toolkit::kSingleFrame);
  DrawShadow(console, 11, 24, 14, 49, kShadowAttribute);
  if (which == StatusBox::kClosingFiles) {
    // The first line of the closing box stands out in red; the box leaves W+/B.
    toolkit::SetColours(console, "r+/b");
    toolkit::WriteAt(console, 12, 25, box->first);
    toolkit::SetColours(console, "W+/B");
  } else {
    toolkit::WriteAt(console, 12, 25, box->first);
  }
  if (box->second) toolkit::WriteAt(console, 13, 25, box->second);
  // The other boxes return at once and stay on screen while the caller works.
  if (which == StatusBox::kDatabaseEmpty) console.WaitKey();
}

void DrawShadow(Console& console, int top, int left, int bottom, int right, int attribute) {
  uint8_t attr = static_cast<uint8_t>(attribute & 0xFF);
  if (attr == 0) attr = kShadowAttribute;
  // Widening comes before the additions below, because right + 2 on an int near its maximum would
  // be undefined.
  const int64_t t = top, l = left, b = bottom, r = right;
  if (bottom != top) Darken(console, t + 1, r + 1, b + 1, r + 2, attr);
  // The width is compared as an unsigned 16-bit difference, so a right edge left of the left one
  // counts as wide and Darken drops the empty range. For columns 24 to 49 the difference is 25 and
  // the strip runs from column 26 to 51.
  if (static_cast<uint16_t>(r - l) >= 2) Darken(console, b + 1, l + 2, b + 1, r + 2, attr);
}

}  // namespace ui
