// The three kinds of text of the program, each its own type, turned into one another only here:
// - DiskName: a name on disk, the bytes the system gave (the command line, the current
//   directory, the settings file, a directory listing), handed unchanged to every system
//   call. It may be any bytes: UTF-8, Latin-1, control bytes.
// - ScreenText: code-page-437 bytes, as the screen shows them. A name is shown with a
//   substitute for each character the code page lacks; a name typed in the form is screen
//   text until it becomes a DiskName.
// - OutText: what the program writes outside the screen (the journal, the shell, the check's
//   report, standard error): UTF-8 in correct Portuguese ("não", "conversão"), names as the
//   system gave them, with every control byte and every byte that is no UTF-8 written as a
//   visible escape ("\x1B").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class DiskName {
 public:
  DiskName() = default;
  // The bytes as the system gave them (or as a runtime text that holds them keeps them).
  explicit DiskName(std::string bytes) : bytes_(std::move(bytes)) {}
  static DiskName of(const std::filesystem::path& p) { return DiskName(p.native()); }
  // A name the operator typed on the screen (CP437): its characters in UTF-8, a backslash
  // taken as the directory separator, as the register's operators write them.
  static DiskName typed(std::string_view screen_text);

  const std::string& bytes() const { return bytes_; }
  std::filesystem::path path() const { return std::filesystem::path(bytes_); }
  bool empty() const { return bytes_.empty(); }
  // A name joined to a name of the program's own (ASCII: "temp9.dbf", "KOV_ADAP.LOG").
  DiskName operator+(std::string_view ascii) const { return DiskName(bytes_ + std::string(ascii)); }
  friend bool operator==(const DiskName&, const DiskName&) = default;

 private:
  std::string bytes_;
};

class ScreenText {
 public:
  ScreenText() = default;
  explicit ScreenText(std::string cp437) : bytes_(std::move(cp437)) {}
  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  friend bool operator==(const ScreenText&, const ScreenText&) = default;

 private:
  std::string bytes_;
};

// The character the screen shows in a name for one the code page cannot hold, for a byte
// that is no UTF-8 and for a control byte.
inline constexpr char kScreenSubstitute = '\xFE';  // ■

// A name as the screen shows it: each character in its CP437 byte ("ã" as "ä", the
// register's way), a substitute for the others.
ScreenText screen_text_of(const DiskName& name);

class OutText {
 public:
  OutText() = default;
  // A text of the program written as it stands in its UTF-8 source ("não existe"); control
  // bytes in it are escaped too.
  static OutText literal(std::string_view utf8);
  // A screen text (CP437) in UTF-8: "ä" (84h) is the register's "ã", and so on.
  static OutText of(const ScreenText& text);
  static OutText of_screen(std::string_view cp437) { return of(ScreenText(std::string(cp437))); }
  // A name as the system gave it: valid UTF-8 kept, the other bytes escaped.
  static OutText of(const DiskName& name);

  const std::string& str() const { return utf8_; }
  bool empty() const { return utf8_.empty(); }
  OutText& operator+=(const OutText& o) {
    utf8_ += o.utf8_;
    return *this;
  }
  friend OutText operator+(OutText a, const OutText& b) { return a += b; }
  friend bool operator==(const OutText&, const OutText&) = default;

 private:
  std::string utf8_;
};

// The visible escape of one byte: "\x1B".
std::string escaped_byte(unsigned char b);

}  // namespace platform
