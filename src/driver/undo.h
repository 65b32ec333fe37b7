// The undo of the last adaptation (`kov_adap --desfazer`), without a terminal: the journal's
// last finished block for these directories tells which tables it replaced, with their
// backups, and which it only opened out of the guarded form. Under the run's directory locks
// every one is checked first (the table is still the one the block left, by size and
// SHA-256; its backup is there and intact); if anything differs nothing is changed and each
// table says why, unless the technician accepts the loss for a table written since
// (--forcar TABELA). Then, table by table, the backup is put back by one rename (the table it
// replaces kept under the first free backup name, so the undo itself can be undone), the
// guarded form given back where the table had it, and the table's index files deleted: the
// register rebuilds them. The undo journals a block of its own, which the next undo reverses.
// With --verificar it only says what it would do, and writes nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/startup.h"

namespace driver {

struct UndoResult {
  int status = kCheckNothingToDo;  // the exit status
  std::vector<std::string> lines;  // the report (UTF-8, without line ends)
  std::string json;                // the same as one JSON document
  std::string error;               // a usage error (status kCheckUsageError), UTF-8
};

// The undo on the current runtime (a terminal is neither needed nor used).
UndoResult undo_register(const CommandLine& cmd, const Environment& env);

// The whole undo as the program runs it: its own runtime, the report on `out` (text or JSON),
// a usage error on `err`; the exit status.
int run_undo(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env = system_environment());

}  // namespace driver
