// The Basic entry points: a few functions called with separate arguments
// (fixed-length strings and words) instead of one data string.
#include <cstring>

#include "hllcall.h"
#include "whllapi.h"

namespace {

using hll::CallTraceLine;

// Runs one function through the provider's own entry with a data block of
// the function's size; its return code.
HLLWORD run(HLLWORD function, char* data, HLLWORD length, HLLWORD rc_in, HLLWORD* length_out = nullptr) {
  CallTraceLine("WinHLLAPI - enter - func : VBQuery ftn");
  // The entry point takes pointers and writes its results back through them, so it gets local
  // copies; the caller's words change only when a wrapper sets them.
  HLLWORD f = function, l = length, rc = rc_in;
  WinHLLAPI(&f, data, &l, &rc);
  if (length_out) *length_out = l;
  return rc;
}

// Fills exactly n bytes, padded with zeros and without a terminator when all n are used, to suit a
// fixed-length string. It stops at a zero in the source.
void copy_chars(char* to, const char* from, size_t n) {
  if (!to) return;
  std::memset(to, 0, n);
  std::memcpy(to, from, strnlen(from, n));
}

// The words in the data blocks may lie at odd offsets, so they are copied rather than read through
// a cast pointer.
HLLWORD word_at(const char* p) {
  HLLWORD w;
  std::memcpy(&w, p, 2);
  return w;
}

// Lets a caller pass null for a result it does not want.
void set(HLLWORD* p, HLLWORD v) {
  if (p) *p = v;
}

}  // namespace

extern "C" {

HLLWORD VBCOPYPS(char* data, void*, HLLWORD* length, HLLWORD* rc) {
  HLLWORD out = 0;
  set(rc, run(HLL_COPY_PS, data, length ? *length : 0, 0, &out));
  set(length, out);
  return 0;
}

// The Basic functions return 0 in all cases; the real code goes out through rc. The pieces follow
// query_system's layout: "105030193" splits into "1", "05" and "030193", and "UE0116" from offset
// 12 gives "01" and "16".
HLLWORD VBQUERYSYSTEM(char* version, char* level, char* date, HLLWORD* word, char* two_a, char* two_b,
                      HLLWORD* length, HLLWORD* rc) {
  char d[36] = {};
  set(length, 35);
  const HLLWORD r = run(HLL_QUERY_SYSTEM, d, 35, 0);
  set(rc, r);
  if (r != 0) return 0;
  copy_chars(version, d, 1);
  copy_chars(level, d + 1, 2);
  copy_chars(date, d + 3, 6);
  set(word, word_at(d + 10));
  copy_chars(two_a, d + 14, 2);
  copy_chars(two_b, d + 16, 2);
  return 0;
}

HLLWORD VBQUERYSESSIONSTATUS(char* letter, char* long_name, char* type, HLLWORD* w1, HLLWORD* rows,
                             HLLWORD* columns, HLLWORD* code_page, void*, HLLWORD* length, HLLWORD* rc) {
  char d[18] = {};
  d[0] = letter ? letter[0] : 0;
  set(length, 18);
  const HLLWORD r = run(HLL_QUERY_SESSION_STATUS, d, 18, 0);
  set(rc, r);
  // On failure the remaining outputs keep their old values; only length and rc have been set.
  if (r != 0) return 0;
  if (long_name) *long_name = d[1];
  if (type) *type = d[9];
  set(w1, word_at(d + 10));
  set(rows, word_at(d + 11));
  set(columns, word_at(d + 13));
  set(code_page, word_at(d + 15));
  return 0;
}

// The block holds 32-bit coordinates, of which the low word is passed on. A left edge of -8
// arrives as 0xFFF8, which is -8 again when read as a signed word.
HLLWORD VBQUERYWINDOWCOORD(char* letter, HLLWORD* left, HLLWORD* bottom, HLLWORD* right, HLLWORD* top,
                           HLLWORD* length, HLLWORD* rc) {
  char d[18] = {};
  d[0] = letter ? letter[0] : 0;
  set(length, 18);
  const HLLWORD r = run(HLL_QUERY_WINDOW_COORDINATES, d, 18, 0);
  set(rc, r);
  if (r != 0) return 0;
  set(left, word_at(d + 1));
  set(bottom, word_at(d + 5));
  set(right, word_at(d + 9));
  set(top, word_at(d + 13));
  return 0;
}

HLLWORD VBWINDOWSTATUS(char* letter, HLLWORD* option, HLLWORD* flags, HLLWORD* x, HLLWORD* y, HLLWORD* width,
                       HLLWORD* height, HLLWORD* zorder, HLLWORD* length, HLLWORD* rc) {
  char d[16] = {};
  d[0] = letter ? letter[0] : 0;
  d[1] = static_cast<char>(option ? *option : 0);
  const HLLWORD words[5] = {flags ? *flags : HLLWORD{0}, x ? *x : HLLWORD{0}, y ? *y : HLLWORD{0},
                            width ? *width : HLLWORD{0}, height ? *height : HLLWORD{0}};
  // The five words land at offsets 2 to 11 in the order window_status reads them: flags, x, y,
  // width, height. The z-order value follows at 12 and completes the 16 bytes.
  std::memcpy(d + 2, words, sizeof words);
  const int32_t z = zorder ? static_cast<int16_t>(*zorder) : 0;  // widened with its sign
  std::memcpy(d + 12, &z, 4);
  set(length, 16);
  const HLLWORD r = run(HLL_WINDOW_STATUS, d, 16, 0);
  set(rc, r);
  // Only a query (option 2) writes flags back; after a set request the caller's word is left
  // alone.
  if (r == 0 && d[1] == 2) set(flags, word_at(d + 2));
  return 0;
}

// rc brings the field position in and takes the return code out. The position is read while the
// arguments of run are evaluated, before set overwrites it.
HLLWORD VBCOPYFIELDTOSTR(char* text, void*, HLLWORD* length, HLLWORD* rc) {
  HLLWORD out = 0;
  set(rc, run(HLL_COPY_FIELD_TO_STRING, text, length ? *length : 0, rc ? *rc : 0, &out));
  return 0;
}

HLLWORD VBCOPYOIA(void*, unsigned char* image, HLLWORD* format, HLLWORD* length, HLLWORD* rc) {
  // The size must match the 103 bytes that copy_oia writes, and the caller's image array needs the
  // same room.
  char d[103] = {};
  set(length, 103);
  const HLLWORD r = run(HLL_COPY_OIA, d, 103, 0);
  set(rc, r);
  if (r != 0) return 0;
  // The whole image goes into the array, its format byte into the word.
  if (image) std::memcpy(image, d, 103);
  set(format, static_cast<unsigned char>(d[0]));
  return 0;
}

}  // extern "C"
