#include "driver/rebuild.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "driver/run_report.h"
#include "driver/safe_files.h"
#include "platform/dbf/record_pipeline.h"
#include "platform/errors/errors.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/runtime/table_services.h"

namespace driver {

namespace fs = std::filesystem;
using platform::dbf::Table;

namespace {

constexpr int kNewArea = 1;
constexpr int kOldArea = 2;

void close_rebuild_areas() {
  auto& areas = platform::rt().areas;
  areas.close(kNewArea);
  areas.close(kOldArea);
  areas.select(kNewArea);
}

// While a rebuild runs: on any way out before the swap the two tables are let go, unwritten,
// before the table's swap removes the staging file, so the old table is all that remains.
class AreasGuard {
 public:
  AreasGuard() = default;
  ~AreasGuard() {
    if (!armed_) return;
    auto& areas = platform::rt().areas;
    areas.drop(kNewArea);
    areas.drop(kOldArea);
    areas.select(kNewArea);
  }
  AreasGuard(const AreasGuard&) = delete;
  AreasGuard& operator=(const AreasGuard&) = delete;
  void release() { armed_ = false; }

 private:
  bool armed_ = true;
};

// The empty new table at `at`, readable and writable by the owner only until it takes the
// old table's access.
void create_new_table(const RebuildRequest& r, const fs::path& at) {
  PrivateCreation private_mode;
  const std::string name = platform::from_native(at);
  if (r.builder.empty()) return platform::DBCREATE(name, r.layout);
  platform::rt().vars.set(platform::setting::DBF, platform::Value(name));
  platform::rt().routines.call(r.builder);
}

RebuildOutcome failed(std::string reason) {
  RebuildOutcome o;
  o.reason = std::move(reason);
  return o;
}

std::vector<LossLine> collect_losses(const Table& old_table, const Table& new_table, const FillPlan& plan) {
  std::vector<LossLine> lines;
  const auto& nl = new_table.losses();
  const auto& defaulted = plan.defaulted();
  const auto& texts = plan.text_reads();
  for (std::size_t i = 0; i < new_table.fields().size(); ++i) {
    platform::dbf::FieldLoss l = i < nl.size() ? nl[i] : platform::dbf::FieldLoss{};
    std::int64_t d = i < defaulted.size() ? defaulted[i] : 0;
    TextReads x = i < texts.size() ? texts[i] : TextReads{};
    if (l.cut || l.overflow || l.unreadable || d || x.any()) lines.push_back({new_table.fields()[i].def.name, l, d, x});
  }
  const auto& ol = old_table.losses();
  for (std::size_t i = 0; i < ol.size() && i < old_table.fields().size(); ++i) {
    if (!ol[i].unreadable) continue;
    platform::dbf::FieldLoss l;
    l.unreadable = ol[i].unreadable;
    lines.push_back({old_table.fields()[i].def.name, l, 0, {}});
  }
  return lines;
}

// Every core but the storing one makes records ahead, up to twelve: edited fills keep that many
// busy before the one writer becomes the limit, and each worker holds only a few chunks.
int prefill_workers() {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 2u, 13u) - 1);
}

// Every old record, deleted ones included, in stored order, through the table engine's record
// pipeline with the plan as its step: what the step leaves, the plan completes here, and the
// progress row counts the records as they are stored.
std::int64_t copy_records(Table& old_table, Table& new_table, FillPlan& plan, const RebuildRequest& r, std::int64_t& prefilled,
                          std::int64_t& deleted, platform::dbf::OldRecordsSeen old_records) {
  if (r.progress) r.progress->start(old_table.reccount());
  platform::dbf::PipelineSettings settings;
  settings.workers = r.prefill_workers < 0 ? prefill_workers() : r.prefill_workers;
  settings.parallel_min_records = r.parallel_min_records;
  platform::dbf::RecordPipeline pipeline(old_table, new_table, plan, settings, std::move(old_records));
  for (;;) {
    platform::dbf::Pulled p = pipeline.next();
    if (r.progress && p.stored > 0) r.progress->advance(p.stored);
    if (p.kind == platform::dbf::Pulled::Kind::Done) break;
    if (p.kind != platform::dbf::Pulled::Kind::Record) continue;
    if (plan.has_expressions()) platform::rt().areas.select(kOldArea);
    plan.complete(old_table, new_table, *p.made, *p.rest);
  }
  prefilled = pipeline.counts().made_ahead;
  deleted = pipeline.counts().deleted;
  if (r.progress) r.progress->finish();
  return pipeline.counts().records;
}

// The record pass both the rebuild and the dry pass run: the plan laid over the two tables,
// every record filled, the last one stored, and what the new table could not hold counted.
void pass_records(Table& old_table, Table& new_table, const RebuildRequest& r, RebuildOutcome& out,
                  platform::dbf::OldRecordsSeen old_records = nullptr) {
  FillPlan plan = r.by_name ? FillPlan::by_name(old_table, new_table)
                            : FillPlan::from_slots(old_table, new_table, r.fills, r.fast);
  {
    FillPlan::ErrorAnswers answers(plan);
    out.records = copy_records(old_table, new_table, plan, r, out.prefilled, out.deleted, std::move(old_records));
  }
  new_table.flush();
  out.losses = collect_losses(old_table, new_table, plan);
}

}  // namespace

RebuildOutcome dry_rebuild(const RebuildRequest& r, std::unique_ptr<Table> old_table, std::unique_ptr<Table> new_table) {
  auto& areas = platform::rt().areas;
  struct Areas {
    ~Areas() {
      auto& a = platform::rt().areas;
      a.drop(kNewArea);
      a.drop(kOldArea);
      a.select(kNewArea);
    }
  } leave;
  Table* old_view = old_table.get();
  Table* new_view = new_table.get();
  areas.select(kNewArea);
  areas.attach(std::move(new_table), "ATUAL");
  areas.select(kOldArea);
  areas.attach(std::move(old_table), "VELHO");
  RebuildOutcome out;
  try {
    pass_records(*old_view, *new_view, r, out);
  } catch (const platform::RuntimeFault& f) {
    return failed(f.error.message());
  }
  out.done = true;
  return out;
}

RebuildOutcome rebuild_table(const RebuildRequest& r) {
  fs::path series = r.backup;  // TABLE.bak, whichever name of the series was asked for
  if (!series.empty()) series.replace_extension(".bak");
  TableSwap swap({r.table, r.old_copy, series, r.backup_chosen ? r.backup : fs::path()});
  if (FileStep s = swap.stage(); !s) return failed(s.reason);

  RebuildOutcome out;
  // Both outlive the tables, which tell them what they write and read until they are let go.
  std::shared_ptr<platform::AppendDigest> new_digest;
  std::shared_ptr<platform::BackgroundDigest> old_digest;
  AreasGuard guard;
  try {
    create_new_table(r, swap.staging());
    if (FileStep s = swap.take_access(); !s) return failed(s.reason);

    auto& areas = platform::rt().areas;
    areas.select(kNewArea);
    areas.attach(platform::dbf::open_table(swap.staging(), platform::dbf::OpenMode::ReadWrite), "ATUAL");
    areas.select(kOldArea);
    areas.attach(platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly), "VELHO");
    Table& new_table = *areas.table(kNewArea);
    Table& old_table = *areas.table(kOldArea);
    new_table.set_language_id(old_table.language_id());
    // The undo's record takes the digests of the two tables: of the new one as it is written,
    // with the header it will have; of the old one, which becomes the backup by a second name,
    // from its records as the pass reads them. Each is opened here, always at this point of the
    // file operations.
    new_digest = std::make_shared<platform::AppendDigest>(swap.staging());
    new_table.follow_writes(*new_digest, old_table.reccount());
    if (!series.empty()) old_digest = std::make_shared<platform::BackgroundDigest>(r.table);

    pass_records(old_table, new_table, r, out, old_digest ? platform::dbf::hand_to_digest(old_table, *old_digest) : nullptr);
    // What follows the last record is left to the digest.
    if (old_digest) old_digest->read_rest();
    new_table.sync();
    if (new_table.reccount() != out.records)
      return failed("O arquivo novo ficou com " + std::to_string(new_table.reccount()) + " de " + std::to_string(out.records) +
                    " registros");
    new_table.close();
    close_rebuild_areas();
  } catch (const platform::RuntimeFault& f) {
    return failed(step_reason(f.error));
  }
  guard.release();
  if (FileStep s = swap.flush_new_table(); !s) return failed(s.reason);
  if (FileStep s = swap.prepare_backup(); !s) return failed(s.reason);
  // Until the swap the table's name holds the old table.
  FileStep swapped = swap.swap();
  if (!swap.swapped()) return failed(swapped.reason);
  out.done = true;
  if (!swapped) out.reason = swapped.reason;
  // The old records are under the backup's staging name already; the next run gives it the
  // backup's name if this cannot. Each rename flushed the directory: nothing is left to flush.
  FileStep named = swap.finish_backup();
  out.backup = swap.backup_taken();
  if (!named && out.reason.empty()) out.reason = named.reason;
  out.new_digest = std::move(new_digest);
  out.old_digest = std::move(old_digest);
  return out;
}

std::vector<Fill> fills_of_texts(const std::vector<std::string>& texts) {
  std::vector<Fill> fills;
  fills.reserve(texts.size());
  for (const std::string& text : texts) fills.push_back(Fill{text, {}});
  return fills;
}

FieldLossReport loss_report(const LossLine& l) {
  FieldLossReport r;
  r.field = l.field;
  r.cut = l.loss.cut;
  r.overflow = l.loss.overflow;
  r.unreadable = l.loss.unreadable;
  r.defaulted = l.defaulted;
  r.partial_texts = l.texts.partial;
  r.blank_texts = l.texts.blank;
  r.partial_records = l.texts.partial_records;
  r.blank_records = l.texts.blank_records;
  return r;
}

std::vector<std::string> describe_losses(const std::vector<LossLine>& losses) {
  std::vector<std::string> lines;
  for (const LossLine& l : losses) lines.push_back(loss_text(loss_report(l)));
  return lines;
}

}  // namespace driver
