// How each field of a rebuilt table is filled from the old record, compiled once per table
// and applied per record. A slot whose bound expression is nothing but an old field (bare or
// as VELHO->name) becomes a field copy; VAL of an old text field into a number field is read
// as such; any other text becomes a compiled expression whose value is assigned to the field.
// The table engine's record recipe places the bytes of copies and VAL reads when the stored
// values allow it, and otherwise they are read and assigned exactly as the expression would
// be: both paths give the same bytes, and every value the new field cannot hold goes through
// the assignment, which counts it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/record_pipeline.h"
#include "platform/dbf/record_recipe.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/expr/expr.h"
#include "platform/runtime/table_services.h"
#include "platform/values/value.h"

namespace driver {

// Texts a fill read as numbers (VAL of an old text field) that VAL did not read whole: those
// with more than a number in them ("12/2019" gives 12, "ABC" 0) and the blank ones (0), with
// the first records of each.
struct TextReads {
  static constexpr std::size_t kRecordsKept = 3;
  std::int64_t partial = 0, blank = 0;
  std::vector<std::int64_t> partial_records, blank_records;  // the first kRecordsKept
  bool any() const { return partial || blank; }
};

// A fill of one target field: its text as the operator wrote it and its compiled form, compiled
// once (by the type check, or when the plan is made) and then evaluated by every thread that
// makes records. Empty text: the field is left blank.
struct Fill {
  std::string text;
  platform::expr::Compiled compiled;
};
// Each slot's text compiled once, against the work areas as they are now.
std::vector<Fill> compile_fills(const std::vector<std::string>& slots);


// The fill plan is the step of the table engine's record pipeline: make() fills a new record
// from the old record's bytes as far as it can (on any thread), and complete() finishes what
// it left through the engine, on the table's thread, giving exactly what evaluating every fill
// through the engine gives.
class FillPlan final : public platform::dbf::RecordStep {
 public:
  FillPlan();
  ~FillPlan() override;
  FillPlan(FillPlan&&) noexcept;
  FillPlan& operator=(FillPlan&&) noexcept;

  // One fill per target field, in layout order; an empty one leaves the field blank. A fill is
  // used as compiled when the tables now bind it alike (the same fields of the same types
  // under its names), else compiled anew against them: never evaluated on a stale binding.
  // `fast` false sends field copies through the value path too (the tests compare both).
  static FillPlan from_slots(const platform::dbf::Table& old_table, const platform::dbf::Table& new_table,
                             const std::vector<Fill>& fills, bool fast = true);
  // Each target field from the old field of the same name, as adding the records of one
  // table to another does (platform::CopyByName).
  static FillPlan by_name(const platform::dbf::Table& old_table, const platform::dbf::Table& new_table);

  bool has_expressions() const { return has_expressions_; }

  // make(): from the old record's field bytes alone, every field copy whose value is plainly
  // written, and VAL of an old text field; lists (by unit) what needs the value path. Given
  // the Local of a worker thread it evaluates the fills that can run apart from the work
  // areas too, in layout order over the old record and the new one as far as made, also when
  // another fill of the plan must stay on the table's thread (that one is listed). A fill that
  // fails, reads an odd stored value or gives a value the field would not hold exactly is
  // listed; after anything listed, so is every later fill that reads the new record.
  // With no Local (the table's thread) every fill expression is listed.
  std::unique_ptr<Local> local() const override;
  void make(const char* old_record, bool old_deleted, char* new_record, std::vector<int>& rest, Local* local,
            std::int64_t recno) const override;
  // Whether a listed copy, VAL or count of a text read, or a fill that may read the old
  // record's values (its fields, its record functions, anything through a macro or a block)
  // is among those listed: a fill such as TYPE("DEVEDOR") reads none.
  bool reads_old(const std::vector<int>& rest) const override;
  // A fill that reads no record (TYPE("DEVEDOR"), say: pure functions of constants and of what
  // names mean) is evaluated here, on the table's thread, and the workers place the bytes it
  // gave; they hold while what names mean stands. Asked on the table's thread: false once a
  // change made one of them give other bytes (the records made ahead with them must then be
  // made again here).
  bool made_ahead_holds() const override;
  // complete(): the record in the table (the old one current, the new one a blank appended)
  // from what make() made, the listed copies and expressions made through the engine, in
  // layout order, so that an expression reading an earlier field of the new record sees it
  // filled and a later one blank.
  void complete(platform::dbf::Table& old_table, platform::dbf::Table& new_table, platform::dbf::MadeRecord& made,
                const std::vector<int>& rest);

  // Evaluation errors of a fill that took the default, by target field: once the operator
  // answers Default to a fill's error, that fill's later errors in the same rebuild take it
  // too, without asking again.
  const std::vector<std::int64_t>& defaulted() const { return defaulted_; }

  // While it lives, the runtime's errors are answered by the plan first: one met while a fill
  // is evaluated by complete() follows that fill's Default rule above; any other (a failing
  // write, a read of the old table) goes to the handler set before, as it is. Held around a
  // whole record pass, so that the handler is not set again for every fill of every record;
  // without one, complete() sets it around each fill's evaluation.
  class ErrorAnswers {
   public:
    explicit ErrorAnswers(FillPlan& plan);
    ~ErrorAnswers();
    ErrorAnswers(const ErrorAnswers&) = delete;
    ErrorAnswers& operator=(const ErrorAnswers&) = delete;

   private:
    platform::ErrorChoice answer(const platform::RuntimeError& e);
    FillPlan& plan_;
    platform::ErrorHandler outer_;
    ErrorAnswers* saved_;
  };
  // By target field: the texts its fill read as a number that were not wholly one. Counted on
  // the table's thread, record by record, whichever thread made the value: make() leaves
  // such a record to complete().
  const std::vector<TextReads>& text_reads() const { return text_reads_; }

 private:
  enum class Kind { Copy, Expression };
  struct Step {
    Kind kind = Kind::Copy;
    int target = 0;
    int source = -1;
    platform::expr::Compiled expression;  // evaluated here and, when apart, by every worker
    bool apart = false;                   // may be evaluated on another thread
    bool old_only = false;                // reads the old record alone (and pure functions)
    bool reads_new = true;                // may read the new record (the value path shows it)
    bool reads_old = true;                // may read the old record (the value path shows it)
    int val_source = -1;                  // VAL(old text field): read and stored directly
    int text_source = -1;                 // the old text field the fill reads as a number, on every path
    bool held = false;                    // reads no record: the workers place `held_bytes`
    std::string held_bytes;               // the field's bytes as the fill gives them under `held_stamp_`
    std::size_t held_offset = 0;          // where they go in the new record
  };
  class Worker;
  void lay_out(const platform::dbf::Table& old_table, const platform::dbf::Table& new_table, bool fast);
  void assign(const Step& s, const platform::dbf::Table& old_table, platform::dbf::Table& new_table);
  void count_text_read(const Step& s, const platform::dbf::Table& old_table);
  bool held_bytes_now(const Step& s, std::string& bytes) const;
  void hold_record_free_fills();
  void complete_field(const Step& s, platform::dbf::Table& old_table, platform::dbf::Table& new_table,
                      platform::dbf::MadeRecord& made);

  std::vector<Step> steps_;
  std::vector<int> step_of_;  // by target field: its step, or -1
  platform::dbf::RecordRecipe recipe_;
  std::shared_ptr<const platform::CopyByName> by_name_;
  bool any_apart_ = false;                // an expression the workers may evaluate, or bytes they place
  std::vector<int> held_;                 // the held steps, in field order
  mutable std::uint64_t held_stamp_ = 0;  // what names meant when every held step's bytes were last found right
  bool has_expressions_ = false;
  ErrorAnswers* answers_ = nullptr;      // the one answering now
  int evaluating_ = -1;                  // the target field whose fill is being evaluated
  std::vector<char> default_all_;        // by target field: Default answered once
  std::vector<std::int64_t> defaulted_;  // by target field: errors that took the default
  std::vector<TextReads> text_reads_;    // by target field
};

}  // namespace driver
