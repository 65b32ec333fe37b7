// A whole run over a small register with every kind of table, with each file operation of the
// run made to fail in turn through the file layer's fault point: the disk says EIO, then
// ENOSPC, and a write is cut short. After each, and after the clean run that follows it, no
// table is half made, nothing outside the register's own entries changed, the run ended, and
// the operator and the journal were told (the operator alone when the run stopped before it
// began, having touched nothing).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "driver/edbf.h"
#include "driver/journal.h"
#include "driver/kov_adap.h"
#include "driver/run.h"
#include "driver/safe_files.h"
#include "driver/startup.h"
#include "driver/wiring.h"
#include "platform/console/keys.h"
#include "platform/errors/errors.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using platform::FileOp;
using platform::Value;
using platform::dbf::Structure;

using testing_support::bytes_of;
using testing_support::op_name;

// A table's bytes without the date of its last update, which a rebuild writes.
std::string undated(std::string b) {
  for (std::size_t i = 1; i < 4 && i < b.size(); ++i) b[i] = 0;
  return b;
}

const Structure& layout(const char* file) { return *catalogue::layout_for_file(file); }

// The tables of the register, each with the name of its backup.
struct TableFile {
  const char* name;
  const char* backup;  // empty: the run never rebuilds it
};
const TableFile kTables[] = {
    {"DATRIB.dbf", ""},                // equal to its layout
    {"TABDIV.dbf", "TABDIV.bak"},      // fields in another order
    {"CADDIV.dbf", "CADDIV.bak"},      // an older layout, at rest in the guarded form
    {"KOVPW.SYS", "KOVPW.bak"},        // the password table of the earlier layout
    {"PRINTERS.DBF", "PRINTERS.bak"},  // the printers table, one field short
};

// A small register with every kind of table, index files of each, and a table that is a
// link to a file outside the register.
void make_register(const fs::path& d, const fs::path& outside) {
  {
    sample::TableWriter w(d / "DATRIB.dbf", layout("DATRIB"));
    w.number(0, 1);
    w.text(1, "IPTU");
    w.add();
  }
  {
    Structure s = layout("TABDIV");
    std::swap(s[1], s[2]);
    sample::TableWriter w(d / "TABDIV.dbf", s);
    for (int i = 1; i <= 3; ++i) {
      w.number(0, i);
      w.text(1, "V");
      w.text(2, "LANCAMENTO " + std::to_string(i));
      w.add(i == 2);
    }
  }
  {
    Structure s = layout("CADDIV");
    s.pop_back();
    sample::TableWriter w(d / "CADDIV.dbf", s);
    w.number(1, 10);
    w.text(4, "JOSE DA SILVA");
    w.add();
  }
  EXPECT_TRUE(driver::EDBF((d / "CADDIV").string(), false));
  {
    Structure s = driver::ESTRU_PW();
    s.pop_back();
    sample::TableWriter w(d / "KOVPW.SYS", s);
    w.text(0, "SEGRED");
    w.add();
  }
  {
    Structure s = driver::ESTRU_PRN();
    s.pop_back();
    sample::TableWriter w(d / "PRINTERS.DBF", s);
    w.text(0, "EPSON");
    w.add();
  }
  for (const char* n : {"DATRIB1.NTX", "TABDIV1.NTX", "CADDIV1.NTX", "CADDIV2.NTX", "KOVPW.ntx"}) std::ofstream(d / n) << "index";
  {
    sample::TableWriter w(outside / "CONTROLE.dbf", layout("CONTROLE"));
    w.add();
  }
  std::ofstream(outside / "other") << "not the register's";
  fs::create_symlink(outside / "CONTROLE.dbf", d / "CONTROLE.dbf");
}

// Every file of a directory with its bytes and permission bits.
std::map<std::string, std::string> snapshot(const fs::path& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(d)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    files[e.path().filename().string()] = std::to_string(st.st_mode) + ":" + bytes_of(e.path());
  }
  return files;
}

std::set<std::string> names_in(const fs::path& d) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  return names;
}

// How the operator answers: Enter to every message, the conversion taken as proposed (a third
// attempt at one table is cancelled instead), an error box answered with Quit, or with Retry
// (Quit after a few), and the message about the linked table moved once when asked to (the settings
// file keeps its place).
struct Operator {
  platform::ErrorChoice answer = platform::ErrorChoice::Quit;
  bool move_box = false;

  int waits = 0, retries = 0, conversions = 0, error_boxes = 0;
  bool moved = false;
  std::vector<std::string> screens;

  static constexpr int kMaxWaits = 400, kMaxRetries = 3;

  void at_wait(platform::HeadlessTerminal& t, const std::string& screen) {
    screens.push_back(screen);
    if (++waits > kMaxWaits) return;  // no key: the run stops as a hung one would
    auto has = [&](const char* s) { return screen.find(s) != std::string::npos; };
    if (has("ERRO ") && has("Quit")) {
      ++error_boxes;
      t.push(key::kHome);
      if (answer == platform::ErrorChoice::Retry && has("Retry") && retries++ < kMaxRetries) t.push(key::kDown);
      t.push(key::kEnter);
    } else if (has(cp437<"Cancelar a operaçäo">)) {
      if (++conversions > 2) {
        for (int k : {key::kHome, key::kDown, key::kDown}) t.push(k);
      }
      t.push(key::kEnter);
    } else if (has(cp437<"Prosseguir conversäo">)) {
      t.push(key::kEnter);
    } else if (has("PREENCHER COM:")) {
      t.push(key::kEsc);
    } else if (has("O arquivo \"CONTROLE\"") && move_box && !moved) {
      moved = true;
      for (int k : {key::kAltF8, key::kRight, key::kEnter}) t.push(k);
    } else {
      t.push(key::kEnter);
    }
  }
  bool seen(const std::string& text) const {
    for (const auto& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all_screens() const {
    std::string all;
    for (const auto& s : screens) all += platform::cp437_to_utf8(s) + "\n";
    return all;
  }
  int screens_with(const std::string& text) const {
    int n = 0;
    for (const auto& s : screens) n += s.find(text) != std::string::npos;
    return n;
  }
};

enum class Ending { Finished, Cancelled, Quit, Hung };

struct KeepCwd {
  fs::path saved = fs::current_path();
  ~KeepCwd() { fs::current_path(saved); }
};

// One run of the adapter over the register, on a runtime of its own.
Ending run_once(const fs::path& d, Operator& op) {
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
  driver::Session session;
  driver::RunReport report;
  driver::Environment env{[&] { return (d / "kov_adap").string(); }, [&] { return d.string(); },
                          [] { return platform::Date{2461000}; }};
  driver::start_up(session, env);
  session.report = &report;
  driver::wire_program(rt);
  std::string s = d.string() + "/";
  for (const char* v : {"DRVDBF", "DRVNTX", "DRVERR", "DRVEXE"}) rt.vars.set(v, Value(s));
  rt.vars.set("NTXPW", Value(s + "KOVPW"));
  rt.vars.set("DBFPW", Value(s + "KOVPW.SYS"));
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    std::string all;
    for (int r = 0; r <= rt.screen.maxrow(); ++r) all += rt.screen.row_text(r) + "\n";
    op.at_wait(t, all);
  });
  try {
    return driver::run_stage(session) ? Ending::Finished : Ending::Cancelled;
  } catch (const driver::RegularEnd&) {
    return Ending::Cancelled;
  } catch (const platform::QuitProgram&) {
    return Ending::Quit;
  } catch (const platform::ScriptExhausted&) {
    return Ending::Hung;
  }
}

// The file operations of a run, counted; the one numbered `failing` fails with `err`.
struct Faults {
  int failing = 0, err = 0;
  int count = 0;
  std::vector<std::pair<FileOp, fs::path>> seen;
  std::pair<FileOp, fs::path> failed{};
  bool fired = false;

  explicit Faults(int n = 0, int e = 0) : failing(n), err(e) {
    platform::set_file_fault_probe([this](FileOp op, const fs::path& p) {
      seen.emplace_back(op, p);
      if (++count != failing) return 0;
      failed = {op, p};
      fired = true;
      return err;
    });
  }
  ~Faults() { platform::set_file_fault_probe(nullptr); }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;
};

// The runs' directory: in memory where the machine has such a file system, as every run
// flushes its files many times and only the order of the operations matters here.
struct RunsDir {
  RunsDir() {
    std::string in_memory = "/dev/shm/kov-file-faults-XXXXXX";
    if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(in_memory.data())) path = in_memory;
    else path = on_disk.emplace("file-faults").path;
  }
  ~RunsDir() {
    std::error_code ec;
    if (!on_disk) fs::remove_all(path, ec);
  }
  RunsDir(const RunsDir&) = delete;
  RunsDir& operator=(const RunsDir&) = delete;
  std::optional<testing_support::ScratchDir> on_disk;
  fs::path path;
};

class FileFaults : public ::testing::Test {
 protected:
  fs::path reg() const { return top.path / "reg"; }
  fs::path outside() const { return top.path / "outside"; }

  void fresh_register() {
    fs::remove_all(reg());
    fs::remove_all(outside());
    fs::create_directories(reg());
    fs::create_directories(outside());
    testing_support::HeadlessRuntime h;  // the guard works in a runtime
    make_register(reg(), outside());
  }

  // The old bytes of each table, as the guard leaves them unlocked too.
  void remember_old() {
    for (const TableFile& t : kTables) {
      std::string b = bytes_of(reg() / t.name);
      old_forms[t.name] = {undated(b)};
      std::vector<unsigned char> u(b.begin(), b.end());
      driver::unlock_in_memory(u);
      old_forms[t.name].insert(undated(std::string(u.begin(), u.end())));
    }
    outside_before = snapshot(outside());
  }

  bool is_old(const TableFile& t, const std::string& bytes) const { return old_forms.at(t.name).count(undated(bytes)) > 0; }

  KeepCwd cwd;
  RunsDir top;
  std::map<std::string, std::set<std::string>> old_forms;
  std::map<std::string, std::string> new_bytes;
  std::map<std::string, std::string> outside_before;
  std::set<std::string> names_after;
};

// What the loop checks of one faulted run and of the clean run after it.
TEST_F(FileFaults, EveryFileOperationOfARunFailsInTurn) {
  // The run without a fault: what it does, and what it leaves.
  fresh_register();
  remember_old();
  std::vector<std::pair<FileOp, fs::path>> ops;
  {
    Operator op;
    op.move_box = true;
    Faults count;
    ASSERT_EQ(run_once(reg(), op), Ending::Finished);
    ops = count.seen;
    ASSERT_TRUE(op.moved);
  }
  for (const TableFile& t : kTables) {
    new_bytes[t.name] = undated(bytes_of(reg() / t.name));
    EXPECT_EQ(is_old(t, new_bytes[t.name]), !*t.backup) << t.name;
  }
  names_after = names_in(reg());
  std::set<FileOp> kinds;
  for (const auto& o : ops) kinds.insert(o.first);
  for (FileOp k : {FileOp::Read, FileOp::Open, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Close, FileOp::Rename,
                   FileOp::Link, FileOp::Remove, FileOp::Permissions})
    EXPECT_TRUE(kinds.count(k)) << "the run never does " << op_name(k);
  ASSERT_GT(ops.size(), 50u);
  if (std::getenv("KOV_LIST_OPS"))
    for (std::size_t i = 0; i < ops.size(); ++i)
      std::printf("%zu %s %s\n", i + 1, op_name(ops[i].first), ops[i].second.filename().c_str());

  struct Mode {
    const char* what;
    int err;
    platform::ErrorChoice answer;
  };
  const Mode modes[] = {{"EIO", EIO, platform::ErrorChoice::Quit},
                        {"ENOSPC", ENOSPC, platform::ErrorChoice::Retry},
                        {"short write", platform::kShortWrite, platform::ErrorChoice::Quit}};
  for (const Mode& m : modes) {
    for (std::size_t n = 1; n <= ops.size(); ++n) {
      const bool short_write = m.err == platform::kShortWrite;
      if (short_write && ops[n - 1].first != FileOp::Write) continue;
      const std::string where = std::string(m.what) + " at operation " + std::to_string(n) + " (" + op_name(ops[n - 1].first) +
                                " " + ops[n - 1].second.filename().string() + ")";
      SCOPED_TRACE(where);
      fresh_register();
      Operator op;
      op.answer = m.answer;
      op.move_box = true;
      const std::string journal_before = bytes_of(reg() / driver::kJournalName);
      const std::set<std::string> names_before = names_in(reg());
      Ending end;
      bool fired;
      {
        Faults faults(static_cast<int>(n), m.err);
        end = run_once(reg(), op);
        fired = faults.fired;
      }
      ASSERT_TRUE(fired);
      ASSERT_NE(end, Ending::Hung) << op.screens.back();

      // Each table whole: the old one, or the new one with its backup beside it.
      for (const TableFile& t : kTables) {
        std::string now = bytes_of(reg() / t.name);
        if (is_old(t, now)) continue;
        EXPECT_EQ(undated(now), new_bytes[t.name]) << t.name << " is neither the old table nor the new one";
        fs::path bak = reg() / t.backup;
        std::string b = bytes_of(fs::exists(bak) ? bak : driver::backup_staging_path(bak));
        EXPECT_TRUE(is_old(t, b)) << t.name << " rebuilt without its backup";
      }
      EXPECT_EQ(snapshot(outside()), outside_before);

      // Told on the screen, and in the journal unless it was retried to success; a read for
      // the undo's record too, which leaves that table to be refused by an undo.
      const int err = short_write ? ENOSPC : m.err;
      const std::string why = platform::os_reason(err);
      const bool journal_op = ops[n - 1].second.filename() == driver::kJournalName;
      const bool retried = op.retries > 0 && end == Ending::Finished;
      EXPECT_TRUE(op.seen(why)) << "the operator was not told:\n" << op.all_screens();
      std::string journal = bytes_of(reg() / driver::kJournalName);
      std::string added = journal.substr(std::min(journal.size(), journal_before.size()));
      const bool begun = journal != journal_before;
      if (journal_op) {
        EXPECT_EQ(op.screens_with(cp437<"Näo foi possível gravar o diário">), 1);
      } else if (!begun) {
        // The run stopped before it began (its directories could not be locked or looked
        // at): the operator alone is told, and nothing at all was touched.
        for (const TableFile& t : kTables) EXPECT_TRUE(is_old(t, bytes_of(reg() / t.name))) << t.name;
        EXPECT_EQ(names_in(reg()), names_before);
      } else if (!retried) {
        EXPECT_NE(added.find(platform::os_reason_utf8(err)), std::string::npos) << "the journal was not told:\n" << added;
      }

      // The next run, without a fault, finishes what this one left.
      Operator next;
      next.move_box = true;
      ASSERT_EQ(run_once(reg(), next), Ending::Finished) << next.screens.back();
      for (const TableFile& t : kTables) {
        EXPECT_EQ(undated(bytes_of(reg() / t.name)), new_bytes[t.name]) << t.name;
        if (*t.backup) {
          EXPECT_TRUE(is_old(t, bytes_of(reg() / t.backup))) << t.backup;
        }
      }
      // An index file that could not be deleted, or whose directory could not be asked, was
      // named to the operator, who deletes it; the password table's goes only with a rebuild of
      // the table.
      std::set<std::string> names = names_in(reg());
      if ((ops[n - 1].first == FileOp::Remove && ops[n - 1].second.filename() == "KOVPW.ntx") ||
          added.find("índice que ficou: KOVPW.ntx") != std::string::npos)
        names.erase("KOVPW.ntx");
      EXPECT_EQ(names, names_after);
      EXPECT_EQ(snapshot(outside()), outside_before);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
