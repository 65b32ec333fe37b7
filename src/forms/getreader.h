// The field reader: GETREADER runs one input field of a form for the read loop. It fills in a
// default value, runs the pre-validation, lets the operator edit with the keys of the key
// table, runs the post-validation when the field is left forward, and offers the extensions
// of the field's cargo: the help box beside the field while automatic help is on, a lookup on
// F8, a default value, and the picture adjustment that right-aligns digit codes.
#pragma once

#include "forms/get.h"
#include "platform/console/keyboard.h"
#include "platform/values/value.h"

namespace forms {

// Slots of a field's cargo (a list of four).
inline constexpr int kCargoHelp = 1, kCargoLookup = 2, kCargoDefault = 3, kCargoForms = 4;

void GETREADER(Get& field);
bool GETPREVALI(Get& field);
bool GETPOSTVAL(Get& field);
void GETAPPLYKE(Get& field, int key);
void GETDOSETKE(const platform::KeyHandler& handler, Get& field);
void AJUSTA_PIC(Get& field);
void STORECARGO(const platform::Value& value, Get& field, int slot);
// Binds descriptor row `row` of catalogue entry OP_SIS to the field.
void STOREALL(int row, Get& field);

// Puts a value into a field that has the focus, through its fill picture.
void put_into_field(Get& field, const platform::Value& v);

}  // namespace forms
