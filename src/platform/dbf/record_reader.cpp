/*
 * Settles once, at construction, where a table file's records lie, from the header on disk or from
 * an open table, then serves positioned reads from that layout. Any failed step leaves `ok_`
 * false, and `read` then refuses every request.
 */
#include "platform/dbf/record_reader.h"

#include <sys/stat.h>

#include "platform/files/safe_entries.h"
#include "platform/files/whole_io.h"

namespace platform::dbf {

// Reads the header twice from offset 0: the fixed part gives `header_len`, which sizes the second
// read that the field descriptors are parsed from.
RecordReader::RecordReader(const std::filesystem::path& p) {
  struct stat st {};
  if (!open_for_read(p, fd_) || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<unsigned char> bytes(kFixedSize);
  int err = 0;
  if (!pread_all(fd_.get(), bytes.data(), bytes.size(), 0, err) || !parse_fixed(bytes, size, header_).empty()) return;
  bytes.resize(header_.header_len);
  if (!pread_all(fd_.get(), bytes.data(), bytes.size(), 0, err) || !parse_descriptors(bytes, size, header_).empty()) return;
  ok_ = true;
}

RecordReader::RecordReader(const std::filesystem::path& p, const Table& as_read) {
  struct stat st {};
  if (!open_for_read(p, fd_) || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  header_.header_len = static_cast<std::uint16_t>(as_read.header_length());
  header_.record_len = static_cast<std::uint16_t>(as_read.record_length());
  header_.record_count = static_cast<std::uint32_t>(as_read.reccount());
  header_.fields = as_read.fields();
  std::uint64_t end = header_.header_len + static_cast<std::uint64_t>(header_.record_count) * header_.record_len;
  ok_ = header_.record_len > 0 && end <= static_cast<std::uint64_t>(st.st_size);
}

// With 10 records, first 8 and count 3 pass (7 + 3 = 10), count 4 fails. Each read carries its own
// offset, so threads share no file position.
bool RecordReader::read(std::int64_t first, std::int64_t count, char* dst) const {
  if (!ok_ || first < 1 || count < 0 || first - 1 + count > record_count()) return false;
  std::uint64_t off = header_.header_len + static_cast<std::uint64_t>(first - 1) * header_.record_len;
  int err = 0;
  return pread_all(fd_.get(), dst, static_cast<std::size_t>(count) * header_.record_len, off, err);
}

}  // namespace platform::dbf
