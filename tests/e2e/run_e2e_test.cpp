// Whole runs of the adapter in a real terminal over the demo register: every table brought
// to its layout and read back by an independent reader; and a conversion killed half-way,
// after which the table is whole and the next run offers the conversion again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "e2e/demo_keys.h"
#include "e2e/tmux_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::accept_directories;
using e2e::convert_as_proposed;
using e2e::go_on_with_processo_blank;
using e2e::TmuxOptions;
using e2e::TmuxSession;

// Runs a short program of the system's python with dbfread; its standard output.
std::string python(const std::string& code) {
  std::string cmd = "/usr/bin/python3 -c " + e2e::shell_quote(code) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// Table name -> "fields records deleted" as dbfread counts them.
std::string counts(const fs::path& p) {
  return python("import dbfread\nt = dbfread.DBF('" + p.string() +
                "', encoding='cp437', load=True)\n"
                "print(len(t.field_names), len(t.records), len(t.deleted))");
}

// The pane once the program has ended: its rows side by side, so that a line the shell
// wrapped at the pane's width reads whole.
std::string shell_text(const TmuxSession& t) {
  std::string all;
  for (int r = 0; r < 25; ++r) all += t.row(r);
  return all;
}

struct Demo {
  testing_support::ScratchDir dir{"e2e-run"};
  Demo() {
    std::string cmd = std::string(KOV_BINARY_DIR) + "/make_demo " + e2e::shell_quote(dir.path.string()) + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  TmuxOptions options() const {
    TmuxOptions o;
    o.copy_to = dir.path;
    return o;
  }
  fs::path at(const char* name) const { return dir.path / name; }
};

fs::perms access(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST(E2eRun, WholeAdaptationOfTheDemoRegister) {
  Demo demo;
  EXPECT_EQ(access(demo.at("KOVPW.SYS")), kOwnerOnly);
  TmuxSession t(demo.dir.path, demo.options());
  accept_directories(t);
  convert_as_proposed(t, "TABDIV");
  convert_as_proposed(t, "CADDIV");
  // DIVATI: its "processo" became a number; the operator fills it with VAL().
  ASSERT_TRUE(t.wait_for_text("ARQUIVO \"DIVATI\"")) << t.screen_dump();
  // The bottom row tells what the highlighted field is and was.
  EXPECT_TRUE(t.wait_for_text_at(24, 0, " TRIBUTO: N   2  0   anterior: N   2  0 ")) << t.screen_dump();
  for (int i = 0; i < 18; ++i) t.send_keys({"Down"});
  EXPECT_TRUE(t.wait_for_text_at(24, 0, " PROCESSO: N   8  0   anterior: C   8  0 ")) << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("CONTEUDO DO CAMPO \"PROCESSO\"")) << t.screen_dump();
  EXPECT_EQ(t.text_at(24, 0, 41), " PROCESSO: N   8  0   anterior: C   8  0 ");
  t.send_text("VAL(");
  t.send_keys({"F10"});
  ASSERT_TRUE(t.wait_for_text("CAMPOS DA ESTRUTURA")) << t.screen_dump();
  for (int i = 0; i < 18; ++i) t.send_keys({"Down"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("VAL(PROCESSO")) << t.screen_dump();
  t.send_text(")");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("VAL(PROCESSO)")) << t.screen_dump();
  convert_as_proposed(t, "DIVATI");
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.exit_status(), 0);
  // On the shell, once the terminal is back: what the run did and where its journal is.
  const std::string journal = (demo.dir.path / "KOV_ADAP.LOG").string();
  const std::string shell = shell_text(t);
  for (const std::string& said :
       std::vector<std::string>{"kov_adap: 2 tabelas iguais, 5 convertidas, 0 deixadas como estavam, 7 não existem.",
                                "kov_adap: cópias de segurança: KOVPW.bak, PRINTERS.bak, TABDIV.bak, CADDIV.bak, "
                                "DIVATI.bak",
                                "kov_adap: diário da adaptação: " + journal})
    EXPECT_NE(shell.find(said), std::string::npos) << said << "\n" << t.screen_dump();
  EXPECT_TRUE(fs::exists(journal));

  // Read back by an independent reader: layouts, records and deletion marks.
  // The old records are kept in the backup, unlocked by the run.
  std::string old_counts = counts(demo.at("DIVATI.bak"));
  ASSERT_EQ(old_counts.substr(0, 3), "60 ") << old_counts;
  EXPECT_EQ(counts(demo.at("DIVATI.dbf")), "65 " + old_counts.substr(3));
  EXPECT_EQ(counts(demo.at("CADDIV.dbf")), "33 236 4\n");
  EXPECT_EQ(counts(demo.at("TABDIV.dbf")), "5 5 0\n");
  EXPECT_EQ(counts(demo.at("KOVPW.SYS")), "15 3 0\n");
  EXPECT_EQ(counts(demo.at("PRINTERS.DBF")), "18 2 0\n");
  EXPECT_EQ(python("import dbfread\nt = dbfread.DBF('" + demo.at("DIVATI.dbf").string() +
                   "', encoding='cp437')\nr = next(iter(t))\nprint(type(r['PROCESSO']).__name__, r['PROCESSO'] > 0, "
                   "r['DEVEDOR'] != '')"),
            "int True True\n");
  for (const char* gone : {"temp9.dbf", "DATRIB1.NTX", "CADDIV1.NTX", "DIVATI3.NTX", "KOVPW.ntx"})
    EXPECT_FALSE(fs::exists(demo.at(gone))) << gone;
  for (const char* kept : {"DEBANT1.NTX", "CADDIV.bak", "TABDIV.bak", "KOVPW.bak", "PRINTERS.bak"})
    EXPECT_TRUE(fs::exists(demo.at(kept))) << kept;
  // The passwords, rebuilt and kept, stay readable by their owner alone.
  for (const char* pw : {"KOVPW.SYS", "KOVPW.bak"}) EXPECT_EQ(access(demo.at(pw)), kOwnerOnly) << pw;
}

// The whole run once under the locale of a Brazilian town hall's machine (pt_BR.UTF-8, the
// decimal comma), the operator filling DIVATI's "juros" with PRINC*0.15: the screens speak
// as under any other locale, and every record's amount is stored as the decimal it stands
// for, rounded half away from zero, as an independent reader of the table finds.
TEST(E2eRun, UnderThePortugueseLocaleComputedAmountsAreStoredAsTheirDecimals) {
  Demo demo;
  TmuxOptions o = demo.options();
  o.env = {"LOCPATH=" + testing_support::portuguese_locale_dir().string(), "LANG=pt_BR.UTF-8", "LC_ALL=pt_BR.UTF-8"};
  TmuxSession t(demo.dir.path, o);
  accept_directories(t);
  convert_as_proposed(t, "TABDIV");
  convert_as_proposed(t, "CADDIV");
  ASSERT_TRUE(t.wait_for_text("ARQUIVO \"DIVATI\"")) << t.screen_dump();
  for (int i = 0; i < 18; ++i) t.send_keys({"Down"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("CONTEUDO DO CAMPO \"PROCESSO\"")) << t.screen_dump();
  t.send_keys({"C-y"});
  t.send_text("VAL(PROCESSO)");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("VAL(PROCESSO)")) << t.screen_dump();
  for (int i = 0; i < 31; ++i) t.send_keys({"Down"});  // from "processo" (19) to "juros" (50)
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("CONTEUDO DO CAMPO \"JUROS\"")) << t.screen_dump();
  t.send_keys({"C-y"});
  t.send_text("PRINC*0.15");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("PRINC*0.15")) << t.screen_dump();
  convert_as_proposed(t, "DIVATI");
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.exit_status(), 0);

  // Records read, amounts whose exact product ends in a half cent, amounts stored otherwise
  // than rounded half away from zero.
  std::string found = python(
      "import dbfread\nfrom decimal import Decimal, ROUND_HALF_UP\n"
      "t = dbfread.DBF('" +
      demo.at("DIVATI.dbf").string() +
      "', encoding='cp437', raw=True, load=True)\n"
      "n = halves = wrong = 0\n"
      "for r in list(t.records) + list(t.deleted):\n"
      "  p = Decimal(r['PRINC'].decode().strip() or '0')\n"
      "  exact = p * Decimal('0.15')\n"
      "  n += 1\n"
      "  halves += exact * 1000 % 10 == 5\n"
      "  wrong += Decimal(r['JUROS'].decode().strip()) != exact.quantize(Decimal('0.01'), ROUND_HALF_UP)\n"
      "print(n > 100, halves > 5, wrong)\n");
  EXPECT_EQ(found, "True True 0\n");
  EXPECT_EQ(counts(demo.at("DIVATI.dbf")).substr(0, 3), "65 ");
}

// Links named like the register's tables, pointing at files outside it: the run neither
// writes, re-permissions nor replaces what they point to, and leaves the links in place.
TEST(E2eRun, LinksNamedLikeTablesKeepTheBytesAndModeOfWhatTheyPointTo) {
  Demo demo;
  for (const char* name : {"TABDIV.dbf", "CADDIV.dbf", "DIVATI.dbf"}) fs::remove(demo.at(name));
  testing_support::ScratchDir outside("e2e-run-outside");
  struct Linked {
    const char* name;
    fs::perms mode;
    std::string bytes;
  };
  std::vector<Linked> linked = {{"CONTROLE.dbf", fs::perms(0444), {}}, {"KOVPW.SYS", fs::perms(0400), {}}};
  auto bytes_of = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (Linked& l : linked) {
    fs::rename(demo.at(l.name), outside.path / l.name);
    fs::permissions(outside.path / l.name, l.mode);
    fs::create_symlink(outside.path / l.name, demo.at(l.name));
    l.bytes = bytes_of(outside.path / l.name);
  }
  TmuxSession t(demo.dir.path, demo.options());
  accept_directories(t);
  // Neither table is worked on through its link, and the operator is told why of each.
  for (const char* told : {"O arquivo \"KOVPW.SYS\" é um link simbólico", "O arquivo \"CONTROLE\" é um link simbólico"}) {
    ASSERT_TRUE(t.wait_for_text(told, std::chrono::seconds(20))) << t.screen_dump();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone(told)) << t.screen_dump();
  }
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.exit_status(), 0);
  for (const Linked& l : linked) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(bytes_of(outside.path / l.name), l.bytes);
    EXPECT_EQ(fs::status(outside.path / l.name).permissions() & fs::perms::all, l.mode);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(demo.at(l.name))));
  }
  EXPECT_FALSE(fs::exists(demo.at("KOVPW.bak")));
}

// Converting DIVATI as proposed would leave "processo" blank in every record: the program
// asks first, Enter goes back to the list on that field, and VAL(PROCESSO) fills it.
TEST(E2eRun, AFieldThatChangedItsTypeIsAskedAboutBeforeTheRebuild) {
  Demo demo;
  TmuxSession t(demo.dir.path, demo.options());
  accept_directories(t);
  convert_as_proposed(t, "TABDIV");
  convert_as_proposed(t, "CADDIV");
  ASSERT_TRUE(t.wait_for_text("ARQUIVO \"DIVATI\"")) << t.screen_dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Prosseguir conversäo")) << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Estes campos ficaräo em branco em todos os registros,")) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_text("PROCESSO   C   8  0    N   8  0")) << t.screen_dump();
  EXPECT_TRUE(t.wait_for_text("Voltar à lista dos campos"));
  std::string old_counts = counts(demo.at("DIVATI.dbf"));
  EXPECT_FALSE(fs::exists(demo.at("DIVATI.bak")));
  t.send_keys({"Enter"});  // back to the list, on PROCESSO
  ASSERT_TRUE(t.wait_for_gone("ficaräo em branco")) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_text("ARQUIVO \"DIVATI\"")) << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("CONTEUDO DO CAMPO \"PROCESSO\"")) << t.screen_dump();
  t.send_text("VAL(PROCESSO)");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("PROCESSO   │ VAL(PROCESSO)")) << t.screen_dump();
  convert_as_proposed(t, "DIVATI");  // no question now: every field of an old name is filled
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_EQ(counts(demo.at("DIVATI.bak")), old_counts);
  EXPECT_EQ(python("import dbfread\nt = dbfread.DBF('" + demo.at("DIVATI.dbf").string() +
                   "', encoding='cp437')\nprint(all(r['PROCESSO'] > 0 for r in t))"),
            "True\n");
}

TEST(E2eRun, KilledConversionLeavesTheTableWholeAndIsOfferedAgain) {
  Demo demo;
  // A table large enough that the conversion is still running when the process is killed.
  fs::remove(demo.at("DIVATI.dbf"));
  sample::write_old_divati(demo.at("DIVATI.dbf"), *catalogue::layout_for_file("DIVATI"), 1000000);
  // A copy to compare with (outside the register's names, so the run does not see it).
  fs::copy_file(demo.at("DIVATI.dbf"), demo.at("divati.orig"));
  auto unchanged = [&] {
    std::string cmd = "cmp -s " + demo.at("DIVATI.dbf").string() + " " + demo.at("divati.orig").string();
    return std::system(cmd.c_str()) == 0;
  };
  {
    TmuxSession t(demo.dir.path, demo.options());
    accept_directories(t);
    convert_as_proposed(t, "TABDIV");
    convert_as_proposed(t, "CADDIV");
    convert_as_proposed(t, "DIVATI");
    go_on_with_processo_blank(t);
    ASSERT_TRUE(t.wait_for_text("Atualizando \"DIVATI\":", std::chrono::seconds(20))) << t.screen_dump();
    ASSERT_GT(t.program_pid(), 0);
    ::kill(t.program_pid(), SIGKILL);
    ASSERT_TRUE(t.wait_for_exit());
  }
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(fs::exists(fs::path(demo.at("DIVATI.dbf")).concat(".kovnew")));
  // The journal holds what the killed run had done, up to the rebuild it was in; no end.
  {
    std::ifstream in(demo.at("KOV_ADAP.LOG"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("==== kov_adap: início ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "DIVATI: conversão iniciada");
    for (const char* done : {"TABDIV: convertido", "CADDIV: convertido", "KOVPW.SYS: convertido"})
      EXPECT_NE(std::find(lines.begin(), lines.end(), done), lines.end()) << done;
    for (const auto& l : lines) EXPECT_EQ(l.rfind("==== kov_adap: fim", 0), std::string::npos) << l;
  }

  TmuxSession t(demo.dir.path, demo.options());
  accept_directories(t);
  ASSERT_TRUE(t.wait_for_text("ARQUIVO \"DIVATI\"", std::chrono::seconds(20))) << t.screen_dump();
  EXPECT_FALSE(fs::exists(fs::path(demo.at("DIVATI.dbf")).concat(".kovnew")));
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Cancelar a operaçäo")) << t.screen_dump();
  t.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(fs::exists(demo.at("DIVATI1.NTX")));
  // The second run's block says every leftover it deleted (the staging table, and the old
  // records of the killed run's earlier conversion in the scratch table), before its first table.
  std::ifstream in(demo.at("KOV_ADAP.LOG"));
  std::vector<std::string> block;
  for (std::string l; std::getline(in, l);)
    if (l.rfind("==== kov_adap: início ", 0) == 0) block = {l};
    else block.push_back(l);
  auto deleted = std::find_if(block.begin(), block.end(),
                              [](const std::string& l) { return l.starts_with("Outros arquivos apagados: "); });
  auto first_table = std::find_if(block.begin(), block.end(), [](const std::string& l) { return l.starts_with("KOVPW.SYS: "); });
  ASSERT_NE(deleted, block.end());
  EXPECT_LT(deleted, first_table);
  EXPECT_NE(deleted->find("DIVATI.dbf.kovnew"), std::string::npos) << *deleted;
  EXPECT_NE(deleted->find("temp9.dbf"), std::string::npos) << *deleted;
}

}  // namespace

namespace {

// Two adapters with different data directories and one password directory: the second is
// refused while the first runs, told which directory is in use and given the form back
// (no error box, exit status 0); the password table the first rebuilt ends whole.
TEST(E2eRun, SecondAdapterSharingThePasswordDirectoryIsRefused) {
  Demo demo;
  testing_support::ScratchDir other("e2e-run-other");
  TmuxSession first(demo.dir.path, demo.options());
  accept_directories(first);
  // The first has rebuilt the password table and waits in the conversion of TABDIV.
  ASSERT_TRUE(first.wait_for_text("ARQUIVO \"TABDIV\"", std::chrono::seconds(20))) << first.screen_dump();

  TmuxOptions second_options;
  second_options.program = demo.at("kov_adap");  // the same program: its directory is the password one
  TmuxSession second(other.path, second_options);
  accept_directories(second);
  ASSERT_TRUE(second.wait_for_text("em uso por outro adaptador", std::chrono::seconds(20))) << second.screen_dump();
  EXPECT_TRUE(second.wait_for_text(testing_support::path_in_box(demo.dir.path.string() + "/"))) << second.screen_dump();
  EXPECT_FALSE(second.wait_for_text("Quit", std::chrono::milliseconds(200)));
  second.send_keys({"Enter"});
  ASSERT_TRUE(second.wait_for_text("DIRETóRIOS DE TRABALHO")) << second.screen_dump();
  second.send_keys({"Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(second.wait_for_text("Retornar ao DOS")) << second.screen_dump();
  second.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(second.wait_for_exit());
  EXPECT_EQ(second.exit_status(), 0);
  EXPECT_FALSE(fs::exists(other.path / "KOV_ADAP.LOG"));

  // The first goes on and cancels; its password table is whole.
  first.send_keys({"Escape"});
  ASSERT_TRUE(first.wait_for_text("Cancelar a operaçäo")) << first.screen_dump();
  first.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(first.wait_for_exit());
  EXPECT_EQ(first.exit_status(), 0);
  EXPECT_EQ(counts(demo.at("KOVPW.SYS")), "15 3 0\n");
  EXPECT_EQ(counts(demo.at("KOVPW.bak")), "14 3 0\n");
  EXPECT_NE(shell_text(first).find("kov_adap: adaptação cancelada pelo operador (\"Cancelar a operação\") no arquivo TABDIV."),
            std::string::npos)
      << first.screen_dump();
}

}  // namespace

// A town's register in a folder named after it, with letters the screen's code page lacks:
// the check reads it, the form offers it (a substitute for the dash) and the run adapts it,
// and the journal, the check and the shell name the real path, in correct Portuguese and
// without a raw control byte.
TEST(E2eRun, ARegisterInAFolderNamedAfterItsTown) {
  auto bytes_of = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  testing_support::ScratchDir scratch{"e2e-town"};
  const fs::path town = scratch.path / "São João del-Rei — Dívida Ativa";
  std::string make = std::string(KOV_BINARY_DIR) + "/make_demo " + e2e::shell_quote(town.string()) + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const fs::path report = scratch.path / "verificar.txt";
  std::string check = "cd " + e2e::shell_quote(town.string()) + " && " + e2e::shell_quote(KOV_EXE) + " --verificar > " +
                      e2e::shell_quote(report.string()) + " 2>&1";
  int status = std::system(check.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << bytes_of(report);  // something would be converted
  const std::string checked = bytes_of(report);
  EXPECT_NE(checked.find("Dados....: " + town.string() + "/\n"), std::string::npos) << checked;
  EXPECT_NE(checked.find("DIVATI: seria convertido"), std::string::npos) << checked;

  TmuxOptions o;
  o.copy_to = town;
  TmuxSession t(town, o);
  ASSERT_TRUE(t.wait_for_text("DIRETóRIOS DE TRABALHO")) << t.screen_dump();
  accept_directories(t);
  convert_as_proposed(t, "TABDIV");
  convert_as_proposed(t, "CADDIV");
  convert_as_proposed(t, "DIVATI");
  go_on_with_processo_blank(t);
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_TRUE(fs::exists(town / "DIVATI.bak"));
  const std::string journal = bytes_of(town / "KOV_ADAP.LOG");
  EXPECT_NE(journal.find("Dados....: " + town.string() + "/\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("DIVATI: convertido"), std::string::npos) << journal;
  EXPECT_NE(shell_text(t).find("kov_adap: diário da adaptação: "), std::string::npos) << t.screen_dump();
  for (const std::string* text : {&checked, &journal}) {
    for (unsigned char c : *text) EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
    for (const char* stand_in : {"ä", "ö", "Ä", "Ö"}) EXPECT_EQ(text->find(stand_in), std::string::npos) << *text;
  }
}
