/*
 * Runs a program in a tmux server of its own and lets a test type at it and read its screen. The
 * constructor writes a tmux configuration and a shell script into a control directory, and starts
 * a session that runs the script. The script leaves the process id, standard error and exit status
 * there as files, so those getters read files, while keys, resizing and screen reads each run a
 * tmux command. The waits repeat such reads through one polling loop until a time limit. The
 * destructor stops the server and then removes the control directory.
 */
#include "e2e/tmux_harness.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/text/cp437.h"

namespace e2e {

namespace {

// Counts the sessions of this process; with the process id it gives each one its own socket name
// and control directory.
std::atomic<int> g_sessions{0};

// The screen as tmux prints it; a byte that is no UTF-8 reads as U+FFFD.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const platform::Utf8Char ch = platform::decode_utf8_char(s.substr(i));
    out += ch.status == platform::Utf8Char::Complete ? ch.code : U'\uFFFD';
    i += ch.length;
  }
  return out;
}

std::string encode_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out += platform::utf8_encode(c);
  return out;
}

// The command's exit status is dropped: a failing command shows only in the text it printed, and
// the exception comes only when the pipe cannot be opened.
std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run: " + cmd);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A file that does not exist reads as an empty string, which the getters below rely on while the
// script has not written it yet.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The condition is tried before the clock is looked at, so even a zero limit tests it once. A slow
// condition can overrun the limit, as the clock is read only between tries.
template <class Pred>
bool poll_until(std::chrono::milliseconds limit, Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
}

}  // namespace

// Inside single quotes only the quote itself is special, so it closes the quoting, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

TmuxSession::TmuxSession(const std::filesystem::path& workdir, TmuxOptions o)
    : workdir_(std::filesystem::absolute(workdir)), cols_(o.cols), rows_(o.rows) {
  socket_ = "kov-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(g_sessions++);
  control_ = std::filesystem::path(KOV_BINARY_DIR) / "e2e-control" / socket_;
  // Process ids come round again: a status file left by an earlier run would make wait_for_exit
  // succeed at once.
  std::filesystem::remove_all(control_);
  std::filesystem::create_directories(control_);
  std::filesystem::create_directories(workdir_);

  std::filesystem::path program = o.program.empty() ? std::filesystem::path(KOV_EXE) : o.program;
  if (!o.copy_to.empty()) {
    std::filesystem::create_directories(o.copy_to);
    // The path must be absolute because the script changes to the work directory before it starts
    // the program.
    auto copy = std::filesystem::absolute(o.copy_to) / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    program = copy;
  }

  {
    // The block closes the file, so its text is on disk before tmux reads it.
    std::ofstream conf(control_ / "tmux.conf");
    // No status line: it would take the 25th row.
    conf << "set -g status off\n"
         << "set -g default-terminal " << shell_quote(o.term) << "\n"
         << "set -g escape-time 10\n"
         << "set -g remain-on-exit on\n";
  }
  {
    std::string ctl = control_.string();
    std::ofstream sh(control_ / "run.sh");
    // When the directory cannot be entered the script stops here, so no status file appears and
    // wait_for_exit runs to its limit.
    sh << "cd " << shell_quote(workdir_.string()) << " || exit 99\n";
    sh << "env";
    for (const auto& e : o.env) sh << " " << shell_quote(e);
    // The inner shell records the program's process id, then becomes the program.
    sh << " sh -c 'echo $$ > \"$1/pid\"; exec \"$2\"' sh " << shell_quote(ctl) << " " << shell_quote(program.string()) << " 2> "
       << shell_quote(ctl + "/stderr") << "\n";
    // This must come straight after the program's line, while $? is still its status. The rename
    // makes the file appear with its content complete, so a poll cannot find it empty.
    sh << "echo $? > " << shell_quote(ctl + "/status.tmp") << " && mv " << shell_quote(ctl + "/status.tmp") << " "
       << shell_quote(ctl + "/status") << "\n";
    // A shell on the terminal the program gave back, to show that it echoes and runs lines.
    sh << "PS1='$ ' exec sh -i\n";
  }
  // Quoted twice: once for the shell that run_command starts, once for the shell in which tmux
  // runs the command.
  tmux("new-session -d -s kov -x " + std::to_string(cols_) + " -y " + std::to_string(rows_) + " " +
       shell_quote("sh " + shell_quote((control_ / "run.sh").string())));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::error_code ec;
  std::filesystem::remove_all(control_, ec);
}

std::string TmuxSession::tmux(const std::string& args) const {
  // TMUX is unset so that tests started inside a tmux session still work; -L picks this session's
  // server. Error messages are merged into the returned text.
  std::string cmd = "env -u TMUX LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f " + shell_quote((control_ / "tmux.conf").string()) +
                    " " + args + " 2>&1";
  return run_command(cmd);
}

void TmuxSession::send_keys(std::initializer_list<std::string_view> keys) {
  std::string args = "send-keys -t kov";
  for (auto k : keys) args += " " + shell_quote(k);
  tmux(args);
}

// With -l tmux looks up no key names: "Enter" would be typed as five letters.
void TmuxSession::send_text(std::string_view utf8) { tmux("send-keys -t kov -l " + shell_quote(utf8)); }

void TmuxSession::send_bytes(std::string_view bytes) {
  std::string args = "send-keys -t kov -H";
  char buf[4];
  // Unsigned, so that byte 0xC3 prints as "c3" and is not sign-extended past the two digits the
  // buffer holds.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    args += " ";
    args += buf;
  }
  tmux(args);
}

void TmuxSession::resize(int cols, int rows) {
  // capture() cuts and pads to these sizes, so they must follow the window.
  cols_ = cols;
  rows_ = rows;
  tmux("resize-window -t kov -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::vector<std::u32string> TmuxSession::capture() const {
  std::string out = tmux("capture-pane -p -N -t kov");
  std::vector<std::u32string> rows;
  std::size_t pos = 0;
  while (pos <= out.size() && static_cast<int>(rows.size()) < rows_) {
    std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    std::u32string line = decode_utf8(std::string_view(out).substr(pos, nl - pos));
    // tmux may give fewer characters than the width; padding lets a column serve as an index into
    // the row.
    if (static_cast<int>(line.size()) < cols_) line.append(static_cast<std::size_t>(cols_) - line.size(), U' ');
    rows.push_back(std::move(line));
    pos = nl + 1;
  }
  while (static_cast<int>(rows.size()) < rows_) rows.emplace_back(static_cast<std::size_t>(cols_), U' ');
  return rows;
}

std::string TmuxSession::row(int r) const {
  auto rows = capture();
  if (r < 0 || r >= static_cast<int>(rows.size())) return {};
  return encode_utf8(rows[static_cast<std::size_t>(r)]);
}

// A position outside the screen gives an empty string; a length past the right edge is cut there.
std::string TmuxSession::text_at(int r, int c, int len) const {
  auto rows = capture();
  if (r < 0 || r >= static_cast<int>(rows.size()) || c < 0) return {};
  const auto& line = rows[static_cast<std::size_t>(r)];
  if (static_cast<std::size_t>(c) >= line.size()) return {};
  return encode_utf8(std::u32string_view(line).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(len)));
}

std::vector<std::string> TmuxSession::capture_with_colours() const {
  std::string out = tmux("capture-pane -p -e -t kov");
  std::vector<std::string> rows;
  std::stringstream ss(out);
  for (std::string line; std::getline(ss, line);) rows.push_back(line);
  return rows;
}

std::string TmuxSession::screen_dump() const {
  std::string s;
  for (const auto& r : capture()) s += encode_utf8(r) + "\n";
  return s;
}

bool TmuxSession::wait_for_text(std::string_view utf8, std::chrono::milliseconds limit) const {
  // Decoded once, then searched row by row: text that wraps onto a second row is not found.
  std::u32string want = decode_utf8(utf8);
  return poll_until(limit, [&] {
    for (const auto& r : capture())
      if (r.find(want) != std::u32string::npos) return true;
    return false;
  });
}

bool TmuxSession::wait_for_text_at(int r, int c, std::string_view utf8, std::chrono::milliseconds limit) const {
  // Counted in characters, not bytes: "┌──" is 9 bytes but 3 columns.
  int len = static_cast<int>(decode_utf8(utf8).size());
  return poll_until(limit, [&] { return text_at(r, c, len) == utf8; });
}

// Succeeds at once if the text has not appeared yet, so wait for it to appear first.
bool TmuxSession::wait_for_gone(std::string_view utf8, std::chrono::milliseconds limit) const {
  std::u32string want = decode_utf8(utf8);
  return poll_until(limit, [&] {
    for (const auto& r : capture())
      if (r.find(want) != std::u32string::npos) return false;
    return true;
  });
}

bool TmuxSession::wait_for_exit(std::chrono::milliseconds limit) {
  return poll_until(limit, [&] { return std::filesystem::exists(control_ / "status"); });
}

std::optional<int> TmuxSession::exit_status() const {
  if (!std::filesystem::exists(control_ / "status")) return std::nullopt;
  try {
    return std::stoi(read_file(control_ / "status"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Check for 0 before passing this to kill(), where 0 means the caller's whole process group.
int TmuxSession::program_pid() const {
  try {
    return std::stoi(read_file(control_ / "pid"));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string TmuxSession::stderr_text() const { return read_file(control_ / "stderr"); }

// Output from before this call is not in the file, and tmux fills it in the background, so poll
// recorded_output() for what is expected.
void TmuxSession::record_output() {
  tmux("pipe-pane -O -t kov " + shell_quote("cat >> " + shell_quote((control_ / "output").string())));
}

std::string TmuxSession::recorded_output() const { return read_file(control_ / "output"); }

std::string TmuxSession::pane_format(std::string_view format) const {
  std::string out = tmux("display-message -p -t kov " + shell_quote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::terminal_is_back(std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = reason + "\n" + screen_dump();
    return false;
  };
  // Has to come first: until the program ends, the line typed below would go to it and not to the
  // shell.
  if (!wait_for_exit(5s)) return fail("the program has not ended");
  if (!poll_until(5s, [&] { return pane_format("#{alternate_on}") == "0"; })) return fail("still on the alternate screen");
  if (pane_format("#{cursor_flag}") != "1") return fail("the cursor is hidden");
  // Cooked mode: the terminal echoes the typed line and turns Enter into a new line, so the
  // shell runs it; the command text differs from its output, which only the shell makes.
  if (!wait_for_text("$ ", 5s)) return fail("no shell prompt");
  // send_text quotes the line, so $((6*7)) reaches the pane unexpanded; only the shell there can
  // turn it into 42.
  send_text("echo KOV_BACK_$((6*7))");
  send_keys({"Enter"});
  if (!wait_for_text("echo KOV_BACK_$((6*7))", 5s)) return fail("the typed line was not echoed");
  if (!wait_for_text("KOV_BACK_42", 5s)) return fail("the shell did not run the line");
  return true;
}

}  // namespace e2e
