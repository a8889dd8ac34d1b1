#include "expr_calc.h"

#include <climits>

#include "lexer.h"

namespace nubrio {
namespace {

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

int32_t CExprCalc::Evaluate(const std::string& text) {
  text_ = text;
  pos_ = 0;
  error_ = false;
  depth_ = 0;
  return Expression();
}

char CExprCalc::Get() {
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (c != '\t' && c != '\r' && c != '\n' && c != ' ') return c;
  }
  return '\0';
}

// Only the character just taken is ever put back, so stepping back over the
// blanks Get skipped would be wrong: write it back in place instead.
void CExprCalc::PutBack(char c) {
  if (c == '\0') return;
  text_[--pos_] = c;
}

char CExprCalc::Peek() {
  char c = Get();
  PutBack(c);
  return c;
}

int32_t CExprCalc::Expression() {
  int32_t v = Term();
  for (char c = Peek(); c == '+' || c == '-'; c = Peek()) {
    Get();
    int32_t r = Term();
    v = Wrap(c == '+' ? U(v) + U(r) : U(v) - U(r));
  }
  return v;
}

int32_t CExprCalc::Term() {
  int32_t v = Factor();
  for (char c = Peek(); c == '*' || c == '/'; c = Peek()) {
    Get();
    int32_t r = Factor();
    if (c == '*') {
      v = Wrap(U(v) * U(r));
    } else if (r == 0) {
      error_ = true;  // division by zero: the statement reports a syntax error
      v = 0;
    } else if (v == INT32_MIN && r == -1) {
      v = INT32_MIN;  // the one quotient that does not fit wraps to itself
    } else {
      v /= r;
    }
  }
  return v;
}

int32_t CExprCalc::Factor() {
  char c = Get();
  if (AsciiDigit(c)) {
    std::string digits(1, c);
    for (c = Get(); AsciiDigit(c); c = Get()) digits += c;
    PutBack(c);
    return static_cast<int32_t>(ConvertDecimal32(digits.data(), digits.size()));
  }
  if (c == '(') {
    if (++depth_ > kMaxDepth) {
      error_ = true;
      return 0;
    }
    int32_t v = Expression();
    --depth_;
    if (Get() != ')') error_ = true;
    return v;
  }
  if (c == '+' || c == '-') {
    PutBack(c);
    return 0;
  }
  error_ = true;
  return 0;
}

}  // namespace nubrio
