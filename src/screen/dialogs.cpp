/*
 * Turns the named settings of a message, notice, choice or input into a BoxArgs for DBOX, leaving
 * what the caller did not set as NIL so that DBOX applies its own default.
 */
#include "screen/dialogs.h"

#include "screen/dbox.h"

namespace screen {

using platform::Value;

namespace {

// A coordinate of 0 still goes through as a number: row 0 is a real place, while DBOX centres a
// left of 0.
Value at(const std::optional<int>& coordinate) { return coordinate ? Value(*coordinate) : Value(); }
Value title_of(const std::string& title) { return title.empty() ? Value() : Value(title); }

template <class Self>
BoxArgs box(const std::string& text, const BoxLook<Self>& look) {
  BoxArgs a;
  a.text = Value(text);
  a.top = at(look.top_);
  a.left = at(look.left_);
  a.title = title_of(look.title_);
  return a;
}

}  // namespace

void tell(const std::string& lines, const Message& how) {
  BoxArgs a = box(lines, how);
  // Zero or negative seconds leave mode NIL, so the box waits for a key.
  if (how.seconds_ > 0) a.mode = Value(how.seconds_);
  DBOX(a);
}

void notice(const std::string& lines, const std::string& title) {
  BoxArgs a = box(lines, Message().titled(title));
  a.transient = Value(false);
  DBOX(a);
}

int choose(const std::string& options, const Choice& how) {
  BoxArgs a = box(options, how);
  a.mode = Value(true);
  if (!how.screen_comes_back_) a.transient = Value(false);
  if (how.first_ > 0) a.first_choice = Value(how.first_);
  a.highlighted = how.watch_;
  return static_cast<int>(DBOX(a).whole_or());
}

Value ask(const std::string& prompt, const Value& value, const Input& how) {
  BoxArgs a = box(prompt, how);
  if (!how.screen_comes_back_) a.transient = Value(false);
  // A NIL value counts as absent, and DBOX would then not run an input.
  a.value = value;
  if (!how.picture_.empty()) a.picture = Value(how.picture_);
  return DBOX(a);
}

}  // namespace screen
