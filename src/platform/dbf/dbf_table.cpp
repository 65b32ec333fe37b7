// The table engine over one dBASE III file. The current record lives in one buffer; reads
// come through a block of records read at once, appended records leave through a block
// written at once, so memory stays the same whatever the number of records. Offsets are
// 64-bit throughout. The header's record count and date are written when the table is
// flushed or closed. Records appended behind are written in order on a thread of their own,
// which every other use of the file waits for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/dbf/faults.h"
#include "platform/dbf/field_codec.h"
#include "platform/dbf/header.h"
#include "platform/dbf/locks.h"
#include "platform/errors/errors.h"
#include "platform/files/file_digests.h"
#include "platform/files/looking_wait.h"
#include "platform/files/safe_entries.h"
#include "platform/files/whole_io.h"
#include "platform/text/cp437.h"

namespace platform::dbf {

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;
// Appended bytes after which the file starts going to the disk while more records come.
constexpr std::uint64_t kWritebackBytes = 4 * 1024 * 1024;

// What a put on the current record lost; tallied when the record is written.
enum LossKind : unsigned char { kNoLoss = 0, kCut = 1, kOverflow = 2 };

}  // namespace

class DbfTable final : public Table {
 public:
  DbfTable(Fd fd, std::filesystem::path p, Header h, bool writable, std::shared_ptr<FileLockUse> lock, bool discarding = false)
      : fd_(std::move(fd)), discarding_(discarding), path_(std::move(p)), fields_(std::move(h.fields)), language_(h.language_id),
        header_len_(h.header_len), record_len_(h.record_len), count_(h.record_count), on_disk_(h.record_count),
        writable_(writable), lock_(std::move(lock)) {
    rec_.assign(record_len_, ' ');
    cur_ = rec_.data();
    losses_.resize(fields_.size());
    read_seen_.assign(fields_.size(), 0);
    write_loss_.assign(fields_.size(), kNoLoss);
    block_records_ = std::max<std::size_t>(1, kBlockBytes / record_len_);
    Doing doing(*this, "DBUSEAREA");
    go_top();
  }

  ~DbfTable() override {
    // A failure here has nobody to tell, and no box may come up while the program unwinds:
    // close() is the path that reports.
    if (fd_.valid() && !discarding_ && !broken_) {
      quiet_ = true;
      try {
        flush();
      } catch (...) {
      }
    }
    stop_writer();
  }

  const std::filesystem::path& path() const override { return path_; }
  const std::vector<FieldLayout>& fields() const override { return fields_; }

  std::int64_t recno() const override { return recno_; }
  // A record being made counts as there while it is current.
  std::int64_t reccount() const override { return made_ ? std::max(count_, recno_) : count_; }
  bool eof() const override { return recno_ > reccount(); }
  bool bof() const override { return bof_; }

  void go_top() override {
    Doing doing(*this, "DBGOTOP");
    load(1);
    bof_ = count_ == 0;
  }
  void go_to(std::int64_t r) override {
    Doing doing(*this, "DBGOTO");
    load(r);
    bof_ = count_ == 0;
  }
  void skip(std::int64_t n) override {
    Doing doing(*this, "DBSKIP");
    open_check();
    if (n == 0) {
      load(recno_);
      return;
    }
    std::int64_t target = recno_ + n;
    if (n > 0 && recno_ > count_) target = count_ + 1;
    if (target < 1) {
      load(1);
      bof_ = true;
      return;
    }
    load(target);
    bof_ = count_ == 0;
  }

  bool deleted() const override { return cur_[0] == kDeletedMark; }
  void set_deleted(bool on) override {
    Doing doing(*this, on ? "DBDELETE" : "DBRECALL");
    writable_check();
    cur_[0] = on ? kDeletedMark : kLiveMark;
    dirty_ = changed_ = true;
  }

  Value get(int f) const override {
    Doing doing(*this, "FIELDGET");
    const FieldLayout& fl = field(f);
    std::string_view raw = field_bytes(fl);
    switch (fl.def.type) {
      case 'N': {
        NumberRead r = read_number(raw);
        note_read(f, r.stored);
        return Value::number(r.value, fl.def.width, fl.def.decimals);
      }
      case 'D': {
        DateRead r = read_date(raw);
        note_read(f, r.stored);
        return Value(r.value);
      }
      case 'L': {
        LogicalRead r = read_logical(raw);
        note_read(f, r.stored);
        return Value(r.value);
      }
      default: return Value(std::string(raw));
    }
  }

  Decimal get_number(int f) const override {
    Doing doing(*this, "FIELDGET");
    const FieldLayout& fl = field(f);
    if (fl.def.type != 'N') type_fault(fl, "N");
    NumberRead r = read_number(field_bytes(fl));
    note_read(f, r.stored);
    return r.value;
  }

  void put(int f, const Value& v) override {
    Doing doing(*this, "FIELDPUT");
    const FieldLayout& fl = field(f);
    switch (fl.def.type) {
      case 'C':
      case 'M':
        if (!v.is_text()) type_fault(fl, "C");
        put_text(f, v.text());
        return;
      case 'N':
        if (!v.is_number()) type_fault(fl, "N");
        put_number(f, v.number());
        return;
      case 'D':
        if (!v.is_date()) type_fault(fl, "D");
        writable_check();
        stored(f, write_date(v.date(), field_span(fl)) ? kNoLoss : kOverflow);
        return;
      case 'L':
        if (!v.is_logical()) type_fault(fl, "L");
        writable_check();
        write_logical(v.logical(), field_span(fl));
        stored(f, kNoLoss);
        return;
      default: type_fault(fl, "C");
    }
  }

  void put_number(int f, Decimal v) override {
    Doing doing(*this, "FIELDPUT");
    const FieldLayout& fl = field(f);
    if (fl.def.type != 'N') type_fault(fl, "N");
    writable_check();
    bool ok = write_number(v, fl.def.decimals, field_span(fl));
    stored(f, ok ? kNoLoss : kOverflow);
  }

  void put_text(int f, std::string_view text) override {
    Doing doing(*this, "FIELDPUT");
    const FieldLayout& fl = field(f);
    if (fl.def.type != 'C' && fl.def.type != 'M') type_fault(fl, "C");
    writable_check();
    bool ok = write_text(text, field_span(fl));
    stored(f, ok ? kNoLoss : kCut);
  }

  std::string_view raw(int f) const override {
    Doing doing(*this, "FIELDGET");
    return field_bytes(field(f));
  }

  void put_raw(int f, std::string_view bytes) override {
    Doing doing(*this, "FIELDPUT");
    const FieldLayout& fl = field(f);
    writable_check();
    bool ok = write_text(bytes, field_span(fl));
    stored(f, ok ? kNoLoss : kCut);
  }

  void put_raw_span(int first, int count, std::string_view bytes) override {
    Doing doing(*this, "FIELDPUT");
    const FieldLayout& a = field(first);
    const FieldLayout& b = field(first + count - 1);
    writable_check();
    std::size_t n = b.offset + static_cast<std::size_t>(b.def.width) - a.offset;
    if (bytes.size() != n) fail(kDataTypeFault, op(), path_, cp437<"Tamanho incompatível com os campos">);
    std::memcpy(cur_ + a.offset, bytes.data(), n);
    dirty_ = changed_ = true;
  }

  void append_blank() override {
    Doing doing(*this, "DBAPPEND");
    writable_check(false);
    commit();
    if (count_ >= 0xFFFFFFFFLL) fail(kWriteFault, op(), path_, "Tabela cheia: limite de registros");
    recno_ = ++count_;
    std::fill(rec_.begin(), rec_.end(), ' ');
    appended_ = dirty_ = changed_ = true;
    bof_ = false;
    ++gen_;
  }

  bool begin_made_record(std::int64_t r, char* record) override {
    Doing doing(*this, "DBAPPEND");
    writable_check(false);
    commit();
    ++gen_;
    cur_ = record;
    made_ = true;
    recno_ = r;
    bof_ = false;
    return true;
  }
  void end_made_record() override {
    if (made_) commit();
  }

  bool read_stored_quietly(std::int64_t first, std::int64_t count, char* dst) const override {
    // Records written behind are read on the table's own thread, once written.
    if (behind_.load(std::memory_order_acquire) || !stored_in_file(first, count)) return false;
    int err = 0;
    return pread_all(fd_.get(), dst, static_cast<std::size_t>(count) * record_len_, offset_of(first), err);
  }
  void read_stored(std::int64_t first, std::int64_t count, char* dst) override {
    Doing doing(*this, "DBSKIP");
    open_check();
    if (!stored_in_file(first, count)) return Table::read_stored(first, count, dst);
    wait_for_writes();
    with_retry([&] {
      int err = 0;
      if (!pread_all(fd_.get(), dst, static_cast<std::size_t>(count) * record_len_, offset_of(first), err)) {
        if (err) fail_os(kReadFault, op(), path_, err);
        fail_damaged(op(), path_, "arquivo encurtado durante o uso");
      }
    });
  }
  std::optional<std::uint64_t> stored_at(std::int64_t first, std::int64_t count) const override {
    if (behind_.load(std::memory_order_acquire) || !stored_in_file(first, count)) return std::nullopt;
    return offset_of(first);
  }
  std::optional<FileIdentity> stored_file() const override {
    if (discarding_ || !fd_.valid()) return std::nullopt;
    return identity_of_open(fd_.get());
  }
  void show_stored(std::int64_t r, std::string_view record) override {
    Doing doing(*this, "DBGOTO");
    if (r < 1 || r > count_ || record.size() != record_len_) return go_to(r);
    open_check();
    drop_shown();
    commit();
    ++gen_;
    std::memcpy(rec_.data(), record.data(), record_len_);
    recno_ = r;
    bof_ = false;
  }
  // Nothing can be stored into the caller's bytes: the table is read only.
  bool show_stored_in_place(std::int64_t r, const char* record) override {
    Doing doing(*this, "DBGOTO");
    if (writable_ || made_ || r < 1 || r > count_) return false;
    open_check();
    drop_shown();
    commit();
    ++gen_;
    cur_ = const_cast<char*>(record);
    shown_ = true;
    recno_ = r;
    bof_ = false;
    return true;
  }
  void end_shown_in_place() override {
    if (!shown_) return;
    std::memcpy(rec_.data(), cur_, record_len_);
    drop_shown();
  }

  void append_records(std::string_view records) override {
    Doing doing(*this, "DBAPPEND");
    writable_check(false);
    if (records.empty()) return;
    if (records.size() % record_len_ != 0) fail(kDataTypeFault, op(), path_, cp437<"Tamanho incompatível com os registros">);
    auto n = static_cast<std::int64_t>(records.size() / record_len_);
    commit();
    if (count_ + n > 0xFFFFFFFFLL) fail(kWriteFault, op(), path_, "Tabela cheia: limite de registros");
    // Whatever waits in the write block goes first, so the records stay in order; a large
    // piece then goes to the file as it is, without passing through the block.
    if (records.size() >= kBlockBytes) {
      flush_block();
      write_at(offset_of(on_disk_ + 1), records.data(), records.size());
      on_disk_ += n;
      write_back_early(offset_of(on_disk_ + 1));
    } else {
      block_.resize(block_records_ * record_len_);
      for (std::size_t k = 0; k < records.size(); k += record_len_) {
        if (block_n_ == block_records_) flush_block();
        std::memcpy(block_.data() + block_n_ * record_len_, records.data() + k, record_len_);
        ++block_n_;
      }
    }
    appended(records);
  }

  void append_records_behind(std::string_view records, platform::Hold hold) override {
    // A piece the write block would take, or a table that writes nothing, goes as any other.
    if (discarding_ || records.size() < kBlockBytes || !writer_up())
      return Table::append_records_behind(records, std::move(hold));
    Doing doing(*this, "DBAPPEND");
    writable_check(false);
    if (records.size() % record_len_ != 0) fail(kDataTypeFault, op(), path_, cp437<"Tamanho incompatível com os registros">);
    auto n = static_cast<std::int64_t>(records.size() / record_len_);
    commit();
    if (count_ + n > 0xFFFFFFFFLL) fail(kWriteFault, op(), path_, "Tabela cheia: limite de registros");
    flush_block();
    // A write that failed behind is made again first, here, before the writer goes on.
    if (std::unique_lock<std::mutex> l(lent_m_); lent_err_) {
      l.unlock();
      wait_for_writes();
    }
    sound_check();
    {
      std::lock_guard<std::mutex> l(lent_m_);
      lent_.push_back({offset_of(on_disk_ + 1), records.data(), records.size(), std::move(hold)});
      if (writer_asleep_) lent_more_.notify_one();
    }
    on_disk_ += n;
    appended(records);
  }

  void wait_for_writes() override {
    if (!writer_.joinable()) return;
    Doing doing(*this, "DBAPPEND");
    std::deque<Lent> again;
    int failed = 0;
    {
      std::unique_lock<std::mutex> l(lent_m_);
      lent_done_.wait(l, [&] { return lent_.empty() || lent_err_ != 0; });
      if (lent_.empty()) return;
      // The first of them failed there; it and those after it are written here, in order,
      // where the operator hears of a failure and may retry.
      again.swap(lent_);
      failed = std::exchange(lent_err_, 0);
    }
    try {
      for (; !again.empty(); again.pop_front(), failed = 0) {
        Lent& w = again.front();
        write_at(w.at, w.bytes, w.n, std::move(w.hold), failed);
      }
    } catch (...) {
      lost_ = EIO;
      throw;
    }
  }

  void let_go_of_writes() noexcept override {
    if (!writer_.joinable()) return;
    std::deque<Lent> gone;
    std::unique_lock<std::mutex> l(lent_m_);
    lent_done_.wait(l, [&] { return lent_.empty() || lent_err_ != 0; });
    if (lent_.empty()) return;
    lost_ = std::exchange(lent_err_, 0);
    broken_ = true;
    gone.swap(lent_);
  }

  void flush() override {
    if (!fd_.valid()) return;
    Doing doing(*this, "DBCOMMIT");
    wait_for_writes();
    sound_check();
    commit();
    flush_block();
    if (!changed_) return;
    // One end mark after the last record, then the count and the date of this update.
    const char end = static_cast<char>(kEndMark);
    write_at(offset_of(count_ + 1), &end, 1);
    unsigned char stamp[7];
    stamp_header(stamp, static_cast<std::uint32_t>(count_));
    write_at(kUpdated, reinterpret_cast<const char*>(stamp), sizeof stamp);
    changed_ = false;
  }

  void sync() override {
    Doing doing(*this, "DBCOMMIT");
    flush();
    if (!fd_.valid() || !writable_ || discarding_) return;
    // No second try: after a failed flush the system may call the same file flushed.
    if (int err = fd_.sync_data()) {
      broken_ = true;
      fail_os_for_good(kWriteFault, op(), path_, err);
    }
  }

  void close() override {
    if (!fd_.valid()) return;
    Doing doing(*this, "DBCLOSEARE");
    flush();
    stop_writer();
    writeback_.reset();
    // Some file systems tell a failed write only at the close: the table is not sound then.
    int err = writable_ && !discarding_ ? fd_.close() : (fd_.reset(), 0);
    lock_.reset();
    if (err) fail_os_for_good(kWriteFault, op(), path_, err);
  }

  void abandon() noexcept override {
    if (!fd_.valid()) return;
    stop_writer();
    writeback_.reset();
    fd_.reset();
    lock_.reset();
  }

  const std::vector<FieldLoss>& losses() const override { return losses_; }
  unsigned char language_id() const override { return language_; }
  void set_language_id(unsigned char id) override {
    writable_check(false);
    const char b = static_cast<char>(id);
    write_at(kLanguageId, &b, 1);
    language_ = id;
  }
  void follow_writes(AppendDigest& digest, std::int64_t records) override {
    if (discarding_ || !writable_) return;
    std::string head(header_len_, '\0');
    int err = 0;
    if (!pread_all(fd_.get(), head.data(), head.size(), 0, err)) return;
    // The count and date the last flush writes.
    stamp_header(reinterpret_cast<unsigned char*>(head.data()) + kUpdated, static_cast<std::uint32_t>(records));
    digest.start(std::move(head));
    follower_ = &digest;
  }
  std::uint64_t header_length() const override { return header_len_; }
  std::size_t record_length() const override { return record_len_; }
  bool writable() const override { return writable_; }

 private:
  // The service being carried out, named in every error it raises: the outermost one, so a
  // write that a DBSKIP makes of a changed record is named DBSKIP.
  class Doing {
   public:
    Doing(const DbfTable& t, const char* op) : t_(t), outer_(t.op_ == nullptr) {
      if (outer_) t_.op_ = op;
    }
    ~Doing() {
      if (outer_) t_.op_ = nullptr;
    }
    Doing(const Doing&) = delete;
    Doing& operator=(const Doing&) = delete;

   private:
    const DbfTable& t_;
    bool outer_;
  };
  std::string op() const { return op_ ? op_ : "DBUSEAREA"; }

  const FieldLayout& field(int f) const {
    if (f < 0 || static_cast<std::size_t>(f) >= fields_.size())
      fail(kDataTypeFault, op(), path_, cp437<"Campo inexistente: posiçäo "> + std::to_string(f + 1));
    return fields_[static_cast<std::size_t>(f)];
  }
  std::string_view field_bytes(const FieldLayout& fl) const {
    return std::string_view(cur_ + fl.offset, static_cast<std::size_t>(fl.def.width));
  }
  std::span<char> field_span(const FieldLayout& fl) {
    return std::span<char>(cur_ + fl.offset, static_cast<std::size_t>(fl.def.width));
  }

  [[noreturn]] void type_fault(const FieldLayout& fl, const char* expected) const {
    (void)expected;
    fail(kDataTypeFault, op(), path_, cp437<"Tipo de dado incompatível com o campo "> + fl.def.name, false, true);
  }

  void open_check() const {
    if (!fd_.valid()) fail(kReadFault, op(), path_, "Tabela fechada");
  }

  void writable_check(bool needs_record = true) {
    open_check();
    if (!writable_) fail(kReadOnlyFault, op(), path_, "Tabela aberta somente para leitura");
    if (needs_record && recno_ > reccount())
      fail(kNoRecordFault, op(), path_, "Sem registro corrente (fim da tabela)", false, true);
  }

  void note_read(int f, Stored s) const {
    if (s != Stored::Garbage) return;
    auto i = static_cast<std::size_t>(f);
    if (read_seen_[i] == gen_) return;  // one count per field and record
    read_seen_[i] = gen_;
    ++losses_[i].unreadable;
  }

  void stored(int f, LossKind k) {
    write_loss_[static_cast<std::size_t>(f)] = k;
    if (k != kNoLoss) loss_pending_ = true;
    dirty_ = changed_ = true;
  }

  // Records read_stored() reads from the file as they lie there: those written already.
  bool stored_in_file(std::int64_t first, std::int64_t count) const {
    return !discarding_ && fd_.valid() && first >= 1 && count >= 0 && first - 1 + count <= on_disk_;
  }
  std::uint64_t offset_of(std::int64_t r) const { return header_len_ + static_cast<std::uint64_t>(r - 1) * record_len_; }

  void load(std::int64_t r) {
    open_check();
    drop_shown();
    commit();
    ++gen_;
    if (r < 1 || r > count_) {
      recno_ = count_ + 1;
      std::fill(rec_.begin(), rec_.end(), ' ');
      return;
    }
    copy_record(r, rec_.data());
    recno_ = r;
  }

  void copy_record(std::int64_t r, char* dst) {
    if (discarding_ && r <= on_disk_) {  // gone: such a table keeps only the records not yet "written"
      std::fill(dst, dst + record_len_, ' ');
      return;
    }
    if (r > on_disk_) {
      auto slot = static_cast<std::size_t>(r - on_disk_ - 1);
      std::memcpy(dst, block_.data() + slot * record_len_, record_len_);
      return;
    }
    if (r < read_first_ || r >= read_first_ + read_n_) fill_read_block(r);
    auto slot = static_cast<std::size_t>(r - read_first_);
    std::memcpy(dst, read_.data() + slot * record_len_, record_len_);
  }

  void fill_read_block(std::int64_t r) {
    wait_for_writes();
    auto cap = static_cast<std::int64_t>(block_records_);
    std::int64_t first = r;
    // Walking backwards: read the block that ends at r.
    if (read_n_ > 0 && r < read_first_) first = std::max<std::int64_t>(1, r - cap + 1);
    std::int64_t n = std::min(cap, on_disk_ - first + 1);
    read_.resize(static_cast<std::size_t>(n) * record_len_);
    read_n_ = 0;
    with_retry([&] {
      int err = 0;
      if (!pread_all(fd_.get(), read_.data(), read_.size(), offset_of(first), err)) {
        if (err) fail_os(kReadFault, op(), path_, err);
        fail_damaged(op(), path_, "arquivo encurtado durante o uso");
      }
    });
    read_first_ = first;
    read_n_ = n;
  }

  // A record shown in the caller's bytes: back to the table's own buffer, whose bytes the
  // caller then sets (drop_shown) or which takes a copy of them first (commit and all else).
  void drop_shown() {
    if (!shown_) return;
    shown_ = false;
    cur_ = rec_.data();
  }
  void commit() {
    end_shown_in_place();
    if (made_) {
      // The caller's bytes hold the record and the caller adds them: only what was lost counts.
      made_ = false;
      cur_ = rec_.data();
      dirty_ = false;
      tally_losses();
      return;
    }
    if (!dirty_) return;
    if (appended_) {
      if (block_n_ == block_records_) flush_block();
      block_.resize(block_records_ * record_len_);
      std::memcpy(block_.data() + block_n_ * record_len_, rec_.data(), record_len_);
      ++block_n_;
      appended_ = false;
    } else if (recno_ > on_disk_) {
      auto slot = static_cast<std::size_t>(recno_ - on_disk_ - 1);
      std::memcpy(block_.data() + slot * record_len_, rec_.data(), record_len_);
    } else {
      write_at(offset_of(recno_), rec_.data(), record_len_);
      if (recno_ >= read_first_ && recno_ < read_first_ + read_n_)
        std::memcpy(read_.data() + static_cast<std::size_t>(recno_ - read_first_) * record_len_, rec_.data(), record_len_);
    }
    dirty_ = false;
    tally_losses();
  }

  void tally_losses() {
    if (!loss_pending_) return;
    for (std::size_t i = 0; i < write_loss_.size(); ++i) {
      if (write_loss_[i] == kCut) ++losses_[i].cut;
      if (write_loss_[i] == kOverflow) ++losses_[i].overflow;
      write_loss_[i] = kNoLoss;
    }
    loss_pending_ = false;
  }

  void flush_block() {
    if (block_n_ == 0) return;
    write_at(offset_of(on_disk_ + 1), block_.data(), block_n_ * record_len_);
    on_disk_ += static_cast<std::int64_t>(block_n_);
    block_n_ = 0;
    write_back_early(offset_of(on_disk_ + 1));
  }

  // A table that grows by many records has them written back behind its writes while more
  // are appended, so that the flush that makes it durable finds little left to do. Advice
  // only: that flush is what is checked, and without a thread for it the table goes on as
  // any other.
  void write_back_early(std::uint64_t end) {
    if (discarding_) return;
    if (!writeback_) {
      if (no_writeback_ || end < kWritebackBytes) return;
      try {
        writeback_ = std::make_unique<WritebackBehind>(fd_.get());
      } catch (...) {  // no thread or no memory for it: the writer's thread calls this too
        no_writeback_ = true;
        return;
      }
    }
    writeback_->wrote_up_to(end);
  }

  // Every write of the table's file but the writer's behind (write_behind): a digest that
  // follows the writes is told each one here or there, and would vouch for bytes some other
  // write changed behind it. `failed`: the write failed so on the writer's thread; the operator
  // hears of it as of a write that failed here.
  void write_at(std::uint64_t off, const char* p, std::size_t n, platform::Hold hold = {}, int failed = 0) {
    if (discarding_) return;
    wait_for_writes();
    sound_check();
    auto write = [&] {
      int err = failed ? std::exchange(failed, 0) : pwrite_all(fd_.get(), p, n, off);
      if (err) fail_os(kWriteFault, op(), path_, err);
    };
    try {
      if (quiet_) write();
      else with_retry(write);
    } catch (...) {
      broken_ = true;
      throw;
    }
    if (follower_) follower_->wrote(off, p, n, std::move(hold));
  }

  // What a successful append does besides its writes.
  void appended(std::string_view records) {
    count_ += static_cast<std::int64_t>(records.size() / record_len_);
    recno_ = count_;
    std::memcpy(rec_.data(), records.data() + records.size() - record_len_, record_len_);
    dirty_ = appended_ = false;
    changed_ = true;
    bof_ = false;
    ++gen_;
  }

  // Records the table counts but that were let go unwritten: nothing more may be written as if
  // the file held them.
  void sound_check() {
    if (lost_) fail_os_for_good(kWriteFault, op(), path_, lost_);
  }

  // The thread that writes the records appended behind, started with the first of them; false
  // where none can be had.
  bool writer_up() {
    if (writer_.joinable()) return true;
    if (no_writer_) return false;
    try {
      writer_ = std::thread(&DbfTable::write_behind, this);
    } catch (const std::system_error&) {
      no_writer_ = true;
      return false;
    }
    behind_.store(true, std::memory_order_release);
    return true;
  }

  // The writer's thread: each append in order, the digest told and the writeback asked as on
  // the table's thread. A failed write stays first in line and the writer takes no other until
  // the table's thread has written it (wait_for_writes). Whatever the table's thread does with
  // the file waits for the writer first, so the two never use the file, the digest or the
  // writeback at once.
  void write_behind() {
    std::unique_lock<std::mutex> l(lent_m_);
    for (;;) {
      // Chunks come about every millisecond: it looks for them itself while they do.
      wait_looking(lent_more_, l, writer_asleep_, [&] { return writer_stop_ || (!lent_.empty() && lent_err_ == 0); });
      if (writer_stop_) return;
      Lent& w = lent_.front();
      l.unlock();
      int err = pwrite_all(fd_.get(), w.bytes, w.n, w.at);
      if (!err) {
        if (follower_) follower_->wrote(w.at, w.bytes, w.n, w.hold);
        write_back_early(w.at + w.n);
      }
      l.lock();
      if (err) lent_err_ = err;
      else lent_.pop_front();
      lent_done_.notify_all();
    }
  }

  // Once its current write is done; appends not written by then are lost to the table.
  void stop_writer() noexcept {
    if (!writer_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(lent_m_);
      writer_stop_ = true;
    }
    lent_more_.notify_one();
    writer_.join();
    if (!lent_.empty()) {
      lost_ = lent_err_ ? lent_err_ : EIO;
      broken_ = true;
      lent_.clear();
    }
  }

  Fd fd_;
  bool discarding_;  // a table in memory only: what would be written is let go
  std::filesystem::path path_;
  std::vector<FieldLayout> fields_;
  unsigned char language_;
  std::uint64_t header_len_;
  std::size_t record_len_;
  std::int64_t count_;    // records of the table, those still in the write block included
  std::int64_t on_disk_;  // records already in the file
  std::int64_t recno_ = 1;
  bool bof_ = false;
  bool writable_;
  bool dirty_ = false;     // the record buffer differs from the stored record
  bool appended_ = false;  // the current record is new and not yet in the write block
  bool changed_ = false;   // the header needs its count and date
  bool broken_ = false;    // a write failed for good: the destructor does not try again
  bool quiet_ = false;     // failures are thrown, not offered to the operator
  std::shared_ptr<FileLockUse> lock_;
  std::vector<char> rec_;
  char* cur_ = nullptr;  // the current record: rec_, or the caller's bytes of a record being made or shown
  bool shown_ = false;   // cur_ is the caller's bytes of a stored record, shown in place
  bool made_ = false;    // the current record is one being made in the caller's bytes
  std::size_t block_records_ = 1;
  std::vector<char> read_;
  std::int64_t read_first_ = 0, read_n_ = 0;
  std::vector<char> block_;  // appended records not yet written, from on_disk_ + 1
  std::size_t block_n_ = 0;
  std::unique_ptr<WritebackBehind> writeback_;  // gone before the descriptor closes
  bool no_writeback_ = false;                   // no thread could be had for it
  mutable std::vector<FieldLoss> losses_;
  mutable std::vector<std::uint64_t> read_seen_;
  std::uint64_t gen_ = 1;
  std::vector<unsigned char> write_loss_;
  bool loss_pending_ = false;
  mutable const char* op_ = nullptr;
  AppendDigest* follower_ = nullptr;  // told every write that went well
  // Appends handed to the writer's thread, with the bytes' hold.
  struct Lent {
    std::uint64_t at;
    const char* bytes;
    std::size_t n;
    platform::Hold hold;
  };
  std::thread writer_;
  bool no_writer_ = false;           // no thread could be had for it
  std::atomic<bool> behind_{false};  // records go behind: other threads read none of them
  std::mutex lent_m_;
  std::condition_variable lent_more_, lent_done_;
  std::deque<Lent> lent_;       // under lent_m_: not written yet, in order; the first is being written
  int lent_err_ = 0;            // under lent_m_: why the first failed; the writer waits meanwhile
  bool writer_stop_ = false;    // under lent_m_
  bool writer_asleep_ = false;  // under lent_m_: the writer waits to be woken
  int lost_ = 0;                // why appends counted were let go unwritten
};

namespace {

std::unique_ptr<Table> open_file(const std::filesystem::path& p, OpenMode mode, Sharing sharing, const std::string& op,
                                 const HeaderView& view) {
  bool writer = mode == OpenMode::ReadWrite;
  // A table is written only as a regular file that is the entry named, never through a
  // symbolic link; it may be read through one.
  Fd fd;
  FileStep opened = writer ? open_for_write(p, O_RDWR, fd) : open_for_read(p, fd);
  if (!opened) {
    if (opened.err) fail_os(kOpenFault, op, p, opened.err);
    if (opened.refused == EntryKind::Symlink) fail(kOpenFault, op, p, "Arquivo " + refusal_reason(opened.refused));
    fail_damaged(op, p, cp437<"näo é um arquivo comum (diretório ou dispositivo)">);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_os(kOpenFault, op, p, errno);
  auto lock = lock_table_file(fd.get(), writer && sharing == Sharing::Exclusive, writer);
  if (!lock) fail_in_use(op, p);

  auto size = static_cast<std::uint64_t>(st.st_size);
  Header h;
  std::vector<unsigned char> bytes(std::min<std::uint64_t>(size, kFixedSize));
  int err = 0;
  if (!pread_all(fd.get(), reinterpret_cast<char*>(bytes.data()), bytes.size(), 0, err) && err) fail_os(kOpenFault, op, p, err);
  if (view) view(std::span<unsigned char>(bytes));
  if (std::string_view family = bytes.empty() ? std::string_view() : other_family(bytes[0]); !family.empty())
    fail(kOtherFamilyFault, op, p, cp437<"näo é uma tabela dBASE III ("> + std::string(family) + ")", false, false);
  if (std::string why = parse_fixed(bytes, size, h); !why.empty()) fail_damaged(op, p, why);
  bytes.resize(h.header_len);
  if (!pread_all(fd.get(), reinterpret_cast<char*>(bytes.data()), bytes.size(), 0, err)) {
    if (err) fail_os(kOpenFault, op, p, err);
    fail_damaged(op, p, cp437<"arquivo truncado: cabeçalho incompleto">);
  }
  // The whole header read again from the file: seen through the view once more.
  if (view) view(std::span<unsigned char>(bytes.data(), std::min<std::size_t>(bytes.size(), kFixedSize)));
  if (std::string why = parse_descriptors(bytes, size, h); !why.empty()) fail_damaged(op, p, why);

  // After the last record one end mark is usual; a missing one, or another single byte in
  // its place, is common and harmless. More than that must be padding (end marks or NULs),
  // not the start of a record the count does not cover.
  std::uint64_t end = h.header_len + static_cast<std::uint64_t>(h.record_count) * h.record_len;
  if (size - end > 1) {
    std::vector<char> tail(size - end);
    if (!pread_all(fd.get(), tail.data(), tail.size(), end, err)) fail_os(kOpenFault, op, p, err ? err : EIO);
    bool padding = std::all_of(tail.begin(), tail.end(), [](char c) { return c == '\0' || c == static_cast<char>(kEndMark); });
    if (!padding) fail_damaged(op, p, cp437<"fragmento de registro após o último">);
  }
  return std::make_unique<DbfTable>(std::move(fd), p, std::move(h), writer, std::move(lock));
}

}  // namespace

std::unique_ptr<Table> open_table(const std::filesystem::path& p, OpenMode mode, Sharing sharing, const std::string& op) {
  return open_file(p, mode, sharing, op, {});
}

std::unique_ptr<Table> open_table_as_viewed(const std::filesystem::path& p, const HeaderView& view, const std::string& op) {
  return open_file(p, OpenMode::ReadOnly, Sharing::Shared, op, view);
}

std::unique_ptr<Table> discarding_table(const Structure& s, const std::filesystem::path& name) {
  if (std::string why = check_structure(s); !why.empty()) fail_damaged("DBCREATE", name, why);
  std::vector<unsigned char> bytes = build_header(s, 0, 0);
  Header h;
  if (std::string why = parse_header(bytes, bytes.size(), h); !why.empty()) fail_damaged("DBCREATE", name, why);
  // The table holds a descriptor so that it counts as open; nothing reads or writes it.
  Fd none(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!none.valid()) fail_os(kCreateFault, "DBCREATE", name, errno);
  return std::make_unique<DbfTable>(std::move(none), name, std::move(h), true, nullptr, true);
}

}  // namespace platform::dbf
