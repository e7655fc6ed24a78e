// Windows: creation and destruction order, the window tree, geometry and
// show states, text and window words, subclassing, classes, activation,
// focus and capture.
#include <cstring>
#include <string>

#include "wintest.h"

namespace {

using namespace wintest;

class Windows : public Desktop {};

TEST_F(Windows, CreationSendsTheDesktopOrder) {
  int param = 7;
  HWND h = CreateWindow(kClass, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 300, 200, 0,
                        0, 0, &param);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(in_order({{h, WM_GETMINMAXINFO}, {h, WM_NCCREATE}, {h, WM_CREATE}, {h, WM_SIZE},
                        {h, WM_MOVE}, {h, WM_SHOWWINDOW}, {h, WM_ACTIVATEAPP},
                        {h, WM_NCACTIVATE}, {h, WM_ACTIVATE}, {h, WM_SETFOCUS}}));
  const Logged* create = find(h, WM_CREATE);
  ASSERT_NE(create, nullptr);
  // The CREATESTRUCT lives only during the call; what it said was logged
  // through the window's state instead.
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  const Logged* size = find(h, WM_SIZE);
  ASSERT_NE(size, nullptr);
  RECT rc;
  GetClientRect(h, &rc);
  EXPECT_EQ(size->wp, SIZE_RESTORED);
  EXPECT_EQ(size->lp, MAKELPARAM(rc.right, rc.bottom));
  const Logged* move = find(h, WM_MOVE);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  EXPECT_EQ(move->lp, MAKELPARAM(origin.x, origin.y));
}

LRESULT CreateStructProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  static std::string seen;
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
    seen = std::string(cs->lpszName) + "/" + std::to_string(*static_cast<int*>(cs->lpCreateParams)) +
           "/" + std::to_string(cs->x) + "," + std::to_string(cs->y) + "," +
           std::to_string(cs->cx) + "," + std::to_string(cs->cy);
    SetWindowText(h, seen.c_str());
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(Windows, CreateStructCarriesTheArguments) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &CreateStructProc;
  wc.lpszClassName = "CsWin";
  ASSERT_NE(RegisterClass(&wc), 0);
  int param = 42;
  HWND h = CreateWindow("cswin", "Name", WS_POPUP, 5, 6, 70, 80, 0, 0, 0, &param);
  char text[64];
  GetWindowText(h, text, sizeof text);
  EXPECT_STREQ(text, "Name/42/5,6,70,80");
}

TEST_F(Windows, ChildCreationNotifiesTheParent) {
  HWND p = top();
  log().clear();
  HWND c = child(p, 17, 10, 10, 50, 20);
  ASSERT_NE(c, 0);
  EXPECT_TRUE(in_order({{c, WM_NCCREATE}, {c, WM_CREATE}, {p, WM_PARENTNOTIFY}}));
  const Logged* pn = find(p, WM_PARENTNOTIFY);
  EXPECT_EQ(pn->wp, WM_CREATE);
  EXPECT_EQ(pn->lp, MAKELPARAM(c, 17));
  EXPECT_EQ(GetWindowWord(c, GWW_ID), 17);
  // WS_EX_NOPARENTNOTIFY keeps the parent out of it.
  log().clear();
  HWND quiet = CreateWindowEx(WS_EX_NOPARENTNOTIFY, kClass, "", WS_CHILD, 0, 0, 5, 5, p,
                              static_cast<HMENU>(18), 0, nullptr);
  ASSERT_NE(quiet, 0);
  EXPECT_EQ(count(p, WM_PARENTNOTIFY), 0);
}

TEST_F(Windows, DestructionGoesParentFirstThenChildrenFirst) {
  HWND p = top();
  HWND c = child(p, 1, 0, 0, 100, 100);
  HWND g = child(c, 2, 0, 0, 10, 10);
  HWND owned = CreateWindow(kClass, "Owned", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, p, 0, 0,
                            nullptr);
  ASSERT_NE(owned, 0);
  EXPECT_EQ(GetParent(owned), p);  // a popup's parent is its owner
  EXPECT_EQ(GetWindow(owned, GW_OWNER), p);
  log().clear();
  ASSERT_TRUE(DestroyWindow(p));
  EXPECT_TRUE(in_order({{owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {p, WM_DESTROY},
                        {c, WM_DESTROY}, {g, WM_DESTROY}, {g, WM_NCDESTROY},
                        {c, WM_NCDESTROY}, {p, WM_NCDESTROY}}));
  for (HWND h : {p, c, g, owned}) EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(GetActiveWindow(), 0);
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_FALSE(DestroyWindow(p));
}

TEST_F(Windows, DestroyingAChildTellsTheParentFirst) {
  HWND p = top();
  HWND c = child(p, 9, 0, 0, 10, 10);
  log().clear();
  DestroyWindow(c);
  EXPECT_TRUE(in_order({{p, WM_PARENTNOTIFY}, {c, WM_DESTROY}, {c, WM_NCDESTROY}}));
  EXPECT_EQ(find(p, WM_PARENTNOTIFY)->wp, WM_DESTROY);
  EXPECT_EQ(GetWindow(p, GW_CHILD), 0);
}

LRESULT RefuseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back({h, m, w, l});
  auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
  if (m == WM_NCCREATE && cs->lpszName && strcmp(cs->lpszName, "nc") == 0) return FALSE;
  if (m == WM_CREATE && cs->lpszName && strcmp(cs->lpszName, "create") == 0) return -1;
  return DefWindowProc(h, m, w, l);
}

TEST_F(Windows, RefusedCreationFailsAndCleansUp) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &RefuseProc;
  wc.lpszClassName = "Refuse";
  ASSERT_NE(RegisterClass(&wc), 0);
  struct Case {
    const char* name;
    std::vector<UINT> after;  // messages after the refusal
  } cases[] = {
      {"nc", {WM_NCDESTROY}},
      {"create", {WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    log().clear();
    EXPECT_EQ(CreateWindow("Refuse", c.name, WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0)
        << c.name;
    std::vector<UINT> got = msgs();
    ASSERT_GE(got.size(), c.after.size()) << c.name;
    EXPECT_EQ(std::vector<UINT>(got.end() - static_cast<long>(c.after.size()), got.end()),
              c.after)
        << c.name;
    EXPECT_FALSE(IsWindow(log().front().hwnd)) << c.name;
  }
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CreateWindow(kClass, "", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);  // no parent
}

BOOL CollectProc(HWND h, LPARAM l) {
  auto* v = reinterpret_cast<std::vector<HWND>*>(l);
  v->push_back(h);
  return v->size() < 100;
}

BOOL StopAtTwo(HWND h, LPARAM l) {
  auto* v = reinterpret_cast<std::vector<HWND>*>(l);
  v->push_back(h);
  return v->size() < 2;
}

TEST_F(Windows, TreeQueriesAndEnumeration) {
  HWND a = top("Alpha");
  HWND b = top("Beta", WS_OVERLAPPEDWINDOW);
  HWND c1 = child(a, 1, 0, 0, 10, 10);
  HWND c2 = child(a, 2, 20, 0, 10, 10);
  HWND c11 = child(c1, 3, 0, 0, 5, 5);
  EXPECT_EQ(GetParent(c11), c1);
  EXPECT_EQ(GetParent(a), 0);
  EXPECT_TRUE(IsChild(a, c11));
  EXPECT_FALSE(IsChild(b, c11));
  // Children keep creation order, as dialogs rely on for tab order.
  EXPECT_EQ(GetWindow(a, GW_CHILD), c1);
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
  EXPECT_EQ(GetWindow(c2, GW_HWNDPREV), c1);
  EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), 0);
  std::vector<HWND> kids;
  EXPECT_TRUE(EnumChildWindows(a, &CollectProc, reinterpret_cast<LPARAM>(&kids)));
  EXPECT_EQ(kids, (std::vector<HWND>{c1, c11, c2}));
  std::vector<HWND> tops;
  EXPECT_TRUE(EnumWindows(&CollectProc, reinterpret_cast<LPARAM>(&tops)));
  EXPECT_EQ(tops, (std::vector<HWND>{b, a}));  // newest on top
  tops.clear();
  EXPECT_FALSE(EnumWindows(&StopAtTwo, reinterpret_cast<LPARAM>(&tops)));
  EXPECT_EQ(tops.size(), 2u);

  EXPECT_EQ(FindWindow("logwin", nullptr), b);
  EXPECT_EQ(FindWindow(kClass, "ALPHA"), a);
  EXPECT_EQ(FindWindow(nullptr, "Beta"), b);
  EXPECT_EQ(FindWindow("Nothing", nullptr), 0);
  char name[32];
  EXPECT_EQ(GetClassName(c1, name, sizeof name), 6);
  EXPECT_STREQ(name, kClass);
  EXPECT_EQ(GetClassName(c1, name, 4), 3);  // truncated, terminated
  EXPECT_STREQ(name, "Log");
  EXPECT_NE(GetDesktopWindow(), 0);
  RECT d;
  GetWindowRect(GetDesktopWindow(), &d);
  EXPECT_EQ(d.right, 1024);
  EXPECT_EQ(d.bottom, 768);
}

TEST_F(Windows, ClientAreaFollowsTheFrame) {
  struct Case {
    DWORD style;
    DWORD ex;
    RECT client_in_window;  // client rectangle in window coordinates
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, {4, 23, 396, 296}},
      {WS_POPUP, 0, {0, 0, 400, 300}},
      {WS_POPUP | WS_BORDER, 0, {1, 1, 399, 299}},
      {WS_POPUP | WS_CAPTION, 0, {1, 20, 399, 299}},
      {WS_POPUP | WS_DLGFRAME, 0, {4, 4, 396, 296}},
      {WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, {4, 23, 396, 296}},
      {WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 384, 284}},
  };
  for (const Case& c : cases) {
    HWND h = CreateWindowEx(c.ex, kClass, "", c.style, 100, 50, 400, 300, 0, 0, 0, nullptr);
    ASSERT_NE(h, 0);
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    RECT got{o.x - wr.left, o.y - wr.top, o.x - wr.left + cr.right, o.y - wr.top + cr.bottom};
    EXPECT_TRUE(EqualRect(&got, &c.client_in_window))
        << std::hex << c.style << std::dec << ": " << got.left << "," << got.top << ","
        << got.right << "," << got.bottom;
    DestroyWindow(h);
  }
}

TEST_F(Windows, ChildCoordinatesNestInTheParentsClient) {
  HWND p = top("P", WS_POPUP | WS_BORDER | WS_VISIBLE, 100, 50, 400, 300);
  HWND c = child(p, 1, 30, 40, 100, 80, WS_CHILD | WS_VISIBLE | WS_BORDER);
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.left, 100 + 1 + 30);
  EXPECT_EQ(r.top, 50 + 1 + 40);
  EXPECT_EQ(r.right - r.left, 100);
  POINT pt{0, 0};
  ClientToScreen(c, &pt);
  EXPECT_EQ(pt.x, 132);
  EXPECT_EQ(pt.y, 92);
  ScreenToClient(c, &pt);
  EXPECT_EQ(pt.x, 0);
  EXPECT_EQ(pt.y, 0);
  POINT inside{135, 95};
  EXPECT_EQ(WindowFromPoint(inside), c);
  POINT parent_only{110, 60};
  EXPECT_EQ(WindowFromPoint(parent_only), p);
  EXPECT_EQ(ChildWindowFromPoint(p, POINT{40, 50}), c);
}

TEST_F(Windows, ShowStates) {
  HWND h = top("S", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));  // was hidden
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), h);

  log().clear();
  EXPECT_TRUE(ShowWindow(h, SW_SHOWMAXIMIZED));
  EXPECT_TRUE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, -4);
  EXPECT_EQ(r.top, -4);
  EXPECT_EQ(r.right, 1028);
  EXPECT_EQ(r.bottom, 772);
  EXPECT_TRUE(in_order({{h, WM_GETMINMAXINFO}, {h, WM_WINDOWPOSCHANGING},
                        {h, WM_WINDOWPOSCHANGED}, {h, WM_SIZE}}));
  EXPECT_EQ(find(h, WM_SIZE)->wp, SIZE_MAXIMIZED);

  log().clear();
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(find(h, WM_SIZE)->wp, SIZE_MINIMIZED);
  EXPECT_NE(GetActiveWindow(), h);  // SW_MINIMIZE hands activation on

  // Restoring a window minimised from maximised brings it back maximised,
  // and once more restores the normal placement.
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h));
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_FALSE(IsIconic(h));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 500);

  log().clear();
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(find(h, WM_SHOWWINDOW)->wp, FALSE);
  EXPECT_EQ(GetActiveWindow(), 0);
  EXPECT_FALSE(ShowWindow(h, SW_HIDE));
}

TEST_F(Windows, ShowCommandsAndActivation) {
  struct Case {
    int cmd;
    bool activates;
    bool iconic;
    bool zoomed;
  } cases[] = {
      {SW_SHOWNORMAL, true, false, false},  {SW_SHOW, true, false, false},
      {SW_SHOWNOACTIVATE, false, false, false}, {SW_SHOWNA, false, false, false},
      {SW_SHOWMINIMIZED, true, true, false}, {SW_SHOWMINNOACTIVE, false, true, false},
      {SW_SHOWMAXIMIZED, true, false, true}, {SW_RESTORE, true, false, false},
  };
  for (const Case& c : cases) {
    HWND other = top("Other");
    HWND h = top("T", WS_OVERLAPPEDWINDOW);
    ASSERT_EQ(GetActiveWindow(), other);
    ShowWindow(h, c.cmd);
    EXPECT_TRUE(IsWindowVisible(h)) << c.cmd;
    EXPECT_EQ(GetActiveWindow() == h, c.activates) << c.cmd;
    EXPECT_EQ(IsIconic(h) != FALSE, c.iconic) << c.cmd;
    EXPECT_EQ(IsZoomed(h) != FALSE, c.zoomed) << c.cmd;
    DestroyWindow(h);
    DestroyWindow(other);
  }
}

LRESULT MinMaxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETMINMAXINFO) {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
    mmi->ptMaxSize = {600, 400};
    mmi->ptMaxPosition = {10, 20};
    return 0;
  }
  return LogProc(h, m, w, l);
}

TEST_F(Windows, OwnedWindowsFollowTheirOwnerToTheIcon) {
  HWND owner = top("Owner");
  HWND owned = CreateWindow(kClass, "Owned", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, owner, 0, 0,
                            nullptr);
  HWND hidden = CreateWindow(kClass, "Hidden", WS_POPUP, 0, 0, 50, 50, owner, 0, 0, nullptr);
  log().clear();
  ShowWindow(owner, SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(owned));
  const Logged* off = find(owned, WM_SHOWWINDOW);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->wp, FALSE);
  EXPECT_EQ(off->lp, SW_PARENTCLOSING);
  log().clear();
  ShowWindow(owner, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(owned));
  EXPECT_FALSE(IsWindowVisible(hidden));  // it was hidden before: it stays so
  const Logged* on = find(owned, WM_SHOWWINDOW);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->lp, SW_PARENTOPENING);
  EXPECT_EQ(count(hidden, WM_SHOWWINDOW), 0);
}

BOOL g_may_open = FALSE;

LRESULT QueryOpenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back({h, m, w, l});
  if (m == WM_QUERYOPEN) return g_may_open;
  return DefWindowProc(h, m, w, l);
}

TEST_F(Windows, IconsOpenOnlyWhenTheyAgree) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &QueryOpenProc;
  wc.lpszClassName = "QueryOpen";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("QueryOpen", "Icon", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 0,
                        0, 300, 200, 0, 0, 0, nullptr);
  ASSERT_TRUE(IsIconic(h));
  g_may_open = FALSE;
  SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_EQ(count(h, WM_QUERYOPEN), 1);
  // A double click on the icon asks again.
  g_may_open = TRUE;
  nbwin::testing::double_click(h, 5, 5);
  nbwin::testing::run_until_idle();
  EXPECT_FALSE(IsIconic(h));
  EXPECT_EQ(count(h, WM_QUERYOPEN), 2);
}

TEST_F(Windows, MinMaxInfoShapesMaximising) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &MinMaxProc;
  wc.lpszClassName = "MinMax";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("MinMax", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, 0, 0, 100,
                        100, 0, 0, 0, nullptr);
  ASSERT_TRUE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 610);
  EXPECT_EQ(r.bottom, 420);
}

TEST_F(Windows, MovingAndSizingSendPositionMessages) {
  HWND h = top("M", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  struct Case {
    int x, y, w, h;
    bool move, size;
  } cases[] = {
      {10, 20, 100, 100, true, false},
      {10, 20, 150, 60, false, true},
      {30, 40, 50, 50, true, true},
      {30, 40, 50, 50, false, false},
  };
  for (const Case& c : cases) {
    log().clear();
    MoveWindow(h, c.x, c.y, c.w, c.h, TRUE);
    EXPECT_EQ(count(h, WM_WINDOWPOSCHANGING), 1);
    EXPECT_EQ(count(h, WM_MOVE), c.move ? 1 : 0) << c.x << "," << c.y;
    EXPECT_EQ(count(h, WM_SIZE), c.size ? 1 : 0) << c.w << "x" << c.h;
    if (c.size) {
      EXPECT_EQ(find(h, WM_SIZE)->lp, MAKELPARAM(c.w, c.h));
    }
    if (c.move) {
      EXPECT_EQ(find(h, WM_MOVE)->lp, MAKELPARAM(c.x, c.y));
    }
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.bottom - r.top, c.h);
  }
  // SWP_NOMOVE | SWP_NOSIZE keeps both.
  SetWindowPos(h, 0, 500, 500, 1, 1, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 80);
}

TEST_F(Windows, ZOrderAndTopmost) {
  HWND a = top("A");
  HWND b = top("B");
  HWND t = CreateWindowEx(WS_EX_TOPMOST, kClass, "T", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 0,
                          0, nullptr);
  EXPECT_EQ(GetTopWindow(0), t);
  BringWindowToTop(a);
  // A topmost window stays above the others.
  EXPECT_EQ(GetTopWindow(0), t);
  EXPECT_EQ(GetWindow(t, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetActiveWindow(), a);
  SetWindowPos(t, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(0), b);
  // Owned windows stay above their owner.
  HWND owned = CreateWindow(kClass, "O", WS_POPUP | WS_VISIBLE, 0, 0, 5, 5, a, 0, 0, nullptr);
  BringWindowToTop(a);
  EXPECT_EQ(GetTopWindow(0), owned);
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), a);
}

TEST_F(Windows, TextGoesThroughMessages) {
  HWND h = top("First");
  char buf[16];
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "First");
  log().clear();
  SetWindowText(h, "A longer title");
  EXPECT_EQ(count(h, WM_SETTEXT), 1);
  EXPECT_EQ(GetWindowTextLength(h), 14);
  EXPECT_EQ(GetWindowText(h, buf, 5), 4);
  EXPECT_STREQ(buf, "A lo");
  EXPECT_EQ(GetWindowText(h, buf, 0), 0);
  SetWindowText(h, nullptr);
  EXPECT_EQ(GetWindowTextLength(h), 0);
  EXPECT_EQ(GetWindowText(0x7777, buf, sizeof buf), 0);
}

TEST_F(Windows, WindowWordsAndLongs) {
  HWND p = top();
  HWND h = child(p, 5, 0, 0, 10, 10);
  struct Case {
    int index;
    bool valid;
  } words[] = {{0, true}, {2, true}, {30, true}, {31, false}, {32, false}, {-1, false}};
  for (const Case& c : words) {
    EXPECT_EQ(SetWindowWord(h, c.index, 0xBEEF), 0) << c.index;
    EXPECT_EQ(GetWindowWord(h, c.index), c.valid ? 0xBEEF : 0) << c.index;
  }
  // Words are little-endian bytes of the same extra area as longs.
  SetWindowWord(h, 4, 0x1234);
  SetWindowWord(h, 6, 0xABCD);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, 4)), 0xABCD1234u);
  EXPECT_EQ(static_cast<uint32_t>(SetWindowLong(h, 28, 0x01020304)), 0xBEEF0000u);  // words 28, 30
  EXPECT_EQ(GetWindowWord(h, 28), 0x0304);
  EXPECT_EQ(GetWindowLong(h, 29), 0);  // runs past the end
  EXPECT_EQ(GetWindowWord(h, GWW_ID), 5);
  EXPECT_EQ(GetWindowWord(h, GWW_HWNDPARENT), p);
  EXPECT_TRUE(GetWindowLong(h, GWL_STYLE) & WS_CHILD);
  SetWindowLong(h, GWL_STYLE, GetWindowLong(h, GWL_STYLE) | WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(h));
  // An owner changes through GWW_HWNDPARENT.
  HWND other = top("Other");
  HWND popup = CreateWindow(kClass, "", WS_POPUP, 0, 0, 5, 5, 0, 0, 0, nullptr);
  EXPECT_EQ(GetParent(popup), 0);
  SetWindowWord(popup, GWW_HWNDPARENT, other);
  EXPECT_EQ(GetParent(popup), other);
  // Class words and extra bytes.
  HCURSOR cur = LoadCursor(0, IDC_WAIT);
  SetClassWord(h, GCW_HCURSOR, cur);
  EXPECT_EQ(GetClassWord(p, GCW_HCURSOR), cur);  // the class is shared
  EXPECT_EQ(GetClassWord(h, GCW_CBWNDEXTRA), 32);
  SetClassWord(h, 6, 0x5566);
  EXPECT_EQ(GetClassWord(p, 6), 0x5566);
  EXPECT_EQ(GetClassWord(p, 7), 0);
}

int g_sub_calls = 0;
LONG g_old_proc = 0;

LRESULT SubProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    ++g_sub_calls;
    return 100 + CallWindowProc(reinterpret_cast<WNDPROC>(g_old_proc), h, m, w, l);
  }
  if (m == WM_USER + 2) return 7;  // swallowed here
  return CallWindowProc(reinterpret_cast<WNDPROC>(g_old_proc), h, m, w, l);
}

LRESULT AnswerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) return 1;
  return LogProc(h, m, w, l);
}

TEST_F(Windows, SubclassingThroughTheProcedureToken) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &AnswerProc;
  wc.lpszClassName = "Answer";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("Answer", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  g_sub_calls = 0;
  g_old_proc = GetWindowLong(h, GWL_WNDPROC);
  ASSERT_NE(g_old_proc, 0);
  EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, ProcToLong(&SubProc)), g_old_proc);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 101);
  EXPECT_EQ(g_sub_calls, 1);
  log().clear();
  EXPECT_EQ(SendMessage(h, WM_USER + 2, 0, 0), 7);
  EXPECT_EQ(count(h, WM_USER + 2), 0);  // the original never saw it
  SendMessage(h, WM_USER + 3, 0, 0);
  EXPECT_EQ(count(h, WM_USER + 3), 1);  // passed on
  // A LONG that is not a procedure token changes nothing.
  EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, 12345), 0);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 101);
  // Unsubclassing with the saved token, and the typed form.
  SetWindowLong(h, GWL_WNDPROC, g_old_proc);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 1);
  EXPECT_EQ(SubclassWindow(h, &SubProc), &AnswerProc);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 101);
  EXPECT_EQ(GetClassLong(h, GCL_WNDPROC), ProcToLong(&AnswerProc));  // class keeps its own
}

TEST_F(Windows, ClassRegistration) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &LogProc;
  wc.lpszClassName = "logwin";  // names ignore case
  EXPECT_EQ(RegisterClass(&wc), 0);
  wc.lpszClassName = "Fresh";
  wc.cbWndExtra = -1;
  EXPECT_EQ(RegisterClass(&wc), 0);
  wc.cbWndExtra = 4;
  ATOM a = RegisterClass(&wc);
  EXPECT_GE(a, 0xC000);
  HWND h = CreateWindow(MAKEINTATOM(a), "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GetClassWord(h, GCW_ATOM), a);
  EXPECT_FALSE(UnregisterClass("Fresh", 0));  // a window still uses it
  DestroyWindow(h);
  WNDCLASS got{};
  EXPECT_TRUE(GetClassInfo(0, "FRESH", &got));
  EXPECT_EQ(got.cbWndExtra, 4);
  EXPECT_EQ(got.lpfnWndProc, &LogProc);
  EXPECT_TRUE(UnregisterClass("Fresh", 0));
  EXPECT_FALSE(GetClassInfo(0, "Fresh", &got));
  EXPECT_FALSE(UnregisterClass("Fresh", 0));
}

TEST_F(Windows, ActivationMessages) {
  HWND a = top("A");
  HWND b = top("B");
  ASSERT_EQ(GetActiveWindow(), b);
  log().clear();
  EXPECT_EQ(SetActiveWindow(a), b);
  EXPECT_TRUE(in_order({{b, WM_NCACTIVATE}, {b, WM_ACTIVATE}, {b, WM_KILLFOCUS},
                        {a, WM_NCACTIVATE}, {a, WM_ACTIVATE}, {a, WM_SETFOCUS}}));
  const Logged* off = find(b, WM_ACTIVATE);
  EXPECT_EQ(off->wp, WA_INACTIVE);
  EXPECT_EQ(LOWORD(off->lp), a);  // the window being activated
  const Logged* on = find(a, WM_ACTIVATE);
  EXPECT_EQ(on->wp, WA_ACTIVE);
  EXPECT_EQ(LOWORD(on->lp), b);
  EXPECT_EQ(HIWORD(on->lp), 0);  // not minimised
  EXPECT_EQ(find(b, WM_NCACTIVATE)->wp, FALSE);
  EXPECT_EQ(count(0, WM_ACTIVATEAPP), 0);  // the application stayed active
  EXPECT_EQ(GetFocus(), a);
  // Activating nothing deactivates the application.
  log().clear();
  ShowWindow(a, SW_HIDE);
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), 0);
  EXPECT_GE(count(a, WM_ACTIVATEAPP), 1);
}

TEST_F(Windows, FocusMovesWithKillAndSet) {
  HWND a = top("A");
  HWND c1 = child(a, 1, 0, 0, 10, 10);
  HWND c2 = child(a, 2, 20, 0, 10, 10);
  HWND b = top("B");
  log().clear();
  EXPECT_EQ(SetFocus(c1), b);
  // The child's top-level window became active first.
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), c1);
  log().clear();
  EXPECT_EQ(SetFocus(c2), c1);
  EXPECT_TRUE(in_order({{c1, WM_KILLFOCUS}, {c2, WM_SETFOCUS}}));
  EXPECT_EQ(find(c1, WM_KILLFOCUS)->wp, c2);
  EXPECT_EQ(find(c2, WM_SETFOCUS)->wp, c1);
  // Disabling the focus window takes the focus away.
  EXPECT_FALSE(EnableWindow(c2, FALSE));
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_TRUE(EnableWindow(c2, TRUE));  // it was disabled
  EXPECT_EQ(count(c2, WM_ENABLE), 2);
  SetFocus(c2);
  log().clear();
  DestroyWindow(c2);
  EXPECT_EQ(GetFocus(), a);  // the parent takes over
  EXPECT_TRUE(in_order({{c2, WM_KILLFOCUS}, {a, WM_SETFOCUS}, {c2, WM_DESTROY}}));
  EXPECT_EQ(SetFocus(0x7777), 0);
}

TEST_F(Windows, CaptureSetAndRelease) {
  HWND a = top("A");
  HWND b = top("B");
  EXPECT_EQ(SetCapture(a), 0);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(GetCapture(), b);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), 0);
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), 0);
}

// Procedures that tear windows down from inside their own messages.
HWND g_victim = 0;

LRESULT HostileProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETTEXT || m == WM_GETTEXTLENGTH) return DefWindowProc(h, m, w, l);
  log().push_back({h, m, w, l});
  char name[16] = {};
  GetWindowText(h, name, sizeof name);
  std::string n = name;
  if (m == WM_CREATE && n == "self") {
    DestroyWindow(h);
    return 0;
  }
  if (m == WM_DESTROY && n == "parent-killer") DestroyWindow(GetParent(h));
  if (m == WM_ACTIVATE && w == WA_INACTIVE && n == "quitter") DestroyWindow(h);
  if (m == WM_KILLFOCUS && n == "spoiler" && IsWindow(g_victim)) DestroyWindow(g_victim);
  if (m == WM_SHOWWINDOW && n == "vanish") DestroyWindow(h);
  return DefWindowProc(h, m, w, l);
}

TEST_F(Windows, ProceduresDestroyingWindowsMidMessage) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &HostileProc;
  wc.lpszClassName = "Hostile";
  ASSERT_NE(RegisterClass(&wc), 0);
  auto make = [](const char* name, DWORD style, HWND parent) {
    return CreateWindow("Hostile", name, style, 0, 0, 50, 50, parent,
                        static_cast<HMENU>((style & WS_CHILD) ? 1 : 0), 0, nullptr);
  };
  // A window that destroys itself in WM_CREATE is not created.
  EXPECT_EQ(make("self", WS_POPUP | WS_VISIBLE, 0), 0);
  // A child destroying its parent during the parent's destruction.
  HWND p = make("parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
  HWND c = make("parent-killer", WS_CHILD | WS_VISIBLE, p);
  ASSERT_NE(c, 0);
  EXPECT_TRUE(DestroyWindow(p));
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  // A window that goes when it loses activation.
  HWND q = make("quitter", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
  HWND o = make("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
  EXPECT_FALSE(IsWindow(q));
  EXPECT_EQ(GetActiveWindow(), o);
  // Focus moving to a window that the loser of the focus destroys.
  HWND s = make("spoiler", WS_CHILD | WS_VISIBLE, o);
  g_victim = make("victim", WS_CHILD | WS_VISIBLE, o);
  SetFocus(s);
  SetFocus(g_victim);
  EXPECT_FALSE(IsWindow(g_victim));
  EXPECT_NE(GetFocus(), g_victim);
  // Showing a window that destroys itself on WM_SHOWWINDOW.
  HWND v = make("vanish", WS_POPUP, 0);
  ShowWindow(v, SW_SHOW);
  EXPECT_FALSE(IsWindow(v));
  nbwin::testing::run_until_idle();
}

BOOL g_refuse_end = FALSE;

LRESULT EndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back({h, m, w, l});
  if (m == WM_QUERYENDSESSION) return g_refuse_end ? FALSE : TRUE;
  return DefWindowProc(h, m, w, l);
}

TEST_F(Windows, CloseAndEndSession) {
  HWND h = top("Closing");
  SendMessage(h, WM_CLOSE, 0, 0);  // DefWindowProc destroys
  EXPECT_FALSE(IsWindow(h));
  WNDCLASS wc{};
  wc.lpfnWndProc = &EndProc;
  wc.lpszClassName = "Ending";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND a = CreateWindow("Ending", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  HWND b = CreateWindow("Ending", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  for (BOOL refuse : {FALSE, TRUE}) {
    g_refuse_end = refuse;
    log().clear();
    EXPECT_EQ(ExitWindows(0, 0), !refuse);
    EXPECT_EQ(find(a, WM_ENDSESSION)->wp, !refuse);
    EXPECT_EQ(find(b, WM_ENDSESSION)->wp, !refuse);
  }
}

}  // namespace
