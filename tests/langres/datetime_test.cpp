// LOCRES dates and times: the default records built from WIN.INI [intl],
// formatting with them and with records of the caller's own, in the
// platform's local time.
#include <cstring>

#include "lrtest.h"
#include "win/profile.h"
#include "win/testing_kernel.h"

namespace {

// Formats a fixed UTC instant through the LOCRES date and time exports and compares the resulting
// text, using records the library derives from the WIN.INI [intl] keys and records built in the
// tests. Date and time settings are read once per library start, so intl() has to run before the
// first formatting call, and changed keys take effect after a restart. The date() and time()
// helpers also check that the export answers the very buffer it was given.
constexpr DWORD kMarch5 = 1078444800;  // 5 March 2004, 00:00 UTC
constexpr DWORD at(int h, int m, int s) { return kMarch5 + h * 3600 + m * 60 + s; }

class DateTime : public lrtest::Locres {
 protected:
  void SetUp() override {
    lrtest::Locres::SetUp();
    nbwin::testing::set_time_zone("UTC");
  }
  void TearDown() override {
    nbwin::testing::set_time_zone(nullptr);
    // A test may have fixed the wall clock; without this, later tests would format time 0 from
    // that moment.
    nbwin::testing::real_clock();
    lrtest::Locres::TearDown();
  }
  // Writes [intl] keys ("key=value" pairs) before the library starts.
  static void intl(std::initializer_list<std::pair<const char*, const char*>> keys) {
    // A failed ASSERT returns from this helper alone, so the calling test still runs on.
    for (auto& [k, v] : keys) ASSERT_TRUE(WriteProfileString("intl", k, v));
  }
  // The size is what the export is told, not the length of buf, and must stay within 1 to 32: a
  // size of 0 would leave buf unset when it is read for the return value.
  static std::string date(DWORD t, const LrDateFormat* f = nullptr, int size = 32) {
    char buf[32];
    EXPECT_EQ(LR_FORMATDATESTRING(buf, size, t, f), buf);
    return buf;
  }
  static std::string time(DWORD t, const LrTimeFormat* f = nullptr) {
    char buf[32];
    EXPECT_EQ(LR_FORMATTIMESTRING(buf, sizeof buf, t, f), buf);
    return buf;
  }
};

TEST_F(DateTime, DefaultsWithoutIntlSettings) {
  LrDateFormat d;
  // The filler makes the comparison below fail if the export skips a byte that has to be 0.
  std::memset(d.bytes, 0xEE, sizeof d.bytes);
  ASSERT_EQ(LR_GETDATEFORMAT(&d), 1);
  const BYTE want_date[LR_DATEFORMAT_SIZE] = {3, 0, 5, 0, 7, 0, 0, 0, '/', 9, 0, 10, 0, 11, 0,
                                              0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(d.bytes, want_date, sizeof want_date));
  LrTimeFormat t;
  std::memset(t.bytes, 0xEE, sizeof t.bytes);
  ASSERT_EQ(LR_GETTIMEFORMAT(&t), 1);
  const BYTE want_time[LR_TIMEFORMAT_SIZE] = {12, 0, 16, 0, ':', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(t.bytes, want_time, sizeof want_time));
  EXPECT_EQ(date(at(10, 0, 0)), "3/5/04");
  EXPECT_EQ(LR_GETLISTSEPARATOR(), ',');
}

TEST_F(DateTime, ShortDatePatterns) {
  struct Case {
    const char* pattern;
    const char* want;
  };
  const Case cases[] = {
      {"M/d/yy", "3/5/04"},         {"dd.MM.yyyy", "05.03.2004"}, {"yyyy-MM-dd", "2004-03-05"},
      {"d/M/yy", "5/3/04"},         {"MM/dd/yy", "03/05/04"},     {"yy", "04"},                 // no separator character: none is written
      {"y", "04"},                  // a lone y reads two characters, never past the end
      {"dd MM yyyy", "05 03 2004"},
  };
  for (const Case& c : cases) {
    // Without the restart the second row would still be formatted with the first row's pattern.
    locres::testing::restart();
    intl({{"sShortDate", c.pattern}});
    EXPECT_EQ(date(at(12, 0, 0)), c.want) << c.pattern;
  }
}

TEST_F(DateTime, TimeSettings) {
  struct Case {
    const char* itime;
    const char* izero;
    const char* sep;
    DWORD when;
    const char* want;
  };
  // iTLZero changes the hour alone: with "0", 09:05:09 gives 9:05:09 and the minutes keep both
  // digits.
  const Case cases[] = {
      {"0", "0", ":", at(12, 5, 9), "12:05:09"},  // noon on the 12-hour clock is 12
      {"0", "1", ":", at(12, 5, 9), "12:05:09"},
      {"0", "0", ":", at(13, 5, 9), "1:05:09"},
      {"0", "1", ":", at(13, 5, 9), "01:05:09"},
      {"0", "0", ":", at(0, 30, 0), "12:30:00"},  // and so is midnight
      {"0", "0", ":", at(23, 59, 59), "11:59:59"},
      {"1", "0", ":", at(23, 59, 59), "23:59:59"},
      {"1", "0", ":", at(9, 5, 9), "9:05:09"},
      {"1", "1", ".", at(9, 5, 9), "09.05.09"},
      {"1", "1", "", at(0, 0, 1), "00:00:01"},    // an empty sTime keeps ':'
  };
  for (const Case& c : cases) {
    locres::testing::restart();
    // Each row writes all three keys, because WIN.INI keeps the previous row's values across a
    // restart.
    intl({{"iTime", c.itime}, {"iTLZero", c.izero}, {"sTime", c.sep}});
    EXPECT_EQ(time(c.when), c.want) << c.itime << c.izero << c.sep << " " << c.when;
  }
}

TEST_F(DateTime, RecordsOfTheCallersOwn) {
  // The blank replaces the zero of the leading month, 03, while the day in second place stays 05.
  const LrDateFormat blank_first =
      lr_make_date_format(LR_YEAR_4, LR_MONTH_2, LR_DAY_2, LR_PAD_BLANK, '-', LR_ELEM_MONTH,
                          LR_ELEM_DAY, LR_ELEM_YEAR);
  EXPECT_EQ(date(at(1, 0, 0), &blank_first), " 3-05-2004");
  // An element of none writes no digits but keeps its separator, hence the two slashes in a row.
  const LrDateFormat with_none =
      lr_make_date_format(LR_YEAR_2, LR_MONTH_PLAIN, LR_DAY_PLAIN, 0, '/', LR_ELEM_DAY,
                          LR_ELEM_NONE, LR_ELEM_YEAR);
  EXPECT_EQ(date(at(1, 0, 0), &with_none), "5//04");
  const LrTimeFormat blank = lr_make_time_format(LR_CLOCK_24, LR_PAD_BLANK, ':');
  EXPECT_EQ(time(at(7, 8, 9), &blank), " 7:08:09");
  EXPECT_EQ(time(at(17, 8, 9), &blank), "17:08:09");
}

TEST_F(DateTime, BuffersAndTheCurrentTime) {
  // The size counts the NUL, so 5 leaves room for four characters of "3/5/04".
  EXPECT_EQ(date(at(0, 0, 0), nullptr, 5), "3/5/");  // the first four characters
  char buf[8] = "keep";
  EXPECT_EQ(LR_FORMATDATESTRING(buf, 0, at(0, 0, 0), nullptr), buf);
  EXPECT_EQ(LR_FORMATTIMESTRING(buf, 0, at(0, 0, 0), nullptr), buf);
  EXPECT_STREQ(buf, "keep");  // a size of 0 writes nothing
  EXPECT_EQ(LR_FORMATDATESTRING(nullptr, 8, 0, nullptr), nullptr);
  EXPECT_EQ(LR_FORMATTIMESTRING(nullptr, 8, 0, nullptr), nullptr);
  // Time 0 is now.
  nbwin::testing::set_wall_time(static_cast<time_t>(at(15, 16, 17)) + 86400);
  // The clock stands one day after kMarch5, at 15:16:17 on 6 March, which the 12-hour default
  // shows as 3:16:17.
  EXPECT_EQ(date(0), "3/6/04");
  EXPECT_EQ(time(0), "3:16:17");
}

TEST_F(DateTime, LocalTimeIsThePlatformsTimeZone) {
  nbwin::testing::set_time_zone("Europe/Berlin");
  // Berlin is one hour ahead of UTC in March, so 23:30 becomes 00:30 on the 6th: the date moves on
  // and hour 0 prints as 12.
  EXPECT_EQ(date(at(23, 30, 0)), "3/6/04");
  EXPECT_EQ(time(at(23, 30, 0)), "12:30:00");
}

TEST_F(DateTime, SettingsAreReadOnceButTheListSeparatorEachTime) {
  intl({{"sShortDate", "dd.MM.yyyy"}, {"sList", ";"}});
  // This call makes the library read sShortDate, which is why the change below goes unnoticed
  // until the restart.
  EXPECT_EQ(date(at(0, 0, 0)), "05.03.2004");
  EXPECT_EQ(LR_GETLISTSEPARATOR(), ';');
  intl({{"sShortDate", "M/d/yy"}, {"sList", "|"}});
  EXPECT_EQ(date(at(0, 0, 0)), "05.03.2004");
  EXPECT_EQ(LR_GETLISTSEPARATOR(), '|');
  locres::testing::restart();
  EXPECT_EQ(date(at(0, 0, 0)), "3/5/04");
}

}  // namespace
