// An open dBASE III table: header, field descriptors and one record buffer. Records stream
// through the buffer, so memory does not grow with the number of records; writes go through
// a buffer as well. Values are read and stored as dBASE readers expect them, and every value
// that could not be stored or read exactly is counted per field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/files/file_digests.h"
#include "platform/files/holds.h"
#include "platform/values/value.h"

namespace platform::dbf {

// Values that did not survive exactly, per field.
struct FieldLoss {
  std::int64_t cut = 0;         // a text cut to the width
  std::int64_t overflow = 0;    // a number too wide (stored as asterisks), or a date beyond
                                // the years 1 to 9999 (left empty)
  std::int64_t unreadable = 0;  // a stored number or date that is not one
};

struct FieldLayout {
  FieldDef def;
  std::size_t offset = 0;  // from the start of the record (byte 0 is the deletion mark)
};

class Table {
 public:
  virtual ~Table() = default;

  virtual const std::filesystem::path& path() const = 0;
  virtual const std::vector<FieldLayout>& fields() const = 0;
  Structure structure() const;
  // Position of a field by name (case ignored, at most ten characters significant), -1 when
  // none: the one look-up of a field by name, for the engine, the services and expressions.
  int field_index(std::string_view name) const;

  // Record navigation. recno() is 1-based; at the end of the table eof() is true and the
  // record buffer is blank (fields read as their blank values).
  virtual std::int64_t recno() const = 0;
  virtual std::int64_t reccount() const = 0;
  virtual bool eof() const = 0;
  virtual bool bof() const = 0;
  virtual void go_top() = 0;
  virtual void go_to(std::int64_t recno) = 0;
  virtual void skip(std::int64_t n) = 0;

  // The current record.
  virtual bool deleted() const = 0;
  virtual void set_deleted(bool on) = 0;
  virtual Value get(int field) const = 0;
  virtual void put(int field, const Value& v) = 0;
  // The raw bytes of a field in the record buffer (fast paths: plain copies between tables).
  virtual std::string_view raw(int field) const = 0;
  virtual void put_raw(int field, std::string_view bytes) = 0;
  // Fields first .. first + count - 1 side by side, as they lie in the record buffer: one
  // view and one store for a run of fields that a rebuild copies unchanged. The store counts
  // no loss: the bytes must fit the fields exactly.
  virtual std::string_view raw_span(int first, int count) const {
    std::string_view a = raw(first), b = raw(first + count - 1);
    return std::string_view(a.data(), static_cast<std::size_t>(b.data() + b.size() - a.data()));
  }
  virtual void put_raw_span(int first, int count, std::string_view bytes) {
    for (int f = first; f < first + count; ++f) {
      std::size_t w = raw(f).size();
      put_raw(f, bytes.substr(0, w));
      bytes.remove_prefix(std::min(w, bytes.size()));
    }
  }
  // Stored records first .. first + count - 1 (1-based), record_length() bytes each from the
  // deletion mark on, as they lie in the file, for work on other threads: it only reads, never
  // raises and never asks the operator. False when they could not be read (or the table has
  // no file of records); read_stored() then says why.
  virtual bool read_stored_quietly(std::int64_t first, std::int64_t count, char* dst) const {
    (void)first, (void)count, (void)dst;
    return false;
  }
  // The same on the table's thread, through the standard handler: a failure is the runtime
  // error of reading the table, with Retry.
  virtual void read_stored(std::int64_t first, std::int64_t count, char* dst);
  // Where both give records first .. first + count - 1 from: their offset in the table's file
  // when they are read from it byte for byte, none when they are made up (a table with no file
  // of records). And the file they are read from, as it stands now.
  virtual std::optional<std::uint64_t> stored_at(std::int64_t first, std::int64_t count) const {
    (void)first, (void)count;
    return std::nullopt;
  }
  virtual std::optional<FileIdentity> stored_file() const { return std::nullopt; }
  // Makes record `recno` current from its stored bytes as read_stored() gave them, without
  // reading it again: what the engine then reads of it (values, losses counted) is what
  // go_to(recno) would give.
  virtual void show_stored(std::int64_t recno, std::string_view record) {
    (void)record;
    go_to(recno);
  }
  // The same in the caller's record_length() bytes themselves, without a copy, where the table
  // can (one that is read only): they are its current record until it moves, or until
  // end_shown_in_place() makes a copy of them current, after which the caller's bytes may go.
  // False: nothing was shown (show_stored() then does it).
  virtual bool show_stored_in_place(std::int64_t recno, const char* record) {
    (void)recno, (void)record;
    return false;
  }
  virtual void end_shown_in_place() {}
  // Adds a blank record at the end and makes it current.
  virtual void append_blank() = 0;
  // Adds whole records at the end from their stored bytes, deletion marks included (records
  // of this table's layout made elsewhere: a rebuild's field copies), and makes the last one
  // current. The bytes are taken as they are, so no loss is counted.
  virtual void append_records(std::string_view records) = 0;
  // The same, but the table may write them on a thread of its own after it returns: the bytes
  // stay as they are until `hold` is let go, which the table does once they are written (and a
  // digest that follows the writes has taken them). Whatever else the table does with its file
  // waits for those writes first, and a write that failed there is made again then, on the
  // caller's thread, as any failed write is: the operator may retry it.
  virtual void append_records_behind(std::string_view records, platform::Hold hold) {
    append_records(records);
    hold.release();
  }
  // Until the records appended behind are written; those whose write failed are written here.
  virtual void wait_for_writes() {}
  // The same without writing any again, for a caller leaving on a failure: records that could
  // not be written leave the table unsound, and its flush and close fail from then on.
  virtual void let_go_of_writes() noexcept {}
  // A record being made for the table's end in the caller's bytes (record_length() of them,
  // from the deletion mark on): current as record `recno` from begin_made_record() until
  // end_made_record() (or any other move), so that values read and stored go to and from
  // those bytes and what a stored value lost is counted as for a record written. The caller
  // adds the bytes afterwards (append_records). False, with nothing done, where the table
  // cannot; the caller then appends a blank record and fills it.
  virtual bool begin_made_record(std::int64_t recno, char* record) {
    (void)recno, (void)record;
    return false;
  }
  virtual void end_made_record() {}
  // Writes a changed record buffer and the header (record count, date of last update).
  virtual void flush() = 0;
  // Makes everything written so far durable on disk (fsync).
  virtual void sync() = 0;

  // Fast paths without a Value: a number field's value (0 for blanks; garbage counts as
  // unreadable) and storing a number into a number field.
  virtual Decimal get_number(int field) const = 0;
  virtual void put_number(int field, Decimal v) = 0;
  // Stores a text into a character field without building a Value.
  virtual void put_text(int field, std::string_view text) = 0;

  virtual const std::vector<FieldLoss>& losses() const = 0;
  // Header byte 29, the code-page mark.
  virtual unsigned char language_id() const = 0;
  // Writes a new code-page mark into the header at once (a rebuilt table takes the old
  // one's before it holds any record).
  virtual void set_language_id(unsigned char id) { (void)id; }
  // Every write to the table's file from now on is told to `digest`, which starts with the
  // header as the table will write it when it holds `records` records; the digest must stay
  // until the table is closed. Nothing where the table writes no file.
  virtual void follow_writes(AppendDigest& digest, std::int64_t records) { (void)digest, (void)records; }
  // Where the records lie in the file: the header's length and one record's length.
  virtual std::uint64_t header_length() const = 0;
  virtual std::size_t record_length() const = 0;
  virtual bool writable() const = 0;
  // Writes what is pending and lets go of the file; later calls on the table fail. The
  // destructor closes too, but cannot report a failure.
  virtual void close() = 0;
  // Lets go of the file without writing what is pending: for a table about to be deleted.
  virtual void abandon() noexcept {}
};

enum class OpenMode { ReadWrite, ReadOnly };
enum class Sharing { Exclusive, Shared };

// Opens a table file (the name as it is on disk). Raises RuntimeFault naming the file and
// the reason: missing, no permission, not a regular file, damaged, in use by another
// program. `operation` is the service named in the error.
std::unique_ptr<Table> open_table(const std::filesystem::path& p, OpenMode mode = OpenMode::ReadWrite,
                                  Sharing sharing = Sharing::Exclusive, const std::string& operation = "DBUSEAREA");

// Changes the first bytes of a table file (at most 32, as read) before they are parsed,
// without writing them: a guarded table read as the guard would open it.
using HeaderView = std::function<void(std::span<unsigned char> fixed)>;
// Opens a table for reading only (shared), its header bytes seen through `view`.
std::unique_ptr<Table> open_table_as_viewed(const std::filesystem::path& p, const HeaderView& view,
                                            const std::string& operation = "DBUSEAREA");

// A table of this layout that lives in memory only: it takes records, stores values and
// counts what they lose exactly as a table file does, and lets go of each record once the
// next one is made. Nothing is written anywhere; `name` only names it in errors.
std::unique_ptr<Table> discarding_table(const Structure& s, const std::filesystem::path& name);

struct CreateOptions {
  unsigned char language_id = 0;  // header byte 29
  int permissions = -1;           // mode bits of the new file; -1: those of the file replaced,
                                  // else the usual ones under the process's umask
};

// Makes an empty table anew under the name (as it is on disk): written beside it under a
// scratch name, made durable, then renamed over it, so a file that was there is replaced
// whole and no other name of it is touched. A memo field gets an empty memo file.
void create_table(const std::filesystem::path& p, const Structure& s, const CreateOptions& options = {},
                  const std::string& operation = "DBCREATE");

}  // namespace platform::dbf
