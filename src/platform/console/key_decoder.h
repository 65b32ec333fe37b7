// Key decoding: the bytes and key names a terminal sends, turned into the program's key codes
// (Enter 13, Up 5, F1 28, Alt-F8 -37, ...). One table of sequences and one of key names; a
// pure matcher over the bytes waiting to be read, which answers complete, partial (wait for
// more, up to the escape delay) or no key at all. The terminal registers the table's
// sequences that its terminfo entry lacks and maps what the key library reports back to our
// codes by sequence and by name, never by the library's own numbers, which change with TERM.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace platform::term {

enum class Match { Complete, Partial, NoMatch };

// key is the program's code; 0 when the bytes are consumed without giving a key (a character
// code page 437 cannot hold). NoMatch: the first `used` bytes are no key and are dropped.
struct Decoded {
  Match match = Match::NoMatch;
  int key = 0;
  std::size_t used = 0;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

struct KeySequence {
  std::string_view bytes;
  int key;
};

// Every escape sequence the decoder knows: xterm, its modifier encoding, rxvt, the Linux console.
std::span<const KeySequence> key_sequences();

// The program's code for a key name as the key library reports it ("KEY_UP", "KEY_F(49)",
// "kHOM5"); nullopt for names the program has no key for.
std::optional<int> key_for_name(std::string_view name);

class KeyDecoder {
 public:
  // erase: the terminal's erase character (termios VERASE). That byte is Backspace (8); the
  // other of 7Fh and 08h is Ctrl-Backspace (127).
  explicit KeyDecoder(unsigned char erase = 0x7F) : erase_(erase == 0x08 ? 0x08 : 0x7F) {}

  // Decodes the key at the start of pending. timed_out: the escape delay has passed, so a
  // prefix of a sequence is final (a lone Esc is the Esc key).
  Decoded decode(std::span<const unsigned char> pending, bool timed_out) const;
  Decoded decode(std::string_view pending, bool timed_out) const {
    return decode(std::span(reinterpret_cast<const unsigned char*>(pending.data()), pending.size()), timed_out);
  }

  // The program's code for a character already decoded from UTF-8; 0 when it gives no key.
  int key_for_char(char32_t ch) const;

  unsigned char erase() const { return erase_; }

 private:
  unsigned char erase_;
};

// What the key library offers for building its code-to-key map. defined: the library's code
// for a sequence (0 none, -1 the prefix of a longer one); define: binds a sequence to a code;
// name: the library's name of a code, or null.
struct KeyLibrary {
  std::function<int(std::string_view)> defined;
  std::function<void(std::string_view, int)> define;
  std::function<const char*(int)> name;
  int first_code = 0;  // the library's key codes to look at by name: [first_code, last_code]
  int last_code = 0;
  int free_code = 0;  // codes from here on are unused by the library: new sequences get them
};

// Registers the table's sequences the library lacks and maps the library's codes to the
// program's: by sequence first, then by name for the keys whose sequence the table lacks.
std::unordered_map<int, int> build_key_map(const KeyLibrary& lib);

}  // namespace platform::term
