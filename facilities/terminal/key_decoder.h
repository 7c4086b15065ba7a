// Turns the bytes a terminal sends into DISCOTEL key codes (facilities/keys.h).
//
// Pure logic over a ByteSource, so it is tested without a terminal. It knows
// the sequences of xterm and its relatives, tmux/screen, the Linux console
// and rxvt: arrows, Home, End, PgUp, PgDn (and their Ctrl forms), Ins, Del,
// Shift+Tab, F3; Alt+letter as ESC followed by the letter; a lone ESC (nothing
// following within the escape delay) is Esc. Typed UTF-8 becomes the CP437
// code of the character where CP437 has it, and otherwise the keys of its
// closest CP437 form (ClosestCp437Form: ř is r, … is three points). Anything
// else is skipped.
// (The Linux console sends the same bytes for Home and Ctrl+Home, and so
// for End, PgUp and PgDn, unless its keymap gives the Ctrl forms their own.)
#pragma once

#include <deque>

namespace facilities {

// Where the decoder reads bytes from.
class ByteSource {
 public:
  static constexpr int kTimeout = -1;      // no byte came within the time
  static constexpr int kInterrupted = -2;  // the wait was broken off (signal, resize)

  virtual ~ByteSource() = default;
  // The next byte (0..255), or kTimeout / kInterrupted. timeout_ms < 0
  // waits until a byte comes or the wait is broken off.
  virtual int NextByte(int timeout_ms) = 0;
};

// Decode results that are not key codes.
constexpr int kNoKey = -1;        // nothing came (timeout or interrupted wait)
constexpr int kAbortKey = -1000;  // Ctrl+C, the keyboard abort request

class KeyDecoder {
 public:
  static constexpr int kDefaultEscapeDelayMs = 30;

  // escape_delay_ms: how long to wait for the rest of a sequence after ESC
  // (and for the continuation bytes of a UTF-8 character).
  explicit KeyDecoder(int escape_delay_ms = kDefaultEscapeDelayMs) : delay_ms_(escape_delay_ms) {}

  // Reads until one key is complete and returns its code, kAbortKey, or
  // kNoKey when no byte came within first_timeout_ms (< 0: no limit) or the
  // wait was interrupted. Sequences it does not know are skipped and reading
  // goes on.
  int Decode(ByteSource& source, int first_timeout_ms);

  int escape_delay_ms() const { return delay_ms_; }

 private:
  int Next(ByteSource& source, int timeout_ms);
  int AfterEscape(ByteSource& source);
  int ControlSequence(ByteSource& source);
  int Ss3Sequence(ByteSource& source);
  int Utf8Character(ByteSource& source, int lead);

  int delay_ms_;
  std::deque<int> pushed_back_;   // bytes read ahead that belong to the next key
  std::deque<int> pending_keys_;  // the rest of a character typed as several keys
};

}  // namespace facilities
