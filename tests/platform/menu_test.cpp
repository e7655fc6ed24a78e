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

namespace {

namespace t = nbwin::testing;

std::vector<std::pair<UINT, WPARAM>> g_msgs;

LRESULT frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND || m == WM_SYSCOMMAND || m == WM_INITMENU || m == WM_INITMENUPOPUP)
    g_msgs.push_back({m, w});
  if (m == WM_SYSCOMMAND) return 0;
  return DefWindowProc(h, m, w, l);
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    g_msgs.clear();
    mod = LoadLibrary("DLGTEST.RES");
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
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetMenuItemID(file, 3), 0u);  // the separator
  char buf[64];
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
    if (c.item == 214) s = GetMenuState(edit, c.item, c.flags);
    EXPECT_EQ(s, c.want) << c.item;
  }
  EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION) >> 8, 4u);  // a pop-up's item count

  EXPECT_EQ(EnableMenuItem(bar, 203, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(GetMenuState(bar, 203, MF_BYCOMMAND), 0u);
  EXPECT_EQ(CheckMenuItem(bar, 214, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(bar, 999, MF_CHECKED), -1);

  EXPECT_TRUE(InsertMenu(file, 1, MF_BYPOSITION | MF_STRING, 250, "&Recent"));
  EXPECT_EQ(GetMenuItemID(file, 1), 250u);
  EXPECT_TRUE(ModifyMenu(file, 250, MF_BYCOMMAND | MF_STRING, 251, "Re&cent"));
  EXPECT_EQ(GetMenuItemID(file, 1), 251u);
  EXPECT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 252, "Last"));
  EXPECT_EQ(GetMenuState(file, 252, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_TRUE(DeleteMenu(file, 251, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(file, 251, MF_BYCOMMAND));

  // RemoveMenu keeps a pop-up alive; DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(edit));
  EXPECT_TRUE(AppendMenu(bar, MF_POPUP, edit, "&Edit"));
  EXPECT_TRUE(DeleteMenu(bar, 2, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(edit));
  size_t before = nbwin::handles::count(nbwin::handles::Kind::Menu);
  EXPECT_TRUE(DestroyMenu(bar));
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
  EXPECT_EQ(before.bottom - wide.bottom, row);
  MoveWindow(hwnd, 0, 0, 90, 300, TRUE);
  RECT narrow, wr;
  GetClientRect(hwnd, &narrow);
  GetWindowRect(hwnd, &wr);
  // Three items that no longer fit side by side take more rows.
  int menu_h = (wr.bottom - wr.top) - narrow.bottom - GetSystemMetrics(SM_CYCAPTION) -
               2 * GetSystemMetrics(SM_CYFRAME) + 1;
  EXPECT_GT(menu_h, row);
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
  for (const Case& c : cases) {
    g_msgs.clear();
    t::key_press(c.vk, c.mods);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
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

}  // namespace
