// The field reader: which keys write and validate, the picture adjustment, pre-validation,
// key handlers, the automatic help, F8, the date message and the cargo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/getreader.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/runtime/set_switches.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"
#include "value_print.h"

namespace {

using forms::Get;
using forms::GetList;
using forms::GetPtr;
using platform::Value;
namespace key = platform::key;

// Sets the variable first, since the field is bound to it by name, and does so in the current
// runtime: a HeadlessRuntime has to exist before this is called. The field always starts at column
// 20, on which the cursor checks below rely.
GetPtr field(const std::string& name, Value v, const std::string& picture = {}, int row = 10) {
  platform::rt().vars.set(name, std::move(v));
  return std::make_shared<Get>(row, 20, name, picture);
}

TEST(GetReader, UpAndShiftTabLeaveWithoutWritingOrValidatingTheOtherKeysWriteAndValidate) {
  struct Case {
    int key;
    bool writes;
  };
  // Going back up drops the edit: the x typed before Up or Shift-Tab never reaches V, and the
  // validation is not called. The other keys write "xbc" and validate once.
  const Case cases[] = {
      {key::kUp, false},  {key::kShiftTab, false}, {key::kEnter, true}, {key::kTab, true},      {key::kDown, true},
      {key::kPgUp, true}, {key::kPgDn, true},      {key::kCtrlW, true}, {key::kCtrlHome, true},
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    int validations = 0;
    GetPtr g = field("V", Value("abc"));
    g->PostBlock = [&](Get&) {
      ++validations;
      return Value(true);
    };
    // The keys are queued before the reader starts, which then runs to its end without a wait: one
    // edit and one leaving key.
    h.term->push('x');
    h.term->push(c.key);
    forms::GETREADER(*g);
    EXPECT_EQ(h.rt->vars.get("V"), Value(c.writes ? "xbc" : "abc")) << c.key;
    EXPECT_EQ(validations, c.writes ? 1 : 0) << c.key;
    EXPECT_FALSE(g->HasFocus());
  }
}

TEST(GetReader, AFailedValidationKeepsTheOperatorInTheField) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  int calls = 0;
  g->PostBlock = [&](Get& f) {
    ++calls;
    // The cursor stands just after the field while the validation runs.
    EXPECT_EQ(h.rt->screen.col(), 23);
    // The typed text is already in the variable when the validation runs. If VarGet still gave
    // "abc" here, the first Enter would pass and the count below would be 1.
    return Value(f.VarGet().text()[0] != 'x');
  };
  // The first Enter is refused on "xbc"; Home goes back to the first column so that y replaces the
  // x, and the second Enter is accepted.
  for (int k : std::initializer_list<int>{'x', key::kEnter, key::kHome, 'y', key::kEnter}) h.term->push(k);
  forms::GETREADER(*g);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(h.rt->vars.get("V"), Value("ybc"));
  EXPECT_EQ(g->ExitState, forms::kExitEnter);
}

TEST(AjustaPic, RightAlignsDigitCodesOnLeavingTheField) {
  struct Case {
    const char* start;
    const char* picture;
    const char* after;
  };
  // A template of nines pads with zeros and one of # with blanks, so "12" becomes "00012" or "
  // 12". An empty field of nines becomes all zeros. Pictures of other kinds leave the text where
  // it is, and a template shorter than the text cuts it: five characters under "9999" come back as
  // four.
  const Case cases[] = {
      {"12   ", "99999", "00012"}, {"12   ", "#####", "   12"},    {"     ", "99999", "00000"},
      {"     ", "#####", "     "}, {"12   ", "@K 99999", "12   "},  // the blank in front of the template stays: no adjustment
      {" 12  ", "@!", " 12  "},    {"12   ", "9999", "0012"},       // the template gives the field its width
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    GetPtr g = field("V", Value(c.start), c.picture);
    // Nothing is edited, so the adjustment is seen to depend on leaving the field and not on a
    // change to it.
    h.term->push(key::kEnter);
    forms::GETREADER(*g);
    EXPECT_EQ(h.rt->vars.get("V"), Value(c.after)) << c.picture << " [" << c.start << "]";
  }
}

TEST(GetReader, ConfirmOffTypingTheLastCharacterMovesOn) {
  testing_support::HeadlessRuntime h;
  h.rt->switches.set(platform::kSetBell, true);
  // Two characters fill A, which moves on by itself with confirm off. The one bell is A's; B is
  // left with Enter before it is full, and rings none.
  GetList fields{field("A", Value("ab")), field("B", Value("cd"), "", 11)};
  for (int k : std::initializer_list<int>{'x', 'y', 'z', key::kEnter}) h.term->push(k);  // x y fill A, z goes into B
  forms::READMODAL(fields);
  EXPECT_EQ(h.rt->vars.get("A"), Value("xy"));
  EXPECT_EQ(h.rt->vars.get("B"), Value("zd"));
  EXPECT_EQ(h.term->bells(), 1);
}

TEST(GetReader, AHandlerRunsInsteadOfTheKeyTableWithTheCallerAndTheVariable) {
  testing_support::HeadlessRuntime h;
  std::vector<std::string> calls;
  // The handler gets the name of the procedure that called READMODAL, the line of that call and
  // the variable's name in upper case, though the field below is made with "drvdbf".
  h.rt->keyboard.setkey(key::kIns, [&](const std::string& proc, int line, const std::string& var) {
    calls.push_back(proc + ":" + std::to_string(line) + ":" + var);
    EXPECT_EQ(h.rt->vars.get("DRVDBF"), Value("xbc"));  // the edit is written before the handler
    h.rt->vars.set("DRVDBF", Value("new"));
  });
  GetList fields{field("drvdbf", Value("abc"))};
  for (int k : std::initializer_list<int>{'x', key::kIns, key::kEnter}) h.term->push(k);
  // The READMODAL call must stay on the line directly after this one, with nothing put between
  // them, because the handler reports that call's line number. TESTBODY is the upper-cased name of
  // the method that the TEST macro puts this body in.
  const int line = __LINE__ + 1;
  EXPECT_TRUE(forms::READMODAL(fields));
  EXPECT_EQ(calls, (std::vector<std::string>{"TESTBODY:" + std::to_string(line) + ":DRVDBF"}));
  EXPECT_FALSE(h.rt->switches.flag(platform::kSetInsert));  // the table's own Ins did not run
  EXPECT_EQ(h.rt->vars.get("DRVDBF"), Value("new"));        // the handler's value shows in the field
}

TEST(GetPreValidation, FalseEmptiesTheVariableAndRefuses) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  // A refusal also blanks the variable at its own length, so "abc" becomes three blanks and not an
  // empty text.
  g->PreBlock = [](Get&) { return Value(false); };
  EXPECT_FALSE(forms::GETPREVALI(*g));
  EXPECT_EQ(g->ExitState, forms::kExitRefused);
  EXPECT_EQ(h.rt->vars.get("V"), Value("   "));
}

TEST(GetPreValidation, ResultsOtherThanFalseLetTheOperatorIn) {
  struct Case {
    Value result;
    bool ok;
    int exit;
  };
  // A nil result or a blank text counts as consent and is not taken as a value to fill in: V stays
  // "abc" in all three rows.
  const Case cases[] = {
      {Value(true), true, forms::kExitNone},
      {Value(), true, forms::kExitNone},
      {Value("   "), true, forms::kExitNone},  // an empty text
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    GetPtr g = field("V", Value("abc"));
    // Starts from a state other than none, so the check below proves that the pre-validation
    // resets what an earlier exit left behind.
    g->ExitState = forms::kExitUp;
    g->PreBlock = [&](Get&) { return c.result; };
    EXPECT_EQ(forms::GETPREVALI(*g), c.ok);
    EXPECT_EQ(g->ExitState, c.exit);
    EXPECT_EQ(h.rt->vars.get("V"), Value("abc"));
  }
}

TEST(GetPreValidation, AValueFillsTheFieldAndIsAcceptedAtOnceUnlessComingBackUp) {
  struct Case {
    bool confirm;
    int last_key;
    bool enter_queued;
  };
  // Enter is queued when confirm is off and the last key was not Up. After Up it would push the
  // operator out again before the filled value could be edited.
  const Case cases[] = {{false, key::kEnter, true}, {false, key::kUp, false}, {true, key::kEnter, false}};
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    h.rt->switches.set(platform::kSetConfirm, c.confirm);
    h.rt->keyboard.push(c.last_key);
    // Reading the key back makes it the last key and empties the queue, so whatever nextkey finds
    // later was put there by the pre-validation.
    h.rt->keyboard.inkey();
    GetPtr g = field("V", Value("     "));
    // A number given to a text field is turned into text and padded to the field's length: 2
    // becomes "2" and four blanks.
    g->PreBlock = [](Get&) { return Value::number(2, 1, 0); };
    EXPECT_TRUE(forms::GETPREVALI(*g));
    EXPECT_EQ(h.rt->vars.get("V"), Value("2    "));
    EXPECT_EQ(h.rt->keyboard.nextkey(), c.enter_queued ? key::kEnter : 0);
  }
}

TEST(GetPreValidation, ATextIsEvaluatedAndItsValueDecides) {
  struct Case {
    const char* text;
    bool ok;
    Value after;
    int queued;
  };
  // The text is an expression, and its result follows the same rules as a direct one: true lets
  // in, false blanks and refuses, a value fills the field and queues Enter, a blank value changes
  // nothing. The text "1 = 1" itself never reaches V.
  const Case cases[] = {
      {"1 = 1", true, Value("abc"), 0},
      {".F.", false, Value("   "), 0},
      {"'xy' + 'z'", true, Value("xyz"), key::kEnter},  // fills the field, accepted at once
      {"'   '", true, Value("abc"), 0},                 // an empty value changes nothing
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    GetPtr g = field("V", Value("abc"));
    g->PreBlock = [&](Get&) { return Value(c.text); };
    EXPECT_EQ(forms::GETPREVALI(*g), c.ok) << c.text;
    EXPECT_EQ(h.rt->vars.get("V"), c.after) << c.text;
    EXPECT_EQ(h.rt->keyboard.nextkey(), c.queued) << c.text;
  }
}

TEST(GetReader, APreValidationValueIsAcceptedAtOnceButArrivingWithUpTheOperatorStays) {
  testing_support::HeadlessRuntime h;
  GetList fields{field("A", Value("aa")), field("B", Value("   "), "", 11), field("C", Value("cc"), "", 12)};
  // The inner quotes belong to the expression: the text is evaluated, and its value, pq, fills B.
  fields[1]->PreBlock = [](Get&) { return Value("'pq'"); };
  fields[2]->PreBlock = [&](Get&) {
    h.rt->vars.set("B", Value("   "));  // emptied again, to see the second fill
    return Value(true);
  };
  h.term->push(key::kDown);  // A -> B: filled and accepted at once -> C
  h.term->push(key::kUp);    // C -> B: filled, and the operator edits it
  bool in_b = false;
  // The hook runs once the queued keys are used up and the reader waits for more. If B had
  // accepted its value at once after Up, the wait would find the operator in another field. The
  // hook removes itself before it pushes the last key.
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    in_b = forms::GETACTIVE() == fields[1];
    EXPECT_EQ(h.rt->vars.get("B"), Value("pq "));
    t.on_wait({});
    t.push(key::kPgDn);
  });
  forms::READMODAL(fields);
  EXPECT_TRUE(in_b);
}

TEST(GetPreValidation, TheKillFlagEscapes) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  // The flag wins even without a pre-validation block: the field is refused with the escape state,
  // which tells it apart from a refusal by the block.
  forms::KILLREAD_();
  EXPECT_FALSE(forms::GETPREVALI(*g));
  EXPECT_EQ(g->ExitState, forms::kExitEscape);
}

TEST(GetReader, AltF1SwitchesAutomaticHelpAndChangesNothingElseWithoutCargo) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  h.rt->vars.set("DRVAUTOHEL", false);
  h.term->push(key::kAltF1);
  std::string before;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    EXPECT_TRUE(h.rt->vars.logical("DRVAUTOHEL"));
    // The hook holds a reference to the snapshot, which is taken below, before the reader starts.
    // No batch may be open while waiting, since the operator has to see the screen as it is.
    EXPECT_EQ(h.rt->screen.save(), before);
    EXPECT_EQ(h.rt->screen.batch_depth(), 0);
    t.on_wait({});
    t.push(key::kEnter);
  });
  // The snapshot is taken with the focus on, because the reader shows the field in that state
  // while it waits for a key.
  g->SetFocus();
  before = h.rt->screen.save();
  g->KillFocus();
  forms::GETREADER(*g);
  EXPECT_FALSE(h.rt->vars.exists("IM_AJ_AT_"));  // the reader's variable is gone with the field
}

TEST(GetReader, F8WithoutALookupDoesNothing) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  // The cargo exists but has no lookup in it, so F8 must look at its own slot and not just at
  // whether there is a cargo. The x after it still lands on the first column.
  forms::STORECARGO(Value("Ajuda"), *g, forms::kCargoHelp);
  for (int k : std::initializer_list<int>{key::kF8, 'x', key::kEnter}) h.term->push(k);
  forms::GETREADER(*g);
  EXPECT_EQ(h.rt->vars.get("V"), Value("xbc"));
}

TEST(GetReader, F8TakesTheLookupsValueAndLeavesTheFieldWithConfirmOff) {
  for (bool confirm : {false, true}) {
    testing_support::HeadlessRuntime h;
    h.rt->switches.set(platform::kSetConfirm, confirm);
    GetPtr g = field("V", Value("abcde"));
    // The lookup is an expression as well, giving "XYZ" padded to the field's five characters.
    forms::STORECARGO(Value("'XY' + 'Z'"), *g, forms::kCargoLookup);
    h.term->push(key::kF8);
    // With confirm on, F8 fills the field but does not leave it. End goes to position 4, after the
    // text found, and the ! typed there gives "XYZ! ". With confirm off, F8 is the one key needed.
    if (confirm) h.term->push(key::kEnd);  // still in the field: the end of the value found
    if (confirm) h.term->push('!');
    if (confirm) h.term->push(key::kEnter);
    forms::GETREADER(*g);
    EXPECT_EQ(h.rt->vars.get("V"), Value(confirm ? "XYZ! " : "XYZ  ")) << confirm;
    EXPECT_EQ(g->ExitState, forms::kExitEnter);
    // A value brought by the lookup counts as a change even when the operator typed nothing.
    EXPECT_TRUE(forms::UPDATED());
    EXPECT_EQ(h.term->pending(), 0u);
  }
}

TEST(GetReader, TheHooksOfTheOtherProgramsAreCalledByNameAndAbsentHere) {
  testing_support::HeadlessRuntime h;
  std::vector<std::string> errors;
  // Collects the errors and answers with the default choice, which lets the reader carry on after
  // a call to a missing hook.
  h.rt->error_handler = [&](const platform::RuntimeError& e) {
    errors.push_back(std::to_string(e.code) + " " + e.operation);
    return platform::ErrorChoice::Default;
  };
  h.rt->vars.set("OP_MENU", Value(1));  // set by the register's other programs, never here
  GetPtr g = field("V", Value("abc"));
  forms::STORECARGO(Value("item"), *g, forms::kCargoForms);
  h.term->push(key::kAltF1);  // INFOSIS after the switch
  h.term->push(key::kEnter);  // IMP_FORM with each item after the validation
  forms::GETREADER(*g);
  EXPECT_EQ(errors, (std::vector<std::string>{"1001 INFOSIS", "1001 IMP_FORM"}));
  // Both calls failed, and still no drawing batch may be left open.
  EXPECT_EQ(h.rt->screen.batch_depth(), 0);
}

TEST(GetReader, AltF1BringsTheHelpBoxOfAFieldWithHelp) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("DRVAUTOHEL", false);
  GetPtr g = field("V", Value("abc"), "", 5);
  forms::STORECARGO(Value("Ajuda do campo"), *g, forms::kCargoHelp);
  h.term->push(key::kAltF1);
  int waits = 0;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    bool shown = h.rt->screen.row_text(7).find("Ajuda do campo") != std::string::npos;
    EXPECT_EQ(h.rt->screen.batch_depth(), 0);
    // The first wait comes after the queued Alt-F1 has been handled, with the box up. The second
    // Alt-F1 leads to the second wait, where the box must be gone; Enter then ends the reader.
    if (waits++ == 0) {
      EXPECT_TRUE(shown);
      t.push(key::kAltF1);  // off again: the box goes
    } else {
      EXPECT_FALSE(shown);
      t.on_wait({});
      t.push(key::kEnter);
    }
  });
  forms::GETREADER(*g);
  EXPECT_EQ(waits, 2);
  EXPECT_FALSE(h.rt->vars.logical("DRVAUTOHEL"));
}

TEST(GetReader, AutomaticHelpShowsTheHelpBoxBesideTheFieldAndTakesItAway) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("DRVCORHLP", Value("GR+/GR"));
  h.rt->vars.set("DRVTITHLP", Value("W+/GR"));
  h.rt->vars.set("DRVCORBOX", Value("W+/B"));
  h.rt->vars.set("DRVTITBOX", Value("GR+/B"));
  h.rt->vars.set("DRVAUTOHEL", true);
  GetPtr g = field("V", Value("abc"), "", 5);
  // The bar separates the lines of the help text, which come out on two rows of the box.
  forms::STORECARGO(Value("Linha um|Linha dois"), *g, forms::kCargoHelp);
  std::string under = h.rt->screen.save();
  bool seen = false;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    seen = true;
    // Below the field (row 6), from column 22, in the help colours; the colour settings back.
    EXPECT_NE(h.rt->screen.row_text(7).find("Linha um"), std::string::npos) << h.rt->screen.row_text(7);
    EXPECT_NE(h.rt->screen.row_text(8).find("Linha dois"), std::string::npos);
    // 0xDA is the upper left corner of a box in code page 437, and 0x6E below is yellow on brown,
    // the GR+/GR set above and not the box colours.
    EXPECT_EQ(h.rt->screen.at(6, 22).ch, 0xDA);
    EXPECT_EQ(h.rt->screen.at(7, 30).attr, 0x6E);
    EXPECT_EQ(h.rt->vars.text("DRVCORBOX"), "W+/B");
    t.on_wait({});
    t.push(key::kEnter);
  });
  forms::GETREADER(*g);
  EXPECT_TRUE(seen);
  EXPECT_EQ(h.rt->screen.row_text(7).find("Linha um"), std::string::npos);  // the box is gone
}

TEST(DateMsg, ABadDateShowsTheMessageAndKeepsTheOperatorAtTheStartOfTheField) {
  testing_support::HeadlessRuntime h;
  h.rt->switches.set(platform::kSetDateFormat, std::string("dd/mm/yyyy"));
  GetPtr g = field("D", Value(platform::Date{}), "@D");
  // The eighth digit fills the field, and with confirm off that is taken as leaving it, so the
  // date is checked without an Enter.
  for (char c : std::string("31022024")) h.term->push(c);
  int messages = 0;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    // The first wait is the message box. Returning without removing the hook lets it run again at
    // the second wait, when the reader is back in the field.
    if (messages++ == 0) {
      std::string all;
      for (int r = 0; r <= h.rt->screen.maxrow(); ++r) all += h.rt->screen.row_text(r) + "\n";
      EXPECT_NE(all.find("Data incorreta!"), std::string::npos) << all;
      // The screen holds code page 437 bytes, so the accented title has to be converted before it
      // can be found in the rows.
      EXPECT_NE(all.find(cp437<"ATENÇÄO!">), std::string::npos);
      t.push(key::kEsc);  // closes the message
      return;
    }
    EXPECT_EQ(g->Buffer(), "31/02/2024");  // the text unchanged, the cursor at the start
    EXPECT_EQ(g->Pos(), 1);
    t.on_wait({});
    // Two digits are enough: typed at the start they replace the day alone, and 31/02/2024 becomes
    // 28/02/2024.
    for (char c : std::string("28")) t.push(c);
    t.push(key::kEnter);
  });
  forms::GETREADER(*g);
  EXPECT_EQ(h.rt->vars.get("D").date(), platform::date_from_text("28/02/2024", "dd/mm/yyyy").value());
}

TEST(StoreCargo, MakesFourSlotsAndAppendsToTheFourth) {
  testing_support::HeadlessRuntime h;
  GetPtr g = field("V", Value("abc"));
  // An empty text still makes the four slots but leaves its own nil, so code that reads the cargo
  // sees no help there.
  forms::STORECARGO(Value(""), *g, forms::kCargoHelp);
  ASSERT_TRUE(g->Cargo.is_array());
  EXPECT_EQ(g->Cargo.array()->size(), 4u);
  EXPECT_TRUE(g->Cargo.at(1).is_nil());
  forms::STORECARGO(Value("Ajuda"), *g, forms::kCargoHelp);
  // The help slot is replaced when stored again, but this one holds a list that grows with each
  // call, in the order of the calls.
  forms::STORECARGO(Value("a"), *g, forms::kCargoForms);
  forms::STORECARGO(Value("b"), *g, forms::kCargoForms);
  EXPECT_EQ(g->Cargo.at(1), Value("Ajuda"));
  EXPECT_EQ(g->Cargo.at(4).array()->size(), 2u);
  EXPECT_EQ(g->Cargo.at(4).at(2), Value("b"));
}

}  // namespace
