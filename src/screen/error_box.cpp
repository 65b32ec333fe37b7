#include "screen/error_box.h"

#include <algorithm>

#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "screen/progress_row.h"

namespace screen {

namespace {

// Keeps every title line inside the screen's width once the box's frame is added.
constexpr std::size_t kMaxLine = 70;

std::string title_line(std::string s) {
  // A bar would split the line in two.
  std::replace(s.begin(), s.end(), '|', '/');
  if (s.size() > kMaxLine) s.resize(kMaxLine);
  return s;
}

constexpr std::size_t kMaxWrapped = 3;

}  // namespace

std::vector<std::string> wrapped(std::string text, std::string tail) {
  std::replace(text.begin(), text.end(), '|', '/');
  std::replace(tail.begin(), tail.end(), '|', '/');
  if (tail.size() > kMaxLine) tail.resize(kMaxLine);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = std::min(text.find(' ', i), text.size());
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  if (!tail.empty()) words.push_back(tail);
  std::vector<std::string> lines;
  for (std::string word : words) {
    while (!word.empty()) {
      std::size_t room = lines.empty() ? 0 : kMaxLine - std::min(kMaxLine, lines.back().size() + 1);
      if (word.size() <= room) {
        lines.back() += " " + word;
        break;
      }
      if (word.size() <= kMaxLine) {
        lines.push_back(word);
        break;
      }
      // A word longer than a line fills what is left of the line and goes on below.
      if (room > 0) {
        lines.back() += " " + word.substr(0, room);
        word.erase(0, room);
      } else {
        lines.push_back(word.substr(0, kMaxLine));
        word.erase(0, kMaxLine);
      }
    }
  }
  if (lines.size() <= kMaxWrapped) return lines;
  lines.resize(kMaxWrapped);
  const std::string cut = "...";
  std::string last = lines.back();
  std::string end = tail.empty() ? cut : cut + " " + tail;
  // The last kept line ends where the mark and the tail still fit.
  if (last.size() + end.size() > kMaxLine) last.resize(kMaxLine - std::min(kMaxLine, end.size()));
  while (!last.empty() && last.back() == ' ') last.pop_back();
  lines.back() = last + end;
  return lines;
}

namespace {

// A long path loses its middle rather than its end: the name of the file is what the
// operator needs to see.
std::string file_line(const std::string& filename) {
  const std::string head = "Arquivo: ", cut = "...";
  std::string name = filename;
  std::replace(name.begin(), name.end(), '|', '/');
  if (head.size() + name.size() > kMaxLine) name = cut + name.substr(name.size() - (kMaxLine - head.size() - cut.size()));
  return head + name;
}

// An error met while the box itself is up (the settings file of a moved error box, say)
// may show its own box; one that keeps failing ends the program instead of nesting on.
constexpr int kMaxDepth = 3;

struct DepthGuard {
  DepthGuard() { ++platform::rt().error_depth; }
  ~DepthGuard() { --platform::rt().error_depth; }
};

// A service can fail in the middle of a batched update; the box must still be seen, so the
// batch is closed while it is up and opened again to the same depth afterwards.
class BatchPause {
 public:
  BatchPause() : screen_(platform::rt().screen), depth_(screen_.batch_depth()) {
    for (int i = 0; i < depth_; ++i) screen_.end();
  }
  ~BatchPause() {
    for (int i = 0; i < depth_; ++i) screen_.begin();
  }
  BatchPause(const BatchPause&) = delete;
  BatchPause& operator=(const BatchPause&) = delete;

 private:
  platform::TextScreen& screen_;
  int depth_;
};

}  // namespace

std::vector<std::string> error_title_lines(const platform::RuntimeError& e) {
  std::vector<std::string> lines;
  lines.push_back(title_line("ERRO " + e.subsystem + "/" + std::to_string(e.code)));
  std::vector<std::string> what;
  if (e.description.empty()) {
    if (!e.operation.empty()) what = wrapped(cp437<"Operaçäo">, e.operation);
  } else {
    what = wrapped(e.description, e.operation.empty() ? std::string() : "(" + e.operation + ")");
  }
  lines.insert(lines.end(), what.begin(), what.end());
  if (!e.filename.empty()) lines.push_back(file_line(platform::screen_text_of(e.filename).bytes()));
  if (!e.os_reason.empty()) {
    auto why = wrapped("Motivo: " + e.os_reason, {});
    lines.insert(lines.end(), why.begin(), why.end());
  }
  return lines;
}

platform::ErrorChoice error_box(const platform::RuntimeError& e) {
  using platform::ErrorChoice;
  if (platform::rt().error_depth >= kMaxDepth) return ErrorChoice::Quit;
  DepthGuard guard;
  BatchPause pause;
  // Under a box that stops a rebuild in its records, the row tells the record it stopped at.
  ProgressRow::draw_under_box();
  std::vector<ErrorChoice> answers{ErrorChoice::Quit};
  std::string options = "Quit";
  if (e.can_retry) {
    options += "|Retry";
    answers.push_back(ErrorChoice::Retry);
  }
  if (e.can_default) {
    options += "|Default";
    answers.push_back(ErrorChoice::Default);
  }
  std::string title;
  for (const auto& line : error_title_lines(e)) title += (title.empty() ? "" : "|") + line;
  // Keys typed before the failure were meant for the screen that failed, not for this box.
  platform::rt().keyboard.clear();
  int first = e.can_retry ? 2 : 1;
  for (;;) {
    BoxArgs box;
    box.text = options;
    box.mode = true;
    box.title = title;
    box.first_choice = first;
    int c = static_cast<int>(DBOX(box).whole_or(0));
    // Esc is no answer: the operator has to say how the program goes on.
    if (c >= 1 && c <= static_cast<int>(answers.size())) return answers[static_cast<std::size_t>(c - 1)];
  }
}

void install_error_box(platform::Runtime& rt) { rt.error_handler = error_box; }

}  // namespace screen
