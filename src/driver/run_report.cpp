/*
 * Turns the plain data of a run report into text: the block for the journal, a check's totals line
 * and the closing lines for the shell. The small text functions build phrases in CP437. The
 * renderers put these together and pass each finished piece through utf8 once, so text that is
 * already UTF-8 has to be added after that step. render_block strings render_start, render_table,
 * render_leftovers and render_end together, and render_end takes a check's totals from
 * totals_line, which counts through totals_of. summary_lines makes its own count from the same
 * report. The report is only read, and no state is kept between calls.
 */
#include "driver/run_report.h"

#include <cstdio>
#include <ctime>

#include "platform/text/cp437.h"

namespace driver {

namespace {

// The step from screen text to output text. It must run once per piece: a second pass would take
// the UTF-8 bytes for code page characters.
std::string utf8(const std::string& cp437) { return platform::OutText::of_screen(cp437).str(); }
// Names on disk take a conversion of their own, so a line that mixes a path with program text
// converts the two separately and joins the results.
std::string utf8(const platform::DiskName& name) { return platform::OutText::of(name).str(); }

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The separator depends on whether the result so far is empty, not on the position, so an empty
// first part leaves no leading separator: "", "A", "B" gives "A, B".
std::string joined(const std::vector<std::string>& parts, const char* sep = ", ") {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// Only exactly 1 takes the singular; zero takes the plural, as in "0 iguais".
std::string count_of(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string end_text(RunEnd end) {
  switch (end) {
    case RunEnd::Running: return "em andamento";
    case RunEnd::Finished: return "terminada";
    case RunEnd::Cancelled: return "cancelada pelo operador";
    case RunEnd::Quit: return "interrompida por erro";
    case RunEnd::Refused: return "recusada, nada foi mudado";
  }
  // Every enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return {};
}

}  // namespace

// localtime_r gives null when the year does not fit its field, and the text is then "?". The
// buffer holds even extreme values: six ints of at most 11 characters, five separators and the
// final zero need 72 of the 80 bytes.
std::string journal_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return "?";
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

std::string journal_time_now() { return journal_time(static_cast<std::int64_t>(std::time(nullptr))); }

// A check has its own words only for outcomes that would be an action or a decision of the run.
// The others, such as Missing and Equal, leave the first switch by its default and take the same
// word as in a run.
std::string status_text(TableStatus status, bool check) {
  if (check) {
    switch (status) {
      case TableStatus::Converting:
      case TableStatus::Converted: return "seria convertido";
      case TableStatus::LeftAlone: return cp437<"ficaria como está">;
      case TableStatus::Failed: return "falharia";
      default: break;
    }
  }
  switch (status) {
    case TableStatus::Missing: return cp437<"näo existe">;
    case TableStatus::Equal: return "igual";
    case TableStatus::Converting: return cp437<"conversäo iniciada">;
    case TableStatus::Converted: return "convertido";
    case TableStatus::Cancelled: return "cancelado";
    case TableStatus::LeftAlone: return "deixado como estava";
    case TableStatus::Failed: return "falhou";
  }
  return {};
}

// An empty result tells render_table to use the report's own reason alone, which is how
// OtherFamily gets its text.
std::string left_alone_text(LeftAloneWhy why) {
  switch (why) {
    case LeftAloneWhy::None: return {};
    case LeftAloneWhy::MemoFields: return "tem campos memo";
    case LeftAloneWhy::Damaged: return "danificado";
    case LeftAloneWhy::OtherFamily: return {};  // the reason says it: "não é uma tabela dBASE III (FoxPro)"
    case LeftAloneWhy::NoPermission: return cp437<"sem permissäo de escrita">;
    case LeftAloneWhy::Symlink: return cp437<"é um link simbólico">;
    case LeftAloneWhy::HardLinked: return cp437<"tem outros nomes (links físicos)">;
    case LeftAloneWhy::CaseTwin: return cp437<"dois arquivos com o mesmo nome, em maiúsculas e minúsculas diferentes">;
  }
  return {};
}

std::string loss_text(const FieldLossReport& l) {
  std::string s = l.field + ":";
  // Adds one count and skips zeros. A string still ending in ":" has no part yet, so the first
  // part gets no comma: cut 3 and overflow 1 give "CONTRIB: 3 cortados, 1 grandes demais".
  auto part = [&](std::int64_t n, const char* what) {
    if (n == 0) return;
    if (s.back() != ':') s += ",";
    s += " " + std::to_string(n) + " " + what;
  };
  part(l.cut, "cortados");
  part(l.overflow, "grandes demais");
  part(l.unreadable, cp437<"ilegíveis">);
  part(l.defaulted, cp437<"com erro na expressäo (valor padräo)">);
  // Lists the record numbers that were kept, which may be fewer than n; " ...)" then shows that
  // there are more. With n = 5 and records 1, 2, 3 the text is " (registros 1, 2, 3 ...)".
  auto records = [&](std::int64_t n, const std::vector<std::int64_t>& first) {
    if (n == 0 || first.empty()) return;
    s += n == 1 ? " (registro " : " (registros ";
    for (std::size_t i = 0; i < first.size(); ++i) s += (i ? ", " : "") + std::to_string(first[i]);
    s += static_cast<std::int64_t>(first.size()) < n ? " ...)" : ")";
  };
  // Each records call must come straight after the part with the same count, because the
  // parenthesis refers to the words just before it.
  part(l.partial_texts, cp437<"textos lidos só em parte">);
  records(l.partial_texts, l.partial_records);
  part(l.blank_texts, "textos em branco lidos como zero");
  records(l.blank_texts, l.blank_records);
  return s;
}

// Decimals appear only when they are not zero: "N 8,2", but "N 8".
std::string shape_text(const FieldShape& f) {
  std::string s = std::string(1, f.type) + " " + std::to_string(f.width);
  if (f.decimals != 0) s += "," + std::to_string(f.decimals);
  return s;
}

// Added reads only the new shape and Removed only the old one; the other shape would print its
// defaults, "C 0". OtherOrder has no field name and lists the fields out of place instead.
std::string change_text(const LayoutChange& c) {
  switch (c.kind) {
    case LayoutChange::Kind::Added: return "campo novo " + c.field + " " + shape_text(c.after);
    case LayoutChange::Kind::Removed: return "campo removido " + c.field + " " + shape_text(c.before);
    case LayoutChange::Kind::OtherType:
      return "outro tipo " + c.field + " " + shape_text(c.before) + " -> " + shape_text(c.after);
    case LayoutChange::Kind::OtherSize:
      return "outro tamanho " + c.field + " " + shape_text(c.before) + " -> " + shape_text(c.after);
    case LayoutChange::Kind::OtherOrder: return "outra ordem: " + joined(c.order);
  }
  return {};
}

std::string blank_text(const BlankField& b) { return b.field + " (" + shape_text(b.before) + " -> " + shape_text(b.after) + ")"; }

std::string undo_gap_text(const UndoTable& t) {
  return cp437<"a adaptaçäo de "> + t.name + cp437<" näo poderá ser desfeita: "> + t.unreadable;
}

// The result never exceeds 60 characters, dots included: a path of 75 loses its first 18 and keeps
// the last 57 after "...". The count is in bytes, which equals characters only while the text is
// in a single-byte code page, so call it before any conversion to UTF-8.
std::string box_path(const std::string& p) {
  constexpr std::size_t kMax = 60;
  return p.size() <= kMax ? p : "..." + p.substr(p.size() - (kMax - 3));
}

std::string obstacle_text(DirectoryObstacle o) {
  switch (o) {
    case DirectoryObstacle::None: return {};
    case DirectoryObstacle::CannotEnter: return cp437<"näo pode ser aberto">;
    case DirectoryObstacle::NotWritable: return cp437<"näo aceita arquivos novos">;
    case DirectoryObstacle::HeldByAdapter: return cp437<"está em uso por outro adaptador">;
    case DirectoryObstacle::HeldByProgram: return cp437<"está em uso por outro programa">;
  }
  return {};
}

std::vector<std::string> render_start(const RunReport& r) {
  std::vector<std::string> lines = {
      utf8(cp437<"==== kov_adap: início "> + r.started + (r.check ? cp437<" (verificaçäo: nada será gravado)"> : "")),
      "Dados....: " + utf8(r.data_dir), "Indices..: " + utf8(r.index_dir), "Apoio....: " + utf8(r.support_dir),
      "Senha....: " + utf8(r.password_dir)};
  if (!r.program.empty()) lines.push_back(utf8("Programa.: " + r.program));
  if (!r.user.empty()) lines.push_back(utf8(cp437<"Usuário..: "> + r.user));
  // A directory that serves several roles is told once, under its first role; the repeated entries
  // are skipped.
  for (const DirectoryReport& d : r.directories)
    if (d.obstacle != DirectoryObstacle::None && !d.repeated)
      lines.push_back(utf8(cp437<"Diretório de "> + d.role + " ") + utf8(d.path) +
                      utf8(": " + obstacle_text(d.obstacle) + (d.reason.empty() ? "" : " (" + d.reason + ")")));
  return lines;
}

std::vector<std::string> render_table(const TableReport& t, bool check) {
  std::vector<std::string> lines;
  std::string head = t.name + ": " + status_text(t.status, check);
  // The fixed text and the free reason are joined with ": " when both are there; otherwise
  // whichever is not empty stands alone.
  std::string why = left_alone_text(t.why);
  if (!why.empty() && !t.reason.empty()) why += ": " + t.reason;
  else if (why.empty()) why = t.reason;
  // For these two outcomes the reason explains the status and belongs on the first line. A
  // converted table gets it further down as a "nota"; the remaining statuses do not print it.
  bool reason_in_head = t.status == TableStatus::LeftAlone || t.status == TableStatus::Failed;
  if (reason_in_head && !why.empty()) head += " - " + why;
  lines.push_back(head);
  auto sub = [&](const std::string& s) { lines.push_back("  " + s); };
  if (t.guarded) sub(std::string(cp437<"forma protegida do cabeçalho: ">) + (check ? "seria aberta" : "aberta"));
  for (const LayoutChange& c : t.layout_changes) sub("leiaute: " + change_text(c));
  for (const BlankField& b : t.blank_fields) sub("em branco: " + blank_text(b));
  // Record counts, fills and losses are printed for a finished rebuild only. The layout
  // differences above and the backup and index lines below do not depend on the status.
  if (t.status == TableStatus::Converted) {
    sub("registros: " + std::to_string(t.old_records) + " antigos, " + std::to_string(t.new_records) + " novos, " +
        std::to_string(t.deleted) + " apagados");
    for (const FillChange& f : t.fills)
      sub("preenchimento: " + f.field + " = " + (f.used.empty() ? "(vazio)" : quoted(f.used)) +
          " (proposta: " + (f.proposed.empty() ? "nenhuma" : quoted(f.proposed)) + ")");
    for (const FieldLossReport& l : t.losses) sub("valores: " + loss_text(l));
    if (!t.reason.empty()) sub("nota: " + t.reason);
  }
  if (!t.backup.empty()) sub(cp437<"cópia de segurança: "> + t.backup);
  // Deleted files share one line, while each file that stays gets its own, since each can have a
  // different reason. In a check, the deleted flag marks a file that would go.
  std::vector<std::string> gone;
  for (const IndexFileReport& i : t.indexes)
    if (i.deleted) gone.push_back(i.name);
  if (!gone.empty()) sub((check ? cp437<"índices que seriam apagados: "> : cp437<"índices apagados: ">)+joined(gone));
  for (const IndexFileReport& i : t.indexes)
    if (!i.deleted)
      sub((check ? cp437<"índice que ficaria: "> : cp437<"índice que ficou: ">)+i.name +
          (i.reason.empty() ? "" : " (" + i.reason + ")"));
  if (t.undo && !t.undo->unreadable.empty()) sub(undo_gap_text(*t.undo));
  // Everything gathered so far is CP437 and is converted here in one go. The undo line is added
  // afterwards so that it goes out exactly as undo_table_line built it, neither converted nor
  // indented.
  for (auto& l : lines) l = utf8(l);
  if (t.undo) lines.push_back(undo_table_line(*t.undo));
  return lines;
}

std::vector<std::string> render_end(const RunReport& r) {
  // For a check the wording is fixed and r.end is not consulted.
  std::string how = r.check ? cp437<"verificaçäo terminada, nada foi gravado"> : end_text(r.end);
  std::vector<std::string> lines;
  if (r.no_catalogue_table) lines.push_back(utf8(cp437<"Nenhuma tabela do cadastro no diretório de dados ">) + utf8(r.data_dir));
  // totals_line already returns UTF-8, so it is added without another conversion.
  if (r.check) lines.push_back(totals_line(r));
  for (const std::string& n : r.notes) lines.push_back(utf8("  nota: " + n));
  if (r.end == RunEnd::Quit && !r.quit_error.empty()) lines.push_back(utf8("  erro: " + r.quit_error));
  lines.push_back(utf8("==== kov_adap: fim " + r.ended + " (" + how + ")"));
  // The empty line separates this block from the next one in the journal.
  lines.push_back("");
  return lines;
}

// The status value is the index into the array, so a new TableStatus also needs a larger array in
// Totals. The file count starts from other_files and adds the index files marked as deleted.
Totals totals_of(const RunReport& r) {
  Totals n;
  n.files = static_cast<std::int64_t>(r.other_files.size());
  for (const TableReport& t : r.tables) {
    ++n.tables[static_cast<int>(t.status)];
    for (const IndexFileReport& i : t.indexes) n.files += i.deleted ? 1 : 0;
  }
  return n;
}

std::string totals_line(const RunReport& r) {
  const Totals totals = totals_of(r);
  const auto& n = totals.tables;
  const std::int64_t files = totals.files;
  const bool c = r.check;
  // Converting and Converted are added together: 2 and 1 give "3 convertidos", or "3 seriam
  // convertidos" in a check. These counts are printed even when zero.
  std::string s = "Totais: " + count_of(n[static_cast<int>(TableStatus::Equal)], "igual", "iguais") + ", " +
                  count_of(n[static_cast<int>(TableStatus::Converted)] + n[static_cast<int>(TableStatus::Converting)],
                           c ? "seria convertido" : "convertido", c ? "seriam convertidos" : "convertidos") +
                  ", " +
                  count_of(n[static_cast<int>(TableStatus::LeftAlone)], c ? cp437<"ficaria como está"> : "deixado como estava",
                           c ? cp437<"ficariam como estäo"> : "deixados como estavam") +
                  ", " +
                  count_of(n[static_cast<int>(TableStatus::Failed)], c ? "falharia" : "falhou", c ? "falhariam" : "falharam");
  // Unlike the others, this count is left out when it is zero.
  if (n[static_cast<int>(TableStatus::Cancelled)])
    s += ", " + count_of(n[static_cast<int>(TableStatus::Cancelled)], "cancelado", "cancelados");
  s += ", " + count_of(n[static_cast<int>(TableStatus::Missing)], cp437<"näo existe">, cp437<"näo existem">) + "; " +
       count_of(files, c ? "arquivo seria apagado" : "arquivo apagado", c ? "arquivos seriam apagados" : "arquivos apagados");
  return utf8(s);
}

std::vector<std::string> render_leftovers(const RunReport& r) {
  std::vector<std::string> lines;
  if (!r.other_files.empty())
    lines.push_back(
        utf8((r.check ? "Outros arquivos que seriam apagados: " : "Outros arquivos apagados: ") + joined(r.other_files)));
  if (!r.recovered_backups.empty())
    lines.push_back(utf8((r.check ? cp437<"Cópia de segurança de uma adaptaçäo interrompida que seria nomeada: ">
                                  : cp437<"Cópia de segurança de uma adaptaçäo interrompida: ">)+joined(r.recovered_backups)));
  // Only a run reports what it could not deal with, and only where a reason was recorded.
  for (const LeftoverReport& l : r.leftovers)
    if (!r.check && !l.done && !l.reason.empty())
      lines.push_back(utf8(cp437<"Deixado por uma adaptaçäo interrompida: "> + l.reason));
  return lines;
}

std::string render_block(const RunReport& r) {
  std::string s;
  for (const auto& l : render_start(r)) s += l + "\n";
  // The run deals with the leftovers before the first table; a check tells them last.
  if (!r.check)
    for (const auto& l : render_leftovers(r)) s += l + "\n";
  for (const auto& t : r.tables)
    for (const auto& l : render_table(t, r.check)) s += l + "\n";
  if (r.check)
    for (const auto& l : render_leftovers(r)) s += l + "\n";
  // A run still marked Running gets no end lines, which is how an unfinished block can be
  // recognised. A check gets them whatever its end value.
  if (r.end != RunEnd::Running || r.check)
    for (const auto& l : render_end(r)) s += l + "\n";
  return s;
}

std::vector<std::string> summary_lines(const RunReport& r) {
  std::int64_t equal = 0, converted = 0, missing = 0;
  std::vector<std::string> backups, left, failed, cancelled;
  for (const TableReport& t : r.tables) {
    switch (t.status) {
      case TableStatus::Missing: ++missing; break;
      case TableStatus::Equal: ++equal; break;
      case TableStatus::Converted: ++converted; break;
      case TableStatus::LeftAlone: left.push_back(t.name); break;
      case TableStatus::Failed: failed.push_back(t.name); break;
      case TableStatus::Cancelled: cancelled.push_back(t.name); break;
      // A table still in Converting has no outcome yet and enters none of the counts.
      default: break;
    }
    if (t.status == TableStatus::Converted && !t.backup.empty()) backups.push_back(t.backup);
  }
  // Recovered backups go first, ahead of those made by this run's own conversions.
  backups.insert(backups.begin(), r.recovered_backups.begin(), r.recovered_backups.end());
  std::string counts = "kov_adap: " + count_of(equal, "tabela igual", "tabelas iguais") + ", " +
                       count_of(converted, "convertida", "convertidas");
  counts += ", " + count_of(static_cast<std::int64_t>(left.size()), "deixada como estava", "deixadas como estavam");
  if (!left.empty()) counts += " (" + joined(left) + ")";
  if (!failed.empty()) counts += ", " + std::to_string(failed.size()) + " com falha (" + joined(failed) + ")";
  // As the check counts them: a table that is not there is not one the run looked at.
  counts += ", " + count_of(missing, cp437<"näo existe">, cp437<"näo existem">);
  std::vector<std::string> lines = {counts + "."};
  if (!backups.empty()) lines.push_back(cp437<"kov_adap: cópias de segurança: "> + joined(backups));
  if (r.end == RunEnd::Cancelled)
    lines.push_back(cp437<"kov_adap: adaptaçäo cancelada pelo operador (\"Cancelar a operaçäo\")"> +
                    (cancelled.empty() ? std::string() : " no arquivo " + cancelled.front()) + ".");
  if (r.end == RunEnd::Quit) lines.push_back(cp437<"kov_adap: adaptaçäo interrompida por erro.">);
  // Converts the lines built so far. The lines added below carry paths, which need the other
  // conversion, so they are converted piece by piece and must stay after this loop.
  for (auto& l : lines) l = utf8(l);
  if (r.no_catalogue_table)
    lines.push_back(utf8(cp437<"kov_adap: nenhuma tabela do cadastro no diretório de dados ">) + utf8(r.data_dir) + ".");
  if (r.journal_written) lines.push_back(utf8(cp437<"kov_adap: diário da adaptaçäo: ">) + utf8(r.journal));
  else lines.push_back(utf8(cp437<"kov_adap: o diário da adaptaçäo näo pôde ser gravado (">) + utf8(r.journal) + ").");
  return lines;
}

}  // namespace driver
