#include "driver/run.h"

#include <filesystem>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/kov_adap.h"
#include "driver/rebuild.h"
#include "platform/cp437.h"
#include "platform/dbf/locks.h"
#include "platform/file_services.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/setting_names.h"
#include "platform/table_services.h"
#include "screen/dbox.h"
#include "screen/primitives.h"

namespace driver {

namespace setting = platform::setting;

using platform::rt;
using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Structure;

namespace fs = std::filesystem;

namespace {

const char* const kMsgVeri = "Verificando arquivos...";
const char* const kAttention = "ATEN\x80\x8EO!";

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

void tell(const std::string& lines) { screen::DBOX(Value(lines), {}, {}, {}, {}, Value(kAttention)); }

// The structure of a table, opened read-only and closed again.
Structure stored_structure(const std::string& path) {
  platform::DBUSEAREA(false, {}, path, {}, true, true);
  Structure s = platform::dbf::structure_from_value(platform::DBSTRUCT());
  platform::DBCLOSEARE();
  return s;
}

fs::path on_disk(const std::string& path) { return platform::find_file(path).path; }

void delete_if_there(const std::string& path) {
  if (platform::file_exists(path)) (void)platform::FERASE(path);
}

// Steps 5.3 and 6.2: the table rebuilt with its layout, each field from the old field of
// the same name, the old file kept as the backup. False when it could not be done (the
// operator is told and the table stays as it was).
bool rebuild_by_name(const std::string& path, const std::string& backup, const Structure& layout) {
  RebuildRequest r;
  r.table = on_disk(path);
  r.backup = on_disk(backup);
  r.create_empty = [&layout](const fs::path& p) { platform::DBCREATE(platform::from_native(p), layout); };
  r.plan = [](const platform::dbf::Table& o, const platform::dbf::Table& n) { return FillPlan::by_name(o, n); };
  RebuildOutcome o = rebuild_table(r);
  std::string name = platform::from_native(r.table.filename());
  if (!o.done) {
    tell("O arquivo " + in_quotes(name) + " n\x84o foi atualizado e ficou como estava:|" + o.reason);
    return false;
  }
  if (!o.reason.empty()) tell("Arquivo " + in_quotes(name) + " atualizado, mas:|" + o.reason);
  if (!o.losses.empty()) {
    std::string text = "Arquivo " + in_quotes(name) + ": valores que n\x84o couberam|nos campos novos (registros):";
    for (const std::string& l : describe_losses(o.losses)) text += "|" + l;
    tell(text);
  }
  return true;
}

std::string backup_of(const std::string& path) { return path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + "bak"; }

// Step 5: the password table.
void adapt_password_table() {
  std::string dbfpw = rt().vars.text(setting::DBFPW), ntxpw = rt().vars.text(setting::NTXPW);
  if (!platform::file_exists(dbfpw)) return;
  EDBF(dbfpw, true);
  Structure stored = stored_structure(dbfpw);
  if (!password_layout_matches(stored) && rebuild_by_name(dbfpw, ntxpw + ".bak", ESTRU_PW()))
    delete_if_there(ntxpw + ".ntx");
  platform::DBCLOSEALL();
}

// Step 6: the printers table, compared by its number of fields only.
void adapt_printers_table() {
  std::string prn = rt().vars.text(setting::DRVERR) + "PRINTERS.DBF";
  if (!platform::file_exists(prn)) return;
  Structure stored = stored_structure(prn);
  if (stored.size() != ESTRU_PRN().size()) rebuild_by_name(prn, backup_of(prn), ESTRU_PRN());
  platform::DBCLOSEALL();
}

// What a killed rebuild of an earlier run left beside the tables.
void recover_earlier_rebuilds() {
  auto& v = rt().vars;
  auto recover = [](const std::string& table, const std::string& backup) {
    recover_leftovers(on_disk(table), backup.empty() ? fs::path() : on_disk(backup));
  };
  recover(v.text(setting::DBFPW), v.text(setting::NTXPW) + ".bak");
  std::string prn = v.text(setting::DRVERR) + "PRINTERS.DBF";
  recover(prn, backup_of(prn));
  for (int i = 1; i < catalogue::kEntryCount; ++i) {
    std::string base = v.text(setting::DRVDBF) + catalogue::file_name(i);
    recover(base + ".dbf", base + ".bak");
  }
}

bool has_memo_field(const Structure& s) {
  for (const FieldDef& f : s)
    if (f.type == 'M') return true;
  return false;
}

void ensure_routines() {
  auto& routines = rt().routines;
  if (!routines.has("DIV_ESTR")) catalogue::register_layout_builders(routines);
  if (!routines.has("EDBF")) register_edbf(routines);
  if (!routines.has("PROTDBF"))
    routines.add("PROTDBF", [](std::vector<Value>& args) {
      PROTDBF(!args.empty() && args[0].logical_or());
      return Value();
    });
}

// Step 8 for entry i; false when the operator cancelled the adaptation.
bool verify_table(int i) {
  auto& vars = rt().vars;
  std::string data_dir = vars.text(setting::DRVDBF);
  std::string name = catalogue::file_name(i);
  if (!platform::file_exists(data_dir + name + ".dbf")) return true;
  vars.set(setting::OP_SIS, Value(i));
  std::string scratch = data_dir + "temp9";
  make_scratch_table(i);
  Structure target = stored_structure(scratch);
  Structure stored = stored_structure(data_dir + name);
  vars.set(setting::ESTRU_NOV, platform::dbf::structure_to_value(target));
  vars.set(setting::ESTRU_VEL, platform::dbf::structure_to_value(stored));
  if (!layouts_equal(target, stored)) {
    if (has_memo_field(stored)) {
      tell("O arquivo " + in_quotes(name) + " tem campos memo: convert\x88-lo|perderia os seus textos. O arquivo e os seus|" +
           "\xA1ndices ficam como est\x84o.");
      return true;
    }
    if (!CONVERTE(i, target, stored)) return false;
  }
  for (const std::string& ntx : catalogue::index_files(i)) delete_if_there(vars.text(setting::DRVNTX) + ntx + ".NTX");
  return true;
}

}  // namespace

const Structure& ESTRU_PW() {
  static const Structure s = [] {
    Structure r = {{"pass", 'C', 6, 0}, {"nome", 'C', 15, 0}, {"nace", 'C', 1, 0}};
    for (const char* n : {"excontrole", "exdatrib", "exindice", "extabdiv", "excaddiv", "exdivati", "exdebant",
                          "exlanant", "exdadeb", "explanc", "exdapar", "exa04tmp"})
      r.push_back({n, 'C', 20, 0});
    return r;
  }();
  return s;
}

const Structure& ESTRU_PRN() {
  static const Structure s = [] {
    Structure r = {{"marca", 'C', 15, 0}, {"porta", 'C', 4, 0}, {"padrao", 'C', 1, 0}};
    for (const char* n : {"tapg", "pcom", "tcom", "pc20", "tc20", "peli", "teli", "penf", "tenf", "pexp", "texp",
                          "pde8", "tde8", "land", "port"})
      r.push_back({n, 'C', 40, 0});
    return r;
  }();
  return s;
}

bool password_layout_matches(const Structure& stored) {
  const Structure& pw = ESTRU_PW();
  if (stored.size() != pw.size()) return false;
  for (std::size_t i = 0; i < pw.size(); ++i) {
    std::string expected = platform::cp437_upper(pw[i].name);
    if (expected.compare(0, stored[i].name.size(), stored[i].name) != 0 || stored[i].name.size() > expected.size())
      return false;
  }
  return true;
}

bool layouts_equal(const Structure& a, const Structure& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].width != b[i].width || a[i].decimals != b[i].decimals)
      return false;
  }
  return true;
}

void PROTDBF(bool direction) {
  auto& s = rt().screen;
  std::string saved = s.save();
  screen::DBOX(Value("Um momento!"), {}, {}, {}, Value(false));
  std::string data_dir = rt().vars.text(setting::DRVDBF);
  for (int i = 1; i <= catalogue::kEntryCount; ++i) EDBF(data_dir + catalogue::file_name(i), direction);
  s.restore(saved);
}

void run_stage(Session& session) {
  platform::TraceScope trace("KOV_ADAP");
  auto& vars = rt().vars;
  ensure_routines();
  set_title_screen(&session.title_screen);
  struct Unset {
    ~Unset() { set_title_screen(nullptr); }
  } unset;

  // Step 2.
  if (!session.title_screen.empty()) rt().screen.restore(session.title_screen);
  vars.set(setting::MSG_VERI, Value(kMsgVeri));
  screen::DBOX(Value(kMsgVeri), {}, {}, {}, Value(false), Value("AGUARDE!"));
  vars.set(setting::COD_SOS, Value(1));
  // The register's data are this run's alone until it ends: a second adapter, or another
  // program that takes the same lock, is told so (with Retry) instead of meeting tables
  // half converted.
  std::string data_dir = vars.text(setting::DRVDBF);
  platform::dbf::DirectoryLock data_lock = platform::with_retry(
      [&] { return platform::dbf::DirectoryLock(platform::to_native(data_dir.empty() ? "." : data_dir)); });
  // Step 3.
  create_fill_slots();
  catalogue::create_sistema();
  catalogue::KOV_ATRI();
  catalogue::KOV_ATR1();
  recover_earlier_rebuilds();
  // Steps 5 to 7.
  adapt_password_table();
  adapt_printers_table();
  PROTDBF(true);
  // Step 8.
  int nss = static_cast<int>(vars.number(setting::NSS));
  if (nss <= 0 || nss >= catalogue::kEntryCount) nss = catalogue::kEntryCount - 1;
  for (int i = 1; i <= nss; ++i) {
    if (!verify_table(i)) {
      platform::DBCLOSEALL();
      end_program();
    }
  }
  // Steps 9 and 10.
  platform::DBCLOSEALL();
  delete_if_there(vars.text(setting::DRVDBF) + "temp9.dbf");
  screen::ALERTA(Value(3));
  screen::DBOX(Value("OK! Opera\x87\x84o terminada"), Value(13), Value(40), Value(4));
}

}  // namespace driver
