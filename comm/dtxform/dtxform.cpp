// DTXFORM: the data transforms, byte by byte and bounded by the caller's
// length. Each check guards the read it precedes, so a bad byte stops the
// call before anything after it is read or written.
#include "dtxform.h"

#include <cstdint>

#include "win/module.h"

namespace {

constexpr int16_t kDone = 0;
constexpr int16_t kBad = 1;
constexpr int16_t kOutOfRange = -2;
constexpr int16_t kNullBuffer = -3;

// Hex text of more output bytes than this has positions beyond 32767.
constexpr int16_t kMaxHexBytes = 16383;

constexpr BYTE hi(BYTE b) { return b >> 4; }
constexpr BYTE lo(BYTE b) { return b & 0x0F; }
constexpr bool digit_nibbles(BYTE b) { return hi(b) <= 9 && lo(b) <= 9; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decimal text of at most `max_chars` characters to a value within
// [min, max], stored big-endian in `width` bytes.
int16_t text_to_binary(LPBYTE out, LPCSTR in, int max_chars, int width, int64_t min,
                       int64_t max) {
  if (!out || !in) return kNullBuffer;
  enum class At { Before, Number, After } at = At::Before;
  bool negative = false;
  bool any_sign = false;
  int64_t value = 0;
  int ending_blank = 0;  // position of the blank that ended the number
  for (int i = 0; i < max_chars && in[i]; ++i) {
    const char c = in[i];
    const int16_t pos = static_cast<int16_t>(i + 1);
    if (c == ' ') {
      // A blank ends the number once it has begun, its sign included.
      if (at == At::Number || (at == At::Before && any_sign)) {
        at = At::After;
        ending_blank = pos;
      }
    } else if (c == '+' || c == '-') {
      if (at != At::Before || any_sign) return pos;
      any_sign = true;
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      if (at == At::After) return static_cast<int16_t>(ending_blank);
      at = At::Number;
      value = value * 10 + (c - '0');  // at most 11 digits: no overflow
    } else {
      return pos;
    }
  }
  if (negative) value = -value;
  if (value < min || value > max) return kOutOfRange;
  const auto bits = static_cast<uint32_t>(static_cast<int32_t>(value));
  for (int b = 0; b < width; ++b)
    out[b] = static_cast<BYTE>(bits >> (8 * (width - 1 - b)));
  return kDone;
}

}  // namespace

extern "C" {

int16_t EHNDT_DOSTOZONED(WORD, LPBYTE out, const BYTE* in, int16_t length) {
  if (!out || !in || length < 1) return kBad;
  const int last = length - 1;
  for (int i = 0; i < last; ++i) {
    if (in[i] < 0x30 || in[i] > 0x39) return kBad;
    out[i] = in[i] | 0xF0;
  }
  const BYTE b = in[last];
  if (lo(b) > 9) return kBad;
  out[last] = static_cast<BYTE>((hi(b) == 0xB ? 0xD0 : 0xF0) | lo(b));
  return kDone;
}

int16_t EHNDT_ZONEDTODOS(WORD, LPBYTE out, const BYTE* in, int16_t length) {
  if (!out || !in) return kNullBuffer;
  if (length < 1) return kBad;
  const int last = length - 1;
  for (int i = 0; i < last; ++i) {
    if (in[i] < 0xF0 || in[i] > 0xF9) return static_cast<int16_t>(i + 1);
    out[i] = in[i] & 0x3F;
  }
  const BYTE b = in[last];
  if (lo(b) > 9) return length;
  const bool negative = hi(b) == 0xB || hi(b) == 0xD;
  out[last] = static_cast<BYTE>((negative ? 0xB0 : 0x30) | lo(b));
  return kDone;
}

// The last byte's limit of 0x9B lets last digits 0 to 8 through with any
// sign nibble but refuses a 9 with the signs 0xC to 0xF; callers of the
// desktop library saw exactly this, so it stays.
int16_t EHNDT_DOSTOPACKED(WORD, LPBYTE out, const BYTE* in, int16_t length) {
  if (!out || !in || length < 1) return kBad;
  const int last = length - 1;
  for (int i = 0; i < last; ++i) {
    if (!digit_nibbles(in[i])) return kBad;
    out[i] = in[i];
  }
  const BYTE b = in[last];
  if (b > 0x9B) return kBad;
  out[last] = static_cast<BYTE>((b & 0xF0) | (lo(b) == 0xB ? 0x0D : 0x0F));
  return kDone;
}

int16_t EHNDT_PACKEDTODOS(WORD, LPBYTE out, const BYTE* in, int16_t length) {
  if (!out || !in) return kNullBuffer;
  if (length < 1) return kBad;
  const int last = length - 1;
  for (int i = 0; i < last; ++i) {
    if (!digit_nibbles(in[i])) return static_cast<int16_t>(i + 1);
    out[i] = in[i];
  }
  const BYTE b = in[last];
  if (hi(b) > 9) return length;
  const bool negative = lo(b) == 0xB || lo(b) == 0xD;
  out[last] = static_cast<BYTE>((b & 0xF0) | (negative ? 0x0B : 0x03));
  return kDone;
}

int16_t EHNDT_ASCIITOHEX(WORD, LPBYTE out, LPCSTR in, int16_t count) {
  if (!out || !in) return kNullBuffer;
  if (count < 1) return kDone;
  if (count > kMaxHexBytes) return kBad;
  for (int i = 0; i < count; ++i) {
    // The second character is read only when the first was a digit, so a
    // NUL ends the text without a read past it.
    const int high = hex_value(in[2 * i]);
    if (high < 0) return static_cast<int16_t>(2 * i + 1);
    const int low = hex_value(in[2 * i + 1]);
    if (low < 0) return static_cast<int16_t>(2 * i + 2);
    out[i] = static_cast<BYTE>(high << 4 | low);
  }
  return kDone;
}

int16_t EHNDT_ASCII6TOBIN2(WORD, LPBYTE out, LPCSTR in) {
  return text_to_binary(out, in, 6, 2, INT16_MIN, INT16_MAX);
}

int16_t EHNDT_ASCII11TOBIN4(WORD, LPBYTE out, LPCSTR in) {
  return text_to_binary(out, in, 11, 4, INT32_MIN, INT32_MAX);
}

int16_t EHNDT_PACKEDTOASCII(WORD, WORD, WORD, WORD, WORD, WORD) { return kBad; }
int16_t EHNDT_ASCIITOPACKED(WORD, WORD, WORD, WORD, WORD, WORD) { return kBad; }
int16_t EHNDT_ZONEDTOASCII(WORD, WORD, WORD, WORD, WORD, WORD) { return kBad; }
int16_t EHNDT_ASCIITOZONED(WORD, WORD, WORD, WORD, WORD, WORD) { return kBad; }

// The exports by ordinal, for GetProcAddress(module, MAKEINTRESOURCE(n)).
extern const WinModuleOrdinal win_module_ordinals[] = {
    {2, "EHNDT_DOSTOZONED"},    {3, "EHNDT_PACKEDTODOS"},   {5, "EHNDT_PACKEDTOASCII"},
    {6, "EHNDT_ASCIITOHEX"},    {7, "EHNDT_ASCIITOPACKED"}, {8, "EHNDT_ASCII6TOBIN2"},
    {9, "EHNDT_ASCII11TOBIN4"}, {10, "EHNDT_DOSTOPACKED"},  {11, "EHNDT_ZONEDTOASCII"},
    {12, "EHNDT_ASCIITOZONED"}, {13, "EHNDT_ZONEDTODOS"},   {0, nullptr},
};

}  // extern "C"
