// The expression engine, driven by tests/platform/expr_cases.txt: one line per case,
// "expression <tab> type query's answer <tab> value", where the value is written as
// "text" for texts, a number, a date as YYYYMMDD (or "D:" and blanks for the empty date),
// .T./.F., NIL, or !code for the runtime error that evaluating raises.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/date.h"
#include "platform/expr/expr.h"
#include "platform/runtime.h"
#include "support/test_support.h"

using namespace platform;

namespace {

std::string render(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return "NIL";
    case Value::Kind::Text: return '"' + v.text() + '"';
    case Value::Kind::Number: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.number());
      return std::string(buf, r.ptr);
    }
    case Value::Kind::Date: return v.date().empty() ? "D:" : date_to_dtos(v.date());
    case Value::Kind::Logical: return v.logical() ? ".T." : ".F.";
    case Value::Kind::Array: {
      std::string s = "{";
      for (std::size_t i = 1; i <= v.array()->size(); ++i) s += (i > 1 ? "," : "") + render(v.at(i));
      return s + "}";
    }
    case Value::Kind::Block: return "BLOCK";
  }
  return "?";
}

// Settings the cases read, as start-up would leave some of them.
void set_up_settings(Runtime& r) {
  r.sets.set(kSetDateFormat, std::string("dd/mm/yyyy"));
  r.vars.set("NOME", std::string("Fulano de Tal"));
  r.vars.set("NUM", Value::number(42, 10, 0));
  r.vars.set("PRECO", Value::number(12.5, 8, 2));
  r.vars.set("HOJE", Value(*date_from_ymd(2024, 1, 31)));
  r.vars.set("SIM", true);
  r.vars.set("NADA", Value());
  r.vars.set("EXPR", std::string("NUM + 1"));
  r.vars.set("DUAS", std::string("NUM +"));
  r.vars.set("SELF", std::string("&SELF"));
  r.vars.set("DIR", std::string("C:\\DADOS\\"));
  r.vars.set("LISTA", Value::make_array({Value(1), Value("b")}));
  r.vars.set("DRVAUTOHEL", true);
}

struct Case {
  int line;
  std::string expr, type, value;
};

std::vector<Case> read_cases() {
  std::ifstream in(std::string(KOV_SOURCE_DIR) + "/tests/platform/expr_cases.txt", std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      ADD_FAILURE() << "line " << n << " is not expression<tab>type<tab>value";
      continue;
    }
    cases.push_back({n, line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return cases;
}

// Evaluates, answering Quit to any error: the code of the error, or the value.
std::string outcome(const std::string& text) {
  try {
    return render(expr::evaluate(text));
  } catch (const QuitProgram& q) {
    return "!" + std::to_string(q.error.code);
  }
}

}  // namespace

TEST(ExprCases, EveryLineOfTheTable) {
  testing_support::HeadlessRuntime h;
  set_up_settings(*h.rt);
  auto cases = read_cases();
  ASSERT_GT(cases.size(), 100u);
  for (const Case& c : cases) {
    EXPECT_EQ(expr::TYPE(c.expr), c.type) << "line " << c.line << ": " << c.expr;
    EXPECT_EQ(outcome(c.expr), c.value) << "line " << c.line << ": " << c.expr;
  }
}
