/*
 * Turns the text of an expression into a tree of nodes by recursive descent: one method for each
 * level of precedence, reading its operands through the next tighter one. parse() stores the
 * source and lexes it, then a Parser walks the tokens with a single index, looking one token
 * ahead. Nodes are made by the Program in arena_, which block() switches to the block's own
 * Program while it reads the body. The first fault is recorded in the outermost Program and thrown
 * as ParseFault, which parse() catches and answers with a null root.
 */
#include "platform/expr/parser.h"

#include <string>
#include <vector>

#include "platform/expr/lexer.h"
#include "platform/text/cp437.h"

namespace platform::expr {

namespace {

struct ParseFault {};  // unwinds to parse() once the first fault is recorded

// The parameters of one block being read; a name's place in params is the index its Param nodes
// carry.
struct Scope {
  std::vector<std::string> params;
  const Program* body = nullptr;  // the block's body, where its parameters are kept
};

// Serves a single parse: a fault leaves arena_ and scopes_ as they stood, so the object cannot be
// used again after one.
class Parser {
 public:
  Parser(Program& prog, std::vector<Token> toks) : prog_(prog), arena_(&prog), toks_(std::move(toks)) {}

  Node* whole() {
    Node* n = expression();
    // expression() stops at the first token it has no use for, so in "a b" the b is still waiting
    // here.
    if (peek().kind != Tok::End) error(peek().pos, "Operador esperado");
    return n;
  }

 private:
  const Token& peek() const { return toks_[i_]; }
  // Stays on the last token instead of stepping past it, so peek() is valid however often this is
  // called. toks_ must hold at least one token.
  const Token& next() { return toks_[i_ < toks_.size() - 1 ? i_++ : i_]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    next();
    return true;
  }
  void expect(Tok k, const char* why) {
    if (!accept(k)) error(peek().pos, why);
  }

  // Writes to prog_ even while a block's body is being read, so the caller of parse() finds the
  // fault in the Program it gets.
  [[noreturn]] void error(std::uint32_t pos, const char* why) {
    prog_.ok = false;
    prog_.error_pos = pos;
    prog_.error = why;
    throw ParseFault{};
  }

  // Counts nesting for as long as it lives.
  struct Depth {
    explicit Depth(Parser& p) : p_(p) {
      // A plain parenthesis costs one level, through expression(); a call with an argument costs
      // two, its own and that of the argument.
      if (++p_.depth_ > kMaxNesting) p_.error(p_.peek().pos, cp437<"Expressäo aninhada demais">);
    }
    ~Depth() { --p_.depth_; }
    Parser& p_;
  };

  Node* make(Op op, std::uint32_t pos, std::initializer_list<Node*> kids = {}) {
    Node* n = arena_->make(op, pos);
    for (Node* k : kids) add(n, k);
    return n;
  }

  // Long operator chains build deep trees without deep recursion here; the evaluator
  // recurses, so the height is bounded as well.
  void add(Node* n, Node* kid) {
    // The height is taken from the kid as it is now and is not passed further up, so a kid must be
    // complete before it is added.
    n->kids.push_back(kid);
    if (kid->depth + 1 > n->depth) n->depth = kid->depth + 1;
    if (n->depth > kMaxHeight) error(n->pos, cp437<"Expressäo aninhada demais">);
  }

  Node* expression() {
    Depth d(*this);
    return or_expr();
  }

  // The loop makes the tree so far the left operand of the next operator: a .OR. b .OR. c becomes
  // Or(Or(a, b), c). The other binary levels work the same way.
  Node* or_expr() {
    Node* l = and_expr();
    while (peek().kind == Tok::Or) {
      auto pos = next().pos;
      l = make(Op::Or, pos, {l, and_expr()});
    }
    return l;
  }

  Node* and_expr() {
    Node* l = not_expr();
    while (peek().kind == Tok::And) {
      auto pos = next().pos;
      l = make(Op::And, pos, {l, not_expr()});
    }
    return l;
  }

  // The operand is another .NOT. or a whole comparison, so .NOT. a = b negates the result of a =
  // b.
  Node* not_expr() {
    if (peek().kind == Tok::Not) {
      Depth d(*this);
      auto pos = next().pos;
      return make(Op::Not, pos, {not_expr()});
    }
    return comparison();
  }

  // Sets *op only when it returns true.
  static bool compare_op(Tok t, Op* op) {
    switch (t) {
      case Tok::Eq: *op = Op::Eq; return true;
      case Tok::EqEq: *op = Op::ExactEq; return true;
      case Tok::Ne: *op = Op::Ne; return true;
      case Tok::Lt: *op = Op::Lt; return true;
      case Tok::Le: *op = Op::Le; return true;
      case Tok::Gt: *op = Op::Gt; return true;
      case Tok::Ge: *op = Op::Ge; return true;
      case Tok::Dollar: *op = Op::Contains; return true;
      default: return false;
    }
  }

  Node* comparison() {
    Node* l = additive();
    Op op;
    while (compare_op(peek().kind, &op)) {
      auto pos = next().pos;
      l = make(op, pos, {l, additive()});
    }
    return l;
  }

  Node* additive() {
    Node* l = multiplicative();
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      Op op = peek().kind == Tok::Plus ? Op::Add : Op::Sub;
      auto pos = next().pos;
      l = make(op, pos, {l, multiplicative()});
    }
    return l;
  }

  Node* multiplicative() {
    Node* l = power();
    for (;;) {
      Op op;
      switch (peek().kind) {
        case Tok::Star: op = Op::Mul; break;
        case Tok::Slash: op = Op::Div; break;
        case Tok::Percent: op = Op::Mod; break;
        default: return l;
      }
      auto pos = next().pos;
      l = make(op, pos, {l, power()});
    }
  }

  Node* power() {
    Node* l = unary();
    while (peek().kind == Tok::Pow) {
      auto pos = next().pos;
      l = make(Op::Pow, pos, {l, unary()});
    }
    return l;
  }

  // Sits below power(), so a sign binds tighter than **: -2 ** 2 is read as (-2) ** 2, and 2 ** -1
  // needs no parentheses.
  Node* unary() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      Depth d(*this);
      Op op = peek().kind == Tok::Minus ? Op::Neg : Op::Pos;
      auto pos = next().pos;
      return make(op, pos, {unary()});
    }
    return postfix();
  }

  Node* postfix() {
    Node* n = primary();
    while (peek().kind == Tok::LBracket) {
      auto pos = next().pos;
      do {
        // Each subscript wraps the node before it, so a[1, 2] gives the same nesting as a[1][2].
        n = make(Op::Index, pos, {n, expression()});
      } while (accept(Tok::Comma));
      expect(Tok::RBracket, "Falta ]");
    }
    return n;
  }

  Node* primary() {
    // t refers into toks_, which does not change during the parse, so it can still be read after
    // next() has moved on.
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number: return number(next());
      case Tok::String: return literal(next());
      case Tok::True:
      case Tok::False: {
        Node* n = make(Op::Const, next().pos);
        n->value = Value(t.kind == Tok::True);
        return n;
      }
      case Tok::Ident: return name();
      case Tok::Macro: {
        Node* n = make(Op::Macro, t.pos);
        n->name = next().text;
        return n;
      }
      case Tok::LParen: {
        auto pos = next().pos;
        Node* n = list(pos, Tok::RParen, "Falta )");
        return n;
      }
      case Tok::LBrace: return brace();
      case Tok::End: error(t.pos, cp437<"Expressäo incompleta">);
      default: error(t.pos, "Operando esperado");
    }
  }

  Node* number(const Token& t) {
    Node* n = make(Op::Const, t.pos);
    // A literal shows with ten places for its whole part, or as many as it has.
    int whole = t.int_digits > 10 ? t.int_digits : 10;
    // 12.50 gets width 10 + 1 + 2 = 13 with 2 decimals; a whole number of 12 digits gets width 12.
    n->value = Value::number(t.number, t.decimals > 0 ? whole + 1 + t.decimals : whole, t.decimals);
    return n;
  }

  // An "&" counts only with a letter or underscore right after it, so "A & B" and a closing "&"
  // stay plain text.
  static bool has_macro(const std::string& s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      char c = s[i + 1];
      if (s[i] == '&' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return true;
    }
    return false;
  }

  Node* literal(const Token& t) {
    Node* n = make(has_macro(t.text) ? Op::Subst : Op::Const, t.pos);
    if (n->op == Op::Subst) n->name = t.text;
    else n->value = Value(t.text);
    return n;
  }

  // The order of the tests decides what a name means: followed by "(" it is a call and followed by
  // -> an alias, even when a block parameter has the same name. NIL is also taken before
  // parameters are looked up.
  Node* name() {
    const Token& t = next();
    if (peek().kind == Tok::LParen) {
      Depth d(*this);
      next();
      Node* n = make(Op::Call, t.pos);
      n->name = t.text;
      arguments(n);
      return n;
    }
    if (peek().kind == Tok::Arrow) return aliased(t);
    if (t.text == "NIL") return make(Op::Const, t.pos);
    // Innermost block first, so its parameters hide those of the same name further out. The node
    // records the block as well as the index, because a nested block may name a parameter of an
    // outer one.
    for (std::size_t s = scopes_.size(); s-- > 0;) {
      const auto& ps = scopes_[s].params;
      for (std::size_t k = 0; k < ps.size(); ++k) {
        if (ps[k] != t.text) continue;
        Node* n = make(Op::Param, t.pos);
        n->name = t.text;
        n->param = static_cast<int>(k);
        n->block = scopes_[s].body;
        return n;
      }
    }
    Node* n = make(Op::Name, t.pos);
    n->name = t.text;
    return n;
  }

  Node* aliased(const Token& alias) {
    next();  // ->
    const std::string& a = alias.text;
    bool memvar = a == "M" || a == "MEMVAR";
    bool field = a == "FIELD" || a == "_FIELD";
    // Only a true alias may be followed by a parenthesised expression; after the memvar and field
    // prefixes a "(" falls through to the error below.
    if (peek().kind == Tok::LParen && !memvar && !field) {
      Depth d(*this);
      auto pos = next().pos;
      Node* n = make(Op::AliasExpr, alias.pos, {list(pos, Tok::RParen, "Falta )")});
      n->alias = a;
      return n;
    }
    if (peek().kind != Tok::Ident) error(peek().pos, "Nome esperado depois de ->");
    Node* n = make(memvar ? Op::Memvar : field ? Op::Field : Op::AliasField, alias.pos);
    n->name = next().text;
    if (!memvar && !field) n->alias = a;
    return n;
  }

  void arguments(Node* call) {
    if (accept(Tok::RParen)) return;
    for (;;) {
      // An omitted argument holds its place with the same node NIL gives: f(, x) and f(x, ) both
      // have two arguments, while f() returned above with none.
      if (peek().kind == Tok::Comma || peek().kind == Tok::RParen) add(call, make(Op::Const, peek().pos));
      else add(call, expression());
      if (call->kids.size() > static_cast<std::size_t>(kMaxElements)) error(peek().pos, "Argumentos demais");
      if (accept(Tok::RParen)) return;
      expect(Tok::Comma, "Falta , ou )");
    }
  }

  // (a, b, ...) or a block's body: the value of the last.
  Node* list(std::uint32_t pos, Tok close, const char* missing) {
    // A single expression is returned as it is, so parentheses round one value leave no node in
    // the tree.
    Node* first = expression();
    if (accept(close)) return first;
    Node* n = make(Op::List, pos, {first});
    while (accept(Tok::Comma)) {
      add(n, expression());
      if (n->kids.size() > static_cast<std::size_t>(kMaxElements)) error(peek().pos, "Elementos demais");
    }
    expect(close, missing);
    return n;
  }

  Node* brace() {
    Depth d(*this);
    auto pos = next().pos;
    if (accept(Tok::Pipe)) return block(pos);
    Node* n = make(Op::Array, pos);
    if (accept(Tok::RBrace)) return n;
    for (;;) {
      // As in a call, a gap is an element: {} is empty, but {,} has two.
      if (peek().kind == Tok::Comma || peek().kind == Tok::RBrace) add(n, make(Op::Const, peek().pos));
      else add(n, expression());
      if (n->kids.size() > static_cast<std::size_t>(kMaxElements)) error(peek().pos, "Elementos demais");
      if (accept(Tok::RBrace)) return n;
      expect(Tok::Comma, "Falta , ou }");
    }
  }

  Node* block(std::uint32_t pos) {
    Scope scope;
    // The body lives in a program of its own, which the block value keeps alive.
    auto body = std::make_shared<Program>();
    scope.body = body.get();
    if (!accept(Tok::Pipe)) {
      for (;;) {
        if (peek().kind != Tok::Ident) error(peek().pos, cp437<"Parâmetro esperado">);
        scope.params.push_back(next().text);
        if (scope.params.size() > static_cast<std::size_t>(kMaxElements)) error(peek().pos, cp437<"Parâmetros demais">);
        if (accept(Tok::Pipe)) break;
        expect(Tok::Comma, "Falta , ou |");
      }
    }
    // Made before arena_ is switched, so the block node belongs to the surrounding program and
    // only its body to the new one.
    Node* n = make(Op::Block, pos);
    body->nparams = static_cast<int>(scope.params.size());
    n->sub = body;
    // The parameters must be in scope before the body is read, and leave it afterwards so that the
    // surrounding expression does not see them.
    scopes_.push_back(std::move(scope));
    Program* outer = arena_;
    arena_ = body.get();
    body->root = list(pos, Tok::RBrace, "Falta }");
    arena_ = outer;
    // sub is not among the kids, so add() never sees the body; its height is carried over by hand
    // to keep nested blocks within kMaxHeight.
    n->depth = body->root->depth + 1;
    if (n->depth > kMaxHeight) error(n->pos, cp437<"Expressäo aninhada demais">);
    scopes_.pop_back();
    // The token just consumed is the closing brace, one character long. In "x, {|a| a}" the block
    // starts at 3 and the brace is at 9, so 10 - 3 = 7 characters are kept.
    std::uint32_t end = toks_[i_ - 1].pos + 1;
    body->source.assign(prog_.source, pos, end - pos);
    return n;
  }

  Program& prog_;   // the program being compiled; faults go here
  Program* arena_;  // where new nodes go: prog_, or the body of the block being read
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<Scope> scopes_;
};

}  // namespace

// Returns a Program for faulty text too; ok tells whether root can be used. Only ParseFault is
// caught here, so other exceptions reach the caller.
std::shared_ptr<Program> parse(std::string_view text) {
  auto prog = std::make_shared<Program>();
  prog->source.assign(text);
  LexResult lr = lex(text);
  if (!lr.ok) {
    prog->ok = false;
    prog->error_pos = lr.error_pos;
    prog->error = lr.error;
    return prog;
  }
  Parser p(*prog, std::move(lr.tokens));
  try {
    prog->root = p.whole();
  } catch (const ParseFault&) {
    prog->root = nullptr;
  }
  return prog;
}

}  // namespace platform::expr
