// Tokens of the dBASE expression syntax. The lexer is pure: it turns a text into a token list
// or reports the first fault as a value, never throwing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/decimal.h"

namespace platform::expr {

enum class Tok : std::uint8_t {
  Number,
  String,
  Ident,
  Macro,
  True,
  False,
  And,
  Or,
  Not,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Pow,
  Eq,
  EqEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Dollar,
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Comma,
  Pipe,
  Arrow,
  End,
};

struct Token {
  Tok kind = Tok::End;
  std::uint32_t pos = 0;  // byte offset in the source
  std::string text;       // identifier (upper case), string contents or macro name
  Decimal number;
  int decimals = 0;    // digits after the point of a number literal
  int int_digits = 0;  // digits before it
};

struct LexResult {
  std::vector<Token> tokens;  // ends with Tok::End when ok
  bool ok = true;
  std::uint32_t error_pos = 0;
  std::string error;  // what is wrong, in the program's Portuguese
};

// Longest expression text accepted, in bytes.
inline constexpr std::size_t kMaxSource = 65535;

LexResult lex(std::string_view src);

const char* token_name(Tok t);

}  // namespace platform::expr
