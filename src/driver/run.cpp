#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/rebuild.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/locks.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/file_functions.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "screen/dialogs.h"
#include "screen/primitives.h"

namespace driver {

using platform::rt;
using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Structure;

namespace fs = std::filesystem;
namespace setting = platform::setting;

namespace {

const char* const kMsgVeri = "Verificando arquivos...";
const char* const kAttention = cp437<"ATENÇÄO!">;

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// A message of the run; a line too long for the screen (a path, a system's reason) is cut.
void tell(const std::string& lines) {
  constexpr std::size_t kMaxLine = 72;
  std::string text, rest = lines;
  for (;;) {
    std::size_t bar = rest.find('|');
    std::string line = rest.substr(0, bar);
    if (line.size() > kMaxLine) line = line.substr(0, kMaxLine - 3) + "...";
    text += line;
    if (bar == std::string::npos) break;
    text += '|';
    rest.erase(0, bar + 1);
  }
  screen::tell(text, screen::Message().titled(kAttention));
}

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

// The run's journal and what the operator is told before the end message.
struct RunState {
  RunJournal& journal;
  std::vector<std::string> indexes_left;  // "NAME: why", of every table
  const std::string& title_screen;        // the session's, which the conversion draws on
};

std::string file_name_of(const fs::path& p) { return platform::from_native(p.filename()); }

// The report of a rebuild that finished or could not.
TableReport rebuilt_report(const std::string& name, const RebuildOutcome& o) {
  TableReport t;
  t.name = name;
  t.status = o.done ? TableStatus::Converted : TableStatus::Failed;
  t.reason = o.reason;
  if (!o.done) return t;
  t.old_records = o.records;
  t.new_records = o.records;
  t.deleted = o.deleted;
  for (const LossLine& l : o.losses) t.losses.push_back(loss_report(l));
  if (!o.backup.empty()) t.backup = file_name_of(o.backup);
  return t;
}

// Every name in the directory that differs from the file's only in case, the file's own
// included.
std::vector<std::string> case_twins(const std::string& path) {
  fs::path p = platform::to_native(path);
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  platform::FoundFile found_dir = platform::find_file(platform::from_native(dir));
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator d(found_dir.path, ec), end; !ec && d != end; d.increment(ec)) {
    std::string n = d->path().filename().string();
    if (platform::same_name_ignoring_case(n, p.filename().string())) names.push_back(platform::from_native(n));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Why a table that exists cannot be worked on at all: two names for it, or a link.
LeftAloneWhy obstacle(const std::string& path, std::string& detail) {
  std::vector<std::string> twins = case_twins(path);
  if (twins.size() > 1) {
    detail.clear();
    for (const auto& n : twins) detail += (detail.empty() ? "" : ", ") + n;
    return LeftAloneWhy::CaseTwin;
  }
  if (platform::inspect_entry(on_disk(path)).kind == platform::EntryKind::Symlink) return LeftAloneWhy::Symlink;
  return LeftAloneWhy::None;
}

// The running user could not write the table in place (its owner, mode and group kept).
bool writable_in_place(const std::string& path, std::string& detail) {
  int why = 0;
  if (!platform::writable_in_place(on_disk(path), &why)) {
    detail = why ? platform::os_reason(why) : platform::refusal_reason(platform::inspect_entry(on_disk(path)).kind);
    return false;
  }
  if (platform::entries_can_change(on_disk(path).parent_path(), &why)) return true;
  detail = cp437<"o diretório näo aceita arquivos novos: "> + platform::os_reason(why);
  return false;
}

// The operator is told why the table is left alone; the journal gets it.
void leave_alone(RunState& run, const std::string& name, LeftAloneWhy why, const std::string& detail,
                 const char* tail = cp437<"O arquivo e os seus índices ficam como estäo.">) {
  std::string what;
  switch (why) {
    case LeftAloneWhy::MemoFields: what = cp437<"tem campos memo: convertê-lo|perderia os seus textos.">; break;
    case LeftAloneWhy::CaseTwin:
      what = cp437<"existe com dois nomes que só diferem|em maiúsculas e minúsculas ("> + detail + ").";
      tail = cp437<"Os dois arquivos e os índices ficam como estäo.">;
      break;
    case LeftAloneWhy::Symlink: what = cp437<"é um link simbólico: o programa näo|grava através de links.">; break;
    case LeftAloneWhy::Damaged: what = cp437<"está danificado|("> + detail + ")."; break;
    case LeftAloneWhy::NoPermission: what = cp437<"näo pode ser gravado por este usuário|("> + detail + ")."; break;
    default: what = detail; break;
  }
  tell("O arquivo " + in_quotes(name) + " " + what + "|" + tail);
  TableReport t;
  t.name = name;
  t.status = TableStatus::LeftAlone;
  t.why = why;
  if (why == LeftAloneWhy::CaseTwin || why == LeftAloneWhy::NoPermission || why == LeftAloneWhy::Damaged ||
      why == LeftAloneWhy::None)
    t.reason = detail;
  run.journal.table(t);
}

// Deletes an index file of a table that was looked at; one that cannot be deleted is kept
// in the report with the reason, and told before the end.
void delete_index(RunState& run, const std::string& path, std::vector<IndexFileReport>& out) {
  platform::FoundFile f = platform::find_file(path);
  IndexFileReport r;
  r.name = file_name_of(platform::to_native(path));
  if (f.ambiguous) {
    r.reason = cp437<"dois arquivos com este nome (maiúsculas/minúsculas)">;
  } else if (!f.exists) {
    return;
  } else {
    r.name = file_name_of(f.path);
    platform::FileStep s = platform::remove_entry(f.path);
    if (s) {
      r.deleted = true;
    } else if (s.err == 0) {
      r.reason = platform::refusal_reason(s.refused);
    } else {
      r.reason = s.err == EACCES || s.err == EPERM ? std::string(cp437<"sem permissäo de escrita no diretório">)
                                                   : platform::os_reason(s.err);
    }
  }
  if (!r.deleted) run.indexes_left.push_back(r.name + ": " + r.reason);
  out.push_back(r);
}

// The password or printers table rebuilt with its layout, each field from the old field of
// the same name, the old file kept as the backup. The operator is told when it could not be
// done (the table stays as it was).
TableReport rebuild_by_name(RunState& run, const std::string& name, const std::string& path, const std::string& backup,
                            const Structure& layout) {
  RebuildRequest r;
  r.table = on_disk(path);
  r.backup = on_disk(backup);
  r.create_empty = [&layout](const fs::path& p) { platform::DBCREATE(platform::from_native(p), layout); };
  r.plan = [](const platform::dbf::Table& o, const platform::dbf::Table& n) { return FillPlan::by_name(o, n); };
  run.journal.converting(name);
  RebuildOutcome o = rebuild_table(r);
  std::string shown = file_name_of(r.table);
  if (!o.done) {
    tell("O arquivo " + in_quotes(shown) + cp437<" näo foi atualizado e ficou como estava:|"> + o.reason);
  } else {
    if (!o.reason.empty()) tell("Arquivo " + in_quotes(shown) + " atualizado, mas:|" + o.reason);
    if (!o.losses.empty()) {
      std::string text = "Arquivo " + in_quotes(shown) + cp437<": valores que näo couberam|nos campos novos (registros):">;
      for (const std::string& l : describe_losses(o.losses)) text += "|" + l;
      tell(text);
    }
  }
  return rebuilt_report(name, o);
}

std::string backup_of(const std::string& path) { return path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + "bak"; }

// A table the run may rebuild: none of the obstacles, and writable in place. Otherwise the
// operator is told and the journal gets it; false then.
bool may_rebuild(RunState& run, const std::string& name, const std::string& path, const char* tail) {
  std::string detail;
  if (!writable_in_place(path, detail)) {
    leave_alone(run, name, LeftAloneWhy::NoPermission, detail, tail);
    return false;
  }
  return true;
}

// A table that must not be touched at all; the operator is told. False then.
bool may_touch(RunState& run, const std::string& name, const std::string& path, const char* tail) {
  std::string detail;
  LeftAloneWhy why = obstacle(path, detail);
  if (why == LeftAloneWhy::None) return true;
  leave_alone(run, name, why, detail, tail);
  return false;
}

// A table that is not a sound table file (its header or descriptors do not hold) is told
// and left alone, rather than ending the adaptation in the error box. False then.
bool sound_table(RunState& run, const std::string& name, const std::string& path, const char* tail) {
  try {
    (void)platform::dbf::open_table(on_disk(path), platform::dbf::OpenMode::ReadOnly, platform::dbf::Sharing::Shared);
  } catch (const platform::RuntimeFault& f) {
    if (f.error.code != platform::dbf::kDamagedFault) return true;  // the table service says it below
    leave_alone(run, name, LeftAloneWhy::Damaged, f.error.description, tail);
    return false;
  }
  return true;
}

bool table_there(const std::string& path) {
  platform::FoundFile f = platform::find_file(path);
  return f.exists || f.ambiguous;
}

// The password table brought to its layout (its index goes with it).
void adapt_password_table(RunState& run) {
  const char* name = "KOVPW.SYS";
  const char* tail = cp437<"A tabela e o seu índice ficam como estäo.">;
  std::string dbfpw = rt().vars.text(setting::DBFPW), ntxpw = rt().vars.text(setting::NTXPW);
  TableReport t;
  t.name = name;
  if (!table_there(dbfpw)) return run.journal.table(t);
  if (!may_touch(run, name, dbfpw, tail)) return;
  EDBF(dbfpw, true);
  if (!sound_table(run, name, dbfpw, tail)) return;
  Structure stored = stored_structure(dbfpw);
  platform::DBCLOSEALL();
  if (password_layout_matches(stored)) {
    t.status = TableStatus::Equal;
    return run.journal.table(t);
  }
  if (!may_rebuild(run, name, dbfpw, tail)) return;
  t = rebuild_by_name(run, name, dbfpw, ntxpw + ".bak", ESTRU_PW());
  if (t.status == TableStatus::Converted) delete_index(run, ntxpw + ".ntx", t.indexes);
  platform::DBCLOSEALL();
  run.journal.table(t);
}

// The printers table, compared with its layout by its number of fields only.
void adapt_printers_table(RunState& run) {
  const char* name = "PRINTERS.DBF";
  const char* tail = cp437<"A tabela fica como estäo.">;
  std::string prn = rt().vars.text(setting::DRVERR) + "PRINTERS.DBF";
  TableReport t;
  t.name = name;
  if (!table_there(prn)) return run.journal.table(t);
  if (!may_touch(run, name, prn, tail) || !sound_table(run, name, prn, tail)) return;
  Structure stored = stored_structure(prn);
  platform::DBCLOSEALL();
  if (stored.size() == ESTRU_PRN().size()) {
    t.status = TableStatus::Equal;
    return run.journal.table(t);
  }
  if (!may_rebuild(run, name, prn, tail)) return;
  t = rebuild_by_name(run, name, prn, backup_of(prn), ESTRU_PRN());
  platform::DBCLOSEALL();
  run.journal.table(t);
}
// What a killed rebuild of an earlier run left beside the tables, dealt with and told in
// the journal: the register's users must be able to see that files went.
void recover_earlier_rebuilds(RunJournal& journal) {
  auto& v = rt().vars;
  std::vector<std::string> deleted, backups;
  auto name_of = [](const fs::path& p) { return platform::from_native(p.filename()); };
  auto recover = [&](const std::string& table, const std::string& backup) {
    std::vector<fs::path> removed;
    fs::path taken = recover_leftovers(on_disk(table), backup.empty() ? fs::path() : on_disk(backup), &removed);
    for (const fs::path& p : removed) deleted.push_back(name_of(p));
    if (!taken.empty()) backups.push_back(name_of(taken));
  };
  recover(v.text(setting::DBFPW), v.text(setting::NTXPW) + ".bak");
  std::string prn = v.text(setting::DRVERR) + "PRINTERS.DBF";
  recover(prn, backup_of(prn));
  for (int i = 1; i < catalogue::kEntryCount; ++i) {
    std::string base = v.text(setting::DRVDBF) + catalogue::file_name(i);
    recover(base + ".dbf", base + ".bak");
  }
  journal.leftovers(deleted, backups);
}

bool has_memo_field(const Structure& s) {
  for (const FieldDef& f : s)
    if (f.type == 'M') return true;
  return false;
}

// Catalogue entry i compared with its target layout and converted when it differs; false
// when the operator cancelled the adaptation.
bool verify_table(RunState& run, int i) {
  auto& vars = rt().vars;
  std::string data_dir = vars.text(setting::DRVDBF);
  std::string name = catalogue::file_name(i);
  std::string path = data_dir + name + ".dbf";
  TableReport t;
  t.name = name;
  if (!table_there(path)) {
    run.journal.table(t);
    return true;
  }
  if (!may_touch(run, name, path, cp437<"O arquivo e os seus índices ficam como estäo.">)) return true;
  if (!sound_table(run, name, path, cp437<"O arquivo e os seus índices ficam como estäo.">)) return true;
  // The scratch table is made anew for every table: where its name holds a link, or anything
  // but a regular file, it is never replaced, and no table can be compared.
  if (platform::Entry e = platform::inspect_entry(on_disk(data_dir + "temp9.dbf")); !e.missing() && !e.regular()) {
    leave_alone(run, name, LeftAloneWhy::None,
                cp437<"näo pôde ser comparado:|temp9.dbf "> + platform::refusal_reason(e.kind) + ".");
    return true;
  }
  if (int why = 0; !platform::entries_can_change(on_disk(data_dir + "temp9.dbf").parent_path(), &why)) {
    leave_alone(run, name, LeftAloneWhy::None, kNoScratchDirectory);
    return true;
  }
  vars.set(setting::OP_SIS, Value(i));
  std::string scratch = data_dir + "temp9";
  make_scratch_table(i);
  Structure target = stored_structure(scratch);
  Structure stored = stored_structure(data_dir + name);
  vars.set(setting::ESTRU_NOV, platform::dbf::structure_to_value(target));
  vars.set(setting::ESTRU_VEL, platform::dbf::structure_to_value(stored));
  t.status = TableStatus::Equal;
  if (!layouts_equal(target, stored)) {
    if (has_memo_field(stored)) {
      leave_alone(run, name, LeftAloneWhy::MemoFields, {});
      return true;
    }
    if (!may_rebuild(run, name, path, cp437<"O arquivo e os seus índices ficam como estäo.">)) return true;
    ConversionEvents events;
    events.starting = [&] { run.journal.converting(name); };
    events.failed = [&](const RebuildOutcome& o, const std::vector<FillChange>& fills) {
      TableReport f = rebuilt_report(name, o);
      f.fills = fills;
      run.journal.table(f);
    };
    if (!CONVERTE(i, target, stored, run.title_screen, &events)) {
      t.status = TableStatus::Cancelled;
      run.journal.table(t);
      return false;
    }
    t = rebuilt_report(name, events.outcome);
    t.fills = events.fills;
  }
  for (const std::string& ntx : catalogue::index_files(i))
    delete_index(run, vars.text(setting::DRVNTX) + ntx + ".NTX", t.indexes);
  run.journal.table(t);
  return true;
}

// Index files that could not be deleted, told before the end: the register would otherwise
// use them, stale, beside the rebuilt tables.
void tell_indexes_left(const RunState& run) {
  if (run.indexes_left.empty()) return;
  constexpr std::size_t kShown = 14;
  std::string text = cp437<"Estes índices näo puderam ser apagados e ficaram no|diretório; apague-os antes de usar o cadastro:">;
  for (std::size_t k = 0; k < run.indexes_left.size() && k < kShown; ++k) text += "|" + run.indexes_left[k];
  if (run.indexes_left.size() > kShown)
    text += "|... e mais " + std::to_string(run.indexes_left.size() - kShown) + " (veja " + kJournalName + ")";
  tell(text);
}

}  // namespace

LeftAloneWhy table_obstacle(const std::string& path, std::string& detail) { return obstacle(path, detail); }

TableReport report_of_rebuild(const std::string& name, const RebuildOutcome& outcome) { return rebuilt_report(name, outcome); }

const Structure& ESTRU_PW() {
  static const Structure s = [] {
    Structure r = {{"pass", 'C', 6, 0}, {"nome", 'C', 15, 0}, {"nace", 'C', 1, 0}};
    for (const char* n : {"excontrole", "exdatrib", "exindice", "extabdiv", "excaddiv", "exdivati", "exdebant", "exlanant",
                          "exdadeb", "explanc", "exdapar", "exa04tmp"})
      r.push_back({n, 'C', 20, 0});
    return r;
  }();
  return s;
}

const Structure& ESTRU_PRN() {
  static const Structure s = [] {
    Structure r = {{"marca", 'C', 15, 0}, {"porta", 'C', 4, 0}, {"padrao", 'C', 1, 0}};
    for (const char* n :
         {"tapg", "pcom", "tcom", "pc20", "tc20", "peli", "teli", "penf", "tenf", "pexp", "texp", "pde8", "tde8", "land", "port"})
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
    if (expected.compare(0, stored[i].name.size(), stored[i].name) != 0 || stored[i].name.size() > expected.size()) return false;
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
  screen::notice("Um momento!");
  std::string data_dir = rt().vars.text(setting::DRVDBF);
  for (int i = 1; i <= catalogue::kEntryCount; ++i) EDBF(data_dir + catalogue::file_name(i), direction);
  s.restore(saved);
}

namespace {

// A directory as the journal names it: in full, the current one for the empty text.
std::string shown_dir(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(platform::to_native(dir.empty() ? "." : dir), ec).lexically_normal();
  std::string s = platform::from_native(p);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// A path in a box line: its end kept when it is too long.
std::string box_path(const std::string& p) {
  constexpr std::size_t kMax = 60;
  return p.size() <= kMax ? p : "..." + p.substr(p.size() - (kMax - 3));
}

// Before anything is touched: the exclusive lock on every distinct directory the run may
// write (data, index, support, password; one directory under two spellings is one). False,
// with the operator told, when one is in use by another adapter or cannot be opened.
bool lock_directories(std::vector<platform::dbf::DirectoryLock>& locks) {
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (std::string_view name : {setting::DRVDBF, setting::DRVNTX, setting::DRVERR, setting::DRVEXE}) {
    std::string dir = rt().vars.text(name);
    fs::path native = platform::to_native(dir.empty() ? "." : dir);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) continue;  // nothing there to write
    std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    platform::dbf::DirectoryLockAttempt a = platform::dbf::try_lock_directory(native);
    std::string shown = box_path(shown_dir(dir));
    switch (a.state) {
      case platform::dbf::LockState::Held: locks.push_back(std::move(a.lock)); break;
      case platform::dbf::LockState::Missing: break;
      case platform::dbf::LockState::Unsupported: {
        auto& s = rt().screen;
        std::string note = " Sem travas em " + shown + cp437<": o sistema de arquivos näo as tem">;
        note.resize(80, ' ');
        s.put(s.maxrow(), 0, note, s.standard());
        s.present_if_idle();
        break;
      }
      case platform::dbf::LockState::InUse:
        screen::ALERTA(Value(2));
        tell(cp437<"O diretório|"> + shown +
             cp437<"|está em uso por outro adaptador.|Espere que ele termine ou escolha outros diretórios.">);
        return false;
      case platform::dbf::LockState::Failed:
        screen::ALERTA(Value(2));
        tell(cp437<"Näo foi possível reservar o diretório|"> + shown + "|" + platform::os_reason(a.err));
        return false;
    }
  }
  return true;
}

}  // namespace

bool run_stage(Session& session) {
  platform::TraceScope trace("KOV_ADAP");
  auto& vars = rt().vars;

  // The waiting message on the title screen, and the register's directories locked.
  if (!session.title_screen.empty()) rt().screen.restore(session.title_screen);
  vars.set(setting::MSG_VERI, Value(kMsgVeri));
  screen::notice(kMsgVeri, "AGUARDE!");
  vars.set(setting::COD_SOS, Value(1));
  // The register's directories are this run's alone until it ends.
  std::vector<platform::dbf::DirectoryLock> locks;
  if (!lock_directories(locks)) return false;
  std::string data_dir = vars.text(setting::DRVDBF);

  RunReport own_report;
  RunReport& report = session.report ? *session.report : own_report;
  report = RunReport{};
  report.data_dir = shown_dir(data_dir);
  report.index_dir = shown_dir(vars.text(setting::DRVNTX));
  report.support_dir = shown_dir(vars.text(setting::DRVERR));
  report.password_dir = shown_dir(vars.text(setting::DRVEXE));
  RunJournal journal(report, data_dir, [](const std::string& text) { tell(text); });
  journal.start();
  RunState run{journal, {}, session.title_screen};
  // The fill slots and the catalogue; what a killed rebuild of an earlier run left is dealt with.
  create_fill_slots();
  catalogue::create_sistema();
  catalogue::KOV_ATRI();
  catalogue::KOV_ATR1();
  recover_earlier_rebuilds(journal);
  // The password and printers tables, then every table out of its guarded form.
  adapt_password_table(run);
  adapt_printers_table(run);
  PROTDBF(true);
  // Every table of the catalogue walked (NSS of them), until the operator cancels.
  int nss = static_cast<int>(vars.number(setting::NSS));
  if (nss <= 0 || nss >= catalogue::kEntryCount) nss = catalogue::kEntryCount - 1;
  for (int i = 1; i <= nss; ++i) {
    if (!verify_table(run, i)) {
      platform::DBCLOSEALL();
      tell_indexes_left(run);
      journal.end(RunEnd::Cancelled);
      end_program();
    }
  }
  // The scratch table removed and the end told.
  platform::DBCLOSEALL();
  delete_if_there(vars.text(setting::DRVDBF) + "temp9.dbf");
  tell_indexes_left(run);
  journal.end(RunEnd::Finished);
  screen::ALERTA(Value(3));
  screen::tell(cp437<"OK! Operaçäo terminada">, screen::Message().at(13, 40).for_seconds(4));
  return true;
}

}  // namespace driver
