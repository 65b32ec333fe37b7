/*
 * Keeps the current runtime as a chain: construction remembers the one before and takes its place,
 * destruction puts it back. Runtimes must therefore be destroyed in the reverse order of their
 * creation.
 */
#include "platform/runtime/runtime.h"

#include <cassert>

#include "platform/dbf/work_areas.h"

namespace platform {

namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(std::unique_ptr<Terminal> terminal, int rows)
    : terminal_(std::move(terminal)), previous_(g_current), screen(rows), keyboard(*terminal_, screen) {
  screen.set_presenter([this](const TextScreen& s) { terminal_->present(s); });
  g_current = this;
  dbf::names_changed();  // the names of expressions are this runtime's now
}

Runtime::~Runtime() {
  // The members are destroyed after this body, when rt() no longer gives this runtime.
  g_current = previous_;
  dbf::names_changed();
}

Runtime& Runtime::current() {
  assert(g_current && "no runtime");
  return *g_current;
}

Runtime* Runtime::current_or_null() { return g_current; }

}  // namespace platform
