#include "screen/progress_row.h"

#include "platform/runtime/runtime.h"

namespace screen {

namespace {

// The row of the rebuild under way; boxes are drawn on the thread that stores the records.
ProgressRow* shown = nullptr;

}  // namespace

void draw_bottom_row(const std::string& text) {
  auto& s = platform::rt().screen;
  std::string row = text;
  row.resize(static_cast<std::size_t>(s.maxcol() + 1), ' ');
  s.put(s.maxrow(), 0, row, s.standard());
}

std::string progress_text(const std::string& name, std::int64_t done, std::int64_t total) {
  std::int64_t share = total > 0 ? done * 100 / total : 100;
  return " Atualizando \"" + name + "\": " + std::to_string(done) + " de " + std::to_string(total) + " registros (" +
         std::to_string(share) + "%)";
}

ProgressRow::ProgressRow(std::string name, std::chrono::milliseconds interval)
    : name_(std::move(name)), interval_(interval), outer_(shown) {
  shown = this;
}

ProgressRow::~ProgressRow() { shown = outer_; }

void ProgressRow::start(std::int64_t total) {
  total_ = total;
  done_ = 0;
  started_ = true;
  draw();
}

void ProgressRow::advance(std::int64_t records) {
  std::int64_t before = done_;
  done_ += records;
  // The clock is read once in 1024 records at most: most records are stored in a few
  // nanoseconds each.
  if (before / 1024 == done_ / 1024) return;
  if (Clock::now() - last_ >= interval_) draw();
}

void ProgressRow::finish() { draw(); }

void ProgressRow::draw() {
  draw_bottom_row(progress_text(name_, done_, total_));
  platform::rt().screen.present_if_idle();
  last_ = Clock::now();
}

void ProgressRow::draw_under_box() {
  if (shown && shown->started_) shown->draw();
}

}  // namespace screen
