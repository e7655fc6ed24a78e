// Small text, list and path routines shared by the file transfer modules.
//
// File and clause lists are comma lists whose commas inside parentheses do
// not separate elements ("LIB/FILE(MBR,FMT)" is one element).
#pragma once

#include <string>
#include <string_view>

namespace ft {

// The run time's white-space class: blank, tab, LF, VT, FF, CR.
bool IsSpaceChar(char c);
// Empty or only white space.
bool IsBlankText(std::string_view s);
std::string_view TrimTrailingBlanks(std::string_view s);

// Whether the comma at `pos` lies inside parentheses: the nearest bracket
// after it is ")" or there is none, and the nearest one before it is "(".
bool CommaInsideParentheses(std::string_view s, size_t pos);
// Position of the last comma outside parentheses, or npos.
size_t LastOuterComma(std::string_view s);
// Start of the last element (just after the last outer comma, or 0).
size_t LastListElementStart(std::string_view s);
// The next element from `pos` up to the next outer comma; `pos` moves past
// that comma (to npos after the last element).
std::string_view NextListElement(std::string_view s, size_t& pos);
bool HasOuterComma(std::string_view s);

// The name part of a DOS path: after the last ":", "\" or "/".
std::string_view PathNamePart(std::string_view path);
// Case-insensitive equality of two DOS names.
bool SameDosName(std::string_view a, std::string_view b);

// Doubles every apostrophe, so the text stays one token inside '...'.
std::string DoubleApostrophes(std::string_view s);

}  // namespace ft
