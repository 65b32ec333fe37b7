// The input field that forms are made of: a field on the screen bound to a process-wide
// setting by name (or to an element of an array setting), with a picture, an edit buffer while
// it has the focus, the editing operations the field reader applies keys with, and the exit
// state that tells the read loop how the operator left it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/picture.h"
#include "platform/values/value.h"

namespace forms {

class Get;
using GetPtr = std::shared_ptr<Get>;
using GetList = std::vector<GetPtr>;
// Pre- and post-validation: run with the field; a logical result (or, before editing, a text).
using GetBlock = std::function<platform::Value(Get&)>;
// A reader that replaces the standard one for this field.
using GetReaderBlock = std::function<void(Get&)>;
// Run by the standard reader each time the field waits for a key, with the edit buffer as
// the operator sees it: a form shows there what the text being typed stands for.
using GetWaitBlock = std::function<void(const Get&)>;

// How a field was left: the values of its ExitState.
enum GetExit {
  kExitNone = 0,
  kExitUp = 1,
  kExitDown = 2,
  kExitTop = 3,
  kExitBottom = 4,
  kExitEnter = 5,
  kExitWrite = 6,
  kExitEscape = 7,
  kExitRefused = 8,
};

class Get {
 public:
  // A field at (row, col) bound to the setting `name`.
  Get(int row, int col, std::string name, std::string picture = {});
  // A field bound to an element of an array: `subscript` walks nested arrays, 1-based. When
  // `array` is empty the array is the value of the setting `name`.
  Get(int row, int col, std::string name, std::vector<int> subscript, platform::ArrayPtr array = {}, std::string picture = {});

  // Attributes the readers set.
  int Row = 0, Col = 0;
  int ExitState = kExitNone;
  bool Clear = false;
  GetBlock PreBlock, PostBlock;
  GetReaderBlock Reader;
  GetWaitBlock WaitBlock;
  platform::Value Cargo;

  // Attributes read.
  const std::string& Name() const { return name_; }
  const std::vector<int>& Subscript() const { return subscript_; }
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string picture);
  char Type() const;  // "C", "N", "D", "L"; "U" for an unbound value
  bool HasFocus() const { return focus_; }
  const std::string& Buffer() const { return buffer_; }
  // Replaces the edit text (cut or filled with blanks to the field's width) and marks it changed.
  void SetBuffer(std::string text);
  const platform::Value& Original() const { return original_; }
  bool Changed() const { return changed_; }
  bool TypeOut() const { return typeout_; }
  int Pos() const { return pos_ + 1; }  // cursor position in the buffer, 1-based
  // The text shown: the buffer, or the value formatted with the picture without the focus.
  std::string shown_text() const;
  unsigned char standard_attr() const { return standard_; }
  unsigned char enhanced_attr() const { return enhanced_; }

  // Operations.
  void SetFocus();
  void KillFocus();  // does not write the buffer to the variable
  void Assign();
  platform::Value VarGet() const;
  void VarPut(const platform::Value& v);
  void Display();
  void Undo();
  void Reset();
  void UpdateBuffer();
  bool BadDate() const;

  void Home();
  void End();
  void Right();
  void Left();
  void WordRight();
  void WordLeft();
  void BackSpace();
  void Delete();
  void DelWordRight();
  void DelEnd();
  void DelWordLeft();
  void Insert(char c);
  void Overstrike(char c);
  void ToDecPos();

 private:
  bool editable(int i) const;
  int first_edit() const;
  int last_edit() const;
  int next_edit(int from) const;  // first edit position > from, or -1
  int prev_edit(int from) const;  // last edit position < from, or -1
  void put_char(char c, bool insert);
  void shift_left(int from);  // edit positions from `from` move one left, a blank enters at the end
  void clear_buffer();
  void rebuild_buffer();
  void moved();  // after a cursor move: no clearing, not typed out, scroll to show the cursor
  char& at(int i);
  char at(int i) const;
  std::string date_format() const;

  std::string name_;
  std::vector<int> subscript_;
  platform::ArrayPtr array_;
  std::string picture_;
  forms::Picture pic_;
  unsigned char standard_ = 0x07, enhanced_ = 0x70;

  bool focus_ = false;
  char type_ = 'U';
  std::string mask_;
  std::string buffer_;
  platform::Value original_;
  bool changed_ = false;
  bool typeout_ = false;
  int pos_ = 0;
  int offset_ = 0;  // first buffer position shown by a scrolling ("@S") field
};

// __GET(NIL, name, picture, post-validation, pre-validation): a field at the cursor position.
GetPtr GET_(const std::string& name, const std::string& picture = {}, GetBlock post = {}, GetBlock pre = {});

}  // namespace forms
