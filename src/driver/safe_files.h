// The file steps of a table rebuild that can destroy data, each checked, over the file layer:
// a table is written under a staging name beside it, made durable, and only then swapped in
// by one rename, so the table's own name holds the complete old table or the complete new
// one at every instant. Second names (backups) are hard links, or copies where the file
// system has none. Every step answers with an error value naming the file and the system's
// reason; nothing here throws. The steps can be stopped or made to fail by a test's probe.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/files/safe_entries.h"

namespace driver {

// Outcome of one file step; reason is empty on success.
using platform::FileStep;

// Suffixes of what a rebuild leaves while it runs; a later run removes them.
inline constexpr std::string_view kStagingSuffix = ".kovnew";        // the new table being written
inline constexpr std::string_view kBackupStagingSuffix = ".kovbak";  // a backup being made

std::filesystem::path staging_path(const std::filesystem::path& table);
std::filesystem::path backup_staging_path(const std::filesystem::path& backup);

// Owner, group and permission bits of a file: a rebuilt table and its backup get them, so
// that neither is readable by more people than the old table was, and the register's other
// users keep the access they had.
struct FileAccess {
  struct stat st {};
  bool known = false;
};
FileAccess read_access(const std::filesystem::path& p);
// Gives an open file the access of the old one (owner where the process may set it). When
// the group cannot be kept, the group bits are dropped rather than widened to a group that
// had no access.
FileStep apply_access(int fd, const std::filesystem::path& p, const FileAccess& a);

// A table service's failure told as a file step is: what failed, on which file (its name: a
// path would push the reason out of the operator's box), and the system's reason.
std::string step_reason(const platform::RuntimeError& e);

// While it lives, files are created readable and writable by the owner only.
using platform::PrivateCreation;

FileStep sync_file(const std::filesystem::path& p);
FileStep sync_directory(const std::filesystem::path& dir);
// rename(2) with its result checked; the directory is made durable afterwards.
FileStep rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a file when it exists; a missing file is success.
FileStep remove_file(const std::filesystem::path& p);
// A second name for the file: a hard link; where the file system has none, a durable copy
// with the same access. `to` must not exist.
FileStep link_or_copy(const std::filesystem::path& from, const std::filesystem::path& to);
// The backup in two steps around the swap, so that a backup is only named for a rebuild that
// finished: the old table first gets the backup's staging name (a link, or a durable copy),
// which after the swap takes the first free name of TABLE.bak, TABLE.b01 ... TABLE.b99
// (`taken`). A backup never replaces a file: every earlier backup stays.
FileStep prepare_backup(const std::filesystem::path& table, const std::filesystem::path& backup);
// `preferred`: the name to take first (chosen beforehand); a name taken meanwhile sends it on
// to the first free one.
FileStep finish_backup(const std::filesystem::path& backup, std::filesystem::path* taken = nullptr,
                       const std::filesystem::path& preferred = {});

// Points where a test can stop the rebuild (kill the process) or make a step fail. The
// probe gets the step's name and answers 0 to go on or an errno that the step then fails
// with. The program never sets it; a probe lasts as long as the runtime it was set in.
using StepProbe = std::function<int(std::string_view step)>;
void set_step_probe(StepProbe probe);
// 0 unless a probe asks the step to fail.
int probe_step(std::string_view step);

}  // namespace driver
