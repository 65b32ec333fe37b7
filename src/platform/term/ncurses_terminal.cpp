/*
 * Drives a real terminal through ncurses: open prepares it, present paints a text screen, read_key
 * returns decoded keys and shutdown gives the terminal back. present keeps a copy of the cells, so
 * a resize met inside read_key can redraw them without the caller. An escape sequence the library
 * does not know is gathered byte by byte, and its keys wait in a queue that read_key serves first.
 * The bytes that restore the terminal are prepared in open, so the signal handlers need no curses
 * calls. That restore state is global and holds one terminal at a time.
 */
#include "platform/term/ncurses_terminal.h"

// Both definitions must come before curses.h: this one makes the wide-character calls available.
#define NCURSES_WIDECHAR 1
// Without this, curses defines function-like macros with everyday names such as erase, which would
// clash with the member calls below.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/console/keys.h"
#include "platform/term/terminfo_probe.h"
#include "platform/text/character_type.h"
#include "platform/text/cp437.h"

namespace platform::term {

namespace {

// Used twice: as the library's own wait after an Esc, and as the wait between the later bytes of a
// sequence gathered here.
constexpr int kEscapeDelayMs = 50;
constexpr int kCols = TextScreen::kCols;
// Codes from here on are free for the sequences the terminal description lacks.
constexpr int kFirstFreeCode = 0x3000;

// What a signal handler writes and sets to give the terminal back; filled once the terminal
// is open. Only async-signal-safe calls touch these.
char g_restore[512];
std::size_t g_restore_len = 0;
struct termios g_cooked;
bool g_have_cooked = false;
// The type a signal handler may portably read and write; it says whether there is a terminal to
// give back.
volatile std::sig_atomic_t g_active = 0;

void give_back_from_signal() {
  if (!g_active) return;
  // Cleared first, so a second signal during the restore does not write the sequence again.
  g_active = 0;
  ssize_t ignored = ::write(STDOUT_FILENO, g_restore, g_restore_len);
  (void)ignored;
  if (g_have_cooked) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_cooked);
}

extern "C" void end_on_signal(int sig) {
  give_back_from_signal();
  // With the default action back in place, raising the signal again ends the process with that
  // signal's own status, so a parent sees how it ended.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = end_on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

std::string capability(const char* name) {
  char* s = tigetstr(name);
  // tigetstr answers null for a capability the terminal lacks and -1 for a name that is not a
  // string capability; both become an empty text.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// CGA colour order (blue 1, red 4) to the terminal's ANSI order (red 1, blue 4).
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

std::vector<std::string> size_message(int cols, int rows, int need_cols, int need_rows) {
  std::vector<std::string> words_of = {
      "Este programa precisa de um terminal de " + std::to_string(need_cols) + " colunas por " + std::to_string(need_rows) +
          " linhas.",
      "Este terminal tem " + std::to_string(cols) + " colunas por " + std::to_string(rows) + " linhas.",
      "Aumente a janela do terminal para continuar, ou tecle Esc para sair.",
  };
  std::vector<std::string> lines;
  // At least 1, because the loop that splits long words would never end with a width of 0.
  std::size_t width = cols > 0 ? static_cast<std::size_t>(cols) : 1;
  for (const auto& para : words_of) {
    std::string line;
    std::size_t pos = 0;
    while (pos < para.size()) {
      std::size_t end = para.find(' ', pos);
      if (end == std::string::npos) end = para.size();
      std::string word = para.substr(pos, end - pos);
      pos = end + 1;
      // The extra 1 is the blank between words: at width 10, "Este" and "programa" need 4 + 1 + 8
      // = 13, so "programa" starts a new line.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      // The line is empty whenever this loop runs, since a word wider than the terminal has just
      // forced it out. At width 5 a word of 12 letters gives two full lines and leaves 2 letters.
      while (word.size() > width) {
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

struct NcursesTerminal::State {
  SCREEN* scr = nullptr;
  bool open = false;
  std::string term;
  int colours = 0;
  // The rows the program needs, not those the terminal has; the latter come from LINES.
  int rows = 25;
  KeyDecoder decoder;
  std::unordered_map<int, int> codes;  // the library's key codes to ours
  int backspace_key = 8;
  std::deque<int> keys;            // keys decoded ahead of the reader
  std::vector<unsigned char> raw;  // an escape sequence the library did not know
  // The screen as last presented, redrawn on a resize.
  std::vector<Cell> cells;
  int cursor_row = 0, cursor_col = 0, cursor_shape = kCursorNormal;
  bool have_screen = false;
  bool big_enough = true;
  // Colour pairs already set up, by foreground and background; pair 0 is the library's default, so
  // numbering starts at 1.
  std::map<int, short> pairs;
  short next_pair = 1;
  std::string style_cap;         // the terminal's cursor-style sequence, or empty
  bool style_by_family = false;  // known to understand the xterm cursor styles
  // -1 until a style has really been sent; shutdown uses this to decide whether there is one to
  // reset.
  int style_sent = -1;

  short pair_for(short fg, short bg);
  void draw();
  void draw_size_message();
  void send_cursor_style(int style);
  void on_resize();
  bool gather_escape();
  void push_decoded(bool timed_out);
  std::optional<int> translate(int r, wint_t ch);
};

short NcursesTerminal::State::pair_for(short fg, short bg) {
  // Colours run from 0 to 15, so 16 keeps the keys distinct: foreground 11 on background 4 gives
  // 180.
  int key = fg * 16 + bg;
  auto it = pairs.find(key);
  if (it != pairs.end()) return it->second;
  // When the terminal has no pair left, the cell falls back to the default colours instead of
  // failing.
  if (next_pair >= COLOR_PAIRS || next_pair == SHRT_MAX) return 0;
  short p = next_pair++;
  init_pair(p, fg, bg);
  pairs.emplace(key, p);
  return p;
}

void NcursesTerminal::State::send_cursor_style(int style) {
  if (style == style_sent) return;
  std::string seq;
  if (!style_cap.empty()) {
    if (const char* p = tparm(style_cap.c_str(), style)) seq = p;
  } else if (style_by_family) seq = "\x1b[" + std::to_string(style) + " q";
  // A terminal with no known way to set the style gets nothing, and style_sent stays as it was.
  if (seq.empty()) return;
  style_sent = style;
  // Goes straight to the descriptor, past the library's output buffer. draw therefore calls this
  // after doupdate, which has flushed the screen by then.
  ssize_t ignored = ::write(STDOUT_FILENO, seq.data(), seq.size());
  (void)ignored;
}

void NcursesTerminal::State::draw_size_message() {
  werase(stdscr);
  auto lines = size_message(COLS, LINES, kCols, rows);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i)
    mvwaddnstr(stdscr, static_cast<int>(i), 0, cp437_to_utf8(lines[i]).c_str(), COLS);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::State::draw() {
  if (!have_screen) return;
  if (!big_enough) {
    draw_size_message();
    return;
  }
  bool bright_ok = colours >= 16;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = cells[static_cast<std::size_t>(r * kCols + c)];
      wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
      attr_t a = A_NORMAL;
      short pair = 0;
      // The low three bits are the foreground and bits 4 to 6 the background. Attribute 0x1E gives
      // CGA 6 on 1, which is ANSI yellow (3) on blue (4); its bright bit 0x08 makes the foreground
      // 11 where 16 colours exist.
      short fg = kAnsi[cell.attr & 7], bg = kAnsi[(cell.attr >> 4) & 7];
      bool fg_bright = cell.attr & 0x08, bg_bright = cell.attr & 0x80;
      if (colours >= 8) {
        // The attribute's top bit is a bright background, never blinking.
        if (bright_ok) {
          if (fg_bright) fg = static_cast<short>(fg + 8);
          if (bg_bright) bg = static_cast<short>(bg + 8);
        } else if (fg_bright) {
          a |= A_BOLD;  // the nearest to a bright foreground; a bright background loses its brightness
        }
        pair = pair_for(fg, bg);
      } else {
        // With fewer than 8 colours, a background other than black is shown as reverse video, so
        // highlighted areas still stand out.
        if (((cell.attr >> 4) & 7) != 0) a |= A_REVERSE;
        if (fg_bright) a |= A_BOLD;
      }
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  }
  // A cursor position outside the grid hides the cursor rather than moving it to a wrong place.
  bool visible = cursor_shape != kCursorNone && cursor_row >= 0 && cursor_row < rows && cursor_col >= 0 && cursor_col < kCols;
  if (visible) wmove(stdscr, cursor_row, cursor_col);
  curs_set(visible ? 1 : 0);
  wnoutrefresh(stdscr);
  doupdate();
  // Block for insert mode (full and upper shapes), underline for overwrite.
  if (visible) send_cursor_style(cursor_shape == kCursorFull || cursor_shape == kCursorUpper ? 2 : 4);
}

void NcursesTerminal::State::on_resize() {
  big_enough = LINES >= rows && COLS >= kCols;
  werase(stdscr);
  // Makes the next refresh repaint the whole terminal, as its contents after a resize may no
  // longer match what the library believes is there.
  clearok(curscr, TRUE);
  if (have_screen) draw();
  else if (!big_enough) draw_size_message();
}

void NcursesTerminal::State::push_decoded(bool timed_out) {
  while (!raw.empty()) {
    Decoded d = decoder.decode(raw, timed_out);
    // The bytes stay in raw until more arrive or the caller says that the wait is over.
    if (d.match == Match::Partial) return;
    if (d.match == Match::Complete && d.key != 0) keys.push_back(d.key);
    // At least one byte is dropped each time round, so input that decodes to nothing cannot keep
    // the loop going.
    std::size_t used = d.used ? d.used : 1;
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(std::min(used, raw.size())));
  }
}

// The library gave an Esc: either the key itself (it already waited the escape delay) or the
// start of a sequence it does not know, whose bytes follow at once.
bool NcursesTerminal::State::gather_escape() {
  raw.assign(1, 0x1B);
  for (;;) {
    push_decoded(false);
    if (raw.empty()) return true;
    // A lone Esc has already had its delay inside the library, so the wait is 0; once a further
    // byte has come, the next one gets the full delay. read_key sets its own timeout again before
    // it reads.
    wtimeout(stdscr, raw.size() == 1 ? 0 : kEscapeDelayMs);
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == OK && ch < 0x80) {
      raw.push_back(static_cast<unsigned char>(ch));
      continue;
    }
    push_decoded(true);
    // What was read is not part of the sequence, so it goes back to the library and the next read
    // returns it after the decoded keys.
    if (r == KEY_CODE_YES) ungetch(static_cast<int>(ch));
    else if (r == OK) unget_wch(static_cast<wchar_t>(ch));
    return true;
  }
}

std::optional<int> NcursesTerminal::State::translate(int r, wint_t ch) {
  if (r == KEY_CODE_YES) {
    // Handled apart from the map, because what this key means depends on the byte the terminal
    // sends for it, worked out in open.
    if (ch == KEY_BACKSPACE) return backspace_key;
    auto it = codes.find(static_cast<int>(ch));
    if (it != codes.end()) return it->second;
    return std::nullopt;  // a key the program has no code for
  }
  int k = decoder.key_for_char(static_cast<char32_t>(ch));
  if (k == 0) return std::nullopt;
  return k;
}

NcursesTerminal::NcursesTerminal(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::unique_ptr<NcursesTerminal> NcursesTerminal::open(int rows) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw NoTerminal("a entrada e a saída padrão precisam ser um terminal");
  // The character type has to be set before newterm, since the library takes its wide-character
  // encoding from the locale.
  platform::use_utf8_character_type();
  auto s = std::make_unique<State>();
  s->rows = rows;
  unsigned char erase = 0x7F;
  // Saved before newterm changes the modes; both shutdown and the signal handlers go back to this
  // copy.
  if (::tcgetattr(STDIN_FILENO, &g_cooked) == 0) {
    g_have_cooked = true;
    cc_t e = g_cooked.c_cc[VERASE];
    // Just the two usual erase bytes are accepted; with any other setting 0x7F stays.
    if (e == 0x08 || e == 0x7F) erase = e;
  }
  s->decoder = KeyDecoder(erase);

  s->term = choose_terminal(std::getenv("TERM"));
  s->scr = newterm(s->term.c_str(), stdout, stdin);
  // Tried in order when the chosen description cannot be loaded. The name is updated too, because
  // the cursor style below depends on it.
  for (const char* f : {"xterm-256color", "xterm", "vt100", "dumb"}) {
    if (s->scr) break;
    s->term = f;
    s->scr = newterm(f, stdout, stdin);
  }
  if (!s->scr) throw NoTerminal("não há descrição utilizável deste terminal (TERM)");
  set_term(s->scr);
  s->open = true;
  if (has_colors()) {
    start_color();
    s->colours = COLORS;
  }
  // In raw mode Ctrl-C arrives as byte 0x03 instead of raising a signal, and read_key counts on
  // that.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);

  KeyLibrary lib;
  lib.defined = [](std::string_view seq) { return key_defined(std::string(seq).c_str()); };
  lib.define = [](std::string_view seq, int code) { define_key(std::string(seq).c_str(), code); };
  lib.name = [](int code) -> const char* { return keyname(code); };
  lib.first_code = KEY_MIN;
  lib.last_code = 1023;
  lib.free_code = kFirstFreeCode;
  s->codes = build_key_map(lib);
  // A backspace capability of a single byte is decoded like a typed character; a longer or missing
  // one leaves the default of 8.
  if (std::string kbs = capability("kbs"); kbs.size() == 1) {
    int k = s->decoder.key_for_char(static_cast<unsigned char>(kbs[0]));
    if (k) s->backspace_key = k;
  }

  s->style_cap = capability("Ss");
  std::string_view t = s->term;
  s->style_by_family = t.starts_with("xterm") || t.starts_with("tmux");
  std::string reset_style = capability("Se");
  // A terminal that can take a cursor style but names no reset gets the xterm one, which brings
  // back its default style.
  if (reset_style.empty() && (s->style_by_family || !s->style_cap.empty())) reset_style = "\x1b[0 q";
  // Leaving the alternate screen comes last, after attributes, cursor and keypad have been reset.
  std::string restore = capability("sgr0") + capability("cnorm") + reset_style + capability("rmkx") + capability("rmcup");
  g_restore_len = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_len);
  // Set once the buffer and its length are complete, and before the handlers exist, so a handler
  // never finds them half filled.
  g_active = 1;
  install_signal_handlers();

  s->big_enough = LINES >= rows && COLS >= kCols;
  if (!s->big_enough) {
    // The xterm window-size request; terminals that do not honour it ignore it.
    std::string ask = "\x1b[8;" + std::to_string(std::max(LINES, rows)) + ";" + std::to_string(std::max(COLS, kCols)) + "t";
    ssize_t ignored = ::write(STDOUT_FILENO, ask.data(), ask.size());
    (void)ignored;
    s->draw_size_message();
  }
  return std::unique_ptr<NcursesTerminal>(new NcursesTerminal(std::move(s)));
}

NcursesTerminal::~NcursesTerminal() {
  // The library must leave screen mode while its screen still exists, so this comes before
  // delscreen.
  shutdown();
  if (s_->scr) delscreen(s_->scr);
}

void NcursesTerminal::bell() {
  if (s_->open) ::beep();
}

void NcursesTerminal::shutdown() {
  // Makes a second call harmless, such as the destructor's after an explicit shutdown.
  if (!s_->open) return;
  s_->open = false;
  g_active = 0;
  if (s_->style_sent >= 0) s_->send_cursor_style(0);
  curs_set(1);
  endwin();
  // Comes after endwin, so the modes saved in open have the last word.
  if (g_have_cooked) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_cooked);
}

void NcursesTerminal::present(const TextScreen& screen) {
  if (!s_->open) return;
  State& s = *s_;
  // The grid has the size the program needs whatever the terminal's size; cells outside the given
  // screen are filled with a default Cell.
  s.cells.resize(static_cast<std::size_t>(s.rows * kCols));
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < kCols; ++c)
      s.cells[static_cast<std::size_t>(r * kCols + c)] = screen.inside(r, c) ? screen.at(r, c) : Cell{};
  s.cursor_row = screen.row();
  s.cursor_col = screen.col();
  s.cursor_shape = screen.cursor_visible() ? screen.cursor() : kCursorNone;
  s.have_screen = true;
  s.draw();
}

std::optional<int> NcursesTerminal::read_key(int timeout_ms) {
  State& s = *s_;
  if (!s.open) return std::nullopt;
  // A negative timeout waits without limit, and 0 takes just what is already there.
  long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (!s.keys.empty()) {
      int k = s.keys.front();
      s.keys.pop_front();
      return k;
    }
    int wait = -1;
    if (deadline >= 0) {
      // Worked out again on each pass, so a resize or an unknown key does not extend the wait: of
      // 500 ms, a resize after 200 leaves 300.
      long long left = deadline - now_ms();
      if (left < 0) left = 0;
      wait = static_cast<int>(left);
    }
    wtimeout(stdscr, wait);
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) {
      if (deadline >= 0 && now_ms() >= deadline) return std::nullopt;
      continue;  // interrupted by a signal
    }
    if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      s.on_resize();
      continue;
    }
    // Keys typed while the screen cannot be shown would act on what the operator cannot see;
    // only Esc (or Ctrl-C, the terminal's own way out) is taken there: it leaves the program.
    if (!s.big_enough) {
      bool leave = r == OK && ch == 0x03;
      if (r == OK && ch == 0x1B) {
        s.gather_escape();
        // A sequence such as an arrow key also begins with Esc, so it is decoded first and counts
        // as leaving only if a real Esc key comes out. The other keys are thrown away.
        leave = std::find(s.keys.begin(), s.keys.end(), key::kEsc) != s.keys.end();
        s.keys.clear();
      }
      if (leave) throw LeftWhileTooSmall();
      continue;
    }
    if (r == OK && ch == 0x1B) {
      s.gather_escape();
      // The decoded keys are in the queue now, and the next pass returns the first of them.
      continue;
    }
    // A key with no code here is passed over, and the wait goes on until the deadline.
    if (auto k = s.translate(r, ch)) return k;
  }
}

const std::string& NcursesTerminal::term_name() const { return s_->term; }
int NcursesTerminal::colours() const { return s_->colours; }

}  // namespace platform::term
