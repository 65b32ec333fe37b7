// The verification and adaptation run on the headless terminal, over tables built in a
// scratch directory: what it converts, rebuilds, deletes and leaves alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "driver/check.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/help.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/plan.h"
#include "driver/run.h"
#include "driver/safe_files.h"
#include "driver/startup.h"
#include "driver/wiring.h"
#include "platform/console/keys.h"
#include "platform/dbf/locks.h"
#include "platform/files/file_probes.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/progress_row.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using platform::Value;
using platform::dbf::Structure;

using testing_support::bytes_of;

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p, std::ios::binary);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

Structure upper_names(Structure s) {
  for (auto& f : s)
    for (char& c : f.name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

const Structure& layout(const char* file) { return *catalogue::layout_for_file(file); }

struct KeepCwd {
  fs::path saved = fs::current_path();
  ~KeepCwd() { fs::current_path(saved); }
};

class Run : public ::testing::Test {
 protected:
  Run() : dir("run") {
    fs::current_path(dir.path);
    driver::start_up(session, env());
    session.report = &session_report;
    driver::wire_program(rt);
    use_directory();
    h.term->on_wait([this](platform::HeadlessTerminal&) {
      screens.push_back(screen_text());
      if (!waits.empty()) {
        auto f = std::move(waits.front());
        waits.pop_front();
        f();
      }
    });
  }
  driver::Environment env() const {
    return driver::Environment{[this] { return (dir.path / "kov_adap").string(); }, [this] { return dir.path.string(); },
                               [] { return platform::Date{2461000}; }};
  }
  // The four directories are the scratch directory.
  void use_directory() {
    std::string d = dir.str();
    for (const char* v : {"DRVDBF", "DRVNTX", "DRVERR", "DRVEXE"}) rt.vars.set(v, Value(d));
    rt.vars.set("NTXPW", Value(d + "KOVPW"));
    rt.vars.set("DBFPW", Value(d + "KOVPW.SYS"));
  }
  std::string screen_text() const {
    std::string all;
    for (int r = 0; r <= rt.screen.maxrow(); ++r) all += rt.screen.row_text(r) + "\n";
    return all;
  }
  bool seen(const std::string& text) const {
    for (const auto& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  // Each key is given when the program waits for one, so every screen it waits on is seen.
  void keys(std::initializer_list<int> ks) {
    for (int k : ks) waits.push_back([this, k] { h.term->push(k); });
  }
  void type(const std::string& t) {
    for (unsigned char c : t) waits.push_back([this, c] { h.term->push(c); });
  }
  // Runs the stage; false when it ended through the cancel, or went back to the form.
  bool run() {
    try {
      return driver::run_stage(session);
    } catch (const driver::RegularEnd&) {
      return false;
    }
  }
  fs::path at(const std::string& name) const { return dir.path / name; }
  void index(const std::string& name) { std::ofstream(at(name + ".NTX")) << "index"; }

  KeepCwd cwd;
  testing_support::ScratchDir dir;
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
  driver::Session session;
  driver::RunReport session_report;
  std::deque<std::function<void()>> waits;
  std::vector<std::string> screens;
};

// A password table of the earlier layout (one field fewer), with one user.
void write_old_password_table(const fs::path& p) {
  Structure s = driver::ESTRU_PW();
  s.pop_back();
  sample::TableWriter w(p, s);
  w.text(0, "SEGRED");
  w.add();
}

void write_tabdiv_other_order(const fs::path& p) {
  Structure s = layout("TABDIV");
  std::swap(s[1], s[2]);
  sample::TableWriter w(p, s);
  for (int i = 1; i <= 3; ++i) {
    w.number(0, i);
    w.text(1, "V");
    w.text(2, "LANCAMENTO " + std::to_string(i));
    w.number(3, i);
    w.number(4, 100 + i);
    w.add(i == 2);
  }
}

// Not one table of the register in the data directory (a wrong directory, most likely): the
// end says so instead of "OK!", and the journal too.
TEST_F(Run, WithoutTablesOnlyShowsItsMessagesAndTouchesNothing) {
  index("DEBANT1");
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen("Verificando arquivos..."));
  EXPECT_TRUE(seen(cp437<"Nenhuma tabela do cadastro no diretório de dados">));
  EXPECT_FALSE(seen(cp437<"OK! Operaçäo terminada">));
  EXPECT_TRUE(session_report.no_catalogue_table);
  std::vector<std::string> journal = lines_of(at(driver::kJournalName));
  EXPECT_NE(std::find(journal.begin(), journal.end(), "Nenhuma tabela do cadastro no diretório de dados " + dir.str()),
            journal.end());
  EXPECT_FALSE(fs::exists(at("temp9.dbf")));
  EXPECT_TRUE(fs::exists(at("DEBANT1.NTX")));  // its table does not exist
}

TEST_F(Run, EqualTableIsNotAskedAboutButLosesItsIndexes) {
  {
    sample::TableWriter w(at("DATRIB.dbf"), layout("DATRIB"));
    w.number(0, 1);
    w.text(1, "IPTU");
    w.add();
  }
  for (const char* n : {"DATRIB1", "DATRIB2", "DATRIB3"}) index(n);
  std::string before = bytes_of(at("DATRIB.dbf"));
  EXPECT_TRUE(run());
  EXPECT_EQ(bytes_of(at("DATRIB.dbf")), before);
  for (const char* n : {"DATRIB1", "DATRIB2", "DATRIB3"}) EXPECT_FALSE(fs::exists(at(std::string(n) + ".NTX"))) << n;
  EXPECT_FALSE(fs::exists(at("temp9.dbf")));
  EXPECT_FALSE(seen("ARQUIVO \"DATRIB\""));
}

TEST_F(Run, FieldsInAnotherOrderAreConvertedAndTheOldFileKept) {
  write_tabdiv_other_order(at("TABDIV.dbf"));
  index("TABDIV1");
  std::string before = bytes_of(at("TABDIV.dbf"));
  keys({key::kEsc, key::kEnter});  // leave the list, "Prosseguir conversäo"
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen("ARQUIVO \"TABDIV\""));
  EXPECT_TRUE(seen(cp437<"CODIGO     │ CODIGO                        ">));
  auto t = platform::dbf::open_table(at("TABDIV.dbf"), platform::dbf::OpenMode::ReadOnly);
  EXPECT_EQ(t->structure(), upper_names(layout("TABDIV")));
  ASSERT_EQ(t->reccount(), 3);
  t->go_to(2);
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->raw(1), "LANCAMENTO 2     ");
  EXPECT_FALSE(seen(cp437<"ficaräo em branco">));  // every field is filled: no question before the rebuild
  EXPECT_EQ(bytes_of(at("TABDIV.bak")), before);
  EXPECT_FALSE(fs::exists(at("temp9.dbf")));
  EXPECT_FALSE(fs::exists(at("TABDIV1.NTX")));
}

TEST_F(Run, PasswordTableIsRebuiltOnlyWhenItsNamesOrCountDiffer) {
  struct Case {
    const char* what;
    std::function<Structure()> layout;
    bool rebuilt;
  };
  const Case cases[] = {
      {"the expected names, other widths",
       [] {
         Structure s = driver::ESTRU_PW();
         s[1].width = 30;
         return s;
       },
       false},
      {"a stored name that is a leading part of the expected one",
       [] {
         Structure s = driver::ESTRU_PW();
         s[3].name = "excontr";
         return s;
       },
       false},
      {"one other name",
       [] {
         Structure s = driver::ESTRU_PW();
         s[4].name = "exoutro";
         return s;
       },
       true},
      {"14 fields", [] { return Structure(driver::ESTRU_PW().begin(), driver::ESTRU_PW().end() - 1); }, true},
      {"14 fields, one of them a number",
       [] {
         Structure s(driver::ESTRU_PW().begin(), driver::ESTRU_PW().end() - 1);
         s[2] = {"nace", 'N', 1, 0};
         return s;
       },
       true},
      {"16 fields",
       [] {
         Structure s = driver::ESTRU_PW();
         s.push_back({"extra", 'C', 5, 0});
         return s;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"KOVPW.SYS", "KOVPW.bak", "KOVPW.ntx"}) fs::remove(at(f));
    {
      sample::TableWriter w(at("KOVPW.SYS"), c.layout());
      w.text(0, "SEGRED");
      w.text(1, "MARIA");
      w.add();
    }
    fs::permissions(at("KOVPW.SYS"), fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(at("KOVPW.ntx")) << "index";
    std::string before = bytes_of(at("KOVPW.SYS"));
    EXPECT_TRUE(run());
    EXPECT_EQ(fs::exists(at("KOVPW.bak")), c.rebuilt);
    EXPECT_EQ(fs::exists(at("KOVPW.ntx")), !c.rebuilt);
    if (!c.rebuilt) continue;
    EXPECT_EQ(bytes_of(at("KOVPW.bak")), before);
    auto t = platform::dbf::open_table(at("KOVPW.SYS"), platform::dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t->structure(), upper_names(driver::ESTRU_PW()));
    ASSERT_EQ(t->reccount(), 1);
    EXPECT_EQ(t->raw(0), "SEGRED");
    for (const char* f : {"KOVPW.SYS", "KOVPW.bak"})
      EXPECT_EQ(fs::status(at(f)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << f;
  }
}

TEST_F(Run, PrintersTableIsRebuiltOnlyWhenItsFieldCountDiffers) {
  for (int extra : {0, -1, 1}) {
    SCOPED_TRACE(extra);
    for (const char* f : {"PRINTERS.DBF", "PRINTERS.bak"}) fs::remove(at(f));
    Structure s = driver::ESTRU_PRN();
    if (extra == 0) s[5].name = "outro";  // names do not matter
    if (extra < 0) s.pop_back();
    if (extra > 0) s.push_back({"mais", 'C', 3, 0});
    {
      sample::TableWriter w(at("PRINTERS.DBF"), s);
      w.text(0, "EPSON");
      w.add();
    }
    EXPECT_TRUE(run());
    EXPECT_EQ(fs::exists(at("PRINTERS.bak")), extra != 0);
    auto t = platform::dbf::open_table(at("PRINTERS.DBF"), platform::dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t->structure().size(), extra == 0 ? 18u : 18u);
    EXPECT_EQ(t->raw(0), "EPSON          ");
  }
}

TEST_F(Run, CancelAtTableFiveLeavesItAndItsIndexesAndTheScratchTable) {
  write_tabdiv_other_order(at("TABDIV.dbf"));
  {
    Structure s = layout("CADDIV");
    s.pop_back();
    sample::TableWriter w(at("CADDIV.dbf"), s);
    w.number(0, 1);
    w.add();
  }
  for (const char* n : {"TABDIV1", "CADDIV1", "CADDIV2"}) index(n);
  std::string caddiv = bytes_of(at("CADDIV.dbf"));
  // TABDIV: convert. CADDIV: leave the list, then "Cancelar a operaçäo".
  keys({key::kEsc, key::kEnter, key::kEsc, key::kDown, key::kDown, key::kEnter});
  EXPECT_FALSE(run());
  EXPECT_TRUE(fs::exists(at("TABDIV.bak")));
  EXPECT_FALSE(fs::exists(at("TABDIV1.NTX")));
  EXPECT_EQ(bytes_of(at("CADDIV.dbf")), caddiv);
  EXPECT_TRUE(fs::exists(at("CADDIV1.NTX")));
  EXPECT_TRUE(fs::exists(at("CADDIV2.NTX")));
  EXPECT_FALSE(fs::exists(at("CADDIV.bak")));
  EXPECT_TRUE(fs::exists(at("temp9.dbf")));
  EXPECT_FALSE(seen(cp437<"OK! Operaçäo terminada">));
}

TEST_F(Run, MemoTableIsLeftAsItIsWithItsIndexes) {
  {
    Structure s = layout("CADDIV");
    s.push_back({"obs", 'M', 10, 0});
    sample::TableWriter w(at("CADDIV.dbf"), s);
    w.number(0, 1);
    w.add();
  }
  std::ofstream(at("CADDIV.dbt")) << std::string(512, '\0');
  index("CADDIV1");
  std::string before = bytes_of(at("CADDIV.dbf"));
  keys({key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen("campos memo"));
  EXPECT_FALSE(seen("ARQUIVO \"CADDIV\""));
  EXPECT_EQ(bytes_of(at("CADDIV.dbf")), before);
  EXPECT_TRUE(fs::exists(at("CADDIV1.NTX")));
  EXPECT_FALSE(fs::exists(at("CADDIV.bak")));
}

// The backup takes its name after the swap; when that fails the operator is told, and the
// next run gives it its name.
TEST_F(Run, ABackupLeftUnnamedAfterTheSwapIsToldAndNamedByTheNextRun) {
  write_tabdiv_other_order(at("TABDIV.dbf"));
  std::string before = bytes_of(at("TABDIV.dbf"));
  platform::set_file_fault_probe(testing_support::fault_at(platform::FileOp::Rename, "TABDIV.bak.kovbak", 1, EIO));
  keys({key::kEsc, key::kEnter, key::kEnter});  // leave the list, "Prosseguir conversäo", the message
  EXPECT_TRUE(run());
  platform::set_file_fault_probe(nullptr);
  EXPECT_TRUE(seen("Arquivo \"TABDIV\" convertido, mas:"));
  EXPECT_FALSE(fs::exists(at("TABDIV.bak")));
  EXPECT_TRUE(run());
  EXPECT_EQ(bytes_of(at("TABDIV.bak")), before);
  EXPECT_FALSE(fs::exists(driver::backup_staging_path(at("TABDIV.bak"))));
}

TEST_F(Run, LeftoversOfAKilledRebuildAreRemovedAndTheConversionOfferedAgain) {
  write_tabdiv_other_order(at("TABDIV.dbf"));
  std::ofstream(driver::staging_path(at("TABDIV.dbf"))) << "half a table";
  std::ofstream(driver::backup_staging_path(at("TABDIV.bak"))) << "half a backup";
  keys({key::kEsc, key::kDown, key::kDown, key::kEnter});  // cancel when it is offered
  EXPECT_FALSE(run());
  EXPECT_TRUE(seen("ARQUIVO \"TABDIV\""));
  EXPECT_FALSE(fs::exists(driver::staging_path(at("TABDIV.dbf"))));
  EXPECT_FALSE(fs::exists(driver::backup_staging_path(at("TABDIV.bak"))));
}

}  // namespace

namespace {

// CADDIV of an older version: the last field missing, the name field `contrib_width` wide;
// the first `records` of two records (CODCON 10, then 20 deleted).
void write_old_caddiv(const fs::path& p, int contrib_width = 45, int records = 2) {
  Structure s = layout("CADDIV");
  s.pop_back();
  s[4].width = contrib_width;
  sample::TableWriter w(p, s);
  const char* names[] = {"JOSE DA SILVA", "MARIA APARECIDA DOS SANTOS FERREIRA DE OLIVEIRA NETO"};
  for (int i = 0; i < records; ++i) {
    w.number(0, 1);
    w.number(1, 10 * (i + 1));
    w.number(2, 1);
    w.text(4, names[i]);
    w.add(i == 1);
  }
}

std::unique_ptr<platform::dbf::Table> opened(const fs::path& p) {
  return platform::dbf::open_table(p, platform::dbf::OpenMode::ReadOnly);
}

TEST(ConversionTexts, ProposalsOptionsAndOldLayoutLines) {
  const Structure target = {{"CODCON", 'N', 6, 0}, {"CONTRIB", 'C', 45, 0}, {"AREA", 'N', 8, 2}, {"NOVO", 'C', 3, 0}};
  const Structure stored = {{"AREA", 'C', 8, 0}, {"CONTRIB", 'C', 40, 0}, {"CODCON", 'N', 5, 0}};
  EXPECT_EQ(driver::propose_fills(target, stored), (std::vector<std::string>{"CODCON", "CONTRIB", "", ""}));
  EXPECT_EQ(driver::field_option("CONTRIB", "CONTRIB"), cp437<"CONTRIB    │ CONTRIB"> + std::string(23, ' '));
  EXPECT_EQ(driver::field_option("X", std::string(40, 'A')), cp437<"X          │ "> + std::string(30, 'A'));
  EXPECT_EQ(driver::old_field_line({"CONTRIB", 'C', 45, 0}), "CONTRIB      C  45  0");
  // A damaged name: a bar must not split the list; control bytes are shown (as glyphs), and
  // only the printable characters are typed.
  EXPECT_EQ(driver::old_field_line({"A|B", 'C', 1, 0}), cp437<"A│B          C   1  0">);
  EXPECT_EQ(driver::typed_name("TRI\x1B\rBUTO"), "TRIBUTO");
  EXPECT_EQ(driver::typed_name(std::string("\x01"
                                           "A\x7F"
                                           "B\xFF"
                                           "C|\x87",
                                           8)),
            "ABC|\x87");
  EXPECT_EQ(screen::progress_text("DIVATI", 250, 1000), " Atualizando \"DIVATI\": 250 de 1000 registros (25%)");
  // The bottom row of a highlighted field: new type and size, and the old field of its name.
  EXPECT_EQ(driver::field_change_line(target[2], stored), " AREA: N   8  2   anterior: C   8  0");
  EXPECT_EQ(driver::field_change_line({"codcon", 'N', 6, 0}, stored), " codcon: N   6  0   anterior: N   5  0");
  EXPECT_EQ(driver::field_change_line(target[3], stored), " NOVO: C   3  0   campo novo");
}

// The bottom row tells, for the field highlighted in the list and for the field whose fill is
// edited, what it is and what it was; under the three-way choice it is the title screen's.
TEST_F(Run, TheBottomRowTellsTheHighlightedFieldsNewAndOldTypeAndSize) {
  write_old_caddiv(at("CADDIV.dbf"), 40);
  auto padded = [](std::string t) {
    t.resize(80, ' ');
    return t;
  };
  auto bottom = [&] { return rt.screen.row_text(rt.screen.maxrow()); };
  struct Step {
    int key;
    std::string shown;
  };
  const std::vector<Step> steps = {
      {key::kEnd, " TRIBUTO: N   2  0   anterior: N   2  0"},   {key::kHome, " ECID: C  23  0   campo novo"},
      {key::kDown, " TRIBUTO: N   2  0   anterior: N   2  0"},  {key::kDown, " CODCON: N   6  0   anterior: N   6  0"},
      {key::kDown, " UNID: N   3  0   anterior: N   3  0"},     {key::kDown, " DV: C   1  0   anterior: C   1  0"},
      {key::kEnter, " CONTRIB: C  45  0   anterior: C  40  0"}, {key::kEsc, " CONTRIB: C  45  0   anterior: C  40  0"},
      {key::kEsc, " CONTRIB: C  45  0   anterior: C  40  0"}};
  for (const Step& st : steps)
    waits.push_back([&, st] {
      EXPECT_EQ(bottom(), padded(st.shown)) << screen_text();
      h.term->push(st.key);
    });
  waits.push_back([&] {
    EXPECT_NE(screen_text().find("Cancelar"), std::string::npos);
    EXPECT_EQ(bottom().find("CONTRIB"), std::string::npos) << bottom();
    h.term->push(key::kEsc);  // back to the list
  });
  waits.push_back([&] {
    EXPECT_EQ(bottom(), padded(" TRIBUTO: N   2  0   anterior: N   2  0"));
    h.term->push(key::kEsc);
    keys({key::kDown, key::kDown, key::kEnter});  // cancel
  });
  EXPECT_FALSE(run());
  EXPECT_TRUE(waits.empty());
}

TEST_F(Run, IllegalExpressionIsRefusedAndAnEmptyOneLeavesTheFieldBlank) {
  write_old_caddiv(at("CADDIV.dbf"));
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter, key::kCtrlY});
  type("123");
  keys({key::kEnter, key::kEnter, key::kCtrlY, key::kEnter, key::kEsc, key::kEnter});
  keys({key::kUp, key::kEnter});  // the field left blank on purpose: "Prosseguir conversäo" again
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen(cp437<"EXPRESSÄO ILEGAL">));
  // The box tells what the type check found, in the words of the check.
  EXPECT_TRUE(seen(cp437<"a expressäo é do tipo N (número) e o campo, do tipo C (texto)">));
  EXPECT_TRUE(seen("CONTEUDO DO CAMPO \"CONTRIB\""));
  EXPECT_TRUE(seen("CONTRIB    C  45  0    C  45  0"));
  auto t = opened(at("CADDIV.dbf"));
  ASSERT_EQ(t->reccount(), 2);
  EXPECT_EQ(t->raw(4), std::string(45, ' '));
  EXPECT_EQ(t->raw(1), "    10");
}

TEST_F(Run, F10TypesTheChosenOldFieldAtTheCursor) {
  write_old_caddiv(at("CADDIV.dbf"));
  // Field 1 (TRIBUTO): cleared, F10, the second old field (CODCON) chosen, accepted.
  keys({key::kEnter, key::kCtrlY, key::kF10, key::kDown, key::kEnter, key::kEnter, key::kEsc, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen("CAMPOS DA ESTRUTURA"));
  EXPECT_TRUE(seen("CODCON       N   6  0"));
  auto t = opened(at("CADDIV.dbf"));
  EXPECT_EQ(t->raw(0), "10");
  t->go_to(2);
  EXPECT_EQ(t->raw(0), "20");
  EXPECT_TRUE(t->deleted());
}

// While a message, a list or a report is up the cursor is hidden; in the expression input it
// is seen on the input's row.
TEST_F(Run, CursorIsHiddenWhileNoInputIsActive) {
  write_old_caddiv(at("CADDIV.dbf"), 60);
  // Each check runs at one wait and then gives the key that goes on.
  auto hidden = [this](const std::string& showing, int k) {
    waits.push_back([this, showing, k] {
      EXPECT_NE(screen_text().find(showing), std::string::npos) << screen_text();
      EXPECT_FALSE(rt.screen.cursor_visible()) << showing;
      h.term->push(k);
    });
  };
  auto seen_in_input = [this](int k) {
    waits.push_back([this, k] {
      EXPECT_TRUE(rt.screen.cursor_visible());
      EXPECT_EQ(rt.screen.row(), 14);  // between the triangles of the input
      std::string row = rt.screen.row_text(14);
      EXPECT_LT(row.find("\x10"), static_cast<std::size_t>(rt.screen.col())) << row;
      h.term->push(k);
    });
  };
  hidden("PREENCHER COM:", key::kDown);
  keys({key::kDown, key::kDown, key::kDown, key::kEnter});
  seen_in_input(key::kCtrlY);
  type("123");
  keys({key::kEnter});
  hidden(cp437<"EXPRESSÄO ILEGAL">, key::kEsc);
  seen_in_input(key::kF10);
  hidden("CAMPOS DA ESTRUTURA", key::kEsc);
  seen_in_input(key::kEsc);  // the input left, the slot as it was
  keys({key::kEsc});
  hidden(cp437<"Cancelar a operaçäo">, key::kEnter);  // "Prosseguir conversäo": CONTRIB was 60 wide
  hidden("CONTRIB: 1 cortados", key::kEnter);
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
}

// An old field named with control bytes: F10 types only its printable characters, so the
// input stays up holding them and nothing else happens.
TEST_F(Run, F10TypesOnlyThePrintableCharactersOfAName) {
  Structure s = layout("CADDIV");
  s.pop_back();
  s[0].name = "TRI\x1B\rBUTO";
  {
    sample::TableWriter w(at("CADDIV.dbf"), s);
    w.number(0, 1);
    w.number(1, 10);
    w.add();
  }
  std::string before = bytes_of(at("CADDIV.dbf"));
  keys({key::kEnter, key::kCtrlY, key::kF10, key::kEnter});
  waits.push_back([this] {
    // Still the input of TRIBUTO, with the name typed into it.
    EXPECT_NE(screen_text().find("\x10TRIBUTO "), std::string::npos) << screen_text();
    EXPECT_NE(screen_text().find("(F10=ESTRUTURA ANTERIOR)"), std::string::npos);
    h.term->push(key::kEsc);
  });
  keys({key::kEsc, key::kDown, key::kDown, key::kEnter});  // the list left, "Cancelar a operaçäo"
  EXPECT_FALSE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(seen("TRI\x1B\rBUTO    N   2  0"));
  EXPECT_EQ(bytes_of(at("CADDIV.dbf")), before);
}

// CADDIV whose UNID was a text: the field gets no proposal, and before the rebuild the
// operator is asked about it, with its old and new type and width.
void write_caddiv_unid_as_text(const fs::path& p) {
  Structure s = layout("CADDIV");
  s.pop_back();
  s[2].type = 'C';
  sample::TableWriter w(p, s);
  for (int i = 0; i < 2; ++i) {
    w.number(0, 1);
    w.number(1, 10 * (i + 1));
    w.text(2, "7");
    w.text(4, "JOSE");
    w.add();
  }
}

TEST_F(Run, FieldLeftBlankThatTheOldLayoutHasIsAskedAboutBeforeTheRebuild) {
  write_caddiv_unid_as_text(at("CADDIV.dbf"));
  std::string before = bytes_of(at("CADDIV.dbf"));
  keys({key::kEsc, key::kEnter});  // the list left, "Prosseguir conversäo"
  waits.push_back([this, before] {
    std::string sc = screen_text();
    EXPECT_NE(sc.find(cp437<"ATENÇÄO!">), std::string::npos) << sc;
    EXPECT_NE(sc.find(cp437<"Estes campos ficaräo em branco em todos os registros,">), std::string::npos) << sc;
    EXPECT_NE(sc.find("Campo      Anterior    Novo"), std::string::npos) << sc;
    EXPECT_NE(sc.find("UNID       C   3  0    N   3  0"), std::string::npos) << sc;
    EXPECT_EQ(sc.find("CONTRIB    C"), std::string::npos);  // filled fields are not listed
    EXPECT_NE(sc.find(cp437<"Voltar à lista dos campos">), std::string::npos);
    // Going back is what Enter does first; the table is untouched.
    EXPECT_EQ(bytes_of(at("CADDIV.dbf")), before);
    h.term->push(key::kEnter);
  });
  // Back in the list on UNID: fill it and convert, now without the question.
  keys({key::kEnter, key::kCtrlY});
  type("VAL(UNID)");
  keys({key::kEnter, key::kEsc, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(seen("CONTEUDO DO CAMPO \"UNID\""));
  auto t = opened(at("CADDIV.dbf"));
  ASSERT_EQ(t->reccount(), 2);
  EXPECT_EQ(t->raw(2), "  7");
  EXPECT_EQ(t->raw(4).substr(0, 4), "JOSE");
}

TEST_F(Run, FieldLeftBlankThatTheOldLayoutHasIsLeftBlankWhenTheOperatorGoesOn) {
  write_caddiv_unid_as_text(at("CADDIV.dbf"));
  keys({key::kEsc, key::kEnter, key::kUp, key::kEnter});  // "Prosseguir conversäo" in both boxes
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(seen("UNID       C   3  0    N   3  0"));
  auto t = opened(at("CADDIV.dbf"));
  ASSERT_EQ(t->reccount(), 2);
  EXPECT_EQ(t->raw(2), "   ");
  EXPECT_EQ(t->raw(1), "    10");
}

TEST_F(Run, ExpressionsSeeTheOldTableAsVelhoAndTheNewRecordAsAtual) {
  write_old_caddiv(at("CADDIV.dbf"));
  // UNID (field 3) from CODCON already stored in the new record, plus a later field that is
  // still blank; DV (field 4) from the old table named as VELHO.
  keys({key::kDown, key::kDown, key::kEnter, key::kCtrlY});
  type("ATUAL->CODCON + 1 + ATUAL->NRO");
  keys({key::kEnter, key::kDown, key::kEnter, key::kCtrlY});
  type("STR(VELHO->CODCON, 1)");
  keys({key::kEnter, key::kEsc, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_FALSE(seen(cp437<"EXPRESSÄO ILEGAL">));
  auto t = opened(at("CADDIV.dbf"));
  EXPECT_EQ(t->raw(2), " 11");
  EXPECT_EQ(t->raw(3), "*");  // 10 does not fit in one character: STR gives asterisks
  t->go_to(2);
  EXPECT_EQ(t->raw(2), " 21");
}

TEST_F(Run, EscKeepsTheSlotAndTheChoiceGoesBackToTheFirstField) {
  write_old_caddiv(at("CADDIV.dbf"));
  std::string before = bytes_of(at("CADDIV.dbf"));
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter, key::kCtrlY, key::kEsc,  // CONTRIB kept
        key::kEsc, key::kEsc,                                                                 // choice, back
        key::kEnter, key::kEsc,                                                               // edits TRIBUTO
        key::kEsc, key::kDown, key::kDown, key::kEnter});                                     // cancel
  EXPECT_FALSE(run());
  EXPECT_TRUE(seen("CONTEUDO DO CAMPO \"TRIBUTO\""));
  EXPECT_TRUE(seen(cp437<"CONTRIB    │ CONTRIB">));
  EXPECT_EQ(bytes_of(at("CADDIV.dbf")), before);
}

TEST_F(Run, ValuesThatDoNotFitAreReportedBeforeTheRunGoesOn) {
  write_old_caddiv(at("CADDIV.dbf"), 60);
  keys({key::kEsc, key::kEnter, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen("CONTRIB: 1 cortados"));
  auto t = opened(at("CADDIV.dbf"));
  t->go_to(2);
  EXPECT_EQ(t->raw(4), std::string("MARIA APARECIDA DOS SANTOS FERREIRA DE OLIVEIRA NETO").substr(0, 45));
}

// Every wait of one conversion, in order: the key given there, the help code in force and
// a text of the screen waited on. F1 on each kind of screen shows the text of its code.
TEST_F(Run, HelpCodeFollowsTheConversionScreens) {
  write_old_caddiv(at("CADDIV.dbf"));
  const std::string list = "PREENCHER COM:", input = "(F10=ESTRUTURA ANTERIOR)", old_list = "CAMPOS DA ESTRUTURA",
                    illegal = cp437<"EXPRESSÄO ILEGAL">, choice = cp437<"Refazer conteúdo dos campos">;
  auto help = [](int code) { return std::string(driver::help_text(code)[0]); };
  struct Step {
    int key;
    int code;
    std::string shown;
  };
  const std::vector<Step> steps = {
      {key::kF1, 1, list},     {' ', 1, help(1)},       {key::kEnter, 1, list},                     // list
      {key::kF1, 2, input},    {' ', 2, help(2)},       {key::kF10, 2, input},                      // input
      {key::kF1, 2, old_list}, {' ', 2, help(2)},       {key::kEsc, 2, old_list},                   // F10 list
      {key::kCtrlY, 2, input}, {'"', 2, input},         {'A', 2, input},          {'"', 2, input},  // a text
      {key::kEnter, 2, input}, {' ', 2, illegal},       {key::kEsc, 2, input},    {key::kEsc, 1, list},     {key::kF1, 3, choice},
      {' ', 3, help(3)},       {key::kDown, 3, choice}, {key::kDown, 3, choice},  {key::kEnter, 3, choice},  // cancel
  };
  for (std::size_t i = 0; i < steps.size(); ++i)
    waits.push_back([this, &steps, i] {
      const Step& s = steps[i];
      EXPECT_EQ(static_cast<int>(rt.vars.number("COD_SOS")), s.code) << "wait " << i;
      EXPECT_NE(screen_text().find(s.shown), std::string::npos) << "wait " << i << ":\n" << screen_text();
      h.term->push(s.key);
    });
  EXPECT_FALSE(run());
  EXPECT_TRUE(waits.empty()) << waits.size() << " waits not reached";
}

// An expression whose type only its value tells (an IIF between a text and a number) is
// evaluated once over the first old record, or over blank values when there is none; the
// old table is seen as VELHO too, the scratch table (no records) as ATUAL.
TEST_F(Run, TypeThatOnlyTheValueTellsIsTakenOverTheFirstOldRecord) {
  struct Case {
    int records;
    const char* expression;
    bool accepted;
  };
  const Case cases[] = {
      {2, "IIF(CODCON = 10, \"S\", 0)", true},        {2, "IIF(CODCON = 20, \"S\", 0)", false},
      {0, "IIF(CODCON = 0, \"S\", 0)", true},         {0, "IIF(CODCON = 10, \"S\", 0)", false},
      {2, "IIF(VELHO->CODCON = 10, \"S\", 0)", true}, {2, "IIF(ATUAL->CODCON = 0, \"S\", 0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records: " + c.expression);
    screens.clear();
    write_old_caddiv(at("CADDIV.dbf"), 45, c.records);
    keys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kCtrlY});  // DV, a text of one
    type(c.expression);
    keys({key::kEnter});
    if (!c.accepted) keys({key::kEsc, key::kEsc});           // the message, then the input left
    keys({key::kEsc, key::kDown, key::kDown, key::kEnter});  // cancel
    EXPECT_FALSE(run());
    EXPECT_TRUE(waits.empty());
    waits.clear();
    EXPECT_EQ(seen(cp437<"EXPRESSÄO ILEGAL">), !c.accepted);
    EXPECT_EQ(driver::fill_slot(4), c.accepted ? c.expression : "DV");
  }
}

// A rebuild that cannot finish, whichever step fails, leaves the table as it was, says why
// and goes back to the field list, where the check sees the target layout as ATUAL again
// (ECID is not in the old layout) and a second try converts.
TEST_F(Run, RebuildThatCannotFinishTellsWhyAndGoesBackToTheList) {
  using platform::FileOp;
  using Failing = testing_support::FailingStep;
  // The new table's last flush, the old records' second name, the swap's rename.
  for (const Failing& f : {Failing{FileOp::Flush, "CADDIV.dbf.kovnew", 2}, Failing{FileOp::Link, "temp9.dbf", 1},
                           Failing{FileOp::Rename, "CADDIV.dbf.kovnew", 1}}) {
    SCOPED_TRACE(f.name());
    for (const char* f : {"CADDIV.bak", "temp9.dbf"}) fs::remove(at(f));
    write_old_caddiv(at("CADDIV.dbf"));
    const std::string before = bytes_of(at("CADDIV.dbf"));
    platform::set_file_fault_probe(f.probe(EIO));
    screens.clear();
    keys({key::kEsc, key::kEnter});  // "Prosseguir conversäo"
    waits.push_back([&] {
      EXPECT_EQ(bytes_of(at("CADDIV.dbf")), before);
      EXPECT_FALSE(fs::exists(driver::staging_path(at("CADDIV.dbf"))));
      std::string now = screen_text();
      EXPECT_NE(now.find(cp437<"näo foi convertido e ficou como estava">), std::string::npos) << now;
      EXPECT_NE(now.find(cp437<"Näo foi possível">), std::string::npos) << now;
      h.term->push(key::kEnter);
    });
    waits.push_back([&] {
      EXPECT_EQ(static_cast<int>(rt.vars.number("COD_SOS")), 1);
      EXPECT_NE(screen_text().find("ARQUIVO \"CADDIV\""), std::string::npos) << screen_text();
      platform::set_file_fault_probe(nullptr);
      h.term->push(key::kEnd);
    });
    keys({key::kEnter, key::kCtrlY});
    type("ATUAL->ECID");
    keys({key::kEnter, key::kEsc, key::kEnter});
    EXPECT_TRUE(run());
    EXPECT_TRUE(waits.empty());
    waits.clear();
    EXPECT_FALSE(seen(cp437<"EXPRESSÄO ILEGAL">));
    EXPECT_EQ(bytes_of(at("CADDIV.bak")), before);
    auto t = opened(at("CADDIV.dbf"));
    EXPECT_EQ(t->structure(), upper_names(layout("CADDIV")));
    EXPECT_EQ(t->reccount(), 2);
    // The journal tells the failed try with its reason, then the conversion that followed.
    std::vector<std::string> journal = lines_of(at(driver::kJournalName));
    auto failed = std::find_if(journal.begin(), journal.end(),
                               [](const std::string& l) { return l.starts_with("CADDIV: falhou - Não foi possível"); });
    EXPECT_NE(failed, journal.end());
    EXPECT_NE(std::find(failed, journal.end(), "CADDIV: convertido"), journal.end());
    fs::remove(at(driver::kJournalName));
  }
}

}  // namespace

namespace {

// A directory the run would write, held by another adapter: the operator is told which, no
// error box, and nothing is touched (the leftovers of an earlier rebuild included) before
// the directories form comes back.
TEST_F(Run, ADirectoryInUseByAnotherAdapterIsToldAndNothingIsTouched) {
  fs::create_directory(at("outro"));
  const std::string d = dir.str(), other = d + "outro/";
  for (std::string_view held :
       {platform::setting::DRVDBF, platform::setting::DRVNTX, platform::setting::DRVERR, platform::setting::DRVEXE}) {
    SCOPED_TRACE(std::string(held));
    for (std::string_view s :
         {platform::setting::DRVDBF, platform::setting::DRVNTX, platform::setting::DRVERR, platform::setting::DRVEXE})
      rt.vars.set(s, Value(s == held ? other : d));
    fs::path data = held == platform::setting::DRVDBF ? at("outro") : dir.path;
    write_tabdiv_other_order(data / "TABDIV.dbf");
    std::ofstream(driver::staging_path(data / "TABDIV.dbf")) << "half a table";
    std::string before = bytes_of(data / "TABDIV.dbf");
    platform::dbf::DirectoryLock other_adapter(at("outro"));
    int asked = 0;
    rt.error_handler = [&](const platform::RuntimeError&) {
      ++asked;
      return platform::ErrorChoice::Quit;
    };
    screens.clear();
    keys({key::kEnter});
    EXPECT_FALSE(run());
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(seen(cp437<"está em uso por outro adaptador.">));
    EXPECT_TRUE(seen(testing_support::path_in_box(other)));
    EXPECT_EQ(bytes_of(data / "TABDIV.dbf"), before);
    EXPECT_TRUE(fs::exists(driver::staging_path(data / "TABDIV.dbf")));
    EXPECT_FALSE(fs::exists(data / "temp9.dbf"));
    EXPECT_FALSE(fs::exists(data / driver::kJournalName));
    fs::remove(driver::staging_path(data / "TABDIV.dbf"));
    fs::remove(data / "TABDIV.dbf");
  }
}

// One directory under two spellings is locked once (the run does not refuse itself); a
// directory that can no longer be entered (gone or renamed since it was remembered) is told
// before anything is touched, and the directories form comes back.
TEST_F(Run, TwoSpellingsOfADirectoryAreOneAndAMissingDirectoryStopsTheRun) {
  const std::string d = dir.str();
  rt.vars.set(platform::setting::DRVNTX, Value(d + "./"));
  write_tabdiv_other_order(at("TABDIV.dbf"));
  keys({key::kEsc, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen(cp437<"OK! Operaçäo terminada">));
  EXPECT_TRUE(fs::exists(at(driver::kJournalName)));

  for (std::string_view s :
       {platform::setting::DRVDBF, platform::setting::DRVNTX, platform::setting::DRVERR, platform::setting::DRVEXE}) {
    SCOPED_TRACE(std::string(s));
    screens.clear();
    fs::remove(at(driver::kJournalName));
    for (std::string_view o :
         {platform::setting::DRVDBF, platform::setting::DRVNTX, platform::setting::DRVERR, platform::setting::DRVEXE})
      rt.vars.set(o, Value(o == s ? d + "nada/" : d));
    keys({key::kEnter});
    EXPECT_FALSE(run());
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(seen(cp437<"näo pode ser aberto">));
    EXPECT_TRUE(seen(testing_support::path_in_box(d + "nada/")));
    EXPECT_FALSE(seen(cp437<"OK! Operaçäo terminada">));
    EXPECT_FALSE(fs::exists(at(driver::kJournalName)));
  }
}

}  // namespace

namespace {


// The time of a start or end line, replaced by T once its form is checked, and a digest of
// the undo's lines by H.
std::string without_time(std::string line) {
  static const std::regex time(R"(\d{4}-\d\d-\d\d[ _]\d\d:\d\d:\d\d)");
  static const std::regex digest("[0-9a-f]{64}");
  return std::regex_replace(std::regex_replace(line, time, "T"), digest, "H");
}

// One equal table, one converted with a fill of the operator's, one cancelled: the block
// the run appended, read back line by line (UTF-8).
TEST_F(Run, JournalTellsEachTableOfTheRunInOrder) {
  {
    sample::TableWriter w(at("DATRIB.dbf"), layout("DATRIB"));
    w.number(0, 1);
    w.add();
  }
  write_tabdiv_other_order(at("TABDIV.dbf"));
  write_old_caddiv(at("CADDIV.dbf"));
  driver::EDBF(at("CADDIV.dbf").string(), false);  // guarded: the run opens it, then cancels
  for (const char* n : {"DATRIB1", "TABDIV1", "CADDIV1"}) index(n);
  std::ofstream(at(driver::kJournalName)) << "earlier run\n";
  // TABDIV: CLANT filled with CLANT + 1, converted. CADDIV: cancelled.
  keys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kCtrlY});
  type("CLANT + 1");
  keys({key::kEnter, key::kEsc, key::kEnter, key::kEsc, key::kDown, key::kDown, key::kEnter});
  EXPECT_FALSE(run());
  std::string d = dir.str();
  const std::vector<std::string> expected = {
      "earlier run",
      "==== kov_adap: início T",
      "Dados....: " + d,
      "Indices..: " + d,
      "Apoio....: " + d,
      "Senha....: " + d,
      "Programa.: kov_adap 1.0",
      platform::OutText::of_screen(cp437<"Usuário..: "> + platform::running_user()).str(),
      "desfazer: execucao tipo=adaptacao inicio=T dados=" + d + " indices=" + d + " apoio=" + d + " senha=" + d,
      "KOVPW.SYS: não existe",
      "PRINTERS.DBF: não existe",
      "  desfazer: tabela nome=CADDIV dir=dados arquivo=CADDIV.dbf substituida=nao registros=2 tamanho=1796 sha256=H "
      "antes=protegida depois=aberta",
      "CONTROLE: não existe",
      "DATRIB: igual",
      "  índices apagados: DATRIB1.NTX",
      "INDICE: não existe",
      "TABDIV: conversão iniciada",
      "TABDIV: convertido",
      "  leiaute: outra ordem: DESCR, TIPO",
      "  registros: 3 antigos, 3 novos, 1 apagados",
      "  preenchimento: CLANT = \"CLANT + 1\" (proposta: \"CLANT\")",
      "  cópia de segurança: TABDIV.bak",
      "  índices apagados: TABDIV1.NTX",
      "  desfazer: tabela nome=TABDIV dir=dados arquivo=TABDIV.dbf substituida=sim copia=TABDIV.bak registros=3 "
      "tamanho=281 sha256=H copia-tamanho=281 copia-sha256=H antes=aberta depois=aberta",
      "CADDIV: cancelado",
      "  forma protegida do cabeçalho: aberta",
      "  leiaute: campo novo ECID C 23",
      "desfazer: fim",
      "==== kov_adap: fim T (cancelada pelo operador)",
      "",
  };
  std::vector<std::string> got = lines_of(at(driver::kJournalName));
  for (auto& l : got) l = without_time(l);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(driver::summary_lines(session_report),
            (std::vector<std::string>{"kov_adap: 1 tabela igual, 1 convertida, 0 deixadas como estavam, 4 não existem.",
                                      "kov_adap: cópias de segurança: TABDIV.bak",
                                      "kov_adap: adaptação cancelada pelo operador (\"Cancelar a operação\") no arquivo CADDIV.",
                                      "kov_adap: diário da adaptação: " + d + "KOV_ADAP.LOG"}));
}

}  // namespace

namespace {

// Index files of a table looked at that cannot be deleted: each is named with its reason
// before the end message, and the journal has it; the others go.
TEST_F(Run, IndexFilesThatCannotBeDeletedAreToldBeforeTheEnd) {
  write_tabdiv_other_order(at("TABDIV.dbf"));
  index("TABDIV1");
  fs::create_directory(at("TABDIV2.NTX"));
  std::ofstream(at("tabdiv3.ntx")) << "index";
  std::ofstream(at("TABDIV3.Ntx")) << "index";
  testing_support::ScratchDir outside("run-outside");
  std::ofstream(outside.path / "other") << "not an index";
  fs::create_symlink(outside.path / "other", at("TABDIV4.NTX"));
  keys({key::kEsc, key::kEnter});  // converted
  waits.push_back([&] {
    std::string now = screen_text();
    EXPECT_NE(now.find(cp437<"näo puderam ser apagados">), std::string::npos) << now;
    EXPECT_NE(now.find(cp437<"TABDIV2.NTX: é um diretório">), std::string::npos) << now;
    EXPECT_NE(now.find("TABDIV3.NTX: dois arquivos com este nome"), std::string::npos) << now;
    EXPECT_NE(now.find(cp437<"TABDIV4.NTX: é um link simbólico">), std::string::npos) << now;
    EXPECT_EQ(now.find(cp437<"OK! Operaçäo terminada">), std::string::npos);
    h.term->push(key::kEnter);
  });
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(seen(cp437<"OK! Operaçäo terminada">));
  EXPECT_FALSE(fs::exists(at("TABDIV1.NTX")));
  for (const char* kept : {"TABDIV2.NTX", "tabdiv3.ntx", "TABDIV3.Ntx"}) EXPECT_TRUE(fs::exists(at(kept))) << kept;
  EXPECT_TRUE(fs::is_symlink(at("TABDIV4.NTX")));
  EXPECT_EQ(bytes_of(outside.path / "other"), "not an index");
  std::vector<std::string> journal = lines_of(at(driver::kJournalName));
  for (const char* line : {"  índices apagados: TABDIV1.NTX", "  índice que ficou: TABDIV2.NTX (é um diretório)",
                           "  índice que ficou: TABDIV4.NTX (é um link simbólico)"})
    EXPECT_NE(std::find(journal.begin(), journal.end(), line), journal.end()) << line;
}

// A table with two names that differ only in case, one not a sound table: each is told and
// left as it is with its index files, and the journal says why.
TEST_F(Run, TablesThatCannotBeWorkedOnAreToldAndLeftWithTheirIndexes) {
  write_tabdiv_other_order(at("tabdiv.dbf"));
  write_tabdiv_other_order(at("TABDIV.DBF"));
  std::ofstream(at("CADDIV.dbf")) << "not a table at all, only some text";
  for (const char* n : {"TABDIV1", "CADDIV1"}) index(n);
  const std::string twin = bytes_of(at("tabdiv.dbf")), damaged = bytes_of(at("CADDIV.dbf"));
  keys({key::kEnter, key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(seen(cp437<"O arquivo \"TABDIV\" existe com dois nomes que só diferem">));
  EXPECT_TRUE(seen("(TABDIV.DBF, tabdiv.dbf)."));
  EXPECT_TRUE(seen(cp437<"O arquivo \"CADDIV\" está danificado">));
  EXPECT_FALSE(seen("ARQUIVO \"TABDIV\""));
  EXPECT_EQ(bytes_of(at("tabdiv.dbf")), twin);
  EXPECT_EQ(bytes_of(at("TABDIV.DBF")), twin);
  EXPECT_EQ(bytes_of(at("CADDIV.dbf")), damaged);
  for (const char* n : {"TABDIV1.NTX", "CADDIV1.NTX"}) EXPECT_TRUE(fs::exists(at(n))) << n;
  std::vector<std::string> journal = lines_of(at(driver::kJournalName));
  EXPECT_NE(std::find(journal.begin(), journal.end(),
                      "TABDIV: deixado como estava - dois arquivos com o mesmo nome, em maiúsculas e minúsculas "
                      "diferentes: TABDIV.DBF, tabdiv.dbf"),
            journal.end());
  EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                         [](const std::string& l) { return l.rfind("CADDIV: deixado como estava - danificado", 0) == 0; }),
            journal.end());
}

// A link at the scratch table's name is never replaced or written through: each table is
// told and left as it is, and the file the link points to keeps its bytes.
TEST_F(Run, AScratchTableThatIsALinkLeavesEveryTableAsItIs) {
  testing_support::ScratchDir outside("run-outside");
  std::ofstream(outside.path / "alheio") << "not the register's";
  fs::create_symlink(outside.path / "alheio", at("temp9.dbf"));
  {
    sample::TableWriter w(at("DATRIB.dbf"), layout("DATRIB"));
    w.number(0, 1);
    w.text(1, "IPTU");
    w.add();
  }
  index("DATRIB1");
  keys({key::kEnter});
  EXPECT_TRUE(run());
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(
      seen("O arquivo \"DATRIB\" n\x84o p\x93"
           "de ser comparado:"));
  EXPECT_TRUE(seen("temp9.dbf \x82 um link simb\xA2lico."));
  EXPECT_TRUE(seen("OK! Opera\x87\x84o terminada"));
  EXPECT_EQ(bytes_of(outside.path / "alheio"), "not the register's");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("temp9.dbf"))));
  EXPECT_TRUE(fs::exists(at("DATRIB1.NTX")));
}

// Another user's tables in a directory everyone may write: the rename would be allowed, but
// the running user could not write them in place, so none is rebuilt; the index directory
// that the user cannot write keeps the index files, which are named before the end.
TEST_F(Run, TablesTheUserCannotWriteAreNotRebuiltAndIndexesThatStayAreNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user's files";
  write_tabdiv_other_order(at("TABDIV.dbf"));
  write_old_password_table(at("KOVPW.SYS"));
  fs::create_directory(at("ntx"));
  std::ofstream(at("ntx/TABDIV1.NTX")) << "index";
  std::ofstream(at("KOVPW.ntx")) << "index";
  rt.vars.set(platform::setting::DRVNTX, Value(dir.str() + "ntx/"));
  for (const char* f : {"TABDIV.dbf", "KOVPW.SYS"}) ::chmod(at(f).c_str(), 0644);
  ::chmod(dir.path.c_str(), 0777);
  ::chmod(at("ntx").c_str(), 0755);
  const std::string tabdiv = bytes_of(at("TABDIV.dbf")), kovpw = bytes_of(at("KOVPW.SYS"));
  keys({key::kEnter, key::kEnter});
  int r = testing_support::as_unprivileged([&] {
    bool ended = run();
    return (ended ? 1 : 0) | (seen(cp437<"O arquivo \"KOVPW.SYS\" näo pode ser gravado por este usuário">) ? 2 : 0) |
           (seen(cp437<"O arquivo \"TABDIV\" näo pode ser gravado por este usuário">) ? 4 : 0) |
           (seen("ARQUIVO \"TABDIV\"") ? 8 : 0) | (waits.empty() ? 16 : 0);
  });
  EXPECT_EQ(r, 1 | 2 | 4 | 16);
  EXPECT_EQ(bytes_of(at("TABDIV.dbf")), tabdiv);
  EXPECT_EQ(bytes_of(at("KOVPW.SYS")), kovpw);
  for (const char* f : {"TABDIV.bak", "KOVPW.bak"}) EXPECT_FALSE(fs::exists(at(f))) << f;
  for (const char* f : {"ntx/TABDIV1.NTX", "KOVPW.ntx"}) EXPECT_TRUE(fs::exists(at(f))) << f;
  EXPECT_EQ(fs::status(at("TABDIV.dbf")).permissions() & fs::perms::all, fs::perms(0644));

  // An equal table there: it is not rebuilt, but its index files cannot go, and are named.
  fs::remove(at("TABDIV.dbf"));
  fs::remove(at("KOVPW.SYS"));
  {
    sample::TableWriter w(at("DATRIB.dbf"), layout("DATRIB"));
    w.number(0, 1);
    w.add();
  }
  std::ofstream(at("ntx/DATRIB1.NTX")) << "index";
  screens.clear();
  waits.clear();
  keys({key::kEnter});
  r = testing_support::as_unprivileged([&] {
    bool ended = run();
    return (ended ? 1 : 0) | (seen(cp437<"DATRIB1.NTX: sem permissäo de escrita no diretório">) ? 2 : 0) |
           (waits.empty() ? 4 : 0);
  });
  EXPECT_EQ(r, 1 | 2 | 4);
  EXPECT_TRUE(fs::exists(at("ntx/DATRIB1.NTX")));
}

// Tables the user may write, in a directory that takes no new entries: the rebuild could not
// make the new table beside the old one, nor the comparison its scratch table, so each is
// told and left, instead of an error box on the way.
TEST_F(Run, TablesInADirectoryThatTakesNoNewEntriesAreToldAndLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user's directory";
  write_tabdiv_other_order(at("TABDIV.dbf"));
  write_old_password_table(at("KOVPW.SYS"));
  for (const char* f : {"TABDIV.dbf", "KOVPW.SYS"}) ::chmod(at(f).c_str(), 0666);
  ::chmod(dir.path.c_str(), 0755);
  const std::string tabdiv = bytes_of(at("TABDIV.dbf")), kovpw = bytes_of(at("KOVPW.SYS"));
  keys({key::kEnter, key::kEnter, key::kEnter});
  int r = testing_support::as_unprivileged([&] {
    bool ended = run();
    return (ended ? 1 : 0) | (seen(cp437<"O arquivo \"KOVPW.SYS\" näo pode ser gravado por este usuário">) ? 2 : 0) |
           (seen(cp437<"(o diretório näo aceita arquivos novos:">) ? 4 : 0) |
           (seen(cp437<"O arquivo \"TABDIV\" näo pôde ser comparado:">) ? 8 : 0) | (seen("ARQUIVO \"TABDIV\"") ? 16 : 0);
  });
  ::chmod(dir.path.c_str(), 0777);
  EXPECT_EQ(r, 1 | 2 | 4 | 8);
  EXPECT_EQ(bytes_of(at("TABDIV.dbf")), tabdiv);
  EXPECT_EQ(bytes_of(at("KOVPW.SYS")), kovpw);
  for (const char* f : {"TABDIV.bak", "KOVPW.bak", "temp9.dbf"}) EXPECT_FALSE(fs::exists(at(f))) << f;
}

}  // namespace

namespace {

// VAL of a text field that holds more than a number, or nothing: the check, the losses box of
// the run and the journal count the same texts with the same first records.
TEST_F(Run, TextsReadOnlyInPartAreCountedByTheCheckTheRunAndTheJournal) {
  Structure s = layout("TABDIV");
  s[4] = {"CODCONT", 'C', 8, 0};  // a text that is now a number
  {
    sample::TableWriter w(at("TABDIV.dbf"), s);
    int i = 0;
    for (const char* t : {"12/2019", "ABC", "  15", "", "007"}) {
      w.number(0, ++i);
      w.text(1, "LANCAMENTO");
      w.raw(4, t);
      w.add();
    }
  }
  const std::string counted =
      cp437<"CODCONT: 2 textos lidos só em parte (registros 1, 2), 1 textos em branco lidos como zero (registro 4)">;
  driver::CommandLine line;
  line.mode = driver::CommandLine::Mode::Check;
  line.fields = {"TABDIV=CODCONT:VAL(CODCONT)"};
  driver::CheckResult check = driver::check_register(line, env());
  ASSERT_TRUE(check.error.empty()) << check.error;
  std::vector<std::string> check_lines;
  for (const auto& t : check.report.tables)
    if (t.name == "TABDIV") check_lines = driver::render_table(t, true);
  const std::string written = "  valores: " + platform::cp437_to_utf8(counted);
  EXPECT_NE(std::find(check_lines.begin(), check_lines.end(), written), check_lines.end()) << testing::PrintToString(check_lines);
  const std::string json = driver::render_json(check.report);
  for (const char* counted_in_json : {"\"textos_lidos_em_parte\": 2", "\"textos_em_branco\": 1"})
    EXPECT_NE(json.find(counted_in_json), std::string::npos) << counted_in_json << "\n" << json;

  use_directory();
  keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  type("VAL(CODCONT)");
  keys({key::kEnter, key::kEsc, key::kEnter, key::kEnter});  // the fill, "Prosseguir conversäo", the losses box
  EXPECT_TRUE(run());
  EXPECT_TRUE(seen(cp437<"CODCONT: 2 textos lidos só em parte (registros 1, 2)">));
  EXPECT_TRUE(seen("lidos como zero (registro 4)"));
  std::vector<std::string> journal = lines_of(at(driver::kJournalName));
  EXPECT_NE(std::find(journal.begin(), journal.end(), written), journal.end()) << testing::PrintToString(journal);
  auto t = opened(at("TABDIV.dbf"));
  t->go_to(3);
  EXPECT_EQ(t->raw(4), "    15");
}

}  // namespace

namespace {

// An error box in the middle of a rebuild has the progress row under it tell the records
// done before the one that failed.
TEST_F(Run, TheProgressRowUnderAnErrorBoxTellsWhereTheRebuildStands) {
  write_old_caddiv(at("CADDIV.dbf"));  // CODCON 10 and 20
  keys({key::kDown, key::kEnter, key::kCtrlY});
  type("100 / (CODCON - 20)");
  keys({key::kEnter, key::kEsc, key::kEnter});  // the fill, "Prosseguir conversão"
  std::string under_box;
  waits.push_back([&] {
    under_box = rt.screen.row_text(rt.screen.maxrow());
    h.term->push('D');                 // "Default"
    keys({key::kEnter, key::kEnter});  // the choice, then the losses box
  });
  EXPECT_TRUE(run());
  EXPECT_EQ(under_box.substr(0, 45), " Atualizando \"CADDIV\": 1 de 2 registros (50%)") << under_box;
  EXPECT_TRUE(seen(cp437<"CODCON: 1 com erro na expressäo (valor padräo)">));
}

}  // namespace
