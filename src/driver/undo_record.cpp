/*
 * Turns undo records into journal lines and back, and takes the sizes, digests and record counts
 * they carry. The writers join a prefix, a kind word and blank-separated key=value pairs with
 * escaped values, so the reader can split on blanks and on the first equals sign before it
 * unescapes. The reader walks the journal once and hangs each table line on the last block a run
 * line opened, until an end line closes it. opened_table and replaced_table fill a record from the
 * disk and keep the first read failure in it.
 */
#include "driver/undo_record.h"

#include <map>

#include "platform/files/file_digests.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"

namespace driver {

namespace fs = std::filesystem;

namespace {

// Written and matched by the same constant: if it changes, the lines already in a journal are
// passed over.
constexpr std::string_view kPrefix = "desfazer: ";
// The order is that of UndoRun::dirs, since the writer and the reader both index the two together.
const char* const kDirKeys[4] = {"dados", "indices", "apoio", "senha"};

// "A B%" becomes "A%20B%25". An equals sign stays as it is, because pairs_of cuts a word at its
// first one only.
std::string escaped(std::string_view s) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken unsigned: a negative char would index before the start of kHex.
  for (unsigned char c : s) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses escaped. A "%" without two hexadecimal digits after it is kept as it stands, so "%4"
// comes back as "%4" and no input is refused.
std::string unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The blank in front parts the pair from what precedes it. The key is not escaped, so it must hold
// neither a blank nor an equals sign.
std::string pair(const char* key, std::string_view value) { return std::string(" ") + key + "=" + escaped(value); }

const char* form_word(HeaderForm f) { return f == HeaderForm::Guarded ? "protegida" : "aberta"; }

const char* home_word(TableHome h) {
  switch (h) {
    case TableHome::Data: return "dados";
    case TableHome::Support: return "apoio";
    case TableHome::Password: return "senha";
  }
  return "dados";
}

// Gives -1 for anything but 1 to 18 decimal digits. Eighteen digits stay below the 64-bit limit,
// so the sum cannot overflow. An unknown count, written as "-1", also reads back as -1, because
// the sign is refused.
std::int64_t number_of(const std::string& s) {
  if (s.empty() || s.size() > 18) return -1;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The words after the line's kind, as key and value.
std::map<std::string, std::string> pairs_of(std::string_view rest) {
  std::map<std::string, std::string> out;
  while (!rest.empty()) {
    std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    std::size_t eq = word.find('=');
    // Skips the empty words that doubled blanks leave, as well as a word that is no pair.
    if (eq == std::string_view::npos) continue;
    // When a key is repeated, its last value stands.
    out[std::string(word.substr(0, eq))] = unescaped(word.substr(eq + 1));
  }
  return out;
}

}  // namespace

// The blank in the start time is written as an underscore, which spares it the "%20" and which
// read_undo_blocks turns back.
std::string undo_run_line(const UndoRun& run) {
  std::string started = run.started;
  for (char& c : started)
    if (c == ' ') c = '_';
  std::string s = std::string(kPrefix) + "execucao" + pair("tipo", run.undo ? "desfazer" : "adaptacao") + pair("inicio", started);
  for (int i = 0; i < 4; ++i) s += pair(kDirKeys[i], run.dirs[i]);
  return s;
}

// The backup's name and each digest are written only when known. A missing key leaves the reader
// with the field's unknown value, where an empty one would look like a record.
std::string undo_table_line(const UndoTable& t) {
  std::string s = "  " + std::string(kPrefix) + "tabela" + pair("nome", t.name) + pair("dir", home_word(t.home)) +
                  pair("arquivo", t.file) + pair("substituida", t.replaced ? "sim" : "nao");
  if (!t.backup.empty()) s += pair("copia", t.backup);
  s += pair("registros", std::to_string(t.records));
  if (t.left.known()) s += pair("tamanho", std::to_string(t.left.size)) + pair("sha256", t.left.sha256);
  if (t.backup_digest.known())
    s += pair("copia-tamanho", std::to_string(t.backup_digest.size)) + pair("copia-sha256", t.backup_digest.sha256);
  s += pair("antes", form_word(t.before)) + pair("depois", form_word(t.after));
  return s;
}

std::string undo_end_line() { return std::string(kPrefix) + "fim"; }

std::vector<UndoBlock> read_undo_blocks(std::string_view journal) {
  std::vector<UndoBlock> blocks;
  while (!journal.empty()) {
    std::size_t nl = journal.find('\n');
    std::string_view line = journal.substr(0, nl);
    journal = nl == std::string_view::npos ? std::string_view() : journal.substr(nl + 1);
    // Text with CR LF line ends would otherwise carry the CR into the last value, or make the end
    // line's kind "fim" unrecognisable.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t lead = line.find_first_not_of(' ');
    if (lead == std::string_view::npos) continue;
    line.remove_prefix(lead);
    if (!line.starts_with(kPrefix)) continue;
    line.remove_prefix(kPrefix.size());
    std::string_view kind = line.substr(0, line.find(' '));
    // A line such as "fim" is all kind. Without the size test, substr would start past the end and
    // throw.
    std::string_view rest = kind.size() < line.size() ? line.substr(kind.size() + 1) : std::string_view();
    std::map<std::string, std::string> p = pairs_of(rest);
    // A run line opens a new block even when the block before it never ended; that one stays in
    // the list with `ended` false.
    if (kind == "execucao") {
      UndoBlock b;
      b.run.undo = p["tipo"] == "desfazer";
      b.run.started = p["inicio"];
      for (char& c : b.run.started)
        if (c == '_') c = ' ';
      for (int i = 0; i < 4; ++i) b.run.dirs[i] = p[kDirKeys[i]];
      blocks.push_back(std::move(b));
      continue;
    }
    if (blocks.empty() || blocks.back().ended) continue;  // a line outside a block that started
    UndoBlock& b = blocks.back();
    if (kind == "fim") {
      b.ended = true;
      continue;
    }
    if (kind != "tabela") continue;
    UndoTable t;
    t.name = p["nome"];
    const std::string& home = p["dir"];
    // A missing or unknown word counts as the data directory.
    t.home = home == "senha" ? TableHome::Password : home == "apoio" ? TableHome::Support : TableHome::Data;
    t.file = p["arquivo"];
    t.replaced = p["substituida"] == "sim";
    t.backup = p["copia"];
    t.records = number_of(p["registros"]);
    // Without the key the digest stays unknown; with a malformed size number_of gives -1, which
    // known() refuses as well.
    if (p.count("tamanho")) t.left = {number_of(p["tamanho"]), p["sha256"]};
    if (p.count("copia-tamanho")) t.backup_digest = {number_of(p["copia-tamanho"]), p["copia-sha256"]};
    t.before = p["antes"] == "protegida" ? HeaderForm::Guarded : HeaderForm::Open;
    t.after = p["depois"] == "protegida" ? HeaderForm::Guarded : HeaderForm::Open;
    if (t.name.empty() || t.file.empty()) continue;
    bool same = false;
    // A later line overwrites the earlier one in place, so the table keeps the position of its
    // first line and each name stays single in the block.
    for (UndoTable& earlier : b.tables) {
      if (earlier.name != t.name) continue;
      earlier = t;
      same = true;
    }
    if (!same) b.tables.push_back(std::move(t));
  }
  return blocks;
}

namespace {

// The reads of a record: a failure gives no value, and the first one is kept in `why`.
TableDigest taken(const platform::FileDigest& d, std::string& why) {
  if (!d.step) {
    if (why.empty()) why = d.step.reason;
    return {};
  }
  return {d.size, d.sha256};
}

TableDigest digest_for(const fs::path& p, std::string_view head, std::string& why) {
  return taken(platform::digest_file(p, head), why);
}

// The count is the four bytes at offsets 4 to 7, lowest first, so the loop runs down from 7: 2C 01
// 00 00 gives 1 * 256 + 44 = 300. A file read well but shorter than 8 bytes gives -1 and sets no
// reason.
std::int64_t records_for(const fs::path& p, std::string& why) {
  std::string h;
  if (platform::FileStep s = platform::read_head(p, 8, h); !s) {
    if (why.empty()) why = s.reason;
    return -1;
  }
  if (h.size() < 8) return -1;
  std::int64_t n = 0;
  for (int i = 7; i >= 4; --i) n = n * 256 + static_cast<unsigned char>(h[static_cast<std::size_t>(i)]);
  return n;
}

}  // namespace

// The reason for a failure is dropped here; the caller sees only a digest that is not known().
TableDigest digest_of(const fs::path& p, std::string_view head) {
  std::string why;
  return digest_for(p, head, why);
}

std::int64_t header_records(const fs::path& p) {
  std::string why;
  return records_for(p, why);
}

UndoTable opened_table(const std::string& name, TableHome home, const fs::path& table) {
  UndoTable t;
  t.name = name;
  t.home = home;
  t.file = platform::from_native(table.filename());
  // The digest is read before the record count, so its reason is the one kept if both fail.
  t.left = digest_for(table, {}, t.unreadable);
  t.records = records_for(table, t.unreadable);
  t.before = HeaderForm::Guarded;
  t.after = HeaderForm::Open;
  return t;
}

UndoTable replaced_table(const std::string& name, TableHome home, const fs::path& table, const std::string& backup,
                         HeaderForm before, const platform::TakenDigest& table_taken, const platform::TakenDigest& backup_taken) {
  UndoTable t;
  t.name = name;
  t.home = home;
  t.file = platform::from_native(table.filename());
  t.replaced = true;
  t.backup = backup;
  const fs::path backup_path = backup.empty() ? fs::path() : table.parent_path() / platform::to_native(backup);
  // A digest taken while the rebuild ran stands for a file its name holds unchanged; any other
  // is read now, the new table and its backup at once, a failure told as if read in turn.
  std::optional<platform::FileDigest> left = table_taken.for_name(table);
  std::optional<platform::FileDigest> kept = backup.empty() ? std::nullopt : backup_taken.for_name(backup_path);
  std::vector<fs::path> unread;
  if (!left) unread.push_back(table);
  if (!backup.empty() && !kept) unread.push_back(backup_path);
  // With both files in the list the table is first and the backup last, which is what front() and
  // back() rely on; with one file they are the same element. When both digests were already taken
  // the list is empty and neither is called.
  std::vector<platform::FileDigest> read = platform::digest_files(unread);
  if (!left) left = read.front();
  if (!backup.empty() && !kept) kept = read.back();
  t.left = taken(*left, t.unreadable);
  t.records = records_for(table, t.unreadable);
  // Without a backup `kept` holds nothing, so it must not be dereferenced.
  if (!backup.empty()) t.backup_digest = taken(*kept, t.unreadable);
  t.before = before;
  t.after = HeaderForm::Open;
  return t;
}

}  // namespace driver
