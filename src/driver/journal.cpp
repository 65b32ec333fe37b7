/*
 * Appends a run's progress to the journal file and keeps the run's report in step with it. Events
 * such as table and leftovers update the caller's RunReport, render their lines and pass them to
 * write, which hands them to JournalFile::append; a failure there goes to failed, which marks the
 * report and tells the operator. A run calls start first, since later lines use its start time,
 * and end last, which closes the file. If an exception unwinds past a journal not yet ended, the
 * destructor writes the end as a Quit.
 */
#include "driver/journal.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/errors/errors.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/files/whole_io.h"
#include "platform/text/cp437.h"

namespace driver {

JournalFile::JournalFile(const std::string& dir) {
  path_ = platform::DiskName(dir + kJournalName);
  platform::FoundFile found = platform::find_file(path_.bytes());
  // With two names that differ in case there is no telling which is the journal, so neither is
  // opened and path_ keeps the name as it was asked for.
  if (found.ambiguous) {
    failure_ = cp437<"dois arquivos com o mesmo nome, em maiúsculas e minúsculas diferentes">;
    return;
  }
  path_ = platform::DiskName::of(found.path);
  // Never through a link, never blocking on something that is not a plain file.
  platform::FileStep s = platform::open_for_append(found.path, 0644, fd_);
  if (!s) failure_ = s.err ? platform::os_reason(s.err) : platform::refusal_reason(s.refused);
}

bool JournalFile::append(const std::vector<std::string>& lines) {
  if (!fd_.valid()) return false;
  std::string text;
  // The whole batch goes out in one write and one flush: {"a", "b"} becomes "a\nb\n".
  for (const auto& l : lines) text += l + "\n";
  int err = platform::write_all(fd_.get(), text.data(), text.size());
  // A file system that cannot flush (EINVAL): the lines are written all the same.
  if (err == 0 && (err = fd_.sync_data()) == EINVAL) err = 0;
  if (err == 0) return true;
  failure_ = platform::os_reason(err);
  return false;
}

bool JournalFile::close() {
  // Nothing open counts as success: a file that did not open has its reason in failure_ already,
  // and append has returned false for it.
  if (!fd_.valid()) return true;
  if (int err = fd_.close()) {
    failure_ = platform::os_reason(err);
    return false;
  }
  return true;
}

RunJournal::RunJournal(RunReport& report, const std::string& data_dir, std::function<void(const std::string&)> tell)
    : report_(report), file_(data_dir), tell_(std::move(tell)) {
  // A journal that could not be opened is not told here. The first write fails and brings the
  // message.
  report_.journal = file_.path();
}

RunJournal::~RunJournal() {
  if (ended_) return;
  try {
    // Without an exception in flight, a journal that was not ended gets no end lines. The
    // catch-all is needed because an exception leaving a destructor during unwinding would end the
    // program through std::terminate.
    if (std::uncaught_exceptions() > 0) end(RunEnd::Quit);
  } catch (...) {
  }
}

void RunJournal::write(const std::vector<std::string>& lines) {
  if (!file_.append(lines)) failed();
}

void RunJournal::failed() {
  // Set at each failure, even when the operator has been told or end(RunEnd::Quit) has cleared
  // tell_.
  report_.journal_written = false;
  if (told_ || !tell_) return;
  told_ = true;
  // The reason on a line of its own: a long path must not push it out of the box.
  tell_(cp437<"Näo foi possível gravar o diário da adaptaçäo|"> + platform::screen_text_of(file_.path()).bytes() + "|" +
        file_.failure() + cp437<"|A adaptaçäo continua sem ele.">);
}

void RunJournal::start(bool undoable) {
  report_.started = journal_time_now();
  write(render_start(report_));
  // The parameter hides the method of the same name, hence this->.
  if (undoable) this->undoable(false);
}

void RunJournal::undoable(bool undo) {
  // A block gets one undo line: a second call returns here, whatever its argument.
  if (undoable_) return;
  undoable_ = true;
  UndoRun run;
  run.undo = undo;
  run.started = report_.started;
  run.dirs[0] = report_.data_dir.bytes();
  run.dirs[1] = report_.index_dir.bytes();
  run.dirs[2] = report_.support_dir.bytes();
  run.dirs[3] = report_.password_dir.bytes();
  write({undo_run_line(run)});
}

void RunJournal::undo_record(const UndoTable& table) {
  std::vector<std::string> lines;
  if (!table.unreadable.empty()) lines.push_back(platform::OutText::of_screen("  " + undo_gap_text(table)).str());
  lines.push_back(undo_table_line(table));
  write(lines);
}

void RunJournal::note(const std::vector<std::string>& lines) { write(lines); }

void RunJournal::leftovers(const std::vector<LeftoverReport>& leftovers) {
  if (leftovers.empty()) return;
  // `told` holds this call's leftovers alone, so the journal shows them once, while report_
  // gathers those of all calls. A step that was not done stays out of the deleted and recovered
  // lists but is still among the leftovers.
  RunReport told;
  for (const LeftoverReport& l : leftovers) {
    if (!l.done) continue;
    if (l.kind == LeftoverReport::Kind::Backup) told.recovered_backups.push_back(l.named);
    else told.other_files.push_back(l.name);
  }
  told.leftovers = leftovers;
  report_.other_files.insert(report_.other_files.end(), told.other_files.begin(), told.other_files.end());
  report_.recovered_backups.insert(report_.recovered_backups.end(), told.recovered_backups.begin(), told.recovered_backups.end());
  report_.leftovers.insert(report_.leftovers.end(), leftovers.begin(), leftovers.end());
  write(render_leftovers(told));
}

void RunJournal::table(const TableReport& t) {
  // Just the last entry is looked at: converting("A") followed by table() for "A" leaves one
  // entry, while an "A" further back stays and a new entry is added.
  if (!report_.tables.empty() && report_.tables.back().name == t.name && report_.tables.back().status == TableStatus::Converting)
    report_.tables.back() = t;
  else report_.tables.push_back(t);
  write(render_table(t));
}

void RunJournal::converting(const std::string& name) {
  TableReport t;
  t.name = name;
  t.status = TableStatus::Converting;
  if (report_.tables.empty() || report_.tables.back().name != name || report_.tables.back().status != TableStatus::Converting)
    report_.tables.push_back(t);
  write(render_table(t));
}

void RunJournal::interrupted(const TableReport& planned, const std::string& error) {
  TableReport t = planned;
  t.status = TableStatus::Failed;
  t.why = LeftAloneWhy::None;
  t.reason = cp437<"interrompido pelo operador (Quit) após o erro: "> + error;
  // The plan's backup, index files and fills did not come about, so the report must not name them.
  t.backup.clear();
  t.indexes.clear();
  t.fills.clear();
  table(t);
}

void RunJournal::quitting_on(const platform::RuntimeError& e) { report_.quit_error = e.message(); }

void RunJournal::end(RunEnd how) {
  // Set before anything that could throw, so that the destructor does not write a second end.
  ended_ = true;
  report_.end = how;
  report_.ended = journal_time_now();
  // The operator's Quit comes with the program's end: no box to tell it in then.
  if (how == RunEnd::Quit) tell_ = nullptr;
  std::vector<std::string> lines = render_end(report_);
  if (undoable_) lines.insert(lines.begin(), undo_end_line());
  write(lines);
  if (!file_.close()) failed();
}

}  // namespace driver
