// The bottom row while a table is rebuilt: the table, records done of the total, the share.
// Told the records as they are stored, it draws a few times a second at most; a box that
// opens meanwhile (an error in the middle of the records) draws it first, so the row under
// the box tells the record in the making, not the count of its last drawing. One row is
// shown at a time: the latest made, until it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace screen {

// The bottom row of the screen: the text in the standard colour, blanks to its end.
void draw_bottom_row(const std::string& text);

// " Atualizando "DIVATI": 250 de 1000 registros (25%)"
std::string progress_text(const std::string& name, std::int64_t done, std::int64_t total);

class ProgressRow {
 public:
  explicit ProgressRow(std::string name, std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ~ProgressRow();
  ProgressRow(const ProgressRow&) = delete;
  ProgressRow& operator=(const ProgressRow&) = delete;

  // The records begin: 0 of total, drawn.
  void start(std::int64_t total);
  // Records stored since the last call; drawn when the interval has passed.
  void advance(std::int64_t records);
  // The count as it stands, drawn.
  void finish();

  std::int64_t done() const { return done_; }
  std::int64_t total() const { return total_; }

  // Draws the row of the records under way, if one is: the error box calls it as it opens.
  static void draw_under_box();

 private:
  using Clock = std::chrono::steady_clock;
  void draw();

  std::string name_;
  std::chrono::milliseconds interval_;
  std::int64_t done_ = 0, total_ = 0;
  bool started_ = false;
  Clock::time_point last_;
  ProgressRow* outer_;
};

}  // namespace screen
