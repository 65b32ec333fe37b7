#include "platform/dbf/record_recipe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dbf/field_codec.h"
#include "platform/values/number_text.h"

namespace platform::dbf {

namespace {

// What a blank stored number or date becomes through the value path: read as zero or the
// empty date, stored with the new field's decimals. Empty when the value path must decide.
std::string blank_result(char type, const FieldDef& to) {
  std::string out(static_cast<std::size_t>(to.width), ' ');
  if (type == 'N') {
    if (!write_number(Decimal(), to.decimals, std::span<char>(out.data(), out.size()))) return {};
  } else if (type == 'D') {
    write_date(Date{}, std::span<char>(out.data(), out.size()));
  } else {
    return {};
  }
  return out;
}

// A few bytes, as the fields of a record are: two words that may overlap, without a call.
inline void place_bytes(char* dst, const char* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    std::memcpy(dst, src, n);
  }
}

}  // namespace

RecordRecipe::Piece RecordRecipe::piece_between(FieldFill::Kind kind, const FieldLayout& from, int source, const FieldLayout& to,
                                                int target) {
  Piece p;
  p.kind = kind;
  p.target = target;
  p.source = source;
  p.type = from.def.type;
  p.target_decimals = to.def.decimals;
  p.src_off = from.offset;
  p.dst_off = to.offset;
  p.src_width = static_cast<std::size_t>(from.def.width);
  p.dst_width = static_cast<std::size_t>(to.def.width);
  return p;
}

RecordRecipe::Piece RecordRecipe::copy_piece(const FieldLayout& from, int source, const FieldLayout& to, int target, bool fast) {
  Piece p = piece_between(FieldFill::Kind::Copy, from, source, to, target);
  p.source_decimals = from.def.decimals;
  p.fast = fast && from.def.type == to.def.type &&
           (p.type == 'C' || p.type == 'N' || (p.type == 'D' && to.def.width == 8 && from.def.width == 8));
  if (p.fast) p.blank_result = blank_result(p.type, to.def);
  return p;
}

RecordRecipe::Piece RecordRecipe::other_piece(const FieldLayout& to, int target) {
  Piece p;
  p.kind = FieldFill::Kind::Other;
  p.target = target;
  p.dst_off = to.offset;
  p.dst_width = static_cast<std::size_t>(to.def.width);
  return p;
}

RecordRecipe::RecordRecipe(const Table& old_table, const Table& new_table, const std::vector<FieldFill>& fills, bool fast)
    : old_path_(old_table.path()), new_path_(new_table.path()), old_fields_(old_table.fields()), new_fields_(new_table.fields()),
      old_count_(old_table.reccount()) {
  int count = static_cast<int>(std::min(fills.size(), new_fields_.size()));
  for (int t = 0; t < count; ++t) {
    const FieldFill& f = fills[static_cast<std::size_t>(t)];
    const FieldLayout& to = new_fields_[static_cast<std::size_t>(t)];
    bool has_source = f.source >= 0 && static_cast<std::size_t>(f.source) < old_fields_.size();
    switch (f.kind) {
      case FieldFill::Kind::Blank: break;
      case FieldFill::Kind::Copy:
        if (!has_source) {
          pieces_.push_back(other_piece(to, t));  // no such old field: the caller decides
          break;
        }
        pieces_.push_back(copy_piece(old_fields_[static_cast<std::size_t>(f.source)], f.source, to, t, fast));
        break;
      case FieldFill::Kind::Val: {
        if (!has_source) {
          pieces_.push_back(other_piece(to, t));
          break;
        }
        const FieldLayout& from = old_fields_[static_cast<std::size_t>(f.source)];
        Piece p = piece_between(FieldFill::Kind::Val, from, f.source, to, t);
        p.fast = fast && from.def.type == 'C' && to.def.type == 'N';
        pieces_.push_back(std::move(p));
        break;
      }
      case FieldFill::Kind::Other: pieces_.push_back(other_piece(to, t)); break;
    }
  }
  join_runs();
}

void RecordRecipe::join_runs() {
  auto joinable = [](const Piece& p) {
    return p.kind == FieldFill::Kind::Copy && p.fast && p.src_width == p.dst_width && p.source_decimals == p.target_decimals;
  };
  std::vector<Piece> out;
  for (std::size_t i = 0; i < pieces_.size();) {
    std::size_t j = i + 1;
    if (joinable(pieces_[i])) {
      while (j < pieces_.size() && joinable(pieces_[j]) && pieces_[j].source == pieces_[j - 1].source + 1 &&
             pieces_[j].target == pieces_[j - 1].target + 1)
        ++j;
    }
    if (j - i < 2) {
      out.push_back(std::move(pieces_[i]));
      i = j;
      continue;
    }
    // Neighbouring fields of a layout lie side by side, so the run is one stretch of bytes.
    Piece run;
    run.kind = FieldFill::Kind::Copy;
    run.fast = true;
    run.target = pieces_[i].target;
    run.source = pieces_[i].source;
    run.src_off = pieces_[i].src_off;
    run.dst_off = pieces_[i].dst_off;
    run.src_width = run.dst_width = pieces_[j - 1].src_off + pieces_[j - 1].src_width - pieces_[i].src_off;
    run.fields = static_cast<int>(j - i);
    for (std::size_t k = i; k < j; ++k)
      if (pieces_[k].type != 'C') run.checks.push_back(std::move(pieces_[k]));
    out.push_back(std::move(run));
    i = j;
  }
  pieces_ = std::move(out);
}

bool RecordRecipe::copy(const Piece& p, const char* src, char* dst) const {
  if (!p.fast) return false;
  std::string_view raw(src + p.src_off, p.src_width);
  char* out = dst + p.dst_off;
  std::size_t w = p.dst_width;
  switch (p.type) {
    case 'C':
      if (raw.size() > w && !all_blanks(raw.substr(w))) return false;
      std::memcpy(out, raw.data(), std::min(w, raw.size()));
      return true;
    case 'N':
      // A number as the engine writes it ends in a digit: a blank last byte is a blank field
      // or an odd one.
      if (!raw.empty() && raw.back() != ' ' && copy_number(raw, p.source_decimals, p.target_decimals, std::span<char>(out, w)))
        return true;
      break;
    case 'D':
      if (plain_date(raw)) {
        std::memcpy(out, raw.data(), 8);
        return true;
      }
      break;
    default: return false;
  }
  if (!p.blank_result.empty() && all_blanks(raw)) {
    place_bytes(out, p.blank_result.data(), w);
    return true;
  }
  return false;
}

// VAL of a text, stored as assigning its value would store it. A number too wide for the
// field is left to the value path, which counts it, and so is a text VAL does not read whole,
// which the table's thread counts in record order.
bool RecordRecipe::val(const Piece& p, const char* src, char* dst) const {
  if (!p.fast) return false;
  std::string_view text(src + p.src_off, p.src_width);
  return number_text::val_reading(text) == number_text::ValReading::Whole &&
         write_number(number_text::parse_val(text).value, p.target_decimals, std::span<char>(dst + p.dst_off, p.dst_width));
}

void RecordRecipe::make(const char* src, char* dst, std::vector<int>& rest, Others* others) const {
  bool gave_up = false;
  auto leave = [&](int field) {
    rest.push_back(field);
    gave_up = true;
  };
  for (const Piece& p : pieces_) {
    switch (p.kind) {
      case FieldFill::Kind::Copy:
        if (p.fields == 1) {
          if (!copy(p, src, dst)) leave(p.target);
          break;
        }
        std::memcpy(dst + p.dst_off, src + p.src_off, p.src_width);
        for (const Piece& m : p.checks) {
          std::string_view raw(src + m.src_off, m.src_width);
          // A blank number or date (most of a register's are) is told by one byte: a number
          // as written ends in a digit, a date begins with one.
          if (!raw.empty() && (m.type == 'N' ? raw.back() : raw.front()) == ' ') {
            if (!m.blank_result.empty() && all_blanks(raw)) place_bytes(dst + m.dst_off, m.blank_result.data(), m.dst_width);
            else if (!copy(m, src, dst)) leave(m.target);
            continue;
          }
          if (m.type == 'N' ? canonical_number(raw, m.source_decimals) : plain_date(raw)) continue;
          if (!copy(m, src, dst)) leave(m.target);
        }
        break;
      case FieldFill::Kind::Val:
        if (!val(p, src, dst)) leave(p.target);
        break;
      case FieldFill::Kind::Other:
        if (!others || !others->fill(p.target, gave_up)) leave(p.target);
        break;
      case FieldFill::Kind::Blank: break;
    }
  }
}

std::vector<RecordRecipe::PieceShape> RecordRecipe::shape() const {
  std::vector<PieceShape> out;
  for (const Piece& p : pieces_) out.push_back({p.kind, p.target, p.fields, p.fast});
  return out;
}

}  // namespace platform::dbf
