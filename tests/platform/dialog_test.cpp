// The dialog manager on the headless desktop: a template with every
// control driven by keyboard and mouse, nested modal dialogs, message
// filters and idle messages, missing and custom classes, item helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "testsupport.h"

namespace {

namespace t = nbwin::testing;

// Runs the dialog manager end to end and keeps what the callbacks see in this record, because
// dialog procedures and hooks have no argument for test data. A test installs a callback with
// on_next_modal and then calls DialogBox, which blocks. The callback runs inside the modal loop,
// sends keys or clicks, pumps them and finally closes the dialog. test_proc copies the fields here
// before it ends the dialog, and the test checks them once DialogBox has returned. Modeless
// dialogs are pumped and destroyed by the test itself.
struct Seen {
  std::vector<UINT> idle;  // WM_ENTERIDLE codes at the owner
  std::vector<int> filters;
  std::string name, password;
  int init_focus_id = 0;
  bool owner_enabled_inside = true;
  int nested_result = 0;
  bool outer_enabled_in_nested = true;
};
// Points at the fixture's record from the end of SetUp to the start of TearDown and is null
// otherwise.
Seen* g_seen = nullptr;
HINSTANCE g_mod = 0;

LRESULT owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The modal loop sends WM_ENTERIDLE to the owner when its queue runs empty. wParam tells a
  // dialog from a menu.
  if (m == WM_ENTERIDLE && g_seen) g_seen->idle.push_back(w);
  return DefWindowProc(h, m, w, l);
}

// The results 11 and 12 differ from the button ids, so a test can tell that they came through
// EndDialog here.
BOOL nested_proc(HWND dlg, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && (w == IDOK || w == IDCANCEL)) {
    EndDialog(dlg, w == IDOK ? 11 : 12);
    return TRUE;
  }
  return FALSE;
}

// Fills the controls at start, moves the scroll bar, and on OK or Cancel saves the two edit fields
// before ending the dialog. FALSE leaves a message to the dialog manager.
BOOL test_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dlg, 101, EM_LIMITTEXT, 8, 0);
      CheckRadioButton(dlg, 111, 113, 111);
      for (const char* s : {"Session A", "Session B", "Session C"})
        SendDlgItemMessage(dlg, 130, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      for (const char* s : {"5250", "3270", "VT100"})
        SendDlgItemMessage(dlg, 140, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SetScrollRange(GetDlgItem(dlg, 150), SB_CTL, 0, 20, FALSE);
      return TRUE;
    case WM_HSCROLL: {
      // In this message layout the high word of lParam holds the bar's handle and wParam holds the
      // scroll code.
      HWND bar = static_cast<HWND>(HIWORD(l));
      int pos = GetScrollPos(bar, SB_CTL);
      // A scroll bar only reports what was clicked. Its position stays put unless it is set here.
      if (w == SB_LINEDOWN) SetScrollPos(bar, SB_CTL, pos + 1, TRUE);
      if (w == SB_PAGEDOWN) SetScrollPos(bar, SB_CTL, pos + 5, TRUE);
      if (w == SB_LINEUP) SetScrollPos(bar, SB_CTL, pos - 1, TRUE);
      return TRUE;
    }
    case WM_COMMAND:
      if (w == IDOK || w == IDCANCEL) {
        char buf[64];
        // The text is read before EndDialog, while the controls still exist.
        GetDlgItemText(dlg, 101, buf, sizeof buf);
        g_seen->name = buf;
        GetDlgItemText(dlg, 103, buf, sizeof buf);
        g_seen->password = buf;
        EndDialog(dlg, w == IDOK ? 77 : IDCANCEL);
        return TRUE;
      }
      if (w == 3) {
        HWND owner = dlg;
        // The callback must be in place before DialogBox, which returns only when the nested
        // dialog has closed.
        t::on_next_modal([owner](HWND nested) {
          g_seen->outer_enabled_in_nested = IsWindowEnabled(owner);
          t::dlg_press_ok(nested);
        });
        g_seen->nested_result = DialogBox(g_mod, "NESTED", dlg, nested_proc);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Returning 0 lets the message go on to the dialog.
LRESULT filter_hook(int code, WPARAM, LPARAM) {
  if (g_seen) g_seen->filters.push_back(code);
  return 0;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    g_mod = LoadLibrary("DLGTEST.RES");
    ASSERT_GE(g_mod, 32);
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "DlgOwner";
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClass(&wc);
    owner = CreateWindow("DlgOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400,
                         0, 0, 0, nullptr);
    ASSERT_TRUE(owner);
    t::run_until_idle();
    // Set last, so messages from creating the owner are not recorded.
    g_seen = &seen;
  }
  void TearDown() override {
    // Undone in reverse: recording stops, then the windows go, and only then the module that their
    // templates came from.
    g_seen = nullptr;
    t::reset_desktop();
    FreeLibrary(g_mod);
  }
  // Gives -1 when nothing has the focus, which no control id used here matches.
  int focus_id() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : -1; }
  HWND owner = 0;
  Seen seen;
};

TEST_F(Dialogs, KeyboardDrivesEveryControl) {
  std::vector<std::string> steps;
  t::on_next_modal([&](HWND dlg) {
    // Failed steps are collected by name and reported after DialogBox returns, so one failure does
    // not stop the rest of the sequence.
    auto step = [&](const char* what, bool ok) { if (!ok) steps.push_back(what); };
    seen.owner_enabled_inside = IsWindowEnabled(owner);
    step("initial focus on the first tab stop", focus_id() == 101);
    t::type_text("alice");
    t::dlg_pump(dlg);
    step("typed name", t::dlg_text(dlg, 101) == "alice");
    // "alice" leaves room for three more characters, so only "won" gets in.
    t::type_text("wonderland");  // the limit is 8
    t::dlg_pump(dlg);
    step("limit", t::dlg_text(dlg, 101) == "alicewon");
    t::key_press(VK_TAB);
    t::dlg_pump(dlg);
    step("tab to password", focus_id() == 103);
    t::type_text("pw");
    t::key_press(VK_TAB);
    t::dlg_pump(dlg);
    // Tab enters a radio group at its checked button, which is 111 from WM_INITDIALOG.
    step("tab into the radio group", focus_id() == 111);
    t::key_press(VK_DOWN);
    t::dlg_pump(dlg);
    step("down arrow moves and checks", focus_id() == 112 && t::dlg_checked(dlg, 112) == 1 &&
                                            t::dlg_checked(dlg, 111) == 0);
    // From 112 the first arrow reaches 113 and the second wraps to 111.
    t::key_press(VK_DOWN);
    t::key_press(VK_DOWN);
    t::dlg_pump(dlg);
    step("arrows wrap within the group", focus_id() == 111 && t::dlg_checked(dlg, 111) == 1);
    t::key_press(VK_TAB);
    t::dlg_pump(dlg);
    step("tab leaves the group", focus_id() == 120);
    t::key_press(VK_SPACE);
    t::dlg_pump(dlg);
    step("space checks", t::dlg_checked(dlg, 120) == 1);
    t::key_press(VK_TAB, t::kShift);
    t::dlg_pump(dlg);
    step("shift+tab back", focus_id() == 111);
    // The box was checked with the space bar above, so this click clears it.
    t::key_press('T', t::kAlt);
    t::dlg_pump(dlg);
    step("mnemonic clicks the check box", focus_id() == 120 && t::dlg_checked(dlg, 120) == 0);
    t::key_press('N', t::kAlt);
    t::dlg_pump(dlg);
    // A label cannot take the focus, so its mnemonic passes it to the next control.
    step("a label's mnemonic focuses its edit", focus_id() == 101);
    // Four tabs go 103, 111, 120, 130, since the radio group counts as one stop.
    for (int k = 0; k < 4; ++k) t::key_press(VK_TAB);
    // Nothing is selected at first: the first arrow picks row 0 and the second row 1.
    t::key_press(VK_DOWN);
    t::key_press(VK_DOWN);
    t::dlg_pump(dlg);
    step("arrows select in the list", focus_id() == 130 &&
                                          SendDlgItemMessage(dlg, 130, LB_GETCURSEL, 0, 0) == 1);
    t::key_press(VK_TAB);
    t::key_press(VK_DOWN);
    t::key_press(VK_DOWN);
    t::dlg_pump(dlg);
    step("arrows select in the combo box", t::dlg_text(dlg, 140) == "3270");
    // The combo box is no push button, so Enter presses the default button, OK, and DialogBox
    // returns 77.
    t::key_press(VK_RETURN);
    t::dlg_pump(dlg);
  });
  int r = DialogBox(g_mod, "TESTDLG", owner, test_proc);
  EXPECT_EQ(r, 77);
  for (auto& s : steps) ADD_FAILURE() << s;
  EXPECT_EQ(seen.name, "alicewon");
  EXPECT_EQ(seen.password, "pw");
  // The owner must be disabled while the dialog runs and enabled again afterwards.
  EXPECT_FALSE(seen.owner_enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ASSERT_FALSE(seen.idle.empty());
  EXPECT_EQ(seen.idle.front(), static_cast<UINT>(MSGF_DIALOGBOX));

  // The callback served one dialog only, so the second run needs its own.
  t::on_next_modal([](HWND dlg) { t::dlg_press_cancel(dlg); });
  EXPECT_EQ(DialogBox(g_mod, "TESTDLG", owner, test_proc), IDCANCEL);
}

TEST_F(Dialogs, MouseDrivesTheDialog) {
  UINT radio = 0, check = 0;
  int list_sel = -1, scroll = -1;
  std::string combo;
  t::on_next_modal([&](HWND dlg) {
    t::dlg_type(dlg, 103, "secret");
    t::dlg_click(dlg, 113);
    t::dlg_click(dlg, 120);
    // Packs two buttons into one number: 113 counts 1 and 111 counts 10. The expected 1 means that
    // 113 is checked and 111 was cleared, while 11 would mean both.
    radio = t::dlg_checked(dlg, 113) + 10 * t::dlg_checked(dlg, 111);
    check = t::dlg_checked(dlg, 120);
    // The list: a click on the second row.
    HWND list = GetDlgItem(dlg, 130);
    int row = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // One and a half rows down is the middle of the second row: with a height of 16 that is y =
    // 24.
    t::click(list, 10, row + row / 2);
    // The combo box: open it, then a click on its third item.
    t::dlg_click(dlg, 140);
    RECT dr;
    SendDlgItemMessage(dlg, 140, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dr));
    // The open list is a window of its own, so it is looked up by a screen point just inside its
    // rectangle.
    HWND drop = WindowFromPoint(POINT{dr.left + 4, dr.top + 4});
    int crow = static_cast<int>(SendMessage(drop, LB_GETITEMHEIGHT, 0, 0));
    // Two and a half rows down is the middle of the third item, "VT100".
    t::click(drop, 10, 2 * crow + crow / 2);
    // The scroll bar: its right arrow twice, then the track right of the thumb.
    HWND bar = GetDlgItem(dlg, 150);
    RECT br;
    GetClientRect(bar, &br);
    t::click(bar, br.right - 3, br.bottom / 2);
    t::click(bar, br.right - 3, br.bottom / 2);
    // Thirty pixels from the edge is left of the arrow, on the track, so this click pages by 5.
    // With the two single steps the position is 1 + 1 + 5 = 7.
    t::click(bar, br.right - 30, br.bottom / 2);
    // The positions are read only after the queued clicks have been handled.
    t::dlg_pump(dlg);
    list_sel = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
    combo = t::dlg_text(dlg, 140);
    scroll = GetScrollPos(bar, SB_CTL);
    t::dlg_click(dlg, IDOK);
  });
  EXPECT_EQ(DialogBox(g_mod, "TESTDLG", owner, test_proc), 77);
  EXPECT_EQ(seen.password, "secret");
  EXPECT_EQ(radio, 1u);
  EXPECT_EQ(check, 1u);
  EXPECT_EQ(list_sel, 1);
  EXPECT_EQ(combo, "VT100");
  EXPECT_EQ(scroll, 7);
}

TEST_F(Dialogs, EnterUsesTheFocusedPushButtonElseTheDefault) {
  t::on_next_modal([&](HWND dlg) {
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    // With TRUE in lParam, wParam is the handle of the control to focus and not a direction.
    SendMessage(dlg, WM_NEXTDLGCTL, cancel, TRUE);
    EXPECT_EQ(GetFocus(), cancel);
    // Focus on a push button makes it the default for the moment.
    EXPECT_EQ(GetWindowLong(cancel, GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLong(GetDlgItem(dlg, IDOK), GWL_STYLE) & 0xF, BS_PUSHBUTTON);
    // Cancel is the default at this point, so the dialog ends with IDCANCEL although OK is the
    // template's default.
    t::dlg_press_ok(dlg);
  });
  EXPECT_EQ(DialogBox(g_mod, "TESTDLG", owner, test_proc), IDCANCEL);
}

TEST_F(Dialogs, NestedModalDialogs) {
  t::on_next_modal([&](HWND dlg) {
    t::dlg_click(dlg, 3);  // opens the nested dialog, which presses its OK
    // By now the nested dialog has closed, and its owner, this dialog, must be enabled again.
    EXPECT_TRUE(IsWindowEnabled(dlg));
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(DialogBox(g_mod, "TESTDLG", owner, test_proc), IDCANCEL);
  EXPECT_EQ(seen.nested_result, 11);
  EXPECT_FALSE(seen.outer_enabled_in_nested);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, ModalLoopCallsMessageFilters) {
  SetWindowsHook(WH_MSGFILTER, filter_hook);
  t::on_next_modal([](HWND dlg) { t::dlg_press_cancel(dlg); });
  DialogBox(g_mod, "TESTDLG", owner, test_proc);
  // The hook is removed before the checks, so a failed assertion cannot leave it installed.
  UnhookWindowsHook(WH_MSGFILTER, filter_hook);
  ASSERT_FALSE(seen.filters.empty());
  for (int c : seen.filters) EXPECT_EQ(c, MSGF_DIALOGBOX);
}

TEST_F(Dialogs, ClassesOfControls) {
  // A modal dialog that cannot be created gives -1, while CreateDialog gives 0. The cause may be
  // an unknown control class or a missing template.
  EXPECT_EQ(DialogBox(g_mod, "BADCLASS", owner, nested_proc), -1);
  EXPECT_EQ(DialogBox(g_mod, "NOSUCHDLG", owner, nested_proc), -1);
  // This needs TestSwatch to be unregistered. The same template works once the class is registered
  // below.
  EXPECT_EQ(CreateDialog(g_mod, "CUSTOM", owner, nested_proc), 0);  // TestSwatch missing

  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "TestSwatch";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND dlg = CreateDialog(g_mod, "CUSTOM", owner, nested_proc);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(t::class_of(GetDlgItem(dlg, 10)), "TestSwatch");
  char buf[16];
  GetWindowText(GetDlgItem(dlg, 10), buf, sizeof buf);
  EXPECT_STREQ(buf, "swatch");
  DestroyWindow(dlg);
}

TEST_F(Dialogs, LayoutInDialogUnitsOfTheTemplateFont) {
  // The low word is the width and the high word the height of a base unit.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  HWND dlg = CreateDialog(g_mod, "TESTDLG", owner, test_proc);
  ASSERT_TRUE(dlg);
  RECT du{50, 6, 100, 12};  // x, y, width, height as the template gives them
  // x values are scaled by a quarter of the font's width and y values by an eighth of its height.
  // At 8 by 16, 50 becomes 100 and 6 becomes 12. Each member is scaled on its own, so right and
  // bottom can carry a width and a height.
  MapDialogRect(dlg, &du);
  HWND edit = GetDlgItem(dlg, 101);
  RECT wr;
  GetWindowRect(edit, &wr);
  POINT p{wr.left, wr.top};
  // GetWindowRect gives screen coordinates, while the template counts from the dialog's client
  // corner.
  ScreenToClient(dlg, &p);
  EXPECT_EQ(p.x, du.left);
  EXPECT_EQ(p.y, du.top);
  EXPECT_EQ(wr.right - wr.left, du.right);
  EXPECT_EQ(wr.bottom - wr.top, du.bottom);
  RECT cr, all{0, 0, 220, 150};
  GetClientRect(dlg, &cr);
  MapDialogRect(dlg, &all);
  // The template's size is that of the client area, so frame and caption come on top of it.
  EXPECT_EQ(cr.right, all.right);
  EXPECT_EQ(cr.bottom, all.bottom);
  // Relative to the owner's client area.
  POINT o{0, 0};
  ClientToScreen(owner, &o);
  RECT dr;
  GetWindowRect(dlg, &dr);
  RECT at{20, 20, 0, 0};
  MapDialogRect(dlg, &at);
  EXPECT_EQ(dr.left, o.x + at.left);
  DestroyWindow(dlg);
}

// Covers number parsing and printing, check states, the default button and the tab and arrow
// order, all on one modeless dialog.
TEST_F(Dialogs, ItemHelpers) {
  HWND dlg = CreateDialog(g_mod, "TESTDLG", owner, test_proc);
  ASSERT_TRUE(dlg);
  // Numbers are held to 16 bits: 0 to 65535 unsigned and -32768 to 32767 signed. Leading blanks
  // are accepted. A trailing letter, empty text or a value out of range gives FALSE and 0.
  struct IntCase {
    const char* text;
    BOOL is_signed;
    BOOL ok;
    int value;
  } ints[] = {
      {"123", FALSE, TRUE, 123},  {"  42", TRUE, TRUE, 42}, {"-17", TRUE, TRUE, -17},
      {"-17", FALSE, FALSE, 0},   {"12a", FALSE, FALSE, 0}, {"", FALSE, FALSE, 0},
      {"65535", FALSE, TRUE, 65535}, {"65536", FALSE, FALSE, 0}, {"32768", TRUE, FALSE, 0},
      {"-32768", TRUE, TRUE, -32768},
  };
  for (const IntCase& c : ints) {
    SetDlgItemText(dlg, 101, c.text);
    // Starts at 2, neither TRUE nor FALSE, so a call that leaves it unset is noticed.
    BOOL ok = 2;
    int v = static_cast<int>(GetDlgItemInt(dlg, 101, &ok, c.is_signed));
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  SetDlgItemInt(dlg, 101, static_cast<UINT>(-5), TRUE);
  EXPECT_EQ(t::dlg_text(dlg, 101), "-5");
  SetDlgItemInt(dlg, 101, 65535, FALSE);
  EXPECT_EQ(t::dlg_text(dlg, 101), "65535");

  // Checking one button clears the others in the range, including 111, which WM_INITDIALOG had
  // checked.
  CheckRadioButton(dlg, 111, 113, 113);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 111), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 113), 1u);
  CheckDlgButton(dlg, 120, 1);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 120), 1u);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, 130)), 130);
  EXPECT_EQ(GetDlgItem(dlg, 999), 0);

  EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // Setting the default id also moves the default button style from OK to Cancel, as the two style
  // checks show.
  SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)), IDCANCEL);
  EXPECT_EQ(GetWindowLong(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLong(GetDlgItem(dlg, IDOK), GWL_STYLE) & 0xF, BS_PUSHBUTTON);

  // Tab order wraps round the whole dialog: back from 101 is 3. Arrow order wraps inside the
  // group: on from 113 is 111.
  struct Nav {
    int from;
    BOOL prev;
    bool group;
    int to;
  } nav[] = {
      {101, FALSE, false, 103}, {103, TRUE, false, 101}, {101, TRUE, false, 3},
      {3, FALSE, false, 101},   {111, FALSE, true, 112}, {113, FALSE, true, 111},
      {111, TRUE, true, 113},   {120, FALSE, false, 130},
  };
  for (const Nav& n : nav) {
    HWND from = GetDlgItem(dlg, n.from);
    HWND to = n.group ? GetNextDlgGroupItem(dlg, from, n.prev) : GetNextDlgTabItem(dlg, from, n.prev);
    EXPECT_EQ(GetDlgCtrlID(to), n.to) << n.from << (n.prev ? " prev" : " next");
  }
  // A disabled control is skipped.
  EnableWindow(GetDlgItem(dlg, 103), FALSE);
  // With 103 disabled, the next tab stop after 101 is the radio group.
  EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 101), FALSE)), 111);
  DestroyWindow(dlg);
}

TEST_F(Dialogs, ModelessDialogWithIsDialogMessage) {
  HWND dlg = CreateDialog(g_mod, "TESTDLG", owner, test_proc);
  ASSERT_TRUE(dlg);
  ShowWindow(dlg, SW_SHOW);
  t::dlg_pump(dlg);
  SetFocus(GetDlgItem(dlg, 101));
  t::type_text("bob");
  t::key_press(VK_TAB);
  t::dlg_pump(dlg);
  EXPECT_EQ(t::dlg_text(dlg, 101), "bob");
  EXPECT_EQ(focus_id(), 103);
  // Escape arrives as IDCANCEL, so test_proc saves the name and calls EndDialog.
  t::key_press(VK_ESCAPE);
  t::dlg_pump(dlg);
  EXPECT_EQ(seen.name, "bob");
  EXPECT_FALSE(IsWindowVisible(dlg));  // EndDialog hides a modeless dialog
  // The hidden window still exists, and destroying it is left to the creator.
  DestroyWindow(dlg);
}

TEST_F(Dialogs, SnapshotLooksRight) {
  std::string path = nbtest::program_dir() + "/dialog_snapshot.png";
  t::on_next_modal([&](HWND dlg) {
    // The callback runs after WM_INITDIALOG, so these strings join the ones that test_proc has
    // added.
    SendDlgItemMessage(dlg, 130, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Session A"));
    SendDlgItemMessage(dlg, 130, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Session B"));
    SendDlgItemMessage(dlg, 130, LB_SETCURSEL, 1, 0);
    SendDlgItemMessage(dlg, 140, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("5250"));
    SendDlgItemMessage(dlg, 140, CB_SETCURSEL, 0, 0);
    SetScrollRange(GetDlgItem(dlg, 150), SB_CTL, 0, 10, TRUE);
    SetScrollPos(GetDlgItem(dlg, 150), SB_CTL, 3, TRUE);
    t::type_text("alice");
    CheckDlgButton(dlg, 120, 1);
    t::dlg_pump(dlg);
    // All painting has to be finished before the snapshot and the pixel reads.
    t::run_until_idle();
    EXPECT_TRUE(t::snapshot_png(dlg, path, false));
    // The classic look, probed where each control shows it.
    struct Probe {
      int id;
      int x, y;  // client coordinates of the control; -1: its middle
      int color;
    } probes[] = {
        {111, 6, -1, COLOR_WINDOWFRAME},  // the dot of the checked radio button
        {112, 6, -1, COLOR_WINDOW},       // an empty one
        {130, 4, -1, COLOR_WINDOW},       // the list's first row
        {IDOK, -1, 3, COLOR_BTNFACE},     // a button face
        {151, 1, 1, COLOR_WINDOW},        // a label on the dialog's background
    };
    for (const Probe& p : probes) {
      HWND c = GetDlgItem(dlg, p.id);
      RECT r;
      GetClientRect(c, &r);
      int x = p.x < 0 ? r.right / 2 : p.x, y = p.y < 0 ? r.bottom / 2 : p.y;
      // The table's point could fall on text, so the list is probed near its right edge in the
      // first row.
      if (p.id == 130) {  // right of the text
        x = r.right - 4;
        y = 2;
      }
      EXPECT_EQ(t::pixel(c, x, y), GetSysColor(p.color)) << p.id;
    }
    HWND list = GetDlgItem(dlg, 130);
    int row = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    RECT lr;
    GetClientRect(list, &lr);
    // Two pixels below the first row's height lies inside row 1, the selected one.
    EXPECT_EQ(t::pixel(list, lr.right - 4, row + 2), GetSysColor(COLOR_HIGHLIGHT));  // the selected row
    t::dlg_press_cancel(dlg);
  });
  DialogBox(g_mod, "TESTDLG", owner, test_proc);
}

// color_proc returns this brush while the dialog paints, so it must live until the dialog has
// closed.
HBRUSH g_brush = 0;

// Handles the focus and the label colour itself and passes everything else to test_proc.
// WM_INITDIALOG never gets there, so the lists stay empty.
BOOL color_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    // Returning FALSE keeps the focus where the procedure put it.
    SetFocus(GetDlgItem(dlg, 103));
    return FALSE;
  }
  // The high word of lParam tells which kind of control asks.
  if (m == WM_CTLCOLOR && HIWORD(l) == CTLCOLOR_STATIC) {
    SetBkColor(static_cast<HDC>(w), RGB(0, 128, 0));
    // The returned handle is the brush for the control's background. SetBkColor gives the same
    // colour to the area behind the text.
    return static_cast<BOOL>(g_brush);
  }
  return test_proc(dlg, m, w, l);
}

TEST_F(Dialogs, InitDialogFocusRuleAndControlColours) {
  g_brush = CreateSolidBrush(RGB(0, 128, 0));
  int focus = 0;
  COLORREF label = 0;
  t::on_next_modal([&](HWND dlg) {
    focus = focus_id();
    t::run_until_idle();
    label = t::pixel(GetDlgItem(dlg, 151), 1, 1);
    t::dlg_press_cancel(dlg);
  });
  DialogBox(g_mod, "TESTDLG", owner, color_proc);
  EXPECT_EQ(focus, 103);
  EXPECT_EQ(label, RGB(0, 128, 0));
  DeleteObject(g_brush);
}

TEST_F(Dialogs, TemplatesInMemory) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "TestSwatch";
  // The CUSTOM template contains a TestSwatch control and cannot be created without this class.
  RegisterClass(&wc);
  HRSRC r = FindResource(g_mod, "CUSTOM", RT_DIALOG);
  ASSERT_TRUE(r);
  HGLOBAL block = LoadResource(g_mod, r);
  const void* p = LockResource(block);
  ASSERT_TRUE(p);
  HWND dlg = CreateDialogIndirect(g_mod, p, owner, nested_proc);
  ASSERT_TRUE(dlg);
  ShowWindow(dlg, SW_SHOW);
  // An ES_WANTRETURN edit takes Enter; another edit leaves it to the dialog.
  SetFocus(GetDlgItem(dlg, 12));
  t::type_text("a");
  t::key_press(VK_RETURN);
  t::type_text("b");
  t::dlg_pump(dlg);
  // Enter adds a line break of two characters instead of pressing the default button.
  EXPECT_EQ(t::dlg_text(dlg, 12), "a\r\nb");
  SetFocus(GetDlgItem(dlg, 11));
  t::type_text("abc");
  t::key_press(VK_RETURN);
  t::dlg_pump(dlg);
  // This edit turns what is typed into upper case, and Enter adds nothing to it.
  EXPECT_EQ(t::dlg_text(dlg, 11), "ABC");
  EXPECT_FALSE(IsWindowVisible(dlg));  // Enter pressed OK, which ended it
  DestroyWindow(dlg);
  // Only the lock ends here. The block stays loaded for the modal call below and is freed after
  // it.
  UnlockResource(block);

  t::on_next_modal([](HWND d) { t::dlg_press_cancel(d); });
  // The modal call takes the handle of the global block, while CreateDialogIndirect above took a
  // pointer to its contents. Cancel gives 12 from nested_proc.
  EXPECT_EQ(DialogBoxIndirect(g_mod, block, owner, nested_proc), 12);
  FreeResource(block);
  // A null handle is reported like any other creation failure.
  EXPECT_EQ(DialogBoxIndirect(g_mod, 0, owner, nested_proc), -1);

  HRSRC mr = FindResource(g_mod, "TESTMENU", RT_MENU);
  HGLOBAL mb = LoadResource(g_mod, mr);
  HMENU menu = LoadMenuIndirect(LockResource(mb));
  ASSERT_TRUE(menu);
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  DestroyMenu(menu);
  UnlockResource(mb);
  FreeResource(mb);
  std::vector<uint8_t> loose(64, 0);
  EXPECT_EQ(LoadMenuIndirect(loose.data()), 0);  // not in a global block: size unknown
}

// Nothing clears this list, and the test using it expects exactly one entry.
std::vector<UINT> g_class_cmds;

// Records button clicks alone, leaving out other WM_COMMAND notices such as those of the edit,
// then hands every message to the dialog manager's default.
LRESULT dlg_class_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(l) == BN_CLICKED) g_class_cmds.push_back(w);
  return DefDlgProc(h, m, w, l);
}

TEST_F(Dialogs, DialogOfItsOwnClassWithoutADialogProcedure) {
  WNDCLASS wc{};
  wc.lpfnWndProc = dlg_class_proc;
  // DefDlgProc keeps its state in these extra bytes, and DWL_USER, used below, lies among them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = "TestDlgClass";
  ASSERT_TRUE(RegisterClass(&wc));
  // The template names the window class, so messages reach dlg_class_proc even though no dialog
  // procedure is given.
  HWND dlg = CreateDialog(g_mod, "MAINWND", 0, nullptr);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(t::class_of(dlg), "TestDlgClass");
  EXPECT_TRUE(IsWindowVisible(dlg));  // WS_VISIBLE in the template
  SetFocus(GetDlgItem(dlg, 10));
  t::type_text("x");
  t::key_press(VK_RETURN);
  t::dlg_pump(dlg);
  EXPECT_EQ(t::dlg_text(dlg, 10), "x");
  // Enter in the edit came through as one click on the default button. No code here ends the
  // dialog on it, so the window lives on for the checks below.
  EXPECT_EQ(g_class_cmds, std::vector<UINT>{IDOK});
  SetWindowLong(dlg, DWL_USER, 1234);
  EXPECT_EQ(GetWindowLong(dlg, DWL_USER), 1234);
  DestroyWindow(dlg);
}

}  // namespace
