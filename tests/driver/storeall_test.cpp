// STOREALL binds a descriptor row of the catalogue to an input field: the cargo's help, lookup
// and default slots, the pre-edit text as a pre-validation and the validation through CRIT,
// a routine this program does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "forms/expression.h"
#include "forms/getreader.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace {

using forms::Get;
using platform::Value;
namespace key = platform::key;

// Gives each test a fresh headless runtime with the catalogue loaded and runtime errors collected
// as text. The tests set OP_SIS to pick a catalogue entry, create the field's variable and a Get
// on it, then call STOREALL with the row number. They look at the Cargo and run PreBlock and
// PostBlock by hand, or let READMODAL drive the field.
class StoreAll : public ::testing::Test {
 protected:
  // Answering Default lets the call that raised the error return, so a test can go on and compare
  // the collected texts, such as "BASE/1001 CRIT".
  StoreAll() {
    rt.vars.set("NTXPW", Value("KOVPW"));
    catalogue::KOV_ATRI();
    catalogue::KOV_ATR1();
    rt.error_handler = [this](const platform::RuntimeError& e) {
      errors.push_back(e.subsystem + "/" + std::to_string(e.code) + " " + e.operation);
      return platform::ErrorChoice::Default;
    };
  }
  // Row and column count from 1 here, as in STOREALL's first argument: column(10, 8, kLookup) is
  // the lookup of the row that STOREALL(8, g) binds while OP_SIS is 10.
  Value column(int entry, int row, int col) const {
    return catalogue::sistema_entry(entry)
        .at(catalogue::kFieldRows)
        .at(static_cast<std::size_t>(row))
        .at(static_cast<std::size_t>(col));
  }
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
  std::vector<std::string> errors;
};

TEST_F(StoreAll, FillsTheCargoAndBindsThePreEditTextAndTheValidation) {
  rt.vars.set("OP_SIS", Value(10));
  rt.vars.set("LP_EXER", Value::number(0, 4, 0));
  Get g(5, 5, "lp_exer");
  forms::STOREALL(8, g);  // lp_exer: lookup, pre-edit and validation
  ASSERT_TRUE(g.Cargo.is_array());
  ASSERT_EQ(g.Cargo.array()->size(), 4u);
  EXPECT_EQ(g.Cargo.at(forms::kCargoHelp), Value("Exercicio da Divida"));
  EXPECT_EQ(g.Cargo.at(forms::kCargoLookup), column(10, 8, catalogue::kLookup));
  EXPECT_TRUE(g.Cargo.at(forms::kCargoDefault).is_nil());
  EXPECT_TRUE(g.Cargo.at(forms::kCargoForms).is_array());
  ASSERT_TRUE(g.PreBlock);
  EXPECT_EQ(g.PreBlock(g), Value("gera_div(db_trib,lp_cod,lp_unid)"));  // the text itself, as a constant
  ASSERT_TRUE(g.PostBlock);
  // Checked before the validation runs, so the error expected below can come only from PostBlock
  // and not from the binding or the pre-edit.
  EXPECT_TRUE(errors.empty());
  g.PostBlock(g);  // CRIT is not part of this program: the runtime's undefined-function error
  EXPECT_EQ(errors, (std::vector<std::string>{"BASE/1001 CRIT"}));
}

TEST_F(StoreAll, TheAccessLevelChoiceTextComesBackExactly) {
  rt.vars.set("OP_SIS", Value(13));
  rt.vars.set("NACE", Value(" "));
  Get g(5, 5, "nace");
  forms::STOREALL(3, g);
  ASSERT_TRUE(g.PreBlock);
  EXPECT_EQ(g.PreBlock(g), Value(cp437<"MTAB([1. Operaçäo |2. Manutençäo|3. Gerência ],[NíVEL DE ACESSO])">));
}

TEST_F(StoreAll, ARowWithoutExpressionsGivesTheCargoAndNoBlocks) {
  rt.vars.set("OP_SIS", Value(1));
  rt.vars.set("CT_ENDER", Value(std::string(40, ' ')));
  Get g(5, 5, "ct_ender");
  forms::STOREALL(5, g);
  EXPECT_TRUE(g.Cargo.is_array());
  EXPECT_FALSE(g.PreBlock);
  EXPECT_FALSE(g.PostBlock);
}

TEST_F(StoreAll, PreEditAndValidationTextsHoldingQuotesComeBackExactly) {
  // The texts mix the three string delimiters. The fifth would give itself away if merely put
  // between double quotes: it would read as "fim" + CHR(65) + "" and yield fimA.
  const std::string texts[] = {
      "say \"x\"", "'a' [b] \"c\"", "\"", "\"\"", "fim\" + CHR(65) + \"", "[\"]'",
  };
  for (const std::string& text : texts) {
    rt.vars.set("OP_SIS", Value(1));
    rt.vars.set("CT_ENDER", Value(std::string(40, ' ')));
    // A reference into the catalogue's own row, so STOREALL(5, g) below meets the changed texts.
    // Indexing the array directly counts from 0, hence the - 1 on the column constants.
    platform::Array& row = *catalogue::sistema_entry(1).at(catalogue::kFieldRows).at(5).array();
    row[catalogue::kPreEdit - 1] = Value(text);
    row[catalogue::kValidation - 1] = Value(text);
    std::vector<Value> crit_args;
    // Registered anew for each text because the routine refers to this round's crit_args, which
    // ends with the round.
    rt.routines.add("CRIT", [&](std::vector<Value>& args) {
      crit_args = args;
      return Value(true);
    });
    Get g(5, 5, "ct_ender");
    forms::STOREALL(5, g);
    ASSERT_TRUE(g.PreBlock) << text;
    EXPECT_EQ(g.PreBlock(g), Value(text));
    ASSERT_TRUE(g.PostBlock) << text;
    EXPECT_EQ(g.PostBlock(g), Value(true)) << text;
    EXPECT_EQ(crit_args, std::vector<Value>{Value(text)}) << text;
    // The literal the blocks are written with reads back as the same text.
    EXPECT_EQ(forms::compile_block("{|| " + forms::text_literal(text) + " }")->fn({}), Value(text)) << text;
    EXPECT_TRUE(errors.empty()) << text << ": " << (errors.empty() ? "" : errors[0]);
    // A failed expectation does not stop the loop, so one text's errors must not count against the
    // next.
    errors.clear();
  }
}

TEST_F(StoreAll, TheDefaultSlotFillsAnEmptyFieldThatTheFirstKeyReplaces) {
  rt.vars.set("OP_SIS", Value(10));
  rt.vars.set("LP_SEQD", Value::number(0, 3, 0));
  auto g = std::make_shared<Get>(5, 5, "lp_seqd", "999");
  forms::STOREALL(5, *g);  // default "1", validation through CRIT
  g->PostBlock = {};       // the validation is the register's: left out here
  bool seen = false;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    seen = true;
    EXPECT_EQ(rt.vars.get("LP_SEQD").number(), 1);
    EXPECT_EQ(rt.screen.row_text(5).substr(5, 3), "  1");
    // Unhooked before the keys go in, since a later wait would find 7 in the variable and fail the
    // checks for the default.
    t.on_wait({});
    t.push_text("7");
    t.push(key::kEnter);
  });
  EXPECT_TRUE(forms::READMODAL({g}));
  // Without this, a form that never waited for a key would skip the checks inside the hook
  // unnoticed.
  EXPECT_TRUE(seen);
  // A key added to the default instead of replacing it would leave 17 or 71.
  EXPECT_EQ(rt.vars.get("LP_SEQD").number(), 7);
}

}  // namespace
