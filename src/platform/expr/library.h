// The function library of the expression engine: texts, numbers, dates, logic and types,
// and the read-only table functions. Every function is free of side effects; none touches
// files, the screen, the keyboard or the process. A function is found by its name or by an
// abbreviation of four letters or more.
#pragma once

#include <span>
#include <string_view>

#include "platform/values/value.h"

namespace platform::expr {

// The evaluated arguments of a call; absent ones read as NIL.
class Args {
 public:
  Args(const Value* const* v, int n) : v_(v), n_(n) {}
  int size() const { return n_; }
  const Value& operator[](int i) const { return i < n_ ? *v_[i] : nil(); }
  bool has(int i) const { return i < n_ && !v_[i]->is_nil(); }
  const std::string& text(int i) const { return (*this)[i].text(); }
  Decimal num(int i) const { return (*this)[i].number(); }
  // An optional whole number; fallback when absent.
  long long whole(int i, long long fallback) const;

 private:
  static const Value& nil();
  const Value* const* v_;
  int n_;
};

using EvalFn = void (*)(const Args& args, Value& out);

struct FuncDef {
  const char* name;
  // One code per parameter: C text, N number, D date, L logical, A array, * anything,
  // S text or array, P text, number or date, K number or date; lower case: may be absent.
  std::string_view sig;
  // Result type letter; '=' the type of the first argument; '?' decided by the evaluator
  // (IIF).
  char result;
  EvalFn eval;
};

inline constexpr int kMaxArgs = 8;

// The function a name calls, or nullptr.
const FuncDef* find_function(std::string_view upper_name);

// Does a value fit a signature code?
bool fits(char code, const Value& v);
// Does a static type letter fit it? Unknown types fit anything.
bool type_fits(char code, char type);

// Helpers the library parts share.
void set_text(Value& out, std::string_view s);
std::string& text_slot(Value& out);  // makes out a text (keeping its storage) and returns it
// A number result; beyond the runtime's range it is the numeric overflow error.
void set_number(Value& out, Decimal v, int width, int decimals);
void check_length(std::size_t n, const char* fn);
// check_length, and counts the bytes against what the running evaluation may build in all.
void produce(std::size_t n, const char* fn);

// The library parts, registered in library.cpp.
std::span<const FuncDef> text_functions();
std::span<const FuncDef> number_functions();
std::span<const FuncDef> date_functions();
std::span<const FuncDef> misc_functions();
std::span<const FuncDef> table_functions();

// DATE(), TIME(), SECONDS(): what they give moves with the clock, from one evaluation to the next.
bool reads_the_clock(const FuncDef& f);
// RECNO(), DELETED() and the others that tell of the current work area's table and record.
bool reads_the_table(const FuncDef& f);

}  // namespace platform::expr
