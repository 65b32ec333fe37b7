// The journal of the adaptation runs, "KOV_ADAP.LOG" in the data directory: every run that
// goes past the directories form appends one block (run_report.h), line by line as the run
// goes, each piece made durable before the run goes on, so that a killed run leaves what it
// had done. A journal that cannot be written never stops the run; the operator is told once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/run_report.h"
#include "platform/errors/errors.h"
#include "platform/files/safe_entries.h"
#include "platform/text/text_kinds.h"

namespace driver {

inline constexpr const char* kJournalName = "KOV_ADAP.LOG";

// The journal file, opened for appending. Only a regular file that is an entry of the
// directory is written, never one reached through a symbolic link.
class JournalFile {
 public:
  // dir: the data directory as the program holds it (the system's bytes, empty: the current one).
  explicit JournalFile(const std::string& dir);
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const platform::DiskName& path() const { return path_; }
  // Appends the lines, each ended by "\n", and makes them durable. False, with the
  // reason kept, when they could not be written.
  bool append(const std::vector<std::string>& lines);
  // Closes the file: false, with the reason kept, when the system reports a late failure.
  bool close();
  // Why the journal could not be written (CP437), empty while nothing failed.
  const std::string& failure() const { return failure_; }

 private:
  platform::Fd fd_;
  platform::DiskName path_;
  std::string failure_;
};

// The run's report and its journal together: each event goes into the report and is
// written at once. `tell` shows a message to the operator (used once, at the first failure
// to write).
class RunJournal {
 public:
  RunJournal(RunReport& report, const std::string& data_dir, std::function<void(const std::string&)> tell);
  // A run that ends by an exception (the operator's Quit) writes its end too.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // The start lines: time and directories (already in the report). A run's block is one an
  // undo can reverse: its undo line comes with them.
  void start(bool undoable = true);
  // The undo line of a block an undo can reverse, written when it starts doing (undo: the
  // block of an undo, itself reversible); the block's end gets its undo line too.
  void undoable(bool undo);
  // What an undo needs of a table the block changed, before its report (or without one).
  void undo_record(const UndoTable& table);
  // Lines of the block that are no table's report (UTF-8, without line ends).
  void note(const std::vector<std::string>& lines);
  // What a killed run left, each with the outcome of the run's step on it: the files
  // deleted, the backups named, what could not be dealt with and why.
  void leftovers(const std::vector<LeftoverReport>& leftovers);
  // A table done: its report replaces one of the same name left Converting.
  void table(const TableReport& t);
  // A rebuild of the table starts (a killed run's journal shows it).
  void converting(const std::string& name);
  // The operator chose Quit after an error at this table: its plan's facts, the error, and
  // that the table stays as it was (a rebuild that stops leaves it so).
  void interrupted(const TableReport& planned, const std::string& error);
  void end(RunEnd how);
  // The error the operator chose Quit on: the end of the run that follows names it.
  void quitting_on(const platform::RuntimeError& e);
  // A failure besides the tables, written with the end of the run.
  void end_note(const std::string& text) { report_.notes.push_back(text); }

  RunReport& report() { return report_; }

 private:
  void write(const std::vector<std::string>& lines);
  // The journal could not be written: the operator is told, once.
  void failed();

  RunReport& report_;
  JournalFile file_;
  std::function<void(const std::string&)> tell_;
  bool told_ = false;
  bool ended_ = false;
  bool undoable_ = false;
};

}  // namespace driver
