// The standard control classes exist before any dialog or message box has
// been made, and again after a desktop reset: programs create scroll bars
// and edits straight away.
#include <gtest/gtest.h>

#include "win/controls.h"
#include "win/testing.h"
#include "win/user.h"

namespace {

HWND make(const char* cls) {
  return CreateWindow(cls, "", WS_POPUP, 0, 0, 100, 20, 0, 0, 0, nullptr);
}

TEST(SystemClasses, ThereBeforeAnyDialogAndAfterAReset) {
  for (int round = 0; round < 2; ++round) {
    for (const char* cls : {"Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar"}) {
      HWND h = make(cls);
      EXPECT_NE(h, 0) << cls << " in round " << round;
      if (h) DestroyWindow(h);
    }
    nbwin::testing::reset_desktop();
  }
}

}  // namespace
