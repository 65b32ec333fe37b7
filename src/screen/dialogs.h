// The program's own boxes, by what each is for: a message the operator reads, a notice left
// on the screen while work goes on, a choice among options, a one-line input. Each is one DBOX
// (dbox.h) with its arguments named; texts are CP437, lines and options separated by "|".
//   screen::tell(text, screen::Message().titled("ATENÇÄO!"));
//   int c = screen::choose(options, screen::Choice().titled(title).at(12, 45).first(2));
#pragma once

#include <optional>
#include <string>

#include "platform/values/value.h"
#include "screen/menuv.h"

namespace screen {

// What every box may have: a title (lines; none when empty) and a place (a coordinate left out
// is centred).
template <class Self>
struct BoxLook {
  std::string title_;
  std::optional<int> top_, left_;
  Self& titled(std::string t) {
    title_ = std::move(t);
    return self();
  }
  Self& at(int top, int left) {
    top_ = top;
    left_ = left;
    return self();
  }
  Self& at_top(int top) {
    top_ = top;
    return self();
  }
  Self& at_left(int left) {
    left_ = left;
    return self();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

struct Message : BoxLook<Message> {
  int seconds_ = 0;  // 0: until a key
  Message& for_seconds(int s) {
    seconds_ = s;
    return *this;
  }
};
// Shows the message until a key (or the seconds pass); the screen comes back.
void tell(const std::string& lines, const Message& how = {});

// Leaves the message on the screen and returns at once: the caller restores the screen.
void notice(const std::string& lines, const std::string& title = {});

struct Choice : BoxLook<Choice> {
  int first_ = 0;  // option highlighted first; 0: the first
  bool screen_comes_back_ = true;
  HighlightWatch watch_;  // told the highlighted option whenever the list waits for a key
  Choice& first(int option) {
    first_ = option;
    return *this;
  }
  Choice& watching(HighlightWatch w) {
    watch_ = std::move(w);
    return *this;
  }
  // The list stays behind for the caller to restore.
  Choice& stays() {
    screen_comes_back_ = false;
    return *this;
  }
};
// The chosen option, from 1; 0 after Esc.
int choose(const std::string& options, const Choice& how = {});

struct Input : BoxLook<Input> {
  std::string picture_;  // of the input field; empty: none
  bool screen_comes_back_ = true;
  Input& picture(std::string p) {
    picture_ = std::move(p);
    return *this;
  }
  Input& stays() {
    screen_comes_back_ = false;
    return *this;
  }
};
// The value as the operator left it (Esc shows in the keyboard's last key).
platform::Value ask(const std::string& prompt, const platform::Value& value, const Input& how = {});

}  // namespace screen
