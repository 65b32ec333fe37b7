// The engine's arithmetic on amounts against an independent exact model: decimal_sweep.py
// writes random differences, sums, cuts, roundings and the halves of amounts times rates with
// the answers Python's decimal module gives, and every one must come out the same here.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/expr/expr.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

namespace {

std::string render(const platform::Value& v) {
  if (v.is_number()) return platform::number_text::exact_text(v.number());
  if (v.is_logical()) return v.logical() ? ".T." : ".F.";
  if (v.is_text()) return '"' + v.text() + '"';
  return "?";
}

// The generator's lines for a seed: expression, tab, the exact model's value.
std::vector<std::pair<std::string, std::string>> sweep(int seed, int count) {
  std::string command = "python3 " KOV_SOURCE_DIR "/tests/platform/decimal_sweep.py " + std::to_string(seed) + " " +
                        std::to_string(count);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::vector<std::pair<std::string, std::string>> cases;
  if (!pipe) return cases;
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) all.append(buf, n);
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) cases.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return cases;
}

}  // namespace

TEST(DecimalSweep, AmountsGiveWhatTheExactModelGives) {
  testing_support::HeadlessRuntime h;
  for (int seed : {19, 2026}) {
    auto cases = sweep(seed, 1500);
    ASSERT_GT(cases.size(), 20000u) << "the generator gave too few cases for seed " << seed;
    int wrong = 0;
    for (const auto& [expression, want] : cases) {
      std::string got;
      try {
        got = render(platform::expr::evaluate(expression));
      } catch (const platform::QuitProgram& q) {
        got = "!" + std::to_string(q.error.code);
      }
      if (got != want && ++wrong <= 10) ADD_FAILURE() << expression << ": " << got << ", the exact model " << want;
    }
    EXPECT_EQ(wrong, 0) << "seed " << seed << ", " << cases.size() << " cases";
  }
}
