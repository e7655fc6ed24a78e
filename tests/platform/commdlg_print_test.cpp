// PrintDlg on the headless desktop: the silent default printer, the
// self-confirming print hook, Print Setup driven through its controls, the
// Print form's checks, and the errors CommDlgExtendedError reports.
#include <cstring>
#include <string>

#include "testsupport.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/print.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "wintest.h"

namespace t = nbwin::testing;

namespace {

// Gives each print test a private temporary directory and points CUPS_SERVER at a socket path in
// it. Nothing here creates that socket, so printers configured on the host stay out of the
// results. Resetting the dialog helpers on both sides keeps one test's queued answers and
// callbacks from reaching the next.
struct PrintDialogs : wintest::Desktop {
  nbtest::ScopedWinDir windir;
  void SetUp() override {
    wintest::Desktop::SetUp();
    setenv("CUPS_SERVER", (windir.dir.path + "/no-cups.sock").c_str(), 1);
    t::reset_dialogs();
  }
  void TearDown() override {
    // The variable belongs to the whole process, and its path goes away with windir, so it must
    // not outlive the test.
    unsetenv("CUPS_SERVER");
    t::reset_dialogs();
    wintest::Desktop::TearDown();
  }
};

// Value-initialises the record, so the DC and both memory handles start at zero: PrintDlg sees no
// blocks, and free_record skips what was never filled.
PRINTDLG record(HWND owner, DWORD flags) {
  PRINTDLG pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = flags;
  return pd;
}

// Copies the block while it is locked, so the result stays usable after free_record. Call it when
// hDevMode holds a block; the lock result goes straight into memcpy.
DEVMODE mode_of(const PRINTDLG& pd) {
  DEVMODE m{};
  auto* p = static_cast<const DEVMODE*>(GlobalLock(pd.hDevMode));
  std::memcpy(&m, p, sizeof m);
  GlobalUnlock(pd.hDevMode);
  return m;
}

// The DEVNAMES offsets count bytes from the start of the block, so each string is read at b plus
// its offset. A default printer gives, for example, "PDF,NBPRINT,PDF: default".
std::string names_of(const PRINTDLG& pd) {
  auto* b = static_cast<const char*>(GlobalLock(pd.hDevNames));
  DEVNAMES dn;
  std::memcpy(&dn, b, sizeof dn);
  std::string s = std::string(b + dn.wDeviceOffset) + "," + (b + dn.wDriverOffset) + "," +
                  (b + dn.wOutputOffset) + (dn.wDefault & DN_DEFAULTPRN ? " default" : "");
  GlobalUnlock(pd.hDevNames);
  return s;
}

// Releases what the record owns but leaves the handle values in place. Rebuild the record with
// record() before using it again, or the same handles would be released twice.
void free_record(PRINTDLG& pd) {
  if (pd.hDC) DeleteDC(pd.hDC);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

// Posts IDOK instead of sending it, so the dialog finishes its initialisation before the command
// arrives. Returning 0 leaves each message to the dialog's own handling.
UINT CALLBACK confirm_hook(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) PostMessage(dlg, WM_COMMAND, IDOK, 0);
  return 0;
}

TEST_F(PrintDialogs, DefaultPrinterSilentlyAndThroughTheConfirmingHook) {
  HWND owner = top();
  PRINTDLG pd = record(owner, PD_RETURNDEFAULT | PD_RETURNDC);
  ASSERT_TRUE(PrintDlg(&pd));
  EXPECT_EQ(names_of(pd), "PDF,NBPRINT,PDF: default");
  ASSERT_NE(pd.hDC, 0);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(mode_of(pd).dmSize, sizeof(DEVMODE));
  // A default request on a record that still holds its blocks is refused.
  HDC first = pd.hDC;
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_RETDEFFAILURE));
  // Puts the first DC back whatever the refused call left in hDC, so that free_record deletes it.
  pd.hDC = first;
  free_record(pd);

  // The hook confirms the Print form from WM_INITDIALOG; the record's own
  // device mode (landscape) reaches the DC.
  pd = record(owner, PD_RETURNDC | PD_ENABLEPRINTHOOK);
  pd.lpfnPrintHook = confirm_hook;
  pd.hDevMode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODE));
  auto* m = static_cast<DEVMODE*>(GlobalLock(pd.hDevMode));
  std::strcpy(m->dmDeviceName, "PDF");
  // dmFields marks orientation as the one member to take from this otherwise zeroed block.
  m->dmFields = DM_ORIENTATION;
  m->dmOrientation = DMORIENT_LANDSCAPE;
  GlobalUnlock(pd.hDevMode);
  ASSERT_TRUE(PrintDlg(&pd));
  ASSERT_NE(pd.hDC, 0);
  // Landscape makes the page wider than it is high, which shows that the DC was made from the
  // record's mode. The copy count below went in as 0 and comes back as 1.
  EXPECT_GT(GetDeviceCaps(pd.hDC, HORZRES), GetDeviceCaps(pd.hDC, VERTRES));
  EXPECT_EQ(pd.nCopies, 1u);
  free_record(pd);
}

int g_setup_init = 0;
// Counts its WM_INITDIALOG and paints the orientation picture on gray, as
// the printer emulator's Print Setup hook does.
UINT CALLBACK setup_hook(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  // The message test must come first: lp points to the PRINTDLG at WM_INITDIALOG but holds other
  // data in other messages. The value 77 shows that the caller's own record arrived.
  if (msg == WM_INITDIALOG && reinterpret_cast<PRINTDLG*>(lp)->lCustData == 77) ++g_setup_init;
  if (msg == WM_CTLCOLOR && static_cast<HWND>(LOWORD(lp)) == GetDlgItem(dlg, ico1))
    return static_cast<UINT>(GetStockObject(LTGRAY_BRUSH));
  return 0;
}

TEST_F(PrintDialogs, PrintSetupDrivenThroughItsControls) {
  HWND owner = top();
  PRINTDLG pd = record(owner, PD_PRINTSETUP | PD_ENABLESETUPHOOK | PD_SHOWHELP);
  pd.lpfnSetupHook = setup_hook;
  pd.lCustData = 77;
  g_setup_init = 0;
  std::string current;
  // The callback runs inside PrintDlg's modal loop, so it is registered beforehand and may use
  // locals by reference. It has to end by pressing a button that closes the dialog, or PrintDlg
  // would not return.
  t::on_next_modal([&](HWND dlg) {
    current = t::dlg_text(dlg, stc1);
    HDC hdc = GetDC(dlg);
    EXPECT_EQ(SendMessage(dlg, WM_CTLCOLOR, hdc, MAKELPARAM(t::dlg_item(dlg, ico1), CTLCOLOR_STATIC)),
              static_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH)));
    EXPECT_NE(SendMessage(dlg, WM_CTLCOLOR, hdc, MAKELPARAM(t::dlg_item(dlg, stc1), CTLCOLOR_STATIC)),
              static_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH)));
    ReleaseDC(dlg, hdc);
    EXPECT_EQ(t::dlg_checked(dlg, rad3), 1u);
    EXPECT_TRUE(IsWindowVisible(t::dlg_item(dlg, pshHelp)));
    t::dlg_pump(dlg);
    EXPECT_TRUE(t::snapshot_png(dlg, windir.dir.path + "/setup.png", false));
    t::dlg_click(dlg, rad2);
    EXPECT_EQ(t::dlg_checked(dlg, rad2), 1u);
    // Paper by keyboard in the drop-down list: "A4" is the first "A".
    SendDlgItemMessage(dlg, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>("A4"));
    // A start index of -1 searches from the top, and the text need only match the beginning of an
    // entry.
    SendDlgItemMessage(dlg, cmb3, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>("Tractor"));
    t::dlg_press_ok(dlg);
  });
  ASSERT_TRUE(PrintDlg(&pd));
  EXPECT_EQ(g_setup_init, 1);
  EXPECT_EQ(current, "(currently PDF on PDF:)");
  DEVMODE m = mode_of(pd);
  EXPECT_EQ(m.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(m.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(m.dmDefaultSource, DMBIN_TRACTOR);
  EXPECT_EQ(pd.hDC, 0);
  // The printer's own mode is untouched: the choice lives in the record.
  DEVMODE kept{};
  nbwin::printers::get_devmode("PDF", kept);
  EXPECT_EQ(kept.dmOrientation, DMORIENT_PORTRAIT);

  // Run again on the same record: it opens with the record's choice.
  pd.Flags = PD_PRINTSETUP;
  // The new flags drop the hook and the help button, while hDevMode still holds the landscape
  // choice, hence rad2 is already checked.
  t::on_next_modal([&](HWND dlg) {
    EXPECT_EQ(t::dlg_checked(dlg, rad2), 1u);
    EXPECT_FALSE(IsWindowVisible(t::dlg_item(dlg, pshHelp)));
    t::dlg_press_cancel(dlg);
  });
  EXPECT_FALSE(PrintDlg(&pd));
  // Cancel and failure both return FALSE; an extended error of 0 is what tells them apart.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  free_record(pd);
}

TEST_F(PrintDialogs, PrintFormChecksItsNumbers) {
  HWND owner = top();
  PRINTDLG pd = record(owner, 0);
  pd.nMinPage = 1;
  pd.nMaxPage = 5;
  pd.nFromPage = 1;
  pd.nToPage = 5;
  pd.nCopies = 1;
  // The answer is queued before the dialog opens, because the warning box appears while the first
  // OK is still being handled.
  t::answer_message_box(IDOK);
  t::on_next_modal([&](HWND dlg) {
    EXPECT_EQ(t::dlg_text(dlg, stc1), "Printer: Default Printer (PDF on PDF:)");
    t::dlg_click(dlg, rad3);
    t::dlg_retype(dlg, edt1, "2");
    t::dlg_retype(dlg, edt2, "9");  // past the last page
    // The range 2 to 9 is refused because nMaxPage is 5; after the change to 2 to 4 the second OK
    // goes through.
    t::dlg_press_ok(dlg);
    EXPECT_EQ(t::active_modal(), dlg);  // still open after the warning
    t::dlg_retype(dlg, edt2, "4");
    t::dlg_retype(dlg, edt3, "3");
    t::dlg_click(dlg, chx2);
    t::dlg_press_ok(dlg);
  });
  ASSERT_TRUE(PrintDlg(&pd));
  auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The page range must lie between 1 and 5.");
  EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
  EXPECT_TRUE(pd.Flags & PD_COLLATE);
  EXPECT_EQ(pd.nFromPage, 2u);
  EXPECT_EQ(pd.nToPage, 4u);
  EXPECT_EQ(pd.nCopies, 3u);
  // The copy count comes back in two places, the record and its device mode.
  EXPECT_EQ(mode_of(pd).dmCopies, 3);
  free_record(pd);
}

TEST_F(PrintDialogs, ErrorsAreReported) {
  HWND owner = top();
  PRINTDLG pd = record(owner, PD_RETURNDC);
  pd.lStructSize = 40;
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));

  // Device names of a printer that is gone.
  pd = record(owner, PD_RETURNDC);
  const char names[] = "NBPRINT\0LaserJet\0LPT1:";
  pd.hDevNames = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVNAMES) + sizeof names);
  auto* b = static_cast<char*>(GlobalLock(pd.hDevNames));
  // The members are driver, device, output and default flag. "NBPRINT" with its terminator takes 8
  // bytes, so the device starts at 8; "LaserJet" takes 9 more, so the output starts at 17.
  DEVNAMES dn{sizeof(DEVNAMES), sizeof(DEVNAMES) + 8, sizeof(DEVNAMES) + 17, 0};
  std::memcpy(b, &dn, sizeof dn);
  std::memcpy(b + sizeof dn, names, sizeof names);
  GlobalUnlock(pd.hDevNames);
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_PRINTERNOTFOUND));
  free_record(pd);

  // A template the program names but does not have.
  pd = record(owner, PD_PRINTSETUP | PD_ENABLESETUPTEMPLATE);
  // With a template name but no instance to load it from, the call fails with CDERR_NOHINSTANCE.
  pd.hInstance = 0;
  pd.lpSetupTemplateName = "PRNSETUPDLGORD1";
  EXPECT_FALSE(PrintDlg(&pd));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_NOHINSTANCE));
}

}  // namespace
