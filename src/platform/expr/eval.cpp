// The evaluator: walks a bound tree, computing each node into its slot of the evaluation's
// frame. Fields are read from the record buffer of their table; texts reuse their slot's
// storage, so the common expressions of a conversion evaluate without allocating once warmed
// up.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/dbf/table.h"
#include "platform/dbf/work_areas.h"
#include "platform/expr/context.h"
#include "platform/expr/engine.h"
#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/expr/operators.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

const char* op_name(Op op) {
  if (const OperatorNames* o = operator_names(op)) return o->symbol;
  return op == Op::Index ? "[]" : "";
}

[[noreturn]] void mismatch(Op op) { fail(kErrTypeMismatch, cp437<"Tipos incompatíveis">, op_name(op)); }


const Value* find_setting(const std::string& name) {
  const Value* v = ctx::setting(name);
  if (!v && name.size() > 10) v = ctx::setting(std::string_view(name).substr(0, 10));
  return v;
}

const Value& name_value(const Node& n, NodeState& s, bool fields, bool settings) {
  if (fields) {
    int area = ctx::current_area();
    if (const dbf::Table* t = ctx::table_in(area)) {
      int i = locate(n, s.ref, area, *t);
      if (i >= 0) return read_field(*t, i, s.out);
    }
  }
  // A copy, so that what the caller holds stays valid when settings are added later.
  if (settings)
    if (const Value* v = find_setting(n.name)) return s.out = *v;
  fail(settings ? kErrNoVariable : kErrNoField, settings ? cp437<"Variável näo existe"> : cp437<"Campo näo existe">, n.name);
}

int alias_area(const Node& n) {
  int area = ctx::find_alias(n.alias);
  if (area == 0) fail(kErrNoAlias, cp437<"Alias näo existe">, n.alias);
  return area;
}

const Value& alias_field(const Node& n, NodeState& s) {
  int area = alias_area(n);
  const dbf::Table* t = ctx::table_in(area);
  int i = t ? locate(n, s.ref, area, *t) : -1;
  if (i < 0) fail(kErrNoField, cp437<"Campo näo existe">, n.alias + "->" + n.name);
  return read_field(*t, i, s.out);
}

// A text literal with "&name." pieces: each becomes the text of that setting.
const Value& substitute(const Node& n, NodeState& st) {
  std::string& out = text_slot(st.out);
  const std::string& s = n.name;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&' && i + 1 < s.size()) {
      std::size_t j = i + 1;
      auto ident = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'); };
      while (j < s.size() && ident(s[j]) && !(j == i + 1 && s[j] >= '0' && s[j] <= '9')) ++j;
      if (j > i + 1) {
        std::string name = cp437_upper(std::string_view(s).substr(i + 1, j - i - 1));
        const Value* v = find_setting(name);
        if (v && v->is_text()) {
          out += v->text();
          i = (j < s.size() && s[j] == '.') ? j + 1 : j;
          check_length(out.size(), "&");
          continue;
        }
      }
    }
    out.push_back(s[i++]);
  }
  produce(out.size(), "&");
  return st.out;
}

// The expansion is compiled again only when the setting's text changed; it starts from the
// one bound with the expression. The setting is looked up again only once what names mean
// changed: until then it is the same one (its text may still change in place).
const Value& macro(const Node& n, NodeState& st) {
  std::uint64_t stamp = dbf::names_stamp();
  const Value* v = st.setting && st.setting_stamp == stamp ? st.setting : find_setting(n.name);
  st.setting = v;
  st.setting_stamp = stamp;
  if (!v) fail(kErrNoVariable, cp437<"Variável näo existe">, "&" + n.name);
  if (!v->is_text()) mismatch(Op::Macro);
  if (!st.sub || st.sub_text != v->text()) {
    st.sub_text = v->text();
    st.sub = n.sub && n.sub_text == st.sub_text ? n.sub : compile_program(st.sub_text);
    st.sub_frame.reset();
  }
  if (!st.sub->ok) {
    if (st.sub->error_code == kErrTooDeep) fail(kErrTooDeep, cp437<"Expressäo aninhada demais">, "&" + n.name);
    fail(kErrSyntax, "Erro de sintaxe", "&" + n.name);
  }
  // The macro may be compiled anew while it runs.
  std::shared_ptr<const Program> keep = st.sub;
  if (!st.sub_frame) st.sub_frame = std::make_shared<Frame>(*keep);
  std::shared_ptr<Frame> frame = st.sub_frame;
  const Value& r = eval_node(*keep->root, *frame);
  st.out = r;
  return st.out;
}

int decimals_of(const Value& v) {
  int d = v.num().decimals;
  return d;
}
int sum_decimals(const Value& a, const Value& b) {
  int da = decimals_of(a), db = decimals_of(b);
  if (da < 0 || db < 0) return -1;
  return std::min(da + db, 30);
}
int max_decimals(const Value& a, const Value& b) {
  int da = decimals_of(a), db = decimals_of(b);
  if (da < 0 || db < 0) return -1;
  return std::max(da, db);
}

Date date_plus(Date d, Decimal days, Op op) {
  if (d.empty()) return d;  // the empty date stays empty
  long long whole = std::clamp(days.to_integer(), -100000000LL, 100000000LL);
  long long jd = d.jd + whole;
  // Julian days of 1 January 0001 and 31 December 9999.
  if (!(jd >= 1721426 && jd <= 5373484)) fail(kErrOverflow, "Data fora dos limites", op_name(op));
  return Date{static_cast<std::int32_t>(jd)};
}

const Value& arith(const Node& n, Value& out, const Value& a, const Value& b) {
  Op op = n.op;
  if (a.is_number() && b.is_number()) {
    Decimal x = a.number(), y = b.number(), r;
    int dec = -1;
    switch (op) {
      case Op::Add:
        r = x + y;
        dec = max_decimals(a, b);
        break;
      case Op::Sub:
        r = x - y;
        dec = max_decimals(a, b);
        break;
      case Op::Mul:
        r = x * y;
        dec = sum_decimals(a, b);
        break;
      case Op::Div:
        if (y == 0) fail(kErrZeroDivisor, cp437<"Divisäo por zero">, "/");
        r = x / y;
        break;
      case Op::Mod:
        if (y == 0) fail(kErrZeroDivisor, cp437<"Divisäo por zero">, "%");
        r = x.remainder(y);
        dec = max_decimals(a, b);
        break;
      case Op::Pow: r = x.power(y); break;
      default: mismatch(op);
    }
    if (!r.in_range()) fail(kErrOverflow, cp437<"Estouro numérico">, op_name(op));
    out = Value(Number{r, -1, dec});
    return out;
  }
  if (a.is_text() && b.is_text() && (op == Op::Add || op == Op::Sub)) {
    produce(a.text().size() + b.text().size(), op_name(op));
    std::string& r = text_slot(out);
    if (op == Op::Add) {
      r.append(a.text()).append(b.text());
    } else {  // the trailing blanks of the left text go to the end
      const std::string& s = a.text();
      std::size_t keep = s.find_last_not_of(' ');
      keep = keep == std::string::npos ? 0 : keep + 1;
      r.append(s, 0, keep).append(b.text()).append(s.size() - keep, ' ');
    }
    return out;
  }
  if (op == Op::Add && a.is_date() && b.is_number()) return out = Value(date_plus(a.date(), b.number(), op));
  if (op == Op::Add && a.is_number() && b.is_date()) return out = Value(date_plus(b.date(), a.number(), op));
  if (op == Op::Sub && a.is_date() && b.is_number()) return out = Value(date_plus(a.date(), -b.number(), op));
  if (op == Op::Sub && a.is_date() && b.is_date()) {
    // Against the empty date there is no span of days.
    int days = a.date().empty() || b.date().empty() ? 0 : a.date().jd - b.date().jd;
    return out = Value(Number{days, -1, 0});
  }
  mismatch(op);
}

// Texts compare byte by byte; "=" and the orderings look only at the right text's length
// unless SET EXACT is on, which ignores trailing blanks instead. "==" is always exact.
int compare_text(const std::string& a, const std::string& b, bool exact_op) {
  std::string_view x(a), y(b);
  if (!exact_op) {
    if (rt().switches.flag(kSetExact)) {
      x = x.substr(0, x.find_last_not_of(' ') + 1);
      y = y.substr(0, y.find_last_not_of(' ') + 1);
    } else if (x.size() >= y.size()) {
      x = x.substr(0, y.size());
    }
  }
  std::size_t n = std::min(x.size(), y.size());
  int c = n ? std::memcmp(x.data(), y.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool compare(Op op, const Value& a, const Value& b) {
  bool equality = op == Op::Eq || op == Op::ExactEq || op == Op::Ne;
  if (a.is_nil() || b.is_nil()) {
    if (!equality) mismatch(op);
    bool same = a.is_nil() && b.is_nil();
    return op == Op::Ne ? !same : same;
  }
  if (a.kind() != b.kind()) mismatch(op);
  int c = 0;
  switch (a.kind()) {
    case Value::Kind::Text: c = compare_text(a.text(), b.text(), op == Op::ExactEq); break;
    case Value::Kind::Number: c = (a.number() > b.number()) - (a.number() < b.number()); break;
    case Value::Kind::Date: c = a.date().jd < b.date().jd ? -1 : a.date().jd > b.date().jd ? 1 : 0; break;
    case Value::Kind::Logical: c = static_cast<int>(a.logical()) - static_cast<int>(b.logical()); break;
    case Value::Kind::Array:
      if (op != Op::ExactEq) mismatch(op);
      return a.array() == b.array();
    default: mismatch(op);
  }
  switch (op) {
    case Op::Eq:
    case Op::ExactEq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    default: mismatch(op);
  }
}

bool logical_of(const Node& k, Frame& fr, Op op) {
  const Value& v = eval_node(k, fr);
  if (!v.is_logical()) mismatch(op);
  return v.logical();
}

const Value& call(const Node& n, Frame& fr) {
  NodeState& st = fr.slots[n.slot];
  Value& out = st.out;
  const FuncDef* f = n.fn;
  if (!f) fail(kErrUndefinedFunction, cp437<"Funçäo näo definida">, n.name);
  // TYPE of a literal text keeps that text bound in this frame: asked per record, it is only
  // checked against what its names mean now.
  static const FuncDef* const kType = find_function("TYPE");
  if (f == kType && n.kids.size() == 1 && n.kids[0]->op == Op::Const && n.kids[0]->value.is_text()) {
    set_text(out, type_query(n.kids[0]->value.text(), st.type));
    return out;
  }
  std::string_view sig(f->sig);
  if (n.kids.size() > sig.size()) fail(kErrArgument, "Argumentos demais", f->name);
  if (!f->eval) {  // IIF: only the branch the condition picks is evaluated
    if (n.kids.empty()) fail(kErrArgument, cp437<"Argumento inválido">, f->name);
    const Value& c = eval_node(*n.kids[0], fr);
    if (!c.is_logical()) fail(kErrArgument, cp437<"Argumento inválido">, f->name);
    std::size_t pick = c.logical() ? 1 : 2;
    if (pick >= n.kids.size()) return out = Value();
    return eval_node(*n.kids[pick], fr);
  }
  const Value* argv[kMaxArgs];
  static const Value kNil;
  int argc = static_cast<int>(n.kids.size());
  for (int i = 0; i < argc; ++i) argv[i] = &eval_node(*n.kids[static_cast<std::size_t>(i)], fr);
  for (std::size_t i = 0; i < sig.size(); ++i)
    if (!fits(sig[i], i < n.kids.size() ? *argv[i] : kNil)) fail(kErrArgument, cp437<"Argumento inválido">, f->name);
  f->eval(Args(argv, argc), out);
  return out;
}

const Value& index(const Node& n, Frame& fr) {
  const Value& a = eval_node(*n.kids[0], fr);
  const Value& i = eval_node(*n.kids[1], fr);
  if (!a.is_array() || !i.is_number()) mismatch(Op::Index);
  long long k = i.number().to_integer();
  if (!(k >= 1 && static_cast<std::size_t>(k) <= a.array()->size())) fail(kErrArgument, cp437<"╓ndice fora dos limites">, "[]");
  return (*a.array())[static_cast<std::size_t>(k) - 1];
}

}  // namespace

constinit thread_local EvalState* t_running = nullptr;

void RecursionGuard::too_deep() {
  --state_->level;
  // A guard whose constructor throws is never destroyed: its count is taken back here.
  fail(kErrTooDeep, cp437<"Expressäo aninhada demais">, "");
}

namespace {

// This thread's frames, by program. A program that ended leaves its frame here until a
// program is made at its address (its frame is then made anew) or the next sweep.
struct FrameTable {
  struct Entry {
    std::weak_ptr<const Program> program;
    std::unique_ptr<Frame> frame;
  };
  std::unordered_map<const Program*, Entry> entries;
  std::size_t swept_at = 64;
  // The programs evaluated last, by their address, two to a pair of places: a fill plan
  // evaluates a few in turn, and one that shares its place with another must not send both
  // to the map at every record.
  struct Recent {
    const Program* program = nullptr;
    Entry* entry = nullptr;
  };
  std::array<Recent, 64> recent{};

  static std::size_t slot_of(const Program& p) {
    auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&p));
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ULL) >> 58);
  }

  // A program that is alive is the only one at its address.
  Frame& of(const Program& p) {
    std::size_t s = slot_of(p);
    for (std::size_t k : {s, s ^ 1}) {
      const Recent& r = recent[k];
      if (r.program == &p && !r.entry->program.expired()) return *r.entry->frame;
    }
    if (entries.size() > 2 * swept_at) sweep();
    auto [it, added] = entries.try_emplace(&p);
    Entry* e = &it->second;
    if (added || e->program.expired()) {
      e->program = p.weak_from_this();
      e->frame = std::make_unique<Frame>(p);
    }
    // The one there moves to the other place of the pair.
    if (recent[s].program != &p) recent[s ^ 1] = recent[s];
    recent[s] = {&p, e};
    return *e->frame;
  }

  void sweep() {
    std::erase_if(entries, [](const auto& kv) { return kv.second.program.expired(); });
    swept_at = std::max<std::size_t>(64, entries.size());
    recent.fill({});
  }
};

thread_local FrameTable t_frames;

}  // namespace

Frame& frame_for(const Program& p) { return t_frames.of(p); }

int locate(const Node& n, FieldRef& r, int area, const dbf::Table& t) {
  if (r.area == area && r.table == &t && r.index >= 0) {
    const auto& fields = t.fields();
    auto i = static_cast<std::size_t>(r.index);
    std::string_view want = std::string_view(n.name).substr(0, 10);
    if (i < fields.size() && equal_ignoring_case(fields[i].def.name, want)) return r.index;
  }
  r.area = area;
  r.table = &t;
  r.index = ctx::find_field(t, n.name);
  return r.index;
}

const Value& read_field(const dbf::Table& t, int index, Value& slot) {
  const auto& f = t.fields()[static_cast<std::size_t>(index)];
  if (f.def.type == 'C') {
    set_text(slot, t.raw(index));
  } else {
    slot = t.get(index);
  }
  return slot;
}

const Value& eval_node(const Node& n, Frame& fr) {
  RecursionGuard guard;
  NodeState& st = fr.slots[n.slot];
  Value& out = st.out;
  switch (n.op) {
    case Op::Const:
    case Op::Block: return n.value;
    case Op::Subst: return substitute(n, st);
    case Op::Name: return name_value(n, st, true, true);
    case Op::Field: return name_value(n, st, true, false);
    case Op::Memvar: return name_value(n, st, false, true);
    case Op::AliasField: return alias_field(n, st);
    case Op::AliasExpr: {
      ctx::AreaScope scope(alias_area(n));
      return eval_node(*n.kids[0], fr);
    }
    case Op::Param: {
      const auto& ps = frame_for(*n.block).params;
      static const Value kNil;
      return static_cast<std::size_t>(n.param) < ps.size() ? ps[static_cast<std::size_t>(n.param)] : kNil;
    }
    case Op::Macro: return macro(n, st);
    case Op::Neg:
    case Op::Pos: {
      const Value& v = eval_node(*n.kids[0], fr);
      if (!v.is_number()) mismatch(n.op);
      const Number& x = v.num();
      // A negated field is a computed number: it no longer carries the field's width.
      out = Value(Number{n.op == Op::Neg ? -x.value : x.value, n.op == Op::Neg ? -1 : x.width, x.decimals});
      return out;
    }
    case Op::Not: return out = Value(!logical_of(*n.kids[0], fr, n.op));
    case Op::And: return out = Value(logical_of(*n.kids[0], fr, n.op) && logical_of(*n.kids[1], fr, n.op));
    case Op::Or: return out = Value(logical_of(*n.kids[0], fr, n.op) || logical_of(*n.kids[1], fr, n.op));
    case Op::Pow:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Add:
    case Op::Sub: {
      const Value& a = eval_node(*n.kids[0], fr);
      const Value& b = eval_node(*n.kids[1], fr);
      return arith(n, out, a, b);
    }
    case Op::Contains: {
      const Value& a = eval_node(*n.kids[0], fr);
      const Value& b = eval_node(*n.kids[1], fr);
      if (!a.is_text() || !b.is_text()) mismatch(n.op);
      return out = Value(!a.text().empty() && b.text().find(a.text()) != std::string::npos);
    }
    case Op::Eq:
    case Op::ExactEq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
      const Value& a = eval_node(*n.kids[0], fr);
      const Value& b = eval_node(*n.kids[1], fr);
      return out = Value(compare(n.op, a, b));
    }
    case Op::Call: return call(n, fr);
    case Op::Array: {
      Array items;
      items.reserve(n.kids.size());
      for (const Node* k : n.kids) items.push_back(eval_node(*k, fr));
      return out = Value::make_array(std::move(items));
    }
    case Op::Index: return index(n, fr);
    case Op::List: {
      for (std::size_t i = 0; i + 1 < n.kids.size(); ++i) eval_node(*n.kids[i], fr);
      return eval_node(*n.kids.back(), fr);
    }
  }
  fail(kErrSyntax, "Erro de sintaxe", "");
}

}  // namespace platform::expr
