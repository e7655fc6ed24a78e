// The X11 desktop under a private Xvfb, with xdotool and xclip as the
// person at the keyboard: windows on the server, typed keys and clicks as
// messages, pixels as the layer drew them, the close request, the
// clipboard both ways and files dropped from a file manager.
// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/backend.h"
#include "desktop/x11/selection.h"
#include "testsupport.h"
#include "win/clipboard.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/testing.h"
#include "win/user.h"
#include "xsession.h"

namespace {

// Drives the layer's windows from outside, with X tools and a second connection, and checks both
// ends: the messages in g_log and the state the X server reports. LogProc appends each message
// before it handles it; first and chars_of search that log, so a test clears it where older
// messages could satisfy a wait. Input from other programs is taken in as the loop turns, hence
// the waits through loop_until. The clipboard tests work at two levels: the selection functions of
// xsel, and the clipboard calls a program makes. File drops come from a thread that plays the file
// manager.
struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// first() hands out pointers into this vector. A message logged later can move the elements and
// clear() ends them, so such a pointer must not be kept across another turn of the loop.
std::vector<Logged> g_log;

// Logs first and acts afterwards, so messages sent from inside CreateWindow or DestroyWindow are
// kept too. The painting is fixed, which gives the pixel test known content: a blue field, a
// yellow band covering 10,10 to 109,39 (right and bottom are exclusive) and a line of green text.
LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_log.push_back({h, m, w, l});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 160));
    FillRect(dc, &r, blue);
    DeleteObject(blue);
    RECT band{10, 10, 110, 40};
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    FillRect(dc, &band, yellow);
    DeleteObject(yellow);
    SetTextColor(dc, RGB(0, 255, 0));
    // Leaves the blue behind the letters; in opaque mode TextOut would fill their cells with the
    // background colour.
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 12, 50, "Ready 5250", 10);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

constexpr const char* kClass = "XLogWin";

// Puts typed text together from WM_CHAR in order of arrival, one code page 1252 byte for each
// message, so Enter adds \r. WM_SYSCHAR is not counted, which keeps Alt combinations out of the
// string.
std::string chars_of(HWND hwnd) {
  std::string s;
  for (const Logged& l : g_log)
    if (l.hwnd == hwnd && l.msg == WM_CHAR) s.push_back(static_cast<char>(l.wp));
  return s;
}

// The first `msg` to `hwnd` (with that wParam unless it is -1).
const Logged* first(HWND hwnd, UINT msg, long wp = -1) {
  // The loop variable is a reference, so the address returned is that of the logged entry. Since
  // wp is signed, -1 can stand for any value while 0 remains a value to match, as in the search
  // for WM_ACTIVATEAPP with FALSE.
  for (const Logged& l : g_log)
    if (l.hwnd == hwnd && l.msg == msg && (wp < 0 || l.wp == static_cast<WPARAM>(wp))) return &l;
  return nullptr;
}


class X11Desktop : public ::testing::Test {
 protected:
  // Runs once for each suite, and X11Clipboard inherits it, so start_server can be called more
  // than once in one process.
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(xtest::start_server(why)) << why;
  }
  void SetUp() override {
    nbwin::testing::reset_desktop();
    ASSERT_STREQ(nbwin::desktop::backend().name, "x11");
    nbwin::desktop::xsel::bridge_clipboard();  // the reset forgot it
    WNDCLASS wc{};
    // Without this style the second click of a pair comes as another button-down message, and the
    // double-click test would wait in vain.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &LogProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    // Comes after the reset, so messages logged while old windows go away cannot be found by the
    // new test.
    g_log.clear();
  }
  void TearDown() override {
    // An empty Content replaces what the test offered, so its text or picture is not carried into
    // the next one.
    nbwin::desktop::xsel::offer({});
    nbwin::testing::reset_desktop();
    g_log.clear();
  }

  // Shows the window and turns the loop until idle, so the messages of creation, activation and
  // painting are already in g_log on return. By default the window covers 60,40 to 460,340, well
  // inside the 1280 x 1024 screen.
  static HWND open(const char* title = "Session A", DWORD style = WS_OVERLAPPEDWINDOW,
                   HWND owner = 0, int x = 60, int y = 40, int w = 400, int h = 300) {
    HWND hwnd = CreateWindow(kClass, title, style, x, y, w, h, owner, 0, 0, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    nbwin::testing::run_until_idle();
    XSync(xtest::viewer(), False);
    return hwnd;
  }

  // Gives the raw bytes of a property; a missing one and an empty one both come back as an empty
  // string. Xlib hands over format 32 items as longs, so their size is counted in sizeof(long):
  // 1026 items are 8208 bytes where a long has 8. The length limit is in 32-bit units, so values
  // beyond 256 KB would be cut.
  static std::string text_prop(Window w, const char* name) {
    Display* d = xtest::viewer();
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 65536, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), items * (format == 32 ? sizeof(long) : format / 8));
    if (data) XFree(data);
    return out;
  }

  static xtest::Run xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return xtest::run_tool(args);
  }
};

TEST_F(X11Desktop, TopLevelWindowsAreXWindowsWithTheirTitleOwnerAndPlace) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  HWND main = open("Sitzung \xC4 \x80");  // 1252: A umlaut, euro sign
  Window xw = xtest::xwin(main);
  ASSERT_NE(xw, 0u);
  Display* d = xtest::viewer();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d, xw, &a));
  EXPECT_EQ(a.map_state, IsViewable);
  // No window manager here: the X window holds the whole window, frame too.
  RECT r;
  GetWindowRect(main, &r);
  // X gives a position relative to the parent. Nothing reparents the window here, so its parent is
  // the root and the numbers compare directly with GetWindowRect.
  EXPECT_EQ(a.x, r.left);
  EXPECT_EQ(a.y, r.top);
  EXPECT_EQ(a.width, r.right - r.left);
  EXPECT_EQ(a.height, r.bottom - r.top);
  // The title crosses from code page 1252 to UTF-8: 0xC4 is U+00C4, bytes C3 84, and 0x80 is
  // U+20AC, bytes E2 82 AC.
  EXPECT_EQ(text_prop(xw, "_NET_WM_NAME"), "Sitzung \xC3\x84 \xE2\x82\xAC");
  EXPECT_EQ(text_prop(xw, "_NET_WM_ICON"), "");  // the class has none

  // The class icon, 32 x 32 ARGB: opaque where it is drawn.
  SetClassWord(main, GCW_HICON, LoadIcon(0, IDI_EXCLAMATION));
  XSync(d, False);
  std::string icon = text_prop(xw, "_NET_WM_ICON");  // longs, as Xlib hands them over
  // Width, height and one long for each pixel: 2 + 1024 = 1026. This must be an ASSERT, since the
  // loop below reads that many.
  ASSERT_EQ(icon.size(), (2 + 32 * 32) * sizeof(long));
  const long* v = reinterpret_cast<const long*>(icon.data());
  EXPECT_EQ(v[0], 32);
  EXPECT_EQ(v[1], 32);
  int opaque = 0;
  // Alpha is in bits 24 to 31; the mask after the shift drops whatever the upper half of a 64-bit
  // long holds.
  for (int i = 2; i < 2 + 32 * 32; ++i) opaque += (v[i] >> 24 & 0xFF) == 0xFF;
  EXPECT_GT(opaque, 100);
  EXPECT_LT(opaque, 32 * 32);  // and clear around the shape

  SetWindowText(main, "Renamed");
  XSync(d, False);
  EXPECT_EQ(text_prop(xw, "_NET_WM_NAME"), "Renamed");

  HWND dlg = open("Options", WS_POPUP | WS_CAPTION | WS_SYSMENU, main, 120, 120, 200, 150);
  Window owner = 0;
  // A window's owner appears in X as WM_TRANSIENT_FOR, which has to name the owner's X window.
  ASSERT_TRUE(XGetTransientForHint(d, xtest::xwin(dlg), &owner));
  EXPECT_EQ(owner, xw);

  MoveWindow(main, 200, 150, 500, 320, TRUE);
  nbwin::testing::run_until_idle();
  XSync(d, False);
  ASSERT_TRUE(XGetWindowAttributes(d, xw, &a));
  EXPECT_EQ(a.x, 200);
  EXPECT_EQ(a.y, 150);
  EXPECT_EQ(a.width, 500);
  EXPECT_EQ(a.height, 320);

  // Hiding unmaps the X window but keeps it, so it can still be queried. Destroying removes it,
  // and xwin then gives 0.
  ShowWindow(dlg, SW_HIDE);
  XSync(d, False);
  ASSERT_TRUE(XGetWindowAttributes(d, xtest::xwin(dlg), &a));
  EXPECT_EQ(a.map_state, IsUnmapped);
  DestroyWindow(main);  // the dialog it owns goes with it
  XSync(d, False);
  EXPECT_EQ(xtest::xwin(main), 0u);
  EXPECT_EQ(xtest::xwin(dlg), 0u);
}

TEST_F(X11Desktop, ServerShowsThePixelsTheLayerDrew) {
  HWND main = open();
  Display* d = xtest::viewer();
  RECT r;
  GetWindowRect(main, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  // XGetImage fails with BadMatch unless the window is viewable and the rectangle lies on the
  // screen; the default place of open() meets both.
  XImage* img = XGetImage(d, xtest::xwin(main), 0, 0, w, h, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned long px = XGetPixel(img, x, y);
      // With false the point counts from the corner of the whole window, which matches the X
      // window because that holds the frame too.
      COLORREF want = nbwin::testing::pixel(main, x, y, false);
      // The server's pixel is 0xRRGGBB, while a COLORREF has red in its low byte: yellow is
      // 0xFFFF00 in the image and 0x00FFFF as a COLORREF. RGB() puts the parts in that order.
      COLORREF got = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
      // The count goes up for each differing pixel, as && reaches it only after a mismatch, but
      // just the first five are printed.
      if (got != want && differ++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " != " << want;
    }
  XDestroyImage(img);
  EXPECT_EQ(differ, 0);
  // And the drawing is the test's own: the yellow band inside the client.
  EXPECT_EQ(nbwin::testing::pixel(main, 20, 20), RGB(255, 255, 0));
  // When the variable names a file, the top left 700 x 420 of the screen is saved there as a PNG.
  // The test's result does not depend on it.
  if (const char* shot = std::getenv("NB400_X11_SHOT")) {
    XImage* all = XGetImage(d, DefaultRootWindow(d), 0, 0, 700, 420, AllPlanes, ZPixmap);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 700, 420);
    for (int y = 0; y < 420; ++y)
      for (int x = 0; x < 700; ++x)
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                    y * cairo_image_surface_get_stride(s))[x] =
            static_cast<uint32_t>(XGetPixel(all, x, y));
    // The pixels were written directly into the surface's memory, and cairo has to be told before
    // it reads them.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, shot);
    cairo_surface_destroy(s);
    XDestroyImage(all);
  }
}

TEST_F(X11Desktop, TypedKeysArriveAsKeyAndCharacterMessages) {
  HWND main = open();
  ASSERT_EQ(GetActiveWindow(), main);
  // xdotool types to whichever window has the X focus, so keys sent before the focus arrives would
  // be lost to this window.
  ASSERT_TRUE(xtest::loop_until([&] { return GetFocus() == main; }));
  ASSERT_EQ(xdotool({"type", "--delay", "20", "Ab1!~ x"}).status, 0);
  ASSERT_EQ(xdotool({"key", "F5", "shift+F3", "Return"}).status, 0);
  // Return is the last key sent, so once its release is logged the earlier keys are in the log as
  // well.
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_KEYUP, VK_RETURN) != nullptr; }));
  // F5 and Shift+F3 add no characters; Return adds the \r.
  EXPECT_EQ(chars_of(main), "Ab1!~ x\r");
  const Logged* f5 = first(main, WM_KEYDOWN, VK_F5);
  ASSERT_NE(f5, nullptr);
  // lParam packs the repeat count in bits 0 to 15, the scan code in bits 16 to 23, the previous
  // state in bit 30 and the transition in bit 31.
  EXPECT_EQ((f5->lp >> 16) & 0xFF, 0x3F);  // scan code
  EXPECT_EQ(f5->lp & 0xFFFF, 1);           // repeat count
  const Logged* shift = first(main, WM_KEYDOWN, VK_SHIFT);
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ((shift->lp >> 16) & 0xFF, 0x2A);
  const Logged* up = first(main, WM_KEYUP, VK_F5);
  ASSERT_NE(up, nullptr);
  EXPECT_NE(up->lp & (1L << 31), 0);  // transition
  EXPECT_NE(up->lp & (1L << 30), 0);  // was down
  // F3 came with Shift held.
  const Logged* f3 = first(main, WM_KEYDOWN, VK_F3);
  ASSERT_NE(f3, nullptr);
  // Typing the capital A already logged a Shift press, so finding one proves nothing about F3. The
  // loop follows Shift down and up as far as F3's own entry, found by its address, and keeps the
  // state at that moment.
  bool shift_held = false;
  for (const Logged& l : g_log) {
    if (&l == f3) break;
    if (l.msg == WM_KEYDOWN && l.wp == VK_SHIFT) shift_held = true;
    if (l.msg == WM_KEYUP && l.wp == VK_SHIFT) shift_held = false;
  }
  EXPECT_TRUE(shift_held);
  // Alt reaches the menu side as a system key.
  ASSERT_EQ(xdotool({"key", "alt+f"}).status, 0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_SYSCHAR) != nullptr; }));
  // wParam is the character, a small f, and not the virtual key, which would be 'F'.
  EXPECT_EQ(first(main, WM_SYSCHAR)->wp, static_cast<WPARAM>('f'));
  EXPECT_NE(first(main, WM_SYSKEYDOWN, VK_MENU), nullptr);
}

TEST_F(X11Desktop, AHeldKeyRepeatsAsTheDesktopRepeatsIt) {
  HWND main = open();
  ASSERT_TRUE(xtest::loop_until([&] { return GetFocus() == main; }));
  // xdotool runs these commands one after another, so the key stays down for a second and the
  // server's own auto-repeat produces the repeats.
  ASSERT_EQ(xdotool({"keydown", "a", "sleep", "1", "keyup", "a"}).status, 0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_KEYUP, 'A') != nullptr; }));
  std::vector<LPARAM> downs;
  for (const Logged& l : g_log)
    if (l.hwnd == main && l.msg == WM_KEYDOWN && l.wp == 'A') downs.push_back(l.lp);
  ASSERT_GE(downs.size(), 2u);  // the server repeats after its delay
  // Bit 30 says whether the key was down before: clear for the press, set for the repeats.
  EXPECT_EQ(downs[0] & (1L << 30), 0);  // the first press
  for (size_t i = 1; i < downs.size(); ++i) EXPECT_NE(downs[i] & (1L << 30), 0) << i;  // repeats
  EXPECT_EQ(static_cast<int>(chars_of(main).size()), static_cast<int>(downs.size()));
  // By default X reports a repeat as a release and a new press. The program must see neither those
  // releases nor fresh presses, just the one release at the end.
  int ups = 0;
  for (const Logged& l : g_log) ups += l.hwnd == main && l.msg == WM_KEYUP && l.wp == 'A';
  EXPECT_EQ(ups, 1);  // no release between the repeats
}

TEST_F(X11Desktop, OtherLayoutsTypeWhatTheyShow) {
  HWND main = open();
  ASSERT_TRUE(xtest::loop_until([&] { return GetFocus() == main; }));
  // German: Z and Y change places, o umlaut right of L, AltGr+Q is @,
  // AltGr+E the euro sign.
  ASSERT_EQ(xtest::run_tool({"setxkbmap", "de"}).status, 0);
  // The keys are named by what they produce, so xdotool looks up their place in the layout now in
  // force. ISO_Level3_Shift is AltGr.
  ASSERT_EQ(xdotool({"key", "--delay", "20", "z", "odiaeresis", "ISO_Level3_Shift+q",
                     "ISO_Level3_Shift+e", "Return"})
                .status,
            0);
  // The result is kept and asserted only after the US layout is back. A failing ASSERT leaves the
  // test at once, and the tests after it would type on a German keyboard.
  bool done = xtest::loop_until([&] { return first(main, WM_KEYUP, VK_RETURN) != nullptr; });
  xtest::run_tool({"setxkbmap", "us"});
  ASSERT_TRUE(done);
  EXPECT_EQ(chars_of(main), "z\xF6@\x80\r");
  // The key cap decides the virtual key; its place, the scan code.
  const Logged* z = first(main, WM_KEYDOWN, 'Z');
  ASSERT_NE(z, nullptr);
  EXPECT_EQ((z->lp >> 16) & 0xFF, 0x15);  // where the US Y is
  const Logged* oe = first(main, WM_KEYDOWN, VK_OEM_1);  // the US key at that place
  ASSERT_NE(oe, nullptr);
  EXPECT_EQ((oe->lp >> 16) & 0xFF, 0x27);
  // AltGr comes as Ctrl+Alt, and its characters are not system keys.
  EXPECT_NE(first(main, WM_KEYDOWN, VK_CONTROL), nullptr);
  EXPECT_EQ(first(main, WM_SYSCHAR), nullptr);
  // French: e acute on the 2 key, unshifted.
  g_log.clear();
  ASSERT_EQ(xtest::run_tool({"setxkbmap", "fr"}).status, 0);
  ASSERT_EQ(xdotool({"key", "eacute", "Return"}).status, 0);
  // The log was cleared first, or the Return typed on the German layout would end this wait at
  // once.
  done = xtest::loop_until([&] { return first(main, WM_KEYUP, VK_RETURN) != nullptr; });
  xtest::run_tool({"setxkbmap", "us"});
  ASSERT_TRUE(done);
  EXPECT_EQ(chars_of(main), "\xE9\r");
  // On this layout the digit needs Shift, yet the virtual key is '2' even though the character
  // typed is 0xE9.
  EXPECT_NE(first(main, WM_KEYDOWN, '2'), nullptr);
}

TEST_F(X11Desktop, ClicksAndDoubleClicksArriveAtTheClientPoint) {
  HWND main = open();
  Window xw = xtest::xwin(main);
  // The client origin less the window's corner is the width of frame and caption. Were that 4 and
  // 26, the client point 30,40 would be 34,66 in the X window, which is where xdotool is sent.
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  RECT r;
  GetWindowRect(main, &r);
  // A point 30,40 into the client area, in X window coordinates.
  int wx = origin.x - r.left + 30, wy = origin.y - r.top + 40;
  ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(xw), std::to_string(wx),
                     std::to_string(wy), "click", "1"})
                .status,
            0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_LBUTTONUP) != nullptr; }));
  const Logged* down = first(main, WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(LOWORD(down->lp), 30);
  EXPECT_EQ(HIWORD(down->lp), 40);
  // Button 3 is the right one. The pointer stays where it was and the clicks are 60 ms apart, so
  // the second counts as a double click.
  ASSERT_EQ(xdotool({"click", "--repeat", "2", "--delay", "60", "3"}).status, 0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_RBUTTONDBLCLK) != nullptr; }));
  EXPECT_NE(first(main, WM_RBUTTONDOWN), nullptr);
  // Moves follow the pointer.
  g_log.clear();
  ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(xw), std::to_string(wx + 5),
                     std::to_string(wy + 7)})
                .status,
            0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_MOUSEMOVE) != nullptr; }));
  // The last move logged holds the pointer's final place: 30 + 5 = 35 and 40 + 7 = 47. The wait
  // above makes sure there is at least one, so mv is set.
  const Logged* mv = nullptr;
  for (const Logged& l : g_log)
    if (l.msg == WM_MOUSEMOVE) mv = &l;
  EXPECT_EQ(LOWORD(mv->lp), 35);
  EXPECT_EQ(HIWORD(mv->lp), 47);
}

// Asks the server for the pointer's place in root coordinates. GetCursorPos would give the layer's
// own answer, which could be right while the real pointer stands elsewhere.
POINT server_pointer() {
  Display* d = xtest::viewer();
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

TEST_F(X11Desktop, CaptureWarpAndConfinementHoldThePointerOnTheServer) {
  HWND main = open();  // 60,40 400 x 300
  // This point is outside the window, which ends at 460,340, so the warp cannot depend on the
  // window being under the pointer.
  SetCursorPos(700, 600);
  XSync(xtest::viewer(), False);
  nbwin::testing::run_until_idle();
  POINT p = server_pointer();
  EXPECT_EQ(p.x, 700);
  EXPECT_EQ(p.y, 600);
  // Captured: moves far outside the window still come to it.
  SetCapture(main);
  g_log.clear();
  ASSERT_EQ(xdotool({"mousemove", "900", "700"}).status, 0);
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_MOUSEMOVE) != nullptr; }));
  POINT c{900, 700};
  ScreenToClient(main, &c);
  const Logged* mv = nullptr;
  for (const Logged& l : g_log)
    if (l.msg == WM_MOUSEMOVE) mv = &l;
  // The words in lParam are signed: a captured pointer left of or above the client area gives
  // negative coordinates, which the cast restores.
  EXPECT_EQ(static_cast<int16_t>(LOWORD(mv->lp)), c.x);
  EXPECT_EQ(static_cast<int16_t>(HIWORD(mv->lp)), c.y);
  ReleaseCapture();
  // Confined: the pointer stops at the rectangle's edge.
  RECT box{100, 100, 300, 250};
  ClipCursor(&box);
  // The loop is not turned between this move and the query, so it is the server that holds the
  // pointer. Right and bottom of the rectangle are exclusive, hence 299 and 249 for 300 and 250.
  ASSERT_EQ(xdotool({"mousemove", "900", "700"}).status, 0);
  p = server_pointer();
  EXPECT_EQ(p.x, 299);
  EXPECT_EQ(p.y, 249);
  ClipCursor(nullptr);
  // The same move now goes all the way, which shows that the confinement has ended.
  ASSERT_EQ(xdotool({"mousemove", "900", "700"}).status, 0);
  p = server_pointer();
  EXPECT_EQ(p.x, 900);
  EXPECT_EQ(p.y, 700);
}

// The cursor the server shows now: size, hot spot, and how many pixels
// are opaque.
struct ShownCursor {
  int w = 0, h = 0, xhot = 0, yhot = 0, opaque = 0;
};
// XFixes gives one ARGB value for each pixel, with alpha in bits 24 to 31. Anything not fully
// transparent is counted, soft edges included. Without an image the fields stay 0.
ShownCursor shown_cursor() {
  ShownCursor c;
  XFixesCursorImage* img = XFixesGetCursorImage(xtest::viewer());
  if (!img) return c;
  c = {img->width, img->height, img->xhot, img->yhot, 0};
  for (int i = 0; i < img->width * img->height; ++i) c.opaque += (img->pixels[i] >> 24) != 0;
  XFree(img);
  return c;
}

TEST_F(X11Desktop, CursorsAreStockShapesOrTheProgramsOwnBits) {
  HWND main = open();
  // The server shows the cursor of the window under the pointer, so the pointer has to be inside
  // the client area first.
  POINT p{50, 50};
  ClientToScreen(main, &p);
  SetCursorPos(p.x, p.y);
  nbwin::testing::run_until_idle();
  HINSTANCE lib = LoadLibrary("QUILNTB.DLL");
  // Results below 32 are error codes, not module handles.
  ASSERT_GE(lib, 32);
  HCURSOR own = LoadCursor(lib, MAKEINTRESOURCE(11975));
  ASSERT_NE(own, 0);
  SetCursor(own);
  XSync(xtest::viewer(), False);
  ShownCursor c = shown_cursor();
  EXPECT_EQ(c.w, 32);  // the resource's 32 x 32 bits
  EXPECT_EQ(c.h, 32);
  EXPECT_EQ(c.xhot, 0);
  EXPECT_GT(c.opaque, 10);
  EXPECT_LT(c.opaque, 32 * 32);
  SetCursor(LoadCursor(0, IDC_WAIT));
  XSync(xtest::viewer(), False);
  ShownCursor wait = shown_cursor();
  // The size and shape of stock cursors depend on the server's cursor set, so the test asks only
  // that the picture changed.
  EXPECT_TRUE(wait.w != 32 || wait.opaque != c.opaque);
  SetCursor(LoadCursor(0, IDC_IBEAM));
  XSync(xtest::viewer(), False);
  ShownCursor ibeam = shown_cursor();
  EXPECT_TRUE(ibeam.opaque != wait.opaque || ibeam.w != wait.w);
  // By now a stock cursor is set, so the library's own is no longer the one in use.
  FreeLibrary(lib);
}

TEST_F(X11Desktop, CloseRequestOfTheWindowManagerClosesTheWindow) {
  HWND main = open();
  Window xw = xtest::xwin(main);
  Display* d = xtest::viewer();
  // What a window manager sends when the close box is pressed.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xw;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window,
  // here the layer.
  XSendEvent(d, xw, False, NoEventMask, &ev);
  XSync(d, False);
  ASSERT_TRUE(xtest::loop_until([&] { return !IsWindow(main); }));
  const Logged* sc = first(main, WM_SYSCOMMAND);
  ASSERT_NE(sc, nullptr);
  // The system uses the low four bits of this wParam itself, so they are masked off before
  // comparing. The request runs from WM_SYSCOMMAND to WM_CLOSE, and DefWindowProc then destroys
  // the window.
  EXPECT_EQ(sc->wp & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_NE(first(main, WM_CLOSE), nullptr);
  XSync(d, False);
  EXPECT_EQ(xtest::xwin(main), 0u);
}

TEST_F(X11Desktop, FocusTakenByAnotherProgramDeactivatesAndComesBack) {
  HWND main = open();
  ASSERT_EQ(GetActiveWindow(), main);
  Display* d = xtest::viewer();
  // The window belongs to the viewer's connection, so to the layer it is another program's.
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 500, 100, 100, 0, 0, 0);
  // XSetInputFocus fails with BadMatch on a window that is not viewable. With no window manager to
  // ask, mapping takes effect directly.
  XMapWindow(d, other);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(xtest::loop_until([&] { return GetActiveWindow() == 0; }));
  EXPECT_NE(first(main, WM_ACTIVATEAPP, FALSE), nullptr);
  EXPECT_EQ(GetFocus(), static_cast<HWND>(0));
  // Opening the window logged WM_ACTIVATE and WM_SETFOCUS already; the ones wanted are those of
  // the return.
  g_log.clear();
  XSetInputFocus(d, xtest::xwin(main), RevertToParent, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(xtest::loop_until([&] { return GetActiveWindow() == main; }));
  const Logged* act = first(main, WM_ACTIVATE);
  ASSERT_NE(act, nullptr);
  EXPECT_EQ(LOWORD(act->wp), WA_ACTIVE);
  EXPECT_NE(first(main, WM_SETFOCUS), nullptr);
  // The owner of a modal dialog hands the focus on to the dialog.
  HWND dlg = open("Modal", WS_POPUP | WS_CAPTION, main, 150, 150, 200, 120);
  EnableWindow(main, FALSE);
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(xtest::loop_until([&] { return GetActiveWindow() == 0; }));
  XSetInputFocus(d, xtest::xwin(main), RevertToParent, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(xtest::loop_until([&] { return GetActiveWindow() == dlg; }));
  Window focus;
  int revert;
  XSync(d, False);
  // GetActiveWindow gives the layer's view; this confirms that the X focus itself went from the
  // disabled owner to the dialog.
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, xtest::xwin(dlg));
  // The viewer's connection lives on after the test, and the window would stay on the screen with
  // it.
  XDestroyWindow(d, other);
  XSync(d, False);
}

// ---- clipboard ----

class X11Clipboard : public X11Desktop {};

// Where our program owns the clipboard, its answer to xclip has to be given while run_tool waits
// for xclip to end.
xtest::Run xclip_out(const char* target) {
  return xtest::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", target});
}

// Waits until xclip, started to serve the clipboard, owns it.
bool xclip_owns() {
  Display* d = xtest::viewer();
  Atom clip = XInternAtom(d, "CLIPBOARD", False);
  // Both conditions are needed. An owner alone could still be our window, and the server names the
  // new owner before the layer has taken in the loss, which happens as the loop turns.
  return xtest::loop_until([&] {
    Window o = XGetSelectionOwner(d, clip);
    return o != None && !nbwin::desktop::xsel::owned();
  });
}

TEST_F(X11Clipboard, OurTextPastesInAnotherProgram) {
  using namespace nbwin::desktop;
  xsel::Content c;
  c.has_text = true;
  // The literal is split before the e because a hex escape takes in all hex digits that follow it.
  c.text = "Line 1\r\nGr\xFC\xDF" "e \x80";  // 1252: u umlaut, sharp s, euro
  ASSERT_TRUE(xsel::offer(c));
  EXPECT_TRUE(xsel::owned());
  xtest::Run utf8 = xclip_out("UTF8_STRING");
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out, "Line 1\nGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  xtest::Run latin1 = xclip_out("STRING");
  EXPECT_EQ(latin1.out, "Line 1\nGr\xFC\xDF" "e ?");  // Latin-1 has no euro
  xtest::Run targets = xclip_out("TARGETS");
  // TARGETS lists the forms on offer; this Content has text and no picture, so image/png must be
  // missing.
  EXPECT_NE(targets.out.find("UTF8_STRING"), std::string::npos);
  EXPECT_EQ(targets.out.find("image/png"), std::string::npos);
}

TEST_F(X11Clipboard, AnotherProgramsTextReachesUs) {
  using namespace nbwin::desktop;
  xsel::Content c;
  c.has_text = true;
  c.text = "ours";
  ASSERT_TRUE(xsel::offer(c));
  // With -quiet xclip stays in the foreground, so pid remains the process that serves the
  // clipboard until stop_tool ends it.
  int pid = xtest::start_tool({"xclip", "-i", "-quiet", "-selection", "clipboard"},
                              "from xclip\nZ\xC3\xBCrich \xE2\x82\xAC");
  ASSERT_TRUE(xclip_owns());
  std::string got;
  EXPECT_TRUE(xsel::fetch_text(got));
  EXPECT_EQ(got, "from xclip\r\nZ\xFCrich \x80");
  xtest::stop_tool(pid);
}

// The desktop's clipboard calls, as a program makes them.
std::string clipboard_text() {
  // The markers in brackets keep a clipboard that did not open and one without text apart from
  // empty text. The block belongs to the clipboard, so it is unlocked but not freed.
  std::string out;
  if (!OpenClipboard(0)) return "(not open)";
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) out = p;
    GlobalUnlock(h);
  } else {
    out = "(none)";
  }
  CloseClipboard();
  return out;
}

void put_clipboard(HWND owner, UINT format, const void* data, size_t size) {
  // Being an ASSERT in a helper, this leaves only the helper when it fails; the calling test goes
  // on. EmptyClipboard makes owner the clipboard's owner, the window told later by
  // WM_DESTROYCLIPBOARD. The data is copied as it is, so text must come with its NUL counted in
  // size, and after SetClipboardData the block is no longer ours to free.
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(size));
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  SetClipboardData(format, h);
  CloseClipboard();
}

TEST_F(X11Clipboard, CopyInOurProgramPastesWithXclip) {
  HWND main = open();
  const char text[] = "Order 4711\r\nSt\xFC" "ck \x80 9";
  put_clipboard(main, CF_TEXT, text, sizeof text);
  xtest::Run out = xclip_out("UTF8_STRING");
  EXPECT_EQ(out.status, 0);
  // sizeof text counted the NUL, but the X side must get the text without it.
  EXPECT_EQ(out.out, "Order 4711\nSt\xC3\xBC" "ck \xE2\x82\xAC 9");
}

TEST_F(X11Clipboard, CopyInXclipPastesInOurProgram) {
  HWND main = open();
  // If our old data were still served after xclip took over, this word would show up in the
  // comparison below.
  const char text[] = "stale";
  put_clipboard(main, CF_TEXT, text, sizeof text);
  int pid = xtest::start_tool({"xclip", "-i", "-quiet", "-selection", "clipboard"},
                              "pasted\nline \xC3\xA9");
  ASSERT_TRUE(xclip_owns());
  // Our window heard that its clipboard data went.
  ASSERT_TRUE(xtest::loop_until([&] { return first(main, WM_DESTROYCLIPBOARD) != nullptr; }));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(clipboard_text(), "pasted\r\nline \xE9");
  xtest::stop_tool(pid);
}

TEST_F(X11Clipboard, PicturesTravelAsDibAndPng) {
  HWND main = open();
  // A 2 x 2 24-bit DIB, bottom row first: blue, green / red, white.
  const uint8_t dib[40 + 16] = {
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
      0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,
      255, 0, 0, 0, 255, 0, 0, 0,  // bottom: blue, green
      0, 0, 255, 255, 255, 255, 0, 0,  // top: red, white
  };
  // A row of two pixels is 6 bytes, padded to 8, so the two rows take 16 bytes after the 40-byte
  // header. Within a pixel the order is blue, green, red.
  put_clipboard(main, CF_DIB, dib, sizeof dib);
  xtest::Run png = xclip_out("image/png");
  std::vector<uint8_t> bytes(png.out.begin(), png.out.end());
  cairo_surface_t* s = nbwin::desktop::xsel::surface_of_png(bytes);
  ASSERT_NE(s, nullptr);
  // Row 0 of the surface is the top one, so the DIB's second row is expected first. The mask
  // removes the top byte, which is no part of the colour.
  auto px = [&](int x, int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                       y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
  };
  EXPECT_EQ(px(0, 0), 0xFF0000u);
  EXPECT_EQ(px(1, 0), 0xFFFFFFu);
  EXPECT_EQ(px(0, 1), 0x0000FFu);
  EXPECT_EQ(px(1, 1), 0x00FF00u);

  nbtest::ScratchDir dir;
  std::string file = dir.path + "/pic.png";
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  // xclip reads the picture from the file, so its standard input is empty.
  int pid = xtest::start_tool(
      {"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "image/png", file}, "");
  ASSERT_TRUE(xclip_owns());
  ASSERT_TRUE(xtest::loop_until([&] { return IsClipboardFormatAvailable(CF_DIB) != FALSE; }));
  ASSERT_TRUE(OpenClipboard(main));
  HANDLE h = GetClipboardData(CF_DIB);
  ASSERT_NE(h, 0);
  // Each GlobalLock raises the lock count, so the two calls here need the two unlocks below.
  std::vector<uint8_t> back(static_cast<const uint8_t*>(GlobalLock(h)),
                            static_cast<const uint8_t*>(GlobalLock(h)) + GlobalSize(h));
  GlobalUnlock(h);
  GlobalUnlock(h);
  CloseClipboard();
  // The comparison covers all 56 bytes, so the header and the row padding have to survive the trip
  // through PNG as well as the colours.
  EXPECT_EQ(back, std::vector<uint8_t>(dib, dib + sizeof dib));
  xtest::stop_tool(pid);
}

TEST_F(X11Clipboard, BitmapsGoBothWaysAsPng) {
  using namespace nbwin::desktop;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 12, 8);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  xsel::Content c;
  c.has_image = true;
  c.png = xsel::png_of(s);
  cairo_surface_destroy(s);
  ASSERT_FALSE(c.png.empty());
  ASSERT_TRUE(xsel::offer(c));
  xtest::Run out = xclip_out("image/png");
  // The PNG bytes that were offered must arrive unchanged, not encoded anew.
  EXPECT_EQ(out.out, std::string(c.png.begin(), c.png.end()));

  nbtest::ScratchDir dir;
  std::string file = dir.path + "/in.png";
  // At 5 x 3 this picture cannot be mistaken for the 12 x 8 one offered before.
  cairo_surface_t* g = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 5, 3);
  cr = cairo_create(g);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(g, file.c_str());
  cairo_surface_destroy(g);
  int pid = xtest::start_tool(
      {"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "image/png", file}, "");
  ASSERT_TRUE(xclip_owns());
  std::vector<uint8_t> png;
  ASSERT_TRUE(xsel::fetch_png(png));
  cairo_surface_t* back = xsel::surface_of_png(png);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(back), 5);
  EXPECT_EQ(cairo_image_surface_get_height(back), 3);
  uint32_t px = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(back));
  EXPECT_EQ(px & 0xFFFFFF, 0x00FF00u);
  cairo_surface_destroy(back);
  std::string text;
  EXPECT_FALSE(xsel::fetch_text(text));  // xclip offers the image only
  xtest::stop_tool(pid);
}

TEST_F(X11Clipboard, LargeTextGoesInSteps) {
  using namespace nbwin::desktop;
  std::string big;
  // Over 3 MB, a size for which the selection protocol lets the owner send the data in pieces. The
  // numbered rows make a lost or repeated piece change the text.
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "row " + std::to_string(i) + "\r\n";
  xsel::Content c;
  c.has_text = true;
  c.text = big;
  ASSERT_TRUE(xsel::offer(c));
  xtest::Run out = xclip_out("UTF8_STRING");
  std::string want;
  for (char ch : big)
    if (ch != '\r') want.push_back(ch);
  EXPECT_EQ(out.out.size(), want.size());
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print megabytes on a mismatch; the size check
  // above gives the first hint.
  EXPECT_TRUE(out.out == want);

  int pid = xtest::start_tool({"xclip", "-i", "-quiet", "-selection", "clipboard"}, want);
  ASSERT_TRUE(xclip_owns());
  std::string got;
  ASSERT_TRUE(xsel::fetch_text(got, 10000));
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  xtest::stop_tool(pid);
}

// ---- files dropped from a file manager ----

// A file manager on a connection of its own: drags `uri_list` over `target`
// at a root point and drops it, serving the selection as the protocol asks.
void file_manager_drop(Window target, int x, int y, const std::string& uri_list,
                       std::atomic<int>& finished) {
  // The tests run this on a thread of its own, hence the separate connection. The outcome goes
  // into finished: 0 while undecided, 1 when the target took the files, 2 when it refused. If the
  // display does not open, it stays 0 and the test's wait runs out.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window src = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom sel = XInternAtom(d, "XdndSelection", False);
  Atom uri = XInternAtom(d, "text/uri-list", False);
  // Done before XdndEnter, since the target asks the owner of this selection for the data.
  XSetSelectionOwner(d, sel, src, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(d, type, False);
    ev.xclient.format = 32;
    // The source window comes first in each XDND message sent here; it tells the target where to
    // send its answers.
    ev.xclient.data.l[0] = static_cast<long>(src);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
  };
  // The top byte carries the protocol version, 5. Bit 0 is clear, which means the types are listed
  // in the message itself, here just the one.
  send("XdndEnter", 5L << 24, static_cast<long>(uri), 0, 0);
  // The root point is packed with x in the upper and y in the lower 16 bits: 100,80 becomes
  // 6553680.
  send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
       static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
  // A target may send XdndStatus more than once; the flag makes only the first one count, so there
  // is a single drop.
  bool dropped = false;
  // 500 rounds of 10 ms limit the drag to about five seconds if the target never answers.
  for (int spins = 0; spins < 500 && finished == 0; ++spins) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage &&
          ev.xclient.message_type == XInternAtom(d, "XdndStatus", False) && !dropped) {
        dropped = true;
        // Bit 0 of this word says whether the target accepts. If not, no drop is sent and the loop
        // ends with 2.
        if (ev.xclient.data.l[1] & 1)
          send("XdndDrop", 0, CurrentTime, 0, 0);
        else
          finished = 2;
      } else if (ev.type == ClientMessage &&
                 ev.xclient.message_type == XInternAtom(d, "XdndFinished", False)) {
        finished = (ev.xclient.data.l[1] & 1) ? 1 : 2;
      } else if (ev.type == SelectionRequest) {
        XSelectionRequestEvent& r = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused; it stands for any target other
        // than the URI list.
        reply.xselection.property = None;
        if (r.target == uri) {
          XChangeProperty(d, r.requestor, r.property, uri, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()),
                          static_cast<int>(uri_list.size()));
          reply.xselection.property = r.property;
        }
        // Sent after the property is written, because the requestor reads the property as soon as
        // it is notified.
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
    }
    usleep(10000);
  }
  XDestroyWindow(d, src);
  XCloseDisplay(d);
}

TEST_F(X11Desktop, FilesDroppedFromAFileManagerArriveAsDosPaths) {
  nbtest::ScopedWinDir windir;
  std::string a = windir.dir.path + "/RECEIVE.TXT";
  std::string b = windir.dir.path + "/with space.txt";
  std::ofstream(a) << "x";
  std::ofstream(b) << "y";
  HWND main = open();
  DragAcceptFiles(main, TRUE);
  XSync(xtest::viewer(), False);
  POINT p{25, 35};
  ClientToScreen(main, &p);
  // Three entries, of which two may arrive: %20 has to become a space, and the http address is no
  // local file.
  std::string list = "file://" + a + "\r\nfile://" +
                     windir.dir.path + "/with%20space.txt\r\nhttp://example.org/x\r\n";
  std::atomic<int> finished{0};
  // The drag needs answers from the layer, so it runs beside the loop below. std::ref shares the
  // one atomic; the other arguments are copied into the thread.
  std::thread fm(file_manager_drop, xtest::xwin(main), p.x, p.y, list, std::ref(finished));
  bool got = xtest::loop_until([&] { return first(main, WM_DROPFILES) != nullptr; }, 8000);
  xtest::loop_until([&] { return finished != 0; }, 3000);
  // Joined before the first ASSERT that follows: leaving the test with the thread still joinable
  // would end the whole process.
  fm.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(finished, 1);
  HDROP drop = static_cast<HDROP>(first(main, WM_DROPFILES)->wp);
  // Index 0xFFFF asks for the number of files instead of a name.
  ASSERT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
  char name[260];
  DragQueryFile(drop, 0, name, sizeof name);
  EXPECT_STREQ(name, "C:\\WINDOWS\\RECEIVE.TXT");
  DragQueryFile(drop, 1, name, sizeof name);
  EXPECT_STREQ(name, "C:\\WINDOWS\\with space.txt");
  POINT at;
  EXPECT_TRUE(DragQueryPoint(drop, &at));
  // The drop was sent in root coordinates and comes back relative to the client area, as the point
  // chosen above.
  EXPECT_EQ(at.x, 25);
  EXPECT_EQ(at.y, 35);
  // Frees the drop handle, so it comes after the last query.
  DragFinish(drop);
}

TEST_F(X11Desktop, WindowThatTakesNoFilesRefusesTheDrop) {
  HWND main = open();
  std::atomic<int> finished{0};
  POINT p{25, 35};
  ClientToScreen(main, &p);
  std::thread fm(file_manager_drop, xtest::xwin(main), p.x, p.y, "file:///etc/hosts\r\n",
                 std::ref(finished));
  xtest::loop_until([&] { return finished != 0; }, 5000);
  fm.join();
  // DragAcceptFiles was not called here. The value 2 shows that the target answered with a
  // refusal; silence would have left 0.
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(first(main, WM_DROPFILES), nullptr);
}

}  // namespace
