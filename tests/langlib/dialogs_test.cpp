// The library's dialogs under the shared helpers' procedures on the
// headless desktop: the About box with the program's texts, the
// configuration and program directory dialogs with what is typed, their
// messages, and the texts fitting the controls that show them.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <windows.h>

#include "langlib.h"
#include "sharedhelpers.h"
#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

void write_file(const std::string& host, const std::string& text) {
  std::ofstream(host, std::ios::binary) << text;
}

// Text beyond 299 characters is cut, which the zeroed buffer and the size passed keep terminated.
std::string window_text(HWND w) {
  char buf[300] = {};
  GetWindowText(w, buf, sizeof buf);
  return buf;
}

// Whether the control's text, laid out as the static control lays it out,
// fits the control.
bool text_fits(HWND control, bool wrap) {
  const std::string text = window_text(control);
  RECT client{};
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  // WM_GETFONT gives 0 when the control uses the system font; the DC then keeps the font it has.
  HFONT font = static_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  // DT_CALCRECT draws nothing and only sets the rectangle. With word breaks the given width is
  // kept and the height grows; on a single line the width grows, so both edges are compared.
  RECT need{0, 0, client.right, 0};
  DrawText(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_NOPREFIX | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return need.right <= client.right && need.bottom <= client.bottom;
}

// Gives each test an empty desktop, the loaded language library and a small C: drive whose
// directories each serve one outcome of the path dialogs.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    shared_helpers_reset();
    lib = langlib::load();
    ASSERT_NE(lib, 0) << "nb400lng.us is not built";
    // The dialog procedures take their texts and caption from this shared state, so it must be
    // filled before a dialog opens.
    shared_helpers_state().language = lib;
    shared_helpers_state().caption = "NB400DSP";
    // This host directory is what the code under test sees as C:\.
    c = win.dir.path + "/c";
    ::mkdir(c.c_str(), 0755);
    ::mkdir((c + "/cfg").c_str(), 0755);
    write_file(c + "/cfg/nb400.ini", "[Common]\r\n");
    ::mkdir((c + "/empty").c_str(), 0755);
    ::mkdir((c + "/prog").c_str(), 0755);
    // Only this directory holds the program file, so it alone is accepted as the program
    // directory.
    write_file(c + "/prog/NIMBO!.EXE", "");
    // A directory standing where the test file would be made keeps the
    // check from writing there, as a write-protected disk does.
    ::mkdir((c + "/ro").c_str(), 0755);
    ::mkdir((c + "/ro/~H~H~H").c_str(), 0755);
    // With the ini present, the directory gets past the test for that file and fails only at the
    // write check, giving text 924 and not 923.
    write_file(c + "/ro/nb400.ini", "[Common]\r\n");
  }
  void TearDown() override {
    t::reset_desktop();
    t::reset_dialogs();
    shared_helpers_reset();
    // Freed last, once the shared state no longer holds its handle.
    FreeLibrary(lib);
  }
  std::string text(UINT id) { return langlib::text(lib, id); }
  nbtest::ScopedWinDir win;
  std::string c;
  HINSTANCE lib = 0;
};

TEST_F(Dialogs, AboutBoxShowsTheProgramsTexts) {
  // Formats text 1203 with the number the way the box is expected to show it.
  auto device_text = [&](int n) {
    char buf[WSPRINTF_LIMIT];
    wsprintf(buf, text(1203).c_str(), n);
    return std::string(buf);
  };
  struct Case {
    int device;
    std::string want_device;   // control 1494 is left alone without a device
  } cases[] = {{7, device_text(7)}, {32, device_text(32)}, {0, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.device);
    shared_helpers_state().device_number = k.device;
    std::string product, version, device, frame_class;
    bool fits = true;
    RECT r{};
    // The script must be registered before ShowAboutBox, which does not return until the box is
    // closed. What it reads goes into the locals and is checked afterwards.
    t::on_next_modal([&](HWND dlg) {
      t::dlg_pump(dlg);
      product = t::dlg_text(dlg, 1493);
      version = t::dlg_text(dlg, 1492);
      device = t::dlg_text(dlg, 1494);
      frame_class = t::class_of(t::dlg_item(dlg, 1491));
      for (int id : {1492, 1493, 1494}) fits = fits && text_fits(t::dlg_item(dlg, id), false);
      GetWindowRect(dlg, &r);
      t::dlg_press_ok(dlg);
    });
    ShowAboutBox(0, 0);
    // None left means the box did open and the script ran; otherwise the values below would just
    // be their initial ones.
    EXPECT_EQ(t::pending_modal_scripts(), 0u);
    EXPECT_EQ(product, text(1481));
    EXPECT_EQ(version, text(990));
    EXPECT_EQ(device, k.want_device);
    EXPECT_EQ(frame_class, "Static");
    EXPECT_TRUE(fits);
    // Centred across the screen: a box 300 wide on a screen of 640 would start at 170.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
  }
}

TEST_F(Dialogs, AboutBoxDrawsTheBitmapInItsFrame) {
  HDC screen = GetDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 24, 16);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 24, 16};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, red);
  // A bitmap can be selected into only one DC at a time, so it must leave this one before the
  // dialog draws it.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  shared_helpers_state().about_bitmap = bmp;
  COLORREF centre = 0, corner = 0;
  t::on_next_modal([&](HWND dlg) {
    t::dlg_pump(dlg);
    HWND frame = GetDlgItem(dlg, 1491);
    RECT cr{};
    GetClientRect(frame, &cr);
    centre = t::pixel(frame, cr.right / 2, cr.bottom / 2);
    corner = t::pixel(frame, 1, 1);
    t::dlg_press_cancel(dlg);
  });
  ShowAboutBox(0, 0);
  EXPECT_EQ(centre, RGB(255, 0, 0));
  // The 24 by 16 bitmap sits in the middle and is not stretched or tiled over the frame, so the
  // corner keeps another colour.
  EXPECT_NE(corner, RGB(255, 0, 0));
  DeleteObject(red);
  // The bitmap still belongs to the test after the box has closed, so it is deleted here.
  DeleteObject(bmp);
}

struct PathRun {
  // The cases expect 0 or 1 and DialogBoxParam gives -1 on failure, so -2 stands apart from them
  // all.
  int result = -2;
  std::string prompt, caption;
  bool prompt_fits = false;
  bool edit_is_edit = false, buttons = false;
};

// Runs the dialog with a script that types `entry`, presses OK, and cancels
// when the dialog is still open; or presses Cancel at once when entry is
// null.
PathRun run_path_dialog(HINSTANCE lib, const char* name, DLGPROC proc, const char* entry, char* buffer) {
  PathRun run;
  t::on_next_modal([&](HWND dlg) {
    // Read before anything is typed or pressed, since a successful OK destroys the controls.
    run.prompt = t::dlg_text(dlg, 101);
    run.caption = window_text(dlg);
    run.prompt_fits = text_fits(t::dlg_item(dlg, 101), true);
    run.edit_is_edit = t::class_of(t::dlg_item(dlg, 102)) == "Edit";
    run.buttons = t::class_of(t::dlg_item(dlg, IDOK)) == "Button" && t::class_of(t::dlg_item(dlg, IDCANCEL)) == "Button";
    if (!entry) {
      t::dlg_press_cancel(dlg);
      return;
    }
    t::dlg_type(dlg, 102, entry);
    t::dlg_press_ok(dlg);
    // An accepted entry closes the dialog. A refused one leaves it open, and without this Cancel
    // the modal loop would not end; the result is then 0.
    if (IsWindow(dlg) && IsWindowVisible(dlg)) t::dlg_press_cancel(dlg);
  });
  // The buffer travels as the LPARAM; the dialog procedure fills it only when the entry is
  // accepted.
  run.result = DialogBoxParam(lib, name, 0, proc, reinterpret_cast<LPARAM>(buffer));
  return run;
}

TEST_F(Dialogs, ConfigurationDirectory) {
  struct Case {
    const char* entry;    // null: Cancel
    int result;
    UINT box;             // the message shown, 0 none
    bool error_box;       // the stop icon with caption 904, else a warning with the program caption
  } cases[] = {
      {"c:\\cfg", 1, 0, false},
      {"C:\\EMPTY", 0, 923, false},
      {"C:\\RO", 0, 924, false},
      {"C:\\NOPE", 0, 905, true},
      {"", 0, 902, true},
      {nullptr, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry ? k.entry : "(cancel)");
    t::clear_message_boxes();
    // A null value deletes the key, so the directory stored by an earlier case cannot pass for
    // this one's.
    WriteProfileString("Nimbo!AS400", "ConfigDir", nullptr);
    char buffer[kConfigPathMax + 1] = "untouched";
    const PathRun run = run_path_dialog(lib, "GetConfigPath", GETCONFIGPATHPROC, k.entry, buffer);
    EXPECT_EQ(run.result, k.result);
    EXPECT_EQ(run.prompt, text(921));
    EXPECT_EQ(run.caption, "NB400DSP");
    EXPECT_TRUE(run.prompt_fits);
    EXPECT_TRUE(run.edit_is_edit);
    EXPECT_TRUE(run.buttons);
    char stored[kConfigPathMax + 1];
    GetProfileString("Nimbo!AS400", "ConfigDir", "", stored, sizeof stored);
    const auto boxes = t::message_boxes();
    // An accepted directory is handed back and stored in upper case: c:\cfg becomes C:\CFG.
    // Refusal and Cancel change neither the buffer nor the profile.
    if (k.result == 1) {
      EXPECT_STREQ(buffer, "C:\\CFG");
      EXPECT_STREQ(stored, "C:\\CFG");
    } else {
      EXPECT_STREQ(buffer, "untouched");
      EXPECT_STREQ(stored, "");
    }
    if (!k.box) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    // Stops here when there is no box, since boxes[0] would not exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text(k.box));
    EXPECT_EQ(boxes[0].caption, k.error_box ? text(904) : "NB400DSP");
    EXPECT_EQ(boxes[0].icon, static_cast<UINT>(k.error_box ? MB_ICONSTOP : MB_ICONEXCLAMATION));
  }
}

TEST_F(Dialogs, ProgramDirectory) {
  struct Case {
    const char* entry;
    int result;
    const char* want;     // the directory handed back, null: buffer untouched
    bool box;             // text 942 shown
  } cases[] = {
      {"c:\\prog  ", 1, "C:\\PROG", false},
      {"C:\\CFG", 0, nullptr, true},
      {nullptr, 0, nullptr, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry ? k.entry : "(cancel)");
    t::clear_message_boxes();
    char buffer[kConfigPathMax + 1] = "untouched";
    const PathRun run = run_path_dialog(lib, "GetNimboPath", GETNIMBOPATHPROC, k.entry, buffer);
    EXPECT_EQ(run.result, k.result);
    EXPECT_EQ(run.prompt, text(941));
    EXPECT_EQ(run.caption, "NB400DSP");
    EXPECT_TRUE(run.prompt_fits);
    EXPECT_TRUE(run.edit_is_edit);
    EXPECT_TRUE(run.buttons);
    // Trailing blanks are dropped and the case is raised, so "c:\prog  " comes back as C:\PROG.
    EXPECT_STREQ(buffer, k.want ? k.want : "untouched");
    const auto boxes = t::message_boxes();
    ASSERT_EQ(boxes.size(), k.box ? 1u : 0u);
    if (k.box) {
      EXPECT_EQ(boxes[0].text, text(942));
      EXPECT_EQ(boxes[0].caption, "NB400DSP");
    }
  }
  // Read after the whole loop: the refused and the cancelled case must not have replaced what the
  // first one stored.
  char stored[kConfigPathMax + 1];
  GetProfileString("Nimbo!", "ProgramDir", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "C:\\PROG");
}

// The windows need only the right class name for this test, so default handling is enough.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(Dialogs, BusySessionIsNamedInTheWarning) {
  WNDCLASS wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "KX400DSP5250";
  RegisterClass(&wc);
  const std::string title(79, 'S');
  HWND own = CreateWindow("KX400DSP5250", "Own", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, 0, 0, 0, nullptr);
  HWND busy = CreateWindow("KX400DSP5250", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, 0, 0, 0, nullptr);
  // Being disabled is what makes this session count as busy.
  EnableWindow(busy, FALSE);
  // The braces zero the remaining slots, which leaves just the two sessions in the table.
  std::array<HWND, kSessionSlots> table{};
  table[0] = own;
  table[1] = busy;
  EXPECT_EQ(CloseAllSessions(own, table.data()), 0);
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  char want[WSPRINTF_LIMIT];
  wsprintf(want, text(946).c_str(), title.c_str());
  EXPECT_EQ(boxes[0].text, want);
  // The expected text went through wsprintf too, so a title cut there would still compare equal;
  // this checks that all 79 characters arrived.
  EXPECT_NE(boxes[0].text.find(title), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "NB400DSP");
}

}  // namespace
