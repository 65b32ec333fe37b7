// The undo of an adaptation: the demo register adapted by the run, then put back by
// --desfazer byte for byte (the guarded header and the permissions included, the deleted
// index files still gone); what has changed since is refused with nothing touched, or taken
// with --forcar; a stop at any step of the undo leaves every table whole and the next undo
// finishes it; an undo is undone in turn.
#include "driver/undo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <span>

#include "driver/edbf.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/run.h"
#include "driver/safe_files.h"
#include "driver/startup.h"
#include "driver/wiring.h"
#include "platform/console/keys.h"
#include "platform/dbf/table.h"
#include "platform/runtime/runtime.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;

using testing_support::bytes_of;

struct FileState {
  std::string bytes;
  unsigned mode = 0;
  bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

std::ostream& operator<<(std::ostream& o, const FileState& f) {
  return o << f.bytes.size() << " bytes, mode " << std::oct << f.mode << std::dec;
}

const char* const kTables[] = {"KOVPW.SYS",  "PRINTERS.DBF", "CONTROLE.dbf", "DATRIB.dbf",
                               "TABDIV.dbf", "CADDIV.dbf",   "DIVATI.dbf"};

struct KeepCwd {
  fs::path saved = fs::current_path();
  ~KeepCwd() { fs::current_path(saved); }
};

class Undo : public ::testing::Test {
 protected:
  Undo() {
    std::string cmd = std::string(KOV_BINARY_DIR) + "/make_demo '" + dir.path.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // An equal table at rest in the guarded form too: the run only opens it.
    driver::EDBF((dir.path / "CONTROLE").string(), false);
    fs::current_path(dir.path);
  }

  driver::Environment env() const {
    return driver::Environment{[this] { return (dir.path / "kov_adap").string(); }, [this] { return dir.path.string(); },
                               [] { return platform::Date{2461000}; }};
  }

  // Every file of the register: bytes and permission bits.
  Snapshot snapshot(bool with_journal = true) const {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      std::string name = e.path().filename().string();
      if (!with_journal && name == driver::kJournalName) continue;
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      s[name] = {bytes_of(e.path()), static_cast<unsigned>(st.st_mode & 07777)};
    }
    return s;
  }
  Snapshot tables() const {
    Snapshot all = snapshot(), s;
    for (const char* t : kTables) s[t] = all[t];
    return s;
  }

  // The whole adaptation of the demo register, as the operator makes it.
  void adapt() {
    testing_support::HeadlessRuntime h;
    platform::Runtime& rt = *h.rt;
    driver::Session session;
    driver::start_up(session, env());
    driver::wire_program(rt);
    std::string d = dir.path.string() + "/";
    for (const char* v : {"DRVDBF", "DRVNTX", "DRVERR", "DRVEXE"}) rt.vars.set(v, platform::Value(d));
    rt.vars.set("NTXPW", platform::Value(d + "KOVPW"));
    rt.vars.set("DBFPW", platform::Value(d + "KOVPW.SYS"));
    // TABDIV and CADDIV: the proposals; DIVATI: PROCESSO left blank on purpose.
    std::deque<int> keys = {key::kEsc, key::kEnter, key::kEsc, key::kEnter, key::kEsc, key::kEnter, key::kUp, key::kEnter};
    h.term->on_wait([&](platform::HeadlessTerminal& t) {
      t.push(keys.empty() ? key::kEnter : keys.front());
      if (!keys.empty()) keys.pop_front();
    });
    try {
      ASSERT_TRUE(driver::run_stage(session));
    } catch (const driver::RegularEnd&) {
      FAIL() << "the run ended before its end";
    }
  }

  driver::UndoResult undo(std::vector<std::string> forced = {}, bool dry = false) const {
    testing_support::HeadlessRuntime h;
    driver::CommandLine c;
    c.mode = driver::CommandLine::Mode::Undo;
    c.dry = dry;
    c.forced = std::move(forced);
    for (int i = 0; i < 4; ++i) c.directories.push_back(dir.path.string());
    return driver::undo_register(c, env());
  }

  std::vector<std::string> index_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      std::string ext = e.path().extension().string();
      if (ext == ".NTX" || ext == ".ntx") out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string text_of(const driver::UndoResult& r) {
    std::string s;
    for (const auto& l : r.lines) s += l + "\n";
    return s;
  }

  KeepCwd cwd;
  testing_support::ScratchDir dir{"undo"};
};

TEST_F(Undo, AnAdaptedRegisterComesBackByteForByteAndTheUndoIsUndoneInTurn) {
  const Snapshot before = tables();
  adapt();
  const Snapshot adapted = tables();
  const std::vector<std::string> indexes_adapted = index_files();
  EXPECT_EQ(indexes_adapted, std::vector<std::string>{"DEBANT1.NTX"}) << "the index of a table that is not there stays";
  for (const char* t : {"KOVPW.SYS", "PRINTERS.DBF", "TABDIV.dbf", "CADDIV.dbf", "DIVATI.dbf", "CONTROLE.dbf"})
    EXPECT_NE(adapted.at(t), before.at(t)) << t << " is changed by the run";
  EXPECT_EQ(adapted.at("DATRIB.dbf"), before.at("DATRIB.dbf"));

  // Told without a byte written.
  const Snapshot untouched = snapshot();
  driver::UndoResult dry = undo({}, true);
  EXPECT_EQ(dry.status, driver::kCheckWouldChange) << text_of(dry);
  EXPECT_EQ(snapshot(), untouched);
  EXPECT_NE(text_of(dry).find("CADDIV: seria desfeita a adaptação de "), std::string::npos) << text_of(dry);
  EXPECT_NE(text_of(dry).find("CONTROLE: voltaria à forma protegida do cabeçalho"), std::string::npos) << text_of(dry);

  // An index the register made since over the adapted CADDIV would not fit the old one.
  std::ofstream(dir.path / "CADDIV1.NTX") << "made over the new table";
  driver::UndoResult r = undo();
  ASSERT_EQ(r.status, driver::kCheckNothingToDo) << text_of(r);
  EXPECT_EQ(tables(), before);
  EXPECT_NE(text_of(r).find("índices apagados: CADDIV1.NTX"), std::string::npos) << text_of(r);
  std::string said = text_of(r);
  EXPECT_NE(said.find("DIVATI: desfeita a adaptação de "), std::string::npos) << said;
  EXPECT_NE(said.find("os que a adaptação apagou não são refeitos"), std::string::npos) << said;
  // The undo's block in the journal names who ran it, as a run's does.
  const std::string journal = bytes_of(dir.path / driver::kJournalName);
  EXPECT_NE(journal.find("Desfazer a adaptação de "), std::string::npos);
  std::size_t blocks = 0;
  for (std::size_t at = journal.find("Programa.: kov_adap"); at != std::string::npos;
       at = journal.find("Programa.: kov_adap", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u) << "the run's block and the undo's";
  Snapshot now = snapshot();
  EXPECT_EQ(index_files(), indexes_adapted) << "a deleted index file stays gone";
  for (const auto& entry : now) EXPECT_EQ(entry.first.find(".kov"), std::string::npos) << entry.first << ": left by the undo";
  // The tables the undo replaced are kept, so that it can be undone.
  for (const char* k : {"KOVPW.b01", "PRINTERS.b01", "TABDIV.b01", "CADDIV.b01", "DIVATI.b01"}) EXPECT_TRUE(now.count(k)) << k;
  EXPECT_EQ(now["CADDIV.b01"], adapted.at("CADDIV.dbf"));
  EXPECT_FALSE(now.count("CADDIV.bak")) << "the backup put back is the table again";

  // The undo undone: the adapted tables are back, and the originals are backups again.
  r = undo();
  ASSERT_EQ(r.status, driver::kCheckNothingToDo) << text_of(r);
  EXPECT_NE(text_of(r).find("CADDIV: desfeito o desfazer de "), std::string::npos) << text_of(r);
  EXPECT_EQ(tables(), adapted);
  now = snapshot();
  EXPECT_EQ(now["CADDIV.bak"], before.at("CADDIV.dbf"));
  EXPECT_EQ(now["KOVPW.bak"].bytes, before.at("KOVPW.SYS").bytes);
  if (std::getenv("SHOW_JOURNAL")) std::cout << bytes_of(dir.path / "KOV_ADAP.LOG") << text_of(r);
}

// A record added to CADDIV after the run: refused, with nothing changed, until the
// technician accepts the loss for that table; then it comes back as it was, and the table as
// written since is kept. A table only guarded again since is no table written since.
TEST_F(Undo, ATableWrittenSinceIsRefusedUntilItsLossIsAccepted) {
  const Snapshot before = tables();
  adapt();
  {
    testing_support::HeadlessRuntime h;
    auto t = platform::dbf::open_table(dir.path / "CADDIV.dbf", platform::dbf::OpenMode::ReadWrite);
    t->append_blank();
    t->close();
  }
  // TABDIV guarded again at rest, as the register leaves its tables: the same table still.
  driver::EDBF((dir.path / "TABDIV").string(), false);
  const std::string written = bytes_of(dir.path / "CADDIV.dbf");
  const Snapshot unchanged = snapshot(false);
  for (bool dry : {true, false}) {
    driver::UndoResult r = undo({}, dry);
    EXPECT_EQ(r.status, driver::kCheckWouldStop) << text_of(r);
    EXPECT_NE(text_of(r).find("CADDIV: recusado - gravada depois: 241 registros agora, 240 quando foi deixada; perde-se o "
                              "registro acrescentado e toda alteração feita desde então; \"--forcar CADDIV\" aceita"),
              std::string::npos)
        << text_of(r);
    EXPECT_EQ(text_of(r).find("TABDIV"), std::string::npos) << "only what differs is told";
    EXPECT_EQ(snapshot(false), unchanged) << "nothing is changed";
  }
  EXPECT_EQ(undo({"TABDIV"}).status, driver::kCheckWouldStop) << "the loss is accepted table by table";
  EXPECT_EQ(snapshot(false), unchanged);

  driver::UndoResult r = undo({"caddiv"});
  ASSERT_EQ(r.status, driver::kCheckNothingToDo) << text_of(r);
  EXPECT_NE(text_of(r).find("forçado (--forcar): 241 registros agora"), std::string::npos) << text_of(r);
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b01"), written);
}

// A backup gone or changed since the run: refused, nothing changed, said for that table.
TEST_F(Undo, AMissingOrChangedBackupIsRefusedAndNothingChanges) {
  adapt();
  const fs::path adapted_copy = dir.path.parent_path() / (dir.path.filename().string() + "-adapted");
  fs::remove_all(adapted_copy);
  fs::copy(dir.path, adapted_copy, fs::copy_options::recursive);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* said;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& d) { fs::remove(d / "DIVATI.bak"); },
       "DIVATI: recusado - a cópia de segurança DIVATI.bak não existe"},
      {"changed",
       [](const fs::path& d) {
         std::fstream f(d / "KOVPW.bak", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-2, std::ios::end);
         f.put('X');
       },
       "KOVPW.SYS: recusado - a cópia de segurança KOVPW.bak foi alterada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path);
    fs::copy(adapted_copy, dir.path, fs::copy_options::recursive);
    c.spoil(dir.path);
    const Snapshot unchanged = snapshot(false);
    driver::UndoResult r = undo();
    EXPECT_EQ(r.status, driver::kCheckWouldStop);
    EXPECT_NE(text_of(r).find(c.said), std::string::npos) << text_of(r);
    EXPECT_NE(text_of(r).find("Desfazer recusado: nada foi mudado."), std::string::npos) << text_of(r);
    EXPECT_EQ(snapshot(false), unchanged);
  }
  fs::remove_all(adapted_copy);
}

// The undo stopped at each of its steps in turn: every table is whole, the old one or the
// new one, and the next undo puts the register back as it was.
TEST_F(Undo, AStopAtAnyStepLeavesEachTableWholeAndTheNextUndoFinishes) {
  const Snapshot before = tables();
  adapt();
  const Snapshot adapted = tables();
  const fs::path adapted_copy = dir.path.parent_path() / (dir.path.filename().string() + "-adapted");
  fs::remove_all(adapted_copy);
  fs::copy(dir.path, adapted_copy, fs::copy_options::recursive);
  // The old table may be back in the open form, before its guard is given back.
  std::map<std::string, std::string> opened;
  for (const char* t : {"DIVATI.dbf", "CONTROLE.dbf"}) {
    std::string b = before.at(t).bytes;
    std::span<unsigned char> head(reinterpret_cast<unsigned char*>(b.data()), 14);
    driver::unlock_in_memory(head);
    opened[t] = b;
  }
  int steps = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("stopped at step " + std::to_string(n));
    fs::remove_all(dir.path);
    fs::copy(adapted_copy, dir.path, fs::copy_options::recursive);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      testing_support::HeadlessRuntime h;
      // Every operation that changes a name or a file's bytes, in turn.
      int seen = 0;
      platform::set_file_fault_probe([&](platform::FileOp op, const fs::path&) {
        using platform::FileOp;
        bool changes = op == FileOp::Create || op == FileOp::Write || op == FileOp::Rename || op == FileOp::Link ||
                       op == FileOp::Remove || op == FileOp::Permissions;
        if (changes && ++seen == n) ::raise(SIGKILL);
        return 0;
      });
      driver::CommandLine c;
      c.mode = driver::CommandLine::Mode::Undo;
      for (int i = 0; i < 4; ++i) c.directories.push_back(dir.path.string());
      ::_exit(driver::undo_register(c, env()).status == 0 ? 0 : 5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++steps;
    Snapshot now = tables();
    for (const char* t : kTables) {
      const std::string& b = now[t].bytes;
      bool whole = b == adapted.at(t).bytes || b == before.at(t).bytes || (opened.count(t) && b == opened[t]);
      EXPECT_TRUE(whole) << t << " is neither the old table nor the new one";
    }
    driver::UndoResult r = undo();
    ASSERT_EQ(r.status, driver::kCheckNothingToDo) << text_of(r);
    EXPECT_EQ(tables(), before);
    for (const auto& e : fs::directory_iterator(dir.path)) {
      EXPECT_EQ(e.path().extension().string().find(".kov"), std::string::npos) << e.path();
      EXPECT_EQ(fs::hard_link_count(e.path()), 1u) << e.path() << " shares its bytes with another name";
    }
  }
  EXPECT_GT(steps, 20) << "every step of every table was stopped at";
  fs::remove_all(adapted_copy);
}

}  // namespace
