#include "driver/undo.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "catalogue/catalogue.h"
#include "driver/check.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/journal.h"
#include "driver/plan.h"
#include "driver/run.h"
#include "driver/run_report.h"
#include "driver/safe_files.h"
#include "driver/undo_record.h"
#include "platform/dbf/guard_form.h"
#include "platform/errors/errors.h"
#include "platform/files/file_probes.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"

namespace driver {

namespace fs = std::filesystem;
namespace setting = platform::setting;
using platform::rt;

namespace {

std::string u8(const std::string& cp437) { return platform::OutText::of_screen(cp437).str(); }
std::string u8(const platform::DiskName& name) { return platform::OutText::of(name).str(); }

std::string file_name_of(const fs::path& p) { return platform::from_native(p.filename()); }

enum class Action {
  Restore,  // the backup goes back under the table's name
  Form,     // only the header's form goes back (a table the block only opened, or closed)
  Done,     // already back: an undo stopped before its end had put it back
  Refused,
};

// One table of the block, as the undo finds it and what it does to it.
struct Step {
  UndoTable rec;
  Action action = Action::Refused;
  std::string why;  // refused: why (UTF-8)
  fs::path table, backup;
  TableDigest now;  // the table as it is
  HeaderForm now_form = HeaderForm::Open;
  std::int64_t records_now = -1;
  bool written_since = false, forced = false;
  std::string kept_as;  // where the table replaced is kept (a backup name)
  std::vector<IndexFileReport> indexes;
  std::string failure;  // a step that failed (UTF-8)
  bool done = false;    // this undo changed it
};

std::string when_of(const UndoBlock& b) { return (b.run.undo ? "o desfazer de " : "a adaptação de ") + b.run.started; }

// "desfeita a adaptação de 2026-12-20 19:40:01", "seria desfeito o desfazer de ...".
std::string undone_words(const UndoBlock& b, bool dry) {
  std::string s = dry ? "seria " : "";
  return s + (b.run.undo ? "desfeito o desfazer de " : "desfeita a adaptação de ") + b.run.started;
}

HeaderForm form_of_head(const std::string& head) {
  if (head.size() < platform::dbf::kGuardedBytes) return HeaderForm::Open;
  platform::dbf::GuardedBytes h{};
  std::copy_n(head.begin(), h.size(), h.begin());
  return platform::dbf::in_open_form(h) ? HeaderForm::Open : HeaderForm::Guarded;
}

// The table's digest as it would be in its other header form (guarded if open, open if
// guarded): a table the register guarded again at rest, or an undo stopped between putting a
// backup back and guarding it, is the same table.
TableDigest other_form_digest(const fs::path& p) {
  std::string head;
  if (!platform::read_head(p, platform::dbf::kGuardedBytes, head) || head.size() < platform::dbf::kGuardedBytes) return {};
  platform::dbf::GuardedBytes h{};
  std::copy_n(head.begin(), h.size(), h.begin());
  platform::dbf::GuardedBytes o = platform::dbf::in_open_form(h) ? platform::dbf::guarded(h) : platform::dbf::unguarded(h);
  if (o == h) return {};
  return digest_of(p, std::string_view(reinterpret_cast<const char*>(o.data()), o.size()));
}

bool same_table(const fs::path& p, const TableDigest& now, const TableDigest& recorded) {
  if (!recorded.known()) return false;
  if (now == recorded) return true;
  return other_form_digest(p) == recorded;
}

const char* const kPasswordTable = "KOVPW.SYS";
const char* const kPrintersTable = "PRINTERS.DBF";

// The register's table the journal names; none for a name that is no table of it.
std::optional<RegisterTable> table_of(const std::string& name) {
  for (const RegisterTable& t : register_tables())
    if (t.name == name) return t;
  return std::nullopt;
}

bool known_table(const std::string& name) { return table_of(name).has_value(); }

std::string table_path_of(const std::string& name) { return table_of(name)->path; }

// The first name of the table's backups (TABLE.bak) as on disk: the rebuild's series.
fs::path backup_series_of(const std::string& name) { return platform::find_file(table_of(name)->backup_base + ".bak").path; }

// The index files of a table put back: those made since index the table replaced, and the
// register rebuilds them.
std::vector<IndexFileReport> index_files(const std::string& name, bool remove) {
  std::vector<IndexFileReport> planned = planned_index_files(name);
  if (!remove) return planned;
  std::vector<IndexFileReport> out;
  for (const IndexFileReport& r : planned) out.push_back(delete_planned_index(r));
  return out;
}

// A backup of the series whose bytes are `digest`: where an undo stopped before its end
// kept the table it replaced.
std::string kept_copy(const fs::path& series, const TableDigest& digest) {
  if (!digest.known()) return {};
  for (int k = 0; k < platform::kBackupNames; ++k) {
    platform::FoundFile f = platform::find_file(platform::from_native(platform::backup_name_at(series, k)));
    if (!f.exists || f.ambiguous) continue;
    platform::Entry e = platform::inspect_entry(f.path);
    if (!e.regular() || e.st.st_size != digest.size) continue;
    if (same_table(f.path, digest_of(f.path), digest)) return file_name_of(f.path);
  }
  return {};
}

// What putting the table back would lose, by its records.
std::string records_lost(const Step& s) {
  std::string text = std::to_string(s.records_now) + " registros agora, " + std::to_string(s.rec.records) + " quando foi deixada";
  if (!s.rec.replaced) return text + "; nenhum registro se perde, só o cabeçalho muda de forma";
  std::int64_t more = s.records_now - s.rec.records;
  if (more == 1) return text + "; perde-se o registro acrescentado e toda alteração feita desde então";
  if (more > 1)
    return text + "; perdem-se os " + std::to_string(more) + " registros acrescentados e toda alteração feita desde então";
  return text + "; perde-se toda alteração feita desde então";
}

// What the undo would do to one table, checked without changing anything.
Step look_at(const UndoTable& rec, const std::vector<std::string>& forced) {
  Step s;
  s.rec = rec;
  auto refuse = [&](std::string why) {
    s.action = Action::Refused;
    s.why = std::move(why);
    return s;
  };
  if (!known_table(rec.name)) return refuse("não é uma tabela do cadastro");
  platform::FoundFile f = platform::find_file(table_path_of(rec.name));
  if (f.ambiguous) return refuse("dois arquivos com o mesmo nome, em maiúsculas e minúsculas diferentes");
  if (!f.exists) return refuse("a tabela não existe");
  s.table = f.path;
  platform::Entry e = platform::inspect_entry(s.table);
  if (!e.regular()) return refuse(u8(e.err ? platform::os_reason(e.err) : platform::refusal_reason(e.kind)));
  s.now = digest_of(s.table);
  if (!s.now.known()) {
    platform::Fd fd;
    return refuse("não pôde ser lida: " + u8(platform::open_for_read(s.table, fd).reason));
  }
  std::string head;
  (void)platform::read_head(s.table, platform::dbf::kGuardedBytes, head);
  s.now_form = form_of_head(head);
  s.records_now = header_records(s.table);
  bool force = std::any_of(forced.begin(), forced.end(),
                           [&](const std::string& t) { return platform::equal_ignoring_case(t, rec.name); });

  if (!rec.replaced) {
    if (!rec.left.known()) return refuse("o diário não tem o tamanho e a soma SHA-256 da tabela");
    // Already in its earlier form (the register guarded it again, or an undo stopped after
    // it): the guard is applied again all the same, for the write permission.
    s.action = Action::Form;
    if (same_table(s.table, s.now, rec.left)) return s;
    s.written_since = true;
    if (!force) return refuse("gravada depois: " + records_lost(s) + "; \"--forcar " + rec.name + "\" aceita assim mesmo");
    s.forced = true;
    return s;
  }
  if (rec.backup.empty() || !rec.left.known() || !rec.backup_digest.known())
    return refuse("o diário não tem a cópia de segurança da tabela, com o seu tamanho e soma SHA-256");
  if (!same_table(s.table, s.now, rec.left)) {
    if (same_table(s.table, s.now, rec.backup_digest)) {
      // An undo stopped before its end had put the backup back already.
      s.action = Action::Done;
      s.kept_as = kept_copy(backup_series_of(rec.name), rec.left);
      return s;
    }
    s.written_since = true;
    if (!force) return refuse("gravada depois: " + records_lost(s) + "; \"--forcar " + rec.name + "\" aceita essa perda");
    s.forced = true;
  }
  platform::FoundFile b = platform::find_file(platform::from_native(s.table.parent_path() / platform::to_native(rec.backup)));
  if (b.ambiguous) return refuse("a cópia de segurança " + u8(rec.backup) + " existe com dois nomes (maiúsculas e minúsculas)");
  if (!b.exists) return refuse("a cópia de segurança " + u8(rec.backup) + " não existe");
  s.backup = b.path;
  if (!platform::inspect_entry(s.backup).regular())
    return refuse("a cópia de segurança " + u8(rec.backup) + " não é um arquivo comum");
  if (!(digest_of(s.backup) == rec.backup_digest))
    return refuse("a cópia de segurança " + u8(rec.backup) + " foi alterada (o tamanho ou a soma SHA-256 não são os do diário)");
  s.action = Action::Restore;
  return s;
}

// The backup back under the table's name by one rename, as the rebuild swaps a new table in:
// the backup first gets the staging name beside the table (a second name), the table its
// backup in the making; after the swap the table replaced takes the first free backup name
// and the backup's own name goes. Until the swap the table's name holds the table as it was;
// what a stop leaves is what the next run clears (rebuild_leftovers()).
FileStep put_back(Step& s) {
  TableSwap swap({s.table, {}, backup_series_of(s.rec.name), {}});
  if (FileStep r = swap.stage_copy_of(s.backup); !r) return r;
  if (FileStep r = swap.prepare_backup(); !r) return r;
  FileStep swapped = swap.swap();
  if (!swap.swapped()) return swapped;
  s.done = true;
  FileStep named = swap.finish_backup();
  if (!swap.backup_taken().empty()) s.kept_as = file_name_of(swap.backup_taken());
  // The backup's own name, now a second name of the table (or a copy of it), goes.
  FileStep forgot = platform::remove_entry(s.backup);
  // A directory that cannot be flushed leaves the names just changed in doubt: told as well.
  FileStep flushed = swap.flush_directory();
  if (!swapped) return swapped;
  if (!named) return named;
  if (!forgot) return forgot;
  return flushed;
}

// The header in the form the table had before the block.
bool give_form(const Step& s) { return EDBF(platform::from_native(s.table), s.rec.before == HeaderForm::Open); }

std::vector<std::string> step_lines(const Step& s, const UndoBlock& b, bool dry) {
  std::vector<std::string> lines;
  std::string head = s.rec.name + ": ";
  auto sub = [&](const std::string& t) { lines.push_back("  " + t); };
  const bool guard = s.rec.before == HeaderForm::Guarded;
  switch (s.action) {
    case Action::Refused: lines.push_back(head + "recusado - " + s.why); return lines;
    case Action::Restore:
      lines.push_back(head + undone_words(b, dry));
      sub((dry ? "seria posta de volta: " : "posta de volta: ") + u8(s.rec.backup));
      if (!s.kept_as.empty())
        sub((dry ? "a tabela atual ficaria guardada como: " : "a tabela atual ficou guardada como: ") + u8(s.kept_as));
      break;
    case Action::Form:
      lines.push_back(head + (guard ? (dry ? "voltaria à forma protegida do cabeçalho" : "voltou à forma protegida do cabeçalho")
                                    : (dry ? "voltaria à forma aberta do cabeçalho" : "voltou à forma aberta do cabeçalho")));
      break;
    case Action::Done:
      lines.push_back(head + "já tinha sido posta de volta por um desfazer interrompido");
      if (!s.kept_as.empty()) sub("a tabela atual está guardada como: " + u8(s.kept_as));
      break;
  }
  if (s.action == Action::Restore && guard)
    sub(dry ? "forma protegida do cabeçalho: seria restaurada" : "forma protegida do cabeçalho: restaurada");
  if (s.forced) sub("forçado (--forcar): " + records_lost(s));
  std::vector<std::string> gone;
  for (const IndexFileReport& i : s.indexes)
    if (i.deleted) gone.push_back(u8(i.name));
  std::string joined;
  for (const std::string& g : gone) joined += (joined.empty() ? "" : ", ") + g;
  if (!joined.empty()) sub((dry ? "índices que seriam apagados: " : "índices apagados: ") + joined);
  for (const IndexFileReport& i : s.indexes)
    if (!i.deleted)
      sub((dry ? "índice que ficaria: " : "índice que ficou: ") + u8(i.name) +
          (i.reason.empty() ? "" : " (" + u8(i.reason) + ")"));
  if (!s.failure.empty()) sub("falhou: " + s.failure);
  return lines;
}

// The undo line of a table this undo changed: what the next undo needs to reverse it.
UndoTable record_of(const Step& s) {
  UndoTable t;
  t.name = s.rec.name;
  t.home = s.rec.home;
  t.file = file_name_of(s.table);
  t.left = digest_of(s.table);
  t.records = header_records(s.table);
  t.after = s.rec.before;
  if (s.action == Action::Form) {
    t.before = s.rec.after;
    return t;
  }
  t.replaced = true;
  t.backup = s.kept_as;
  t.backup_digest = s.action == Action::Done ? s.rec.left : s.now;
  t.before = s.action == Action::Done ? s.rec.after : s.now_form;
  return t;
}

nlohmann::json json_of(const std::vector<Step>& steps, const UndoBlock* b, int status, bool dry, const std::string& said) {
  nlohmann::json j;
  j["desfazer"] = dry ? "verificação" : "execução";
  j["situacao"] = status == kCheckWouldStop ? "recusado" : said;
  if (b) {
    j["desfaz"] = b->run.undo ? "desfazer" : "adaptação";
    j["inicio"] = b->run.started;
  }
  j["tabelas"] = nlohmann::json::array();
  for (const Step& s : steps) {
    nlohmann::json t;
    t["nome"] = u8(s.rec.name);
    const char* what[] = {"posta de volta", "forma do cabeçalho", "já desfeita", "recusado"};
    t["acao"] = what[static_cast<int>(s.action)];
    if (!s.why.empty()) t["motivo"] = s.why;
    if (s.rec.replaced) t["copia"] = u8(s.rec.backup);
    if (!s.kept_as.empty()) t["guardada_como"] = u8(s.kept_as);
    t["registros_agora"] = s.records_now;
    t["registros_deixados"] = s.rec.records;
    t["gravada_depois"] = s.written_since;
    t["forcado"] = s.forced;
    if (!s.failure.empty()) t["falha"] = s.failure;
    t["indices_apagados"] = nlohmann::json::array();
    for (const IndexFileReport& i : s.indexes)
      if (i.deleted) t["indices_apagados"].push_back(u8(i.name));
    j["tabelas"].push_back(t);
  }
  return j;
}

bool same_directory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(platform::to_native(a), platform::to_native(b), ec);
}

}  // namespace

UndoResult undo_register(const CommandLine& cmd, const Environment& env) {
  UndoResult result;
  NoQuestions handler;  // as in the check
  auto usage = [&](std::string text) {
    result.status = kCheckUsageError;
    result.error = std::move(text);
    return result;
  };
  std::string error;
  if (!set_line_directories(cmd, env, error)) return usage(error);
  create_fill_slots();
  catalogue::create_sistema();
  catalogue::KOV_ATRI();
  catalogue::KOV_ATR1();
  for (const std::string& t : cmd.forced)
    if (!known_table(platform::cp437_upper(platform::utf8_to_cp437(t))))
      return usage("--forcar: " + t + " não é uma tabela do cadastro (" + kPasswordTable + ", " + kPrintersTable +
                   " ou uma das doze)");
  std::vector<std::string> forced;
  for (const std::string& t : cmd.forced) forced.push_back(platform::cp437_upper(platform::utf8_to_cp437(t)));

  auto& v = rt().vars;
  const platform::DiskName dirs[4] = {full_directory(v.text(setting::DRVDBF)), full_directory(v.text(setting::DRVNTX)),
                                      full_directory(v.text(setting::DRVERR)), full_directory(v.text(setting::DRVEXE))};
  std::vector<std::string>& out = result.lines;
  std::vector<Step> steps;
  const UndoBlock* block = nullptr;
  std::string said;
  auto finish = [&](int status, std::string words) {
    result.status = status;
    said = std::move(words);
    out.push_back(said);
    result.json = json_of(steps, block, status, cmd.dry, said).dump(2) + "\n";
    return result;
  };

  // The directories, held as a run holds them (a dry undo only looks whether they are held).
  RegisterLocks locks;
  if (!cmd.dry) {
    locks = lock_register_directories();
    if (!locks.refused.empty())
      return finish(kCheckWouldStop, platform::OutText::of(locks.refused).str() +
                                         (locks.in_use ? ": em uso por outro adaptador; nada foi feito"
                                                       : ": não foi possível reservá-lo (" + u8(platform::os_reason(locks.err)) +
                                                             "); nada foi feito"));
  }
  // What stands in the way in the directories, and what a killed run or undo left: the plan's.
  PlanOptions options;
  options.own_directory_locks = !cmd.dry;
  options.leftovers_only = true;
  RegisterPlan plan = make_plan(options);
  if (plan.stopped) {
    std::string why = plan.stop_reason;
    for (char& c : why)
      if (c == '|') c = ' ';
    return finish(kCheckWouldStop, u8(why) + " Nada foi feito.");
  }

  // The journal as it was before this undo.
  std::string text;
  platform::FoundFile log = platform::find_file(v.text(setting::DRVDBF) + kJournalName);
  if (log.ambiguous)
    return finish(kCheckWouldStop, std::string(kJournalName) + ": dois arquivos com o mesmo nome; nada foi feito");
  if (log.exists) {
    if (FileStep s = platform::read_file(log.path, text); !s) return finish(kCheckWouldStop, u8(s.reason) + "; nada foi feito");
  }
  std::vector<UndoBlock> blocks = read_undo_blocks(text);
  auto ours = [&](const UndoBlock& b) {
    for (int i = 0; i < 4; ++i)
      if (!same_directory(b.run.dirs[i], dirs[i].bytes())) return false;
    return true;
  };
  bool stopped_later = false;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (!ours(*it)) continue;
    if (!it->ended) {
      stopped_later = true;
      continue;
    }
    block = &*it;
    break;
  }

  // The undo's own block in the journal: what it does, and how to reverse it.
  RunReport report;
  report.data_dir = dirs[0];
  report.index_dir = dirs[1];
  report.support_dir = dirs[2];
  report.password_dir = dirs[3];
  report.program = program_version();
  report.user = platform::running_user();
  std::optional<RunJournal> journal;
  if (!cmd.dry) {
    journal.emplace(report, v.text(setting::DRVDBF), nullptr);
    journal->start(false);
    if (!report.journal_written)
      return finish(kCheckWouldStop, "o diário " + u8(report.journal) +
                                         " não pôde ser gravado: sem ele o desfazer não poderia ser desfeito; nada foi feito");
    // What a killed rebuild or undo left is dealt with first, as a run does.
    clear_leftovers_of(*journal, plan.leftovers);
  }
  auto say = [&](const std::vector<std::string>& lines) {
    out.insert(out.end(), lines.begin(), lines.end());
    if (journal) journal->note(lines);
  };
  auto end = [&](int status, RunEnd how, std::string words) {
    if (journal) {
      journal->note({words});
      journal->end(how);
    }
    return finish(status, std::move(words));
  };
  say({block ? "Desfazer " + when_of(*block) : std::string("Desfazer a última execução")});
  if (stopped_later)
    say({block ? "Nota: uma execução posterior para estes diretórios foi interrompida; desfaz-se " + when_of(*block)
               : std::string("Nota: a última execução para estes diretórios foi interrompida")});
  if (!block)
    return end(kCheckNothingToDo, RunEnd::Finished,
               "Nada a desfazer: o diário não tem execução terminada para estes diretórios.");
  if (block->tables.empty())
    return end(kCheckNothingToDo, RunEnd::Finished, "Nada a desfazer: " + when_of(*block) + " não mudou nenhuma tabela.");

  // Everything is checked before anything is changed.
  bool refused = false;
  for (const UndoTable& rec : block->tables) {
    steps.push_back(look_at(rec, forced));
    Step& s = steps.back();
    if (s.action == Action::Refused) refused = true;
    if (s.action == Action::Restore) {
      s.indexes = index_files(rec.name, false);
      if (cmd.dry) s.kept_as = file_name_of(platform::free_backup_name(backup_series_of(rec.name)));
    }
  }
  if (refused) {
    for (const Step& s : steps)
      if (s.action == Action::Refused) say(step_lines(s, *block, cmd.dry));
    return end(kCheckWouldStop, RunEnd::Refused,
               std::string(cmd.dry ? "O desfazer seria recusado" : "Desfazer recusado") + ": nada foi mudado.");
  }
  if (cmd.dry) {
    for (const Step& s : steps) say(step_lines(s, *block, true));
    say({"Índices: os que a adaptação apagou não seriam refeitos; o cadastro os refaz, como depois de uma adaptação."});
    return end(kCheckWouldChange, RunEnd::Finished, "Verificação do desfazer terminada: nada foi gravado.");
  }

  journal->undoable(true);
  for (Step& s : steps) {
    bool ok = true;
    if (s.action == Action::Restore) {
      if (FileStep r = put_back(s); !r) {
        s.failure = u8(r.reason);
        ok = s.done;
      }
    }
    bool form = s.action == Action::Form || s.rec.before == HeaderForm::Guarded;
    if (ok && form && !give_form(s) && s.failure.empty()) s.failure = "a forma do cabeçalho não pôde ser mudada";
    if (s.done || s.action == Action::Done) s.indexes = index_files(s.rec.name, true);
    say(step_lines(s, *block, false));
    if (s.done || s.action != Action::Restore) journal->undo_record(record_of(s));
    if (!s.failure.empty())
      return end(kCheckWouldStop, RunEnd::Quit, "Desfazer interrompido em " + s.rec.name + ": " + s.failure);
  }
  say({"Índices: os que a adaptação apagou não são refeitos; o cadastro os refaz, como depois de uma adaptação."});
  std::string done = undone_words(*block, false);
  done[0] = 'D';
  return end(kCheckNothingToDo, RunEnd::Finished, done + ".");
}

int run_undo(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env) {
  return run_without_terminal(err, [&] {
    UndoResult r = undo_register(cmd, env);
    if (r.status == kCheckUsageError) {
      std::fprintf(err, "kov_adap: %s\n%s", r.error.c_str(), usage_hint().c_str());
      return r.status;
    }
    if (cmd.json) std::fputs(r.json.c_str(), out);
    else
      for (const std::string& l : r.lines) std::fprintf(out, "%s\n", l.c_str());
    return std::fflush(out) == 0 ? r.status : kCheckWouldStop;
  });
}

}  // namespace driver
