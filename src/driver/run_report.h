// What one adaptation run did, table by table, as plain data, and its text: the block the
// run appends to the journal "KOV_ADAP.LOG" and the lines it prints on the shell at the end.
// The model holds the program's own texts (CP437); the renderers give UTF-8. The text of a
// block is a run of lines, so that it can be written as the run goes: the start lines, then
// the lines of each table as it is done, then the end line.
//
//   ==== kov_adap: início 2026-12-20 19:40:01
//   Dados....: /srv/dados/
//   Indices..: /srv/dados/
//   Apoio....: /srv/dados/
//   Senha....: /srv/kov/
//   KOVPW.SYS: igual
//   PRINTERS.DBF: não existe
//   CADDIV: conversão iniciada
//   CADDIV: convertido
//     registros: 236 antigos, 236 novos, 4 apagados
//     preenchimento: CONTRIB = "UPPER(CONTRIB)" (proposta: "CONTRIB")
//     valores: CONTRIB: 1 cortados
//     cópia de segurança: CADDIV.bak
//     índices apagados: CADDIV1.NTX, CADDIV2.NTX
//     índice que ficou: CADDIV3.NTX (sem permissão de escrita no diretório)
//   DIVATI: cancelado
//   ==== kov_adap: fim 2026-12-20 19:41:00 (cancelada pelo operador)
//
// A check (kov_adap --verificar) gives the same block in the conditional ("seria convertido",
// "índices que seriam apagados"), with the layout differences and the fields left blank of
// each table it would convert, and a line of totals before its end line.
//
// (The program writes "ä" where Portuguese has "ã", on the screen and here alike.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

enum class TableStatus {
  Missing,     // no file of that name: nothing done
  Equal,       // already in its layout (not rebuilt)
  Converting,  // a rebuild has started and not yet ended
  Converted,   // rebuilt into its layout
  Cancelled,   // the operator chose "Cancelar a operaçäo" at this table
  LeftAlone,   // not touched, for the reason given
  Failed,      // a rebuild could not be done; the table is as it was
};

// Why a table was left alone.
enum class LeftAloneWhy { None, MemoFields, Damaged, NoPermission, Symlink, CaseTwin };

// A fill expression the operator chose instead of the proposal.
struct FillChange {
  std::string field;
  std::string proposed;  // empty: no proposal
  std::string used;      // empty: the field left blank
};

// Values of one field of a rebuilt table that the new table could not hold exactly.
struct FieldLossReport {
  std::string field;
  std::int64_t cut = 0, overflow = 0, unreadable = 0;
  std::int64_t defaulted = 0;  // the fill's evaluation failed and the default was taken
  // Texts the fill read as a number that were not wholly one: with more than a number in
  // them, or blank; with the first few records of each.
  std::int64_t partial_texts = 0, blank_texts = 0;
  std::vector<std::int64_t> partial_records, blank_records;
};

struct IndexFileReport {
  std::string name;  // file name as on disk, such as "CADDIV1.NTX"
  bool deleted = false;
  std::string reason;  // why it is still there
};

struct TableReport {
  std::string name;  // "KOVPW.SYS", "PRINTERS.DBF", or a catalogue table's name, "CADDIV"
  TableStatus status = TableStatus::Missing;
  LeftAloneWhy why = LeftAloneWhy::None;
  std::string reason;  // for LeftAlone and Failed, and any note on a Converted table
  // Of a rebuilt table.
  std::int64_t old_records = 0, new_records = 0, deleted = 0;
  std::vector<FillChange> fills;
  std::vector<FieldLossReport> losses;
  std::string backup;                    // the backup's file name; empty: none taken
  std::vector<IndexFileReport> indexes;  // index files looked at, deleted or left
  // What a check tells besides, of a table it would convert (the run leaves them empty).
  bool guarded = false;                     // lies in the guarded header form
  std::vector<std::string> layout_changes;  // "outro tipo PROCESSO C 8 -> N 8"
  std::vector<std::string> blank_fields;    // fields left blank that the old layout has: "PROCESSO (C 8 -> N 8)"
};

enum class RunEnd {
  Running,    // not ended (a killed run's block has no end line)
  Finished,   // "OK! Operaçäo terminada"
  Cancelled,  // "Cancelar a operaçäo"
  Quit,       // the operator chose Quit after an error
};

struct RunReport {
  std::string started, ended;  // local time, "2026-12-20 19:40:01"
  std::string data_dir, index_dir, support_dir, password_dir;
  std::vector<TableReport> tables;  // in the run's order
  RunEnd end = RunEnd::Running;
  std::string journal;          // path of the journal
  bool journal_written = true;  // false when the journal could not be written
  // A check (kov_adap --verificar): nothing was written, and the words say what the run
  // would do. other_files: files besides tables and indexes the run would delete (in a
  // check) or deleted (what a killed rebuild of an earlier run had left).
  bool check = false;
  std::vector<std::string> other_files;
  // Backups a killed rebuild of an earlier run had made and this run gave their names.
  std::vector<std::string> recovered_backups;
};

// The time as the journal writes it, in local time: "2026-12-20 19:40:01".
std::string journal_time(std::int64_t unix_seconds);
std::string journal_time_now();

// The status word of a table (in a check, what would happen), and the reason for a table
// left alone (CP437).
std::string status_text(TableStatus status, bool check = false);
std::string left_alone_text(LeftAloneWhy why);
// One field's losses: "CONTRIB: 3 cortados, 1 grandes demais", "PROCESSO: 2 textos lidos só
// em parte (registros 1, 2)" (CP437).
std::string loss_text(const FieldLossReport& loss);

// The lines of a block (UTF-8, without line ends): the start, one table, the end.
std::vector<std::string> render_start(const RunReport& report);
std::vector<std::string> render_table(const TableReport& table, bool check = false);
std::vector<std::string> render_end(const RunReport& report);
// A check's last line: how many tables of each outcome, and the files that would go (UTF-8).
std::string totals_line(const RunReport& report);
// The lines of what a killed rebuild of an earlier run left and this run dealt with (in a
// check, the files that would be deleted); none when there was nothing (UTF-8).
std::vector<std::string> render_leftovers(const RunReport& report);
// The whole block, lines ended by "\n".
std::string render_block(const RunReport& report);
// The same report as one JSON document (UTF-8).
std::string render_json(const RunReport& report);

// The lines printed on the shell once the terminal is given back (UTF-8, without line ends).
std::vector<std::string> summary_lines(const RunReport& report);

}  // namespace driver
