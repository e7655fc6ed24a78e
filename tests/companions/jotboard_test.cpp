// The button pad on the headless desktop, beside a stand-in session window
// of the test's own that records the keystroke messages it gets: clicks,
// owner following, edit mode, pictures.
#include "jbwindows.h"
#include "macro.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "windows.h"

namespace {

namespace t = nbwin::testing;

// What one message carried. row stays -1 unless kind is 1, and macro stays empty unless kind is 2,
// so a test can tell which form was sent.
struct Keystroke {
  WPARAM kind;
  int row;
  std::string macro;
};
// Global because the window procedure gets no pointer to the fixture. SetUp empties it, so counts
// start at zero in each test.
std::vector<Keystroke> g_keys;
UINT g_msg = 0;

// The display session's side of the keystroke message.
LRESULT session_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The second test keeps message number 0, WM_NULL, from being recorded as a keystroke while
  // g_msg is not yet registered.
  if (m == g_msg && g_msg) {
    Keystroke k{wp, -1, ""};
    if (wp == 1) k.row = LOWORD(lp);
    if (wp == 2) {
      // A macro name travels as a global atom, since a message has no room for the text. The
      // receiver owns the atom: it copies the name out first and then deletes it, which a test
      // checks with GlobalFindAtom.
      char name[129] = {};
      GlobalGetAtomName(static_cast<ATOM>(LOWORD(lp)), name, sizeof name);
      GlobalDeleteAtom(static_cast<ATOM>(LOWORD(lp)));
      k.macro = name;
    }
    g_keys.push_back(k);
    return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

std::vector<uint8_t> bmp24(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // Bitmap rows are padded to a multiple of 4 bytes: 20 pixels take 60 bytes and need no padding,
  // while 5 pixels would take 15 and be padded to 16.
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> f(54 + static_cast<size_t>(stride * h), 0);
  // Header fields are stored low byte first, written byte by byte so that the result does not
  // depend on alignment or on the machine's byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  // The pixels start right behind the 14 byte file header and the 40 byte info header, as a 24-bit
  // bitmap needs no colour table.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[54 + static_cast<size_t>(y * stride + 3 * x)];
      // Bitmap pixels are stored blue first. Rows run from the bottom up, which makes no
      // difference here because every pixel has the same colour.
      p[0] = b, p[1] = g, p[2] = r;
    }
  return f;
}

// An 8-bit bitmap of two colours (a two-entry colour table), left half the
// first colour.
std::vector<uint8_t> bmp8_two(int w, int h, std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
  const int stride = (w + 3) / 4 * 4;
  std::vector<uint8_t> f(54 + 8 + static_cast<size_t>(stride * h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  // 54 bytes of headers plus two colour table entries of 4 bytes each put the first pixel at 62.
  put32(10, 62);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 8;
  // The number of colours used. Left at 0, it would mean a full table of 256 entries for an 8-bit
  // bitmap, and the pixels would be read as colours.
  put32(46, 2);
  // Entries are blue, green, red and a zero byte, so the loop fills them backwards: red goes to
  // 56, green to 55 and blue to 54, and the second colour likewise from 58.
  for (int i = 0; i < 3; ++i) {
    f[54 + 2 - static_cast<size_t>(i)] = a[static_cast<size_t>(i)];
    f[58 + 2 - static_cast<size_t>(i)] = b[static_cast<size_t>(i)];
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[62 + static_cast<size_t>(y * stride + x)] = x < w / 2 ? 0 : 1;
  return f;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed at the end of the statement and
  // is complete before the pad opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own Windows folder, an empty desktop and the configuration a working start
// needs. The pad's state is reached through free functions and outlives a test, so it has to be
// dropped in TearDown. Tests write their files first, then open a session, call start() and pump()
// before they look at anything.
class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::clear_message_boxes();
    g_keys.clear();
    c = windir.dir.path + "/c";
    // The empty name comes first because it makes drive C: itself, and mkdir does not create
    // missing parents.
    for (const char* d : {"", "/cfg", "/pics", "/macros"}) mkdir((c + d).c_str(), 0700);
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\CFG");
    // QPActive begins as No so that a test can see the pad change it to Yes.
    std::ofstream(c + "/cfg/NB400.INI", std::ios::binary)
        << "[Common]\r\nLanguageDLL=nb400lng.us\r\nXlateLanguage=us\r\n[Display]\r\nQPActive=No\r\n";
    // Windows gives the same number for the same text, which lets the session window and the pad
    // agree on the message without sharing a constant.
    g_msg = RegisterWindowMessage("NB400DSP 5250 Keystroke");
    WNDCLASS wc{};
    wc.lpfnWndProc = session_proc;
    wc.lpszClassName = "KX400DSP5250";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(&wc);
    WNDCLASS other{};
    other.lpfnWndProc = DefWindowProc;
    other.lpszClassName = "OtherProgram";
    RegisterClass(&other);
  }
  void TearDown() override {
    // Runs even when an ASSERT has ended the test early. The pad is dropped before the desktop is
    // reset beneath its windows.
    jotboard::abandon();
    t::reset_desktop();
  }
  HWND session(int x = 300, int y = 100) {
    HWND h = CreateWindow("KX400DSP5250", "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 400, 300, 0, 0, 0,
                          nullptr);
    // The pad takes the active session as its owner, so a new session is activated at once. A test
    // with two sessions has to activate the one it wants before start().
    SetActiveWindow(h);
    return h;
  }
  void pad_file(const std::string& text) { std::ofstream(c + "/cfg/JOTBOARD.INI", std::ios::binary) << text; }
  std::string key(const char* section, const char* k, const char* file = "C:\\CFG\\JOTBOARD.INI") {
    char buf[128] = {};
    GetPrivateProfileString(section, k, "<none>", buf, sizeof buf, file);
    return buf;
  }
  // Runs the pad's loop until it has been idle a while (or has ended).
  bool pump(int passes = 40) {
    // step() answers false once the pad's loop has ended, and pump() passes that on. A test can
    // therefore expect false where the pad should close by itself.
    for (int i = 0; i < passes; ++i)
      if (!jotboard::step()) return false;
    return true;
  }
  // Looks the row up by keyword, as its number depends on the tables in the installed libraries.
  // Call it after start().
  int row(const char* keyword) { return jotboard::functions().find(keyword); }
  POINT middle(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    return {r.right / 2, r.bottom / 2};
  }
  void click_button(int slot) {
    HWND b = jotboard::button_window(slot);
    // In a helper an ASSERT leaves only the helper, and the test goes on after the failure is
    // recorded.
    ASSERT_TRUE(b) << slot;
    POINT m = middle(b);
    t::click(b, m.x, m.y);
    pump();
  }
  void command(int id, int code = 0) {
    // Builds the message a control sends to its dialog: the control's id in wParam, its window and
    // the notification code packed into lParam. The handler has run when SendMessage returns;
    // pump() then deals with whatever it posted.
    SendMessage(jotboard::properties_window(), WM_COMMAND, static_cast<WPARAM>(id),
                MAKELONG(GetDlgItem(jotboard::properties_window(), id), code));
    pump();
  }

  nbtest::ScopedWinDir windir;
  std::string c;
};

// One button for each kind of action: a function with all its keys, a function without Type or
// Text, a macro and an empty function. The three in the top row span x 0 to 180 and the fourth
// lies below the first, which leaves the right edge of the pad empty.
const char* kFourButtons =
    "[Main]\r\nRect=20 30 200 160\r\nGranularity=1\r\n"
    "[Button00]\r\nRect=0 0 60 40\r\nName=Enter\r\nType=0\r\nText=Sends Enter\r\nFunction=[ENTER]\r\n"
    "[Button01]\r\nRect=60 0 60 40\r\nName=F3\r\nFunction=[PF3]\r\n"
    "[Button02]\r\nRect=120 0 60 40\r\nName=Hello\r\nText=Types a greeting\r\nFunction=C:\\MACROS\\HELLO.RCD\r\n"
    "[Button03]\r\nRect=0 40 60 40\r\nName=Nothing\r\nFunction=\r\n";

TEST_F(Pad, WithoutPadSwitchNoWindow) {
  // The result tells what became of the start: 0 when this call opens no pad, -1 when the pad is
  // up and its loop may run, 1 when start-up failed.
  EXPECT_EQ(jotboard::start(""), 0);
  EXPECT_EQ(FindWindow("Jotboard", nullptr), 0);
}

TEST_F(Pad, ASecondStartLeavesTheFirstPad) {
  pad_file(kFourButtons);
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  HWND first = jotboard::pad_window();
  EXPECT_EQ(jotboard::start("/PAD"), 0);
  // The loop still has to be running: the second start may neither end it nor replace its window.
  EXPECT_TRUE(pump());
  EXPECT_EQ(jotboard::pad_window(), first);
  EXPECT_TRUE(IsWindowVisible(first));
}

TEST_F(Pad, ClicksSendFunctionsAndMacrosToTheOwnerSession) {
  pad_file(kFourButtons);
  HWND s = session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  ASSERT_FALSE(jotboard::edit_mode());
  EXPECT_EQ(GetWindow(jotboard::pad_window(), GW_OWNER), s);
  EXPECT_EQ(key("Display", "QPActive", "C:\\CFG\\NB400.INI"), "Yes");
  click_button(0);
  click_button(1);
  click_button(2);
  click_button(3);
  // The fourth button has an empty Function, which is read as a macro without a name. Its click
  // must not send a message, so four clicks leave three records.
  ASSERT_EQ(g_keys.size(), 3u) << "an empty function does nothing";
  EXPECT_EQ(g_keys[0].kind, 1u);
  EXPECT_EQ(g_keys[0].row, row("[ENTER]"));
  EXPECT_EQ(g_keys[1].row, row("[PF3]"));
  EXPECT_EQ(g_keys[2].kind, 2u);
  EXPECT_EQ(g_keys[2].macro, "C:\\MACROS\\HELLO.RCD");
  EXPECT_EQ(GlobalFindAtom("C:\\MACROS\\HELLO.RCD"), 0) << "the session deleted the atom";
  EXPECT_EQ(GetFocus(), s) << "the pad gives the focus back";
}

TEST_F(Pad, TheStripShowsTheInformationOfTheButtonUnderTheMouse) {
  pad_file(kFourButtons);
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  HWND strip = jotboard::strip_window();
  ASSERT_TRUE(strip);
  RECT sr;
  GetClientRect(strip, &sr);
  // Counts pure black pixels, that is, text. The margins of 5 and 4 pixels keep the strip's own
  // edges out of the count.
  auto dark_pixels = [&] {
    int n = 0;
    for (int x = 5; x < sr.right - 5; ++x)
      for (int y = 4; y < sr.bottom - 4; ++y) n += t::pixel(strip, x, y) == RGB(0, 0, 0);
    return n;
  };
  EXPECT_EQ(dark_pixels(), 0);
  t::mouse_move(jotboard::button_window(0), 10, 10);
  pump();
  EXPECT_GT(dark_pixels(), 10) << "Sends Enter";
  // x 190 is right of all four buttons, which end at 180, so the mouse is over the pad itself.
  t::mouse_move(jotboard::pad_window(), 190, 60);
  pump();
  EXPECT_EQ(dark_pixels(), 0) << "the empty area clears the strip";
}

TEST_F(Pad, FollowsTheActiveSessionAndHidesForOtherPrograms) {
  pad_file(kFourButtons);
  // Creating b makes it the active window, so a is activated again before the start to become the
  // first owner.
  HWND a = session(300, 100), b = session(500, 200);
  SetActiveWindow(a);
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  HWND pad = jotboard::pad_window();
  SetActiveWindow(b);
  pump();
  EXPECT_EQ(GetWindow(pad, GW_OWNER), b);
  EXPECT_TRUE(IsWindowVisible(pad));
  HWND other = CreateWindow("OtherProgram", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
  SetActiveWindow(other);
  pump();
  EXPECT_FALSE(IsWindowVisible(pad)) << "another program is active";
  SetActiveWindow(a);
  pump();
  EXPECT_TRUE(IsWindowVisible(pad));
  EXPECT_EQ(GetWindow(pad, GW_OWNER), a);
  // The owner moves: the pad stays its owned window, above it.
  MoveWindow(a, 100, 50, 400, 300, TRUE);
  pump();
  EXPECT_EQ(GetWindow(pad, GW_OWNER), a);
  // Minimised, the owner takes its pad down with it; restored, it is back.
  ShowWindow(a, SW_MINIMIZE);
  // A session is still the active window here, so the pad hides because its owner is minimised and
  // not because another program took over.
  SetActiveWindow(a);
  pump();
  EXPECT_FALSE(IsWindowVisible(pad));
  ShowWindow(a, SW_RESTORE);
  SetActiveWindow(a);
  pump();
  EXPECT_TRUE(IsWindowVisible(pad));
  // No session left: [Main] is written and the pad ends; QPActive stays.
  DestroyWindow(a);
  DestroyWindow(b);
  // With both sessions gone and a foreign window active, the pad has no owner left to wait for,
  // and its loop ends.
  SetActiveWindow(other);
  EXPECT_FALSE(pump());
  EXPECT_EQ(key("Display", "QPActive", "C:\\CFG\\NB400.INI"), "Yes");
  EXPECT_NE(key("Main", "Rect"), "<none>");
}

TEST_F(Pad, WithoutAPadFileItOpensInEditModeAndNewButtonsMoveOnTheGrid) {
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  ASSERT_TRUE(jotboard::edit_mode());
  HWND props = jotboard::properties_window();
  ASSERT_TRUE(props);
  // While editing, the pad belongs to the properties window instead of a session.
  EXPECT_EQ(GetWindow(jotboard::pad_window(), GW_OWNER), props);
  // Granularity 8; a letter is refused with a beep.
  t::clear_beeps();
  SetDlgItemText(props, 215, "8");
  pump();
  // The field goes back to its last good text, 8, and the model keeps the number that goes with
  // it. The beeps were cleared beforehand so that the one found belongs to this entry.
  SetDlgItemText(props, 215, "8x");
  pump();
  EXPECT_EQ(t::dlg_text(props, 215), "8");
  EXPECT_FALSE(t::beeps().empty());
  EXPECT_EQ(jotboard::model().granularity, 8);

  RECT before;
  GetWindowRect(jotboard::pad_window(), &before);
  command(216);  // New
  RECT after;
  GetWindowRect(jotboard::pad_window(), &after);
  // The pad grows by the side of a new button, 38 pixels, which gives the button a free row at the
  // bottom.
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 38) << "the pad grows";
  ASSERT_TRUE(jotboard::model().buttons[0].in_use);
  EXPECT_EQ(jotboard::selected_button(), 0);

  // Drag it: the corner lands on multiples of 8.
  HWND b = jotboard::button_window(0);
  // The press is given in the button's coordinates, the moves that follow in those of the pad. The
  // end point is off the grid on purpose, so an unsnapped move would fail the checks on multiples
  // of 8.
  t::mouse_down(b, 3, 3);
  pump();
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "MoveCur");
  HWND pad = jotboard::pad_window();
  t::mouse_move(pad, 29, 21);
  pump();
  t::mouse_up(pad, 29, 21);
  pump();
  const auto& rec = jotboard::model().buttons[0];
  EXPECT_EQ(rec.x % 8, 0);
  EXPECT_EQ(rec.y % 8, 0);
  EXPECT_GT(rec.x, 0);

  // Resize: the client size is rounded down to the grid.
  HWND sel = jotboard::button_window(0);
  // 61 and 53 are the outer size including the frame. The grid applies to the client area, so that
  // is what gets measured afterwards.
  SetWindowPos(sel, 0, 0, 0, 61, 53, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  RECT cr;
  GetClientRect(jotboard::button_window(0), &cr);
  EXPECT_EQ(cr.right % 8, 0);
  EXPECT_EQ(cr.bottom % 8, 0);
}

TEST_F(Pad, EditsKeptByOkAndDiscardedByCancel) {
  pad_file(kFourButtons);
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  ASSERT_TRUE(jotboard::edit_mode());
  HWND props = jotboard::properties_window();
  // Select Enter, copy it, delete F3, add a new one: then Cancel.
  t::mouse_down(jotboard::button_window(0), 5, 5);
  t::mouse_up(jotboard::button_window(0), 5, 5);
  pump();
  EXPECT_EQ(jotboard::selected_button(), 0);
  EXPECT_EQ(t::dlg_text(props, 201), "Sends Enter");
  command(217);  // Copy
  // Slots 0 to 3 are in use, so the copy goes to slot 4, the first free one.
  EXPECT_TRUE(jotboard::model().buttons[4].in_use);
  EXPECT_EQ(jotboard::model().buttons[4].function, row("[ENTER]"));
  t::mouse_down(jotboard::button_window(1), 5, 5);
  t::mouse_up(jotboard::button_window(1), 5, 5);
  pump();
  command(218);  // Delete
  EXPECT_FALSE(jotboard::model().buttons[1].in_use);
  // The new button reuses slot 1, which the delete has just freed. Cancel therefore has to bring
  // back F3 over another button and also drop the copy in slot 4.
  command(216);  // New
  command(220);  // Cancel
  pump();
  ASSERT_FALSE(jotboard::edit_mode());
  EXPECT_EQ(key("Button01", "Name"), "F3");
  EXPECT_EQ(key("Button03", "Name"), "Nothing");
  EXPECT_EQ(key("Button04", "Name"), "<none>");

  // Again, in edit mode through the system menu: delete F3, name a new
  // button and give it a function; OK keeps it all.
  SendMessage(jotboard::pad_window(), WM_SYSCOMMAND, 69, 0);
  pump();
  ASSERT_TRUE(jotboard::edit_mode());
  // Fetched again because edit mode was left and entered anew; the earlier handle belongs to the
  // first properties window.
  props = jotboard::properties_window();
  t::mouse_down(jotboard::button_window(1), 5, 5);
  t::mouse_up(jotboard::button_window(1), 5, 5);
  pump();
  command(218);
  command(216);
  const int fresh = jotboard::selected_button();
  ASSERT_NE(fresh, jotboard::kNoButton);
  SetDlgItemText(props, 204, "Attn");
  SetDlgItemText(props, 201, "Attention key");
  HWND combo = GetDlgItem(props, 210);
  // The order of the combo box need not be that of the function table. Each item carries its row
  // number as item data, so the search goes by that.
  int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i)
    if (static_cast<int>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == row("[PF3]"))
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  // CB_SETCURSEL does not notify the parent, so the message that a user's choice would cause is
  // sent by hand.
  command(210, CBN_SELCHANGE);
  command(221);  // OK
  pump();
  ASSERT_FALSE(jotboard::edit_mode());
  // The new button took the slot F3 left; sections follow the slots.
  EXPECT_EQ(key("Button00", "Name"), "Enter");
  EXPECT_EQ(key("Button01", "Name"), "Attn");
  EXPECT_EQ(key("Button01", "Text"), "Attention key");
  EXPECT_EQ(key("Button01", "Function"), "[PF3]");
  EXPECT_EQ(key("Button02", "Name"), "Hello");
  EXPECT_EQ(key("Button03", "Name"), "Nothing");
  EXPECT_EQ(key("Button04", "Name"), "<none>");
}

TEST_F(Pad, PicturesDrawAndBadOnesBecomeText) {
  auto red = bmp24(20, 20, 255, 0, 0);
  std::ofstream(c + "/pics/RED.BMP", std::ios::binary).write(reinterpret_cast<const char*>(red.data()),
                                                             static_cast<std::streamsize>(red.size()));
  std::ofstream(c + "/pics/BAD.BMP", std::ios::binary) << "BM this is no bitmap";
  pad_file("[Main]\r\nRect=20 30 200 160\r\n"
           "[Button00]\r\nRect=0 0 46 46\r\nName=C:\\PICS\\RED.BMP\r\nType=1\r\nFunction=[ENTER]\r\n"
           "[Button01]\r\nRect=50 0 46 46\r\nName=C:\\PICS\\BAD.BMP\r\nType=1\r\nFunction=[ENTER]\r\n"
           "[Button02]\r\nRect=100 0 46 46\r\nName=C:\\PICS\\NONE.BMP\r\nType=1\r\nFunction=[ENTER]\r\n");
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  EXPECT_EQ(jotboard::model().buttons[0].type, jotboard::kBitmap);
  // A picture that cannot be used turns its button into a text button. The file with a broken
  // header does so silently, while the missing file also brings up a message box.
  EXPECT_EQ(jotboard::model().buttons[1].type, jotboard::kText);
  EXPECT_EQ(jotboard::model().buttons[2].type, jotboard::kText);
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u) << "only the file that cannot be opened is reported";
  EXPECT_NE(boxes[0].text.find("C:\\PICS\\NONE.BMP"), std::string::npos);
  HWND b0 = jotboard::button_window(0);
  // The middle of the 46 x 46 button lies on the picture and its corner outside it, so one pixel
  // shows the picture and the other the button's own drawing.
  EXPECT_EQ(t::pixel(b0, 23, 23), RGB(255, 0, 0));
  EXPECT_EQ(t::pixel(b0, 0, 0), RGB(255, 255, 255)) << "white corner";
  t::snapshot_png(jotboard::pad_window(), std::string(NB_PROGRAM_DIR) + "/../jotboard_pad.png", false);
}

TEST_F(Pad, PicturesChosenWhileEditingAddTheirColoursToThePadPalette) {
  write_file(c + "/pics/TWO.BMP", bmp8_two(20, 10, {10, 100, 200}, {250, 120, 5}));
  write_file(c + "/pics/RED.BMP", bmp24(8, 8, 255, 0, 0));
  pad_file("[Main]\r\nRect=20 30 200 160\r\n[Button00]\r\nRect=0 0 46 46\r\nName=Pic\r\nFunction=[ENTER]\r\n");
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  HWND props = jotboard::properties_window();
  t::mouse_down(jotboard::button_window(0), 5, 5);
  t::mouse_up(jotboard::button_window(0), 5, 5);
  pump();
  ASSERT_EQ(jotboard::selected_button(), 0);
  // Choosing the picture type swaps the fields: the file name, 206, appears and the text, 204, is
  // hidden.
  command(205, BN_CLICKED);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(props, 206)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(props, 204)));
  const size_t before = jotboard::palette().entries.size();
  SetDlgItemText(props, 206, "c:\\pics\\two.bmp");
  // The name is taken when the field loses the focus. SetDlgItemText does not move the focus, so
  // that notification is sent here. The path is then kept in upper case.
  command(206, EN_KILLFOCUS);
  const auto& b = jotboard::model().buttons[0];
  EXPECT_EQ(b.name, "C:\\PICS\\TWO.BMP");
  EXPECT_EQ(b.type, jotboard::kBitmap);
  ASSERT_TRUE(b.picture);
  // Both colours of the picture are new to the palette, so it grows by two.
  EXPECT_EQ(jotboard::palette().entries.size(), before + 2);
  // A 24-bit picture has no colour table: the palette stays.
  SetDlgItemText(props, 206, "C:\\PICS\\RED.BMP");
  command(206, EN_KILLFOCUS);
  EXPECT_TRUE(jotboard::model().buttons[0].picture);
  // The two colours also stay although the picture that brought them is no longer used.
  EXPECT_EQ(jotboard::palette().entries.size(), before + 2);
  command(221);  // OK
  EXPECT_EQ(key("Button00", "Name"), "C:\\PICS\\RED.BMP");
  EXPECT_EQ(key("Button00", "Type"), "1");
}

TEST_F(Pad, ContextHelpOpensTheTopicOfTheControlClicked) {
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  HWND props = jotboard::properties_window();
  t::clear_help_requests();
  // Switches help mode on. It lasts for one click, which is answered with a help topic instead of
  // the control's action.
  command(510);
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "HelpCur");
  HWND new_button = GetDlgItem(props, 216);
  POINT m = middle(new_button);
  t::click(new_button, m.x, m.y);  // New, in help mode: its topic, no new button
  pump();
  auto help = t::help_requests();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
  // One request with the topic number of the New button, and slot 0 still free: the click was used
  // up by help mode.
  EXPECT_EQ(help[0].data, 3045u);
  EXPECT_FALSE(jotboard::model().buttons[0].in_use);
  // Help mode ended with the topic shown: the button acts again.
  t::click(new_button, m.x, m.y);
  pump();
  EXPECT_TRUE(jotboard::model().buttons[0].in_use);
  EXPECT_EQ(t::help_requests().size(), 1u);
}

TEST_F(Pad, StartUpFailuresEndWithTheirMessage) {
  struct Case {
    const char* what;
    const char* config_dir;  // WIN.INI ConfigDir
    const char* nb400;       // NB400.INI contents, nullptr for none
    const char* command;
    // A piece of the expected message. Each case leaves out one thing start-up needs, so the text
    // shows which check stopped it.
    std::string says;
  } cases[] = {
      {"no configuration directory", "", "[Common]\r\nLanguageDLL=x\r\n", "/PAD", "ConfigDir"},
      {"no NB400.INI", "C:\\NOWHERE", nullptr, "/PAD", "NB400.INI cannot be opened"},
      {"no language library named", "C:\\CFG", "[Common]\r\nXlateLanguage=us\r\n", "/PAD", "LanguageDLL"},
      {"no keyboard language", "C:\\CFG", "[Common]\r\nLanguageDLL=nb400lng.us\r\n", "/PAD", "see NB400.INI"},
      {"no such keyboard library", "C:\\CFG", "[Common]\r\nLanguageDLL=nb400lng.us\r\nXlateLanguage=zz\r\n",
       "/PAD", "nb400key.zz"},
  };
  for (const Case& c0 : cases) {
    t::clear_message_boxes();
    // Replaces the directory SetUp wrote. Each round also writes or removes NB400.INI, so no case
    // inherits the file of the one before.
    WriteProfileString("Nimbo!AS400", "ConfigDir", c0.config_dir);
    std::string ini = c + "/cfg/NB400.INI";
    if (c0.nb400)
      std::ofstream(ini, std::ios::binary) << c0.nb400;
    else
      std::remove(ini.c_str());
    EXPECT_EQ(jotboard::start(c0.command), 1) << c0.what;
    EXPECT_EQ(FindWindow("Jotboard", nullptr), 0) << c0.what;
    auto boxes = t::message_boxes();
    // Exactly one box: start-up stops at the first thing missing and does not go on to report what
    // follows from it.
    ASSERT_EQ(boxes.size(), 1u) << c0.what;
    EXPECT_NE(boxes[0].text.find(c0.says), std::string::npos) << c0.what << ": " << boxes[0].text;
  }
}

TEST_F(Pad, TheIPathNamesTheConfigurationDirectory) {
  mkdir((c + "/other").c_str(), 0700);
  std::ofstream(c + "/other/NB400.INI", std::ios::binary)
      << "[Common]\r\nLanguageDLL=nb400lng.us\r\nXlateLanguage=us\r\n";
  std::ofstream(c + "/other/JOTBOARD.INI", std::ios::binary) << kFourButtons;
  // With ConfigDir empty, the directory can come only from the /I path. The name of its last part
  // is replaced by that of the pad file, and the folder is put in upper case.
  WriteProfileString("Nimbo!AS400", "ConfigDir", "");
  session();
  ASSERT_EQ(jotboard::start("/PAD /I c:\\other\\nb400.ini"), -1);
  EXPECT_FALSE(jotboard::edit_mode()) << "the pad file there was found";
  EXPECT_EQ(jotboard::pad_file_path(), "C:\\OTHER\\Jotboard.INI");
  EXPECT_TRUE(jotboard::model().buttons[3].in_use);
}

TEST_F(Pad, CancelGivesThePadBackTheSizeItHadBeforeTheLastNew) {
  pad_file(kFourButtons);  // 200 x 160 in view mode
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  auto height = [] {
    RECT r;
    GetWindowRect(jotboard::pad_window(), &r);
    return r.bottom - r.top;
  };
  // Growth is measured from the height in edit mode, while the height after Cancel is compared
  // with the 160 of the pad file.
  const int edit_height = height();
  command(216);  // New
  command(217);  // Copy of the new one
  // New and Copy each add a row of 38, so the pad is 76 higher. Cancel must take back both, not
  // just the last one.
  EXPECT_EQ(height(), edit_height + 2 * 38);
  command(220);  // Cancel
  pump();
  ASSERT_FALSE(jotboard::edit_mode());
  EXPECT_EQ(height(), 160);
  EXPECT_EQ(key("Main", "Rect"), "20 30 200 160");
}


// The pad's own file dialog: a list box item chosen as a click chooses it.
void pick(HWND dlg, int list, const std::string& item) {
  HWND box = GetDlgItem(dlg, list);
  // Starting at -1 searches the whole list. The comparison ignores case but needs the full text.
  LRESULT at = SendMessage(box, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
  ASSERT_GE(at, 0) << item;
  SendMessage(box, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // LB_SETCURSEL does not notify the dialog, so the selection message of a real click is sent
  // after it. Without it the dialog would not copy the name into its edit field.
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(list), MAKELONG(box, LBN_SELCHANGE));
}
std::vector<std::string> items(HWND dlg, int list) {
  std::vector<std::string> out;
  HWND box = GetDlgItem(dlg, list);
  const int n = static_cast<int>(SendMessage(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[128] = {};
    SendMessage(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    out.emplace_back(buf);
  }
  return out;
}
bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST_F(Pad, TheFileDialogListsPicturesAndTakesTheOneChosen) {
  write_file(c + "/pics/RED.BMP", bmp24(8, 8, 255, 0, 0));
  write_file(c + "/pics/TWO.BMP", bmp8_two(20, 10, {10, 100, 200}, {250, 120, 5}));
  std::ofstream(c + "/pics/NOTES.TXT") << "no picture";
  mkdir((c + "/pics/old").c_str(), 0700);
  pad_file("[Main]\r\nRect=20 30 200 160\r\n[Button00]\r\nRect=0 0 46 46\r\nName=Pic\r\nFunction=[ENTER]\r\n");
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  HWND props = jotboard::properties_window();
  t::mouse_down(jotboard::button_window(0), 5, 5);
  t::mouse_up(jotboard::button_window(0), 5, 5);
  pump();
  ASSERT_EQ(jotboard::selected_button(), 0);
  command(205, BN_CLICKED);
  // A path that ends in a backslash names a folder and no file; the dialog is expected to open
  // there.
  SetDlgItemText(props, 206, "C:\\PICS\\");
  std::string title, ok, current;
  std::vector<std::string> files, dirs, after_pattern;
  // Each flag starts with the opposite of what is expected, so the checks fail if the script does
  // not run.
  bool description_shown = true, none_shown = true, stayed = false;
  // The script has to be set before the button is pressed, because the command does not return
  // until the modal dialog has closed. What it reads is stored outside, as the controls are gone
  // by the time the checks run.
  t::on_next_modal([&](HWND dlg) {
    t::dlg_pump(dlg);
    char buf[64] = {};
    GetWindowText(dlg, buf, sizeof buf);
    title = buf;
    ok = t::dlg_text(dlg, 100);
    current = t::dlg_text(dlg, 111);
    files = items(dlg, 105);
    dirs = items(dlg, 104);
    description_shown = IsWindowVisible(GetDlgItem(dlg, 106)) || IsWindowVisible(GetDlgItem(dlg, 125));
    none_shown = IsWindowVisible(GetDlgItem(dlg, 112));
    EXPECT_TRUE(t::snapshot_png(dlg, std::string(NB_PROGRAM_DIR) + "/jotboard_fileopen.png", false));
    // A pattern typed is listed, not taken.
    t::dlg_retype(dlg, 102, "*.txt");
    // OK with a wildcard in the name lists the matching files and leaves the dialog open. OK with
    // a plain file name, as further down, closes it.
    t::dlg_click(dlg, 100);
    stayed = IsWindow(dlg) != 0;
    after_pattern = items(dlg, 105);
    t::dlg_retype(dlg, 102, "*.bmp;*.ico");
    t::dlg_click(dlg, 100);
    pick(dlg, 105, "two.bmp");
    EXPECT_EQ(t::dlg_text(dlg, 102), "two.bmp");
    t::dlg_click(dlg, 100);
  });
  command(207, BN_CLICKED);
  // No script left over means that the dialog did open and the script was used.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  EXPECT_EQ(title, "Picture File");
  EXPECT_EQ(ok, "OK");
  EXPECT_EQ(current, "c:\\pics");
  EXPECT_TRUE(has(files, "red.bmp") && has(files, "two.bmp")) << files.size();
  EXPECT_FALSE(has(files, "notes.txt"));
  EXPECT_TRUE(has(dirs, "[old]"));
  EXPECT_TRUE(has(dirs, "[-c-]"));
  EXPECT_FALSE(description_shown);
  EXPECT_FALSE(none_shown);
  EXPECT_TRUE(stayed);
  // Compared as a whole list: with *.txt the two bitmaps must be gone.
  EXPECT_EQ(after_pattern, (std::vector<std::string>{"notes.txt"}));
  const auto& b = jotboard::model().buttons[0];
  EXPECT_EQ(b.name, "C:\\PICS\\TWO.BMP");
  EXPECT_EQ(t::dlg_text(props, 206), "C:\\PICS\\TWO.BMP");
  EXPECT_EQ(b.type, jotboard::kBitmap);
  EXPECT_TRUE(b.picture);

  // Cancel leaves the button as it was.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 101); });
  command(207, BN_CLICKED);
  EXPECT_EQ(jotboard::model().buttons[0].name, "C:\\PICS\\TWO.BMP");
}

TEST_F(Pad, TheFileDialogShowsMacroDescriptionsAndRefusesFilesWithout) {
  // The header line carries the description the dialog shows. JUNK.RCD lacks it, and that is how
  // the dialog tells that a file is no macro.
  std::ofstream(c + "/cfg/HELLO.RCD", std::ios::binary) << MacroHeaderLine("Types a greeting") << "\"hello\"\r\n";
  std::ofstream(c + "/cfg/JUNK.RCD", std::ios::binary) << "not a macro\r\n";
  pad_file("[Main]\r\nRect=20 30 200 160\r\n[Button00]\r\nRect=0 0 46 46\r\nName=Mac\r\nFunction=[ENTER]\r\n");
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  HWND props = jotboard::properties_window();
  t::mouse_down(jotboard::button_window(0), 5, 5);
  t::mouse_up(jotboard::button_window(0), 5, 5);
  pump();
  command(211, BN_CLICKED);
  std::string title, start_name, description, junk_description;
  std::vector<std::string> files;
  bool refused = false, description_visible = false;
  t::on_next_modal([&](HWND dlg) {
    t::dlg_pump(dlg);
    char buf[64] = {};
    GetWindowText(dlg, buf, sizeof buf);
    title = buf;
    start_name = t::dlg_text(dlg, 102);
    files = items(dlg, 105);
    description_visible = IsWindowVisible(GetDlgItem(dlg, 106)) && IsWindowVisible(GetDlgItem(dlg, 125));
    pick(dlg, 105, "junk.rcd");
    junk_description = t::dlg_text(dlg, 106);
    t::clear_beeps();
    t::dlg_click(dlg, 100);
    // The beeps were cleared just before OK, so a beep now is the refusal. The dialog has to stay
    // open for another choice.
    refused = IsWindow(dlg) && !t::beeps().empty();
    pick(dlg, 105, "hello.rcd");
    description = t::dlg_text(dlg, 106);
    t::dlg_click(dlg, 100);
  });
  command(213, BN_CLICKED);
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  EXPECT_EQ(title, "Macro File");
  EXPECT_EQ(start_name, "*.rcd");
  EXPECT_TRUE(has(files, "hello.rcd") && has(files, "junk.rcd"));
  EXPECT_TRUE(description_visible);
  EXPECT_EQ(junk_description, "");
  EXPECT_TRUE(refused);
  EXPECT_EQ(description, "Types a greeting");
  const auto& b = jotboard::model().buttons[0];
  EXPECT_EQ(b.kind, jotboard::kMacro);
  // No folder was typed, so the dialog began in the configuration directory. The file name keeps
  // the lower case of the list.
  EXPECT_EQ(b.macro, "C:\\CFG\\hello.rcd");
  EXPECT_EQ(t::dlg_text(props, 212), b.macro);
}

TEST_F(Pad, PalettesAnswerAsATrueColourDisplayAndFollowThePadsColours) {
  write_file(c + "/pics/TWO.BMP", bmp8_two(20, 10, {10, 100, 200}, {250, 120, 5}));
  pad_file("[Main]\r\nRect=20 30 200 160\r\n[Button00]\r\nRect=0 0 46 46\r\nName=Pic\r\nFunction=[ENTER]\r\n");
  session();
  ASSERT_EQ(jotboard::start("/PAD /EDIT"), -1);
  pump();
  // No system palette to keep; the pad palette starts with the 20 colours.
  EXPECT_FALSE(jotboard::system_palette());
  ASSERT_TRUE(jotboard::pad_palette());
  // Asked for 0 entries with no buffer, GetPaletteEntries returns how many the palette has.
  EXPECT_EQ(GetPaletteEntries(jotboard::pad_palette(), 0, 0, nullptr), 20u);
  HWND vlm = jotboard::vlm_dialog_window();
  ASSERT_TRUE(vlm);
  EXPECT_FALSE(IsWindowVisible(vlm));
  HWND props = jotboard::properties_window();
  t::mouse_down(jotboard::button_window(0), 5, 5);
  t::mouse_up(jotboard::button_window(0), 5, 5);
  pump();
  command(205, BN_CLICKED);
  SetDlgItemText(props, 206, "C:\\PICS\\TWO.BMP");
  command(206, EN_KILLFOCUS);
  // The merged colours are in the palette the buttons are drawn with.
  const auto& model = jotboard::palette().entries;
  // jotboard::palette() is the pad's own list of colours, pad_palette() the Windows object made
  // from it. After a merge both must have the same length and the same colours in the same order.
  ASSERT_EQ(GetPaletteEntries(jotboard::pad_palette(), 0, 0, nullptr), model.size());
  std::vector<PALETTEENTRY> got(model.size());
  GetPaletteEntries(jotboard::pad_palette(), 0, static_cast<UINT>(got.size()), got.data());
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(got[i].peRed, model[i].r) << i;
    EXPECT_EQ(got[i].peGreen, model[i].g) << i;
    EXPECT_EQ(got[i].peBlue, model[i].b) << i;
  }
  // Realizing it maps nothing anew on a true-colour display.
  EXPECT_EQ(SendMessage(jotboard::pad_window(), WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(SendMessage(props, WM_QUERYNEWPALETTE, 0, 0), 0);
  // wParam names the window that realized its palette. It is the properties window here, so the
  // pad sees a change made by another window and not its own.
  EXPECT_EQ(SendMessage(jotboard::pad_window(), WM_PALETTECHANGED, reinterpret_cast<WPARAM>(props), 0), 0);
  // x 8 is in the left half of the button, where the picture has its first colour.
  EXPECT_EQ(t::pixel(jotboard::button_window(0), 8, 15), RGB(10, 100, 200));
  jotboard::abandon();
  EXPECT_FALSE(IsWindow(vlm));
}

}  // namespace

// A program directory of the test's own: the libraries the pad loads, and
// DEFAULT.INI as each case wants it.
struct ProgramDir {
  // Copies only the files named, so a case can leave one out and see how start-up copes without
  // it. The scratch folder is a member and exists before this body runs.
  explicit ProgramDir(std::initializer_list<const char*> files) {
    for (const char* f : files) {
      std::ifstream in(std::string(NB_PROGRAM_DIR) + "/" + f, std::ios::binary);
      std::ofstream(dir.path + "/" + f, std::ios::binary) << in.rdbuf();
    }
  }
  void default_ini(const char* text) { std::ofstream(dir.path + "/DEFAULT.INI", std::ios::binary) << text; }
  nbtest::ScratchDir dir;
};

TEST_F(Pad, ALanguageLibraryFoundInsteadIsUsedAfterAWarning) {
  struct Case {
    const char* what;
    const char* default_ini;  // nullptr for none
    bool broken_library;      // nb400lng.zz there but not a library
    std::string says;
  } cases[] = {
      {"no DEFAULT.INI", nullptr, false, "DEFAULT.INI is missing."},
      {"no DistLanguage", "[Configuration]\r\n", false, "DEFAULT.INI names no language"},
      {"the library named is missing", "[Configuration]\r\nDistLanguage=fr\r\n", false,
       "The language library nb400lng.fr is missing."},
      {"the library named does not load", "[Configuration]\r\nDistLanguage=zz\r\n", true,
       "nb400lng.zz cannot be loaded."},
  };
  // nb400lng.us is the one working language library in each folder, whatever DEFAULT.INI says. The
  // pad has to find it, warn once and still start.
  for (const Case& c0 : cases) {
    ProgramDir prog({"nb400lng.us", "nb400key.us", "jotboard.res", "nb4lrres.dll"});
    if (c0.default_ini) prog.default_ini(c0.default_ini);
    if (c0.broken_library) std::ofstream(prog.dir.path + "/nb400lng.zz") << "not a library";
    // Declared after prog, so it is undone first: the program directory is switched back before
    // the scratch folder goes away.
    nbtest::ScopedProgDir scoped(prog.dir.path);
    t::clear_message_boxes();
    pad_file(kFourButtons);
    session();
    EXPECT_EQ(jotboard::start("/PAD"), -1) << c0.what;
    EXPECT_TRUE(jotboard::pad_window()) << c0.what;
    auto boxes = t::message_boxes();
    ASSERT_EQ(boxes.size(), 1u) << c0.what;
    EXPECT_NE(boxes[0].text.find(c0.says), std::string::npos) << c0.what << ": " << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "Language") << c0.what;
    // TearDown runs once, after the last case. The pad and its session have to go here or the next
    // start() would find a pad already running.
    jotboard::abandon();
    t::reset_desktop();
  }
}

TEST_F(Pad, WithoutTheSharedResourceLibraryItEndsWithItsMessage) {
  ProgramDir prog({"nb400lng.us", "nb400key.us", "jotboard.res"});
  // DEFAULT.INI names the language that is there, so the language check has nothing to warn about
  // and the missing nb4lrres.dll is what ends the start.
  prog.default_ini("[Configuration]\r\nDistLanguage=us\r\n");
  nbtest::ScopedProgDir scoped(prog.dir.path);
  pad_file(kFourButtons);
  session();
  EXPECT_EQ(jotboard::start("/PAD"), 1);
  EXPECT_EQ(FindWindow("Jotboard", nullptr), 0);
  auto boxes = t::message_boxes();
  auto said = std::find_if(boxes.begin(), boxes.end(),
                           [](const auto& b) { return b.text.find("NB4LRRES.DLL cannot be loaded") != std::string::npos; });
  ASSERT_NE(said, boxes.end());
  EXPECT_EQ(said->caption, "Error");
}

TEST_F(Pad, ThePropertiesWindowShowsThePadsIcon) {
  session();
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pump();
  HICON icon = static_cast<HICON>(GetClassWord(jotboard::properties_window(), GCW_HICON));
  ASSERT_TRUE(icon);
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  // Made to match the screen and not dc: a new memory DC holds a monochrome bitmap, and one
  // matched to it could not show the red.
  HBITMAP bm = CreateCompatibleBitmap(screen, 32, 32);
  ReleaseDC(0, screen);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 32, 32};
  // A colour the icon is not expected to have, so a pixel still showing it was left untouched by
  // DrawIcon.
  HBRUSH fill = CreateSolidBrush(RGB(10, 20, 30));
  FillRect(dc, &all, fill);
  ASSERT_TRUE(DrawIcon(dc, 0, 0, icon));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30)) << "the corner is transparent";
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 0)) << "the pad's outline";
  EXPECT_EQ(GetPixel(dc, 6, 9), RGB(255, 0, 0)) << "the first button's face";
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteObject(fill);
  DeleteDC(dc);
}

// A properties window class of the test's own that refuses to be created.
LRESULT refusing_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // FALSE here makes Windows give up the creation, and the caller gets no window.
  if (m == WM_NCCREATE) return FALSE;
  return DefDlgProc(h, m, wp, lp);
}

TEST_F(Pad, WhenThePropertiesWindowCannotBeOpenedEditModeEndsWithItsMessage) {
  WNDCLASS wc{};
  wc.lpfnWndProc = refusing_proc;
  // DefDlgProc keeps its own data in these extra bytes, so a class that uses it has to reserve
  // them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = "JBConfig";
  // Registered before start() so that the pad's properties window is made from this class. It is
  // unregistered after the start so that other tests do not get the refusing class.
  ASSERT_TRUE(RegisterClass(&wc));
  session();
  EXPECT_EQ(jotboard::start("/PAD /EDIT"), 1);
  UnregisterClass("JBConfig", 0);
  EXPECT_EQ(FindWindow("Jotboard", nullptr), 0);
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The button properties window cannot be opened.");
  EXPECT_EQ(boxes[0].caption, "Jotboard");
  EXPECT_EQ(boxes[0].type & MB_SYSTEMMODAL, static_cast<UINT>(MB_SYSTEMMODAL));
}
