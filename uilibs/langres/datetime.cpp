// LOCRES date and time formatting after WIN.INI [intl]: the default date
// and time records are read once at start-up; the list separator at each
// call.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "lr_internal.h"
#include "win/profile.h"
#include "win/time.h"

namespace {

// Both records start zeroed and are filled by read_intl_settings during library start-up. The
// formatting calls read them when the caller passes no record, and the LR_GET... calls copy them
// out, so each of these goes through lr::ensure_started first.
struct State {
  LrDateFormat date{};
  LrTimeFormat time{};
};

State& st() {
  static State s;
  return s;
}

// Low byte first, the order in which lr_make_date_format and lr_make_time_format store their
// words. The records are plain byte arrays, and in the date record the element codes start at odd
// offset 9, so words are put together from bytes.
WORD word_at(const BYTE* p, size_t off) { return static_cast<WORD>(p[off] | (p[off + 1] << 8)); }

// The first character of a [intl] value, or `def` when it is empty.
char intl_char(LPCSTR key, LPCSTR def) {
  char buf[8] = {};
  GetProfileString("intl", key, def, buf, sizeof buf);
  // The profile call supplies the default only for a missing key. A key that is present with
  // nothing after the equals sign leaves buf empty, and this test covers that case.
  return buf[0] ? buf[0] : def[0];
}

// Reads sShortDate ("M/d/yy", "dd.MM.yyyy") into a date record.
LrDateFormat parse_short_date(const std::string& pattern) {
  WORD year = 0, month = 0, day = 0;
  char sep = 0;
  WORD order[6] = {};
  size_t count = 0;
  auto add = [&](WORD element) {
    // Elements past the sixth are dropped, as the record has room for six codes.
    if (count < 6) order[count++] = element;
  };
  const size_t n = pattern.size();
  for (size_t i = 0; i < n;) {
    char c = pattern[i];
    if (c == 'd') {
      bool two = i + 1 < n && pattern[i + 1] == 'd';
      day = two ? LR_DAY_2 : LR_DAY_PLAIN;
      add(LR_ELEM_DAY);
      i += two ? 2 : 1;
    } else if (c == 'M') {
      bool two = i + 1 < n && pattern[i + 1] == 'M';
      month = two ? LR_MONTH_2 : LR_MONTH_PLAIN;
      add(LR_ELEM_MONTH);
      i += two ? 2 : 1;
    } else if (c == 'y') {
      // A third 'y' decides for four digits. In "M/d/yy" the year starts at index 4 of 6, so there
      // is no third letter and the year gets two digits.
      bool four = i + 2 < n && pattern[i + 2] == 'y';
      year = four ? LR_YEAR_4 : LR_YEAR_2;
      add(LR_ELEM_YEAR);
      i = std::min(n, i + (four ? 4 : 2));
    } else {
      // The record holds one separator, so with differing ones the last in the pattern wins.
      sep = c;
      ++i;
    }
  }
  LrDateFormat f = lr_make_date_format(year, month, day, 0, sep, order[0], order[1], order[2]);
  // The builder takes three element codes only. Codes 3 to 5 go in here by the same layout, the
  // last one filling bytes 19 and 20 of the 21.
  for (size_t k = 3; k < 6; ++k) {
    f.bytes[9 + 2 * k] = LOBYTE(order[k]);
    f.bytes[10 + 2 * k] = HIBYTE(order[k]);
  }
  return f;
}

bool broken_down(DWORD time, struct tm& when) {
  // Zero stands for the current time, so the first second of 1970 cannot be asked for.
  time_t t = time ? static_cast<time_t>(time) : nb_time(nullptr);
  return nb_localtime(t, &when);
}

void copy_out(const std::string& text, LPSTR buffer, int size) {
  if (size <= 0) return;
  // Text that does not fit is cut to size - 1 characters, which leaves room for the NUL.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void two_digits(std::string& out, int v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

// Month or day: two digits from 10 on; below, a leading character when the
// style asks for two places.
void put_small(std::string& out, int v, bool two_places, char lead) {
  if (v >= 10) {
    two_digits(out, v);
    return;
  }
  if (two_places) out += lead;
  out += static_cast<char>('0' + v);
}

}  // namespace

namespace lr {

// Runs inside ensure_started, before the library counts as started, so it must not call the
// exported functions that start it.
void read_intl_settings() {
  State& s = st();
  int itime = static_cast<int>(GetProfileInt("intl", "iTime", 0));
  int izero = static_cast<int>(GetProfileInt("intl", "iTLZero", 0));
  // Values of iTime and iTLZero other than 1 fall back to the 12-hour clock and no hour padding.
  s.time = lr_make_time_format(itime == 1 ? LR_CLOCK_24 : LR_CLOCK_12,
                               izero == 1 ? LR_PAD_ZERO : LR_PAD_NONE, intl_char("sTime", ":"));
  char pattern[20] = {};
  GetProfileString("intl", "sShortDate", "M/d/yy", pattern, sizeof pattern);
  s.date = parse_short_date(pattern);
}

// Puts back the zeroed records; the next start-up reads WIN.INI again.
void reset_intl_settings() { st() = State{}; }

}  // namespace lr

extern "C" {

// Builds the text from the first three element codes. With the record for "M/d/yy", 5 March 2024
// becomes "3/5/24". If the time cannot be broken down, the buffer receives an empty text.
LPSTR LR_FORMATDATESTRING(LPSTR buffer, int size, DWORD time, const LrDateFormat* format) {
  if (!buffer) return nullptr;
  if (size <= 0) return buffer;
  lr::ensure_started();
  const BYTE* f = (format ? format : &st().date)->bytes;
  struct tm when {};
  std::string out;
  if (broken_down(time, when)) {
    const WORD year_style = word_at(f, 0), month_style = word_at(f, 2), day_style = word_at(f, 4);
    const WORD pad = word_at(f, 6);
    const char sep = static_cast<char>(f[8]);
    for (int k = 0; k < 3; ++k) {
      // Blank padding applies to the first element only; later ones take a zero. With two-place
      // styles and LR_PAD_BLANK, 5 March comes out as " 3/05/24".
      const char lead = (k == 0 && pad == LR_PAD_BLANK) ? ' ' : '0';
      switch (word_at(f, 9 + 2 * static_cast<size_t>(k))) {
        case LR_ELEM_MONTH:
          put_small(out, when.tm_mon + 1, month_style == LR_MONTH_2, lead);
          break;
        case LR_ELEM_DAY:
          put_small(out, when.tm_mday, day_style == LR_DAY_2, lead);
          break;
        case LR_ELEM_YEAR:
          // tm_year counts from 1900, so 2005 arrives as 105 and prints as "2005" or, in the short
          // style, "05".
          if (year_style == LR_YEAR_4) out += std::to_string(when.tm_year + 1900);
          else two_digits(out, (when.tm_year + 1900) % 100);
          break;
        default:
          break;
      }
      // A record without a separator character writes none (a NUL would
      // end the text early).
      if (k < 2 && sep) out += sep;
    }
  }
  copy_out(out, buffer, size);
  return buffer;
}

LPSTR LR_FORMATTIMESTRING(LPSTR buffer, int size, DWORD time, const LrTimeFormat* format) {
  if (!buffer) return nullptr;
  if (size <= 0) return buffer;
  lr::ensure_started();
  const BYTE* f = (format ? format : &st().time)->bytes;
  struct tm when {};
  std::string out;
  if (broken_down(time, when)) {
    const WORD clock = word_at(f, 0), pad = word_at(f, 2);
    const char sep = static_cast<char>(f[4]);
    int hour = when.tm_hour;
    // The 12-hour clock runs 12, 1, ..., 11: noon and midnight are 12.
    if (clock == LR_CLOCK_12) {
      hour %= 12;
      if (hour == 0) hour = 12;
    }
    // Padding concerns hours below 10 alone. It is tested after the 12-hour conversion, so
    // 13:05:09 is padded as hour 1 and, without padding, reads "1:05:09".
    if (hour >= 10) {
      two_digits(out, hour);
    } else {
      if (pad == LR_PAD_ZERO) out += '0';
      else if (pad == LR_PAD_BLANK) out += ' ';
      out += static_cast<char>('0' + hour);
    }
    if (sep) out += sep;
    two_digits(out, when.tm_min);
    if (sep) out += sep;
    two_digits(out, when.tm_sec);
  }
  copy_out(out, buffer, size);
  return buffer;
}

int LR_GETDATEFORMAT(LrDateFormat* record) {
  if (!record) return 0;
  lr::ensure_started();
  *record = st().date;
  return 1;
}

int LR_GETTIMEFORMAT(LrTimeFormat* record) {
  if (!record) return 0;
  lr::ensure_started();
  *record = st().time;
  return 1;
}

// Needs no start-up, since it uses neither of the stored records.
char LR_GETLISTSEPARATOR(void) { return intl_char("sList", ","); }

}  // extern "C"
