// Sample tables of the register in older layouts, written straight as bytes so that large
// ones (millions of records) are quick to make: a streaming table writer and generators of
// realistic Portuguese data. Used by the demo register, the rebuild benchmark and tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/text/cp437.h"

namespace sample {

using platform::dbf::FieldDef;
using platform::dbf::Structure;

// Writes a dBASE III table record by record through a large buffer; the record count is
// written into the header when it closes.
class TableWriter {
 public:
  // The header goes out at once with a record count of zero, which close() fills in. Everything
  // else in it must therefore be known here, and the layout cannot change afterwards.
  TableWriter(const std::filesystem::path& p, Structure s, unsigned char language_id = 0x01) : s_(std::move(s)) {
    f_ = std::fopen(p.c_str(), "wb");
    if (!f_) throw std::runtime_error("cannot create " + p.string());
    // The buffer size has to be set before the first write to the stream.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    // Byte 0 of a record is its deletion mark, so the fields start at 1. Widths 4 and 10 give
    // offsets 1 and 5 and a record length of 15.
    record_len_ = 1;
    for (auto& d : s_) {
      offsets_.push_back(record_len_);
      record_len_ += d.width;
    }
    // 32 bytes of general data, 32 for each field and one closing byte: three fields make 129.
    // Bytes not set below stay zero.
    std::vector<unsigned char> h(32 + 32 * s_.size() + 1, 0);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h[0] = 0x03;
    // tm_year counts from 1900, so 2024 is stored as 124.
    h[1] = static_cast<unsigned char>(tm.tm_year);
    h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[3] = static_cast<unsigned char>(tm.tm_mday);
    std::size_t hl = h.size();
    // Two-byte numbers are stored low byte first: a record length of 300 (0x012C) becomes 0x2C,
    // 0x01.
    h[8] = static_cast<unsigned char>(hl & 0xFF);
    h[9] = static_cast<unsigned char>(hl >> 8);
    h[10] = static_cast<unsigned char>(record_len_ & 0xFF);
    h[11] = static_cast<unsigned char>(record_len_ >> 8);
    h[29] = language_id;
    for (std::size_t i = 0; i < s_.size(); ++i) {
      unsigned char* d = &h[32 + 32 * i];
      // At most ten characters are copied, so the eleventh byte stays zero and ends the name. Only
      // a to z are raised, whatever the locale.
      for (std::size_t k = 0; k < s_[i].name.size() && k < 10; ++k) {
        char c = s_[i].name[k];
        d[k] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      d[11] = static_cast<unsigned char>(s_[i].type);
      // The width has a single byte here, so a field can be at most 255 wide.
      d[16] = static_cast<unsigned char>(s_[i].width);
      d[17] = static_cast<unsigned char>(s_[i].decimals);
    }
    h.back() = 0x0D;
    std::fwrite(h.data(), 1, h.size(), f_);
    rec_.assign(static_cast<std::size_t>(record_len_), ' ');
  }
  // close() clears f_, so a table closed by hand is not finished a second time here.
  ~TableWriter() {
    if (f_) close();
  }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  const Structure& structure() const { return s_; }
  // The record being built: set fields, then add().
  void text(std::size_t field, std::string_view v) {
    // Blanking the whole field first removes the tail of a longer value set before. A value that
    // is too long is cut at the width: "JULIANA" in a field of 4 leaves "JULI".
    char* p = &rec_[static_cast<std::size_t>(offsets_[field])];
    std::size_t w = static_cast<std::size_t>(s_[field].width);
    std::memset(p, ' ', w);
    std::memcpy(p, v.data(), std::min(w, v.size()));
  }
  // A number right-aligned with the field's decimals (blank when `blank`).
  void number(std::size_t field, double v) {
    char buf[64];
    // Width and decimals come from the layout: 3.1416 in a field of 8 with 2 decimals gives four
    // blanks and "3.14".
    std::snprintf(buf, sizeof buf, "%*.*f", s_[field].width, s_[field].decimals, v);
    std::string_view t(buf);
    if (t.size() > static_cast<std::size_t>(s_[field].width)) t = std::string(s_[field].width, '*');
    text(field, t);
  }
  void date(std::size_t field, int y, int m, int d) {
    char buf[16];
    // Year, month and day without separators: 2024, 6, 28 becomes "20240628", which fills a field
    // of 8.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    text(field, buf);
  }
  void raw(std::size_t field, std::string_view bytes) { text(field, bytes); }
  void add(bool deleted = false) { add_marked(deleted ? '*' : ' '); }
  // A record whose first byte is another program's mark, not always a blank or "*".
  void add_marked(char mark) {
    // The record is blanked again after writing, so a field the caller does not set in the next
    // record comes out blank instead of repeating this one's value.
    rec_[0] = mark;
    std::fwrite(rec_.data(), 1, rec_.size(), f_);
    ++count_;
    std::fill(rec_.begin(), rec_.end(), ' ');
  }
  // The end mark has to be written before the seek, while the position is still behind the last
  // record. The count then goes to bytes 4 to 7, low byte first: 3000 is B8 0B 00 00. Call it only
  // while the file is open.
  void close() {
    std::fputc(0x1A, f_);
    unsigned char c[4] = {static_cast<unsigned char>(count_ & 0xFF), static_cast<unsigned char>((count_ >> 8) & 0xFF),
                          static_cast<unsigned char>((count_ >> 16) & 0xFF), static_cast<unsigned char>(count_ >> 24)};
    std::fseek(f_, 4, SEEK_SET);
    std::fwrite(c, 1, 4, f_);
    std::fclose(f_);
    f_ = nullptr;
  }

 private:
  Structure s_;
  std::FILE* f_ = nullptr;
  // Start of each field within rec_, in the same order as s_.
  std::vector<int> offsets_;
  int record_len_ = 1;
  std::string rec_;
  std::uint32_t count_ = 0;
};

// Turns a table that was written into the guarded form the register keeps its tables in at
// rest: the version byte raised by one, the record length moved from bytes 10-11 to the two
// reserved bytes 12-13, so that a plain table reader refuses the file.
inline void guard_table(const std::filesystem::path& p) {
  // Opens for update, so the records behind the header stay as they are.
  std::FILE* f = std::fopen(p.c_str(), "r+b");
  if (!f) throw std::runtime_error("cannot open " + p.string());
  unsigned char head[14] = {};
  const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
  // Version 0x03 becomes 0x04, and a record length of 300 moves as 2C 01 from bytes 10-11 to
  // 12-13, leaving zeros behind. Run it once per table: a second pass would copy those zeros over
  // the length.
  head[0] = static_cast<unsigned char>(head[0] + 1);
  head[12] = head[10];
  head[13] = head[11];
  head[10] = head[11] = 0;
  // A short read stops the chain before anything is written. The seek is also what C requires
  // between reading and writing on one stream.
  const bool written = read && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, f) == sizeof head;
  // fclose stands first in the condition so that the file is closed on every path, and because
  // buffered bytes may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot guard " + p.string());
}

// Gives the index of the first field with this name, ignoring the case of a to z, or -1. Layout
// names in lower case and names from a table header in upper case therefore both match.
inline int field_of(const Structure& s, std::string_view name) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Equal lengths are required first, which also keeps both indexes below in range.
    if (s[i].name.size() != name.size()) continue;
    bool eq = true;
    for (std::size_t k = 0; k < name.size(); ++k) {
      char a = s[i].name[k], b = name[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) eq = false;
    }
    if (eq) return static_cast<int>(i);
  }
  return -1;
}

// Names, streets and districts for realistic records (CP437 bytes).
inline const std::vector<std::string>& first_names() {
  // Built on first use and kept until the program ends, so the reference stays valid for callers.
  static const std::vector<std::string> v = {cp437<"JOSÉ">, "MARIA",         cp437<"JOÄO">,     "ANA",      cp437<"ANTÖNIO">,
                                             "FRANCISCA",   "CARLOS",        "ADRIANA",         "PAULO",    "JULIANA",
                                             "LUIZ",        cp437<"M╡RCIA">, "PEDRO",           "FERNANDA", cp437<"SEBASTIÄO">,
                                             "ALINE",       "RAIMUNDO",      cp437<"CONCEIÇÄO">};
  return v;
}
inline const std::vector<std::string>& last_names() {
  static const std::vector<std::string> v = {"DA SILVA",      "DOS SANTOS", "OLIVEIRA", "SOUZA",   "RODRIGUES", "FERREIRA",
                                             "ALVES",         "PEREIRA",    "LIMA",     "GOMES",   "RIBEIRO",   "CARVALHO",
                                             cp437<"ARAÜJO">, "MARTINS",    "ROCHA",    "BARBOSA", "MEDEIROS"};
  return v;
}
inline const std::vector<std::string>& streets() {
  static const std::vector<std::string> v = {"RUA DAS FLORES",      cp437<"AV. GETÜLIO VARGAS">,   "RUA SETE DE SETEMBRO",
                                             cp437<"RUA SÄO JOÄO">, cp437<"TRAVESSA DO COMÉRCIO">, "AV. BRASIL",
                                             "RUA TIRADENTES",      "RUA QUINZE DE NOVEMBRO"};
  return v;
}

class Faker {
 public:
  explicit Faker(unsigned seed) : g_(seed) {}
  // Both ends are included, and lo must not exceed hi. Every draw advances the one generator, so
  // adding or moving a call changes all the data that follows for the same seed.
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
  double money(double lo, double hi) {
    // Draws whole cents: money(10, 90000) picks from 1000 to 9000000 and divides by 100. Both
    // bounds times 100 must fit an int.
    return static_cast<double>(between(static_cast<int>(lo * 100), static_cast<int>(hi * 100))) / 100.0;
  }
  const std::string& pick(const std::vector<std::string>& v) {
    // The list must not be empty, or the upper bound would be -1.
    return v[static_cast<std::size_t>(between(0, static_cast<int>(v.size()) - 1))];
  }
  std::string person() { return pick(first_names()) + " " + pick(last_names()); }

 private:
  std::mt19937 g_;
};

// "DIVATI" as an older version of the register kept it: the last five fields missing,
// "devedor" 35 wide, "processo" held as text, the values in fiscal units with 2 decimals.
inline Structure old_divati_layout(const Structure& target) {
  // The target needs at least five fields for this range to be valid.
  Structure s(target.begin(), target.end() - 5);
  for (auto& f : s) {
    if (f.name == "devedor") f.width = 35;
    if (f.name == "processo") f.type = 'C';
    // rfind from position 0 tests for a prefix, so vuf1 to vuf9 all match.
    if (f.name.rfind("vuf", 0) == 0) f.decimals = 2;
  }
  return s;
}

// n records of debts in the older layout, about 1% deleted.
inline void write_old_divati(const std::filesystem::path& p, const Structure& target, std::int64_t n, unsigned seed = 7) {
  // The file is completed when w goes out of scope, so the table is ready only once this function
  // has returned.
  TableWriter w(p, old_divati_layout(target));
  const Structure& s = w.structure();
  Faker f(seed);
  // A missing name would turn -1 into a huge index, so the layout must hold every field asked for.
  auto at = [&](const char* name) { return static_cast<std::size_t>(field_of(s, name)); };
  std::size_t tributo = at("tributo"), codcon = at("codcon"), unid = at("unid"), exer = at("exer"), seq = at("seq"),
              certidao = at("certidao"), livro = at("livro"), folha = at("folha"), qtlanc = at("qtlanc"), qtpag = at("qtpag"),
              parcelas = at("parcelas"), dtvenc = at("dtvenc"), dtinsc = at("dtinsc"), cmoeda = at("cmoeda"),
              tipimo = at("tipimo"), vr_orig = at("vr_orig"), princ = at("princ"), processo = at("processo"),
              anoproc = at("anoproc"), devedor = at("devedor"), multa = at("multa"), juros = at("juros"), corr = at("corr"),
              valbai = at("valbai"), datbai = at("datbai"), banco = at("banco"), sit = at("sit");
  for (std::int64_t i = 0; i < n; ++i) {
    int year = f.between(1988, 2024);
    w.number(tributo, f.between(1, 12));
    w.number(codcon, f.between(1, 999999));
    w.number(unid, f.between(0, 30));
    w.number(exer, year);
    w.number(seq, f.between(1, 12));
    w.number(certidao, f.between(1, 99999));
    w.number(livro, f.between(1, 400));
    w.number(folha, f.between(1, 20000));
    // The instalments agree with each other: the count paid never exceeds lanc, and parcelas gets
    // one "N" for each of them.
    int lanc = f.between(1, 12);
    w.number(qtlanc, lanc);
    w.number(qtpag, f.between(0, lanc));
    w.text(parcelas, std::string(static_cast<std::size_t>(lanc), 'N'));
    // Days stop at 28 so that every month, February included, gives a valid date.
    w.date(dtvenc, year, f.between(1, 12), f.between(1, 28));
    w.date(dtinsc, std::min(year + 1, 2025), f.between(1, 12), f.between(1, 28));
    w.number(cmoeda, f.between(1, 9));
    w.text(tipimo, f.chance(0.7) ? "P" : "T");
    double orig = f.money(10, 90000);
    w.number(vr_orig, orig);
    w.number(princ, orig * 1.1);
    w.text(processo, std::to_string(f.between(1, 99999999)));
    w.number(anoproc, year);
    w.text(devedor, f.person());
    int groups = f.between(0, 4);
    for (int g = 1; g <= 9; ++g) {
      std::string k = std::to_string(g);
      // With groups at 2, only cod1, val1, vuf1 and cod2, val2, vuf2 are written; the fields of
      // groups 3 to 9 keep the blanks left by add().
      if (g > groups) continue;  // unused groups stay blank
      w.number(at(("cod" + k).c_str()), f.between(1, 40));
      double v = f.money(1, 5000);
      w.number(at(("val" + k).c_str()), v);
      // The divisor is the value the demo register stores in ct_ufatu, so the two amounts of a
      // group correspond: 314.16 gives 100.00.
      w.number(at(("vuf" + k).c_str()), v / 3.1416);
    }
    w.number(multa, orig * 0.02);
    // One to sixty times one percent: 1000.00 gives between 10.00 and 600.00.
    w.number(juros, orig * 0.01 * f.between(1, 60));
    w.number(corr, orig * 0.05);
    // About three records in ten get these three fields; in the others they stay blank together.
    if (f.chance(0.3)) {
      w.number(valbai, orig);
      // The cap matters for the latest year: 2024 would give 2026 and is held at 2025.
      w.date(datbai, std::min(year + 2, 2025), f.between(1, 12), f.between(1, 28));
      w.number(banco, f.between(1, 999));
    }
    w.number(sit, f.between(0, 3));
    w.add(f.chance(0.01));
  }
}

}  // namespace sample
