// The X11 desktop with a window manager running: a small one in the test
// (announced on the root window, mapping and configuring what it is asked
// to, moving, sizing and iconifying windows as a person would through it).
// The window manager draws caption and frame, so the X window shows only
// the menu bar and client area, and its moves come back to the layer.
// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "desktop/backend.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/user.h"
#include "xsession.h"

namespace {

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Logged> g_log;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_log.push_back({h, m, w, l});
  return DefWindowProc(h, m, w, l);
}

const Logged* last(HWND hwnd, UINT msg) {
  const Logged* out = nullptr;
  for (const Logged& l : g_log)
    if (l.hwnd == hwnd && l.msg == msg) out = &l;
  return out;
}

// The window manager, on the test's own connection; it acts whenever the
// test turns the loop.
struct Wm {
  Display* d = nullptr;
  std::vector<Window> activated;  // _NET_ACTIVE_WINDOW requests

  void start() {
    d = xtest::viewer();
    Window root = DefaultRootWindow(d);
    Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    Atom sup = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(d, root, sup, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check), 1);
    XChangeProperty(d, check, sup, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check), 1);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
  }
  void step() {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapRequest) {
        XMapWindow(d, ev.xmaprequest.window);
      } else if (ev.type == ConfigureRequest) {
        XConfigureRequestEvent& r = ev.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
      } else if (ev.type == ClientMessage &&
                 ev.xclient.message_type == XInternAtom(d, "_NET_ACTIVE_WINDOW", False)) {
        activated.push_back(ev.xclient.window);
        XSetInputFocus(d, ev.xclient.window, RevertToParent, CurrentTime);
      } else if (ev.type == ClientMessage &&
                 ev.xclient.message_type == XInternAtom(d, "WM_CHANGE_STATE", False) &&
                 ev.xclient.data.l[0] == IconicState) {
        iconify(ev.xclient.window);
      }
    }
    XSync(d, False);
  }
  // A window made an icon: WM_STATE says so before the window goes.
  void iconify(Window w) {
    set_state(w, IconicState);
    XUnmapWindow(d, w);
    XSync(d, False);
  }
  void restore(Window w) {
    set_state(w, NormalState);
    XMapWindow(d, w);
    XSync(d, False);
  }
  void set_state(Window w, long state) {
    Atom a = XInternAtom(d, "WM_STATE", False);
    long v[2] = {state, 0};
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 2);
  }
  // A person dragging the window by its caption: the window manager moves
  // it and tells it where it now is.
  void move(Window w, int x, int y) {
    XMoveWindow(d, w, x, y);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XEvent ev{};
    ev.xconfigure.type = ConfigureNotify;
    ev.xconfigure.event = w;
    ev.xconfigure.window = w;
    ev.xconfigure.x = x;
    ev.xconfigure.y = y;
    ev.xconfigure.width = a.width;
    ev.xconfigure.height = a.height;
    XSendEvent(d, w, False, StructureNotifyMask, &ev);
    XSync(d, False);
  }
};

Wm g_wm;

class X11WindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(xtest::start_server(why)) << why;
    static bool started = false;
    if (!started) g_wm.start();
    started = true;
  }
  void SetUp() override {
    nbwin::testing::reset_desktop();
    ASSERT_STREQ(nbwin::desktop::backend().name, "x11");
    WNDCLASS wc{};
    wc.lpfnWndProc = &LogProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "WmLog";
    RegisterClass(&wc);
    g_log.clear();
  }
  void TearDown() override { nbwin::testing::reset_desktop(); }

  static bool turn(const std::function<bool()>& done) {
    return xtest::loop_until([&] {
      g_wm.step();
      return done();
    });
  }
  static HWND open(const char* title, DWORD style, int x, int y, int w, int h) {
    HWND hwnd = CreateWindow("WmLog", title, style, x, y, w, h, 0, 0, 0, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    turn([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(g_wm.d, xtest::xwin(hwnd), &a) && a.map_state == IsViewable;
    });
    // The Expose of the mapping on its way to the program.
    int turns = 0;
    turn([&] { return ++turns > 10; });
    return hwnd;
  }
};

TEST_F(X11WindowManager, TheXWindowHoldsTheAreaBelowTheCaption) {
  HWND hwnd = open("Managed", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300);
  Window xw = xtest::xwin(hwnd);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(g_wm.d, xw, &a));
  ASSERT_EQ(a.map_state, IsViewable);
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // The frame and caption are the window manager's; the rest is ours.
  int frame = origin.x - wr.left;
  EXPECT_EQ(a.x, wr.left + frame);
  EXPECT_EQ(a.y, origin.y);  // no menu: the client area starts right there
  EXPECT_EQ(a.width, wr.right - wr.left - 2 * frame);
  EXPECT_EQ(a.height, cr.bottom);
  // What the server shows is the client area as the layer drew it.
  XImage* img = XGetImage(g_wm.d, xw, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  int differ = 0;
  for (int y = 0; y < a.height; y += 7)
    for (int x = 0; x < a.width; x += 7) {
      unsigned long px = XGetPixel(img, x, y);
      COLORREF got = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
      if (got != nbwin::testing::pixel(hwnd, x, y, true)) ++differ;
    }
  XDestroyImage(img);
  EXPECT_EQ(differ, 0);
  // A popup without caption goes past the window manager.
  HWND pop = CreateWindow("WmLog", "", WS_POPUP | WS_BORDER, 150, 150, 80, 40, hwnd, 0, 0, nullptr);
  ShowWindow(pop, SW_SHOWNOACTIVATE);
  g_wm.step();
  ASSERT_TRUE(XGetWindowAttributes(g_wm.d, xtest::xwin(pop), &a));
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(a.x, 150);
}

TEST_F(X11WindowManager, MovesAndSizesByTheWindowManagerReachTheWindow) {
  HWND hwnd = open("Managed", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300);
  Window xw = xtest::xwin(hwnd);
  RECT before;
  GetWindowRect(hwnd, &before);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  g_wm.move(xw, origin.x + 50, origin.y + 30);
  ASSERT_TRUE(turn([&] {
    RECT r;
    GetWindowRect(hwnd, &r);
    return r.left == before.left + 50;
  }));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.top, before.top + 30);
  EXPECT_EQ(r.right - r.left, before.right - before.left);
  ASSERT_NE(last(hwnd, WM_MOVE), nullptr);
  g_log.clear();
  XResizeWindow(g_wm.d, xw, 500, 250);
  XSync(g_wm.d, False);
  ASSERT_TRUE(turn([&] { return last(hwnd, WM_SIZE) != nullptr; }));
  RECT cr;
  GetClientRect(hwnd, &cr);
  EXPECT_EQ(cr.right, 500);
  EXPECT_EQ(cr.bottom, 250);
  EXPECT_EQ(LOWORD(last(hwnd, WM_SIZE)->lp), 500);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, before.left + 50);  // the place stays
}

TEST_F(X11WindowManager, IconifyAndRestoreByTheWindowManager) {
  HWND hwnd = open("Managed", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300);
  Window xw = xtest::xwin(hwnd);
  RECT normal;
  GetWindowRect(hwnd, &normal);
  // Withdrawn is not iconic: the window manager going away unmaps too.
  XUnmapWindow(g_wm.d, xw);
  XSync(g_wm.d, False);
  int turns = 0;
  turn([&] { return ++turns > 10; });
  EXPECT_FALSE(IsIconic(hwnd));
  XMapWindow(g_wm.d, xw);
  XSync(g_wm.d, False);
  g_wm.iconify(xw);  // the person pressed the minimise button
  ASSERT_TRUE(turn([&] { return IsIconic(hwnd) != FALSE; }));
  g_wm.restore(xw);
  ASSERT_TRUE(turn([&] { return IsIconic(hwnd) == FALSE; }));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_TRUE(EqualRect(&r, &normal));
  // Minimised by the program: the window manager is asked to iconify it.
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(turn([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(g_wm.d, xw, &a) && a.map_state == IsUnmapped;
  }));
  EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(X11WindowManager, ActivationGoesThroughTheWindowManager) {
  HWND one = open("One", WS_OVERLAPPEDWINDOW, 100, 80, 300, 200);
  HWND two = open("Two", WS_OVERLAPPEDWINDOW, 500, 80, 300, 200);
  g_wm.activated.clear();
  SetActiveWindow(one);
  ASSERT_TRUE(turn([&] { return !g_wm.activated.empty(); }));
  EXPECT_EQ(g_wm.activated.back(), xtest::xwin(one));
  // The window manager's focus decides: it gives the focus to two.
  g_log.clear();
  XSetInputFocus(g_wm.d, xtest::xwin(two), RevertToParent, CurrentTime);
  XSync(g_wm.d, False);
  ASSERT_TRUE(turn([&] { return GetActiveWindow() == two; }));
  ASSERT_NE(last(one, WM_ACTIVATE), nullptr);
  EXPECT_EQ(LOWORD(last(one, WM_ACTIVATE)->wp), WA_INACTIVE);
}

}  // namespace
