// The handle space and the code page tables.
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "kernel/codepage.h"
#include "kernel/handles.h"

namespace {

using nbwin::handles::Kind;

// Checks handle allocation by number and kind, and both single-byte code pages against iconv as an
// outside reference. The handle tests register a local object, look it up, and compare counts
// around its release. The code page tests run all 256 byte values in both directions, then convert
// whole strings, including characters that 1252 can't hold.
TEST(Handles, StartAt32AndFitIn16Bits) {
  int obj = 0;
  uint16_t h = nbwin::handles::alloc(Kind::Other, &obj);
  EXPECT_GE(h, 32);
  EXPECT_EQ(nbwin::handles::get(h, Kind::Other), &obj);
  EXPECT_EQ(nbwin::handles::get(h, Kind::Window), nullptr);  // wrong kind
  nbwin::handles::release(h);
  EXPECT_EQ(nbwin::handles::get(h, Kind::Other), nullptr);
  EXPECT_EQ(nbwin::handles::get(5, Kind::Other), nullptr);
}

TEST(Handles, CountShowsLeaks) {
  size_t before = nbwin::handles::count(Kind::Other);
  int obj = 0;
  uint16_t a = nbwin::handles::alloc(Kind::Other, &obj);
  uint16_t b = nbwin::handles::alloc(Kind::Other, &obj);
  EXPECT_NE(a, b);
  EXPECT_EQ(nbwin::handles::count(Kind::Other), before + 2);
  nbwin::handles::release(a);
  nbwin::handles::release(b);
  EXPECT_EQ(nbwin::handles::count(Kind::Other), before);
}

// Converts one byte through iconv; returns the code point or -1.
long iconv_byte(const char* from, unsigned char b) {
  iconv_t cd = iconv_open("UTF-32LE", from);
  // The -2 keeps a missing converter apart from the -1 for a byte that doesn't convert, so the
  // caller can skip the test for CP850 alone.
  if (cd == (iconv_t)-1) return -2;
  char in[1] = {static_cast<char>(b)};
  unsigned char out[4] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = 4;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // One UTF-32 code point fills all four output bytes, so any room left over counts as failure.
  if (r == (size_t)-1 || ol != 0) return -1;
  // The bytes are little endian: AC 20 00 00 gives 0xAC | 0x2000 = 0x20AC.
  return out[0] | (out[1] << 8) | (out[2] << 16);
}

TEST(CodePages, MatchIconv) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    long oem = iconv_byte("CP850", byte);
    if (oem == -2) GTEST_SKIP() << "iconv lacks CP850";
    EXPECT_EQ(static_cast<long>(nbwin::cp::oem_to_unicode(byte)), oem) << "850 byte " << b;
    EXPECT_EQ(nbwin::cp::unicode_to_oem(nbwin::cp::oem_to_unicode(byte)), b);
    long ansi = iconv_byte("CP1252", byte);
    // Bytes that iconv leaves undefined skip only this comparison; the round trip below still
    // covers them.
    if (ansi >= 0) {
      EXPECT_EQ(static_cast<long>(nbwin::cp::ansi_to_unicode(byte)), ansi) << "1252 byte " << b;
    }
    EXPECT_EQ(nbwin::cp::unicode_to_ansi(nbwin::cp::ansi_to_unicode(byte)), b);
  }
}

TEST(CodePages, Utf8RoundTripAndFallback) {
  std::string ansi = "Gr\xFC\xDF \x80 5\xB0";
  std::string utf8 = nbwin::cp::ansi_to_utf8(ansi);
  EXPECT_EQ(utf8, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC 5\xC2\xB0");
  EXPECT_EQ(nbwin::cp::utf8_to_ansi(utf8), ansi);
  EXPECT_EQ(nbwin::cp::utf8_to_ansi("\xE2\x94\x80x"), "?x");  // box drawing: none in 1252
  EXPECT_EQ(nbwin::cp::utf8_to_ansi("\xE2\x82"), "?");        // cut sequence
  EXPECT_EQ(nbwin::cp::utf16le_to_ansi(u"A\u20ACz"), "A\x80z");
}

}  // namespace
