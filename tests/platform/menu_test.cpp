// Menus and accelerators from a fixture: the template's structure, the
// item calls, the system menu, the menu bar's height and wrapping, and
// TranslateAccelerator with each key form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "kernel/handles.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "testsupport.h"

namespace {

namespace t = nbwin::testing;

// Drives menus through a frame window whose procedure logs menu and command messages for the tests
// to inspect. SetUp loads DLGTEST.RES and creates the frame; tests then edit a loaded menu
// directly or attach it to the frame and feed it input. Key presses wait in the queue until a loop
// runs, so a whole sequence is queued first and the logs are read afterwards. Where a test must
// act while a menu is open, it registers a callback before the input that opens it. Tests with
// several rounds of input clear the logs between them.
std::vector<std::pair<UINT, WPARAM>> g_msgs;
std::vector<LPARAM> g_select;  // WM_MENUSELECT lParams

LRESULT frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system, so they are masked
  // off before the comparison.
  if (m == WM_COMMAND || m == WM_INITMENU || m == WM_INITMENUPOPUP ||
      (m == WM_SYSCOMMAND && (w & 0xFFF0) != SC_KEYMENU && (w & 0xFFF0) != SC_MOUSEMENU))
    g_msgs.push_back({m, w});
  if (m == WM_MENUSELECT) g_select.push_back(l);
  // The default procedure is what opens the menu for these two, so they must reach it; they stay
  // out of the log.
  if (m == WM_SYSCOMMAND && ((w & 0xFFF0) == SC_KEYMENU || (w & 0xFFF0) == SC_MOUSEMENU))
    return DefWindowProc(h, m, w, l);
  // Other system commands are logged but not carried out, so choosing Minimize leaves the frame as
  // it is.
  if (m == WM_SYSCOMMAND) return 0;
  return DefWindowProc(h, m, w, l);
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    // Clearing after the resets also drops whatever was logged while they ran.
    g_msgs.clear();
    g_select.clear();
    mod = LoadLibrary("DLGTEST.RES");
    // LoadLibrary reports errors as values below 32, so a test for non-zero would not be enough.
    ASSERT_GE(mod, 32);
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_proc;
    wc.lpszClassName = "MenuFrame";
    RegisterClass(&wc);
    hwnd = CreateWindow("MenuFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, 0,
                        0, 0, nullptr);
    ASSERT_TRUE(hwnd);
  }
  void TearDown() override {
    t::reset_desktop();
    FreeLibrary(mod);
  }
  HINSTANCE mod = 0;
  HWND hwnd = 0;
};

TEST_F(Menus, TemplateStructureAndItemCalls) {
  HMENU bar = LoadMenu(mod, "TESTMENU");
  ASSERT_TRUE(bar);
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  HMENU file = GetSubMenu(bar, 0), edit = GetSubMenu(bar, 1);
  ASSERT_TRUE(file && edit);
  // An item that opens a pop-up has no command id and reports all ones.
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetMenuItemID(file, 3), 0u);  // the separator
  char buf[64];
  // The length counts the ampersand: "&File" is 5 characters.
  EXPECT_EQ(GetMenuString(bar, 0, buf, sizeof buf, MF_BYPOSITION), 5);
  EXPECT_STREQ(buf, "&File");
  GetMenuString(bar, 211, buf, sizeof buf, MF_BYCOMMAND);  // found inside a pop-up
  EXPECT_STREQ(buf, "&Copy\tCtrl+C");

  struct StateCase {
    UINT item;
    UINT flags;
    UINT want;
  } states[] = {
      {203, MF_BYCOMMAND, MF_GRAYED},
      {214, MF_BYCOMMAND, MF_CHECKED},
      {201, MF_BYCOMMAND, 0},
      {3, MF_BYPOSITION, MF_SEPARATOR},
      {999, MF_BYCOMMAND, 0xFFFFFFFFu},
  };
  for (const StateCase& c : states) {
    UINT s = GetMenuState(file, c.item, c.flags);
    // Item 214 is in the Edit pop-up, which a search from File doesn't reach, so it is asked for
    // again there.
    if (c.item == 214) s = GetMenuState(edit, c.item, c.flags);
    EXPECT_EQ(s, c.want) << c.item;
  }
  // For a pop-up the high byte of the state holds the number of items and the low byte the flags.
  EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION) >> 8, 4u);  // a pop-up's item count

  // The call returns the previous state, so MF_GRAYED here and 0 on the next read show the change.
  EXPECT_EQ(EnableMenuItem(bar, 203, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(GetMenuState(bar, 203, MF_BYCOMMAND), 0u);
  EXPECT_EQ(CheckMenuItem(bar, 214, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(bar, 999, MF_CHECKED), -1);

  EXPECT_TRUE(InsertMenu(file, 1, MF_BYPOSITION | MF_STRING, 250, "&Recent"));
  EXPECT_EQ(GetMenuItemID(file, 1), 250u);
  // The change replaces the id too, so from here on the item answers to 251 and no longer to 250.
  EXPECT_TRUE(ModifyMenu(file, 250, MF_BYCOMMAND | MF_STRING, 251, "Re&cent"));
  EXPECT_EQ(GetMenuItemID(file, 1), 251u);
  EXPECT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 252, "Last"));
  EXPECT_EQ(GetMenuState(file, 252, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_TRUE(DeleteMenu(file, 251, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(file, 251, MF_BYCOMMAND));

  // RemoveMenu keeps a pop-up alive; DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(edit));
  // Removing Edit left two items, so the appended one lands at position 2, where the next call
  // deletes it.
  EXPECT_TRUE(AppendMenu(bar, MF_POPUP, edit, "&Edit"));
  EXPECT_TRUE(DeleteMenu(bar, 2, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(edit));
  size_t before = nbwin::handles::count(nbwin::handles::Kind::Menu);
  EXPECT_TRUE(DestroyMenu(bar));
  // The three handles are the bar and its two remaining pop-ups; Edit was gone before the count
  // was taken.
  EXPECT_EQ(nbwin::handles::count(nbwin::handles::Kind::Menu), before - 3);
}

TEST_F(Menus, BarInTheNonClientAreaWrapsWhenNarrow) {
  RECT before;
  GetClientRect(hwnd, &before);
  HMENU bar = LoadMenu(mod, "TESTMENU");
  ASSERT_TRUE(SetMenu(hwnd, bar));
  EXPECT_EQ(GetMenu(hwnd), bar);
  RECT wide;
  GetClientRect(hwnd, &wide);
  int row = GetSystemMetrics(SM_CYMENU);
  // A client rectangle starts at 0, so the drop in its bottom is the height that the bar took: one
  // row at this width.
  EXPECT_EQ(before.bottom - wide.bottom, row);
  MoveWindow(hwnd, 0, 0, 90, 300, TRUE);
  RECT narrow, wr;
  GetClientRect(hwnd, &narrow);
  GetWindowRect(hwnd, &wr);
  // Three items that no longer fit side by side take more rows.
  int menu_h = (wr.bottom - wr.top) - narrow.bottom - GetSystemMetrics(SM_CYCAPTION) -
               2 * GetSystemMetrics(SM_CYFRAME) + 1;
  EXPECT_GT(menu_h, row);
  // The menu is detached first so that the frame doesn't hold a destroyed handle.
  SetMenu(hwnd, 0);
  DestroyMenu(bar);
}

TEST_F(Menus, SystemMenuCommands) {
  HMENU sys = GetSystemMenu(hwnd, FALSE);
  ASSERT_TRUE(sys);
  for (UINT sc : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE, SC_TASKLIST})
    EXPECT_NE(GetMenuState(sys, sc, MF_BYCOMMAND), 0xFFFFFFFFu) << sc;
  EXPECT_EQ(GetSystemMenu(hwnd, FALSE), sys);
  EXPECT_TRUE(DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND));
  // TRUE throws away the window's changed copy and returns 0, so the menu has to be fetched again
  // to see SC_SIZE restored.
  EXPECT_EQ(GetSystemMenu(hwnd, TRUE), 0);
  HMENU fresh = GetSystemMenu(hwnd, FALSE);
  EXPECT_NE(GetMenuState(fresh, SC_SIZE, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST_F(Menus, Accelerators) {
  HMENU bar = LoadMenu(mod, "TESTMENU");
  SetMenu(hwnd, bar);
  HACCEL acc = LoadAccelerators(mod, "TESTACC");
  ASSERT_TRUE(acc);
  EXPECT_EQ(LoadAccelerators(mod, "NOSUCH"), 0);
  SetFocus(hwnd);
  struct Case {
    UINT vk;
    unsigned mods;
    int cmd;       // WM_COMMAND expected, 0 none
    bool inverts;  // WM_INITMENU first
  } cases[] = {
      {'C', t::kCtrl, 211, true},        {VK_INSERT, t::kShift, 212, true},
      {VK_F5, 0, 213, false},            {VK_F1, 0, 221, true},
      {'N', 0, 201, true},               {VK_DELETE, t::kAlt, 204, true},
      {'C', 0, 0, false},                {VK_F5, t::kShift, 0, false},
      {'S', t::kCtrl, 0, true},  // its item is grayed
  };
  // Modifiers must match exactly: C without Ctrl and F5 with Shift give nothing. Ctrl+S does
  // match, so WM_INITMENU arrives, but its grayed item holds back the command.
  for (const Case& c : cases) {
    g_msgs.clear();
    t::key_press(c.vk, c.mods);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // A translated key must not be dispatched as well, or the window would also get it as an
      // ordinary key press.
      if (TranslateAccelerator(hwnd, acc, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    int cmd = 0;
    bool init = false;
    for (auto& [msg, w] : g_msgs) {
      if (msg == WM_COMMAND) cmd = w;
      if (msg == WM_INITMENU) init = true;
    }
    EXPECT_EQ(cmd, c.cmd) << c.vk << "+" << c.mods;
    EXPECT_EQ(init, c.inverts) << c.vk << "+" << c.mods;
  }
  EXPECT_TRUE(DestroyAcceleratorTable(acc));
}

struct Key {
  UINT vk;
  unsigned mods;
};

// Returns the wParam of the last matching message, or 0 if there is none, so a command with id 0
// couldn't be told from no command.
int command_of(const std::vector<std::pair<UINT, WPARAM>>& msgs, UINT which = WM_COMMAND) {
  int cmd = 0;
  for (auto& [m, w] : msgs)
    if (m == which) cmd = w;
  return cmd;
}

TEST_F(Menus, KeyboardOpensTheBar) {
  HMENU bar = LoadMenu(mod, "TESTMENU");
  SetMenu(hwnd, bar);
  SetFocus(hwnd);
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int cmd;
  } cases[] = {
      {"F10 right down enter", {{VK_F10, 0}, {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}, 211},
      {"Alt+F down enter", {{'F', t::kAlt}, {VK_DOWN, 0}, {VK_RETURN, 0}}, 202},
      {"Alt+E then a mnemonic", {{'E', t::kAlt}, {'P', 0}}, 212},
      {"Alt alone, right twice", {{VK_MENU, 0}, {VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}, 221},
      {"left wraps to Help", {{'F', t::kAlt}, {VK_LEFT, 0}, {VK_RETURN, 0}}, 221},
      {"escape twice", {{'F', t::kAlt}, {VK_ESCAPE, 0}, {VK_ESCAPE, 0}}, 0},
      {"F10 escape", {{VK_F10, 0}, {VK_ESCAPE, 0}}, 0},
      {"a grayed item does nothing", {{'F', t::kAlt}, {'S', 0}, {VK_ESCAPE, 0}, {VK_ESCAPE, 0}}, 0},
  };
  // F10 selects File, Right moves to Edit, Down opens it on its first item and Enter sends 211.
  // Alt+F opens File with 201 already highlighted, so a single Down gives 202. From File, Left
  // wraps round to the last title. The first Escape closes a pop-up and the second leaves the bar.
  for (const Case& c : cases) {
    g_msgs.clear();
    g_select.clear();
    for (const Key& k : c.keys) t::key_press(k.vk, k.mods);
    t::run_until_idle();
    EXPECT_EQ(command_of(g_msgs), c.cmd) << c.what;
    ASSERT_FALSE(g_msgs.empty()) << c.what;
    // WM_INITMENU must come before anything else in the log, with the bar as its wParam, so that a
    // program can update the items before they show.
    EXPECT_EQ(g_msgs.front().first, static_cast<UINT>(WM_INITMENU)) << c.what;
    EXPECT_EQ(g_msgs.front().second, bar) << c.what;
    ASSERT_FALSE(g_select.empty()) << c.what;
    EXPECT_EQ(g_select.back(), MAKELPARAM(0xFFFF, 0)) << c.what;  // the menu closed
  }
}

TEST_F(Menus, MouseOpensTheBarAndChooses) {
  HMENU bar = LoadMenu(mod, "TESTMENU");
  SetMenu(hwnd, bar);
  t::run_until_idle();
  bool popup_seen = false;
  // The callback is set before the click, because opening the menu starts a modal loop in which
  // the callback has to run.
  t::on_next_modal([&](HWND popup) {
    char cls[16] = {0};
    GetClassName(popup, cls, sizeof cls);
    // "#32768" is the system's window class for menus.
    popup_seen = std::string(cls) == "#32768";
    int row = GetSystemMetrics(SM_CYMENU);
    t::click(popup, 20, row + row / 2);  // the second item
  });
  // A negative y lies above the client area; half a menu row up is the middle of the bar.
  t::click(hwnd, 12, -GetSystemMetrics(SM_CYMENU) / 2);  // "File" on the bar
  t::run_until_idle();
  EXPECT_TRUE(popup_seen);
  EXPECT_EQ(command_of(g_msgs), 202);
  bool init_popup = false;
  // For this message wParam is the pop-up's handle, so the check ties it to File.
  for (auto& [m, w] : g_msgs)
    if (m == WM_INITMENUPOPUP) init_popup = w == GetSubMenu(bar, 0);
  EXPECT_TRUE(init_popup);
}

TEST_F(Menus, TrackPopupMenuAndTheSystemMenu) {
  HMENU menu = LoadMenu(mod, "TESTMENU");
  HMENU edit = GetSubMenu(menu, 1);
  // The keys are queued in advance because TrackPopupMenu runs its own loop and returns only when
  // the menu has closed.
  t::key_press(VK_DOWN);
  t::key_press(VK_DOWN);
  t::key_press(VK_RETURN);
  EXPECT_TRUE(TrackPopupMenu(edit, TPM_LEFTALIGN, 100, 100, 0, hwnd, nullptr));
  t::run_until_idle();
  // Here nothing is highlighted at first: one Down selects 211, the second 212. Opened from the
  // bar by keyboard, a pop-up starts on its first item.
  EXPECT_EQ(command_of(g_msgs), 212);
  t::key_press(VK_ESCAPE);
  g_msgs.clear();
  TrackPopupMenu(edit, 0, 100, 100, 0, hwnd, nullptr);
  t::run_until_idle();
  EXPECT_EQ(command_of(g_msgs), 0);

  SetFocus(hwnd);
  g_msgs.clear();
  t::key_press(VK_SPACE, t::kAlt);
  t::key_press('N');  // Mi&nimize
  t::run_until_idle();
  EXPECT_EQ(command_of(g_msgs, WM_SYSCOMMAND), SC_MINIMIZE);
  // This menu was never attached to the frame, so the test has to destroy it.
  DestroyMenu(menu);
}

TEST_F(Menus, SnapshotOfTheBarAndAnOpenMenu) {
  HMENU bar = LoadMenu(mod, "TESTMENU");
  SetMenu(hwnd, bar);
  SetFocus(hwnd);
  t::run_until_idle();
  std::string frame_png = nbtest::program_dir() + "/menu_bar.png";
  std::string popup_png = nbtest::program_dir() + "/menu_popup.png";
  t::on_next_modal([&](HWND popup) {
    // Pending paint messages are handled first so that the pictures show the finished menu.
    t::run_until_idle();
    EXPECT_TRUE(t::snapshot_png(hwnd, frame_png, false));
    EXPECT_TRUE(t::snapshot_png(popup, popup_png, false));
    // The open title and the first item are highlighted; the rest is menu-coloured.
    int row = GetSystemMetrics(SM_CYMENU);
    // Each item is one row high, so row / 2 falls in the middle of the first item and row + row /
    // 2 in the second.
    EXPECT_EQ(t::pixel(popup, 3, row / 2), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(t::pixel(popup, 3, row + row / 2), GetSysColor(COLOR_MENU));
    RECT wr;
    GetWindowRect(hwnd, &wr);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    // This is the offset of the client area inside the whole window. The pixel calls on the frame
    // need it because the bar lies outside the client area, just above cy.
    int cx = o.x - wr.left, cy = o.y - wr.top;
    // "Edit" is the second title, after "File" (four 8-pixel characters and
    // a character's margin each side).
    EXPECT_EQ(t::pixel(hwnd, cx + 48 + 3, cy - row / 2, false), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(t::pixel(hwnd, cx + 3, cy - row / 2, false), GetSysColor(COLOR_MENU));
    // One Escape closes the pop-up and one leaves the bar; without them the menu would stay open
    // with no more input to come.
    t::key_press(VK_ESCAPE);
    t::key_press(VK_ESCAPE);
  });
  t::key_press('E', t::kAlt);
  t::run_until_idle();
  EXPECT_EQ(command_of(g_msgs), 0);
}

}  // namespace
