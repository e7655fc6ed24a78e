// Message boxes: every button set with its default button and Escape
// result, icons and texts in the record, scripted answers, and the owner
// disabled while a box is up.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "testsupport.h"

namespace {

namespace t = nbwin::testing;

// The tests index recorded boxes from 0 and count them exactly, so boxes left by an earlier test
// must be gone before a body runs.
class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
  }
  void TearDown() override { t::reset_desktop(); }
};

// Each row opens its box twice, once answered by Enter and once by Escape, so a default button and
// an Escape result are checked apart.
TEST_F(Boxes, ButtonSetsDefaultsAndEscape) {
  struct Case {
    UINT type;
    int enter;   // the default button's answer
    int escape;  // 0: Escape does nothing, then Enter answers
  } cases[] = {
      {MB_OK, IDOK, IDOK},
      {MB_OKCANCEL, IDOK, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, IDCANCEL},
      {MB_YESNO, IDYES, 0},
      {MB_YESNO | MB_DEFBUTTON2, IDNO, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, IDCANCEL},
      {MB_YESNOCANCEL, IDYES, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, 0},
  };
  for (const Case& c : cases) {
    // The handler has to be set before the call, because MessageBox returns only once the box is
    // answered.
    t::on_next_modal([](HWND box) { t::dlg_press_ok(box); });
    EXPECT_EQ(MessageBox(0, "Text", "Caption", c.type), c.enter) << c.type;
    t::on_next_modal([](HWND box) {
      t::dlg_press_cancel(box);
      // After Escape the box is either gone or still up. For MB_OKCANCEL it has closed with
      // IDCANCEL and this line does nothing; for MB_YESNO it is still there, and Enter ends it
      // with IDYES.
      if (IsWindow(box) && IsWindowVisible(box)) t::dlg_press_ok(box);
    });
    int r = MessageBox(0, "Text", "Caption", c.type);
    EXPECT_EQ(r, c.escape ? c.escape : c.enter) << c.type;
  }
}

TEST_F(Boxes, ClickingAButtonAndTheRecord) {
  HWND seen_box = 0;
  t::on_next_modal([&](HWND box) {
    seen_box = box;
    char cap[64];
    GetWindowText(box, cap, sizeof cap);
    EXPECT_STREQ(cap, "Transfer");
    EXPECT_EQ(t::dlg_text(box, 0xFFFF), "Replace the file?");
    t::dlg_click(box, IDNO);
  });
  EXPECT_EQ(MessageBox(0, "Replace the file?", "Transfer", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Shows that the handler ran; otherwise the checks inside it would have been skipped without a
  // failure.
  EXPECT_TRUE(seen_box);
  auto recs = t::message_boxes();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].caption, "Transfer");
  EXPECT_EQ(recs[0].text, "Replace the file?");
  EXPECT_EQ(recs[0].icon, static_cast<UINT>(MB_ICONQUESTION));
  EXPECT_EQ(recs[0].result, IDNO);
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(t::beeps().empty());
  EXPECT_EQ(t::beeps().back(), static_cast<UINT>(MB_ICONQUESTION));
}

TEST_F(Boxes, Snapshot) {
  std::string path = nbtest::program_dir() + "/msgbox_snapshot.png";
  t::on_next_modal([&](HWND box) {
    // Lets the pending paint messages run, so the picture shows a drawn box.
    t::run_until_idle();
    EXPECT_TRUE(t::snapshot_png(box, path, false));
    HWND yes = GetDlgItem(box, IDYES), no = GetDlgItem(box, IDNO);
    ASSERT_TRUE(yes && no);
    // The low four bits of a button's style hold its kind; the mask drops the window style bits.
    // MB_DEFBUTTON2 makes the second button, No, the default.
    EXPECT_EQ(GetWindowLong(no, GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetFocus(), no);
    RECT ry, rn;
    GetWindowRect(yes, &ry);
    GetWindowRect(no, &rn);
    EXPECT_EQ(ry.top, rn.top);  // one row of buttons
    EXPECT_LT(ry.right, rn.left);
    t::dlg_press_cancel(box);
  });
  MessageBox(0, "The host closed the session.\nReconnect now?", "Display Session",
             MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
}

TEST_F(Boxes, ScriptedAnswersAndUnansweredBoxes) {
  // The answer is queued before the call, so this box needs no handler.
  t::answer_message_box(IDRETRY);
  EXPECT_EQ(MessageBox(0, "Link down", "Error", MB_RETRYCANCEL | MB_ICONHAND), IDRETRY);
  // No answer and no script: the default button answers.
  EXPECT_EQ(MessageBox(0, "Sure?", "Exit", MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION), IDNO);
  auto recs = t::message_boxes();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[0].scripted);
  EXPECT_EQ(recs[0].icon, static_cast<UINT>(MB_ICONHAND));
  EXPECT_FALSE(recs[1].scripted);
  EXPECT_EQ(recs[1].result, IDNO);
}

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(Boxes, OwnerOrTaskModal) {
  WNDCLASS wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "BoxOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindow("BoxOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
  HWND other = CreateWindow("BoxOwner", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, 0, 0, 0, nullptr);
  // Both start as true and change only inside the handlers, so a false value afterwards also
  // proves that the handler ran.
  bool owner_on = true, other_on = true;
  t::on_next_modal([&](HWND box) {
    owner_on = IsWindowEnabled(owner);
    other_on = IsWindowEnabled(other);
    t::dlg_press_ok(box);
  });
  MessageBox(owner, "Hi", "Owned", MB_OK);
  EXPECT_FALSE(owner_on);
  EXPECT_TRUE(other_on);
  t::on_next_modal([&](HWND box) {
    owner_on = IsWindowEnabled(owner);
    other_on = IsWindowEnabled(other);
    t::dlg_press_ok(box);
  });
  // With no owner given, MB_TASKMODAL disables the task's top-level windows, so both windows must
  // read as disabled while the box is up.
  MessageBox(0, "Hi", "Task", MB_OK | MB_TASKMODAL);
  EXPECT_FALSE(owner_on);
  EXPECT_FALSE(other_on);
  // Whatever a box disabled has to be enabled again by the time MessageBox returns.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(IsWindowEnabled(other));
}

}  // namespace
