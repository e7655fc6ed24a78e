// The shared helpers: language texts, path helpers on DOS paths, the
// configuration directory check, the directory dialogs, close-all, window
// centring and the About box, on the headless desktop.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <windows.h>

#include "sharedhelpers.h"
#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_memory.h"

namespace {

namespace t = nbwin::testing;

// Takes a host path, not a DOS path; binary mode keeps the \r\n pairs as written.
void write_file(const std::string& host, const std::string& text) {
  std::ofstream(host, std::ios::binary) << text;
}

TEST(PathHelpers, AppendStripAndNamePart) {
  // One backslash joins path and part unless the path already ends in one. An empty path still
  // gets it, so the result is then rooted: "" and NB400.INI give \NB400.INI.
  struct Append {
    const char* path;
    const char* part;
    const char* want;
  } appends[] = {
      {"", "NB400.INI", "\\NB400.INI"},
      {"C:\\", "NB400.INI", "C:\\NB400.INI"},
      {"C:\\NB400\\USER", "NB400.INI", "C:\\NB400\\USER\\NB400.INI"},
      {"C:", "X", "C:\\X"},
  };
  // Each row goes through both overloads, the one for std::string and the one for a sized buffer,
  // which must agree.
  for (const Append& a : appends) {
    std::string s = a.path;
    AppendPathPart(s, a.part);
    EXPECT_EQ(s, a.want) << a.path;
    char buf[64];
    std::strcpy(buf, a.path);
    AppendPathPart(buf, sizeof buf, a.part);
    EXPECT_STREQ(buf, a.want) << a.path;
  }
  struct Strip {
    const char* path;
    const char* want;
  } strips[] = {
      {"C:\\nb400.ini", "C:\\"},
      {"C:\\DIR\\nb400.ini", "C:\\DIR"},
      {"nb400.ini", "nb400.ini"},
      {"\\nb400.ini", ""},
      {"C:\\DIR\\", "C:\\DIR"},
  };
  for (const Strip& s : strips) {
    char buf[64];
    std::strcpy(buf, s.path);
    StripFileName(buf);
    EXPECT_STREQ(buf, s.want) << s.path;
  }
  // The name starts after the last backslash or colon, whichever comes later: C:\A:B gives B. A
  // path ending in a backslash has an empty name.
  struct Part {
    const char* path;
    const char* want;
  } parts[] = {
      {"A:FILE", "FILE"}, {"C:\\DIR\\F.TXT", "F.TXT"}, {"F.TXT", "F.TXT"},
      {"C:\\DIR\\", ""}, {"C:\\A:B", "B"},
  };
  for (const Part& p : parts) EXPECT_STREQ(GetFileNamePart(p.path), p.want) << p.path;
}

TEST(PathHelpers, FillNamePattern) {
  // Question marks are filled from the left with the characters of the code. A short code leaves
  // the rest standing (X gives X?), and surplus characters are dropped (FRX gives FR).
  struct Case {
    const char* pattern;
    const char* code;
    const char* want;
  } cases[] = {
      {"quiln??.hlp", "de", "quilnde.hlp"},
      {"nb400lng.??", "US", "nb400lng.US"},
      {"nb400lng.??", "X", "nb400lng.X?"},
      {"nb400lng.??", "", "nb400lng.??"},
      {"kb101.??", "FRX", "kb101.FR"},
      {"SESS??.TRC", "07", "SESS07.TRC"},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The pattern is changed in place, so it is copied to a writable buffer first.
    std::strcpy(buf, c.pattern);
    EXPECT_EQ(FillNamePattern(buf, c.code), 0);
    EXPECT_STREQ(buf, c.want) << c.pattern << " + " << c.code;
  }
}

// Fixture for the helpers that need a desktop, a language library and a C: drive. The helpers read
// the library and the caption from shared state, which is why SetUp fills it before each test and
// TearDown clears it.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    shared_helpers_reset();
    lib = LoadLibrary("SHELLTEST.RES");
    // LoadLibrary reports failure by a value below 32, not by zero alone.
    ASSERT_GE(lib, 32);
    shared_helpers_state().language = lib;
    shared_helpers_state().caption = "Test Emulator";
    // The host directory behind drive C:. In it, cfg holds an nb400.ini and serves as a good
    // configuration directory, while empty lacks one.
    c = win.dir.path + "/c";
    ::mkdir(c.c_str(), 0755);
    ::mkdir((c + "/cfg").c_str(), 0755);
    write_file(c + "/cfg/nb400.ini", "[Common]\r\n");
    ::mkdir((c + "/empty").c_str(), 0755);
  }
  // The library is freed last, after the desktop, the dialogs and the shared state that may refer
  // to it have been reset.
  void TearDown() override {
    t::reset_desktop();
    t::reset_dialogs();
    shared_helpers_reset();
    FreeLibrary(lib);
  }
  // Returns a copy, so a test can go on looking at it after the record is cleared.
  std::vector<t::MessageBoxRecord> boxes() { return t::message_boxes(); }
  nbtest::ScopedWinDir win;
  std::string c;
  HINSTANCE lib = 0;
};

TEST_F(Helpers, LanguageTexts) {
  // The number of blocks before the load. A loaded text takes exactly one local block, and
  // FreeLangString must bring the count back to this.
  const size_t blocks = t::memory_counts().local_blocks;
  char* text = LoadLangString(lib, 921);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Where is the configuration directory?");
  EXPECT_EQ(t::memory_counts().local_blocks, blocks + 1);
  EXPECT_EQ(FreeLangString(text), 1);
  EXPECT_EQ(t::memory_counts().local_blocks, blocks);
  EXPECT_EQ(LoadLangString(lib, 4242), nullptr);
  EXPECT_EQ(FreeLangString(nullptr), 0);
  // An address on the stack is no local block; freeing it must be refused with 0, as for null.
  char not_a_block[4] = "x";
  EXPECT_EQ(FreeLangString(not_a_block), 0);
  // Makes allocation fail, so a text that exists still gives null. The setting is taken back
  // below, as it would otherwise affect later allocations.
  t::memory_fail_allocations(1);
  EXPECT_EQ(LoadLangString(lib, 921), nullptr);
  t::memory_fail_allocations(0);
}

TEST_F(Helpers, ErrorBoxOnlyWhenBothTextsLoad) {
  // Of the three calls only this one can show a box, because it alone finds both the text and the
  // caption.
  ShowErrorById(lib, 0, 902);
  ShowErrorById(lib, 0, 4242);   // text missing
  ShowErrorById(0, 0, 902);      // no library: no caption either
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].caption, "Error");
  EXPECT_EQ(b[0].text, "This is not a usable configuration directory.");
  EXPECT_EQ(b[0].icon, static_cast<UINT>(MB_ICONSTOP));
}

TEST_F(Helpers, FilesAndAttributes) {
  EXPECT_EQ(FileExists("C:\\CFG\\NB400.INI"), 1);
  // The file on the host has a lower-case name; DOS names must find it in either case.
  EXPECT_EQ(FileExists("c:\\cfg\\nb400.ini"), 1);
  EXPECT_EQ(FileExists("C:\\CFG\\NONE.INI"), 0);
  EXPECT_EQ(FileExists(""), 0);
  BYTE attr = 0;
  // Here 0 means success and -1 a missing path. The attribute byte tells a directory from a file.
  EXPECT_EQ(QueryPathAttributes("C:\\CFG", &attr), 0);
  EXPECT_TRUE(attr & _A_SUBDIR);
  EXPECT_EQ(QueryPathAttributes("C:\\CFG\\NB400.INI", &attr), 0);
  EXPECT_FALSE(attr & _A_SUBDIR);
  EXPECT_EQ(QueryPathAttributes("C:\\NOPE", nullptr), -1);
}

TEST_F(Helpers, CheckConfigDirectory) {
  // Maps drive R: to a part of the kernel's file system where no file can be created, not even by
  // root, so R:\KERNEL exists but cannot be written.
  write_file(win.dir.path + "/drives.ini", "[Drives]\r\nR=/proc/sys\r\n");
  // A user's file with the very name the write test uses; the check must work around it.
  write_file(c + "/cfg/~H~H~H", "keep");
  struct Case {
    const char* entry;
    int want;
    const char* want_path;   // nullptr: not checked
    UINT text;               // 0: no box
  } cases[] = {
      {"", kCfgDirUnusable, nullptr, 902},
      {"   ", kCfgDirUnusable, nullptr, 902},
      {"c:\\cfg", kCfgDirWritable, "C:\\CFG", 0},
      {"C:\\CFG\\  ", kCfgDirWritable, "C:\\CFG", 0},
      {"c:", kCfgDirWritable, "C:\\", 0},
      {"C:\\NOPE", kCfgDirMissing, nullptr, 905},
      {"C:\\CFG\\NB400.INI", kCfgDirUnusable, nullptr, 902},
      {"Q:", kCfgDirUnusable, "Q:", 902},
      {"R:\\KERNEL", kCfgDirReadOnly, "R:\\KERNEL", 0},
  };
  for (const Case& k : cases) {
    t::clear_message_boxes();
    // The entry is copied because the check writes its result back into the same buffer.
    char path[kConfigPathMax + 1];
    std::strcpy(path, k.entry);
    EXPECT_EQ(CheckConfigDirectory(lib, 0, path), k.want) << k.entry;
    if (k.want_path) { EXPECT_STREQ(path, k.want_path) << k.entry; }
    auto b = boxes();
    if (k.text) {
      ASSERT_EQ(b.size(), 1u) << k.entry;
      EXPECT_EQ(b[0].text, lang_text(lib, k.text)) << k.entry;
    } else {
      EXPECT_TRUE(b.empty()) << k.entry;
    }
  }
  // The user's own file of the test file's name is left as it was.
  std::ifstream kept(c + "/cfg/~H~H~H");
  std::string content((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(content, "keep");
  struct stat st {};
  // A failing stat means the file is absent, so no test file with the suffix .1 was left beside
  // the user's.
  EXPECT_NE(::stat((c + "/cfg/~H~H~H.1").c_str(), &st), 0);
}

// Runs `dialog` with one script that types `entry`, presses OK, and then
// cancels if the dialog is still open.
int run_path_dialog(HINSTANCE lib, const char* name, DLGPROC proc, const char* entry, char* buffer,
                    std::string* prompt = nullptr, std::string* caption = nullptr) {
  // The script copies the pointers, not what they point to. That holds because the dialog opens
  // and closes inside the DialogBoxParam call below, while the caller's variables still exist.
  t::on_next_modal([=](HWND dlg) {
    if (prompt) *prompt = t::dlg_text(dlg, 101);
    if (caption) {
      char buf[64];
      GetWindowText(dlg, buf, sizeof buf);
      *caption = buf;
    }
    t::dlg_type(dlg, 102, entry);
    t::dlg_press_ok(dlg);
    // An accepted entry closes the dialog by itself. After a refusal it stays open, and without
    // this Cancel DialogBoxParam would not return.
    if (IsWindow(dlg) && IsWindowVisible(dlg)) t::dlg_press_cancel(dlg);
  });
  // The buffer travels to the dialog procedure as the init parameter, and an accepted path comes
  // back in it.
  return DialogBoxParam(lib, name, 0, proc, reinterpret_cast<LPARAM>(buffer));
}

TEST_F(Helpers, ConfigurationDirectoryDialog) {
  write_file(win.dir.path + "/drives.ini", "[Drives]\r\nR=/proc/sys\r\n");
  struct Case {
    const char* entry;
    int result;
    UINT text;   // the box shown, 0 none
  } cases[] = {
      {"c:\\cfg", 1, 0},
      {"C:\\EMPTY", 0, 923},
      {"C:\\NOPE", 0, 905},
      {"", 0, 902},
      {"R:\\KERNEL", 0, 923},
  };
  for (const Case& k : cases) {
    t::clear_message_boxes();
    // A null value deletes the key, so a ConfigDir found after this case can only have been
    // written by it.
    WriteProfileString("Nimbo!AS400", "ConfigDir", nullptr);
    // A marker that shows whether a refused or cancelled dialog left the caller's buffer alone.
    char buffer[kConfigPathMax + 1] = "untouched";
    std::string prompt, caption;
    EXPECT_EQ(run_path_dialog(lib, "GetConfigPath", GETCONFIGPATHPROC, k.entry, buffer, &prompt, &caption),
              k.result) << k.entry;
    EXPECT_EQ(prompt, "Where is the configuration directory?");
    EXPECT_EQ(caption, "Test Emulator");
    char stored[64];
    GetProfileString("Nimbo!AS400", "ConfigDir", "", stored, sizeof stored);
    auto b = boxes();
    // Acceptance stores the normalised path in two places, the buffer and WIN.INI; a refusal
    // changes neither and shows one box.
    if (k.result == 1) {
      EXPECT_STREQ(buffer, "C:\\CFG");
      EXPECT_STREQ(stored, "C:\\CFG");
      EXPECT_TRUE(b.empty());
    } else {
      EXPECT_STREQ(buffer, "untouched") << k.entry;
      EXPECT_STREQ(stored, "") << k.entry;
      ASSERT_EQ(b.size(), 1u) << k.entry;
      EXPECT_EQ(b[0].text, lang_text(lib, k.text)) << k.entry;
    }
  }
}

TEST_F(Helpers, ConfigurationDirectoryThatCannotBeWritten) {
  // The test file cannot be created where a directory of its name stands,
  // which is how a write-protected disk looks to the check.
  ::mkdir((c + "/ro").c_str(), 0755);
  ::mkdir((c + "/ro/~H~H~H").c_str(), 0755);
  // The directory has a proper nb400.ini, so the write test is the only thing that can fail.
  write_file(c + "/ro/nb400.ini", "[Common]\r\n");
  char path[kConfigPathMax + 1] = "C:\\RO";
  EXPECT_EQ(CheckConfigDirectory(lib, 0, path), kCfgDirReadOnly);
  EXPECT_STREQ(path, "C:\\RO");
  // The check itself stays silent about a read-only directory; the box expected further down comes
  // from the dialog.
  EXPECT_TRUE(boxes().empty());

  char buffer[kConfigPathMax + 1] = "untouched";
  EXPECT_EQ(run_path_dialog(lib, "GetConfigPath", GETCONFIGPATHPROC, "C:\\RO", buffer), 0);
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "nb400.ini there cannot be written.");
  EXPECT_EQ(b[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(Helpers, ProgramDirectoryDialog) {
  ::mkdir((c + "/prog").c_str(), 0755);
  // An empty file is enough, since the dialog accepts the directory by the file's presence.
  write_file(c + "/prog/NIMBO!.EXE", "");
  char buffer[kConfigPathMax + 1] = "";
  std::string prompt;
  EXPECT_EQ(run_path_dialog(lib, "GetNimboPath", GETNIMBOPATHPROC, "c:\\prog  ", buffer, &prompt), 1);
  EXPECT_EQ(prompt, "Where is the program directory?");
  EXPECT_STREQ(buffer, "C:\\PROG");
  char stored[64];
  GetProfileString("Nimbo!", "ProgramDir", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "C:\\PROG");
  EXPECT_TRUE(boxes().empty());

  // A good ProgramDir already there is kept.
  ::mkdir((c + "/other").c_str(), 0755);
  write_file(c + "/other/NIMBO!.EXE", "");
  // The dialog accepts C:\OTHER and returns 1, yet the stored ProgramDir stays C:\PROG, because
  // that directory still holds the program.
  EXPECT_EQ(run_path_dialog(lib, "GetNimboPath", GETNIMBOPATHPROC, "C:\\OTHER", buffer), 1);
  GetProfileString("Nimbo!", "ProgramDir", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "C:\\PROG");

  t::clear_message_boxes();
  // C:\CFG has no NIMBO!.EXE, so the entry is refused with a box and the script's Cancel gives 0.
  EXPECT_EQ(run_path_dialog(lib, "GetNimboPath", GETNIMBOPATHPROC, "C:\\CFG", buffer), 0);
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "The program is not in that directory.");
  EXPECT_EQ(b[0].caption, "Test Emulator");
}

LRESULT session_proc(HWND h, UINT m, WPARAM w, LPARAM l);
// Points at a local vector of the test while it collects; the test sets it back to null before
// that vector goes.
std::vector<std::pair<HWND, WPARAM>>* g_asked = nullptr;
UINT g_query_close = 0;

// Stands in for a session window: it notes who was asked and with which WPARAM, and answers 0.
// Everything else gets the default handling.
LRESULT session_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == g_query_close && g_asked) {
    g_asked->push_back({h, w});
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(Helpers, CloseAllSessionsStopsAtABusyWindow) {
  // A registered message has the same number for all who register the same string, so the helper
  // and this procedure agree on it.
  g_query_close = RegisterWindowMessage("VLMQUERYCLOSE");
  WNDCLASS wc{};
  wc.lpfnWndProc = session_proc;
  wc.lpszClassName = "KX400DSP5250";
  RegisterClass(&wc);
  auto make = [](const char* title) {
    return CreateWindow("KX400DSP5250", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  };
  HWND own = make("Own"), a = make("Session A"), busy = make("Session B"), later = make("Session C");
  std::vector<std::pair<HWND, WPARAM>> asked;
  g_asked = &asked;

  // Slots 0 and 4 stay zero, so the walk must pass over gaps in the table. The caller's own window
  // sits in the middle, at slot 2.
  std::array<HWND, kSessionSlots> table{};
  table[1] = a;
  table[2] = own;
  table[3] = busy;
  table[5] = later;
  // A disabled window counts as busy, as when a modal dialog of its own is open.
  EnableWindow(busy, FALSE);
  EXPECT_EQ(CloseAllSessions(own, table.data()), 0);
  // Only Session A was asked: the own window is skipped, and the walk stops at the busy one before
  // reaching slot 5.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, a);
  EXPECT_EQ(asked[0].second, static_cast<WPARAM>(-1));
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Session Session B is busy.");
  EXPECT_EQ(b[0].owner, own);
  // The desktop's first child is the topmost window, so the busy session was brought to the front
  // for the user.
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), busy);

  asked.clear();
  EnableWindow(busy, TRUE);
  EXPECT_EQ(CloseAllSessions(own, table.data()), 1);
  // Now all three others are asked in table order, Session A once more included, and the own
  // window still is not.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].first, busy);
  EXPECT_EQ(asked[2].first, later);
  g_asked = nullptr;
}

TEST_F(Helpers, CenterWindowAndPumpMessages) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "Plain";
  RegisterClass(&wc);
  HWND w = CreateWindow("Plain", "x", WS_POPUP | WS_VISIBLE, 5, 5, 200, 100, 0, 0, 0, nullptr);
  CenterWindow(w);
  RECT r{};
  GetWindowRect(w, &r);
  // On a screen 640 pixels wide this is (640 - 200) / 2 = 220.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 200) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 100) / 2);
  EXPECT_EQ(r.right - r.left, 200);
  PostMessage(w, WM_USER + 5, 0, 0);
  EXPECT_EQ(PumpMessages(), 1);
  MSG msg;
  // Nothing may be left in the queue after the pump; PM_NOREMOVE only looks.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(Helpers, AboutBox) {
  shared_helpers_state().device_number = 7;
  std::string product, version, device;
  RECT r{};
  t::on_next_modal([&](HWND dlg) {
    product = t::dlg_text(dlg, 1493);
    version = t::dlg_text(dlg, 1492);
    device = t::dlg_text(dlg, 1494);
    // Position and texts are read before OK, since the dialog is gone when ShowAboutBox returns.
    GetWindowRect(dlg, &r);
    t::dlg_press_ok(dlg);
  });
  ShowAboutBox(0, 0);
  EXPECT_EQ(product, "Display emulator");
  EXPECT_EQ(version, "Version 1.0");
  EXPECT_EQ(device, "Device 7");
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
  // No script left over proves that the dialog really opened and used it.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
}

TEST_F(Helpers, AboutBoxDrawsTheBitmapCentredInItsFrame) {
  HDC screen = GetDC(0);
  // The bitmap is small, 12 by 8, so that the frame around it stays visible when it is centred.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 12, 8);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 12, 8};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, red);
  // The bitmap has to leave this device context before the dialog draws it, since a bitmap can be
  // selected into only one at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  shared_helpers_state().about_bitmap = bmp;
  COLORREF centre = 0, corner = 0;
  t::on_next_modal([&](HWND dlg) {
    // Lets the dialog paint first; the pixels read below would otherwise not show the picture yet.
    t::dlg_pump(dlg);
    HWND frame = GetDlgItem(dlg, 1491);
    RECT cr{};
    GetClientRect(frame, &cr);
    centre = t::pixel(frame, cr.right / 2, cr.bottom / 2);
    corner = t::pixel(frame, 0, 0);
    t::dlg_press_ok(dlg);
  });
  ShowAboutBox(0, 0);
  EXPECT_EQ(centre, RGB(255, 0, 0));
  // A corner that is not red shows that the picture was neither stretched over the frame nor drawn
  // from its top left.
  EXPECT_NE(corner, RGB(255, 0, 0));
  DeleteObject(red);
  DeleteObject(bmp);
}

}  // namespace
