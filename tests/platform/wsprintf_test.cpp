// wsprintf: directives, flags, widths, precision, 16-bit short forms, the
// 1,024-byte bound.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "win/text.h"

namespace {

// Also checks on each call that the returned count equals the text's length without the NUL. The
// caller's format must take one int, or none.
std::string fmt_int(const char* f, int v) {
  char buf[WSPRINTF_LIMIT];
  int n = wsprintf(buf, f, v);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << f;
  return buf;
}

// Same check as fmt_int, but the argument is a LONG, as the l forms read it.
std::string fmt_long(const char* f, LONG v) {
  char buf[WSPRINTF_LIMIT];
  int n = wsprintf(buf, f, v);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf))) << f;
  return buf;
}

// Leaves the returned count unchecked; the tests of several arguments and of the limit compare it
// with fixed numbers.
std::string fmt_str(const char* f, const char* s) {
  char buf[WSPRINTF_LIMIT];
  wsprintf(buf, f, s);
  return buf;
}

struct IntCase {
  const char* format;
  int value;
  const char* expect;
};

TEST(Wsprintf, ShortFormsTakeSixteenBitValues) {
  const IntCase cases[] = {
      {"%d", 0, "0"},
      {"%d", 123, "123"},
      {"%d", -123, "-123"},
      {"%i", -5, "-5"},
      {"%d", 0x8000, "-32768"},   // a 16-bit int
      {"%d", 0xFFFF, "-1"},
      {"%d", 0x12345, "9029"},    // cut to 0x2345
      {"%u", -1, "65535"},
      {"%u", 70000, "4464"},
      {"%x", 0xBEEF, "beef"},
      {"%X", 0xBEEF, "BEEF"},
      {"%x", 0x12345678, "5678"},
      {"%X", -1, "FFFF"},
      {"%c", 'A', "A"},
      {"%c", 0x141, "A"},         // low byte only
      {"%04X", 0x2A, "002A"},
      {"%02X", 0x7, "07"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%-05d|", 42, "42   |"},   // '-' wins over '0'
      {"%.3d", 7, "007"},
      {"%6.3d", -7, "  -007"},
      {"%06.3d", 7, "   007"},    // a precision turns '0' off
      {"%.0d", 0, ""},
      {"%#x", 0xff, "0xff"},
      {"%#X", 0xff, "0XFF"},
      {"%#06x", 0xff, "0x00ff"},
      {"%3c|", 'z', "  z|"},
      {"%-3c|", 'z', "z  |"},
      {"%-4u", 12, "12  "},
      {"100%%", 0, "100%"},
      {"%y", 0, "y"},             // unknown directive: the letter itself
      {"[%d]", 5, "[5]"},
  };
  // The value goes in as a full int and the short form keeps its low 16 bits: 70000 - 65536 = 4464
  // for %u, and -1 becomes 65535. With "%6.3d" and -7, the precision first makes 007, then comes
  // the sign, then blanks up to six places.
  for (const auto& c : cases) EXPECT_EQ(fmt_int(c.format, c.value), c.expect) << c.format;
}

TEST(Wsprintf, LongFormsTakeThirtyTwoBits) {
  struct Case {
    const char* format;
    LONG value;
    const char* expect;
  };
  const Case cases[] = {
      {"%ld", 100000, "100000"},
      {"%ld", -100000, "-100000"},
      {"%ld", INT32_MIN, "-2147483648"},
      {"%li", 70000, "70000"},
      {"%lu", -1, "4294967295"},
      {"%lx", 0x12345678, "12345678"},
      {"%08lX", 0xABCDE, "000ABCDE"},
      {"%lX", -1, "FFFFFFFF"},
      {"%#lx", 0x10000, "0x10000"},
      {"%12ld|", -5, "          -5|"},
      {"%-12lu|", 5, "5           |"},
  };
  // The same -1 that the short forms print as 65535 or FFFF must keep all 32 bits here: 4294967295
  // and FFFFFFFF.
  for (const auto& c : cases) EXPECT_EQ(fmt_long(c.format, c.value), c.expect) << c.format;
}

TEST(Wsprintf, Strings) {
  struct Case {
    const char* format;
    const char* value;
    const char* expect;
  };
  const Case cases[] = {
      {"%s", "host", "host"},
      {"<%8s>", "abc", "<     abc>"},
      {"<%-8s>", "abc", "<abc     >"},
      {"<%.2s>", "abcdef", "<ab>"},
      {"<%5.2s>", "abcdef", "<   ab>"},
      {"<%.0s>", "abc", "<>"},
      {"%s", "", ""},
      {"%s", nullptr, "(null)"},
      {"%s", "\xE9t\xE9", "\xE9t\xE9"},  // 8-bit text passes unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_str(c.format, c.value), c.expect) << c.format;
}

TEST(Wsprintf, SeveralArgumentsInOrder) {
  char buf[WSPRINTF_LIMIT];
  int n = wsprintf(buf, "%s%04X, %s%08lX", "Major ", 0x1A, "Minor ", static_cast<LONG>(0xDEAD));
  EXPECT_STREQ(buf, "Major 001A, Minor 0000DEAD");
  // 6 for "Major ", 4 hex digits, 2 for the comma and blank, 6 for "Minor " and 8 hex digits make
  // 26. A wrong argument size would shift the ones after it.
  EXPECT_EQ(n, 26);
  wsprintf(buf, "%s /N%d", "nb400prt.exe", 7);
  EXPECT_STREQ(buf, "nb400prt.exe /N7");
  wsprintf(buf, "%sSESSID%02d.TRC", "P:\\", 3);
  EXPECT_STREQ(buf, "P:\\SESSID03.TRC");
}

TEST(Wsprintf, StopsAt1024BytesWithTheNul) {
  std::string big(5000, 'x');
  // Four times the limit and filled with '#', so a write past byte 1023 shows up as a changed
  // character while still staying inside the string.
  std::string out(4096, '#');
  int n = wsprintf(out.data(), "ab%s", big.c_str());
  // 1,023 characters and the NUL make 1,024 bytes; "ab" takes two of them, which leaves 1,021 for
  // the x's.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(out[1023], '\0');
  EXPECT_EQ(out[1024], '#');  // nothing written beyond the limit
  EXPECT_EQ(out.substr(0, 3), "abx");

  // A huge width is cut the same way.
  n = wsprintf(out.data(), "%99999d", 1);
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(out[1024], '#');

  // Exactly at the limit.
  std::string fits(1023, 'y');
  n = wsprintf(out.data(), "%s", fits.c_str());
  EXPECT_EQ(n, 1023);
  // Going through c_str() compares only up to the NUL, since the rest of the buffer still holds
  // older bytes.
  EXPECT_EQ(std::string(out.c_str()), fits);
}

TEST(Wsprintf, PrecisionBoundsUnterminatedText) {
  const char raw[4] = {'A', 'B', 'C', 'D'};  // no NUL: the precision must stop the read
  char buf[WSPRINTF_LIMIT];
  // The bar after the directive shows that formatting goes on properly once the precision has
  // ended the text.
  wsprintf(buf, "%.4s|", raw);
  EXPECT_STREQ(buf, "ABCD|");
}

TEST(Wsprintf, VariantTakesAVaList) {
  // wvsprintf needs a va_list, which only a function with variable arguments can make; f is the
  // last named parameter, where va_start begins.
  auto call = [](char* buf, const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    int n = wvsprintf(buf, f, ap);
    va_end(ap);
    return n;
  };
  char buf[WSPRINTF_LIMIT];
  // 2 + 1 + 1 + 1 + 10 characters make 15. The last value is above the signed 32-bit maximum of
  // 2147483647, so a signed reading would print a minus.
  EXPECT_EQ(call(buf, "%d-%s-%lu", -1, "x", static_cast<DWORD>(4000000000u)), 15);
  EXPECT_STREQ(buf, "-1-x-4000000000");
}

}  // namespace
