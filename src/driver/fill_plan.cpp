#include "driver/fill_plan.h"

#include <cstring>

#include "platform/dbf/field_codec.h"
#include "platform/dbf/record_view.h"
#include "platform/errors/errors.h"
#include "platform/expr/context.h"
#include "platform/expr/expr.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"

namespace driver {

using platform::dbf::Table;

namespace {

constexpr int kNewArea = 1;  // "ATUAL"
constexpr int kOldArea = 2;  // "VELHO"

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}


bool all_blank(std::string_view raw) {
  static const std::string blanks(256, ' ');
  while (raw.size() > blanks.size()) {
    if (std::memcmp(raw.data(), blanks.data(), blanks.size()) != 0) return false;
    raw.remove_prefix(blanks.size());
  }
  return std::memcmp(raw.data(), blanks.data(), raw.size()) == 0;
}

// The old field a compiled slot is when it is nothing but that field, or -1.
int old_field(const platform::expr::FieldUse& use, const Table& old_table) { return use.table == &old_table ? use.field : -1; }

}  // namespace


FillPlan::Step FillPlan::copy_step(const Table& old_table, int source, const Table& new_table, int target, bool fast) {
  const auto& sf = old_table.fields()[static_cast<std::size_t>(source)].def;
  const auto& tf = new_table.fields()[static_cast<std::size_t>(target)].def;
  Step s;
  s.kind = Kind::Copy;
  s.target = target;
  s.source = source;
  s.source_type = sf.type;
  s.target_type = tf.type;
  s.source_width = sf.width;
  s.source_decimals = sf.decimals;
  s.target_width = tf.width;
  s.target_decimals = tf.decimals;
  s.fast = fast && sf.type == tf.type && (sf.type == 'C' || sf.type == 'N' || (sf.type == 'D' && tf.width == 8));
  return s;
}

FillPlan FillPlan::from_slots(const Table& old_table, const Table& new_table, const std::vector<std::string>& slots,
                              const FillCompiler& compile, bool fast) {
  FillPlan plan;
  int count = static_cast<int>(new_table.fields().size());
  for (int t = 0; t < count && t < static_cast<int>(slots.size()); ++t) {
    std::string_view text = trim(slots[static_cast<std::size_t>(t)]);
    if (text.empty()) continue;
    // What the slot is comes from its bound tree, compiled with the old table current.
    platform::expr::Compiled bound = platform::expr::compile(text);
    int source = old_field(platform::expr::plain_field(bound), old_table);
    if (source >= 0) {
      plan.steps_.push_back(copy_step(old_table, source, new_table, t, fast));
      continue;
    }
    Step s;
    s.kind = Kind::Expression;
    s.target = t;
    s.expression = compile(std::string(text));
    // VAL of an old text field into a number field: what it reads is counted, and it is read
    // and stored without the engine, giving what evaluating and assigning the value gives.
    if (new_table.fields()[static_cast<std::size_t>(t)].def.type == 'N') {
      s.text_source = old_field(platform::expr::val_of_field(bound), old_table);
      if (fast) s.val_source = s.text_source;
    }
    if (s.val_source < 0) {
      plan.has_expressions_ = true;
      s.text = std::string(text);
      // Whether it can run on other threads is read from the bound tree: fields of the two
      // tables and the library's pure functions only.
      s.apart = fast && platform::expr::runs_apart(bound, {kNewArea, kOldArea});
      s.old_only = s.apart && platform::expr::runs_apart(bound, {kOldArea});
    }
    plan.steps_.push_back(std::move(s));
  }
  // The workers evaluate those that can run apart; make() leaves to the value path the ones
  // that read the new record after something was left there.
  for (const Step& s : plan.steps_) plan.any_apart_ = plan.any_apart_ || s.apart;
  plan.join_runs();
  plan.lay_out(old_table, new_table);
  return plan;
}

FillPlan FillPlan::by_name(const Table& old_table, const Table& new_table) {
  FillPlan plan;
  plan.by_name_ = std::make_shared<const platform::CopyByName>(old_table, new_table);
  plan.lay_out(old_table, new_table);
  return plan;
}

void FillPlan::copy_value(const Step& s, Table& old_table, Table& new_table) { new_table.put(s.target, old_table.get(s.source)); }

namespace {

// While one fill is evaluated, the errors it meets are answered here first: after a Default
// to this fill, its later errors take the default without a box; every error that took the
// default is counted. Other answers (Retry, Quit) and errors without a default go to the
// handler as they are.
class FillErrorScope {
 public:
  FillErrorScope(char& default_all, std::int64_t& defaulted)
      : default_all_(default_all), defaulted_(defaulted), outer_(std::move(platform::rt().error_handler)) {
    platform::rt().error_handler = [this](const platform::RuntimeError& e) { return answer(e); };
  }
  ~FillErrorScope() { platform::rt().error_handler = std::move(outer_); }
  FillErrorScope(const FillErrorScope&) = delete;
  FillErrorScope& operator=(const FillErrorScope&) = delete;

 private:
  platform::ErrorChoice answer(const platform::RuntimeError& e) {
    using platform::ErrorChoice;
    if (e.can_default && default_all_) {
      ++defaulted_;
      return ErrorChoice::Default;
    }
    ErrorChoice c = outer_ ? outer_(e) : ErrorChoice::Quit;
    if (c == ErrorChoice::Default && e.can_default) {
      default_all_ = 1;
      ++defaulted_;
    }
    return c;
  }

  char& default_all_;
  std::int64_t& defaulted_;
  platform::ErrorHandler outer_;
};

}  // namespace

void FillPlan::count_text_read(const Step& s, const Table& old_table) {
  using platform::number_text::ValReading;
  ValReading how = platform::number_text::val_reading(old_table.raw(s.text_source));
  if (how == ValReading::Whole) return;
  TextReads& r = text_reads_[static_cast<std::size_t>(s.target)];
  std::int64_t& n = how == ValReading::Part ? r.partial : r.blank;
  std::vector<std::int64_t>& records = how == ValReading::Part ? r.partial_records : r.blank_records;
  ++n;
  if (records.size() < TextReads::kRecordsKept) records.push_back(old_table.recno());
}

void FillPlan::assign(const Step& s, const Table& old_table, Table& new_table) {
  auto t = static_cast<std::size_t>(s.target);
  if (s.text_source >= 0) count_text_read(s, old_table);
  FillErrorScope scope(default_all_[t], defaulted_[t]);
  // An evaluation error goes to the standard handler: Retry evaluates again, Default leaves
  // the field blank, Quit ends the program (the rebuild then leaves the old table in place).
  platform::with_retry_or_default(
      [&] {
        if (s.val_source >= 0)
          new_table.put_number(s.target, platform::number_text::parse_val(old_table.raw(s.val_source)).value);
        else new_table.put(s.target, s.expression());
      },
      [] {});
}

// Field copies are made in the plan's own copy of the new record, which goes into the
// table in one piece at the end (and before an expression, which may read it there); a value
// that needs the value path is assigned in the table and its bytes taken back.
void FillPlan::slow_copy(const Step& s, Table& old_table, Table& new_table) {
  copy_value(s, old_table, new_table);
  pull(s.target, s.dst_off, new_table);
}

void FillPlan::pull(int field, std::size_t dst_off, const Table& new_table) {
  std::string_view b = new_table.raw(field);
  std::memcpy(dst_.data() + dst_off, b.data(), b.size());
}

void FillPlan::commit(Table& new_table) {
  if (new_count_ > 0) new_table.put_raw_span(0, new_count_, dst_);
}

void FillPlan::lay_out(const Table& old_table, const Table& new_table) {
  const auto& of = old_table.fields();
  const auto& nf = new_table.fields();
  old_count_ = static_cast<int>(of.size());
  old_layout_ = of;
  new_layout_ = nf;
  old_count_records_ = old_table.reccount();
  old_path_ = old_table.path();
  new_path_ = new_table.path();
  new_count_ = static_cast<int>(nf.size());
  default_all_.assign(nf.size(), 0);
  defaulted_.assign(nf.size(), 0);
  text_reads_.assign(nf.size(), TextReads{});
  std::size_t src_base = of.empty() ? 0 : of.front().offset;
  std::size_t dst_base = nf.empty() ? 0 : nf.front().offset;
  if (!nf.empty()) dst_.assign(nf.back().offset + static_cast<std::size_t>(nf.back().def.width) - dst_base, ' ');
  auto place = [&](Step& s) {
    if (s.source >= 0) s.src_off = of[static_cast<std::size_t>(s.source)].offset - src_base;
    if (s.val_source >= 0) {
      const auto& f = of[static_cast<std::size_t>(s.val_source)];
      s.src_off = f.offset - src_base;
      s.source_width = f.def.width;
      s.target_width = nf[static_cast<std::size_t>(s.target)].def.width;
      s.target_decimals = nf[static_cast<std::size_t>(s.target)].def.decimals;
    }
    s.dst_off = nf[static_cast<std::size_t>(s.target)].offset - dst_base;
  };
  // What a blank stored number or date becomes through the value path: read as zero or the
  // empty date, assigned with the field's decimals.
  auto learn_blank = [](Step& s) {
    if (!s.fast || s.blank_known) return;
    std::string out(static_cast<std::size_t>(s.target_width), ' ');
    if (s.target_type == 'N') {
      if (!platform::dbf::write_number(platform::Decimal(), s.target_decimals, std::span<char>(out.data(), out.size()))) return;
    } else if (s.target_type == 'D') {
      platform::dbf::write_date(platform::Date{}, std::span<char>(out.data(), out.size()));
    } else {
      return;
    }
    s.blank_result = std::move(out);
    s.blank_known = true;
  };
  int unit = 0;
  for (Step& s : steps_) {
    place(s);
    if (s.kind == Kind::Copy) {
      s.unit = unit++;
      learn_blank(s);
    }
    if (s.kind == Kind::Expression) s.unit = unit++;
    for (Step& m : s.members) {
      place(m);
      m.unit = unit++;
      learn_blank(m);
    }
  }
}

bool FillPlan::copy_bytes(const Step& s, const char* src, char* dst) const {
  if (!s.fast) return false;
  std::string_view raw(src + s.src_off, static_cast<std::size_t>(s.source_width));
  char* out = dst + s.dst_off;
  std::size_t w = static_cast<std::size_t>(s.target_width);
  switch (s.source_type) {
    case 'C':
      if (raw.size() > w && !all_blank(raw.substr(w))) return false;
      std::memcpy(out, raw.data(), std::min(w, raw.size()));
      return true;
    case 'N':
      if (platform::dbf::copy_number(raw, s.source_decimals, s.target_decimals, std::span<char>(out, w))) return true;
      break;
    case 'D':
      if (platform::dbf::plain_date(raw)) {
        std::memcpy(out, raw.data(), 8);
        return true;
      }
      break;
    default: return false;
  }
  if (s.blank_known && all_blank(raw)) {
    std::memcpy(out, s.blank_result.data(), w);
    return true;
  }
  return false;
}

class FillPlan::Worker final : public platform::dbf::RecordStep::Local {
 public:
  explicit Worker(const FillPlan& plan)
      : old_view_(plan.old_path_, plan.old_layout_, plan.old_count_records_, 0),
        new_view_(plan.new_path_, plan.new_layout_, 0, 0),
        scope_({{kNewArea, "ATUAL", &new_view_}, {kOldArea, "VELHO", &old_view_}}, kOldArea),
        old_base_(plan.old_layout_.empty() ? 1 : plan.old_layout_.front().offset),
        new_base_(plan.new_layout_.empty() ? 1 : plan.new_layout_.front().offset) {
    for (const Step& s : plan.steps_) compiled_.push_back(s.apart ? platform::expr::compile(s.text) : platform::expr::Compiled());
  }

  void point(const char* old_fields, bool old_deleted, char* new_fields, std::int64_t recno) {
    char* old_record = const_cast<char*>(old_fields) - old_base_;  // read only: the view is not writable
    old_view_.point(old_record, recno, old_view_.reccount(), old_deleted, false);
    new_view_.point(new_fields - new_base_, recno, recno, false, true);
    old_view_.clear_odd();
    new_view_.clear_odd();
    platform::expr::ctx::select_area(kOldArea);
  }

  // Evaluates step k and stores its value; false when the table must do it.
  bool fill(std::size_t k, int target) {
    platform::expr::ctx::select_area(kOldArea);
    const platform::Value* v = platform::expr::try_eval(compiled_[k]);
    if (!v || old_view_.odd() || new_view_.odd()) return false;
    try {
      new_view_.put(target, *v);
    } catch (...) {
      return false;
    }
    return !new_view_.odd();
  }

 private:
  platform::dbf::RecordView old_view_, new_view_;
  platform::expr::ctx::RecordsScope scope_;
  std::size_t old_base_, new_base_;
  std::vector<platform::expr::Compiled> compiled_;
};

std::unique_ptr<platform::dbf::RecordStep::Local> FillPlan::local() const {
  if (!any_apart_) return nullptr;
  return std::make_unique<Worker>(*this);
}

FillPlan::~FillPlan() = default;
FillPlan::FillPlan() = default;
FillPlan::FillPlan(FillPlan&&) noexcept = default;
FillPlan& FillPlan::operator=(FillPlan&&) noexcept = default;

void FillPlan::make(const char* src, bool old_deleted, char* dst, std::vector<int>& slow, Local* local,
                    std::int64_t recno) const {
  slow.clear();
  if (by_name_) {
    slow.push_back(0);  // copied by names through the engine
    return;
  }
  Worker* worker = any_apart_ ? static_cast<Worker*>(local) : nullptr;
  if (worker) worker->point(src, old_deleted, dst, recno);
  // Once something is left to the value path, a later fill that reads the new record is too.
  bool gave_up = false;
  auto leave = [&](int unit) {
    slow.push_back(unit);
    gave_up = true;
  };
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    const Step& s = steps_[k];
    switch (s.kind) {
      case Kind::Copy:
        if (!copy_bytes(s, src, dst)) leave(s.unit);
        break;
      case Kind::Run: {
        const Step& last = s.members.back();
        std::memcpy(dst + s.dst_off, src + s.src_off, last.src_off + static_cast<std::size_t>(last.source_width) - s.src_off);
        for (const Step& m : s.members) {
          if (m.source_type == 'C') continue;
          std::string_view raw(src + m.src_off, static_cast<std::size_t>(m.source_width));
          if (m.source_type == 'N' ? platform::dbf::canonical_number(raw, m.source_decimals) : platform::dbf::plain_date(raw))
            continue;
          if (!copy_bytes(m, src, dst)) leave(m.unit);
        }
        break;
      }
      case Kind::Expression:
        if (s.val_source < 0) {
          if (!worker || !s.apart || (gave_up && !s.old_only) || !worker->fill(k, s.target)) leave(s.unit);
          break;
        }
        // VAL of an old text field, stored as assigning the value would store it; a number
        // too wide for the field is left to the table, which counts it, and so is a text VAL
        // does not read whole, which the table's thread counts in record order.
        {
          std::string_view text(src + s.src_off, static_cast<std::size_t>(s.source_width));
          if (platform::number_text::val_reading(text) != platform::number_text::ValReading::Whole ||
              !platform::dbf::write_number(platform::number_text::parse_val(text).value, s.target_decimals,
                                           std::span<char>(dst + s.dst_off, static_cast<std::size_t>(s.target_width))))
            leave(s.unit);
        }
        break;
    }
  }
}

void FillPlan::complete(Table& old_table, Table& new_table, const char* dst, const std::vector<int>& slow) {
  if (by_name_) return by_name_->copy(old_table, new_table);
  if (steps_.empty()) return;
  std::memcpy(dst_.data(), dst, dst_.size());
  std::size_t next = 0;
  auto is_slow = [&](int unit) {
    if (next < slow.size() && slow[next] == unit) {
      ++next;
      return true;
    }
    return false;
  };
  for (Step& s : steps_) {
    switch (s.kind) {
      case Kind::Copy:
        if (is_slow(s.unit)) slow_copy(s, old_table, new_table);
        break;
      case Kind::Run:
        for (Step& m : s.members)
          if (is_slow(m.unit)) slow_copy(m, old_table, new_table);
        break;
      case Kind::Expression:
        if (!is_slow(s.unit)) break;  // made on a worker, or VAL made from the bytes
        // The fields before this one as made by now; later ones blank.
        if (s.target > 0 && s.val_source < 0) new_table.put_raw_span(0, s.target, std::string_view(dst_.data(), s.dst_off));
        assign(s, old_table, new_table);
        pull(s.target, s.dst_off, new_table);
        break;
    }
  }
  commit(new_table);
}

void FillPlan::join_runs() {
  auto joinable = [](const Step& s) {
    return s.kind == Kind::Copy && s.fast && s.source_width == s.target_width && s.source_decimals == s.target_decimals &&
           (s.source_type == 'C' || s.source_type == 'N' || s.source_type == 'D');
  };
  std::vector<Step> out;
  for (std::size_t i = 0; i < steps_.size();) {
    std::size_t j = i + 1;
    if (joinable(steps_[i])) {
      while (j < steps_.size() && joinable(steps_[j]) && steps_[j].source == steps_[j - 1].source + 1 &&
             steps_[j].target == steps_[j - 1].target + 1)
        ++j;
    }
    if (j - i < 2) {
      out.push_back(std::move(steps_[i]));
      i = j;
      continue;
    }
    Step run;
    run.kind = Kind::Run;
    run.source = steps_[i].source;
    run.target = steps_[i].target;
    run.count = static_cast<int>(j - i);
    for (std::size_t k = i; k < j; ++k) run.members.push_back(std::move(steps_[k]));
    out.push_back(std::move(run));
    i = j;
  }
  steps_ = std::move(out);
}

}  // namespace driver
