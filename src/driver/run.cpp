#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/command_line.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/plan.h"
#include "driver/rebuild.h"
#include "driver/safe_files.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/guard_form.h"
#include "platform/dbf/locks.h"
#include "platform/files/file_probes.h"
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

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// The scratch table removed at the end; one that cannot be is told (the next run makes it anew).
void remove_scratch_table(RunJournal& journal, const std::string& path) {
  platform::FoundFile f = platform::find_file(path);
  if (!f.exists || f.ambiguous) return;
  platform::FileStep s = platform::remove_entry(f.path);
  if (s || s.err == 0) return;  // a link there was told with each table
  tell(s.reason);
  journal.end_note(s.reason);
}

// The run's journal and what the operator is told before the end message.
struct RunState {
  RunJournal& journal;
  std::vector<std::string> indexes_left;    // "NAME: why", of every table
  const std::string& title_screen;          // the session's, which the conversion draws on
  std::map<int, std::string> not_unlocked;  // catalogue entries whose guard failed, with why
};

// A table whose header the guard could not turn is left as it is: the plan's report of it,
// with why.
TableReport not_unlocked(const TableReport& planned, const std::string& why) {
  TableReport t = planned;
  t.status = TableStatus::LeftAlone;
  t.why = LeftAloneWhy::None;
  t.reason = cp437<"näo pôde ser desprotegido:|"> + why + ".";
  t.backup.clear();
  t.indexes.clear();
  t.fills.clear();
  return t;
}

std::string file_name_of(const fs::path& p) { return platform::screen_text_of(platform::DiskName::of(p.filename())).bytes(); }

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

// The plan's facts of a table with the outcome of its rebuild.
TableReport outcome_of(const TablePlan& p, const RebuildOutcome& o) {
  TableReport t = p.report;
  TableReport r = rebuilt_report(t.name, o);
  t.status = r.status;
  t.reason = r.reason;
  t.old_records = r.old_records;
  t.new_records = r.new_records;
  t.deleted = r.deleted;
  t.losses = r.losses;
  t.backup = r.backup;
  t.indexes.clear();
  return t;
}

// What an undo needs of a table. When a read for it failed, the operator is told now that an
// undo will refuse this table; the journal says it beside the record.
UndoTable told_undo(UndoTable t) {
  if (!t.unreadable.empty())
    tell(cp437<"A adaptaçäo de "> + in_quotes(t.name) + cp437<" näo poderá ser desfeita:|"> + t.unreadable);
  return t;
}

// The operator is told why the table is left alone; the journal gets the plan's words.
void leave_alone(RunState& run, const TableReport& t, const char* tail = cp437<"O arquivo e os seus índices ficam como estäo.">) {
  std::string what;
  switch (t.why) {
    case LeftAloneWhy::MemoFields: what = cp437<"tem campos memo: convertê-lo|perderia os seus textos.">; break;
    case LeftAloneWhy::CaseTwin:
      what = cp437<"existe com dois nomes que só diferem|em maiúsculas e minúsculas ("> + t.reason + ").";
      tail = cp437<"Os dois arquivos e os índices ficam como estäo.">;
      break;
    case LeftAloneWhy::Symlink: what = cp437<"é um link simbólico: o programa näo|grava através de links.">; break;
    case LeftAloneWhy::Damaged: what = cp437<"está danificado|("> + t.reason + ")."; break;
    case LeftAloneWhy::NoPermission: what = cp437<"näo pode ser gravado por este usuário|("> + t.reason + ")."; break;
    default: what = t.reason.rfind("em uso", 0) == 0 ? cp437<"está "> + t.reason + "." : t.reason; break;
  }
  tell("O arquivo " + in_quotes(t.name) + " " + what + "|" + tail);
  run.journal.table(t);
}

// A table the plan refused before anything was touched (no free backup name, an entry at
// its staging name): told, journaled, left as it is.
void refused(RunState& run, const TableReport& t, const char* tail) {
  tell("O arquivo " + in_quotes(t.name) + cp437<" näo será convertido:|"> + t.reason + "|" + tail);
  run.journal.table(t);
}

// Deletes the index files the plan lists; one with an obstacle is not tried. One that
// cannot be deleted is kept in the report with the reason, and told before the end.
void delete_indexes(RunState& run, const TablePlan& p, std::vector<IndexFileReport>& out) {
  for (const IndexFileReport& planned : p.report.indexes) {
    IndexFileReport r = delete_planned_index(planned);
    if (!r.deleted) run.indexes_left.push_back(r.name + ": " + r.reason);
    out.push_back(r);
  }
}

// What an undo needs of a table the guard has just opened (a guarded table the plan found), told as told_undo tells it; none when the
// table is not in the open form. A header that cannot be read leaves a record that vouches
// for nothing, so that an undo refuses the table.
void record_opened(RunState& run, const TablePlan& p, TableHome home) {
  if (p.file.empty()) return;
  std::string head;
  platform::FileStep s = platform::read_head(p.file, platform::dbf::kGuardedBytes, head);
  if (s && !in_open_form(std::span(reinterpret_cast<const unsigned char*>(head.data()), head.size()))) return;
  UndoTable t = opened_table(p.report.name, home, p.file);
  if (!s) {
    t.left = {};
    t.unreadable = s.reason;
  }
  run.journal.undo_record(told_undo(std::move(t)));
}

// The password or printers table rebuilt with its layout, each field from the old field of
// the same name, the old file kept under the backup name the plan took. The operator is told
// when it could not be done (the table stays as it was).
RebuildOutcome rebuild_by_name(RunState& run, const TablePlan& p, const Structure& layout) {
  RebuildRequest r;
  r.table = p.file;
  r.backup = p.backup;
  r.backup_chosen = true;
  r.layout = layout;
  r.by_name = true;
  run.journal.converting(p.report.name);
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
  return o;
}

// The password table or the printers table as its plan says; the password table is put in
// its open form first, as the run finds it.
void adapt_by_name(RunState& run, const TablePlan& p) {
  const bool password = p.entry == 0;
  const char* tail = password ? cp437<"A tabela e o seu índice ficam como estäo."> : cp437<"A tabela fica como está.">;
  const TableReport& t = p.report;
  bool untouchable = t.why == LeftAloneWhy::CaseTwin || t.why == LeftAloneWhy::Symlink || t.reason == "em uso por outro programa";
  if (password && t.status != TableStatus::Missing && !untouchable) {
    if (GuardOutcome g = guard_table(platform::from_native(p.file), true); !g.failure.empty())
      return leave_alone(run, not_unlocked(t, g.failure), tail);
    if (t.guarded) record_opened(run, p, TableHome::Password);
  }
  switch (t.status) {
    case TableStatus::LeftAlone: return leave_alone(run, t, tail);
    case TableStatus::Failed: return refused(run, t, tail);
    case TableStatus::Converted: break;
    default: return run.journal.table(t);
  }
  RebuildOutcome o = rebuild_by_name(run, p, password ? ESTRU_PW() : ESTRU_PRN());
  TableReport done = outcome_of(p, o);
  if (done.status == TableStatus::Converted) {
    done.undo = told_undo(replaced_table(t.name, password ? TableHome::Password : TableHome::Support, p.file, done.backup,
                                         password && t.guarded ? HeaderForm::Guarded : HeaderForm::Open, o.new_table_digest(),
                                         o.old_table_digest()));
    delete_indexes(run, p, done.indexes);
  }
  platform::DBCLOSEALL();
  run.journal.table(done);
}

// What a killed run left, dealt with as the plan says and told in the journal: the
// register's users must be able to see that files went.
void clear_leftovers(RunJournal& journal, std::vector<LeftoverReport> leftovers) {
  for (LeftoverReport& l : leftovers) carry_out(l);
  journal.leftovers(leftovers);
}

// Catalogue entry i as its plan says: compared, converted when it differs (the operator sets
// the fills), its index files deleted. False when the operator cancelled the adaptation.
bool verify_table(RunState& run, const TablePlan& p) {
  auto& vars = rt().vars;
  const TableReport& t = p.report;
  const char* tail = cp437<"O arquivo e os seus índices ficam como estäo.">;
  switch (t.status) {
    case TableStatus::Missing: run.journal.table(t); return true;
    case TableStatus::LeftAlone: leave_alone(run, t, tail); return true;
    case TableStatus::Failed: refused(run, t, tail); return true;
    default: break;
  }
  if (auto f = run.not_unlocked.find(p.entry); f != run.not_unlocked.end()) {
    leave_alone(run, not_unlocked(t, f->second), tail);
    return true;
  }
  vars.set(setting::OP_SIS, Value(p.entry));
  make_scratch_table(p.entry);
  vars.set(setting::ESTRU_NOV, platform::dbf::structure_to_value(p.target));
  vars.set(setting::ESTRU_VEL, platform::dbf::structure_to_value(p.stored));
  TableReport done = t;
  done.indexes.clear();
  if (t.status == TableStatus::Converted) {
    ConversionEvents events;
    events.backup = p.backup;
    events.starting = [&] { run.journal.converting(t.name); };
    events.failed = [&](const RebuildOutcome& o, const std::vector<FillChange>& fills, const std::vector<std::string>& slots) {
      TableReport f = outcome_of(p, o);
      f.fills = fills;
      f.blank_fields = blank_fields(p.target, p.stored, slots);
      run.journal.table(f);
    };
    if (!CONVERTE(p.entry, p.target, p.stored, run.title_screen, &events)) {
      TableReport c = t;
      c.status = TableStatus::Cancelled;
      c.backup.clear();
      c.indexes.clear();
      run.journal.table(c);
      return false;
    }
    done = outcome_of(p, events.outcome);
    done.fills = events.fills;
    if (done.status == TableStatus::Converted)
      done.undo = told_undo(replaced_table(t.name, TableHome::Data, p.file, done.backup,
                                           t.guarded ? HeaderForm::Guarded : HeaderForm::Open, events.outcome.new_table_digest(),
                                           events.outcome.old_table_digest()));
    done.blank_fields = blank_fields(p.target, p.stored, events.slots);
  }
  delete_indexes(run, p, done.indexes);
  run.journal.table(done);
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

std::map<int, std::string> guard_catalogue_tables(bool direction) {
  auto& s = rt().screen;
  std::string saved = s.save();
  screen::notice("Um momento!");
  std::string data_dir = rt().vars.text(setting::DRVDBF);
  std::map<int, std::string> failed;
  for (int i = 1; i <= catalogue::kEntryCount; ++i) {
    GuardOutcome g = guard_table(data_dir + catalogue::file_name(i), direction);
    if (!g.failure.empty()) failed[i] = g.failure;
  }
  s.restore(saved);
  return failed;
}

void PROTDBF(bool direction) {
  for (const auto& [i, why] : guard_catalogue_tables(direction))
    tell("O arquivo " + in_quotes(catalogue::file_name(i)) + ":|" + why);
}

namespace {

platform::DiskName shown_dir(const std::string& dir) { return full_directory(dir); }

// Before anything is touched: the exclusive lock on every distinct directory the run may
// write. False, with the operator told, when one is in use by another adapter or cannot be
// opened.
bool lock_directories(std::vector<platform::dbf::DirectoryLock>& locks) {
  RegisterLocks held = lock_register_directories();
  for (const platform::DiskName& dir : held.without_locks) {
    auto& s = rt().screen;
    std::string note = " Sem travas em " + box_path(platform::screen_text_of(dir).bytes()) +
                       cp437<": o sistema de arquivos näo as tem">;
    note.resize(80, ' ');
    s.put(s.maxrow(), 0, note, s.standard());
    s.present_if_idle();
  }
  if (held.refused.empty()) {
    locks = std::move(held.held);
    return true;
  }
  screen::ALERTA(Value(2));
  if (held.in_use)
    tell(cp437<"O diretório|"> + box_path(platform::screen_text_of(held.refused).bytes()) +
         cp437<"|está em uso por outro adaptador.|Espere que ele termine ou escolha outros diretórios.">);
  else
    tell(cp437<"Näo foi possível reservar o diretório|"> + box_path(platform::screen_text_of(held.refused).bytes()) + "|" +
         platform::os_reason(held.err));
  return false;
}

}  // namespace

IndexFileReport delete_planned_index(IndexFileReport r) {
  if (r.obstacle != IndexObstacle::None) return r;
  platform::FileStep s = platform::remove_entry(r.path.path());
  r.deleted = s.ok;
  if (s) r.reason.clear();
  else if (s.err == 0) r.reason = platform::refusal_reason(s.refused);
  else
    r.reason = s.err == EACCES || s.err == EPERM ? std::string(cp437<"sem permissäo de escrita no diretório">)
                                                 : platform::os_reason(s.err);
  return r;
}

RegisterLocks lock_register_directories() {
  RegisterLocks out;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (std::string_view name : {setting::DRVDBF, setting::DRVNTX, setting::DRVERR, setting::DRVEXE}) {
    std::string dir = rt().vars.text(name);
    fs::path native = platform::to_native(dir.empty() ? "." : dir);
    platform::DirectoryProbe probe = platform::probe_directory(native, false);
    if (probe.enter_err) {
      // Missing or closed to this user: nothing there to write, the plan tells it. A
      // directory that failed otherwise would be left unlocked, so the run does not begin.
      const int e = probe.enter_err;
      if (e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM) continue;
      out.refused = shown_dir(dir);
      out.err = e;
      out.held.clear();
      return out;
    }
    std::pair<dev_t, ino_t> key{probe.dev, probe.ino};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    platform::dbf::DirectoryLockAttempt a = platform::dbf::try_lock_directory(native);
    switch (a.state) {
      case platform::dbf::LockState::Held: out.held.push_back(std::move(a.lock)); break;
      case platform::dbf::LockState::Missing: break;
      case platform::dbf::LockState::Unsupported: out.without_locks.push_back(shown_dir(dir)); break;
      case platform::dbf::LockState::InUse:
      case platform::dbf::LockState::Failed:
        out.in_use = a.state == platform::dbf::LockState::InUse;
        out.refused = shown_dir(dir);
        out.err = a.err;
        out.held.clear();
        return out;
    }
  }
  return out;
}

void clear_leftovers_of(RunJournal& journal, const std::vector<LeftoverReport>& leftovers) {
  clear_leftovers(journal, leftovers);
}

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

  // The fill slots and the catalogue, then the plan, before anything is touched.
  create_fill_slots();
  catalogue::create_sistema();
  catalogue::KOV_ATRI();
  catalogue::KOV_ATR1();
  int nss = static_cast<int>(vars.number(setting::NSS));
  if (nss <= 0 || nss >= catalogue::kEntryCount) nss = catalogue::kEntryCount - 1;
  PlanOptions options;
  options.own_directory_locks = true;
  options.tables = nss;
  RegisterPlan plan = make_plan(options);
  RunReport own_report;
  RunReport& report = session.report ? *session.report : own_report;
  report = RunReport{};
  report.data_dir = full_directory(data_dir);
  report.index_dir = full_directory(vars.text(setting::DRVNTX));
  report.support_dir = full_directory(vars.text(setting::DRVERR));
  report.password_dir = full_directory(vars.text(setting::DRVEXE));
  report.directories = plan.directories;
  report.program = program_version();
  report.user = platform::running_user();
  if (plan.stopped) {
    screen::ALERTA(Value(2));
    tell(plan.stop_box + cp437<"|Nada foi alterado; escolha outros diretórios.">);
    return false;
  }
  RunJournal journal(report, data_dir, [](const std::string& text) { tell(text); });
  journal.start();
  RunState run{journal, {}, session.title_screen, {}};
  const TablePlan* current = nullptr;
  try {
    clear_leftovers(journal, plan.leftovers);
    // The password and printers tables, then every table out of its guarded form.
    for (const TablePlan& p : plan.tables) {
      if (p.entry > 0) break;
      current = &p;
      adapt_by_name(run, p);
    }
    current = nullptr;
    run.not_unlocked = guard_catalogue_tables(true);
    // What an undo needs of each table opened out of the guarded form, as it is now.
    for (const TablePlan& p : plan.tables)
      if (p.entry > 0 && p.report.guarded) record_opened(run, p, TableHome::Data);
    // Every table of the catalogue walked (NSS of them), until the operator cancels.
    for (const TablePlan& p : plan.tables) {
      if (p.entry <= 0) continue;
      current = &p;
      if (!verify_table(run, p)) {
        platform::DBCLOSEALL();
        tell_indexes_left(run);
        journal.end(RunEnd::Cancelled);
        end_program();
      }
    }
    current = nullptr;
    // The scratch table removed and the end told.
    platform::DBCLOSEALL();
    remove_scratch_table(journal, vars.text(setting::DRVDBF) + "temp9.dbf");
    tell_indexes_left(run);
  } catch (const platform::QuitProgram& q) {
    // The operator chose Quit after an error: the table it happened at is told with it (a
    // rebuild that stops leaves the table as it was), or else the end of the run names it.
    if (current) journal.interrupted(current->report, q.error.message());
    else journal.quitting_on(q.error);
    throw;
  }
  report.no_catalogue_table = plan.no_catalogue_table;
  journal.end(RunEnd::Finished);
  screen::ALERTA(Value(3));
  if (plan.no_catalogue_table)
    screen::tell(cp437<"Nenhuma tabela do cadastro no diretório de dados|"> +
                     box_path(platform::screen_text_of(report.data_dir).bytes()) +
                     cp437<"|Nenhuma tabela foi comparada nem convertida.">,
                 screen::Message().titled(cp437<"ATENÇÄO!">).at_top(15).for_seconds(6));
  else screen::tell(cp437<"OK! Operaçäo terminada">, screen::Message().at(13, 40).for_seconds(4));
  return true;
}

}  // namespace driver
