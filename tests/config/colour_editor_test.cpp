// The colour editor driven through its dialogs on the headless desktop,
// against a session window that records the colours it is sent: table
// choice and Cancel, OK with and without changes, Save As, Delete with its
// refusals and renumbering, custom colours through the hooked colour
// dialog, and the lock and missing-library refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "clrdrop.h"
#include "colour.h"
#include "testsupport.h"
#include "win/commdlg.h"
#include "win/help.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"

namespace t = nbwin::testing;

namespace {

using Preview = std::array<COLORREF, 8>;
// Holds the tables sent to the session window, oldest first. SetUp empties it, so back() is the
// latest preview of the running test, and calling it needs at least one to have arrived.
std::vector<Preview> g_previews;

LRESULT session_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kMsgApplyColours) {
    Preview p{};
    // The eight colours are copied while the message is being handled, so a recorded preview does
    // not depend on the sender's buffer staying alive.
    std::memcpy(p.data(), reinterpret_cast<const COLORREF*>(l), sizeof p);
    g_previews.push_back(p);
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

// Binary mode keeps CR LF pairs as they are, so a before and after comparison of two reads is byte
// for byte. A file that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are written out before the next profile call reads them.
void write_all(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string get(const char* file, const char* section, const char* key) {
  char buf[128] = {};
  GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file);
  return buf;
}
// The same file as cfg_ + "/COLR.ATT", seen through the scratch C: drive. Profile calls take this
// form, and the stream helpers take the host path.
constexpr const char* kColr = "C:\\CFG\\COLR.ATT";
constexpr const char* kIni = "C:\\CFG\\NB400.INI";

// The delete dialog's list has the same control id, so the default serves both dialogs. LB_GETTEXT
// is given no buffer size, so an entry must fit in 63 characters and its terminator.
std::vector<std::string> list_entries(HWND dlg, int id = kIdcColourList) {
  std::vector<std::string> out;
  HWND list = GetDlgItem(dlg, id);
  const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[64] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}
int selected(HWND dlg, int id = kIdcColourList) {
  return static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCURSEL, 0, 0));
}
// LB_SETCURSEL does not notify the parent, so LBN_SELCHANGE is sent by hand. Without it the list
// would show the new entry while the dialog kept working on the old one. The notification packs
// the list window in the low word and the code in the high word.
void choose(HWND dlg, int entry, int id = kIdcColourList) {
  HWND list = GetDlgItem(dlg, id);
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(list, LBN_SELCHANGE));
  t::dlg_pump(dlg);
}
// The reply carries the colour in its low 24 bits and the mark in the top byte. The mask drops the
// mark, so a marked white swatch still equals RGB(255, 255, 255).
COLORREF swatch_colour(HWND dlg, int id) {
  return static_cast<COLORREF>(SendDlgItemMessage(dlg, id, CDM_GETCOLOR, 0, 0)) & 0x00FFFFFFu;
}
// The cast to the unsigned DWORD comes before the shift, so the top byte moves down without sign
// extension: 0x01FFFFFF gives 1.
int swatch_mark(HWND dlg, int id) {
  return static_cast<int>(static_cast<DWORD>(SendDlgItemMessage(dlg, id, CDM_GETCOLOR, 0, 0)) >> 24);
}
// Searches the boxes recorded since the last clear for a part of their text, so a match may come
// from an earlier step of the same test.
bool shown_text(const std::string& part) {
  for (const auto& b : t::message_boxes())
    if (b.text.find(part) != std::string::npos) return true;
  return false;
}

// These are the first eight colours of the two tables in the shipped file. They differ in the
// first entry alone, black against navy, so that element shows which table a preview came from.
constexpr Preview kStandard = {RGB(0, 0, 0),     RGB(0, 255, 0),   RGB(255, 255, 255), RGB(255, 0, 0),
                               RGB(0, 255, 255), RGB(255, 255, 0), RGB(255, 0, 255),   RGB(0, 128, 255)};
constexpr Preview kClassic = {RGB(0, 0, 128),    RGB(0, 255, 0),   RGB(255, 255, 255), RGB(255, 0, 0),
                              RGB(0, 255, 255),  RGB(255, 255, 0), RGB(255, 0, 255),   RGB(0, 128, 255)};

// Gives each test its own scratch drive with a colour file and an NB400.INI, a visible session
// window and the language library. Tests run the editor through edit() and then check files,
// message boxes and g_previews.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    g_previews.clear();
    lang_ = LoadLibrary("nb400lng.us");
    // By the 16-bit convention LoadLibrary reports failure as a value below 32, so a test for
    // non-zero would let an error code through.
    ASSERT_GE(lang_, 32);
    cfg_ = win_.dir.path + "/c/cfg";
    ::mkdir((win_.dir.path + "/c").c_str(), 0755);
    ::mkdir(cfg_.c_str(), 0755);
    // The tests change this copy, while the file in the source tree is just read.
    write_all(cfg_ + "/COLR.ATT", read_all(std::string(NB_SOURCE_DIR) + "/resources/attr/colr.att"));
    // Both devices start on Table1, so a test can tell a change to the session's own device from
    // one that touches the other device too.
    write_all(cfg_ + "/NB400.INI",
              "[Common]\r\nDevList=1 2\r\n[Device1]\r\nDevType=Display\r\nColorTable=Table1\r\n"
              "[Device2]\r\nDevType=Display\r\nColorTable=Table1\r\n");
    WNDCLASS wc{};
    wc.lpfnWndProc = session_proc;
    // Reserves the extra window bytes that SetWindowWord fills below; without them word 0 would
    // have no storage.
    wc.cbWndExtra = 4;
    wc.lpszClassName = "ColourSession";
    RegisterClass(&wc);
    session_ = CreateWindow("ColourSession", "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0, 0, 0,
                            nullptr);
    ASSERT_TRUE(session_);
    // Word 0 ties the window to device 1: the tests expect the editor to open on the table named
    // in [Device1] and to write its choice there.
    SetWindowWord(session_, 0, 1);
    // Tests that count boxes or expect none start from an empty record.
    t::clear_message_boxes();
  }
  void TearDown() override {
    t::reset_desktop();
    t::reset_dialogs();
    FreeLibrary(lang_);
  }
  // The values here turn up in the expectations: the caption on the message boxes, and the program
  // directory with the language code in the help file's path.
  CfgSession session() const {
    CfgSession s;
    s.session = session_;
    s.language = lang_;
    s.config_dir = "C:\\CFG\\";
    s.program_dir = "C:\\PROG\\";
    s.language_code = "US";
    s.caption = "Test Display";
    return s;
  }
  // Runs the editor with `script`; nested dialogs take the scripts after it.
  int edit(t::ModalScript script, std::vector<t::ModalScript> nested = {}) {
    // Scripts are queued in the order the dialogs will open, and before the call, because
    // OpenColourEditor does not return until the editor has closed. Each script therefore has to
    // end its own dialog.
    t::on_next_modal(std::move(script));
    for (auto& n : nested) t::on_next_modal(std::move(n));
    return OpenColourEditor(session());
  }
  std::string colr() const { return read_all(cfg_ + "/COLR.ATT"); }

  // Owns the scratch directory behind the C: drive. Being a member, it exists before SetUp runs
  // and outlives TearDown.
  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HINSTANCE lang_ = 0;
  HWND session_ = 0;
};

}  // namespace

TEST_F(Editor, OpensOnTheDevicesTableAndAnotherChoiceRecoloursAtOnceCancelPutsItBack) {
  const std::string before = colr();
  std::vector<std::string> entries;
  int sel = -1, current = 0;
  COLORREF element1 = 0;
  Preview after_choice{};
  EXPECT_EQ(edit([&](HWND dlg) {
              entries = list_entries(dlg);
              sel = selected(dlg);
              current = colour_editor_state().current_element;
              // Element swatches run from 301 for CLRX00, so 302 is CLRX01 and 309 is CLRX08.
              element1 = swatch_colour(dlg, 301);
              choose(dlg, 0);
              // The guard keeps back() off an empty vector. If no preview came, after_choice stays
              // all black and the comparison with kStandard fails.
              if (!g_previews.empty()) after_choice = g_previews.back();
              t::dlg_click(dlg, kIdcColourCancel);
            }),
            kColourEditorDone);
  // The work table is listed after the numbered ones, so for those the list index equals the table
  // number.
  EXPECT_EQ(entries, (std::vector<std::string>{"Standard", "Classic", "<Unsaved colours>"}));
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(current, 308);
  EXPECT_EQ(element1, RGB(0, 0, 128));
  EXPECT_EQ(after_choice, kStandard);
  ASSERT_FALSE(g_previews.empty());
  EXPECT_EQ(g_previews.back(), kClassic);  // Cancel sends the colours the session had
  EXPECT_EQ(colr(), before);
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table1");
}

TEST_F(Editor, OkWithoutChangesAssignsTheChosenTableAndWritesNothingIntoTheColourFile) {
  const std::string before = colr();
  edit([&](HWND dlg) {
    choose(dlg, 0);
    t::dlg_click(dlg, kIdcColourOk);
  });
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table0");
  // Device 2 used the same table and must keep it, since the choice belongs to one session.
  EXPECT_EQ(get(kIni, "Device2", "ColorTable"), "Table1");
  EXPECT_EQ(colr(), before);
  // A question about changed colours would be recorded here, so an empty list shows that choosing
  // another table does not count as an edit.
  EXPECT_TRUE(t::message_boxes().empty());
}

TEST_F(Editor, SwatchClickRecoloursLiveAndOkAnsweredNoKeepsTheEditsInTheWorkTable) {
  Preview live{};
  bool define_enabled = true;
  edit([&](HWND dlg) {
    // The element is clicked first because a palette swatch colours whichever element is current.
    t::dlg_click(dlg, 301);
    t::dlg_click(dlg, 203);  // red
    // Taken before OK, because closing the editor sends another preview that would hide this one.
    live = g_previews.back();
    define_enabled = t::dlg_enabled(dlg, kIdcColourDefine);
    // The answer is queued ahead of the click, since the box opens and closes inside it.
    t::answer_message_box(IDNO);
    t::dlg_click(dlg, kIdcColourOk);
  });
  EXPECT_EQ(live[0], RGB(255, 0, 0));
  // The neighbouring element keeps its Classic colour, so the click changed the current element
  // and not the next one.
  EXPECT_EQ(live[1], kClassic[1]);
  EXPECT_FALSE(define_enabled);
  EXPECT_TRUE(shown_text("The colours have been changed."));
  // The kept edit is in the work section as hex pairs, red first, while the next check shows
  // Table1 still navy.
  EXPECT_EQ(get(kColr, "UNSAVE", "CLRX00"), "FF 00 00");
  EXPECT_EQ(get(kColr, "Table1", "CLRX00"), "00 00 80");
  EXPECT_EQ(g_previews.back(), kClassic);  // the session goes back to its colours
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table1");

  // The work entry shows the kept edits again.
  COLORREF kept = 0;
  edit([&](HWND dlg) {
    // With two numbered tables at 0 and 1, the work entry is at index 2.
    choose(dlg, 2);
    kept = swatch_colour(dlg, 301);
    t::dlg_click(dlg, kIdcColourOk);  // refused on the work entry
    // The refused OK leaves the editor open, so the script has to close it by Cancel.
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(kept, RGB(255, 0, 0));
  EXPECT_TRUE(shown_text("The colours cannot be saved: <Unsaved colours>"));
}

TEST_F(Editor, OkAnsweredYesSavesIntoTheTableButNeverIntoTheFirst) {
  edit([&](HWND dlg) {
    t::dlg_click(dlg, 302);
    t::dlg_click(dlg, 210);  // navy
    t::answer_message_box(IDYES);
    t::dlg_click(dlg, kIdcColourOk);
  });
  // Navy is RGB(0, 0, 128), and 128 is hex 80, hence "00 00 80" under the key of element 302.
  EXPECT_EQ(get(kColr, "Table1", "CLRX01"), "00 00 80");
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table1");

  bool still_open = false;
  edit([&](HWND dlg) {
    choose(dlg, 0);
    t::dlg_click(dlg, 301);
    t::dlg_click(dlg, 205);
    t::answer_message_box(IDYES);
    t::dlg_click(dlg, kIdcColourOk);
    // Read before Cancel. The second half shows that the message box has gone and the editor is
    // the active dialog again.
    still_open = IsWindow(dlg) && t::active_modal() == dlg;
    t::dlg_press_cancel(dlg);
  });
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(shown_text("the first colour table cannot be changed."));
  EXPECT_EQ(get(kColr, "Table0", "CLRX00"), "00 00 00");
}

TEST_F(Editor, SaveAsMakesANewTableWithTheColoursShownAndTheDeviceUsesIt) {
  std::vector<std::string> entries;
  int sel = -1;
  std::string offered;
  edit(
      [&](HWND dlg) {
        // The ninth colour is not part of the eight in a preview, so this edit is checked through
        // CLRX08 in the file.
        t::dlg_click(dlg, 309);
        t::dlg_click(dlg, 211);  // purple as the ninth colour
        // The save dialog runs inside this click, so the list read on the next line already
        // contains the new table.
        t::dlg_click(dlg, kIdcColourSaveAs);
        entries = list_entries(dlg);
        sel = selected(dlg);
        t::dlg_click(dlg, kIdcColourOk);  // nothing changed since the save
      },
      {[&](HWND save) {
        offered = t::dlg_text(save, kIdcColourName);
        t::dlg_retype(save, kIdcColourName, "Purple");
        // The save dialog's confirming button shares its id with the editor's button that opens
        // it; the window handle tells them apart.
        t::dlg_click(save, kIdcColourSaveAs);
      }});
  EXPECT_EQ(offered, "Classic");
  EXPECT_EQ(entries, (std::vector<std::string>{"Standard", "Classic", "Purple", "<Unsaved colours>"}));
  EXPECT_EQ(sel, 2);
  // The count is the highest table number and leaves out Table0: tables 0, 1 and 2 give "2".
  EXPECT_EQ(get(kColr, "GLOBAL", "NumberOfColorTables"), "2");
  EXPECT_EQ(get(kColr, "Table2", "Description"), "Purple");
  EXPECT_EQ(get(kColr, "Table2", "CLRX00"), "00 00 80");
  EXPECT_EQ(get(kColr, "Table2", "CLRX08"), "80 00 80");
  // The user edits nine colours, CLRX00 to CLRX08. A later key such as CLRX0F is taken from the
  // first table.
  EXPECT_EQ(get(kColr, "Table2", "CLRX0F"), get(kColr, "Table0", "CLRX0F"));
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table2");
  EXPECT_FALSE(shown_text("The colours have been changed."));
}

TEST_F(Editor, SaveAsRefusals) {
  // The work table's name, and the first table's own name.
  t::answer_message_box(IDOK);
  // One answer for each of the two refusal boxes.
  t::answer_message_box(IDOK);
  edit(
      [&](HWND dlg) {
        t::dlg_click(dlg, kIdcColourSaveAs);
        // The save dialog offers the current table's name, so after this choice the second script
        // can confirm "Standard" without typing it.
        choose(dlg, 0);
        t::dlg_click(dlg, kIdcColourSaveAs);
        t::dlg_press_cancel(dlg);
      },
      {[&](HWND save) {
         t::dlg_retype(save, kIdcColourName, "<Unsaved colours>");
         t::dlg_click(save, kIdcColourSaveAs);
       },
       [&](HWND save) { t::dlg_click(save, kIdcColourSaveAs); }});
  EXPECT_TRUE(shown_text("The colours cannot be saved: <Unsaved colours>"));
  EXPECT_TRUE(shown_text("The colours cannot be saved: the first colour table cannot be changed."));
  // Neither refusal added a table, so the count is still that of the shipped file.
  EXPECT_EQ(get(kColr, "GLOBAL", "NumberOfColorTables"), "1");

  // More than forty tables: no save dialog at all. (The tables the count
  // claims are not there: the list says so first.)
  WritePrivateProfileString("GLOBAL", "NumberOfColorTables", "41", kColr);
  // Drops the boxes of the first part, so the text found below comes from this run.
  t::clear_message_boxes();
  t::answer_message_box(IDOK);
  edit([&](HWND dlg) {
    t::dlg_click(dlg, kIdcColourSaveAs);
    t::dlg_press_cancel(dlg);
  });
  EXPECT_TRUE(shown_text("No more colour tables can be added."));
  // The scripts queued in both parts have been taken, so none is left to run in a later dialog.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
}

TEST_F(Editor, DeleteRefusesTheFirstTwoAndTablesInUseAndRenumbersTheRest) {
  // Four tables: Standard, Classic, Sea (used by nobody), Desert (used by device 2).
  std::array<COLORREF, kColourElements> nine{};
  // Receives the number of the table just added: 2 for Sea, then 3 for Desert.
  int n = 0;
  nine.fill(RGB(0, 128, 128));
  ASSERT_EQ(colour_table_add(kColr, "Sea", nine, n), ColourFileResult::Ok);
  nine.fill(RGB(200, 150, 0));
  ASSERT_EQ(colour_table_add(kColr, "Desert", nine, n), ColourFileResult::Ok);
  // With device 1 on Desert the editor opens on table 3, above the one to be deleted, so its own
  // number has to move too.
  WritePrivateProfileString("Device1", "ColorTable", "Table3", kIni);
  WritePrivateProfileString("Device2", "ColorTable", "Table3", kIni);

  auto delete_entry = [](int entry) {
    // The entry is captured by value because the script runs long after delete_entry has returned.
    return [entry](HWND del) {
      choose(del, entry, kIdcColourList);
      t::dlg_click(del, kIdcColourDeleteNow);
    };
  };
  std::vector<std::string> after;
  int sel = -1;
  t::answer_message_box(IDOK);   // table 1 refused
  t::answer_message_box(IDYES);  // Desert: asked, then refused as in use
  t::answer_message_box(IDOK);
  t::answer_message_box(IDYES);  // Sea: deleted
  edit(
      [&](HWND dlg) {
        // Each click opens a delete dialog that takes the next script, so the three clicks meet
        // entries 1, 3 and 2 in turn.
        t::dlg_click(dlg, kIdcColourDelete);
        t::dlg_click(dlg, kIdcColourDelete);
        t::dlg_click(dlg, kIdcColourDelete);
        after = list_entries(dlg);
        sel = selected(dlg);
        // Leaving by Cancel does not bring Sea back: the checks below still find the shorter file
        // and the renumbered devices.
        t::dlg_press_cancel(dlg);
      },
      {delete_entry(1), delete_entry(3), delete_entry(2)});
  EXPECT_TRUE(shown_text("This colour table cannot be deleted: the first two colour tables cannot be deleted."));
  EXPECT_TRUE(shown_text("The colour table Desert is used by a session and cannot be deleted."));
  EXPECT_TRUE(shown_text("Delete the colour table Sea?"));
  EXPECT_EQ(after, (std::vector<std::string>{"Standard", "Classic", "Desert", "<Unsaved colours>"}));
  EXPECT_EQ(sel, 2);  // the editor's table moved down with its number
  // The state is read after the editor has closed and still gives the renumbered table.
  EXPECT_EQ(colour_editor_state().current_table, 2);
  EXPECT_EQ(get(kColr, "Table2", "Description"), "Desert");
  EXPECT_EQ(get(kColr, "GLOBAL", "NumberOfColorTables"), "2");
  // Table3 became Table2 in the colour file, so both devices must follow or they would name a
  // table that no longer exists.
  EXPECT_EQ(get(kIni, "Device1", "ColorTable"), "Table2");
  EXPECT_EQ(get(kIni, "Device2", "ColorTable"), "Table2");
}

TEST_F(Editor, CustomColourFromTheColourDialogWhoseAddButtonAlsoConfirms) {
  bool define_enabled = false;
  COLORREF element = 0, custom = 0;
  edit(
      [&](HWND dlg) {
        t::dlg_click(dlg, 304);
        t::dlg_click(dlg, 252);
        // Define is enabled here because a custom swatch was clicked; after the palette swatch in
        // the earlier test it was disabled.
        define_enabled = t::dlg_enabled(dlg, kIdcColourDefine);
        t::dlg_click(dlg, kIdcColourDefine);
        element = swatch_colour(dlg, 304);
        custom = swatch_colour(dlg, 252);
        t::dlg_press_cancel(dlg);
      },
      {[&](HWND cc) {
        t::dlg_retype(cc, COLOR_RED, "200");
        t::dlg_retype(cc, COLOR_GREEN, "100");
        t::dlg_retype(cc, COLOR_BLUE, "48");
        // No click on OK follows, so the script depends on this button closing the colour dialog
        // as well.
        t::dlg_click(cc, COLOR_ADD);
      }});
  EXPECT_TRUE(define_enabled);
  // In hex 200 is C8, 100 is 64 and 48 is 30. Swatch 252 is stored under CLRX01, and the value
  // remains after the editor is cancelled.
  EXPECT_EQ(get(kColr, "CUST", "CLRX01"), "C8 64 30");
  EXPECT_EQ(custom, RGB(200, 100, 48));
  EXPECT_EQ(element, RGB(200, 100, 48));
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
}

TEST_F(Editor, LockedOrWithoutTheSwatchLibraryNoDialogOpens) {
  WritePrivateProfileString("Common", "Object2", "8", kIni);
  WritePrivateProfileString("Common", "Object3", "1", kIni);
  // Called without a script, because no dialog may open that would use it up.
  EXPECT_EQ(OpenColourEditor(session()), kColourEditorLocked);
  // Fatal on failure, since the next two checks index the first box.
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text, "Changing the colours has been turned off by the administrator.");
  EXPECT_EQ(t::message_boxes()[0].caption, "Test Display");

  // Changing Object3 from 1 to 2 is enough to get past the lock, so the next refusal comes from
  // the library check.
  WritePrivateProfileString("Common", "Object3", "2", kIni);
  nbtest::ScratchDir empty;
  // Points the program directory at an empty one, where CLRDROP.DLL is not found. Declared after
  // the scratch directory, it is destroyed before it.
  nbtest::ScopedProgDir prog(empty.path);
  t::clear_message_boxes();
  EXPECT_EQ(OpenColourEditor(session()), kColourEditorNoSwatches);
  EXPECT_TRUE(shown_text("CLRDROP.DLL cannot be found"));
}

TEST_F(Editor, ElementMatchingAPaletteSwatchHighlightsIt) {
  int mark_white = -1, mark_first = -1, highlighted = 0;
  edit([&](HWND dlg) {
    // With NB400_COLOUR_PNG set, a picture of the dialog as it opens is written to that path.
    // Unset, the test is unaffected.
    if (const char* png = getenv("NB400_COLOUR_PNG")) t::snapshot_png(dlg, png, false);
    t::dlg_click(dlg, 303);  // white in the Classic table: swatch 201
    mark_white = swatch_mark(dlg, 201);
    highlighted = colour_editor_state().highlighted;
    // This is the mark on the clicked element itself, so element and palette swatch are both
    // marked at once.
    mark_first = swatch_mark(dlg, 303);
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(mark_white, 1);
  EXPECT_EQ(highlighted, 201);
  EXPECT_EQ(mark_first, 1);
}

TEST_F(Editor, HelpButtonAndF1OpenTheEditorsTopic) {
  // SetUp does not clear help requests, so the count of two below needs this.
  t::clear_help_requests();
  t::answer_message_box(IDOK);  // in case the help file is reported missing
  t::answer_message_box(IDOK);
  edit([&](HWND dlg) {
    t::key_press(VK_F1);
    // The key has to be pumped through the dialog before the button is clicked.
    t::dlg_pump(dlg);
    t::dlg_click(dlg, kIdcColourHelp);
    t::dlg_press_cancel(dlg);
  });
  const auto help = t::help_requests();
  // One request for F1 and one for the button; both must name the same file and topic.
  ASSERT_EQ(help.size(), 2u);
  for (const auto& h : help) {
    // The name joins the program directory, "quiln" and the language code "US" from session().
    EXPECT_EQ(h.file, "C:\\PROG\\quilnUS.hlp");
    EXPECT_EQ(h.command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(h.data, 920u);
  }
}

TEST_F(Editor, KeyboardMovesThroughTheGroupsAndSpaceTakesACustomColour) {
  // Written before the editor opens, so the first custom swatch has a colour that can be told from
  // the palette's.
  WritePrivateProfileString("CUST", "CLRX00", "12 34 56 ", kColr);
  int after_down = 0;
  COLORREF from_palette = 0, after_tab_to_custom = 0, from_custom = 0;
  int mark = -1;
  edit([&](HWND dlg) {
    t::key_press(VK_TAB);   // the list -> the first element
    t::dlg_pump(dlg);
    t::key_press(VK_DOWN);  // the second element
    t::dlg_pump(dlg);
    // Each key is pumped before the state is read; otherwise the focus would not have moved yet.
    after_down = colour_editor_state().current_element;
    mark = swatch_mark(dlg, 302);
    t::key_press(VK_TAB);   // the palette: its first swatch gives its colour
    t::dlg_pump(dlg);
    // Moves to the second palette swatch, whose light grey is taken without a press of Space.
    t::key_press(VK_RIGHT);
    t::dlg_pump(dlg);
    from_palette = swatch_colour(dlg, 302);
    t::key_press(VK_TAB);   // the custom colours: the focus alone takes none
    t::dlg_pump(dlg);
    // Still the palette's grey, which shows that reaching the custom group has not overwritten the
    // element.
    after_tab_to_custom = swatch_colour(dlg, 302);
    t::key_press(VK_SPACE);
    t::dlg_pump(dlg);
    from_custom = swatch_colour(dlg, 302);
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(after_down, 302);
  EXPECT_EQ(mark, 1);  // marked as selected while it has the focus
  EXPECT_EQ(from_palette, RGB(192, 192, 192));
  EXPECT_EQ(after_tab_to_custom, RGB(192, 192, 192));
  // The file's pairs are hex with red first, so "12 34 56" is red 0x12, green 0x34 and blue 0x56.
  EXPECT_EQ(from_custom, RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(g_previews.back(), kClassic);  // cancelled
}
