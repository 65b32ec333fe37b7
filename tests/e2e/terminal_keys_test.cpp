// The keys of a real terminal session reach the program as its key codes under the TERM
// values of xterm, tmux and GNU screen: the bytes tmux sends for each key go through the
// program's terminal layer (the key library, the sequences registered at start, the map by
// sequence and name) in the key probe tool.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/tmux_harness.h"
#include "support/test_support.h"

namespace {

struct KeyCase {
  const char* tmux_key;  // tmux's name, or literal text when `literal`
  int code;
  bool literal = false;
};

const KeyCase kKeys[] = {
    {"a", 'a'},    {"ç", 0x87, true}, {"ã", 0x84, true}, {"Õ", 0x99, true}, {"Enter", 13},     {"Tab", 9},
    {"BTab", 271}, {"BSpace", 8},     {"C-h", 127},      {"Up", 5},         {"Down", 24},      {"Left", 19},
    {"Right", 4},  {"Home", 1},       {"End", 6},        {"PPage", 18},     {"NPage", 3},      {"DC", 7},
    {"IC", 22},    {"C-Home", 29},    {"C-End", 23},     {"C-Left", 26},    {"C-Right", 2},    {"F1", 28},
    {"F8", -7},    {"F10", -9},       {"M-F1", -30},     {"M-F8", -37},     {"C-w", 23},       {"C-u", 21},
    {"C-t", 20},   {"C-y", 25},       {"C-c", 3},        {"Escape", 27},    {"€x", 'x', true}, {"x", 'x'},
};

TEST(E2eKeys, ArriveAsTheProgramsCodesUnderEachUsualTerm) {
  for (const char* term : {"xterm-256color", "xterm", "tmux-256color", "screen-256color", "screen"}) {
    SCOPED_TRACE(term);
    testing_support::ScratchDir dir("e2e-keys");
    e2e::TmuxOptions o;
    o.term = term;
    o.program = std::filesystem::path(KOV_BINARY_DIR) / "key_probe";
    e2e::TmuxSession t(dir.path, o);
    ASSERT_TRUE(t.wait_for_text("key_probe:")) << t.screen_dump() << t.stderr_text();
    int n = 0;
    for (const auto& k : kKeys) {
      if (k.literal) t.send_text(k.tmux_key);
      else t.send_keys({k.tmux_key});
      ++n;
      std::string want = "k" + std::to_string(n) + "=" + std::to_string(k.code) + " ";
      int row = 1 + (n - 1) % 24;
      ASSERT_TRUE(t.wait_for_text_at(row, 0, want)) << k.tmux_key << "\n" << t.screen_dump();
    }
  }
}

}  // namespace

namespace {

TEST(E2eTerminalDescription, FewColoursTakeThe256ColourVariantAndUnknownNamesAFallback) {
  struct Case {
    const char* term;
    const char* shown;
  };
  const Case cases[] = {
      {"xterm", "key_probe: xterm-256color, 256 cores"},
      {"screen", "key_probe: screen-256color, 256 cores"},
      {"no-such-terminal", "key_probe: xterm-256color, 256 cores"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    testing_support::ScratchDir dir("e2e-termname");
    e2e::TmuxOptions o;
    o.term = c.term;
    o.program = std::filesystem::path(KOV_BINARY_DIR) / "key_probe";
    e2e::TmuxSession t(dir.path, o);
    EXPECT_TRUE(t.wait_for_text_at(0, 0, c.shown)) << t.screen_dump() << t.stderr_text();
    t.send_keys({"F8"});
    EXPECT_TRUE(t.wait_for_text_at(1, 0, "k1=-7 ")) << t.screen_dump();
  }
}

}  // namespace

namespace {

bool wait_for_cursor(const e2e::TmuxSession& t, const std::string& where) {
  for (int i = 0; i < 200; ++i) {
    if (t.pane_format("#{cursor_x},#{cursor_y}") == where) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST(E2eCursor, StandsAtTheEditingPositionOfTheField) {
  testing_support::ScratchDir dir("e2e-cursor-pos");
  e2e::TmuxSession t(dir.path);
  ASSERT_TRUE(t.wait_for_text("Arquivos de dados..:")) << t.screen_dump();
  // The first directory field starts at row 11, column 39.
  EXPECT_TRUE(wait_for_cursor(t, "39,11")) << t.pane_format("#{cursor_x},#{cursor_y}");
  t.send_keys({"Right", "Right"});
  EXPECT_TRUE(wait_for_cursor(t, "41,11")) << t.pane_format("#{cursor_x},#{cursor_y}");
  t.send_keys({"Down"});
  EXPECT_TRUE(wait_for_cursor(t, "39,12")) << t.pane_format("#{cursor_x},#{cursor_y}");
  EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");
}

TEST(E2eCursor, InsSwitchesBetweenTheUnderlineAndTheBlockCursor) {
  testing_support::ScratchDir dir("e2e-cursor");
  e2e::TmuxSession t(dir.path);
  ASSERT_TRUE(t.wait_for_text("ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_text("Arquivos de dados..:")) << t.screen_dump();
  t.record_output();
  // The sequence, after `after` when that is given.
  auto poll = [&](const std::string& seq, const std::string& after = "") {
    for (int i = 0; i < 200; ++i) {
      std::string out = t.recorded_output();
      auto from = after.empty() ? 0 : out.find(after);
      if (from != std::string::npos && out.find(seq, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  t.send_keys({"IC"});  // insert mode: the block cursor
  EXPECT_TRUE(poll("\x1b[2 q")) << t.recorded_output();
  t.send_keys({"IC"});  // overwrite again: the underline
  EXPECT_TRUE(poll("\x1b[4 q", "\x1b[2 q")) << t.recorded_output();
  EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");
}

}  // namespace
