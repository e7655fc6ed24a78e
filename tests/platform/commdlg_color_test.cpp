// ChooseColor on the headless desktop: cells clicked, numbers typed, a
// custom colour added through the hook the colour editor installs, the
// folded and full-open forms, and its errors.
#include <string>

#include "testsupport.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "wintest.h"

namespace t = nbwin::testing;

namespace {

struct ColorDialog : wintest::Desktop {
  nbtest::ScopedWinDir windir;
  COLORREF custom[16] = {};
  void SetUp() override {
    wintest::Desktop::SetUp();
    t::reset_dialogs();
    for (int i = 0; i < 16; ++i) custom[i] = RGB(255, 255, 255);
    custom[2] = RGB(12, 34, 56);
  }
  void TearDown() override {
    t::reset_dialogs();
    wintest::Desktop::TearDown();
  }
  CHOOSECOLOR record(DWORD flags, COLORREF initial = 0) {
    CHOOSECOLOR cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = top();
    cc.rgbResult = initial;
    cc.lpCustColors = custom;
    cc.Flags = flags;
    return cc;
  }
};

// The colour editor's hook: Add to Custom Colors also confirms.
UINT CALLBACK add_confirms(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && wp == COLOR_ADD) PostMessage(dlg, WM_COMMAND, IDOK, 0);
  return 0;
}

TEST_F(ColorDialog, FullOpenWithACustomColourThenAddedThroughTheHook) {
  CHOOSECOLOR cc = record(CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK, RGB(12, 34, 56));
  cc.lpfnHook = add_confirms;
  t::on_next_modal([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, COLOR_RED), "12");
    EXPECT_EQ(t::dlg_text(dlg, COLOR_GREEN), "34");
    EXPECT_EQ(t::dlg_text(dlg, COLOR_BLUE), "56");
    EXPECT_TRUE(IsWindowVisible(t::dlg_item(dlg, COLOR_RED)));
    EXPECT_FALSE(t::dlg_enabled(dlg, COLOR_MIX));
    t::dlg_retype(dlg, COLOR_RED, "200");
    EXPECT_EQ(t::dlg_text(dlg, COLOR_LUM), "110");  // (200 + 34) / 2 of 255, on 0..240
    t::dlg_pump(dlg);
    EXPECT_TRUE(t::snapshot_png(dlg, windir.dir.path + "/color.png", false));
    t::dlg_click(dlg, COLOR_ADD);
  });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(200, 34, 56));
  // The custom cell that held the starting colour took the new one.
  EXPECT_EQ(custom[2], RGB(200, 34, 56));
  EXPECT_EQ(custom[0], RGB(255, 255, 255));
}

TEST_F(ColorDialog, BasicCellsAndTheFoldedForm) {
  CHOOSECOLOR cc = record(0);
  t::on_next_modal([&](HWND dlg) {
    EXPECT_FALSE(IsWindowVisible(t::dlg_item(dlg, COLOR_RED)));
    EXPECT_TRUE(t::dlg_enabled(dlg, COLOR_MIX));
    // The middle of the 8 x 6 grid is row 3, column 4: pure blue.
    t::dlg_click(dlg, COLOR_BOX1);
    t::dlg_click(dlg, COLOR_MIX);
    EXPECT_TRUE(IsWindowVisible(t::dlg_item(dlg, COLOR_BLUE)));
    EXPECT_EQ(t::dlg_text(dlg, COLOR_BLUE), "255");
    EXPECT_EQ(t::dlg_text(dlg, COLOR_HUE), "160");
    t::dlg_retype(dlg, COLOR_LUM, "60");  // darker by luminosity alone
    EXPECT_EQ(t::dlg_text(dlg, COLOR_BLUE), "128");
    t::dlg_press_ok(dlg);
  });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(0, 0, 128));

  t::on_next_modal([&](HWND dlg) { t::dlg_press_cancel(dlg); });
  cc.rgbResult = RGB(1, 2, 3);
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));

  cc.Flags = CC_ENABLEHOOK;
  cc.lpfnHook = nullptr;
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_NOHOOK));
  cc.lStructSize = 8;
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

}  // namespace
