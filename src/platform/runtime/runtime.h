// One runtime per process, fresh per test: the screen, the keyboard, the process-wide
// settings, the SET switches, the routines found by name, the error handler and the call
// trace. Creating a Runtime makes it the current one until it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"
#include "platform/dbf/locks.h"
#include "platform/dbf/work_areas.h"
#include "platform/errors/errors.h"
#include "platform/runtime/fopen_handles.h"
#include "platform/runtime/routines.h"
#include "platform/runtime/set_switches.h"
#include "platform/runtime/settings.h"

namespace platform {

// The message box's one-line input: runs one input field at (row, col) bound to the setting
// `var`, with the picture (empty for none), through the read loop; the edited value is left in
// `var`. The form engine, above the toolkit, hands it in when the program is wired.
using FieldReader = std::function<void(int row, int col, const std::string& var, const std::string& picture)>;

// State of the layers above that lives as long as the runtime (the form engine's read state),
// one object of each type, made on first use. The slot is found by the type itself, so what
// comes back is always the type that was asked for.
class LayerStates {
 public:
  template <class T>
  T& get() {
    std::unique_ptr<Slot>& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<Typed<T>>();
    return static_cast<Typed<T>&>(*slot).value;
  }
  // The object when one was made, else nullptr; makes nothing.
  template <class T>
  const T* find() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : &static_cast<const Typed<T>&>(*it->second).value;
  }

 private:
  struct Slot {
    virtual ~Slot() = default;
  };
  template <class T>
  struct Typed : Slot {
    T value{};
  };
  std::unordered_map<std::type_index, std::unique_ptr<Slot>> slots_;
};

class Runtime : public ErrorState {
 public:
  explicit Runtime(std::unique_ptr<Terminal> terminal, int rows = 25);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& current();
  static Runtime* current_or_null();

  Terminal& terminal() { return *terminal_; }

 private:
  std::unique_ptr<Terminal> terminal_;
  Runtime* previous_;

 public:
  TextScreen screen;
  Keyboard keyboard;
  Settings vars;             // process-wide settings by name
  SetSwitches switches;      // SET() switches
  Routines routines;         // routines found by name
  FieldReader field_reader;  // empty until the form engine is wired in
  std::string readvar;       // READVAR()
  dbf::LockRegistry locks;   // the files the tables hold locked; outlives the work areas
  dbf::WorkAreas areas;      // open tables by area and alias
  FileHandles files;         // FOPEN handles
  LayerStates layers;        // state of the layers above, by its type
};

inline Runtime& rt() { return Runtime::current(); }

}  // namespace platform
