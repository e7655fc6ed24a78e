// Small text, list and path routines shared by the file transfer modules.
#include "ftutil.h"

#include <cctype>

namespace ft {

// Compares against a fixed set, so the result does not depend on the C locale.
bool IsSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlankText(std::string_view s) {
  for (char c : s)
    if (!IsSpaceChar(c)) return false;
  return true;
}

// The result is a view into the caller's characters, so it must not outlive them; all-blank text
// gives an empty view.
std::string_view TrimTrailingBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpaceChar(s[n - 1])) --n;
  return s.substr(0, n);
}

// Only the nearest bracket on each side counts, not nesting depth. In "F(A,B)" the comma at 3
// finds ")" after and "(" before, so it is inside; an unclosed "(" also shields later commas.
bool CommaInsideParentheses(std::string_view s, size_t pos) {
  char after = 0, before = 0;
  for (size_t i = pos + 1; i < s.size(); ++i)
    if (s[i] == '(' || s[i] == ')') { after = s[i]; break; }
  for (size_t i = pos; i-- > 0;)
    if (s[i] == '(' || s[i] == ')') { before = s[i]; break; }
  return (after == ')' || after == 0) && before == '(';
}

size_t LastOuterComma(std::string_view s) {
  for (size_t i = s.size(); i-- > 0;)
    if (s[i] == ',' && !CommaInsideParentheses(s, i)) return i;
  return std::string_view::npos;
}

size_t LastListElementStart(std::string_view s) {
  size_t c = LastOuterComma(s);
  // A trailing comma gives s.size(), an empty last element.
  return c == std::string_view::npos ? 0 : c + 1;
}

std::string_view NextListElement(std::string_view s, size_t& pos) {
  // Reached for empty text or after a trailing comma: "A," yields "A" with pos 2, then an empty
  // element with npos.
  if (pos >= s.size()) {
    pos = std::string_view::npos;
    return {};
  }
  size_t start = pos;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] == ',' && !CommaInsideParentheses(s, i)) {
      pos = i + 1;
      return s.substr(start, i - start);
    }
  }
  pos = std::string_view::npos;
  return s.substr(start);
}

bool HasOuterComma(std::string_view s) { return LastOuterComma(s) != std::string_view::npos; }

std::string_view PathNamePart(std::string_view path) {
  size_t cut = path.find_last_of(":\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because toupper is undefined for negative char values other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string DoubleApostrophes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace ft
