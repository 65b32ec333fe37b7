// A small writer of table files for tests, byte by byte, so that a damaged file is one line:
// DbfBuilder().field("NOME", 'C', 10).record(" abc").record_count(5).bytes().
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Collects a table description through chained setters and lays it out as one dBASE III byte
// string when bytes() is called. Setters only store values, so their order matters only among
// fields and among records, and one builder can be serialised again. Lengths and the record count
// are derived unless a test overrides them. An override can contradict the content, which is how
// damaged files are made. write() puts the same bytes on disk, and read_file() fetches a file back
// for comparison.
class DbfBuilder {
 public:
  DbfBuilder& version(unsigned char v) {
    version_ = v;
    return *this;
  }
  DbfBuilder& language(unsigned char l) {
    language_ = l;
    return *this;
  }
  DbfBuilder& field(std::string name, char type, int width, int decimals = 0) {
    fields_.push_back({std::move(name), type, width, decimals, {}});
    return *this;
  }
  // A raw 11-byte name area (for names with garbage after their NUL).
  DbfBuilder& field_raw_name(std::string raw11, char type, int width, int decimals = 0) {
    fields_.push_back({{}, type, width, decimals, std::move(raw11)});
    return *this;
  }
  // A record as its bytes after the deletion mark; deleted sets the mark.
  DbfBuilder& record(std::string body, bool deleted = false) {
    // The body is kept as given. Padding or cutting waits for bytes(), since the record length may
    // still change.
    records_.push_back(std::string(1, deleted ? '*' : ' ') + body);
    return *this;
  }
  DbfBuilder& record_count(std::uint32_t n) {
    count_ = n;
    return *this;
  }
  DbfBuilder& header_len(std::uint16_t n) {
    header_len_ = n;
    return *this;
  }
  // Changes both the length stated in the header and the size of each record written, so 0 writes
  // no record bytes at all.
  DbfBuilder& record_len(std::uint16_t n) {
    record_len_ = n;
    return *this;
  }
  DbfBuilder& no_terminator() {
    terminator_ = false;
    return *this;
  }
  DbfBuilder& no_end_mark() {
    end_mark_ = false;
    return *this;
  }
  DbfBuilder& tail(std::string t) {
    tail_ = std::move(t);
    return *this;
  }

  std::string bytes() const {
    // Two fields with a terminator give 32 + 64 + 1 = 97.
    std::size_t natural_header = 32 + 32 * fields_.size() + (terminator_ ? 1 : 0);
    std::uint16_t hl = header_len_ ? *header_len_ : static_cast<std::uint16_t>(natural_header);
    std::uint16_t rl = 1;
    for (const auto& f : fields_) rl = static_cast<std::uint16_t>(rl + f.width);
    // The override replaces the sum, which starts at 1 for the deletion mark: widths 5 and 4 give
    // 10.
    if (record_len_) rl = *record_len_;
    std::uint32_t n = count_ ? *count_ : static_cast<std::uint32_t>(records_.size());
    std::string b(32, '\0');
    b[0] = static_cast<char>(version_);
    b[1] = 124;
    b[2] = 5;
    b[3] = 17;
    put(b, 4, n, 4);
    put(b, 8, hl, 2);
    put(b, 10, rl, 2);
    b[29] = static_cast<char>(language_);
    for (const auto& f : fields_) {
      std::string d(32, '\0');
      // The name area is 11 bytes, so a longer name is cut and a shorter one keeps the NULs
      // already there.
      if (!f.raw_name.empty()) d.replace(0, std::min<std::size_t>(11, f.raw_name.size()), f.raw_name.substr(0, 11));
      else d.replace(0, std::min<std::size_t>(11, f.name.size()), f.name.substr(0, 11));
      d[11] = f.type;
      d[16] = static_cast<char>(f.width & 0xFF);
      d[17] = static_cast<char>(f.decimals);
      b += d;
    }
    if (terminator_) b += '\x0D';
    // Only grows the header. A stated length below the real one leaves the descriptors whole, and
    // a larger one is filled with NULs so that records still begin where the header says.
    if (b.size() < hl) b.resize(hl, '\0');
    for (const auto& r : records_) {
      std::string rec = r;
      rec.resize(rl, ' ');
      b += rec;
    }
    if (end_mark_) b += '\x1A';
    b += tail_;
    return b;
  }

  void write(const std::filesystem::path& p) const {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o << bytes();
  }

 private:
  static void put(std::string& b, std::size_t at, std::uint32_t v, int n) {
    // Least significant byte first: 4000 is 0x0FA0 and is stored as A0 0F.
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  struct F {
    std::string name;
    char type;
    int width, decimals;
    std::string raw_name;
  };
  unsigned char version_ = 0x03, language_ = 0;
  std::vector<F> fields_;
  std::vector<std::string> records_;
  // Empty means "derive it". Presence is tested rather than the value, so an explicit 0 is a real
  // override.
  std::optional<std::uint32_t> count_;
  std::optional<std::uint16_t> header_len_, record_len_;
  bool terminator_ = true, end_mark_ = true;
  std::string tail_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream i(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), {});
}

}  // namespace testing_support
