// Shared set-up of the language library tests: the built nb400lng.us and
// its texts as the callers read them.
#pragma once

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace langlib {

// The language library from the program directory (0 when not built).
inline HINSTANCE load() {
  HINSTANCE h = LoadLibrary("nb400lng.us");
  return h >= 32 ? h : 0;
}

// Text `id` through a buffer far larger than any text ("" when missing).
inline std::string text(HINSTANCE lib, UINT id) {
  std::vector<char> buf(4096);
  const int n = LoadString(lib, id, buf.data(), static_cast<int>(buf.size()));
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// The conversion letters of the text's printf directives in order ("%%"
// is none): "s" for one string, "" for a plain text.
inline std::string directives(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && (std::strchr("-#0+ ", format[i]) || std::isdigit(static_cast<unsigned char>(format[i])) ||
                                 format[i] == '.' || format[i] == 'l'))
      ++i;
    out += i < format.size() ? format[i] : '?';
  }
  return out;
}

}  // namespace langlib
