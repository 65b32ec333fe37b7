/*
 * Shows a framed box with an optional title and then waits for a key, waits for a time, stays on
 * the screen, runs a menu or reads a field. DBOX builds a Box, whose run() measures the text,
 * finds the place, picks colours and pads the lines, in that order because each step uses the
 * results before it. A loop then draws and interacts, and starts over whenever ROLA_CX asks for a
 * move. Screen, colour, cursor, Alt-F8 handler and the named working values are saved when the Box
 * is built and given back when it is destroyed.
 */
#include "screen/dbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/console/keys.h"
#include "platform/runtime/memfile.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "platform/text/picture_parts.h"
#include "platform/values/number_text.h"
#include "screen/box_move.h"
#include "screen/key_queue.h"
#include "screen/look.h"
#include "screen/menuv.h"
#include "screen/parse.h"
#include "screen/primitives.h"

namespace screen {

namespace setting = platform::setting;

namespace {

using platform::Value;
namespace key = platform::key;

// Upper limit on the pieces of one text; whatever follows the last piece taken is dropped.
constexpr std::size_t kMaxPieces = 4096;

enum class Kind { Waiting, Timed, LeftOnScreen, Choice, Input };

// The working values a box shows by name to the routines it calls. A box opened while
// another waits keeps the outer box's values and gives them back when it closes.
class WorkingValues {
 public:
  // A name that does not exist yet is remembered as an empty optional, so the destructor can erase
  // it instead of leaving a NIL behind.
  WorkingValues() {
    auto& vars = platform::rt().vars;
    for (std::string_view name : kNames) {
      std::optional<Value> v;
      if (vars.exists(name)) v = vars.get(name);
      saved_.push_back(std::move(v));
    }
  }
  ~WorkingValues() {
    auto& vars = platform::rt().vars;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) vars.set(kNames[i], *saved_[i]);
      else vars.erase(kNames[i]);
    }
  }
  WorkingValues(const WorkingValues&) = delete;
  WorkingValues& operator=(const WorkingValues&) = delete;

 private:
  static constexpr std::string_view kNames[] = {setting::L_MSG, setting::COR_OP, setting::TIT_OP, setting::CA_M,
                                                setting::ROLA_CX};
  std::vector<std::optional<Value>> saved_;
};

// What the box takes on entry and gives back on exit, also when an error ends the call.
class EntryState {
 public:
  EntryState() : screen_(platform::rt().screen) {
    // Removes the handler for the life of the box and keeps the previous one. Without a handler
    // Alt-F8 can arrive as an ordinary key, which wait_for_key looks for.
    alt_f8_ = platform::rt().keyboard.setkey(key::kAltF8, {});
    row_ = screen_.row();
    col_ = screen_.col();
    saved_screen_ = screen_.save();
    colour_ = screen_.colour();
  }
  ~EntryState() {
    // A box that is not transient skips this step and stays visible after the call.
    if (restore_screen_) screen_.restore(saved_screen_);
    screen_.set_colour(colour_);
    platform::rt().keyboard.setkey(key::kAltF8, alt_f8_);
    screen_.set_pos(row_, col_);
  }
  EntryState(const EntryState&) = delete;
  EntryState& operator=(const EntryState&) = delete;

  const std::string& screen() const { return saved_screen_; }
  void restore_screen_on_exit(bool on) { restore_screen_ = on; }

 private:
  platform::TextScreen& screen_;
  platform::KeyHandler alt_f8_;
  int row_ = 0, col_ = 0;
  std::string saved_screen_, colour_;
  bool restore_screen_ = false;
};

int whole(double d) { return static_cast<int>(std::trunc(d)); }

// The text is taken by value because the loop uses it up: it relies on PARSE cutting each returned
// piece off the front. An empty text gives no lines at all.
std::vector<std::string> split_lines(std::string text) {
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < kMaxPieces) lines.push_back(PARSE(text, "|"));
  return lines;
}

// Counts bytes, which equal screen cells because texts are CP437.
int longest(const std::vector<std::string>& lines) {
  std::size_t w = 0;
  for (const auto& l : lines) w = std::max(w, l.size());
  return static_cast<int>(w);
}

// Length of the value shown through the picture: a template gives its own length, "@S" and
// a number caps it.
int formatted_width(const Value& v, const std::string& picture) {
  const platform::PictureParts pic = platform::PictureParts::parse(picture);
  int len = 0;
  if (!pic.mask.empty()) len = static_cast<int>(pic.mask.size());
  else if (v.is_text()) len = static_cast<int>(v.text().size());
  else if (v.is_number()) len = platform::number_text::shown_width(v.num());
  else if (v.is_date()) len = static_cast<int>(platform::rt().switches.date_format().size());
  else if (v.is_logical()) len = 1;
  if (pic.scroll > 0) len = std::min(len, pic.scroll);
  return len;
}

bool fits_on_screen(int top, int left, int bottom, int right, int maxrow) {
  return top >= 0 && left >= 0 && bottom <= maxrow && right <= platform::TextScreen::kCols - 1;
}

// The order of the tests is the precedence: a mode of true makes a menu even when a value is
// given, and a value makes an input box whatever the mode or transience.
Kind kind_of(const BoxArgs& a, double mode, bool transient) {
  if (a.mode.is_logical() && a.mode.logical()) return Kind::Choice;
  if (!a.value.is_nil()) return Kind::Input;
  if (!transient) return Kind::LeftOnScreen;
  return mode > 0 ? Kind::Timed : Kind::Waiting;
}

// One call of the box.
class Box {
 public:
  // Only a reference is kept, so the arguments must outlive the Box; DBOX runs it within a single
  // expression.
  explicit Box(const BoxArgs& a) : args_(a) {}

  Value run() {
    auto& rt = platform::rt();
    // Both the prompt and the hint of a move print this text, so it must be set before size()
    // builds the prompt.
    if (!rt.vars.get(setting::GCR).is_text()) rt.vars.set(setting::GCR, std::string(cp437<"\x11┘">));
    op_sis_ = static_cast<double>(rt.vars.get(setting::OP_SIS).whole_or(1));
    // The seconds of a timed box, to the thousandth.
    mode_ = args_.mode.is_number() ? static_cast<double>((args_.mode.number() * 1000).to_integer()) / 1000 : 0;
    transient_ = args_.transient.logical_or(true);
    kind_ = kind_of(args_, mode_, transient_);
    entry_.restore_screen_on_exit(transient_);
    size();
    place();
    choose_colours();
    format_lines();
    // The field reader edits this variable by name. It is set once, before the loop, so a move
    // does not put the initial value back.
    if (kind_ == Kind::Input) rt.vars.set(setting::CA_M, args_.value);
    return interact_until_placed();
  }

 private:
  void size() {
    lines_ = split_lines(args_.text.text_or());
    line_count_ = static_cast<int>(lines_.size());
    width_ = longest(lines_);
    std::string title = args_.title.text_or();
    if (!title.empty()) {
      titles_ = split_lines(title);
      title_count_ = static_cast<int>(titles_.size());
      width_ = std::max(width_, longest(titles_));
      // The extra row is the separator under the title.
      height_ = line_count_ + 1 + title_count_;
    } else {
      height_ = line_count_;
    }
    bool mode_zero = args_.mode.is_nil() || (args_.mode.is_number() && args_.mode.number().is_zero());
    if (mode_zero && transient_) prompt_ = "Pressione " + look_text(setting::GCR);
    // Leaves a blank cell on each side. A 20-byte line with a 12-byte prompt gives max(20, 12) + 2
    // = 22.
    width_ = std::max(width_, static_cast<int>(prompt_.size())) + 2;
    if (kind_ == Kind::Input) {
      field_width_ = formatted_width(args_.value, args_.picture.text_or());
      // The field needs its two end markers and one free cell outside each of them.
      width_ = std::max(width_, field_width_ + 4);
    }
    // The height is the distance from top to bottom border. One line with a prompt gives 1 + 3 =
    // 4: the line, the ornament and the prompt stand on rows 1 to 3 and the border on row 4.
    height_ += (!prompt_.empty() || kind_ == Kind::Input) ? 3 : 1;
  }

  void place() {
    int maxrow = platform::rt().screen.maxrow();
    // Clamped while still 64 bits wide, so a huge argument cannot overflow the int arithmetic
    // below.
    int left = static_cast<int>(std::clamp(args_.left.whole_or(0), -1000LL, 1000LL));
    // Zero or no column centres the box: width 22 gives 29 - 1 = 28, a frame from column 28 to 51
    // with 28 free columns on each side. A given column of 60 is pulled back to 56, which puts the
    // right border in column 79.
    if (left == 0) left = whole((80 - width_) / 2.0) - 1;
    else if (left + width_ + 1 > 78) left = 78 - width_;
    // A taller text is cut here, and write_message leaves out the lines that no longer fit.
    height_ = std::min(height_, maxrow - 1);
    int top;
    if (!args_.top.is_number()) top = whole((maxrow + 1 - height_) / 2.0) - 1;
    else {
      top = static_cast<int>(std::clamp(args_.top.whole_or(0), -1000LL, 1000LL));
      if (top + height_ > maxrow - 1) top = maxrow - 1 - height_;
    }
    top_ = top;
    left_ = left;
    // The key comes from the computed place, before a remembered one replaces it. The same box
    // thus finds its entry again after it has been moved.
    key_ = box_position_key(op_sis_, top_, left_, width_, height_, maxrow);
    // A remembered place is used as it was accepted, without the limits above, as long as
    // the whole box stands on the screen (the places a move can reach); a damaged or foreign
    // settings file must not put a box that takes keys out of sight. The shadow is cast only
    // where it fits, so the box's own rectangle decides.
    Value place = platform::rt().vars.get(key_);
    if (place.is_text()) {
      const std::string& p = place.text();
      // Two characters for the row, the rest for the column: " 928" is row 9, column 28. The
      // leading blank is skipped by text_value.
      int top_saved = whole(platform::number_text::text_value(p.substr(0, 2)));
      int left_saved = whole(platform::number_text::text_value(p.size() > 2 ? p.substr(2) : std::string()));
      if (fits_on_screen(top_saved, left_saved, top_saved + height_, left_saved + width_ + 1, maxrow)) {
        top_ = top_saved;
        left_ = left_saved;
      }
    }
  }

  void choose_colours() {
    if (args_.colour.is_text()) cor_ = tit_ = args_.colour.text();
    else if (kind_ == Kind::Choice) {
      cor_ = look_text(setting::DRVCORGET);
      tit_ = look_text(setting::DRVTITGET);
    } else if (kind_ == Kind::Input) {
      cor_ = look_text(setting::DRVCORMSG);
      tit_ = look_text(setting::DRVTITMSG);
    } else if (transient_) {
      cor_ = look_text(setting::DRVCORENF);
      tit_ = look_text(setting::DRVTITENF);
    } else {
      cor_ = look_text(setting::DRVCORBOX);
      tit_ = look_text(setting::DRVTITBOX);
    }
    // An input box carries both colours in one string, separated by a comma.
    if (kind_ == Kind::Input) cor_ += "," + tit_;
    auto& vars = platform::rt().vars;
    vars.set(setting::COR_OP, cor_);
    vars.set(setting::TIT_OP, tit_);
  }

  void format_lines() {
    // Only a menu can be left-aligned, and only while DRVMENUCEN is off; titles are centred in
    // either case.
    bool left_aligned = kind_ == Kind::Choice && !platform::rt().vars.logical(setting::DRVMENUCEN);
    platform::Array l_msg;
    for (auto& line : lines_) {
      line = left_aligned ? padded(" " + line, width_) : centred(line, width_);
      l_msg.emplace_back(line);
    }
    for (auto& line : titles_) line = centred(line, width_);
    platform::rt().vars.set(setting::L_MSG, Value::make_array(std::move(l_msg)));
  }

  // Each round clears ROLA_CX, draws and interacts. If the flag is set afterwards, that round's
  // result is discarded, MUDA_PJ updates top_ and left_, and the next round draws the box there.
  Value interact_until_placed() {
    auto& vars = platform::rt().vars;
    bool moved = false;
    Value result = 1;
    choice_ = args_.first_choice;
    for (;;) {
      vars.set(setting::ROLA_CX, false);
      draw();
      result = interact();
      if (!vars.logical(setting::ROLA_CX)) break;
      MUDA_PJ(top_, left_, top_ + height_, left_ + width_ + 1, entry_.screen(), true);
      moved = true;
    }
    // An unmoved box stores nothing and goes on following its computed place.
    if (moved) remember_place();
    return result;
  }

  void draw() {
    auto& s = platform::rt().screen;
    std::string mold = look_text(setting::MOLD);
    s.set_colour(tit_);
    CAIXA(mold, top_, left_, top_ + height_, left_ + width_ + 1);
    for (int i = 0; i < title_count_; ++i) s.put(top_ + 1 + i, left_ + 1, titles_[static_cast<std::size_t>(i)], s.standard());
    if (title_count_ > 0) {
      // Set while drawing, yet interact() and its helpers count their rows from it, so draw() must
      // run first.
      title_block_ = title_count_ + 1;
      // Characters 8 to 10 of the frame text are the separator's left end, filling and right end;
      // a shorter text gives blanks.
      auto sep = [&](std::size_t i) { return mold.size() > i ? mold[i] : ' '; };
      std::string line = sep(8) + std::string(static_cast<std::size_t>(std::max(width_, 0)), sep(9)) + sep(10);
      s.put(top_ + title_count_ + 1, left_, line, s.standard());
    }
    s.set_colour(cor_);
  }

  Value interact() {
    if (kind_ == Kind::Choice) {
      // The height passed is the number of rows between the title block and the bottom border.
      // Keeping the choice lets the menu reopen on the same entry after a move.
      int c = MENUV(lines_, choice_, height_ - title_block_ - 1, top_ + title_block_ + 1, left_ + 1, args_.highlighted);
      choice_ = c;
      return c;
    }
    write_message();
    if (kind_ == Kind::Input) return read_input();
    if (kind_ == Kind::Waiting || kind_ == Kind::Timed) wait_for_key();
    // A message left on the screen stays up while the caller works: show it now rather
    // than at the next key read.
    if (kind_ == Kind::LeftOnScreen) platform::rt().screen.present_if_idle();
    return 1;
  }

  void write_message() {
    auto& s = platform::rt().screen;
    for (int i = 1; i <= line_count_; ++i) {
      int row = top_ + title_block_ + i;
      // Stops before the bottom border and before the last screen row.
      if (row >= top_ + height_ || row >= s.maxrow()) break;
      s.put(row, left_ + 1, lines_[static_cast<std::size_t>(i - 1)], s.standard());
    }
  }

  Value read_input() {
    auto& rt = platform::rt();
    auto& s = rt.screen;
    int d = whole((width_ - field_width_) / 2.0);
    // One row stays free between message and field; the three rows added in size() make room for
    // both and the border.
    int row = top_ + title_block_ + line_count_ + 2;
    s.put(row, left_ + d, "\x10" + std::string(static_cast<std::size_t>(std::max(field_width_, 0)), ' ') + "\x11", s.standard());
    // The box is not moved from inside the reader. The handler raises ROLA_CX and sends a carriage
    // return to end the input, and the loop in interact_until_placed does the move once the reader
    // is back.
    rt.keyboard.setkey(key::kAltF8, [](const std::string&, int, const std::string&) {
      platform::rt().vars.set(setting::ROLA_CX, true);
      JOGANOBUFF("\r");
    });
    if (const platform::FieldReader& reader = rt.field_reader)
      reader(row, left_ + d + 1, std::string(setting::CA_M), args_.picture.text_or());
    // Taken off before the move starts, so Alt-F8 pressed during it cannot raise the flag again.
    // Without a reader CA_M comes back unchanged.
    rt.keyboard.setkey(key::kAltF8, {});
    return rt.vars.get(setting::CA_M);
  }

  void wait_for_key() {
    auto& s = platform::rt().screen;
    s.set_colour(tit_);
    if (!prompt_.empty()) {
      s.put(top_ + title_block_ + line_count_ + 1, left_ + 1, centred(cp437<"«»">, width_), s.standard());
      s.put(top_ + title_block_ + line_count_ + 2, left_ + 1, centred(prompt_, width_), s.standard());
    }
    int k = Q_TEC(mode_);
    // Tested before the key can be put back, so the move request does not reach the next reader.
    if (k == key::kAltF8) {
      platform::rt().vars.set(setting::ROLA_CX, true);
      return;
    }
    // The keystroke that closes a message also reaches whatever reads keys next, unless it
    // is one of the keys that only close messages.
    static constexpr int kClosing[] = {key::kEsc, key::kEnter, ' ', key::kTab, '.'};
    // A timed box never puts its key back.
    if (mode_ == 0 && std::find(std::begin(kClosing), std::end(kClosing), k) == std::end(kClosing)) put_back_key(k);
  }

  void remember_place() {
    auto& vars = platform::rt().vars;
    Value conf = vars.get(setting::ARQCONF);
    // Without a settings file name the new place serves only this call.
    if (!conf.is_text()) return;
    char place[16];
    // place() splits this text after two characters, so the format must stay two wide: row 9,
    // column 28 becomes " 928".
    std::snprintf(place, sizeof place, "%2d%2d", top_, left_);
    vars.set(key_, std::string(place));
    platform::MSAVE(conf, "drv*", true);
  }

  const BoxArgs& args_;
  // Declared before working_, so on exit the named values are given back first and the screen
  // after them.
  EntryState entry_;
  WorkingValues working_;
  Kind kind_ = Kind::Waiting;
  double op_sis_ = 1, mode_ = 0;
  bool transient_ = true;
  std::vector<std::string> lines_, titles_;
  std::string prompt_, cor_, tit_, key_;
  int line_count_ = 0, title_count_ = 0;  // message lines and title lines
  int width_ = 0, height_ = 0;            // the interior's width, the box's height
  int field_width_ = 0;                   // width of the input field of an input box
  int title_block_ = 0;                   // rows of the title lines and their separator
  int top_ = 0, left_ = 0;
  Value choice_;
};

}  // namespace

// Mixes system number, place, size and screen height into one name. With op_sis 1, top 9, left 28,
// w 22, h 4 and maxrow 24 it is 1 + 33 * 108 + 25 * 37 * 130 = 123815, so "drv123815". Changing
// the formula would orphan the places already stored, and the prefix must keep matching the "drv*"
// mask in remember_place.
std::string box_position_key(double op_sis, int top, int left, int w, int h, int maxrow) {
  double n = op_sis + static_cast<double>(top + maxrow) * (left + 80) + 25.0 * (top + maxrow + h) * (left + 80 + w);
  return "drv" + std::to_string(static_cast<long long>(std::trunc(n)));
}

Value DBOX(const BoxArgs& args) { return Box(args).run(); }

Value DBOX(const Value& text, const Value& top, const Value& left, const Value& mode, const Value& transient, const Value& title,
           const Value& value, const Value& picture, const Value& first_choice, const Value& colour) {
  // The values are passed by position, so this list must follow the order of BoxArgs; the closing
  // braces leave its last member at its default.
  return DBOX(BoxArgs{text, top, left, mode, transient, title, value, picture, first_choice, colour, {}});
}

}  // namespace screen
