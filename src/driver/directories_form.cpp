#include "driver/directories_form.h"

#include <algorithm>
#include <filesystem>

#include "driver/kov_adap.h"
#include "driver/startup.h"
#include "forms/readmodal.h"
#include "platform/dos/dos_services.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/dialogs.h"
#include "screen/primitives.h"

namespace driver {

namespace setting = platform::setting;

using platform::rt;
using platform::Value;

namespace {

struct DirectoryField {
  int row;
  const char* label;
  std::string_view setting;
};

constexpr DirectoryField kFields[] = {
    {11, "Arquivos de dados..:", setting::DRVDBF},
    {12, "Arquivos de indices:", setting::DRVNTX},
    {13, "Arquivos de apoio..:", setting::DRVERR},
    {14, "Arquivo de senha...:", setting::DRVEXE},
};

constexpr int kFieldCol = 39;
// 23 columns shown (39 to 61); the text scrolls under them.
constexpr const char* kFieldPicture = "@!S23";

bool is_separator(char c) { return c == '/' || c == '\\'; }

void draw_form() {
  auto& r = rt();
  auto& s = r.screen;
  const std::string mold = r.vars.text(setting::MOLD);
  s.set_colour(r.vars.text(setting::DRVTITTEL));
  screen::CAIXA(mold, 8, 16, 15, 63);
  if (mold.size() >= 11) s.put(10, 16, mold.substr(8, 1) + std::string(46, mold[9]) + mold.substr(10, 1), s.standard());
  s.set_colour(r.vars.text(setting::DRVCORTEL));
  s.put(9, 29, cp437<"DIRETóRIOS DE TRABALHO">, s.standard());
  for (const auto& f : kFields) s.put(f.row, 18, f.label, s.standard());
  r.vars.set(setting::COD_SOS, Value(4));
}

// Each directory shown as screen text, filled with blanks to the width its field edits,
// never cut. The settings hold names on disk; while the form is up they hold what it shows,
// and keep the names it offered, which a "Corrigir" offers again.
void fill_directories() {
  auto& vars = rt().vars;
  std::vector<platform::DiskName> names;
  for (const auto& f : kFields)
    names.push_back(platform::DiskName(std::string(platform::trim_right_blanks(vars.saved_value(f.setting).text_or()))));
  offer_directories(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string d = platform::screen_text_of(names[i]).bytes();
    if (d.size() < kDirectoryWidth) d.resize(kDirectoryWidth, ' ');
    vars.set(kFields[i].setting, Value(d));
  }
}

void read_directories() {
  auto& s = rt().screen;
  // The bottom row is the title screen's background; it tells what the input under the
  // cursor stands for while the form reads, and comes back after.
  const std::string bottom = s.save(s.maxrow(), 0, s.maxrow(), s.maxcol());
  auto show_directory = [](const forms::Get& field) {
    auto& screen = rt().screen;
    std::string line = directory_line(field.Buffer());
    line.resize(static_cast<std::size_t>(screen.maxcol() + 1), ' ');
    screen.put(screen.maxrow(), 0, line, screen.standard());
  };
  forms::GetList fields;
  for (const auto& f : kFields) {
    auto g = std::make_shared<forms::Get>(f.row, kFieldCol, std::string(f.setting), kFieldPicture);
    g->PostBlock = [](forms::Get& field) { return Value(DRVEXISTE(field.VarGet().text_or())); };
    g->WaitBlock = show_directory;
    g->Display();  // every field shows its value from the start, not only once it is reached
    fields.push_back(std::move(g));
  }
  // The form is a stage of KOV_ADAP: key handlers see it as the calling routine.
  forms::READMODAL(fields, platform::SourceLocation{"KOV_ADAP", __LINE__});
  s.restore(s.maxrow(), 0, s.maxrow(), s.maxcol(), bottom);
}

void normalise_directories() {
  auto& vars = rt().vars;
  std::vector<std::string> on_disk;
  for (const auto& f : kFields) on_disk.push_back(directory_on_disk(directory_named(vars.text(f.setting)).bytes()));
  vars.release_shown_names();
  for (std::size_t i = 0; i < on_disk.size(); ++i) vars.set(kFields[i].setting, Value(on_disk[i]));
  std::string ntxpw = vars.text(setting::DRVEXE) + vars.text(setting::ARQGERAL) + "PW";
  vars.set(setting::NTXPW, Value(ntxpw));
  vars.set(setting::DBFPW, Value(ntxpw + ".SYS"));
}

}  // namespace

void offer_directories(const std::vector<platform::DiskName>& names) {
  auto& vars = rt().vars;
  vars.release_shown_names();
  for (std::size_t i = 0; i < names.size() && i < std::size(kFields); ++i) vars.offer_shown_name(kFields[i].setting, names[i]);
}

platform::DiskName directory_named(std::string_view field_text) { return rt().vars.name_shown_as(field_text); }

bool DRVEXISTE(std::string_view field_text) {
  platform::TraceScope trace("DRVEXISTE");
  // The directory is remembered as the system names it: a name with characters the screen
  // cannot show would not lead back to it.
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  // Without its trailing separator; the empty text stays empty.
  std::string d = directory_named(field_text).bytes();
  if (!d.empty() && !is_separator(d.back())) d += '/';
  if (!d.empty()) d.pop_back();
  if (!platform::CHDIR(d) && d.size() > 2) {
    screen::ALERTA(Value(2));
    screen::tell(cp437<"Diretório ilegal!">, screen::Message().titled(cp437<"ATENÇÄO!">));
    return false;
  }
  if (!here.empty()) std::filesystem::current_path(here, ec);
  return true;
}

std::string directory_line(std::string_view text) {
  std::string d(platform::trim_blanks(text));
  std::replace(d.begin(), d.end(), '\\', '/');
  const platform::DirectoryLook look = platform::look_at_directory(d);
  std::string path = platform::from_native(look.path);
  std::string why;
  switch (look.use) {
    case platform::DirectoryUse::Usable:
      if (path.empty() || path.back() != '/') path += '/';
      break;
    case platform::DirectoryUse::Missing: why = cp437<"näo existe">; break;
    case platform::DirectoryUse::NotDirectory: why = cp437<"näo é um diretório">; break;
    case platform::DirectoryUse::NoPermission: why = cp437<"sem permissäo">; break;
    case platform::DirectoryUse::Ambiguous: why = cp437<"dois nomes iguais em maiúsculas e minúsculas diferentes">; break;
  }
  if (!why.empty()) why = ": " + why;
  constexpr std::size_t kRoom = 79;  // after the leading blank
  if (path.size() + why.size() > kRoom) {
    std::size_t keep = kRoom - std::min(kRoom, why.size() + 3);
    path = "..." + path.substr(path.size() - std::min(path.size(), keep));
  }
  return " " + path + why;
}

std::string directory_on_disk(std::string_view directory) {
  std::string d(platform::trim_blanks(directory));
  if (d.empty()) return {};
  std::replace(d.begin(), d.end(), '\\', '/');
  platform::FoundFile found = platform::find_file(d);
  if (found.exists && !found.ambiguous) {
    std::string on_disk = platform::from_native(found.path);
    if (!on_disk.empty()) d = on_disk;
  }
  return TRATADIR(d);
}

bool directories_stage(Session&) {
  platform::TraceScope trace("KOV_ADAP");
  // However the form ends, the settings hold names on disk again afterwards.
  struct Shown {
    ~Shown() { rt().vars.release_shown_names(); }
  } shown;
  draw_form();
  for (;;) {
    fill_directories();
    read_directories();
    screen::ALERTA(Value(1));
    int c = screen::choose("Prosseguir|Corrigir|Retornar ao DOS", screen::Choice().titled(cp437<"DIRETóRIOS">).at(12, 55));
    if (c == 3) return false;  // KOV_ADAP gives the entry screen back; no table was touched
    // The directories once more: one may have gone or been renamed since it was typed or
    // remembered.
    if (c == 1 &&
        std::all_of(std::begin(kFields), std::end(kFields), [](const auto& f) { return DRVEXISTE(rt().vars.text(f.setting)); }))
      break;
  }
  normalise_directories();
  return true;
}

}  // namespace driver
