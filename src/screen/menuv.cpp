#include "screen/menuv.h"

#include <algorithm>
#include <cmath>

#include "platform/console/colour.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/key_queue.h"
#include "screen/look.h"
#include "screen/primitives.h"

namespace screen {

namespace setting = platform::setting;

namespace {

namespace key = platform::key;

constexpr char kBarTrack = cp437_char(U'▒');  // the scroll bar's track
constexpr char kThumb = cp437_char(U'█');
constexpr char kArrowUp = '\x18', kArrowDown = '\x19';

class Menu {
 public:
  Menu(const std::vector<std::string>& options, const platform::Value& choice, int rows, int top, int left,
       const HighlightWatch& highlighted)
      : opts_(options), count_(static_cast<int>(options.size())), top_(top), left_(left), highlighted_(highlighted) {
    auto& s = platform::rt().screen;
    long long want = choice.whole_or(1);
    current_ = static_cast<int>(std::clamp(want, 1LL, static_cast<long long>(std::max(count_, 1))));
    visible_ = std::max(0, std::min(rows, count_));
    width_ = count_ > 0 ? static_cast<int>(opts_[0].size()) : 0;
    platform::Value cor = platform::rt().vars.get(setting::COR_OP);
    normal_ = cor.is_text() ? platform::colour_pair_to_attr(first_pair(cor.text())) : s.standard();
    highlight_ = platform::colour_pair_to_attr(INVCOR(first_pair(look_text(setting::DRVCORGET))));
    found_ = platform::colour_pair_to_attr(first_pair(look_text(setting::DRVCORENF)));
  }

  int run() {
    if (count_ == 0 || visible_ == 0) return 0;
    auto& s = platform::rt().screen;
    if (has_bar()) draw_bar();
    place_window();
    int old_cursor = s.set_cursor(platform::kCursorNone);
    redraw_ = true;
    int k = 0;
    while (k != key::kEnter && current_ != 0) {
      if (redraw_) draw_window();
      if (has_bar()) draw_thumb();
      if (highlighted_) highlighted_(current_);
      k = Q_TEC(0);
      if (k >= 32 && k <= 126) search(static_cast<char>(k));
      else if (!other_key(k)) break;
    }
    search_.clear();
    s.set_cursor(old_cursor);
    return current_;
  }

 private:
  static std::string first_pair(const std::string& colour) { return colour.substr(0, colour.find(',')); }
  bool has_bar() const { return count_ > visible_; }

  void place_window() {
    if (current_ <= visible_) {
      first_ = 1;
      window_row_ = current_;
    } else {
      first_ = current_ - visible_ + 1;
      window_row_ = visible_;
    }
  }

  void write_option(int i, unsigned char attr) {
    int row = top_ + (i - first_);
    std::string text = padded(opts_[static_cast<std::size_t>(i - 1)], width_);
    auto& s = platform::rt().screen;
    s.put(row, left_, text, attr);
    if (attr != highlight_ || search_.empty()) return;
    // The letters that matched the search stand out in the highlighted option.
    std::size_t lead = text.find_first_not_of(' ');
    if (lead == std::string::npos) return;
    if (platform::cp437_upper(std::string_view(text).substr(lead)).compare(0, search_.size(), search_) != 0) return;
    s.put(row, left_ + static_cast<int>(lead), text.substr(lead, search_.size()), found_);
  }

  void draw_window() {
    for (int i = first_; i < first_ + visible_; ++i) write_option(i, i == current_ ? highlight_ : normal_);
    redraw_ = false;
  }

  void draw_bar() {
    auto& s = platform::rt().screen;
    int col = left_ + width_;
    s.put(top_, col, std::string(1, kArrowUp), normal_);
    for (int row = top_ + 1; row < top_ + visible_ - 1; ++row) s.put(row, col, std::string(1, kBarTrack), normal_);
    s.put(top_ + visible_ - 1, col, std::string(1, kArrowDown), normal_);
    thumb_ = top_ + 1;
  }

  // The thumb runs from the row under the up arrow for the first option to the row above
  // the down arrow for the last. Windows of fewer than four rows keep it on the first track
  // row, where the proportion has no room to show.
  void draw_thumb() {
    auto& s = platform::rt().screen;
    int col = left_ + width_;
    int row = top_ + 1;
    if (visible_ >= 4) {
      double step = static_cast<double>(count_) / (visible_ - 3);
      row = top_ + 1 + static_cast<int>(current_ / step);
      row = std::clamp(row, top_ + 1, top_ + visible_ - 2);
    }
    if (visible_ < 3) return;
    s.put(thumb_, col, std::string(1, kBarTrack), normal_);
    s.put(row, col, std::string(1, kThumb), normal_);
    thumb_ = row;
  }

  // Option i matches when its first letters_ letters, without outer blanks, are where the search
  // text begins (the runtime's non-exact comparison, on as many letters as the option has).
  bool scan() {
    for (int i = 1; i <= count_; ++i) {
      std::string part = platform::cp437_upper(
          platform::trim_blanks(opts_[static_cast<std::size_t>(i - 1)]).substr(0, static_cast<std::size_t>(letters_)));
      if (search_.compare(0, part.size(), part) == 0) {
        current_ = i;
        ++letters_;
        place_window();
        return true;
      }
    }
    return false;
  }

  void search(char ch) {
    search_ += platform::cp437_upper(ch);
    if (!scan() && search_.size() > 1) {
      search_ = search_.substr(search_.size() - 1);
      letters_ = 1;
      scan();
    }
    redraw_ = true;
  }

  // Every key but a printable one. False when the loop ends at once (Esc, Del).
  bool other_key(int k) {
    auto& rt = platform::rt();
    if (auto h = rt.keyboard.handler(k)) h("MENUV", 0, "");
    if (k == key::kEsc) {
      current_ = 0;
      return false;
    }
    if (k == key::kDel) return false;
    search_.clear();
    letters_ = 1;
    write_option(current_, normal_);
    bool wrap = rt.switches.flag(platform::kSetWrap);
    if (k == key::kAltF1) rt.vars.set(setting::DRVAUTOHEL, !rt.vars.logical(setting::DRVAUTOHEL));
    if (k == key::kDown) {
      if (window_row_ < visible_) {
        ++current_;
        ++window_row_;
      } else if (current_ < count_) {
        ++first_;
        ++current_;
        scroll(1);
      } else if (wrap) k = key::kHome;
    }
    if (k == key::kAltF8) {
      rt.vars.set(setting::ROLA_CX, true);
      k = key::kEnter;
    }
    if (k == key::kHome) {
      window_row_ = 1;
      first_ = 1;
      current_ = 1;
      redraw_ = true;
    }
    if (k == key::kUp) {
      if (window_row_ > 1) {
        --current_;
        --window_row_;
      } else if (current_ > 1) {
        --first_;
        --current_;
        scroll(-1);
      } else if (wrap) k = key::kEnd;
    }
    if (k == key::kEnd) {
      window_row_ = visible_;
      current_ = count_;
      first_ = count_ - visible_ + 1;
      redraw_ = true;
    }
    if (k == key::kPgDn) {
      window_row_ = visible_;
      first_ = std::min(first_ + visible_ - 1, count_ - visible_ + 1);
      current_ = first_ + visible_ - 1;
      redraw_ = true;
    }
    if (k == key::kPgUp) {
      window_row_ = 1;
      first_ = std::max(first_ - (visible_ - 1), 1);
      current_ = first_;
      redraw_ = true;
    }
    if (!redraw_) write_option(current_, highlight_);
    if (k == key::kEnter) return false;
    return true;
  }

  // One row of scrolling through the screen's scroll service; the new row is the highlight
  // row, written right after.
  void scroll(int n) { platform::rt().screen.scroll(top_, left_, top_ + visible_ - 1, left_ + width_ - 1, n, normal_); }

  const std::vector<std::string>& opts_;
  int count_, top_, left_;  // options; screen place of the first option row
  const HighlightWatch& highlighted_;
  int current_ = 1;     // the highlighted option
  int visible_ = 0;     // option rows of the window
  int first_ = 1;       // the option on the window's first row
  int window_row_ = 1;  // the highlighted option's row in the window
  int width_ = 0;       // width of an option row
  int letters_ = 1;     // letters of an option compared with the search text
  int thumb_ = 0;       // screen row of the scroll bar's thumb
  bool redraw_ = false;
  std::string search_;
  unsigned char normal_, highlight_, found_;
};

}  // namespace

int MENUV(const std::vector<std::string>& options, const platform::Value& choice, int rows, int top, int left,
          const HighlightWatch& highlighted) {
  return Menu(options, choice, rows, top, left, highlighted).run();
}

}  // namespace screen
