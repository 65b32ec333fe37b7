#include "driver/startup.h"

#include <filesystem>

#include "driver/kov_adap.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/dos/dos_services.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/memfile.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "screen/look.h"
#include "screen/primitives.h"

namespace driver {

namespace setting = platform::setting;

using platform::rt;
using platform::Value;

namespace {

// The fixed settings and the colour scheme, in the order they are created (the settings file keeps
// that order for the "drv" ones).
struct Setting {
  std::string_view name;
  Value value;
};

std::vector<Setting> fixed_settings() {
  std::vector<Setting> s = {
      {setting::NSS, 12},           {setting::DRVCARA, cp437<"▓">}, {setting::MOLD, std::string(screen::kStartFrame)},
      {setting::DRVMENUCEN, false}, {setting::DRVFONTE, 1},         {setting::NEMP, "Orbelux"},
      {setting::NSIS, "Tarvoni"},   {setting::ARQGERAL, "KOV"},
  };
  for (const auto& c : screen::kStartColours) s.push_back({c.name, std::string(c.value)});
  return s;
}

int peek_byte(int segment, int offset) {
  Value v = platform::PEEK(Value(segment), Value(offset));
  return v.is_number() ? static_cast<int>(v.whole_or()) : 0;
}

// The text of a directory path up to and including its last separator.
std::string directory_of(const std::string& path) {
  auto p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// The settings the file of earlier runs may give: those of the "drv" family only. The file
// is written by the register's other programs too, and names such as ARQCONF or NSS would
// change where the program writes and how far the run walks the catalogue.
bool is_drv_setting(const std::string& name) { return platform::settings_pattern_match(name, "drv*"); }

}  // namespace

std::string program_path_from_environment_block() {
  // DOS function 62h: the segment of the program segment prefix in BX.
  platform::VAL_AX("6200");
  platform::CALLINT("21");
  int psp = static_cast<int>(platform::VAL_BX().whole_or());
  int env = peek_byte(psp, 0x2C) + 256 * peek_byte(psp, 0x2D);
  // The variable strings end with two zero bytes; the segment holds 64 KiB at most.
  int x = 0;
  while (x < 0xFFFE && !(peek_byte(env, x) == 0 && peek_byte(env, x + 1) == 0)) ++x;
  x += 2;
  if (peek_byte(env, x) != 1) return {};
  std::string path;
  for (int i = x + 2; i < 0xFFFF; ++i) {
    int b = peek_byte(env, i);
    if (b == 0) break;
    path += static_cast<char>(b);
  }
  return path;
}

Environment system_environment() {
  return Environment{
      program_path_from_environment_block,
      [] { return platform::QUALDIR(); },
      platform::today,
  };
}

std::string TRATADIR(std::string_view directory) {
  auto first = directory.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  auto last = directory.find_last_not_of(' ');
  std::string d(directory.substr(first, last - first + 1));
  // A backslash counts as a separator too: the register's settings and operators write them.
  if (d.back() != '/' && d.back() != '\\') d += '/';
  return d;
}

void install_ins_handler() {
  rt().keyboard.setkey(platform::key::kIns, [](const std::string&, int, const std::string&) {
    bool insert = forms::READINSERT();
    rt().screen.set_cursor(insert ? platform::kCursorNormal : platform::kCursorFull);
    forms::READINSERT(!insert);
  });
}

void draw_title_screen(platform::Date today) {
  auto& r = rt();
  auto& s = r.screen;
  s.set_colour(r.vars.text(setting::DRVCORPAD));
  screen::CAIXA(std::string(9, r.vars.text(setting::DRVCARA).empty() ? ' ' : r.vars.text(setting::DRVCARA)[0]), 0, 0, s.maxrow(),
                79);
  s.set_colour(r.vars.text(setting::DRVTITBOX));
  screen::CAIXA(r.vars.text(setting::MOLD), 1, 3, 5, 77);
  s.set_colour(r.vars.text(setting::DRVCORBOX));
  auto say = [&](int row, int col, const std::string& text) {
    s.set_pos(row, col);
    s.out(text);
  };
  say(2, 5, r.vars.text(setting::NEMP));
  say(2, 66, platform::date_to_text(today, r.switches.date_format()));
  say(2, 57, screen::NSEM(Value(today)));
  say(3, 5, r.vars.text(setting::NSIS));
  say(4, 5, "ADAPTADOR DE ARQUIVOS DBF");
}

void start_up(Session& session, const Environment& env) {
  auto& r = rt();
  auto& s = r.screen;
  // The entry screen kept, then a clear screen.
  session.entry_screen = s.save();
  s.clear();
  // Bright backgrounds instead of blinking.
  screen::NAOPISCA();
  // Run-wide settings, in this order.
  r.switches.set(platform::kSetCancel, false);
  r.switches.set(platform::kSetScoreboard, false);
  r.switches.set_century(true);
  r.switches.set(platform::kSetDateFormat, std::string("dd/mm/yyyy"));
  r.switches.set(platform::kSetWrap, true);
  install_ins_handler();
  // The program's own path. On Linux names are case-sensitive: the path keeps its case.
  r.vars.set(setting::EXE, env.program_path());
  // Fixed settings and the colour scheme.
  for (auto& f : fixed_settings()) r.vars.set(f.name, f.value);
  // The program's directory.
  r.vars.set(setting::DRVEXE, directory_of(r.vars.text(setting::EXE)));
  // The current directory for the data, index and support directories.
  std::string here = TRATADIR(env.current_dir());
  r.vars.set(setting::DRVERR, here);
  r.vars.set(setting::DRVNTX, here);
  r.vars.set(setting::DRVDBF, here);
  // The settings file beside the program.
  r.vars.set(setting::ARQCONF, r.vars.text(setting::DRVEXE) + r.vars.text(setting::ARQGERAL) + "_temp.sys");
  // The "drv" settings of earlier runs.
  std::string conf = r.vars.text(setting::ARQCONF);
  // A link the operator made to a settings file not there yet is no settings yet.
  platform::FoundFile found = platform::find_file(conf);
  std::error_code ec;
  if (found.exists && (found.ambiguous || std::filesystem::exists(found.path, ec) || ec))
    platform::MRESTORE(Value(conf), Value(true), is_drv_setting);
  // Sound, pointer and automatic help off whatever the file held.
  r.vars.set(setting::DRVSOM, false);
  r.vars.set(setting::DRVMOUSE, false);
  r.vars.set(setting::DRVAUTOHEL, false);
  // The title screen, drawn and kept for the whole run.
  draw_title_screen(env.today());
  session.title_screen = s.save();
}

}  // namespace driver
