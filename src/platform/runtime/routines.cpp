/*
 * Keeps callable routines in a table and runs them by name. Adding and looking up normalise the
 * name alike, so spellings with one normal form reach one entry, and adding it again replaces the
 * routine. A call whose look-up is given up returns an empty Value.
 */
#include "platform/runtime/routines.h"

#include "platform/errors/errors.h"
#include "platform/runtime/settings.h"
#include "platform/text/cp437.h"

namespace platform {

void Routines::add(std::string_view name, Routine r) { table_[Settings::normalise(name)] = std::move(r); }

bool Routines::has(std::string_view name) const { return table_.count(Settings::normalise(name)) != 0; }

const Routine* Routines::find(std::string_view name) const {
  auto it = table_.find(Settings::normalise(name));
  return it == table_.end() ? nullptr : &it->second;
}

Value Routines::call(std::string_view name, std::vector<Value> args) {
  // Only the look-up is repeated on Retry: a routine's own failures are its own.
  const Routine* r = with_retry(
      [&] {
        const Routine* found = find(name);
        if (found) return found;
        RuntimeError e;
        e.subsystem = "BASE";
        e.code = 1001;
        e.description = cp437<"Funçäo näo definida">;
        e.operation = Settings::normalise(name);
        e.can_retry = true;
        e.can_default = true;
        raise_error(e);
      },
      []() -> const Routine* { return nullptr; });
  // The routine gets this call's own argument vector, so replacing an element does not reach the
  // caller's.
  return r ? (*r)(args) : Value();
}

}  // namespace platform
