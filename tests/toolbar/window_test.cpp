// The toolbar control on the headless desktop: its exports and messages,
// what it tells its owner, clicks, arranging by drag, the tooltip, docking,
// the error box and the looks of its buttons.
#include "tbtest.h"
#include "win/module.h"
#include "win/shell.h"

namespace {

using namespace tbtest;
namespace t = nbwin::testing;

using Toolbars = Toolbar;

TEST_F(Toolbars, ExportsAreBoundByOrdinal) {
  HINSTANCE lib = LoadLibrary("QUILNTB.DLL");
  // LoadLibrary reports failure as a value below 32, so comparing with zero would miss errors.
  ASSERT_GE(lib, 32);
  // Callers bind to these numbers, so an export must keep its ordinal and the gaps, such as 15 and
  // 17, must not be closed up. The casts through void* let functions with different signatures
  // share one table type.
  const std::pair<int, FARPROC> table[] = {
      {2, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TOOLBARWNDPROC))},
      {3, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TOOLTIPWNDPROC))},
      {7, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CREATETOOLBAR))},
      {8, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_CREATE))},
      {9, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_ADDBITMAP))},
      {10, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_ADDITEM))},
      {11, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_EDIT))},
      {12, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_MODIFYBUTTON))},
      {13, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SHOW))},
      {14, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SIZE))},
      {16, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SETEDITORITEMS))},
      {18, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_GETFLAGSTATE))},
      {19, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_GETFLAGS))},
      {20, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SETFLAGS))},
      {21, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SETMESSAGE))},
      {22, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_RESIZE))},
      {23, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_ADDSCHEME))},
      {24, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TB_SETSCHEME))},
      {25, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&EDITORMSGPROC))},
      {26, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&LISTBOXWNDPROC))},
      {27, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SAVESCHEMEDLGPROC))},
      {28, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GENERALDLGPROC))},
  };
  for (const auto& [ordinal, proc] : table)
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(ordinal)), proc) << "ordinal " << ordinal;
  FreeLibrary(lib);
}

TEST_F(Toolbars, CreateDocksAHiddenChildAndKeepsItsSettings) {
  // Creating the toolbar docks it at once but leaves it hidden; TB_SHOW is a separate step, so
  // buttons can be added before anything is seen.
  HWND tb = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_EDITABLE | TBF_TOOLTIPS);
  ASSERT_NE(tb, 0);
  EXPECT_EQ(GetParent(tb), owner);
  EXPECT_EQ(GetDlgCtrlID(tb), 101);
  EXPECT_FALSE(IsWindowVisible(tb));
  RECT client, r;
  GetClientRect(owner, &client);
  GetWindowRect(tb, &r);
  POINT origin{0, 0};
  // GetWindowRect answers in screen coordinates, so the owner's client origin is converted to the
  // screen before the two are compared.
  ClientToScreen(owner, &origin);
  EXPECT_EQ(r.left - origin.x, 0);
  EXPECT_EQ(r.top - origin.y, 0);
  // The bar is wider than the client area by one border on each side. Its height is the 22-pixel
  // button plus 6, which leaves 3 rows above the buttons.
  EXPECT_EQ(r.right - r.left, client.right + 2 * GetSystemMetrics(SM_CXBORDER));
  EXPECT_EQ(r.bottom - r.top, 28);
  EXPECT_EQ(TB_GETFLAGS(tb), TBF_EDITABLE | TBF_TOOLTIPS);
  // The answer is the asked-for flags masked by those that are set, not a yes or no.
  EXPECT_EQ(TB_GETFLAGSTATE(tb, TBF_TOOLTIPS | TBF_BOTTOM), TBF_TOOLTIPS);
  // Setting replaces the whole flag word: the editable and tooltip flags are gone afterwards. To
  // add one flag, a caller has to read the word and write it back combined.
  TB_SETFLAGS(tb, TBF_BOTTOM);
  EXPECT_EQ(TB_GETFLAGS(tb), TBF_BOTTOM);
  TB_SHOW(tb, TRUE);
  EXPECT_TRUE(IsWindowVisible(tb));
  TB_SHOW(tb, FALSE);
  EXPECT_FALSE(IsWindowVisible(tb));
}

TEST_F(Toolbars, DockedAtTheBottomOfA300PixelClient) {
  HWND tb = make({}, TBF_BOTTOM);
  RECT client;
  GetClientRect(owner, &client);
  // Size the owner so that its client area is 300 pixels high.
  RECT w;
  GetWindowRect(owner, &w);
  // Only the client height is to change, so the missing pixels are added to the window height and
  // the frame keeps its size.
  MoveWindow(owner, w.left, w.top, w.right - w.left, w.bottom - w.top + (300 - client.bottom),
             TRUE);
  GetClientRect(owner, &client);
  ASSERT_EQ(client.bottom, 300);
  // The owner's window procedure passes size changes to the default handling, so the test itself
  // has to ask the bar to dock again.
  TB_RESIZE(tb, TRUE);
  RECT r;
  GetWindowRect(tb, &r);
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  // A bar 28 high with its top at 273 ends at 301, one row below the client area: 300 + 1 - 28 =
  // 273.
  EXPECT_EQ(r.top - origin.y, 273);
  EXPECT_EQ(r.bottom - r.top, 28);
}

TEST_F(Toolbars, StateMessagesTable) {
  HWND tb = make({button(147, 0, "Bigger"), button(148, 1, "Toggle", TBS_ENABLED | TBS_CHECKED,
                                                   TBST_TOGGLE)});
  struct Case {
    UINT msg;
    WPARAM cmd;
    LPARAM value;
    LRESULT answer;
    int state_after;  // of 147, -1 not looked at
  };
  // The rows run in order on one toolbar and each starts from the state the earlier ones left, so
  // they can't be reordered. Queries answer the state bit itself, or -1 for an unknown command;
  // setters answer 1 even then. By the indeterminate row all five state bits have been set, which
  // gives 0x1F, and SETSTATE then overwrites them together.
  const Case cases[] = {
      {TBM_ISENABLED, 147, 0, TBS_ENABLED, -1},
      {TBM_SETENABLED, 147, 0, 1, 0},
      {TBM_ISENABLED, 147, 0, 0, -1},
      {TBM_SETENABLED, 147, 1, 1, TBS_ENABLED},
      {TBM_SETCHECKED, 147, 1, 1, TBS_ENABLED | TBS_CHECKED},
      {TBM_ISCHECKED, 147, 0, TBS_CHECKED, -1},
      {TBM_SETPRESSED, 147, 1, 1, TBS_ENABLED | TBS_CHECKED | TBS_PRESSED},
      {TBM_ISPRESSED, 147, 0, TBS_PRESSED, -1},
      {TBM_SETHIDDEN, 147, 1, 1, TBS_ENABLED | TBS_CHECKED | TBS_PRESSED | TBS_HIDDEN},
      {TBM_ISHIDDEN, 147, 0, TBS_HIDDEN, -1},
      {TBM_SETINDETERMINATE, 147, 1, 1, 0x1F},
      {TBM_ISINDETERMINATE, 147, 0, TBS_INDETERMINATE, -1},
      {TBM_SETSTATE, 147, TBS_ENABLED, 1, TBS_ENABLED},
      {TBM_GETSTATE, 147, 0, TBS_ENABLED, -1},
      {TBM_ISCHECKED, 148, 0, TBS_CHECKED, -1},
      {TBM_ISCHECKED, 999, 0, -1, -1},
      {TBM_GETSTATE, 999, 0, -1, -1},
      {TBM_SETENABLED, 999, 0, 1, TBS_ENABLED},
      {TBM_COMMANDTOINDEX, 148, 0, 1, -1},
      {TBM_COMMANDTOINDEX, 999, 0, -1, -1},
      {TBM_BUTTONCOUNT, 0, 0, 2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(tb, c.msg, c.cmd, c.value), c.answer)
        << "message " << c.msg << " command " << c.cmd;
    if (c.state_after >= 0) {
      // Command 147 is read back even after a message to 999, which shows that an unknown command
      // leaves the other buttons alone.
      EXPECT_EQ(SendMessage(tb, TBM_GETSTATE, 147, 0), c.state_after);
    }
  }
}

TEST_F(Toolbars, ModifyButtonSendsTheMessageAndAlwaysAnswersOne) {
  HWND tb = make({button(147, 0, "Bigger")});
  EXPECT_EQ(TB_MODIFYBUTTON(tb, 147, TBM_SETENABLED, 0), 1);
  EXPECT_EQ(SendMessage(tb, TBM_ISENABLED, 147, 0), 0);
  // There is no button 148, yet the answer is still 1, so the return value can't tell a caller
  // whether the button exists. No button is created for it either.
  EXPECT_EQ(TB_MODIFYBUTTON(tb, 148, TBM_SETENABLED, 0), 1);
  EXPECT_EQ(commands_of(tb), std::vector<int>{147});
}

TEST_F(Toolbars, AddInsertDeleteAndCopyButtons) {
  HWND tb = make({button(1, 0, "a"), button(2, 1, "b"), button(3, 2, "c"), button(4, 3, "d"),
                  button(5, 4, "e")});
  tb::Item six = button(6, 5, "f");
  // An insert index past the end or below zero appends. 99 puts command 6 last, 1 puts command 7
  // before the second button, and -3, although cast to an unsigned type, puts command 8 at the
  // very end.
  EXPECT_EQ(SendMessage(tb, TBM_INSERTBUTTON, 99, reinterpret_cast<LPARAM>(six.data())), 1);
  tb::Item seven = button(7, 6, "g");
  EXPECT_EQ(SendMessage(tb, TBM_INSERTBUTTON, 1, reinterpret_cast<LPARAM>(seven.data())), 1);
  tb::Item eight = button(8, 7, "h");
  EXPECT_EQ(SendMessage(tb, TBM_INSERTBUTTON, static_cast<WPARAM>(-3),
                        reinterpret_cast<LPARAM>(eight.data())),
            1);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{1, 7, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(SendMessage(tb, TBM_DELETEBUTTON, 1, 0), 1);
  // Seven buttons are left, so 6 is the last valid index. Deleting or reading at 7 answers 0.
  EXPECT_EQ(SendMessage(tb, TBM_DELETEBUTTON, 7, 0), 0);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
  uint8_t out[TBI_SIZE];
  // The fill pattern shows whether a failed read writes to the caller's buffer; it must leave the
  // buffer alone.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(SendMessage(tb, TBM_GETBUTTON, 7, reinterpret_cast<LPARAM>(out)), 0);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(SendMessage(tb, TBM_GETBUTTON, 6, reinterpret_cast<LPARAM>(out)), 1);
  EXPECT_EQ(tb::get16(out + TBI_COMMAND), 8);
}

TEST_F(Toolbars, SpacersGetTheirTextsAndAtLeastSomeWidth) {
  HWND tb = make({});
  // A spacer of width 0 is widened to 8, while 12 is kept. Its label and description are set by
  // the toolbar whatever the caller passes, so the "x" and "y" of the next call are dropped. Null
  // texts are accepted and become empty.
  EXPECT_EQ(TB_ADDITEM(tb, 0, 0, nullptr, nullptr, nullptr, TBS_ENABLED, TBST_SPACER), 1);
  EXPECT_EQ(TB_ADDITEM(tb, 0, 12, "x", "y", "z", TBS_ENABLED, TBST_SPACER), 1);
  const std::string long_label(60, 'L');
  EXPECT_EQ(TB_ADDITEM(tb, 9, 1, long_label.c_str(), nullptr, "Grp", TBS_ENABLED, 0), 1);
  std::vector<tb::Item> b = buttons_of(tb);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(tb::glyph(b[0]), 8);
  EXPECT_STREQ(tb::label(b[0]), "[Space]");
  EXPECT_STREQ(tb::description(b[0]), "Separates toolbar buttons");
  EXPECT_EQ(tb::glyph(b[1]), 12);
  EXPECT_STREQ(tb::label(b[1]), "[Space]");
  EXPECT_EQ(std::string(tb::label(b[2])), std::string(39, 'L'));
  EXPECT_STREQ(tb::description(b[2]), "");
}

TEST_F(Toolbars, GlyphStripsAnswerTheirFirstIndex) {
  // The fixture has already added its own strip of 8 glyphs, so the first new strip begins at
  // index 8.
  HWND tb = make({});
  struct Case {
    WPARAM count;
    WORD instance, bitmap;
    LRESULT first;
  };
  // A strip is recognised by its instance and bitmap together. Only the last one can grow, because
  // growing an earlier one would shift the glyph numbers after it. Strip 500 grows to cover 8-19,
  // 600 takes 20-22, and a larger request for 500 then starts a new strip at 23.
  const Case cases[] = {
      {8, 0, 500, 8},    // the fixture strip holds 0-7
      {8, 0, 500, 8},    // the same strip again: no new strip
      {4, 0, 500, 8},    // fewer glyphs: the same
      {12, 0, 500, 8},   // the last strip grows
      {3, 0, 600, 20},   // another strip follows
      {16, 0, 500, 23},  // not the last any more: a new strip
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendMessage(tb, TBM_ADDBITMAP, c.count, MAKELPARAM(c.instance, c.bitmap)), c.first);
}

TEST_F(Toolbars, SetSchemeReplacesButtonsAndFreesTheBlock) {
  HWND tb = make({button(1, 0, "a")});
  const std::vector<tb::Item> two = {button(5, 1, "e"), spacer(0)};
  HGLOBAL block = tb::make_scheme_block("S", two);
  // The toolbar takes over the block: its size reads 0 afterwards because it has been freed, so a
  // caller must not touch or free the handle again.
  EXPECT_EQ(TB_SETSCHEME(tb, block), 1);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{5, 0}));
  // A scheme without buttons is accepted with answer 1 but leaves the present buttons in place, so
  // it can't be used to clear a toolbar.
  HGLOBAL empty = tb::make_scheme_block("E", {});
  EXPECT_EQ(TB_SETSCHEME(tb, empty), 1);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{5, 0}));
  // A block that claims more records than it holds changes nothing.
  HGLOBAL bad = tb::make_scheme_block("B", two);
  auto* p = static_cast<uint8_t*>(GlobalLock(bad));
  // Only the low byte of the count is changed: nine records are claimed and two are there. The
  // refusal has to come before the old buttons are replaced.
  p[TBSB_COUNT] = 9;
  GlobalUnlock(bad);
  EXPECT_EQ(TB_SETSCHEME(tb, bad), 0);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{5, 0}));
}

TEST_F(Toolbars, CreateToolbarAddsOneStripAndTheItemsWithoutDocking) {
  const std::vector<tb::Item> items = {button(11, 0, "a"), button(12, 1, "b")};
  // The items are passed as a pointer to the first record plus a count, which relies on the vector
  // keeping its records one after another.
  HWND tb = CREATETOOLBAR(owner, WS_VISIBLE, 77, 8, 0, strip, items.front().data(), 2);
  ASSERT_NE(tb, 0);
  EXPECT_EQ(GetDlgCtrlID(tb), 77);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{11, 12}));
  // Adding the same strip again answers 0, its first glyph index, which shows that the call above
  // registered it as the first strip.
  EXPECT_EQ(SendMessage(tb, TBM_ADDBITMAP, 8, MAKELPARAM(0, strip)), 0);
  RECT r;
  GetWindowRect(tb, &r);
  // Docking would have stretched the bar to the owner's client width.
  EXPECT_EQ(r.right - r.left, 10);
  // Notification message 0: a click tells nobody.
  t::click(tb, mid(0), 10);
  t::run_until_idle();
  EXPECT_TRUE(notes().empty());
}

TEST_F(Toolbars, EditOnANonEditableToolbarAnswersZero) {
  HWND tb = make({button(1, 0, "a")}, 0);
  // The buffers are as large as the group field of a button record and the name field of a scheme
  // block, 20 and 33 bytes.
  char group[20] = "", scheme[33] = "";
  EXPECT_EQ(TB_EDIT(tb, group, scheme), 0);
  // The refusal must come before any dialog opens, or a modal window would be left waiting here.
  EXPECT_EQ(t::active_modal(), 0);
}

TEST_F(Toolbars, ButtonBitmapThatCannotBeMadeShowsTheDifficultyBox) {
  t::clear_message_boxes();
  // A 9000 x 9000 button needs bitmaps that can't be made. Creation then returns 0 instead of a
  // half-built window and reports the failure once, in a box owned by the would-be parent.
  HWND tb = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 9000, 9000, 10, 0, 0);
  EXPECT_EQ(tb, 0);
  std::vector<t::MessageBoxRecord> boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].text, "Toolbar internal difficulty.  Status code 9.");
  EXPECT_EQ(boxes[0].caption, "Nimbo! for Windows");
  // The mask keeps only the button part of the box type, so the icon is left open.
  EXPECT_EQ(boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

// ---- clicks and notifications --------------------------------------------------------

TEST_F(Toolbars, ClickTellsTheOwnerAndTheSecondWindow) {
  // One button of each kind. For the plain one the owner gets just the command, with a zero second
  // parameter; with TBST_PASSLABEL or TBST_TEXT it gets the label as well. The second window gets
  // the label for all three.
  HWND tb = make({button(139, 0, "Setup"), button(160, 1, "Run it", TBS_ENABLED, TBST_PASSLABEL),
                  button(161, 2, "Abc", TBS_ENABLED, TBST_TEXT)});
  HWND second = CreateWindow(kOwnerClass, "Second", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
  EXPECT_EQ(SendMessage(tb, TBM_SETNOTIFYWINDOW, second, 0), 1);
  for (int k = 0; k < 3; ++k) t::click(tb, mid(k), 12);
  t::run_until_idle();
  // Three clicks reach two windows each, the owner first. Both windows use the same procedure and
  // the same record list, so the `to` field tells them apart.
  ASSERT_EQ(notes().size(), 6u);
  const struct {
    HWND to;
    WPARAM first;
    bool has_text;
    const char* text;
  } want[] = {{owner, 139, false, ""},      {second, 139, true, "Setup"},
              {owner, 160, true, "Run it"}, {second, 160, true, "Run it"},
              {owner, 161, true, "Abc"},    {second, 161, true, "Abc"}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(notes()[i].to, want[i].to) << i;
    EXPECT_EQ(notes()[i].first, want[i].first) << i;
    EXPECT_EQ(notes()[i].second != 0, want[i].has_text) << i;
    EXPECT_EQ(notes()[i].text, want[i].text) << i;
  }
}

TEST_F(Toolbars, TheSecondWindowGetsTheLabelEvenWhenTheOwnerChangedTheButtons) {
  HWND tb = make({button(160, 0, "Run notepad", TBS_ENABLED, TBST_PASSLABEL), button(161, 1, "x")});
  HWND second = CreateWindow(kOwnerClass, "Second", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
  SendMessage(tb, TBM_SETNOTIFYWINDOW, second, 0);
  // This runs inside the owner's handling of the click, before the second window has been told.
  // The toolbar must have its own copy of the label by then, because the button it came from is
  // about to go.
  on_note() = [&](const Note& n) {
    if (n.to != owner) return;
    // The owner rebuilds its toolbar while it handles the click.
    while (SendMessage(tb, TBM_DELETEBUTTON, 0, 0)) {
    }
    // Forty new buttons fill the list again, so a pointer kept into the old label would hardly
    // still read "Run notepad".
    for (int i = 0; i < 40; ++i) TB_ADDITEM(tb, 200 + i, 0, "other", nullptr, nullptr, TBS_ENABLED, 0);
  };
  t::click(tb, mid(0), 12);
  t::run_until_idle();
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[1].to, second);
  EXPECT_EQ(notes()[1].first, 160);
  EXPECT_EQ(notes()[1].text, "Run notepad");
}

TEST_F(Toolbars, PressFollowsTheCursorAndReleaseElsewhereDoesNothing) {
  HWND tb = make({button(1, 0, "a"), button(2, 1, "b", 0)});
  // The mouse helpers queue their input, so the loop has to run before each look at the state.
  t::mouse_move(tb, mid(0), 12);
  t::mouse_down(tb, mid(0), 12);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 1, 0), TBS_PRESSED);
  // At y = 100 the cursor is below the 28-pixel bar, yet the button still reacts: the mouse is
  // captured from press to release. The pressed state follows the cursor out and back in.
  t::mouse_move(tb, mid(0), 100);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 1, 0), 0);
  t::mouse_move(tb, mid(0), 12);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 1, 0), TBS_PRESSED);
  // Releasing over another button cancels the click: the first button comes up and neither one is
  // reported.
  t::mouse_move(tb, mid(1), 12);
  t::mouse_up(tb, mid(1), 12);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 1, 0), 0);
  EXPECT_TRUE(notes().empty());
  // A disabled button is never pressed and tells nothing.
  t::click(tb, mid(1), 12);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 2, 0), 0);
  EXPECT_TRUE(notes().empty());
  // A capture left behind would keep sending mouse input to the toolbar.
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(Toolbars, ToggleFlipsAndRadioGroupKeepsOneChecked) {
  const int radio = TBST_TOGGLE | TBST_RADIO;
  // Command 10 toggles on its own. Commands 11 to 13 are neighbours with the radio style and form
  // one group, in which checking a member unchecks the one that was on.
  HWND tb = make({button(10, 0, "t", TBS_ENABLED | TBS_CHECKED, TBST_TOGGLE),
                  button(11, 1, "r1", TBS_ENABLED, radio),
                  button(12, 2, "r2", TBS_ENABLED | TBS_CHECKED, radio),
                  button(13, 3, "r3", TBS_ENABLED, radio)});
  auto checked = [&] {
    std::vector<int> out;
    // The query answers the state bit, so it is reduced to 1 or 0 for the comparison.
    for (int c = 10; c <= 13; ++c) out.push_back(SendMessage(tb, TBM_ISCHECKED, static_cast<WPARAM>(c), 0) ? 1 : 0);
    return out;
  };
  t::click(tb, mid(3), 12);
  t::run_until_idle();
  EXPECT_EQ(checked(), (std::vector<int>{1, 0, 0, 1}));
  // Only the clicked button is reported; the owner isn't told that 12 went off and has to work
  // that out itself.
  EXPECT_EQ(firsts(), std::vector<WPARAM>{13});
  t::click(tb, mid(3), 12);  // the checked member again: nothing sent
  t::run_until_idle();
  EXPECT_EQ(checked(), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(firsts(), std::vector<WPARAM>{13});
  t::click(tb, mid(0), 12);
  t::run_until_idle();
  // The plain toggle went off without touching the radio group, where 13 is still on.
  EXPECT_EQ(checked(), (std::vector<int>{0, 0, 0, 1}));
  // Checking by message unchecks the other member too.
  SendMessage(tb, TBM_SETCHECKED, 11, 1);
  EXPECT_EQ(checked(), (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(Toolbars, DoubleClickOnNoButtonAndNotifyOnDown) {
  HWND tb = make({button(1, 0, "a"), spacer(10), button(2, 1, "b")});
  // The spacer covers x = 31 to 40, so 36 falls inside it. A double click there or past the last
  // item sends TBN_DBLCLK with no text.
  t::double_click(tb, 8 + 23 + 5, 12);  // the spacer
  t::run_until_idle();
  t::double_click(tb, 200, 12);  // past the last item
  t::run_until_idle();
  EXPECT_EQ(firsts(), (std::vector<WPARAM>{TBN_DBLCLK, TBN_DBLCLK}));
  EXPECT_EQ(notes()[0].second, 0);
  notes().clear();
  // With this flag the press itself is the notification, and the release adds nothing: two press
  // and release pairs give two notes. The label comes along even without TBST_PASSLABEL, and a
  // press beside the buttons is sent as command 0.
  TB_SETFLAGS(tb, TBF_NOTIFYDOWN);
  t::mouse_down(tb, mid(0), 12);
  t::mouse_up(tb, mid(0), 12);
  t::mouse_down(tb, 200, 12);
  t::mouse_up(tb, 200, 12);
  t::run_until_idle();
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[0].first, 1);
  EXPECT_EQ(notes()[0].text, "a");
  EXPECT_EQ(notes()[1].first, 0);
  EXPECT_EQ(notes()[1].second, 0);
  // The button isn't left looking pressed after the early notification.
  EXPECT_EQ(SendMessage(tb, TBM_ISPRESSED, 1, 0), 0);
}

TEST_F(Toolbars, DroppedFilesGoToTheOwnerWithTheButtonsCommand) {
  HWND tb = make({button(1, 0, "a"), button(2, 1, "files", TBS_ENABLED, TBST_DROPFILES)});
  // One button that takes files is enough to make the whole toolbar window accept drops; which
  // button was hit is sorted out when the drop arrives.
  EXPECT_TRUE(GetWindowLong(tb, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // Files on drive C:, the per-user folder's c/.
  const std::string one = windir.dir.path + "/c/one.txt", two = windir.dir.path + "/c/two.txt";
  ASSERT_TRUE(t::drop_files(tb, mid(1), 12, {one, two}));
  t::run_until_idle();
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].text, "drop");
  // The second parameter carries the command of the button under the drop, and the first carries
  // the drop handle.
  EXPECT_EQ(notes()[0].second, 2);
  const HDROP drop = notes()[0].first;
  // The index 0xFFFF asks for the number of files. The handle still works after the notification,
  // so releasing it with DragFinish is up to the receiver.
  EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
  DragFinish(drop);
  // Dropped on a button that takes no files, or beside the buttons: nothing.
  ASSERT_TRUE(t::drop_files(tb, mid(0), 12, {one}));
  ASSERT_TRUE(t::drop_files(tb, 200, 12, {one}));
  t::run_until_idle();
  EXPECT_EQ(notes().size(), 1u);
}

// ---- arranging by drag ------------------------------------------------------------------

class Arranging : public Toolbar {
 protected:
  HWND arranged(std::vector<tb::Item> items) {
    HWND tb = make(items, TBF_ARRANGING);
    return tb;
  }
  // Moves to the start, presses, passes through the halfway point and then lets go at the end.
  // From mid(2) = 66 to mid(0) = 20 the stop in between is at 43.
  void drag(HWND tb, int from_x, int to_x, int to_y = 12) {
    t::mouse_move(tb, from_x, 12);
    t::mouse_down(tb, from_x, 12);
    t::mouse_move(tb, (from_x + to_x) / 2, to_y);
    t::mouse_move(tb, to_x, to_y);
    t::mouse_up(tb, to_x, to_y);
    t::run_until_idle();
  }
};

TEST_F(Arranging, DragToEachKindOfPosition) {
  const std::vector<tb::Item> three = {button(1, 0, "a"), button(2, 1, "b"), button(3, 2, "c")};
  struct Case {
    const char* what;
    int from, to_x, to_y;
    std::vector<int> want;
  };
  // A drop on a button inserts before it, and one past the last item appends. Moving the first
  // onto the third gives 2, 1, 3, because taking the item out shifts the target back by one. The
  // bar is 28 high with a margin of 22 below it, so y = 90 removes the button while y = 40 cancels
  // the drag.
  const Case cases[] = {
      {"third onto the first", mid(2), mid(0), 12, {3, 1, 2}},
      {"first past the last", mid(0), 200, 12, {2, 3, 1}},
      {"first onto the third", mid(0), mid(2), 12, {2, 1, 3}},
      {"second far out below", mid(1), mid(1), 90, {1, 3}},
      {"first near below stays", mid(0), mid(0), 40, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // A new toolbar for each case, so that the order starts at 1, 2, 3 again.
    HWND tb = arranged(three);
    drag(tb, c.from, c.to_x, c.to_y);
    EXPECT_EQ(commands_of(tb), c.want) << c.what;
    EXPECT_EQ(GetCapture(), 0) << c.what;
    DestroyWindow(tb);
  }
  // Rearranging sends the owner nothing; it has to ask the toolbar for its buttons to learn the
  // new order.
  EXPECT_TRUE(notes().empty());
}

TEST_F(Arranging, TheOnlyButtonCannotBeDraggedAway) {
  HWND tb = arranged({button(1, 0, "a")});
  t::clear_beeps();
  // The same drag takes a button off a bar that has several. Here it would leave the toolbar
  // empty, so the button stays and one beep is given.
  drag(tb, mid(0), mid(0), 90);
  EXPECT_EQ(commands_of(tb), std::vector<int>{1});
  EXPECT_EQ(t::beeps().size(), 1u);
}

TEST_F(Arranging, CursorsShowWhatADropWouldDo) {
  HWND tb = arranged({button(1, 0, "a"), button(2, 1, "b")});
  t::mouse_move(tb, mid(0), 12);
  t::run_until_idle();
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "#11975");
  t::mouse_down(tb, mid(0), 12);
  t::run_until_idle();
  const HCURSOR drag_cursor = t::current_cursor();
  EXPECT_EQ(t::cursor_name(drag_cursor), "created");  // made for the item
  EXPECT_NE(drag_cursor, 0);
  // Far outside the bar a drop would remove the button, so the cursor changes to another one while
  // the drag goes on.
  t::mouse_move(tb, mid(0), 90);
  t::run_until_idle();
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "#11977");
  t::mouse_move(tb, mid(1), 12);
  t::run_until_idle();
  // The same handle comes back: the cursor made for the item is kept for the whole drag and not
  // made again on each return.
  EXPECT_EQ(t::current_cursor(), drag_cursor);
  t::mouse_up(tb, mid(1), 12);
  t::run_until_idle();
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "#32512");
}

TEST_F(Arranging, AClickOnTheSameButtonStillToggles) {
  HWND tb = arranged({button(1, 0, "a", TBS_ENABLED, TBST_TOGGLE), button(2, 1, "b")});
  // Press and release on the same button count as a click even in arranging mode, so the toggle
  // flips and the order stays.
  t::click(tb, mid(0), 12);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(tb, TBM_ISCHECKED, 1, 0), TBS_CHECKED);
  EXPECT_EQ(commands_of(tb), (std::vector<int>{1, 2}));
}

// ---- tooltip ---------------------------------------------------------------------------------

TEST_F(Toolbars, TooltipShowsAfterTheRestAndHidesOnLeave) {
  HWND tb = make({button(1, 0, "Copy text"), button(2, 1, "Paste")}, TBF_TOOLTIPS);
  // The tip window already exists before the mouse arrives; it is only shown and hidden.
  HWND tip = FindWindow(TB_TOOLTIP_CLASS_NAME, nullptr);
  ASSERT_NE(tip, 0);
  t::mouse_move(tb, mid(0), 12);
  t::run_until_idle();
  // The tip needs more than 700 ms of rest and is checked at 50 ms ticks. Nothing shows at 650,
  // and the first tick past 700 comes at 750.
  t::run_for(650);
  EXPECT_FALSE(IsWindowVisible(tip));
  t::run_for(100);
  ASSERT_TRUE(IsWindowVisible(tip));
  char text[80];
  GetWindowText(tip, text, sizeof text);
  EXPECT_STREQ(text, "Copy text");
  // Showing the tip must not activate it. That would take the focus from the owner, and a change
  // of active window is itself a reason to hide the tip.
  EXPECT_NE(GetActiveWindow(), tip);
  // The next button: hidden at the next tick, shown again soon after.
  t::mouse_move(tb, mid(1), 12);
  t::run_until_idle();
  // The tick 50 ms later sees another button, hides the tip and starts the short wait. After 100
  // ms the wait isn't over, since it must be exceeded, so the tip returns at the tick after that.
  t::run_for(50);
  EXPECT_FALSE(IsWindowVisible(tip));
  t::run_for(100);
  EXPECT_FALSE(IsWindowVisible(tip));  // not more than 100 ms yet
  t::run_for(50);
  ASSERT_TRUE(IsWindowVisible(tip));
  GetWindowText(tip, text, sizeof text);
  EXPECT_STREQ(text, "Paste");
  // Placed below the cursor.
  RECT r;
  GetWindowRect(tip, &r);
  POINT cursor;
  GetCursorPos(&cursor);
  // The same offsets as in tooltip_place, 2 to the left and 17 down, with no screen edge in the
  // way.
  EXPECT_EQ(r.left, cursor.x - 2);
  EXPECT_EQ(r.top, cursor.y + 17);
  t::mouse_move(owner, 200, 200);
  t::run_until_idle();
  // Leaving is noticed at a tick and not by the move itself, so the clock has to run at least 50
  // ms.
  t::run_for(60);
  EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(Toolbars, TooltipHidesWhenAnotherWindowBecomesActive) {
  HWND tb = make({button(1, 0, "Copy")}, TBF_TOOLTIPS);
  HWND tip = FindWindow(TB_TOOLTIP_CLASS_NAME, nullptr);
  t::mouse_move(tb, mid(0), 12);
  t::run_until_idle();
  t::run_for(800);
  ASSERT_TRUE(IsWindowVisible(tip));
  HWND other = CreateWindow(kOwnerClass, "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 100,
                            100, 0, 0, 0, nullptr);
  // The cursor stays on the button, so only the tick's check of the active window can hide the
  // tip.
  SetActiveWindow(other);
  t::run_for(60);
  EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(Toolbars, NoTooltipWithoutTheFlag) {
  HWND tb = make({button(1, 0, "Copy")}, 0);
  HWND tip = FindWindow(TB_TOOLTIP_CLASS_NAME, nullptr);
  t::mouse_move(tb, mid(0), 12);
  t::run_until_idle();
  // Well past the 750 ms at which a tip would have appeared with the flag set.
  t::run_for(1000);
  EXPECT_FALSE(IsWindowVisible(tip));
}

// ---- looks -------------------------------------------------------------------------------------

// The pixel at (x, y) of the button at position k (its top-left corner).
COLORREF at(HWND tb, int k, int x, int y) { return t::pixel(tb, 8 + 23 * k + x, 3 + y); }

TEST_F(Toolbars, RaisedPressedCheckedAndDisabledLooks) {
  // Button k uses glyph k + 1, so each has an ink colour of its own and a pixel also shows which
  // glyph was drawn. The states cover the five looks compared below.
  HWND tb = make({button(1, 1, "up"), button(2, 2, "down", TBS_ENABLED | TBS_PRESSED),
                  button(3, 3, "on", TBS_ENABLED | TBS_CHECKED, TBST_TOGGLE),
                  button(4, 4, "off", 0), button(5, 5, "maybe", TBS_ENABLED | TBS_INDETERMINATE)});
  t::run_until_idle();
  // Raised: corner outside the outline, black outline, white top-left,
  // two shadow lines right and bottom; glyph at (3, 3).
  EXPECT_EQ(at(tb, 0, 0, 0), kFace);
  EXPECT_EQ(at(tb, 0, 5, 0), kBlack);
  EXPECT_EQ(at(tb, 0, 0, 5), kBlack);
  EXPECT_EQ(at(tb, 0, 5, 1), kWhite);
  EXPECT_EQ(at(tb, 0, 1, 5), kWhite);
  EXPECT_EQ(at(tb, 0, 22, 5), kShadow);
  EXPECT_EQ(at(tb, 0, 21, 5), kShadow);
  EXPECT_EQ(at(tb, 0, 5, 20), kShadow);
  EXPECT_EQ(at(tb, 0, 5, 19), kShadow);
  // The ink block starts at (5, 4) inside a glyph. This is its top-left pixel, and the next check,
  // one column to the left, must be plain face; together they pin the glyph to (3, 3).
  EXPECT_EQ(at(tb, 0, 3 + 5, 3 + 4), kInk[1]);
  EXPECT_EQ(at(tb, 0, 3 + 4, 3 + 4), kFace);
  // Pressed: shadow inside top and left, glyph at (4, 4), no shadow right.
  EXPECT_EQ(at(tb, 1, 5, 1), kShadow);
  EXPECT_EQ(at(tb, 1, 1, 5), kShadow);
  EXPECT_EQ(at(tb, 1, 21, 5), kFace);
  EXPECT_EQ(at(tb, 1, 4 + 5, 4 + 4), kInk[2]);
  // The spot where a raised button's ink begins is bare, so the glyph has really moved one pixel
  // down and right.
  EXPECT_EQ(at(tb, 1, 3 + 5, 3 + 4), kFace);
  // Checked: raised, glyph at (4, 4), a dithered face behind it.
  EXPECT_EQ(at(tb, 2, 5, 1), kWhite);
  EXPECT_EQ(at(tb, 2, 4 + 5, 4 + 4), kInk[3]);
  // These two neighbours lie outside the ink, where the strip itself is face grey. That they
  // differ shows that the grey lets the dither through. Which of them is white depends on the
  // pattern's phase, so either order is accepted.
  const COLORREF d1 = at(tb, 2, 4 + 1, 4 + 1), d2 = at(tb, 2, 4 + 2, 4 + 1);
  EXPECT_NE(d1, d2);
  EXPECT_TRUE((d1 == kWhite && d2 == kFace) || (d1 == kFace && d2 == kWhite));
  // Disabled: engraved, shadow at the glyph, white one pixel lower right.
  EXPECT_EQ(at(tb, 3, 3 + 5, 3 + 4), kShadow);
  // The ink covers columns 5-10 and rows 4-9 of the glyph. Shifted by one, the white copy reaches
  // (11, 10), a corner the shadow copy doesn't cover.
  EXPECT_EQ(at(tb, 3, 3 + 11, 3 + 10), kWhite);
  EXPECT_EQ(at(tb, 3, 3 + 1, 3 + 1), kFace);
  // Indeterminate: grey ink on a dithered face, no white engraving.
  EXPECT_EQ(at(tb, 4, 3 + 5, 3 + 4), kShadow);
  EXPECT_NE(at(tb, 4, 3 + 11, 3 + 10), kWhite);
  const COLORREF i1 = at(tb, 4, 3 + 1, 3 + 1), i2 = at(tb, 4, 3 + 2, 3 + 1);
  EXPECT_NE(i1, i2);
  // The frame line along the bottom row.
  EXPECT_EQ(t::pixel(tb, 200, 27), GetSysColor(COLOR_WINDOWFRAME));
  const std::string png = nbtest::program_dir() + "/toolbar_looks.png";
  EXPECT_TRUE(t::snapshot_png(tb, png, true));
}

TEST_F(Toolbars, SecondGlyphWhileChecked) {
  HWND tb = make({button(1, 1, "two", TBS_ENABLED | TBS_CHECKED, TBST_TOGGLE | TBST_SECONDGLYPH)});
  t::run_until_idle();
  // While checked the button shows the glyph after its own, 2 instead of 1, drawn one pixel
  // further down and right like any checked button. Unchecking brings back glyph 1 at (3, 3).
  EXPECT_EQ(at(tb, 0, 4 + 5, 4 + 4), kInk[2]);
  SendMessage(tb, TBM_SETCHECKED, 1, 0);
  t::run_until_idle();
  EXPECT_EQ(at(tb, 0, 3 + 5, 3 + 4), kInk[1]);
}

TEST_F(Toolbars, TextButtonShowsItsFirstThreeLettersUnlessDisabled) {
  HWND tb = make({button(1, 7, "Macro", TBS_ENABLED, TBST_TEXT), button(2, 7, "Macro", 0, TBST_TEXT)});
  t::run_until_idle();
  // Counts black pixels well inside the outline, which is black too. The ink of glyph 7 isn't
  // black, so what is counted comes from the text.
  auto black_in_box = [&](int k) {
    int n = 0;
    for (int y = 8; y < 19; ++y)
      for (int x = 2; x < 21; ++x) n += at(tb, k, x, y) == kBlack;
    return n;
  };
  // A loose bound, since the exact count depends on how the font is drawn. The disabled button
  // must have no black at all.
  EXPECT_GT(black_in_box(0), 5);
  EXPECT_EQ(black_in_box(1), 0);
  EXPECT_TRUE(t::snapshot_png(tb, nbtest::program_dir() + "/toolbar_text.png", true));
}

TEST_F(Toolbars, WithoutAStripNothingIsPainted) {
  HWND tb = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, 0);
  TB_ADDITEM(tb, 1, 0, "a", nullptr, nullptr, TBS_ENABLED, 0);
  TB_SHOW(tb, TRUE);
  t::run_until_idle();
  // A raised button has its black outline at this spot. Face colour here means that the button,
  // though added, isn't drawn until a strip is there.
  EXPECT_EQ(t::pixel(tb, 8 + 5, 3), kFace);
}

TEST_F(Toolbars, TheLanguageLibrarysStripShowsTheEmulatorsButtons) {
  HINSTANCE lang = LoadLibrary("NB400LNG.US");
  ASSERT_GE(lang, 32);
  HWND tb = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_TOOLTIPS);
  // Here the strip is named by library and resource number, not by a bitmap handle as in the
  // fixture.
  TB_ADDBITMAP(tb, lang, 1000, 256);
  const int glyphs[] = {29, 96, 6, 7, 46, 47, 64, 15, 14, 34, 206, 61, 160, 176, 177};
  int command = 139;
  for (int g : glyphs) {
    // A spacer goes in front of each of these glyphs to set off groups. Spacers carry command 0,
    // so the commands still run without gaps from 139 to 153.
    if (g == 6 || g == 46 || g == 64 || g == 34 || g == 160 || g == 176)
      TB_ADDITEM(tb, 0, 10, nullptr, nullptr, nullptr, TBS_ENABLED, TBST_SPACER);
    TB_ADDITEM(tb, command++, g, "b", nullptr, nullptr, TBS_ENABLED, 0);
  }
  // Commands count along the glyph list: 142 is the fourth entry, glyph 7, and 146 the eighth,
  // glyph 15. The picture thus holds a disabled and a checked button too.
  TB_MODIFYBUTTON(tb, 142, TBM_SETENABLED, 0);
  TB_MODIFYBUTTON(tb, 146, TBM_SETCHECKED, 1);
  TB_SHOW(tb, TRUE);
  t::run_until_idle();
  // The wrench of glyph 29 has ink where face grey would be otherwise.
  EXPECT_NE(t::pixel(tb, 8 + 3 + 10, 3 + 3 + 1), kFace);
  EXPECT_TRUE(t::snapshot_png(tb, nbtest::program_dir() + "/toolbar_emulator.png", true));
  // The toolbar goes first, while the library its strip was named from is still loaded.
  DestroyWindow(tb);
  FreeLibrary(lang);
}

}  // namespace
