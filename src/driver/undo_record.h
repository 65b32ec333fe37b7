// What an undo needs of a run, kept in the journal in lines of their own beside the words the
// operator reads: one line when a run (or an undo) starts doing, one per table it replaced or
// only opened out of the guarded form, and one at its end. These lines are written here and
// read back here only, in a form that does not change with the journal's other wording:
//
//   desfazer: execucao tipo=adaptacao inicio=2026-12-20_19:40:01 dados=/srv/dados/ ...
//     desfazer: tabela nome=CADDIV dir=dados arquivo=CADDIV.dbf substituida=sim copia=CADDIV.bak
//       registros=236 tamanho=60420 sha256=... copia-tamanho=58100 copia-sha256=... antes=aberta depois=aberta
//   desfazer: fim
//
// (a table's line is one line). Every value is ASCII: any other byte, a blank and "%" are
// written as "%" and two hexadecimal digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_digests.h"

namespace driver {

enum class HeaderForm { Open, Guarded };
// The directory a table lies in.
enum class TableHome { Data, Support, Password };

// A file's size and SHA-256; unknown when it could not be read.
struct TableDigest {
  std::int64_t size = -1;
  std::string sha256;
  bool known() const { return size >= 0 && sha256.size() == 64; }
  bool operator==(const TableDigest& o) const { return known() && size == o.size && sha256 == o.sha256; }
};

struct UndoTable {
  std::string name;  // as the journal names it: "CADDIV", "KOVPW.SYS", "PRINTERS.DBF"
  TableHome home = TableHome::Data;
  std::string file;       // the table's file name on disk (CP437)
  bool replaced = false;  // the block put another file under the table's name
  std::string backup;     // the earlier file's name now (a backup beside the table); empty: none
  TableDigest left;       // the table as the block left it
  TableDigest backup_digest;
  std::int64_t records = -1;  // records of the table as left, by its header
  HeaderForm before = HeaderForm::Open, after = HeaderForm::Open;
  // Not in the journal's undo line: why the table or its backup could not be read for it
  // (CP437), so that an undo will refuse this table. Empty when every read went well.
  std::string unreadable;
};

struct UndoRun {
  bool undo = false;    // an undo's block; otherwise an adaptation's
  std::string started;  // "2026-12-20 19:40:01"
  std::string dirs[4];  // data, index, support, password: names on disk, the system's bytes
};

std::string undo_run_line(const UndoRun& run);
std::string undo_table_line(const UndoTable& table);
std::string undo_end_line();

struct UndoBlock {
  UndoRun run;
  std::vector<UndoTable> tables;  // one per table: a later line of a table replaces an earlier one
  bool ended = false;
};
// Every block of the journal's text that has undo lines, in order.
std::vector<UndoBlock> read_undo_blocks(std::string_view journal);

// The size and SHA-256 of a file as on disk; `head` stands in for its first bytes.
TableDigest digest_of(const std::filesystem::path& p, std::string_view head = {});
// The record count in a table's header; -1 when it cannot be read.
std::int64_t header_records(const std::filesystem::path& p);

// The line of a table the run only opened out of the guarded form (the table as it is now).
UndoTable opened_table(const std::string& name, TableHome home, const std::filesystem::path& table);
// The line of a table the run rebuilt: its backup, both as they are now.
// Digests taken while the rebuild ran are used where the names still hold those files.
UndoTable replaced_table(const std::string& name, TableHome home, const std::filesystem::path& table, const std::string& backup,
                         HeaderForm before, const platform::TakenDigest& table_taken = {},
                         const platform::TakenDigest& backup_taken = {});

}  // namespace driver
