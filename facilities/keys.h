// Key codes. Every routine that tests the last key compares it with these.
// Plain characters are their CP437 code; Alt with a letter is 256 plus the
// letter key's PC scan code.
#pragma once

namespace facilities::keys {

constexpr int kCtrlHome = 29;
constexpr int kCtrlEnd = 23;
constexpr int kCtrlPgUp = 31;
constexpr int kCtrlPgDn = 30;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr int kRight = 4;
constexpr int kLeft = 19;
constexpr int kUp = 5;
constexpr int kDown = 24;
constexpr int kHome = 1;
constexpr int kEnd = 6;
constexpr int kPgUp = 18;
constexpr int kPgDn = 3;
constexpr int kTab = 9;
constexpr int kShiftTab = 271;
constexpr int kBackspace = 8;
constexpr int kDel = 7;
constexpr int kIns = 22;
constexpr int kCtrlY = 25;
constexpr int kCtrlLeft = 26;
constexpr int kCtrlRight = 2;
// F3, a function key: 256 plus its PC scan code, as Alt+letter.
constexpr int kF3 = 317;

// Alt+A .. Alt+Z, indexed by letter - 'A'.
constexpr int kAltLetter[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};

constexpr int Alt(char letter) {
  return (letter >= 'a' && letter <= 'z')   ? kAltLetter[letter - 'a']
         : (letter >= 'A' && letter <= 'Z') ? kAltLetter[letter - 'A']
                                            : 0;
}

}  // namespace facilities::keys
