// Table functions: what the current work area's table says of its position, all read-only.
// Without an open table they answer as an empty area does: record 0, at both ends.
#include <iterator>

#include "platform/dbf/table.h"
#include "platform/expr/context.h"
#include "platform/expr/library.h"
#include "platform/text/cp437.h"

namespace platform::expr {

namespace {

// Null when no table is open, so the functions below test it before they ask it anything.
dbf::Table* cur() { return ctx::current_table(); }

void set_count(Value& out, std::int64_t n) { set_number(out, Decimal(static_cast<long long>(n)), -1, 0); }

void f_recno(const Args&, Value& out) { set_count(out, cur() ? cur()->recno() : 0); }
void f_reccount(const Args&, Value& out) { set_count(out, cur() ? cur()->reccount() : 0); }
// The eof test comes before deleted(), so at the end of the table the answer is false and no
// record's mark is asked for.
void f_deleted(const Args&, Value& out) { out = Value(cur() && !cur()->eof() && cur()->deleted()); }
void f_eof(const Args&, Value& out) { out = Value(!cur() || cur()->eof()); }
void f_bof(const Args&, Value& out) { out = Value(!cur() || cur()->bof()); }

// Without an argument the current area is taken. The range test comes before the narrowing to int,
// so 5000000000 gives an empty text instead of wrapping to some other area's number.
void f_alias(const Args& a, Value& out) {
  long long area = a.whole(0, ctx::current_area());
  set_text(out, area > 0 && area < 1000 && ctx::table_in(static_cast<int>(area)) ? ctx::alias_of(static_cast<int>(area)) : "");
}

// The alias is upper-cased before the lookup, so "sales" and "SALES" ask for the same one.
void f_select(const Args& a, Value& out) {
  if (!a.has(0)) return set_count(out, ctx::current_area());
  set_count(out, ctx::find_alias(cp437_upper(a.text(0))));
}

// Callers count fields from 1 and fields() from 0, so FIELDNAME(1) reads index 0. An absent number
// becomes 0 and, like one past the last field, gives an empty text.
void f_fieldname(const Args& a, Value& out) {
  long long n = a.whole(0, 0);
  dbf::Table* t = cur();
  if (!t || n < 1 || n > static_cast<long long>(t->fields().size())) return set_text(out, "");
  set_text(out, t->fields()[static_cast<std::size_t>(n - 1)].def.name);
}

constexpr FuncDef kTable[] = {
    {"RECNO", "", 'N', f_recno},     {"RECCOUNT", "", 'N', f_reccount}, {"LASTREC", "", 'N', f_reccount},
    {"DELETED", "", 'L', f_deleted}, {"EOF", "", 'L', f_eof},           {"BOF", "", 'L', f_bof},
    {"ALIAS", "n", 'C', f_alias},    {"SELECT", "c", 'N', f_select},    {"FIELDNAME", "N", 'C', f_fieldname},
};

}  // namespace

std::span<const FuncDef> table_functions() { return kTable; }

// Goes by address: f must be the entry of kTable itself, as find_function returns it, because a
// copy would not be recognised.
bool reads_the_table(const FuncDef& f) { return &f >= std::begin(kTable) && &f < std::end(kTable); }

}  // namespace platform::expr
