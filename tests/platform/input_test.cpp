// Keyboard and mouse: key message lParam bits, WM_CHAR translation with
// Shift, CapsLock and NumLock, key state, where keys and clicks go, double
// clicks, cursors, the caret, beeps, metrics and colours.
#include <functional>

#include "win/gdi.h"
#include "wintest.h"

namespace {

using namespace wintest;
namespace t = nbwin::testing;

// Gives each test a focused 400 by 300 window at (100, 100) whose class accepts double clicks. The
// hit-test points and click targets below depend on that size and place.
class Input : public Desktop {
 protected:
  // Tests type without naming a target, so setup stops here if the window lacks the focus. Pumping
  // before the clear keeps creation messages out of the counts.
  void SetUp() override {
    Desktop::SetUp();
    hwnd = top("Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, kDblClass);
    ASSERT_EQ(GetFocus(), hwnd);
    t::run_until_idle();
    log().clear();
  }
  // Key messages the window got.
  std::vector<Logged> keys() {
    // Entries are copied, so the result survives a later log().clear(). There is no filter on the
    // window: key messages to a child would be listed too.
    std::vector<Logged> out;
    for (const Logged& l : log())
      if (l.msg == WM_KEYDOWN || l.msg == WM_KEYUP || l.msg == WM_SYSKEYDOWN ||
          l.msg == WM_SYSKEYUP)
        out.push_back(l);
    return out;
  }
  // Joins the WM_CHAR codes in arrival order, one byte each, whichever window got them.
  std::string chars() {
    std::string s;
    for (const Logged& l : log())
      if (l.msg == WM_CHAR) s += static_cast<char>(l.wp);
    return s;
  }
  HWND hwnd = 0;
};

TEST_F(Input, KeyMessageLParamBits) {
  struct Case {
    const char* what;
    std::function<void()> act;
    UINT msg;
    WPARAM vk;
    uint32_t lparam;
  };
  // The order of the cases matters, since keys stay down from one to the next: the repeat needs A
  // held, and Alt+F needs the Alt of the case before. Reading 0xE0210001 for Alt+F up: bits 31 and
  // 30 mark a release, bit 29 says Alt is held, 0x21 is the scan code and 1 the repeat count. Bit
  // 24 marks extended keys, as in 0x014D0001 for Right.
  std::vector<Case> cases = {
      {"A down", [] { t::key_down('A'); }, WM_KEYDOWN, 'A', 0x001E0001},
      {"A repeat", [] { t::key_repeat('A'); }, WM_KEYDOWN, 'A', 0x401E0001},
      {"A up", [] { t::key_up('A'); }, WM_KEYUP, 'A', 0xC01E0001},
      {"Right (extended)", [] { t::key_down(VK_RIGHT); }, WM_KEYDOWN, VK_RIGHT, 0x014D0001},
      {"Right up", [] { t::key_up(VK_RIGHT); }, WM_KEYUP, VK_RIGHT, 0xC14D0001},
      {"F10 (system key, no Alt)", [] { t::key_down(VK_F10); }, WM_SYSKEYDOWN, VK_F10,
       0x00440001},
      {"F10 up", [] { t::key_up(VK_F10); }, WM_SYSKEYUP, VK_F10, 0xC0440001},
      {"Alt down", [] { t::key_down(VK_MENU); }, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
      {"Alt+F", [] { t::key_down('F'); }, WM_SYSKEYDOWN, 'F', 0x20210001},
      {"Alt+F up", [] { t::key_up('F'); }, WM_SYSKEYUP, 'F', 0xE0210001},
      {"Alt up", [] { t::key_up(VK_MENU); }, WM_SYSKEYUP, VK_MENU, 0xC0380001},
      {"Ctrl down", [] { t::key_down(VK_CONTROL); }, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
      {"Ctrl+Alt+X is not a system key",
       [] {
         // Ctrl is still down from the previous case. That turns the key into a plain WM_KEYDOWN,
         // though bit 29 (0x20000000) still reports Alt.
         t::key_down(VK_MENU);
         t::key_down('X');
       },
       WM_KEYDOWN, 'X', 0x202D0001},
  };
  for (const Case& c : cases) {
    // Clears the messages but not the key state, which the next case builds on.
    log().clear();
    c.act();
    t::run_until_idle();
    std::vector<Logged> k = keys();
    ASSERT_FALSE(k.empty()) << c.what;
    // A case may send more than one key, as the last one does, so the final message is the one
    // compared.
    const Logged& last = k.back();
    EXPECT_EQ(last.msg, c.msg) << c.what;
    EXPECT_EQ(last.wp, c.vk) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(last.lp), c.lparam) << c.what;
  }
}

TEST_F(Input, TranslationWithShiftCapsAndNumLock) {
  struct Case {
    const char* what;
    bool caps, num;
    std::function<void()> keys;
    std::string want;
  };
  std::vector<Case> cases = {
      {"letters", false, false, [] { t::key_press('A'); }, "a"},
      {"shift", false, false, [] { t::key_press('A', t::kShift); }, "A"},
      {"caps", true, false, [] { t::key_press('A'); }, "A"},
      {"caps and shift", true, false, [] { t::key_press('A', t::kShift); }, "a"},
      {"caps leaves digits", true, false, [] { t::key_press('1'); }, "1"},
      {"shifted digit", false, false, [] { t::key_press('1', t::kShift); }, "!"},
      {"punctuation", false, false,
       [] {
         // On this layout the three keys give ';', '/' and an apostrophe unshifted; Shift turns
         // the first into ':' and the last into a double quote.
         t::key_press(VK_OEM_1, t::kShift);
         t::key_press(VK_OEM_2);
         t::key_press(VK_OEM_7, t::kShift);
       },
       ":/\""},
      {"keypad with NumLock", false, true,
       [] {
         t::key_press(VK_NUMPAD7);
         t::key_press(VK_DECIMAL);
         t::key_press(VK_ADD);
       },
       "7.+"},
      {"keypad without NumLock moves", false, false,
       [] {
         // With NumLock off these keys act as Home and Delete, neither of which produces a
         // WM_CHAR.
         t::key_press(VK_NUMPAD7);
         t::key_press(VK_DECIMAL);
       },
       ""},
      {"control characters", false, false,
       [] {
         // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 3. Enter gives a
         // carriage return, but Ctrl+Enter a line feed.
         t::key_press('C', t::kCtrl);
         t::key_press(VK_RETURN);
         t::key_press(VK_RETURN, t::kCtrl);
         t::key_press(VK_BACK);
         t::key_press(VK_ESCAPE);
         t::key_press(VK_TAB);
       },
       "\x03\r\n\b\x1B\t"},
      {"no character keys", false, false,
       [] {
         t::key_press(VK_F1);
         t::key_press(VK_LEFT);
         t::key_press(VK_SHIFT);
       },
       ""},
  };
  for (const Case& c : cases) {
    // Both toggles are set for every case, so unlike the lParam table these cases do not depend on
    // their order.
    t::set_toggle(VK_CAPITAL, c.caps);
    t::set_toggle(VK_NUMLOCK, c.num);
    log().clear();
    c.keys();
    t::run_until_idle();
    EXPECT_EQ(chars(), c.want) << c.what;
  }
}

TEST_F(Input, KeypadWithoutNumLockSendsTheCursorKeys) {
  t::set_toggle(VK_NUMLOCK, false);
  t::key_press(VK_NUMPAD7);
  t::key_press(VK_HOME);
  t::run_until_idle();
  std::vector<Logged> k = keys();
  // Two presses give down, up, down, up, so the key-downs sit at 0 and 2. Their lParams share scan
  // code 0x47 and differ in bit 24.
  ASSERT_EQ(k.size(), 4u);
  // Both are VK_HOME; the grey key alone carries the extended bit.
  EXPECT_EQ(k[0].wp, VK_HOME);
  EXPECT_EQ(static_cast<uint32_t>(k[0].lp), 0x00470001u);
  EXPECT_EQ(k[2].wp, VK_HOME);
  EXPECT_EQ(static_cast<uint32_t>(k[2].lp), 0x01470001u);
}

TEST_F(Input, AltLettersBecomeSystemCharacters) {
  // The character is a lower-case 'x' because Shift is not held; Alt changes the message, not the
  // letter.
  t::key_press('X', t::kAlt);
  t::run_until_idle();
  const Logged* sc = find(hwnd, WM_SYSCHAR);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->wp, 'x');
  EXPECT_EQ(count(hwnd, WM_CHAR), 0);
}

TEST_F(Input, TypedTextArrivesAsCharacters) {
  t::type_text("Hi, 5250!\xE9");
  t::run_until_idle();
  EXPECT_EQ(chars(), "Hi, 5250!\xE9");
  // With CapsLock on the text still comes out as written.
  log().clear();
  // If typed text obeyed the toggle like a bare key press, "aB" would come out as "Ab".
  t::set_toggle(VK_CAPITAL, true);
  t::type_text("aB");
  t::run_until_idle();
  EXPECT_EQ(chars(), "aB");
}

TEST_F(Input, KeyStateFollowsTheMessagesReadAsyncStateTheKeyboard) {
  // Nothing is pumped between the key and the first two checks, so the key-down is still queued:
  // the asynchronous state already shows it while GetKeyState does not. The down flag is the top
  // bit of a signed 16-bit value, so "down" can be tested as negative or with 0x8000.
  t::key_down(VK_SHIFT);
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // not read yet
  t::run_until_idle();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  t::key_up(VK_SHIFT);
  t::run_until_idle();
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // Bit 0 of GetAsyncKeyState: pressed since the last call.
  t::key_press('Q');
  // The first call uses up the "pressed since" bit, so the order of these two lines matters.
  EXPECT_EQ(GetAsyncKeyState('Q') & 1, 1);
  EXPECT_EQ(GetAsyncKeyState('Q') & 1, 0);
  // Toggles flip on each press of the key.
  t::set_toggle(VK_CAPITAL, false);
  // From off, three presses give on, off, on. CapsLock is left on, and the GetKeyboardState check
  // below relies on it.
  for (int on : {1, 0, 1}) {
    t::key_press(VK_CAPITAL);
    t::run_until_idle();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, on);
  }
  // The layer keeps the toggle state set through SetKeyboardState.
  BYTE ks[256];
  GetKeyboardState(ks);
  EXPECT_EQ(ks[VK_CAPITAL] & 1, 1);
  // Bit 0 of each entry is the toggle and bit 7 the down flag, so 1 means NumLock is on but not
  // held.
  ks[VK_NUMLOCK] = 1;
  ks[VK_CAPITAL] = 0;
  SetKeyboardState(ks);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  log().clear();
  // This key yields a digit only with NumLock on, so "1" shows that translation uses the state
  // just stored.
  t::key_press(VK_NUMPAD1);
  t::run_until_idle();
  EXPECT_EQ(chars(), "1");
  // Mode 0 maps a virtual key to its scan code and mode 1 maps back. 0x1E is the value seen in the
  // lParams for A.
  EXPECT_EQ(MapVirtualKey('A', 0), 0x1Eu);
  EXPECT_EQ(MapVirtualKey(0x1E, 1), static_cast<UINT>('A'));
}

TEST_F(Input, KeysGoToTheFocusOrAsSystemKeysToTheActiveWindow) {
  HWND c = child(hwnd, 1, 10, 10, 50, 50);
  SetFocus(c);
  log().clear();
  t::key_press('K');
  t::run_until_idle();
  EXPECT_EQ(count(c, WM_KEYDOWN), 1);
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 0);
  // Focus changes between the key and its reading count.
  log().clear();
  // The target is chosen when the key is read, not when it is pressed. With the focus gone by
  // then, L goes to the active window as a system key.
  t::key_down('L');
  SetFocus(0);
  t::run_until_idle();
  EXPECT_EQ(count(hwnd, WM_SYSKEYDOWN), 1);
  EXPECT_EQ(count(c, WM_KEYDOWN), 0);
  // Releases L so that the test does not end with the key held.
  t::key_up('L');
  t::run_until_idle();
}

TEST_F(Input, MouseMessagesCarryClientPointsAndKeyFlags) {
  HWND c = child(hwnd, 1, 50, 40, 100, 80);
  log().clear();
  // The point is in the client area of the window given, and button 1 is the left one, 2 the
  // right.
  t::click(c, 10, 20, 1, t::kShift);
  t::run_until_idle();
  const Logged* down = find(c, WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->lp, MAKELPARAM(10, 20));
  EXPECT_EQ(down->wp, MK_LBUTTON | MK_SHIFT);
  const Logged* up = find(c, WM_LBUTTONUP);
  ASSERT_NE(up, nullptr);
  // The flags describe the state after the event, so MK_LBUTTON is already gone on the release
  // while Shift remains.
  EXPECT_EQ(up->wp, MK_SHIFT);
  EXPECT_TRUE(in_order({{c, WM_SETCURSOR}, {c, WM_LBUTTONDOWN}, {c, WM_LBUTTONUP}}));
  // The parent's client area outside the child goes to the parent.
  log().clear();
  t::click(hwnd, 5, 5, 2);
  t::run_until_idle();
  EXPECT_EQ(find(hwnd, WM_RBUTTONDOWN)->lp, MAKELPARAM(5, 5));
  EXPECT_EQ(find(hwnd, WM_RBUTTONDOWN)->wp, MK_RBUTTON);
  // Capture takes the mouse wherever it is.
  SetCapture(c);
  log().clear();
  t::click(hwnd, 5, 5);
  t::run_until_idle();
  EXPECT_EQ(count(hwnd, WM_LBUTTONDOWN), 0);
  const Logged* cap = find(c, WM_LBUTTONDOWN);
  ASSERT_NE(cap, nullptr);
  // The child sits at (50, 40), so the parent's (5, 5) is (-45, -35) to it. Negative values travel
  // as signed 16-bit halves of the lParam.
  EXPECT_EQ(cap->lp, MAKELPARAM(5 - 50, 5 - 40));
  ReleaseCapture();
}

TEST_F(Input, ClicksOnTheFrameAreNonClientMessages) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  // Ten pixels down falls inside the caption: the frame takes 4 and the caption the next 20. The
  // click helper wants client coordinates, so the client origin is subtracted and y turns
  // negative.
  POINT caption{wr.left + 150, wr.top + 10};
  POINT client{0, 0};
  ClientToScreen(hwnd, &client);
  log().clear();
  t::click(hwnd, caption.x - client.x, caption.y - client.y);
  t::run_until_idle();
  const Logged* nc = find(hwnd, WM_NCLBUTTONDOWN);
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->wp, HTCAPTION);
  // Non-client messages carry screen coordinates, not client ones, and the hit-test code in place
  // of key flags.
  EXPECT_EQ(nc->lp, MAKELPARAM(caption.x, caption.y));
  // Points are measured from the window's top left corner. In a 400 by 300 window (398, 298) is
  // two pixels from the far corner, within the 4 pixel frame.
  struct Case {
    int x, y;  // window coordinates
    LRESULT hit;
  } cases[] = {
      {1, 150, HTLEFT},   {150, 1, HTTOP},       {398, 298, HTBOTTOMRIGHT}, {10, 12, HTSYSMENU},
      {390, 12, HTMAXBUTTON}, {370, 12, HTMINBUTTON}, {150, 100, HTCLIENT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(wr.left + c.x, wr.top + c.y)), c.hit)
        << c.x << "," << c.y;
}

TEST_F(Input, DoubleClicksForDoubleClickClasses) {
  HWND plain = child(hwnd, 1, 0, 0, 50, 50, WS_CHILD | WS_VISIBLE, kClass);
  HWND dbl = child(hwnd, 2, 100, 0, 50, 50, WS_CHILD | WS_VISIBLE, kDblClass);
  // The message range covers down, up and double click for all three buttons, and starts just past
  // WM_MOUSEMOVE.
  auto buttons = [](HWND h) {
    std::vector<UINT> out;
    for (const Logged& l : log())
      if (l.hwnd == h && l.msg >= WM_LBUTTONDOWN && l.msg <= WM_MBUTTONDBLCLK) out.push_back(l.msg);
    return out;
  };
  log().clear();
  t::double_click(dbl, 5, 5);
  t::double_click(plain, 5, 5);
  t::run_until_idle();
  EXPECT_EQ(buttons(dbl),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  EXPECT_EQ(buttons(plain),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // Too slow, too far or another button: two single clicks.
  struct Case {
    const char* what;
    // Each case just misses one condition. 501 ms is one over the double-click time of 500, and 3
    // pixels is outside a 4 pixel wide box centred on the first click, which reaches 2 to each
    // side.
    int wait_ms;
    int dx;
    int second_button;
  } cases[] = {{"slow", 501, 0, 1}, {"far", 0, 3, 1}, {"other button", 0, 0, 2}};
  for (const Case& c : cases) {
    t::run_for(1000);  // forget the last click
    log().clear();
    t::click(dbl, 5, 5);
    t::run_for(static_cast<DWORD>(c.wait_ms));
    t::click(dbl, 5 + c.dx, 5, c.second_button);
    t::run_until_idle();
    // The second click may use the right button, so both kinds of double click must be absent.
    EXPECT_EQ(count(dbl, WM_LBUTTONDBLCLK) + count(dbl, WM_RBUTTONDBLCLK), 0) << c.what;
  }
  // A third click after a double click starts over.
  t::run_for(1000);
  log().clear();
  // The three presses arrive as down, double click, down: one WM_LBUTTONDBLCLK and two
  // WM_LBUTTONDOWN.
  t::click(dbl, 5, 5);
  t::click(dbl, 5, 5);
  t::click(dbl, 5, 5);
  t::run_until_idle();
  EXPECT_EQ(count(dbl, WM_LBUTTONDBLCLK), 1);
  EXPECT_EQ(count(dbl, WM_LBUTTONDOWN), 2);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
}

TEST_F(Input, AClickActivatesAnInactiveWindow) {
  // Showing a second window takes activation away from the first. At x = 600 it lies clear of the
  // first, which ends at 500, so the click below cannot land on it.
  HWND other = top("Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 200, 200);
  ASSERT_EQ(GetActiveWindow(), other);
  log().clear();
  t::click(hwnd, 20, 20);
  t::run_until_idle();
  EXPECT_EQ(GetActiveWindow(), hwnd);
  // Activation has to finish before the press is delivered, and the click itself is not swallowed.
  EXPECT_TRUE(in_order({{hwnd, WM_MOUSEACTIVATE}, {hwnd, WM_ACTIVATE}, {hwnd, WM_LBUTTONDOWN}}));
  EXPECT_EQ(find(hwnd, WM_ACTIVATE)->wp, WA_CLICKACTIVE);
  // A disabled window takes no clicks.
  EnableWindow(other, FALSE);
  log().clear();
  t::click(other, 20, 20);
  t::run_until_idle();
  EXPECT_EQ(count(other, WM_LBUTTONDOWN), 0);
}

TEST_F(Input, CursorsAndBeepsAreRecorded) {
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  EXPECT_NE(wait, 0);
  EXPECT_NE(wait, arrow);
  // Loading the same system cursor again gives the same handle, so handles can be compared to tell
  // cursors apart.
  EXPECT_EQ(LoadCursor(0, IDC_WAIT), wait);
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);  // no such system cursor
  EXPECT_EQ(t::cursor_name(wait), "#32514");
  EXPECT_EQ(LoadCursor(0x7777, "HELPCUR"), 0);  // no such module
  HCURSOR help = LoadCursor(0, IDC_IBEAM);
  // SetCursor returns the previous cursor, so a known one is set first.
  SetCursor(arrow);
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(t::current_cursor(), wait);
  // The class cursor is set as the mouse moves over the client area.
  SetClassWord(hwnd, GCW_HCURSOR, help);
  // Moving the mouse makes the window choose a cursor again, which replaces the wait cursor set
  // above.
  t::mouse_move(hwnd, 30, 30);
  t::run_until_idle();
  EXPECT_EQ(GetCursor(), help);
  POINT pt;
  GetCursorPos(&pt);
  // GetCursorPos reports screen coordinates, so the expected point is converted first.
  POINT c{30, 30};
  ClientToScreen(hwnd, &c);
  EXPECT_EQ(pt.x, c.x);
  t::clear_beeps();
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBeep(0);
  EXPECT_EQ(t::beeps(), (std::vector<UINT>{MB_ICONEXCLAMATION, 0}));
}

TEST_F(Input, CaretInvertsAndBlinks) {
  // Paints the window first, so that the sampled pixel is its settled background.
  UpdateWindow(hwnd);
  COLORREF before = t::pixel(hwnd, 12, 12);
  ASSERT_NE(before, CLR_INVALID);
  // At (11, 5) this 2 by 16 caret covers x 11 to 12 and y 5 to 20. Pixel (12, 12) is therefore
  // inside and (13, 12) just outside.
  CreateCaret(hwnd, 0, 2, 16);
  SetCaretPos(11, 5);
  EXPECT_EQ(t::pixel(hwnd, 12, 12), before);  // hidden until shown
  ShowCaret(hwnd);
  COLORREF on = t::pixel(hwnd, 12, 12);
  // The caret inverts what is under it, so drawing it a second time restores the pixel.
  EXPECT_EQ(on, before ^ 0xFFFFFF);
  EXPECT_EQ(t::pixel(hwnd, 13, 12), before);  // two pixels wide
  t::run_for(GetCaretBlinkTime());
  EXPECT_EQ(t::pixel(hwnd, 12, 12), before);  // blinked off
  t::run_for(GetCaretBlinkTime());
  EXPECT_EQ(t::pixel(hwnd, 12, 12), on);
  HideCaret(hwnd);
  EXPECT_EQ(t::pixel(hwnd, 12, 12), before);
  ShowCaret(hwnd);
  // Moving a visible caret must first undo the old place. It then covers x 40 to 41, and comparing
  // with `on` works because the background there is the same.
  SetCaretPos(40, 5);
  EXPECT_EQ(t::pixel(hwnd, 12, 12), before);
  EXPECT_EQ(t::pixel(hwnd, 41, 12), on);
  POINT p;
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 40);
  DestroyCaret();
  EXPECT_EQ(t::pixel(hwnd, 41, 12), before);
}

TEST_F(Input, MetricsAndColoursOfTheClassicDesktop) {
  // The last entry asks for an index past the real metrics and expects 0, as does colour 99 below.
  struct Metric {
    int index, value;
  } metrics[] = {
      {SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CYCAPTION, 20}, {SM_CXBORDER, 1},
      {SM_CXFRAME, 4},     {SM_CXVSCROLL, 17}, {SM_CYMENU, 18},    {SM_CXICON, 32},
      {SM_MOUSEPRESENT, 1}, {SM_CXDOUBLECLK, 4}, {SM_CMETRICS, 0},
  };
  for (const Metric& m : metrics) EXPECT_EQ(GetSystemMetrics(m.index), m.value) << m.index;
  struct Colour {
    int index;
    COLORREF value;
  } colours[] = {
      {COLOR_WINDOW, RGB(255, 255, 255)},     {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
      {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},  {COLOR_BTNFACE, RGB(192, 192, 192)},
      {COLOR_BTNSHADOW, RGB(128, 128, 128)},  {COLOR_HIGHLIGHT, RGB(0, 0, 128)},
      {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)}, {99, 0},
  };
  for (const Colour& c : colours) EXPECT_EQ(GetSysColor(c.index), c.value) << c.index;
  int idx = COLOR_WINDOW;
  COLORREF red = RGB(255, 0, 0);
  log().clear();
  // The count is checked without running the loop, so the change message must reach the window
  // before SetSysColors returns.
  SetSysColors(1, &idx, &red);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), red);
  EXPECT_EQ(count(hwnd, WM_SYSCOLORCHANGE), 1);
  // Puts back the white that the table above expects, so the red does not carry over into other
  // tests.
  COLORREF white = RGB(255, 255, 255);
  SetSysColors(1, &idx, &white);
}

}  // namespace
