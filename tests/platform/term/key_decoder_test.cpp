// Key decoding against the bytes terminals actually send (tmux, GNU screen, xterm, rxvt,
// the Linux console), the map from the key library's codes built by sequence and name, and
// the choice of terminal description.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/term/ncurses_terminal.h"
#include "platform/term/terminfo_probe.h"

using namespace platform::term;
namespace key = platform::key;

namespace {

// Every key of the bytes, decoded as the terminal does once no more bytes come.
std::vector<int> decode_all(const KeyDecoder& d, std::string_view bytes) {
  // Decoding with true means that no more bytes will come, so an unfinished sequence has to be
  // resolved and Partial would be an error.
  std::vector<int> keys;
  while (!bytes.empty()) {
    Decoded r = d.decode(bytes, true);
    EXPECT_NE(r.match, Match::Partial);
    // A complete character may still carry key 0, when it was read but has no code in the program;
    // it adds nothing to the list.
    if (r.match == Match::Complete && r.key != 0) keys.push_back(r.key);
    // Without this stop, a result that uses no bytes would loop for ever on the same input.
    if (r.used == 0) break;
    // Removing more than the view holds is undefined, hence the limit.
    bytes.remove_prefix(std::min(r.used, bytes.size()));
  }
  return keys;
}

TEST(KeyDecoder, GivesTheProgramsCodesForWhatTerminalsSend) {
  struct Case {
    const char* what;
    std::string_view bytes;
    int key;
  };
  // Letters outside ASCII are expected as code page 437 bytes. That page lacks the tilde vowels,
  // so they come as the umlaut ones: UTF-8 C3 A3 gives 84h.
  const Case cases[] = {
      {"a", "a", 'a'},
      {"c cedilla", "\xc3\xa7", 0x87},
      {"e acute", "\xc3\xa9", 0x82},
      {"a tilde as a umlaut", "\xc3\xa3", 0x84},
      {"o tilde as o umlaut", "\xc3\xb5", 0x94},
      {"A tilde as A umlaut", "\xc3\x83", 0x8E},
      {"O tilde as O umlaut", "\xc3\x95", 0x99},
      {"Enter", "\r", key::kEnter},
      {"keypad Enter", "\x1bOM", key::kEnter},
      {"Tab", "\t", key::kTab},
      {"Shift-Tab", "\x1b[Z", key::kShiftTab},
      {"Backspace (the erase character)", "\x7f", key::kBackspace},
      {"Ctrl-H is Ctrl-Backspace", "\x08", key::kCtrlBackspace},
      {"Ctrl-Backspace, extended report", "\x1b[127;5u", key::kCtrlBackspace},
      {"Up, application mode", "\x1bOA", key::kUp},
      {"Up, normal mode", "\x1b[A", key::kUp},
      {"Down", "\x1bOB", key::kDown},
      {"Left", "\x1bOD", key::kLeft},
      {"Right", "\x1b[C", key::kRight},
      {"Home, xterm", "\x1bOH", key::kHome},
      {"Home, tmux and console", "\x1b[1~", key::kHome},
      {"Home, rxvt", "\x1b[7~", key::kHome},
      {"End, xterm", "\x1bOF", key::kEnd},
      {"End, tmux and console", "\x1b[4~", key::kEnd},
      {"PgUp", "\x1b[5~", key::kPgUp},
      {"PgDn", "\x1b[6~", key::kPgDn},
      {"Ins", "\x1b[2~", key::kIns},
      {"Del", "\x1b[3~", key::kDel},
      {"F1, xterm", "\x1bOP", key::kF1},
      {"F1, Linux console", "\x1b[[A", key::kF1},
      {"F1, rxvt", "\x1b[11~", key::kF1},
      {"F8", "\x1b[19~", key::kF8},
      {"F10", "\x1b[21~", key::kF10},
      {"Shift-F1", "\x1b[1;2P", -10},
      {"Alt-F1", "\x1b[1;3P", key::kAltF1},
      {"Alt-F8", "\x1b[19;3~", key::kAltF8},
      {"Alt-F10", "\x1b[21;3~", -39},
      {"Ctrl-Home", "\x1b[1;5H", key::kCtrlHome},
      {"Ctrl-End", "\x1b[1;5F", key::kCtrlEnd},
      {"Ctrl-Left", "\x1b[1;5D", key::kCtrlLeft},
      {"Ctrl-Right", "\x1b[1;5C", key::kCtrlRight},
      {"Ctrl-Home, rxvt", "\x1b[7^", key::kCtrlHome},
      {"Ctrl-W", "\x17", key::kCtrlW},
      {"Ctrl-U", "\x15", key::kCtrlU},
      {"Ctrl-T", "\x14", key::kCtrlT},
      {"Ctrl-Y", "\x19", key::kCtrlY},
      {"Ctrl-C is a key", "\x03", 3},
      {"Ctrl-S is a key", "\x13", 19},
  };
  // With 7Fh as the erase character, 7Fh is Backspace and 08h is Ctrl-Backspace.
  KeyDecoder d(0x7F);
  for (const auto& c : cases) {
    // With false more bytes may still follow, so a whole sequence must be recognised at once,
    // without waiting for the delay. The used count must cover all of it, or its tail would be
    // read as typed text.
    Decoded r = d.decode(c.bytes, false);
    EXPECT_EQ(r, (Decoded{Match::Complete, c.key, c.bytes.size()})) << c.what;
  }
}

TEST(KeyDecoder, EraseCharacterDecidesWhichIsBackspace) {
  // With 08h as the erase character the two bytes change places.
  KeyDecoder caret_h(0x08);
  EXPECT_EQ(caret_h.decode("\x08", false).key, key::kBackspace);
  EXPECT_EQ(caret_h.decode("\x7f", false).key, key::kCtrlBackspace);
  KeyDecoder odd(0x15);  // an erase character that is neither: 7Fh stays Backspace
  EXPECT_EQ(odd.decode("\x7f", false).key, key::kBackspace);
  // The lookup of a single character follows the same erase rule as decode().
  EXPECT_EQ(odd.key_for_char(0x08), key::kCtrlBackspace);
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheEscapeDelay) {
  KeyDecoder d;
  // `waiting` is the result while more bytes may come, `after_delay` the one once they no longer
  // do.
  struct Case {
    std::string_view bytes;
    Decoded waiting;
    Decoded after_delay;
  };
  // After the delay an unfinished escape sequence gives up only its first byte: "\x1b[1;5" becomes
  // Esc with 1 byte used, and "[1;5" is left to be decoded as text. An unfinished UTF-8 character
  // is no key at all and is dropped with all the bytes it has.
  const Case cases[] = {
      {"\x1b", {Match::Partial, 0, 0}, {Match::Complete, key::kEsc, 1}},
      {"\x1b[", {Match::Partial, 0, 0}, {Match::Complete, key::kEsc, 1}},
      {"\x1b[1;5", {Match::Partial, 0, 0}, {Match::Complete, key::kEsc, 1}},
      {"\x1bO", {Match::Partial, 0, 0}, {Match::Complete, key::kEsc, 1}},
      {"\xc3", {Match::Partial, 0, 0}, {Match::NoMatch, 0, 1}},
      {"\xe2\x94", {Match::Partial, 0, 0}, {Match::NoMatch, 0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.decode(c.bytes, false), c.waiting) << c.bytes.size();
    EXPECT_EQ(d.decode(c.bytes, true), c.after_delay) << c.bytes.size();
  }
  // The sequence complete before the delay is the key, not Esc and text.
  EXPECT_EQ(d.decode("\x1b[1;5H", false), (Decoded{Match::Complete, key::kCtrlHome, 6}));
}

TEST(KeyDecoder, BurstsDecodeKeyByKey) {
  KeyDecoder d;
  // tmux: C-Home C-End F1 ç M-F8 in one write.
  EXPECT_EQ(decode_all(d, "\x1b[1;5H\x1b[1;5F\x1bOP\xc3\xa7\x1b[19;3~"),
            (std::vector<int>{key::kCtrlHome, key::kCtrlEnd, key::kF1, 0x87, key::kAltF8}));
  // Alt-a is Esc then a; two Escs are two.
  EXPECT_EQ(decode_all(d,
                       "\x1b"
                       "a"),
            (std::vector<int>{key::kEsc, 'a'}));
  EXPECT_EQ(decode_all(d, "\x1b\x1b"), (std::vector<int>{key::kEsc, key::kEsc}));
}

// The used count matters as much as the missing key: if only the Esc of "\x1b[3;5~" were dropped,
// the rest would arrive as typed characters.
TEST(KeyDecoder, WhatGivesNoKeyIsDroppedWhole) {
  KeyDecoder d;
  struct Case {
    const char* what;
    std::string_view bytes;
    std::size_t used;
  };
  // A broken sequence loses only its lead byte, so the "a" after it is still read as a key. The
  // Ctrl-Space view states its length because a view made from the plain literal would end at the
  // zero byte and be empty.
  const Case cases[] = {
      {"unknown CSI sequence (Ctrl-Del)", "\x1b[3;5~", 6},
      {"unknown SS3 sequence", "\x1bOx", 3},
      {"stray continuation byte", "\x80", 1},
      {"impossible lead byte", "\xff", 1},
      {"overlong encoding", "\xe0\x80\xaf", 3},
      {"surrogate", "\xed\xa0\x80", 3},
      {"broken sequence",
       "\xc3"
       "a",
       1},
      {"Ctrl-Space", std::string_view("\0", 1), 1},
  };
  // These are settled with false, so none of them holds up input until the delay.
  for (const auto& c : cases) EXPECT_EQ(d.decode(c.bytes, false), (Decoded{Match::NoMatch, 0, c.used})) << c.what;
  // Characters code page 437 cannot hold are read and give no key.
  EXPECT_EQ(d.decode("\xe2\x82\xac", false), (Decoded{Match::Complete, 0, 3}));  // euro sign
  EXPECT_EQ(d.decode("\xe2\x98\xba", false), (Decoded{Match::Complete, 0, 3}));  // the glyph of byte 01h
  // The unknown sequence vanishes between two letters, and neither letter is harmed.
  EXPECT_EQ(decode_all(d, "a\x1b[3;5~b"), (std::vector<int>{'a', 'b'}));
}

TEST(KeyDecoder, KeyNamesOfTheLibrary) {
  struct Case {
    const char* name;
    std::optional<int> key;
  };
  // Alt-F1 to Alt-F8 are matched at function numbers 49 to 56, that is 48 plus the key's number. A
  // malformed number such as "1x" is refused whole, not read as 1.
  const Case cases[] = {
      {"KEY_UP", key::kUp},        {"KEY_HOME", key::kHome},    {"KEY_BTAB", key::kShiftTab}, {"KEY_IC", key::kIns},
      {"KEY_F(1)", key::kF1},      {"KEY_F(8)", key::kF8},      {"KEY_F(10)", key::kF10},     {"KEY_F(49)", key::kAltF1},
      {"KEY_F(56)", key::kAltF8},  {"kHOM5", key::kCtrlHome},   {"kEND5", key::kCtrlEnd},     {"kLFT5", key::kCtrlLeft},
      {"kRIT5", key::kCtrlRight},  {"KEY_F(11)", std::nullopt}, {"KEY_F()", std::nullopt},    {"KEY_F(1x)", std::nullopt},
      {"KEY_MOUSE", std::nullopt}, {"kUP5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_for_name(c.name), c.key) << c.name;
}

// A key library like ncurses under one TERM: what terminfo gives, codes that differ per TERM.
struct FakeLibrary {
  std::map<std::string, int> defined;
  std::map<int, std::string> names;
  // The callbacks hold a pointer to this object, so it must outlive the KeyLibrary and stay where
  // it is.
  KeyLibrary lib() {
    KeyLibrary l;
    // 0 says that the sequence has no code yet, which lets build_key_map() register it.
    l.defined = [this](std::string_view s) {
      auto it = defined.find(std::string(s));
      return it == defined.end() ? 0 : it->second;
    };
    // Definitions go into the same map that defined() reads, so the tests can look up which code a
    // sequence was given.
    l.define = [this](std::string_view s, int code) { defined[std::string(s)] = code; };
    l.name = [this](int code) -> const char* {
      auto it = names.find(code);
      return it == names.end() ? nullptr : it->second.c_str();
    };
    l.first_code = 256;
    l.last_code = 1023;
    // New codes start above last_code, so they cannot collide with a code in the range given
    // above.
    l.free_code = 5000;
    return l;
  }
};

TEST(KeyMap, MapsByTheSequenceAndTheNameNeverByTheNumber) {
  FakeLibrary f;
  // Under xterm-256color, Ctrl-Home is an extended key numbered 540; under tmux 543.
  f.defined = {{"\x1bOH", 262}, {"\x1b[1;5H", 540}, {"\x1b[1~", 362}, {"\x1b[1;3P", 313}};
  // Codes 600 and 601 have a name but no sequence in `defined`, so only their names can map them.
  f.names = {{262, "KEY_HOME"}, {540, "kHOM5"}, {362, "KEY_FIND"}, {313, "KEY_F(49)"}, {600, "kEND5"}, {601, "kDN5"}};
  auto map = build_key_map(f.lib());
  EXPECT_EQ(map.at(262), key::kHome);
  EXPECT_EQ(map.at(540), key::kCtrlHome);
  EXPECT_EQ(map.at(362), key::kHome);  // \E[1~ is Home whatever terminfo calls it
  EXPECT_EQ(map.at(313), key::kAltF1);
  EXPECT_EQ(map.at(600), key::kCtrlEnd);  // by name: a sequence the table does not know
  // kDN5 names no key of the program, so its code stays out of the map.
  EXPECT_FALSE(map.contains(601));
  // Sequences the entry lacked are registered, each with a code of its own, and mapped.
  ASSERT_TRUE(f.defined.contains("\x1b[19;3~"));
  int alt_f8 = f.defined.at("\x1b[19;3~");
  EXPECT_GE(alt_f8, 5000);
  EXPECT_EQ(map.at(alt_f8), key::kAltF8);
  // End and Ctrl-End were both missing from the entry; sharing a code would make them the same
  // key.
  EXPECT_NE(f.defined.at("\x1b[4~"), f.defined.at("\x1b[1;5F"));
  EXPECT_EQ(map.at(f.defined.at("\x1b[1;5F")), key::kCtrlEnd);
}

TEST(KeyMap, LeavesPrefixesOfLongerSequencesToTiming) {
  FakeLibrary f;
  // The key library answers -1 for a string that is the start of a longer defined one.
  f.defined = {{"\x1b[1~", -1}};
  auto map = build_key_map(f.lib());
  EXPECT_EQ(f.defined.at("\x1b[1~"), -1);  // not redefined
  // The -1 is an answer, not a key code, and must not become an entry.
  EXPECT_FALSE(map.contains(-1));
}

TEST(KeySequences, NoSequenceIsListedTwiceWithDifferentKeys) {
  std::map<std::string_view, int> seen;
  for (const auto& s : key_sequences()) {
    // emplace() keeps the first entry when the bytes are already there, so `it` holds the key
    // listed first. A repeat passes only if it gives that same key.
    auto [it, fresh] = seen.emplace(s.bytes, s.key);
    EXPECT_TRUE(fresh || it->second == s.key) << "sequence listed twice";
    EXPECT_EQ(s.bytes.front(), '\x1b');
  }
}

TEST(SizeMessage, SaysWhatIsNeededAndWhatThereIsWithinTheWidth) {
  // The terminal's columns and rows come first, then those needed: it has 24 rows and the program
  // wants 25.
  auto lines = size_message(80, 24, 80, 25);
  ASSERT_GE(lines.size(), 2u);
  std::string all;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 80u);
    // The lines are joined with blanks so that a phrase wrapped over two of them is still found.
    all += l + " ";
  }
  EXPECT_NE(all.find("80 colunas por 25 linhas"), std::string::npos) << all;
  EXPECT_NE(all.find("tem 80 colunas por 24 linhas"), std::string::npos) << all;
  // The width limit must hold even on a terminal of 12 columns, far narrower than the message.
  for (const auto& l : size_message(12, 5, 80, 25)) EXPECT_LE(l.size(), 12u) << l;
}

}  // namespace

namespace {

TEST(TerminalDescription, FewColoursTakeTheVariantUnknownNamesAFallback) {
  ASSERT_TRUE(terminfo_colours("xterm-256color")) << "the terminal database lacks xterm-256color";
  // The assertion above ends the test if there is no value, so the dereference is sound.
  EXPECT_GE(*terminfo_colours("xterm-256color"), 16);
  EXPECT_FALSE(terminfo_colours("no-such-terminal"));
  EXPECT_FALSE(terminfo_colours(""));
  struct Case {
    const char* term;
    std::string chosen;
  };
  const Case cases[] = {
      {"xterm", "xterm-256color"},  // 8 colours: the variant has 16 and more
      {"xterm-256color", "xterm-256color"},
      {"dumb", "dumb"},  // no variant: kept, shown without colours
      {"no-such-terminal", "xterm-256color"},
      {nullptr, "xterm-256color"},
  };
  // A null term is the case of an unset TERM, which gets the same fallback as an unknown name.
  for (const auto& c : cases) EXPECT_EQ(choose_terminal(c.term), c.chosen) << (c.term ? c.term : "(unset)");
}

}  // namespace
