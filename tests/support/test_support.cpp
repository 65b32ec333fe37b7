#include "support/test_support.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

HeadlessRuntime::HeadlessRuntime() {
  auto t = std::make_unique<platform::HeadlessTerminal>();
  term = t.get();
  rt = std::make_unique<platform::Runtime>(std::move(t));
}

ScratchDir::ScratchDir(const std::string& name) {
  path = std::filesystem::path(KOV_BINARY_DIR) / "scratch" / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

int as_unprivileged(const std::function<int()>& fn) {
  if (::geteuid() != 0) return fn();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Supplementary groups first: the superuser's groups would still grant access.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
        ::geteuid() == 0)
      ::_exit(255);
    ::_exit(fn() & 0xFF);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void give_to_unprivileged(const std::filesystem::path& path) {
  if (::geteuid() != 0) return;
  (void)::lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId);
}

}  // namespace testing_support
