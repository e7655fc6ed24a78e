// The colour swatch (CLRDROP.DLL): what its parent hears and when, its
// painting by pixel, the click, and the dialog editor's entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <windows.h>

#include "clrdrop.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

// One notice as the parent received it. colour_then is sampled inside the handler, so a test can
// tell whether a notice came before or after the swatch stored a new colour.
struct Heard {
  int id;
  WORD code;
  HWND from;
  DWORD colour_then;  // the swatch's colour value while it told us
};
// Filled by parent_proc and emptied in SetUp. Creating a swatch adds a notice of its own, so tests
// clear the list again before the step they want to count.
std::vector<Heard> g_heard;

// Notices use the 16-bit packing: the control id in wParam, the window in the low word of lParam
// and the code in the high word. SendMessage calls straight back into the swatch while it is still
// waiting for this notice to be answered.
LRESULT parent_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    HWND from = LOWORD(l);
    g_heard.push_back({w, HIWORD(l), from, static_cast<DWORD>(SendMessage(from, CDM_GETCOLOR, 0, 0))});
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

class Swatch : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    g_heard.clear();
    lib = LoadLibrary("CLRDROP.DLL");
    // LoadLibrary reports failure as a value below 32, so a non-zero result alone would not prove
    // success.
    ASSERT_GE(lib, 32);
    WNDCLASS wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "SwatchParent";
    RegisterClass(&wc);
    parent = CreateWindow("SwatchParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                          nullptr);
    ASSERT_TRUE(parent);
  }
  void TearDown() override {
    // The windows must go before the library, because freeing the library removes the Clrdrop
    // class they belong to.
    t::reset_desktop();
    FreeLibrary(lib);
  }
  // The id also sets the row: id 3 lands at y = 70 and id 4 at y = 90, so swatches of the default
  // height 16 do not overlap. Messages are run to idle, so the creation notice and first painting
  // are done on return.
  HWND make(int id, int w = 40, int h = 16) {
    HWND c = CreateWindow("Clrdrop", "", WS_CHILD | WS_VISIBLE, 10, 10 + 20 * id, w, h, parent,
                          static_cast<HMENU>(id), 0, nullptr);
    EXPECT_TRUE(c);
    t::run_until_idle();
    return c;
  }
  std::vector<WORD> codes() {
    std::vector<WORD> v;
    for (const Heard& h : g_heard) v.push_back(h.code);
    return v;
  }
  HINSTANCE lib = 0;
  HWND parent = 0;
};

// The mark travels in the top byte, which RGB leaves zero, so colour and mark share one DWORD.
constexpr DWORD kBlueSelected = RGB(0, 0, 255) | (DWORD{CD_SELECTED} << 24);

TEST_F(Swatch, TellsItsParentWhatHappens) {
  HWND s = make(3);
  // Creation: one colour-set notice, before the parent set any colour.
  ASSERT_EQ(codes(), (std::vector<WORD>{CDN_COLORSET}));
  EXPECT_EQ(g_heard[0].id, 3);
  EXPECT_EQ(g_heard[0].from, s);
  g_heard.clear();
  // The wParam, 17, ends up in the window word at offset 4, where CDM_SETVALUE later replaces it
  // with 9.
  EXPECT_EQ(SendMessage(s, CDM_SETCOLOR, 17, static_cast<LPARAM>(kBlueSelected)), 0);
  ASSERT_EQ(codes(), (std::vector<WORD>{CDN_COLORSET}));
  EXPECT_EQ(g_heard[0].colour_then, 0u);  // still the old colour while told
  EXPECT_EQ(static_cast<DWORD>(SendMessage(s, CDM_GETCOLOR, 0, 0)), kBlueSelected);
  EXPECT_EQ(static_cast<DWORD>(SendMessage(s, CDM_GETCOLOR2, 0, 0)), kBlueSelected);
  EXPECT_EQ(GetWindowWord(s, 4), 17);
  g_heard.clear();
  EXPECT_EQ(SendMessage(s, CDM_SETVALUE, 9, 0), 0);
  EXPECT_EQ(GetWindowWord(s, 4), 9);
  EXPECT_EQ(SendMessage(s, WM_USER, 0, 0), 0);
  HWND other = make(4);
  g_heard.clear();
  SetFocus(other);
  SetFocus(s);
  t::run_until_idle();
  // Two focus moves give two notices, so the swatch that loses the focus on the second move sends
  // none of this kind.
  EXPECT_EQ(codes(), (std::vector<WORD>{CDN_FOCUS, CDN_FOCUS}));
  EXPECT_EQ(SendMessage(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(Swatch, ClickIsReportedOnRelease) {
  HWND s = make(1);
  g_heard.clear();
  t::mouse_down(s, 5, 5);
  t::run_until_idle();
  EXPECT_TRUE(g_heard.empty());
  // The capture is what brings the release to the swatch when the mouse is let go over the parent.
  EXPECT_EQ(GetCapture(), s);
  t::mouse_up(parent, 250, 150);  // the release position does not matter
  t::run_until_idle();
  EXPECT_EQ(codes(), (std::vector<WORD>{CDN_CLICKED}));
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(Swatch, PaintsSwatchFrameAndBevel) {
  // Mark 2 is neither zero nor the selected mark, and it still gets the grey frame.
  struct Case {
    DWORD mark;
    COLORREF frame;
  } cases[] = {{CD_SELECTED, RGB(0, 0, 0)}, {0, RGB(192, 192, 192)}, {2, RGB(192, 192, 192)}};
  for (const Case& c : cases) {
    HWND s = make(1, 40, 16);  // d = 4: the swatch is (4, 4) to (36, 12)
    SendMessage(s, CDM_SETCOLOR, 0, static_cast<LPARAM>(RGB(0, 0, 255) | (c.mark << 24)));
    t::run_until_idle();
    const COLORREF blue = RGB(0, 0, 255);
    EXPECT_EQ(t::pixel(s, 5, 5), blue);
    // The right and bottom edges are exclusive: a swatch ending at (36, 12) has its last pixel at
    // (35, 11). On the left, column 4 is taken by the dark bevel, so blue is probed from x = 5.
    EXPECT_EQ(t::pixel(s, 35, 11), blue);
    EXPECT_EQ(t::pixel(s, 20, 8), blue);
    EXPECT_EQ(t::pixel(s, 20, 1), c.frame) << c.mark;
    EXPECT_EQ(t::pixel(s, 1, 8), c.frame) << c.mark;
    EXPECT_EQ(t::pixel(s, 20, 2), RGB(0, 0, 0));     // black bevel at top - 2
    EXPECT_EQ(t::pixel(s, 4, 8), RGB(64, 64, 64));   // dark grey on the left
    EXPECT_EQ(t::pixel(s, 20, 13), RGB(255, 255, 255));  // white under the swatch
    EXPECT_EQ(t::pixel(s, 37, 8), RGB(255, 255, 255));   // and right of it
    // The next case uses the same id and place, so this swatch has to be gone first.
    DestroyWindow(s);
  }
}

TEST_F(Swatch, DialogEditorEntryPoints) {
  auto info = reinterpret_cast<CLRDROPINFO_FN>(
      reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(CLRDROP_ORD_INFO))));
  auto style = reinterpret_cast<CLRDROPSTYLE_FN>(
      reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(CLRDROP_ORD_STYLE))));
  auto flags = reinterpret_cast<CLRDROPFLAGS_FN>(
      reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(CLRDROP_ORD_FLAGS))));
  ASSERT_TRUE(info && style && flags);
  HGLOBAL h = info();
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalSize(h), 512u);
  const auto* b = static_cast<const uint8_t*>(GlobalLock(h));
  // Words are put together from single bytes, low byte first, so no offset needs alignment. The
  // style at 134 is read as two such words, low word first.
  auto word = [&](int at) { return b[at] | (b[at + 1] << 8); };
  EXPECT_EQ(word(0), 256);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 4), "Clrdrop");
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 24), "Clrdrop");
  EXPECT_EQ(word(130), 7);
  EXPECT_EQ(word(132), 12);
  EXPECT_EQ(static_cast<DWORD>(word(134) | (word(136) << 16)), static_cast<DWORD>(WS_CHILD | WS_BORDER));
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 138), "Clrdrop");
  EXPECT_EQ(b[200], 0);
  GlobalUnlock(h);
  GlobalFree(h);

  char buf[16];
  EXPECT_EQ(flags(0, SPNS_WRAP, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "SPNS_WRAP");
  EXPECT_EQ(flags(0, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // A buffer of 5 holds four characters and the terminator; the result is the length written, 4,
  // not the full length of 9.
  EXPECT_EQ(flags(0, SPNS_WRAP, buf, 5), 4);
  EXPECT_STREQ(buf, "SPNS");

  // No "StyleDlg" template: 0, and the owner keeps no property.
  HGLOBAL cs = GlobalAlloc(GHND, 128);
  EXPECT_FALSE(style(parent, cs, nullptr, nullptr));
  EXPECT_EQ(GetProp(parent, "CtlDlgStyleData"), 0);
  GlobalFree(cs);
}

// Loads are counted: after a second LoadLibrary, the first FreeLibrary leaves the class registered
// and the next one removes it.
TEST_F(Swatch, ClassGoesWithTheLibrary) {
  WNDCLASS wc{};
  EXPECT_TRUE(GetClassInfo(0, "Clrdrop", &wc));
  HINSTANCE again = LoadLibrary("CLRDROP.DLL");
  EXPECT_EQ(again, lib);
  FreeLibrary(again);
  EXPECT_TRUE(GetClassInfo(0, "Clrdrop", &wc));
  FreeLibrary(lib);
  EXPECT_FALSE(GetClassInfo(0, "Clrdrop", &wc));
  // Loaded once more so that the FreeLibrary in TearDown has a load to release.
  lib = LoadLibrary("CLRDROP.DLL");
  EXPECT_TRUE(GetClassInfo(0, "Clrdrop", &wc));
}

}  // namespace
