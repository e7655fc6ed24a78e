// ANSI text services: 1252 case mapping, ANSI <-> OEM (850) conversion with
// look-alikes for what the other page lacks, and the l-string functions.
#include <array>
#include <cstdint>
#include <cstring>

#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "win/text.h"

namespace {

using Table = std::array<uint8_t, 256>;

// Pairs of 1252 upper and lower case letters beyond ASCII.
constexpr std::array<std::array<uint8_t, 2>, 4> kExtraCase = {
    {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}}};

struct CaseTables {
  Table upper{};
  Table lower{};
};

const CaseTables& case_tables() {
  static const CaseTables t = [] {
    CaseTables c;
    for (int i = 0; i < 256; ++i) c.upper[i] = c.lower[i] = static_cast<uint8_t>(i);
    auto pair = [&c](int up, int low) {
      c.upper[low] = static_cast<uint8_t>(up);
      c.lower[up] = static_cast<uint8_t>(low);
    };
    for (int i = 'A'; i <= 'Z'; ++i) pair(i, i + 0x20);
    for (int i = 0xC0; i <= 0xDE; ++i)
      if (i != 0xD7) pair(i, i + 0x20);  // 0xD7/0xF7 are the multiply and divide signs
    for (auto [up, low] : kExtraCase) pair(up, low);
    return c;
  }();
  return t;
}

uint8_t to_upper(uint8_t b) { return case_tables().upper[b]; }
uint8_t to_lower(uint8_t b) { return case_tables().lower[b]; }

}  // namespace

char nbwin::ansicase::upper(char ch) {
  return static_cast<char>(to_upper(static_cast<uint8_t>(ch)));
}

namespace {

// Look-alikes for the 1252 characters that 850 lacks. The rest become '?'.
char ansi_fallback(char32_t u) {
  switch (u) {
    case 0x201A: return ',';
    case 0x201E: case 0x201C: case 0x201D: return '"';
    case 0x2018: case 0x2019: return '\'';
    case 0x2026: return '.';
    case 0x2020: case 0x2021: return '+';
    case 0x02C6: return '^';
    case 0x2030: return '%';
    case 0x2039: return '<';
    case 0x203A: return '>';
    case 0x2013: case 0x2014: return '-';
    case 0x02DC: return '~';
    case 0x0160: return 'S';
    case 0x0161: return 's';
    case 0x0152: return 'O';
    case 0x0153: return 'o';
    case 0x017D: return 'Z';
    case 0x017E: return 'z';
    case 0x0178: return 'Y';
    default: return '?';
  }
}

// Look-alikes for the 850 characters that 1252 lacks: box lines become
// ASCII lines, the dotless i an i; shades and blocks become '?'.
char oem_fallback(char32_t u) {
  switch (u) {
    case 0x2500: return '-';
    case 0x2550: return '=';
    case 0x2502: case 0x2551: return '|';
    case 0x0131: return 'i';
    case 0x2017: return '_';
    default: break;
  }
  if (u >= 0x2500 && u <= 0x257F) return '+';
  return '?';
}

struct OemTables {
  Table to_oem{};
  Table to_ansi{};
};

const OemTables& oem_tables() {
  static const OemTables t = [] {
    OemTables o;
    for (int i = 0; i < 256; ++i) {
      char32_t a = nbwin::cp::ansi_to_unicode(static_cast<uint8_t>(i));
      int oem = nbwin::cp::unicode_to_oem(a);
      o.to_oem[i] = static_cast<uint8_t>(oem >= 0 ? oem : ansi_fallback(a));
      char32_t u = nbwin::cp::oem_to_unicode(static_cast<uint8_t>(i));
      int ansi = nbwin::cp::unicode_to_ansi(u);
      o.to_ansi[i] = static_cast<uint8_t>(ansi >= 0 ? ansi : oem_fallback(u));
    }
    return o;
  }();
  return t;
}

bool is_char_form(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

LPSTR map_string(LPSTR text, uint8_t (*fn)(uint8_t)) {
  if (is_char_form(text)) {
    uint8_t c = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(text));
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(fn(c)));
  }
  for (char* p = text; *p; ++p) *p = static_cast<char>(fn(static_cast<uint8_t>(*p)));
  return text;
}

void map_buff(LPCSTR src, LPSTR dst, UINT length, const Table& t) {
  if (!src || !dst) return;
  for (UINT i = 0; i < length; ++i) dst[i] = static_cast<char>(t[static_cast<uint8_t>(src[i])]);
}

void map_sz(LPCSTR src, LPSTR dst, const Table& t) {
  if (!src || !dst) return;
  size_t i = 0;
  for (; src[i]; ++i) dst[i] = static_cast<char>(t[static_cast<uint8_t>(src[i])]);
  dst[i] = '\0';
}

// Sort weights. Primary: the base letter for letters (accents and case
// folded away), the byte itself for everything else. Secondary: the lower
// case byte, which tells accents apart. Tertiary: case, lower first.
const Table& base_letters() {
  static const Table t = [] {
    Table b{};
    for (int i = 0; i < 256; ++i) b[i] = to_lower(static_cast<uint8_t>(i));
    // Lower-case 1252 letters beyond ASCII and the letter they sort with.
    static const char kBase[] =
        "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";  // 0xE0..0xFF
    for (int i = 0xE0; i <= 0xFF; ++i) {
      char base = kBase[i - 0xE0];
      if (!base) continue;  // 0xF7, the divide sign
      b[i] = static_cast<uint8_t>(base);
      if (to_upper(static_cast<uint8_t>(i)) != i) b[to_upper(static_cast<uint8_t>(i))] = b[i];
    }
    b[0xDF] = 's';                           // sharp s
    b[0xFE] = b[0xDE] = 'z' + 1;             // thorn sorts after z
    b[0x9A] = b[0x8A] = 's';                 // s with caron
    b[0x9C] = b[0x8C] = 'o';                 // oe
    b[0x9E] = b[0x8E] = 'z';                 // z with caron
    b[0x83] = 'f';                           // f with hook
    b[0xAA] = 'a';                           // feminine ordinal
    b[0xBA] = 'o';                           // masculine ordinal
    return b;
  }();
  return t;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int compare_by(LPCSTR a, LPCSTR b, uint8_t (*weight)(uint8_t)) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (;; ++x, ++y) {
    int d = static_cast<int>(weight(*x)) - static_cast<int>(weight(*y));
    if (d || !*x || !*y) return sign(d);
  }
}

uint8_t primary(uint8_t c) { return base_letters()[c]; }
uint8_t secondary(uint8_t c) { return to_lower(c); }
// Lower case first; other characters have no case.
uint8_t tertiary(uint8_t c) { return to_lower(c) != c ? 2 : c ? 1 : 0; }

int compare(LPCSTR a, LPCSTR b, bool with_case) {
  if (!a) a = "";
  if (!b) b = "";
  if (int r = compare_by(a, b, primary)) return r;
  if (int r = compare_by(a, b, secondary)) return r;
  return with_case ? compare_by(a, b, tertiary) : 0;
}

}  // namespace

extern "C" {

LPSTR AnsiUpper(LPSTR text) { return map_string(text, to_upper); }
LPSTR AnsiLower(LPSTR text) { return map_string(text, to_lower); }

// The desktop took a length of 0 to mean 64 KB; here 0 is 0, since a
// buffer of unknown size must not be overrun.
UINT AnsiUpperBuff(LPSTR text, UINT length) {
  map_buff(text, text, length, case_tables().upper);
  return text ? length : 0;
}

UINT AnsiLowerBuff(LPSTR text, UINT length) {
  map_buff(text, text, length, case_tables().lower);
  return text ? length : 0;
}

LPSTR AnsiNext(LPCSTR current) {
  if (!current) return nullptr;
  return const_cast<LPSTR>(*current ? current + 1 : current);
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
  if (!current) return nullptr;
  return const_cast<LPSTR>(current > start ? current - 1 : start);
}

int AnsiToOem(LPCSTR ansi, LPSTR oem) {
  map_sz(ansi, oem, oem_tables().to_oem);
  return -1;
}

int OemToAnsi(LPCSTR oem, LPSTR ansi) {
  map_sz(oem, ansi, oem_tables().to_ansi);
  return -1;
}

void AnsiToOemBuff(LPCSTR ansi, LPSTR oem, UINT length) {
  map_buff(ansi, oem, length, oem_tables().to_oem);
}

void OemToAnsiBuff(LPCSTR oem, LPSTR ansi, UINT length) {
  map_buff(oem, ansi, length, oem_tables().to_ansi);
}

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  if (!dst) return nullptr;
  if (!src) src = "";
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int max) {
  if (!dst || max <= 0) return dst;
  if (!src) src = "";
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  if (!dst) return nullptr;
  if (!src) return dst;
  std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
  return dst;
}

int lstrlen(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int lstrcmp(LPCSTR a, LPCSTR b) { return compare(a, b, true); }
int lstrcmpi(LPCSTR a, LPCSTR b) { return compare(a, b, false); }

}  // extern "C"
