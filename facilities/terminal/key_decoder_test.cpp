/*
 * Feeds scripted terminal bytes to a KeyDecoder and compares the keys that come out. Most tests
 * are tables: Check runs each row through Decode, which gives it a new source and decoder, so no
 * pushed-back byte or queued key leaks into the next row. Pauses are part of the script, so no
 * real time passes. The last test uses its own source to break off a wait.
 */
#include "facilities/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "facilities/keys.h"

namespace facilities {
namespace {

namespace k = keys;

// Bytes as a terminal sends them; '|' stands for a pause longer than the
// escape delay (a '|' key itself is written "||"). The source times out when
// the bytes run out.
class ScriptSource : public ByteSource {
 public:
  explicit ScriptSource(std::string_view script) {
    for (size_t i = 0; i < script.size(); ++i) {
      // A doubled bar becomes one '|' byte and its second half is stepped over below; a single
      // one, also at the end, becomes a timeout.
      if (script[i] == '|' && !(i + 1 < script.size() && script[i + 1] == '|')) {
        bytes_.push_back(kTimeout);
      } else {
        bytes_.push_back(static_cast<uint8_t>(script[i]));
        if (script[i] == '|') ++i;
      }
    }
  }
  int NextByte(int) override {
    if (next_ == bytes_.size()) return kTimeout;
    return bytes_[next_++];
  }

 private:
  std::vector<int> bytes_;
  size_t next_ = 0;
};

// Every key decoded from the script until it runs out.
std::vector<int> Decode(std::string_view script) {
  ScriptSource source(script);
  KeyDecoder decoder;
  std::vector<int> keys;
  // Each pause ends one wait; give up after the script's length in waits.
  for (size_t waits = 0; waits <= script.size(); ++waits) {
    // A call ends with a key or a pause. The script for "a form of several keys" has 10 bytes and
    // so gets 11 calls: 8 keys from three characters, one pause, 'x', and one call that finds
    // nothing.
    int key = decoder.Decode(source, 0);
    if (key != kNoKey) keys.push_back(key);
  }
  return keys;
}

struct Case {
  std::string_view name;
  std::string_view bytes;
  std::vector<int> keys;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.keys);
  }
}

// Modifiers 2 and 3 less 1 are 1 and 2, without the Ctrl bit 4, so the plain key results.
TEST(KeyDecoderTest, CursorKeysOfEveryTerminal) {
  Check({
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {k::kUp, k::kDown, k::kRight, k::kLeft}},
      {"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {k::kUp, k::kDown, k::kRight, k::kLeft}},
      {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {k::kHome, k::kEnd, k::kHome, k::kEnd}},
      {"tmux, screen, Linux console Home End", "\x1b[1~\x1b[4~", {k::kHome, k::kEnd}},
      {"rxvt Home End", "\x1b[7~\x1b[8~", {k::kHome, k::kEnd}},
      {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {k::kPgUp, k::kPgDn, k::kIns, k::kDel}},
      {"Shift+Tab", "\x1b[Z", {k::kShiftTab}},
      {"Shift or Alt held: the plain key",
       "\x1b[1;2A\x1b[1;3H\x1b[5;2~\x1b[a",
       {k::kUp, k::kHome, k::kPgUp, k::kUp}},
      {"Alt held on rxvt", "\x1b\x1b[A\x1b\x1bOD", {k::kUp, k::kLeft}},
  });
}

// Modifier 5 less 1 is 4 and 6 less 1 is 5; both have the Ctrl bit. Up has no Ctrl form in the
// decoder and stays kUp.
TEST(KeyDecoderTest, CtrlFormsOfEveryTerminal) {
  Check({
      {"xterm, tmux",
       "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
       {k::kCtrlHome, k::kCtrlEnd, k::kCtrlPgUp, k::kCtrlPgDn}},
      {"xterm Ctrl+Shift", "\x1b[1;6H\x1b[6;6~", {k::kCtrlHome, k::kCtrlPgDn}},
      {"xterm Ctrl+arrows", "\x1b[1;5D\x1b[1;5C\x1b[1;5A", {k::kCtrlLeft, k::kCtrlRight, k::kUp}},
      {"tmux numbered Home End", "\x1b[1;5~\x1b[4;5~", {k::kCtrlHome, k::kCtrlEnd}},
      {"rxvt", "\x1b[7^\x1b[8^\x1b[5^\x1b[6^", {k::kCtrlHome, k::kCtrlEnd, k::kCtrlPgUp, k::kCtrlPgDn}},
      {"rxvt Ctrl+arrows", "\x1bOd\x1bOc", {k::kCtrlLeft, k::kCtrlRight}},
      {"old xterm", "\x1bO5H\x1bO5D", {k::kCtrlHome, k::kCtrlLeft}},
  });
}

// Some literals are split because a hex escape would take a following 'a' or '5' as another digit.
// In "Esc then Alt+R" the second ESC and the 'r' are pushed back, and the next call reads them as
// Alt+R.
TEST(KeyDecoderTest, EscapeAltAndControlBytes) {
  Check({
      {"lone Esc", "\x1b|", {k::kEsc}},
      {"Esc at the end of input", "\x1b", {k::kEsc}},
      {"two Escs typed together", "\x1b\x1b|", {k::kEsc, k::kEsc}},
      {"Esc then Alt+R", "\x1b\x1br", {k::kEsc, k::Alt('R')}},
      {"Alt+letters either case",
       "\x1br\x1bR\x1bq\x1bz\x1b"
       "a",
       {275, 275, 272, 300, 286}},
      {"Alt+O alone", "\x1bO|", {k::Alt('O')}},
      {"Esc then a digit",
       "\x1b"
       "5",
       {k::kEsc, '5'}},
      {"Esc then '['", "\x1b[|", {k::kEsc, '['}},
      {"Enter as CR or LF, Tab", "\r\n\t", {k::kEnter, k::kEnter, k::kTab}},
      {"Backspace as DEL or BS", "\x7f\x08", {k::kBackspace, k::kBackspace}},
      {"Ctrl+Y, Ctrl+letters share codes with keys", "\x19\x04\x13", {k::kCtrlY, k::kRight, k::kLeft}},
      {"Ctrl+C", "\x03", {kAbortKey}},
      {"characters", "aZ 9~||", {'a', 'Z', ' ', '9', '~', '|'}},
  });
}

// In the broken row, 'x' is no continuation byte after C3, so it is pushed back and typed as a key
// of its own. The heart is code 3 in CP437, below 32, and is dropped.
TEST(KeyDecoderTest, Utf8BecomesCp437) {
  Check({
      {"Latin letters", "\xc3\xa9\xc3\x9c\xc3\xb1", {0x82, 0x9A, 0xA4}},
      {"box drawing and symbols", "\xe2\x94\x80\xc2\xa3\xe2\x96\x91", {0xC4, 0x9C, 0xB0}},
      // The euro sign used to be ignored here; it types its closest form now.
      {"no CP437 form: ignored",
       "a\xe4\xb8\xad\xf0\x9f\x98\x80"
       "b",
       {'a', 'b'}},
      {"letters CP437 lacks type their closest form",
       "\xc5\x99\xc5\x81\xc3\xb8\xc3\x93",
       {'r', 'L', 'o', 'O'}},
      {"a form of several keys",
       "\xe2\x80\xa6\xe2\x82\xac\xc5\x93|x",
       {'.', '.', '.', 'E', 'U', 'R', 'o', 'e', 'x'}},
      {"typographic punctuation", "\xe2\x80\x93\xe2\x80\x9c\xe2\x80\x99", {'-', '"', '\''}},
      {"a combining mark types nothing", "e\xcc\x81\xcc\x81", {'e'}},
      {"glyphs of the control codes: ignored", "\xe2\x99\xa5x", {'x'}},
      {"broken sequences: ignored, the next key kept", "\xc3x\xff\x80y\xe2\x94|z", {'x', 'y', 'z'}},
  });
}

// R means F3 only after ESC O; after ESC [ it is the end of a cursor report.
TEST(KeyDecoderTest, F3FromEveryTerminalThatSendsIt) {
  Check({
      {"xterm, tmux, screen", "\x1bOR", {k::kF3}},
      {"old xterm with Shift", "\x1bO2R", {k::kF3}},
      {"Linux console", "\x1b[[C", {k::kF3}},
      {"rxvt, VT220 keyboard", "\x1b[13~", {k::kF3}},
      // The neighbours stay unknown, and a cursor report is no F3.
      {"F2, F4 and a cursor report skipped", "\x1bOQ\x1bOS\x1b[[B\x1b[[D\x1b[12~\x1b[14~\x1b[1;5Rx", {'x'}},
  });
}

// In the absurd row the first number is cut to six digits, 999999, which is no known key; the
// empty parameters of the second sequence count as 1 and A still gives Up. The last row passes a
// length because its NUL would otherwise end the string.
TEST(KeyDecoderTest, UnknownOrCutSequencesAreSkipped) {
  Check({
      {"function keys", "\x1b[11~\x1bOP\x1b[[A\x1b[15;5~x", {'x'}},
      {"reports and mouse",
       "\x1b[?1;2c\x1b[<0;3;4M\x1b[I"
       "y",
       {'y'}},
      {"bracketed paste marks", "\x1b[200~a\x1b[201~", {'a'}},
      {"cut short by a pause", "\x1b[1;|q", {'q'}},
      {"absurd parameters", "\x1b[99999999999;=;5~\x1b[;;;A", {k::kUp}},
      {"Ctrl+Space", std::string_view("\0x", 2), {'x'}},
  });
}

// A wait broken off by a signal or a resize ends the read with no key,
// and the decoder picks up where the bytes are.
TEST(KeyDecoderTest, InterruptedWaitReturnsNoKey) {
  struct Interrupting : ByteSource {
    int calls = 0;
    int NextByte(int) override { return ++calls == 1 ? kInterrupted : 'k'; }
  } source;
  KeyDecoder decoder;
  // With no time limit, only the interruption can end this call without a key.
  EXPECT_EQ(decoder.Decode(source, -1), kNoKey);
  EXPECT_EQ(decoder.Decode(source, -1), 'k');
}

}  // namespace
}  // namespace facilities
