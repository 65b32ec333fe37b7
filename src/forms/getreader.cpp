/*
 * Carries one form field from its default value through editing to an accepted exit. GETREADER
 * fills the default, asks GETPREVALI for permission, then loops: each key goes to GETAPPLYKE,
 * which edits the field or sets its ExitState, and an ExitState other than kExitNone ends the key
 * loop. GETPOSTVAL then accepts the exit or has it reset so that editing resumes. The routines
 * share the ReadState flags and the runtime variable IM_AJ_AT_, which decides when the help box is
 * drawn again. STORECARGO and STOREALL attach help, lookup, default and blocks, and must run
 * before the field is read.
 */
#include "forms/getreader.h"

#include <optional>

#include "forms/expression.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/set_switches.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "screen/key_queue.h"
#include "screen/primitives.h"

namespace forms {

namespace setting = platform::setting;

using platform::Value;
namespace key = platform::key;
using platform::is_empty;

namespace {

// IM_AJ_AT_, the help display state of the field being read: a variable of the reader that
// the routines it calls see by name, gone (or back to its outer value) when the field is done.
enum HelpState { kShowHelp = 0, kHelpSwitched = 1, kReadingKeys = 3 };

// Sets a runtime variable for the life of a scope. The destructor puts the outer value back, or
// erases the name if there was none, so GETREADER's early return after a refused pre-validation is
// covered too. Copying is deleted because a second destructor would restore the variable twice.
class PrivateVar {
 public:
  PrivateVar(std::string_view name, Value v) : name_(name) {
    auto& vars = platform::rt().vars;
    existed_ = vars.exists(name);
    if (existed_) old_ = vars.get(name);
    vars.set(name, std::move(v));
  }
  ~PrivateVar() {
    auto& vars = platform::rt().vars;
    if (existed_) vars.set(name_, old_);
    else vars.erase(name_);
  }
  PrivateVar(const PrivateVar&) = delete;
  PrivateVar& operator=(const PrivateVar&) = delete;

 private:
  // Only a view of the name is held, so the characters passed to the constructor must outlive the
  // object.
  std::string_view name_;
  bool existed_ = false;
  Value old_;
};

int help_state() { return static_cast<int>(platform::rt().vars.number(setting::IM_AJ_AT_)); }
void set_help_state(int v) { platform::rt().vars.set(setting::IM_AJ_AT_, Value(v)); }

// Slots count from 1 here, while STORECARGO writes slot n at array index n - 1.
Value cargo_slot(const Get& g, int slot) { return g.Cargo.at(static_cast<std::size_t>(slot)); }
std::size_t cargo_size(const Get& g) { return g.Cargo.is_array() ? g.Cargo.array()->size() : 0; }

bool set_on(int n) { return platform::rt().switches.flag(n); }

// OP_MENU is set by the register's other programs; in this program it is never a number.
std::optional<platform::Decimal> op_menu() {
  Value v = platform::rt().vars.get(setting::OP_MENU);
  if (!v.is_number()) return std::nullopt;
  return v.number();
}

// The help box beside (or above) the field; gives the screen saved before it, or nullopt when
// the box does not fit.
std::optional<std::string> show_help_box(const Get& g, const std::string& help) {
  auto& r = platform::rt();
  int lines = 1;
  // Each '|' in the help text starts a new line, so "a|b" counts as two.
  for (char c : help) lines += c == '|' ? 1 : 0;
  int top = g.Row + 1;
  // The box moves above the field when it would pass the last row. With two lines, field row 20
  // and maxrow 24, 20 + 2 + 3 is 25, so top becomes 20 - 2 - 3 = 15. A top below 1 gives up before
  // anything is saved or drawn.
  if (g.Row + lines + 3 > r.screen.maxrow()) top = g.Row - lines - 3;
  if (top < 1) return std::nullopt;
  std::string saved = r.screen.save();
  auto& vars = r.vars;
  Value box = vars.get(setting::DRVCORBOX), title = vars.get(setting::DRVTITBOX);
  // The two box settings hold the help values for this one DBOX call and are then put back, so
  // boxes drawn later find the earlier values.
  vars.set(setting::DRVCORBOX, vars.get(setting::DRVCORHLP));
  vars.set(setting::DRVTITBOX, vars.get(setting::DRVTITHLP));
  screen::DBOX(Value(help), Value(top), Value(g.Col + 2), Value(), Value(false));
  vars.set(setting::DRVCORBOX, box);
  vars.set(setting::DRVTITBOX, title);
  return saved;
}

void lookup(Get& g) {
  auto& r = platform::rt();
  int row = r.screen.row(), col = r.screen.col();
  screen::JOGANOBUFF(" ");
  screen::Q_TEC(0);  // takes the blank, and with it every key typed ahead
  // The edited text is stored in the variable before the lookup expression runs, so an expression
  // that reads the variable gets what was typed.
  g.Assign();
  AJUSTA_PIC(g);
  Value v = evaluate_text(cargo_slot(g, kCargoLookup).text_or());
  // An empty lookup result leaves the field as typed. Any other result replaces it and, with
  // confirmation off, ends the field as Enter would.
  if (!is_empty(v)) {
    put_into_field(g, v);
    g.Assign();
    g.Display();
    read_state().updated = true;
    if (!set_on(platform::kSetConfirm)) g.ExitState = kExitEnter;
  }
  r.screen.set_pos(row, col);
}

// Before editing, an empty field whose cargo has a default value gets it.
bool fill_default(Get& g) {
  auto menu = op_menu();
  // A numeric OP_MENU other than 1 or 4 blocks the default; a value that is not a number does not.
  if (menu && *menu != 1 && *menu != 4) return false;
  bool filled = false;
  // put_into_field needs a field with the focus, so it is taken here and given up below. GETREADER
  // takes it again after the pre-validation.
  g.SetFocus();
  // The default goes in only when both the variable and the original value are empty. The size
  // test comes before slot 3 is read, since a shorter cargo has no such slot.
  if (!is_empty(g.Cargo) && is_empty(g.VarGet()) && cargo_size(g) > 2 && !is_empty(cargo_slot(g, kCargoDefault)) &&
      is_empty(g.Original())) {
    put_into_field(g, evaluate_text(cargo_slot(g, kCargoDefault).text()));
    g.Assign();
    read_state().updated = true;
    filled = true;
  }
  g.KillFocus();
  return filled;
}

// The field's own wait for a key, the one time the cursor is shown; key handlers, messages
// and checks that follow run with it hidden.
int read_field_key() {
  struct Shown {
    Shown() { platform::rt().screen.set_input_active(true); }
    ~Shown() { platform::rt().screen.set_input_active(false); }
  } shown;
  return screen::Q_TEC(0);
}

}  // namespace

// A picture that is empty or contains "@K" or "@S" is replaced by "@X" for the conversion; any
// other picture formats the value itself. Only the buffer changes, so the callers follow with
// Assign to store the value in the variable.
void put_into_field(Get& g, const Value& v) {
  const std::string& pic = g.Picture();
  bool neutral = pic.empty() || pic.find("@K") != std::string::npos || pic.find("@S") != std::string::npos;
  g.SetBuffer(TRANSFORM(v, neutral ? "@X" : pic));
}

void GETREADER(Get& g) {
  auto& r = platform::rt();
  PrivateVar help_var(setting::IM_AJ_AT_, Value(kShowHelp));
  bool default_filled = fill_default(g);
  // On refusal GETPREVALI has already set ExitState and left the field without the focus, so
  // nothing is left to undo here.
  if (!GETPREVALI(g)) return;
  g.SetFocus();
  if (default_filled) g.Clear = true;
  bool batch_open = false;
  // The outer loop repeats only when the post-validation refuses and resets ExitState to
  // kExitNone; the inner one reads keys.
  while (g.ExitState == kExitNone) {
    if (g.TypeOut()) g.ExitState = kExitEnter;
    std::optional<std::string> under_help;
    while (g.ExitState == kExitNone) {
      // This holds on the first pass and again after Alt-F1. Ordinary keys leave the state at
      // kReadingKeys (3), so the box is not redrawn for each of them. An engaged under_help means
      // the box is already on the screen, and saving again would capture the box itself.
      if (help_state() < 2) {
        std::string help = cargo_slot(g, kCargoHelp).text_or();
        if (r.vars.logical(setting::DRVAUTOHEL) && !is_empty(Value(help)) && !under_help) under_help = show_help_box(g, help);
        // The batch begun when Alt-F1 was handled ends only here, once the box has been redrawn or
        // left out, so removal and redrawing fall within one begin/end pair.
        if (help_state() == kHelpSwitched && batch_open) {
          r.screen.end();
          batch_open = false;
        }
      }
      set_help_state(kReadingKeys);
      if (g.WaitBlock) g.WaitBlock(g);
      int k = read_field_key();
      GETAPPLYKE(g, k);
      // The key is asked of the keyboard after GETAPPLYKE has run, not taken from k, so this test
      // follows the keyboard's own record.
      int last = r.keyboard.lastkey();
      if (last == key::kAltF1) {
        set_help_state(kHelpSwitched);
        r.vars.set(setting::DRVAUTOHEL, !r.vars.logical(setting::DRVAUTOHEL));
      } else if (last == key::kF8 && !is_empty(cargo_slot(g, kCargoLookup))) {
        lookup(g);
      }
      bool switched = help_state() == kHelpSwitched;
      if (g.ExitState != kExitNone || switched) {
        if (switched && !batch_open) {
          r.screen.begin();
          batch_open = true;
        }
        // The screen under the box comes back before the field is left and before INFOSIS runs, so
        // neither finds the help box still there.
        if (under_help) {
          r.screen.restore(*under_help);
          under_help.reset();
        }
        if (auto menu = op_menu(); switched && menu && *menu != 3 && *menu != 4) {
          r.routines.call("INFOSIS");
          g.Display();
        }
      }
    }
    // If the field was left in the same pass that switched help, the inner loop ended before its
    // own end() call; this keeps begin and end paired.
    if (batch_open) {
      r.screen.end();
      batch_open = false;
    }
    // Going up or escaping skips the adjustment and the post-validation, so the operator can back
    // out of a field whose content is not valid yet.
    if (g.ExitState != kExitUp && g.ExitState != kExitEscape) {
      AJUSTA_PIC(g);
      if (!GETPOSTVAL(g)) {
        // After a refusal the help state starts over, so the next pass can show the box again.
        set_help_state(kShowHelp);
        g.ExitState = kExitNone;
      } else if (cargo_size(g) > 3 && !is_empty(cargo_slot(g, kCargoForms))) {
        platform::ArrayPtr items = cargo_slot(g, kCargoForms).array();
        for (const Value& item : *items) r.routines.call("IMP_FORM", {item});
      }
    }
  }
  g.KillFocus();
}

// Decides whether the field may be edited. Nil or true permits it and false refuses it. Text is
// evaluated as an expression, empty text counting as true; a result that is neither logical nor
// empty becomes the field's content and also permits editing.
bool GETPREVALI(Get& g) {
  ReadState& s = read_state();
  Value result(true);
  if (g.PreBlock) {
    // A form run inside the block clears updated in CLEARGETSY, and RESTOREGET does not bring it
    // back, so the flag is kept here and put back afterwards.
    bool updated = s.updated;
    result = g.PreBlock(g);
    if (!result.is_nil() && !result.is_logical()) {
      Value v = result;
      if (v.is_text()) v = is_empty(v) ? Value(true) : evaluate_text(v.text());
      if (v.is_logical()) {
        result = v;
      } else {
        if (!is_empty(v)) {
          // The value the pre-validation supplies goes in, and is accepted at once unless the
          // operator confirms fields or came back to this one.
          g.SetFocus();
          put_into_field(g, v);
          g.Assign();
          if (!set_on(platform::kSetConfirm) && platform::rt().keyboard.lastkey() != key::kUp) screen::JOGANOBUFF("\r");
          g.KillFocus();
        }
        result = Value(true);
      }
    }
    // A refused field is also emptied: Home and DelEnd clear the buffer from its first position,
    // and Assign stores that in the variable.
    if (result.is_logical() && !result.logical()) {
      g.SetFocus();
      g.Home();
      g.DelEnd();
      g.Assign();
      g.KillFocus();
    }
    g.Display();
    s.kill = false;
    SHOWSCOREB();
    s.updated = updated;
  }
  bool ok = !(result.is_logical() && !result.logical());
  if (s.kill) {
    g.ExitState = kExitEscape;
    ok = false;
  } else {
    // kExitRefused makes SETTLE pass over this field and go on in the direction already taken.
    g.ExitState = ok ? kExitNone : kExitRefused;
  }
  return ok;
}

// Returns true when the field may be left. A bad date keeps the operator in the field before
// anything is stored; otherwise a changed buffer is assigned first, so PostBlock runs with the
// variable up to date.
bool GETPOSTVAL(Get& g) {
  ReadState& s = read_state();
  auto& screen = platform::rt().screen;
  if (g.ExitState == kExitEscape) return true;
  if (g.BadDate()) {
    g.Home();
    DATEMSG();
    SHOWSCOREB();
    return false;
  }
  if (g.Changed()) {
    g.Assign();
    s.updated = true;
  }
  g.Reset();
  bool valid = true;
  if (g.PostBlock) {
    bool updated = s.updated;
    int width = static_cast<int>(g.Buffer().size());
    // The cursor is put just past the visible part of the field while the block runs. A
    // 50-character buffer shown through "@S20" at column 10 gives column 30.
    if (int shown = Picture::parse(g.Picture()).scroll; shown > 0 && shown < width) width = shown;
    screen.set_pos(g.Row, g.Col + width);
    Value v = g.PostBlock(g);
    // Only a logical false refuses; a block that returns nil or another type accepts the field.
    valid = v.logical_or(true);
    screen.set_pos(g.Row, g.Col);
    SHOWSCOREB();
    g.UpdateBuffer();
    s.updated = updated;
    // A request to kill the read overrides a failed validation, since the form is ending anyway.
    if (s.kill) {
      g.ExitState = kExitEscape;
      valid = true;
    }
  }
  return valid;
}

// Runs a key's handler with the variable in step with the buffer: pending edits are assigned
// before the call, and UpdateBuffer brings back whatever the handler stored in the variable.
void GETDOSETKE(const platform::KeyHandler& handler, Get& g) {
  ReadState& s = read_state();
  if (g.Changed()) {
    g.Assign();
    s.updated = true;
  }
  bool updated = s.updated;
  // These are copies because a form run by the handler clears and rewrites the shared originals.
  std::string proc = s.proc_name, var = platform::rt().readvar;
  int line = s.proc_line;
  handler(proc, line, var);
  SHOWSCOREB();
  g.UpdateBuffer();
  s.updated = updated;
  s.kill = false;
}

void GETAPPLYKE(Get& g, int k) {
  auto& r = platform::rt();
  // An installed handler replaces the key's built-in meaning entirely, even for Enter or Esc.
  if (platform::KeyHandler h = r.keyboard.handler(k)) {
    GETDOSETKE(h, g);
    return;
  }
  switch (k) {
    case key::kUp:
    case key::kShiftTab: g.ExitState = kExitUp; break;
    case key::kDown:
    case key::kTab: g.ExitState = kExitDown; break;
    case key::kEnter: g.ExitState = kExitEnter; break;
    case key::kEsc:
      if (set_on(platform::kSetEscape)) {
        g.Undo();
        g.ExitState = kExitEscape;
      }
      break;
    case key::kPgUp:
    case key::kPgDn:
    case key::kCtrlW: g.ExitState = kExitWrite; break;
    case key::kCtrlHome: g.ExitState = kExitTop; break;
    case key::kIns:
      r.switches.set(platform::kSetInsert, !set_on(platform::kSetInsert));
      SHOWSCOREB();
      break;
    case key::kCtrlU: g.Undo(); break;
    case key::kHome: g.Home(); break;
    case key::kEnd: g.End(); break;
    case key::kRight: g.Right(); break;
    case key::kLeft: g.Left(); break;
    case key::kCtrlRight: g.WordRight(); break;
    case key::kCtrlLeft: g.WordLeft(); break;
    case key::kBackspace: g.BackSpace(); break;
    case key::kDel: g.Delete(); break;
    case key::kCtrlT: g.DelWordRight(); break;
    case key::kCtrlY: g.DelEnd(); break;
    case key::kCtrlBackspace: g.DelWordLeft(); break;
    default:
      if (k < 32 || k > 255) break;
      char c = static_cast<char>(k);
      // In a numeric field both '.' and ',' jump to the decimal position instead of being typed.
      if (g.Type() == 'N' && (c == '.' || c == ',')) {
        g.ToDecPos();
      } else {
        if (set_on(platform::kSetInsert)) g.Insert(c);
        else g.Overstrike(c);
        // Filling the last position ends the field without Enter, unless confirmation is on.
        if (g.TypeOut() && !set_on(platform::kSetConfirm)) {
          if (set_on(platform::kSetBell)) r.terminal().bell();
          g.ExitState = kExitEnter;
        }
      }
      break;
  }
}

// Pads character codes whose picture, without "@K", is all '9' or all '#' and exactly as long as
// the buffer. "@K99999" over five characters qualifies for zeros; "999-99" is left alone.
void AJUSTA_PIC(Get& g) {
  if (g.Type() != 'C' || g.Picture().empty() || !g.HasFocus()) return;
  std::string pic = g.Picture();
  for (std::size_t p; (p = pic.find("@K")) != std::string::npos;) pic.erase(p, 2);
  const std::size_t width = g.Buffer().size();
  if (pic == std::string(width, '9')) g.SetBuffer(screen::LPAD(Value(g.Buffer()), Value("0")));
  else if (pic == std::string(width, '#')) g.SetBuffer(screen::LPAD(Value(g.Buffer())));
  else return;
  g.Assign();
  g.Display();
}

void STORECARGO(const Value& value, Get& g, int slot) {
  // The list of four is created even when the value is empty, so the later slot reads have
  // something to index.
  if (is_empty(g.Cargo)) g.Cargo = Value::make_array({Value(), Value(), Value(), Value::make_array()});
  if (is_empty(value) || slot < 1 || static_cast<std::size_t>(slot) > cargo_size(g)) return;
  platform::Array& cargo = *g.Cargo.array();
  // Slot 4 collects values, one more per call, while the other slots are overwritten.
  if (slot == kCargoForms) {
    if (!cargo[3].is_array()) cargo[3] = Value::make_array();
    cargo[3].array()->push_back(value);
  } else {
    cargo[static_cast<std::size_t>(slot - 1)] = value;
  }
}

void STOREALL(int row, Get& g) {
  using namespace platform::setting;
  auto& vars = platform::rt().vars;
  Value entry = vars.get(SISTEMA).at(static_cast<std::size_t>(vars.number(OP_SIS)));
  Value d = entry.at(kFieldRows).at(static_cast<std::size_t>(row));
  STORECARGO(d.at(kHelp), g, kCargoHelp);
  STORECARGO(d.at(kLookup), g, kCargoLookup);
  STORECARGO(d.at(kDefault), g, kCargoDefault);
  // The pre-edit and validation texts are the blocks' constants, whatever characters they hold.
  if (!is_empty(d.at(kPreEdit))) {
    platform::BlockPtr b = constant_block(d.at(kPreEdit).text());
    // The block is shared with the lambda and so lives as long as the field needs it. It only
    // yields the text; GETPREVALI evaluates that on each entry to the field.
    g.PreBlock = [b](Get&) { return b->fn({}); };
  }
  if (!is_empty(d.at(kValidation))) {
    // CRIT itself is a routine of the register's other programs, found by name when the block
    // runs.
    const std::string text = d.at(kValidation).text();
    auto b = std::make_shared<platform::Block>();
    b->source = "{|| CRIT(" + text_literal(text) + ") }";
    b->fn = [text](std::span<Value>) { return platform::rt().routines.call("CRIT", {Value(text)}); };
    g.PostBlock = [b](Get&) { return b->fn({}); };
  }
}

}  // namespace forms
