// Drives the built kov_adap in a detached tmux session, as an operator at a terminal would:
// a private tmux server, an 80x25 window (status line off) with TERM=xterm-256color, the
// program started from a copy of itself in a scratch directory or from where it was built.
// Keys go in with tmux's key names or as literal text; the pane comes back as text, rows of
// 80 characters (UTF-8 glyphs, one per column). Every wait is bounded.
//
//   e2e::TmuxSession t(dir.path);            // starts kov_adap with dir as working directory
//   ASSERT_TRUE(t.wait_for_text("ADAPTADOR DE ARQUIVOS DBF"));
//   EXPECT_EQ(t.text_at(4, 5, 9), "ADAPTADOR");
//   t.send_keys({"Enter"});
//   ASSERT_TRUE(t.wait_for_exit());
//   EXPECT_EQ(t.exit_status(), 0);
//   EXPECT_TRUE(t.terminal_is_back());
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

struct TmuxOptions {
  int cols = 80;
  int rows = 25;
  std::string term = "xterm-256color";
  // The program to run; empty: KOV_EXE, the kov_adap just built.
  std::filesystem::path program;
  // Run a copy of the program placed in this directory (the program runs from wherever it
  // is copied); empty: run it where it is.
  std::filesystem::path copy_to;
  // Extra environment for the program, NAME=value.
  std::vector<std::string> env;
};

class TmuxSession {
 public:
  // Starts the program in `workdir` (its current directory).
  explicit TmuxSession(const std::filesystem::path& workdir, TmuxOptions options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names: "Enter", "Escape", "Tab", "BTab", "BSpace", "Up", "Home", "F1",
  // "M-F8", "C-Home", "C-h", a single character...
  void send_keys(std::initializer_list<std::string_view> keys);
  // Text typed as it is (UTF-8: "ç" arrives as its two bytes).
  void send_text(std::string_view utf8);
  // Raw bytes, for sequences of other terminals.
  void send_bytes(std::string_view bytes);
  // Changes the window size (the program sees a resize).
  void resize(int cols, int rows);

  // The pane as rows of text, each padded with blanks to the pane's width.
  std::vector<std::u32string> capture() const;
  std::string row(int r) const;                      // one row, UTF-8, padded
  std::string text_at(int r, int c, int len) const;  // UTF-8 text of len columns
  // The pane with colours as tmux's escape sequences (capture-pane -e), one string per row.
  std::vector<std::string> capture_with_colours() const;
  std::string screen_dump() const;  // the whole pane, for failure messages

  // Waits until the text appears anywhere (or at a row and column); false when time is up.
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds limit = 10s) const;
  bool wait_for_text_at(int r, int c, std::string_view utf8, std::chrono::milliseconds limit = 10s) const;
  bool wait_for_gone(std::string_view utf8, std::chrono::milliseconds limit = 10s) const;

  // Waits for the program to end; its exit status then (128 + n when a signal n ended it).
  bool wait_for_exit(std::chrono::milliseconds limit = 10s);
  std::optional<int> exit_status() const;
  // The program's process id while it runs (0 when unknown).
  int program_pid() const;
  // What the program wrote to standard error.
  std::string stderr_text() const;

  // After the end: main screen (no alternate screen), cursor visible, and the terminal in
  // cooked mode, checked by a shell that echoes what is typed at it.
  bool terminal_is_back(std::string* why = nullptr);

  // Records from now on the bytes the program writes to the terminal (escape sequences
  // included), for checks of what only the terminal sees, such as the cursor style.
  void record_output();
  std::string recorded_output() const;

  // tmux's format variables of the pane, such as "#{cursor_x}" or "#{alternate_on}".
  std::string pane_format(std::string_view format) const;
  // Runs a tmux command against this session's server; the command's output.
  std::string tmux(const std::string& args) const;

  const std::filesystem::path& workdir() const { return workdir_; }

 private:
  std::string socket_;
  std::filesystem::path workdir_;
  std::filesystem::path control_;  // the script and the files it leaves (status, stderr)
  int cols_, rows_;
};

// Quotes a text for the shell.
std::string shell_quote(std::string_view s);

}  // namespace e2e
