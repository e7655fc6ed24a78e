// The transfer program's windows against hostsim: the SQL options dialog
// building a joined request from the host's lists, the progress dialog of
// a run and its Cancel, the option dialogs, Field Information, Save As Icon
// through a Program Manager stand-in, the main window's look and commands.
#include <filesystem>

#include "ftwindow.h"
#include "programfixture.h"
#include "progman.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/commdlg.h"
#include "win/help.h"
#include "win/testing_help.h"

using namespace ft;
using fttest::ProgramTest;
namespace t = nbwin::testing;

namespace {

// ---- The rules, as tables ----

struct ListButtonCase {
  // The text of the From edit as it stands; the rule looks at the last file name in it.
  const char* last;
  // Which list the button would fetch next: libraries, files, members or formats.
  int mode;
  // String id of the button caption that goes with the mode.
  UINT text;
};

// The button offers the next missing part of the last name. Blank text asks for a library, a bare
// library or a generic file name asks for files, a whole file name or "(*)" asks for members, and
// a member with no format or ",*" asks for formats. A complete "LIB/FILE(MBR,FMT)" needs nothing
// more, so the cycle starts again at libraries. Trailing spaces do not change the answer.
TEST(WindowRules, ListButtonFollowsTheLastFileName) {
  const ListButtonCase cases[] = {
      {"", kListLibrary, 2111},           {"   ", kListLibrary, 2111},
      {"NB400DEMO/", kListFiles, 2110},   {"NB400DEMO/  ", kListFiles, 2110},
      {"NB400DEMO/C*", kListFiles, 2110}, {"NB400DEMO/CUSTOMER", kListMember, 2113},
      {"LIB/FILE(*)", kListMember, 2113}, {"LIB/FILE(MBR)", kListFormat, 2112},
      {"LIB/FILE(MBR,*)", kListFormat, 2112}, {"LIB/FILE(MBR,FMT)", kListLibrary, 2111},
  };
  // Mode and caption are checked together, because a caption that disagreed with the mode would
  // promise one list and fetch another.
  for (const auto& c : cases) {
    ListButton b = ListButtonFor(c.last);
    EXPECT_EQ(b.mode, c.mode) << c.last;
    EXPECT_EQ(b.textId, c.text) << c.last;
  }
}

// The pressed picture 1997 wins over the other states, as the rows for index 0 and index 8 show.
// Otherwise the focused picture is the plain one's number plus one: 1989 and 1990 for index 2 when
// current, 1986 and 1987 for index 8 when not. Indexes 2 and 7 differ when current but share 1996
// when focused and not current.
TEST(WindowRules, ClauseButtonPictures) {
  struct Case {
    int index;
    bool current, focus, pressed;
    int bitmap;
  } cases[] = {
      {2, true, false, false, 1989}, {2, true, true, false, 1990}, {2, false, false, false, 1995},
      {2, false, true, false, 1996}, {7, true, false, false, 1992}, {7, true, true, false, 1993},
      {7, false, true, false, 1996}, {8, false, false, false, 1986}, {8, false, true, false, 1987},
      {0, true, true, true, 1997},   {8, false, false, true, 1997},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClauseButtonBitmap(c.index, c.current, c.focus, c.pressed), c.bitmap) << c.index;
}

// With replace off, the row is appended after ", ", unless the text is empty or already ends in a
// comma, whose following spaces are kept. With replace on, the row takes the place of the last
// name and earlier names stay. The comma inside "LIB/F(M,*)" does not separate files: the whole
// name is replaced, not just the part after the comma.
TEST(WindowRules, RowsGoIntoTheFromClause) {
  struct Case {
    const char* from;
    const char* row;
    bool replace;
    const char* result;
  } cases[] = {
      {"", "NB400DEMO/", false, "NB400DEMO/"},
      {"LIB/A", "LIB/B", false, "LIB/A, LIB/B"},
      {"LIB/A,  ", "LIB/B", false, "LIB/A,  LIB/B"},
      {"NB400DEMO/", "NB400DEMO/CUSTOMER", true, "NB400DEMO/CUSTOMER"},
      {"LIB/A, NB400DEMO/C*", "NB400DEMO/CUSTOMER", true, "LIB/A, NB400DEMO/CUSTOMER"},
      {"LIB/F(M,*)", "LIB/F(M,FMT)", true, "LIB/F(M,FMT)"},
  };
  for (const auto& c : cases) EXPECT_EQ(InsertFromRow(c.from, c.row, c.replace), c.result) << c.from;
}

// The item's form decides how it joins. One with a slash is a new name and is added after a comma;
// a plain name fills the file part, so "LIB/C*" with CUSTOMER gives "LIB/CUSTOMER"; "(M1)"
// replaces "(*)"; and ",FMT)" takes the place of the closing parenthesis. Only the last name in
// the list is completed.
TEST(WindowRules, FileListComposedFromListItems) {
  struct Case {
    const char* text;
    const char* item;
    const char* result;
  } cases[] = {
      {"LIB/*", "FILE1", "LIB/FILE1"},
      {"A/B", "C/D", "A/B, C/D"},
      {"A/B,", "C/D", "A/B,C/D"},
      {"", "NB400DEMO/", "NB400DEMO/"},
      {"LIB/F(*)", "(M1)", "LIB/F(M1)"},
      {"LIB/F(M1)", ",FMT)", "LIB/F(M1,FMT)"},
      {"X/Y, LIB/C*", "CUSTOMER", "X/Y, LIB/CUSTOMER"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeFileList(c.text, c.item), c.result) << c.text;
}

// The boundary is extra plus right * value / total in whole numbers: 100 * 1 / 3 is 33, and the
// extra 4 makes 37. A value beyond the total counts as the total, so 5 of 4 still gives 100
// percent and 400 + 3 = 403.
TEST(WindowRules, BarFillAndPercentage) {
  struct Case {
    int right;
    uint32_t value, total;
    int extra, boundary, percent;
  } cases[] = {
      {200, 50, 200, 3, 53, 25},
      {200, 0, 10, 3, 3, 0},
      {200, 10, 10, 3, 203, 100},
      {100, 1, 3, 4, 37, 33},
      // Byte totals of a large send: no overflow, no negative percentage.
      {400, 3000000000u, 4000000000u, 3, 303, 75},
      {400, 5, 4, 3, 403, 100},
  };
  // The large row needs a product wider than 32 bits: 400 * 3000000000 is 1.2e12, which divided by
  // the total gives 300, plus 3.
  for (const auto& c : cases) {
    BarFill f = ComputeBarFill(c.right, c.value, c.total, c.extra);
    EXPECT_EQ(f.boundary, c.boundary) << c.value << "/" << c.total;
    EXPECT_EQ(f.percent, c.percent) << c.value << "/" << c.total;
  }
}

// The first argument chooses the picture family by screen height. For the logo on a 768-line
// screen the second argument matters too: 20 takes the 8514 picture, while 16 falls back to the
// VGA one. On a 300-line screen, 20 does not lift it above EGA. The last argument picks up or down
// for the arrow, and G or R for the logo.
TEST(WindowRules, BitmapsByScreenAndFont) {
  EXPECT_STREQ(ArrowBitmap(350, true), "EGAUP1ARROW");
  EXPECT_STREQ(ArrowBitmap(480, false), "VGADW1ARROW");
  EXPECT_STREQ(ArrowBitmap(768, true), "UP18514ARROW");
  EXPECT_STREQ(LogoBitmap(480, 16, false), "VGARHeart");
  EXPECT_STREQ(LogoBitmap(768, 20, true), "G8514Heart");
  EXPECT_STREQ(LogoBitmap(768, 16, false), "VGARHeart");
  EXPECT_STREQ(LogoBitmap(300, 20, true), "EGAGHeart");
}

// The same control can have two topics: 116 gives 272 or 257 depending on the last argument.
// Notifications for a control losing the focus give 0, so leaving an edit or combo box does not
// count as asking for help on it. Control 120 has no topic and gives 0 as well.
TEST(WindowRules, HelpContexts) {
  EXPECT_EQ(HelpContextFor(116, 0, true), 272);
  EXPECT_EQ(HelpContextFor(116, 0, false), 257);
  EXPECT_EQ(HelpContextFor(102, EN_KILLFOCUS, true), 0);
  EXPECT_EQ(HelpContextFor(102, EN_CHANGE, true), 259);
  EXPECT_EQ(HelpContextFor(112, CBN_KILLFOCUS, true), 0);
  EXPECT_EQ(HelpContextFor(169, 0, true), 293);
  EXPECT_EQ(HelpContextFor(120, 0, true), 0);
}

// Program Manager commands are bracketed text with arguments split at commas, so an argument
// holding a comma, bracket or parenthesis has to be quoted to stay one argument. Quotes inside are
// doubled, and a plain path passes through unchanged.
TEST(WindowRules, ProgramManagerArgumentsCannotEndTheCommand) {
  EXPECT_EQ(ProgmanQuote("C:\\P\\CUST.ATO"), "C:\\P\\CUST.ATO");
  EXPECT_EQ(ProgmanQuote("A,B"), "\"A,B\"");
  EXPECT_EQ(ProgmanQuote("X)][DeleteGroup(Main)"), "\"X)][DeleteGroup(Main)\"");
  EXPECT_EQ(ProgmanQuote("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// ---- The windows ----

class Window : public ProgramTest {
 protected:
  // The base fixture comes first because the main window is built on the state it prepares. An
  // ASSERT that fails here skips the test body but still runs TearDown.
  void SetUp() override {
    ProgramTest::SetUp();
    w = CreateMainWindow(0);
    ASSERT_NE(w, 0);
    ASSERT_EQ(StartUpFromCommandLine(""), 1);
    ShowWindow(w, SW_SHOWNORMAL);
    // Messages posted by start-up are worked off now, so that a test does not see their effects
    // mixed with its own.
    t::run_until_idle();
  }
  // The window goes before the base fixture takes its state down. The IsWindow test covers a SetUp
  // that stopped before the window existed, when w is still 0.
  void TearDown() override {
    if (IsWindow(w)) DestroyWindow(w);
    ProgramTest::TearDown();
  }
  // Copies a list box's rows in list order, so a position in the result is also the row's index in
  // the control. Choose depends on this.
  static std::vector<std::string> Rows(HWND dlg, int id) {
    HWND list = t::dlg_item(dlg, id);
    std::vector<std::string> out;
    for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
      char s[512] = "";
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s));
      out.push_back(s);
    }
    return out;
  }
  // A row chosen by a double click, after the focus left the edit box.
  static void Choose(HWND dlg, int id, const std::string& row) {
    // The row must match exactly, spaces included. The ASSERT below returns from this helper only;
    // the script that called it carries on.
    HWND list = t::dlg_item(dlg, id);
    std::vector<std::string> rows = Rows(dlg, id);
    auto it = std::find(rows.begin(), rows.end(), row);
    ASSERT_NE(it, rows.end()) << row;
    SetFocus(list);
    // LB_SETCURSEL sends the parent no notification, so the double click is sent by hand. The
    // message packs the list's handle in the low word of lParam and the notification code in the
    // high word, the 16-bit Windows layout.
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(it - rows.begin()), 0);
    SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(static_cast<WORD>(list), LBN_DBLCLK));
    t::dlg_pump(dlg);
  }
  // Appends to the clause edit box 321 as if typed. The selection is first moved to the end, in
  // the 16-bit form with both positions in lParam; without that, text that is still selected would
  // be overwritten by the first key.
  static void TypeAtEnd(HWND dlg, const char* text) {
    HWND edit = t::dlg_item(dlg, 321);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0xFFFF, 0xFFFF));
    t::type_text(text);
    t::dlg_pump(dlg);
  }
  // The main window; 0 until SetUp has created it.
  HWND w = 0;
};

// Builds a request clause by clause in the dialog, checks what View All and OK make of it, then
// runs it. The values are gathered inside the script and compared after the dialog has closed.
TEST_F(Window, SqlOptionsBuildAJoinedRequestFromTheHostLists) {
  std::string from, where, order, select, join, viewAll;
  std::vector<std::string> libraries, files, fields;
  bool joinBefore = true, joinAfter = false;
  // The script has to be queued before the command that opens the dialog, because that SendMessage
  // does not return until the dialog ends.
  t::on_next_modal([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, 326), "L&ist Library");
    // With no file chosen there is nothing to join, so JOIN BY starts out disabled.
    joinBefore = t::dlg_enabled(dlg, 306);
    t::dlg_click(dlg, 326);
    libraries = Rows(dlg, 323);
    Choose(dlg, 323, "NB400DEMO/");
    EXPECT_EQ(t::dlg_text(dlg, 326), "L&ist Files");
    t::dlg_click(dlg, 326);
    files = Rows(dlg, 323);
    Choose(dlg, 323, "NB400DEMO/CUSTOMER");
    // The second file is typed rather than picked, so the join controls must follow the text of
    // the edit box as well as list choices.
    TypeAtEnd(dlg, ", NB400DEMO/ORDERS");
    joinAfter = t::dlg_enabled(dlg, 306) && t::dlg_enabled(dlg, 318);
    from = t::dlg_text(dlg, 321);

    t::dlg_click(dlg, 302);  // WHERE
    // The same button and list now serve fields, because the current clause is no longer FROM.
    // Field names carry T01 or T02 for the file's place in the FROM list.
    t::dlg_click(dlg, 326);
    fields = Rows(dlg, 323);
    Choose(dlg, 323, "T02.AMOUNT");
    // Operations go in exactly as listed, with no space added: the field, ">" and the typed " 100"
    // make "T02.AMOUNT> 100".
    Choose(dlg, 322, ">");
    TypeAtEnd(dlg, " 100");
    where = t::dlg_text(dlg, 321);

    t::dlg_click(dlg, 305);  // ORDER BY: the fields list stays
    Choose(dlg, 323, "T02.ORDNO");
    // This row has its own spaces, which is why the expected ORDER BY text ends in one.
    Choose(dlg, 322, " DESC ");
    order = t::dlg_text(dlg, 321);

    t::dlg_click(dlg, 306);  // JOIN BY
    Choose(dlg, 323, "T01.CUSTNO");
    // Space in the operations list works as a double click.
    HWND ops = t::dlg_item(dlg, 322);
    // The key press goes to the focused window, so the list needs the focus first. Row 0 is
    // expected to be "=", as the finished join text shows.
    SetFocus(ops);
    SendMessage(ops, LB_SETCURSEL, 0, 0);
    t::key_press(VK_SPACE);
    t::dlg_pump(dlg);
    Choose(dlg, 323, "T02.CUSTNO");
    join = t::dlg_text(dlg, 321);

    t::dlg_click(dlg, 301);  // SELECT: its "*" is selected, so it is replaced
    HWND edit = t::dlg_item(dlg, 321);
    // EM_GETSEL returns the start in the low word and the end in the high word: 0 and 1 cover the
    // single "*".
    EXPECT_EQ(static_cast<DWORD>(SendMessage(edit, EM_GETSEL, 0, 0)), MAKELONG(0, 1));
    t::type_text("T01.NAME, T02.ORDNO, T02.ORDDATE");
    t::dlg_pump(dlg);
    select = t::dlg_text(dlg, 321);
    CheckDlgButton(dlg, 318, BST_UNCHECKED);

    t::dlg_click(dlg, 307);  // View All: read-only, list choices ignored
    viewAll = t::dlg_text(dlg, 321);
    // Picking a row while View All is current must leave the text as it was.
    Choose(dlg, 322, ")");
    EXPECT_EQ(t::dlg_text(dlg, 321), viewAll);
    t::dlg_click(dlg, IDOK);
  });
  // Opens the dialog and runs the script above to its end; from here on the captured values are
  // complete.
  SendMessage(w, WM_COMMAND, 116, 0);

  EXPECT_FALSE(joinBefore);
  EXPECT_TRUE(joinAfter);
  EXPECT_NE(std::find(libraries.begin(), libraries.end(), "NB400DEMO/"), libraries.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "NB400DEMO/ORDERS"), files.end());
  // CUSTOMER and ORDERS have 14 fields together, the same number Field Information lists under its
  // heading row.
  ASSERT_GE(fields.size(), 14u);
  EXPECT_EQ(fields[0], "T01.CUSTNO");
  EXPECT_EQ(from, "NB400DEMO/CUSTOMER, NB400DEMO/ORDERS");
  EXPECT_EQ(where, "T02.AMOUNT> 100");
  EXPECT_EQ(order, "T02.ORDNO DESC ");
  EXPECT_EQ(join, "T01.CUSTNO=T02.CUSTNO");
  EXPECT_EQ(select, "T01.NAME, T02.ORDNO, T02.ORDDATE");
  // View All writes each filled clause as its name, two spaces, the text and a line break. GROUP
  // BY is empty here and is left out altogether.
  EXPECT_EQ(viewAll,
            "FROM  NB400DEMO/CUSTOMER, NB400DEMO/ORDERS\r\nSELECT  T01.NAME, T02.ORDNO, T02.ORDDATE\r\n"
            "WHERE  T02.AMOUNT> 100\r\nORDER BY  T02.ORDNO DESC \r\nJOIN BY  T01.CUSTNO=T02.CUSTNO\r\n");
  // OK stores the clauses and the file list.
  EXPECT_EQ(Clause(kClauseSelect), select);
  EXPECT_EQ(Clause(kClauseWhere), where);
  EXPECT_EQ(Clause(kClauseOrderBy), order);
  EXPECT_EQ(Clause(kClauseJoinBy), join);
  EXPECT_EQ(Clause(kClauseGroupBy), "");
  // Box 318 was unchecked before OK, and PARTOUT is expected to be 0 to match.
  EXPECT_EQ(statement_state().clauses.PARTOUT, 0);
  // After OK the main window's file box shows the list composed in the dialog.
  EXPECT_EQ(t::dlg_text(w, 112), from);

  // The run of that request, to its end.
  t::dlg_retype(w, 102, "C:\\OUT\\JOIN.TXT");
  // The target directory has to exist before the run writes its file there.
  std::filesystem::create_directories(HostPath("OUT"));
  program().profile.DATEFORMAT = 5;
  SendMessage(w, WM_COMMAND, 120, 0);
  t::run_until_idle();
  // The joined rows come in descending order number, 500003 before 500001, as ORDER BY asks.
  // Columns have fixed widths with nothing between them, so the date follows the number directly.
  // The last byte, 0x1A, is the DOS end-of-file mark.
  EXPECT_EQ(Read("OUT/JOIN.TXT"),
            "Arlen Fabrics         50000304/03/1992\r\n"
            "Arlen Fabrics         50000104/01/1992\r\n\x1A")
      << ::testing::PrintToString(Boxes());
}

// Cancel treats the two kinds of edit differently. Clause texts go back to what was stored, while
// the edited file list stays in the profile's AS4FILENAME; the main window's box keeps the old
// list.
TEST_F(Window, SqlOptionsCancelKeepsTheEditedFileListOutOfTheWindow) {
  t::dlg_retype(w, 112, "NB400DEMO/CUSTOMER");
  // An empty SELECT is stored on purpose: the dialog must show it as "*".
  statement_state().clauses.texts[kClauseSelect] = "";
  statement_state().clauses.texts[kClauseWhere] = "CITY = 'Leeds'";
  std::string select, reset;
  t::on_next_modal([&](HWND dlg) {
    TypeAtEnd(dlg, ", NB400DEMO/ORDERS");
    t::dlg_click(dlg, 301);
    select = t::dlg_text(dlg, 321);
    t::dlg_click(dlg, 307);
    // Reset asks for confirmation, so the answer has to be waiting before the click.
    t::answer_message_box(IDOK);
    t::dlg_click(dlg, 308);  // Reset, with View All current: rebuilt
    t::dlg_pump(dlg);
    // The rebuilt text has lost the WHERE clause and shows SELECT as "*", but keeps the FROM list
    // with the file just typed.
    reset = t::dlg_text(dlg, 321);
    InvalidateRect(dlg, nullptr, TRUE);
    t::dlg_pump(dlg);
    EXPECT_TRUE(t::snapshot_png(dlg, nbtest::program_dir() + "/ft_sqloptions.png", false));
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 116, 0);
  EXPECT_EQ(select, "*");
  EXPECT_EQ(reset, "FROM  NB400DEMO/CUSTOMER, NB400DEMO/ORDERS\r\nSELECT  *\r\n");
  EXPECT_EQ(program().profile.AS4FILENAME, "NB400DEMO/CUSTOMER, NB400DEMO/ORDERS");
  EXPECT_EQ(t::dlg_text(w, 112), "NB400DEMO/CUSTOMER");
  EXPECT_EQ(Clause(kClauseWhere), "CITY = 'Leeds'");  // the store changes only at OK
}

// Watches a run from inside through the engine's pump hook, cancels it partway, then repeats it
// undisturbed.
TEST_F(Window, ProgressDialogOfARunAndItsCancel) {
  Write("OUT/CUST.TXT", "the previous file\r\n");
  t::dlg_retype(w, 112, "NB400DEMO/CUSTOMER");
  t::dlg_retype(w, 102, "C:\\OUT\\CUST.TXT");
  run_state().SHOWRECNUM = true;
  run_state().MINRUN = false;
  program().profile.PCCRTFDF = 0;
  int records = 0;
  bool mainDisabled = false;
  LONG total = 0;
  std::string count;
  engine().pump = [] {};
  // Being static, this can be called from the pump lambda, which captures nothing. It holds
  // references to this test's locals, so it is replaced before the second run and the pump is
  // emptied at the end.
  static std::function<void()> during;
  during = [&] {
    HWND p = ProgressWindow();
    // The pump also runs when there is no progress window, or before the transfer is shown; those
    // calls are not counted.
    if (!p || !run_state().TransferShown) return;
    // The second counted call comes before the end of a run whose total is 4, so the Cancel falls
    // in the middle.
    if (++records == 2) {
      mainDisabled = !IsWindowEnabled(w);
      // The bar keeps its total in the window's extra bytes, at offset 4.
      total = GetWindowLong(t::dlg_item(p, 193), 4);
      count = t::dlg_text(p, 191);
      t::dlg_click(p, IDCANCEL);
    }
  };
  engine().pump = [] { during(); };
  t::answer_message_box(IDOK);  // replace the existing file
  SendMessage(w, WM_COMMAND, 120, 0);
  t::run_until_idle();
  EXPECT_TRUE(mainDisabled);
  EXPECT_EQ(total, 4);
  EXPECT_EQ(count, "Records transferred:");
  EXPECT_EQ(ProgressWindow(), 0);
  EXPECT_TRUE(IsWindowEnabled(w));
  // A cancelled receive leaves the previous file and no partial one.
  EXPECT_EQ(Read("OUT/CUST.TXT"), "the previous file\r\n");
  // Listing the directory, and not just reading the file, is what would reveal a leftover
  // temporary file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(HostPath("OUT"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>({"CUST.TXT"}));

  // The same run left alone goes to its end.
  during = [] {};
  t::answer_message_box(IDOK);
  SendMessage(w, WM_COMMAND, 120, 0);
  t::run_until_idle();
  // The old content did not hold this name, so finding it shows that the new file took the old
  // one's place.
  EXPECT_NE(Read("OUT/CUST.TXT").find("Dorrit"), std::string::npos);
  engine().pump = [] {};
}

// Uses the progress dialog without a run, setting TransferActive by hand. While it is set,
// WM_CLOSE leaves the dialog alone and cancels nothing; once it is clear, the same message sets
// ProgressCancelled.
TEST_F(Window, ProgressCloseIsRefusedDuringTheTransfer) {
  OpenProgress(true);
  HWND p = ProgressWindow();
  ASSERT_NE(p, 0);
  EXPECT_FALSE(IsWindowEnabled(w));
  program().TransferActive = true;
  SendMessage(p, WM_CLOSE, 0, 0);
  EXPECT_FALSE(run_state().ProgressCancelled);
  program().TransferActive = false;
  SendMessage(p, WM_CLOSE, 0, 0);
  EXPECT_TRUE(run_state().ProgressCancelled);
  // Minimised, the main window hides; restored, it shows but stays disabled.
  ShowWindow(p, SW_MINIMIZE);
  t::run_until_idle();
  EXPECT_FALSE(IsWindowVisible(w));
  // The main window's private message that brings it back into view. It must not enable the
  // window, since the progress dialog is still open.
  SendMessage(w, WM_USER + 5, 0, 0);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(IsWindowEnabled(w));
  // Closing undoes both effects of opening: the dialog is destroyed and the main window accepts
  // input again.
  CloseProgress();
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_FALSE(IsWindow(p));
}

// Goes through the date, time and decimal-error dialogs in turn, then checks the one OPTIONS
// statement that their settings produce.
TEST_F(Window, DateFormatSeparatorFollowsTheStyleAndReachesTheStatement) {
  bool isoSep = true, julianSep = false;
  t::on_next_modal([&](HWND dlg) {
    HWND style = t::dlg_item(dlg, 216);
    SendMessage(style, CB_SETCURSEL, 4, 0);
    // CB_SETCURSEL raises no CBN_SELCHANGE, so the notification is sent by hand; the dialog
    // enables or disables the separator box in answer to it.
    SendMessage(dlg, WM_COMMAND, 216, MAKELONG(static_cast<WORD>(style), CBN_SELCHANGE));
    isoSep = t::dlg_enabled(dlg, 217);
    SendMessage(style, CB_SETCURSEL, 3, 0);
    SendMessage(dlg, WM_COMMAND, 216, MAKELONG(static_cast<WORD>(style), CBN_SELCHANGE));
    julianSep = t::dlg_enabled(dlg, 217);
    // Entry 1 becomes DATSEP('-') in the statement. The choice counts because the Julian style
    // leaves the separator open.
    SendDlgItemMessage(dlg, 217, CB_SETCURSEL, 1, 0);
    t::dlg_click(dlg, IDOK);
  });
  SendMessage(w, WM_COMMAND, 169, 0);
  t::on_next_modal([&](HWND dlg) {
    SendDlgItemMessage(dlg, 212, CB_SETCURSEL, 1, 0);
    t::dlg_click(dlg, IDOK);
  });
  SendMessage(w, WM_COMMAND, 168, 0);
  t::on_next_modal([&](HWND dlg) {
    CheckDlgButton(dlg, 219, BST_CHECKED);
    t::dlg_click(dlg, IDCANCEL);  // Cancel changes nothing
  });
  SendMessage(w, WM_COMMAND, 170, 0);
  EXPECT_FALSE(isoSep);
  EXPECT_TRUE(julianSep);
  std::string options;
  ASSERT_EQ(BuildOptionsStatement(options), 1);
  // IGNDECERR stays N although its box was checked, because that dialog was cancelled. TIMFMT(ISO)
  // comes from entry 1 of the time dialog.
  EXPECT_EQ(options, "OPTIONS IGNDECERR(N) TIMFMT(ISO) TIMSEP(DFT) DATFMT(JUL) DATSEP('-')");
}

// Tries the limits and their neighbours: 13 and 4108 are taken, 12 and 4109 refused. The length
// starts at 92 in each pass, so a refused value can be told from a stored one.
TEST_F(Window, As400SendOptionsRecordLengthLimits) {
  struct Case {
    const char* length;
    bool accepted;
  } cases[] = {{"12", false}, {"13", true}, {"4108", true}, {"4109", false}};
  SendMessage(w, WM_COMMAND, 125, 0);
  ASSERT_TRUE(program().SendDirection);
  for (const auto& c : cases) {
    TransferProfile& p = program().profile;
    p.PCFILEKIND = 0;
    p.PCCRTFDF = 0;
    p.AS4OBJ = 1;
    p.AS4RCDLEN = 92;
    t::clear_message_boxes();
    std::string label;
    t::on_next_modal([&](HWND dlg) {
      label = t::dlg_text(dlg, 159);
      t::dlg_retype(dlg, 160, c.length);
      t::dlg_click(dlg, IDOK);
      // A refused OK leaves the dialog open. Without this Cancel the modal loop would not end and
      // the SendMessage below would not return.
      if (IsWindow(dlg)) t::dlg_click(dlg, IDCANCEL);
    });
    SendMessage(w, WM_COMMAND, 116, 0);
    EXPECT_EQ(label, "Rec&ord Length");
    EXPECT_EQ(p.AS4RCDLEN, c.accepted ? std::atoi(c.length) : 92) << c.length;
    EXPECT_EQ(Boxes().empty(), c.accepted) << c.length;
    if (!c.accepted) {
      EXPECT_EQ(Boxes()[0], "Invalid record length. The value must be between 13 and 4108.");
    }
  }
  // Create member: only the member text stays open.
  program().profile.AS4OBJ = 0;
  bool rcd = true, auth = true, member = false;
  t::on_next_modal([&](HWND dlg) {
    rcd = t::dlg_enabled(dlg, 160);
    auth = t::dlg_enabled(dlg, 156);
    member = t::dlg_enabled(dlg, 166);
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 116, 0);
  EXPECT_FALSE(rcd);
  EXPECT_FALSE(auth);
  EXPECT_TRUE(member);
}

// Covers both directions of the PC options: which choices a DIF file leaves open when receiving,
// and the demand for a description file when sending.
TEST_F(Window, PcOptions) {
  // Receiving a DIF file: only Overwrite; the edited PC file proposes its FDF.
  t::dlg_retype(w, 102, "C:\\OUT\\CUST.DIF");
  // Selecting the entry does not notify the window, so the selection change is sent separately;
  // the dialog's choices depend on the file type.
  SendDlgItemMessage(w, 104, CB_SETCURSEL, 1, 0);
  SendMessage(w, WM_COMMAND, 104, MAKELONG(static_cast<WORD>(t::dlg_item(w, 104)), CBN_SELCHANGE));
  run_state().PCFILEOP = 0;
  bool append = true;
  UINT overwrite = 0;
  std::string fdf;
  t::on_next_modal([&](HWND dlg) {
    append = t::dlg_enabled(dlg, 175);
    overwrite = t::dlg_checked(dlg, 176);
    fdf = t::dlg_text(dlg, 171);
    t::dlg_click(dlg, IDOK);
  });
  SendMessage(w, WM_COMMAND, 106, 0);
  EXPECT_FALSE(append);
  EXPECT_EQ(overwrite, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(fdf, "C:\\OUT\\CUST.FDF");
  // PCFILEOP was set to 0 before, so the 1 comes from the dialog: with Append disabled, Overwrite
  // is checked and stored by OK.
  EXPECT_EQ(run_state().PCFILEOP, 1);
  EXPECT_EQ(program().profile.PCFDFPATH, "C:\\OUT\\CUST.FDF");

  // Sending a data file without a description is refused.
  shell().ProfileChanged = false;
  // ProfileChanged is cleared first because changing direction with unsaved changes brings up a
  // question, and no answer is queued for it here.
  SendMessage(w, WM_COMMAND, 125, 0);
  program().profile.PCFILEKIND = 1;
  program().profile.PCCRTFDF = 1;
  t::clear_message_boxes();
  bool stayed = false;
  t::on_next_modal([&](HWND dlg) {
    CheckDlgButton(dlg, 170, BST_UNCHECKED);
    t::dlg_click(dlg, IDOK);
    stayed = IsWindow(dlg);
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 106, 0);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Please use file description file.");
  // The refused OK and the Cancel after it must both leave the stored setting alone, although its
  // box was unchecked.
  EXPECT_EQ(program().profile.PCCRTFDF, 1);
}

TEST_F(Window, FieldInformationOfTwoFiles) {
  t::dlg_retype(w, 112, "NB400DEMO/CUSTOMER, NB400DEMO/ORDERS");
  std::vector<std::string> counts, fields;
  std::string shown;
  t::on_next_modal([&](HWND dlg) {
    counts = Rows(dlg, 202);
    fields = Rows(dlg, 200);
    shown = t::dlg_text(dlg, 204);
    t::dlg_click(dlg, IDOK);
  });
  SendMessage(w, WM_COMMAND, 113, 0);
  EXPECT_EQ(counts, std::vector<std::string>({"4", "3"}));
  // One heading row and 14 fields, tab-separated. Packed fields store two digits to a byte with
  // half a byte for the sign, hence 9 digits in 5 bytes for BALANCE and 7 digits in 4 for ORDNO.
  ASSERT_EQ(fields.size(), 15u);
  EXPECT_EQ(fields[0], "Field Name\tData Type \tData Length\tMax Digits\tDecimal   \tField Text");
  EXPECT_EQ(fields[4], "T01.BALANCE\tPACK\t     5\t     9\t     2\tBalance\t");
  EXPECT_EQ(fields[7], "T02.ORDNO\tPACK\t     4\t     7\t     0\tOrder number\t");
  EXPECT_EQ(shown, "NB400DEMO/CUSTOMER, NB400DEMO/ORDERS");

  // Without a file it says so and closes.
  t::dlg_retype(w, 112, "");
  t::clear_message_boxes();
  SendMessage(w, WM_COMMAND, 113, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Please specify the AS/400 file name in order to look at its data template.");
}

TEST_F(Window, SaveAsIconThroughProgramManager) {
  fttest::ProgmanStandIn progman;
  // Never saved: asked to save first, the dialog stays.
  bool stayed = false;
  t::on_next_modal([&](HWND dlg) {
    t::dlg_click(dlg, IDOK);
    stayed = IsWindow(dlg);
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 144, 0);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Please save the current configuration file first.");
  EXPECT_TRUE(progman.commands.empty());

  shell().profilePath = "C:\\P\\CUST.ATO";
  char module[260] = "";
  // The icon is taken from the program itself, so its full path is part of the expected command.
  GetModuleFileName(shell().instance, module, sizeof module);
  // Empty boxes fall back to defaults: the product's own group, and the configuration's file name
  // as the item's title. A title with a comma arrives quoted.
  struct Case {
    const char* group;
    const char* item;
    std::vector<std::string> commands;
  } cases[] = {
      {"", "", {"[CreateGroup(Quiln! for AS/400)]",
                "[AddItem(C:\\P\\CUST.ATO,CUST.ATO," + std::string(module) + ",1)]"}},
      {"Transfers", "Customers, all", {"[CreateGroup(Transfers)]",
                "[AddItem(C:\\P\\CUST.ATO,\"Customers, all\"," + std::string(module) + ",1)]"}},
  };
  for (const auto& c : cases) {
    progman.commands.clear();
    t::clear_message_boxes();
    t::on_next_modal([&](HWND dlg) {
      t::dlg_retype(dlg, 195, c.group);
      t::dlg_retype(dlg, 196, c.item);
      t::dlg_click(dlg, IDOK);
    });
    SendMessage(w, WM_COMMAND, 144, 0);
    EXPECT_EQ(progman.commands, c.commands);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Icon successfully created.");
  }
  // One conversation ended for each of the two icons made; the refused attempt added none.
  EXPECT_EQ(progman.terminates, 2);
}

TEST_F(Window, SaveAsIconWithoutProgramManagerDoesNothing) {
  shell().profilePath = "C:\\P\\CUST.ATO";
  t::on_next_modal([&](HWND dlg) { t::dlg_click(dlg, IDOK); });
  EXPECT_EQ(RunSaveAsIcon(w), 0);
  EXPECT_TRUE(Boxes().empty());
}

// Unchanged settings turn at once without a question. Changed ones ask first: No turns and drops
// the changes, Cancel stays. A turn also clears the profile path, since the settings no longer
// belong to that file.
TEST_F(Window, DirectionChangeAsksToSave) {
  struct Case {
    bool changed;
    int answer;
    bool turned;
  } cases[] = {{false, 0, true}, {true, IDNO, true}, {true, IDCANCEL, false}};
  for (const auto& c : cases) {
    program().SendDirection = false;
    program().ReceiveDirection = true;
    shell().profilePath = "C:\\P\\A.ATO";
    shell().ProfileChanged = c.changed;
    t::clear_message_boxes();
    // An answer is queued only where a question is expected; one left over would answer a later
    // box.
    if (c.answer) t::answer_message_box(c.answer);
    SendMessage(w, WM_COMMAND, 125, 0);
    EXPECT_EQ(program().SendDirection, c.turned) << c.changed << c.answer;
    EXPECT_EQ(t::dlg_checked(w, 125), c.turned ? static_cast<UINT>(BST_CHECKED) : 0u);
    EXPECT_EQ(shell().profilePath.empty(), c.turned);
    EXPECT_EQ(Boxes().size(), c.changed ? 1u : 0u);
    if (c.turned) {
      EXPECT_EQ(t::dlg_text(w, 116), "Optio&ns");
      // Turns back by command, so the window's buttons match the flags that the next pass sets
      // directly.
      SendMessage(w, WM_COMMAND, 124, 0);
    }
  }
}

// The press decides, not the release: pressing on the arrow and letting go elsewhere turns the
// direction, the reverse does nothing. A second turn would go back to receiving, so SendDirection
// staying true proves the point.
TEST_F(Window, ArrowClickTurnsByWhereThePressStarts) {
  RECT as, pc;
  GetWindowRect(t::dlg_item(w, 117), &as);
  GetWindowRect(t::dlg_item(w, 107), &pc);
  // The arrow is drawn on the window and is not a control, so its place is worked out: centred
  // over control 107, halfway between the bottom of 117 and the top of 107.
  POINT arrow{(pc.left + pc.right) / 2, (as.bottom + pc.top) / 2};
  ScreenToClient(w, &arrow);
  t::mouse_down(w, arrow.x, arrow.y);
  t::mouse_up(w, 2, 2);
  t::run_until_idle();
  EXPECT_TRUE(program().SendDirection);
  t::mouse_down(w, 2, 2);
  t::mouse_up(w, arrow.x, arrow.y);
  t::run_until_idle();
  EXPECT_TRUE(program().SendDirection);
}

// Command 152 enters help mode and 153 leaves it. In between, commands ask for their topic instead
// of acting, so no dialog script is queued.
TEST_F(Window, HelpModeShowsTopicsInsteadOfRunning) {
  t::clear_help_requests();
  SendMessage(w, WM_COMMAND, 152, 0);
  EXPECT_TRUE(shell().HelpMode);
  SendMessage(w, WM_COMMAND, 169, 0);  // the date dialog does not open
  SendMessage(w, WM_COMMAND, 116, 0);
  SendMessage(w, WM_COMMAND, 120, 0);  // no topic, no run
  SendMessage(w, WM_COMMAND, 153, 0);
  EXPECT_FALSE(shell().HelpMode);
  auto help = t::help_requests();
  // Three commands were sent but 120 has no topic, which leaves two requests, in the order sent.
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].data, 293u);
  EXPECT_EQ(help[1].data, 272u);
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
}

// The menu's check mark must agree with MINRUN whichever value it started from.
TEST_F(Window, OptionsMenuTogglesAndFileListComposition) {
  bool before = run_state().MINRUN;
  SendMessage(w, WM_COMMAND, 148, 0);
  EXPECT_NE(run_state().MINRUN, before);
  EXPECT_EQ(GetMenuState(GetMenu(w), 148, MF_BYCOMMAND) & MF_CHECKED, run_state().MINRUN ? MF_CHECKED : 0u);

  // The drop-down asks the host; a chosen item joins the file list.
  t::dlg_retype(w, 112, "NB400DEMO/*");
  HWND combo = t::dlg_item(w, 112);
  SendMessage(w, WM_COMMAND, 112, MAKELONG(static_cast<WORD>(combo), CBN_DROPDOWN));
  t::run_until_idle();
  LRESULT n = SendMessage(combo, CB_GETCOUNT, 0, 0);
  ASSERT_GT(n, 0);
  // A start of -1 searches from the first entry, and the match must be exact, so a longer name
  // beginning with ORDERS would not do.
  LRESULT at = SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ORDERS"));
  ASSERT_GE(at, 0);
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  SendMessage(w, WM_COMMAND, 112, MAKELONG(static_cast<WORD>(combo), CBN_SELCHANGE));
  t::run_until_idle();
  // The chosen name replaces the "*" in the text that was there when the list dropped down, the
  // same rule ComposeFileList follows.
  EXPECT_EQ(t::dlg_text(w, 112), "NB400DEMO/ORDERS");
}

// The lock comes from the INI file in the directory named by ConfigDir in the Windows profile.
// With these settings receiving is locked and sending is not; the argument of DirectionLocked is
// true for sending.
TEST_F(Window, LockIndicatorUntilThePasswordIsGiven) {
  Write("CFG/NB400.INI", "[common]\r\nobject1=2\r\ncontrol=X\r\n");
  WriteProfileString("Nimbo!AS400", "ConfigDir", "C:\\CFG");
  EXPECT_TRUE(DirectionLocked(false));
  EXPECT_FALSE(DirectionLocked(true));
  // The registered message makes the window look at the lock again. The indicator is wide while
  // locked and shrinks to one pixel when free.
  SendMessage(w, RegisterWindowMessage("PROTECTED"), 0, 0);
  RECT r;
  GetWindowRect(t::dlg_item(w, 134), &r);
  EXPECT_GT(r.right - r.left, 1);
  run_state().passwordGivenReceive = true;
  EXPECT_FALSE(DirectionLocked(false));
  // The flag was set directly, without the window hearing of it, so the indicator has to be
  // brought up to date by hand.
  DrawLockIndicator(w);
  GetWindowRect(t::dlg_item(w, 134), &r);
  EXPECT_EQ(r.right - r.left, 1);
}

// Clicking a clause's label must choose the clause as its button does, but only if press and
// release fall on the same label. Control 320 names the current clause.
TEST_F(Window, SqlOptionsLabelsActAsTheirButtons) {
  std::string afterLabel, afterMiss;
  t::on_next_modal([&](HWND dlg) {
    // Mouse positions are given relative to the dialog, while GetWindowRect answers in screen
    // coordinates, hence the conversion.
    auto centre = [&](int id) {
      RECT r;
      GetWindowRect(t::dlg_item(dlg, id), &r);
      POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ScreenToClient(dlg, &p);
      return p;
    };
    POINT where = centre(311), order = centre(314);
    t::mouse_down(dlg, where.x, where.y);
    t::mouse_up(dlg, where.x, where.y);
    t::dlg_pump(dlg);
    afterLabel = t::dlg_text(dlg, 320);
    // A press that ends on another label chooses nothing.
    t::mouse_down(dlg, where.x, where.y);
    t::mouse_up(dlg, order.x, order.y);
    t::dlg_pump(dlg);
    afterMiss = t::dlg_text(dlg, 320);
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 116, 0);
  EXPECT_EQ(afterLabel, "WHERE");
  EXPECT_EQ(afterMiss, "WHERE");
}

// While a transfer runs, a close is refused with a message and Open is ignored without one, so a
// single box is counted. Ending Windows is a question instead.
TEST_F(Window, CloseIsRefusedWhileATransferRuns) {
  program().TransferActive = true;
  SendMessage(w, WM_CLOSE, 0, 0);
  SendMessage(w, WM_COMMAND, 141, 0);  // no Open in the middle of a run
  // Cleared before the checks, because a failing ASSERT returns at once and would leave the flag
  // set.
  program().TransferActive = false;
  EXPECT_TRUE(IsWindow(w));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File transfer is in progress.  Please cancel the operation, then close the application.");
  EXPECT_EQ(t::pending_modal_scripts(), 0u);

  // Windows ending: Cancel keeps the session; OK makes the run give up.
  program().TransferActive = true;
  t::answer_message_box(IDCANCEL);
  EXPECT_EQ(SendMessage(w, WM_QUERYENDSESSION, 0, 0), FALSE);
  EXPECT_FALSE(run_state().ProgressCancelled);
  t::answer_message_box(IDOK);
  // Agreeing lets Windows end and also marks the run as cancelled.
  EXPECT_EQ(SendMessage(w, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_TRUE(run_state().ProgressCancelled);
  program().TransferActive = false;
  EXPECT_EQ(Boxes().back(), "File transfer is in progress.  Would you like to terminate the transfer?");
}

// The browser starts in the directory of the path already in the box, even though OLD.TXT does not
// exist, so a bare file name typed there comes back with C:\DATA in front.
TEST_F(Window, BrowsersPutTheChosenFileInPlace) {
  Write("DATA/IN.TXT", "x\r\n");
  Write("DATA/IN.FDF", "PCFT 1\r\n");
  t::dlg_retype(w, 102, "C:\\DATA\\OLD.TXT");
  std::string title;
  t::on_next_modal([&](HWND dlg) {
    char buf[64] = "";
    GetWindowText(dlg, buf, sizeof buf);
    title = buf;
    t::dlg_retype(dlg, edt1, "IN.TXT");
    t::dlg_click(dlg, IDOK);
  });
  SendMessage(w, WM_COMMAND, 105, 0);
  EXPECT_EQ(title, "PC File Browser");
  EXPECT_EQ(t::dlg_text(w, 102), "C:\\DATA\\IN.TXT");

  // The PC options' Browse starts where edit 171 points.
  std::string fdf;
  t::on_next_modal([&](HWND dlg) {
    // Queued from inside the outer script, once the PC options dialog is open, so that it serves
    // the dialog Browse opens next.
    t::on_next_modal([&](HWND open) {
      char buf[64] = "";
      GetWindowText(open, buf, sizeof buf);
      title = buf;
      t::dlg_retype(open, edt1, "IN.FDF");
      t::dlg_click(open, IDOK);
    });
    t::dlg_click(dlg, 105);
    fdf = t::dlg_text(dlg, 171);
    t::dlg_click(dlg, IDCANCEL);
  });
  SendMessage(w, WM_COMMAND, 106, 0);
  EXPECT_EQ(title, "File Description File Browser");
  EXPECT_EQ(fdf, "C:\\DATA\\IN.FDF");
}

// One script is queued for each expected dialog. The logo click in help mode has none, and the
// list staying at two entries shows that no third box was read.
TEST_F(Window, AboutFromTheMenuAndTheLogo) {
  std::vector<std::string> product;
  auto read = [&](HWND dlg) {
    product.push_back(t::dlg_text(dlg, 207));
    t::dlg_click(dlg, IDOK);
  };
  t::on_next_modal(read);
  SendMessage(w, WM_COMMAND, 162, 0);
  t::on_next_modal(read);
  t::dlg_click(w, 130);
  // In help mode the logo is not a way to the About box.
  SendMessage(w, WM_COMMAND, 152, 0);
  t::dlg_click(w, 130);
  SendMessage(w, WM_COMMAND, 153, 0);
  EXPECT_EQ(product, std::vector<std::string>(2, "Quiln! for AS/400 File Transfer"));
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
}

// Pictures of the main window in both directions, for review.
TEST_F(Window, Snapshots) {
  t::dlg_retype(w, 112, "NB400DEMO/CUSTOMER");
  t::dlg_retype(w, 102, "C:\\OUT\\CUST.TXT");
  std::string dir = nbtest::program_dir();
  for (bool send : {false, true}) {
    // Without this the change of direction could stop at the question about saving.
    shell().ProfileChanged = false;
    SendMessage(w, WM_COMMAND, send ? 125 : 124, 0);
    // The whole window is redrawn before the picture is taken, so nothing of the other direction
    // is left in it.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    t::run_until_idle();
    std::string path = dir + (send ? "/ft_main_send.png" : "/ft_main_receive.png");
    ASSERT_TRUE(t::snapshot_png(w, path, false)) << path;
    // The grey face, and the arrow's pixels differ by direction.
    EXPECT_EQ(t::pixel(w, 4, 4), RGB(192, 192, 192));
  }
}

}  // namespace
