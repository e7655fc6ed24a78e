// ANSI case mapping, ANSI <-> OEM conversion (checked against iconv), and
// the l-string functions.
#include <iconv.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "win/text.h"

namespace {

TEST(AnsiCase, StringsFollow1252) {
  struct Case {
    const char* in;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"abcXYZ 09_!", "ABCXYZ 09_!", "abcxyz 09_!"},
      {"\xE9t\xE9 \xC0 \xFC", "\xC9T\xC9 \xC0 \xDC", "\xE9t\xE9 \xE0 \xFC"},  // accents
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},          // s, oe, z caron, y uml.
      {"\xF7\xD7", "\xF7\xD7", "\xF7\xD7"},  // divide and multiply signs have no case
      {"\xDF\xB5\xAA", "\xDF\xB5\xAA", "\xDF\xB5\xAA"},  // sharp s, micro, ordinal: no upper
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string u = c.in, l = c.in;
    EXPECT_EQ(AnsiUpper(u.data()), u.data());
    AnsiLower(l.data());
    EXPECT_EQ(u, c.upper) << c.in;
    EXPECT_EQ(l, c.lower) << c.in;
  }
}

TEST(AnsiCase, CharacterFormInTheLowWord) {
  auto up = [](int c) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(c))));
  };
  auto low = [](int c) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(AnsiLower(reinterpret_cast<LPSTR>(c))));
  };
  EXPECT_EQ(up('q'), 'Q');
  EXPECT_EQ(up(0xE7), 0xC7);
  EXPECT_EQ(up(0xFF), 0x9F);
  EXPECT_EQ(low('Q'), 'q');
  EXPECT_EQ(low(0xC7), 0xE7);
  EXPECT_EQ(up('1'), '1');
  EXPECT_EQ(up(0), 0);  // a NULL pointer is the character 0, not a crash
}

TEST(AnsiCase, BuffFormsConvertExactlyTheLength) {
  char buf[] = "ab\0cd";
  EXPECT_EQ(AnsiUpperBuff(buf, 4), 4u);  // past the NUL, not past the length
  EXPECT_EQ(std::string(buf, 5), std::string("AB\0Cd", 5));
  EXPECT_EQ(AnsiLowerBuff(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 5), std::string("ab\0Cd", 5));
  EXPECT_EQ(AnsiUpperBuff(buf, 0), 0u);  // 0 converts nothing
  EXPECT_EQ(buf[0], 'a');
}

TEST(AnsiNextPrev, StayInsideTheString) {
  const char s[] = "ab";
  EXPECT_EQ(AnsiNext(s), s + 1);
  EXPECT_EQ(AnsiNext(s + 2), s + 2);  // at the NUL
  EXPECT_EQ(AnsiPrev(s, s + 2), s + 1);
  EXPECT_EQ(AnsiPrev(s, s), s);
}

// The byte iconv gives for `b` from one page to another, or -1.
int iconv_convert(const char* to, const char* from, unsigned char b) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(b), out[8];
  char* ip = &in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || op - out != 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

TEST(AnsiOem, EveryByteAgreesWithIconvWhereBothPagesHaveIt) {
  for (int b = 1; b < 256; ++b) {
    char in[2] = {static_cast<char>(b), 0}, out[2] = {};
    AnsiToOem(in, out);
    int want = iconv_convert("CP850", "CP1252", static_cast<unsigned char>(b));
    ASSERT_NE(want, -2) << "iconv lacks CP850";
    if (want >= 0) EXPECT_EQ(static_cast<unsigned char>(out[0]), want) << "ANSI " << b;
    else EXPECT_LT(static_cast<unsigned char>(out[0]), 0x80) << "ANSI " << b;  // a look-alike

    OemToAnsi(in, out);
    want = iconv_convert("CP1252", "CP850", static_cast<unsigned char>(b));
    if (want >= 0) EXPECT_EQ(static_cast<unsigned char>(out[0]), want) << "OEM " << b;
    else EXPECT_LT(static_cast<unsigned char>(out[0]), 0x80) << "OEM " << b;
  }
}

TEST(AnsiOem, LookAlikesForWhatThePageLacks) {
  struct Case {
    const char* ansi;
    const char* oem;
  };
  // 1252 -> 850: quotes, dashes and caron letters get ASCII look-alikes.
  const Case to_oem[] = {
      {"\x93Hi\x94", "\"Hi\""},
      {"\x91x\x92", "'x'"},
      {"a\x96" "b\x97" "c", "a-b-c"},
      {"\x8A\x9A\x8E\x9E\x8C\x9C\x9F", "SsZzOoY"},
      {"\x80\x99\x81", "???"},  // euro, trade mark, undefined
      {"\xE9\xFC\xC4", "\x82\x81\x8E"},
      {"\x83", "\x9F"},  // f with hook exists in 850
  };
  for (const auto& c : to_oem) {
    std::string out(std::string(c.ansi).size() + 1, 'x');
    EXPECT_EQ(AnsiToOem(c.ansi, out.data()), -1);
    EXPECT_STREQ(out.c_str(), c.oem) << c.ansi;
  }
  // 850 -> 1252: box drawing becomes ASCII lines; shades are '?'.
  const Case to_ansi[] = {
      {"\xDA\xC4\xBF", "+-+"},
      {"\xB3\xBA", "||"},
      {"\xCD\xC5", "=+"},
      {"\xD5\xF2", "i_"},
      {"\xB0\xDB", "??"},
      {"\x82\x81", "\xE9\xFC"},
  };
  for (const auto& c : to_ansi) {
    std::string out(std::string(c.ansi).size() + 1, 'x');
    EXPECT_EQ(OemToAnsi(c.ansi, out.data()), -1);
    EXPECT_STREQ(out.c_str(), c.oem) << c.ansi;
  }
}

TEST(AnsiOem, InPlaceAndBuffForms) {
  char s[] = "\xC9t\xE9";
  AnsiToOem(s, s);
  EXPECT_STREQ(s, "\x90t\x82");
  OemToAnsi(s, s);
  EXPECT_STREQ(s, "\xC9t\xE9");
  char buf[4] = {'\xE9', '\0', '\xE9', 'z'};
  AnsiToOemBuff(buf, buf, 3);
  EXPECT_EQ(std::string(buf, 4), std::string("\x82\0\x82z", 4));
  OemToAnsiBuff(buf, buf, 1);
  EXPECT_EQ(std::string(buf, 4), std::string("\xE9\0\x82z", 4));
}

TEST(LString, CopyConcatLength) {
  char buf[16];
  EXPECT_EQ(lstrcpy(buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(lstrcat(buf, "def"), buf);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(lstrlen(buf), 6);
  EXPECT_EQ(lstrlen(nullptr), 0);

  struct Case {
    int max;
    const char* expect;
  };
  for (const Case& c : {Case{1, ""}, Case{3, "he"}, Case{6, "hello"}, Case{16, "hello"}}) {
    std::string out(20, '#');
    EXPECT_EQ(lstrcpyn(out.data(), "hello", c.max), out.data());
    EXPECT_STREQ(out.c_str(), c.expect) << c.max;
    EXPECT_EQ(out[c.max], '#') << "wrote past max " << c.max;
  }
  std::string untouched(4, '#');
  lstrcpyn(untouched.data(), "hello", 0);
  EXPECT_EQ(untouched, "####");
}

TEST(LString, CompareInDictionaryOrder) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;   // lstrcmp
    int cmpi;  // lstrcmpi
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", -1, 0},   // lower case first, equal ignoring case
      {"ABC", "abd", -1, -1},
      {"apple", "Banana", -1, -1},  // letters before case
      {"ab", "abc", -1, -1},
      {"", "a", -1, -1},
      {"e", "\xE9", -1, -1},   // accent after the plain letter
      {"\xE9", "f", -1, -1},   // but before the next letter
      {"\xC9T\xC9", "\xE9t\xE9", 1, 0},
      {"stra\xDF" "e", "strase", 1, 1},  // sharp s sorts with s, after it
      {"KEY1", "key1", 1, 0},
      {"9", "A", -1, -1},
      {nullptr, "", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lstrcmp(c.a, c.b), c.cmp) << (c.a ? c.a : "null") << " / " << c.b;
    EXPECT_EQ(lstrcmp(c.b, c.a), -c.cmp) << c.b;
    EXPECT_EQ(lstrcmpi(c.a, c.b), c.cmpi) << (c.a ? c.a : "null") << " / " << c.b;
  }
}

}  // namespace
