// Shared helpers of the tests: a fresh runtime on a headless terminal, scratch directories.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace testing_support {

// A runtime on a scripted terminal, current while the object lives.
struct HeadlessRuntime {
  HeadlessRuntime();
  platform::HeadlessTerminal* term;  // owned by rt
  std::unique_ptr<platform::Runtime> rt;
};

// A fresh empty directory under the build tree, removed when the object goes.
struct ScratchDir {
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  std::filesystem::path path;
  std::string str() const { return path.string() + "/"; }
};

}  // namespace testing_support
