#include "platform/dbf/structure.h"

#include <algorithm>

#include "platform/dbf/header.h"
#include "platform/dbf/table.h"
#include "platform/text/cp437.h"

namespace platform::dbf {

Value structure_to_value(const Structure& s) {
  Array rows;
  rows.reserve(s.size());
  for (const auto& f : s) {
    std::string name = f.name;
    for (auto& c : name) c = cp437_upper(c);
    rows.push_back(Value::make_array({Value(name), Value(std::string(1, f.type)), Value(f.width), Value(f.decimals)}));
  }
  return Value::make_array(std::move(rows));
}

namespace {

// The whole part of a width or decimals as given; a number no field could have (too large,
// negative, not a number) becomes -1, which the structure check refuses.
int whole(const Value& v) {
  long long d = v.whole_or(0);
  if (!(d >= 0 && d < 65536)) return -1;
  return static_cast<int>(d);
}

}  // namespace

Structure structure_from_value(const Value& v) {
  Structure s;
  if (!v.is_array()) return s;
  for (const Value& row : *v.array()) {
    FieldDef f;
    f.name = row.at(1).text_or();
    std::string t = row.at(2).text_or();
    f.type = t.empty() ? '?' : cp437_upper(t[0]);
    f.width = whole(row.at(3));
    f.decimals = whole(row.at(4));
    s.push_back(std::move(f));
  }
  return s;
}

Structure Table::structure() const {
  Structure s;
  s.reserve(fields().size());
  for (const auto& f : fields()) s.push_back(f.def);
  return s;
}

int Table::field_index(std::string_view name) const {
  // A field name has at most ten characters: the rest of a longer one does not count.
  if (name.size() > 10) name = name.substr(0, 10);
  const auto& fs = fields();
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const std::string& n = fs[i].def.name;
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return cp437_upper(a) == cp437_upper(b); }))
      return static_cast<int>(i);
  }
  return -1;
}

void Table::read_stored(std::int64_t first, std::int64_t count, char* dst) {
  // A table without a file of records of its own: each record as the engine reads it.
  std::size_t len = record_length();
  const auto& fs = fields();
  for (std::int64_t r = first; r < first + count; ++r, dst += len) {
    go_to(r);
    std::fill(dst, dst + len, ' ');
    dst[0] = deleted() ? kDeletedMark : kLiveMark;
    if (fs.empty()) continue;
    std::string_view f = raw_span(0, static_cast<int>(fs.size()));
    std::copy(f.begin(), f.end(), dst + fs.front().offset);
  }
}

}  // namespace platform::dbf
