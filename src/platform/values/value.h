// The runtime's dynamically typed value: NIL, text (CP437 bytes), number, date, logical,
// array and code block. Numbers are exact decimals (decimal.h) and keep the display width
// and decimals that a field or a literal gave them; -1 means "none".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/values/decimal.h"

namespace platform {

// A date as its Julian day number; 0 is the empty date.
struct Date {
  std::int32_t jd = 0;
  bool empty() const { return jd == 0; }
  friend bool operator==(Date, Date) = default;
};

struct Number {
  Decimal value;
  int width = -1;     // display width, -1 when none
  int decimals = -1;  // decimals, -1 when none
};

class Value;
using Array = std::vector<Value>;
using ArrayPtr = std::shared_ptr<Array>;

// A code block: compiled source text plus the callable. Parameters arrive as a span.
struct Block {
  std::string source;
  std::function<Value(std::span<Value>)> fn;
};
using BlockPtr = std::shared_ptr<Block>;

class Value {
 public:
  enum class Kind { Nil, Text, Number, Date, Logical, Array, Block };

  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}                       // NOLINT: texts convert freely
  Value(const char* s) : v_(std::string(s)) {}                     // NOLINT
  Value(Decimal d) : v_(platform::Number{d, -1, -1}) {}            // NOLINT
  Value(int i) : v_(platform::Number{Decimal(i), -1, 0}) {}        // NOLINT
  Value(long i) : v_(platform::Number{Decimal(i), -1, 0}) {}       // NOLINT
  Value(long long i) : v_(platform::Number{Decimal(i), -1, 0}) {}  // NOLINT
  Value(platform::Number n) : v_(n) {}                             // NOLINT
  Value(platform::Date d) : v_(d) {}                               // NOLINT
  Value(bool b) : v_(b) {}                                         // NOLINT
  Value(ArrayPtr a) : v_(std::move(a)) {}                          // NOLINT
  Value(BlockPtr b) : v_(std::move(b)) {}                          // NOLINT

  static Value number(Decimal d, int width, int decimals) { return Value(platform::Number{d, width, decimals}); }
  static Value make_array(Array items = {}) { return Value(std::make_shared<Array>(std::move(items))); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_nil() const { return kind() == Kind::Nil; }
  bool is_text() const { return kind() == Kind::Text; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_date() const { return kind() == Kind::Date; }
  bool is_logical() const { return kind() == Kind::Logical; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_block() const { return kind() == Kind::Block; }

  // Accessors assume the kind; use the is_ tests first.
  const std::string& text() const { return std::get<std::string>(v_); }
  std::string& text() { return std::get<std::string>(v_); }
  const platform::Number& num() const { return std::get<platform::Number>(v_); }
  Decimal number() const { return std::get<platform::Number>(v_).value; }
  platform::Date date() const { return std::get<platform::Date>(v_); }
  bool logical() const { return std::get<bool>(v_); }
  const ArrayPtr& array() const { return std::get<ArrayPtr>(v_); }
  const BlockPtr& block() const { return std::get<BlockPtr>(v_); }

  // Forgiving readers for callers that accept absent arguments.
  std::string text_or(std::string fallback = {}) const { return is_text() ? text() : fallback; }
  Decimal number_or(Decimal fallback = {}) const { return is_number() ? number() : fallback; }
  // The whole part of a number (towards zero), fallback for anything else: for the
  // program's positions, counts and codes.
  long long whole_or(long long fallback = 0) const { return is_number() ? number().to_integer() : fallback; }
  bool logical_or(bool fallback = false) const { return is_logical() ? logical() : fallback; }

  // "C", "N", "D", "L", "A", "B" or "U" for NIL, as VALTYPE answers.
  char type_letter() const;

  // Array element, 1-based; NIL when out of range or not an array.
  Value at(std::size_t pos) const;

  // Value equality as the program compares settings: same kind and same content
  // (texts exactly, numbers by value, arrays by identity).
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, std::string, platform::Number, platform::Date, bool, ArrayPtr, BlockPtr> v_;
};

// EMPTY(): NIL, a text of blanks (tabs and line ends count), zero, the empty date, false, an
// empty list; a code block is never empty.
bool is_empty(const Value& v);

// The blank value of a type letter ("C" -> "", "N" -> 0, "D" -> empty date, "L" -> false).
Value blank_of(char type);

}  // namespace platform
