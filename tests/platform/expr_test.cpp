// The expression engine, driven by tests/platform/expr_cases.txt: one line per case,
// "expression <tab> type query's answer <tab> value", where the value is written as
// "text" for texts, a number, a date as YYYYMMDD (or "D:" and blanks for the empty date),
// .T./.F., NIL, or !code for the runtime error that evaluating raises.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dbf/record_view.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/expr/context.h"
#include "platform/expr/expr.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/set_switches.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

using namespace platform;

namespace {

std::string render(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return "NIL";
    case Value::Kind::Text: return '"' + v.text() + '"';
    case Value::Kind::Number: return number_text::exact_text(v.number());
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
  r.switches.set(kSetDateFormat, std::string("dd/mm/yyyy"));
  r.vars.set("NOME", std::string("Fulano de Tal"));
  r.vars.set("NUM", Value::number(42, 10, 0));
  r.vars.set("PRECO", Value::number(Decimal::of(false, 125, -1), 8, 2));
  r.vars.set("PRINC", Value::number(Decimal::of(false, 12345, -1), 12, 2));
  r.vars.set("HOJE", Value(*date_from_ymd(2024, 1, 31)));
  r.vars.set("SIM", true);
  r.vars.set("NADA", Value());
  r.vars.set("EXPR", std::string("NUM + 1"));
  r.vars.set("DUAS", std::string("NUM +"));
  r.vars.set("SELF", std::string("&SELF"));
  r.vars.set("DIR", std::string("C:\\DADOS\\"));
  r.vars.set("LISTA", Value::make_array({Value(1), Value("b")}));
  r.vars.set("DRVAUTOHEL", true);
  r.vars.set("CODCON", std::string("setting"));  // also a field of the fixture
}

Value rows(std::initializer_list<std::tuple<const char*, const char*, int, int>> list) {
  Array a;
  for (auto [n, t, w, d] : list) a.push_back(Value::make_array({Value(n), Value(t), Value(w), Value(d)}));
  return Value::make_array(std::move(a));
}

// The conversion's picture: the new table "ATUAL" in area 1, the old one "VELHO" in area 2,
// current, at its first record; the first field of the new record already filled.
struct Fixture {
  explicit Fixture(const testing_support::ScratchDir& dir) {
    std::string old_path = dir.str() + "temp9", new_path = dir.str() + "divati";
    DBCREATE(old_path, rows({{"tributo", "N", 2, 0},
                             {"codcon", "N", 6, 0},
                             {"contrib", "C", 10, 0},
                             {"valor", "N", 12, 2},
                             {"dtvenc", "D", 8, 0},
                             {"pago", "L", 1, 0},
                             {"codigo", "C", 6, 0},
                             {"vazio", "N", 5, 0}}));
    DBCREATE(new_path, rows({{"tributo", "N", 2, 0}, {"contrib", "C", 15, 0}, {"dtvenc", "D", 8, 0}}));
    DBUSEAREA(false, "", new_path, "ATUAL");
    DBAPPEND();
    field_put("contrib", Value("ja gravado"));
    DBSELECTAR(2);
    DBUSEAREA(false, "", old_path, "VELHO");
    DBAPPEND();
    field_put("tributo", Value(7));
    field_put("codcon", Value(123456));
    field_put("contrib", Value(" Maria"));
    field_put("valor", Value(Decimal::of(false, 12345, -1)));
    field_put("dtvenc", Value(*date_from_ymd(2023, 6, 5)));
    field_put("pago", Value(true));
    field_put("codigo", Value("001234"));
    DBAPPEND();
    field_put("tributo", Value(8));
    DBDELETE();
    DBGOTOP();
  }
};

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
  testing_support::ScratchDir dir("expr_cases");
  set_up_settings(*h.rt);
  Fixture fixture(dir);
  auto cases = read_cases();
  ASSERT_GT(cases.size(), 100u);
  for (const Case& c : cases) {
    EXPECT_EQ(expr::TYPE(c.expr), c.type) << "line " << c.line << ": " << c.expr;
    EXPECT_EQ(outcome(c.expr), c.value) << "line " << c.line << ": " << c.expr;
  }
}

namespace {

struct ExprTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"expr"};
  std::vector<RuntimeError> errors;
  void SetUp() override { set_up_settings(*h.rt); }
  // Answers every error with `answer` and keeps what it was shown.
  void answer_with(ErrorChoice answer) {
    h.rt->error_handler = [this, answer](const RuntimeError& e) {
      errors.push_back(e);
      return answer;
    };
  }
};

}  // namespace

TEST_F(ExprTest, TypeQueryNeitherEvaluatesNorRaises) {
  Fixture fixture(dir);
  answer_with(ErrorChoice::Quit);
  struct Case {
    std::string text;
    const char* type;
  };
  const Case cases[] = {
      {"1/0", "N"},                         // a zero divisor is only met when evaluating
      {"REPLICATE('x', 1000000000)", "C"},  // and so is a text too long
      {"ATUAL->(TRIBUTO)", "N"},            // names inside alias->() are the alias's fields
      {"ATUAL->(CODCON)", "C"},             // ATUAL has no CODCON: the setting
      {"IIF(PAGO, VALOR, DTVENC)", "UI"},
      {"&EXPR", "N"},
      {"", "U"},
      {"   ", "U"},
      {"CONTRIB + 1", "U"},
      {"TIPO_ERRADO(1)", "U"},
      {"VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},1,'tr_cod',[])", "U"},
      {"PTAB(STR(tributo,02,00),'DATRIB',1)", "U"},
      {"LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", "U"},  // DATRIB is not open here
      {"STR(", "UE"},
      {std::string(200, '('), "UE"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr::TYPE(c.text), c.type) << c.text;
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(h.rt->areas.current(), 2);  // the query put back the area it borrowed

  DBCREATE(dir.str() + "memos", rows({{"obs", "M", 10, 0}}));
  DBSELECTAR(3);
  DBUSEAREA(false, "", dir.str() + "memos", "");
  EXPECT_EQ(expr::TYPE("OBS"), "M");
  EXPECT_EQ(expr::TYPE("OBS + 'x'"), "C");
  EXPECT_EQ(expr::TYPE("MEMOS->OBS"), "M");
}

TEST_F(ExprTest, ErrorsNameTheExpressionAndTheOperation) {
  answer_with(ErrorChoice::Default);
  Value v = expr::evaluate("SUBSTR(NOME, 1/0)");  // a text expression: Default gives ""
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1007);
  EXPECT_EQ(errors[0].operation, "/");
  EXPECT_NE(errors[0].description.find("SUBSTR(NOME, 1/0)"), std::string::npos) << errors[0].description;
  EXPECT_TRUE(errors[0].can_default);
  EXPECT_FALSE(errors[0].can_retry);  // evaluating again gives the same
  ASSERT_TRUE(v.is_text());
  EXPECT_EQ(v.text(), "");

  v = expr::evaluate("NUM / 0");
  EXPECT_TRUE(v.is_number() && v.number() == 0);
  v = expr::evaluate("HOJE + 10 ** 400");
  EXPECT_TRUE(v.is_date() && v.date().empty());
  v = expr::evaluate("LEN(REPLICATE('ab', 40000)) > 0");
  EXPECT_TRUE(v.is_logical() && !v.logical());
  EXPECT_EQ(errors.size(), 4u);

  // Without a known type there is no blank to give: Default is not offered.
  errors.clear();
  EXPECT_THROW(expr::evaluate("1 + 'a'"), QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1006);
  EXPECT_EQ(errors[0].operation, "+");
  EXPECT_NE(errors[0].description.find("1 + 'a'"), std::string::npos);
  EXPECT_FALSE(errors[0].can_default);

  errors.clear();
  EXPECT_THROW(expr::evaluate("NUM +"), QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1004);
  errors.clear();
  EXPECT_THROW(expr::evaluate("SUBSTR(NOME, 2, 'x')"), QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "SUBSTR");
}

TEST_F(ExprTest, LongAndDeepTextsEndInAnError) {
  answer_with(ErrorChoice::Quit);
  std::string big = "'" + std::string(65000, 'x') + "'";
  EXPECT_EQ(expr::TYPE(big), "C");
  EXPECT_EQ(expr::evaluate("LEN(" + big + ")").number(), 65000);
  std::string half = "'" + std::string(32000, 'x') + "'";
  EXPECT_EQ(expr::TYPE(half + "+" + half), "C");
  EXPECT_THROW(expr::evaluate("REPLICATE('x', 40000) + REPLICATE('y', 40000)"), QuitProgram);  // too long a text
  std::string many = "{";
  for (int i = 0; i < 400; ++i) many += "REPLICATE('x', 60000),";
  many += "1}";
  EXPECT_EQ(expr::TYPE(many), "A");
  EXPECT_THROW(expr::evaluate(many), QuitProgram);                           // more than one evaluation may build in all
  EXPECT_THROW(expr::evaluate(std::string(70000, ' ') + "1"), QuitProgram);  // too long a text
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  EXPECT_EQ(expr::TYPE(chain), "UE");
  std::string nested = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(expr::TYPE(nested), "UE");
  EXPECT_EQ(expr::TYPE(std::string(5000, '-') + "1"), "UE");
  EXPECT_EQ(expr::TYPE("{|| " + std::string(300, '{')), "UE");
}

TEST_F(ExprTest, FieldsAtTheEndAndInAnEmptyTableReadBlank) {
  Fixture fixture(dir);
  DBSKIP(2);
  ASSERT_TRUE(EOF_());
  EXPECT_EQ(expr::evaluate("CONTRIB").text(), std::string(10, ' '));
  EXPECT_EQ(expr::evaluate("TRIBUTO").number(), 0);
  EXPECT_TRUE(expr::evaluate("DTVENC").date().empty());
  EXPECT_FALSE(expr::evaluate("PAGO").logical());
  EXPECT_TRUE(expr::evaluate("EOF()").logical());
  DBCREATE(dir.str() + "vazia", rows({{"nome", "C", 4, 0}}));
  DBSELECTAR(3);
  DBUSEAREA(false, "", dir.str() + "vazia", "");
  EXPECT_EQ(expr::evaluate("NOME + '|'").text(), "    |");  // the field, not the setting
  EXPECT_EQ(expr::evaluate("RECCOUNT()").number(), 0);
}

TEST_F(ExprTest, CompiledOnceFollowsTheCurrentAreaAndRecord) {
  Fixture fixture(dir);
  expr::Compiled c = expr::compile("STR(TRIBUTO, 3) + CONTRIB");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.type(), "C");
  EXPECT_EQ(expr::eval(c).text(), "  7 Maria    ");
  DBSKIP(1);
  EXPECT_EQ(expr::eval(c).text(), "  8          ");
  DBSELECTAR(1);  // ATUAL: TRIBUTO and CONTRIB of the new record
  EXPECT_EQ(expr::eval(c).text(), "  0ja gravado     ");
  expr::Compiled m = expr::compile("NOME");  // a setting, not a field of either table
  const Value& held = expr::eval_ref(m);
  for (int i = 0; i < 200; ++i) h.rt->vars.set("NOVA" + std::to_string(i), Value(i));  // settings grow
  EXPECT_EQ(held.text(), "Fulano de Tal");
}

TEST_F(ExprTest, EvalIntoCopiesSameFieldsAsStoredAndAssignsTheRest) {
  Fixture fixture(dir);
  DBCREATE(dir.str() + "novo", rows({{"vazio", "N", 5, 0},
                                     {"valor", "N", 12, 2},
                                     {"contrib", "C", 4, 0},
                                     {"texto", "C", 8, 0},
                                     {"dtvenc", "D", 8, 0},
                                     {"n", "N", 3, 0}}));
  DBSELECTAR(3);
  DBUSEAREA(false, "", dir.str() + "novo", "NOVO");
  DBAPPEND();
  dbf::Table& novo = *h.rt->areas.table(3);
  DBSELECTAR("VELHO");
  auto fill = [&](const char* text, int field) { expr::eval_into(expr::compile(text), novo, field); };
  fill("VAZIO", 0);      // same form: the blanks stay blanks
  fill("VAZIO + 0", 1);  // through an expression a blank number becomes 0
  fill("CONTRIB", 2);    // a narrower field: cut as the assignment does
  fill("SUBSTR(CODIGO, 3) + '-' + STR(TRIBUTO, 1)", 3);
  fill("DTVENC + 1", 4);
  fill("VALOR", 5);  // does not fit: the assignment's overflow
  EXPECT_EQ(novo.raw(0), "     ");
  EXPECT_EQ(novo.raw(1), "        0.00");
  EXPECT_EQ(novo.raw(2), " Mar");
  EXPECT_EQ(novo.raw(3), "1234-7  ");
  EXPECT_EQ(novo.raw(4), "20230606");
  EXPECT_EQ(novo.raw(5), "***");
  novo.flush();
  EXPECT_EQ(novo.losses()[2].cut, 1);
  EXPECT_EQ(novo.losses()[5].overflow, 1);

  answer_with(ErrorChoice::Default);
  fill("TRIBUTO", 3);  // a number for a text field: an error; Default leaves it as it was
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1006);
  EXPECT_TRUE(errors[0].can_default);
  EXPECT_EQ(novo.raw(3), "1234-7  ");
  fill("SUBSTR(CONTRIB, 1/0)", 3);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(novo.raw(3), "1234-7  ");
}

TEST_F(ExprTest, ANewRecordShowsTheFieldsFilledBeforeIt) {
  Fixture fixture(dir);
  dbf::Table& atual = *h.rt->areas.table(1);
  expr::Compiled first = expr::compile("TRIBUTO * 10");
  expr::Compiled second = expr::compile("STR(ATUAL->TRIBUTO, 2) + '/' + ATUAL->(STR(RECNO(), 1)) + ATUAL->CONTRIB");
  expr::eval_into(first, atual, 0);
  expr::eval_into(second, atual, 1);
  EXPECT_EQ(atual.raw(0), "70");
  EXPECT_EQ(atual.raw(1), "70/1ja gravado ");
  EXPECT_EQ(h.rt->areas.current(), 2);
}

TEST_F(ExprTest, CodeBlocksTakeTheirParameters) {
  BlockPtr b = expr::compile_block("{|x, y| x + y}");
  ASSERT_TRUE(b && b->fn);
  Value args[] = {Value(2), Value(3)};
  EXPECT_EQ(b->fn(args).number(), 5);
  Value texts[] = {Value("ab"), Value("cd")};
  EXPECT_EQ(b->fn(texts).text(), "abcd");
  BlockPtr c = expr::compile_block(cp437<"{|| \"MTAB([1. Operaçäo |2. Manutençäo],[NíVEL])\"}">);
  EXPECT_EQ(c->fn({}).text(), cp437<"MTAB([1. Operaçäo |2. Manutençäo],[NíVEL])">);
  BlockPtr nested = expr::compile_block("{|x| {|y| x * y}}");
  Value three[] = {Value(3)};
  Value inner = nested->fn(three);
  ASSERT_TRUE(inner.is_block());
  Value four[] = {Value(4)};
  EXPECT_EQ(inner.block()->fn(four).number(), 12);
  EXPECT_EQ(b->source, "{|x, y| x + y}");

  answer_with(ErrorChoice::Default);
  BlockPtr crit = expr::compile_block(cp437<"{|| CRIT(\"!EMPT(ct_data)~Necessário informar DATA\")}">);
  ASSERT_TRUE(errors.empty());              // compiles: the routine is looked for when the block runs
  EXPECT_THROW(crit->fn({}), QuitProgram);  // and is not reachable from an expression
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1001);
  errors.clear();
  BlockPtr failing = expr::compile_block("{|| SUBSTR(NOME, 1/0)}");
  Value got = failing->fn({});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(got.is_text() && got.text().empty());  // Default: the blank of the body's type
  errors.clear();
  BlockPtr bad = expr::compile_block("1 + 1");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(bad->fn({}).is_nil());
}

namespace {

// A table whose number field fails to read the first `failures` times, as a damaged or
// vanished file would.
class FailingTable : public dbf::Table {
 public:
  explicit FailingTable(int failures) : failures_(failures) { fields_.push_back({{"VALOR", 'N', 5, 0}, 1}); }
  mutable int reads = 0;
  const std::filesystem::path& path() const override { return path_; }
  const std::vector<dbf::FieldLayout>& fields() const override { return fields_; }
  std::int64_t recno() const override { return 1; }
  std::int64_t reccount() const override { return 1; }
  bool eof() const override { return false; }
  bool bof() const override { return false; }
  void go_top() override {}
  void go_to(std::int64_t) override {}
  void skip(std::int64_t) override {}
  bool deleted() const override { return false; }
  void set_deleted(bool) override {}
  Value get(int) const override {
    ++reads;
    if (reads <= failures_) {
      RuntimeError e;
      e.subsystem = "DBF";
      e.code = 1010;
      e.description = "Erro de leitura";
      e.can_retry = true;
      throw RuntimeFault(e);
    }
    return Value::number(5, 5, 0);
  }
  void put(int, const Value&) override {}
  std::string_view raw(int) const override { return "    5"; }
  void put_raw(int, std::string_view) override {}
  void append_blank() override {}
  void append_records(std::string_view) override {}
  void flush() override {}
  void sync() override {}
  Decimal get_number(int) const override { return 5; }
  void put_number(int, Decimal) override {}
  void put_text(int, std::string_view) override {}
  const std::vector<dbf::FieldLoss>& losses() const override { return losses_; }
  unsigned char language_id() const override { return 0; }
  std::uint64_t header_length() const override { return 0; }
  std::size_t record_length() const override { return 0; }
  bool writable() const override { return false; }
  void close() override {}

 private:
  int failures_;
  std::filesystem::path path_ = "falha.dbf";
  std::vector<dbf::FieldLayout> fields_;
  std::vector<dbf::FieldLoss> losses_;
};

}  // namespace

TEST_F(ExprTest, TableFaultsGoToTheHandlerWithRetryAndDefault) {
  auto t = std::make_unique<FailingTable>(2);
  FailingTable* table = t.get();
  h.rt->areas.attach(std::move(t), "FALHA");
  answer_with(ErrorChoice::Retry);
  EXPECT_EQ(expr::evaluate("VALOR + 1").number(), 6);  // read again after each Retry
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(table->reads, 3);
  errors.clear();
  answer_with(ErrorChoice::Default);
  auto t2 = std::make_unique<FailingTable>(1);
  h.rt->areas.attach(std::move(t2), "FALHA");
  Value v = expr::evaluate("VALOR * 2");
  EXPECT_TRUE(v.is_number() && v.number() == 0);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].can_default);
}

TEST_F(ExprTest, ExactSettingChangesTextEquality) {
  h.rt->switches.set(kSetExact, true);
  EXPECT_FALSE(expr::evaluate("'abc' = 'ab'").logical());
  EXPECT_TRUE(expr::evaluate("'ab  ' = 'ab'").logical());    // trailing blanks do not count
  EXPECT_FALSE(expr::evaluate("'ab  ' == 'ab'").logical());  // "==" is always byte for byte
  h.rt->switches.set(kSetExact, false);
  EXPECT_TRUE(expr::evaluate("'abc' = 'ab'").logical());
}

TEST_F(ExprTest, DumpShowsHowATextWasRead) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"a.and.b.or..not.c", "(or (and A B) (not C))"},
      {"!x = y", "(not (= X Y))"},
      {"-2 ** 2", "(** (neg 2) 2)"},
      {"EMPT(x) .OR. TRAN(y, [@!]) $ 'abc'", "(or (EMPTY X) ($ (TRANSFORM Y \"@!\") \"abc\"))"},
      {"VELHO->(a + M->b) - FIELD->c", "(- (VELHO-> (+ A M->B)) FIELD->C)"},
      {"{|k| k[1]}", "(block (index $K 1))"},
      {"SUBSTR(x,,2)", "(SUBSTR X NIL 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr::dump(expr::compile(c.text)), c.tree) << c.text;
}

// VAL's digits read as text: blanks, a sign, digits, a point and digits, the rest ignored;
// the number is the decimal they spell, written out plainly, and the decimals typed.
std::pair<std::string, int> val_by_text(std::string_view s) {
  std::size_t i = s.find_first_not_of(" \t");
  if (i == std::string_view::npos) i = s.size();
  bool neg = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::string digits;
  int decimals = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++];
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++decimals) digits += s[i++];
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  std::string frac = digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  whole.erase(0, whole.find_first_not_of('0'));
  frac.erase(frac.find_last_not_of('0') + 1);
  if (whole.empty()) whole = "0";
  std::string text = frac.empty() ? whole : whole + "." + frac;
  if (text == "0") neg = false;
  return {(neg ? "-" : "") + text, decimals};
}

TEST(ExprVal, OddTextsReadAsTheirDigitsDo) {
  const char* texts[] = {
      "",
      "   ",
      "\t 12",
      "-",
      "+",
      ".",
      "-.",
      "+.5",
      "5.",
      "  -0",
      "-0.00",
      "0.1",
      "2.675",
      "1,5",
      "12..3",
      "1e5",
      "00012.50",
      "12 34",
      "999999999999999",
      "123456789012345",
      "1234567890123456",
      "9007199254740993",
      "0.000000000000001",
      ".1234567890123456789",
      "12345678901234567890123",
      "-98765.4321",
      "3.14159265358979",
      "0000000000000000000001",
      "99999999999999999999.99",
      "1234567890.12345",
      "  42ABC",
      "\x80#12",
  };
  for (const char* t : texts) {
    platform::Number got = platform::number_text::parse_val(t);
    auto [text, decimals] = val_by_text(t);
    EXPECT_EQ(platform::number_text::exact_text(got.value), text) << "[" << t << "]";
    EXPECT_EQ(got.decimals, decimals) << t;
    EXPECT_EQ(got.width, -1) << t;
  }
}

// What an expression is comes from its bound tree, whatever its spelling: a plain field of
// the area it was compiled in or of an alias, VAL of a text field; and a name longer than
// ten characters finds the same field in the expression and in the table services.
TEST_F(ExprTest, BoundTreeTellsPlainFieldsAndValOfAField) {
  Fixture fixture(dir);
  dbf::Table* old_table = h.rt->areas.table(2);
  dbf::Table* new_table = h.rt->areas.table(1);
  struct Case {
    const char* text;
    const dbf::Table* plain;
    const dbf::Table* val;
    int field;
  };
  const Case cases[] = {
      {"contrib", old_table, nullptr, 2},
      {" VELHO->Contrib ", old_table, nullptr, 2},
      {"FIELD->CONTRIB", old_table, nullptr, 2},
      {"B->CONTRIB", old_table, nullptr, 2},
      {"velho -> contrib", old_table, nullptr, 2},
      {"ATUAL->CONTRIB", new_table, nullptr, 1},
      {"(CONTRIB)", old_table, nullptr, 2},
      {"CONTRIB + \"\"", nullptr, nullptr, -1},
      {"NOME", nullptr, nullptr, -1},
      {"M->CONTRIB", nullptr, nullptr, -1},
      {"VAL(CODIGO)", nullptr, old_table, 6},
      {"val( velho->codigo )", nullptr, old_table, 6},
      {"VAL(STR(TRIBUTO))", nullptr, nullptr, -1},
      {"VAL(CODIGO) + 1", nullptr, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expr::Compiled e = expr::compile(c.text);
    expr::FieldUse p = expr::plain_field(e), v = expr::val_of_field(e);
    EXPECT_EQ(p.table, c.plain);
    EXPECT_EQ(v.table, c.val);
    if (c.plain) {
      EXPECT_EQ(p.field, c.field);
    }
    if (c.val) {
      EXPECT_EQ(v.field, c.field);
    }
  }
  EXPECT_EQ(alias_get("B", "CONTRIB").text(), " Maria    ");
  // Ten characters of a name count, in the table services as in expressions.
  DBSELECTAR(3);
  DBCREATE(dir.str() + "longos", rows({{"valorpago1", "N", 4, 0}}));
  DBUSEAREA(false, "", dir.str() + "longos", "LONGOS");
  DBAPPEND();
  field_put("VALORPAGO123", Value(12));
  EXPECT_EQ(field_get("valorpago1").number(), 12);
  EXPECT_EQ(expr::eval(expr::compile("VALORPAGO123 + 1")).number(), 13);
}

// The blank of a failed evaluation is the compiled expression's own: another expression
// failing afterwards does not change a value already handed out, and evaluations on two
// threads at once count their own depth and texts.
TEST_F(ExprTest, FailedEvaluationsKeepTheirOwnBlankAndState) {
  answer_with(ErrorChoice::Default);
  expr::Compiled number = expr::compile("1 / 0");
  expr::Compiled text = expr::compile("STR(1 / 0)");
  const Value& first = expr::eval_ref(number);
  ASSERT_TRUE(first.is_number());
  const Value& second = expr::eval_ref(text);
  EXPECT_TRUE(second.is_text());
  EXPECT_TRUE(first.is_number());
  EXPECT_EQ(first.number(), 0);
  EXPECT_EQ(errors.size(), 2u);
  // Each thread its own compiled copy; texts that together would pass what one evaluation
  // may build stay within bounds for each.
  auto build = [] {
    expr::Compiled c = expr::compile("LEN(REPLICATE(\"ab\", 30000) + REPLICATE(\"cd\", 2000))");
    Decimal sum;
    for (int i = 0; i < 200; ++i) sum += expr::eval(c).number();
    return sum;
  };
  Decimal a, b;
  std::thread t([&] { a = build(); });
  b = build();
  t.join();
  EXPECT_EQ(a, 200 * 64000);
  EXPECT_EQ(b, a);
}

// One compiled expression, evaluated by many threads at once, each over records of its own:
// every thread gets its own values, never another thread's.
TEST_F(ExprTest, OneCompiledEvaluatesOnManyThreadsAtOnce) {
  Fixture fixture(dir);
  const dbf::Table& old_table = *h.rt->areas.table(2);
  const expr::Compiled c = expr::compile(
      "TRIM(CONTRIB) + \"-\" + LTRIM(STR(TRIBUTO * 2 + VALOR)) + IIF(TRIBUTO > 3, \" alto\", \" baixo\") + SUBSTR(CODIGO, 2, 3)");
  ASSERT_TRUE(c.ok());
  constexpr int kThreads = 8, kRecords = 2000;
  std::vector<int> wrong(kThreads, 0);
  auto work = [&](int t) {
    dbf::RecordView view(old_table.path(), old_table.fields(), kRecords, 0);
    expr::ctx::RecordsScope scope({{2, "VELHO", &view}}, 2);
    std::vector<char> record(old_table.record_length(), ' ');
    for (int i = 0; i < kRecords; ++i) {
      view.point(record.data(), i + 1, kRecords, false, true);
      int tributo = (t + i) % 10;
      std::string name = "T" + std::to_string(t) + "R" + std::to_string(i);
      view.put(0, Value(tributo));
      view.put(2, Value(name));
      view.put(3, Value(i));
      view.put(6, Value(std::to_string(100000 + t * 1000 + i % 1000)));
      view.point(record.data(), i + 1, kRecords, false, false);
      std::string code = std::to_string(100000 + t * 1000 + i % 1000).substr(1, 3);
      std::string want = name + "-" + std::to_string(tributo * 2 + i) + ".00" + (tributo > 3 ? " alto" : " baixo") + code;
      const Value* v = expr::try_eval(c);
      if (!v || !v->is_text() || v->text() != want) {
        if (wrong[static_cast<std::size_t>(t)]++ == 0) ADD_FAILURE() << (v ? render(*v) : "fault") << " for " << want;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < kThreads; ++t) threads.emplace_back(work, t);
  work(0);
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
  // The work areas' own evaluation is untouched by all of it.
  EXPECT_EQ(expr::eval(c).text(), " Maria-1248.50 alto012");
}

// TYPE() answers for the names as they are now, whatever it answered for the same text
// before: settings made, retyped and released, other tables in the area, another area.
TEST_F(ExprTest, TypeQueryFollowsWhatANameMeansNow) {
  Fixture fixture(dir);
  DBCREATE(dir.str() + "um", rows({{"xx", "C", 5, 0}}));
  DBCREATE(dir.str() + "dois", rows({{"yy", "N", 3, 0}, {"xx", "D", 8, 0}}));
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* xx;     // TYPE("XX")
    const char* sum;    // TYPE("XX + XX")
    const char* alias;  // TYPE("C->XX")
  };
  const Step steps[] = {
      {"nothing named so", [] {}, "U", "U", "U"},
      {"a number setting", [&] { h.rt->vars.set("XX", Value(1)); }, "N", "N", "U"},
      {"the setting made a text", [&] { h.rt->vars.set("XX", Value("a")); }, "C", "C", "U"},
      {"the setting released", [&] { h.rt->vars.erase("XX"); }, "U", "U", "U"},
      {"a table with a text field in area 3",
       [&] {
         DBSELECTAR(3);
         DBUSEAREA(false, "", dir.str() + "um", "OUTRA");
       },
       "C", "C", "C"},
      {"another table in area 3, the field a date",
       [&] {
         DBSELECTAR(3);
         DBUSEAREA(false, "", dir.str() + "dois", "OUTRA");
       },
       "D", "U", "D"},
      {"area 1 current", [] { DBSELECTAR(1); }, "U", "U", "D"},
      {"area 3 closed", [&] { h.rt->areas.close(3); }, "U", "U", "U"},
  };
  // Compiled once, as a fill is: its TYPE() calls keep their texts bound between records.
  const expr::Compiled fill = expr::compile("TYPE(\"XX\") + TYPE(\"XX + XX\") + TYPE('C->XX')");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(expr::TYPE("XX"), s.xx);
      EXPECT_EQ(expr::TYPE("XX + XX"), s.sum);
      EXPECT_EQ(expr::TYPE("C->XX"), s.alias);
      EXPECT_EQ(expr::eval(fill).text(), std::string(s.xx) + s.sum + s.alias);
    }
  }
}

// An answer of TYPE() kept for a text holds only while nothing changed what its names mean:
// after each change below, asked twice and from a fill compiled once, it is what compiling the
// text afresh answers, whichever way the change came (a setting given another text of the same
// type, a table dropped from its area, another runtime current and gone, the records of an
// evaluation held apart from the work areas).
TEST_F(ExprTest, TypeKeptForATextIsNeverStale) {
  DBCREATE(dir.str() + "um", rows({{"xx", "C", 5, 0}}));
  DBCREATE(dir.str() + "dois", rows({{"yy", "N", 3, 0}, {"xx", "D", 8, 0}}));
  std::unique_ptr<dbf::Table> um = dbf::open_table(dir.str() + "um.dbf", dbf::OpenMode::ReadOnly);
  dbf::RecordView view(um->path(), um->fields(), 1, 0);
  std::vector<char> record(um->record_length(), ' ');
  view.point(record.data(), 1, 1, false, false);
  std::optional<testing_support::HeadlessRuntime> other;
  std::optional<expr::ctx::RecordsScope> apart;
  auto open = [&](const char* name) {
    DBSELECTAR(3);
    DBUSEAREA(false, "", dir.str() + name, "OUTRA");
  };
  h.rt->vars.set("M", Value("1"));
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* xx;     // TYPE("XX")
    const char* macro;  // TYPE("&M")
    const char* alias;  // TYPE("C->XX")
  };
  const Step steps[] = {
      {"at first", [] {}, "U", "N", "U"},
      {"the macro's setting another text", [&] { h.rt->vars.set("M", Value("'a'")); }, "U", "C", "U"},
      {"a table in area 3", [&] { open("um"); }, "C", "C", "C"},
      {"the table dropped", [&] { h.rt->areas.drop(3); }, "U", "C", "U"},
      {"another table in area 3", [&] { open("dois"); }, "D", "C", "D"},
      {"another runtime",
       [&] {
         other.emplace();
         other->rt->vars.set("XX", Value(1));
         other->rt->vars.set("M", Value("XX"));
       },
       "N", "N", "U"},
      {"that runtime gone", [&] { other.reset(); }, "D", "C", "D"},
      {"records held apart",
       [&] {
         apart.emplace(std::vector<expr::ctx::RecordsScope::Area>{{3, "OUTRA", &view}}, 3);
       },
       "C", "U", "C"},
      {"those records gone", [&] { apart.reset(); }, "D", "C", "D"},
  };
  const expr::Compiled fill = expr::compile("TYPE(\"XX\") + TYPE(\"&M\") + TYPE('C->XX')");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    for (int again = 0; again < 2; ++again) {
      for (const char* text : {"XX", "&M", "C->XX"}) EXPECT_EQ(expr::TYPE(text), expr::compile(text).type()) << text;
      EXPECT_EQ(expr::TYPE("XX"), s.xx);
      EXPECT_EQ(expr::TYPE("&M"), s.macro);
      EXPECT_EQ(expr::TYPE("C->XX"), s.alias);
      EXPECT_EQ(expr::eval(fill).text(), std::string(s.xx) + s.macro + s.alias);
    }
  }
}

// A macro compiled once reads its setting as the setting stands at each evaluation, however
// it changed since the last one.
TEST_F(ExprTest, AMacroCompiledOnceReadsItsSettingAsItStandsNow) {
  answer_with(ErrorChoice::Quit);
  std::optional<testing_support::HeadlessRuntime> other;
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* gives;  // empty: the setting is missing, which no default can stand for
  };
  const Step steps[] = {
      {"at first", [&] { h.rt->vars.set("M", Value("NUM + 1")); }, "43"},
      {"another text", [&] { h.rt->vars.set("M", Value("NUM * 2")); }, "84"},
      {"another text in place", [&] { h.rt->vars.ref("M") = Value("NUM - 2"); }, "40"},
      {"the setting gone", [&] { h.rt->vars.erase("M"); }, ""},
      {"made again after others",
       [&] {
         for (int i = 0; i < 100; ++i) h.rt->vars.set("X" + std::to_string(i), Value(i));
         h.rt->vars.set("M", Value("NUM"));
       },
       "42"},
      {"another runtime",
       [&] {
         other.emplace();
         other->rt->vars.set("NUM", Value(7));
         other->rt->vars.set("M", Value("NUM"));
       },
       "7"},
      {"that runtime gone", [&] { other.reset(); }, "42"},
  };
  const expr::Compiled c = expr::compile("&M");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    for (int again = 0; again < 2; ++again) {
      errors.clear();
      if (*s.gives) {
        EXPECT_EQ(render(expr::eval(c)), s.gives);
        EXPECT_TRUE(errors.empty());
      } else {
        EXPECT_THROW((void)expr::eval(c), QuitProgram);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].description.find("&M"), std::string::npos) << errors[0].description;
      }
    }
  }
}

// A compiled expression over a table that is opened again with another layout reads the field
// of its name, wherever it now lies; rebind() gives it the types of now.
TEST_F(ExprTest, ATableOpenedAgainWithAnotherLayoutIsReadByName) {
  Fixture fixture(dir);
  auto open = [&](const char* name, Value fields, std::initializer_list<std::pair<const char*, Value>> values) {
    DBCREATE(dir.str() + name, std::move(fields));
    DBSELECTAR(3);
    DBUSEAREA(false, "", dir.str() + name, "OUTRA");
    DBAPPEND();
    for (const auto& [f, v] : values) field_put(f, v);
  };
  open("um", rows({{"a", "C", 6, 0}, {"nome", "C", 6, 0}}), {{"a", Value("errado")}, {"nome", Value("certo")}});
  const expr::Compiled c = expr::compile("NOME");
  EXPECT_EQ(expr::eval(c).text(), "certo ");
  // NOME moved; where it was lies another text field of its width.
  open("dois", rows({{"b", "C", 6, 0}, {"c", "C", 6, 0}, {"nome", "C", 6, 0}}),
       {{"b", Value("errado")}, {"c", Value("errado")}, {"nome", Value("certo")}});
  EXPECT_EQ(expr::eval(c).text(), "certo ");
  EXPECT_EQ(expr::try_eval(c)->text(), "certo ");
  EXPECT_EQ(expr::rebind(c).text(), "NOME");
  EXPECT_EQ(expr::rebind(c).type(), "C");
  // NOME is now a number.
  open("tres", rows({{"nome", "N", 4, 0}, {"a", "C", 6, 0}}), {{"nome", Value(42)}, {"a", Value("errado")}});
  EXPECT_EQ(expr::eval(c).number(), 42);
  EXPECT_EQ(c.type(), "C");  // as bound
  const expr::Compiled now = expr::rebind(c);
  EXPECT_EQ(now.type(), "N");
  EXPECT_EQ(expr::eval(now).number(), 42);
}

// What an expression may read of the new record (area 1) while the old one (area 2) is current.
TEST_F(ExprTest, TellsWhetherAnExpressionMayReadAnArea) {
  Fixture fixture(dir);
  const std::pair<const char*, bool> cases[] = {
      {"ATUAL->CONTRIB", true},
      {"a->tributo + 1", true},
      {"ATUAL->(RECNO())", true},
      {"A->(TRIBUTO)", true},
      {"&EXPR", true},
      {"{|| 1}", true},
      {"CONTRIB + NOME", false},
      {"VELHO->(RECNO())", false},
      {"RECNO() + 1", false},
      {"TYPE('ATUAL->CONTRIB')", false},
      {"IIF(TYPE(\"CONTRIB\") = \"C\", \"S\", \"N\")", false},
      {"\"&NOME.\"", false},
  };
  for (const auto& [text, reads] : cases) EXPECT_EQ(expr::may_read(expr::compile(text), 1), reads) << text;
  DBSELECTAR(1);
  EXPECT_TRUE(expr::may_read(expr::compile("RECNO()"), 1));
  EXPECT_TRUE(expr::may_read(expr::compile("CONTRIB"), 1));
}

// Which expressions give the same value for every record while what names mean stands: only
// those that read no record and nothing else that moves between records.
TEST_F(ExprTest, TellsWhetherAnExpressionIsTheSameForEveryRecord) {
  Fixture fixture(dir);
  const std::pair<const char*, bool> cases[] = {
      {"IIF(TYPE(\"CONTRIB\") = \"C\", \"S\", \"N\")", true},
      {"TYPE('ATUAL->CONTRIB') + UPPER('x') + STR(2 * 3.5, 4, 1)", true},
      {"TYPE(TRIM('CONTRIB '))", true},
      {"CONTRIB", false},       // a field
      {"A->TRIBUTO", false},    // a field by its alias
      {"A->(1)", false},        // evaluated in another area
      {"STR(RECNO())", false},  // the record's number
      {"IIF(DELETED(), 'S', 'N')", false},
      {"ALIAS()", false},
      {"DTOS(DATE())", false},  // the clock
      {"TIME()", false},
      {"SECONDS() - 1", false},
      {"NUM", false},  // a setting
      {"M->NUM", false},
      {"&EXPR", false},       // a macro
      {"\"&EXPR.\"", false},  // a text substitution
      {"TYPE(EXPR)", false},
      {"{|| 1}", false},  // a block
      {"LEN({1, 2})", false},
      {"NENHUMA(1)", false},  // no such function
      {"1 +", false},         // no expression at all
  };
  for (const auto& [text, same] : cases) EXPECT_EQ(expr::same_for_every_record(expr::compile(text)), same) << text;
}
