// LOCRES slots: loading and use counts, the information calls, the lookup
// order, the resource wrappers and their INST forms, the dialogs through
// VLMUI, and the error reporter's texts, message boxes and log.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "lrtest.h"
#include "win/dialog.h"
#include "win/menu.h"
#include "win/resource.h"
#include "win/testing_dialogs.h"

namespace {

namespace fs = std::filesystem;
using lrtest::boxes;
using lrtest::journal;

const std::string kOwnHint =
    "Make sure that Windows is correctly installed; if problem persists, report to Velmora "
    "Technical Support.";

// The journal line of a report box: no owner, task-modal, our caption.
std::string report_box(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return "33 0 2000|LOCRES.DLL|" + escaped;
}

std::string own_report(const std::string& api, int code) {
  return api + " error. LOCRES.DLL Error = '" + std::to_string(code) + "'.\n" + kOwnHint;
}

WORD error_code() {
  LrErrorInfo info{};
  EXPECT_EQ(LR_GETERRORINFO(&info), 1);
  return lrtest::word_at(info.bytes, 0);
}

WORD error_api() {
  LrErrorInfo info{};
  EXPECT_EQ(LR_GETERRORINFO(&info), 1);
  return lrtest::word_at(info.bytes, 2);
}

using Slots = lrtest::Locres;

TEST_F(Slots, Nb4lrresLoadsIntoSlotFourAndAnswersNoIdentifier) {
  ASSERT_EQ(LR_INITRESOURCES(4, "nb4lrres.dll", 1), 1);
  HINSTANCE h = LR_GETRESINST(4);
  EXPECT_GE(h, 32);
  EXPECT_EQ(LR_GETRESVERSION(4), 0x0340);
  EXPECT_EQ(LR_GETSTRINGRESLEN(4), 150);
  char lang[4] = "xxx";
  EXPECT_EQ(LR_GETRESLANGUAGE(4, lang), 1);
  EXPECT_STREQ(lang, "enu");
  EXPECT_EQ(LR_GETRESLANGUAGE(4, nullptr), 0);
  // Its record is 32 bytes, with the range 10000..10001 it holds nothing of.
  DWORD info = LR_FINDRESOURCEINST(h, "LibInfo", RT_RCDATA);
  EXPECT_EQ(HIWORD(info), h);
  EXPECT_EQ(LR_SIZEOFRESOURCE(info), 32u);
  HGLOBAL loaded = LR_LOADRESOURCE(info);
  ASSERT_NE(loaded, 0);
  auto* p = static_cast<const BYTE*>(LockResource(loaded));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(lrtest::word_at(p, 10), 10000);
  EXPECT_EQ(lrtest::word_at(p, 12), 10001);
  for (int i = 14; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  UnlockResource(loaded);
  FreeResource(loaded);
  for (WORD id : std::initializer_list<WORD>{10000, 10001, 16501, 5000})
    EXPECT_EQ(LR_FINDRESOURCE(MAKEINTRESOURCE(id), RT_STRING), 0u) << id;
  EXPECT_EQ(LR_LOADMENU(MAKEINTRESOURCE(123)), 0);
  EXPECT_TRUE(boxes().empty());
  LR_FREERESOURCES(4);
}

TEST_F(Slots, UsesAreCountedAndTheRecordOutlivesTheLastRelease) {
  lrtest::start();
  size_t before = nbwin::testing::module_count();
  ASSERT_EQ(LR_INITRESOURCES(4, "nb4lrres.dll", 1), 1);
  size_t loaded = nbwin::testing::module_count();
  // A second program (or call) only counts: another file name is not even looked at.
  ASSERT_EQ(LR_INITRESOURCES(4, "lrt_app.dll", 0), 1);
  EXPECT_EQ(nbwin::testing::module_count(), loaded);
  HINSTANCE h = LR_GETRESINST(4);
  EXPECT_EQ(GetModuleUsage(h), 1);
  EXPECT_EQ(LR_GETRESVERSION(4), 0x0340);

  EXPECT_EQ(LR_FREERESOURCES(4), 0);
  EXPECT_EQ(LR_GETRESINST(4), h);
  EXPECT_EQ(LR_FREERESOURCES(4), 0);
  EXPECT_EQ(LR_GETRESINST(4), 0);
  EXPECT_EQ(nbwin::testing::module_count(), loaded - 1);
  EXPECT_EQ(LR_GETRESVERSION(4), 0x0340);
  EXPECT_EQ(LR_GETSTRINGRESLEN(4), 150);
  EXPECT_EQ(LR_FREERESOURCES(4), 0);  // an empty slot: nothing happens
  EXPECT_EQ(loaded, before + 1);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Slots, SlotNumbersAboveTenAreReportedByEveryCall) {
  struct Case {
    const char* api;
    int number;
    int (*call)();
  };
  const Case cases[] = {
      {"LR_InitResources", 22, [] { return LR_INITRESOURCES(11, "nb4lrres.dll", 1); }},
      {"LR_FreeResources", 31, [] { return LR_FREERESOURCES(11); }},
      {"LR_GetResInst", 16, [] { return static_cast<int>(LR_GETRESINST(0xFFFF)); }},
      {"LR_GetResLanguage", 17, [] {
         char b[4];
         return LR_GETRESLANGUAGE(11, b);
       }},
      {"LR_GetResVersion", 18, [] { return static_cast<int>(LR_GETRESVERSION(12)); }},
      {"LR_GetStringResLen", 20, [] { return static_cast<int>(LR_GETSTRINGRESLEN(11)); }},
  };
  for (const Case& c : cases) {
    lrtest::clear_journal();
    EXPECT_EQ(c.call(), 0) << c.api;
    EXPECT_EQ(error_code(), LR_ERR_BAD_SLOT) << c.api;
    EXPECT_EQ(error_api(), c.number) << c.api;
    ASSERT_EQ(boxes().size(), 1u) << c.api;
    EXPECT_EQ(boxes()[0], report_box(own_report(c.api, 12))) << c.api;
  }
}

TEST_F(Slots, RefusedLibrariesLeaveTheSlotEmpty) {
  lrtest::start();
  size_t before = nbwin::testing::module_count();
  // Built for slot 3, asked for slot 5: reported with both numbers.
  EXPECT_EQ(LR_INITRESOURCES(5, "lrt_wrong.dll", 0), 0);
  EXPECT_EQ(LR_GETRESINST(5), 0);
  EXPECT_EQ(error_code(), LR_ERR_WRONG_SLOT);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], report_box(own_report("LR_InitResources", 13)));
  EXPECT_EQ(nbwin::testing::module_count(), before);

  // No LibInfo, or one too short to read: refused without a word.
  lrtest::clear_journal();
  EXPECT_EQ(LR_INITRESOURCES(5, "lrt_noinfo.dll", 0), 0);
  EXPECT_EQ(LR_INITRESOURCES(6, "lrt_short.dll", 0), 0);
  EXPECT_EQ(LR_GETRESINST(5), 0);
  EXPECT_EQ(LR_GETRESINST(6), 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(nbwin::testing::module_count(), before);

  // A file that is not there: code 8.
  EXPECT_EQ(LR_INITRESOURCES(5, "nothere.dll", 0), 0);
  EXPECT_EQ(error_code(), LR_ERR_DLL_LOAD);
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(Slots, ErrorInfoIsZeroUntilTheFirstReport) {
  LrErrorInfo info;
  std::fill(std::begin(info.bytes), std::end(info.bytes), BYTE{0xAA});
  EXPECT_EQ(LR_GETERRORINFO(&info), 1);
  for (BYTE b : info.bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(LR_GETSTATS(1, 2), 0);
  LR_GETRESINST(11);
  EXPECT_EQ(LR_GETERRORINFO(&info), 1);
  EXPECT_EQ(lrtest::word_at(info.bytes, 0), 12);
  EXPECT_EQ(lrtest::word_at(info.bytes, 2), 16);
  EXPECT_EQ(lrtest::word_at(info.bytes, 4), GetModuleHandle(nullptr));
  EXPECT_EQ(lrtest::word_at(info.bytes, 6), 0);
  EXPECT_EQ(lrtest::word_at(info.bytes, 8), 0);
}

// The text of identifier `id` as LR_LOADSTRING gives it.
std::string text_of(UINT id) {
  LPSTR s = LR_LOADSTRING(id);
  std::string out = s ? s : "(null)";
  LR_FREESTRING(s);
  return out;
}

TEST_F(Slots, TheLastInitialisedSlotAnswersFirstThenTheLowestNumber) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  ASSERT_EQ(LR_INITRESOURCES(5, "lrt_over.dll", 0), 1);
  EXPECT_EQ(text_of(5001), "Other hello");  // slot 5, initialised last
  EXPECT_EQ(text_of(5500), "");             // only slot 3's range; it lacks the text
  EXPECT_EQ(error_code(), LR_ERR_STRING_LOAD);
  // Another use of slot 3 is not a first load: slot 5 stays the last.
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  EXPECT_EQ(text_of(5001), "Other hello");
  // A later first load elsewhere: the slots are tried in order, 3 before 5.
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 0), 1);
  EXPECT_EQ(text_of(5001), "Hello");
  // Slot 3 released: slot 5 answers again.
  LR_FREERESOURCES(3);
  LR_FREERESOURCES(3);
  EXPECT_EQ(text_of(5001), "Other hello");
  EXPECT_EQ(text_of(4999), "");  // nobody's range: empty, no report
  EXPECT_EQ(error_code(), LR_ERR_STRING_LOAD);
}

TEST_F(Slots, FoundResourcesCarryTheirModule) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  HINSTANCE app = LR_GETRESINST(3);
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  struct Case {
    const char* what;
    DWORD found;
    HINSTANCE module;
    const char* data;
  };
  const Case cases[] = {
      {"slots", LR_FINDRESOURCE(MAKEINTRESOURCE(5400), RT_RCDATA), app, "abcdef"},
      {"instance first", LR_FINDRESOURCEINST(inst, MAKEINTRESOURCE(5400), RT_RCDATA), inst, "xy"},
      {"instance lacks it", LR_FINDRESOURCEINST(inst, MAKEINTRESOURCE(5200), RT_ACCELERATOR),
       app,
       nullptr},
      {"named: refused", LR_FINDRESOURCE("LibInfo", RT_RCDATA), 0, nullptr},
      {"no slot", LR_FINDRESOURCE(MAKEINTRESOURCE(6000), RT_RCDATA), 0, nullptr},
      {"not in the library", LR_FINDRESOURCE(MAKEINTRESOURCE(5401), RT_RCDATA), 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HIWORD(c.found), c.module) << c.what;
    if (!c.data) continue;
    EXPECT_EQ(LR_SIZEOFRESOURCE(c.found), std::strlen(c.data)) << c.what;
    HGLOBAL h = LR_LOADRESOURCE(c.found);
    ASSERT_NE(h, 0) << c.what;
    auto* p = static_cast<const char*>(LockResource(h));
    EXPECT_EQ(std::string(p, std::strlen(c.data)), c.data) << c.what;
    UnlockResource(h);
    FreeResource(h);
  }
  EXPECT_EQ(LR_LOADRESOURCE(0x1234), 0);  // no module in the high half
  EXPECT_EQ(LR_SIZEOFRESOURCE(0x1234), 0u);
  FreeLibrary(inst);
}

struct LoaderLog {
  std::vector<HINSTANCE> menus, accels;
};
LoaderLog g_loads;

HMENU fake_menu(HINSTANCE inst, LPCSTR name) {
  g_loads.menus.push_back(inst);
  return static_cast<HMENU>(FindResource(inst, name, RT_MENU) ? 900 + inst % 100 : 0);
}
HACCEL fake_accel(HINSTANCE inst, LPCSTR name) {
  g_loads.accels.push_back(inst);
  return static_cast<HACCEL>(FindResource(inst, name, RT_ACCELERATOR) ? 700 : 0);
}

TEST_F(Slots, MenusAndAcceleratorsComeFromTheInstanceOrTheSlots) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  HINSTANCE app = LR_GETRESINST(3);
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  // The window layer's loaders: a real menu from slot 3's library.
  HMENU real = LR_LOADMENU(MAKEINTRESOURCE(5100));
  ASSERT_NE(real, 0);
  EXPECT_EQ(GetMenuItemID(real, 0), 1u);
  DestroyMenu(real);
  HACCEL table = LR_LOADACCELERATORSINST(0, MAKEINTRESOURCE(5200));
  EXPECT_NE(table, 0);
  DestroyAcceleratorTable(table);
  locres::testing::set_menu_loaders(fake_menu, fake_accel);
  g_loads = {};

  // The instance has the menu: the slots are never consulted.
  EXPECT_NE(LR_LOADMENUINST(inst, MAKEINTRESOURCE(5100)), 0);
  EXPECT_EQ(g_loads.menus, std::vector<HINSTANCE>{inst});
  // The instance lacks the table: the slots are.
  g_loads = {};
  EXPECT_EQ(LR_LOADACCELERATORSINST(inst, MAKEINTRESOURCE(5200)), 700);
  EXPECT_EQ(g_loads.accels, (std::vector<HINSTANCE>{inst, app}));
  // No slot answers: the loader is not even called.
  g_loads = {};
  EXPECT_EQ(LR_LOADMENU(MAKEINTRESOURCE(9000)), 0);
  EXPECT_EQ(LR_LOADACCELERATORS("HOTKEYS"), 0);
  EXPECT_TRUE(g_loads.menus.empty());
  EXPECT_TRUE(g_loads.accels.empty());
  EXPECT_NE(LR_LOADMENU(MAKEINTRESOURCE(5100)), 0);
  EXPECT_EQ(g_loads.menus, std::vector<HINSTANCE>{app});

  locres::testing::set_menu_loaders(nullptr, nullptr);
  FreeLibrary(inst);
  EXPECT_TRUE(boxes().empty());
}

BOOL no_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(Slots, DialogsAreAnnouncedAndRunByVlmuiWithTheRightModule) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  const std::string app = std::to_string(LR_GETRESINST(3));
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  const std::string in = std::to_string(inst);
  struct Case {
    const char* what;
    intptr_t (*run)(HINSTANCE);
    intptr_t want;
    std::vector<std::string> calls;
  };
  // Template 5301 is nowhere, so every INST form falls back to the slots
  // and the platform's dialog fails there too.
  const Case cases[] = {
      {"DialogBox", [](HINSTANCE) -> intptr_t { return LR_DIALOGBOX(MAKEINTRESOURCE(5301), 7, no_proc); },
       -1, {"43 5301", "23 " + app + " #5301 7"}},
      {"DialogBoxParam",
       [](HINSTANCE) -> intptr_t { return LR_DIALOGBOXPARAM(MAKEINTRESOURCE(5301), 7, no_proc, 99); },
       -1, {"43 5301", "24 " + app + " #5301 7 99"}},
      {"CreateDialog",
       [](HINSTANCE) -> intptr_t { return LR_CREATEDIALOG(MAKEINTRESOURCE(5301), 7, no_proc); }, 0,
       {"43 5301", "25 " + app + " #5301 7"}},
      {"CreateDialogParamInst",
       [](HINSTANCE i) -> intptr_t {
         return LR_CREATEDIALOGPARAMINST(i, MAKEINTRESOURCE(5301), 7, no_proc, 5);
       },
       0, {"43 5301", "26 " + in + " #5301 7 5", "43 5301", "26 " + app + " #5301 7 5"}},
      {"DialogBoxInst",
       [](HINSTANCE i) -> intptr_t { return LR_DIALOGBOXINST(i, MAKEINTRESOURCE(5301), 7, no_proc); },
       -1, {"43 5301", "23 " + in + " #5301 7", "43 5301", "23 " + app + " #5301 7"}},
      {"no slot answers",
       [](HINSTANCE) -> intptr_t { return LR_DIALOGBOX(MAKEINTRESOURCE(300), 7, no_proc); }, -1,
       {}},
      {"named template",
       [](HINSTANCE) -> intptr_t { return LR_CREATEDIALOG("ABOUT", 7, no_proc); }, 0, {}},
  };
  for (const Case& c : cases) {
    lrtest::clear_journal();
    EXPECT_EQ(c.run(inst), c.want) << c.what;
    EXPECT_EQ(journal(), c.calls) << c.what;
  }
  FreeLibrary(inst);
}

// Ends at once with the value it was started with (0 for the plain forms).
BOOL end_with_init(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return FALSE;
  EndDialog(dlg, lParam ? static_cast<int>(lParam) : 5);
  return TRUE;
}

TEST_F(Slots, DialogsRunFromTheInstanceOrTheSlot) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  const std::string app = std::to_string(LR_GETRESINST(3));
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  const std::string in = std::to_string(inst);
  LPCSTR tpl = MAKEINTRESOURCE(5310);
  lrtest::clear_journal();
  EXPECT_EQ(LR_DIALOGBOXPARAM(tpl, 0, end_with_init, 42), 42);
  EXPECT_EQ(journal(), (std::vector<std::string>{"43 5310", "24 " + app + " #5310 0 42"}));
  // The instance has it: the slots are never asked.
  lrtest::clear_journal();
  EXPECT_EQ(LR_DIALOGBOXINST(inst, tpl, 0, end_with_init), 5);
  EXPECT_EQ(journal(), (std::vector<std::string>{"43 5310", "23 " + in + " #5310 0"}));
  lrtest::clear_journal();
  HWND w = LR_CREATEDIALOGPARAMINST(inst, tpl, 0, nullptr, 0);
  ASSERT_NE(w, 0);
  char title[32] = "";
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Inst dialog");
  DestroyWindow(w);
  w = LR_CREATEDIALOG(tpl, 0, nullptr);
  ASSERT_NE(w, 0);
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "App dialog");
  DestroyWindow(w);
  FreeLibrary(inst);
}

TEST_F(Slots, VlmuiIsStartedAndShutDownWithTheLibrary) {
  lrtest::start();
  ASSERT_TRUE(locres::testing::started());
  // Keep VLMUI loaded past the library's exit to read its journal.
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  ASSERT_GE(h, 32);
  locres::testing::restart();
  EXPECT_EQ(journal(), (std::vector<std::string>{"20", "21"}));
  FreeLibrary(h);
}

TEST_F(Slots, AnsweringSlotsGiveTheMessageValuesAndHint) {
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 0), 1);
  struct Case {
    const char* what;
    void (*provoke)();
    std::string text;
  };
  const Case cases[] = {
      {"slot number", [] { LR_GETRESVERSION(40); }, "LR_GetResVersion Slot '40' is bad.\nReinstall."},
      {"three values", [] { LR_INITRESOURCES(5, "lrt_wrong.dll", 0); },
       "LR_InitResources Found 3 in lrt_wrong.dll, wanted 5.\nReinstall."},
      {"file name", [] { LR_INITRESOURCES(5, "gone.dll", 0); },
       "LR_InitResources DLL 'gone.dll' missing.\nReinstall."},
      {"a message the library lacks", [] { LR_CONCATSTRING(nullptr, "x"); },
       "LR_ConcatStringReinstall."},
  };
  for (const Case& c : cases) {
    lrtest::clear_journal();
    c.provoke();
    ASSERT_EQ(boxes().size(), 1u) << c.what;
    EXPECT_EQ(boxes()[0], report_box(c.text)) << c.what;
  }
}

TEST_F(Slots, ALibraryMessageThatDoesNotFitItsValuesIsNotUsed) {
  ASSERT_EQ(LR_INITRESOURCES(7, "lrt_badfmt.dll", 0), 1);
  LR_GETRESINST(11);  // " Slot %s of %s at %s." would read texts from a number
  LR_INITRESOURCES(5, "gone.dll", 0);  // " DLL %d." would read a number from a text
  std::vector<std::string> got = boxes();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], report_box("LR_GetResInst error. LOCRES.DLL Error = '12'.\nHint seven."));
  EXPECT_EQ(got[1], report_box("LR_InitResources error. LOCRES.DLL Error = '8'.\nHint seven."));
}

TEST_F(Slots, TheTextIsCutAt254Characters) {
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 0), 1);
  std::string name(300, 'n');
  name += ".dll";
  LR_INITRESOURCES(5, name.c_str(), 0);
  ASSERT_EQ(boxes().size(), 1u);
  std::string want = ("LR_InitResources DLL '" + name).substr(0, 254);
  EXPECT_EQ(boxes()[0], report_box(want));
}

TEST_F(Slots, ReportsAreShownInTheDesktopsMessageBox) {
  nbwin::testing::clear_message_boxes();
  nbwin::testing::answer_message_box(IDOK);
  LR_GETRESINST(11);
  auto shown = nbwin::testing::message_boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, 0);
  EXPECT_EQ(shown[0].caption, "LOCRES.DLL");
  EXPECT_EQ(shown[0].text, own_report("LR_GetResInst", 12));
  EXPECT_EQ(shown[0].type, 0x2000u);
  nbwin::testing::clear_message_boxes();
}

TEST_F(Slots, AReportWhileAnotherIsShownIsDroppedWhole) {
  nbwin::testing::clear_message_boxes();
  // While the first box is up, another error happens (in another program,
  // or in this one through a message the box dispatched).
  nbwin::testing::on_next_modal([](HWND box) {
    LR_INITRESOURCES(5, "gone.dll", 0);
    nbwin::testing::dlg_press_ok(box);
  });
  LR_GETRESINST(11);
  EXPECT_EQ(nbwin::testing::message_boxes().size(), 1u);
  EXPECT_EQ(error_code(), LR_ERR_BAD_SLOT);  // the second was not even recorded
  EXPECT_EQ(error_api(), LR_API_GETRESINST);
  // Once the box is gone, reports go through again.
  LR_INITRESOURCES(5, "gone.dll", 0);
  EXPECT_EQ(error_code(), LR_ERR_DLL_LOAD);
  EXPECT_EQ(nbwin::testing::message_boxes().size(), 2u);
  nbwin::testing::reset_dialogs();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Slots, LoggingSlotsReportToNblogAndFallBackToABox) {
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 1), 1);
  const std::string log = win.dir.path + "/NBLOG.LOG";
  LR_GETRESINST(11);
  EXPECT_TRUE(boxes().empty());
  std::string logged = read_file(log);
  EXPECT_NE(logged.find(" 125 514 LR_GetResInst Slot '11' is bad. Reinstall.\r\n"), std::string::npos)
      << logged;

  // The flag follows the latest use of the slot.
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 0), 1);
  LR_GETRESINST(12);
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(read_file(log), logged);

  // nblog cannot log (its file is a directory): the box shows instead.
  ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 1), 1);
  fs::remove(log);
  fs::create_directory(log);
  lrtest::clear_journal();
  LR_GETRESINST(13);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], report_box("LR_GetResInst Slot '13' is bad.\nReinstall."));
}

TEST_F(Slots, WithoutNblogTheReportIsABox) {
  // A program directory holding everything but nblog.
  nbtest::ScratchDir dir;
  const std::string bin = nbtest::program_dir();
  for (const char* f : {"locres.so", "locres.res", "vlmui.so", "lrt_errs.dll"})
    fs::create_symlink(bin + "/" + f, dir.path + "/" + f);
  std::vector<std::string> got;
  {
    nbtest::ScopedProgDir prog(dir.path);
    locres::testing::restart();
    ASSERT_EQ(LR_INITRESOURCES(6, "lrt_errs.dll", 1), 1);
    LR_GETRESINST(11);
    got = boxes();
    locres::testing::restart();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], report_box("LR_GetResInst Slot '11' is bad.\nReinstall."));
}

}  // namespace
