/*
 * Splits one script line into typed tokens and converts number tokens to values. The CLexer
 * constructor does all the splitting: ClassOf picks the kind from the first character, and
 * Continues decides how far the token runs and may turn a number into a real or an identifier.
 * Next, PeekKind and the Parse methods then walk the stored tokens through the shared position_,
 * where an index of 0 or more moves it and a negative one continues from it.
 */
#include "lexer.h"

#include <charconv>
#include <cstring>
#include <cwchar>

namespace nubrio {
namespace {

bool AsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool CSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool HexDigit(char c) {
  return AsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// strchr also finds the terminating NUL of its list, so '\0' has to be excluded.
bool OperatorChar(char c) { return std::strchr("+-*/()", c) != nullptr && c != '\0'; }

// Classes are tested in this order: end, digit, letter/underscore/lead byte,
// blank, quote, operator, point, other.
int32_t ClassOf(const char* p, size_t remain) {
  char c = *p;
  if (c == '\0' || c == '\n') return kLexEnd;
  if (AsciiDigit(c)) return kLexNumber;
  // A byte of 0x80 or more that does not form a complete multibyte character fails this test and
  // ends up as kLexOther.
  if (AsciiAlpha(c) || c == '_' || MultibyteLength(p, remain) > 1) return kLexIdentifier;
  if (CSpace(c)) return kLexBlank;
  if (c == '"') return kLexQuote;
  if (OperatorChar(c)) return kLexOperator;
  if (c == '.') return kLexReal;
  return kLexOther;
}

// Does a character of class k extend a token in running state s? May change s.
bool Continues(int32_t& s, char c, int32_t k) {
  // Digits, letters and points all extend a word. "12.5" changes from number to real, "12ab"
  // becomes an identifier, and "1.2.3" remains one real token.
  bool wordish = k == kLexNumber || k == kLexIdentifier || k == kLexReal;
  switch (s) {
    case kLexLabel:
      // Further stars join a label only while no letter or point has changed the state.
      if (c == '*') return true;
      [[fallthrough]];
    case kLexNumber:
      if (k == kLexIdentifier) s = kLexIdentifier;
      if (k == kLexReal) s = kLexReal;
      return wordish;
    case kLexIdentifier:
      return wordish;
    case kLexReal:
      if (k == kLexIdentifier) s = kLexIdentifier;
      return wordish;
    default:
      // Operators and other characters join runs of their own class, so "((" is a single token.
      return k == s;
  }
}

bool IsHexText(const std::string& t) {
  if (t.size() < 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
  // A bare "0x" passes, since there is no digit to reject, and converts to 0.
  for (size_t i = 2; i < t.size(); ++i)
    if (!HexDigit(t[i])) return false;
  return true;
}

}  // namespace

bool AsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only A to Z, so the result does not depend on the locale.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t MultibyteLength(const char* p, size_t remain) {
  if (static_cast<unsigned char>(*p) < 0x80 || remain == 0) return 0;
  // A fresh state keeps a broken sequence from affecting the next call. The result follows the
  // current C locale.
  std::mbstate_t state{};
  size_t n = std::mbrlen(p, remain, &state);
  // (size_t)-1: invalid, (size_t)-2: cut off by the end of the line.
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n < 2) return 0;
  return n;
}

CLexer::CLexer(const char* line) {
  const char* p = line ? line : "";
  const char* const end = p + std::strlen(p);
  for (;;) {
    while (p < end && CSpace(*p) && *p != '\n') ++p;
    // A token that would start with a multibyte character ends the line.
    if (p >= end || *p == ';' || MultibyteLength(p, static_cast<size_t>(end - p)) > 1) break;
    int32_t cls = ClassOf(p, static_cast<size_t>(end - p));
    if (cls == kLexEnd) break;  // a NUL or LF inside the text
    CLexString tok;
    // Copies the character at p, with all bytes of a multibyte character.
    auto take = [&] {
      size_t n = MultibyteLength(p, static_cast<size_t>(end - p));
      if (n < 1) n = 1;
      tok.text.append(p, n);
      p += n;
    };
    // Quoted text has no escapes, and a ';' inside it is kept. A missing closing quote takes the
    // rest of the line, and "" still yields an empty token.
    if (cls == kLexQuote) {
      tok.kind = kLexString;
      ++p;
      while (p < end && *p != '"') take();
      if (p < end) ++p;
      tokens_.push_back(std::move(tok));
      continue;
    }
    // A '*' is a label mark only as the first token of the line. Elsewhere it is an operator.
    tok.kind = (*p == '*' && tokens_.empty()) ? static_cast<int32_t>(kLexLabel) : cls;
    int32_t state = tok.kind;
    take();
    while (p < end) {
      int32_t k = ClassOf(p, static_cast<size_t>(end - p));
      if (!Continues(state, *p, k)) break;
      take();
    }
    // Only numbers and reals take the final state. A label such as "*loop" keeps its kind although
    // its running state has become identifier.
    if (tok.kind == kLexNumber || tok.kind == kLexReal) tok.kind = state;
    // Must follow the line above: the x in "0x1F" has turned the token into an identifier, and
    // this makes it a number again.
    if (IsHexText(tok.text)) tok.kind = kLexNumber;
    tokens_.push_back(std::move(tok));
  }
  position_ = 0;
}

// The returned pointer refers to the lexer's own token, so it must not outlive the lexer.
const CLexString* CLexer::Next(int32_t index) {
  if (index >= 0) position_ = index;
  if (position_ >= Count()) return nullptr;
  return &tokens_[static_cast<size_t>(position_++)];
}

int32_t CLexer::PeekKind(int32_t index) {
  // Peeking at an explicit index also moves position_ there, though it does not step past the
  // token.
  if (index >= 0) position_ = index;
  if (position_ >= Count()) return -1;
  return tokens_[static_cast<size_t>(position_)].kind;
}

// Accepts one optional sign and leaves the position at the number. "--5" fails because "--" is one
// operator token. After a failure an operator that was read stays consumed.
bool CLexer::ParseSign(int32_t& index, int32_t want_kind, double& sign) {
  sign = 1;
  if (PeekKind(index) == kLexOperator) {
    const std::string& t = Next(index)->text;
    if (t == "-") {
      sign = -1;
    } else if (t != "+") {
      return false;
    }
    // An explicit index must step past the sign, or the check below would return to it. A negative
    // index needs no step, as Next has already advanced.
    if (index >= 0) ++index;
  }
  return PeekKind(index) == want_kind;
}

bool CLexer::ParseInt(int32_t index, int32_t& value) {
  value = 0;
  double sign;
  if (!ParseSign(index, kLexNumber, sign)) return false;
  uint32_t v = ConvertUnsigned32(Next(index)->text);
  // Negating as unsigned avoids signed overflow: 5 becomes 0xFFFFFFFB, which is -5.
  if (sign < 0) v = 0u - v;
  value = static_cast<int32_t>(v);
  return true;
}

// Requires a token with a point: "5" is a number token and returns false here.
bool CLexer::ParseReal(int32_t index, double& value) {
  value = 0;
  double sign;
  if (!ParseSign(index, kLexReal, sign)) return false;
  const std::string& t = Next(index)->text;
  // from_chars reads the same decimal form as strtod but ignores the locale's
  // decimal separator.
  double v = 0;
  // Text out of range or without digits, such as a lone ".", gives 0 and the method still returns
  // true.
  if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc()) v = 0;
  value = sign * v;
  return true;
}

uint32_t ConvertUnsigned32(const std::string& text) {
  const char* p = text.c_str();
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint64_t v = 0;
  for (; *p; ++p) {
    uint32_t d;
    if (AsciiDigit(*p)) {
      d = static_cast<uint32_t>(*p - '0');
    } else if (base == 16 && HexDigit(*p)) {
      // Setting bit 0x20 lowers the letter, so 'F' and 'f' both give 15.
      d = static_cast<uint32_t>((*p | 0x20) - 'a' + 10);
    } else {
      break;
    }
    v = v * base + d;
    // Checked after each digit, so v stays below 2^32 before the next multiplication and cannot
    // overflow 64 bits. Larger numbers saturate.
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

uint32_t ConvertDecimal32(const char* digits, size_t n) {
  // The copy supplies the terminating NUL at which the conversion stops.
  return ConvertUnsigned32(std::string(digits, n));
}

}  // namespace nubrio
