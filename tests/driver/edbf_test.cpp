// The header guard on small tables made here: every state and transition of the 14 header
// bytes, the write permission of the table and memo files, the names it forms and finds, and
// the files it must leave exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/edbf.h"
#include "platform/errors/errors.h"
#include "platform/files/safe_entries.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using driver::EDBF;

namespace {

using Bytes = std::string;

// The first 14 bytes of a table: version, date, record count, header length, then the two
// pairs at offsets 10 and 12.
Bytes header(unsigned char version, unsigned a, unsigned b) {
  Bytes h = {static_cast<char>(version), 0x7C, 0x0C, 0x14, 0x05, 0x00, 0x00, 0x00, static_cast<char>(0xA1), 0x00};
  for (unsigned v : {a, b}) {
    h += static_cast<char>(v & 0xFF);
    h += static_cast<char>(v >> 8);
  }
  return h;
}

// What follows the 14 bytes in a table: it must never change.
const Bytes kRest = Bytes(18, '\0') + "TRIBUTO\0\0\0\0N" + Bytes(4, '\0') + "\x02\x00\r 1\x1A";

constexpr unsigned kLen = 0x0107;  // bytes 07h 01h

struct GuardFiles : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"edbf"};

  fs::path make(const std::string& name, const Bytes& content, bool writable = true) {
    fs::path p = dir.path / name;
    fs::remove(p);  // a read-only file of an earlier case cannot be opened for writing
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, writable ? fs::perms(0644) : fs::perms(0444));
    return p;
  }
  static Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static bool writable(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return (st.st_mode & 0222) != 0;
  }
  std::string base(const std::string& name) { return dir.str() + name; }
};

}  // namespace

// Each direction from each state: the bytes written, the result and the permission of both
// files afterwards. Table "T" with its memo file.
TEST_F(GuardFiles, TransitionsOfTheHeaderBytes) {
  enum Op { Check, Unlock, Lock };
  struct Case {
    const char* what;
    Bytes before;
    bool was_writable;
    Op op;
    Bytes after;
    bool result;
    bool writable_after;
  };
  const Case cases[] = {
      {"unlock guarded", header(0x84, 0, kLen), false, Unlock, header(0x83, kLen, 0), true, true},
      {"unlock guarded, no memo mark", header(0x04, 0, kLen), false, Unlock, header(0x03, kLen, 0), true, true},
      {"lock open", header(0x83, kLen, 0), true, Lock, header(0x84, 0, kLen), true, false},
      {"lock open, no memo mark", header(0x03, kLen, 0), true, Lock, header(0x04, 0, kLen), true, false},
      {"unlock open changes nothing", header(0x83, kLen, 0), false, Unlock, header(0x83, kLen, 0), true, true},
      {"lock guarded changes nothing", header(0x84, 0, kLen), true, Lock, header(0x84, 0, kLen), true, false},
      {"check open", header(0x83, kLen, 0), false, Check, header(0x83, kLen, 0), true, true},
      {"check guarded", header(0x84, 0, kLen), true, Check, header(0x84, 0, kLen), false, false},
      {"half-way: unlock", header(0x03, 0, kLen), false, Unlock, header(0x03, kLen, 0), true, true},
      {"half-way: lock", header(0x83, 0, kLen), true, Lock, header(0x84, 0, kLen), true, false},
      {"half-way: check", header(0x03, 0, kLen), true, Check, header(0x03, 0, kLen), false, false},
      {"guarded zero length moves back", header(0x84, 0, 0), false, Unlock, header(0x83, 0, 0), true, true},
      {"guarded both pairs set", header(0x84, 0x0033, kLen), false, Unlock, header(0x83, kLen, 0), true, true},
      // A length still in place is kept when 12-13 hold nothing to move back.
      {"raised version, length in place", header(0x04, kLen, 0), false, Unlock, header(0x03, kLen, 0), true, true},
      {"other version: unlock", header(0x30, 0, kLen), false, Unlock, header(0x30, 0, kLen), true, true},
      {"other version: lock", header(0xF5, kLen, 0), true, Lock, header(0xF5, kLen, 0), true, false},
      {"other version: check", header(0x30, kLen, 0), true, Check, header(0x30, kLen, 0), false, false},
      {"open, reserved bytes set: check", header(0x03, kLen, 0x0001), true, Check, header(0x03, kLen, 0x0001), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path t = make("T.dbf", c.before + kRest, c.was_writable);
    fs::path m = make("T.dbt", "memo blocks", c.was_writable);
    bool r = c.op == Check ? EDBF(base("T")) : EDBF(base("T"), c.op == Unlock);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(read(t), c.after + kRest);
    EXPECT_EQ(read(m), "memo blocks");
    EXPECT_EQ(writable(t), c.writable_after);
    EXPECT_EQ(writable(m), c.writable_after);
  }
}

TEST_F(GuardFiles, LockAndUnlockAreInverse) {
  for (const Bytes& start : {header(0x83, kLen, 0), header(0x03, 0x0A2C, 0), header(0x84, 0, kLen), header(0x04, 0, 0x0010)}) {
    fs::path t = make("T.dbf", start + kRest);
    bool open = start[0] == 0x03 || start[0] == static_cast<char>(0x83);
    EXPECT_TRUE(EDBF(base("T"), !open));
    EXPECT_NE(read(t), start + kRest);
    EXPECT_TRUE(EDBF(base("T"), open));
    EXPECT_EQ(read(t), start + kRest);
    EXPECT_EQ(writable(t), open);
    EXPECT_EQ(EDBF(base("T")), open);
  }
}

// The register's file system ignores case: "CADDIV" finds "CADDIV.DBF" and its ".dbt"
// finds "CADDIV.DBT".
TEST_F(GuardFiles, NamesAreFoundWithoutRegardToCase) {
  fs::path t = make("CADDIV.DBF", header(0x84, 0, kLen) + kRest, false);
  fs::path m = make("CADDIV.DBT", "memo", false);
  EXPECT_TRUE(EDBF(base("CADDIV"), true));
  EXPECT_EQ(read(t), header(0x83, kLen, 0) + kRest);
  EXPECT_TRUE(writable(t));
  EXPECT_TRUE(writable(m));
  EXPECT_FALSE(fs::exists(dir.path / "CADDIV.dbf"));
  EXPECT_FALSE(fs::exists(dir.path / "CADDIV.dbt"));
}

// A name with another extension, or ".DBF" in capitals, has no memo file of its own: the
// ".dbt" beside it is left alone.
TEST_F(GuardFiles, MemoNameRule) {
  EXPECT_EQ(driver::guard_table_name("/dados/CADDIV"), "/dados/CADDIV.dbf");
  EXPECT_EQ(driver::guard_table_name("/dados/KOVPW.SYS"), "/dados/KOVPW.SYS");
  EXPECT_EQ(driver::guard_table_name("/home/ana.lima/CADDIV"), "/home/ana.lima/CADDIV.dbf");
  EXPECT_EQ(driver::guard_table_name("C:\\DADOS.V1\\CADDIV"), "C:\\DADOS.V1\\CADDIV.dbf");
  EXPECT_EQ(driver::guard_table_name("/dados/CADDIV."), "/dados/CADDIV.");
  EXPECT_EQ(driver::guard_memo_name("/dados/CADDIV.dbf"), "/dados/CADDIV.dbt");
  EXPECT_EQ(driver::guard_memo_name("/a.dbf/T.dbf"), "/a.dbf/T.dbt");
  EXPECT_EQ(driver::guard_memo_name("/dados/T.dbf.dbf"), "/dados/T.dbt.dbt");
  EXPECT_EQ(driver::guard_memo_name("/dados/CADDIV.DBF"), "/dados/CADDIV.DBF");
  EXPECT_EQ(driver::guard_memo_name("/dados/KOVPW.SYS"), "/dados/KOVPW.SYS");

  for (const char* name : {"KOVPW.SYS", "UPPER.DBF"}) {
    SCOPED_TRACE(name);
    std::string stem = std::string(name).substr(0, std::string(name).find('.'));
    fs::path t = make(name, header(0x84, 0, kLen) + kRest, false);
    fs::path other = make(stem + ".dbt", "memo", false);
    EXPECT_TRUE(EDBF(base(name), true));
    EXPECT_EQ(read(t), header(0x83, kLen, 0) + kRest);
    EXPECT_TRUE(writable(t));
    EXPECT_FALSE(writable(other));
    EXPECT_TRUE(EDBF(base(name), false));
    EXPECT_FALSE(writable(t));
  }
}

// A data directory whose name holds a full stop still gets ".dbf" after a bare table name.
TEST_F(GuardFiles, DirectoryWithAFullStop) {
  fs::create_directory(dir.path / "ana.lima");
  fs::path t = make("ana.lima/CADDIV.dbf", header(0x84, 0, kLen) + kRest, false);
  fs::path m = make("ana.lima/CADDIV.dbt", "memo", false);
  EXPECT_TRUE(EDBF(base("ana.lima/CADDIV"), true));
  EXPECT_EQ(read(t), header(0x83, kLen, 0) + kRest);
  EXPECT_TRUE(writable(t));
  EXPECT_TRUE(writable(m));
}

TEST_F(GuardFiles, TableWithoutMemoFile) {
  fs::path t = make("T.dbf", header(0x04, 0, kLen) + kRest, false);
  EXPECT_TRUE(EDBF(base("T"), true));
  EXPECT_EQ(read(t), header(0x03, kLen, 0) + kRest);
  EXPECT_TRUE(writable(t));
  EXPECT_FALSE(fs::exists(dir.path / "T.dbt"));
}

TEST_F(GuardFiles, MissingTableCreatesNothing) {
  make("T.dbt", "memo", false);
  EXPECT_FALSE(EDBF(base("T"), true));
  EXPECT_FALSE(EDBF(base("T"), false));
  EXPECT_FALSE(EDBF(base("T")));
  EXPECT_FALSE(fs::exists(dir.path / "T.dbf"));
  EXPECT_FALSE(writable(dir.path / "T.dbt"));
  EXPECT_FALSE(EDBF(""));
  EXPECT_FALSE(EDBF("", true));
}

// A memo file whose permission cannot be given back stops the guard: the header stays, and
// the table is read-only again.
TEST_F(GuardFiles, MemoThatCannotBeMadeWritable) {
  fs::path t = make("T.dbf", header(0x84, 0, kLen) + kRest, false);
  make("T.DBT", "one", false);
  make("T.Dbt", "two", false);  // two names that differ only in case from "T.dbt": neither is taken
  EXPECT_FALSE(EDBF(base("T"), true));
  EXPECT_EQ(read(t), header(0x84, 0, kLen) + kRest);
  EXPECT_FALSE(writable(t));
}

// Files the guard cannot read or write whole keep every byte and their permission.
TEST_F(GuardFiles, ShortFilesAreLeftAsTheyWere) {
  const Bytes contents[] = {"", "\x84", header(0x84, 0, kLen).substr(0, 13), header(0x83, kLen, 0).substr(0, 12)};
  for (const Bytes& content : contents) {
    for (bool was_writable : {false, true}) {
      SCOPED_TRACE(std::to_string(content.size()) + (was_writable ? " writable" : " read-only"));
      fs::path t = make("T.dbf", content, was_writable);
      fs::path m = make("T.dbt", "memo", was_writable);
      EXPECT_FALSE(EDBF(base("T"), true));
      EXPECT_EQ(read(t), content);
      EXPECT_EQ(writable(t), was_writable);
      EXPECT_EQ(writable(m), was_writable);
      EXPECT_FALSE(EDBF(base("T"), false));
      EXPECT_EQ(read(t), content);
      EXPECT_EQ(writable(t), was_writable);
      EXPECT_FALSE(EDBF(base("T")));  // not a table in the open form: made read-only
      EXPECT_EQ(read(t), content);
      EXPECT_FALSE(writable(t));
    }
  }
}

TEST_F(GuardFiles, DirectoryWhereATableShouldBe) {
  fs::create_directory(dir.path / "T.dbf");
  fs::permissions(dir.path / "T.dbf", fs::perms(0755));
  EXPECT_FALSE(EDBF(base("T"), true));
  EXPECT_FALSE(EDBF(base("T"), false));
  EXPECT_FALSE(EDBF(base("T")));
  EXPECT_EQ(fs::status(dir.path / "T.dbf").permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(GuardFiles, FileThatCannotBeOpened) {
  fs::path t = make("T.dbf", header(0x84, 0, kLen) + kRest);
  fs::permissions(t, fs::perms::none);  // the guard gives write permission back, never read
  testing_support::give_to_unprivileged(t);
  EXPECT_EQ(testing_support::as_unprivileged([&] { return EDBF(base("T"), true) ? 1 : 0; }), 0);
  fs::permissions(t, fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(read(t), header(0x84, 0, kLen) + kRest);
  EXPECT_EQ(fs::status(t).permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST_F(GuardFiles, RoutineByNameChoosesTheModeByItsArguments) {
  using platform::Value;
  driver::register_edbf(h.rt->routines);
  fs::path t = make("T.dbf", header(0x84, 0, kLen) + kRest, false);
  auto call = [&](std::vector<Value> args) { return h.rt->routines.call("edbf", std::move(args)); };
  EXPECT_EQ(call({}), Value(false));
  EXPECT_EQ(call({Value()}), Value(false));
  EXPECT_EQ(call({Value(base("T")), Value(1)}), Value(false));  // not a direction: nothing done
  EXPECT_EQ(read(t), header(0x84, 0, kLen) + kRest);
  EXPECT_EQ(call({Value(base("T")), Value()}), Value(false));  // NIL direction: a check
  EXPECT_EQ(call({Value(base("T")), Value(true)}), Value(true));
  EXPECT_EQ(read(t), header(0x83, kLen, 0) + kRest);
  EXPECT_EQ(call({Value(base("T"))}), Value(true));
  EXPECT_EQ(call({Value(base("T")), Value(false)}), Value(true));
  EXPECT_EQ(read(t), header(0x84, 0, kLen) + kRest);
  EXPECT_FALSE(writable(t));
}

// A table or memo file that is a symbolic link to a file outside the register: neither the
// file it points to nor the link changes, in any mode.
TEST_F(GuardFiles, LinksNamedLikeTheTableOrItsMemoAreLeftAlone) {
  testing_support::ScratchDir outside("edbf-outside");
  const fs::path target = outside.path / "alheio";
  std::ofstream(target, std::ios::binary) << header(0x84, 0, kLen) + kRest;
  fs::permissions(target, fs::perms(0444));
  for (const char* linked : {"CONTROLE.dbf", "CONTROLE.dbt"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    fs::path other = std::string(linked) == "CONTROLE.dbf" ? dir.path / "CONTROLE.dbt" : dir.path / "CONTROLE.dbf";
    std::ofstream(other, std::ios::binary) << header(0x84, 0, kLen) + kRest;
    fs::permissions(other, fs::perms(0444));
    fs::create_symlink(target, dir.path / linked);
    EXPECT_FALSE(EDBF(base("CONTROLE"), true));
    EXPECT_FALSE(EDBF(base("CONTROLE"), false));
    EXPECT_FALSE(EDBF(base("CONTROLE")));
    EXPECT_EQ(read(target), header(0x84, 0, kLen) + kRest);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / linked)));
    EXPECT_EQ(read(other), header(0x84, 0, kLen) + kRest);
    EXPECT_EQ(fs::status(other).permissions() & fs::perms::all, fs::perms(0444));
  }
}

namespace {

// The disk refuses a step of the header's rewrite: the guard says so, names the system's
// reason, and the table keeps its 14 bytes and its read-only state. A flush that fails is such
// a step: the bytes it should have made durable are not known to be on the disk.
TEST_F(GuardFiles, AStepTheDiskRefusesIsToldAndTheHeaderKept) {
  for (platform::FileOp failing : {platform::FileOp::Open, platform::FileOp::Write, platform::FileOp::Flush,
                                   platform::FileOp::Close, platform::FileOp::Permissions}) {
    SCOPED_TRACE(static_cast<int>(failing));
    const Bytes guarded = header(0x84, 0, kLen) + kRest;
    fs::path t = make("T.dbf", guarded, false);
    bool failed_once = false;
    platform::set_file_fault_probe([&](platform::FileOp op, const fs::path& p) {
      if (op != failing || p.filename() != "T.dbf" || failed_once) return 0;
      failed_once = true;
      return EIO;
    });
    driver::GuardOutcome g = driver::guard_table(base("T"), true);
    platform::set_file_fault_probe(nullptr);
    EXPECT_TRUE(failed_once);
    EXPECT_FALSE(g.done);
    EXPECT_NE(g.failure.find(platform::os_reason(EIO)), std::string::npos) << g.failure;
    EXPECT_EQ(read(t), guarded);
    EXPECT_FALSE(writable(t));
  }
}

}  // namespace
