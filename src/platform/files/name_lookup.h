// File names as the register's original file system found them: without regard to case.
// Every file service of the program goes through find_file(): the exact name when it exists,
// else the one name in its directory that differs only in case. A runtime text that holds a
// path holds it as the system gave it (text_kinds.h: a name on disk), so no conversion of
// characters happens here; only a backslash counts as the directory separator (the
// register's settings and operators write them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/text_kinds.h"

namespace platform {

// A runtime text holding a path to a file-system path (separators only, no lookup).
std::filesystem::path to_native(std::string_view path_text);
// A file-system path back to a runtime text: its bytes as they are.
std::string from_native(const std::filesystem::path& p);

struct FoundFile {
  std::filesystem::path path;  // the name on disk when found, else the name as given
  bool exists = false;
  bool ambiguous = false;      // two names differ only in case: neither is taken
  std::string ambiguous_name;  // the component that was ambiguous, as the screen shows it
};

// Resolves every component: an exact name first, else the single case-insensitive match.
// A component that matches nothing ends the lookup; the rest is kept as given.
FoundFile find_file(std::string_view path_text);
inline FoundFile find_file(const DiskName& name) { return find_file(std::string_view(name.bytes())); }

// What a directory text stands for as the program would enter it: the path find_file()
// gives, made absolute from the current directory (the empty text is the current
// directory), and whether it can be entered and read.
enum class DirectoryUse { Usable, Missing, NotDirectory, NoPermission, Ambiguous };
struct DirectoryLook {
  std::filesystem::path path;
  DirectoryUse use = DirectoryUse::Missing;
};
DirectoryLook look_at_directory(std::string_view cp437_path);

// Case-insensitive equality of two names (ASCII letters, and the accented letters of CP437
// folded through Unicode where they have a simple case pair). A name typed on the screen
// (text_kinds.h: DiskName::typed) finds the name on disk this way: "SÄO" is "São".
bool same_name_ignoring_case(std::string_view a_utf8, std::string_view b_utf8);

}  // namespace platform
