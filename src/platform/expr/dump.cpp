// The bound tree as one line of prefix notation, so tests can check how a text was read.
#include "platform/expr/engine.h"
#include "platform/expr/expr.h"
#include "platform/expr/library.h"
#include "platform/expr/operators.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

const char* op_text(Op op) {
  // The operator table comes first; the switch names three node kinds that may lack an entry
  // there, and "?" keeps the dump going for others.
  if (const OperatorNames* o = operator_names(op)) return o->dump;
  switch (op) {
    case Op::Array: return "array";
    case Op::Index: return "index";
    case Op::List: return "list";
    default: return "?";
  }
}

void put(std::string& s, const Node& n) {
  switch (n.op) {
    case Op::Const:
      if (n.value.is_text()) s += '"' + n.value.text() + '"';
      else if (n.value.is_number()) {
        std::string t;
        number_text::format_str(t, n.value.num(), -1, -1);
        // Drops the leading blanks of the formatted number, so that padding never shows in the
        // dump.
        s += t.substr(t.find_first_not_of(' '));
      } else if (n.value.is_logical()) s += n.value.logical() ? ".T." : ".F.";
      else s += "NIL";
      return;
    case Op::Subst: s += "(subst \"" + n.name + "\")"; return;
    case Op::Name: s += n.name; return;
    case Op::Field: s += "FIELD->" + n.name; return;
    case Op::Memvar: s += "M->" + n.name; return;
    case Op::AliasField: s += n.alias + "->" + n.name; return;
    case Op::Param: s += "$" + n.name; return;
    case Op::Macro: s += "&" + n.name; return;
    case Op::Block:
      s += "(block ";
      // A block's body is a program of its own, with its own root.
      put(s, *n.sub->root);
      s += ')';
      return;
    case Op::AliasExpr:
      s += "(" + n.alias + "-> ";
      put(s, *n.kids[0]);
      s += ')';
      return;
    case Op::Call: s += "(" + std::string(n.fn ? n.fn->name : n.name.c_str()); break;
    default:
      s += "(";
      s += op_text(n.op);
      break;
  }
  for (const Node* k : n.kids) {
    s += ' ';
    put(s, *k);
  }
  s += ')';
}

}  // namespace

std::string dump(const Compiled& c) {
  // Checked first because put() follows the root without testing it.
  if (!c.prog_ || !c.prog_->ok || !c.prog_->root) return "error: " + c.error();
  std::string s;
  put(s, *c.prog_->root);
  return s;
}

}  // namespace platform::expr
