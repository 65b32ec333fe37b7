// The one-line input of the message box runs one input field through the form engine, which
// lives above this layer. The forms layer hands its reader in at start-up.
#pragma once

#include <functional>
#include <string>

namespace screen {

// Runs one input field at (row, col), bound to the process-wide variable `var`, with the
// picture (empty for none), through the read loop; the edited value is left in `var`.
using FieldReader = std::function<void(int row, int col, const std::string& var, const std::string& picture)>;

void set_field_reader(FieldReader reader);
// The reader handed in; empty until the forms layer has registered one.
const FieldReader& field_reader();

}  // namespace screen
