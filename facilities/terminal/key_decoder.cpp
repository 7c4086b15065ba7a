#include "facilities/terminal/key_decoder.h"

#include <string>
#include <vector>

#include "facilities/cp437.h"
#include "facilities/keys.h"

namespace facilities {
namespace {

namespace k = keys;

constexpr int kSkipped = -3;  // a sequence read and thrown away
constexpr int kEsc = 0x1B;

bool IsLetter(int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// The numbers of a parameter string such as "1;5" or "5:3"; an empty
// parameter counts as 1, as terminals send it.
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> numbers;
  std::string field;
  auto flush = [&] {
    // Digits up to a sub-parameter (':') or anything else; capped so a
    // flood of digits cannot overflow.
    int value = 0;
    size_t digits = 0;
    while (digits < field.size() && digits < 6 && field[digits] >= '0' && field[digits] <= '9') {
      value = value * 10 + (field[digits] - '0');
      ++digits;
    }
    numbers.push_back(digits == 0 ? 1 : value);
    field.clear();
  };
  for (char c : params) {
    if (c == ';') {
      flush();
    } else {
      field.push_back(c);
    }
  }
  flush();
  return numbers;
}

// The xterm modifier parameter (1 plus Shift 1, Alt 2, Ctrl 4) has Ctrl in it.
bool HasCtrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

// Keys given by a number and '~' (xterm, tmux, the Linux console), '$'
// (rxvt with Shift), '^' (rxvt with Ctrl) or '@' (rxvt with Ctrl+Shift).
int NumberedKey(int number, bool ctrl) {
  switch (number) {
    case 1:
    case 7:
      return ctrl ? k::kCtrlHome : k::kHome;
    case 4:
    case 8:
      return ctrl ? k::kCtrlEnd : k::kEnd;
    case 2:
      return k::kIns;
    case 3:
      return k::kDel;
    case 5:
      return ctrl ? k::kCtrlPgUp : k::kPgUp;
    case 6:
      return ctrl ? k::kCtrlPgDn : k::kPgDn;
    case 13:
      return k::kF3;  // rxvt, and xterm in its VT220 keyboard
    default:
      return kSkipped;  // the other function keys, paste marks
  }
}

// Keys given by their final letter after CSI or SS3.
int LetterKey(int final, bool ctrl) {
  switch (final) {
    case 'A':
      return k::kUp;
    case 'B':
      return k::kDown;
    case 'C':
      return ctrl ? k::kCtrlRight : k::kRight;
    case 'D':
      return ctrl ? k::kCtrlLeft : k::kLeft;
    case 'H':
      return ctrl ? k::kCtrlHome : k::kHome;
    case 'F':
      return ctrl ? k::kCtrlEnd : k::kEnd;
    default:
      return kSkipped;
  }
}

}  // namespace

int KeyDecoder::Next(ByteSource& source, int timeout_ms) {
  if (!pushed_back_.empty()) {
    int b = pushed_back_.front();
    pushed_back_.pop_front();
    return b;
  }
  return source.NextByte(timeout_ms);
}

int KeyDecoder::Decode(ByteSource& source, int first_timeout_ms) {
  if (!pending_keys_.empty()) {
    int key = pending_keys_.front();
    pending_keys_.pop_front();
    return key;
  }
  for (;;) {
    int b = Next(source, first_timeout_ms);
    if (b < 0) return kNoKey;
    int key = kSkipped;
    if (b == kEsc) {
      key = AfterEscape(source);
    } else if (b == 0x03) {
      key = kAbortKey;
    } else if (b == 0x7F) {
      key = k::kBackspace;  // what most terminals send for Backspace
    } else if (b == '\n') {
      key = k::kEnter;
    } else if (b == 0) {
      key = kSkipped;  // Ctrl+Space
    } else if (b < 0x80) {
      key = b;  // characters, and the control keys whose codes the PC shares
    } else {
      key = Utf8Character(source, b);
    }
    if (key != kSkipped) return key;
  }
}

int KeyDecoder::AfterEscape(ByteSource& source) {
  int b = Next(source, delay_ms_);
  if (b < 0) return k::kEsc;
  if (b == '[') return ControlSequence(source);
  if (b == 'O') return Ss3Sequence(source);
  if (IsLetter(b)) return k::Alt(static_cast<char>(b));
  if (b == kEsc) {
    // ESC ESC [ ... is a key with Alt held (rxvt); otherwise two Escs.
    int c = Next(source, delay_ms_);
    if (c == '[') return ControlSequence(source);
    if (c == 'O') return Ss3Sequence(source);
    pushed_back_.push_back(kEsc);
    if (c >= 0) pushed_back_.push_back(c);
    return k::kEsc;
  }
  // Esc typed just before another key.
  pushed_back_.push_back(b);
  return k::kEsc;
}

int KeyDecoder::ControlSequence(ByteSource& source) {
  int b = Next(source, delay_ms_);
  if (b < 0) {
    pushed_back_.push_back('[');  // Esc, then a typed '['
    return k::kEsc;
  }
  if (b == '[') {
    // Linux console F1..F5: ESC [ [ A..E; of them only F3 is a key here.
    return Next(source, delay_ms_) == 'C' ? k::kF3 : kSkipped;
  }
  std::string params;
  while (b >= 0x30 && b <= 0x3F) {
    params.push_back(static_cast<char>(b));
    b = Next(source, delay_ms_);
  }
  while (b >= 0x20 && b <= 0x2F && b != '$') b = Next(source, delay_ms_);        // intermediates
  if (b < 0) return kSkipped;                                                    // cut short
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return kSkipped;  // private reports
  std::vector<int> numbers = Numbers(params);
  int number = numbers[0];
  bool ctrl = numbers.size() > 1 && HasCtrl(numbers[1]);
  switch (b) {
    case '~':
    case '$':
      return NumberedKey(number, ctrl);
    case '^':
    case '@':
      return NumberedKey(number, true);
    case 'Z':
      return k::kShiftTab;
    case 'a':
      return k::kUp;  // rxvt Shift+arrows
    case 'b':
      return k::kDown;
    case 'c':
      return k::kRight;
    case 'd':
      return k::kLeft;
    default:
      return LetterKey(b, ctrl);
  }
}

int KeyDecoder::Ss3Sequence(ByteSource& source) {
  int b = Next(source, delay_ms_);
  if (b < 0) return k::Alt('O');
  int modifier = 1;
  if (b >= '0' && b <= '9') {  // old xterm: ESC O 5 C
    modifier = b - '0';
    b = Next(source, delay_ms_);
    if (b < 0) return kSkipped;
  }
  switch (b) {
    case 'a':
      return k::kUp;  // rxvt Ctrl+arrows
    case 'b':
      return k::kDown;
    case 'c':
      return k::kCtrlRight;
    case 'd':
      return k::kCtrlLeft;
    case 'M':
      return k::kEnter;  // keypad Enter
    case 'R':
      return k::kF3;  // xterm, tmux, screen (ESC O 2 R: with Shift, old xterm)
    default:
      break;
  }
  // The keypad in application mode: ESC O j .. y for * + , - . / 0..9.
  if (b >= 'j' && b <= 'y') return "*+,-./0123456789"[b - 'j'];
  return LetterKey(b, HasCtrl(modifier));
}

int KeyDecoder::Utf8Character(ByteSource& source, int lead) {
  int length = Utf8SequenceLength(static_cast<uint8_t>(lead));
  if (length < 2) return kSkipped;
  std::string sequence(1, static_cast<char>(lead));
  for (int i = 1; i < length; ++i) {
    int b = Next(source, delay_ms_);
    if (b < 0) return kSkipped;
    if ((b & 0xC0) != 0x80) {
      pushed_back_.push_back(b);  // the start of the next key
      return kSkipped;
    }
    sequence.push_back(static_cast<char>(b));
  }
  auto ch = DecodeUtf8(sequence);
  if (!ch) return kSkipped;
  // A character CP437 lacks types its closest form (ř types r, … three
  // points); a combining mark, or a character with no form, types nothing.
  Cp437Form form = ClosestCp437Form(*ch);
  if (form.codes.empty()) return kSkipped;
  const auto code = static_cast<uint8_t>(form.codes[0]);
  // Codes below 32 are key codes (1 is Home): a typed symbol of those codes
  // is not taken.
  if (code < 0x20) return kSkipped;
  for (char more : form.codes.substr(1)) pending_keys_.push_back(static_cast<uint8_t>(more));
  return code;
}

}  // namespace facilities
