// The target record layouts of the register's tables and their builders. Each layout is kept
// as plain data (a Structure) that the run and the tests can read without touching a file;
// the builders `CON_ESTR` ... `A04_ESTR` create an empty table with it at the path held in the
// process-wide setting DBF. `KOV_ESTR` belongs to the password table, whose layout is adapted
// by its own step of the run, so it creates nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/runtime/routines.h"

namespace catalogue {

// One layout builder: its routine name, the data file it belongs to and its layout (nullptr
// for `KOV_ESTR`, which has none).
struct LayoutBuilder {
  std::string_view name;       // "CON_ESTR"
  std::string_view file_name;  // "CONTROLE": the first three letters pick the builder
  const platform::dbf::Structure* layout;
  void (*build)();
};

// The 13 builders in catalogue order.
const std::vector<LayoutBuilder>& layout_builders();

// The builder of a routine name, found without regard to case ("CON_estr" finds `CON_ESTR`);
// nullptr when none has that name.
const LayoutBuilder* find_layout_builder(std::string_view name);

// The builder name of a data file: its first three letters followed by "_ESTR".
std::string builder_name_for(std::string_view file_name);

// The target layout of a data file name ("DIVATI"), nullptr when it has none.
const platform::dbf::Structure* layout_for_file(std::string_view file_name);

// One byte for the deletion mark plus the field widths.
int record_length(const platform::dbf::Structure& s);

// Registers the 13 builders by name in the routines table (the run calls them by name).
void register_layout_builders(platform::Routines& routines);

// The builders. Each reads DBF (a path; ".dbf" is added when its file name has no full stop)
// and creates there an empty table with its layout, replacing any file of that name.
void CON_ESTR();
void DAT_ESTR();
void IND_ESTR();
void TAB_ESTR();
void CAD_ESTR();
void DIV_ESTR();
void DEB_ESTR();
void LAN_ESTR();
void DAD_ESTR();
void PLA_ESTR();
void DAP_ESTR();
void A04_ESTR();
void KOV_ESTR();

}  // namespace catalogue
