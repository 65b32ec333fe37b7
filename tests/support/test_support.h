// Shared helpers of the tests: a fresh runtime on a headless terminal, scratch directories.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/values/decimal.h"

namespace platform {
// A number in test messages as its exact digits.
std::ostream& operator<<(std::ostream& os, const Decimal& d);
inline void PrintTo(const Decimal& d, std::ostream* os) { *os << d; }
}  // namespace platform

namespace testing_support {

// A runtime on a scripted terminal, current while the object lives. Steps queued with
// at_wait run one each time the program waits for a key with the script empty: each may look
// at the screen and push the next keys.
struct HeadlessRuntime {
  HeadlessRuntime();
  HeadlessRuntime(const HeadlessRuntime&) = delete;
  HeadlessRuntime& operator=(const HeadlessRuntime&) = delete;
  void at_wait(std::function<void()> step) { waits.push_back(std::move(step)); }
  std::size_t waits_left() const { return waits.size(); }

  platform::HeadlessTerminal* term;  // owned by rt
  std::unique_ptr<platform::Runtime> rt;
  std::deque<std::function<void()>> waits;
};

// A file's bytes; empty when it cannot be read.
std::string bytes_of(const std::filesystem::path& p);

// Where a test stops the program or makes the disk say no: the file layer's nth operation
// `op` on a file named `name` (in any directory; the name alone is compared) answers `err`,
// every other one 0. With kStopHere the process is killed there instead, as by a power cut.
// nth 0: every such operation.
inline constexpr int kStopHere = -1000;
platform::FileFaultProbe fault_at(platform::FileOp op, std::string name, int nth, int err);

// The operation's name in a test's messages: "read", "rename", ...
const char* op_name(platform::FileOp op);

// One step of the file layer a test makes fail, for a table of such steps: the nth `op` on a
// file named `file`.
struct FailingStep {
  platform::FileOp op;
  const char* file;
  int nth;
  platform::FileFaultProbe probe(int err) const { return fault_at(op, file, nth, err); }
  std::string name() const { return std::string(op_name(op)) + " " + std::to_string(nth) + " of " + file; }
};

// A fresh empty directory under the build tree, removed when the object goes.
struct ScratchDir {
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  std::filesystem::path path;
  std::string str() const { return path.string() + "/"; }
};

// The user the permission tests run as when the tests themselves run as the superuser, whom
// file permissions do not bind.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs fn as a user that file permissions bind and gives back its result (0 to 254): in this
// process for an ordinary user; for the superuser in a forked child that first drops to
// kUnprivilegedId (user and group), whose exit status carries the result. -1 when the child
// could not drop its privileges or did not end normally. fn must not use test assertions (a
// child's failures would not reach the test); it reports through its result instead. The
// directories above the test's files must let that user through (the build tree does).
int as_unprivileged(const std::function<int()>& fn);

// Hands path to kUnprivilegedId when running as the superuser (nothing otherwise), so that
// the user of as_unprivileged owns it as the test's own files are owned in an ordinary run.
void give_to_unprivileged(const std::filesystem::path& path);

// A directory as the run's boxes show it: a path of more than 60 columns keeps its end after
// "...". A scratch directory's path is as long as the checkout's, so a test looks for this.
inline std::string path_in_box(const std::string& p) { return p.size() <= 60 ? p : "..." + p.substr(p.size() - 57); }

// The locale of the town halls' machines, pt_BR.UTF-8 (decimal comma), generated once for
// the build tree with localedef (no superuser needed); the directory to give as LOCPATH.
// Fails the test when it cannot be made.
std::filesystem::path portuguese_locale_dir();

// The whole process under pt_BR.UTF-8 for the scope, as a program that takes every locale
// category from the environment would be; "C" again afterwards.
struct PortugueseLocale {
  PortugueseLocale();
  ~PortugueseLocale();
  PortugueseLocale(const PortugueseLocale&) = delete;
  PortugueseLocale& operator=(const PortugueseLocale&) = delete;
  bool active = false;
};

}  // namespace testing_support
