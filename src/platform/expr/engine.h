// The engine's inner entry points, shared by the binder, the evaluator and the public API.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/expr/node.h"

namespace platform::dbf {
class Table;
}

namespace platform::expr {

// Deepest recursion of binding and evaluation together, across macros and TYPE() calls: twice
// the tallest tree the parser builds, and low enough for the stack of an instrumented build.
inline constexpr int kMaxRecursion = 512;
// Deepest nesting of texts compiled from within the compilation of another (macros, TYPE()).
inline constexpr int kMaxMacroNesting = 32;

// The state of one evaluation or compilation and of all it starts within itself (macros,
// TYPE(), code blocks): how deep it recursed, how deeply texts compiled within texts nest,
// and how many text bytes it built. Nothing of it is shared between evaluations: each thread
// that evaluates has its own, so expressions may be evaluated on several threads at once.
struct EvalState {
  int level = 0;
  int nesting = 0;
  std::size_t produced = 0;
};

// The evaluation running on this thread, if any: set and cleared by the scope that starts it,
// so that the library's functions and nested texts count against it.
extern constinit thread_local EvalState* t_running;

// Joins the evaluation that runs on this thread, or starts one for as long as it lives.
class EvaluationScope {
 public:
  EvaluationScope() : state_(t_running), own_(t_running == nullptr) {
    if (own_) state_ = t_running = &mine_;
  }
  ~EvaluationScope() {
    if (own_) t_running = nullptr;
  }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;
  EvalState& state() const { return *state_; }
  bool started_here() const { return own_; }

 private:
  EvalState mine_;
  EvalState* state_;
  bool own_;
};

// Counts one level of recursion for as long as it lives; too many raise kErrTooDeep. Every
// node evaluated and bound takes one: inside a running evaluation it only counts.
class RecursionGuard {
 public:
  RecursionGuard() : state_(t_running) {
    if (!state_) state_ = &own_.emplace().state();
    if (++state_->level > kMaxRecursion) too_deep();
  }
  ~RecursionGuard() { --state_->level; }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;

 private:
  [[noreturn]] void too_deep();
  EvalState* state_;
  std::optional<EvaluationScope> own_;
};

// Parses and binds: functions found, static types set against the tables and settings seen
// now. Never throws for faults of the text.
std::shared_ptr<Program> compile_program(std::string_view text);

// Static type of a program as the type query answers: "C", "N", ..., "U", "UE", "UI".
std::string type_answer(const Program& p);

// True when binding the program now would give it the same static types and functions
// (the fields of the same types under the same names, the settings of the same types).
// `refs`: a frame of the program whose field references speed the looking up of fields.
bool bound_alike(const Program& p, Frame* refs = nullptr);

// The type query's answer for a text. `held` keeps the text as bound when last asked: asked
// again while nothing changed what names mean, its answer stands; after a change it is
// checked against the names of now (not parsed), and compiled anew when they bind it otherwise.
std::string type_query(std::string_view text, HeldType& held);

// The field of a node's name in table t of an area, through the reference of its last
// finding (checked on every use); -1 when the table has none of that name.
int locate(const Node& n, FieldRef& r, int area, const dbf::Table& t);

// This thread's frame for evaluating a program; it lives as long as the program and the thread.
Frame& frame_for(const Program& p);

// Evaluates a node into its slot of the frame; faults throw EvalError.
const Value& eval_node(const Node& n, Frame& f);

// Evaluates a whole program at the engine's one reporting point: a fault goes to the
// runtime's error handler with the program's text; Default gives the blank value of the
// program's static type.
Value run_reported(const Program& p);

// Reads field `index` of table t into slot (texts byte for byte); returns the value.
const Value& read_field(const dbf::Table& t, int index, Value& slot);

}  // namespace platform::expr
