#include "support/test_support.h"

#include <unistd.h>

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

}  // namespace testing_support
