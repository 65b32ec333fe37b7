/*
 * Runs a form by moving between its fields. READMODAL gives each field to its reader, which leaves
 * an ExitState behind; SETTLE turns that into the next position, and 0 ends the form. The
 * position, bump flags and active field live in one shared ReadState, so CLEARGETSY saves them
 * before the loop and RESTOREGET puts them back after it, which lets a form run from within
 * another. The remaining routines read or set that state, show messages and check ranges.
 */
#include "forms/readmodal.h"

#include <algorithm>
#include <optional>

#include "forms/getreader.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/set_switches.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"
#include "screen/dbox.h"
#include "screen/primitives.h"

namespace forms {

namespace setting = platform::setting;

using platform::Value;

ReadState& read_state() { return platform::rt().layers.get<ReadState>(); }

std::string routine_name(const platform::SourceLocation& where) {
  std::string f = where.function ? where.function : "";
  // "void driver::KOV_ADAP()", "int {anonymous}::f(int)": the name is in front of the first
  // parenthesis, after the last blank and the last scope.
  std::size_t paren = f.find('(');
  // The argument list is cut first because it may hold blanks and scopes of its own, as in
  // "f(const std::string&)", which the searches from the right would otherwise find.
  if (paren != std::string::npos) f.resize(paren);
  if (std::size_t blank = f.rfind(' '); blank != std::string::npos) f.erase(0, blank + 1);
  if (std::size_t scope = f.rfind("::"); scope != std::string::npos) f.erase(0, scope + 2);
  return platform::cp437_upper(f);
}

namespace {

void cursor_to_end() {
  auto& s = platform::rt().screen;
  s.set_pos(s.maxrow() - 1, 0);
}

// Puts the saved read state back however the form ends.
struct RestoreOnExit {
  // Held by reference, so the saved state must be declared before this guard and outlive it.
  const SavedReadState& saved;
  ~RestoreOnExit() { RESTOREGET(saved); }
};

}  // namespace

bool READMODAL(const GetList& fields, platform::SourceLocation where) {
  auto& vars = platform::rt().vars;
  if (!vars.get(setting::DRVAUTOHEL).is_logical()) vars.set(setting::DRVAUTOHEL, false);
  ReadState& s = read_state();
  if (s.form_procedure.is_block()) {
    // The form procedure runs from a local Value, so a SETFORMA_ call within it can replace the
    // stored one. It runs before the state is saved and cleared, and for an empty form too.
    Value proc = s.form_procedure;
    proc.block()->fn({});
  }
  if (fields.empty()) {
    cursor_to_end();
    return false;
  }
  SavedReadState saved = CLEARGETSY();
  {
    RestoreOnExit restore{saved};
    s.proc_name = routine_name(where);
    s.proc_line = where.line;
    // Position 0 is treated as leaving downwards, so the first call yields field 1. Positions
    // count from 1, which is why the list is indexed with pos - 1.
    int pos = SETTLE(fields, 0);
    while (pos != 0) {
      GetPtr field = fields[static_cast<std::size_t>(pos - 1)];
      POSTACTIVE(field);
      if (field->Reader) field->Reader(*field);
      else GETREADER(*field);
      pos = SETTLE(fields, pos);
    }
  }
  cursor_to_end();
  // updated is not among the saved values, so after the restore it still describes the form that
  // has just ended.
  return read_state().updated;
}

// Picks the next field from the exit state of the one at pos, and returns 0 when the form is over.
// The state it settles on is written into the next field, where it tells the direction of arrival
// until the reader changes it.
int SETTLE(const GetList& fields, int pos) {
  ReadState& s = read_state();
  const int count = static_cast<int>(fields.size());
  int state = pos == 0 ? kExitDown : fields[static_cast<std::size_t>(pos - 1)]->ExitState;
  if (state == kExitEscape || state == kExitWrite) return 0;
  // A refused field changes neither last_pos nor the bump flags and repeats the last direction.
  // Going down from field 2 when 3 refuses leads to 4, while last_pos stays 2 as the place to
  // return to.
  if (state != kExitRefused) {
    s.last_pos = pos;
    s.bumped_top = s.bumped_bottom = false;
  } else {
    state = s.last_exit;
  }
  switch (state) {
    case kExitUp: --pos; break;
    case kExitDown: ++pos; break;
    case kExitTop:
      pos = 1;
      // The flag records that the top was already used as a turning point. If each field then
      // refuses on the way down, the form ends below instead of bouncing for ever.
      s.bumped_top = true;
      state = kExitDown;
      break;
    case kExitBottom:
      pos = count;
      s.bumped_bottom = true;
      state = kExitUp;
      break;
    case kExitEnter: ++pos; break;
    default: break;
  }
  if (pos == 0) {
    // Going up from field 1 returns to last_pos, here field 1 itself, unless the exit switch is on
    // or the bottom was already bumped; then pos stays 0 and the form ends.
    if (!READEXIT() && !s.bumped_bottom) {
      s.bumped_top = true;
      pos = s.last_pos;
      state = kExitDown;
    }
  } else if (pos == count + 1) {
    // In a form of three fields, Enter on the third ends the form, while Down returns to it unless
    // the exit switch is on. If all fields refused from the start, last_pos is still 0 and the
    // form ends as well.
    if (!READEXIT() && state != kExitEnter && !s.bumped_top) {
      s.bumped_bottom = true;
      pos = s.last_pos;
      state = kExitUp;
    } else {
      pos = 0;
    }
  }
  s.last_exit = state;
  if (pos != 0) fields[static_cast<std::size_t>(pos - 1)]->ExitState = state;
  return pos;
}

void POSTACTIVE(const GetPtr& field) {
  GETACTIVE(field);
  platform::rt().readvar = GETREADVAR(*field);
  SHOWSCOREB();
}

SavedReadState CLEARGETSY() {
  ReadState& s = read_state();
  // The values are matched to the members by position, so their order must follow the declaration
  // of SavedReadState.
  SavedReadState saved{s.kill,   s.bumped_top,           s.bumped_bottom, s.last_exit, s.last_pos,
                       s.active, platform::rt().readvar, s.proc_name,     s.proc_line};
  s.kill = s.bumped_top = s.bumped_bottom = false;
  s.last_exit = s.last_pos = 0;
  GETACTIVE(nullptr);
  platform::rt().readvar.clear();
  s.proc_name.clear();
  s.proc_line = 0;
  // Cleared without being saved, so code that may run an inner form has to keep its own copy, as
  // GETPREVALI, GETPOSTVAL and GETDOSETKE do.
  s.updated = false;
  return saved;
}

void RESTOREGET(const SavedReadState& saved) {
  ReadState& s = read_state();
  s.kill = saved.kill;
  s.bumped_top = saved.bumped_top;
  s.bumped_bottom = saved.bumped_bottom;
  s.last_exit = saved.last_exit;
  s.last_pos = saved.last_pos;
  GETACTIVE(saved.active);
  platform::rt().readvar = saved.readvar;
  s.proc_name = saved.proc_name;
  s.proc_line = saved.proc_line;
}

GetPtr GETACTIVE() { return read_state().active; }

GetPtr GETACTIVE(GetPtr field) {
  GetPtr old = read_state().active;
  read_state().active = std::move(field);
  return old;
}

std::string GETREADVAR(const Get& field) {
  std::string name = platform::Settings::normalise(field.Name());
  // Subscripts follow the name one by one, so 2 and 3 add "[2][3]".
  for (int sub : field.Subscript()) name += "[" + std::to_string(sub) + "]";
  return name;
}

bool READEXIT() { return platform::rt().switches.flag(platform::kSetExit); }
bool READEXIT(bool on) { return platform::rt().switches.set(platform::kSetExit, on).logical_or(); }
bool READINSERT() { return platform::rt().switches.flag(platform::kSetInsert); }
bool READINSERT(bool on) { return platform::rt().switches.set(platform::kSetInsert, on).logical_or(); }
bool READKILL() { return read_state().kill; }
void KILLREAD_() { read_state().kill = true; }
bool UPDATED() { return read_state().updated; }

// Anything but a block removes the current form procedure.
void SETFORMA_(const Value& procedure) { read_state().form_procedure = procedure.is_block() ? procedure : Value(); }

void SHOWSCOREB() {
  auto& r = platform::rt();
  if (!r.switches.flag(platform::kSetScoreboard)) return;
  int row = r.screen.row(), col = r.screen.col();
  // Three blanks overwrite an earlier "Ins", and the cursor then goes back to where the field left
  // it.
  r.screen.put(0, 60, r.switches.flag(platform::kSetInsert) ? "Ins" : "   ", r.screen.standard());
  r.screen.set_pos(row, col);
}

void DATEMSG() {
  auto& screen = platform::rt().screen;
  int row = screen.row(), col = screen.col();
  screen::ALERTA();
  screen::DBOX(Value("Data incorreta!"), Value(21), Value(), Value(), Value(), Value(cp437<"ATENÇÄO!">));
  screen.set_pos(row, col);
}

namespace {

// Compares two values of the same kind: -1, 0 or 1; nullopt when they cannot be compared.
std::optional<int> compare(const Value& a, const Value& b) {
  // Values of different kinds are not converted, and RANGECHECK treats the missing result as out
  // of range.
  if (a.kind() != b.kind()) return std::nullopt;
  switch (a.kind()) {
    case Value::Kind::Number: return (a.number() > b.number()) - (a.number() < b.number());
    case Value::Kind::Date: return a.date().jd < b.date().jd ? -1 : (a.date().jd > b.date().jd ? 1 : 0);
    case Value::Kind::Text: return a.text() < b.text() ? -1 : (a.text() > b.text() ? 1 : 0);
    case Value::Kind::Logical: return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    default: return std::nullopt;
  }
}

std::string bound_text(const Value& v) {
  std::string s = TRANSFORM(v, "");
  // find_first_not_of gives npos for an all-blank text; min turns that into the full length, so
  // the erase empties the string.
  s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
  return s;
}

}  // namespace

// Accepts an unchanged field without looking at its value. Otherwise both bounds are inclusive:
// with limits 1 and 10, a 10 compares as 0 against the upper one and passes. With the scoreboard
// off a refusal shows no message.
bool RANGECHECK(Get& field, const Value& /*ignored*/, const Value& low, const Value& high) {
  if (!field.Changed()) return true;
  Value v = field.VarGet();
  auto lo = compare(low, v), hi = compare(v, high);
  if (lo && hi && *lo <= 0 && *hi <= 0) return true;
  auto& r = platform::rt();
  if (r.switches.flag(platform::kSetScoreboard)) {
    std::string msg = "Limites: " + bound_text(low) + "-" + bound_text(high);
    if (static_cast<int>(msg.size()) > r.screen.maxcol()) msg.resize(static_cast<std::size_t>(r.screen.maxcol()));
    // The message starts at column 60 or further left if it is long: with maxcol 79, 30 characters
    // start at 49. It covers the place of "Ins", which GETPOSTVAL redraws through SHOWSCOREB after
    // the block.
    int col = std::min(60, r.screen.maxcol() - static_cast<int>(msg.size()));
    int row = r.screen.row(), cur = r.screen.col();
    r.screen.put(0, col, msg, r.screen.standard());
    r.screen.set_pos(row, cur);
    r.keyboard.wait_pending();
    r.screen.put(0, col, std::string(msg.size(), ' '), r.screen.standard());
    r.screen.set_pos(row, cur);
  }
  return false;
}

}  // namespace forms
