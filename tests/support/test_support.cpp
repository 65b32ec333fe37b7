/*
 * Supports the tests with a runtime driven by queued steps, scratch directories, injected file
 * faults, calls run without superuser rights and a Portuguese locale. The helpers act on the real
 * process and disk: they fork, kill, set the environment and switch the global locale, so the
 * scope of the object or call that does so matters. Names that could clash between test processes
 * running at once carry the process id.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/values/number_text.h"

namespace platform {
std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << number_text::exact_text(d); }
}  // namespace platform

namespace testing_support {

HeadlessRuntime::HeadlessRuntime() {
  auto t = std::make_unique<platform::HeadlessTerminal>();
  // The raw pointer is taken before the terminal moves into the runtime, which owns it from then
  // on.
  term = t.get();
  rt = std::make_unique<platform::Runtime>(std::move(t));
  // The callback keeps this object's address, which is why the struct cannot be copied.
  term->on_wait([this](platform::HeadlessTerminal&) {
    if (waits.empty()) return;
    // The step leaves the queue before it runs, so it can queue further steps itself without being
    // run twice.
    auto step = std::move(waits.front());
    waits.pop_front();
    step();
  });
}

namespace {
// The permission tests run as another user, who must be able to pass through every directory
// above their files. The build tree serves when it lets everyone through; a checkout under a
// private home does not, and then the system's temporary directory serves instead.
std::filesystem::path scratch_base() {
  static const std::filesystem::path base = [] {
    std::filesystem::path build = std::filesystem::absolute(KOV_BINARY_DIR);
    // One directory on the way up without the execute bit for others, or one that cannot be
    // examined, is enough to choose the temporary directory. The root is its own parent, so the
    // loop has to stop there explicitly.
    for (std::filesystem::path p = build; !p.empty(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return std::filesystem::temp_directory_path() / "kov-tests";
      if (p == p.root_path()) break;
    }
    return build / "scratch";
  }();
  return base;
}
}  // namespace

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

platform::FileFaultProbe fault_at(platform::FileOp op, std::string name, int nth, int err) {
  // Copies of the probe share this counter, since a std::function may be copied. With nth 2 the
  // first match answers 0, the second err and the third 0 again.
  auto seen = std::make_shared<std::atomic<int>>(0);
  return [=](platform::FileOp o, const std::filesystem::path& p) {
    if (o != op || p.filename() != name) return 0;
    if (nth != 0 && ++*seen != nth) return 0;
    if (err == kStopHere) ::raise(SIGKILL);
    return err;
  };
}

const char* op_name(platform::FileOp op) {
  switch (op) {
    case platform::FileOp::Read: return "read";
    case platform::FileOp::Open: return "open";
    case platform::FileOp::Create: return "create";
    case platform::FileOp::Write: return "write";
    case platform::FileOp::Flush: return "flush";
    case platform::FileOp::Close: return "close";
    case platform::FileOp::Rename: return "rename";
    case platform::FileOp::Link: return "link";
    case platform::FileOp::Remove: return "remove";
    case platform::FileOp::Permissions: return "permissions";
  }
  return "?";
}

ScratchDir::ScratchDir(const std::string& name) {
  // The process id keeps parallel runs apart; a directory left by an earlier process with the same
  // id is cleared first.
  path = scratch_base() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

ScratchDir::~ScratchDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

int as_unprivileged(const std::function<int()>& fn) {
  if (::geteuid() != 0) return fn();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The user id is dropped last, because afterwards the process may no longer change its groups.
  // Status 255 is kept for a failed drop, hence the limit of 254 on results. _exit skips the exit
  // handlers and buffered output inherited from the parent.
  if (child == 0) {
    // Supplementary groups first: the superuser's groups would still grant access.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 || ::geteuid() == 0)
      ::_exit(255);
    ::_exit(fn() & 0xFF);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then simply repeated.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void give_to_unprivileged(const std::filesystem::path& path) {
  if (::geteuid() != 0) return;
  (void)::lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId);
}

std::filesystem::path portuguese_locale_dir() {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(KOV_BINARY_DIR) / "test-locales";
  fs::path made = dir / "pt_BR.UTF-8";
  std::error_code ec;
  if (fs::exists(made / "LC_NUMERIC", ec)) return dir;
  // Made aside and renamed into place, so that tests running at once never see half of it.
  fs::create_directories(dir, ec);
  fs::path aside = dir / ("making-" + std::to_string(::getpid()));
  fs::remove_all(aside, ec);
  fs::create_directories(aside, ec);
  std::string cmd = "localedef -i pt_BR -f UTF-8 '" + (aside / "pt_BR.UTF-8").string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // If another process has already put its copy in place, this rename fails quietly and the check
  // below finds that copy.
  if (fs::exists(aside / "pt_BR.UTF-8" / "LC_NUMERIC", ec)) fs::rename(aside / "pt_BR.UTF-8", made, ec);
  fs::remove_all(aside, ec);
  EXPECT_TRUE(fs::exists(made / "LC_NUMERIC", ec))
      << "localedef could not make pt_BR.UTF-8 (exit " << rc << "); the locales package provides it";
  return dir;
}

PortugueseLocale::PortugueseLocale() {
  ::setenv("LOCPATH", portuguese_locale_dir().c_str(), 1);
  // The C library looks in LOCPATH when it loads a locale, so the variable is set before this
  // call.
  active = std::setlocale(LC_ALL, "pt_BR.UTF-8") != nullptr;
  EXPECT_TRUE(active) << "pt_BR.UTF-8 cannot be set";
  if (active) {
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
  }
}

PortugueseLocale::~PortugueseLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace testing_support
