// What one adaptation run did, table by table, as plain data, and its text: the block the
// run appends to the journal "KOV_ADAP.LOG" and the lines it prints on the shell at the end.
// The model holds the program's own texts (CP437) and the directories as names on disk; the
// renderers give UTF-8 in correct Portuguese ("não", where the screen shows the code page's
// stand-in for ã), with every control byte escaped. The text of a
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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/undo_record.h"
#include "platform/text/text_kinds.h"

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
enum class LeftAloneWhy { None, MemoFields, Damaged, NoPermission, Symlink, CaseTwin, OtherFamily, HardLinked };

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

// What stands in the way of deleting an index file.
enum class IndexObstacle { None, CaseTwin, Symlink, Directory, NotAFile, NoPermission, Unreadable };

struct IndexFileReport {
  std::string name;  // file name as on disk, such as "CADDIV1.NTX"
  bool deleted = false;
  std::string reason;                            // why it is still there
  platform::DiskName path;                       // in full
  IndexObstacle obstacle = IndexObstacle::None;  // known before the run: it is not tried
};

// A field's type letter, width and decimals.
struct FieldShape {
  char type = 'C';
  int width = 0, decimals = 0;
  bool operator==(const FieldShape&) const = default;
};

// One difference between a stored layout and its target.
struct LayoutChange {
  enum class Kind { Added, Removed, OtherType, OtherSize, OtherOrder };
  Kind kind = Kind::Added;
  std::string field;               // empty for OtherOrder
  FieldShape before, after;        // what applies: before for Removed, after for Added
  std::vector<std::string> order;  // OtherOrder: the fields out of place, in the new order
  bool operator==(const LayoutChange&) const = default;
};

// A field that would come out blank in every record although the old layout has a field of
// its name (mostly a field that changed its type and got no proposal).
struct BlankField {
  std::string field;
  FieldShape before, after;
  bool operator==(const BlankField&) const = default;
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
  std::string backup;                    // the backup's file name, chosen before the table is touched
  std::vector<IndexFileReport> indexes;  // index files looked at, deleted or left
  platform::DiskName path;               // the table in full, as on disk; empty when missing
  bool guarded = false;                  // lay in the guarded header form, which the run turns open
  std::vector<LayoutChange> layout_changes;
  std::vector<BlankField> blank_fields;  // at the rebuild: what the operator left blank
  // What an undo of the run needs of this table (the run's journal only).
  std::optional<UndoTable> undo;
};

// What stands in the way of the run in one of its four directories.
enum class DirectoryObstacle {
  None,
  CannotEnter,    // missing, not a directory, or no permission to enter: the run does not start
  NotWritable,    // takes no new entries: nothing there can be rebuilt or deleted
  HeldByAdapter,  // another adapter runs on it: the run does not start
  HeldByProgram,  // another program holds a record lock on it: the run does not start
};

struct DirectoryReport {
  std::string role;         // "dados", "indices", "apoio", "senha"
  platform::DiskName path;  // in full, ending with "/"
  DirectoryObstacle obstacle = DirectoryObstacle::None;
  std::string reason;     // the system's reason, when there is one (CP437)
  bool repeated = false;  // the same directory as an earlier role, under another spelling or not
};

// What a killed run left that this run deals with before the first table.
struct LeftoverReport {
  enum class Kind {
    Staging,     // a new table that was being written ("TABDIV.dbf.kovnew"): deleted
    HalfBackup,  // a backup in the making, its rebuild not swapped in: deleted
    Backup,      // a backup made by a rebuild that was swapped in: given the backup name
    Temporary,   // a hidden temporary of an unfinished replace (".temp9.dbf.Ab12Cd34"): deleted
    Scratch,     // the scratch table "temp9.dbf" of an earlier run: deleted
    SecondName,  // a backup name that is a second name of its table (an undo stopped after
                 // putting that backup back): the name deleted, the table stays
  };
  Kind kind = Kind::Staging;
  std::string name;         // as on disk
  platform::DiskName path;  // in full
  std::string named;        // Backup: the name it takes (chosen by the plan)
  bool done = false;        // the run dealt with it
  std::string reason;       // why it could not be dealt with
};

enum class RunEnd {
  Running,    // not ended (a killed run's block has no end line)
  Finished,   // "OK! Operaçäo terminada"
  Cancelled,  // "Cancelar a operaçäo"
  Quit,       // the operator chose Quit after an error
  Refused,    // an undo that found a table changed since and changed nothing
};

struct RunReport {
  std::string started, ended;  // local time, "2026-12-20 19:40:01"
  platform::DiskName data_dir, index_dir, support_dir, password_dir;
  std::vector<TableReport> tables;  // in the run's order
  RunEnd end = RunEnd::Running;
  platform::DiskName journal;   // path of the journal
  bool journal_written = true;  // false when the journal could not be written
  // A check (kov_adap --verificar): nothing was written, and the words say what the run
  // would do. other_files: files besides tables and indexes the run would delete (in a
  // check) or deleted (what a killed rebuild of an earlier run had left).
  bool check = false;
  std::vector<std::string> other_files;
  // Backups a killed rebuild of an earlier run had made and this run gave their names.
  std::vector<std::string> recovered_backups;
  // The plan's facts besides the tables: the directories and what a killed run left.
  std::vector<DirectoryReport> directories;
  std::vector<LeftoverReport> leftovers;
  bool no_catalogue_table = false;  // not one of the twelve tables in the data directory
  std::string program;              // "kov_adap 1.0"
  std::string user;                 // who ran it: "ana (uid 1000)"
  int exit_status = 0;              // of a check
  // The error the operator ended the run on (RunEnd::Quit), as its box told it (CP437).
  std::string quit_error;
  // What failed besides the tables, told before the end (CP437).
  std::vector<std::string> notes;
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
// A layout difference, "outro tipo PROCESSO C 8 -> N 8", and a blank field,
// "PROCESSO (C 8 -> N 8)" (CP437).
std::string shape_text(const FieldShape& f);
std::string change_text(const LayoutChange& c);
std::string blank_text(const BlankField& b);
std::string obstacle_text(DirectoryObstacle o);
// A table whose record for an undo could not be read whole (CP437, as the journal and the
// operator are told).
std::string undo_gap_text(const UndoTable& t);
// A path on a line of a box (screen text): its end kept after "..." when it is too long.
std::string box_path(const std::string& p);

// The lines of a block (UTF-8, without line ends): the start, one table, the end.
std::vector<std::string> render_start(const RunReport& report);
std::vector<std::string> render_table(const TableReport& table, bool check = false);
std::vector<std::string> render_end(const RunReport& report);
// How many tables of each outcome (by TableStatus), and the files deleted (or that would go):
// index files and what a killed run left.
struct Totals {
  std::int64_t tables[7] = {};
  std::int64_t files = 0;
  std::int64_t of(TableStatus s) const { return tables[static_cast<int>(s)]; }
};
Totals totals_of(const RunReport& report);
// A check's last line: how many tables of each outcome, and the files that would go (UTF-8).
std::string totals_line(const RunReport& report);
// The lines of what a killed rebuild of an earlier run left and this run dealt with (in a
// check, the files that would be deleted); none when there was nothing (UTF-8).
std::vector<std::string> render_leftovers(const RunReport& report);
// The whole block, lines ended by "\n".
std::string render_block(const RunReport& report);
// The same report as one JSON document (UTF-8): the plan and its outcome as data, numbers as
// numbers, paths in full. kReportFormat changes when a reader would have to change.
inline constexpr int kReportFormat = 1;
std::string render_json(const RunReport& report);
// The document of a check that could not start: its command line was wrong (UTF-8).
std::string render_json_error(const std::string& program, const std::string& message_utf8, int exit_status);

// The lines printed on the shell once the terminal is given back (UTF-8, without line ends).
std::vector<std::string> summary_lines(const RunReport& report);

}  // namespace driver
