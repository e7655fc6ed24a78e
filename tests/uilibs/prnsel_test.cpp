// The printer selection library (PRNSEL.DLL): the default printer, the
// Print Setup dialog over the desktop's printers (the PDF printer and a
// queue of a private CUPS scheduler), its flags and results, and the
// driver's set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "privatecups.h"
#include "prnsel.h"
#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

// The owner and the dialog's static class need nothing beyond the default handling.
LRESULT static_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The three buffers handed to the library. They start empty, and a test may fill them first to
// name a printer the dialog should start from.
struct Names {
  char driver[PRNSEL_NAMEMAX] = "";
  char device[PRNSEL_NAMEMAX] = "";
  char port[PRNSEL_NAMEMAX] = "";
};

// Loads PRNSEL.DLL, supplies what its dialog needs from outside, and keeps the selection entry
// point in select. The static helpers act on the open dialog and are meant to be called from a
// script given to run.
class PrinterSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    t::clear_message_boxes();
    t::clear_beeps();
    // The dialog's window classes come from outside the library: the
    // desktop's own when it has them, else the test's.
    WNDCLASS have{};
    WNDCLASS dc{};
    // A private dialog class needs DefDlgProc and the DLGWINDOWEXTRA bytes in which the dialog
    // manager keeps its state.
    dc.lpfnWndProc = DefDlgProc;
    dc.cbWndExtra = DLGWINDOWEXTRA;
    dc.lpszClassName = "VLMDialog";
    if (!GetClassInfo(0, dc.lpszClassName, &have)) {
      ASSERT_TRUE(RegisterClass(&dc));
    }
    WNDCLASS sc{};
    sc.lpfnWndProc = static_proc;
    sc.lpszClassName = "VLMStatic";
    if (!GetClassInfo(0, sc.lpszClassName, &have)) {
      ASSERT_TRUE(RegisterClass(&sc));
    }
    owner = CreateWindow("VLMStatic", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0,
                         nullptr);
    lib = LoadLibrary("PRNSEL.DLL");
    // Values below 32 are LoadLibrary's error codes, not handles.
    ASSERT_GE(lib, 32);
    select = reinterpret_cast<PRINTSELPRNDIALOG_FN>(
        reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(PRNSEL_ORD_PRINTSELPRNDIALOG))));
    ASSERT_TRUE(select);
  }
  void TearDown() override {
    // Windows go first, so that none is left when the library's code is unloaded.
    t::reset_desktop();
    FreeLibrary(lib);
  }
  // Runs the dialog with `script` acting in it.
  int run(Names& n, WORD flags, std::function<void(HWND)> script) {
    // The script must be registered before select, which blocks until the dialog closes. Calls
    // that should open no dialog pass nullptr, so no script is left waiting for a later one.
    if (script) t::on_next_modal(std::move(script));
    return select(owner, "unused", n.driver, n.device, n.port, flags);
  }
  // Copies all lines of a list box, so they can be compared after the dialog and its controls are
  // gone.
  static std::vector<std::string> lines(HWND dlg, int id) {
    std::vector<std::string> v;
    int count = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char buf[300] = "";
      SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      v.push_back(buf);
    }
    return v;
  }
  // Gives LB_ERR when no line is selected.
  static int selected(HWND dlg) { return static_cast<int>(SendDlgItemMessage(dlg, IDC_PRNSEL_LIST, LB_GETCURSEL, 0, 0)); }
  static bool ok_enabled(HWND dlg) { return IsWindowEnabled(GetDlgItem(dlg, IDOK)); }
  // The operator picks line i: the list's selection and its notification.
  static void pick(HWND dlg, int i, WORD code = LBN_SELCHANGE) {
    HWND list = GetDlgItem(dlg, IDC_PRNSEL_LIST);
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // Setting the selection by message sends no notification, so the one a real click would cause
    // is sent by hand, with the list's window in the low word and the code in the high word.
    // Passing LBN_DBLCLK turns the pick into a double click.
    SendMessage(dlg, WM_COMMAND, IDC_PRNSEL_LIST, MAKELONG(list, code));
  }
  // Sends the command straight to the dialog, so it arrives even when the button is disabled. That
  // is how a test can press OK with nothing chosen.
  static void press(HWND dlg, int id) { SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  // Replaces the hand-over text behind line 0 (another driver for the PDF printer).
  static void hidden_driver(HWND dlg, const char* entry) {
    SendDlgItemMessage(dlg, IDC_PRNSEL_HIDDEN, LB_DELETESTRING, 0, 0);
    SendDlgItemMessage(dlg, IDC_PRNSEL_HIDDEN, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }

  nbtest::ScopedWinDir windir;
  HWND owner = 0;
  HINSTANCE lib = 0;
  PRINTSELPRNDIALOG_FN select = nullptr;
};

TEST_F(PrinterSelect, ReadsTheDefaultPrinter) {
  Names n;
  // PRNSEL_DEFAULTONLY reports success as 1, while PRNSEL_READDEFAULT alone fills the same names
  // but returns 0. With no flags the buffers stay as they were.
  EXPECT_EQ(run(n, PRNSEL_DEFAULTONLY, nullptr), 1);
  EXPECT_STREQ(n.driver, "NBPRINT");
  EXPECT_STREQ(n.device, "PDF");
  EXPECT_STREQ(n.port, "PDF:");
  // Without a flag that shows the dialog nothing more happens.
  Names m;
  EXPECT_EQ(run(m, PRNSEL_READDEFAULT, nullptr), 0);
  EXPECT_STREQ(m.device, "PDF");
  Names none;
  EXPECT_EQ(run(none, 0, nullptr), 0);
  EXPECT_STREQ(none.device, "");
}

TEST_F(PrinterSelect, Flags9OpenWithNothingSelectedThenChoose) {
  Names n;
  // These start as the opposite of what is expected, so the checks fail if the script never ran.
  bool setup_shown = false, hidden_shown = true, ok_at_start = true;
  int sel_at_start = 0;
  std::vector<std::string> shown, behind;
  int r = run(n, PRNSEL_SHOWDIALOG | PRNSEL_SHOWSETUP, [&](HWND dlg) {
    shown = lines(dlg, IDC_PRNSEL_LIST);
    behind = lines(dlg, IDC_PRNSEL_HIDDEN);
    sel_at_start = selected(dlg);
    ok_at_start = ok_enabled(dlg);
    setup_shown = IsWindowVisible(GetDlgItem(dlg, IDC_PRNSEL_SETUP));
    hidden_shown = IsWindowVisible(GetDlgItem(dlg, IDC_PRNSEL_HIDDEN));
    press(dlg, IDOK);  // nothing chosen yet: a beep, the dialog stays
    pick(dlg, 0);
    EXPECT_TRUE(ok_enabled(dlg));
    press(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  // Stops on an empty list, because its first line is read next.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "PDF (NBPRINT) on PDF:");
  EXPECT_EQ(behind[0], "NBPRINT,PDF,PDF:");
  EXPECT_EQ(sel_at_start, LB_ERR);
  EXPECT_FALSE(ok_at_start);
  EXPECT_TRUE(setup_shown);
  EXPECT_FALSE(hidden_shown);
  // The single beep comes from the first OK; the second, after a line was picked, is silent.
  EXPECT_EQ(t::beeps().size(), 1u);
  EXPECT_STREQ(n.driver, "NBPRINT");
  EXPECT_STREQ(n.device, "PDF");
  EXPECT_STREQ(n.port, "PDF:");
}

TEST_F(PrinterSelect, Flags11StartAtTheDefaultAndCancelKeepsIt) {
  Names n;
  // Shows that the default is written over what the caller had: "stale" has become "PDF" by the
  // end.
  std::strcpy(n.device, "stale");
  int sel = LB_ERR;
  bool ok = false;
  int r = run(n, PRNSEL_SHOWDIALOG | PRNSEL_READDEFAULT | PRNSEL_SHOWSETUP, [&](HWND dlg) {
    sel = selected(dlg);
    ok = ok_enabled(dlg);
    press(dlg, IDCANCEL);
  });
  EXPECT_EQ(r, 2);
  // The default is the PDF printer, which is the first line of the list.
  EXPECT_EQ(sel, 0);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(n.device, "PDF");  // read before the dialog, kept after Cancel
}

TEST_F(PrinterSelect, PrinterNotInstalledLeavesOkOffAndDoubleClickChooses) {
  Names n;
  // Without PRNSEL_READDEFAULT the caller's own names are the starting choice. No line matches
  // this printer, so nothing can be confirmed until a line is picked.
  std::strcpy(n.driver, "HPPCL");
  std::strcpy(n.device, "LaserJet");
  std::strcpy(n.port, "LPT1:");
  bool ok = true, setup_shown = true;
  int r = run(n, PRNSEL_SHOWDIALOG, [&](HWND dlg) {
    ok = ok_enabled(dlg);
    setup_shown = IsWindowVisible(GetDlgItem(dlg, IDC_PRNSEL_SETUP));
    // The double click both chooses the line and closes the dialog; no OK follows.
    pick(dlg, 0, LBN_DBLCLK);
  });
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(setup_shown);
  // The chosen printer has replaced LaserJet in the caller's buffer.
  EXPECT_STREQ(n.device, "PDF");
}

TEST_F(PrinterSelect, RefillsOnlyWhenDevicesChange) {
  Names n;
  std::vector<size_t> counts;
  run(n, PRNSEL_SHOWDIALOG, [&](HWND dlg) {
    // The extra line is a marker that a refill wipes out. With one printer installed the four
    // counts would be 2, 2, 1 and 1.
    SendDlgItemMessage(dlg, IDC_PRNSEL_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("extra"));
    counts.push_back(lines(dlg, IDC_PRNSEL_LIST).size());
    SendMessage(dlg, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
    counts.push_back(lines(dlg, IDC_PRNSEL_LIST).size());
    // The section name is matched without regard to case, as the fixture sends "Devices" with a
    // capital.
    SendMessage(dlg, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Devices"));
    counts.push_back(lines(dlg, IDC_PRNSEL_LIST).size());
    // The refill just before removed the marker, so it is put back for the next message.
    SendDlgItemMessage(dlg, IDC_PRNSEL_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("extra"));
    SendMessage(dlg, WM_WININICHANGE, 0, 0);  // every section
    counts.push_back(lines(dlg, IDC_PRNSEL_LIST).size());
    press(dlg, IDCANCEL);
  });
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(counts[2], counts[0] - 1);
  EXPECT_EQ(counts[3], counts[0] - 1);
}

TEST_F(PrinterSelect, SetupRunsTheDriversDeviceMode) {
  // The test holds its own load of the driver until the loop is done, so the answer set here and
  // the call noted there stay available after the dialog has closed.
  HINSTANCE drv = LoadLibrary("PRNSETDRV.DRV");
  ASSERT_GE(drv, 32);
  auto answer = reinterpret_cast<void (*)(int)>(reinterpret_cast<void*>(GetProcAddress(drv, "PRNSETDRV_ANSWER")));
  auto last = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(drv, "PRNSETDRV_LAST")));
  ASSERT_TRUE(answer && last);
  struct Case {
    int answer;
    int result;  // OK in the driver's dialog chooses the printer
  } cases[] = {{IDOK, 1}, {IDCANCEL, 2}};
  for (const Case& c : cases) {
    // Sets what ExtDeviceMode will return, standing in for the button pressed in the driver's own
    // dialog.
    answer(c.answer);
    Names n;
    int r = run(n, PRNSEL_SHOWDIALOG | PRNSEL_SHOWSETUP, [&](HWND dlg) {
      hidden_driver(dlg, "PRNSETDRV,PDF,PDF:");
      pick(dlg, 0);
      press(dlg, IDC_PRNSEL_SETUP);
      // After OK there the dialog closes by itself; else the operator cancels.
      if (c.answer != IDOK) t::on_next_modal([](HWND d) { press(d, IDCANCEL); });
    });
    EXPECT_EQ(r, c.result);
    // ExtDeviceMode notes whether it got an owner window (the leading 1), then the device, the
    // port and the mode, so this checks all four arguments at once.
    EXPECT_EQ(std::string(last()), "1 PDF PDF: " + std::to_string(DM_IN_PROMPT | DM_UPDATE));
    if (c.result == 1) {
      // The visible line still says NBPRINT; the driver name comes from the hidden text behind it.
      EXPECT_STREQ(n.driver, "PRNSETDRV");
    }
  }
  FreeLibrary(drv);
  // A driver that cannot be loaded: message 1003, the dialog stays open.
  Names n;
  int r = run(n, PRNSEL_SHOWDIALOG | PRNSEL_SHOWSETUP, [&](HWND dlg) {
    hidden_driver(dlg, "NODRIVER,PDF,PDF:");
    pick(dlg, 0);
    press(dlg, IDC_PRNSEL_SETUP);
    EXPECT_TRUE(IsWindow(dlg));
    press(dlg, IDCANCEL);
  });
  EXPECT_EQ(r, 2);
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not load Device Driver");
  EXPECT_EQ(boxes[0].caption, "Select Printer");
}

TEST_F(PrinterSelect, ChoosesACupsPrinterBesideThePdfPrinter) {
  nbtest::PrivateCups cups;
  // Skips where the private scheduler could not be started, before the environment is touched.
  if (!cups.ok) GTEST_SKIP() << cups.why;
  // Set before the dialog opens, so that the printers are listed from the private scheduler and
  // not from the machine's own.
  setenv("CUPS_SERVER", cups.sock.c_str(), 1);
  ASSERT_TRUE(cups.add_queue("NBLASER", "-m raw"));
  Names n;
  std::vector<std::string> shown;
  int r = run(n, PRNSEL_SHOWDIALOG | PRNSEL_READDEFAULT, [&](HWND dlg) {
    shown = lines(dlg, IDC_PRNSEL_LIST);
    // The dialog starts at the default, so if the queue were not listed, OK would choose the PDF
    // printer and the device check below would fail.
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i] == "NBLASER (NBPRINT) on CUPS:") pick(dlg, static_cast<int>(i));
    press(dlg, IDOK);
  });
  // Undone before the checks, so that their outcome cannot leave the setting behind for later
  // tests.
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"PDF (NBPRINT) on PDF:", "NBLASER (NBPRINT) on CUPS:"}));
  EXPECT_STREQ(n.driver, "NBPRINT");
  EXPECT_STREQ(n.device, "NBLASER");
  EXPECT_STREQ(n.port, "CUPS:");
  // The choice is the caller's to keep: WIN.INI still names the PDF printer.
  char dev[64] = "";
  GetProfileString("windows", "device", "", dev, sizeof dev);
  // WIN.INI keeps the order device,driver,port, unlike the hidden list's driver,device,port.
  EXPECT_STREQ(dev, "PDF,NBPRINT,PDF:");
}

}  // namespace
