#include "forms/install.h"

#include "forms/readmodal.h"

namespace forms {

void install(platform::Runtime& rt) {
  rt.field_reader = [](int row, int col, const std::string& var, const std::string& picture) {
    GetList fields{std::make_shared<Get>(row, col, var, picture)};
    // The message box is the routine that runs this form; its own lines are not known here.
    READMODAL(fields, platform::SourceLocation{"DBOX", 0});
  };
}

}  // namespace forms
