// A table over one record's bytes held elsewhere (a chunk of old records, a new record being
// made), with the layout of a real table: what an expression evaluated on another thread reads
// and fills instead of the table itself. It reads and stores values exactly as the table does,
// but counts nothing: a value the table would count (an unreadable stored value, a cut text,
// an overflow, a value of another type) only marks the view as odd, and the caller leaves that
// record to the table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dbf/table.h"

namespace platform::dbf {

class RecordView final : public Table {
 public:
  RecordView(std::filesystem::path p, std::vector<FieldLayout> fields, std::int64_t count, unsigned char language_id);

  // The record the view shows: its bytes from the deletion mark on (the mark itself is not
  // read: deleted() tells `deleted`), its number, and whether values may be stored.
  void point(char* record, std::int64_t recno, std::int64_t count, bool deleted, bool writable);
  bool odd() const { return odd_; }
  void clear_odd() { odd_ = false; }

  const std::filesystem::path& path() const override { return path_; }
  const std::vector<FieldLayout>& fields() const override { return fields_; }
  std::int64_t recno() const override { return recno_; }
  std::int64_t reccount() const override { return count_; }
  bool eof() const override { return false; }
  bool bof() const override { return false; }
  void go_top() override { refuse(); }
  void go_to(std::int64_t) override { refuse(); }
  void skip(std::int64_t) override { refuse(); }
  bool deleted() const override { return deleted_; }
  void set_deleted(bool) override { refuse(); }
  Value get(int field) const override;
  void put(int field, const Value& v) override;
  std::string_view raw(int field) const override;
  void put_raw(int, std::string_view) override { refuse(); }
  void append_blank() override { refuse(); }
  void append_records(std::string_view) override { refuse(); }
  void flush() override {}
  void sync() override {}
  Decimal get_number(int field) const override;
  void put_number(int field, Decimal v) override;
  void put_text(int field, std::string_view text) override;
  const std::vector<FieldLoss>& losses() const override { return losses_; }
  unsigned char language_id() const override { return language_; }
  std::uint64_t header_length() const override { return 0; }
  std::size_t record_length() const override {
    return fields_.empty() ? 1 : fields_.back().offset + static_cast<std::size_t>(fields_.back().def.width);
  }
  bool writable() const override { return writable_; }
  void close() override {}

 private:
  [[noreturn]] void refuse() const;
  const FieldLayout& field(int f) const;
  std::span<char> span(int f);

  std::filesystem::path path_;
  std::vector<FieldLayout> fields_;
  std::vector<FieldLoss> losses_;
  unsigned char language_;
  char* record_ = nullptr;
  std::int64_t recno_ = 0, count_ = 0;
  bool deleted_ = false, writable_ = false;
  mutable bool odd_ = false;
};

}  // namespace platform::dbf
