// Start-up of the form engine: hands the one-field reader to the message box.
#pragma once

namespace forms {

void install();

}  // namespace forms
