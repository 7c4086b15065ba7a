/*
 * Draws a red framed box over the current screen, with the error text and a row of choices, and
 * waits for a key that matches one offered. Wrap cuts the text to the box's width and height.
 * Choose saves the area, the colours and the cursor's visibility before it draws, and puts them
 * back after Retry or Default.
 */
#include "toolkit/error_box.h"

#include <algorithm>
#include <vector>

#include "toolkit/colour.h"
#include "toolkit/draw.h"

namespace toolkit {

using facilities::ColourSet;
using facilities::ErrorChoice;

namespace {

constexpr int kTop = 8, kLeft = 10, kBottom = 15, kRight = 69;
constexpr int kTextRow = 10, kTextCol = 12, kTextWidth = 56, kTextLines = 3;
constexpr int kChoiceRow = 14;

// Splits `text` into lines of at most `width` characters, at blanks where
// it can; the last line ends with "..." when the text does not fit.
std::vector<std::string> Wrap(const std::string& text, size_t width, size_t lines) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size() && out.size() < lines) {
    size_t end = std::min(text.size(), at + width);
    if (end < text.size()) {
      // The search starts at `end` itself, so a blank just past the width counts and a word that
      // exactly fills the line stays whole. With no blank after `at`, the line is cut at `width`.
      size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    out.push_back(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  if (at < text.size() && !out.empty()) {
    std::string& last = out.back();
    last = last.substr(0, std::min(last.size(), width - 3)) + "...";
  }
  return out;
}

}  // namespace

ErrorChoice ConsoleErrorReporter::Choose(const std::string& text, bool can_retry, bool can_default) {
  SavedArea under = SaveArea(console_, kTop, kLeft, kBottom, kRight);
  ColourSet colours = console_.colours();
  bool cursor = console_.screen().cursor_visible();
  SetColours(console_, "W+/R");
  ClearArea(console_, kTop, kLeft, kBottom, kRight);
  DrawFrame(console_, kTop, kLeft, kBottom, kRight, kDoubleFrame);
  WriteAt(console_, kTop, (kLeft + kRight) / 2 - 3, " Error ");
  std::vector<std::string> lines = Wrap(text, kTextWidth, kTextLines);
  for (size_t i = 0; i < lines.size(); ++i)
    WriteAt(console_, kTextRow + static_cast<int>(i), kTextCol, lines[i]);
  std::string choices = "Q Quit";
  if (can_retry) choices += "    R Retry";
  if (can_default) choices += "    D Default";
  // Centred between the frame's sides: "Q Quit    D Default" has 19 characters, so it starts at
  // (10 + 69 + 1 - 19) / 2 = column 30.
  WriteAt(console_, kChoiceRow, (kLeft + kRight + 1 - static_cast<int>(choices.size())) / 2, choices);
  console_.screen().SetCursorVisible(false);
  ErrorChoice choice;
  while (true) {
    int key = console_.WaitKey();
    if (key == 'q' || key == 'Q') {
      choice = ErrorChoice::kQuit;
      break;
    }
    if (can_retry && (key == 'r' || key == 'R')) {
      choice = ErrorChoice::kRetry;
      break;
    }
    if (can_default && (key == 'd' || key == 'D')) {
      choice = ErrorChoice::kDefault;
      break;
    }
  }
  // After Quit the box stays on the screen and the cursor stays hidden.
  if (choice != ErrorChoice::kQuit) {
    RestoreArea(console_, under);
    console_.colours() = colours;
    console_.screen().SetCursorVisible(cursor);
  }
  return choice;
}

}  // namespace toolkit
