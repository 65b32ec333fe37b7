/*
 * Connects the error box, help, the form engine and the named routines to one runtime.
 */
#include "driver/wiring.h"

#include "catalogue/layouts.h"
#include "driver/edbf.h"
#include "driver/help.h"
#include "driver/run.h"
#include "forms/install.h"
#include "screen/error_box.h"

namespace driver {

void wire_program(platform::Runtime& rt) {
  screen::install_error_box(rt);
  register_help(rt);
  forms::install(rt);
  catalogue::register_layout_builders(rt.routines);
  register_edbf(rt.routines);
  // A call without arguments passes false; the size test comes before args[0] is read.
  rt.routines.add("PROTDBF", [](std::vector<platform::Value>& args) {
    PROTDBF(!args.empty() && args[0].logical_or());
    return platform::Value();
  });
}

}  // namespace driver
