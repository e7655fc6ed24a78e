// The spin button (VLMSCROL.DLL): range and position through its messages
// and exported wrappers, clicks and auto-repeat on the fake clock, what its
// associate hears, its painting, and the dialog editor's records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "vlmscrol.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"

namespace {

namespace t = nbwin::testing;

// A message as it arrived, kept undecoded because WM_COMMAND and the scroll messages pack lParam
// differently.
struct Heard {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// Shared by all windows of class SpinParent, so a test with two associates finds the notices of
// both here in the order they came.
std::vector<Heard> g_heard;

// Records the three messages a spin button sends to its associate and answers 0; the rest gets the
// default handling.
LRESULT assoc_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND || m == WM_VSCROLL || m == WM_HSCROLL) {
    g_heard.push_back({m, w, l});
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// Loads VLMSCROL.DLL and creates a parent that is also the associate of new spin buttons. Time
// stands still unless a test runs it, so repeats can be counted exactly.
class Spin : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    // Switched before any spin button exists, so that their timers run on the fake clock from the
    // start.
    t::fake_clock(1000, 0);
    g_heard.clear();
    lib = LoadLibrary("VLMSCROL.DLL");
    ASSERT_GE(lib, 32);
    WNDCLASS wc{};
    wc.lpfnWndProc = assoc_proc;
    wc.lpszClassName = "SpinParent";
    RegisterClass(&wc);
    parent = CreateWindow("SpinParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                          nullptr);
    ASSERT_TRUE(parent);
  }
  void TearDown() override {
    t::reset_desktop();
    FreeLibrary(lib);
    // The real clock comes back last, after the windows with their timers are gone.
    t::real_clock();
  }
  // The text may carry "min,max,position", which counts only with MSS_TEXTHASRANGE. The id 7 is
  // the wParam that tests expect in WM_COMMAND notices.
  HWND make(DWORD style, const char* text = "", int w = 16, int h = 24) {
    HWND c = CreateWindow("VLMMicroScroll", text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent,
                          static_cast<HMENU>(7), 0, nullptr);
    EXPECT_TRUE(c);
    t::run_until_idle();
    return c;
  }
  // Runs to idle after the press and release, so the steps they cause are in g_heard on return.
  static void click(HWND s, int x, int y) {
    t::click(s, x, y);
    t::run_until_idle();
  }
  // Looks up an exported wrapper by ordinal. The cast through void* changes the function type, so
  // F must match the export; tests check the result for null before calling it.
  template <typename F>
  F fn(int ordinal) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(ordinal))));
  }
  // The scroll messages heard, as (code, position).
  std::vector<std::pair<int, int>> steps(UINT msg = WM_VSCROLL) {
    std::vector<std::pair<int, int>> v;
    for (const Heard& h : g_heard)
      if (h.msg == msg) v.push_back({h.wp, LOWORD(h.lp)});
    return v;
  }
  HINSTANCE lib = 0;
  HWND parent = 0;
};

using Steps = std::vector<std::pair<int, int>>;

// A position outside its range becomes the midpoint: "10,20,30" gives 15. Text that does not parse
// as a whole, such as a missing third number, a trailing letter or 70000, which does not fit 16
// bits, falls back to range 0 to 9 at 5. A single trailing comma is accepted.
TEST_F(Spin, StartsFromItsTextOrTheDefaultRange) {
  struct Case {
    DWORD style;
    const char* text;
    DWORD range;
    int pos;
  } cases[] = {
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "10,20,30", static_cast<DWORD>(MAKELONG(10, 20)), 15},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "10,20,12", MAKELONG(10, 20), 12},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "10,20", MAKELONG(0, 9), 5},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "a,b,c", MAKELONG(0, 9), 5},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "1,5,3,", MAKELONG(1, 5), 3},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "1,5,3x", MAKELONG(0, 9), 5},
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "1,5,70000", MAKELONG(0, 9), 5},
      {MSS_VERTICAL, "10,20,12", MAKELONG(0, 9), 5},
      // The midpoint of a wide range stays inside it.
      {MSS_VERTICAL | MSS_TEXTHASRANGE, "40000,60000,1", static_cast<DWORD>(MAKELONG(40000, 60000)), 50000},
  };
  for (const Case& c : cases) {
    HWND s = make(c.style, c.text);
    EXPECT_EQ(static_cast<DWORD>(SendMessage(s, MSM_DWRANGEGET, 0, 0)), c.range) << c.text;
    EXPECT_EQ(SendMessage(s, MSM_WCURRENTPOSGET, 0, 0), c.pos) << c.text;
    // The parent becomes the associate without being asked for.
    EXPECT_EQ(static_cast<HWND>(SendMessage(s, MSM_HWNDASSOCIATEGET, 0, 0)), parent);
    DestroyWindow(s);
  }
  // Both directions: vertical only.
  HWND both = make(MSS_VERTICAL | MSS_HORIZONTAL);
  click(both, 8, 2);
  // The list has not been cleared since SetUp, so this also shows that creating the controls sent
  // no WM_VSCROLL.
  EXPECT_EQ(steps(), (Steps{{SB_LINEUP, 4}}));
}

TEST_F(Spin, RangeAndPositionThroughTheWrappers) {
  HWND s = make(MSS_VERTICAL);
  auto range_set = fn<MSDWRANGESET_FN>(VLMSCROL_ORD_MSDWRANGESET);
  auto pos_set = fn<MSWCURRENTPOSSET_FN>(VLMSCROL_ORD_MSWCURRENTPOSSET);
  auto pos_get = fn<MSWCURRENTPOSGET_FN>(VLMSCROL_ORD_MSWCURRENTPOSGET);
  ASSERT_TRUE(range_set && pos_set && pos_get);
  // The setter returns the old position, 5, and leaves the spin button at 0, the lower end that
  // the range change below depends on.
  EXPECT_EQ(pos_set(s, 0), 5);
  g_heard.clear();
  // A position at an end of the new range is recentred and announced.
  EXPECT_EQ(range_set(s, 0, 100), static_cast<DWORD>(MAKELONG(0, 9)));
  EXPECT_EQ(pos_get(s), 50);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(g_heard[0].wp, 7);
  EXPECT_EQ(HIWORD(g_heard[0].lp), MSN_RANGECHANGE);
  EXPECT_EQ(g_heard[1].msg, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(g_heard[1].wp, SB_THUMBPOSITION);
  // The high word is 0 here, while the steps made by clicks carry the spin button's handle there.
  EXPECT_EQ(g_heard[1].lp, MAKELONG(50, 0));
  // Refused: an empty range, a position outside it; nothing changes.
  g_heard.clear();
  EXPECT_EQ(range_set(s, 5, 5), 0xFFFFFFFFu);
  // The refusal is 0xFFFF in 16 bits, hence the cast before comparing.
  EXPECT_EQ(static_cast<WORD>(pos_set(s, 101)), 0xFFFF);
  EXPECT_EQ(pos_get(s), 50);
  EXPECT_TRUE(g_heard.empty());
  // 100 is accepted because both ends belong to the range. Unlike a range change, setting a
  // position at an end does not recentre it.
  EXPECT_EQ(pos_set(s, 100), 50);
  EXPECT_EQ(pos_get(s), 100);
  // Colours: the whole old value comes back; slots past 4 give 0.
  auto colour_set = fn<MSCRCOLORSET_FN>(VLMSCROL_ORD_MSCRCOLORSET);
  auto colour_get = fn<MSCRCOLORGET_FN>(VLMSCROL_ORD_MSCRCOLORGET);
  // All bits set stands for a colour that was never set, and it is also what the first set returns
  // as the old value.
  EXPECT_EQ(colour_get(s, MSCOLOR_ARROW), 0xFFFFFFFFu);
  EXPECT_EQ(colour_set(s, MSCOLOR_ARROW, RGB(1, 2, 250)), 0xFFFFFFFFu);
  EXPECT_EQ(colour_set(s, MSCOLOR_ARROW, RGB(0, 0, 0)), RGB(1, 2, 250));
  EXPECT_EQ(colour_set(s, 5, RGB(0, 0, 0)), 0u);
  EXPECT_EQ(colour_get(s, 5), 0u);
  // Flags.
  EXPECT_EQ(SendMessage(s, MSM_FNOPEGSCROLLSET, 1, 0), 0);
  // The getter answers with the style bit itself, while the setter returns the flag's previous
  // state, 0 and then 1.
  EXPECT_EQ(SendMessage(s, MSM_FNOPEGSCROLLGET, 0, 0), MSS_NOPEGSCROLL);
  EXPECT_EQ(SendMessage(s, MSM_FNOPEGSCROLLSET, 0, 0), 1);
  EXPECT_EQ(SendMessage(s, MSM_FINVERTRANGESET, 1, 0), 0);
  EXPECT_EQ(SendMessage(s, MSM_FINVERTRANGEGET, 0, 0), MSS_INVERTRANGE);
  EXPECT_EQ(SendMessage(s, WM_USER, 0, 0), 0);
  EXPECT_EQ(SendMessage(s, WM_USER + 13, 0, 0), 0);
}

TEST_F(Spin, AssociateChangeTellsBothWindows) {
  HWND s = make(MSS_VERTICAL);
  // Same class as the parent, so its notices go through assoc_proc into the same list.
  HWND other = CreateWindow("SpinParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, 0, nullptr);
  g_heard.clear();
  // Not a window: the call gives -1, sends no notice and keeps the associate, as the next call
  // still returns the parent as the old one.
  EXPECT_EQ(SendMessage(s, MSM_HWNDASSOCIATESET, 0x7FFF, 0), -1);
  EXPECT_EQ(static_cast<HWND>(SendMessage(s, MSM_HWNDASSOCIATESET, other, 0)), parent);
  ASSERT_EQ(g_heard.size(), 2u);
  // The loss is announced before the gain, with the spin button's handle in the low word and the
  // code in the high word.
  EXPECT_EQ(g_heard[0].lp, MAKELONG(s, MSN_ASSOCIATELOSS));
  EXPECT_EQ(g_heard[1].lp, MAKELONG(s, MSN_ASSOCIATEGAIN));
  EXPECT_EQ(static_cast<HWND>(SendMessage(s, MSM_HWNDASSOCIATEGET, 0, 0)), other);
}

// The cases start from the default range 0 to 9 at 5, so seven clicks up go 4, 3, 2, 1, 0 and then
// report 0 twice more. The first number of a step names the arrow, not the direction of counting:
// inverted, code 0 comes with 6 and 7.
TEST_F(Spin, ClicksStepAndPegAtTheEnds) {
  struct Case {
    DWORD style;
    int x, y;  // where the click lands on a 16 x 24 (or 24 x 16) control
    int clicks;
    Steps want;
  } cases[] = {
      // Up arrow: towards the minimum, pegged at 0 but still reported.
      {MSS_VERTICAL, 8, 3, 7, {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}, {0, 0}}},
      // Pegged steps are silent under the no-peg style.
      {MSS_VERTICAL | MSS_NOPEGSCROLL, 8, 20, 6, {{1, 6}, {1, 7}, {1, 8}, {1, 9}}},
      // Inverted: the up arrow counts upwards.
      {MSS_VERTICAL | MSS_INVERTRANGE, 8, 3, 2, {{0, 6}, {0, 7}}},
      // The boundary row y = h / 2 belongs to the first half.
      {MSS_VERTICAL, 8, 12, 1, {{0, 4}}},
  };
  for (const Case& c : cases) {
    g_heard.clear();
    // Created after the list was cleared, so a step sent during creation would show up in the
    // comparison.
    HWND s = make(c.style);
    for (int i = 0; i < c.clicks; ++i) click(s, c.x, c.y);
    EXPECT_EQ(steps(), c.want) << c.style;
    // Goes over all messages heard, not just WM_VSCROLL; the handle in the high word tells an
    // associate which spin button moved.
    for (const Heard& h : g_heard) EXPECT_EQ(HIWORD(h.lp), s);
    DestroyWindow(s);
  }
  // Horizontal: the right half counts up, as WM_HSCROLL.
  g_heard.clear();
  HWND h = make(MSS_HORIZONTAL, "", 24, 16);
  // On a width of 24 the halves meet at 12: x = 20 counts from 5 up to 6, and the click at 12
  // brings it back to 5.
  click(h, 20, 8);
  click(h, 12, 8);  // x = w / 2 is still the left half
  EXPECT_EQ(steps(WM_HSCROLL), (Steps{{SB_LINEDOWN, 6}, {SB_LINEUP, 5}}));
}

TEST_F(Spin, HoldingRepeatsAfterADelay) {
  // A range this wide keeps the position away from both ends, so pegging cannot disturb the
  // counts.
  HWND s = make(MSS_VERTICAL | MSS_TEXTHASRANGE, "0,1000,500");
  t::mouse_down(s, 8, 20);
  // Handles the press before any time is run, so that its own step can be counted apart from the
  // repeats.
  t::run_until_idle();
  EXPECT_EQ(steps().size(), 1u);  // the press itself
  t::run_for(399);
  EXPECT_EQ(steps().size(), 1u);
  t::run_for(1);  // 400 ms: the first repeat
  EXPECT_EQ(steps().size(), 2u);
  t::run_for(200);  // then one every 50 ms
  // 200 ms at 50 ms a step adds four to the two already heard.
  EXPECT_EQ(steps().size(), 6u);
  // Outside the pressed half the repeats make no step.
  t::mouse_move(s, 8, 2);
  t::run_for(200);
  EXPECT_EQ(steps().size(), 6u);
  t::mouse_move(s, 8, 20);
  t::run_for(50);
  // The hold was paused, not ended: back in the pressed half, the next 50 ms bring a step without
  // a new 400 ms delay.
  EXPECT_EQ(steps().size(), 7u);
  t::mouse_up(s, 8, 20);
  // Longer than the first delay of 400 ms, so a repeat that survived the release would be noticed.
  t::run_for(500);
  EXPECT_EQ(steps().size(), 7u);
  // Seven steps from 500: one for the press and six repeats.
  EXPECT_EQ(SendMessage(s, MSM_WCURRENTPOSGET, 0, 0), 507);
  // Cancel mode ends a hold too.
  t::mouse_down(s, 8, 2);
  t::run_until_idle();
  SendMessage(s, WM_CANCELMODE, 0, 0);
  t::run_for(1000);
  // The eighth step is the new press itself; the 1000 ms after the cancel add none.
  EXPECT_EQ(steps().size(), 8u);
}

TEST_F(Spin, KeysGoElsewhere) {
  HWND s = make(MSS_VERTICAL);
  // With the focus on the spin button the keys are really sent to it, so the silence below is its
  // own doing.
  SetFocus(s);
  t::key_press(VK_UP);
  t::key_press(VK_DOWN);
  t::run_until_idle();
  EXPECT_TRUE(steps().empty());
  EXPECT_EQ(SendMessage(s, MSM_WCURRENTPOSGET, 0, 0), 5);
}

TEST_F(Spin, PaintsFaceArrowsAndTheDisabledLook) {
  HWND s = make(MSS_VERTICAL, "", 16, 24);
  // The four parts get colours that differ from one another, so a pixel's colour tells which part
  // was drawn there.
  SendMessage(s, MSM_CRCOLORSET, MSCOLOR_FACE, RGB(200, 200, 200));
  SendMessage(s, MSM_CRCOLORSET, MSCOLOR_ARROW, RGB(0, 0, 255));
  SendMessage(s, MSM_CRCOLORSET, MSCOLOR_HIGHLIGHT, RGB(255, 255, 0));
  SendMessage(s, MSM_CRCOLORSET, MSCOLOR_FRAME, RGB(255, 0, 0));
  t::run_until_idle();
  const COLORREF blue = RGB(0, 0, 255), face = RGB(200, 200, 200), red = RGB(255, 0, 0);
  // Frame and divider.
  EXPECT_EQ(t::pixel(s, 0, 5), red);
  // The divider lies at half the height, 24 / 2 = 12.
  EXPECT_EQ(t::pixel(s, 5, 12), red);
  // Up arrow: apex (8, 4), base row y = 7 from x 5 to 11; down arrow
  // apex (8, 19), base row y = 16.
  EXPECT_EQ(t::pixel(s, 8, 4), blue);
  EXPECT_EQ(t::pixel(s, 5, 7), blue);
  EXPECT_EQ(t::pixel(s, 11, 7), blue);
  EXPECT_EQ(t::pixel(s, 8, 6), blue);
  EXPECT_EQ(t::pixel(s, 8, 19), blue);
  EXPECT_EQ(t::pixel(s, 8, 16), blue);
  EXPECT_EQ(t::pixel(s, 8, 9), face);
  // One pixel left of the base row's end at x = 5, so the arrow is not wider than expected.
  EXPECT_EQ(t::pixel(s, 4, 7), face);
  // Pressed: the arrow moves one pixel right and down.
  t::mouse_down(s, 8, 3);
  t::run_until_idle();
  EXPECT_EQ(t::pixel(s, 9, 5), blue);
  // The right end of the base row has moved from (11, 7) to (12, 8).
  EXPECT_EQ(t::pixel(s, 12, 8), blue);
  t::mouse_up(s, 8, 3);
  t::run_until_idle();
  EXPECT_EQ(t::pixel(s, 8, 4), blue);
  // Disabled: the arrows are outlines, no longer filled.
  EnableWindow(s, FALSE);
  t::run_until_idle();
  // The same pixel was arrow blue while enabled; now the face shows through the outline.
  EXPECT_EQ(t::pixel(s, 8, 6), face);
  EXPECT_EQ(t::pixel(s, 5, 7), RGB(255, 255, 0));  // the up arrow's base line, highlighted
  EXPECT_EQ(t::pixel(s, 8, 4), blue);              // its left side, arrow colour
  EXPECT_EQ(t::pixel(s, 7, 16), blue);             // the down arrow's base line
}

TEST_F(Spin, DialogEditorRecords) {
  auto info = fn<HCTLINFO_FN>(VLMSCROL_ORD_HCTLINFO);
  ASSERT_TRUE(info);
  HGLOBAL h = info();
  ASSERT_TRUE(h);
  ASSERT_EQ(GlobalSize(h), 512u);
  const auto* b = static_cast<const uint8_t*>(GlobalLock(h));
  auto word = [&](int at) { return b[at] | (b[at + 1] << 8); };
  EXPECT_EQ(word(0), 64);
  EXPECT_EQ(word(2), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 4), "VLMMicroScroll");
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 24), "MicroScroll Custom Control");
  EXPECT_EQ(word(130), 11);
  EXPECT_EQ(word(132), 20);
  EXPECT_EQ(static_cast<DWORD>(word(134) | (word(136) << 16)), WS_CHILD | WS_VISIBLE | MSS_VERTICAL);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 138), "Vertical");
  // The second record repeats the layout of the first 32 bytes further on: width at 130 and 162,
  // height at 132 and 164, name at 138 and 170.
  EXPECT_EQ(word(162), 21);
  EXPECT_EQ(word(164), 12);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 170), "Horizontal");
  GlobalUnlock(h);
  GlobalFree(h);

  auto flags = fn<WTRANSLATECTLFLAGS_FN>(VLMSCROL_ORD_WTRANSLATECTLFLAGS);
  ASSERT_TRUE(flags);
  struct Case {
    DWORD style;
    WORD size;
    const char* want;
  } cases[] = {
      {MSS_VERTICAL, 64, "MSS_VERTICAL "},
      {MSS_HORIZONTAL | MSS_NOPEGSCROLL | MSS_TEXTHASRANGE | MSS_INVERTRANGE, 128,
       "MSS_HORIZONTAL | MSS_TEXTHASRANGE | MSS_NOPEGSCROLL | MSS_INVERTRANGE "},
      {MSS_VERTICAL | MSS_INVERTRANGE, 8, "MSS_VER"},  // cut at the buffer
  };
  for (const Case& c : cases) {
    char buf[160];
    // The filler makes a write past the given size visible: buf[c.size] must still be '#'
    // afterwards.
    std::memset(buf, '#', sizeof buf);
    WORD n = flags(c.style, buf, c.size);
    EXPECT_STREQ(buf, c.want);
    // The count leaves out the terminator: a size of 8 yields the seven characters "MSS_VER".
    // Uncut texts end in a blank, which is counted.
    EXPECT_EQ(n, std::strlen(c.want));
    EXPECT_EQ(buf[c.size], '#');
  }
}

// Callback for the style dialog that turns the typed id into a number. The id goes in the low word
// and a 1 in the high word marks success, so "40" gives MAKELONG(40, 1); text that is not a
// positive number gives 0.
DWORD str_to_id(LPCSTR text) {
  int v = std::atoi(text);
  return v > 0 ? MAKELONG(v, 1) : 0;
}
// The opposite callback: writes the id as decimal text and returns its length, so 12 becomes "12"
// with result 2.
WORD id_to_str(WORD id, LPSTR buf, WORD size) {
  return static_cast<WORD>(std::snprintf(buf, size, "%u", id));
}

TEST_F(Spin, StyleDialogStoresTheChosenBits) {
  auto show = fn<FSHOWCTLSTYLEDLG_FN>(VLMSCROL_ORD_FSHOWCTLSTYLEDLG);
  ASSERT_TRUE(show);
  // GHND gives a zeroed, movable block, so it has to be locked for each access and its pointer is
  // not kept across the dialog.
  HGLOBAL h = GlobalAlloc(GHND, sizeof(CTLSTYLE));
  auto* cs = static_cast<CTLSTYLE*>(GlobalLock(h));
  cs->wId = 12;
  // The high bits are not among those the dialog offers; they must come back unchanged beside the
  // new MSS bits.
  cs->dwStyle = 0x50000000u | MSS_VERTICAL;
  std::strcpy(cs->szTitle, "1,5,9");
  GlobalUnlock(h);
  std::string id_shown;
  t::on_next_modal([&](HWND dlg) {
    char buf[32];
    GetDlgItemText(dlg, 100, buf, sizeof buf);
    id_shown = buf;
    SetDlgItemText(dlg, 100, "40");
    // Button 103 of the pair 102 and 103 selects horizontal, which replaces the vertical bit
    // instead of joining it.
    CheckRadioButton(dlg, 102, 103, 103);
    CheckDlgButton(dlg, 104, 1);
    CheckDlgButton(dlg, 106, 1);
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
  });
  // Set up before show is called, because the range warning appears while that call is still
  // running.
  t::answer_message_box(IDOK);
  EXPECT_TRUE(show(parent, h, str_to_id, id_to_str));
  EXPECT_EQ(id_shown, "12");
  // Locked again, since the block may have moved while the dialog was open.
  cs = static_cast<CTLSTYLE*>(GlobalLock(h));
  EXPECT_EQ(cs->wId, 40);
  EXPECT_EQ(cs->dwStyle, 0x50000000u | MSS_HORIZONTAL | MSS_TEXTHASRANGE | MSS_INVERTRANGE);
  EXPECT_STREQ(cs->szTitle, "1,5,9");
  // Position 9 lies outside 1..5: warned about, and OK still completes.
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Specified position is out of the range.");
  EXPECT_EQ(boxes[0].caption, "VLMMicroScroll");
  GlobalUnlock(h);
  // Cancel leaves the block alone.
  t::on_next_modal([](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_FALSE(show(parent, h, str_to_id, id_to_str));
  GlobalFree(h);
}

}  // namespace
