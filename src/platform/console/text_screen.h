// The in-memory text screen: MAXROW()+1 rows by 80 columns of (character byte, attribute
// byte) cells. Everything the program draws goes here; a terminal only presents it, and only
// outside a batched update. Whatever is drawn, saved or restored partly outside the screen is
// clipped at its edges.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/colour.h"

namespace platform {

struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
  friend bool operator==(Cell, Cell) = default;
};

// Cursor shapes of SETCURSOR.
enum CursorShape { kCursorNone = 0, kCursorNormal = 1, kCursorLower = 2, kCursorFull = 3, kCursorUpper = 4 };

class TextScreen {
 public:
  static constexpr int kCols = 80;
  explicit TextScreen(int rows = 25);

  int maxrow() const { return rows_ - 1; }
  int maxcol() const { return kCols - 1; }
  bool inside(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < kCols; }
  const Cell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r * kCols + c)]; }
  // Text of a row (characters only), for tests and checks.
  std::string row_text(int r) const;

  // Colour: SETCOLOR returns the old setting.
  std::string set_colour(std::string_view text);
  std::string colour() const { return colours_.text(); }
  unsigned char standard() const { return colours_.attr[0]; }
  unsigned char enhanced() const { return colours_.attr[1]; }
  unsigned char unselected() const { return colours_.attr[4]; }

  // Cursor position (SETPOS/DEVPOS, ROW, COL) and shape (SETCURSOR returns the old shape).
  void set_pos(int r, int c) {
    row_ = r;
    col_ = c;
    mark();
  }
  int row() const { return row_; }
  int col() const { return col_; }
  int set_cursor(int shape);
  int cursor() const { return cursor_; }
  // The cursor is seen only while an input field waits for a key: messages, lists and the box
  // move show none, and the operator finds it where typing goes.
  void set_input_active(bool on) {
    if (input_active_ != on) mark();
    input_active_ = on;
  }
  bool input_active() const { return input_active_; }
  bool cursor_visible() const { return input_active_ && cursor_ != kCursorNone; }

  // DEVOUT/DISPOUT: the text at the cursor in the standard colour (or the given attribute);
  // the cursor moves past it.
  void out(std::string_view text);
  void out(std::string_view text, unsigned char attr);
  // Writes at a place without moving the cursor.
  void put(int r, int c, std::string_view text, unsigned char attr);
  void put_cell(int r, int c, Cell cell);
  // DISPBOX: frame characters from the top-left corner clockwise; a 9th fills the interior.
  void box(int top, int left, int bottom, int right, std::string_view frame, unsigned char attr);
  // SCROLL: moves the region up by n rows (down when negative) filling with blanks in attr;
  // n == 0 clears the region.
  void scroll(int top, int left, int bottom, int right, int n, unsigned char attr);
  void clear();  // SCROLL() and SETPOS(0, 0)
  // Sets the attribute bytes of a region, keeping the characters (the shadow of a box).
  void paint_attr(int top, int left, int bottom, int right, unsigned char attr);

  // SAVESCREEN/RESTSCREEN: character then attribute per cell, row by row. Cells outside the
  // screen are saved as blanks and skipped on restore; a short image restores what it holds.
  std::string save(int top, int left, int bottom, int right) const;
  std::string save() const { return save(0, 0, maxrow(), maxcol()); }
  void restore(int top, int left, int bottom, int right, std::string_view image);
  void restore(std::string_view image) { restore(0, 0, maxrow(), maxcol(), image); }

  // DISPBEGIN/DISPEND. The presenter runs when the outermost batch ends.
  void begin();
  void end();
  int batch_depth() const { return batch_; }
  // Presents the screen now when it changed and no batch is open (before waiting for keys).
  void present_if_idle();
  void set_presenter(std::function<void(const TextScreen&)> presenter) { presenter_ = std::move(presenter); }
  bool dirty() const { return dirty_; }

  // Blinking off: the attribute's top bit gives a bright background (NAOPISCA). The terminal
  // always shows bright backgrounds; this records that the program asked for them.
  void set_blink_off(bool on) {
    blink_off_ = on;
    mark();
  }
  bool blink_off() const { return blink_off_; }

 private:
  Cell& cell(int r, int c) { return cells_[static_cast<std::size_t>(r * kCols + c)]; }
  void mark() { dirty_ = true; }

  int rows_;
  std::vector<Cell> cells_;
  ColourSet colours_;
  int row_ = 0, col_ = 0;
  int cursor_ = kCursorNormal;
  bool input_active_ = false;
  int batch_ = 0;
  bool dirty_ = true;
  bool blink_off_ = false;
  std::function<void(const TextScreen&)> presenter_;
};

}  // namespace platform
