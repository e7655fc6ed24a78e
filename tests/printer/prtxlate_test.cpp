// Printer translation files: the shipped tables against iconv, and the
// reader's handling of missing and malformed keys.
#include <gtest/gtest.h>

#include "prtxlate.h"
#include "textrender.h"

namespace {

std::string shipped(const char* name) { return std::string(NB_SOURCE_DIR) + "/resources/prtxlate/" + name; }

TEST(PrinterTranslation, ShippedTablesMatchIconv) {
  struct Case {
    const char* file;
    int ccsid;
  } cases[] = {{"prtxlate.us", 37}, {"prtxlate.mul", 500}};
  for (const Case& c : cases) {
    scs::XlateTable file{}, alt{}, want{};
    ASSERT_EQ(scs::read_xlate_file(shipped(c.file), "NXLate", file), scs::XlateStatus::Ok) << c.file;
    ASSERT_EQ(scs::read_xlate_file(shipped(c.file), "MXLate", alt), scs::XlateStatus::Ok) << c.file;
    ASSERT_TRUE(scstext::xlate_from_iconv(c.ccsid, want));
    EXPECT_EQ(file, want) << c.file;
    // Two rules hold over the whole table: bytes below 0x40 translate to 0, and no byte yields a
    // value from 0x01 to 0x1F, so translated text cannot put a printer control into the output.
    for (int b = 0; b < 256; ++b) {
      uint8_t v = file[static_cast<size_t>(b)];
      if (b < 0x40) {
        EXPECT_EQ(v, 0) << c.file << " control " << b;
      }
      EXPECT_TRUE(v == 0 || v >= 0x20) << c.file << " byte " << b << " gives a control";
    }
    EXPECT_EQ(file[0xC1], 'A');
    EXPECT_EQ(file[0x40], ' ');
  }
  scs::XlateTable us{}, mul{};
  ASSERT_EQ(scs::read_xlate_file(shipped("prtxlate.us"), "NXLate", us), scs::XlateStatus::Ok);
  ASSERT_EQ(scs::read_xlate_file(shipped("prtxlate.mul"), "NXLate", mul), scs::XlateStatus::Ok);
  // Byte 0x4A tells the two tables apart, so loading one file in place of the other would show
  // here.
  EXPECT_EQ(us[0x4A], 0xA2);   // cent sign in code page 37
  EXPECT_EQ(mul[0x4A], '[');   // bracket in code page 500
}

TEST(PrinterTranslation, FormatAndParseRoundTrip) {
  scs::XlateTable t{};
  // Descending values give every index a different result, so a key read into the wrong slot
  // breaks the comparison.
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  // The section header is in lower case and the lines before it end in CR LF, while the next test
  // writes "[Printer]" with plain line feeds; the parser has to take both.
  std::string text = "[Other]\r\nNXLate00=FF\r\n[printer]\r\n" + scs::format_xlate("NXLate", t);
  scs::XlateTable back{};
  ASSERT_EQ(scs::parse_xlate(text, "NXLate", back), scs::XlateStatus::Ok);
  EXPECT_EQ(back, t);
}

TEST(PrinterTranslation, MissingOrMalformedKeysAreNamed) {
  scs::XlateTable t{};
  std::string full = "[Printer]\n" + scs::format_xlate("NXLate", t);
  std::string missing;
  std::string no7 = full;
  size_t at = no7.find("NXLate07=");
  // The length runs up to and including the newline, so the whole line goes and no blank one stays
  // behind.
  no7.erase(at, no7.find('\n', at) - at + 1);
  scs::XlateTable out{};
  // The text holds 00 for every key, so a 9 that survives the failed parse shows that entry 0 was
  // not written before the missing key was noticed.
  out[0] = 9;
  EXPECT_EQ(scs::parse_xlate(no7, "NXLate", out, &missing), scs::XlateStatus::MissingKey);
  EXPECT_EQ(missing, "NXLate07");
  EXPECT_EQ(out[0], 9);
  std::string bad = full;
  at = bad.find("NXLate0A=");
  // "NXLate0A=" is nine characters long, so at + 9 is the first of the two hex digits.
  bad.replace(at + 9, 2, "ZZ");
  EXPECT_EQ(scs::parse_xlate(bad, "NXLate", out, &missing), scs::XlateStatus::BadValue);
  EXPECT_EQ(missing, "NXLate0A");
  EXPECT_EQ(scs::read_xlate_file("/nonexistent/prtxlate.xx", "NXLate", out),
            scs::XlateStatus::NoFile);
}

}  // namespace
