// The Page Layout dialog on the headless desktop, driven as a user would:
// margins by spin buttons and typing, refused margins cut back, the fit,
// host formatting, Cancel, metric units and the layout file.
#include <filesystem>

#include "pagelaydlg.h"
#include "prtout_fixture.h"
#include "testsupport.h"
#include "windows.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace fs = std::filesystem;

namespace prttest {
namespace {

namespace t = nbwin::testing;

// Opens the real dialog on the fixture's layout and hands it to a script that plays the user.
// Tests read the controls inside the script and the layout after run returns, since the session's
// layout is judged by what OK or Cancel left in it.
class LayoutDialog : public Out {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    start(false);
    lang = LoadLibrary("nb400lng.us");
    // LoadLibrary reports errors as values below 32. A failure here skips the test body but not
    // TearDown, which is why that checks the handle again before freeing it.
    ASSERT_GE(lang, 32);
  }
  void TearDown() override {
    t::reset_dialogs();
    t::reset_desktop();
    if (lang >= 32) FreeLibrary(lang);
    Out::TearDown();
  }
  // Sends the dialog the message a spin button would, with the button's handle in the high word of
  // lParam, then pumps so the edit is up to date before the script reads it.
  static void spin(HWND dlg, int id, bool up) {
    SendMessage(dlg, WM_VSCROLL, up ? SB_LINEUP : SB_LINEDOWN, MAKELONG(0, t::dlg_item(dlg, id)));
    t::dlg_pump(dlg);
  }
  // The script must be registered before the dialog opens, because PageLayoutDialog returns only
  // when the dialog has closed. The ran flag fails the test if no dialog came up, as the
  // expectations inside the script would then be passed over silently.
  void run(std::function<void(HWND)> script, const std::string& file = "") {
    bool ran = false;
    t::on_next_modal([&](HWND dlg) {
      ran = true;
      script(dlg);
    });
    prt::PageLayoutDialog(0, lang, layout, file);
    EXPECT_TRUE(ran);
  }
  nbtest::ScopedWinDir windir;
  HINSTANCE lang = 0;
};

// Follows one session in which each step builds on the last. The spin buttons move a margin by
// 0.10 inch, so two clicks take the top from 0.80 to 1.00, shown as "1".
TEST_F(LayoutDialog, MarginsBySpinButtonsAndTyping) {
  int right_edge = layout.right_edge, cell = layout.font.width;
  run([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdTop), "0.8");
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdCharsPerLine), "132");
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdUnit), "Inches");
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdPaper), "Letter 8 1/2 x 11 in");
    EXPECT_EQ(t::dlg_checked(dlg, prt::kIdUserLayout), static_cast<UINT>(BST_CHECKED));
    spin(dlg, prt::kIdTopSpin, true);
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdTop), "0.9");
    spin(dlg, prt::kIdTopSpin, true);
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdTop), "1");
    spin(dlg, prt::kIdBottomSpin, false);
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdBottom), "0.7");
    // Typing keeps digits and one dot.
    t::dlg_retype(dlg, prt::kIdRight, "1.5x.");
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdRight), "1.5");
    // A left margin that leaves no column is cut back to one cell.
    t::dlg_retype(dlg, prt::kIdLeft, "8");
    // The typed margin is checked only when its edit loses the focus, so the click has to come
    // before the fit is read. Left 8.00 and right 1.50 together exceed the 8.50-inch page.
    t::dlg_click(dlg, prt::kIdCharsPerLine);  // the margin edit loses the focus
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdFitChars), "1");
    // The grid follows the fit: characters per line were cut to it.
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdCharsPerLine), "1");
    spin(dlg, prt::kIdLinesSpin, false);
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdLinesPerPage), "65");
    t::dlg_press_ok(dlg);
  });
  EXPECT_EQ(layout.top_margin, 0x0100);
  // 0x0046 is 0.70 inch, one step below 0.80; the 0x0132 below it is the typed 1.5, 1 inch and 50
  // hundredths.
  EXPECT_EQ(layout.bottom_margin, 0x0046);
  EXPECT_EQ(layout.right_margin, 0x0132);
  EXPECT_EQ((layout.right_edge - layout.left_edge) / layout.font.width, 1);
  EXPECT_EQ(layout.lines_per_page, 65);
  (void)right_edge;
  (void)cell;
}

// Best fit is clicked as well as a margin changed, so both the layout and the selected printer
// font have something to be restored from.
TEST_F(LayoutDialog, CancelKeepsTheSessionsLayoutAndFont) {
  scs::PageLayout before = layout;
  LOGFONT font = prt::current_font();
  run([&](HWND dlg) {
    spin(dlg, prt::kIdTopSpin, true);
    t::dlg_click(dlg, prt::kIdBestFit);
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(scs::encode_layout(layout), scs::encode_layout(before));
  EXPECT_EQ(prt::current_font().lfWidth, font.lfWidth);
  EXPECT_EQ(prt::current_font().lfHeight, font.lfHeight);
}

// Choosing the host's formatting locks the margin and face controls but leaves OK usable.
// Accepting it gives the 132 by 66 grid with margins of zero.
TEST_F(LayoutDialog, HostFormattingDisablesTheLayoutAndTakesTheHostsGrid) {
  run([&](HWND dlg) {
    t::dlg_click(dlg, prt::kIdHostFormatting);
    EXPECT_FALSE(t::dlg_enabled(dlg, prt::kIdTop));
    EXPECT_FALSE(t::dlg_enabled(dlg, prt::kIdFace));
    EXPECT_TRUE(t::dlg_enabled(dlg, IDOK));
    t::dlg_press_ok(dlg);
  });
  EXPECT_EQ(layout.host_formatting, 1);
  EXPECT_EQ(layout.chars_per_line, 132);
  EXPECT_EQ(layout.lines_per_page, 66);
  EXPECT_EQ(layout.top_margin, 0);
  EXPECT_EQ(layout.left_margin, 0);
  EXPECT_EQ(prt::job().renderer_pitch, 10);
}

TEST_F(LayoutDialog, MetricUnits) {
  // An iMeasure of 0 means metric. It has to be set before the dialog opens, as the unit is
  // already expected to be centimetres in the script's first check.
  WriteProfileString("intl", "iMeasure", "0");
  run([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdUnit), "Centimetres");
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdTop), "2.03");
    t::dlg_retype(dlg, prt::kIdTop, "2.54");
    t::dlg_click(dlg, prt::kIdCharsPerLine);
    t::dlg_press_ok(dlg);
  });
  // The layout keeps inches whatever the dialog shows: 0.80 inch appears as 2.03 cm, and the 2.54
  // cm typed is stored as 1.00 inch.
  EXPECT_EQ(layout.top_margin, 0x0100);
}

// OK is pressed with a changed margin in both rounds, so only cpi_host decides whether the file is
// written. The old file is removed first so that its existence speaks for the current round.
TEST_F(LayoutDialog, TheLayoutFileOnlyWithOverrideHost) {
  std::string file = windir.dir.path + "/PAGELAY.SCH";
  struct Case {
    bool cpi_host;
    bool written;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    fs::remove(file);
    prt::device().cpi_host = c.cpi_host;
    run([&](HWND dlg) {
      spin(dlg, prt::kIdTopSpin, true);
      t::dlg_press_ok(dlg);
    }, file);
    EXPECT_EQ(fs::exists(file), c.written) << c.cpi_host;
  }
  // Read back before the dialog opens.
  scs::PageLayout saved = layout;
  // Only the copy gets 2.00 inches, so the "2" in the dialog must come from the file and not from
  // the session's layout.
  saved.top_margin = 0x0200;
  ASSERT_EQ(scs::write_layout_file(file, saved), scs::LayoutStatus::Ok);
  run([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, prt::kIdTop), "2");
    t::dlg_press_cancel(dlg);
  }, file);
}

}  // namespace
}  // namespace prttest
