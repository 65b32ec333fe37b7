/*
 * Saves the runtime's settings as typed binary records and brings them back. Saving picks the
 * names, encodes them in memory and replaces the file with the finished bytes. Restoring reads the
 * file into memory up to a limit, decodes it, and only then changes the settings, so a failed read
 * leaves them as they were. The encoder and the decoder must agree on the header offsets and on
 * the size of each value.
 */
#include "platform/runtime/memfile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "platform/errors/errors.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"

namespace platform {

namespace {

// Variable record header, offsets from its start.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kName = 0;       // 11 bytes: name, 00h ended
constexpr std::size_t kType = 11;      // type letter with bit 7 set
constexpr std::size_t kLength = 16;    // length (a text: with byte 17, count + 1)
constexpr std::size_t kDecimals = 17;  // decimals of a number
constexpr char kEnd = 0x1A;
constexpr std::size_t kMaxFile = 16u << 20;       // a settings file is small; more is not one
constexpr std::int32_t kLastJulianDay = 5373484;  // 31 Dec 9999

void put_double(std::string& out, double d) {
  unsigned char b[8];
  std::memcpy(b, &d, 8);  // the machine is little-endian, as the file is
  out.append(reinterpret_cast<const char*>(b), 8);
}

// The caller must have checked that 8 bytes are there. Copying avoids reading a double at an
// unaligned place in the file's bytes.
double get_double(std::string_view s) {
  double d;
  std::memcpy(&d, s.data(), 8);
  return d;
}

// The file holds numbers as binary doubles (box positions, codes, counts: no amounts): a
// number goes in as the double nearest to its decimal, and comes back as the shortest
// decimal that reads as that double.
double binary_of(Decimal d) {
  std::string text = number_text::exact_text(d);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}
// No value for an infinity or a NaN. The shortest text of a double takes at most 24 characters, so
// the buffer holds it.
std::optional<Decimal> decimal_of(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, d);
  return number_text::read_exact(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

std::string with_extension(std::string p) {
  auto slash = p.find_last_of("/\\");
  // Only a dot after the last separator counts as an extension: "a.b/set" becomes "a.b/set.MEM",
  // while "set." stays as it is.
  auto dot = p.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot == std::string::npos) p += ".MEM";
  return p;
}

RuntimeError settings_error(int code, std::string op, std::string file, int err) {
  RuntimeError e = file_error("BASE", code, std::move(op), DiskName(std::move(file)), err,
                              code == 2006   ? cp437<"Erro de criaçäo">
                              : code == 2005 ? "Erro de abertura"
                                             : cp437<"Argumento inválido">);
  e.can_retry = code == 2005 || code == 2006;
  e.can_default = true;
  return e;
}

// Where the settings file is a symbolic link, the operator put it there on purpose: the file
// it points to is the one written (by an atomic replace in that file's directory).
std::filesystem::path through_links(std::filesystem::path p) {
  // The hop limit ends a circle of links. A relative target is joined to the link's own directory,
  // since it is not relative to the current one.
  for (int hops = 0; hops < 40; ++hops) {
    if (inspect_entry(p).kind != EntryKind::Symlink) return p;
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

}  // namespace

bool settings_pattern_match(std::string_view name, std::string_view pattern) {
  std::string p = cp437_upper(pattern.substr(0, 11));
  std::string n = Settings::normalise(name);
  std::size_t i = 0;
  while (i < n.size() && i < p.size() && (p[i] == n[i] || p[i] == '?')) ++i;
  std::size_t j = i;
  if (i == n.size())
    while (j < p.size() && p[j] == '?') ++j;
  if (j < p.size() && p[j] == '*') return true;
  return j == p.size() && i == n.size();
}

std::string encode_settings(const std::vector<std::pair<std::string, Value>>& vars) {
  std::string out;
  for (const auto& [name, v] : vars) {
    char type;
    switch (v.kind()) {
      case Value::Kind::Text: type = 'C'; break;
      case Value::Kind::Number: type = 'N'; break;
      case Value::Kind::Date: type = 'D'; break;
      case Value::Kind::Logical: type = 'L'; break;
      default: continue;
    }
    std::string h(kHeaderSize, '\0');
    // Ten characters at most, so the eleventh name byte stays zero and ends the name.
    std::string up = Settings::normalise(name).substr(0, 10);
    std::memcpy(h.data() + kName, up.data(), up.size());
    h[kType] = static_cast<char>(type | 0x80);
    std::string value;
    if (type == 'C') {
      // The cut keeps the count, with its closing zero, within two bytes: 65534 + 1 is 65535. A
      // text of 300 characters has count 301, stored as 2Dh then 01h.
      std::string t = v.text().substr(0, 65534);
      std::size_t len = t.size() + 1;
      h[kLength] = static_cast<char>(len & 0xFF);
      h[kDecimals] = static_cast<char>(len >> 8);
      value = t + '\0';
    } else if (type == 'N') {
      const Number& n = v.num();
      bool whole = n.value.whole();
      int width = n.width >= 0 ? n.width : 10;
      // Width and decimals only describe the number; the value is not rounded to them. 12.345
      // without known decimals is stored with 2 but keeps its third decimal in the double.
      int dec = n.decimals >= 0 ? n.decimals : (whole ? 0 : 2);
      h[kLength] = static_cast<char>(std::min(width, 255));
      h[kDecimals] = static_cast<char>(std::min(dec, 255));
      put_double(value, binary_of(n.value));
    } else if (type == 'D') {
      h[kLength] = 1;
      // An empty date is stored as 0, which the decoder's lower bound of 1 turns back into an
      // empty date.
      put_double(value, v.date().empty() ? 0.0 : static_cast<double>(v.date().jd));
    } else {
      h[kLength] = 1;
      value = v.logical() ? '\x01' : '\0';
    }
    out += h;
    out += value;
  }
  out += kEnd;
  return out;
}

std::vector<std::pair<std::string, Value>> decode_settings(std::string_view bytes, bool* damaged) {
  std::vector<std::pair<std::string, Value>> vars;
  bool bad = false;
  std::size_t pos = 0;
  // pos never passes the end, because a value is skipped only after its size is checked, so the
  // subtraction cannot wrap. The end mark alone is shorter than a header and stops the loop too.
  while (bytes.size() - pos >= kHeaderSize) {
    std::string_view h = bytes.substr(pos, kHeaderSize);
    if (h[0] == kEnd) break;
    std::string name;
    for (std::size_t i = 0; i < 10 && h[kName + i] != '\0' && h[kName + i] != ' '; ++i) name += h[kName + i];
    name = Settings::normalise(name);
    char type = static_cast<char>(static_cast<unsigned char>(h[kType]) & 0x7F);
    unsigned char len = static_cast<unsigned char>(h[kLength]);
    unsigned char dec = static_cast<unsigned char>(h[kDecimals]);
    pos += kHeaderSize;
    // For a text the two bytes form one count: 2Dh and 01h give 301, that is 300 characters and
    // the closing zero. An unknown letter gets 8 here but is turned down by the next test.
    std::size_t need = type == 'C' ? (std::size_t{len} | (std::size_t{dec} << 8)) : type == 'L' ? 1 : 8;
    if ((type != 'C' && type != 'N' && type != 'D' && type != 'L') || bytes.size() - pos < need) {
      bad = true;
      break;
    }
    std::string_view raw = bytes.substr(pos, need);
    pos += need;
    Value v;
    if (type == 'C') {
      // The last counted byte is dropped without being looked at; a count of 0 gives an empty text
      // instead of wrapping.
      v = Value(std::string(raw.substr(0, need ? need - 1 : 0)));
    } else if (type == 'N') {
      std::optional<Decimal> d = decimal_of(get_double(raw));
      // pos is already past the value, so the next record can still be read.
      if (!d) {  // no number: the record is passed over
        bad = true;
        continue;
      }
      v = Value::number(*d, len, dec);
    } else if (type == 'D') {
      double d = get_double(raw);
      Date date;
      // The range is checked before the cast, since converting a double that does not fit an int32
      // is undefined. Anything outside leaves the date empty, and a fraction is dropped.
      if (std::isfinite(d) && d >= 1 && d < 1e99 && d <= kLastJulianDay) date.jd = static_cast<std::int32_t>(d);
      v = Value(date);
    } else {
      v = Value(raw[0] != 0);
    }
    // A record without a name is dropped but does not count as damage.
    if (name.empty()) continue;
    vars.emplace_back(std::move(name), std::move(v));
  }
  if (damaged) *damaged = bad;
  return vars;
}

void MSAVE(const Value& path, const Value& pattern, const Value& select) {
  if (!path.is_text() || !pattern.is_text() || !select.is_logical()) {
    report_error(settings_error(2008, "__MSAVE", path.text_or(), 0));
    return;
  }
  std::string file = with_extension(path.text());
  std::vector<std::pair<std::string, Value>> chosen;
  // What the settings hold, not what a form shows of them.
  for (const auto& item : rt().vars.items())
    if (settings_pattern_match(item.first, pattern.text()) == select.logical())
      chosen.emplace_back(item.first, rt().vars.saved_value(item.first));
  // Encoded once, outside the retry, so each new try writes the same bytes.
  std::string bytes = encode_settings(chosen);
  with_retry(
      [&] {
        FoundFile f = find_file(file);
        // A full disk or a killed process leaves the earlier settings whole.
        int err = EEXIST;
        if (!f.ambiguous) {
          FileStep s = replace_file(through_links(f.path), bytes);
          // A refusal without an errno is told as EISDIR for a directory and as ELOOP for other
          // kinds.
          err = s ? 0 : s.err ? s.err : s.refused == EntryKind::Directory ? EISDIR : ELOOP;
        }
        if (err) raise_error(settings_error(2006, "__MSAVE", file, err));
      },
      [] {});
}

void MRESTORE(const Value& path, const Value& additive, const std::function<bool(const std::string&)>& accept) {
  if (!path.is_text() || !additive.is_logical()) {
    report_error(settings_error(2007, "__MRESTORE", path.text_or(), 0));
    return;
  }
  std::string file = with_extension(path.text());
  std::string bytes;
  bool read = with_retry(
      [&] {
        FoundFile f = find_file(file);
        int err = EEXIST;
        if (!f.ambiguous) {
          // Never blocking: a FIFO or a device at the name is told and left, not read.
          Fd fd;
          FileStep s = open_for_read(f.path, fd);
          // No errno means the kind of entry was refused. Trying again would meet the same entry,
          // so Retry is not offered and the reason names the kind.
          if (!s && s.err == 0) {
            RuntimeError e = settings_error(2005, "__MRESTORE", file, 0);
            e.os_reason = refusal_reason(s.refused);
            e.can_retry = false;
            raise_error(e);
          }
          err = s.err;
          // A retry runs this block again, and an earlier try may have left part of the file here.
          bytes.clear();
          char buf[8192];
          while (!err && bytes.size() < kMaxFile) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
          }
          // The last read can pass the limit by less than one buffer; the excess is cut off.
          if (bytes.size() > kMaxFile) bytes.resize(kMaxFile);
        }
        if (err) raise_error(settings_error(2005, "__MRESTORE", file, err));
        return true;
      },
      [] { return false; });
  if (!read) return;
  auto vars = decode_settings(bytes);
  // Everything is cleared before accept is asked, so a setting whose name accept turns down is
  // gone as well.
  if (!additive.logical()) {
    while (!rt().vars.items().empty()) rt().vars.erase(rt().vars.items().back().first);
  }
  for (auto& [name, v] : vars)
    if (!accept || accept(name)) rt().vars.set(name, std::move(v));
}

}  // namespace platform
