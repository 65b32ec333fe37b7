// Exclusive use: a second holder of the data directory or of a table gets the runtime error
// with Retry, and gets through once the first one lets go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "platform/dbf/faults.h"
#include "platform/dbf/locks.h"
#include "platform/dbf_builder.h"
#include "platform/runtime/table_services.h"
#include "platform/values/value.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;
using namespace platform;

namespace {

// Another program's hold on a file: a lock through an open of its own.
struct ForeignLock {
  int fd;
  ForeignLock(const std::filesystem::path& p, int how) : fd(::open(p.c_str(), O_RDONLY)) { ::flock(fd, how); }
  ~ForeignLock() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  static bool can_take(const std::filesystem::path& p, int how) {
    int fd = ::open(p.c_str(), O_RDONLY);
    bool ok = ::flock(fd, how | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  }
};

struct LockTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"dbf_locks"};
  std::filesystem::path file = dir.path / "DADEB.dbf";
  std::vector<RuntimeError> errors;
  void SetUp() override { testing_support::DbfBuilder().field("A", 'C', 2).record("xy").write(file); }
};

}  // namespace

TEST_F(LockTest, ASecondAdapterOnTheSameDataDirectoryIsRefused) {
  std::optional<dbf::DirectoryLock> first(std::in_place, dir.path);
  // A second program: a child process trying the same lock.
  pid_t child = ::fork();
  if (child == 0) {
    try {
      dbf::DirectoryLock second(dir.path);
      ::_exit(0);
    } catch (const RuntimeFault& f) {
      ::_exit(f.error.code == dbf::kInUseFault && f.error.can_retry ? 3 : 4);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);

  // Retry once the first holder has gone.
  h.rt->error_handler = [&](const RuntimeError& e) {
    errors.push_back(e);
    first.reset();
    return ErrorChoice::Retry;
  };
  dbf::DirectoryLock taken = with_retry([&] { return dbf::DirectoryLock(dir.path); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, dbf::kInUseFault);
}

TEST_F(LockTest, ATableHeldByAnotherProgramWaitsForRetry) {
  ForeignLock other(file, LOCK_SH);
  h.rt->error_handler = [&](const RuntimeError& e) {
    errors.push_back(e);
    other.release();
    return ErrorChoice::Retry;
  };
  DBUSEAREA(false, "", dir.str() + "dadeb", "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, dbf::kInUseFault);
  EXPECT_NE(errors[0].filename.bytes().find("DADEB.dbf"), std::string::npos);
  // Now ours: another program can take no lock on it.
  EXPECT_FALSE(ForeignLock::can_take(file, LOCK_SH));
  DBCLOSEALL();
  EXPECT_TRUE(ForeignLock::can_take(file, LOCK_EX));
}

TEST_F(LockTest, ReadersShareAndOneWriterExcludesTheRest) {
  DBUSEAREA(false, "", file.string(), "LEITOR", true, true);
  EXPECT_TRUE(ForeignLock::can_take(file, LOCK_SH));
  EXPECT_FALSE(ForeignLock::can_take(file, LOCK_EX));
  DBUSEAREA(true, "", file.string(), "ESCRITOR");  // this program may write what it reads
  h.rt->error_handler = [&](const RuntimeError& e) {
    errors.push_back(e);
    return ErrorChoice::Quit;
  };
  // ...but two opens of this program never write the same file.
  EXPECT_THROW(DBUSEAREA(true, "", file.string(), "OUTRO"), QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, dbf::kInUseFault);
  // Nor is a table replaced under an open of it, or under another program's hold.
  EXPECT_THROW(DBCREATE(file.string(), dbf::Structure{{"B", 'C', 1, 0}}), QuitProgram);
  DBCLOSEALL();
  ForeignLock other(file, LOCK_SH);
  EXPECT_THROW(DBCREATE(file.string(), dbf::Structure{{"B", 'C', 1, 0}}), QuitProgram);
  EXPECT_EQ(errors.back().code, dbf::kInUseFault);
  EXPECT_EQ(testing_support::read_file(file).substr(32, 1), "A");
}

#include <sys/resource.h>
#include <csignal>

// A full disk (here a file-size limit) is a write error with Retry; once there is room
// again the table goes on and nothing is lost.
TEST_F(LockTest, AFullDiskOffersRetryAndLosesNothing) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  DBCREATE(file.string(), dbf::Structure{{"N", 'N', 10, 0}, {"T", 'C', 90, 0}});
  h.rt->error_handler = [&](const RuntimeError& e) {
    errors.push_back(e);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return ErrorChoice::Retry;
  };
  rlimit small = saved;
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  DBUSEAREA(false, "", file.string(), "");
  auto* t = h.rt->areas.current_table();
  for (int i = 1; i <= 3000; ++i) {
    DBAPPEND();
    t->put_number(0, i);
  }
  DBCLOSEALL();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, dbf::kWriteFault);
  EXPECT_TRUE(errors[0].can_retry);
  auto back = dbf::open_table(file, dbf::OpenMode::ReadOnly);
  ASSERT_EQ(back->reccount(), 3000);
  int i = 0;
  for (back->go_top(); !back->eof(); back->skip(1)) ASSERT_EQ(back->get_number(0), ++i);
}

// Letting go of a table never brings up the error box: a dropped table writes nothing more,
// and one destroyed while the program unwinds keeps its failure to itself.
TEST_F(LockTest, DroppedAndDestroyedTablesAskNothing) {
  std::signal(SIGXFSZ, SIG_IGN);
  int asked = 0;
  h.rt->error_handler = [&](const RuntimeError&) {
    ++asked;
    return ErrorChoice::Quit;
  };
  std::string before = testing_support::read_file(file);
  DBUSEAREA(false, "", file.string(), "");
  DBAPPEND();
  field_put("a", Value("zz"));
  h.rt->areas.drop(1);
  EXPECT_EQ(testing_support::read_file(file), before);

  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  {
    auto t = dbf::open_table(file);
    for (int i = 0; i < 2000; ++i) t->append_blank();  // pending in the write block
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(asked, 0);
}

// A try at a directory's lock answers without raising: held, held by another program, or
// no such directory; the lock goes with its holder.
TEST_F(LockTest, ATryAtADirectorysLockSaysWhatItFound) {
  {
    dbf::DirectoryLockAttempt first = dbf::try_lock_directory(dir.path);
    EXPECT_EQ(first.state, dbf::LockState::Held);
    EXPECT_TRUE(first.lock.held());
    // Another open of the directory (as another adapter's would be) finds it held.
    EXPECT_EQ(dbf::try_lock_directory(dir.path).state, dbf::LockState::InUse);
  }
  EXPECT_EQ(dbf::try_lock_directory(dir.path).state, dbf::LockState::Held);
  dbf::DirectoryLockAttempt missing = dbf::try_lock_directory(dir.path / "nada");
  EXPECT_EQ(missing.state, dbf::LockState::Missing);
  EXPECT_FALSE(missing.lock.held());
}
