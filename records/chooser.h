// The record chooser: a boxed, scrolling list of every record of CD, one row
// of artist and title each, in the order of the attached index (CD_ART),
// from which the user picks one CD. Editing, deleting and printing a record
// all start with it; each has its own box, caption and saved rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/action_context.h"

namespace records {

// Where one caller's chooser goes. Rectangles are inclusive, in screen
// rows and columns.
struct ChooserLayout {
  int box_top, box_left, box_bottom, box_right;      // the single-line frame
  int save_top, save_left, save_bottom, save_right;  // put back when the list is left
  int caption_row, caption_col;
  std::string caption;
  int list_top, list_left, list_bottom, list_right;  // the pick list inside the frame
};

// The particulars of the three callers.
const ChooserLayout& EditChooser();
const ChooserLayout& DeleteChooser();
const ChooserLayout& PrintChooser();

// The row text of a record: the trimmed artist, blanks up to 30 characters,
// the trimmed title (right after the artist when it has 30 or more).
std::string ChooserRow(std::string_view artist, std::string_view title);

// Shows the chooser over the open table CD in the order it has attached.
// Returns the record number of the chosen row (Enter), or 0 when the list
// was left with Esc, Left or Right; then the saved rectangle is put back.
// ctx.state.pick holds the chosen row number, or 0.
uint32_t ChooseRecord(ui::ActionContext& ctx, const ChooserLayout& layout);

}  // namespace records
