// The plain-file services of the runtime. Names go through the case-insensitive lookup.
// As the register's programs expect of them, they answer with results rather than runtime
// errors: -1 or false on failure, and FERROR() tells why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// FILE(path): true when a file of that name exists (a directory or device of that name counts: a
// table's name taken by one must be reported when it is opened, not passed over). The last
// component may hold the wildcards * and ?.
bool file_exists(std::string_view path);
// 0 when deleted, -1 otherwise.
int FERASE(std::string_view path);
// 0 when renamed, -1 otherwise. An existing file is never replaced by the rename.
int FRENAME(std::string_view old_path, std::string_view new_path);

// Opens for reading (mode 0), writing (1) or both (2); the handle, or -1. Directories and
// devices are refused.
int FOPEN(std::string_view path, int mode = 0);
// Reads up to n bytes into the start of buffer (grown to n when shorter); the count read.
int FREAD(int handle, std::string& buffer, int n);
// Writes the first n bytes of text (all of it when n < 0); the count written.
int FWRITE(int handle, std::string_view text, int n = -1);
// Moves to offset from the start (0), the current place (1) or the end (2); the new place,
// or -1.
std::int64_t FSEEK(int handle, std::int64_t offset, int origin = 0);
bool FCLOSE(int handle);
int FERROR();
// The current directory without its leading separator.
std::string CURDIR();

// The DOS-style code of an errno, as FERROR() gives it.
int dos_error(int err);

}  // namespace platform
