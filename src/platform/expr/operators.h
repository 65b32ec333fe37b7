// The operators of the expression syntax, one row each: the token that writes it, how the
// program names it (the operation of an evaluation error, the token in a syntax error) and its
// name in a dump of the parsed tree, where the unary and logical ones read as words.
#pragma once

#include <string_view>

#include "platform/expr/lexer.h"
#include "platform/expr/node.h"

namespace platform::expr {

struct OperatorNames {
  Op op;
  Tok token;
  const char* symbol;
  const char* dump;
};

// Binary operators come before the unary ones written with the same token, so that a token
// finds its binary operator first.
inline constexpr OperatorNames kOperators[] = {
    {Op::Pow, Tok::Pow, "**", "**"},   {Op::Mul, Tok::Star, "*", "*"},        {Op::Div, Tok::Slash, "/", "/"},
    {Op::Mod, Tok::Percent, "%", "%"}, {Op::Add, Tok::Plus, "+", "+"},        {Op::Sub, Tok::Minus, "-", "-"},
    {Op::Eq, Tok::Eq, "=", "="},       {Op::ExactEq, Tok::EqEq, "==", "=="},  {Op::Ne, Tok::Ne, "!=", "!="},
    {Op::Lt, Tok::Lt, "<", "<"},       {Op::Le, Tok::Le, "<=", "<="},         {Op::Gt, Tok::Gt, ">", ">"},
    {Op::Ge, Tok::Ge, ">=", ">="},     {Op::Contains, Tok::Dollar, "$", "$"}, {Op::And, Tok::And, ".AND.", "and"},
    {Op::Or, Tok::Or, ".OR.", "or"},   {Op::Not, Tok::Not, ".NOT.", "not"},   {Op::Neg, Tok::Minus, "-", "neg"},
    {Op::Pos, Tok::Plus, "+", "pos"},
};

constexpr const OperatorNames* operator_names(Op op) {
  for (const auto& o : kOperators)
    if (o.op == op) return &o;
  return nullptr;
}

constexpr const OperatorNames* operator_names(Tok token) {
  for (const auto& o : kOperators)
    if (o.token == token) return &o;
  return nullptr;
}

}  // namespace platform::expr
