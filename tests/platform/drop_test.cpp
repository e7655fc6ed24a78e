// Files dropped on windows: which window takes them, the names as DOS
// paths, the drop point, and handles that are not drops.
#include <fstream>

#include "testsupport.h"
#include "win/shell.h"
#include "wintest.h"

namespace {

using namespace wintest;
namespace t = nbwin::testing;

class Drop : public Desktop {
 protected:
  // The pane sits at 10, 10 in main, so a drop at 5, 5 in the pane is 15, 15 in main. The log is
  // cleared after the idle run to keep messages from creating the windows out of the checks.
  void SetUp() override {
    Desktop::SetUp();
    for (const char* name : {"A.TXT", "Long name.txt"}) std::ofstream(windir.dir.path + "/" + name) << "x";
    main = top("Drop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300);
    pane = child(main, 7, 10, 10, 200, 100);
    t::run_until_idle();
    log().clear();
  }
  // Runs the waiting messages first so that the drop is in the log, then takes the handle from
  // wParam. It gives 0 if the window got no drop; otherwise the test has to end the handle with
  // DragFinish.
  HDROP dropped(HWND to) {
    t::run_until_idle();
    const Logged* l = find(to, WM_DROPFILES);
    return l ? static_cast<HDROP>(l->wp) : 0;
  }
  nbtest::ScopedWinDir windir;
  HWND main = 0, pane = 0;
};

TEST_F(Drop, TheWindowUnderThePointOrItsAcceptingAncestorGetsTheFiles) {
  std::vector<std::string> files = {windir.dir.path + "/A.TXT"};
  EXPECT_FALSE(t::drop_files(pane, 5, 5, files));  // nobody takes files yet
  DragAcceptFiles(main, TRUE);
  EXPECT_TRUE(GetWindowLong(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  ASSERT_TRUE(t::drop_files(pane, 5, 5, files));
  HDROP d = dropped(main);  // the pane takes none: its parent does
  ASSERT_NE(d, 0);
  POINT pt;
  EXPECT_TRUE(DragQueryPoint(d, &pt));
  EXPECT_EQ(pt.x, 15);  // main's client coordinates
  EXPECT_EQ(pt.y, 15);
  DragFinish(d);
  DragAcceptFiles(pane, TRUE);
  // Without this the first drop's message to main would still be found below.
  log().clear();
  ASSERT_TRUE(t::drop_files(pane, 5, 5, files));
  EXPECT_EQ(find(main, WM_DROPFILES), nullptr);
  d = dropped(pane);
  ASSERT_NE(d, 0);
  DragFinish(d);
  DragAcceptFiles(pane, FALSE);
  DragAcceptFiles(main, FALSE);
  EXPECT_FALSE(t::drop_files(pane, 5, 5, files));
}

TEST_F(Drop, NamesComeAsDosPathsAndOnlyThoseOnADrive) {
  DragAcceptFiles(main, TRUE);
  // y 150 is below the pane, which ends at 110. The file in the middle is on no drive and leaves
  // no gap: Long name.txt gets index 1.
  ASSERT_TRUE(t::drop_files(main, 30, 150,
                            {windir.dir.path + "/A.TXT", "/proc/self/status",
                             windir.dir.path + "/Long name.txt"}));
  HDROP d = dropped(main);
  ASSERT_NE(d, 0);
  // The index that asks for the count works in its 16-bit and its 32-bit form.
  ASSERT_EQ(DragQueryFile(d, 0xFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(d, 0xFFFFFFFFu, nullptr, 0), 2u);
  char buf[64];
  // The length leaves out the ending zero: 10 for C:\WINDOWS and 6 for \A.TXT.
  EXPECT_EQ(DragQueryFile(d, 0, buf, sizeof buf), 16u);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\A.TXT");
  EXPECT_EQ(DragQueryFile(d, 1, nullptr, 0), 24u);  // the length it needs
  char small[8];
  // Eight bytes hold 7 characters and the ending zero. The result is what was copied, not the 24
  // the name needs.
  EXPECT_EQ(DragQueryFile(d, 1, small, sizeof small), 7u);
  EXPECT_STREQ(small, "C:\\WIND");
  EXPECT_EQ(DragQueryFile(d, 2, buf, sizeof buf), 0u);
  DragFinish(d);
  // Only files outside every drive: nothing to offer.
  EXPECT_FALSE(t::drop_files(main, 30, 150, {"/proc/self/status"}));
}

TEST_F(Drop, HandlesThatAreNotDropsAreRefused) {
  DragAcceptFiles(main, TRUE);
  ASSERT_TRUE(t::drop_files(main, 30, 30, {windir.dir.path + "/A.TXT"}));
  HDROP d = dropped(main);
  DragFinish(d);
  char buf[16] = "x";
  POINT pt{};
  EXPECT_EQ(DragQueryFile(d, 0xFFFF, nullptr, 0), 0u);  // finished
  EXPECT_EQ(DragQueryFile(d, 0, buf, sizeof buf), 0u);
  EXPECT_FALSE(DragQueryPoint(d, &pt));
  DragFinish(d);  // twice: nothing happens
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);  // another object's handle
  EXPECT_EQ(DragQueryFile(arrow, 0xFFFF, nullptr, 0), 0u);
  DragFinish(arrow);
  // DragFinish on a cursor's handle must not free the cursor, so it can still be loaded.
  EXPECT_NE(LoadCursor(0, IDC_ARROW), 0);
  EXPECT_EQ(DragQueryFile(main, 0xFFFF, nullptr, 0), 0u);
}

}  // namespace
