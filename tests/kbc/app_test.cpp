// The keyboard map editor program on the headless desktop: start-up, File
// Open through the common dialog, a sequence composed on the keyboard
// picture in the key-sequence dialog, undo, saving, context help, and a
// snapshot of the main window.
#include "kbc_fixture.h"
#include "cfglock.h"
#include "kbcapp.h"
#include "locres.h"
#include "sharedhelpers.h"
#include "testsupport.h"
#include "win/ctl3d.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/menu.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"

namespace kbctest {
namespace {

namespace t = nbwin::testing;
using kbc::kbc_app;

// Each test starts with a fresh desktop, its own Windows directory (the C:\WINDOWS of the paths
// below) and an editor already running. Tests drive the editor by sending WM_COMMAND messages and
// read the result from its windows and from kbc_app(). A modal dialog runs inside the command that
// opens it, so its script has to be queued before the command is sent.
class KbcProgram : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    write_bytes(win.dir.path + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\r\n");
    write_bytes(win.dir.path + "/NB400.INI", "[COMMON]\r\nXLateLanguage=US\r\n");
    // The map is a copy, so a test that saves it leaves the shipped file alone.
    write_bytes(win.dir.path + "/KB101.US", read_bytes(std::string(NB_PROGRAM_DIR) + "/kb101.us"));
    ASSERT_EQ(kbc::StartKeyboardMapEditor(0), 0);
    main = kbc_app().main;
    ASSERT_TRUE(main);
    t::run_until_idle();
  }
  // Some tests have already released the editor, or left it unstarted, when this runs, so a
  // release with nothing running has to be harmless.
  void TearDown() override { kbc::ReleaseKeyboardMapEditor(); }

  // The notification code travels in the high word of lParam. The default 0 serves both menu items
  // and buttons, because BN_CLICKED is 0 as well.
  void command(int id, int code = 0) {
    SendMessage(main, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(0, code));
    t::run_until_idle();
  }
  void open(const char* name) {
    // The script is queued first, because command() does not return until the dialog has closed.
    // Scripts are used in order, so a password script queued earlier is played before this one.
    t::on_next_modal([name](HWND dlg) {
      t::dlg_retype(dlg, edt1, name);
      t::dlg_press_ok(dlg);
    });
    command(kbc::kCmdOpen);
  }
  // Used for list 201, the entries, and list 208, the sequences of the selected entry.
  std::vector<std::string> lines(int id) const {
    std::vector<std::string> out;
    HWND list = GetDlgItem(main, id);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[128] = {};
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.emplace_back(buf);
    }
    return out;
  }
  // The name includes its marker column: a blank for an entry with sequences, "*" for one without.
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  void select_entry(const std::string& name) {
    const auto l = lines(201);
    const auto it = std::find(l.begin(), l.end(), name);
    ASSERT_NE(it, l.end()) << name;
    SendMessage(GetDlgItem(main, 201), LB_SETCURSEL, static_cast<WPARAM>(it - l.begin()), 0);
    // LB_SETCURSEL sends no notification to the parent, so the selection change has to be reported
    // by hand or the sequence list would not follow.
    command(201, LBN_SELCHANGE);
  }
  // Only MF_GRAYED is tested, so an item disabled without being grayed counts as enabled.
  bool menu_enabled(int id) const { return !(GetMenuState(kbc_app().menu, static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED); }
  // The id is a virtual-key code combined with side bits, for example 0x11 | kSideLeft for the
  // left Ctrl key. The click goes straight to the picture as a notification, so it arrives even
  // when the button is disabled; tests check the enabled state separately.
  void click_key(unsigned id) {
    HWND pic = kbc_app().picture;
    SendMessage(pic, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(GetDlgItem(pic, static_cast<int>(id)), BN_CLICKED));
    t::run_until_idle();
  }

  // One program directory for the whole run: the platform keeps the
  // program drive it found first.
  static const std::string& program() {
    // Built on the first call and never deleted, so the directory outlasts every test. Since all
    // tests share it, one that removes or renames a file here has to put it back before it can
    // leave.
    static nbtest::ScratchDir* dir = [] {
      auto* d = new nbtest::ScratchDir;
      for (const char* f : {"nb400lng.us", "nb400key.us", "nb4lrres.dll", "nb400kbc.res"}) {
        write_bytes(d->path + "/" + f, read_bytes(std::string(NB_PROGRAM_DIR) + "/" + f));
      }
      write_bytes(d->path + "/DEFAULT.INI", "[Configuration]\r\nDistLanguage=us\r\n");
      return d;
    }();
    return dir->path;
  }
  // Members are built before SetUp and destroyed after TearDown, so both directories exist for as
  // long as the editor runs.
  nbtest::ScopedProgDir prog_dir{program()};
  nbtest::ScopedWinDir win;
  // Taken once in SetUp. After a test releases or restarts the editor this handle is stale, and
  // kbc_app().main has to be read instead.
  HWND main = 0;
};

TEST_F(KbcProgram, StartsEmptyAndASecondStartRaisesTheFirst) {
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(0, kbc::kMainClass, &wc));
  EXPECT_TRUE(wc.hIcon) << "the program's own KBCFGICO";
  char title[128] = {};
  GetWindowText(main, title, sizeof title);
  EXPECT_STREQ(title, "Keyboard Map Editor");
  EXPECT_TRUE(lines(201).empty());
  EXPECT_FALSE(menu_enabled(kbc::kCmdSave));
  EXPECT_FALSE(menu_enabled(kbc::kCmdSaveAs));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 205)));
  // A second start also returns 0, so only the unchanged window handle shows that no second editor
  // was made.
  EXPECT_EQ(kbc::StartKeyboardMapEditor(0), 0);
  EXPECT_EQ(kbc_app().main, main);
}

TEST_F(KbcProgram, LockedKeyboardMapsAskForThePasswordOncePerRun) {
  // The password answer is remembered for the whole run, beyond a single test, so it is reset here
  // and again at the end.
  lock_run_reset();
  // The file changes while the editor is already running, and the check below sees the lock at
  // once. The password is stored only as its hash.
  write_bytes(win.dir.path + "/NB400.INI",
              "[COMMON]\r\nXLateLanguage=US\r\nObject1=8\r\nControl=" + lock_hash_password("Maps!") + "\r\n");
  EXPECT_TRUE(kbc::KeyboardMapLockSet());
  // Cancelled: no file dialog follows.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 101); });
  command(kbc::kCmdOpen);
  // A script that found no dialog would still be pending, so zero proves that the password dialog
  // did appear.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  // Nothing was opened, so nothing can be saved.
  EXPECT_FALSE(menu_enabled(kbc::kCmdSave));
  EXPECT_FALSE(menu_enabled(kbc::kCmdSaveAs));
  // A wrong password is refused in the dialog, which stays for another try.
  std::vector<std::string> refusals;
  t::on_next_modal([&](HWND dlg) {
    // Differs from the right password only in the case of one letter, which shows that case
    // counts.
    t::dlg_type(dlg, 102, "maps!");
    // Cleared just before the button is pressed, so that refusals holds only what this one press
    // caused.
    t::clear_message_boxes();
    t::dlg_click(dlg, 100);
    for (const auto& b : t::message_boxes()) refusals.push_back(b.text);
    EXPECT_TRUE(IsWindow(dlg));
    // The dialog is still open after the refusal and has to be cancelled, otherwise command()
    // would not return.
    t::dlg_click(dlg, 101);
  });
  command(kbc::kCmdOpen);
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_FALSE(menu_enabled(kbc::kCmdSave));
  EXPECT_FALSE(menu_enabled(kbc::kCmdSaveAs));
  char before[128] = {};
  GetWindowText(main, before, sizeof before);
  EXPECT_STREQ(before, "Keyboard Map Editor");
  // The right password opens the way to the file dialog, and this run does
  // not ask again.
  t::on_next_modal([](HWND dlg) {
    t::dlg_type(dlg, 102, "Maps!");
    t::dlg_click(dlg, 100);
  });
  // Two scripts are now queued: the password dialog takes the first and the file dialog the
  // second.
  open("C:\\WINDOWS\\KB101.US");
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  char title[128] = {};
  GetWindowText(main, title, sizeof title);
  EXPECT_STREQ(title, "Keyboard Map Editor - C:\\WINDOWS\\KB101.US");
  // The INI file still holds the lock; it no longer counts because the password was given in this
  // run.
  EXPECT_FALSE(kbc::KeyboardMapLockSet());
  open("C:\\WINDOWS\\KB101.US");
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  lock_run_reset();
}

TEST_F(KbcProgram, WithoutDefaultIniTheLibraryFoundIsUsedAfterAWarning) {
  // With the editor from SetUp still running, the next start would only return to it and look for
  // nothing.
  kbc::ReleaseKeyboardMapEditor();
  const std::string ini = program() + "/DEFAULT.INI";
  std::remove(ini.c_str());
  t::clear_message_boxes();
  const int started = kbc::StartKeyboardMapEditor(0);
  // Restored before the first ASSERT, which could leave the test and deprive later tests of the
  // file.
  write_bytes(ini, "[Configuration]\r\nDistLanguage=us\r\n");
  ASSERT_EQ(started, 0);
  EXPECT_TRUE(kbc_app().main);
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("DEFAULT.INI"), std::string::npos);
}

TEST_F(KbcProgram, ComposeUndoAndSave) {
  open("C:\\WINDOWS\\KB101.US");
  char title[128] = {};
  GetWindowText(main, title, sizeof title);
  EXPECT_STREQ(title, "Keyboard Map Editor - C:\\WINDOWS\\KB101.US");
  ASSERT_TRUE(kbc_app().picture);
  {
    // The picture lies inside the main window.
    RECT r, m;
    GetWindowRect(kbc_app().picture, &r);
    GetWindowRect(main, &m);
    EXPECT_TRUE(r.left >= m.left && r.right <= m.right && r.top >= m.top && r.bottom <= m.bottom);
  }
  EXPECT_FALSE(menu_enabled(kbc::kCmdSave));
  select_entry(" F13");
  EXPECT_EQ(lines(208), (std::vector<std::string>{"SHIFT F1"}));

  // Add: left Ctrl and F1 on the picture, then OK.
  command(209);
  // Unlike the file dialog, this one is modeless: the command returns while it is open, and the
  // test operates it step by step.
  HWND seq = kbc_app().keyseq;
  ASSERT_TRUE(seq);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 201)));   // the main window waits
  // 0x11 is Ctrl and 0x70 is F1. The left side bit gives LCTRL, while a key marked for both sides
  // keeps its plain name, so the text becomes "LCTRL F1 " with a blank after each key.
  click_key(0x11 | kbc::kSideLeft);
  click_key(0x70 | kbc::kSideBoth);
  EXPECT_EQ(t::dlg_text(seq, 303), "LCTRL F1 ");
  // A key already in the sequence is disabled on the picture, and it comes back once the dialog
  // closes.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(kbc_app().picture, 0x70 | kbc::kSideBoth)));
  // 304 is OK and 306 is Cancel. The blank at the end of the composed text is gone when the
  // sequence reaches the list.
  SendMessage(seq, WM_COMMAND, 304, 0);
  t::run_until_idle();
  EXPECT_FALSE(kbc_app().keyseq);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(kbc_app().picture, 0x70 | kbc::kSideBoth)));
  EXPECT_EQ(lines(208), (std::vector<std::string>{"SHIFT F1", "LCTRL F1"}));
  EXPECT_TRUE(menu_enabled(kbc::kCmdSave));

  // A combination that is taken: No keeps the dialog open.
  command(209);
  seq = kbc_app().keyseq;
  ASSERT_TRUE(seq);
  click_key(0x10 | kbc::kSideLeft);
  click_key(0x71 | kbc::kSideBoth);
  // The answer is queued before OK is pressed, because the question appears while that message is
  // being handled.
  t::answer_message_box(IDNO);
  SendMessage(seq, WM_COMMAND, 304, 0);
  t::run_until_idle();
  // The same handle shows that the dialog stayed open and was not closed and made anew.
  EXPECT_EQ(kbc_app().keyseq, seq);
  SendMessage(seq, WM_COMMAND, 306, 0);
  t::run_until_idle();
  EXPECT_FALSE(kbc_app().keyseq);

  // Undo, and the same edit again.
  command(kbc::kCmdUndo);
  select_entry(" F13");
  EXPECT_EQ(lines(208), (std::vector<std::string>{"SHIFT F1"}));
  // A single undo uses up everything there is to undo, so the refused and cancelled addition left
  // no step behind.
  EXPECT_FALSE(menu_enabled(kbc::kCmdUndo));
  command(209);
  click_key(0x11 | kbc::kSideLeft);
  click_key(0x70 | kbc::kSideBoth);
  SendMessage(kbc_app().keyseq, WM_COMMAND, 304, 0);
  t::run_until_idle();
  EXPECT_TRUE(menu_enabled(kbc::kCmdUndo));

  command(kbc::kCmdSave);
  EXPECT_FALSE(menu_enabled(kbc::kCmdSave));
  const std::string saved = read_bytes(win.dir.path + "/KB101.US");
  // Each sequence gets its own statement with the keyword repeated, in list order.
  EXPECT_NE(saved.find("[PF13]\t\t= SHIFT F1\t\t; F13\r\n[PF13]\t\t= LCTRL F1\t\t; F13\r\n"), std::string::npos);

  // Only the writing of the picture is checked here, not what it shows.
  EXPECT_TRUE(t::snapshot_png(main, nbtest::program_dir() + "/kbc_main.png", false));
}

TEST_F(KbcProgram, ASequenceThatWouldNotFitIsRefused) {
  open("C:\\WINDOWS\\KB101.US");
  select_entry(" F13");
  command(209);
  HWND seq = kbc_app().keyseq;
  ASSERT_TRUE(seq);
  // Emptied so that any box found in the loops, and the first one read afterwards, comes from a
  // key click.
  t::clear_message_boxes();
  std::string before;
  unsigned refused = 0;
  // Keys are added until a message box appears. before is read ahead of each click, so at the end
  // it holds the text from just before the refused key. Neither range contains code 0, which can
  // therefore mean "not refused yet".
  for (unsigned code = 0x70; code <= 0x7B && !refused; ++code) {   // F1 to F12
    before = t::dlg_text(seq, 303);
    click_key(code | kbc::kSideBoth);
    if (!t::message_boxes().empty()) refused = code;
  }
  // Runs only if the function keys did not fill the sequence. Virtual-key codes of letters equal
  // their capital characters.
  for (unsigned code = 'A'; code <= 'Z' && !refused; ++code) {
    before = t::dlg_text(seq, 303);
    click_key(code | kbc::kSideBoth);
    if (!t::message_boxes().empty()) refused = code;
  }
  ASSERT_NE(refused, 0u);
  EXPECT_EQ(t::message_boxes()[0].text, "The key sequence does not fit.");
  EXPECT_EQ(t::dlg_text(seq, 303), before);
  // The refused key was not used, so its button has to remain available.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(kbc_app().picture, static_cast<int>(refused | kbc::kSideBoth))));
  SendMessage(seq, WM_COMMAND, 306, 0);
  t::run_until_idle();
}

TEST_F(KbcProgram, TheKeySequenceDialogReturnsWhereItWasMoved) {
  open("C:\\WINDOWS\\KB101.US");
  select_entry(" F13");
  command(209);
  ASSERT_TRUE(kbc_app().keyseq);
  RECT r;
  GetWindowRect(kbc_app().keyseq, &r);
  // The size is kept and only the position changes.
  MoveWindow(kbc_app().keyseq, 17, 23, r.right - r.left, r.bottom - r.top, TRUE);
  // Closed with Cancel, so the position is remembered even when the sequence is given up.
  SendMessage(kbc_app().keyseq, WM_COMMAND, 306, 0);
  t::run_until_idle();
  command(209);
  ASSERT_TRUE(kbc_app().keyseq);
  GetWindowRect(kbc_app().keyseq, &r);
  EXPECT_EQ(r.left, 17);
  EXPECT_EQ(r.top, 23);
  SendMessage(kbc_app().keyseq, WM_COMMAND, 306, 0);
  t::run_until_idle();
}

TEST_F(KbcProgram, ContextHelpShowsTopicsAndDoesNothingElse) {
  open("C:\\WINDOWS\\KB101.US");
  select_entry(" F1");
  // Remove works on the selected sequence, so one has to be selected for the second command 211 to
  // have an effect.
  SendMessage(GetDlgItem(main, 208), LB_SETCURSEL, 0, 0);
  command(208, LBN_SELCHANGE);
  t::clear_help_requests();
  command(kbc::kCmdContextHelp);
  // The program's own help cursor shows while help mode lasts.
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "HelpCursor");
  // Imitates the mouse moving over the window, where default handling would put the class cursor
  // back.
  SendMessage(main, WM_SETCURSOR, reinterpret_cast<WPARAM>(main), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "HelpCursor");
  command(211);   // Remove: its topic, and the sequence stays
  // 32512 is the number of the standard arrow, so help mode ended with the first command.
  EXPECT_EQ(t::cursor_name(t::current_cursor()), "#32512");
  command(211);   // help mode has ended: this one removes
  const auto help = t::help_requests();
  // Two commands were sent but only one topic was requested, so the second went to the button's
  // normal action.
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].data, 1095u);
  EXPECT_EQ(help[0].file, "QUILNUS.HLP");
  EXPECT_TRUE(lines(208).empty());
}

TEST_F(KbcProgram, PcMapListsTheSequencesOfTheKeysChosen) {
  open("C:\\WINDOWS\\KB101.US");
  command(kbc::kCmdPcMap);
  HWND map = kbc_app().pcmap;
  ASSERT_TRUE(map);
  EXPECT_FALSE(menu_enabled(kbc::kCmdPcMap));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 201)));
  // The left Ctrl key is clicked, yet the line found says plain CTRL: a key stored without a side
  // stands for both copies.
  click_key(0x11 | kbc::kSideLeft);
  click_key(0x25 | kbc::kSideBoth);   // Left
  HWND list = GetDlgItem(map, 401);
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
  char buf[128] = {};
  SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  const std::string line = buf;
  // rfind with position 0 tests how the line begins. The comparison below starts at "=", so the
  // padding between the two parts is left open.
  EXPECT_EQ(line.rfind(" Fast cursor left", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.find('=')), "= CTRL LEFT");
  SendMessage(map, WM_COMMAND, 402, 0);
  t::run_until_idle();
  EXPECT_FALSE(kbc_app().pcmap);
  EXPECT_TRUE(menu_enabled(kbc::kCmdPcMap));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(kbc_app().picture, 0x25 | kbc::kSideBoth)));
}

TEST_F(KbcProgram, NamesThatAreNoKeyboardMapAreRefused) {
  // The content is a valid statement, so the refusal can only come from the file name.
  write_bytes(win.dir.path + "/NOTES.TXT", "[PF1] = F1\r\n");
  t::clear_message_boxes();
  open("C:\\WINDOWS\\NOTES.TXT");
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(".KBM or .US"), std::string::npos);
  EXPECT_TRUE(lines(201).empty());
}

TEST_F(KbcProgram, WhileRunningItHasThe3DLookTheResourceSlotAndTheDialogBackground) {
  EXPECT_TRUE(Ctl3dEnabled());
  EXPECT_TRUE(LR_GETRESINST(4));
  HWND vlm = kbc_app().vlm_dialog;
  ASSERT_TRUE(vlm);
  EXPECT_EQ(GetParent(vlm), main);
  EXPECT_FALSE(IsWindowVisible(vlm));
  char cls[32] = {};
  GetClassName(vlm, cls, sizeof cls);
  // Window class names do not depend on case.
  EXPECT_STRCASEEQ(cls, "VLMDIALOG");
  RECT r{};
  GetWindowRect(vlm, &r);
  POINT tl{r.left, r.top};
  // The expected 10 and 20 are measured from the main window's client area, not from the screen.
  ScreenToClient(main, &tl);
  EXPECT_EQ(tl.x, 10);
  EXPECT_EQ(tl.y, 20);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 16);
  const WNDPROC vlm_proc = kbc_app().vlm_proc;
  EXPECT_TRUE(vlm_proc);
  // The main window's background is erased by that procedure.
  static HWND erased = 0;
  erased = 0;
  kbc_app().vlm_proc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_ERASEBKGND) erased = h;
    return DefDlgProc(h, m, w, l);
  };
  InvalidateRect(main, nullptr, TRUE);
  UpdateWindow(main);
  t::run_until_idle();
  // Put back before the release below, so the editor shuts down with its own procedure.
  kbc_app().vlm_proc = vlm_proc;
  // The procedure belongs to the hidden dialog but is called with the main window's handle.
  EXPECT_EQ(erased, main);
  kbc::ReleaseKeyboardMapEditor();
  EXPECT_FALSE(Ctl3dEnabled());
  EXPECT_FALSE(LR_GETRESINST(4));
  EXPECT_FALSE(IsWindow(vlm));
}

TEST_F(KbcProgram, AboutBoxShowsTheLanguageLibrarysBitmapAndTexts) {
  std::string product, version;
  COLORREF centre = CLR_INVALID, corner = CLR_INVALID;
  // The dialog exists only while command() runs, so texts and pixels are copied out here and
  // compared afterwards.
  t::on_next_modal([&](HWND dlg) {
    // The dialog has to be painted before its pixels are read.
    t::dlg_pump(dlg);
    product = t::dlg_text(dlg, 1493);
    version = t::dlg_text(dlg, 1492);
    HWND frame = GetDlgItem(dlg, 1491);
    RECT cr{};
    GetClientRect(frame, &cr);
    centre = t::pixel(frame, cr.right / 2, cr.bottom / 2);
    corner = t::pixel(frame, 0, 0);
    EXPECT_TRUE(t::snapshot_png(dlg, nbtest::program_dir() + "/kbc_about.png", false));
    t::dlg_press_ok(dlg);
  });
  command(kbc::kCmdAbout);
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  EXPECT_EQ(product, lang_text(kbc_app().language, 1481));
  EXPECT_EQ(version, lang_text(kbc_app().language, 990));
  // Without this, two missing texts would compare equal and pass.
  EXPECT_FALSE(product.empty());
  // The drawing lies in the frame's middle, its edge is the dialog's.
  EXPECT_NE(centre, corner);
}

TEST_F(KbcProgram, WithoutTheResourceLibraryItWarnsAndEnds) {
  kbc::ReleaseKeyboardMapEditor();
  const std::string lib = program() + "/nb4lrres.dll", aside = program() + "/nb4lrres.off";
  ASSERT_EQ(std::rename(lib.c_str(), aside.c_str()), 0);
  t::clear_message_boxes();
  const int started = kbc::StartKeyboardMapEditor(0);
  // The library goes back before any check, because later tests share the directory.
  std::rename(aside.c_str(), lib.c_str());
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(kbc_app().main);
  EXPECT_FALSE(FindWindow(kbc::kMainClass, nullptr));
  // A start that fails must also undo what it had already set up.
  EXPECT_FALSE(Ctl3dEnabled());
  bool told = false;
  // Other boxes may appear as well, so the library's name is looked for in each of them.
  for (const auto& b : t::message_boxes()) told = told || b.text.find("NB4LRRES.DLL") != std::string::npos;
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace kbctest
