/*
 * Edits one value on the screen through a text buffer laid out by the field's picture. SetFocus
 * reads the bound variable, settles type and mask and fills the buffer; the cursor and editing
 * methods then change the buffer, and Assign converts it and writes it to the variable. KillFocus
 * drops the buffer, so an edit that is to be kept needs Assign first. Movement goes from one
 * editable mask position to the next, passing over the picture's fixed characters, and moved()
 * does the scrolling and redrawing after it.
 */
#include "forms/get.h"

#include "platform/errors/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/values/date.h"

namespace forms {

using platform::Value;

namespace {

// An element that is not there is the runtime's bound error; Default goes on without it.
void bound_error(const std::string& name) {
  platform::RuntimeError e;
  e.subsystem = "BASE";
  e.code = 1132;
  e.description = "Erro de limite: acesso ao vetor";
  e.operation = name;
  e.can_default = true;
  platform::report_error(e);
}

}  // namespace

// The two colours are taken from the screen now; a later change of the screen's colours does not
// reach this field.
Get::Get(int row, int col, std::string name, std::string picture) : Row(row), Col(col), name_(std::move(name)) {
  SetPicture(std::move(picture));
  standard_ = platform::rt().screen.standard();
  enhanced_ = platform::rt().screen.enhanced();
}

Get::Get(int row, int col, std::string name, std::vector<int> subscript, platform::ArrayPtr array, std::string picture)
    : Get(row, col, std::move(name), std::move(picture)) {
  subscript_ = std::move(subscript);
  array_ = std::move(array);
}

void Get::SetPicture(std::string picture) {
  picture_ = std::move(picture);
  pic_ = Picture::parse(picture_);
}

std::string Get::date_format() const { return platform::rt().switches.date_format(); }

// With the focus this is the type the mask was built for; without it the variable is read at each
// call.
char Get::Type() const { return focus_ ? type_ : VarGet().type_letter(); }

Value Get::VarGet() const {
  if (subscript_.empty()) return platform::rt().vars.get(name_);
  Value cur = array_ ? Value(array_) : platform::rt().vars.get(name_);
  // Each subscript goes one array deeper: {2, 1} gives the first element of the second element.
  for (int s : subscript_) {
    if (!cur.is_array() || s < 1 || static_cast<std::size_t>(s) > cur.array()->size()) {
      bound_error(name_);
      return {};
    }
    cur = (*cur.array())[static_cast<std::size_t>(s - 1)];
  }
  return cur;
}

// Only the slot of the last subscript is written; the ones before it choose the nested array to go
// on in. A subscript out of range reports the error and writes nothing.
void Get::VarPut(const Value& v) {
  if (subscript_.empty()) {
    platform::rt().vars.set(name_, v);
    return;
  }
  Value cur = array_ ? Value(array_) : platform::rt().vars.get(name_);
  for (std::size_t i = 0; i < subscript_.size(); ++i) {
    int s = subscript_[i];
    if (!cur.is_array() || s < 1 || static_cast<std::size_t>(s) > cur.array()->size()) {
      bound_error(name_);
      return;
    }
    Value& slot = (*cur.array())[static_cast<std::size_t>(s - 1)];
    if (i + 1 == subscript_.size()) slot = v;
    else cur = slot;
  }
}

std::string Get::shown_text() const {
  if (focus_) return buffer_;
  Value v = VarGet();
  std::string fmt = date_format();
  return format_value(v, pic_, edit_mask(pic_, v, fmt), fmt);
}

void Get::Display() {
  std::string text = shown_text();
  int first = focus_ ? offset_ : 0;
  if (pic_.scroll > 0) {
    // A scrolling field shows a window of the text starting at `first`. The test keeps substr from
    // starting past the end, which would throw.
    text = first < static_cast<int>(text.size()) ? text.substr(static_cast<std::size_t>(first)) : std::string();
    if (static_cast<int>(text.size()) > pic_.scroll) text.resize(static_cast<std::size_t>(pic_.scroll));
  }
  auto& screen = platform::rt().screen;
  screen.put(Row, Col, text, focus_ ? enhanced_ : standard_);
  // The cursor's column counts from the window: at position 12 with offset 5 it stands at Col + 7.
  if (focus_) screen.set_pos(Row, Col + pos_ - offset_);
}

void Get::rebuild_buffer() {
  Value v = VarGet();
  std::string fmt = date_format();
  // The mask is rebuilt only when the value's type has changed, so during an edit the mask
  // otherwise stays the one SetFocus made.
  if (v.type_letter() != type_) {
    type_ = v.type_letter();
    mask_ = edit_mask(pic_, v, fmt);
  }
  if (type_ == 'N') {
    // While editing a zero stays visible as its digits would not: only the separators go.
    buffer_ = format_number(v.number(), mask_, false, pic_.has('E'));
    if (pic_.has('Z') && v.number().is_zero()) clear_buffer();
  } else {
    buffer_ = format_value(v, pic_, mask_, fmt);
  }
}

void Get::SetFocus() {
  focus_ = true;
  original_ = VarGet();
  type_ = original_.type_letter();
  // The mask has to be set here: type_ already matches the value, so rebuild_buffer will not make
  // one.
  mask_ = edit_mask(pic_, original_, date_format());
  rebuild_buffer();
  changed_ = false;
  offset_ = 0;
  // A picture with no editable position gives -1; the cursor then rests at 0 and the field counts
  // as typed out.
  pos_ = first_edit() >= 0 ? first_edit() : 0;
  typeout_ = first_edit() < 0;
  // A number is typed anew rather than edited in place, as is any field whose picture asks so.
  Clear = type_ == 'N' || pic_.has('K');
  Display();
}

void Get::KillFocus() {
  // Dropped before Display, so that the variable's value is shown in the standard colour and not
  // the emptied buffer.
  focus_ = false;
  buffer_.clear();
  Clear = false;
  Display();
}

// Neither redraws the field nor moves the cursor; the caller does that.
void Get::SetBuffer(std::string text) {
  if (!focus_) return;
  text.resize(buffer_.size(), ' ');
  buffer_ = std::move(text);
  changed_ = true;
}

void Get::Assign() {
  if (!focus_ || type_ == 'U') return;
  if (BadDate()) return;  // a date that names no day is not written over the variable
  VarPut(unformat_value(buffer_, pic_, mask_, original_, date_format()));
}

// Writes back the value held when the focus came, even if Assign has stored another since.
void Get::Undo() {
  if (!focus_) return;
  VarPut(original_);
  rebuild_buffer();
  changed_ = false;
  Display();
}

// Unlike Undo this rereads the variable as it is now and leaves it alone. Clear goes off, so the
// next character typed does not wipe the field.
void Get::Reset() {
  if (!focus_) return;
  rebuild_buffer();
  pos_ = first_edit() >= 0 ? first_edit() : 0;
  offset_ = 0;
  typeout_ = first_edit() < 0;
  Clear = false;
  Display();
}

void Get::UpdateBuffer() {
  if (!focus_) return;
  rebuild_buffer();
  // The cursor keeps its place unless a new type has brought a shorter mask.
  if (pos_ >= static_cast<int>(buffer_.size())) pos_ = last_edit() >= 0 ? last_edit() : 0;
  Display();
}

bool Get::BadDate() const {
  if (!focus_ || type_ != 'D') return false;
  // A date left blank is allowed and is not a bad one.
  if (edit_positions_blank(buffer_, mask_, 'D')) return false;
  std::string fmt = date_format();
  // The E function reads day before month whatever the date setting; only the choice of a two- or
  // four-digit year comes from the setting.
  if (pic_.has('E')) fmt = fmt.find("yyyy") != std::string::npos ? "dd/mm/yyyy" : "dd/mm/yy";
  return !platform::date_from_text(buffer_, fmt).has_value();
}

// --- positions -------------------------------------------------------------------------

bool Get::editable(int i) const {
  // The range test lets callers pass -1 or an index past the end.
  return i >= 0 && i < static_cast<int>(mask_.size()) && is_edit_position(mask_[static_cast<std::size_t>(i)], type_);
}

int Get::next_edit(int from) const {
  for (int i = from + 1; i < static_cast<int>(mask_.size()); ++i)
    if (editable(i)) return i;
  return -1;
}

int Get::prev_edit(int from) const {
  for (int i = from - 1; i >= 0; --i)
    if (editable(i)) return i;
  return -1;
}

// Starting one place outside the mask lets the first and the last position count in the search.
int Get::first_edit() const { return next_edit(-1); }
int Get::last_edit() const { return prev_edit(static_cast<int>(mask_.size())); }

void Get::moved() {
  Clear = false;
  typeout_ = false;
  if (pic_.scroll > 0) {
    int size = static_cast<int>(buffer_.size());
    if (pos_ < offset_) offset_ = pos_;
    // With a window of 10, position 12 and offset 0, the offset becomes 12 - 10 + 1 = 3 and
    // positions 3 to 12 show. The next two lines keep the window from running past the text's end,
    // and at 0 when the text is shorter than the window.
    if (pos_ >= offset_ + pic_.scroll) offset_ = pos_ - pic_.scroll + 1;
    if (offset_ > size - pic_.scroll) offset_ = size - pic_.scroll;
    if (offset_ < 0) offset_ = 0;
  }
  Display();
}

char& Get::at(int i) { return buffer_[static_cast<std::size_t>(i)]; }
char Get::at(int i) const { return buffer_[static_cast<std::size_t>(i)]; }

// --- cursor ----------------------------------------------------------------------------

void Get::Home() {
  if (!focus_) return;
  pos_ = first_edit() >= 0 ? first_edit() : 0;
  moved();
}

void Get::End() {
  if (!focus_) return;
  int last_text = -1;
  for (int i = first_edit(); i >= 0; i = next_edit(i))
    if (at(i) != ' ') last_text = i;
  // The cursor goes just after the last character that is not blank, or stays on it when the field
  // is full; a blank field sends it to the first position.
  if (last_text < 0) pos_ = first_edit() >= 0 ? first_edit() : 0;
  else pos_ = next_edit(last_text) >= 0 ? next_edit(last_text) : last_text;
  moved();
}

void Get::Right() {
  if (!focus_) return;
  if (int n = next_edit(pos_); n >= 0) pos_ = n;
  moved();
}

void Get::Left() {
  if (!focus_) return;
  if (int p = prev_edit(pos_); p >= 0) pos_ = p;
  moved();
}

// Passes the rest of the current word and the blanks after it. With no further word the cursor
// goes to the last position.
void Get::WordRight() {
  if (!focus_) return;
  int i = pos_;
  while (i >= 0 && at(i) != ' ') i = next_edit(i);
  while (i >= 0 && at(i) == ' ') i = next_edit(i);
  if (i >= 0) pos_ = i;
  else if (last_edit() >= 0) pos_ = last_edit();
  moved();
}

// Steps back over blanks, then to the start of the word found: in "ab cd" index 4 goes to 3, and 3
// goes to 0.
void Get::WordLeft() {
  if (!focus_) return;
  int i = prev_edit(pos_);
  while (i >= 0 && at(i) == ' ') i = prev_edit(i);
  while (i >= 0 && prev_edit(i) >= 0 && at(prev_edit(i)) != ' ') i = prev_edit(i);
  if (i >= 0) pos_ = i;
  moved();
}

// --- editing ---------------------------------------------------------------------------

void Get::shift_left(int from) {
  if (!editable(from)) return;
  int i = from;
  // Characters jump over the fixed ones: with mask 99/99, removing the first digit of "12/34"
  // leaves "23/4 ".
  for (int n = next_edit(i); n >= 0; i = n, n = next_edit(n)) at(i) = at(n);
  at(i) = ' ';
  changed_ = true;
}

void Get::clear_buffer() {
  // In a number the mask's commas are blanked too, although they are not edit positions, so none
  // is left among the blanks.
  for (int i = 0; i < static_cast<int>(buffer_.size()); ++i)
    if (editable(i) || (type_ == 'N' && mask_[static_cast<std::size_t>(i)] == ',')) at(i) = ' ';
}

void Get::BackSpace() {
  if (!focus_) return;
  if (typeout_) {  // the cursor stands past the last position: the last character goes
    shift_left(pos_);
  } else if (int p = prev_edit(pos_); p >= 0) {
    pos_ = p;
    shift_left(p);
  }
  moved();
}

void Get::Delete() {
  if (!focus_) return;
  shift_left(pos_);
  moved();
}

void Get::DelWordRight() {
  if (!focus_ || !editable(pos_)) return;
  // The places are counted before anything moves, since every shift changes the text. In "ab cd"
  // from the start the count is 3, and three shifts at the same place leave "cd   ".
  int count = 0;
  int i = pos_;
  while (i >= 0 && at(i) != ' ') {
    ++count;
    i = next_edit(i);
  }
  while (i >= 0 && at(i) == ' ') {
    ++count;
    i = next_edit(i);
  }
  for (int k = 0; k < count; ++k) shift_left(pos_);
  moved();
}

void Get::DelEnd() {
  if (!focus_) return;
  // Blanks from the cursor on without shifting; the fixed characters stay.
  for (int i = pos_; i >= 0 && i < static_cast<int>(buffer_.size()); i = next_edit(i))
    if (editable(i)) at(i) = ' ';
  changed_ = true;
  moved();
}

void Get::DelWordLeft() {
  if (!focus_) return;
  int target = prev_edit(pos_);
  while (target >= 0 && at(target) == ' ') target = prev_edit(target);
  while (target >= 0 && prev_edit(target) >= 0 && at(prev_edit(target)) != ' ') target = prev_edit(target);
  if (target < 0) return;
  int count = 0;
  // Counts the edit positions from the word's start up to the cursor, so the blanks between them
  // go too: "ab cd" with the cursor on "c" loses 3 and becomes "cd   ".
  for (int i = target; i >= 0 && i < pos_; i = next_edit(i)) ++count;
  for (int k = 0; k < count; ++k) shift_left(target);
  pos_ = target;
  moved();
}

// Shared by Insert and Overstrike. The place is found and the character accepted before the buffer
// is touched, so a refused one costs nothing.
void Get::put_char(char c, bool insert) {
  if (!focus_) return;
  if (first_edit() < 0) {
    typeout_ = true;
    return;
  }
  if (typeout_ && !Clear) return;  // nothing left to type into
  // While Clear is on, typing starts at the first position wherever the cursor stands.
  int at_pos = Clear ? first_edit() : pos_;
  if (!editable(at_pos)) {
    at_pos = next_edit(at_pos);
    if (at_pos < 0) return;
  }
  auto accepted = accept_char(c, mask_[static_cast<std::size_t>(at_pos)], type_, pic_);
  if (!accepted) return;  // a refused character leaves the field as it was, cleared or not
  if (Clear) {
    clear_buffer();
    Clear = false;
  }
  pos_ = at_pos;
  if (insert) {
    // Runs from the end so that no character is overwritten before it is copied; the last one
    // falls off. Inserting "x" at index 1 of "abcd" gives "axbc".
    for (int i = last_edit(); i > pos_; i = prev_edit(i)) at(i) = at(prev_edit(i));
  }
  at(pos_) = *accepted;
  changed_ = true;
  if (int n = next_edit(pos_); n >= 0) {
    pos_ = n;
    moved();
  } else {
    moved();
    // Must follow moved(), which resets typeout_.
    typeout_ = true;
  }
}

void Get::Insert(char c) { put_char(c, true); }
void Get::Overstrike(char c) { put_char(c, false); }

void Get::ToDecPos() {
  if (!focus_ || type_ != 'N') return;
  std::size_t dot = mask_.find('.');
  if (dot == std::string::npos) return;
  // As with typing, a number not yet touched is wiped first; moved() below then turns Clear off,
  // so the decimals typed next do not wipe it again.
  if (Clear) clear_buffer();
  Value v = unformat_value(buffer_, pic_, mask_, original_, date_format());
  // Writing the value out afresh lays the digits typed so far against the mask's decimal point.
  // With mask 9999.99 the point is at index 4 and the cursor goes on to 5.
  buffer_ = format_number(v.number(), mask_, false, pic_.has('E'));
  changed_ = true;
  int n = next_edit(static_cast<int>(dot));
  if (n >= 0) pos_ = n;
  moved();
}

// The position is the screen cursor's at the time of the call, so the caller places the cursor
// first. The field is only returned, not displayed or added to a list.
GetPtr GET_(const std::string& name, const std::string& picture, GetBlock post, GetBlock pre) {
  auto& screen = platform::rt().screen;
  auto g = std::make_shared<Get>(screen.row(), screen.col(), name, picture);
  g->PostBlock = std::move(post);
  g->PreBlock = std::move(pre);
  return g;
}

}  // namespace forms
