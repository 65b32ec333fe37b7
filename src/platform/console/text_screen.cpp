/*
 * Holds the screen as a grid of character and attribute cells that writes, frames, scrolling and
 * saved images change in memory. Drawing clips to the grid instead of failing. The presenter sees
 * the result only through present_if_idle, which needs a flagged change and no open begin/end
 * batch.
 */
#include "platform/console/text_screen.h"

#include <algorithm>

namespace platform {

TextScreen::TextScreen(int rows) : rows_(rows), cells_(static_cast<std::size_t>(rows * kCols)) {}

std::string TextScreen::row_text(int r) const {
  std::string s;
  if (r < 0 || r >= rows_) return s;
  for (int c = 0; c < kCols; ++c) s += static_cast<char>(at(r, c).ch);
  return s;
}

std::string TextScreen::set_colour(std::string_view text) {
  std::string old = colours_.text();
  colours_.apply(text);
  return old;
}

int TextScreen::set_cursor(int shape) {
  int old = cursor_;
  // An out-of-range shape leaves the cursor as it is, so the call then just reports the current
  // one.
  if (shape >= kCursorNone && shape <= kCursorUpper) cursor_ = shape;
  mark();
  return old;
}

void TextScreen::out(std::string_view text) { out(text, standard()); }

void TextScreen::out(std::string_view text, unsigned char attr) {
  put(row_, col_, text, attr);
  // Advances by the whole length even where put clipped the text; there is no wrap to the next
  // row.
  col_ += static_cast<int>(text.size());
  mark();
}

void TextScreen::put(int r, int c, std::string_view text, unsigned char attr) {
  if (r < 0 || r >= rows_) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    long cc = static_cast<long>(c) + static_cast<long>(i);
    // Skips rather than stops, so the tail of a text starting left of the screen still shows:
    // "ABCD" at column -2 puts C in column 0.
    if (cc < 0) continue;
    if (cc >= kCols) break;
    cell(r, static_cast<int>(cc)) = Cell{static_cast<unsigned char>(text[i]), attr};
  }
  mark();
}

void TextScreen::put_cell(int r, int c, Cell v) {
  if (!inside(r, c)) return;
  cell(r, c) = v;
  mark();
}

void TextScreen::box(int top, int left, int bottom, int right, std::string_view frame, unsigned char attr) {
  // The frame's first eight characters run clockwise from the top left corner; a ninth, if given,
  // fills the inside.
  if (frame.size() < 8 || bottom < top || right < left) return;
  auto ch = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (!inside(r, c)) continue;
      unsigned char v;
      bool edge = true;
      // Corners are tested before edges, since a corner cell also meets the edge conditions. A box
      // of a single cell shows the top left character.
      if (r == top && c == left) v = ch(0);
      else if (r == top && c == right) v = ch(2);
      else if (r == bottom && c == right) v = ch(4);
      else if (r == bottom && c == left) v = ch(6);
      else if (r == top) v = ch(1);
      else if (r == bottom) v = ch(5);
      else if (c == right) v = ch(3);
      else if (c == left) v = ch(7);
      else {
        edge = false;
        v = frame.size() >= 9 ? ch(8) : ' ';
      }
      // With an eight-character frame the inside keeps its old contents; the blank chosen above is
      // not written.
      if (!edge && frame.size() < 9) continue;
      cell(r, c) = Cell{v, attr};
    }
  }
  mark();
}

void TextScreen::scroll(int top, int left, int bottom, int right, int n, unsigned char attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, maxrow());
  right = std::min(right, maxcol());
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Zero, or a shift of at least the clipped height, blanks the whole area; clear() relies on the
  // zero case.
  if (n == 0 || n >= height || -n >= height) {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) cell(r, c) = Cell{' ', attr};
  } else if (n > 0) {
    // Top down, so each source row is read before it is overwritten: with n = 1, row 0 takes row 1
    // before row 1 takes row 2. The downward scroll below must run bottom up for the same reason.
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) cell(r, c) = r + n <= bottom ? cell(r + n, c) : Cell{' ', attr};
  } else {
    for (int r = bottom; r >= top; --r)
      for (int c = left; c <= right; ++c) cell(r, c) = r + n >= top ? cell(r + n, c) : Cell{' ', attr};
  }
  mark();
}

void TextScreen::clear() {
  scroll(0, 0, maxrow(), maxcol(), 0, standard());
  set_pos(0, 0);
}

void TextScreen::paint_attr(int top, int left, int bottom, int right, unsigned char attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (inside(r, c)) cell(r, c).attr = attr;
  mark();
}

std::string TextScreen::save(int top, int left, int bottom, int right) const {
  std::string img;
  if (bottom < top || right < left) return img;
  img.reserve(static_cast<std::size_t>((bottom - top + 1) * (right - left + 1) * 2));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // Cells off the screen still take two bytes, so the image layout depends on the rectangle
      // alone: 2 rows by 3 columns give 12 bytes. restore needs a rectangle of the same shape to
      // line up.
      Cell v = inside(r, c) ? at(r, c) : Cell{};
      img += static_cast<char>(v.ch);
      img += static_cast<char>(v.attr);
    }
  return img;
}

void TextScreen::restore(int top, int left, int bottom, int right, std::string_view image) {
  if (bottom < top || right < left) return;
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c, i += 2) {
      // A short image ends the restore here; the remaining cells keep their contents and an odd
      // last byte is ignored.
      if (i + 1 >= image.size()) {
        mark();
        return;
      }
      if (inside(r, c)) cell(r, c) = Cell{static_cast<unsigned char>(image[i]), static_cast<unsigned char>(image[i + 1])};
    }
  mark();
}

void TextScreen::begin() { ++batch_; }

void TextScreen::end() {
  // Batches nest, and only the outermost end() can present. A surplus end() does not take the
  // count below zero.
  if (batch_ > 0) --batch_;
  if (batch_ == 0) present_if_idle();
}

void TextScreen::present_if_idle() {
  if (batch_ != 0 || !dirty_) return;
  // Cleared before the presenter runs, so a change flagged during presentation stays pending for
  // the next call.
  dirty_ = false;
  if (presenter_) presenter_(*this);
}

}  // namespace platform
