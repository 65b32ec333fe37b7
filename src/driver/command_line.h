// The program's command line. Without arguments the program is the full-screen adapter;
// the options that need no terminal (the usage, the version, the check that writes nothing)
// are told apart here, before any terminal is opened.
#pragma once

#include <string>
#include <vector>

namespace driver {

// Exit statuses of the check (also said in the usage text); the undo's are the same: 0 done
// or nothing to undo (a dry undo: nothing to undo), 1 a dry undo would undo, 2 refused, 3 usage.
inline constexpr int kCheckNothingToDo = 0;  // every table already in its layout
inline constexpr int kCheckWouldChange = 1;  // something would be converted or deleted
inline constexpr int kCheckWouldStop = 2;    // something would be left alone or fail
inline constexpr int kCheckUsageError = 3;   // the check's command line is wrong
inline constexpr int kCheckNoTables = 4;     // not one table of the catalogue in the data directory
// An option the program does not know (outside the check).
inline constexpr int kUnknownOption = 2;

struct CommandLine {
  enum class Mode { Interactive, Help, Version, Check, Undo, UsageError };
  Mode mode = Mode::Interactive;
  std::vector<std::string> directories;  // the check's DADOS, INDICES, APOIO, SENHA as given
  std::vector<std::string> fields;       // the check's --campos values, in order
  bool json = false;
  // The undo (--desfazer): with --verificar it only tells what it would do; the tables whose
  // loss the technician accepts (--forcar), as given.
  bool dry = false;
  std::vector<std::string> forced;
  std::string error;  // for UsageError: one line naming what is wrong
  int error_status = kUnknownOption;
};

// argv[0] is the program's name and is not looked at.
CommandLine parse_command_line(int argc, const char* const* argv);

// The usage text (UTF-8), the version line, and the hint that follows a usage error.
std::string usage_text();
std::string version_text();
// The program and its version, "kov_adap 1.0", as the journal and the JSON name it.
std::string program_version();
std::string usage_hint();

}  // namespace driver
