// Cutting one script line into tokens, and reading number literals.
//
// Character classes and token kinds share one code space (below). Letters,
// digits and white space are judged as in the C locale; whether a byte of
// 0x80 or above starts a multibyte character (whose bytes then stay together)
// follows the character encoding of the process's locale (LC_CTYPE): UTF-8 on
// a Debian desktop, none in the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nubrio {

enum LexKind : int32_t {
  kLexNumber = 1,      // integer literal
  kLexIdentifier = 2,  // word; also number-like runs that met a letter
  kLexLabel = 3,       // first token of a line when it begins with '*'
  kLexOperator = 4,    // run of + - * / ( )
  kLexOther = 5,       // run of anything else: = == <= != ,
  kLexBlank = 6,       // never a token
  kLexEnd = 7,         // never a token
  kLexQuote = 8,       // never a token
  kLexReal = 9,        // real literal
  kLexString = 10,     // contents of a double-quoted string
};

struct CLexString {
  std::string text;
  int32_t kind = 0;
};

class CLexer {
 public:
  explicit CLexer(const char* line);

  int32_t Count() const { return static_cast<int32_t>(tokens_.size()); }
  const std::vector<CLexString>& Tokens() const { return tokens_; }
  // index >= 0 first moves the position there; -1 reads at the position.
  // Returns the token and advances, or nullptr at the end.
  const CLexString* Next(int32_t index = -1);
  // The kind at the position without advancing, -1 at the end.
  int32_t PeekKind(int32_t index = -1);
  // An integer literal with an optional separate sign token in front. On
  // failure the value is 0; nothing is reported.
  bool ParseInt(int32_t index, int32_t& value);
  // The same for a real literal (it must contain a point).
  bool ParseReal(int32_t index, double& value);

 private:
  bool ParseSign(int32_t& index, int32_t want_kind, double& sign);
  std::vector<CLexString> tokens_;
  int32_t position_ = 0;
};

// Conversion of a number text as a 32-bit unsigned long: base 16 after 0x/0X,
// else base 10, up to the first unusable character; values beyond 32 bits
// give 0xFFFFFFFF.
uint32_t ConvertUnsigned32(const std::string& text);
// Decimal digits only, the same 32-bit rule.
uint32_t ConvertDecimal32(const char* digits, size_t n);

// Number of bytes of the multibyte character starting at `p` (at most
// `remain` bytes are looked at) in the process's locale; 0 when `p` does not
// start a character of two or more bytes.
size_t MultibyteLength(const char* p, size_t remain);

bool AsciiDigit(char c);
bool EqualsIgnoreCase(const std::string& a, const char* b);

}  // namespace nubrio
