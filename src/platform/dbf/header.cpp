/*
 * Turns the leading bytes of a table file into a Header, and a Structure into such bytes, with
 * numbers low byte first whatever the machine. Reading has two steps: parse_fixed takes the counts
 * and lengths, and parse_descriptors then relies on the header_len and record_len left in the same
 * Header. A failure comes back as Portuguese text and may leave the Header partly filled. For a
 * new table, check_structure has to pass before build_header, which narrows widths and lengths to
 * their stored size without checking them.
 */
#include "platform/dbf/header.h"

#include <algorithm>
#include <cctype>

#include "platform/text/cp437.h"
#include "platform/values/date.h"

namespace platform::dbf {

namespace {

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The text lives in one buffer per thread, which the next call on that thread overwrites, so the
// caller must copy it at once, as the concatenation in parse_fixed does.
const char* hex(unsigned char b) {
  static thread_local char text[4];
  const char* digits = "0123456789ABCDEF";
  text[0] = digits[b >> 4];
  text[1] = digits[b & 15];
  text[2] = 'h';
  text[3] = 0;
  return text;
}

bool valid_type(char t) { return t == 'C' || t == 'N' || t == 'D' || t == 'L' || t == 'M'; }

}  // namespace

std::string_view other_family(unsigned char version) {
  switch (version) {
    case 0x30:
    case 0x31:
    case 0x32: return "Visual FoxPro";
    case 0xF5:
    case 0xFB: return "FoxPro";
    case 0x7B:
    case 0x8B:
    case 0x8E: return "dBASE IV com memo";
    default: return {};
  }
}

std::string parse_fixed(std::span<const unsigned char> b, std::uint64_t file_size, Header& h) {
  if (file_size == 0) return "arquivo vazio";
  // Both sizes are tested because b may hold only the start of a longer file, and the reads below
  // index b itself up to kLanguageId.
  if (b.size() < kFixedSize || file_size < kFixedSize) return cp437<"arquivo truncado: cabeçalho incompleto">;
  h.version = b[kVersion];
  if (h.version != kPlainVersion && h.version != kMemoVersion)
    return std::string(cp437<"versäo de tabela desconhecida (">) + hex(h.version) + ")";
  h.record_count = u32(&b[kRecordCount]);
  h.header_len = u16(&b[kHeaderLen]);
  h.record_len = u16(&b[kRecordLen]);
  h.language_id = b[kLanguageId];
  // One descriptor and the terminator at least.
  if (h.header_len < kFixedSize + kDescSize + 1) return cp437<"tamanho do cabeçalho fora dos limites">;
  if (h.header_len > file_size) return cp437<"arquivo truncado: cabeçalho incompleto">;
  // With at least 2 bytes a record, a lone end mark after the last one stays shorter than a whole
  // record and passes the size check below.
  if (h.record_len < 2) return cp437<"tamanho do registro inválido">;
  std::uint64_t data = file_size - h.header_len;
  // Widened before multiplying, since a 32-bit count times a 16-bit length can exceed 32 bits.
  // With record length 10 and count 3, data may be 30 to 39 bytes: 29 lacks part of a record, 40
  // holds a whole one too many.
  std::uint64_t need = static_cast<std::uint64_t>(h.record_count) * h.record_len;
  // Either the count promises records the file does not hold, or whole records follow the
  // last one counted: both mean the table was not closed properly.
  if (need > data || data - need >= h.record_len) return cp437<"número de registros difere do tamanho do arquivo">;
  return {};
}

std::string parse_descriptors(std::span<const unsigned char> b, std::uint64_t file_size, Header& h) {
  (void)file_size;
  h.fields.clear();
  // Offsets count from the start of the record, whose byte 0 is the deletion mark.
  std::size_t offset = 1;
  // The walk ends at the declared header length or at the bytes given, whichever comes first, so a
  // short buffer is reported as a missing terminator and not read past.
  std::size_t limit = std::min<std::size_t>(h.header_len, b.size());
  for (std::size_t pos = kFixedSize;; pos += kDescSize) {
    if (pos >= limit) return "descritores de campo sem o terminador 0Dh";
    if (b[pos] == kTerminator) break;
    // A descriptor cut by the header length: its 0Dh is missing.
    if (pos + kDescSize > limit) return "descritores de campo sem o terminador 0Dh";
    const unsigned char* d = &b[pos];
    // Some writers leave bytes after the NUL of a name; only the part before it counts.
    std::size_t n = 0;
    while (n < 11 && d[kDescName + n] != 0) ++n;
    std::string name(reinterpret_cast<const char*>(d + kDescName), n);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    for (auto& c : name) c = cp437_upper(c);
    std::string label = "campo " + std::to_string(h.fields.size() + 1);
    if (name.empty()) return label + " sem nome";
    label += " (" + name + ")";
    char type = static_cast<char>(d[kDescType]);
    if (!valid_type(type)) return label + " de tipo desconhecido";
    int width = d[kDescWidth];
    if (width == 0) return label + " de largura zero";
    FieldLayout f;
    f.def = FieldDef{name, type, width, d[kDescDecimals]};
    f.offset = offset;
    offset += static_cast<std::size_t>(width);
    h.fields.push_back(std::move(f));
  }
  if (h.fields.empty()) return "tabela sem campos";
  // The offset is now 1 plus all widths: fields of 10 and 8 end at 19, which must be the record
  // length.
  if (offset != h.record_len) return cp437<"larguras dos campos näo somam o tamanho do registro">;
  return {};
}

std::string parse_header(std::span<const unsigned char> b, std::uint64_t file_size, Header& h) {
  std::string why = parse_fixed(b, file_size, h);
  if (why.empty()) why = parse_descriptors(b, file_size, h);
  return why;
}

std::string check_structure(const Structure& s) {
  if (s.empty()) return "estrutura sem campos";
  std::size_t record = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const FieldDef& f = s[i];
    const std::string& n = f.name;
    // Ten characters leave room for the NUL in the 11-byte name. The casts matter, as isalpha and
    // isalnum are undefined for a negative char.
    bool ok = !n.empty() && n.size() <= 10 && std::isalpha(static_cast<unsigned char>(n[0]));
    for (char c : n) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) return cp437<"nome de campo inválido: \""> + n + "\"";
    for (std::size_t j = 0; j < i; ++j) {
      // Case is ignored because build_header writes names in upper case: "Nome" and "NOME" would
      // become the same field.
      bool same = s[j].name.size() == n.size() && std::equal(n.begin(), n.end(), s[j].name.begin(),
                                                             [](char a, char b) { return cp437_upper(a) == cp437_upper(b); });
      if (same) return "campo repetido: " + n;
    }
    bool width_ok = false;
    switch (f.type) {
      case 'C': width_ok = f.width >= 1 && f.width <= 254 && f.decimals == 0; break;
      case 'N':
        // Decimals need two more places, for the point and a digit before it: width 5 allows up to
        // 3, as in "9.999", and widths 1 and 2 allow none.
        width_ok = f.width >= 1 && f.width <= 19 && f.decimals >= 0 && f.decimals <= 15 &&
                   (f.decimals == 0 || f.decimals <= f.width - 2);
        break;
      case 'D': width_ok = f.width == 8 && f.decimals == 0; break;
      case 'L': width_ok = f.width == 1 && f.decimals == 0; break;
      case 'M': width_ok = f.width == 10 && f.decimals == 0; break;
      default: return cp437<"tipo de campo inválido: "> + n;
    }
    if (!width_ok) return cp437<"largura ou decimais inválidos: "> + n;
    record += static_cast<std::size_t>(f.width);
  }
  // Both lengths are stored in 16 bits. For the header this means at most 2046 fields: 32 + 32 *
  // 2046 + 1 is 65505, while one more gives 65537.
  if (record > 0xFFFF || kFixedSize + kDescSize * s.size() + 1 > 0xFFFF) return "registro grande demais";
  return {};
}

// p points at kUpdated, not at the start of the header, so p + 3 is kRecordCount. The year is kept
// as years since 1900 in one byte, 2024 as 124, and is clamped to that range.
void stamp_header(unsigned char* p, std::uint32_t record_count) {
  Ymd y = ymd_of(today());
  p[0] = static_cast<unsigned char>(std::clamp(y.year - 1900, 0, 255));
  p[1] = static_cast<unsigned char>(y.month);
  p[2] = static_cast<unsigned char>(y.day);
  put32(p + 3, record_count);
}

std::vector<unsigned char> build_header(const Structure& s, unsigned char language_id, std::uint32_t record_count) {
  std::size_t header_len = kFixedSize + kDescSize * s.size() + 1;
  // Bytes not set below stay zero. That also ends each name with its NUL, since at most 10 of the
  // 11 name bytes are written.
  std::vector<unsigned char> b(header_len, 0);
  bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& f) { return f.type == 'M'; });
  b[kVersion] = memo ? kMemoVersion : kPlainVersion;
  stamp_header(&b[kUpdated], record_count);
  std::uint32_t record_len = 1;
  for (const auto& f : s) record_len += static_cast<std::uint32_t>(f.width);
  put16(&b[kHeaderLen], static_cast<std::uint32_t>(header_len));
  put16(&b[kRecordLen], record_len);
  b[kLanguageId] = language_id;
  std::size_t pos = kFixedSize;
  for (const auto& f : s) {
    for (std::size_t i = 0; i < f.name.size() && i < 10; ++i)
      b[pos + kDescName + i] = static_cast<unsigned char>(cp437_upper(f.name[i]));
    b[pos + kDescType] = static_cast<unsigned char>(f.type);
    b[pos + kDescWidth] = static_cast<unsigned char>(f.width);
    b[pos + kDescDecimals] = static_cast<unsigned char>(f.decimals);
    pos += kDescSize;
  }
  b[pos] = kTerminator;
  return b;
}

}  // namespace platform::dbf
