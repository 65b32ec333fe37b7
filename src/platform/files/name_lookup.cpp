#include "platform/files/name_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/text/cp437.h"
#include "platform/text/text_kinds.h"

namespace platform {

namespace fs = std::filesystem;

fs::path to_native(std::string_view path_text) {
  std::string s(path_text);
  for (auto& c : s)
    if (c == '\\') c = '/';
  return fs::path(std::move(s));
}

std::string from_native(const fs::path& p) { return p.native(); }

namespace {
// A name's characters. A byte that is not part of a well-formed character stands for itself,
// as a value no character has (a lone surrogate), so such a name equals only the same bytes.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8_char(s.substr(i));
    if (ch.status == Utf8Char::Complete) {
      out += ch.code;
      i += ch.length;
    } else {
      out += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}
}  // namespace

namespace {
// Lower case by a fixed table, whatever the locale: the letters of the code page and their
// capitals (ASCII, the accented Latin letters, the Greek capitals), with the tildes the code
// page lacks read as the register writes them: a name on disk with "ã" is the same name as
// the program's "ä" (the program cannot hold "ã").
char32_t fold(char32_t c) {
  switch (c) {
    case 0x00E3:
    case 0x00C3: return 0x00E4;  // ã Ã -> ä
    case 0x00F5:
    case 0x00D5: return 0x00F6;  // õ Õ -> ö
    case 0x0178: return 0x00FF;  // Ÿ -> ÿ
    default: break;
  }
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return c + 0x20;  // À..Þ but ×
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return c + 0x20;  // Α..Ω
  return c;
}
}  // namespace

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  std::u32string x = decode(a), y = decode(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    if (fold(x[i]) != fold(y[i])) return false;
  }
  return true;
}

FoundFile find_file(std::string_view path_text) {
  FoundFile r;
  fs::path given = to_native(path_text);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(given, ec)) || given.empty()) {
    r.path = given;
    r.exists = !given.empty();
    return r;
  }
  fs::path cur = given.is_absolute() ? given.root_path() : fs::path();
  auto it = given.begin();
  if (given.is_absolute()) ++it;
  bool lost = false;
  for (; it != given.end(); ++it) {
    const fs::path& comp = *it;
    if (lost || comp == "." || comp == ".." || comp.empty()) {
      cur /= comp;
      continue;
    }
    fs::path exact = cur / comp;
    if (fs::exists(fs::symlink_status(exact, ec))) {
      cur = exact;
      continue;
    }
    fs::path dir = cur.empty() ? fs::path(".") : cur;
    fs::path match;
    int matches = 0;
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
      std::string name = d->path().filename().string();
      if (same_name_ignoring_case(name, comp.string())) {
        if (++matches == 1) match = d->path().filename();
      }
    }
    if (matches > 1) {
      r.ambiguous = true;
      r.ambiguous_name = screen_text_of(DiskName::of(comp)).bytes();
      r.path = given;
      return r;
    }
    if (matches == 1) {
      cur /= match;
    } else {
      cur /= comp;
      lost = true;
    }
  }
  r.path = cur;
  r.exists = !lost && fs::exists(fs::symlink_status(cur, ec));
  return r;
}

DirectoryLook look_at_directory(std::string_view cp437_path) {
  DirectoryLook r;
  std::error_code ec;
  FoundFile f = find_file(cp437_path);
  fs::path p = f.path.empty() ? fs::current_path(ec) : fs::absolute(f.path, ec);
  r.path = ec ? f.path : p.lexically_normal();
  if (f.ambiguous) {
    r.use = DirectoryUse::Ambiguous;
    return r;
  }
  // A link to a directory is entered as the directory.
  fs::file_status st = fs::status(r.path, ec);
  if (ec == std::errc::permission_denied) r.use = DirectoryUse::NoPermission;
  else if (!fs::exists(st)) r.use = DirectoryUse::Missing;
  else if (!fs::is_directory(st)) r.use = DirectoryUse::NotDirectory;
  else if (::faccessat(AT_FDCWD, r.path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) r.use = DirectoryUse::NoPermission;
  else r.use = DirectoryUse::Usable;
  return r;
}

}  // namespace platform
