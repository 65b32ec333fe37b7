// The expression engine: texts in the register's dBASE expression syntax are compiled once
// (parsed and bound to the work areas and settings) and evaluated per record. It is a
// calculator over the open tables and the settings: no function of it touches files, the
// screen, the keyboard or the process, and a macro only expands to another expression.
//
// Faults met while evaluating go to the runtime's standard error handler with the
// expression text and the failing operation; Default gives the blank value of the expected
// type where one is known. The type query TYPE never raises.
//
// TYPE works out the type from the bound form without evaluating anything: "U" for a name
// that is neither a field, a setting nor a library function (the program's own routines
// included) and for operands that cannot go together; "UI" where only evaluating can tell:
// IIF/IF whose branches differ in type (or lack one) and an array's element by subscript.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace platform::dbf {
class Table;
}

namespace platform::expr {

struct Program;

// What a bound expression is, read from its tree rather than its text.
struct FieldUse {
  const dbf::Table* table = nullptr;  // nullptr: the expression is not of that form
  int field = -1;
};

// A bound tree that never changes once compiled. Copies share it; each thread that evaluates
// it has its own value slots, so any number of threads may evaluate one Compiled at once.
class Compiled {
 public:
  Compiled() = default;

  bool ok() const;  // false after a syntax error
  const std::string& text() const;
  const std::string& error() const;  // the syntax fault, empty when ok
  std::size_t error_pos() const;
  // The type query's answer as bound at compile time: "C", "N", "D", "L", "M", "A", "B",
  // "U" (undefined or mismatched), "UE" (syntax error) or "UI" (only evaluating tells).
  std::string type() const;

 private:
  friend Compiled compile(std::string_view);
  friend Compiled rebind(const Compiled&);
  friend const Value& eval_ref(const Compiled&);
  friend void eval_into(const Compiled&, dbf::Table&, int);
  friend std::string dump(const Compiled&);
  friend FieldUse plain_field(const Compiled&);
  friend FieldUse val_of_field(const Compiled&);
  friend bool runs_apart(const Compiled&, std::initializer_list<int>);
  friend bool may_read(const Compiled&, int);
  friend bool same_for_every_record(const Compiled&);
  friend const Value* try_eval(const Compiled&);
  std::shared_ptr<const Program> prog_;
};

Compiled compile(std::string_view text);
// The same compiled expression when binding its text now would bind it alike (the fields of
// the same types under the same names, the settings of the same types, the same functions);
// else the text compiled anew against the work areas and settings of now.
Compiled rebind(const Compiled& c);

// Evaluates a compiled expression over the current record.
Value eval(const Compiled& c);
// The same without copying the result: the reference holds until c is evaluated again on
// this thread.
const Value& eval_ref(const Compiled& c);
// Evaluates and stores the value into a field of the target table's current record, as the
// field assignment does. A bare field of the same type, width and decimals is copied byte
// for byte. Default leaves the field as it is (blank in a new record).
void eval_into(const Compiled& c, dbf::Table& target, int field);

// Compiles and evaluates once; a syntax error goes to the error handler as well.
Value evaluate(std::string_view text);

std::string TYPE(std::string_view text);
char VALTYPE(const Value& v);

// A code block from its text "{|params| list}"; a text that is not one goes to the error
// handler, and Default gives a block that returns NIL.
BlockPtr compile_block(std::string_view text);

// The field an expression is when it is nothing but one field of an open table: a bare name
// (or FIELD->name) that is a field of the current area, or alias->name.
FieldUse plain_field(const Compiled& c);
// The field an expression reads as a number when it is VAL of nothing but one text field.
FieldUse val_of_field(const Compiled& c);

// True when evaluating the expression reads nothing but fields of the tables of these areas
// (bare names bound to fields, alias->name and alias->(...) of them) and calls only the
// library's functions that give the same value for the same fields: no macro, setting, text
// substitution, code block, routine, the clock or TYPE(). Such an expression may be evaluated
// on other threads, the same Compiled on each, over records held apart (ctx::RecordsScope).
bool runs_apart(const Compiled& c, std::initializer_list<int> areas);

// True when evaluating the expression may read what the record of the table in `area` holds:
// a field of it (bare while it is the current area, or by its alias), a function of the
// current record while it is current, or anything a macro or code block may reach. The type
// query reads no values.
bool may_read(const Compiled& c, int area);

// True when the expression reads no record and nothing else that moves from one record to the
// next: constants, operators and the library's functions, no field, alias, record function,
// setting, macro, block or clock. TYPE() is among them: what it tells changes only with what
// names mean (dbf::names_stamp()). While the stamp and the current area stay, such an
// expression gives the same value for every record.
bool same_for_every_record(const Compiled& c);

// Evaluates without reporting: nullptr on any fault, which the caller leaves to an
// evaluation that can report it. For evaluations on other threads.
const Value* try_eval(const Compiled& c);

// The bound tree in one line, for tests and tools: "(+ TRIBUTO 1)".
std::string dump(const Compiled& c);

}  // namespace platform::expr
