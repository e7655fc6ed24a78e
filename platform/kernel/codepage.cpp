// Code page tables. The upper halves were checked against iconv's CP1252
// and CP850 tables.
#include "kernel/codepage.h"

#include <array>

namespace nbwin::cp {
namespace {

// 0x80..0x9F of 1252; 0 marks the bytes 1252 leaves undefined.
constexpr std::array<char16_t, 32> k1252C1 = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// 0x80..0xFF of 850.
constexpr std::array<char16_t, 128> k850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2,
    0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0,
    0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// A byte 1252 leaves undefined becomes the code point of the same value, 0x81 giving U+0081. Every
// byte thus has an answer that unicode_to_ansi can turn back.
char32_t ansi_to_unicode(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F) {
    char16_t u = k1252C1[b - 0x80];
    return u ? u : b;
  }
  return b;
}

// Returns the byte, or -1 when 1252 has no such character; the caller picks the replacement.
int unicode_to_ansi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    char16_t u = k1252C1[i];
    // A defined entry matches its table character, an undefined one its own byte value. U+20AC
    // gives 0x80 and U+0081 gives 0x81, but U+0080 gives -1, since that byte is taken by U+20AC.
    if (u ? u == c : c == static_cast<char32_t>(0x80 + i)) return 0x80 + i;
  }
  return -1;
}

char32_t oem_to_unicode(uint8_t b) { return b < 0x80 ? b : k850High[b - 0x80]; }

// Searches the upper half for the character: U+00E9 sits at index 2, so it gives 0x82. Returns -1
// when 850 lacks it.
int unicode_to_oem(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int i = 0; i < 128; ++i)
    if (k850High[i] == c) return 0x80 + i;
  return -1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For U+20AC the three bytes are 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ansi_to_utf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) append_utf8(out, ansi_to_unicode(static_cast<uint8_t>(ch)));
  return out;
}

// Writes one byte for each decoded character, using the fallback where 1252 has none, so the
// result is not longer than the input.
std::string utf8_to_ansi(std::string_view s, char fallback) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    char32_t c;
    size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += fallback; ++i; continue; }
    // A sequence cut off by the end of the text yields a single fallback, and decoding stops
    // there.
    if (i + n > s.size()) { out += fallback; break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      uint8_t cb = static_cast<uint8_t>(s[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    // Skips just the lead byte, so the bytes after it are looked at afresh and a plain character
    // following a broken sequence is kept.
    if (!ok) { out += fallback; ++i; continue; }
    int a = unicode_to_ansi(c);
    out += a < 0 ? fallback : static_cast<char>(a);
    i += n;
  }
  return out;
}

// Takes code units already in the host's byte order. A surrogate without its partner goes through
// alone and becomes one fallback.
std::string utf16le_to_ansi(std::u16string_view text, char fallback) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      char32_t lo = text[i + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Joining the pair first means
        // it costs one fallback, not two.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    int a = unicode_to_ansi(c);
    out += a < 0 ? fallback : static_cast<char>(a);
  }
  return out;
}

}  // namespace nbwin::cp
