// The standard controls, each driven through its messages, the keyboard
// and the mouse, with the notifications its parent receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "kernel/dospath.h"
#include "testsupport.h"

namespace {

namespace t = nbwin::testing;

// One recorded notification. For WM_COMMAND, id is the control's id and code the notification; for
// the scroll messages, id is the scroll bar's window handle and code the SB_ value.
struct Note {
  UINT msg;
  int id;
  int code;
};
// Filled by parent_proc and read by the tests, which clear it just before the action they want to
// observe.
std::vector<Note> g_notes;
int g_draws = 0, g_measures = 0;
UINT g_draw_type = 0;

// Window procedure of the test parent: it records notifications and answers the owner-draw
// messages. WM_COMMAND carries the id in w and the code in the high word of l. The int16_t cast
// keeps negative codes negative, so 0xFFFE is stored as -2 and not 65534.
LRESULT parent_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND: g_notes.push_back({m, static_cast<int>(w), static_cast<int16_t>(HIWORD(l))}); return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: g_notes.push_back({m, static_cast<int>(HIWORD(l)), static_cast<int>(w)}); return 0;
    case WM_DRAWITEM:
      ++g_draws;
      g_draw_type = reinterpret_cast<DRAWITEMSTRUCT*>(l)->CtlType;
      return TRUE;
    case WM_MEASUREITEM:
      ++g_measures;
      // OwnerDrawListBox expects this height back from LB_GETITEMHEIGHT, so change both together.
      reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 20;
      return TRUE;
  }
  return DefWindowProc(h, m, w, l);
}

// Fixture that starts each test on a fresh desktop with one visible parent window, whose procedure
// feeds the globals above. Tests add controls with make, act on them through messages or simulated
// input, let the queue run empty, and then compare text, state and recorded codes.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    g_notes.clear();
    g_draws = g_measures = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "CtlParent";
    // A system colour index plus one stands for that colour's brush in a window class.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClass(&wc);
    parent = CreateWindow("CtlParent", "Controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                          0, 0, 0, nullptr);
    ASSERT_TRUE(parent);
    t::run_until_idle();
  }
  void TearDown() override { t::reset_desktop(); }
  // Creates a child control and lets its creation messages run. The last digit of the id picks the
  // row: id 1 sits at y 40 and id 6 at y 190, while ids 1 and 21 share a place. Rows are 30 pixels
  // apart, so taller controls need ids further apart to stay clear of each other. It uses EXPECT
  // because gtest's ASSERT macros need a function returning void.
  HWND make(const char* cls, DWORD style, int id, const char* text = "", int w = 200, int h = 24) {
    HWND c = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 + 30 * (id % 10), w, h, parent,
                          static_cast<HMENU>(id), 0, nullptr);
    EXPECT_TRUE(c) << cls;
    t::run_until_idle();
    return c;
  }
  // Returns one control's WM_COMMAND codes in the order they arrived, leaving out scroll messages
  // and other ids.
  std::vector<int> codes(int id) {
    std::vector<int> v;
    for (const Note& n : g_notes)
      if (n.msg == WM_COMMAND && n.id == id) v.push_back(n.code);
    return v;
  }
  // Holds at most 255 characters; longer text comes back cut.
  static std::string text(HWND h) {
    char buf[256] = {0};
    GetWindowText(h, buf, sizeof buf);
    return buf;
  }
  HWND parent = 0;
};

TEST_F(Controls, EditMessages) {
  HWND e = make("Edit", WS_BORDER | ES_AUTOHSCROLL, 1, "hello world");
  // The rows run in order on one control, so each query reads what the row before it left.
  // EM_SETSEL takes the start in the low word and the end in the high word. An end of 0xFFFF is
  // cut to the text length, 11, and the reversed pair 9, 2 comes back as 2, 9.
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {WM_GETTEXTLENGTH, 0, 0, 11},
      {EM_SETSEL, 0, MAKELPARAM(6, 11), TRUE},
      {EM_GETSEL, 0, 0, MAKELONG(6, 11)},
      {EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF), TRUE},
      {EM_GETSEL, 0, 0, MAKELONG(0, 11)},
      {EM_SETSEL, 0, MAKELPARAM(9, 2), TRUE},
      {EM_GETSEL, 0, 0, MAKELONG(2, 9)},
      {EM_GETLINECOUNT, 0, 0, 1},
      {EM_LINELENGTH, 0, 0, 11},
      {EM_GETMODIFY, 0, 0, FALSE},
      {EM_SETMODIFY, TRUE, 0, 0},
      {EM_GETMODIFY, 0, 0, TRUE},
      {EM_CANUNDO, 0, 0, FALSE},
      {WM_GETDLGCODE, 0, 0, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS},
  };
  for (const Case& c : cases) EXPECT_EQ(SendMessage(e, c.msg, c.wp, c.lp), c.want) << std::hex << c.msg;

  g_notes.clear();
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
  SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("goodbye"));
  EXPECT_EQ(text(e), "goodbye world");
  // Comparing the whole list also proves that one replacement sends each notification once,
  // EN_UPDATE first.
  EXPECT_EQ(codes(1), (std::vector<int>{EN_UPDATE, EN_CHANGE}));
  EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessage(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text(e), "hello world");

  // Clipboard operations on the selection.
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 6));
  // The cut takes "hello " with its space, which the paste below puts back after "world".
  SendMessage(e, WM_CUT, 0, 0);
  EXPECT_EQ(text(e), "world");
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(5, 5));
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(e), "worldhello ");
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
  SendMessage(e, WM_COPY, 0, 0);
  // WM_CLEAR deletes without touching the clipboard, so the copied "world" is still there to
  // paste. The caret is then at 0, which puts it back in front.
  SendMessage(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(text(e), "hello ");
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(e), "worldhello ");

  // The limit cuts what is typed and tells the parent.
  SetWindowText(e, "");
  // With room for four characters, "abcdef" loses its last two letters. The test looks for
  // EN_MAXTEXT among the codes, since the accepted letters send notifications of their own.
  SendMessage(e, EM_LIMITTEXT, 4, 0);
  SetFocus(e);
  g_notes.clear();
  t::type_text("abcdef");
  t::run_until_idle();
  EXPECT_EQ(text(e), "abcd");
  auto c = codes(1);
  EXPECT_NE(std::find(c.begin(), c.end(), EN_MAXTEXT), c.end());
}

TEST_F(Controls, EditStylesAndFocus) {
  // Each row gives a style, the typed text and the text expected back. The upper-case row includes
  // a letter outside ASCII, 0xE9 to 0xC9. The read-only row starts with "x" and must keep it, and
  // the password row must still return the real text, since the mask affects display alone.
  struct Case {
    DWORD style;
    const char* typed;
    const char* want;
  } cases[] = {
      {ES_UPPERCASE, "abc\xe9", "ABC\xc9"},
      {ES_LOWERCASE, "AbC", "abc"},
      {ES_READONLY, "abc", "x"},
      {ES_NUMBER, "1a2b3", "123"},
      {ES_PASSWORD, "secret", "secret"},
  };
  // Ids run from 10 in table order, so the password edit gets 14, the id looked up further down. A
  // row added before it would shift that.
  int id = 10;
  for (const Case& k : cases) {
    HWND e = make("Edit", WS_BORDER | ES_AUTOHSCROLL | k.style, id, k.style == ES_READONLY ? "x" : "");
    SetFocus(e);
    t::type_text(k.typed);
    t::run_until_idle();
    EXPECT_EQ(text(e), k.want) << std::hex << k.style;
    ++id;
  }
  // Without ES_AUTOHSCROLL a single line stops at the control's width.
  HWND narrow = make("Edit", WS_BORDER, 17, "", 40, 24);
  HWND wide = make("Edit", WS_BORDER | ES_AUTOHSCROLL, 18, "", 40, 24);
  g_notes.clear();
  SetFocus(narrow);
  t::type_text("abcdefghijklmnop");
  t::run_until_idle();
  SetFocus(wide);
  t::type_text("abcdefghijklmnop");
  t::run_until_idle();
  // Some letters must fit in the 40 pixels but not all 16, so the test does not depend on exact
  // font widths.
  EXPECT_LT(text(narrow).size(), 16u);
  EXPECT_GT(text(narrow).size(), 0u);
  auto n17 = codes(17);
  EXPECT_NE(std::find(n17.begin(), n17.end(), EN_MAXTEXT), n17.end());
  EXPECT_EQ(text(wide), "abcdefghijklmnop");

  // This is the ES_PASSWORD edit from the table; the style alone gives it the asterisk, as no
  // password character was set.
  HWND pw = GetDlgItem(parent, 14);
  EXPECT_EQ(SendMessage(pw, EM_GETPASSWORDCHAR, 0, 0), '*');

  HWND a = make("Edit", WS_BORDER, 21), b = make("Edit", WS_BORDER, 22);
  g_notes.clear();
  SetFocus(a);
  SetFocus(b);
  // Moving the focus to b tells a that it lost it, so a has both codes and b just the first.
  EXPECT_EQ(codes(21), (std::vector<int>{EN_SETFOCUS, EN_KILLFOCUS}));
  EXPECT_EQ(codes(22), (std::vector<int>{EN_SETFOCUS}));
}

TEST_F(Controls, EditCaretAndSelectionByKeyboardAndMouse) {
  HWND e = make("Edit", WS_BORDER | ES_AUTOHSCROLL, 1, "one two three", 300);
  SetFocus(e);
  // Each step continues from the selection the last one left. The words of "one two three" start
  // at 0, 4 and 8, so Ctrl+Left goes from 13 to 8 and then 4, and Shift+Ctrl+Right selects 4 to 8.
  // A plain Right on the selection 0 to 13 collapses it to its end.
  struct Step {
    UINT vk;
    unsigned mods;
    DWORD sel;
  } steps[] = {
      {VK_END, 0, MAKELONG(13, 13)},           {VK_HOME, t::kShift, MAKELONG(0, 13)},
      {VK_RIGHT, 0, MAKELONG(13, 13)},         {VK_LEFT, t::kCtrl, MAKELONG(8, 8)},
      {VK_LEFT, t::kCtrl, MAKELONG(4, 4)},     {VK_RIGHT, t::kShift | t::kCtrl, MAKELONG(4, 8)},
      {VK_HOME, 0, MAKELONG(0, 0)},            {VK_RIGHT, t::kShift, MAKELONG(0, 1)},
  };
  for (const Step& s : steps) {
    t::key_press(s.vk, s.mods);
    t::run_until_idle();
    EXPECT_EQ(static_cast<DWORD>(SendMessage(e, EM_GETSEL, 0, 0)), s.sel) << s.vk << "+" << s.mods;
  }
  // The last step left 0 to 1 selected, so Delete removes the "o"; End and Backspace then take the
  // final "e".
  t::key_press(VK_DELETE);
  t::key_press(VK_END);
  t::key_press(VK_BACK);
  t::run_until_idle();
  EXPECT_EQ(text(e), "ne two thre");

  // A drag selects; a double click takes a word.
  RECT r;
  GetClientRect(e, &r);
  int cy = r.bottom / 2;
  t::mouse_down(e, 1, cy);
  // The drag ends well past the text, which is 11 characters in a 300 pixel control, so the
  // selection covers all of it.
  t::mouse_move(e, r.right - 2, cy);
  t::mouse_up(e, r.right - 2, cy);
  t::run_until_idle();
  EXPECT_EQ(static_cast<DWORD>(SendMessage(e, EM_GETSEL, 0, 0)), static_cast<DWORD>(MAKELONG(0, 11)));
  t::run_for(GetDoubleClickTime() + 10);  // the drag's press is no first click
  t::double_click(e, 3, cy);
  t::run_until_idle();
  // The word is "ne", characters 0 to 2, without the space after it.
  EXPECT_EQ(static_cast<DWORD>(SendMessage(e, EM_GETSEL, 0, 0)), static_cast<DWORD>(MAKELONG(0, 2)));
}

TEST_F(Controls, MultiLineEdit) {
  HWND e = make("Edit", WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_VSCROLL, 1,
                "first\r\nsecond line\r\n\r\nlast", 200, 60);
  EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 4);
  // Indexes count the two characters of a line break, lengths do not. "first" is 5 long and the
  // next line starts at 7; 7 + 11 + 2 gives 20, and the empty line's own break brings the last
  // line to 22.
  struct Line {
    WPARAM line;
    WPARAM index;
    int length;
    const char* text;
  } lines[] = {{0, 0, 5, "first"}, {1, 7, 11, "second line"}, {2, 20, 0, ""}, {3, 22, 4, "last"}};
  for (const Line& l : lines) {
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, l.line, 0), l.index) << l.line;
    EXPECT_EQ(SendMessage(e, EM_LINELENGTH, l.index, 0), l.length) << l.line;
    EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, l.index, 0), l.line) << l.line;
    char buf[32] = {0};
    // EM_GETLINE reads the buffer size from the first word of the buffer. The array is zeroed, so
    // setting its first byte to 31 makes that word 31 on a little-endian machine.
    buf[0] = sizeof buf - 1;
    LRESULT n = SendMessage(e, EM_GETLINE, l.line, reinterpret_cast<LPARAM>(buf));
    // The string is built from the returned length, because EM_GETLINE does not promise a
    // terminator.
    EXPECT_EQ(std::string(buf, n), l.text) << l.line;
  }
  EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 4, 0), -1);
  SetFocus(e);
  t::key_press(VK_HOME, t::kCtrl);
  t::key_press(VK_DOWN);
  t::key_press(VK_END);
  t::type_text("!");
  t::key_press(VK_RETURN);
  t::run_until_idle();
  // Return at the end of the second line adds one break, giving a second empty line before "last".
  EXPECT_EQ(text(e), "first\r\nsecond line!\r\n\r\n\r\nlast");

  // Lines beyond the window scroll it, and the scroll bar follows.
  for (int k = 0; k < 6; ++k) {
    // The text has five lines by now; six more make eleven, far more than a 60 pixel window shows.
    t::type_text("more");
    t::key_press(VK_RETURN);
  }
  t::run_until_idle();
  EXPECT_GT(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0));
  // The message goes to the edit itself, which must scroll its text and not just move the bar.
  SendMessage(e, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  // Word wrap without ES_AUTOHSCROLL: one long line takes several.
  HWND w = make("Edit", WS_BORDER | ES_MULTILINE, 2, "alpha beta gamma delta epsilon zeta eta theta", 80, 100);
  EXPECT_GT(SendMessage(w, EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(Controls, ButtonMessagesAndClicks) {
  // "set" goes into BM_SETCHECK and "get" is what reads back: a push button keeps no check, and a
  // two-state box turns 2 into 1. A click changes the auto styles alone, as the others leave that
  // to the parent. BS_AUTO3STATE goes 0, 1, 2 and back to 0, so two clicks from 0 end at 2.
  struct Case {
    DWORD style;
    UINT set;
    UINT get;  // after BM_SETCHECK
    int clicks;
    UINT after;  // check after the clicks
  } cases[] = {
      {BS_PUSHBUTTON, 1, 0, 1, 0},     {BS_CHECKBOX, 1, 1, 1, 1},
      {BS_AUTOCHECKBOX, 0, 0, 1, 1},   {BS_AUTOCHECKBOX, 1, 1, 1, 0},
      {BS_3STATE, 2, 2, 1, 2},         {BS_AUTO3STATE, 0, 0, 2, 2},
      {BS_AUTO3STATE, 2, 2, 1, 0},     {BS_AUTORADIOBUTTON, 0, 0, 1, 1},
      {BS_RADIOBUTTON, 1, 1, 1, 1},    {BS_AUTOCHECKBOX, 2, 1, 0, 1},
  };
  int id = 30;
  for (const Case& c : cases) {
    HWND b = make("Button", c.style, id, "Button", 100, 24);
    SendMessage(b, BM_SETCHECK, static_cast<WPARAM>(c.set), 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.get)) << c.style;
    g_notes.clear();
    for (int k = 0; k < c.clicks; ++k) t::click(b, 50, 12);
    t::run_until_idle();
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.after)) << c.style;
    // Expects one BN_CLICKED for each click, including two quick clicks on the same spot, and none
    // for the row without clicks.
    EXPECT_EQ(codes(id), std::vector<int>(c.clicks, BN_CLICKED)) << c.style;
    // Ids 41 to 43 below fall on the same rows as 31 to 33, so the table's buttons are removed
    // first.
    DestroyWindow(b);
    ++id;
  }

  HWND b = make("Button", BS_PUSHBUTTON, 41, "Push", 100, 24);
  SendMessage(b, BM_SETSTATE, TRUE, 0);
  EXPECT_TRUE(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  SendMessage(b, BM_SETSTATE, FALSE, 0);
  SetFocus(b);
  // An exact comparison: with the pushed state cleared, the focus bit must be the only one left.
  EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), BST_FOCUS);
  SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // The low four bits of the style hold the button kind.
  EXPECT_EQ(GetWindowLong(b, GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // Space works it from the keyboard; a press dragged off does not click.
  g_notes.clear();
  t::key_press(VK_SPACE);
  // The press starts on the button and is released far outside its 100 by 24 area, so the single
  // BN_CLICKED expected comes from the space bar.
  t::mouse_down(b, 10, 10);
  t::mouse_move(b, 300, 300);
  t::mouse_up(b, 300, 300);
  t::run_until_idle();
  EXPECT_EQ(codes(41), std::vector<int>{BN_CLICKED});

  HWND r = make("Button", BS_RADIOBUTTON, 42, "Radio", 100, 24);
  g_notes.clear();
  t::double_click(r, 10, 10);
  t::run_until_idle();
  auto c = codes(42);
  EXPECT_NE(std::find(c.begin(), c.end(), BN_DOUBLECLICKED), c.end());

  HWND od = make("Button", BS_OWNERDRAW, 43, "", 40, 24);
  InvalidateRect(od, nullptr, TRUE);
  t::run_until_idle();
  // parent_proc counts WM_DRAWITEM, and the type below shows that a button asked for it. The count
  // starts in SetUp, so the first paint is included.
  EXPECT_GT(g_draws, 0);
  EXPECT_EQ(g_draw_type, static_cast<UINT>(ODT_BUTTON));
}

TEST_F(Controls, StaticKinds) {
  struct Case {
    DWORD style;
    int sys_color;  // colour inside the control, or -1
  } cases[] = {
      {SS_BLACKRECT, COLOR_WINDOWFRAME}, {SS_GRAYRECT, COLOR_BACKGROUND}, {SS_WHITERECT, COLOR_WINDOW},
      {SS_LEFT, COLOR_WINDOW},
  };
  int id = 50;
  for (const Case& c : cases) {
    HWND s = make("Static", c.style, id, "", 40, 20);
    InvalidateRect(s, nullptr, TRUE);
    t::run_until_idle();
    // Samples the middle of the 40 by 20 control. The texts are empty, so the SS_LEFT row shows
    // plain background there.
    EXPECT_EQ(t::pixel(s, 20, 10), GetSysColor(c.sys_color)) << c.style;
    ++id;
  }
  HWND s = make("Static", SS_LEFT, 60, "&Label");
  EXPECT_EQ(SendMessage(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  SetWindowText(s, "Changed");
  EXPECT_EQ(text(s), "Changed");
  HWND icon = make("Static", SS_ICON, 61, "", 32, 32);
  // STM_SETICON returns the icon held before, here none. The 77 is just a value to read back.
  EXPECT_EQ(SendMessage(icon, STM_SETICON, 77, 0), 0);
  EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), 77);
}

TEST_F(Controls, ListBoxMessages) {
  HWND l = make("ListBox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER, 1, "", 150, 90);
  auto add = [&](const char* s) { return SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); };
  auto str = [](const char* s) { return reinterpret_cast<LPARAM>(s); };
  EXPECT_EQ(add("delta"), 0);
  EXPECT_EQ(add("alpha"), 0);
  // Sorting ignores case: "Charlie" goes between "alpha" and "delta", where plain byte order would
  // put it first. "bravo" then takes index 1, giving alpha, bravo, Charlie, delta.
  EXPECT_EQ(add("Charlie"), 1);
  EXPECT_EQ(add("bravo"), 1);
  // The rows build on each other and on that order. A search starts after the given index, so from
  // 2 it tries "delta" and then wraps to "alpha" at 0. LB_INSERTSTRING ignores the sort order and
  // puts "zulu" at 1; deleting it returns the 4 items left, so later rows see the old indexes
  // again.
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {LB_GETCOUNT, 0, 0, 4},
      {LB_FINDSTRING, static_cast<WPARAM>(-1), str("ch"), 2},
      {LB_FINDSTRING, static_cast<WPARAM>(-1), str("x"), LB_ERR},
      {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), str("DELTA"), 3},
      {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), str("delt"), LB_ERR},
      {LB_FINDSTRING, 2, str("a"), 0},  // wraps past the end
      {LB_GETCURSEL, 0, 0, LB_ERR},
      {LB_SETCURSEL, 1, 0, 1},
      {LB_GETCURSEL, 0, 0, 1},
      {LB_GETSEL, 1, 0, 1},
      {LB_SELECTSTRING, static_cast<WPARAM>(-1), str("del"), 3},
      {LB_GETCURSEL, 0, 0, 3},
      {LB_GETTEXTLEN, 2, 0, 7},
      {LB_GETTEXTLEN, 9, 0, LB_ERR},
      {LB_SETITEMDATA, 2, 0x12345678, 0},
      {LB_GETITEMDATA, 2, 0, 0x12345678},
      {LB_INSERTSTRING, 1, str("zulu"), 1},
      {LB_INSERTSTRING, 99, str("zulu"), LB_ERR},
      {LB_DELETESTRING, 1, 0, 4},
      {LB_DELETESTRING, 9, 0, LB_ERR},
      {LB_SETSEL, TRUE, 0, LB_ERR},  // single selection
      {LB_GETSELCOUNT, 0, 0, LB_ERR},
      {LB_SETTOPINDEX, 2, 0, 0},
      {LB_GETTOPINDEX, 0, 0, 2},
      {LB_SETHORIZONTALEXTENT, 400, 0, 0},
      {LB_GETHORIZONTALEXTENT, 0, 0, 400},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendMessage(l, c.msg, c.wp, c.lp), c.want) << std::hex << c.msg << " " << c.wp;
  char buf[16];
  SendMessage(l, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, "Charlie");

  // Mouse and keyboard, with LBS_NOTIFY.
  SendMessage(l, LB_SETTOPINDEX, 0, 0);
  // Click positions are computed from the item height: h / 2 is the middle of row 0 and h + h / 2
  // the middle of row 1. The top index was set back to 0 for this.
  int h = static_cast<int>(SendMessage(l, LB_GETITEMHEIGHT, 0, 0));
  g_notes.clear();
  t::click(l, 10, h / 2);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
  t::key_press(VK_DOWN);
  t::key_press(VK_END);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 3);
  t::double_click(l, 10, h + h / 2);
  t::run_until_idle();
  auto c = codes(1);
  // Four changes: the click on row 0, Down to 1, End to 3, and the first press of the double click
  // back on row 1. Its second press changes nothing.
  EXPECT_EQ(std::count(c.begin(), c.end(), LBN_SELCHANGE), 4);
  EXPECT_NE(std::find(c.begin(), c.end(), LBN_DBLCLK), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), LBN_SETFOCUS), c.end());
  SendMessage(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 0);
  // The scroll bar comes when the items no longer fit, and goes again.
  EXPECT_FALSE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL);
  // Twelve items overflow the 90 pixel box. The style bit itself is what gets checked, so it has
  // to follow the content.
  for (int k = 0; k < 12; ++k) SendMessage(l, LB_ADDSTRING, 0, str("item"));
  EXPECT_TRUE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL);
  SendMessage(l, LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(Controls, ListBoxMultipleAndExtendedSelection) {
  HWND m = make("ListBox", LBS_MULTIPLESEL | WS_BORDER, 1, "", 150, 120);
  HWND x = make("ListBox", LBS_EXTENDEDSEL | LBS_NOTIFY | WS_BORDER, 6, "", 150, 120);
  for (HWND l : {m, x})
    for (const char* s : {"a", "b", "c", "d", "e"}) SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // LB_SETSEL takes the new state in wParam and the item in lParam; an item of -1, used below,
  // means the whole list.
  EXPECT_EQ(SendMessage(m, LB_SETSEL, TRUE, 1), 0);
  EXPECT_EQ(SendMessage(m, LB_SETSEL, TRUE, 3), 0);
  EXPECT_EQ(SendMessage(m, LB_GETSELCOUNT, 0, 0), 2);
  int items[8] = {0};
  // The 8 is the capacity of the array; the return value is how many indexes were written, in
  // ascending order.
  EXPECT_EQ(SendMessage(m, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 3);
  SendMessage(m, LB_SETSEL, FALSE, -1);
  EXPECT_EQ(SendMessage(m, LB_GETSELCOUNT, 0, 0), 0);
  // Both ends belong to the range, so 1 to 3 selects three items.
  EXPECT_EQ(SendMessage(m, LB_SELITEMRANGE, TRUE, MAKELPARAM(1, 3)), 0);
  EXPECT_EQ(SendMessage(m, LB_GETSELCOUNT, 0, 0), 3);
  int h = static_cast<int>(SendMessage(m, LB_GETITEMHEIGHT, 0, 0));
  t::click(m, 5, h / 2);  // toggles item 0 on
  t::click(m, 5, h + h / 2);  // toggles item 1 off
  t::run_until_idle();
  EXPECT_EQ(SendMessage(m, LB_GETSEL, 0, 0), 1);
  EXPECT_EQ(SendMessage(m, LB_GETSEL, 1, 0), 0);

  t::click(x, 5, h / 2);
  t::click(x, 5, 3 * h + h / 2, 1, t::kShift);  // 0..3
  t::click(x, 5, 2 * h + h / 2, 1, t::kCtrl);   // minus 2
  t::run_until_idle();
  EXPECT_EQ(SendMessage(x, LB_GETSELCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(x, LB_GETSEL, 2, 0), 0);
  // The caret stays on the last item clicked, even though that click deselected it.
  EXPECT_EQ(SendMessage(x, LB_GETCARETINDEX, 0, 0), 2);
}

TEST_F(Controls, OwnerDrawListBox) {
  HWND l = make("ListBox", LBS_OWNERDRAWFIXED | WS_BORDER, 1, "", 150, 100);
  // Owner-drawn without LBS_HASSTRINGS, the list stores the lParam value itself and no text. That
  // is why LB_GETITEMDATA returns 20 for item 1 and LB_FINDSTRING can look for the number 30.
  for (DWORD d : {10u, 20u, 30u}) SendMessage(l, LB_ADDSTRING, 0, static_cast<LPARAM>(d));
  EXPECT_GT(g_measures, 0);
  EXPECT_EQ(SendMessage(l, LB_GETITEMHEIGHT, 0, 0), 20);
  EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 1, 0), 20);
  EXPECT_EQ(SendMessage(l, LB_FINDSTRING, static_cast<WPARAM>(-1), 30), 2);
  // Drops the draws from creation and filling, so the count covers this repaint. Three rows of 20
  // pixels fit in the box, so at least three draws are due.
  g_draws = 0;
  InvalidateRect(l, nullptr, TRUE);
  t::run_until_idle();
  EXPECT_GE(g_draws, 3);
  EXPECT_EQ(g_draw_type, static_cast<UINT>(ODT_LISTBOX));
}

TEST_F(Controls, ComboBoxes) {
  HWND c = make("ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 1, "", 150, 120);
  for (const char* s : {"TN5250", "APPC", "Demo"}) SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  auto str = [](const char* s) { return reinterpret_cast<LPARAM>(s); };
  // The list is unsorted, so the indexes follow the order of adding. The rows run in sequence:
  // CB_SELECTSTRING moves the selection to "TN5250" at 0, and deleting "APPC" at 1 leaves it there
  // and moves "Demo" up to 1.
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {CB_GETCOUNT, 0, 0, 3},
      {CB_GETCURSEL, 0, 0, CB_ERR},
      {CB_SETCURSEL, 1, 0, 1},
      {CB_GETCURSEL, 0, 0, 1},
      {CB_FINDSTRING, static_cast<WPARAM>(-1), str("de"), 2},
      {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), str("appc"), 1},
      {CB_SELECTSTRING, static_cast<WPARAM>(-1), str("TN"), 0},
      {CB_GETLBTEXTLEN, 0, 0, 6},
      {CB_SETITEMDATA, 2, 99, 0},
      {CB_GETITEMDATA, 2, 0, 99},
      {CB_GETDROPPEDSTATE, 0, 0, FALSE},
      {CB_LIMITTEXT, 5, 0, CB_ERR},  // no edit in a drop-down list
      {CB_DELETESTRING, 1, 0, 2},
  };
  for (const Case& k : cases)
    EXPECT_EQ(SendMessage(c, k.msg, k.wp, k.lp), k.want) << std::hex << k.msg;
  EXPECT_EQ(text(c), "TN5250");

  g_notes.clear();
  SendMessage(c, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  SendMessage(c, CB_SHOWDROPDOWN, FALSE, 0);
  // Opening and closing by message notifies the parent just as the user's own actions would.
  EXPECT_EQ(codes(1), (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));

  // Keyboard selection while closed, and a click in the dropped list.
  SetFocus(c);
  g_notes.clear();
  // Down moves the closed box from item 0 to "Demo", which the table's deletion left at 1.
  t::key_press(VK_DOWN);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(text(c), "Demo");
  auto n = codes(1);
  EXPECT_NE(std::find(n.begin(), n.end(), CBN_SELCHANGE), n.end());
  t::click(c, 10, 10);
  t::run_until_idle();
  ASSERT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  RECT dr;
  SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dr));
  // The dropped list is a window of its own, found through a point just inside its screen
  // rectangle. The list must be open at this point, or the search would hit another window.
  HWND list = WindowFromPoint(POINT{dr.left + 5, dr.top + 5});
  ASSERT_TRUE(list);
  int h = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  t::click(list, 5, h / 2);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));

  // A drop-down with an edit: typing is CBN_EDITCHANGE.
  HWND d = make("ComboBox", CBS_DROPDOWN, 2, "", 150, 120);
  // This style has an edit, so the limit is accepted, unlike in the drop-down list above, and
  // "hosts" stops at "hos".
  SendMessage(d, CB_LIMITTEXT, 3, 0);
  SetFocus(d);
  g_notes.clear();
  t::type_text("hosts");
  t::run_until_idle();
  EXPECT_EQ(text(d), "hos");
  n = codes(2);
  EXPECT_NE(std::find(n.begin(), n.end(), CBN_EDITCHANGE), n.end());
}

TEST_F(Controls, ScrollBarControl) {
  HWND s = make("ScrollBar", SBS_HORZ, 1, "", 200, 17);
  SetScrollRange(s, SB_CTL, 0, 10, TRUE);
  SetScrollPos(s, SB_CTL, 4, TRUE);
  int mn = -1, mx = -1;
  GetScrollRange(s, SB_CTL, &mn, &mx);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 10);
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 4);
  // SetScrollPos returns the position before the call, 4, even though the new one is out of range.
  EXPECT_EQ(SetScrollPos(s, SB_CTL, 99, TRUE), 4);
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 10);  // clamped
  SetScrollPos(s, SB_CTL, 4, TRUE);
  // The bar is 200 wide with 17 pixel arrows, so 5 and 195 hit the arrows. At position 4 of 10 the
  // thumb covers about 76 to 93, so 25 and 170 fall on the track on either side. parent_proc never
  // moves the thumb, which keeps the four clicks independent.
  struct Case {
    int x;
    std::vector<int> codes;
  } cases[] = {
      {5, {SB_LINEUP, SB_ENDSCROLL}},
      {195, {SB_LINEDOWN, SB_ENDSCROLL}},
      {25, {SB_PAGEUP, SB_ENDSCROLL}},
      {170, {SB_PAGEDOWN, SB_ENDSCROLL}},
  };
  for (const Case& c : cases) {
    g_notes.clear();
    t::click(s, c.x, 8);
    t::run_until_idle();
    std::vector<int> got;
    // For a scroll bar control the recorded id is its window handle, so the filter compares with
    // s.
    for (const Note& n : g_notes)
      if (n.msg == WM_HSCROLL && n.id == static_cast<int>(s)) got.push_back(n.code);
    EXPECT_EQ(got, c.codes) << c.x;
  }
  // Dragging the thumb tracks and ends at a position.
  RECT r;
  GetClientRect(s, &r);
  // Finds the middle of the thumb: the track less both arrows and the thumb is 200 - 34 - 17 =
  // 149, four tenths of that is 59, and 17 + 59 + 8 gives 84.
  int thumb_x = 17 + (r.right - 34 - 17) * 4 / 10 + 8;
  g_notes.clear();
  t::mouse_down(s, thumb_x, 8);
  t::mouse_move(s, r.right - 20, 8);
  t::mouse_up(s, r.right - 20, 8);
  t::run_until_idle();
  bool track = false, position = false;
  for (const Note& n : g_notes) {
    if (n.code == SB_THUMBTRACK) track = true;
    if (n.code == SB_THUMBPOSITION) position = true;
  }
  EXPECT_TRUE(track);
  EXPECT_TRUE(position);
  EXPECT_TRUE(EnableScrollBar(s, SB_CTL, ESB_DISABLE_BOTH));
  g_notes.clear();
  t::click(s, 5, 8);
  t::run_until_idle();
  // A disabled bar sends nothing at all, not even SB_ENDSCROLL.
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(Controls, WindowScrollBars) {
  // A window's own bars notify the window itself, so this one uses the CtlParent class to have
  // parent_proc record them.
  HWND w = CreateWindow("CtlParent", "Scrolled", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 50, 50,
                        300, 200, 0, 0, 0, nullptr);
  RECT before;
  GetClientRect(w, &before);
  SetScrollRange(w, SB_VERT, 0, 50, TRUE);
  SetScrollPos(w, SB_VERT, 20, TRUE);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 20);
  int mn = 0, mx = 0;
  GetScrollRange(w, SB_VERT, &mn, &mx);
  EXPECT_EQ(mx, 50);
  // An empty range takes the bar away and gives the width back.
  SetScrollRange(w, SB_VERT, 0, 0, TRUE);
  EXPECT_FALSE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  RECT after;
  GetClientRect(w, &after);
  // Both rectangles start at 0, so a larger right edge means a wider client area.
  EXPECT_GT(after.right, before.right);
  ShowScrollBar(w, SB_HORZ, TRUE);
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_HSCROLL);
  // A click on the window's own bar scrolls.
  SetScrollRange(w, SB_VERT, 0, 50, TRUE);
  t::run_until_idle();
  g_notes.clear();
  RECT cr;
  // Measured again, since the bars shown meanwhile have changed the client area. The bar lies
  // outside it, so the click goes 8 pixels past the right edge, and 6 above the bottom to land on
  // the arrow.
  GetClientRect(w, &cr);
  t::click(w, cr.right + 8, cr.bottom - 6);  // the down arrow
  t::run_until_idle();
  std::vector<int> got;
  for (const Note& n : g_notes)
    if (n.msg == WM_VSCROLL) got.push_back(n.code);
  EXPECT_EQ(got, (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
}

TEST_F(Controls, ListBoxDirectoryListing) {
  nbtest::ScopedWinDir win;
  nbwin::dos::reset();
  // The folder "c" in the temporary directory is what the DOS paths below see as drive C:.
  std::string c = win.dir.path + "/c";
  std::filesystem::create_directories(c + "/DOS");
  // Each temporary stream closes at the end of its statement, so the files are on disk before the
  // listing.
  for (const char* f : {"CONFIG.SYS", "AUTOEXEC.BAT", "README.TXT"}) std::ofstream(c + "/" + f) << "x";
  HWND l = make("ListBox", LBS_SORT | WS_BORDER, 1, "", 150, 100);
  // Reads the entries and then empties the list, because LB_DIR adds to what is already there. A
  // second call would return nothing, so a result needed more than once is kept in a variable.
  auto items = [&] {
    std::vector<std::string> v;
    int n = static_cast<int>(SendMessage(l, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[32] = {0};
      SendMessage(l, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      v.push_back(buf);
    }
    SendMessage(l, LB_RESETCONTENT, 0, 0);
    return v;
  };
  auto has = [](const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // Success returns an index, so any value from 0 up will do; LB_ERR is negative.
  EXPECT_GE(SendMessage(l, LB_DIR, 0, reinterpret_cast<LPARAM>("C:\\*.BAT")), 0);
  EXPECT_EQ(items(), std::vector<std::string>{"autoexec.bat"});
  SendMessage(l, LB_DIR, DDL_DIRECTORY | DDL_DRIVES, reinterpret_cast<LPARAM>("C:\\*.*"));
  auto all = items();
  EXPECT_TRUE(has(all, "config.sys"));
  EXPECT_TRUE(has(all, "readme.txt"));
  // Directories come in brackets and drives as [-c-], which keeps them apart from file names; all
  // are in lower case.
  EXPECT_TRUE(has(all, "[dos]"));
  EXPECT_TRUE(has(all, "[-c-]"));
  // DDL_EXCLUSIVE leaves out ordinary files, so the three created above must not appear.
  SendMessage(l, LB_DIR, DDL_EXCLUSIVE | DDL_DIRECTORY, reinterpret_cast<LPARAM>("C:\\*.*"));
  EXPECT_EQ(items(), (std::vector<std::string>{"[dos]", "[windows]"}));  // C:\\WINDOWS is the user folder
  EXPECT_EQ(SendMessage(l, LB_DIR, 0, reinterpret_cast<LPARAM>("C:\\NOWHERE\\*.*")), LB_ERR);
  nbwin::dos::reset();
}

}  // namespace
