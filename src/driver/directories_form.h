// The working-directories form: the operator confirms the data, index, support and password
// directories in four fields, each checked on leaving it, then goes on, corrects them or
// leaves the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text_kinds.h"

namespace driver {

struct Session;

// The stage of KOV_ADAP: true when the operator goes on ("Prosseguir"), false when the
// program ends ("Retornar ao DOS").
bool directories_stage(Session& session);

// The validation of each field: true when the field's text names a directory the program
// can enter (found without regard to case; a backslash counts as the separator), or has at
// most two characters. Refuses with "Diretório ilegal!" otherwise. The current directory is
// left as it was.
bool DRVEXISTE(std::string_view field_text);

// The directory a field's text (screen text, CP437) stands for: the name on disk the form
// offered, while the text is what the form showed for it (the screen cannot show every
// name: "—" is shown "■"), else the text as typed.
platform::DiskName directory_named(std::string_view field_text);
// The names the form offers from now on, in the order of its fields: each setting's name on
// disk, shown as screen text. The runtime's settings keep them, so that a settings file saved
// while the form is up holds the names on disk, not what the screen shows.
void offer_directories(const std::vector<platform::DiskName>& names);

// A directory setting as it is on disk once the operator goes on: its components in their
// case on disk, the separator at the end (TRATADIR); the empty text stays empty. The text
// and the result are names on disk (the system's bytes).
std::string directory_on_disk(std::string_view directory);

// The bottom row while a directory is typed: the full path the text stands for as the run
// will use it (found without regard to case, made absolute), or that path and why it cannot
// be used ("não existe", "não é um diretório", "sem permissão"); at most 80 columns, a long
// path losing its beginning.
std::string directory_line(std::string_view text);

// Width of the text a directory field edits; a longer setting keeps its length.
inline constexpr std::size_t kDirectoryWidth = 250;

}  // namespace driver
