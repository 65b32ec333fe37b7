// A fresh runtime on the headless terminal for the toolkit's tests, with wrap on as start-up
// leaves it, and a list of checks that run each time the program waits for a key with the
// script empty (each check may look at the screen and push the next keys).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/runtime/runtime.h"
#include "support/test_support.h"

namespace toolkit_test {

// Attributes of the start-up colour scheme.
inline constexpr unsigned char kGetText = 0x3F;   // W+/BG
inline constexpr unsigned char kGetFrame = 0x3E;  // GR+/BG
inline constexpr unsigned char kBar = 0xF3;       // BG/W*, the reverse of W+/BG
inline constexpr unsigned char kEnfText = 0x4F;   // W+/R
inline constexpr unsigned char kEnfFrame = 0x4E;  // GR+/R
inline constexpr unsigned char kBoxText = 0x1F;   // W+/B
inline constexpr unsigned char kMsgText = 0x7F;   // W+/W
inline constexpr unsigned char kShadow = 0x07;

class Toolkit : public ::testing::Test {
 protected:
  Toolkit() { rt.switches.set(platform::kSetWrap, true); }

  void keys(std::initializer_list<int> ks) {
    for (int k : ks) h.term->push(k);
  }
  void type(const std::string& text) { h.term->push_text(text); }
  // Runs when the program next waits for a key and the script has run dry.
  void at_wait(std::function<void()> f) { h.at_wait(std::move(f)); }
  std::size_t waits_left() const { return h.waits_left(); }

  const platform::Cell& cell(int r, int c) const { return rt.screen.at(r, c); }
  std::string text(int r, int c, int n) const {
    return rt.screen.row_text(r).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(n));
  }
  // Fills the screen with a pattern so that what a box covers and restores can be seen.
  void fill_background() {
    for (int r = 0; r <= rt.screen.maxrow(); ++r) rt.screen.put(r, 0, std::string(80, static_cast<char>('a' + r % 26)), 0x17);
  }

  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
};

}  // namespace toolkit_test
