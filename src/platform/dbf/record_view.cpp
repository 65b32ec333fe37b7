/*
 * Reads and stores field values directly in a record's bytes that the caller owns. point() comes
 * first: it sets the record that every read and store then works on. Values go through the codec's
 * read and write functions, and whatever they cannot take exactly ends in refuse(), which marks
 * the view odd and throws. The mark outlasts the throw and the next point(), until clear_odd().
 */
#include "platform/dbf/record_view.h"

#include "platform/dbf/field_codec.h"

namespace platform::dbf {

namespace {

// What a view cannot do ends the evaluation on the other thread, like any fault there.
struct ViewRefused {};

}  // namespace

RecordView::RecordView(std::filesystem::path p, std::vector<FieldLayout> fields, std::int64_t count, unsigned char language_id)
    : path_(std::move(p)), fields_(std::move(fields)), losses_(fields_.size()), language_(language_id), count_(count) {}

void RecordView::point(char* record, std::int64_t recno, std::int64_t count, bool deleted, bool writable) {
  record_ = record;
  recno_ = recno;
  count_ = count;
  deleted_ = deleted;
  writable_ = writable;
}

// ViewRefused is local to this file, so a caller can catch it only with catch (...) and tells a
// refusal from other faults by odd().
void RecordView::refuse() const {
  odd_ = true;
  throw ViewRefused{};
}

// The one bounds check: span(), raw(), get() and the stores all pass through it before touching
// record_.
const FieldLayout& RecordView::field(int f) const {
  if (f < 0 || static_cast<std::size_t>(f) >= fields_.size()) refuse();
  return fields_[static_cast<std::size_t>(f)];
}

std::span<char> RecordView::span(int f) {
  const FieldLayout& fl = field(f);
  return std::span<char>(record_ + fl.offset, static_cast<std::size_t>(fl.def.width));
}

std::string_view RecordView::raw(int f) const {
  const FieldLayout& fl = field(f);
  return std::string_view(record_ + fl.offset, static_cast<std::size_t>(fl.def.width));
}

// A blank number or date is not garbage and gives a value; only bytes that read as Garbage refuse.
// Character fields come back at full width, padding included.
Value RecordView::get(int f) const {
  const FieldLayout& fl = field(f);
  std::string_view r = raw(f);
  switch (fl.def.type) {
    case 'N': {
      NumberRead n = read_number(r);
      if (n.stored == Stored::Garbage) refuse();
      return Value::number(n.value, fl.def.width, fl.def.decimals);
    }
    case 'D': {
      DateRead d = read_date(r);
      if (d.stored == Stored::Garbage) refuse();
      return Value(d.value);
    }
    case 'L': {
      LogicalRead l = read_logical(r);
      if (l.stored == Stored::Garbage) refuse();
      return Value(l.value);
    }
    default: return Value(std::string(r));
  }
}

Decimal RecordView::get_number(int f) const {
  if (field(f).def.type != 'N') refuse();
  NumberRead n = read_number(raw(f));
  if (n.stored == Stored::Garbage) refuse();
  return n.value;
}

// No conversion between types: a number for a character field refuses. Text and number stores
// leave the writable_ check to put_text() and put_number().
void RecordView::put(int f, const Value& v) {
  const FieldLayout& fl = field(f);
  switch (fl.def.type) {
    case 'C':
      if (!v.is_text()) refuse();
      return put_text(f, v.text());
    case 'N':
      if (!v.is_number()) refuse();
      return put_number(f, v.number());
    case 'D':
      if (!v.is_date() || !writable_) refuse();
      if (!write_date(v.date(), span(f))) refuse();
      return;
    case 'L':
      if (!v.is_logical() || !writable_) refuse();
      write_logical(v.logical(), span(f));
      return;
    default: refuse();  // a memo field: the table decides
  }
}

void RecordView::put_number(int f, Decimal v) {
  // field(f) has checked the index here, so the next line may index fields_ directly.
  if (field(f).def.type != 'N' || !writable_) refuse();
  if (!write_number(v, fields_[static_cast<std::size_t>(f)].def.decimals, span(f))) refuse();
}

void RecordView::put_text(int f, std::string_view text) {
  if (field(f).def.type != 'C' || !writable_) refuse();
  if (!write_text(text, span(f))) refuse();
}

}  // namespace platform::dbf
