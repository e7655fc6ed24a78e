// Case folding of the ANSI code page (Windows-1252) for names the kernel
// compares ignoring case: atoms, resource names, module names.
#pragma once

#include <string>
#include <string_view>

namespace nbwin::ansicase {

// One case table for the whole kernel: the one AnsiUpper uses (text.cpp).
char upper(char ch);

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

inline bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace nbwin::ansicase
