// Desktop calls: window properties, the machine flags, and WinHelp opening
// our help files or reporting a missing one.
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "testsupport.h"
#include "win/atom.h"
#include "win/controls.h"
#include "win/ctl3d.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "wintest.h"

namespace {

using wintest::Desktop;

// Drives desktop calls on the platform and checks what each one leaves behind: property values,
// logged help requests, message boxes, list entries, cursor masks and screen pixels. The window
// cases start from top(), make the call, then read the result back through a second call or
// through nbwin::testing. The help log is cleared before a call whose entry is examined, so that
// entry can be taken as the first. Help and DirLists build on Desktop and add scratch directories
// that stand in for the program directory and drive C.
TEST_F(Desktop, PropertiesLiveWithTheirWindow) {
  HWND w = top();
  EXPECT_TRUE(SetProp(w, "Session", 7));
  // An integer atom is a key of its own beside the string name, so both values live on the window
  // together.
  EXPECT_TRUE(SetProp(w, MAKEINTATOM(42), 9));
  EXPECT_EQ(GetProp(w, "SESSION"), 7);  // names ignore case
  EXPECT_EQ(GetProp(w, MAKEINTATOM(42)), 9);
  // A string atom stands for its string.
  ATOM a = GlobalAddAtom("Session");
  EXPECT_EQ(GetProp(w, MAKEINTATOM(a)), 7);
  GlobalDeleteAtom(a);
  // The new spelling finds the same entry, so 7 becomes 8. After one RemoveProp nothing is left,
  // which shows that no second entry was made.
  EXPECT_TRUE(SetProp(w, "session", 8));  // replaces
  EXPECT_EQ(GetProp(w, "Session"), 8);
  // RemoveProp hands back the stored value, and 0 when the name is not there.
  EXPECT_EQ(RemoveProp(w, "Session"), 8);
  EXPECT_EQ(GetProp(w, "Session"), 0);
  EXPECT_EQ(RemoveProp(w, "Session"), 0);
  EXPECT_FALSE(SetProp(w, "", 1));
  EXPECT_FALSE(SetProp(w, nullptr, 1));
  DestroyWindow(w);
  // This property was never removed, so the 0 shows that destroying the window dropped it. The
  // dead handle then refuses a new one.
  EXPECT_EQ(GetProp(w, MAKEINTATOM(42)), 0);
  EXPECT_FALSE(SetProp(w, "x", 1));
}

// Protected and enhanced mode are reported, and standard mode must be off beside them. Index 0
// asks for the keyboard type and index 2 for its number of function keys.
TEST(MachineFlags, DescribeAnEnhancedModeDesktop) {
  DWORD f = GetWinFlags();
  EXPECT_TRUE(f & WF_PMODE);
  EXPECT_TRUE(f & WF_ENHANCED);
  EXPECT_FALSE(f & WF_STANDARD);
  EXPECT_EQ(GetKeyboardType(0), 4);
  EXPECT_EQ(GetKeyboardType(2), 12);
}

// The scoped program directory sits behind a pointer because it needs prog.path, and because a
// test may swap it for another directory.
struct Help : Desktop {
  nbtest::ScopedWinDir windir;
  nbtest::ScratchDir prog;
  std::unique_ptr<nbtest::ScopedProgDir> progdir;
  void SetUp() override {
    Desktop::SetUp();
    progdir = std::make_unique<nbtest::ScopedProgDir>(prog.path);
    // Requests and boxes left by an earlier test would upset the counts below, so both logs start
    // empty.
    nbwin::testing::clear_help_requests();
    nbwin::testing::clear_message_boxes();
  }
  void TearDown() override {
    // Ends the program directory setting while the scratch directory it names still exists.
    progdir.reset();
    Desktop::TearDown();
  }
};

// A .HLP name leads to a page of the same base name in the program directory, whatever the case:
// QUILNUS.HLP opens quilnus.html and VLMHELP.HLP opens VlmHelp.txt. A context becomes an anchor on
// an HTML page, while a text page has no anchors, so context 12 opens the plain file.
TEST_F(Help, OpensOurHelpFileAtTheTopic) {
  std::ofstream(prog.path + "/quilnus.html") << "<h1 id=\"context-280\">Contents</h1>";
  std::ofstream(prog.path + "/VlmHelp.txt") << "How to use help";
  HWND w = top();
  struct Case { const char* file; UINT cmd; DWORD data; std::string opened; };
  for (const Case& c : {Case{"QUILNUS.HLP", HELP_CONTEXT, 280, prog.path + "/quilnus.html#context-280"},
                        Case{"QUILNUS.HLP", HELP_INDEX, 0, prog.path + "/quilnus.html"},
                        Case{"VLMHELP.HLP", HELP_INDEX, 0, prog.path + "/VlmHelp.txt"},
                        Case{"VLMHELP.HLP", HELP_CONTEXT, 12, prog.path + "/VlmHelp.txt"}}) {
    nbwin::testing::clear_help_requests();
    ASSERT_TRUE(WinHelp(w, c.file, c.cmd, c.data)) << c.file;
    auto r = nbwin::testing::help_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].opened, c.opened);
    EXPECT_EQ(r[0].command, c.cmd);
    EXPECT_EQ(r[0].owner, w);
    EXPECT_FALSE(r[0].missing);
  }
  // The program directory by its drive, too.
  nbwin::testing::clear_help_requests();
  // The page written above holds only context 280, yet 2090 is still opened with its anchor:
  // WinHelp does not look into the page.
  EXPECT_TRUE(WinHelp(w, "P:\\QUILNUS.HLP", HELP_CONTEXT, 2090));
  EXPECT_EQ(nbwin::testing::help_requests().at(0).opened, prog.path + "/quilnus.html#context-2090");
  // HELP_QUIT needs no file name.
  EXPECT_TRUE(WinHelp(w, nullptr, HELP_QUIT, 0));
  // An unknown command fails even though the file exists, and the next check shows that it does so
  // without a message box.
  EXPECT_FALSE(WinHelp(w, "QUILNUS.HLP", 0x7777, 0));
  EXPECT_TRUE(nbwin::testing::message_boxes().empty());
}

TEST_F(Help, MissingHelpFileIsReported) {
  HWND w = top();
  // The answer has to be set before the call, because WinHelp shows the box itself and the test
  // gets no turn until it closes.
  nbwin::testing::answer_message_box(IDOK);
  // A missing file still gives TRUE. The failure shows only in the box and in the logged request,
  // whose opened path stays empty.
  EXPECT_TRUE(WinHelp(w, "QUILNDE.HLP", HELP_CONTEXT, 980));
  auto r = nbwin::testing::help_requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].missing);
  EXPECT_TRUE(r[0].opened.empty());
  auto boxes = nbwin::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot find the QUILNDE.HLP file.");
  EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes[0].owner, w);
}

}  // namespace

namespace {

TEST_F(Desktop, OutsideLibraryClassesServeAsPlatformControls) {
  HWND w = top();
  // The classes exist before any dialog was made, under any spelling.
  WNDCLASS wc{};
  for (const char* cls : {"VLMDIALOG", "VLMDialog", "VLMCanvas", "VLMstatic", "VLMCheckBox",
                          "VLMRadioButton"}) {
    // For a child window the menu argument carries the control's id, here 9.
    HWND c = CreateWindow(cls, "x", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, w, static_cast<HMENU>(9), 0, nullptr);
    EXPECT_NE(c, 0) << cls;
    EXPECT_TRUE(GetClassInfo(0, cls, &wc)) << cls;
    DestroyWindow(c);
  }
  // A check box and a radio button behave as the platform's automatic ones.
  HWND box = CreateWindow("VLMCheckBox", "Button Description", WS_CHILD | WS_VISIBLE, 10, 10, 150,
                          20, w, static_cast<HMENU>(25615), 0, nullptr);
  nbwin::testing::dlg_click(w, 25615);
  EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), 1);
  HWND radio = CreateWindow("VLMRadioButton", "One", WS_CHILD | WS_VISIBLE, 10, 40, 150, 20, w,
                            static_cast<HMENU>(11), 0, nullptr);
  nbwin::testing::dlg_click(w, 11);
  EXPECT_EQ(SendMessage(radio, BM_GETCHECK, 0, 0), 1);
  HWND frame = CreateWindow("VLMCanvas", "Scheme", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, w,
                            static_cast<HMENU>(25616), 0, nullptr);
  // The low four bits of a button's style hold its kind. The mask strips the rest, so the canvas
  // can be compared with BS_GROUPBOX.
  EXPECT_EQ(GetWindowLong(frame, GWL_STYLE) & 0x0F, BS_GROUPBOX);
}

// Enabled state is shared, since Ctl3dEnabled takes no argument. The test needs it off at the
// start and leaves it off at the end. Subclassing is refused until the instance is registered, and
// a second unregister fails.
TEST(ThreeDControls, RegistrationIsKept) {
  EXPECT_FALSE(Ctl3dEnabled());
  EXPECT_FALSE(Ctl3dAutoSubclass(40));
  EXPECT_TRUE(Ctl3dRegister(40));
  EXPECT_TRUE(Ctl3dAutoSubclass(40));
  EXPECT_TRUE(Ctl3dEnabled());
  EXPECT_TRUE(Ctl3dUnregister(40));
  EXPECT_FALSE(Ctl3dUnregister(40));
  EXPECT_FALSE(Ctl3dEnabled());
}

}  // namespace

namespace {

TEST(OutsideUiLibrary, DialogNoticesAroundTheToolbarEditorAreNoted) {
  nbtest::ScopedProgDir prog(nbtest::program_dir());
  HINSTANCE ui = LoadLibrary("VLMUI.DLL");
  // LoadLibrary returns a value below 32 for an error, so 32 is the lowest valid handle.
  ASSERT_GE(ui, 32);
  using Opened = int (*)(HWND, WORD);
  using Closed = int (*)(HWND);
  using Journal = const char* (*)();
  // Going through void* lets one lambda serve all three function types. MAKEINTRESOURCE looks an
  // export up by ordinal, a plain string by name.
  auto bind = [&](LPCSTR name) { return reinterpret_cast<void*>(GetProcAddress(ui, name)); };
  auto opened = reinterpret_cast<Opened>(bind(MAKEINTRESOURCE(45)));
  auto closed = reinterpret_cast<Closed>(bind(MAKEINTRESOURCE(46)));
  auto shown = reinterpret_cast<Opened>(bind(MAKEINTRESOURCE(47)));
  auto journal = reinterpret_cast<Journal>(bind("VLMUI_JOURNAL"));
  ASSERT_TRUE(opened && closed && shown && journal);
  opened(77, 25610);
  shown(77, 25610);
  closed(77);
  std::string j = journal();
  // Each call leaves one line: its ordinal, the window and, where there is one, the second
  // argument. A search is used instead of equality, so other journal text does no harm.
  EXPECT_NE(j.find("45 77 25610\n47 77 25610\n46 77\n"), std::string::npos) << j;
  FreeLibrary(ui);
}

}  // namespace

namespace {

struct DirLists : Desktop {
  nbtest::ScopedWinDir windir;
  void SetUp() override {
    Desktop::SetUp();
    // The "c" directory under windir plays drive C, so this makes C:\DATA\SUB.
    std::filesystem::create_directories(windir.dir.path + "/c/data/sub");
    // c.dif does not match *.TXT and must stay out of the list.
    for (const char* n : {"a.txt", "b.txt", "c.dif"}) std::ofstream(windir.dir.path + "/c/data/" + n) << "x";
  }
};

TEST_F(DirLists, ListAndSelectThroughTheDialogsControls) {
  HWND w = top();
  HWND list = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_SORT, 0, 0, 100, 100, w,
                           static_cast<HMENU>(101), 0, nullptr);
  CreateWindow("Static", "", WS_CHILD | WS_VISIBLE, 0, 110, 100, 16, w, static_cast<HMENU>(102), 0, nullptr);
  // The buffer must be writable: DlgDirList moves the path part to the static control and leaves
  // only the pattern here.
  char spec[64] = "C:\\DATA\\*.TXT";
  ASSERT_TRUE(DlgDirList(w, spec, 101, 102, DDL_DIRECTORY));
  EXPECT_STREQ(spec, "*.TXT");
  EXPECT_EQ(nbwin::testing::dlg_text(w, 102), "c:\\data");
  std::vector<std::string> got;
  for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
    char buf[32];
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    got.push_back(buf);
  }
  // The pattern filters files but not directories, so "sub" is listed. Sorting puts the brackets
  // before the letters, which fixes the indexes used below.
  EXPECT_EQ(got, (std::vector<std::string>{"[..]", "[sub]", "a.txt", "b.txt"}));
  char out[32];
  struct Case { int index; BOOL dir; const char* text; };
  // DlgDirSelectEx strips the brackets, adds a backslash and returns TRUE for a directory: "[sub]"
  // gives "sub\". A file name comes back unchanged with FALSE.
  for (Case c : {Case{1, TRUE, "sub\\"}, Case{2, FALSE, "a.txt"}, Case{0, TRUE, "..\\"}}) {
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(c.index), 0);
    EXPECT_EQ(DlgDirSelectEx(w, out, sizeof out, 101), c.dir);
    EXPECT_STREQ(out, c.text);
  }
  // Relative to the directory it made current; a missing one fails.
  char again[16] = "SUB\\*.*";
  EXPECT_TRUE(DlgDirList(w, again, 101, 102, 0));
  EXPECT_EQ(nbwin::testing::dlg_text(w, 102), "c:\\data\\sub");
  char missing[32] = "C:\\NOWHERE\\*.*";
  EXPECT_FALSE(DlgDirList(w, missing, 101, 102, 0));
}

}  // namespace

namespace {

TEST_F(Desktop, CursorsFromMasks) {
  // 16 x 2: the AND mask keeps the screen on the right half, the XOR mask
  // draws the left half's first row.
  const uint8_t and_bits[] = {0x00, 0xFF, 0x00, 0xFF};
  // A row of 16 pixels takes two bytes, so the two rows make four bytes and the first byte is the
  // left half of row 0.
  const uint8_t xor_bits[] = {0xFF, 0x00, 0x00, 0x00};
  HCURSOR c = CreateCursor(0, 3, 1, 16, 2, and_bits, xor_bits);
  ASSERT_NE(c, 0);
  const auto* made = nbwin::testing::created_cursor(c);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->hot.x, 3);
  EXPECT_EQ(made->xor_mask, std::vector<uint8_t>(xor_bits, xor_bits + 4));
  SetCursor(c);
  EXPECT_FALSE(DestroyCursor(c));  // not while it is shown
  SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_EQ(nbwin::testing::created_cursor(c), nullptr);
  // Columns run from 0 to 15, so a hot spot at 16 is just past the edge. A width of zero is
  // refused as well.
  EXPECT_EQ(CreateCursor(0, 16, 0, 16, 2, and_bits, xor_bits), 0);  // hot spot outside
  EXPECT_EQ(CreateCursor(0, 0, 0, 0, 2, and_bits, xor_bits), 0);
}

}  // namespace

namespace {

TEST_F(Desktop, TheScreenReadsBackWithItsWindows) {
  HWND w = top("Top", WS_POPUP | WS_VISIBLE, 100, 100, 50, 40);
  // Pending paint messages run first, otherwise the background could be erased over the red later.
  nbwin::testing::run_until_idle();
  HDC dc = GetDC(w);
  RECT all{0, 0, 50, 40};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(w, dc);

  HDC screen = GetDC(0);
  EXPECT_EQ(GetPixel(screen, 120, 120), RGB(255, 0, 0));
  // The desktop's colour is sampled, not assumed, and serves below as the expected value beside
  // the window.
  COLORREF outside = GetPixel(screen, 20, 20);
  EXPECT_NE(outside, RGB(255, 0, 0));
  EXPECT_NE(outside, CLR_INVALID);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 10, 10);
  HGDIOBJ old = SelectObject(mem, bm);
  // The source square starts at (145, 135) and straddles the window's lower right corner at (150,
  // 140), so one copy holds both colours.
  ASSERT_TRUE(BitBlt(mem, 0, 0, 10, 10, screen, 145, 135, SRCCOPY));
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(255, 0, 0));  // (147, 137): inside the window
  EXPECT_EQ(GetPixel(mem, 8, 8), outside);         // (153, 143): beside it
  // The bitmap has to leave the device context before it is deleted.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(0, screen);
}

}  // namespace

namespace {

TEST_F(Help, ShippedHelpFilesHaveTheContextsTheProgramsAskFor) {
  // The old setting must end before the new one begins. A plain assignment would build the new
  // object first and destroy the old one after it.
  progdir.reset();
  progdir = std::make_unique<nbtest::ScopedProgDir>(nbtest::program_dir());
  HWND w = top();
  for (DWORD ctx : {280u, 980u, 2090u}) {
    nbwin::testing::clear_help_requests();
    ASSERT_TRUE(WinHelp(w, "QUILNUS.HLP", HELP_CONTEXT, ctx));
    auto r = nbwin::testing::help_requests().at(0);
    ASSERT_FALSE(r.missing) << ctx;
    // The anchor is not part of the file name. Without a '#', find gives npos and the whole string
    // is kept.
    std::string page = r.opened.substr(0, r.opened.find('#'));
    std::ifstream in(page);
    std::string html((std::istreambuf_iterator<char>(in)), {});
    // WinHelp opens a page whether or not the anchor exists, so the test looks for the id in the
    // page itself.
    EXPECT_NE(html.find("id=\"context-" + std::to_string(ctx) + "\""), std::string::npos) << ctx;
  }
  nbwin::testing::clear_help_requests();
  EXPECT_TRUE(WinHelp(w, "VLMHELP.HLP", HELP_INDEX, 0));
  EXPECT_FALSE(nbwin::testing::help_requests().at(0).missing);
}

}  // namespace
