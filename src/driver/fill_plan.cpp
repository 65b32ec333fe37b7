#include "driver/fill_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/dbf/record_view.h"
#include "platform/dbf/work_areas.h"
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


// The old field a compiled slot is when it is nothing but that field, or -1.
int old_field(const platform::expr::FieldUse& use, const Table& old_table) { return use.table == &old_table ? use.field : -1; }

}  // namespace


std::vector<Fill> compile_fills(const std::vector<std::string>& slots) {
  std::vector<Fill> fills;
  fills.reserve(slots.size());
  for (const std::string& text : slots) {
    Fill f{text, {}};
    if (!trim(text).empty()) f.compiled = platform::expr::compile(trim(text));
    fills.push_back(std::move(f));
  }
  return fills;
}

FillPlan FillPlan::from_slots(const Table& old_table, const Table& new_table, const std::vector<Fill>& fills, bool fast) {
  FillPlan plan;
  int count = static_cast<int>(new_table.fields().size());
  for (int t = 0; t < count && t < static_cast<int>(fills.size()); ++t) {
    const Fill& fill = fills[static_cast<std::size_t>(t)];
    std::string_view text = trim(fill.text);
    if (text.empty()) continue;
    // What the slot is comes from its bound tree, as the tables bind it now (the old one
    // current).
    platform::expr::Compiled bound = fill.compiled.text().empty() ? platform::expr::compile(text)
                                                                  : platform::expr::rebind(fill.compiled);
    int source = old_field(platform::expr::plain_field(bound), old_table);
    if (source >= 0) {
      Step s;
      s.target = t;
      s.source = source;
      plan.steps_.push_back(std::move(s));
      continue;
    }
    Step s;
    s.kind = Kind::Expression;
    s.target = t;
    s.expression = bound;
    // VAL of an old text field into a number field: what it reads is counted, and it is read
    // and stored without the engine, giving what evaluating and assigning the value gives.
    if (new_table.fields()[static_cast<std::size_t>(t)].def.type == 'N') {
      s.text_source = old_field(platform::expr::val_of_field(bound), old_table);
      if (fast) s.val_source = s.text_source;
    }
    if (s.val_source < 0) {
      plan.has_expressions_ = true;
      // Whether it can run on other threads is read from the bound tree: fields of the two
      // tables and the library's pure functions only.
      s.apart = fast && platform::expr::runs_apart(bound, {kNewArea, kOldArea});
      s.old_only = s.apart && platform::expr::runs_apart(bound, {kOldArea});
      s.reads_new = platform::expr::may_read(bound, kNewArea);
      s.held = fast && !s.apart && platform::expr::same_for_every_record(bound);
    }
    s.reads_old = s.text_source >= 0 || s.val_source >= 0 || platform::expr::may_read(bound, kOldArea);
    plan.steps_.push_back(std::move(s));
  }
  // The workers evaluate those that can run apart; make() leaves to the value path the ones
  // that read the new record after something was left there.
  for (const Step& s : plan.steps_) plan.any_apart_ = plan.any_apart_ || s.apart;
  plan.lay_out(old_table, new_table, fast);
  plan.hold_record_free_fills();
  return plan;
}

FillPlan FillPlan::by_name(const Table& old_table, const Table& new_table) {
  FillPlan plan;
  plan.by_name_ = std::make_shared<const platform::CopyByName>(old_table, new_table);
  plan.lay_out(old_table, new_table, false);
  return plan;
}

FillPlan::ErrorAnswers::ErrorAnswers(FillPlan& plan)
    : plan_(plan), outer_(std::move(platform::rt().error_handler)), saved_(plan.answers_) {
  plan_.answers_ = this;
  platform::rt().error_handler = [this](const platform::RuntimeError& e) { return answer(e); };
}

FillPlan::ErrorAnswers::~ErrorAnswers() {
  platform::rt().error_handler = std::move(outer_);
  plan_.answers_ = saved_;
}

// While a fill is evaluated, the errors it meets are answered here first: after a Default to
// this fill, its later errors take the default without a box; every error that took the
// default is counted. Other answers (Retry, Quit), errors without a default and every error
// met outside a fill's evaluation go to the handler as they are.
platform::ErrorChoice FillPlan::ErrorAnswers::answer(const platform::RuntimeError& e) {
  using platform::ErrorChoice;
  int fill = plan_.evaluating_;
  if (fill < 0) return outer_ ? outer_(e) : ErrorChoice::Quit;
  auto t = static_cast<std::size_t>(fill);
  if (e.can_default && plan_.default_all_[t]) {
    ++plan_.defaulted_[t];
    return ErrorChoice::Default;
  }
  ErrorChoice c = outer_ ? outer_(e) : ErrorChoice::Quit;
  if (c == ErrorChoice::Default && e.can_default) {
    plan_.default_all_[t] = 1;
    ++plan_.defaulted_[t];
  }
  return c;
}

namespace {

// Marks the fill being evaluated for as long as it lives.
struct Evaluating {
  int& at;
  Evaluating(int& evaluating, int fill) : at(evaluating) { at = fill; }
  ~Evaluating() { at = -1; }
  Evaluating(const Evaluating&) = delete;
  Evaluating& operator=(const Evaluating&) = delete;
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
  if (s.text_source >= 0) count_text_read(s, old_table);
  // Outside a record pass that answers for the plan, the errors of this fill are answered so
  // for its evaluation alone.
  std::optional<ErrorAnswers> own;
  if (!answers_) own.emplace(*this);
  Evaluating evaluating(evaluating_, s.target);
  // An evaluation error goes to the standard handler: Retry evaluates again, Default leaves
  // the field blank, Quit ends the program (the rebuild then leaves the old table in place).
  platform::with_retry_or_default(
      [&] {
        if (s.val_source >= 0)
          new_table.put_number(s.target, platform::number_text::parse_val(old_table.raw(s.val_source)).value);
        else new_table.put(s.target, platform::expr::eval_ref(s.expression));
      },
      [] {});
}

// The bytes a fill that reads no record gives now, evaluated as the value path evaluates it
// (the old table's area current); false when it fails or gives a value the field would not
// hold exactly: the value path then evaluates it for every record, and counts what it loses.
bool FillPlan::held_bytes_now(const Step& s, std::string& bytes) const {
  platform::expr::ctx::AreaScope area(kOldArea);
  const platform::Value* v = platform::expr::try_eval(s.expression);
  if (!v) return false;
  platform::dbf::RecordView view = recipe_.new_view();
  std::string record(view.record_length(), ' ');
  view.point(record.data(), 1, 1, false, true);
  try {
    view.put(s.target, *v);
  } catch (...) {
    return false;
  }
  if (view.odd()) return false;
  const platform::dbf::FieldLayout& f = view.fields()[static_cast<std::size_t>(s.target)];
  bytes.assign(record, f.offset, static_cast<std::size_t>(f.def.width));
  return true;
}

void FillPlan::hold_record_free_fills() {
  held_stamp_ = platform::dbf::names_stamp();  // taken before any name is looked at
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    Step& s = steps_[k];
    if (!s.held) continue;
    s.held = held_bytes_now(s, s.held_bytes);
    if (!s.held) continue;
    s.held_offset = recipe_.new_view().fields()[static_cast<std::size_t>(s.target)].offset;
    held_.push_back(static_cast<int>(k));
  }
  any_apart_ = any_apart_ || !held_.empty();
}

bool FillPlan::made_ahead_holds() const {
  if (held_.empty()) return true;
  std::uint64_t stamp = platform::dbf::names_stamp();
  if (stamp == held_stamp_) return true;
  // What names mean changed: the bytes placed still hold if every held fill gives them now.
  std::string bytes;
  for (int k : held_) {
    const Step& s = steps_[static_cast<std::size_t>(k)];
    if (!held_bytes_now(s, bytes) || bytes != s.held_bytes) return false;
  }
  held_stamp_ = stamp;
  return true;
}

// Which field is filled from what goes to the table engine, which places the bytes.
void FillPlan::lay_out(const Table& old_table, const Table& new_table, bool fast) {
  std::size_t count = new_table.fields().size();
  default_all_.assign(count, 0);
  defaulted_.assign(count, 0);
  text_reads_.assign(count, TextReads{});
  step_of_.assign(count, -1);
  std::vector<platform::dbf::FieldFill> fills(count);
  using Fill = platform::dbf::FieldFill::Kind;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    const Step& s = steps_[k];
    auto t = static_cast<std::size_t>(s.target);
    step_of_[t] = static_cast<int>(k);
    if (s.kind == Kind::Copy) fills[t] = {Fill::Copy, s.source};
    else if (s.val_source >= 0) fills[t] = {Fill::Val, s.val_source};
    else fills[t] = {Fill::Other, -1};
  }
  recipe_ = platform::dbf::RecordRecipe(old_table, new_table, fills, fast);
}

class FillPlan::Worker final : public platform::dbf::RecordStep::Local, public platform::dbf::RecordRecipe::Others {
 public:
  explicit Worker(const FillPlan& plan)
      : plan_(plan), old_view_(plan.recipe_.old_view()), new_view_(plan.recipe_.new_view()),
        scope_({{kNewArea, "ATUAL", &new_view_}, {kOldArea, "VELHO", &old_view_}}, kOldArea) {}

  void point(const char* old_record, bool old_deleted, char* new_record, std::int64_t recno) {
    new_record_ = new_record;
    // Read only: the old view is not writable.
    old_view_.point(const_cast<char*>(old_record), recno, old_view_.reccount(), old_deleted, false);
    new_view_.point(new_record, recno, recno, false, true);
    old_view_.clear_odd();
    new_view_.clear_odd();
    platform::expr::ctx::select_area(kOldArea);
  }

  // The fills that can run apart, as the engine reaches them in field order. Once something
  // is left to the value path, a later fill that reads the new record is too.
  bool fill(int field, bool after_rest) override {
    auto k = static_cast<std::size_t>(plan_.step_of_[static_cast<std::size_t>(field)]);
    const Step& s = plan_.steps_[k];
    if (s.held) {
      std::memcpy(new_record_ + s.held_offset, s.held_bytes.data(), s.held_bytes.size());
      return true;
    }
    if (!s.apart || (after_rest && !s.old_only)) return false;
    return evaluate(s.expression, s.target);
  }

 private:
  // Evaluates a fill (the plan's one compiled form, in this thread's own frame) and stores
  // its value; false when the table must do it.
  bool evaluate(const platform::expr::Compiled& expression, int target) {
    platform::expr::ctx::select_area(kOldArea);
    const platform::Value* v = platform::expr::try_eval(expression);
    if (!v || old_view_.odd() || new_view_.odd()) return false;
    try {
      new_view_.put(target, *v);
    } catch (...) {
      return false;
    }
    return !new_view_.odd();
  }

  const FillPlan& plan_;
  char* new_record_ = nullptr;
  platform::dbf::RecordView old_view_, new_view_;
  platform::expr::ctx::RecordsScope scope_;
};

std::unique_ptr<platform::dbf::RecordStep::Local> FillPlan::local() const {
  if (!any_apart_) return nullptr;
  return std::make_unique<Worker>(*this);
}

FillPlan::~FillPlan() = default;
FillPlan::FillPlan() = default;
FillPlan::FillPlan(FillPlan&&) noexcept = default;
FillPlan& FillPlan::operator=(FillPlan&&) noexcept = default;

void FillPlan::make(const char* old_record, bool old_deleted, char* new_record, std::vector<int>& rest, Local* local,
                    std::int64_t recno) const {
  rest.clear();
  if (by_name_) {
    rest.push_back(0);  // copied by names through the engine
    return;
  }
  Worker* worker = any_apart_ ? static_cast<Worker*>(local) : nullptr;
  if (worker) worker->point(old_record, old_deleted, new_record, recno);
  recipe_.make(old_record, new_record, rest, worker);
}

bool FillPlan::reads_old(const std::vector<int>& rest) const {
  if (by_name_) return true;
  for (int field : rest)
    if (steps_[static_cast<std::size_t>(step_of_[static_cast<std::size_t>(field)])].reads_old) return true;
  return false;
}

void FillPlan::complete_field(const Step& s, Table& old_table, Table& new_table, platform::dbf::MadeRecord& made) {
  // An expression that may read the new record sees the fields before this one as made by
  // now, and later ones blank.
  made.begin_field(new_table, s.target, s.kind == Kind::Expression && s.val_source < 0 && s.reads_new);
  if (s.kind == Kind::Copy) new_table.put(s.target, old_table.get(s.source));
  else assign(s, old_table, new_table);
  made.end_field(new_table, s.target);
}

void FillPlan::complete(Table& old_table, Table& new_table, platform::dbf::MadeRecord& made, const std::vector<int>& rest) {
  if (by_name_) return by_name_->copy(old_table, new_table);
  if (steps_.empty()) return;
  auto step = [&](int field) -> const Step& {
    return steps_[static_cast<std::size_t>(step_of_[static_cast<std::size_t>(field)])];
  };
  // A record made on a worker holds the bytes of the held fills (none of them is listed). If a
  // fill completed here changes what they give, those after it are evaluated here as well.
  bool placed = !held_.empty() &&
                !std::binary_search(rest.begin(), rest.end(), steps_[static_cast<std::size_t>(held_[0])].target);
  bool stale = false;
  std::size_t next_held = held_.size();  // once stale: the next held fill to evaluate here
  auto held_before = [&](int field) {
    for (; next_held < held_.size() && steps_[static_cast<std::size_t>(held_[next_held])].target < field; ++next_held)
      complete_field(steps_[static_cast<std::size_t>(held_[next_held])], old_table, new_table, made);
  };
  for (int field : rest) {
    held_before(field);
    complete_field(step(field), old_table, new_table, made);
    if (placed && !stale && !made_ahead_holds()) {
      stale = true;
      next_held = 0;
      while (next_held < held_.size() && steps_[static_cast<std::size_t>(held_[next_held])].target < field) ++next_held;
    }
  }
  held_before(std::numeric_limits<int>::max());
  made.store(new_table);
}

}  // namespace driver
