// The record pipeline of a table rebuilt into a new layout: one ordered reader of the old
// table's stored records in chunks, a step that makes each new record from the old one's bytes
// (on other threads, any number at once), and one ordered writer that appends the new records:
// with workers, whole stretches of a chunk go to the new table to be written behind, on the
// engine's own thread, while the table's thread goes on. The caller pulls it: each pull stores
// what the step finished up to the next record it could not, and hands that record over for the
// value path: the old table showing it from the same chunk when completing it may read it (it
// is never read twice), the new table showing the record as made, for the caller to complete
// through the engine before the next pull.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/files/holds.h"

namespace platform::dbf {

// Old record bytes to new record bytes. Both are whole records, from the deletion mark on; the
// new one is blank on entry, its mark already carried over from the old one.
class RecordStep {
 public:
  // What one thread keeps for the records it makes (its own views of the records, say); made
  // on that thread, used there only.
  struct Local {
    virtual ~Local() = default;
  };
  virtual ~RecordStep() = default;
  // nullptr when the step keeps nothing per thread, or cannot run there: what it would do
  // there is then left to the value path.
  virtual std::unique_ptr<Local> local() const { return nullptr; }
  // Makes the new record's fields and lists, in `rest`, what is left to the value path;
  // an empty list: the record is complete. Reads the step only: any number of threads at once.
  // `local` is nullptr on the table's own thread.
  virtual void make(const char* old_record, bool old_deleted, char* new_record, std::vector<int>& rest, Local* local,
                    std::int64_t recno) const = 0;
  // Whether completing what make() left in `rest` may read the old record through the old
  // table: only then does the old table show that record for the value path.
  virtual bool reads_old(const std::vector<int>& rest) const {
    (void)rest;
    return true;
  }
  // Asked on the table's thread before it stores records another thread made, and again after
  // each record it completed among them: whether what those threads made still holds now.
  // False: the records not stored yet are made again on the table's thread.
  virtual bool made_ahead_holds() const { return true; }
};

// A new record as the step made it, while the value path completes it through the new table:
// in the record's own bytes, which the new table shows as its current record (`in_place`),
// or in a blank record the new table appended.
class MadeRecord {
 public:
  MadeRecord(char* record, const Table& new_table, bool in_place = false)
      : record_(record), fields_(new_table.fields()), in_place_(in_place) {}
  // Before `field` is computed: the new table's current record shows the field blank and, when
  // `shown` (the value may read the new record), the fields before it as made and those after
  // it blank.
  void begin_field(Table& new_table, int field, bool shown);
  // After: the field as the new table's current record now holds it is the made one's (and
  // the fields after it are as made again).
  void end_field(const Table& new_table, int field);
  // Stores every field as made into the new table's current record.
  void store(Table& new_table) const;

 private:
  std::string_view fields(int count) const;
  std::span<char> span(int first, int end) const;  // fields first .. end - 1

  char* record_;
  const std::vector<FieldLayout>& fields_;
  bool in_place_;
  std::string after_;  // in place: the made fields after the one computed, while it is
};

// Told each chunk of the old table's stored records once it is read, on the table's thread, in
// stored order from the first record to the last, each record once: `records` are
// record_length() bytes each from the deletion mark on, and stay as they are while `hold` is
// held. The hold may be let go on any thread, and must be soon: the chunk's memory waits for it.
using OldRecordsSeen = std::function<void(std::int64_t first, std::string_view records, platform::Hold hold)>;

struct PipelineSettings {
  int workers = 0;                            // threads that make records ahead; 0: none
  std::int64_t parallel_min_records = 20000;  // fewer records: none either
};

struct PipelineCounts {
  std::int64_t records = 0;
  std::int64_t deleted = 0;     // records that carry the deletion mark
  std::int64_t made_ahead = 0;  // records made on other threads
};

// What one pull of the pipeline gives.
struct Pulled {
  enum class Kind {
    Stored,  // a stretch of records went to the new table: at least once for each chunk
    Record,  // a record for the value path
    Done,    // every record of the old table is in the new one
  } kind = Kind::Done;
  // Records stored since the previous pull: those before the record handed over, for one.
  std::int64_t stored = 0;
  // Kind::Record: the old table shows the record (where the step's reads_old says completing it
  // may read it); the new table's current record is the made
  // one (or a blank one appended after those before it); `made` is what the step made of it,
  // `rest` what it left. Both valid until the next pull.
  MadeRecord* made = nullptr;
  const std::vector<int>* rest = nullptr;
};

// Every record of old_table, deleted ones included, in stored order, into new_table (empty
// on entry), as the caller pulls them. A failure of the tables raises from next() as the
// engine does. Left before Done (an exception in the caller's completion, say), it stores
// nothing more: the record handed over last ends being made and the threads are stopped.
class RecordPipeline {
 public:
  RecordPipeline(Table& old_table, Table& new_table, const RecordStep& step, const PipelineSettings& settings,
                 OldRecordsSeen old_records = {});
  ~RecordPipeline();
  RecordPipeline(const RecordPipeline&) = delete;
  RecordPipeline& operator=(const RecordPipeline&) = delete;

  Pulled next();
  const PipelineCounts& counts() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

// The old records as the pipeline reads them, handed to `digest`, taken of the old table's file:
// it hashes them where they lie and reads itself only what lies around them (the header, what
// follows the last record). None where the table does not read that file as it was when the
// digest opened it: the digest then reads the file whole.
OldRecordsSeen hand_to_digest(const Table& old_table, BackgroundDigest& digest);

}  // namespace platform::dbf
