// What the file layer tells of a register before anything is touched: directories that cannot
// be entered or take no new entries, locks of either kind held by another program, the
// temporaries of an unfinished replace, and who may delete an entry of a shared directory.
#include "platform/files/file_probes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "platform/dbf/locks.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::LockHolder;

TEST(FileProbes, TheTemporariesOfAReplaceAreToldByTheirForm) {
  struct Case {
    const char* entry;
    const char* of;
  };
  for (const Case& c :
       {Case{".temp9.dbf.Ab12Cd34", "temp9.dbf"}, Case{".TABDIV.dbf.kovnew.Qq11Ww22", "TABDIV.dbf.kovnew"},
        Case{".KOVPW.SYS.kovnew.00000000", "KOVPW.SYS.kovnew"}, Case{"temp9.dbf.Ab12Cd34", ""}, Case{".temp9.dbf.Ab12Cd3", ""},
        Case{".temp9.dbf-Ab12Cd34", ""}, Case{".temp9.dbf.Ab12Cd3!", ""}, Case{"..Ab12Cd34", ""}, Case{".Ab12Cd34", ""}})
    EXPECT_EQ(platform::temporary_of(c.entry), c.of) << c.entry;
}

TEST(FileProbes, ADirectoryThatCannotBeEnteredOrIsNoDirectorySaysWhy) {
  testing_support::ScratchDir dir("probes");
  std::ofstream(dir.path / "arquivo") << "x";
  EXPECT_EQ(platform::probe_directory(dir.path / "nada").enter_err, ENOENT);
  EXPECT_EQ(platform::probe_directory(dir.path / "arquivo").enter_err, ENOTDIR);
  platform::DirectoryProbe p = platform::probe_directory(dir.path);
  EXPECT_EQ(p.enter_err, 0);
  EXPECT_TRUE(p.takes_entries);
  EXPECT_EQ(p.held, LockHolder::None);
}

// Another program's locks, as a child process takes them: a whole-file lock on a directory or
// a file, a record lock on a directory (of any kind) or on a file (for writing only: a reader
// of the table is no obstacle).
TEST(FileProbes, LocksOfEitherKindHeldByAnotherProgramAreSeen) {
  testing_support::ScratchDir dir("probes-locks");
  fs::path file = dir.path / "TABELA.dbf";
  std::ofstream(file) << "uma tabela";
  struct Case {
    const char* what;
    bool on_dir;
    int how;  // LOCK_EX, or F_RDLCK / F_WRLCK as a record lock
    bool record;
    LockHolder seen;
  };
  for (const Case& c : {Case{"directory, whole", true, LOCK_EX, false, LockHolder::Flock},
                        Case{"directory, record", true, F_RDLCK, true, LockHolder::Fcntl},
                        Case{"file, whole", false, LOCK_EX, false, LockHolder::Flock},
                        Case{"file, record for writing", false, F_WRLCK, true, LockHolder::Fcntl},
                        Case{"file, record for reading", false, F_RDLCK, true, LockHolder::None}}) {
    SCOPED_TRACE(c.what);
    fs::path p = c.on_dir ? dir.path : file;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(p.c_str(), c.on_dir ? O_RDONLY : O_RDWR);
      struct flock fl {};
      fl.l_type = static_cast<short>(c.how);
      fl.l_whence = SEEK_SET;
      char ok = (fd >= 0 && (c.record ? ::fcntl(fd, F_SETLK, &fl) : ::flock(fd, c.how)) == 0) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    LockHolder seen = c.on_dir ? platform::probe_directory(p).held : platform::file_held_elsewhere(p);
    LockHolder unasked = c.on_dir ? platform::probe_directory(p, false).held : seen;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(seen, c.seen);
    // A run that holds its directories' whole-file locks itself still sees a record lock.
    if (c.on_dir) {
      EXPECT_EQ(unasked, c.record ? LockHolder::Fcntl : LockHolder::None);
    }
  }
  EXPECT_EQ(platform::file_held_elsewhere(file), LockHolder::None);
}

// In a directory everyone may write with the sticky bit, only the owner of an entry (or of
// the directory) may delete it; the probe says so before a deletion is tried.
TEST(FileProbes, ASharedDirectoryLetsOnlyTheOwnerDelete) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as the superuser";
  testing_support::ScratchDir dir("probes-sticky");
  ::chmod(dir.path.c_str(), 01777);
  std::ofstream(dir.path / "DE_OUTRO.NTX") << "x";
  std::ofstream(dir.path / "MEU.NTX") << "x";
  testing_support::give_to_unprivileged(dir.path / "MEU.NTX");
  int r = testing_support::as_unprivileged([&] {
    int why = 0;
    bool other = platform::entry_removable(dir.path / "DE_OUTRO.NTX", &why);
    bool mine = platform::entry_removable(dir.path / "MEU.NTX");
    return (other ? 1 : 0) | (why == EPERM ? 2 : 0) | (mine ? 4 : 0);
  });
  EXPECT_EQ(r, 2 | 4);
  ::chmod(dir.path.c_str(), 0755);
}

// The probes open what they ask about through the file layer: a failure there (the disk
// saying EIO) is told to the caller, never taken for "free" or "no one holds it"; a link at a
// name about to be replaced is not followed to the file it points to.
TEST(FileProbes, TheProbesOpenThroughTheFileLayerAndTellItsFailures) {
  testing_support::ScratchDir dir("probes-layer");
  fs::create_directories(dir.path / "sub");
  std::ofstream(dir.path / "TABELA.dbf") << "x";
  fs::create_symlink("TABELA.dbf", dir.path / "LINK.dbf");
  // Each probe's answer: the errno it reports, 0 for none.
  struct Case {
    const char* what;
    const char* name;  // the entry the fault is made on
    std::function<int()> err;
  };
  const fs::path sub = dir.path / "sub", table = dir.path / "TABELA.dbf";
  const Case cases[] = {
      {"probe_directory", "sub", [&] { return platform::probe_directory(sub).enter_err; }},
      {"entry_names", "sub",
       [&] {
         int err = 0;
         platform::entry_names(sub, &err);
         return err;
       }},
      {"file_held_elsewhere", "TABELA.dbf",
       [&] {
         int err = 0;
         platform::file_held_elsewhere(table, &err);
         return err;
       }},
      {"file_is_free", "TABELA.dbf",
       [&] {
         int err = 0;
         // Never free when it could not be asked.
         return platform::dbf::file_is_free(table, &err) == (err == 0) ? err : -1;
       }},
      {"try_lock_directory", "sub", [&] { return platform::dbf::try_lock_directory(sub).err; }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err(), 0) << c.what << " without a fault";
    platform::set_file_fault_probe(testing_support::fault_at(platform::FileOp::Read, c.name, 0, EIO));
    EXPECT_EQ(c.err(), EIO) << c.what;
    platform::set_file_fault_probe(nullptr);
  }

  // Held by another open: the name is not free, the link beside it is no way to it.
  platform::Fd held(::open(table.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  int err = 0;
  EXPECT_FALSE(platform::dbf::file_is_free(table, &err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(platform::dbf::file_is_free(dir.path / "LINK.dbf", &err));
  EXPECT_TRUE(platform::dbf::file_is_free(dir.path / "nada.dbf", &err));
}

}  // namespace
