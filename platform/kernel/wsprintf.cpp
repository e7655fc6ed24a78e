// wsprintf: the desktop's small formatter, always bounded.
//
// Short integer forms take an int holding a 16-bit desktop value and cut it
// to 16 bits, as a 16-bit int would have been; the l forms take 32 bits.
// Output stops at WSPRINTF_LIMIT - 1 characters, whatever the format asks.
#include <cstdarg>
#include <cstdint>

#include "win/text.h"

namespace {

struct Out {
  char* buf;
  int len = 0;
  static constexpr int kMax = WSPRINTF_LIMIT - 1;

  void put(char c) {
    if (len < kMax) buf[len++] = c;
  }
  void put_n(char c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
};

struct Spec {
  bool left = false;
  bool prefix = false;  // '#'
  bool zero = false;
  int width = 0;
  int precision = -1;
};

// Digits of `v` in base 10 or 16, most significant first.
int digits(uint32_t v, unsigned base, bool upper, char* out) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = set[v % base];
    v /= base;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

void put_number(Out& o, const Spec& s, uint32_t magnitude, bool negative, unsigned base,
                bool upper) {
  char num[16];
  int n = digits(magnitude, base, upper, num);
  // A precision of 0 prints nothing for 0, as C does.
  if (s.precision == 0 && magnitude == 0) n = 0;
  int zeros = s.precision > n ? s.precision - n : 0;
  const char* lead = negative ? "-" : "";
  if (base == 16 && s.prefix) lead = upper ? "0X" : "0x";
  int lead_len = 0;
  while (lead[lead_len]) ++lead_len;
  int body = lead_len + zeros + n;
  int pad = s.width > body ? s.width - body : 0;
  bool zero_pad = s.zero && !s.left && s.precision < 0;
  if (!s.left && !zero_pad) o.put_n(' ', pad);
  for (int i = 0; i < lead_len; ++i) o.put(lead[i]);
  if (zero_pad) o.put_n('0', pad);
  o.put_n('0', zeros);
  for (int i = 0; i < n; ++i) o.put(num[i]);
  if (s.left) o.put_n(' ', pad);
}

void put_text(Out& o, const Spec& s, const char* text, int len) {
  int pad = s.width > len ? s.width - len : 0;
  if (!s.left) o.put_n(s.zero ? '0' : ' ', pad);
  for (int i = 0; i < len; ++i) o.put(text[i]);
  if (s.left) o.put_n(' ', pad);
}

int read_int(const char*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < WSPRINTF_LIMIT) v = v * 10 + (*p - '0');  // more cannot show
    ++p;
  }
  return v;
}

}  // namespace

extern "C" int wvsprintf(LPSTR out, LPCSTR format, va_list args) {
  if (!out) return 0;
  Out o{out};
  const char* p = format ? format : "";
  while (*p) {
    if (*p != '%') {
      o.put(*p++);
      continue;
    }
    ++p;
    Spec s;
    for (;; ++p) {
      if (*p == '-') s.left = true;
      else if (*p == '#') s.prefix = true;
      else if (*p == '0') s.zero = true;
      else break;
    }
    s.width = read_int(p);
    if (*p == '.') {
      ++p;
      s.precision = read_int(p);
    }
    bool is_long = false;
    if (*p == 'l' || *p == 'L') {
      is_long = true;
      ++p;
    }
    char type = *p;
    if (!type) break;
    ++p;
    switch (type) {
      case 'd':
      case 'i': {
        int v = va_arg(args, int);
        int32_t x = is_long ? static_cast<int32_t>(v) : static_cast<int16_t>(v);
        bool neg = x < 0;
        uint32_t mag = neg ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
        put_number(o, s, mag, neg, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned v = va_arg(args, unsigned);
        uint32_t x = is_long ? static_cast<uint32_t>(v) : static_cast<uint16_t>(v);
        put_number(o, s, x, false, type == 'u' ? 10 : 16, type == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        put_text(o, s, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        int len = 0;
        // Never reads past the precision: the text need not be terminated.
        while ((s.precision < 0 || len < s.precision) && text[len]) ++len;
        put_text(o, s, text, len);
        break;
      }
      default:
        // %% and unknown directives give the character itself.
        o.put(type);
        break;
    }
  }
  out[o.len] = '\0';
  return o.len;
}

extern "C" int wsprintf(LPSTR out, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintf(out, format, args);
  va_end(args);
  return n;
}
