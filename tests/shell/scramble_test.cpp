// The stored-value scrambler: every string of its alphabet round-trips and
// stores only bytes the profile functions keep; refusals and unreadable
// values; the in-place forms; the row choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <windows.h>

#include "scramble.h"
#include "testsupport.h"

namespace {

std::string alphabet() {
  std::string a;
  for (int c = kScrambleFirstChar; c <= kScrambleLastChar; ++c) a.push_back(static_cast<char>(c));
  return a;
}

// A stored byte the profile functions would cut, strip or break a line on
// (NUL, tab, LF, CR, Ctrl-Z, blank). Quotes only matter as a pair around
// the whole value, and the selector byte first is never one.
bool profile_unsafe(uint8_t b) { return b <= 0x20; }

// Each stored byte depends only on the row, its position and the clear
// byte there, so covering every (row, position, byte) triple at every
// length covers every string of the alphabet up to the maximum length.
TEST(Scrambler, EveryStringOfTheAlphabetRoundTrips) {
  const std::string a = alphabet();
  const int n = static_cast<int>(a.size());
  for (int row = 0; row < kScrambleRows; ++row) {
    for (int start = 0; start < n; ++start) {
      for (int len = 1; len <= kScrambleMaxClear; ++len) {
        std::string clear;
        for (int k = 0; k < len; ++k) clear.push_back(a[(start + k) % n]);
        std::string stored;
        ASSERT_EQ(scramble_value(clear, stored, row), ScrambleStatus::Ok) << clear;
        ASSERT_EQ(stored.size(), clear.size() + 1);
        ASSERT_EQ(static_cast<uint8_t>(stored[0]), kScrambleSelectorOffset + row);
        ASSERT_TRUE(stored[0] != '"' && stored[0] != '\'' && !profile_unsafe(stored[0]));
        for (size_t k = 1; k < stored.size(); ++k)
          ASSERT_FALSE(profile_unsafe(static_cast<uint8_t>(stored[k])))
              << "row " << row << " position " << k - 1 << " clear " << clear[k - 1];
        std::string back;
        ASSERT_EQ(unscramble_value(stored, back), ScrambleStatus::Ok);
        ASSERT_EQ(back, clear);
      }
    }
  }
}

TEST(Scrambler, StoredValuesComeBackThroughTheProfileFunctions) {
  nbtest::ScopedWinDir win;
  const char* secrets[] = {
      " lead", "trail ", "  ", "\"quoted\"", "'x'", "a=b;c", "; comment", "[Section]",
      "~!@#$%^&*()_+{}|:<>?", "PASSWORD10", "abcdefghijklmnopqrstuv",
  };
  for (const char* secret : secrets) {
    for (int row = 0; row < kScrambleRows; ++row) {
      std::string stored;
      ASSERT_EQ(scramble_value(secret, stored, row), ScrambleStatus::Ok);
      ASSERT_TRUE(WritePrivateProfileString("Device1", "APPCPassword", stored.c_str(), "SCRAM.INI"));
      char buf[64];
      GetPrivateProfileString("Device1", "APPCPassword", "", buf, sizeof buf, "SCRAM.INI");
      EXPECT_EQ(std::string(buf), stored) << secret;
      std::string back;
      ASSERT_EQ(unscramble_value(buf, back), ScrambleStatus::Ok);
      EXPECT_EQ(back, secret);
    }
  }
}

TEST(Scrambler, RefusesWhatTheStoredFormCannotHold) {
  struct Case {
    const char* name;
    std::string clear;
    ScrambleStatus want;
  } cases[] = {
      {"23 characters", std::string(23, 'A'), ScrambleStatus::TooLong},
      {"30 characters", std::string(30, 'A'), ScrambleStatus::TooLong},
      {"control character", "AB\x1F", ScrambleStatus::BadCharacter},
      {"line feed", "AB\nC", ScrambleStatus::BadCharacter},
      {"embedded NUL", std::string("AB\0C", 4), ScrambleStatus::BadCharacter},
      {"DEL", "AB\x7F", ScrambleStatus::BadCharacter},
      {"Latin-1 letter", "caf\xE9", ScrambleStatus::BadCharacter},
  };
  for (const Case& c : cases) {
    std::string stored = "old";
    EXPECT_EQ(scramble_value(c.clear, stored), c.want) << c.name;
    EXPECT_EQ(stored, "") << c.name;
  }
  std::string stored = "old";
  EXPECT_EQ(scramble_value("", stored), ScrambleStatus::Ok);
  EXPECT_EQ(stored, "");
}

TEST(Scrambler, ValuesThatDoNotUnscrambleCleanlyAreUnreadable) {
  std::string good;
  ASSERT_EQ(scramble_value("SECRET", good, 2), ScrambleStatus::Ok);
  std::string wrong_row = good;
  wrong_row[0] = static_cast<char>(kScrambleSelectorOffset + 1);
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"selector below the rows", std::string(1, static_cast<char>(kScrambleSelectorOffset - 1)) + good.substr(1)},
      {"selector above the rows", std::string(1, static_cast<char>(kScrambleSelectorOffset + 4)) + good.substr(1)},
      {"selector alone", good.substr(0, 1)},
      {"longer than the stored form", good + std::string(kScrambleMaxStored, '\x90')},
      {"a byte that unshifts to a control character", good.substr(0, 1) + "\x21"},
      {"clear text typed into the file", "hunter2"},
  };
  for (const Case& c : cases) {
    std::string clear = "old";
    EXPECT_EQ(unscramble_value(c.stored, clear), ScrambleStatus::Unreadable) << c.name;
    EXPECT_EQ(clear, "") << c.name;
  }
  // A value read with another row may still decode, but never into SECRET.
  std::string clear;
  if (unscramble_value(wrong_row, clear) == ScrambleStatus::Ok) { EXPECT_NE(clear, "SECRET"); }
  EXPECT_EQ(unscramble_value("", clear), ScrambleStatus::Ok);
  EXPECT_EQ(clear, "");
}

TEST(Scrambler, InPlaceForms) {
  char text[32] = "PASSWORD";
  const int stored_len = ScrambleText(text, 8);
  EXPECT_EQ(stored_len, 9);
  EXPECT_EQ(static_cast<int>(std::strlen(text)), 9);
  EXPECT_NE(std::string(text), "PASSWORD");
  EXPECT_EQ(UnscrambleText(text, stored_len), 8);
  EXPECT_STREQ(text, "PASSWORD");

  char empty[4] = "";
  EXPECT_EQ(ScrambleText(empty, 0), 0);
  EXPECT_EQ(UnscrambleText(empty, 0), 0);

  char too_long[40] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  EXPECT_EQ(ScrambleText(too_long, 30), -1);
  EXPECT_STREQ(too_long, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");

  char bad[8] = "zzzz";
  bad[0] = static_cast<char>(kScrambleSelectorOffset + 7);
  EXPECT_EQ(UnscrambleText(bad, 4), -1);
  EXPECT_STREQ(bad, "");
}

TEST(Scrambler, RowsVaryAndTheProgramsGeneratorIsLeftAlone) {
  std::srand(7);
  const int first = std::rand();
  std::srand(7);
  std::set<int> rows;
  for (int i = 0; i < 400; ++i) {
    std::string stored;
    ASSERT_EQ(scramble_value("SAME", stored), ScrambleStatus::Ok);
    rows.insert(static_cast<uint8_t>(stored[0]) - kScrambleSelectorOffset);
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(kScrambleRows));
  EXPECT_EQ(std::rand(), first);
}

}  // namespace
