// Printer translation file reader and writer.
#include "prtxlate.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace scs {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers test for a negative
// result.
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Works in two passes: the first stores the raw text of each row by its low digit, so rows may
// come in any order; the second decodes them from row 0 up, so the first bad or absent row by
// number is the one reported. out is written only on Ok, and missing, which may be null, only on
// failure.
XlateStatus parse_xlate(std::string_view text, std::string_view prefix, XlateTable& out,
                        std::string* missing) {
  std::string values[16];
  bool have[16] = {};
  bool in_section = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    // The npos case needs its own branch: npos + 1 wraps to 0, which would hand back the same text
    // and loop forever.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      in_section = close != std::string_view::npos && iequal(trim(line.substr(1, close - 1)), "Printer");
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    // The exact length check also keeps the two digit reads below within the key.
    if (key.size() != prefix.size() + 2 || !iequal(key.substr(0, prefix.size()), prefix)) continue;
    int hi = hexval(key[prefix.size()]), lo = hexval(key[prefix.size() + 1]);
    // Only suffixes 00 to 0F name a row; a key ending in 10 is skipped, not reported.
    if (hi != 0 || lo < 0) continue;
    if (!have[lo]) {  // the first of a repeated key counts, as profile readers do
      have[lo] = true;
      values[lo] = std::string(trim(line.substr(eq + 1)));
    }
  }
  XlateTable t{};
  for (int i = 0; i < 16; ++i) {
    char name[24];
    // The precision argument is needed because a string_view need not end in a null.
    std::snprintf(name, sizeof name, "%.*s%02X", static_cast<int>(prefix.size()), prefix.data(), i);
    if (!have[i]) {
      if (missing) *missing = name;
      return XlateStatus::MissingKey;
    }
    const std::string& v = values[i];
    for (int k = 0; k < 16; ++k) {
      // Each byte takes three columns, so k = 15 reads offsets 45 and 46 and a row needs at least
      // 47 characters. The separator itself is not checked, and later text is ignored.
      size_t at = static_cast<size_t>(k) * 3;
      int a = at + 1 < v.size() ? hexval(v[at]) : -1;
      int b = at + 1 < v.size() ? hexval(v[at + 1]) : -1;
      if (a < 0 || b < 0) {
        if (missing) *missing = name;
        return XlateStatus::BadValue;
      }
      // In row 2, "41" at k = 3 sets entry 35 to 4 * 16 + 1 = 65.
      t[static_cast<size_t>(i * 16 + k)] = static_cast<uint8_t>(a * 16 + b);
    }
  }
  out = t;
  return XlateStatus::Ok;
}

XlateStatus read_xlate_file(const std::string& host_path, std::string_view prefix, XlateTable& out,
                            std::string* missing) {
  // Binary mode may leave a carriage return at each line end, which trim removes during parsing.
  std::ifstream f(host_path, std::ios::binary);
  if (!f) return XlateStatus::NoFile;
  std::stringstream ss;
  ss << f.rdbuf();
  return parse_xlate(ss.str(), prefix, out, missing);
}

// Emits the sixteen rows only; parse_xlate skips them unless a [Printer] line comes first.
std::string format_xlate(std::string_view prefix, const XlateTable& t) {
  std::string s;
  char buf[8];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", i);
    s.append(prefix).append(buf).append("=");
    for (int k = 0; k < 16; ++k) {
      std::snprintf(buf, sizeof buf, "%02X", t[static_cast<size_t>(i * 16 + k)]);
      s.append(buf);
      if (k < 15) s.push_back(' ');
    }
    s.append("\r\n");
  }
  return s;
}

}  // namespace scs
