/*
 * Holds the process-wide reader in a function-local static, so it exists whenever first asked for.
 */
#include "screen/field_reader.h"

namespace screen {

namespace {
FieldReader& slot() {
  static FieldReader reader;
  return reader;
}
}  // namespace

void set_field_reader(FieldReader reader) { slot() = std::move(reader); }
const FieldReader& field_reader() { return slot(); }

}  // namespace screen
