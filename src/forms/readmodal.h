// The read loop: READMODAL runs a form (a list of input fields) one field after the other,
// and SETTLE decides from each field's exit state which field comes next or that the form
// ends. All routines here share one read state per runtime; a form started while another runs
// (from a key handler or a validation) saves it at its start and puts it back at its end.
#pragma once

#include <functional>
#include <string>

#include "forms/get.h"
#include "platform/errors/source_location.h"
#include "platform/values/value.h"

namespace forms {

struct ReadState {
  platform::Value form_procedure;  // a code block run at the start of every form, or NIL
  bool updated = false;            // a field's variable was changed during the current form
  bool kill = false;               // a request to end the current form
  bool bumped_top = false, bumped_bottom = false;
  int last_exit = 0;  // exit state of the last move
  int last_pos = 0;   // number of the field left by the last move
  GetPtr active;
  std::string proc_name;  // routine that called READMODAL, and its line
  int proc_line = 0;
};
ReadState& read_state();

// The nine items a form saves at its start and puts back at its end.
struct SavedReadState {
  bool kill = false, bumped_top = false, bumped_bottom = false;
  int last_exit = 0, last_pos = 0;
  GetPtr active;
  std::string readvar;
  std::string proc_name;
  int proc_line = 0;
};

// Runs the form; true when a field's variable was changed.
bool READMODAL(const GetList& fields, platform::SourceLocation where = platform::SourceLocation::current());

GetPtr GETACTIVE();
// Makes the field (or none) the active one; gives the one that was active.
GetPtr GETACTIVE(GetPtr field);
// The field's variable name in upper case with its subscripts: "DRVDBF", "ACAMPOS[2]".
std::string GETREADVAR(const Get& field);
bool READEXIT();
bool READEXIT(bool on);  // gives the old setting
bool READINSERT();
bool READINSERT(bool on);
bool READKILL();
void KILLREAD_();
bool UPDATED();
// A code block becomes the form procedure; any other value removes it.
void SETFORMA_(const platform::Value& procedure);
// A post-validation for value ranges.
bool RANGECHECK(Get& field, const platform::Value& ignored, const platform::Value& low, const platform::Value& high);

int SETTLE(const GetList& fields, int position);
void POSTACTIVE(const GetPtr& field);
SavedReadState CLEARGETSY();
void RESTOREGET(const SavedReadState& saved);
void SHOWSCOREB();
void DATEMSG();

// The routine name of a call site in upper case without namespace or parameters, as the
// handlers receive it ("KOV_ADAP").
std::string routine_name(const platform::SourceLocation& where);

}  // namespace forms
