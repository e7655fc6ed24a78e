// The assertion box: its caption and text, the module name, program end.
#include <string>

#include <gtest/gtest.h>

#include "win/debug.h"

namespace {

struct Shown {
  std::string caption, text;
};
Shown g_shown;

// Records the box, then leaves by an exception so the test survives.
struct Ended {};
void recording_handler(const char* caption, const char* text) {
  g_shown = {caption, text};
  throw Ended{};
}

constexpr int kCheckLine = __LINE__ + 2;
bool check(int v) {
  ASSERT(v > 0);
  return true;
}

TEST(AssertBox, FailedCheckShowsTheBox) {
  NbAssertHandler old = nb_set_assert_handler(recording_handler);
  EXPECT_TRUE(check(1));  // a holding check shows nothing
  EXPECT_TRUE(g_shown.caption.empty());
  EXPECT_THROW(check(0), Ended);
  EXPECT_EQ(g_shown.caption, "ASSERTION FAILED");
  EXPECT_EQ(g_shown.text,
            "Expression v > 0, File debug_test, Line " + std::to_string(kCheckLine) + "\n");
  nb_set_assert_handler(old);
}

TEST(AssertBox, NamesTheModuleFromAnyPath) {
  struct Case {
    const char* file;
    const char* module;
  };
  const Case cases[] = {
      {"/work/engine/bindcomm.cpp", "bindcomm"},
      {"shell\\term.c", "term"},
      {"textfft", "textfft"},
      {nullptr, ""},
  };
  NbAssertHandler old = nb_set_assert_handler(recording_handler);
  for (const auto& c : cases) {
    EXPECT_THROW(nb_assert_failed("ghinstCOMMDLL == NULL", c.file, 267), Ended);
    EXPECT_EQ(g_shown.text, std::string("Expression ghinstCOMMDLL == NULL, File ") + c.module +
                                ", Line 267\n");
  }
  // A very long expression is cut at the desktop's 1,024 bytes.
  std::string huge(3000, 'x');
  EXPECT_THROW(nb_assert_failed(huge.c_str(), "m.c", 1), Ended);
  EXPECT_EQ(g_shown.text.size(), 1023u);
  EXPECT_EQ(nb_set_assert_handler(old), recording_handler);
}

TEST(AssertBoxDeathTest, ProgramEndsAfterTheBox) {
  // The default box goes to stderr; then the program ends with status 3.
  EXPECT_EXIT(check(-1), ::testing::ExitedWithCode(3),
              "ASSERTION FAILED\nExpression v > 0, File debug_test, Line [0-9]+");
  // A handler that returns does not keep the program alive.
  EXPECT_EXIT(
      {
        nb_set_assert_handler([](const char*, const char*) {});
        check(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
