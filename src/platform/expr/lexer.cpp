// Tokenizer of the dBASE expression syntax: numbers (12, 12.50, .5), texts between "...",
// '...' and [...], the dotted words .T. .F. .Y. .N. .AND. .OR. .NOT. in any case, names,
// the & macro and the operators. A "[" opens a text unless it follows something that can be
// subscripted.
#include "platform/expr/lexer.h"

#include <optional>

#include "platform/expr/operators.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

// Turns an expression text into tokens in one pass from left to right. Lexer::run skips blanks and
// hands any other character to step, which picks a reader by that character; the reader moves i_
// past what it took and adds one token, or returns false, which ends the scan at the first fault.
// The only look back is at the last token, to tell a subscript bracket from one that opens a text.
// A Lexer serves a single text, since its result is moved out at the end.
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The dotted words, matched without regard to case; returns their length or 0.
struct Dotted {
  const char* word;
  Tok tok;
};
// Words must be in upper case here, as only the source side is folded. Each ends in a dot, so none
// is the start of another and their order is free.
constexpr Dotted kDotted[] = {
    {".AND.", Tok::And}, {".OR.", Tok::Or},  {".NOT.", Tok::Not}, {".T.", Tok::True},
    {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False},
};

// Writes tok only on a match; on 0 the caller's variable is still unset and must not be read.
std::size_t match_dotted(std::string_view s, std::size_t i, Tok* tok) {
  for (const auto& d : kDotted) {
    std::string_view w(d.word);
    if (i + w.size() > s.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < w.size() && same; ++k) same = cp437_upper(s[i + k]) == w[k];
    if (same) {
      *tok = d.tok;
      return w.size();
    }
  }
  return 0;
}

// In A[1] the bracket follows a name and is a subscript; in A = [1] it follows an operator and
// opens the text "1". At the start of the source it opens a text as well.
bool can_subscript(const std::vector<Token>& toks) {
  if (toks.empty()) return false;
  Tok t = toks.back().kind;
  return t == Tok::Ident || t == Tok::RParen || t == Tok::RBracket || t == Tok::RBrace || t == Tok::Macro;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  LexResult run() {
    // Checked before anything is scanned, which also keeps every offset well within the 32 bits of
    // a token's position.
    if (s_.size() > kMaxSource) return fail(0, cp437<"Expressäo longa demais">);
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
        continue;
      }
      if (!step(c)) return std::move(r_);
    }
    // The end token sits one past the last byte, so a fault found at the end of the text has a
    // position too.
    add(Tok::End, static_cast<std::uint32_t>(i_));
    return std::move(r_);
  }

 private:
  LexResult fail(std::size_t pos, const char* why) {
    r_.ok = false;
    r_.error_pos = static_cast<std::uint32_t>(pos);
    r_.error = why;
    return std::move(r_);
  }
  bool failed(std::size_t pos, const char* why) {
    fail(pos, why);
    return false;
  }

  // The reference points into the vector and dies with the next add, so readers fill in their
  // token before adding another.
  Token& add(Tok k, std::uint32_t pos) {
    r_.tokens.push_back(Token{k, pos, {}, 0, 0, 0});
    return r_.tokens.back();
  }

  bool step(char c) {
    auto pos = static_cast<std::uint32_t>(i_);
    // Numbers come before the dotted words: .5 has a digit after its dot and is a number, while
    // .T. falls through to the word table.
    if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) return number();
    if (c == '.') {
      Tok t;
      std::size_t n = match_dotted(s_, i_, &t);
      if (n == 0) return failed(i_, "Ponto fora de lugar");
      add(t, pos);
      i_ += n;
      return true;
    }
    if (is_alpha(c)) return ident();
    // An opening bracket is closed by its counterpart, a quote by the same quote.
    if (c == '"' || c == '\'' || (c == '[' && !can_subscript(r_.tokens))) return string(c == '[' ? ']' : c);
    if (c == '&') return macro();
    return punct(c, pos);
  }

  // Counts digits on each side of the point as written, apart from the value: 12.50 gives 2 and 2,
  // and .5 gives 0 and 1. A point with no digits after it, as in 5., is taken and gives 0
  // decimals.
  bool number() {
    std::size_t start = i_;
    int ints = 0, decs = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_, ++ints;
    if (i_ < s_.size() && s_[i_] == '.') {
      Tok t;
      // "1.AND.x": the dot belongs to the word that follows.
      if (!(i_ + 1 < s_.size() && is_alpha(s_[i_ + 1]) && match_dotted(s_, i_, &t))) {
        ++i_;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_, ++decs;
      }
    }
    // A letter may not touch a number: 12ABC fails at the A, and so does 1E5 at the E, as there is
    // no exponent form.
    if (i_ < s_.size() && is_alpha(s_[i_])) return failed(i_, cp437<"Número mal formado">);
    // A literal is the decimal its digits spell.
    std::optional<Decimal> v = number_text::read_exact(s_.substr(start, i_ - start));
    if (!v) return failed(start, cp437<"Número mal formado">);
    Token& t = add(Tok::Number, static_cast<std::uint32_t>(start));
    t.number = *v;
    t.decimals = decs;
    t.int_digits = ints;
    return true;
  }

  // Names are folded to upper case here, so later stages can compare them directly. Just ASCII
  // letters, digits and the underscore belong to a name.
  bool ident() {
    std::size_t start = i_;
    while (i_ < s_.size() && (is_alpha(s_[i_]) || is_digit(s_[i_]))) ++i_;
    Token& t = add(Tok::Ident, static_cast<std::uint32_t>(start));
    t.text.reserve(i_ - start);
    for (std::size_t k = start; k < i_; ++k) t.text.push_back(cp437_upper(s_[k]));
    return true;
  }

  // There is no escape: the text runs to the first closing mark, so a text holding one kind of
  // quote must be written with another. Contents keep their bytes and case, and "" is a valid
  // empty text.
  bool string(char close) {
    std::size_t start = i_++;
    std::size_t end = s_.find(close, i_);
    // The fault points at the opening mark, since the end of the source would say nothing of where
    // the text began.
    if (end == std::string_view::npos) return failed(start, "Texto sem fim");
    Token& t = add(Tok::String, static_cast<std::uint32_t>(start));
    t.text.assign(s_.substr(i_, end - i_));
    i_ = end + 1;
    return true;
  }

  bool macro() {
    std::size_t start = i_++;
    if (i_ >= s_.size() || !is_alpha(s_[i_])) return failed(start, "Macro sem nome");
    std::size_t n0 = i_;
    while (i_ < s_.size() && (is_alpha(s_[i_]) || is_digit(s_[i_]))) ++i_;
    Token& t = add(Tok::Macro, static_cast<std::uint32_t>(start));
    for (std::size_t k = n0; k < i_; ++k) t.text.push_back(cp437_upper(s_[k]));
    if (i_ < s_.size() && s_[i_] == '.') {
      Tok dummy;
      // In &X.AND.Y the dot belongs to .AND. and stays; in &X..AND.Y the first dot ends the name
      // and is dropped, and the second opens the word.
      if (!match_dotted(s_, i_, &dummy)) ++i_;  // the full stop that ends a macro name
    }
    return true;
  }

  bool two(char next) { return i_ + 1 < s_.size() && s_[i_ + 1] == next; }

  // Tries the two-character form first, so <= is one token while < = with a blank between is two.
  // Different spellings share a token: ** and ^ are both Pow, and !=, # and <> are all Ne.
  bool punct(char c, std::uint32_t pos) {
    Tok k;
    std::size_t n = 1;
    switch (c) {
      case '+': k = Tok::Plus; break;
      case '-':
        if (two('>')) {
          k = Tok::Arrow;
          n = 2;
        } else {
          k = Tok::Minus;
        }
        break;
      case '*':
        if (two('*')) {
          k = Tok::Pow;
          n = 2;
        } else {
          k = Tok::Star;
        }
        break;
      case '/': k = Tok::Slash; break;
      case '%': k = Tok::Percent; break;
      case '^': k = Tok::Pow; break;
      case '=':
        if (two('=')) {
          k = Tok::EqEq;
          n = 2;
        } else {
          k = Tok::Eq;
        }
        break;
      case '!':
        if (two('=')) {
          k = Tok::Ne;
          n = 2;
        } else {
          k = Tok::Not;
        }
        break;
      case '#': k = Tok::Ne; break;
      case '<':
        if (two('=')) {
          k = Tok::Le;
          n = 2;
        } else if (two('>')) {
          k = Tok::Ne;
          n = 2;
        } else {
          k = Tok::Lt;
        }
        break;
      case '>':
        if (two('=')) {
          k = Tok::Ge;
          n = 2;
        } else {
          k = Tok::Gt;
        }
        break;
      case '$': k = Tok::Dollar; break;
      case '(': k = Tok::LParen; break;
      case ')': k = Tok::RParen; break;
      case '{': k = Tok::LBrace; break;
      case '}': k = Tok::RBrace; break;
      case '[': k = Tok::LBracket; break;
      case ']': k = Tok::RBracket; break;
      case ',': k = Tok::Comma; break;
      case '|': k = Tok::Pipe; break;
      // Accented letters outside a text end up here too, as is_alpha takes ASCII letters alone.
      default: return failed(i_, cp437<"Caractere inválido">);
    }
    add(k, pos);
    i_ += n;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  LexResult r_;
};

}  // namespace

LexResult lex(std::string_view src) { return Lexer(src).run(); }

const char* token_name(Tok t) {
  // Operators get their symbol from the shared operator table; the switch serves the tokens that
  // table does not name.
  if (const OperatorNames* o = operator_names(t)) return o->symbol;
  switch (t) {
    case Tok::Number: return "number";
    case Tok::String: return "text";
    case Tok::Ident: return "name";
    case Tok::Macro: return "&";
    case Tok::True: return ".T.";
    case Tok::False: return ".F.";
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::LBracket: return "[";
    case Tok::RBracket: return "]";
    case Tok::Comma: return ",";
    case Tok::Pipe: return "|";
    case Tok::Arrow: return "->";
    case Tok::End: return "end";
    default: return "?";
  }
}

}  // namespace platform::expr
