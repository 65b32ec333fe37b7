// The engine's public face and its one reporting point for faults.
#include "platform/expr/expr.h"

#include <algorithm>
#include <unordered_map>

#include "platform/dbf/table.h"
#include "platform/dbf/work_areas.h"
#include "platform/errors/errors.h"
#include "platform/expr/context.h"
#include "platform/expr/engine.h"
#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/text/cp437.h"

namespace platform::expr {

namespace {

// Compiles expression texts, evaluates them and answers questions about them without running them.
// An evaluation goes through run_ref, which opens an EvaluationScope, walks the tree with
// eval_node and turns a thrown EvalError into one reported RuntimeError; try_eval alone walks the
// tree and stays silent. The compiled Program is shared and read-only, while node values, field
// lookups and the blank of a failed evaluation live in the frame that frame_for gives. The
// predicates walk the same tree against the work areas of the moment, so their answers hold only
// while those areas stay as they are. TYPE keeps its answers per thread and checks them against
// dbf::names_stamp().
const std::string kEmpty;

// The expression as the error box shows it: cut when long.
std::string shown_text(const std::string& s) {
  constexpr std::size_t kShown = 60;
  // The mark is added after the cut, so 61 bytes come out as 63: the first 60 and three dots.
  return s.size() <= kShown ? s : s.substr(0, kShown) + "...";
}

// Joins the reason, the operation and the text: "Campo inexistente" with "REPLACE" reads "Campo
// inexistente em REPLACE: " and then the expression. An empty operation, as for a syntax error,
// leaves out the " em " part.
RuntimeError error_of(const std::string& text, int code, const std::string& description, const std::string& operation) {
  RuntimeError e;
  e.subsystem = "BASE";
  e.code = code;
  e.operation = operation;
  e.description = description;
  if (!operation.empty()) e.description += " em " + operation;
  e.description += ": " + shown_text(text);
  e.can_retry = false;
  return e;
}

// The types whose blank can stand in for a failed result. Any other letter, and the 0 that
// eval_into passes for a bad field number, gets no Default.
bool blank_known(char type) { return type == 'C' || type == 'M' || type == 'N' || type == 'D' || type == 'L'; }

// Reports a fault; returns when the operator chose Default (Quit throws QuitProgram).
void report(RuntimeError e, char expected) {
  e.can_default = blank_known(expected);
  report_error(e);
}

std::shared_ptr<Program> empty_program() {
  // Built once, on first use. compile copies it before setting the source, so this shared instance
  // is never written.
  static const std::shared_ptr<Program> p = [] {
    auto q = std::make_shared<Program>();
    q->ok = false;
    q->error = cp437<"Expressäo vazia">;
    return q;
  }();
  return p;
}

// Returns either the result of eval_node or fallback itself, and nothing else. Callers may
// therefore compare addresses to learn that a blank was substituted, as eval_into does; keep that
// true when adding a return.
const Value& run_ref(const Program& p, char expected, Value& fallback) {
  // A syntax error is not reported by compile but here, each time the expression is evaluated.
  if (!p.ok || !p.root) {
    report(error_of(p.source, kErrSyntax, p.error.empty() ? "Erro de sintaxe" : p.error, ""), expected);
    return fallback = blank_of(expected);
  }
  auto blank = [&]() -> const Value& { return fallback = blank_of(expected == 'M' ? 'C' : expected); };
  auto evaluate = [&]() -> const Value& {
    EvaluationScope scope;  // a fresh count for an evaluation of its own, each try anew
    return eval_node(*p.root, frame_for(p));
  };
  try {
    // A table service that failed while a field was read: Retry evaluates again.
    if (blank_known(expected)) return with_retry_or_default(evaluate, blank);
    return with_retry(evaluate, blank);
  } catch (const EvalError& f) {
    // Caught outside the retry wrappers: a fault of the expression itself is reported once, with
    // can_retry false, and never loops.
    report(error_of(p.source, f.code, f.description, f.operation), expected);
    return blank();
  }
}

bool blank_text(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

bool Compiled::ok() const { return prog_ && prog_->ok; }
const std::string& Compiled::text() const { return prog_ ? prog_->source : kEmpty; }
const std::string& Compiled::error() const { return prog_ ? prog_->error : kEmpty; }
std::size_t Compiled::error_pos() const { return prog_ ? prog_->error_pos : 0; }
std::string Compiled::type() const { return prog_ ? type_answer(*prog_) : "U"; }

Compiled compile(std::string_view text) {
  Compiled c;
  if (blank_text(text)) {
    // A copy, so that text() gives back the blanks that were passed in rather than the shared
    // empty source.
    auto p = std::make_shared<Program>(*empty_program());
    p->source.assign(text);
    c.prog_ = std::move(p);
    return c;
  }
  c.prog_ = compile_program(text);
  return c;
}

Compiled rebind(const Compiled& c) {
  // Returning c shares the same Program, and with it the frames already warmed for it; a Compiled
  // with no program also comes back as it is.
  if (!c.prog_ || bound_alike(*c.prog_)) return c;
  return compile(c.text());
}

// For callers holding a bare Program. The fallback is local, so the result must be returned by
// value.
Value run_reported(const Program& p) {
  Value fallback;
  return run_ref(p, p.type, fallback);
}

const Value& eval_ref(const Compiled& c) {
  static const Value kNil;
  if (!c.prog_) return kNil;
  // The blank of a failed evaluation is kept in the frame, beside the values of the nodes: it
  // holds until the text is evaluated again on this thread, like any other result.
  return run_ref(*c.prog_, c.prog_->type, frame_for(*c.prog_).fallback);
}

Value eval(const Compiled& c) { return eval_ref(c); }

void eval_into(const Compiled& c, dbf::Table& target, int field) {
  // With no program nothing is reported and the field is not touched.
  if (!c.prog_) return;
  const Program& p = *c.prog_;
  if (field < 0 || static_cast<std::size_t>(field) >= target.fields().size()) {
    report(error_of(p.source, kErrArgument, "Campo inexistente", "REPLACE"), 0);
    return;
  }
  const dbf::FieldDef& def = target.fields()[static_cast<std::size_t>(field)].def;
  // A memo takes a text result, so both are compared under the letter C below.
  char want = def.type == 'M' ? 'C' : def.type;
  // A bare field of the same form is copied as stored, so that blanks, odd numbers and
  // dates that do not read stay exactly as they were.
  if (p.ok && p.root->op == Op::Name) {
    int area = ctx::current_area();
    const dbf::Table* src = ctx::table_in(area);
    int i = -1;
    if (src && src != &target) {
      const Node& n = *p.root;
      // The slot remembers where the name was last found. It is reused only if area, table and
      // index still fit and the field there still bears the name, since a table may have been
      // reopened with another structure. Names are compared by their first 10 bytes, the longest a
      // DBF field name can be.
      FieldRef& ref = frame_for(p).slots[n.slot].ref;
      if (ref.area == area && ref.table == src && ref.index >= 0) i = ref.index;
      if (i < 0 || static_cast<std::size_t>(i) >= src->fields().size() ||
          !equal_ignoring_case(src->fields()[static_cast<std::size_t>(i)].def.name, std::string_view(n.name).substr(0, 10)))
        i = ctx::find_field(*src, n.name), ref = {area, src, i};
    }
    if (i >= 0) {
      const dbf::FieldDef& from = src->fields()[static_cast<std::size_t>(i)].def;
      // An N field of width 10 with 2 decimals is copied raw into another of 10 and 2, but
      // evaluated and stored anew for one of 12 and 2. A memo is left out because a DBF record
      // holds only its block number in that table's own memo file.
      if (from.type == def.type && from.width == def.width && (def.type != 'N' || from.decimals == def.decimals) &&
          def.type != 'M') {
        target.put_raw(field, src->raw(i));
        return;
      }
    }
  }
  Value fallback;
  const Value& v = run_ref(p, want, fallback);
  if (&v == &fallback) return;  // Default: the field keeps its value
  char got = v.type_letter();
  if (got != want) {
    RuntimeError e = error_of(p.source, kErrTypeMismatch, cp437<"Tipos incompatíveis">, "REPLACE " + def.name);
    // Whatever the operator answers short of quitting, the field is left unwritten.
    report(e, want);
    return;
  }
  target.put(field, v);
}

namespace {

// Resolves a single field node to its table and index. Area 0 stands for no area, and the two
// members are set together or not at all, so testing table is enough.
FieldUse field_of(const Node& n) {
  int area = 0;
  switch (n.op) {
    case Op::Name:
    case Op::Field: area = ctx::current_area(); break;
    case Op::AliasField: area = ctx::find_alias(n.alias); break;
    default: return {};
  }
  const dbf::Table* t = area ? ctx::table_in(area) : nullptr;
  int i = t ? ctx::find_field(*t, n.name) : -1;
  return i < 0 ? FieldUse{} : FieldUse{t, i};
}

}  // namespace

FieldUse plain_field(const Compiled& c) {
  if (!c.ok() || !c.prog_->root) return {};
  return field_of(*c.prog_->root);
}

FieldUse val_of_field(const Compiled& c) {
  if (!c.ok() || !c.prog_->root) return {};
  const Node& n = *c.prog_->root;
  // The function is recognised by its library entry, not by its spelling. VAL(CODE) qualifies if
  // CODE is a text field; VAL(A + B) does not, as its argument is no single field.
  if (n.op != Op::Call || !n.fn || n.fn != find_function("VAL") || n.kids.size() != 1) return {};
  FieldUse f = field_of(*n.kids[0]);
  if (f.table && f.table->fields()[static_cast<std::size_t>(f.field)].def.type != 'C') return {};
  return f;
}

namespace {

// The area argument is the one current at this node, not that of the whole expression. With areas
// {1, 2} and area 1 current, an alias->(QTY) whose alias is area 2 looks QTY up in table 2; were
// the alias area 3, the answer would be false before any table is looked at.
bool apart(const Node& n, int area, std::initializer_list<int> areas) {
  auto allowed = [&](int a) { return std::find(areas.begin(), areas.end(), a) != areas.end(); };
  auto field_there = [&](int a) {
    const dbf::Table* t = allowed(a) ? ctx::table_in(a) : nullptr;
    return t && ctx::find_field(*t, n.name) >= 0;
  };
  int inner = area;
  switch (n.op) {
    case Op::Const: return n.value.kind() != Value::Kind::Block && n.value.kind() != Value::Kind::Array;
    case Op::Name:
    case Op::Field: return field_there(area);
    case Op::AliasField: return field_there(ctx::find_alias(n.alias));
    case Op::AliasExpr:
      inner = ctx::find_alias(n.alias);
      if (!allowed(inner)) return false;
      break;
    case Op::Call: {
      // A call not bound to a library function could do anything, so it is refused.
      if (!n.fn) return false;
      // TYPE() looks its name up where it runs: on the table's thread only.
      if (std::string_view(n.fn->name) == "TYPE" || reads_the_clock(*n.fn)) return false;
      break;
    }
    case Op::Subst:
    case Op::Memvar:
    case Op::Macro:
    case Op::Param:
    case Op::Block: return false;
    default: break;
  }
  for (const Node* k : n.kids)
    if (!apart(*k, inner, areas)) return false;
  return true;
}

}  // namespace

bool runs_apart(const Compiled& c, std::initializer_list<int> areas) {
  if (!c.ok() || !c.prog_->root) return false;
  return apart(*c.prog_->root, ctx::current_area(), areas);
}

namespace {

// Errs towards true: a bare name counts as a read whenever its area is current, even if no such
// field is found there. The area passed down changes inside alias->(...), so in A->(X) the name X
// is judged against the area of A.
bool reads(const Node& n, int current, int area) {
  switch (n.op) {
    case Op::Name:
    case Op::Field:
      if (current == area) return true;
      break;
    case Op::AliasField:
      if (ctx::find_alias(n.alias) == area) return true;
      break;
    case Op::AliasExpr: current = ctx::find_alias(n.alias); break;
    case Op::Macro:
    case Op::Block:
    case Op::Param: return true;
    case Op::Call:
      if (n.fn && current == area && reads_the_table(*n.fn)) return true;
      break;
    default: break;
  }
  for (const Node* k : n.kids)
    if (reads(*k, current, area)) return true;
  return false;
}

}  // namespace

bool may_read(const Compiled& c, int area) {
  if (!c.ok() || !c.prog_->root) return false;  // nothing is evaluated
  return reads(*c.prog_->root, ctx::current_area(), area);
}

namespace {

// A list of what is allowed, unlike reads: an operator added to Op gives false until it is named
// here, which costs speed but not correctness.
bool record_free(const Node& n) {
  switch (n.op) {
    case Op::Const: return n.value.kind() != Value::Kind::Block && n.value.kind() != Value::Kind::Array;
    case Op::Call: {
      if (!n.fn || reads_the_table(*n.fn) || reads_the_clock(*n.fn)) return false;
      break;
    }
    case Op::Neg:
    case Op::Pos:
    case Op::Not:
    case Op::Pow:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Add:
    case Op::Sub:
    case Op::Eq:
    case Op::ExactEq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
    case Op::Contains:
    case Op::And:
    case Op::Or:
    case Op::List: break;
    default: return false;  // a name, an alias, a macro, a substitution, a block, an array
  }
  for (const Node* k : n.kids)
    if (!record_free(*k)) return false;
  return true;
}

}  // namespace

bool same_for_every_record(const Compiled& c) {
  if (!c.ok() || !c.prog_->root) return false;
  return record_free(*c.prog_->root);
}

// The pointer follows the rule of eval_ref: it holds until the same expression is evaluated again
// on this thread. A syntax error gives nullptr too.
const Value* try_eval(const Compiled& c) {
  if (!c.ok() || !c.prog_->root) return nullptr;
  try {
    EvaluationScope scope;
    return &eval_node(*c.prog_->root, frame_for(*c.prog_));
  } catch (...) {
    return nullptr;
  }
}

Value evaluate(std::string_view text) { return eval(compile(text)); }

namespace {

// The texts TYPE() was asked on this thread, each bound as last asked.
class TypeCache {
 public:
  std::string answer(std::string_view text) {
    // The key buffer is kept between calls, so asking about a known text need not allocate a new
    // string.
    key_.assign(text);
    auto it = known_.find(key_);
    if (it == known_.end()) {
      // At 256 texts the whole map is dropped: the 257th distinct text starts it afresh, and
      // earlier ones are compiled again when next asked.
      if (known_.size() >= kKept) known_.clear();
      it = known_.try_emplace(key_).first;
    }
    return type_query(text, it->second);
  }

 private:
  static constexpr std::size_t kKept = 256;
  std::string key_;
  std::unordered_map<std::string, HeldType> known_;
};

// One per thread, so lookups need no lock.
thread_local TypeCache t_types;

}  // namespace

// Tries the cheapest proof first: same text, stamp and area give the held answer at once; failing
// that, bound_alike checks whether the names still mean the same; only then is the text compiled
// again.
std::string type_query(std::string_view text, HeldType& held) {
  if (blank_text(text)) return "U";
  try {
    {
      // Within texts nested as deep as they may go, compiling refuses (and a text held
      // would not).
      EvaluationScope scope;
      if (scope.state().nesting >= kMaxMacroNesting) return "UE";
    }
    // Taken before the names are looked at: a change while they are makes the next ask check.
    std::uint64_t stamp = dbf::names_stamp();
    int area = ctx::current_area();
    if (held.program && held.program->source == text) {
      if (held.stamp == stamp && held.area == area) return held.answer;
      if (bound_alike(*held.program, held.refs.get())) {
        // The names were checked and still fit, so the new stamp and area are recorded and the
        // next ask takes the short path.
        held.stamp = stamp;
        held.area = area;
        return held.answer;
      }
    }
    std::shared_ptr<const Program> p = compile_program(text);
    // A text refused for nesting too deep here may be fine elsewhere: not kept.
    if (p->error_code != kErrTooDeep) {
      held = {p, std::make_shared<Frame>(*p), stamp, area, type_answer(*p)};
      return held.answer;
    }
    // The old entry no longer fits this text, so it is dropped rather than left to answer later.
    held = {};
    return type_answer(*p);
  } catch (const EvalError&) {
    return "U";
  } catch (const RuntimeFault&) {
    return "U";
  }
}

std::string TYPE(std::string_view text) {
  // Answered before the cache, so blank texts take no entry.
  if (blank_text(text)) return "U";
  return t_types.answer(text);
}

char VALTYPE(const Value& v) { return v.type_letter(); }

BlockPtr compile_block(std::string_view text) {
  std::shared_ptr<Program> p = compile_program(text);
  if (p->ok && p->root->op == Op::Block) return p->root->value.block();
  // Three cases: a valid expression that is not a block, a syntax error without a reason, and one
  // with it. The pointer may reach into p->error, so p must outlive its use.
  const char* why = p->ok ? "Bloco esperado" : p->error.empty() ? "Erro de sintaxe" : p->error.c_str();
  RuntimeError e = error_of(std::string(text), kErrSyntax, why, "");
  // Default can be offered although no type is known, because the NIL block below stands in.
  e.can_default = true;
  report_error(e);
  auto nil_block = std::make_shared<Block>();
  nil_block->source.assign(text);
  nil_block->fn = [](std::span<Value>) { return Value(); };
  return nil_block;
}

}  // namespace platform::expr
