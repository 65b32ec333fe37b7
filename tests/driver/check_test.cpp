// The check that writes nothing: one register with a table of each outcome, its report set
// beside what the real rebuild does to the same tables, every file's bytes, mode and time
// unchanged (also read-only), the exit statuses and the operator's fill expressions.
#include "driver/check.h"
#include "driver/plan.h"
#include "driver/run.h"
#include "platform/text/cp437.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "platform/dbf/table.h"
#include "platform/files/name_lookup.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using driver::LeftAloneWhy;
using driver::TableReport;
using driver::TableStatus;
using platform::dbf::Structure;
using testing_support::HeadlessRuntime;
using testing_support::ScratchDir;

using testing_support::bytes_of;

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void write_target(const fs::path& p, const char* name, int records) {
  sample::TableWriter w(p, *catalogue::layout_for_file(name));
  for (int i = 1; i <= records; ++i) {
    w.number(0, i);
    w.add(i == 2);
  }
}

// TABDIV in an older layout: DESCR wider (texts longer than 17 are cut), TIPO a number
// (no proposal: blank), CLANT wider (numbers above 99 overflow), CODCONT with one stored
// value that is no number.
const Structure kOldTabdiv = {
    {"CODIGO", 'N', 2, 0}, {"DESCR", 'C', 30, 0}, {"TIPO", 'N', 1, 0}, {"CLANT", 'N', 4, 0}, {"CODCONT", 'N', 6, 0}};

void write_old_tabdiv(const fs::path& p) {
  sample::TableWriter w(p, kOldTabdiv);
  for (int i = 1; i <= 9; ++i) {
    w.number(0, i);
    w.text(1, i % 3 == 0 ? "DESCRICAO LONGA DEMAIS PARA O CAMPO" : "CURTA");
    w.number(2, i % 10);
    w.number(3, i * 40);  // 120, 160, ... do not fit two digits
    if (i == 5) w.raw(4, "  12x4");
    else w.number(4, i * 1000);
    w.add(i == 7);
  }
}

// A register with one table of each outcome, and index files for several of them.
struct Register {
  ScratchDir dir{"check"};
  ScratchDir outside{"check-outside"};
  Register() {
    write_target(at("CONTROLE.dbf"), "CONTROLE", 2);  // equal, no index files
    write_target(at("DATRIB.dbf"), "DATRIB", 3);      // equal, with index files
    write_old_tabdiv(at("TABDIV.dbf"));               // converted with losses
    sample::TableWriter memo(at("CADDIV.dbf"), {{"CODCON", 'N', 6, 0}, {"OBS", 'M', 10, 0}});
    memo.close();                                           // memo fields: left alone
    write_file(at("DIVATI.dbf"), "isto nao e uma tabela");  // damaged: left alone
    write_target(outside.path / "DEBANT.dbf", "DEBANT", 1);
    fs::create_symlink(outside.path / "DEBANT.dbf", at("DEBANT.dbf"));  // a link: left alone
    for (const char* ntx : {"DATRIB1.NTX", "DATRIB2.NTX", "TABDIV1.NTX", "CADDIV1.NTX", "DIVATI1.NTX", "LANANT1.NTX"})
      write_file(at(ntx), "ntx");
  }
  fs::path at(const std::string& name) const { return dir.path / name; }
  driver::Environment env() const {
    return driver::Environment{[this] { return (dir.path / "kov_adap").string(); }, [this] { return dir.path.string(); },
                               [] { return platform::Date{}; }};
  }
};

const TableReport& table(const driver::RunReport& r, const std::string& name) {
  for (const TableReport& t : r.tables)
    if (t.name == name) return t;
  throw std::runtime_error("no table " + name);
}

std::vector<std::string> gone(const TableReport& t) {
  std::vector<std::string> names;
  for (const auto& i : t.indexes)
    if (i.deleted) names.push_back(i.name);
  return names;
}

driver::CommandLine check_line(std::vector<std::string> fields = {}) {
  driver::CommandLine c;
  c.mode = driver::CommandLine::Mode::Check;
  c.fields = std::move(fields);
  return c;
}

// A table with another name outside the register (a snapshot made with hard links) is told
// and left: the guard's header bytes would change the other name too.
TEST(Check, ATableWithOtherHardLinksIsToldAndLeft) {
  HeadlessRuntime h;
  Register reg;
  write_target(reg.outside.path / "LANANT.dbf", "LANANT", 1);
  fs::create_hard_link(reg.outside.path / "LANANT.dbf", reg.at("LANANT.dbf"));
  const std::string before = bytes_of(reg.at("LANANT.dbf"));
  driver::CheckResult r = driver::check_register(check_line(), reg.env());
  const TableReport& t = table(r.report, "LANANT");
  EXPECT_EQ(t.status, TableStatus::LeftAlone);
  EXPECT_EQ(t.why, LeftAloneWhy::HardLinked) << t.reason;
  EXPECT_NE(driver::render_block(r.report).find("LANANT: ficaria como está - tem outros nomes (links físicos)"),
            std::string::npos);
  EXPECT_EQ(bytes_of(reg.outside.path / "LANANT.dbf"), before);
}

// A data directory named with Latin-1 bytes, escape and bell and a newline: the report
// and the JSON name it with every such byte escaped, and carry no raw control byte.
TEST(Check, ADirectoryNameWithControlBytesIsWrittenEscaped) {
  HeadlessRuntime h;
  ScratchDir scratch{"check-names"};
  const fs::path odd = scratch.path / "S\xC3O \x1B[2J\x07\nfim";
  fs::create_directories(odd);
  write_target(odd / "CONTROLE.dbf", "CONTROLE", 1);
  driver::CommandLine cmd = check_line();
  cmd.directories = {odd.string()};
  driver::Environment env{[&] { return (scratch.path / "kov_adap").string(); }, [&] { return scratch.path.string(); },
                          [] { return platform::Date{}; }};
  driver::CheckResult r = driver::check_register(cmd, env);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(table(r.report, "CONTROLE").status, TableStatus::Equal);
  const std::string escaped = scratch.path.string() + "/S\\xC3O \\x1B[2J\\x07\\x0Afim/";
  const std::string block = driver::render_block(r.report), json = driver::render_json(r.report);
  EXPECT_NE(block.find("Dados....: " + escaped + "\n"), std::string::npos) << block;
  EXPECT_NE(json.find("S\\\\xC3O \\\\x1B[2J"), std::string::npos) << json;
  for (const std::string* text : {&block, &json})
    for (unsigned char c : *text) EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
}

// A sound table of another dBASE family is told as such, not as damaged, and left.
TEST(Check, ATableOfAnotherDbaseFamilyIsToldAsSuchAndLeft) {
  HeadlessRuntime h;
  Register reg;
  write_target(reg.at("LANANT.dbf"), "LANANT", 2);
  std::string bytes = bytes_of(reg.at("LANANT.dbf"));
  bytes[0] = '\xF5';
  write_file(reg.at("LANANT.dbf"), bytes);
  driver::CheckResult r = driver::check_register(check_line(), reg.env());
  const TableReport& t = table(r.report, "LANANT");
  EXPECT_EQ(t.status, TableStatus::LeftAlone);
  EXPECT_EQ(t.why, LeftAloneWhy::OtherFamily) << t.reason;
  const std::string block = driver::render_block(r.report);
  EXPECT_NE(block.find("LANANT: ficaria como está - não é uma tabela dBASE III (FoxPro)\n"), std::string::npos) << block;
  EXPECT_EQ(block.find("LANANT: ficaria como está - danificado"), std::string::npos) << block;
  EXPECT_EQ(bytes_of(reg.at("LANANT.dbf")), bytes);
}

TEST(Check, EachOutcomeOfARegisterIsReportedAsTheRunWouldMeetIt) {
  HeadlessRuntime h;
  Register reg;
  driver::CheckResult r = driver::check_register(check_line(), reg.env());
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, driver::kCheckWouldStop);
  struct Expected {
    const char* table;
    TableStatus status;
    LeftAloneWhy why;
    std::vector<std::string> indexes_gone;
  };
  const std::vector<Expected> expected = {
      {"KOVPW.SYS", TableStatus::Missing, LeftAloneWhy::None, {}},
      {"PRINTERS.DBF", TableStatus::Missing, LeftAloneWhy::None, {}},
      {"CONTROLE", TableStatus::Equal, LeftAloneWhy::None, {}},
      {"DATRIB", TableStatus::Equal, LeftAloneWhy::None, {"DATRIB1.NTX", "DATRIB2.NTX"}},
      {"INDICE", TableStatus::Missing, LeftAloneWhy::None, {}},
      {"TABDIV", TableStatus::Converted, LeftAloneWhy::None, {"TABDIV1.NTX"}},
      {"CADDIV", TableStatus::LeftAlone, LeftAloneWhy::MemoFields, {}},
      {"DIVATI", TableStatus::LeftAlone, LeftAloneWhy::Damaged, {}},
      {"DEBANT", TableStatus::LeftAlone, LeftAloneWhy::Symlink, {}},
      {"LANANT", TableStatus::Missing, LeftAloneWhy::None, {}},
  };
  for (const Expected& e : expected) {
    const TableReport& t = table(r.report, e.table);
    EXPECT_EQ(t.status, e.status) << e.table;
    EXPECT_EQ(t.why, e.why) << e.table << ": " << t.reason;
    EXPECT_EQ(gone(t), e.indexes_gone) << e.table;
  }
  // The order of the report: password, printers, then the catalogue's.
  ASSERT_EQ(r.report.tables.size(), 14u);
  EXPECT_EQ(r.report.tables[2].name, "CONTROLE");
  EXPECT_EQ(r.report.tables[13].name, "A04TMP");

  const TableReport& tab = table(r.report, "TABDIV");
  EXPECT_EQ(tab.old_records, 9);
  EXPECT_EQ(tab.deleted, 1);
  EXPECT_EQ(tab.new_records, 9);
  ASSERT_EQ(tab.blank_fields.size(), 1u);
  EXPECT_EQ(driver::blank_text(tab.blank_fields[0]), "TIPO (N 1 -> C 1)");

  // The real rebuild of the same table, with the same proposals: the same counts, and the
  // field the check names blank in every record.
  std::string before = bytes_of(reg.at("TABDIV.dbf"));
  auto old_table = platform::dbf::open_table(reg.at("TABDIV.dbf"), platform::dbf::OpenMode::ReadOnly);
  Structure stored = old_table->structure();
  old_table.reset();
  Structure target = platform::dbf::discarding_table(*catalogue::layout_for_file("TABDIV"), "x")->structure();
  driver::RebuildOutcome real = driver::rebuild_data_table(reg.dir.str(), "TABDIV", "TAB_ESTR",
                                                           driver::propose_fills(target, stored));
  ASSERT_TRUE(real.done) << real.reason;
  EXPECT_EQ(bytes_of(reg.at("TABDIV.bak")), before);
  EXPECT_EQ(real.records, tab.new_records);
  std::map<std::string, std::string> real_lines, check_lines;
  for (const std::string& l : driver::describe_losses(real.losses)) real_lines[l.substr(0, l.find(':'))] = l;
  for (const auto& l : tab.losses) check_lines[l.field] = driver::loss_text(l);
  EXPECT_EQ(check_lines, real_lines);
  EXPECT_EQ(tab.deleted, real.deleted);
  std::map<std::string, driver::FieldLossReport> by_field;
  for (const auto& l : tab.losses) by_field[l.field] = l;
  EXPECT_EQ(by_field["DESCR"].cut, 3);
  EXPECT_EQ(by_field["CLANT"].overflow, 7);
  EXPECT_EQ(by_field["CODCONT"].unreadable, 1);
  auto rebuilt = platform::dbf::open_table(reg.at("TABDIV.dbf"), platform::dbf::OpenMode::ReadOnly);
  int tipo = rebuilt->field_index("TIPO");
  for (rebuilt->go_top(); !rebuilt->eof(); rebuilt->skip(1)) EXPECT_EQ(rebuilt->raw(tipo), " ");
}

// Every entry of a directory tree: kind, mode, size, modification time and bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                    "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) v += " " + bytes_of(e.path());
    m[e.path().lexically_relative(dir).string()] = v;
  }
  struct stat st {};
  ::stat(dir.c_str(), &st);
  m["."] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return m;
}

// The report without its clock lines.
std::string timeless(driver::RunReport r) {
  r.started.clear();
  r.ended.clear();
  return driver::render_block(r);
}

TEST(Check, WritesNothingAndAReadOnlyRegisterIsCheckedTheSameWay) {
  HeadlessRuntime h;
  Register reg;
  // A guarded table and leftovers of earlier work that the run would touch.
  sample::TableWriter g(reg.at("INDICE.dbf"), {{"MESR", 'N', 2, 0}});
  g.number(0, 1);
  g.add();
  g.close();
  sample::guard_table(reg.at("INDICE.dbf"));
  ::chmod(reg.at("INDICE.dbf").c_str(), 0444);
  write_file(reg.at("temp9.dbf"), "scratch");
  write_file(reg.at("TABDIV.dbf.kovnew"), "half made");  // a killed rebuild's staging table
  write_file(reg.at("KOV_temp.sys"), "");

  auto before = snapshot(reg.dir.path);
  driver::CheckResult writable = driver::check_register(check_line({"TABDIV=TIPO:STR(TIPO,1)"}), reg.env());
  ASSERT_TRUE(writable.error.empty()) << writable.error;
  EXPECT_EQ(snapshot(reg.dir.path), before);
  const TableReport& indice = table(writable.report, "INDICE");
  EXPECT_TRUE(indice.guarded);
  EXPECT_EQ(indice.status, TableStatus::Converted);
  EXPECT_EQ(indice.new_records, 1);
  EXPECT_EQ(writable.report.other_files, (std::vector<std::string>{"TABDIV.dbf.kovnew", "temp9.dbf"}));

  // The same register read-only, files and directory.
  for (const auto& e : fs::directory_iterator(reg.dir.path))
    if (!fs::is_symlink(e.symlink_status())) ::chmod(e.path().c_str(), 0444);
  ::chmod(reg.dir.path.c_str(), 0555);
  auto read_only = snapshot(reg.dir.path);
  driver::CheckResult ro = driver::check_register(check_line({"TABDIV=TIPO:STR(TIPO,1)"}), reg.env());
  EXPECT_EQ(snapshot(reg.dir.path), read_only);
  ::chmod(reg.dir.path.c_str(), 0755);
  EXPECT_EQ(timeless(ro.report), timeless(writable.report));
  EXPECT_EQ(ro.status, writable.status);
}

// Something at a table's staging name that is not a regular file is never deleted by the
// run, and its rebuild stops there: the check says the table would fail, with the run's
// words, and does not count the entry among the files it would delete.
TEST(Check, AnEntryNotAFileAtTheStagingNameWouldStopTheRebuild) {
  const std::vector<std::pair<const char*, std::function<void(const Register&)>>> cases = {
      {"a link to a file outside",
       [](const Register& r) {
         write_file(r.outside.path / "victim", "outside");
         fs::create_symlink(r.outside.path / "victim", r.at("TABDIV.dbf.kovnew"));
       }},
      {"a dangling link", [](const Register& r) { fs::create_symlink(r.outside.path / "none", r.at("TABDIV.dbf.kovnew")); }},
      {"a directory", [](const Register& r) { fs::create_directory(r.at("TABDIV.dbf.kovnew")); }},
  };
  for (const auto& [what, prepare] : cases) {
    SCOPED_TRACE(what);
    HeadlessRuntime h;
    Register reg;
    prepare(reg);
    driver::CheckResult r = driver::check_register(check_line({"TABDIV=TIPO:STR(TIPO,1)"}), reg.env());
    const TableReport& tab = table(r.report, "TABDIV");
    EXPECT_EQ(tab.status, TableStatus::Failed);
    EXPECT_NE(tab.reason.find(cp437<"Näo foi possível apagar TABDIV.dbf.kovnew">), std::string::npos) << tab.reason;
    EXPECT_TRUE(tab.backup.empty());
    EXPECT_TRUE(gone(tab).empty());
    EXPECT_TRUE(r.report.other_files.empty()) << driver::render_block(r.report);
    EXPECT_EQ(r.status, driver::kCheckWouldStop);
  }
}

TEST(Check, ExitStatusesSayWhatTheRunWouldDo) {
  struct Case {
    const char* what;
    std::function<void(const Register&)> prepare;
    int status;
  };
  const std::vector<Case> cases = {
      {"every table equal, no index",
       [](const Register& r) {
         for (const char* f : {"TABDIV.dbf", "CADDIV.dbf", "DIVATI.dbf", "DEBANT.dbf"}) fs::remove(r.at(f));
         for (const char* n : {"DATRIB1.NTX", "DATRIB2.NTX"}) fs::remove(r.at(n));
       },
       driver::kCheckNothingToDo},
      {"an equal table's index files go",
       [](const Register& r) {
         for (const char* f : {"TABDIV.dbf", "CADDIV.dbf", "DIVATI.dbf", "DEBANT.dbf"}) fs::remove(r.at(f));
       },
       driver::kCheckWouldChange},
      {"a table converted",
       [](const Register& r) {
         for (const char* f : {"CADDIV.dbf", "DIVATI.dbf", "DEBANT.dbf"}) fs::remove(r.at(f));
       },
       driver::kCheckWouldChange},
      {"a damaged table",
       [](const Register& r) {
         for (const char* f : {"CADDIV.dbf", "DEBANT.dbf"}) fs::remove(r.at(f));
       },
       driver::kCheckWouldStop},
  };
  for (const Case& c : cases) {
    HeadlessRuntime h;
    Register reg;
    c.prepare(reg);
    driver::CheckResult r = driver::check_register(check_line(), reg.env());
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << driver::render_block(r.report);
  }
}

TEST(Check, AnOperatorsFillIsTypeCheckedAndCountedByTheDryPass) {
  struct Case {
    std::string fill;
    int status;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {"TABDIV=TIPO:STR(TIPO,1)", driver::kCheckWouldStop, ""},
      {"tabdiv=descr:LEFT(DESCR,10)", driver::kCheckWouldStop, ""},
      {"TABDIV=TIPO:TIPO", driver::kCheckUsageError,
       "EXPRESSÃO ILEGAL para TABDIV->TIPO (tipo C): TIPO - a expressão é do tipo N (número) e o campo, do tipo C (texto)"},
      {"TABDIV=TIPO:STR(TIPO,", driver::kCheckUsageError,
       "EXPRESSÃO ILEGAL para TABDIV->TIPO (tipo C): STR(TIPO, - Expressão incompleta na posição 10 da expressão"},
      {"TABDIV=TIPO:NADA + 1", driver::kCheckUsageError, "- a expressão é indefinida"},
      {"TABDIV=NADA:TIPO", driver::kCheckUsageError, "NADA"},
      {"OUTRA=TIPO:TIPO", driver::kCheckUsageError, "OUTRA"},
  };
  // A fill for a table that would not be converted is said to be unused.
  {
    HeadlessRuntime h;
    Register reg;
    driver::CheckResult r = driver::check_register(check_line({"DATRIB=TR_NOME:TR_NOME", "TABDIV=TIPO:STR(TIPO,1)"}), reg.env());
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("DATRIB"), std::string::npos) << r.notes[0];
  }
  for (const Case& c : cases) {
    HeadlessRuntime h;
    Register reg;
    driver::CheckResult r = driver::check_register(check_line({c.fill}), reg.env());
    EXPECT_EQ(r.status, c.status) << c.fill << ": " << r.error;
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.fill << ": " << r.error;
  }
  // With the fill, TIPO is no longer blank, and the dry pass counts with it: STR(TIPO,1) of
  // the old numbers fits, LEFT(DESCR,10) cuts nothing.
  HeadlessRuntime h;
  Register reg;
  driver::CheckResult r = driver::check_register(check_line({"TABDIV=TIPO:STR(TIPO,1)", "TABDIV=DESCR:LEFT(DESCR,10)"}),
                                                 reg.env());
  const TableReport& tab = table(r.report, "TABDIV");
  EXPECT_TRUE(tab.blank_fields.empty());
  ASSERT_EQ(tab.fills.size(), 2u);
  for (const auto& l : tab.losses) EXPECT_NE(l.field, "DESCR") << driver::loss_text(l);
  std::string text = driver::render_block(r.report);
  EXPECT_NE(text.find("TIPO = \"STR(TIPO,1)\" (proposta: nenhuma)"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(Check, TheDryPassOfALargeGuardedTableMakesRecordsAheadAndCountsAsTheRebuild) {
  HeadlessRuntime h;
  ScratchDir dir("check-guarded");
  catalogue::register_layout_builders(h.rt->routines);
  const fs::path table = dir.path / "TABDIV.dbf";
  {
    sample::TableWriter w(table, kOldTabdiv);
    for (int i = 1; i <= 30000; ++i) {
      w.number(0, i % 100);
      w.text(1, i % 1000 == 0 ? "DESCRICAO LONGA DEMAIS PARA O CAMPO" : "CURTA");
      w.number(2, i % 10);
      w.number(3, i % 500 == 0 ? 123 : 12);
      w.number(4, i);
      w.add(i % 97 == 0);
    }
  }
  sample::guard_table(table);
  const std::string before = bytes_of(table);
  const Structure& layout = *catalogue::layout_for_file("TABDIV");
  Structure target = platform::dbf::discarding_table(layout, "x")->structure();
  auto old_table = platform::dbf::open_table_as_viewed(table, driver::unlock_in_memory);
  std::vector<std::string> slots = driver::propose_fills(target, old_table->structure());
  driver::RebuildRequest r;
  r.fills = driver::fills_of_texts(slots);
  r.prefill_workers = 2;
  driver::RebuildOutcome dry = driver::dry_rebuild(r, std::move(old_table), platform::dbf::discarding_table(layout, "y"));
  ASSERT_TRUE(dry.done) << dry.reason;
  EXPECT_GT(dry.prefilled, 0);
  EXPECT_EQ(bytes_of(table), before);

  ASSERT_TRUE(driver::EDBF(table.string(), true));
  driver::RebuildOutcome real = driver::rebuild_data_table(dir.str(), "TABDIV", "TAB_ESTR", slots);
  ASSERT_TRUE(real.done) << real.reason;
  EXPECT_EQ(dry.records, real.records);
  EXPECT_EQ(dry.deleted, real.deleted);
  EXPECT_EQ(driver::describe_losses(dry.losses), driver::describe_losses(real.losses));
  EXPECT_FALSE(dry.losses.empty());
}

}  // namespace

namespace {

// Whether the run could rewrite a table is judged by its owner and permission bits, as the
// run meets them after its unlock: its owner's read-only table would be converted, another
// user's table that this user may not write is left alone.
TEST(Check, ATableTheUserMayNotWriteIsLeftAloneAndTheOwnersReadOnlyOneIsConverted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as the superuser";
  HeadlessRuntime h;
  Register reg;
  for (const char* f : {"CADDIV.dbf", "DIVATI.dbf", "DEBANT.dbf"}) fs::remove(reg.at(f));
  sample::TableWriter w(reg.at("INDICE.dbf"), {{"MESR", 'N', 2, 0}});
  w.number(0, 1);
  w.add();
  w.close();
  ::chmod(reg.at("TABDIV.dbf").c_str(), 0644);  // the superuser's, not writable by the other user
  testing_support::give_to_unprivileged(reg.at("INDICE.dbf"));
  ::chmod(reg.at("INDICE.dbf").c_str(), 0444);  // the other user's own, read-only
  for (const auto& e : fs::directory_iterator(reg.dir.path))
    if (e.path().filename() != "TABDIV.dbf" && e.path().filename() != "INDICE.dbf") ::chmod(e.path().c_str(), 0644);
  ::chmod(reg.dir.path.c_str(), 0777);  // the rebuild makes its new table beside the old one
  auto before = snapshot(reg.dir.path);
  int seen = testing_support::as_unprivileged([&] {
    HeadlessRuntime child;
    driver::CheckResult r = driver::check_register(check_line(), reg.env());
    const TableReport& tab = table(r.report, "TABDIV");
    const TableReport& ind = table(r.report, "INDICE");
    int bits = 0;
    if (tab.status == TableStatus::LeftAlone && tab.why == LeftAloneWhy::NoPermission) bits |= 1;
    if (ind.status == TableStatus::Converted) bits |= 2;
    if (r.status == driver::kCheckWouldStop) bits |= 4;
    return bits;
  });
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(snapshot(reg.dir.path), before);

  // A directory that takes no new entries: no table there could be compared, as the run says.
  ::chmod(reg.dir.path.c_str(), 0755);
  seen = testing_support::as_unprivileged([&] {
    HeadlessRuntime child;
    driver::CheckResult r = driver::check_register(check_line(), reg.env());
    const TableReport& ind = table(r.report, "INDICE");
    int bits = 0;
    if (ind.status == TableStatus::LeftAlone && ind.reason == driver::kNoScratchDirectory) bits |= 1;
    if (r.status == driver::kCheckWouldStop) bits |= 2;
    return bits;
  });
  ::chmod(reg.dir.path.c_str(), 0777);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(snapshot(reg.dir.path), before);
}

}  // namespace

namespace {

// Another program holds a lock: an adapter running on the data directory (the directory's
// exclusive lock), a program with a record lock on the directory, or a program that has a
// table open for writing (the table's whole-file lock, or a record lock for writing).
TEST(Check, LocksHeldByOtherProgramsAreReported) {
  struct Case {
    const char* locked;  // relative to the register
    const char* table;   // the report's line
    const char* reason;
    bool record;  // a record lock (fcntl) rather than a whole-file one (flock)
    driver::DirectoryObstacle held = driver::DirectoryObstacle::None;
  };
  for (const Case& c : {Case{".", "", "em uso por outro adaptador", false, driver::DirectoryObstacle::HeldByAdapter},
                        Case{".", "", "em uso por outro programa", true, driver::DirectoryObstacle::HeldByProgram},
                        Case{"DATRIB.dbf", "DATRIB", "em uso por outro programa", false},
                        Case{"DATRIB.dbf", "DATRIB", "em uso por outro programa", true}}) {
    SCOPED_TRACE(std::string(c.locked) + (c.record ? " record" : " whole"));
    HeadlessRuntime h;
    Register reg;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
      bool dir = std::string(c.locked) == ".";
      int fd = ::open((reg.dir.path / c.locked).c_str(), dir ? O_RDONLY : O_RDWR);
      struct flock fl {};
      fl.l_type = dir ? F_RDLCK : F_WRLCK;
      fl.l_whence = SEEK_SET;
      char ok = (fd >= 0 && (c.record ? ::fcntl(fd, F_SETLK, &fl) : ::flock(fd, LOCK_EX)) == 0) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    driver::CheckResult r = driver::check_register(check_line(), reg.env());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(r.status, driver::kCheckWouldStop) << c.reason;
    if (*c.table) {
      const TableReport* found = nullptr;
      for (const TableReport& t : r.report.tables)
        if (t.reason == c.reason) found = &t;
      ASSERT_NE(found, nullptr) << driver::render_block(r.report);
      EXPECT_EQ(found->status, TableStatus::LeftAlone);
      EXPECT_EQ(found->name, c.table);
      EXPECT_EQ(table(r.report, "TABDIV").status, TableStatus::Converted);  // the others are checked
    } else {
      ASSERT_FALSE(r.report.directories.empty());
      EXPECT_EQ(r.report.directories[0].obstacle, c.held);
      EXPECT_NE(driver::render_block(r.report).find(c.reason), std::string::npos) << driver::render_block(r.report);
      EXPECT_TRUE(r.report.tables.empty()) << "nothing is read in a directory in use";
    }
  }
}

}  // namespace
