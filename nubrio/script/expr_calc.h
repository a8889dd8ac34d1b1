// Integer expressions of the assignment statement.
//
// The evaluator consumes its text from the front, skipping blanks between any
// two characters, so digits separated by blanks join into one number. Signs
// are two-operand operators applied to 0: "-3" is 0 - 3 and "2*-3" is
// (2*0)-3. Arithmetic wraps in 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace nubrio {

class CExprCalc {
 public:
  // Evaluates `text`; characters left over after the expression are ignored.
  int32_t Evaluate(const std::string& text);
  // Set by the last Evaluate on a malformed expression, a missing ')', a
  // division by zero, or nesting deeper than kMaxDepth.
  bool Error() const { return error_; }

  // Parentheses nested deeper than this are refused instead of recursing
  // without bound on a hostile line.
  static constexpr int kMaxDepth = 256;

 private:
  char Get();
  void PutBack(char c);
  char Peek();
  int32_t Expression();
  int32_t Term();
  int32_t Factor();

  std::string text_;
  size_t pos_ = 0;  // text_ before pos_ is consumed; a put-back character steps back
  bool error_ = false;
  int depth_ = 0;
};

}  // namespace nubrio
