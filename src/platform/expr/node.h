// The parsed and bound form of an expression: a tree of nodes kept in an arena, never changed
// once bound. What an evaluation computes lives in a frame of its own (one per program and
// thread): every node has a slot there its value is computed into, so evaluating a bound tree
// again reuses the texts' storage instead of allocating, and any number of threads may
// evaluate one program at once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace platform::dbf {
class Table;
}

namespace platform::expr {

struct FuncDef;
struct Program;

enum class Op : std::uint8_t {
  Const,       // value holds the value
  Subst,       // text literal with &name substitutions; name holds the literal
  Name,        // bare name: a field of the current area, else a setting
  Field,       // FIELD->name: a field of the current area only
  Memvar,      // M->name: a setting only
  AliasField,  // alias->name
  AliasExpr,   // alias->(expression): kids[0] evaluated with the alias's area selected
  Param,       // a code block's parameter
  Macro,       // &name as an operand: the setting's text compiled as an expression
  Neg,
  Pos,
  Not,
  Pow,
  Mul,
  Div,
  Mod,
  Add,
  Sub,
  Eq,
  ExactEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Contains,
  And,
  Or,
  Call,   // fn with kids as arguments
  Array,  // {a, b, ...}
  Index,  // kids[0][kids[1]]
  Block,  // {|params| list}; value holds the block
  List,   // (a, b, ...): the last value
};

// Static types: the type letters, plus the classes of the type query.
inline constexpr char kTypeUndefined = 'U';  // a name that is not known
inline constexpr char kTypeMismatch = 'X';   // operands that cannot go together
inline constexpr char kTypeUnknown = 'I';    // only evaluating tells
inline constexpr char kTypeNil = '0';        // the NIL literal

struct Node {
  Op op = Op::Const;
  std::uint32_t pos = 0;
  std::uint32_t slot = 0;      // its place in a frame of its program
  char type = kTypeUndefined;  // static type, set by the binder
  int depth = 1;               // height of the subtree
  std::vector<Node*> kids;
  Value value;        // Const, Block
  std::string name;   // identifier, function name, macro variable or literal with macros
  std::string alias;  // AliasField, AliasExpr
  const FuncDef* fn = nullptr;
  int param = -1;                  // Param: index among the block's parameters
  const Program* block = nullptr;  // Param: the body of the block it is a parameter of
  std::shared_ptr<Program> sub;    // Macro: the expansion bound with the text; Block: the body
  std::string sub_text;            // Macro: the text sub was compiled from
};

// One compiled text: its nodes, its root, and the first fault found while compiling.
struct Program : std::enable_shared_from_this<Program> {
  std::string source;
  std::deque<Node> nodes;
  Node* root = nullptr;
  bool ok = true;
  std::uint32_t error_pos = 0;
  std::string error;
  int error_code = 0;  // the runtime error a fault of this text raises
  char type = kTypeUndefined;
  int nparams = 0;  // a code block's body: how many parameters the block takes

  Node* make(Op op, std::uint32_t pos) {
    nodes.emplace_back();
    Node* n = &nodes.back();
    n->op = op;
    n->pos = pos;
    n->slot = static_cast<std::uint32_t>(nodes.size() - 1);
    return n;
  }
};

// Where a field name was last found: checked on every read, found again when the work
// area's table changed.
struct FieldRef {
  int area = 0;
  const dbf::Table* table = nullptr;
  int index = -1;
};

struct Frame;

// A text the type query was asked, as bound when it was last asked, with a frame of it whose
// field references speed its check, and the names (their stamp and the current area) it was
// last found bound alike under: asked again under the same, its answer holds unchecked.
struct HeldType {
  std::shared_ptr<const Program> program;
  std::shared_ptr<Frame> refs;
  std::uint64_t stamp = 0;
  int area = 0;
  std::string answer;  // the program's answer
};

// What one evaluation keeps of a node between records.
struct NodeState {
  Value out;
  FieldRef ref;
  // Macro: the last expansion, the text it was compiled from and its own frame.
  std::shared_ptr<const Program> sub;
  std::string sub_text;
  std::shared_ptr<Frame> sub_frame;
  // Macro: its setting as found while names meant what they meant under `setting_stamp`.
  const Value* setting = nullptr;
  std::uint64_t setting_stamp = 0;
  HeldType type;  // TYPE of a text literal: that text
};

// The state of evaluating one program on one thread: the nodes' slots, a code block's
// parameters of its last call, the blank a failed evaluation gave.
struct Frame {
  explicit Frame(const Program& p) : slots(p.nodes.size()) {}
  std::vector<NodeState> slots;
  std::vector<Value> params;
  Value fallback;
};

}  // namespace platform::expr
