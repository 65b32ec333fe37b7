/*
 * Language-level table commands over the current runtime's work areas. Each command finds the
 * current table, does its work inside with_retry and raises a fault through fail, so a retried
 * step looks up its table or file afresh. Plain queries such as EOF_ and RECNO do not fail without
 * a table but give a neutral answer. Appending from another table plans the field copy once from
 * both structures, then runs that plan for each source record.
 */
#include "platform/runtime/table_services.h"

#include <cerrno>

#include "platform/dbf/faults.h"
#include "platform/dbf/field_codec.h"
#include "platform/dbf/file_names.h"
#include "platform/errors/errors.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

namespace platform {

namespace fs = std::filesystem;
using dbf::fail;

namespace {

dbf::WorkAreas& areas() { return rt().areas; }

// Turns a missing current table into a runtime error, so callers can use the reference unchecked.
// It relies on fail leaving by an exception, since t is dereferenced right after.
dbf::Table& need_table(const char* op) {
  dbf::Table* t = areas().current_table();
  if (!t) fail(dbf::kNoTableFault, op, {}, cp437<"Nenhuma tabela aberta na área de trabalho">, false, false);
  return *t;
}

// Both separators count, so "dados\cli.dbf" and "dados/cli.dbf" both give "cli.dbf".
std::string_view last_component(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

int field_or_fail(dbf::Table& t, std::string_view name, const char* op) {
  int i = t.field_index(name);
  if (i < 0) fail(dbf::kNoFieldFault, op, t.path(), "Campo inexistente: " + cp437_upper(name));
  return i;
}

}  // namespace

fs::path table_path(std::string_view name, const std::string& op) {
  FoundFile f = find_file(dbf::table_file_name(name));
  if (f.ambiguous)
    fail(dbf::kOpenFault, op, f.path,
         cp437<"Nome ambíguo: mais de um arquivo difere só em maiúsculas ("> + f.ambiguous_name + ")", true);
  return f.path;
}

bool DBUSEAREA(bool new_area, std::string_view rdd, std::string_view path, std::string_view alias, bool shared, bool read_only) {
  (void)rdd;
  TraceScope scope("DBUSEAREA");
  std::string name = alias.empty() ? std::string(last_component(path)) : std::string(alias);
  if (alias.empty()) {
    // Cuts at the first dot, not the last: "cli.old.dbf" gives the alias "cli". An alias passed by
    // the caller is not cut.
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  }
  with_retry([&] {
    if (new_area) areas().select(0);
    // The area is closed before the new file is looked up and opened, so a failed open leaves it
    // without a table. Attaching comes last, when the table is known to be open.
    areas().close(areas().current());
    fs::path p = table_path(path, "DBUSEAREA");
    auto t = dbf::open_table(p, read_only ? dbf::OpenMode::ReadOnly : dbf::OpenMode::ReadWrite,
                             shared ? dbf::Sharing::Shared : dbf::Sharing::Exclusive, "DBUSEAREA");
    areas().attach(std::move(t), name);
  });
  return true;
}

void DBCREATE(std::string_view path, const Value& rows) { DBCREATE(path, dbf::structure_from_value(rows)); }

void DBCREATE(std::string_view path, dbf::Structure s, const dbf::CreateOptions& options) {
  TraceScope scope("DBCREATE");
  for (auto& f : s) {
    f.type = cp437_upper(f.type);
    // Only a width of 0 is filled in; a width the caller gives for these types goes on to
    // create_table unchanged.
    if (f.width == 0 && f.type == 'D') f.width = 8;
    if (f.width == 0 && f.type == 'L') f.width = 1;
    if (f.width == 0 && f.type == 'M') f.width = 10;
  }
  with_retry([&] { dbf::create_table(table_path(path, "DBCREATE"), s, options, "DBCREATE"); });
}

Value DBSTRUCT() {
  dbf::Table* t = areas().current_table();
  return dbf::structure_to_value(t ? t->structure() : dbf::Structure{});
}

void DBAPPEND() {
  with_retry([&] { need_table("DBAPPEND").append_blank(); });
}

void DBSKIP(std::int64_t n) {
  with_retry([&] { need_table("DBSKIP").skip(n); });
}

void DBGOTOP() {
  with_retry([&] { need_table("DBGOTOP").go_top(); });
}

void DBGOTO(std::int64_t recno) {
  with_retry([&] { need_table("DBGOTO").go_to(recno); });
}

bool EOF_() {
  dbf::Table* t = areas().current_table();
  // Without a table both EOF_ and BOF_ answer true, so a loop that runs until the end of the file
  // stops at once.
  return !t || t->eof();
}

bool BOF_() {
  dbf::Table* t = areas().current_table();
  return !t || t->bof();
}

void DBDELETE() {
  // The empty second function is what Default runs: the record's mark stays as it was and the
  // program goes on.
  with_retry([&] { need_table("DBDELETE").set_deleted(true); }, [] {});
}

void DBRECALL() {
  with_retry([&] { need_table("DBRECALL").set_deleted(false); }, [] {});
}

bool DELETED() {
  dbf::Table* t = areas().current_table();
  return t && t->deleted();
}

std::int64_t RECNO() {
  dbf::Table* t = areas().current_table();
  return t ? t->recno() : 0;
}

std::int64_t RECCOUNT() {
  dbf::Table* t = areas().current_table();
  return t ? t->reccount() : 0;
}

int DBSELECTAR(int area) {
  return with_retry(
      [&] {
        // The area selected comes back as its number, and 0 means that none could be selected. On
        // Default the second function answers with the area still current.
        int a = areas().select(area);
        if (a == 0)
          fail(dbf::kAliasFault, "DBSELECTAR", {}, cp437<"área de trabalho inválida: "> + std::to_string(area), false, true);
        return a;
      },
      [] { return areas().current(); });
}

int DBSELECTAR(std::string_view name) {
  return with_retry(
      [&] {
        int a = areas().select(name);
        if (a == 0) fail(dbf::kAliasFault, "DBSELECTAR", {}, "Alias inexistente: " + cp437_upper(name), false, true);
        return a;
      },
      [] { return areas().current(); });
}

int DBSELECTAR(const Value& area) {
  if (area.is_number()) return DBSELECTAR(static_cast<int>(area.whole_or()));
  if (area.is_text()) return DBSELECTAR(std::string_view(area.text()));
  // A value that is neither a number nor a text selects nothing and just reports the current area.
  return areas().current();
}

void DBCLOSEARE() {
  with_retry([&] { areas().close(areas().current()); });
}

void DBCLOSEALL() {
  with_retry([&] { areas().close_all(); });
}

std::string ALIAS(int area) { return areas().alias(area == 0 ? areas().current() : area); }

// Builds the copy plan by walking the target's fields, so a source field the target lacks is
// ignored and a target field the source lacks gets no step and stays blank.
CopyByName::CopyByName(const dbf::Table& src, const dbf::Table& dst) {
  for (std::size_t i = 0; i < dst.fields().size(); ++i) {
    const dbf::FieldDef& d = dst.fields()[i].def;
    int s = src.field_index(d.name);
    if (s < 0) continue;
    const dbf::FieldDef& f = src.fields()[static_cast<std::size_t>(s)].def;
    if (f.type != d.type) {
      type_mismatch_.push_back(d.name);
      continue;
    }
    if (d.type == 'M') {
      memo_not_copied_.push_back(d.name);
      continue;
    }
    // A number travels as bytes only when width and decimals both match: 8,2 to 8,2 is a byte
    // copy, while 8,2 to 10,2 is read and written anew. The other types that reach this line use
    // bytes.
    bool bytes = d.type != 'N' || (f.width == d.width && f.decimals == d.decimals);
    steps_.push_back({s, static_cast<int>(i), bytes ? How::Bytes : How::Number});
    copied_.push_back(d.name);
  }
}

void CopyByName::copy(dbf::Table& src, dbf::Table& dst) const {
  for (const Step& st : steps_) {
    // The view is examined before any conversion. A number field holding just blanks or zero bytes
    // is stored as empty, not as 0; the length 2 in the test below is needed for the zero byte to
    // count as part of the set.
    std::string_view r = src.raw(st.from);
    if (st.how == How::Bytes) {
      dst.put_raw(st.to, r);
    } else if (r.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos) {
      dst.put_raw(st.to, {});
    } else if (dbf::read_number(r).stored == dbf::Stored::Garbage) {
      src.get_number(st.from);  // counted unreadable in the source
      // The count of asterisks comes from the target's width: a field 10 wide gets ten, whatever
      // the source's width.
      dst.put_raw(st.to, std::string(dst.raw(st.to).size(), '*'));
    } else {
      dst.put_number(st.to, src.get_number(st.from));
    }
  }
}

AppendReport DBAPP_(std::string_view path) {
  TraceScope scope("__DBAPP");
  dbf::Table& dst = with_retry([&]() -> dbf::Table& {
    dbf::Table& t = need_table("__DBAPP");
    if (!t.writable()) fail(dbf::kReadOnlyFault, "__DBAPP", t.path(), "Tabela aberta somente para leitura");
    t.flush();  // the source may be this very file: let it see what is written
    return t;
  });
  auto src = with_retry(
      [&] { return dbf::open_table(table_path(path, "__DBAPP"), dbf::OpenMode::ReadOnly, dbf::Sharing::Shared, "__DBAPP"); });

  CopyByName by_name(*src, dst);
  AppendReport report;
  report.copied = by_name.copied();
  report.type_mismatch = by_name.type_mismatch();
  report.memo_not_copied = by_name.memo_not_copied();

  // Not repeated as a whole on Retry: the records already appended would come twice. The
  // table's own reads and writes offer Retry where they fail.
  try {
    for (src->go_top(); !src->eof(); src->skip(1)) {
      // The new record must be blank before the copy, because fields without a step are not
      // written at all.
      dst.append_blank();
      by_name.copy(*src, dst);
      dst.set_deleted(src->deleted());
      // Counted after the copy and the mark, so a record that fails halfway is not in the total.
      ++report.records;
    }
    dst.flush();
  } catch (const RuntimeFault& f) {
    RuntimeError e = f.error;
    // Retry and Default are both withdrawn because the loop cannot be taken up again from the
    // point of failure.
    e.can_retry = e.can_default = false;
    report_error(e);
  }
  // The losses are taken over once the copying has added to them and before the source is closed.
  report.source_losses = src->losses();
  src->close();
  return report;
}

Value field_get(std::string_view name) {
  return with_retry([&] {
    dbf::Table& t = need_table("FIELDGET");
    return t.get(field_or_fail(t, name, "FIELDGET"));
  });
}

void field_put(std::string_view name, const Value& v) {
  with_retry(
      [&] {
        dbf::Table& t = need_table("FIELDPUT");
        t.put(field_or_fail(t, name, "FIELDPUT"), v);
      },
      [] {});
}

Value alias_get(std::string_view alias, std::string_view name) {
  // The scope gives the previous area back even when the read below leaves by an exception.
  AreaScope scope(alias);
  return field_get(name);
}

AreaScope::AreaScope(std::string_view alias) : previous_(areas().current()) {
  with_retry([&] {
    int a = areas().area_of(alias);
    // The alias is checked before the area changes. A constructor that throws gets no destructor
    // call, so nothing would bring the previous area back after a switch made too early.
    if (a == 0) fail(dbf::kAliasFault, "->", {}, "Alias inexistente: " + cp437_upper(alias));
    areas().select(a);
  });
}

AreaScope::~AreaScope() { areas().select(previous_); }

}  // namespace platform
