/*
 * Works on a value by its kind: the switches and the array test come first, so an accessor is
 * called only for the kind it reads. Requests that cannot be served, such as a position out of
 * range or an unknown type letter, give NIL instead of an error.
 */
#include "platform/values/value.h"

namespace platform {

char Value::type_letter() const {
  switch (kind()) {
    case Kind::Nil: return 'U';
    case Kind::Text: return 'C';
    case Kind::Number: return 'N';
    case Kind::Date: return 'D';
    case Kind::Logical: return 'L';
    case Kind::Array: return 'A';
    case Kind::Block: return 'B';
  }
  return 'U';
}

Value Value::at(std::size_t pos) const {
  if (!is_array() || pos == 0 || pos > array()->size()) return {};
  // Positions start at 1, so at(1) reads element 0. The element is copied, but a nested array
  // still shares its items through the pointer.
  return (*array())[pos - 1];
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Nil: return true;
    case Value::Kind::Text: return a.text() == b.text();
    // Width and decimals play no part: 1 shown with two decimals equals a plain 1.
    case Value::Kind::Number: return a.number() == b.number();
    case Value::Kind::Date: return a.date() == b.date();
    case Value::Kind::Logical: return a.logical() == b.logical();
    // Pointers are compared, so two arrays built separately from the same items differ.
    case Value::Kind::Array: return a.array() == b.array();
    case Value::Kind::Block: return a.block() == b.block();
  }
  return false;
}

bool is_empty(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return true;
    case Value::Kind::Text: return v.text().find_first_not_of(" \t\r\n") == std::string::npos;
    case Value::Kind::Number: return v.number().is_zero();
    case Value::Kind::Date: return v.date().empty();
    case Value::Kind::Logical: return !v.logical();
    case Value::Kind::Array: return v.array()->empty();
    case Value::Kind::Block: return false;
  }
  return true;
}

Value blank_of(char type) {
  switch (type) {
    case 'C':
    case 'M': return Value(std::string());
    case 'N': return Value(Decimal());
    case 'D': return Value(Date{});
    case 'L': return Value(false);
    default: return {};
  }
}

}  // namespace platform
