// The binder: finds the function each call names and works out the static type of every
// node against the work areas and settings of the moment. Fields are found again when they
// are read, so a bound expression stays right when tables are opened later; the types are
// what the type query answers.
#include <algorithm>
#include <utility>

#include "platform/dbf/table.h"
#include "platform/expr/context.h"
#include "platform/expr/engine.h"
#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/expr/parser.h"
#include "platform/text/cp437.h"

namespace platform::expr {

namespace {

char letter_of(const Value& v) { return v.is_nil() ? kTypeNil : v.type_letter(); }
char norm(char t) { return t == 'M' ? 'C' : t; }

// A fault among operands decides before anything else: undefined, then mismatch.
bool first_problem(std::initializer_list<char> ts, char* out) {
  for (char t : ts)
    if (t == kTypeUndefined) return *out = t, true;
  for (char t : ts)
    if (t == kTypeMismatch) return *out = t, true;
  return false;
}

const Value* find_setting(const std::string& name) {
  const Value* v = ctx::setting(name);
  if (!v && name.size() > 10) v = ctx::setting(std::string_view(name).substr(0, 10));
  return v;
}

char field_type(int area, const std::string& name) {
  const dbf::Table* t = ctx::table_in(area);
  if (!t) return 0;
  int i = ctx::find_field(*t, name);
  return i < 0 ? 0 : t->fields()[static_cast<std::size_t>(i)].def.type;
}

// Binds a tree, or (checking) tells whether binding it now would give what it holds.
class Binder {
 public:
  explicit Binder(bool checking = false, Frame* refs = nullptr) : checking_(checking), refs_(refs) {}

  void bind(Node& n, int area) {
    RecursionGuard guard;
    int inner = area;
    if (n.op == Op::AliasExpr) inner = ctx::find_alias(n.alias);
    if (n.op != Op::Block)
      for (Node* k : n.kids) {
        bind(*k, inner);
        if (!alike_) return;
      }
    char t = type_of(n, area);
    if (checking_) alike_ = alike_ && t == n.type;
    else n.type = t;
  }

  bool alike() const { return alike_; }

 private:
  char type_of(Node& n, int area) {
    switch (n.op) {
      case Op::Const: return letter_of(n.value);
      case Op::Subst: return 'C';
      case Op::Name: {
        if (char t = field_type_of(n, area)) return t;
        const Value* v = find_setting(n.name);
        return v ? letter_of(*v) : kTypeUndefined;
      }
      case Op::Field: {
        char t = field_type_of(n, area);
        return t ? t : kTypeUndefined;
      }
      case Op::Memvar: {
        const Value* v = find_setting(n.name);
        return v ? letter_of(*v) : kTypeUndefined;
      }
      case Op::AliasField: {
        int a = ctx::find_alias(n.alias);
        char t = a ? field_type_of(n, a) : 0;
        return t ? t : kTypeUndefined;
      }
      case Op::AliasExpr: return ctx::find_alias(n.alias) ? n.kids[0]->type : kTypeUndefined;
      case Op::Param: return kTypeUnknown;
      case Op::Macro: return macro_type(n);
      case Op::Neg:
      case Op::Pos: return numeric({n.kids[0]->type});
      case Op::Not: return logical({n.kids[0]->type});
      case Op::And:
      case Op::Or: return logical({n.kids[0]->type, n.kids[1]->type});
      case Op::Pow:
      case Op::Mul:
      case Op::Div:
      case Op::Mod: return numeric({n.kids[0]->type, n.kids[1]->type});
      case Op::Add: return add_type(norm(n.kids[0]->type), norm(n.kids[1]->type), false);
      case Op::Sub: return add_type(norm(n.kids[0]->type), norm(n.kids[1]->type), true);
      case Op::Eq:
      case Op::ExactEq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge: return compare_type(n.op, norm(n.kids[0]->type), norm(n.kids[1]->type));
      case Op::Contains: {
        char a = norm(n.kids[0]->type), b = norm(n.kids[1]->type), p;
        if (first_problem({a, b}, &p)) return p;
        return (a == 'C' || a == kTypeUnknown) && (b == 'C' || b == kTypeUnknown) ? 'L' : kTypeMismatch;
      }
      case Op::Call: return call_type(n);
      case Op::Array: {
        char p;
        for (Node* k : n.kids)
          if (first_problem({k->type}, &p)) return p;
        return 'A';
      }
      case Op::Index: {
        char a = n.kids[0]->type, i = n.kids[1]->type, p;
        if (first_problem({a, i}, &p)) return p;
        if ((a != 'A' && a != kTypeUnknown) || (i != 'N' && i != kTypeUnknown)) return kTypeMismatch;
        return kTypeUnknown;
      }
      case Op::Block: {
        Frame* refs = std::exchange(refs_, nullptr);  // the body's nodes are of another program
        bind(*n.sub->root, area);
        refs_ = refs;
        if (checking_) return alike_ && n.sub->type == n.sub->root->type ? 'B' : kTypeMismatch;
        n.sub->type = n.sub->root->type;  // what the body gives: the blank of a failed call
        make_block(n);
        return 'B';
      }
      case Op::List: return n.kids.back()->type;
    }
    return kTypeUndefined;
  }

  static char numeric(std::initializer_list<char> ts) {
    char p;
    if (first_problem(ts, &p)) return p;
    for (char t : ts)
      if (t != 'N' && t != kTypeUnknown) return kTypeMismatch;
    return 'N';
  }

  static char logical(std::initializer_list<char> ts) {
    char p;
    if (first_problem(ts, &p)) return p;
    for (char t : ts)
      if (t != 'L' && t != kTypeUnknown) return kTypeMismatch;
    return 'L';
  }

  static char add_type(char a, char b, bool minus) {
    char p;
    if (first_problem({a, b}, &p)) return p;
    if (a == kTypeUnknown || b == kTypeUnknown) return kTypeUnknown;
    if (a == 'N' && b == 'N') return 'N';
    if (a == 'C' && b == 'C') return 'C';
    if (a == 'D' && b == 'N') return 'D';
    if (!minus && a == 'N' && b == 'D') return 'D';
    if (minus && a == 'D' && b == 'D') return 'N';
    return kTypeMismatch;
  }

  static char compare_type(Op op, char a, char b) {
    char p;
    if (first_problem({a, b}, &p)) return p;
    if (a == kTypeUnknown || b == kTypeUnknown) return 'L';
    bool equality = op == Op::Eq || op == Op::ExactEq || op == Op::Ne;
    if (equality && (a == kTypeNil || b == kTypeNil)) return 'L';
    if (a != b || a == 'B' || (a == 'A' && op != Op::ExactEq)) return kTypeMismatch;
    return 'L';
  }

  char call_type(Node& n) {
    const FuncDef* fn = find_function(n.name);
    if (checking_ && fn != n.fn) alike_ = false;
    if (!checking_) n.fn = fn;
    if (!n.fn) return kTypeUndefined;
    std::string_view sig(n.fn->sig);
    if (n.kids.size() > sig.size()) return kTypeMismatch;
    char p;
    for (Node* k : n.kids)
      if (first_problem({k->type}, &p)) return p;
    for (std::size_t i = 0; i < sig.size(); ++i) {
      char t = i < n.kids.size() ? n.kids[i]->type : kTypeNil;
      if (!type_fits(sig[i], t)) return kTypeMismatch;
    }
    if (n.fn->result == '=') {  // MAX, MIN: both of one type
      char a = norm(n.kids[0]->type), b = norm(n.kids[1]->type);
      if (a == kTypeUnknown || b == kTypeUnknown) return kTypeUnknown;
      return a == b ? a : kTypeMismatch;
    }
    if (n.fn->result == '?') {  // IIF: the branches' type when they agree
      char a = n.kids.size() > 1 ? norm(n.kids[1]->type) : kTypeNil;
      char b = n.kids.size() > 2 ? norm(n.kids[2]->type) : kTypeNil;
      return a == b ? a : kTypeUnknown;
    }
    return n.fn->result;
  }

  char macro_type(Node& n) {
    const Value* v = find_setting(n.name);
    if (!v) return kTypeUndefined;
    if (!v->is_text()) return kTypeMismatch;
    if (checking_) {
      // The expansion bound with the text, for the same text and bound alike now.
      if (!n.sub || n.sub_text != v->text() || (n.sub->ok && !bound_alike(*n.sub))) alike_ = false;
    } else {
      n.sub = compile_program(v->text());
      n.sub_text = v->text();
    }
    if (!n.sub || !n.sub->ok) return kTypeMismatch;
    return n.sub->type;
  }

  static void make_block(Node& n);

  // The type of a field of that name in the area's table, 0 when none: through the node's
  // reference when there is a frame to keep it.
  char field_type_of(const Node& n, int area) {
    if (!refs_) return field_type(area, n.name);
    const dbf::Table* t = ctx::table_in(area);
    int i = t ? locate(n, refs_->slots[n.slot].ref, area, *t) : -1;
    return i < 0 ? 0 : t->fields()[static_cast<std::size_t>(i)].def.type;
  }

  bool checking_;
  Frame* refs_;
  bool alike_ = true;
};

}  // namespace

void Binder::make_block(Node& n) {
  std::shared_ptr<Program> body = n.sub;
  auto block = std::make_shared<Block>();
  block->source = body->source;
  // The parameters keep the values of the last call on this thread, so a block made inside
  // another one still sees the outer parameters after the outer call has returned.
  block->fn = [body](std::span<Value> args) -> Value {
    Frame& f = frame_for(*body);
    f.params.assign(static_cast<std::size_t>(body->nparams), Value());
    for (std::size_t i = 0; i < args.size() && i < f.params.size(); ++i) f.params[i] = args[i];
    return run_reported(*body);
  };
  n.value = Value(std::move(block));
}

std::shared_ptr<Program> compile_program(std::string_view text) {
  // A macro compiles the text it names while its own text is being compiled; a setting that
  // names itself, directly or in a ring, would go on for ever. Real macros nest a level or two.
  EvaluationScope scope;
  int& nesting = scope.state().nesting;
  if (nesting >= kMaxMacroNesting) {
    auto p = std::make_shared<Program>();
    p->source = std::string(text);
    p->ok = false;
    p->error = cp437<"Expressäo aninhada demais">;
    p->error_code = kErrTooDeep;
    p->type = kTypeMismatch;
    return p;
  }
  struct Nest {
    int& n;
    explicit Nest(int& count) : n(count) { ++n; }
    ~Nest() { --n; }
  } nest(nesting);
  std::shared_ptr<Program> p = parse(text);
  if (!p->ok) {
    p->type = kTypeMismatch;
    return p;
  }
  try {
    Binder().bind(*p->root, ctx::current_area());
    p->type = p->root->type;
  } catch (const EvalError& e) {  // nesting too deep through macros
    p->ok = false;
    p->error = e.description;
    p->error_code = e.code;
    p->root = nullptr;
  }
  return p;
}

bool bound_alike(const Program& p, Frame* refs) {
  if (!p.ok || !p.root) return true;  // nothing bound
  try {
    EvaluationScope scope;
    Binder b(true, refs);
    // The tree is only read while checking.
    b.bind(const_cast<Node&>(*p.root), ctx::current_area());
    return b.alike() && p.root->type == p.type;
  } catch (const EvalError&) {  // nesting too deep through macros
    return false;
  }
}

std::string type_answer(const Program& p) {
  if (!p.ok) return "UE";
  switch (p.type) {
    case 'C':
    case 'N':
    case 'D':
    case 'L':
    case 'M':
    case 'A':
    case 'B': return std::string(1, p.type);
    case kTypeUnknown: return "UI";
    default: return "U";
  }
}

}  // namespace platform::expr
