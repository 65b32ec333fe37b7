// Readable values in test failures.
#pragma once

#include <ostream>

#include "platform/values/value.h"

namespace platform {

// Prints a Value readably in GoogleTest failures. GoogleTest finds it by argument-dependent
// lookup, so it must stay in Value's namespace. Numbers carry their width and decimals: 5 stored
// with width 3 prints as 5 (3,0).
inline void PrintTo(const Value& v, std::ostream* os) {
  switch (v.kind()) {
    case Value::Kind::Nil: *os << "NIL"; break;
    case Value::Kind::Text: *os << '"' << v.text() << '"'; break;
    case Value::Kind::Number: *os << v.number() << " (" << v.num().width << "," << v.num().decimals << ")"; break;
    case Value::Kind::Date: *os << "date " << v.date().jd; break;
    case Value::Kind::Logical: *os << (v.logical() ? ".T." : ".F."); break;
    case Value::Kind::Array: *os << "array of " << v.array()->size(); break;
    case Value::Kind::Block: *os << "block"; break;
  }
}

}  // namespace platform
