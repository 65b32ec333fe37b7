// One plan for the check and the run: a corpus of registers, one for each obstacle and each
// outcome, each built in code. On every one the check runs first, then the run (answering
// every box as an operator who goes on would), and the check's plan is compared with the
// run's journal field by field: what `--verificar` says is what the run does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "driver/check.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/plan.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "driver/wiring.h"
#include "platform/console/keys.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using driver::RunReport;
using driver::TableReport;
using driver::TableStatus;
using platform::Value;
using platform::dbf::Structure;

using testing_support::bytes_of;

// The stream is a temporary, so the file is flushed and closed when the statement ends. Whoever
// opens it next finds every byte, and binary mode keeps them as given.
void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The layout comes from the catalogue itself, which is why the check can call such a table equal.
// The name must be one the catalogue knows, since the lookup is dereferenced at once.
void write_target(const fs::path& p, const char* name, int records) {
  sample::TableWriter w(p, *catalogue::layout_for_file(name));
  for (int i = 1; i <= records; ++i) {
    w.number(0, i);
    // Record 2 is marked deleted, so a table of two or more records also tests the count of
    // deleted ones; a table of one record has none.
    w.add(i == 2);
  }
}

// TABDIV in an older layout: DESCR wider, TIPO a number (no proposal: left blank), CLANT
// wider, CODCONT with a value that is no number.
void write_old_tabdiv(const fs::path& p) {
  sample::TableWriter w(
      p, {{"CODIGO", 'N', 2, 0}, {"DESCR", 'C', 30, 0}, {"TIPO", 'N', 1, 0}, {"CLANT", 'N', 4, 0}, {"CODCONT", 'N', 6, 0}});
  for (int i = 1; i <= 5; ++i) {
    w.number(0, i);
    // Records 1, 3 and 5 carry 35 characters, more than even the old DESCR of 30 holds; records 2
    // and 4 carry a short text.
    w.text(1, i % 2 ? "DESCRICAO LONGA DEMAIS PARA O CAMPO" : "CURTA");
    w.number(2, i);
    w.number(3, i * 40);
    // Six characters, the whole width of CODCONT, put in as they are because the number writer
    // could not produce them. The other records get 1000, 2000, 4000 and 5000.
    if (i == 3) w.raw(4, "  12x4");
    else w.number(4, i * 1000);
    w.add(i == 4);
  }
}

// Another program holding a record lock for writing on a file, for as long as the object lives.
struct RecordLockHolder {
  // Stays at -1 until a child exists; the destructor takes anything not above zero as nothing to
  // stop.
  pid_t pid = -1;
  // A record lock belongs to a process and never conflicts with that process's own requests, so
  // the lock must be taken in a child. The read on the pipe holds the test back until the child
  // says whether it has the lock; otherwise the check could look at the table too early.
  explicit RecordLockHolder(const fs::path& p) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // Left open on purpose: closing a descriptor of the file would drop the process's lock on
      // it. The child then sleeps until it is killed.
      int fd = ::open(p.c_str(), O_RDWR);
      // Start and length stay zero, which together with SEEK_SET locks the whole file, however
      // long it grows.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    if (!ok) ADD_FAILURE() << "no record lock on " << p;
  }
  ~RecordLockHolder() {
    // Without this guard a pid of -1 would make kill signal every process the user may signal, and
    // 0 the test's own process group. Waiting for the killed child afterwards makes sure the lock
    // is gone when the destructor returns.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// One register of the corpus: the directories (relative to the register, in the form's
// order), how it is built, and what must hold of the plan besides the run's agreement.
struct Register {
  // Shown in failures, but also read by the test: a text with "record lock" in it makes the test
  // hold a lock on TABDIV.dbf during both passes. Rewording it can change what is tested.
  const char* what;
  std::function<void(const fs::path&)> build;
  // Called after the run, with the plan the check made before it. Assertions on the plan tell what
  // was foreseen, those on files tell what the run left behind.
  std::function<void(const RunReport& plan, const fs::path&)> expect;
  // Four entries are needed, in the order of the settings in run(): DRVDBF, DRVNTX, DRVERR,
  // DRVEXE. An empty entry is the register's own directory.
  std::vector<std::string> dirs = {"", "", "", ""};
  bool unprivileged = false;  // checked and run as a user that file permissions bind
};

driver::Environment env_of(const fs::path& dir) {
  // The directory is captured by value, so the functions stay valid after the argument is gone.
  // The date is fixed, so the check and the run work on the same day.
  return driver::Environment{[dir] { return (dir / "kov_adap").string(); }, [dir] { return dir.string(); },
                             [] { return platform::Date{2461000}; }};
}

// Gives the path with exactly one slash at its end: "ntx" under reg becomes "reg/ntx/" and an
// empty name "reg/". Joining an empty name would already add a slash, hence the separate case.
// Both passes build their directories here, so their paths can be compared as text.
std::string in(const fs::path& dir, const std::string& sub) { return (sub.empty() ? dir : dir / sub).string() + "/"; }

// Uses a runtime of its own, so no setting or open table passes from the check to the run. It must
// come before run() on the same directory, because the run changes the files the plan speaks of.
driver::CheckResult check(const Register& reg, const fs::path& dir) {
  testing_support::HeadlessRuntime h;
  driver::CommandLine c;
  c.mode = driver::CommandLine::Mode::Check;
  for (const std::string& d : reg.dirs) c.directories.push_back(in(dir, d));
  return driver::check_register(c, env_of(dir));
}

// The run on its own runtime, every box answered by an operator who goes on: the field list
// left with Esc, "Prosseguir conversäo" in the choice and in the box of the fields left blank.
RunReport run(const Register& reg, const fs::path& dir) {
  // The directories are put straight into the settings and the run stage is called directly, so
  // the directories form needs no keys. What the stage does comes back through the report that the
  // session points to.
  testing_support::HeadlessRuntime h;
  // The current directory belongs to the whole process, so it is kept here and put back before
  // returning.
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  driver::Session session;
  RunReport report;
  driver::start_up(session, env_of(dir));
  session.report = &report;
  driver::wire_program(*h.rt);
  const char* settings[] = {"DRVDBF", "DRVNTX", "DRVERR", "DRVEXE"};
  // Setting i takes entry i of the register's directories, so the two lists must keep the same
  // order.
  for (int i = 0; i < 4; ++i) h.rt->vars.set(settings[i], Value(in(dir, reg.dirs[static_cast<std::size_t>(i)])));
  // The password table and its index share one stem in the fourth directory; only the table's name
  // gets the extension .SYS.
  std::string pw = in(dir, reg.dirs[3]) + "KOVPW";
  h.rt->vars.set("NTXPW", Value(pw));
  h.rt->vars.set("DBFPW", Value(pw + ".SYS"));
  int waits = 0;
  // Called whenever the program waits for a key. It picks the answer from the text on the screen,
  // not from a count of waits, so one script serves registers with different boxes. When several
  // of the texts are on the screen at once, the order of the tests decides.
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    std::string screen;
    for (int r = 0; r <= h.rt->screen.maxrow(); ++r) screen += h.rt->screen.row_text(r) + "\n";
    // A dialogue that Enter never closes would go on for ever; after 200 waits only Esc is sent.
    if (++waits > 200) return t.push(key::kEsc);
    // The screen holds text in code page 437, so a literal with accents has to be converted before
    // it can match. Here the wanted answer is the item above the one first selected, hence Up
    // before Enter.
    if (screen.find(cp437<"ficaräo em branco">) != std::string::npos) {
      t.push(key::kUp);
      return t.push(key::kEnter);
    }
    if (screen.find(cp437<"Refazer conteúdo dos campos">) != std::string::npos) return t.push(key::kEnter);
    if (screen.find("PREENCHER COM:") != std::string::npos) return t.push(key::kEsc);
    t.push(key::kEnter);
  });
  // A regular end arrives as an exception and is a normal outcome here, so the report is still
  // returned. Any other exception goes on to the caller.
  try {
    (void)driver::run_stage(session);
  } catch (const driver::RegularEnd&) {
  }
  fs::current_path(cwd);
  return report;
}

std::string indexes_text(const TableReport& t) {
  // Turns the list into one text, with an entry for each index closed by "; ", so that a single
  // comparison covers every fact and the failure message can show both sides. No indexes give an
  // empty text.
  std::string s;
  for (const auto& i : t.indexes)
    s += i.name + (i.deleted ? " apagado" : " fica") + " [" + i.reason + "] " + std::to_string(static_cast<int>(i.obstacle)) +
         " " + i.path.bytes() + "; ";
  return s;
}

// Where the check's plan and the run's journal differ, one line for each fact.
std::vector<std::string> disagreements(const RunReport& plan, const RunReport& done) {
  // An empty result means full agreement. Lists are compared by position and only up to the
  // shorter one; a difference in length gets its own line, so no index runs past an end and a
  // changed order counts as a difference.
  std::vector<std::string> out;
  // Generic in its operands, so the same helper takes strings, vectors and the tuples of
  // references that compare several members at once.
  auto differ = [&](const std::string& what, const auto& a, const auto& b) {
    if (!(a == b)) out.push_back(what);
  };
  differ("diretórios: número", plan.directories.size(), done.directories.size());
  for (std::size_t i = 0; i < plan.directories.size() && i < done.directories.size(); ++i) {
    const auto &a = plan.directories[i], &b = done.directories[i];
    differ("diretório " + a.role, std::tie(a.role, a.path, a.obstacle, a.reason), std::tie(b.role, b.path, b.obstacle, b.reason));
  }
  differ("outros arquivos", plan.other_files, done.other_files);
  differ("cópias nomeadas", plan.recovered_backups, done.recovered_backups);
  differ("restos: número", plan.leftovers.size(), done.leftovers.size());
  for (std::size_t i = 0; i < plan.leftovers.size() && i < done.leftovers.size(); ++i) {
    const auto &a = plan.leftovers[i], &b = done.leftovers[i];
    differ("resto " + a.name, std::tie(a.kind, a.name, a.path, a.named), std::tie(b.kind, b.name, b.path, b.named));
    // Looks at the run alone: a leftover that both sides name is still a disagreement if the run
    // did not manage to deal with it.
    if (!b.done) out.push_back("resto " + b.name + " não tratado: " + b.reason);
  }
  differ("sem tabelas do cadastro", plan.no_catalogue_table, done.no_catalogue_table);
  differ("tabelas: número", plan.tables.size(), done.tables.size());
  for (std::size_t i = 0; i < plan.tables.size() && i < done.tables.size(); ++i) {
    const TableReport &a = plan.tables[i], &b = done.tables[i];
    const std::string n = a.name + ": ";
    differ(n + "nome", a.name, b.name);
    // The statuses themselves are compared; the two texts only make the message readable.
    differ(n + "resultado " + driver::status_text(a.status, true) + " / " + driver::status_text(b.status), a.status, b.status);
    differ(n + "porquê", a.why, b.why);
    differ(n + "motivo [" + a.reason + "] / [" + b.reason + "]", a.reason, b.reason);
    differ(n + "caminho", a.path, b.path);
    differ(n + "forma protegida", a.guarded, b.guarded);
    differ(n + "leiaute", a.layout_changes, b.layout_changes);
    differ(n + "em branco", a.blank_fields, b.blank_fields);
    differ(n + "cópia [" + a.backup + "] / [" + b.backup + "]", a.backup, b.backup);
    differ(n + "registros", std::tie(a.old_records, a.new_records, a.deleted), std::tie(b.old_records, b.new_records, b.deleted));
    // Losses are compared as the operator would read them, so a difference in wording, count or
    // order shows.
    std::vector<std::string> la, lb;
    for (const auto& l : a.losses) la.push_back(driver::loss_text(l));
    for (const auto& l : b.losses) lb.push_back(driver::loss_text(l));
    differ(n + "valores", la, lb);
    differ(n + "índices " + indexes_text(a) + "/ " + indexes_text(b), indexes_text(a), indexes_text(b));
  }
  return out;
}

// The journal file tells each table as the run's report has it.
std::vector<std::string> journal_gaps(const RunReport& done) {
  // Each line rendered from the report must stand in the file as a whole line. Order and extra
  // lines are not looked at. A journal that cannot be opened gives no lines, so every rendered
  // line is then reported.
  std::vector<std::string> lines, gaps;
  std::ifstream f(done.journal.path());
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  for (const TableReport& t : done.tables)
    for (const std::string& l : driver::render_table(t))
      if (std::find(lines.begin(), lines.end(), l) == lines.end()) gaps.push_back(l);
  return gaps;
}

// The reference points into the report passed in, which must outlive it. For an unknown name the
// failure is recorded and an empty static report returned, so the caller's further expectations
// can still run.
const TableReport& table(const RunReport& r, const std::string& name) {
  for (const TableReport& t : r.tables)
    if (t.name == name) return t;
  static const TableReport none;
  ADD_FAILURE() << "no table " << name;
  return none;
}

const std::vector<Register>& corpus() {
  // Built once. The registers share no files, as each is laid out in a scratch directory of its
  // own.
  static const std::vector<Register> registers = {
      {"each outcome of a table",
       [](const fs::path& d) {
         write_target(d / "CONTROLE.dbf", "CONTROLE", 2);  // equal
         write_target(d / "DATRIB.dbf", "DATRIB", 3);      // equal, with index files
         write_old_tabdiv(d / "TABDIV.dbf");               // converted, a field left blank
         sample::TableWriter memo(d / "CADDIV.dbf", {{"CODCON", 'N', 6, 0}, {"OBS", 'M', 10, 0}});
         memo.close();                                           // memo fields: left alone
         write_file(d / "DIVATI.dbf", "isto nao e uma tabela");  // damaged
         {
           sample::TableWriter g(d / "INDICE.dbf", {{"MESR", 'N', 2, 0}});  // guarded, converted
           g.number(0, 1);
           g.add();
         }
         // Done after the block above has ended, so the writer has finished with the file before
         // it is altered.
         sample::guard_table(d / "INDICE.dbf");
         fs::create_directory(d / "fora");
         // The file behind the link has the catalogue's own layout, so the link is the only thing
         // that can keep DEBANT from being equal.
         write_target(d / "fora" / "DEBANT.dbf", "DEBANT", 1);
         fs::create_symlink(d / "fora" / "DEBANT.dbf", d / "DEBANT.dbf");  // a link: left alone
         for (const char* n : {"DATRIB1.NTX", "DATRIB2.NTX", "TABDIV1.NTX", "CADDIV1.NTX", "DIVATI1.NTX"})
           write_file(d / n, "ntx");
       },
       [](const RunReport& p, const fs::path&) {
         EXPECT_EQ(table(p, "CONTROLE").status, TableStatus::Equal);
         EXPECT_EQ(table(p, "TABDIV").status, TableStatus::Converted);
         // The one blank field is TIPO, for which the old numeric column gives no proposal.
         ASSERT_EQ(table(p, "TABDIV").blank_fields.size(), 1u);
         EXPECT_EQ(table(p, "CADDIV").why, driver::LeftAloneWhy::MemoFields);
         EXPECT_EQ(table(p, "DIVATI").why, driver::LeftAloneWhy::Damaged);
         EXPECT_EQ(table(p, "DEBANT").why, driver::LeftAloneWhy::Symlink);
         EXPECT_TRUE(table(p, "INDICE").guarded);
         // No file was built for LANANT: a catalogue table without a file is still listed.
         EXPECT_EQ(table(p, "LANANT").status, TableStatus::Missing);
       }},
      {"the password and printers tables in older layouts, a table under two names, a link at a staging name",
       [](const fs::path& d) {
         Structure pw = driver::ESTRU_PW();
         // Dropping the last field of the current structure makes an older layout that stays older
         // when the structure changes; the printers table below is made the same way.
         pw.pop_back();
         {
           sample::TableWriter w(d / "KOVPW.SYS", pw);
           w.text(0, "SEGRED");
           w.add();
         }
         sample::guard_table(d / "KOVPW.SYS");
         write_file(d / "KOVPW.ntx", "ntx");
         Structure prn = driver::ESTRU_PRN();
         prn.pop_back();
         {
           sample::TableWriter w(d / "PRINTERS.DBF", prn);
           w.text(0, "MATRICIAL");
           w.add();
         }
         write_old_tabdiv(d / "tabdiv.dbf");
         // Two files only where the file system tells case apart.
         write_old_tabdiv(d / "TABDIV.DBF");
         // TABDIV's old layout under DATRIB's name: it differs from what DATRIB should be, so a
         // conversion is tried and meets the link at its staging name.
         write_old_tabdiv(d / "DATRIB.dbf");
         fs::create_directory(d / "fora");
         fs::create_symlink(d / "fora", d / "DATRIB.dbf.kovnew");
       },
       [](const RunReport& p, const fs::path& d) {
         EXPECT_EQ(table(p, "KOVPW.SYS").status, TableStatus::Converted);
         EXPECT_TRUE(table(p, "KOVPW.SYS").guarded);
         EXPECT_EQ(table(p, "PRINTERS.DBF").status, TableStatus::Converted);
         EXPECT_EQ(table(p, "TABDIV").why, driver::LeftAloneWhy::CaseTwin);
         EXPECT_EQ(table(p, "DATRIB").status, TableStatus::Failed);
         // These two look at the directory after the run: the password table's index is gone,
         // while the link that made DATRIB fail is still there.
         EXPECT_FALSE(fs::exists(d / "KOVPW.ntx"));
         EXPECT_TRUE(fs::is_symlink(d / "DATRIB.dbf.kovnew"));
       }},
      {"the scratch table's name is a link",
       [](const fs::path& d) {
         write_target(d / "DATRIB.dbf", "DATRIB", 1);
         write_old_tabdiv(d / "TABDIV.dbf");
         for (const char* n : {"DATRIB1.NTX", "TABDIV1.NTX"}) write_file(d / n, "ntx");
         fs::create_directory(d / "fora");
         write_file(d / "fora" / "alvo", "de outro");
         fs::create_symlink(d / "fora" / "alvo", d / "temp9.dbf");
       },
       [](const RunReport& p, const fs::path& d) {
         for (const char* t : {"DATRIB", "TABDIV"}) {
           // DATRIB already has the right layout and is left alone all the same, and neither table
           // has an index listed for deletion.
           EXPECT_EQ(table(p, t).status, TableStatus::LeftAlone) << t;
           EXPECT_TRUE(table(p, t).indexes.empty()) << t;
         }
         // A link at the scratch name is not counted as a leftover to delete, and the file it
         // points to keeps its bytes.
         EXPECT_TRUE(p.other_files.empty());
         EXPECT_EQ(bytes_of(d / "fora" / "alvo"), "de outro");
         EXPECT_TRUE(fs::exists(d / "TABDIV1.NTX"));
       }},
      {"a table another program holds with a record lock",
       [](const fs::path& d) {
         write_old_tabdiv(d / "TABDIV.dbf");
         write_target(d / "DATRIB.dbf", "DATRIB", 1);
       },
       [](const RunReport& p, const fs::path&) {
         EXPECT_EQ(table(p, "TABDIV").status, TableStatus::LeftAlone);
         EXPECT_EQ(table(p, "TABDIV").reason, "em uso por outro programa");
       }},
      {"every backup name taken",
       [](const fs::path& d) {
         write_old_tabdiv(d / "TABDIV.dbf");
         write_file(d / "TABDIV1.NTX", "ntx");
         write_file(d / "TABDIV.bak", "antiga");
         // With TABDIV.bak this takes all 100 names of the series, .b01 to .b99 included.
         for (int k = 1; k <= 99; ++k) {
           char ext[8];
           std::snprintf(ext, sizeof ext, ".b%02d", k);
           write_file(d / ("TABDIV" + std::string(ext)), "antiga");
         }
       },
       [](const RunReport& p, const fs::path& d) {
         const TableReport& t = table(p, "TABDIV");
         EXPECT_EQ(t.status, TableStatus::Failed);
         EXPECT_NE(t.reason.find("nenhum nome livre"), std::string::npos) << t.reason;
         EXPECT_TRUE(t.backup.empty());
         // The failure comes before anything is touched: the index is still there and no half-made
         // backup stays.
         EXPECT_TRUE(fs::exists(d / "TABDIV1.NTX"));
         EXPECT_FALSE(fs::exists(d / "TABDIV.bak.kovbak"));
       }},
      {"index files in the way: case twins, a link, a directory",
       [](const fs::path& d) {
         write_old_tabdiv(d / "TABDIV.dbf");
         write_file(d / "TABDIV1.NTX", "ntx");
         write_file(d / "TABDIV2.NTX", "ntx");
         write_file(d / "tabdiv2.ntx", "ntx");
         fs::create_directory(d / "TABDIV3.NTX");
         write_file(d / "outro", "nao e indice");
         fs::create_symlink(d / "outro", d / "TABDIV4.NTX");
       },
       [](const RunReport& p, const fs::path& d) {
         const TableReport& t = table(p, "TABDIV");
         // Five names on disk give four entries, because the two spellings of TABDIV2 are told as
         // one.
         ASSERT_EQ(t.indexes.size(), 4u) << indexes_text(t);
         EXPECT_TRUE(t.indexes[0].deleted);
         EXPECT_EQ(t.indexes[1].obstacle, driver::IndexObstacle::CaseTwin);
         EXPECT_EQ(t.indexes[2].obstacle, driver::IndexObstacle::Directory);
         EXPECT_EQ(t.indexes[3].obstacle, driver::IndexObstacle::Symlink);
         for (const char* n : {"TABDIV2.NTX", "tabdiv2.ntx", "TABDIV3.NTX", "outro"}) EXPECT_TRUE(fs::exists(d / n)) << n;
       }},
      {"what a killed run left, hidden temporaries included",
       [](const fs::path& d) {
         write_old_tabdiv(d / "TABDIV.dbf");
         write_target(d / "DIVATI.dbf", "DIVATI", 1);
         write_file(d / "DIVATI.dbf.kovnew", "meia tabela");
         write_file(d / "temp9.dbf", "registros antigos");
         write_file(d / ".KOVPW.SYS.kovnew.Ab12Cd34", "x");
         write_file(d / ".temp9.dbf.Xy12Zw34", "x");
         write_file(d / ".TABDIV.dbf.kovnew.Qq11Ww22", "x");
         // Formed like the hidden temporaries above, a dot, a file name and eight characters, but
         // around a name that is not the program's, so it must survive.
         write_file(d / ".outro.dbf.Qq11Ww22", "de outro programa");
       },
       [](const RunReport& p, const fs::path& d) {
         std::vector<std::string> files = p.other_files;
         // Sorted by bytes to match the expected list: the names with a leading dot first, then
         // capitals, then small letters.
         std::sort(files.begin(), files.end());
         EXPECT_EQ(files, (std::vector<std::string>{".KOVPW.SYS.kovnew.Ab12Cd34", ".TABDIV.dbf.kovnew.Qq11Ww22",
                                                    ".temp9.dbf.Xy12Zw34", "DIVATI.dbf.kovnew", "temp9.dbf"}));
         for (const std::string& f : files) EXPECT_FALSE(fs::exists(d / f)) << f;
         EXPECT_TRUE(fs::exists(d / ".outro.dbf.Qq11Ww22"));
       }},
      {"a backup made before a swap and never named",
       [](const fs::path& d) {
         // Already in the right layout, so this run makes no backup of its own and TABDIV.b01 can
         // only be the recovered one. TABDIV.bak is taken, which makes .b01 the first free name.
         write_target(d / "TABDIV.dbf", "TABDIV", 2);
         write_file(d / "TABDIV.bak", "de antes");
         write_file(d / "TABDIV.bak.kovbak", "registros antigos");
       },
       [](const RunReport& p, const fs::path& d) {
         EXPECT_EQ(p.recovered_backups, std::vector<std::string>{"TABDIV.b01"});
         EXPECT_EQ(bytes_of(d / "TABDIV.b01"), "registros antigos");
         EXPECT_EQ(bytes_of(d / "TABDIV.bak"), "de antes");
       }},
      {"not one table of the catalogue", [](const fs::path& d) { write_file(d / "DEBANT1.NTX", "ntx"); },
       [](const RunReport& p, const fs::path& d) {
         EXPECT_TRUE(p.no_catalogue_table);
         EXPECT_TRUE(fs::exists(d / "DEBANT1.NTX"));
       }},
      {"an index directory the user cannot write",
       [](const fs::path& d) {
         write_target(d / "DATRIB.dbf", "DATRIB", 1);
         write_old_tabdiv(d / "TABDIV.dbf");
         fs::create_directory(d / "ntx");
         for (const char* n : {"DATRIB1.NTX", "TABDIV1.NTX"}) write_file(d / "ntx" / n, "ntx");
         // Everything goes to the other user first, and the index directory is then taken back for
         // root with mode 0755. The reverse order would give it away again. Deleting a file needs
         // write permission on its directory, so the index files cannot be removed although the
         // user owns them.
         for (const auto& e : fs::directory_iterator(d)) testing_support::give_to_unprivileged(e.path());
         testing_support::give_to_unprivileged(d);
         ::chown((d / "ntx").c_str(), 0, 0);
         ::chmod((d / "ntx").c_str(), 0755);
       },
       [](const RunReport& p, const fs::path& d) {
         for (const char* t : {"DATRIB", "TABDIV"}) {
           ASSERT_EQ(table(p, t).indexes.size(), 1u) << t;
           EXPECT_EQ(table(p, t).indexes[0].obstacle, driver::IndexObstacle::NoPermission) << t;
         }
         EXPECT_EQ(p.directories[1].obstacle, driver::DirectoryObstacle::NotWritable);
         EXPECT_TRUE(fs::exists(d / "ntx" / "TABDIV1.NTX"));
       },
       {"", "ntx", "", ""},
       true},
  };
  return registers;
}

TEST(PlanCorpus, TheChecksPlanIsWhatTheRunDoesAndTheJournalTells) {
  for (const Register& reg : corpus()) {
    SCOPED_TRACE(reg.what);
    if (reg.unprivileged && ::geteuid() != 0) continue;  // needs files of another user
    // A new directory for each register, opened to other users because one register is worked on
    // by a user who does not own it from the start.
    testing_support::ScratchDir dir("plan-corpus");
    ::chmod(dir.path.c_str(), 0755);
    reg.build(dir.path);
    // Declared outside the condition so that the lock lasts through both the check and the run,
    // and is released before the directory object goes, also on the early continue.
    std::unique_ptr<RecordLockHolder> holder;
    if (std::string(reg.what).find("record lock") != std::string::npos)
      holder = std::make_unique<RecordLockHolder>(dir.path / "TABDIV.dbf");
    if (!reg.unprivileged) {
      driver::CheckResult c = check(reg, dir.path);
      // A check that could not work ends the whole test here, and the registers after this one are
      // not tried.
      ASSERT_TRUE(c.error.empty()) << c.error;
      RunReport done = run(reg, dir.path);
      // Setting this variable, to whatever value, prints both blocks for every register, including
      // those that agree.
      if (std::getenv("KOV_SHOW_CORPUS")) std::cerr << driver::render_block(c.report) << driver::render_block(done);
      EXPECT_FALSE(done.started.empty()) << "the run did not start";
      EXPECT_TRUE(fs::exists(done.journal.path()));
      for (const std::string& d : disagreements(c.report, done))
        ADD_FAILURE() << d << "\n--- plan:\n" << driver::render_block(c.report) << "--- journal:\n" << driver::render_block(done);
      for (const std::string& g : journal_gaps(done)) ADD_FAILURE() << "not in the journal: " << g;
      reg.expect(c.report, dir.path);
      continue;
    }
    // As another user: the child tells what differs through a file the test reads, in a
    // directory of its own, and starts from a current directory it may enter (the build
    // tree's parents need not let it through).
    testing_support::ScratchDir told("plan-corpus-said");
    testing_support::give_to_unprivileged(told.path);
    const fs::path said = told.path / "said.txt";
    // Puts the current directory back even when an assertion leaves the test early, and does so
    // before the scratch directories declared above it are destroyed.
    struct KeepCwd {
      fs::path saved = fs::current_path();
      ~KeepCwd() { fs::current_path(saved); }
    } keep;
    fs::current_path(dir.path);
    int r = testing_support::as_unprivileged([&] {
      // Both passes run inside the child, because expectations that fail in another process would
      // not reach this test; hence the file of differences and the exit status.
      driver::CheckResult c = check(reg, dir.path);
      RunReport done = run(reg, dir.path);
      std::ofstream out(said);
      for (const std::string& d : disagreements(c.report, done)) out << d << "\n";
      for (const std::string& g : journal_gaps(done)) out << "not in the journal: " << g << "\n";
      // Flushed before the stream is tested, so a write that fails gives status 3 instead of an
      // empty file that would pass for agreement.
      out.flush();
      return out ? 0 : 3;
    });
    ASSERT_EQ(r, 0);
    // An empty file means that the plan and the journal agreed on everything.
    EXPECT_EQ(bytes_of(said), "");
    // The plan as that user sees it after the run: the index files still in the way.
    int seen = testing_support::as_unprivileged([&] {
      driver::CheckResult again = check(reg, dir.path);
      bool ok = again.report.directories.size() == 4 &&
                again.report.directories[1].obstacle == driver::DirectoryObstacle::NotWritable;
      for (const char* t : {"DATRIB", "TABDIV"})
        for (const TableReport& x : again.report.tables)
          if (x.name == t) ok = ok && x.indexes.size() == 1 && x.indexes[0].obstacle == driver::IndexObstacle::NoPermission;
      // The condition covers both parts: 1 when the obstacles are still told and the check says it
      // would stop, 2 when either fails.
      return ok && again.status == driver::kCheckWouldStop ? 1 : 2;
    });
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(fs::exists(dir.path / "ntx" / "TABDIV1.NTX"));
  }
}

}  // namespace
