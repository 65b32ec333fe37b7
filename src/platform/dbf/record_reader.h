// Whole records of a table file read straight from the file in chunks, beside the table's
// own record buffer: for work done on other threads ahead of the table (a rebuild's records
// made ahead). It only reads, never raises and never asks the operator: a failure is a false
// result, and the caller leaves those records to the table, which reports it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/dbf/header.h"
#include "platform/files/safe_entries.h"

namespace platform::dbf {

class RecordReader {
 public:
  // Opens the file and reads its header; ok() is false when it is not a sound table.
  explicit RecordReader(const std::filesystem::path& p);
  // Opens the file and takes where its records lie from the table as the engine read its
  // header (a guarded table is read through the guard's view: its bytes on disk say otherwise).
  RecordReader(const std::filesystem::path& p, const Table& as_read);
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  bool ok() const { return ok_; }
  std::size_t record_length() const { return header_.record_len; }
  std::int64_t record_count() const { return header_.record_count; }
  const std::vector<FieldLayout>& fields() const { return header_.fields; }

  // Records first .. first + count - 1 (1-based) into dst, record_length() bytes each, as
  // they are stored. Any number of threads may read at once.
  bool read(std::int64_t first, std::int64_t count, char* dst) const;

  // A stored record's deletion mark, as the table reads it.
  static bool deleted(const char* record) { return record[0] == kDeletedMark; }

 private:
  Fd fd_;
  bool ok_ = false;
  Header header_;
};

}  // namespace platform::dbf
