// The read loop: SETTLE's exit-state and bounce table, whole forms run with keys, and a form
// nested in a key handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/getreader.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/runtime/set_switches.h"
#include "support/test_support.h"
#include "value_print.h"

namespace {

using forms::Get;
using forms::GetList;
using platform::Value;
namespace key = platform::key;

// Runs scripted keys through the form read loop on a headless terminal and checks which fields are
// entered, what the variables hold and what state stays behind. The lists come from here: fields
// named F1, F2 and so on, one per row from row 10 at column 20, each over a variable holding
// "abc". Those variables are set through platform::rt(), so a HeadlessRuntime must exist before
// the call. Journal's pre-validations record the entries, and keys are scripted before READMODAL
// because it returns only once the form has ended.
GetList make_fields(int n) {
  GetList fields;
  for (int i = 0; i < n; ++i) {
    std::string name = "F" + std::to_string(i + 1);
    platform::rt().vars.set(name, Value("abc"));
    fields.push_back(std::make_shared<Get>(10 + i, 20, name));
  }
  return fields;
}

// Calls SETTLE directly, with no keys read, on a list of three fields. Each case gets its own
// runtime and sets the read state it depends on, so the order of the rows doesn't matter.
TEST(Settle, MovesByExitStateAndBouncesAtTheEnds) {
  struct Case {
    const char* what;
    // Positions count from 1. A pos of 0 means that no field has been left yet.
    int pos, state;     // field left and how
    int last_exit = 0;  // read state before the move
    int last_pos = 0;
    bool exit_on = false;  // READEXIT
    bool bumped_top = false;
    // 0 means that the form ends.
    int next;       // position returned
    // Compared only when next isn't 0, so in rows that end the form this value has no effect.
    int new_state;  // last exit state afterwards (and the next field's exit state)
    bool top_after, bottom_after;
  };
  // A refused field has no direction of its own, so the move reuses last_exit. With position 3
  // refused while going down, the next step would be 4, past the last field: the result is 2 with
  // the direction turned to up. If the top was already bumped, the same step gives 0, which keeps
  // a form from bouncing between its ends for ever.
  const Case cases[] = {
      {"start", 0, 0, 0, 0, false, false, 1, forms::kExitDown, false, false},
      {"up", 2, forms::kExitUp, 0, 0, false, false, 1, forms::kExitUp, false, false},
      {"down", 2, forms::kExitDown, 0, 0, false, false, 3, forms::kExitDown, false, false},
      {"enter", 2, forms::kExitEnter, 0, 0, false, false, 3, forms::kExitEnter, false, false},
      {"top", 3, forms::kExitTop, 0, 0, false, false, 1, forms::kExitDown, true, false},
      {"bottom", 1, forms::kExitBottom, 0, 0, false, false, 3, forms::kExitUp, false, true},
      {"write ends", 2, forms::kExitWrite, 0, 0, false, false, 0, 0, false, false},
      {"escape ends", 2, forms::kExitEscape, 0, 0, false, false, 0, 0, false, false},
      {"up on the first bounces", 1, forms::kExitUp, 0, 0, false, false, 1, forms::kExitDown, true, false},
      {"up on the first with exit on ends", 1, forms::kExitUp, 0, 0, true, false, 0, forms::kExitUp, false, false},
      {"down on the last bounces", 3, forms::kExitDown, 0, 0, false, false, 3, forms::kExitUp, false, true},
      {"down on the last with exit on ends", 3, forms::kExitDown, 0, 0, true, false, 0, forms::kExitDown, false, false},
      {"enter on the last ends", 3, forms::kExitEnter, 0, 0, false, false, 0, forms::kExitEnter, false, false},
      {"refused keeps going down", 2, forms::kExitRefused, forms::kExitDown, 1, false, false, 3, forms::kExitDown, false, false},
      {"refused keeps going up", 2, forms::kExitRefused, forms::kExitUp, 3, false, false, 1, forms::kExitUp, false, false},
      {"refused last going down bounces back", 3, forms::kExitRefused, forms::kExitDown, 2, false, false, 2, forms::kExitUp,
       false, true},
      {"refused past the bottom after a bounce at the top ends", 3, forms::kExitRefused, forms::kExitDown, 1, false, true, 0,
       forms::kExitDown, true, false},
      {"refused first going up bounces down", 1, forms::kExitRefused, forms::kExitUp, 2, false, false, 2, forms::kExitDown, true,
       false},
      {"unknown state stays", 2, 0, 0, 0, false, false, 2, 0, false, false},
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    GetList fields = make_fields(3);
    auto& s = forms::read_state();
    s.last_exit = c.last_exit;
    s.last_pos = c.last_pos;
    s.bumped_top = c.bumped_top;
    forms::READEXIT(c.exit_on);
    // Position 0 has no field to carry an exit state, and the list itself counts from 0.
    if (c.pos > 0) fields[static_cast<std::size_t>(c.pos - 1)]->ExitState = c.state;
    int next = forms::SETTLE(fields, c.pos);
    EXPECT_EQ(next, c.next) << c.what;
    // With next at 0 the index below would fall outside the list.
    if (c.next != 0) {
      EXPECT_EQ(s.last_exit, c.new_state) << c.what;
      EXPECT_EQ(fields[static_cast<std::size_t>(next - 1)]->ExitState, c.new_state) << c.what;
    }
    EXPECT_EQ(s.bumped_top, c.top_after) << c.what;
    EXPECT_EQ(s.bumped_bottom, c.bottom_after) << c.what;
    // A refused field was never really left, so its position isn't expected as the last one; write
    // and escape end the form and aren't checked either.
    if (c.state != forms::kExitRefused && c.state != forms::kExitWrite && c.state != forms::kExitEscape) {
      EXPECT_EQ(s.last_pos, c.pos) << c.what;
    }
  }
}

// Notes which fields the operator was let into, through a pre-validation.
struct Journal {
  std::vector<std::string> entered;
  // The block holds a pointer to this Journal, which must outlive any read that can call it. The
  // name is noted before the answer is given, so refused entries are listed too.
  forms::GetBlock note(const std::string& name, bool allow = true) {
    return [this, name, allow](Get&) {
      entered.push_back(name);
      return Value(allow);
    };
  }
};

// Up and Down both bounce back to the only field, giving three entries with the first one. The x
// then overwrites the a of "abc", and Enter on the last field ends the form.
TEST(ReadModal, OneFieldFormEndsWithEnterAndKeepsTheOperatorOnUpAndDown) {
  testing_support::HeadlessRuntime h;
  Journal j;
  GetList fields = make_fields(1);
  fields[0]->PreBlock = j.note("F1");
  h.term->push(key::kUp);
  h.term->push(key::kDown);
  h.term->push('x');
  h.term->push(key::kEnter);
  EXPECT_TRUE(forms::READMODAL(fields));
  EXPECT_EQ(j.entered, (std::vector<std::string>{"F1", "F1", "F1"}));
  EXPECT_EQ(h.rt->vars.get("F1"), Value("xbc"));
  // The end of a read leaves the cursor at the start of the last row but one.
  EXPECT_EQ(h.rt->screen.row(), h.rt->screen.maxrow() - 1);
  EXPECT_EQ(h.rt->screen.col(), 0);
}

TEST(ReadModal, EscEndsOnlyWithTheEscapeSettingOn) {
  for (bool escape : {true, false}) {
    testing_support::HeadlessRuntime h;
    h.rt->switches.set(platform::kSetEscape, escape);
    GetList fields = make_fields(1);
    h.term->push('x');
    h.term->push(key::kEsc);
    // With the setting off Esc doesn't end the form, so another key must, or the script would run
    // out.
    if (!escape) h.term->push(key::kEnter);
    bool updated = forms::READMODAL(fields);
    EXPECT_EQ(h.term->pending(), 0u);
    EXPECT_EQ(updated, !escape);
    // Escaping drops the typed x; otherwise Enter writes it over the first character.
    EXPECT_EQ(h.rt->vars.get("F1"), Value(escape ? "abc" : "xbc"));
  }
}

TEST(ReadModal, WithTheExitSettingOnUpOnTheFirstAndDownOnTheLastEndTheForm) {
  for (int k : {key::kUp, key::kDown}) {
    testing_support::HeadlessRuntime h;
    forms::READEXIT(true);
    Journal j;
    GetList fields = make_fields(2);
    fields[0]->PreBlock = j.note("F1");
    fields[1]->PreBlock = j.note("F2");
    // Down has to be pressed twice: once to reach F2 and once more to leave the form from there.
    if (k == key::kDown) h.term->push(key::kDown);
    h.term->push(k);
    forms::READMODAL(fields);
    EXPECT_EQ(j.entered.size(), k == key::kUp ? 1u : 2u);
  }
}

TEST(ReadModal, CtrlHomeOntoARefusingFirstFieldGoesOnDownwards) {
  testing_support::HeadlessRuntime h;
  Journal j;
  GetList fields = make_fields(3);
  int visits = 0;
  fields[0]->PreBlock = [&](Get&) {
    j.entered.push_back("F1");
    // Allows the first entry and refuses from the second on, so F1 opens normally but turns
    // Ctrl-Home away.
    return Value(++visits == 1);
  };
  fields[1]->PreBlock = j.note("F2");
  fields[2]->PreBlock = j.note("F3");
  h.term->push(key::kEnter);     // F1 -> F2
  h.term->push(key::kEnter);     // F2 -> F3
  h.term->push(key::kCtrlHome);  // F3 -> F1, which refuses now -> F2
  h.term->push(key::kPgDn);
  forms::READMODAL(fields);
  // The fourth entry is the refused visit. Ctrl-Home sets the direction to down, so the refusal
  // leads on to F2, where PgDn ends the form.
  EXPECT_EQ(j.entered, (std::vector<std::string>{"F1", "F2", "F3", "F1", "F2"}));
}

// The start leaves the last position at 0. The refusals then lead down through F1, F2 and F3, and
// the form ends there instead of turning back up.
TEST(ReadModal, AFormWhoseEveryFieldRefusesEndsAfterOnePassWithoutEditing) {
  testing_support::HeadlessRuntime h;
  Journal j;
  GetList fields = make_fields(3);
  for (int i = 0; i < 3; ++i) fields[static_cast<std::size_t>(i)]->PreBlock = j.note("F" + std::to_string(i + 1), false);
  EXPECT_FALSE(forms::READMODAL(fields));  // no key is read: an empty script would throw
  EXPECT_EQ(j.entered, (std::vector<std::string>{"F1", "F2", "F3"}));
  EXPECT_EQ(h.rt->vars.get("F2"), Value("   "));  // a refusing pre-validation empties the variable
}

TEST(ReadModal, EmptyListPutsTheCursorAndGivesFalse) {
  testing_support::HeadlessRuntime h;
  h.rt->screen.set_pos(3, 3);
  EXPECT_FALSE(forms::READMODAL({}));
  // The cursor starts at 3,3 so that the move to its closing place shows even though no field was
  // read.
  EXPECT_EQ(h.rt->screen.row(), 23);
  EXPECT_EQ(h.rt->screen.col(), 0);
  EXPECT_TRUE(h.rt->vars.get("DRVAUTOHEL").is_logical());
}

TEST(ReadModal, ReadVarNames) {
  testing_support::HeadlessRuntime h;
  EXPECT_EQ(forms::GETREADVAR(Get(1, 1, "drvdbf")), "DRVDBF");
  // The indexes follow the upper-cased name, each in its own brackets.
  EXPECT_EQ(forms::GETREADVAR(Get(1, 1, "acampos", std::vector<int>{2, 10})), "ACAMPOS[2][10]");
}

TEST(ReadModal, AFormInAKeyHandlerLeavesTheOuterFormAsItWas) {
  testing_support::HeadlessRuntime h;
  GetList outer = make_fields(2);
  Journal j;
  outer[0]->PreBlock = j.note("F1");
  outer[1]->PreBlock = j.note("F2");
  std::string got_proc, got_var;
  int got_line = 0;
  forms::GetPtr active_inside;
  h.rt->keyboard.setkey(key::kF5, [&](const std::string& proc, int line, const std::string& var) {
    got_proc = proc;
    got_line = line;
    got_var = var;
    h.rt->vars.set("INNER", Value("zz"));
    GetList inner{std::make_shared<Get>(20, 1, "INNER")};
    // Goes to the keyboard's own queue, so the inner form takes this Enter while Up and PgDn stay
    // in the terminal's script for the outer one.
    h.rt->keyboard.push(key::kEnter);
    forms::READMODAL(inner);
    // Read after the inner form has returned, so it shows which field is active once the handler's
    // form is over.
    active_inside = forms::GETACTIVE();
  });
  h.term->push(key::kEnter);  // F1 left unchanged
  h.term->push('q');          // F2 changed
  h.term->push(key::kF5);     // the handler's form
  h.term->push(key::kUp);     // back to F1: the outer form's own last position and flags
  h.term->push(key::kPgDn);
  // Must stay directly above the READMODAL call: the handler is given the line of that call, and a
  // line put between them would break the comparison.
  const int line = __LINE__ + 1;
  bool updated = forms::READMODAL(outer);
  EXPECT_TRUE(updated);  // F2 was assigned before the handler ran; the inner form cleared its own flag
  EXPECT_EQ(h.rt->vars.get("F2"), Value("qbc"));
  EXPECT_EQ(j.entered, (std::vector<std::string>{"F1", "F2", "F1"}));
  // GoogleTest puts the test in a member function called TestBody, and the handler receives that
  // name in capitals.
  EXPECT_EQ(got_proc, "TESTBODY");
  EXPECT_EQ(got_line, line);
  EXPECT_EQ(got_var, "F2");
  EXPECT_EQ(active_inside, outer[1]);  // the inner form put the active field back
  EXPECT_EQ(forms::GETACTIVE(), nullptr);
  EXPECT_EQ(h.rt->readvar, "");
}

TEST(ReadModal, KillFlagAndFormProcedure) {
  testing_support::HeadlessRuntime h;
  int runs = 0;
  auto block = std::make_shared<platform::Block>();
  block->fn = [&](std::span<Value>) {
    ++runs;
    return Value();
  };
  forms::SETFORMA_(Value(block));
  GetList fields = make_fields(2);
  fields[0]->PostBlock = [](Get&) {
    forms::KILLREAD_();
    return Value(true);
  };
  // The only key in the script: if the kill request were ignored, the form would go on to F2 and
  // find nothing to read.
  h.term->push(key::kEnter);
  forms::READMODAL(fields);  // the kill request in F1's validation ends the form
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(forms::READKILL());  // put back as it was before the form
  forms::SETFORMA_(Value());
  h.term->push(key::kPgDn);
  forms::READMODAL(make_fields(1));
  // The count stays at 1 because the form procedure was removed before this second form.
  EXPECT_EQ(runs, 1);
}

TEST(ReadModal, ScoreboardShowsTheInsertMode) {
  testing_support::HeadlessRuntime h;
  GetList fields = make_fields(1);
  h.term->push(key::kIns);
  // Called when the scripted keys have run out, so Ins has been handled and the form is still
  // open.
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    EXPECT_EQ(h.rt->screen.row_text(0).substr(60, 3), "Ins");
    // Removes the hook before adding the key that ends the form, so the check runs once.
    t.on_wait({});
    t.push(key::kEnter);
  });
  forms::READMODAL(fields);
  h.rt->switches.set(platform::kSetScoreboard, false);
  h.rt->switches.set(platform::kSetInsert, false);
  h.rt->screen.clear();
  forms::SHOWSCOREB();
  EXPECT_EQ(h.rt->screen.row_text(0).substr(60, 3), "   ");
}

TEST(RangeCheck, AcceptsUnchangedOrInsideAndShowsTheLimits) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("N", Value::number(5, 3, 0));
  Get g(5, 5, "N");
  g.SetFocus();
  // 5 lies below the lower limit of 10, yet passes because the field hasn't been edited.
  EXPECT_TRUE(forms::RANGECHECK(g, Value(), Value(10), Value(20)));  // not changed
  // Typing 1 and 5 gives 15, inside 10 to 20.
  for (int k : {'1', '5'}) forms::GETAPPLYKE(g, k);
  g.Assign();
  EXPECT_TRUE(forms::RANGECHECK(g, Value(), Value(10), Value(20)));
  // Home brings the cursor back to the start, so the new digits replace the old ones and the value
  // goes above 20.
  forms::GETAPPLYKE(g, key::kHome);
  for (int k : {'2', '5'}) forms::GETAPPLYKE(g, k);
  g.Assign();
  h.rt->keyboard.push('k');
  EXPECT_FALSE(forms::RANGECHECK(g, Value(), Value(10), Value(20)));
  EXPECT_EQ(h.rt->keyboard.inkey(), 'k');  // the key stays for the reader
  // The limits message must not stay on the top row after the refusal.
  EXPECT_EQ(h.rt->screen.row_text(0).substr(60, 15), std::string(15, ' '));
}

}  // namespace
