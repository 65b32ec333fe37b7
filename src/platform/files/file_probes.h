// What the file layer can tell about a register before anything is touched, without
// changing a byte, a lock or a permission: whether a directory can be entered and take new
// entries, who holds a lock on a directory or a file (either kind of lock a program can take),
// whether the running user could rewrite a file once the header guard has given its owner
// write permission back, the names a directory holds and which of them are temporaries left
// by an atomic replace that never finished. The plan of a run is made of these answers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Who holds a lock on a file or a directory.
enum class LockHolder {
  None,
  Flock,  // a whole-file lock (flock): another adapter's directory lock, or a table's
  Fcntl,  // a record lock (fcntl, POSIX or open-file-description): on a file held for writing,
          // on a directory of any kind
};

struct DirectoryProbe {
  int enter_err = 0;           // why the directory cannot be entered (0: it can)
  bool takes_entries = false;  // the running user may make, rename and delete entries (mode bits)
  int takes_err = 0;           // why not (EACCES, ...)
  LockHolder held = LockHolder::None;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The directory as it is now; `probe_lock` false leaves its whole-file lock unasked (a run
// that holds it itself); record locks, which no adapter takes on a directory, are asked.
DirectoryProbe probe_directory(const std::filesystem::path& dir, bool probe_lock = true);

// Another program holds the file: a whole-file lock of any kind, or a record lock for writing.
// None also when the file cannot be opened for the question: *err is then the errno (0 for
// a name that holds no regular file, which is nobody's to hold).
LockHolder file_held_elsewhere(const std::filesystem::path& p, int* err = nullptr);

// The running user could rewrite the file in place after the guard's unlock: its owner gets
// write permission back then; anyone else needs it already. Judged by the owner and the
// permission bits, so that a register copied read-only is judged as the register itself.
// Otherwise *why is the errno (EACCES), or the lstat failure.
bool writable_after_unlock(const std::filesystem::path& p, int* why = nullptr);

// The running user could delete or rename the entry: its directory takes new entries, and
// in a directory with the sticky bit (such as a shared one) the user owns the entry or the
// directory. Otherwise *why is the errno (EACCES, EPERM).
bool entry_removable(const std::filesystem::path& p, int* why = nullptr);

// The names of the directory's entries ("." and ".." left out), in no particular order;
// *err the errno when it cannot be read.
std::vector<std::string> entry_names(const std::filesystem::path& dir, int* err = nullptr);

// The name an atomic replace was writing when `entry` is one of its temporaries
// ("." + name + "." + eight letters or digits); empty otherwise.
std::string temporary_of(std::string_view entry);

// The path in full from the current directory, its "." and ".." taken out by their names.
std::filesystem::path full_path(const std::filesystem::path& p);

// Who runs the program, for the journal: the login name and the user number, "ana (uid 1000)".
std::string running_user();

}  // namespace platform
