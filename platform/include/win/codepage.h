// The desktop's two 8-bit code pages: ANSI (Windows-1252) and OEM (850),
// and their conversions to Unicode and UTF-8 for drawing, Xlib and the
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nbwin::cp {

// Unicode of an ANSI byte; the five bytes 1252 leaves undefined map to
// themselves as C1 controls, as the desktop's conversion does.
char32_t ansi_to_unicode(uint8_t b);
// ANSI byte of a code point, or -1 when 1252 has none.
int unicode_to_ansi(char32_t c);
char32_t oem_to_unicode(uint8_t b);
int unicode_to_oem(char32_t c);

std::string ansi_to_utf8(std::string_view ansi);
// Code points that 1252 lacks become `fallback`.
std::string utf8_to_ansi(std::string_view utf8, char fallback = '?');
std::string utf16le_to_ansi(std::u16string_view text, char fallback = '?');
void append_utf8(std::string& out, char32_t c);

}  // namespace nbwin::cp
