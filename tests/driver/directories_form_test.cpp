// The working-directories form on the headless terminal: the check of a directory, the form
// with its fields and choice, and what the settings hold after "Prosseguir".
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <unistd.h>

#include "driver/directories_form.h"
#include "driver/kov_adap.h"
#include "driver/startup.h"
#include "forms/readmodal.h"
#include "platform/console/keys.h"
#include "platform/runtime/memfile.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using platform::Value;

constexpr const char* kIllegal = cp437<"Diretório ilegal!">;

// The working directory of the test process, put back whatever a test does.
struct KeepCwd {
  fs::path saved = fs::current_path();
  ~KeepCwd() { fs::current_path(saved); }
};

// The bottom row as the form lays out a path and its reason: too long for the row's 80
// columns, the path loses its beginning to "...", never the reason. The scratch directory's
// own path is as long as the checkout's, so the expectations are laid out the same way.
std::string fitted(std::string line) {
  if (line.size() > 80) line = " ..." + line.substr(line.size() - 76);
  return line;
}

std::string upper(std::string s) {
  for (auto& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

class DirectoriesForm : public ::testing::Test {
 protected:
  DirectoriesForm() : dir("dirform") {
    fs::create_directories(dir.path / "prefeitura" / "dados");
    fs::create_directories(dir.path / "bin");
    std::ofstream(dir.path / "arquivo.txt") << "x";
  }
  void at_wait(std::function<void()> f) { h.at_wait(std::move(f)); }
  void keys(std::initializer_list<int> ks) {
    for (int k : ks) h.term->push(k);
  }
  void type(const std::string& text) { h.term->push_text(text); }
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r <= rt.screen.maxrow(); ++r) all += rt.screen.row_text(r) + "\n";
    return all;
  }
  bool shows(const std::string& text) const { return screen_text().find(text) != std::string::npos; }
  std::string text(int r, int c, int n) const {
    return rt.screen.row_text(r).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(n));
  }
  // Start-up as the program does it, from the scratch directory.
  void start() {
    fs::current_path(dir.path);
    driver::Environment env{[this] { return (dir.path / "bin" / "kov_adap").string(); }, [this] { return dir.path.string(); },
                            [] { return platform::Date{2461000}; }};
    driver::start_up(session, env);
  }

  KeepCwd cwd;
  testing_support::ScratchDir dir;
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
  driver::Session session;
};

TEST_F(DirectoriesForm, DrvExisteAcceptsDirectoriesItCanEnterAndShortTexts) {
  start();
  const std::string base = dir.path.string();
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {base + "/prefeitura/dados", true},
      {base + "/prefeitura/dados/", true},
      {base + "/prefeitura/dados\\", true},  // a backslash typed is the separator
      {"  " + base + "/prefeitura  ", true},
      {upper(base + "/prefeitura/dados"), true},  // found without regard to case
      {base + "/prefeitura/nada/", false},
      {base + "/arquivo.txt", false},  // a file is no directory
      {"", true},
      {"C:", true},
      {"C:\\", true},  // C: once its separator is gone
      {"xy", true},
      {"xyz", false},
  };
  for (const auto& c : cases) {
    bool message = false;
    if (!c.ok)
      at_wait([&] {
        message = shows(kIllegal) && shows(cp437<"ATENÇÄO!">);
        keys({key::kEnter});
      });
    fs::current_path(dir.path / "bin");
    EXPECT_EQ(driver::DRVEXISTE(c.text), c.ok) << c.text;
    EXPECT_EQ(message, !c.ok) << c.text;
    EXPECT_EQ(fs::current_path(), dir.path / "bin") << c.text;  // the current directory is kept
    EXPECT_FALSE(shows(kIllegal)) << c.text;                    // the message is gone
  }
}

TEST_F(DirectoriesForm, DrvExisteKeepsACurrentDirectoryWhoseNameTheScreenCannotShow) {
  start();
  // A name on disk in UTF-8, whose a with a tilde has no code in the screen's character set.
  const fs::path here = dir.path / fs::path("São Paulo");
  fs::create_directories(here);
  fs::current_path(here);
  EXPECT_TRUE(driver::DRVEXISTE(dir.path.string() + "/prefeitura/dados"));
  EXPECT_EQ(fs::current_path(), here);
}

// The form offers a directory whose name the screen cannot show whole: left as shown (in
// capitals or not) it is that directory; typed anew it is found without regard to case.
TEST_F(DirectoriesForm, AnOfferedNameTheScreenCannotShowIsTheNameOnDisk) {
  start();
  struct Case {
    std::string name;  // on disk
  };
  const Case cases[] = {{"São João del-Rei — Dívida Ativa"}, {"Conceição"}, {"S\xC3O"}, {"esc\x1B[2J\x07"}, {"linha\nnova"}};
  for (const Case& c : cases) {
    const fs::path p = dir.path / c.name;
    fs::create_directories(p);
    const platform::DiskName name(p.string());
    driver::offer_directories({name});
    const std::string shown = platform::screen_text_of(name).bytes();
    EXPECT_EQ(shown.find_first_of("\x1B\x07\n"), std::string::npos) << c.name;  // no control byte on the screen
    EXPECT_EQ(driver::directory_named(shown + "   "), name) << c.name;
    EXPECT_EQ(driver::directory_named(platform::cp437_upper(shown)), name) << c.name;
    EXPECT_TRUE(driver::DRVEXISTE(platform::cp437_upper(shown))) << c.name;
    EXPECT_EQ(driver::directory_on_disk(driver::directory_named(shown).bytes()), p.string() + "/") << c.name;
  }
  driver::offer_directories({});
  fs::create_directories(dir.path / "São Paulo");
  EXPECT_TRUE(driver::DRVEXISTE(platform::cp437_upper(dir.path.string()) + cp437<"/SÄO PAULO">));
}

TEST_F(DirectoriesForm, DrvExisteRefusesTwoDirectoriesThatDifferOnlyInCase) {
  start();
  fs::create_directories(dir.path / "Dados");
  fs::create_directories(dir.path / "dados");
  at_wait([&] { keys({key::kEnter}); });
  EXPECT_FALSE(driver::DRVEXISTE(dir.path.string() + "/DADOS"));
  EXPECT_TRUE(driver::DRVEXISTE(dir.path.string() + "/dados"));  // the exact name is no ambiguity
}

TEST_F(DirectoriesForm, DrvExisteRefusesADirectoryWithoutPermissionToEnter) {
  start();
  fs::path locked = dir.path / "fechado";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::none);
  testing_support::give_to_unprivileged(locked);
  bool message = false;
  at_wait([&] {
    message = shows(kIllegal);
    keys({key::kEnter});
  });
  // Bit 0: the directory was taken; bit 1: the refusal was shown.
  const int result = testing_support::as_unprivileged(
      [&] { return (driver::DRVEXISTE(locked.string()) ? 1 : 0) | (message ? 2 : 0); });
  EXPECT_EQ(result, 2);
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(DirectoriesForm, DirectoryOnDiskKeepsTheCaseOnDiskAndEndsWithTheSeparator) {
  start();
  const std::string base = dir.path.string();
  EXPECT_EQ(driver::directory_on_disk(upper(base + "/prefeitura/dados") + "   "), base + "/prefeitura/dados/");
  EXPECT_EQ(driver::directory_on_disk(upper(base + "/prefeitura\\dados\\")), base + "/prefeitura/dados/");
  EXPECT_EQ(driver::directory_on_disk("   "), "");
  EXPECT_EQ(driver::directory_on_disk("/"), "/");
}

// The bottom row tells the full path a text stands for, found as the run finds it, or why
// the run could not use it.
TEST_F(DirectoriesForm, TheBottomRowTellsThePathTheTextStandsForOrWhyItCannotBeUsed) {
  start();
  const std::string base = dir.path.string();
  const std::string long_name(100, 'x');
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {upper(base + "/prefeitura/dados"), base + "/prefeitura/dados/"},
      {upper(base) + "\\PREFEITURA\\DADOS\\   ", base + "/prefeitura/dados/"},
      {"  PREFEITURA", base + "/prefeitura/"},  // from the current directory
      {"", base + "/"},                         // the current directory
      {upper(base + "/prefeitura/nada"), base + cp437<"/prefeitura/NADA: näo existe">},
      {base + "/ARQUIVO.TXT", base + cp437<"/arquivo.txt: näo é um diretório">},
  };
  for (const Case& c : cases) EXPECT_EQ(driver::directory_line(c.text), fitted(" " + c.shown)) << c.text;
  // A long path keeps its end and the reason.
  const std::string cut = driver::directory_line(base + "/" + long_name);
  EXPECT_EQ(cut.size(), 80u) << cut;
  EXPECT_EQ(cut.substr(0, 4), " ...") << cut;
  EXPECT_EQ(cut.substr(cut.size() - 16), "xxxx: " + std::string(cp437<"näo existe">)) << cut;

  fs::path locked = dir.path / "fechado";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::none);
  testing_support::give_to_unprivileged(locked);
  const std::string expected = fitted(" " + locked.string() + cp437<": sem permissäo">);
  EXPECT_EQ(testing_support::as_unprivileged([&] { return driver::directory_line(locked.string()) == expected ? 1 : 0; }), 1);
  fs::permissions(locked, fs::perms::owner_all);
}

// While the form reads, the bottom row follows the input under the cursor as it is typed and
// as the operator moves; once the form is left, the row is the title screen's again.
TEST_F(DirectoriesForm, TheBottomRowFollowsTheInputUnderTheCursor) {
  start();
  const std::string base = dir.path.string();
  auto bottom = [&] { return rt.screen.row_text(rt.screen.maxrow()); };
  const std::string background = bottom();
  auto padded = [](std::string s) {
    s = fitted(std::move(s));
    s.resize(80, ' ');
    return s;
  };
  at_wait([&] {
    EXPECT_EQ(bottom(), padded(" " + base + "/"));
    keys({key::kCtrlY});
    type(upper(base + "/prefeitura/na"));
  });
  at_wait([&] {
    EXPECT_EQ(bottom(), padded(" " + base + cp437<"/prefeitura/NA: näo existe">));
    keys({key::kBackspace, key::kBackspace});
    type("DADOS");
  });
  at_wait([&] {
    EXPECT_EQ(bottom(), padded(" " + base + "/prefeitura/dados/"));
    keys({key::kEnter});  // accepted: the next field, the current directory
  });
  at_wait([&] {
    EXPECT_EQ(bottom(), padded(" " + base + "/"));
    keys({key::kEsc});
  });
  at_wait([&] {
    EXPECT_EQ(bottom(), background);  // the choice box
    type("r");
    keys({key::kEnter});
  });
  EXPECT_FALSE(driver::directories_stage(session));
  EXPECT_EQ(h.waits_left(), 0u);
}

TEST_F(DirectoriesForm, DrawsTheBoxTheTitleTheLabelsAndTheFields) {
  start();
  at_wait([&] {
    EXPECT_EQ(text(8, 16, 1), cp437<"┌">);
    EXPECT_EQ(text(15, 63, 1), cp437<"┘">);
    EXPECT_EQ(text(10, 16, 48), cp437<"├"> + std::string(46, cp437_char(U'─')) + cp437<"┤">);
    EXPECT_EQ(text(9, 29, 22), cp437<"DIRETóRIOS DE TRABALHO">);
    EXPECT_EQ(text(11, 18, 20), "Arquivos de dados..:");
    EXPECT_EQ(text(12, 18, 20), "Arquivos de indices:");
    EXPECT_EQ(text(13, 18, 20), "Arquivos de apoio..:");
    EXPECT_EQ(text(14, 18, 20), "Arquivo de senha...:");
    EXPECT_EQ(rt.screen.at(9, 29).attr, 0x1F);  // DRVCORTEL W+/B
    EXPECT_EQ(rt.screen.at(8, 16).attr, 0x1E);  // DRVTITTEL GR+/B
    EXPECT_EQ(rt.vars.number("COD_SOS"), 4);
    // The active field shows 23 columns of its directory, in upper case.
    std::string shown = upper(dir.path.string() + "/");
    EXPECT_EQ(text(11, 39, 23), shown.size() >= 23 ? shown.substr(0, 23) : shown + std::string(23 - shown.size(), ' '));
    EXPECT_EQ(text(11, 62, 1), " ");  // column 62 is the box's interior
    EXPECT_EQ(rt.screen.row(), 11);
    EXPECT_EQ(rt.screen.col(), 39);
    keys({key::kEsc});
  });
  at_wait([&] {
    EXPECT_TRUE(shows("Prosseguir"));
    EXPECT_TRUE(shows(cp437<"DIRETóRIOS">));
    EXPECT_EQ(rt.vars.number("COD_SOS"), 4);
    type("r");
    keys({key::kEnter});
  });
  EXPECT_FALSE(driver::directories_stage(session));
}

TEST_F(DirectoriesForm, ProsseguirGivesTheDirectoriesAsOnDiskAndThePasswordPaths) {
  start();
  const std::string typed = upper(dir.path.string() + "/prefeitura/dados");
  keys({key::kCtrlY});
  type(typed);
  keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  at_wait([&] { keys({key::kEnter}); });  // "Prosseguir"
  EXPECT_TRUE(driver::directories_stage(session));
  const std::string here = dir.path.string() + "/";
  EXPECT_EQ(rt.vars.text("DRVDBF"), dir.path.string() + "/prefeitura/dados/");
  EXPECT_EQ(rt.vars.text("DRVNTX"), here);
  EXPECT_EQ(rt.vars.text("DRVERR"), here);
  EXPECT_EQ(rt.vars.text("DRVEXE"), here + "bin/");
  EXPECT_EQ(rt.vars.text("NTXPW"), here + "bin/KOVPW");
  EXPECT_EQ(rt.vars.text("DBFPW"), here + "bin/KOVPW.SYS");
}

// A directory renamed after it was accepted (or remembered) is refused at "Prosseguir":
// the form comes back instead of a run over a directory that is not there.
TEST_F(DirectoriesForm, ProsseguirChecksTheDirectoriesAgain) {
  start();
  const fs::path gone = dir.path / "prefeitura" / "dados";
  keys({key::kCtrlY});
  type(gone.string());
  keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  at_wait([&] {
    fs::rename(gone, dir.path / "prefeitura" / "outro");
    keys({key::kEnter});  // "Prosseguir"
  });
  at_wait([&] {
    EXPECT_TRUE(shows(kIllegal));
    keys({key::kEnter});  // closes the message: the form again
  });
  at_wait([&] { keys({key::kEsc}); });  // leaves the fields
  at_wait([&] {
    type("r");
    keys({key::kEnter});  // "Retornar ao DOS"
  });
  EXPECT_FALSE(driver::directories_stage(session));
  EXPECT_EQ(h.waits_left(), 0u);
}

TEST_F(DirectoriesForm, AMissingDirectoryIsRefusedAndTheFieldKeepsTheText) {
  start();
  const std::string typed = upper(dir.path.string() + "/nada");
  keys({key::kCtrlY});
  type(typed);
  keys({key::kEnter});
  at_wait([&] {
    EXPECT_TRUE(shows(kIllegal));
    keys({key::kEnter});  // closes the message
  });
  at_wait([&] {
    EXPECT_FALSE(shows(kIllegal));
    ASSERT_TRUE(forms::GETACTIVE());
    EXPECT_EQ(forms::GETACTIVE()->Name(), "DRVDBF");
    EXPECT_EQ(forms::GETACTIVE()->Buffer().substr(0, typed.size()), typed);
    keys({key::kEsc});
  });
  at_wait([&] {
    type("r");
    keys({key::kEnter});
  });
  EXPECT_FALSE(driver::directories_stage(session));
}

// The cursor is seen only in the field that waits for typing: not under the waiting message,
// the choice box or the box-move hint, and back in the field afterwards.
TEST_F(DirectoriesForm, CursorIsSeenOnlyWhileAFieldWaitsForTyping) {
  start();
  const std::string typed = upper(dir.path.string() + "/nada");
  auto in_the_first_field = [&] {
    EXPECT_TRUE(rt.screen.cursor_visible());
    EXPECT_EQ(rt.screen.row(), 11);
    EXPECT_GE(rt.screen.col(), 39);
    EXPECT_LE(rt.screen.col(), 39 + 23);
  };
  at_wait([&] {
    in_the_first_field();
    keys({key::kCtrlY});
    type(typed);
    keys({key::kEnter});
  });
  at_wait([&] {
    ASSERT_TRUE(shows(kIllegal));
    EXPECT_FALSE(rt.screen.cursor_visible());
    keys({key::kEnter});
  });
  at_wait([&] {
    in_the_first_field();
    keys({key::kEsc});
  });
  at_wait([&] {
    ASSERT_TRUE(shows("Retornar ao DOS"));
    EXPECT_FALSE(rt.screen.cursor_visible());
    keys({platform::key::kAltF8});
  });
  at_wait([&] {
    ASSERT_TRUE(shows("Utilize as setas para posicionar a janela."));
    EXPECT_FALSE(rt.screen.cursor_visible());
    keys({key::kEnter});
  });
  at_wait([&] {
    EXPECT_FALSE(rt.screen.cursor_visible());
    type("r");
    keys({key::kEnter});
  });
  EXPECT_FALSE(driver::directories_stage(session));
}

TEST_F(DirectoriesForm, CorrigirAndEscShowTheFieldsAgainWithTheValuesEntered) {
  start();
  const std::string typed = upper(dir.path.string() + "/prefeitura");
  const std::string shown = typed.substr(0, 23);
  keys({key::kEnter, key::kCtrlY});  // the data directory stays; the index directory is typed
  type(typed);
  keys({key::kEnter, key::kEsc});                     // accepted; Esc in the third field ends the fields unchecked
  at_wait([&] { keys({key::kDown, key::kEnter}); });  // "Corrigir"
  at_wait([&] {
    EXPECT_EQ(text(12, 39, 23), shown);
    keys({key::kEsc});
  });
  at_wait([&] { keys({key::kEsc}); });  // Esc in the choice: the fields again
  at_wait([&] {
    EXPECT_EQ(text(12, 39, 23), shown);
    keys({key::kEsc});
  });
  at_wait([&] { keys({key::kUp, key::kEnter}); });  // wraps to "Retornar ao DOS"
  EXPECT_FALSE(driver::directories_stage(session));
  EXPECT_EQ(rt.vars.text("DRVNTX").substr(0, typed.size()), typed);
}

// A box moved while the form is up saves the settings: the directories go into the settings
// file as the names on disk they stand for (an offered name the screen shows with "■", a name
// typed with a letter the code page has), so that the next start offers them again; a
// "Corrigir" in between keeps them too.
TEST_F(DirectoriesForm, ABoxMovedWhileTheFormIsUpSavesTheDirectoriesAsOnDisk) {
  const fs::path offered = dir.path / "São João — Dívida Ativa";
  const fs::path typed = dir.path / "Conceição";
  fs::create_directories(offered);
  fs::create_directories(typed);
  start();
  rt.vars.set("DRVDBF", Value(offered.string() + "/"));
  const std::string typed_text = upper(dir.path.string()) + cp437<"/CONCEIÇÄO">;
  keys({key::kEnter, key::kCtrlY});
  type(typed_text);
  keys({key::kEnter, key::kEsc});
  at_wait([&] { keys({key::kDown, key::kEnter}); });  // "Corrigir"
  at_wait([&] { keys({key::kEsc}); });
  at_wait([&] { keys({key::kAltF8}); });  // the choice box moves
  at_wait([&] { keys({key::kLeft, key::kEnter}); });
  at_wait([&] { keys({key::kEnter}); });  // "Prosseguir"
  EXPECT_TRUE(driver::directories_stage(session));
  EXPECT_EQ(h.waits_left(), 0u);
  EXPECT_EQ(rt.vars.text("DRVDBF"), offered.string() + "/");
  EXPECT_EQ(rt.vars.text("DRVNTX"), typed.string() + "/");

  const fs::path conf = dir.path / "bin" / "KOV_temp.sys";
  auto saved = [&] {
    std::map<std::string, std::string> s;
    for (auto& [name, v] : platform::decode_settings(testing_support::bytes_of(conf)))
      s[name] = std::string(platform::trim_blanks(v.text_or()));
    return s;
  };
  auto while_up = saved();
  ASSERT_TRUE(while_up.count("DRVDBF")) << "no settings saved";
  EXPECT_EQ(driver::directory_on_disk(while_up["DRVDBF"]), offered.string() + "/");
  EXPECT_EQ(driver::directory_on_disk(while_up["DRVNTX"]), typed.string() + "/");
  EXPECT_EQ(while_up["DRVERR"], dir.path.string() + "/");
  // Once the form is gone the settings are saved as they stand.
  platform::MSAVE(rt.vars.get("ARQCONF"), Value("drv*"), Value(true));
  auto after = saved();
  EXPECT_EQ(after["DRVDBF"], offered.string() + "/");
  EXPECT_EQ(after["DRVNTX"], typed.string() + "/");
}

TEST_F(DirectoriesForm, ALongDirectoryIsNeverCut) {
  fs::path deep = dir.path / "um-diretorio-com-nome-longo" / "e-mais-um-nivel-abaixo";
  fs::create_directories(deep);
  start();
  rt.vars.set("DRVDBF", Value(deep.string() + "/"));
  keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  at_wait([&] { keys({key::kEnter}); });
  EXPECT_TRUE(driver::directories_stage(session));
  EXPECT_EQ(rt.vars.text("DRVDBF"), deep.string() + "/");
}

TEST_F(DirectoriesForm, RetornarAoDosGivesTheEntryScreenBackWithTheCursorOnRow23Column1) {
  fs::current_path(dir.path);
  for (int r = 0; r < 25; ++r) rt.screen.put(r, 0, std::string(80, 'e'), 0x07);
  const std::string entry = rt.screen.save();
  keys({key::kEsc});
  at_wait([&] {
    type("r");
    keys({key::kEnter});
  });
  driver::KOV_ADAP(driver::Environment{[this] { return (dir.path / "bin" / "kov_adap").string(); },
                                       [this] { return dir.path.string(); }, [] { return platform::Date{2461000}; }});
  EXPECT_EQ(rt.screen.save(), entry);
  EXPECT_EQ(rt.screen.row(), 23);
  EXPECT_EQ(rt.screen.col(), 1);
}

}  // namespace
