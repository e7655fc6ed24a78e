// Tick count and calendar clock, real and faked; wrap-safe comparisons.
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "kernel/clock.h"
#include "win/testing_kernel.h"
#include "win/time.h"

namespace {

struct FakeClock : ::testing::Test {
  void TearDown() override {
    nbwin::testing::real_clock();
    nbwin::testing::set_time_zone(nullptr);
  }
};

TEST_F(FakeClock, RealClockMovesAndAgreesWithTheCLibrary) {
  DWORD a = GetTickCount();
  timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  DWORD b = GetCurrentTime();
  EXPECT_GE(nb_tick_elapsed(a, b), 15u);
  EXPECT_LT(nb_tick_elapsed(a, b), 5000u);
  time_t mine = 0;
  time_t now = nb_time(&mine);
  EXPECT_EQ(mine, now);
  EXPECT_LE(std::llabs(static_cast<long long>(now - time(nullptr))), 2);
  EXPECT_FALSE(nbwin::clock::faked());
  EXPECT_EQ(nbwin::clock::wait_budget(7), 7);
}

TEST_F(FakeClock, StandsStillUntilMoved) {
  nbwin::testing::fake_clock(1000, 1078560000);
  EXPECT_EQ(GetTickCount(), 1000u);
  EXPECT_EQ(GetTickCount(), 1000u);
  EXPECT_EQ(nb_time(nullptr), 1078560000);
  nbwin::testing::advance_clock(2500);
  EXPECT_EQ(GetCurrentTime(), 3500u);
  EXPECT_EQ(nb_time(nullptr), 1078560002);  // 2.5 s later, whole seconds
  nbwin::testing::set_tick(7);
  EXPECT_EQ(GetTickCount(), 7u);
  nbwin::testing::set_wall_time(0);
  EXPECT_EQ(nb_time(nullptr), 0);
  // Waits in the message loop do not sleep, and do not move time unless asked.
  EXPECT_EQ(nbwin::clock::wait_budget(50), 0);
  EXPECT_EQ(GetTickCount(), 7u);
}

TEST_F(FakeClock, WaitsCanMoveTimeOnInsteadOfSleeping) {
  nbwin::testing::fake_clock(0, 100, /*advance_on_wait=*/true);
  EXPECT_EQ(nbwin::clock::wait_budget(40), 0);
  EXPECT_EQ(nbwin::clock::wait_budget(0), 0);
  EXPECT_EQ(GetTickCount(), 40u);
  // A bounded poll of 5000 ms ends without sleeping.
  DWORD start = GetTickCount();
  int spins = 0;
  while (nb_tick_elapsed(start, GetTickCount()) < 5000) {
    nbwin::clock::wait_budget(10);
    ++spins;
  }
  EXPECT_EQ(spins, 500);
}

TEST_F(FakeClock, TickComparisonsHoldAcrossTheWrap) {
  struct Case {
    DWORD now, deadline;
    bool reached;
    DWORD elapsed;  // from deadline to now
  };
  const Case cases[] = {
      {100, 50, true, 50},
      {50, 100, false, 0xFFFFFFCE},
      {5, 0xFFFFFFF0u, true, 21},           // wrapped past the deadline
      {0xFFFFFFF0u, 5, false, 0xFFFFFFEB},  // deadline lies after the wrap
      {7, 7, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nb_tick_reached(c.now, c.deadline), c.reached) << c.now << " " << c.deadline;
    EXPECT_EQ(nb_tick_elapsed(c.deadline, c.now), c.elapsed);
  }
  // The fake tick wraps at 32 bits like the desktop's.
  nbwin::testing::fake_clock(0xFFFFFF00u, 0);
  DWORD start = GetTickCount();
  nbwin::testing::advance_clock(0x200);
  EXPECT_EQ(GetTickCount(), 0x100u);
  EXPECT_EQ(nb_tick_elapsed(start, GetTickCount()), 0x200u);
  EXPECT_TRUE(nb_tick_reached(GetTickCount(), start + 0x1FF));
}

TEST_F(FakeClock, LocalTimeAndTheAsctimeForm) {
  struct Case {
    const char* tz;
    time_t t;
    const char* expect;
  };
  const Case cases[] = {
      {"UTC", 1078477509, "Fri Mar  5 09:05:09 2004\n"},  // day padded with a blank
      {"UTC", 0, "Thu Jan  1 00:00:00 1970\n"},
      {"UTC", 1703980800, "Sun Dec 31 00:00:00 2023\n"},
      {"Europe/Berlin", 1078477509, "Fri Mar  5 10:05:09 2004\n"},
  };
  for (const auto& c : cases) {
    nbwin::testing::set_time_zone(c.tz);
    nbwin::testing::set_wall_time(c.t);
    struct tm tm {};
    ASSERT_TRUE(nb_localtime(nb_time(nullptr), &tm));
    char buf[26];
    EXPECT_EQ(nb_asctime(&tm, buf), buf);
    EXPECT_STREQ(buf, c.expect) << c.tz << " " << c.t;
    EXPECT_EQ(std::strlen(buf), 25u);
  }
  EXPECT_FALSE(nb_localtime(0, nullptr));
  // Fields out of range never read outside the name tables.
  struct tm bad {};
  bad.tm_wday = 9;
  bad.tm_mon = -3;
  char buf[26];
  nb_asctime(&bad, buf);
  EXPECT_STREQ(buf, "??? ???  0 00:00:00 1900\n");
}

}  // namespace
