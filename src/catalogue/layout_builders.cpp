// The layout builders the run calls by name: each creates, at the path held in DBF, an empty
// table with its target layout, replacing whatever file stood there.
#include "catalogue/layouts.h"
#include "platform/errors/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"

namespace catalogue {

namespace setting = platform::setting;

namespace {

// DBF must name the table to create; without it nothing is created (a bare ".dbf" in the
// current directory would be a file nobody asked for).
void create_at_dbf(std::string_view builder) {
  const LayoutBuilder* b = find_layout_builder(builder);
  std::string path = platform::with_retry(
      [&] {
        platform::Value p = platform::rt().vars.get(setting::DBF);
        if (p.is_text() && !p.text().empty()) return p.text();
        platform::RuntimeError e;
        e.subsystem = "BASE";
        e.code = 1003;
        e.description = cp437<"Variável näo existe: DBF">;
        e.operation = std::string(builder);
        e.can_retry = true;
        e.can_default = true;
        platform::raise_error(e);
      },
      [] { return std::string(); });
  if (!path.empty()) platform::DBCREATE(path, *b->layout);
}

}  // namespace

void CON_ESTR() { create_at_dbf("CON_ESTR"); }
void DAT_ESTR() { create_at_dbf("DAT_ESTR"); }
void IND_ESTR() { create_at_dbf("IND_ESTR"); }
void TAB_ESTR() { create_at_dbf("TAB_ESTR"); }
void CAD_ESTR() { create_at_dbf("CAD_ESTR"); }
void DIV_ESTR() { create_at_dbf("DIV_ESTR"); }
void DEB_ESTR() { create_at_dbf("DEB_ESTR"); }
void LAN_ESTR() { create_at_dbf("LAN_ESTR"); }
void DAD_ESTR() { create_at_dbf("DAD_ESTR"); }
void PLA_ESTR() { create_at_dbf("PLA_ESTR"); }
void DAP_ESTR() { create_at_dbf("DAP_ESTR"); }
void A04_ESTR() { create_at_dbf("A04_ESTR"); }
// The password table is adapted by its own step of the run; its builder has nothing to make.
void KOV_ESTR() {}

void register_layout_builders(platform::Routines& routines) {
  for (const auto& b : layout_builders()) {
    void (*build)() = b.build;
    routines.add(b.name, [build](std::vector<platform::Value>&) {
      build();
      return platform::Value();
    });
  }
}

}  // namespace catalogue
