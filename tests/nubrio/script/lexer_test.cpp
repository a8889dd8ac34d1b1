/*
 * Pins down how a script line is split into tokens, how signed literals are read from those
 * tokens, and how an expression text is calculated. The tables build a new lexer or calculator per
 * row, so no position or error carries over. The multibyte test changes the locale of the whole
 * process and has to put it back.
 */
#include "lexer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "expr_calc.h"

namespace nubrio {
namespace {

using Tokens = std::vector<std::pair<std::string, int>>;

Tokens TokensOf(const char* line) {
  CLexer lex(line);
  Tokens t;
  for (const CLexString& s : lex.Tokens()) t.emplace_back(s.text, s.kind);
  return t;
}

// The kinds in the table are 1 for integers, 2 for names, 3 for labels, 4 for arithmetic signs and
// brackets, 5 for other signs, 9 for reals and 10 for quoted text. Neighbours of one class join,
// so <=- splits into <= and -. A star opens a label only at the start of the line, and a semicolon
// inside quotes or right after = opens no comment.
TEST(LexerTest, TokenKinds) {
  const struct {
    const char* line;
    Tokens want;
  } kCases[] = {
      {"set x=-1", {{"set", 2}, {"x", 2}, {"=", 5}, {"-", 4}, {"1", 1}}},
      {"0x1F 0xZZ 0x 0X2a", {{"0x1F", 1}, {"0xZZ", 2}, {"0x", 1}, {"0X2a", 1}}},
      {"1.5 .5 a.b 12ab 1e5 1.5a 1.5.6", {{"1.5", 9}, {".5", 9}, {"a.b", 2}, {"12ab", 2},
                                          {"1e5", 2}, {"1.5a", 2}, {"1.5.6", 9}}},
      {"if x<=-3", {{"if", 2}, {"x", 2}, {"<=", 5}, {"-", 4}, {"3", 1}}},
      {"  *loop", {{"*loop", 3}}},
      {"**a*", {{"**a", 3}, {"*", 4}}},
      {"goto *loop", {{"goto", 2}, {"*", 4}, {"loop", 2}}},
      {"mes \"a; b\" + 1 ; note", {{"mes", 2}, {"a; b", 10}, {"+", 4}, {"1", 1}}},
      {"--5 )*(", {{"--", 4}, {"5", 1}, {")*(", 4}}},
      {"x =; y", {{"x", 2}, {"=;", 5}, {"y", 2}}},
      {"a;b", {{"a", 2}}},
      {"mes \"open", {{"mes", 2}, {"open", 10}}},
      {"mes \"\"", {{"mes", 2}, {"", 10}}},
      {"\t; only a comment", {}},
      {"", {}},
      {"a,b", {{"a", 2}, {",", 5}, {"b", 2}}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TokensOf(c.line), c.want) << c.line;
  }
}

// Multibyte characters follow the locale: under UTF-8 their bytes stay
// together and count as letters; a token may not start with one.
TEST(LexerTest, MultibyteCharactersFollowTheLocale) {
  // Copied, because a later setlocale call may overwrite the string behind the returned pointer.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(TokensOf("x\xE6\x97\xA5=1"), (Tokens{{"x\xE6\x97\xA5", 2}, {"=", 5}, {"1", 1}}));
  EXPECT_EQ(TokensOf("mes \"\xE6\x97\xA5\""), (Tokens{{"mes", 2}, {"\xE6\x97\xA5", 10}}));
  // A multibyte character where a token should start ends the whole line: the x after it is not
  // returned either.
  EXPECT_EQ(TokensOf("  \xE6\x97\xA5 x"), Tokens{});
  EXPECT_EQ(TokensOf("mes \xE6\x97\xA5 x"), (Tokens{{"mes", 2}}));
  // A broken sequence is no character: its bytes are of class other.
  EXPECT_EQ(TokensOf("a\xE6\x97 b"), (Tokens{{"a", 2}, {"\xE6\x97", 5}, {"b", 2}}));
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(TokensOf("\xE6\x97\xA5 x"), (Tokens{{"\xE6\x97\xA5", 5}, {"x", 2}}));
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(LexerTest, LiteralParsers) {
  const struct {
    const char* line;
    bool ok;
    int32_t value;
  } kInts[] = {
      {"0x1F", true, 31},  {"- 5", true, -5},     {"+7", true, 7},     {"0x", true, 0},
      {"--5", false, 0},   {"* 5", false, 0},     {"1.5", false, 0},   {"x", false, 0},
      {"", false, 0},      {"-", false, 0},       {"4294967295", true, -1},
      {"99999999999", true, -1}, {"- 2147483648", true, INT32_MIN},
  };
  for (const auto& c : kInts) {
    CLexer lex(c.line);
    // The 99 shows that a failed parse still writes the result, as 0. Values too large for 32 bits
    // are clamped, not wrapped: 99999999999 modulo 2^32 would be 1215752191, yet the row expects
    // -1, the same as for 4294967295.
    int32_t v = 99;
    EXPECT_EQ(lex.ParseInt(-1, v), c.ok) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
  const struct {
    const char* line;
    bool ok;
    double value;
  } kReals[] = {{"1.5", true, 1.5}, {"- .5", true, -0.5}, {"1.5.6", true, 1.5},
                {"1", false, 0},    {"+ x", false, 0},    {".", true, 0}};
  for (const auto& c : kReals) {
    CLexer lex(c.line);
    double v = 99;
    EXPECT_EQ(lex.ParseReal(-1, v), c.ok) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
  // An explicit index positions first; the sign is taken from there.
  CLexer lex("wait - 3 7");
  int32_t v;
  // Index 1 is the minus sign, counted from 0. The call uses up both the sign and the 3, so the
  // next one, with -1 for the current position, reads 7.
  EXPECT_TRUE(lex.ParseInt(1, v));
  EXPECT_EQ(v, -3);
  EXPECT_TRUE(lex.ParseInt(-1, v));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(lex.Next(), nullptr);
  EXPECT_EQ(lex.PeekKind(), -1);
}

// A missing left operand counts as 0, so 2*-3 is (2*0)-3 = -3. An error keeps the value reached so
// far, as in 1+ with 1, and an unmatched closing bracket simply ends the expression. Overflow
// wraps without an error, also for INT32_MIN divided by -1.
TEST(ExprCalcTest, Evaluation) {
  const struct {
    const char* text;
    int32_t value;
    bool error;
  } kCases[] = {
      {"7/2", 3, false},       {"(1+2)*3", 9, false},  {"1 2", 12, false},
      {"2*-3", -3, false},     {"-5*2", -10, false},   {"2*-5", -5, false},
      {"-7/2", -3, false},     {"3)", 3, false},       {"2-3-4", -5, false},
      {"(1+2", 3, true},       {"", 0, true},          {"1+", 1, true},
      {"5/0", 0, true},        {"(0-2147483648)/(0-1)", INT32_MIN, false},
      {"2147483647+1", INT32_MIN, false},
  };
  for (const auto& c : kCases) {
    CExprCalc calc;
    EXPECT_EQ(calc.Evaluate(c.text), c.value) << c.text;
    EXPECT_EQ(calc.Error(), c.error) << c.text;
  }
  // One calculator serves both texts, so the second also shows that Evaluate clears an earlier
  // error. Nesting beyond the limit must give an error instead of using up the stack; kMaxDepth
  // itself is still allowed.
  CExprCalc calc;
  std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  calc.Evaluate(deep);
  EXPECT_TRUE(calc.Error());
  std::string fine = std::string(CExprCalc::kMaxDepth, '(') + "1" +
                     std::string(CExprCalc::kMaxDepth, ')');
  EXPECT_EQ(calc.Evaluate(fine), 1);
  EXPECT_FALSE(calc.Error());
}

}  // namespace
}  // namespace nubrio
