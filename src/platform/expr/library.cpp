/*
 * Gathers the function tables of the library parts into one list, looks names up in it and gives
 * the parts their shared helpers. A name leads to a FuncDef, whose signature codes are matched
 * against values by fits and against static types by type_fits. Its function reads its arguments
 * through Args and stores its result through set_text, text_slot or set_number. Faults leave as an
 * EvalError thrown by fail, and produce adds up the text built across the calls of an evaluation.
 */
#include "platform/expr/library.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/expr/engine.h"
#include "platform/expr/eval_error.h"
#include "platform/text/cp437.h"

namespace platform::expr {

// Does not return, and callers rely on that: the code after a failed check assumes the check held.
void fail(int code, const char* description, std::string operation) { throw EvalError{code, description, std::move(operation)}; }

const Value& Args::nil() {
  static const Value v;
  return v;
}

// The limit of 4e18 lies well inside long long, so callers can add a text's size or 1 to the
// result, as SUBSTR does, without overflow. NIL and non-finite numbers give the fallback.
long long Args::whole(int i, long long fallback) const {
  if (!has(i)) return fallback;
  Decimal d = num(i);
  if (!d.finite()) return fallback;
  constexpr long long kLimit = 4000000000000000000LL;
  return std::clamp(d.to_integer(), -kLimit, kLimit);
}

void set_text(Value& out, std::string_view s) {
  if (out.is_text()) out.text().assign(s.data(), s.size());
  else out = Value(std::string(s));
}

// clear() keeps the capacity, so a slot that is filled again and again seldom has to allocate.
std::string& text_slot(Value& out) {
  if (!out.is_text()) out = Value(std::string());
  out.text().clear();
  return out.text();
}

void set_number(Value& out, Decimal v, int width, int decimals) {
  if (!v.in_range()) fail(kErrOverflow, cp437<"Estouro numérico">, "");
  out = Value(Number{v, width, decimals});
}

void check_length(std::size_t n, const char* fn) {
  if (n > kMaxText) fail(kErrTextTooLong, "Texto longo demais", fn);
}

// Texts that each pass check_length can still fail together, because the total only grows here.
// Call it before building the text wherever the length is known.
void produce(std::size_t n, const char* fn) {
  check_length(n, fn);
  EvaluationScope scope;
  std::size_t& produced = scope.state().produced;
  produced += n;
  if (produced > kMaxProduced) fail(kErrTextTooLong, cp437<"Expressäo grande demais">, fn);
}

// Subtracting 32 turns an ASCII lower-case code into its upper-case one: 'n', 110, becomes 'N',
// 78. NIL passes only for an optional code or '*'.
bool fits(char code, const Value& v) {
  bool optional = code >= 'a' && code <= 'z';
  if (v.is_nil()) return optional || code == '*';
  switch (optional ? static_cast<char>(code - 32) : code) {
    case 'C': return v.is_text();
    case 'N': return v.is_number();
    case 'D': return v.is_date();
    case 'L': return v.is_logical();
    case 'A': return v.is_array();
    case 'S': return v.is_text() || v.is_array();
    case 'P': return v.is_text() || v.is_number() || v.is_date();
    case 'K': return v.is_number() || v.is_date();
    case '*': return true;
  }
  return false;
}

// The counterpart of fits for types known before evaluation. 'M' counts as text, 'I' passes
// everywhere, and '0', the NIL literal, follows the rule for NIL.
bool type_fits(char code, char type) {
  bool optional = code >= 'a' && code <= 'z';
  if (type == 'M') type = 'C';
  if (type == 'I') return true;
  if (type == '0') return optional || code == '*';
  switch (optional ? static_cast<char>(code - 32) : code) {
    case 'C':
    case 'N':
    case 'D':
    case 'L':
    case 'A': return type == (optional ? code - 32 : code);
    case 'S': return type == 'C' || type == 'A';
    case 'P': return type == 'C' || type == 'N' || type == 'D';
    case 'K': return type == 'N' || type == 'D';
    case '*': return true;
  }
  return false;
}

namespace {
// Built once, on the first call. It holds pointers to the tables' own entries, which
// reads_the_table needs.
const std::vector<const FuncDef*>& all() {
  static const std::vector<const FuncDef*> list = [] {
    std::vector<const FuncDef*> v;
    for (auto part : {text_functions(), number_functions(), date_functions(), misc_functions(), table_functions()})
      for (const FuncDef& f : part) v.push_back(&f);
    return v;
  }();
  return list;
}
}  // namespace

// An exact name wins even after a prefix has matched, so the whole list is searched before an
// abbreviation is accepted. "REPL" finds REPLICATE; a prefix shared by two names finds nothing.
const FuncDef* find_function(std::string_view name) {
  const FuncDef* prefix_match = nullptr;
  int prefix_count = 0;
  for (const FuncDef* f : all()) {
    std::string_view full(f->name);
    if (full == name) return f;
    if (name.size() >= 4 && name.size() < full.size() && full.substr(0, name.size()) == name) {
      prefix_match = f;
      ++prefix_count;
    }
  }
  return prefix_count == 1 ? prefix_match : nullptr;
}

}  // namespace platform::expr
