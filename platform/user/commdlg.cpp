// The common dialogs' shared pieces, and PrintDlg: the Print and Print Setup
// forms over the printer list, returning the device mode, the device names
// and a DC or IC of the chosen printer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "user/commdlg_internal.h"
#include "user/dlg_internal.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/print.h"
#include "win/resource.h"
#include "win/user.h"

namespace nbwin::commdlg {
namespace {
// One value shared by PrintDlg and ChooseColor. Both set it to 0 on entry, so what
// CommDlgExtendedError returns belongs to the latest call.
DWORD g_error = 0;
}

void set_error(DWORD code) { g_error = code; }
DWORD error() { return g_error; }

// Starts a template in memory with the caption, system menu and modal frame that the built-in
// forms share. Items are then appended with add, and the finished template is read from t.
Layout::Layout(const char* title, int cx, int cy) {
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  t.title = title;
  t.cx = cx;
  t.cy = cy;
}

// Appends one control. The order of calls matters: it is the tab order, and a radio group runs
// from one WS_GROUP item up to the next. WS_CHILD and WS_VISIBLE are added here, so callers pass
// only the styles particular to the control. Labels and frames that are never looked up can share
// the id -1, which the cast turns into 0xFFFFFFFF.
void Layout::add(const char* cls, const char* text, int id, DWORD style, int x, int y, int cx,
                 int cy) {
  res::DialogItem it;
  it.class_name = cls;
  it.text.name = text;
  it.style = style | WS_CHILD | WS_VISIBLE;
  it.x = x;
  it.y = y;
  it.cx = cx;
  it.cy = cy;
  it.id = static_cast<uint32_t>(id);
  t.items.push_back(std::move(it));
}

// Parses a program's own template into out, either from a global memory block (by_handle) or from
// a dialog resource found by name in instance. On failure it returns false with the error code
// already set, so callers just pass the failure on.
bool own_template(HINSTANCE instance, LPCSTR name, HGLOBAL block, bool by_handle,
                  res::DialogTemplate& out) {
  if (by_handle) {
    auto* base = static_cast<const uint8_t*>(GlobalLock(block));
    if (!base) {
      set_error(CDERR_LOCKRESFAILURE);
      return false;
    }
    // The block has to stay locked while it is parsed, and GlobalSize bounds the read. The unlock
    // comes before the result is looked at, so a failed parse leaves no lock behind.
    bool ok = res::parse_dialog({base, static_cast<size_t>(GlobalSize(block))}, out);
    GlobalUnlock(block);
    if (!ok) set_error(CDERR_LOADRESFAILURE);
    return ok;
  }
  if (!instance) {
    set_error(CDERR_NOHINSTANCE);
    return false;
  }
  HRSRC r = FindResource(instance, name, RT_DIALOG);
  if (!r) {
    set_error(CDERR_FINDRESFAILURE);
    return false;
  }
  HGLOBAL h = LoadResource(instance, r);
  auto* base = static_cast<const uint8_t*>(LockResource(h));
  // A failed load or lock gives a null base, which skips the parse and ends in the same
  // CDERR_LOADRESFAILURE as a malformed template.
  bool ok = base && res::parse_dialog({base, static_cast<size_t>(SizeofResource(instance, r))}, out);
  if (h) FreeResource(h);
  if (!ok) set_error(CDERR_LOADRESFAILURE);
  return ok;
}

// Creates the dialog and runs it until it ends. The result is -1 when the window could not be
// created, else the value from the dialog loop, which callers compare with IDOK. param reaches the
// dialog procedure as the lParam of WM_INITDIALOG.
int run_modal(const res::DialogTemplate& t, HINSTANCE instance, HWND owner, DLGPROC proc,
              LPARAM param) {
  HWND dlg = dlg::create_dialog(instance, t, owner, proc, param, true);
  if (!dlg) return -1;
  return dlg::run_dialog(dlg, owner);
}

}  // namespace nbwin::commdlg

namespace {

using namespace nbwin::commdlg;
namespace pr = nbwin::printers;

// The state of one running form. def and chosen are indexes into printers, so they hold only while
// that list is unchanged. mode is a working copy: the caller's blocks are not written until
// hand_back. pd is borrowed from the caller.
struct PrintCtx {
  PRINTDLG* pd = nullptr;
  std::vector<pr::Printer> printers;
  size_t def = 0;     // the default printer
  size_t chosen = 0;  // the printer of the dialog
  DEVMODE mode{};
  bool setup = false;  // this dialog is the Print Setup form
  int copies = 1;
};

// Finds a dialog's context from its window, since messages after WM_INITDIALOG carry no pointer to
// it. The pointers are not owned: they refer to locals of PrintDlg or of the Setup button's
// handler, which outlive their modal dialogs. Two entries exist while Setup is open over Print.
std::map<HWND, PrintCtx*>& contexts() {
  static std::map<HWND, PrintCtx*> m;
  return m;
}

std::string printer_text(const pr::Printer& p) { return p.device + " on " + p.port; }

struct Bin {
  int bin;
  const char* name;
};
constexpr Bin kBins[] = {{DMBIN_AUTO, "Auto Select"}, {DMBIN_UPPER, "Upper Tray"},
                         {DMBIN_LOWER, "Lower Tray"}, {DMBIN_MANUAL, "Manual Feed"},
                         {DMBIN_ENVELOPE, "Envelope"}, {DMBIN_TRACTOR, "Tractor"}};

LRESULT send(HWND dlg, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return SendDlgItemMessage(dlg, id, msg, wp, lp);
}

// Selects the item whose item data equals value. When no item carries it, the selection stays as
// it was.
void select_data(HWND dlg, int id, int value) {
  int n = static_cast<int>(send(dlg, id, CB_GETCOUNT));
  for (int i = 0; i < n; ++i)
    if (static_cast<int>(send(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(i))) == value) {
      send(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(i));
      return;
    }
}

// The item data of the selected item, or fallback when nothing is selected (CB_GETCURSEL then
// gives a negative number) or the control is absent from a program's template.
int selected_data(HWND dlg, int id, int fallback) {
  LRESULT i = send(dlg, id, CB_GETCURSEL);
  if (i < 0) return fallback;
  return static_cast<int>(send(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(i)));
}

// The Print Setup controls from the context.
void show_mode(HWND dlg, PrintCtx& c) {
  // The radio button is derived from the indexes, not stored: rad3 means that the chosen printer
  // is the default one, rad4 that it is another.
  CheckRadioButton(dlg, rad3, rad4, c.chosen == c.def ? rad3 : rad4);
  if (GetDlgItem(dlg, cmb1)) send(dlg, cmb1, CB_SETCURSEL, static_cast<WPARAM>(c.chosen));
  // Any orientation other than landscape, including an unset 0, shows as portrait.
  CheckRadioButton(dlg, rad1, rad2, c.mode.dmOrientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
  select_data(dlg, cmb2, c.mode.dmPaperSize);
  select_data(dlg, cmb3, c.mode.dmDefaultSource);
}

// Fills the three lists and then selects from the context. show_mode has to come last, since it
// can select only items that are already there.
void init_setup(HWND dlg, PrintCtx& c) {
  std::string cur = "(currently " + printer_text(c.printers[c.def]) + ")";
  SetDlgItemText(dlg, stc1, cur.c_str());
  // Printers are added in list order and the built-in combo box has no CBS_SORT, so an item's
  // position is the printer's index. show_mode and the cmb1 handler both rely on that.
  for (const pr::Printer& p : c.printers) {
    std::string s = printer_text(p);
    send(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  for (int paper : pr::papers()) {
    LRESULT i = send(dlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pr::paper_name(paper)));
    // Paper and source values travel as item data, so their position in the list does not matter.
    // CB_ADDSTRING reports failure with a negative number, and such an item gets no data.
    if (i >= 0) send(dlg, cmb2, CB_SETITEMDATA, static_cast<WPARAM>(i), paper);
  }
  for (const Bin& b : kBins) {
    LRESULT i = send(dlg, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.name));
    if (i >= 0) send(dlg, cmb3, CB_SETITEMDATA, static_cast<WPARAM>(i), b.bin);
  }
  show_mode(dlg, c);
}

// Another printer chosen: its own settings.
void choose_printer(HWND dlg, PrintCtx& c, size_t index) {
  // Choosing the current printer again returns early, which keeps the settings already in mode
  // instead of reloading them.
  if (index >= c.printers.size() || index == c.chosen) return;
  c.chosen = index;
  pr::get_devmode(c.printers[index].device, c.mode);
  show_mode(dlg, c);
}

// Moves the form's choices into the working mode. Orientation is set directly, while paper and
// source go through merge_devmode in a second DEVMODE whose dmFields names just those two. A list
// without a selection falls back to the value already in mode.
void take_setup(HWND dlg, PrintCtx& c) {
  c.mode.dmOrientation = IsDlgButtonChecked(dlg, rad2) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  DEVMODE m{};
  m.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE;
  m.dmPaperSize = static_cast<int16_t>(selected_data(dlg, cmb2, c.mode.dmPaperSize));
  m.dmDefaultSource = static_cast<int16_t>(selected_data(dlg, cmb3, c.mode.dmDefaultSource));
  pr::merge_devmode(c.mode, m);
}

// Fills the Print form from the record and the chosen printer. It runs at start and again after
// Setup returns with OK, because the printer line may have changed.
void init_print(HWND dlg, PrintCtx& c) {
  const PRINTDLG& pd = *c.pd;
  // For a printer "Draft" on port "LPT1:" the line reads "Printer: Default Printer (Draft on
  // LPT1:)" when it is the default, else "Printer: Draft on LPT1:".
  std::string name = "Printer: " + std::string(c.chosen == c.def ? "Default Printer (" : "") +
                     printer_text(c.printers[c.chosen]) + (c.chosen == c.def ? ")" : "");
  SetDlgItemText(dlg, stc1, name.c_str());
  // PD_PAGENUMS wins when PD_SELECTION is set as well, and with neither flag the form starts on
  // All.
  CheckRadioButton(dlg, rad1, rad3,
                   (pd.Flags & PD_PAGENUMS) ? rad3 : (pd.Flags & PD_SELECTION) ? rad2 : rad1);
  EnableWindow(GetDlgItem(dlg, rad2), !(pd.Flags & PD_NOSELECTION));
  EnableWindow(GetDlgItem(dlg, rad3), !(pd.Flags & PD_NOPAGENUMS));
  SetDlgItemInt(dlg, edt1, pd.nFromPage, FALSE);
  SetDlgItemInt(dlg, edt2, pd.nToPage, FALSE);
  SetDlgItemInt(dlg, edt3, static_cast<UINT>(c.copies), FALSE);
  CheckDlgButton(dlg, chx1, (pd.Flags & PD_PRINTTOFILE) ? 1 : 0);
  CheckDlgButton(dlg, chx2, (pd.Flags & PD_COLLATE) ? 1 : 0);
  if (pd.Flags & PD_HIDEPRINTTOFILE) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
  if (pd.Flags & PD_DISABLEPRINTTOFILE) EnableWindow(GetDlgItem(dlg, chx1), FALSE);
  if (!(pd.Flags & PD_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
}

// The print form's values back into the record; false (with a message
// box, as the dialog did) when a number is out of range.
bool take_print(HWND dlg, PrintCtx& c) {
  PRINTDLG& pd = *c.pd;
  BOOL ok = TRUE;
  UINT copies = GetDlgItemInt(dlg, edt3, &ok, FALSE);
  // The range is enforced only if the form has a copies field. A program's template may leave it
  // out, and then c.copies keeps the value that load gave it.
  if (GetDlgItem(dlg, edt3) && (!ok || copies < 1 || copies > 999)) {
    MessageBox(dlg, "The Copies value must be between 1 and 999.", "Print", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  bool pages = IsDlgButtonChecked(dlg, rad3) != 0;
  // Without the Pages button checked these stay at the record's values, so the assignments further
  // down change nothing.
  UINT from = pd.nFromPage, to = pd.nToPage;
  if (pages) {
    from = GetDlgItemInt(dlg, edt1, &ok, FALSE);
    BOOL ok2 = TRUE;
    to = GetDlgItemInt(dlg, edt2, &ok2, FALSE);
    // Both ends must be numbers, in order, and within nMinPage to nMaxPage. With limits 1 and 10,
    // the range 3 to 12 is refused because 12 is above 10, and 5 to 4 because it runs backwards.
    if (!ok || !ok2 || from < pd.nMinPage || to > pd.nMaxPage || from > to) {
      char text[96];
      std::snprintf(text, sizeof text, "The page range must lie between %u and %u.", pd.nMinPage,
                    pd.nMaxPage);
      MessageBox(dlg, text, "Print", MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  // Both checks have passed by now, so a refused form leaves the record untouched. The four flags
  // are cleared first, as the lines below only set bits and an unchecked box must turn its flag
  // off.
  pd.Flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE | PD_COLLATE);
  if (pages) pd.Flags |= PD_PAGENUMS;
  if (IsDlgButtonChecked(dlg, rad2)) pd.Flags |= PD_SELECTION;
  if (IsDlgButtonChecked(dlg, chx1)) pd.Flags |= PD_PRINTTOFILE;
  if (IsDlgButtonChecked(dlg, chx2)) pd.Flags |= PD_COLLATE;
  pd.nFromPage = from;
  pd.nToPage = to;
  if (GetDlgItem(dlg, edt3)) c.copies = static_cast<int>(copies);
  return true;
}

// Declared ahead because print_proc opens the Setup form, while run_setup itself passes print_proc
// as the dialog procedure.
int run_setup(PrintCtx& c, HWND owner);

UINT call_hook(HWND dlg, PrintCtx& c, UINT msg, WPARAM wp, LPARAM lp) {
  const PRINTDLG& pd = *c.pd;
  LPCCHOOKPROC hook = nullptr;
  if (c.setup && (pd.Flags & PD_ENABLESETUPHOOK)) hook = pd.lpfnSetupHook;
  if (!c.setup && (pd.Flags & PD_ENABLEPRINTHOOK)) hook = pd.lpfnPrintHook;
  return hook ? hook(dlg, msg, wp, lp) : 0;
}

// Dialog procedure of both forms; c->setup tells them apart. That matters for ids with two
// meanings: rad3 is Default Printer in Print Setup but Pages in Print.
BOOL CALLBACK print_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* c = reinterpret_cast<PrintCtx*>(lp);
    // Registered before the controls are filled, so that messages arriving from then on can find
    // the context.
    contexts()[dlg] = c;
    if (c->setup)
      init_setup(dlg, *c);
    else
      init_print(dlg, *c);
    if (!(c->pd->Flags & PD_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
    // The hook sees WM_INITDIALOG after the controls are filled, so it can change them, and it
    // gets the PRINTDLG as lParam instead of the internal context.
    UINT r = call_hook(dlg, *c, msg, wp, reinterpret_cast<LPARAM>(c->pd));
    // With the form's hook flag set, the hook's answer decides whether the dialog manager sets the
    // initial focus; otherwise TRUE lets it do so.
    return c->pd->Flags & (c->setup ? PD_ENABLESETUPHOOK : PD_ENABLEPRINTHOOK) ? r : TRUE;
  }
  BOOL answer = FALSE;
  // A null context means nothing is left to handle here, and answer is what the dialog procedure
  // must return.
  PrintCtx* c = command_after_hook(contexts(), dlg, msg, wp, lp, call_hook, answer);
  if (!c) return answer;
  // WM_COMMAND is packed the 16-bit way: wParam is the control id, and the high word of lParam is
  // the notification code.
  int code = HIWORD(lp);
  switch (wp) {
    case IDOK:
      // Setup values are taken without a check. take_print can refuse, and returning before
      // EndDialog then leaves the form open for a correction.
      if (c->setup)
        take_setup(dlg, *c);
      else if (!take_print(dlg, *c))
        return TRUE;
      EndDialog(dlg, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case rad3:
      if (c->setup) choose_printer(dlg, *c, c->def);
      return TRUE;
    case cmb1:
      if (c->setup && code == CBN_SELCHANGE) {
        LRESULT i = send(dlg, cmb1, CB_GETCURSEL);
        if (i >= 0) choose_printer(dlg, *c, static_cast<size_t>(i));
        // choose_printer does nothing when the index is unchanged, so the radio buttons are
        // brought into line here as well.
        CheckRadioButton(dlg, rad3, rad4, c->chosen == c->def ? rad3 : rad4);
      }
      return TRUE;
    case psh1:
      if (!c->setup) {
        // Setup from the Print form: the choice there carries over.
        PrintCtx inner = *c;
        // The Setup form works on the copy, so Cancel there leaves this form's printer and mode
        // alone. Only those two fields are copied back on OK. The copy still points at the same
        // PRINTDLG, where the flags and hooks are read.
        inner.setup = true;
        if (run_setup(inner, dlg) == IDOK) {
          c->chosen = inner.chosen;
          c->mode = inner.mode;
          init_print(dlg, *c);
        }
      }
      return TRUE;
    default: return FALSE;
  }
}

// The built-in Print Setup form. WS_GROUP on rad3 and on cmb1 bounds the printer buttons, and rad1
// opens a separate group for orientation, so checking one pair does not clear the other. Options
// is created disabled, as print_proc acts on psh1 only in the Print form.
nbwin::res::DialogTemplate setup_layout() {
  Layout l("Print Setup", 264, 134);
  l.add("Button", "Printer", -1, BS_GROUPBOX, 6, 3, 196, 62);
  l.add("Button", "&Default Printer", rad3, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 14, 150, 10);
  l.add("Static", "", stc1, SS_LEFT | SS_NOPREFIX, 24, 25, 170, 9);
  l.add("Button", "Specific &Printer:", rad4, BS_AUTORADIOBUTTON, 12, 36, 150, 10);
  l.add("ComboBox", "", cmb1, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 24, 48, 170, 80);
  l.add("Button", "Orientation", -1, BS_GROUPBOX, 6, 68, 82, 60);
  l.add("Static", "", ico1, SS_LEFT, 12, 84, 18, 20);
  l.add("Button", "Po&rtrait", rad1, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 36, 82, 50, 12);
  l.add("Button", "&Landscape", rad2, BS_AUTORADIOBUTTON, 36, 100, 50, 12);
  l.add("Button", "Paper", -1, BS_GROUPBOX, 94, 68, 108, 60);
  l.add("Static", "Si&ze:", stc2, SS_LEFT, 100, 82, 30, 9);
  l.add("ComboBox", "", cmb2, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 100, 92, 96, 80);
  l.add("Static", "&Source:", stc3, SS_LEFT, 100, 106, 30, 9);
  l.add("ComboBox", "", cmb3, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP, 100, 114, 96, 80);
  l.add("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 208, 6, 50, 14);
  l.add("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 208, 24, 50, 14);
  l.add("Button", "&Options...", psh1, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 208, 46, 50, 14);
  l.add("Button", "&Help", pshHelp, BS_PUSHBUTTON | WS_TABSTOP, 208, 64, 50, 14);
  return l.t;
}

// The built-in Print form. The three range buttons form one group that ends at the From field, the
// next item with WS_GROUP. Each label stands directly before its edit field, because a label's Alt
// key moves the focus to the control that follows it.
nbwin::res::DialogTemplate print_layout() {
  Layout l("Print", 236, 126);
  l.add("Static", "", stc1, SS_LEFT | SS_NOPREFIX, 6, 6, 172, 9);
  l.add("Button", "Print Range", -1, BS_GROUPBOX, 6, 20, 172, 62);
  l.add("Button", "&All", rad1, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 32, 60, 12);
  l.add("Button", "S&election", rad2, BS_AUTORADIOBUTTON, 12, 46, 60, 12);
  l.add("Button", "&Pages", rad3, BS_AUTORADIOBUTTON, 12, 60, 40, 12);
  l.add("Static", "&From:", stc2, SS_RIGHT, 52, 62, 22, 9);
  l.add("Edit", "", edt1, ES_LEFT | WS_BORDER | WS_GROUP | WS_TABSTOP, 76, 60, 26, 12);
  l.add("Static", "&To:", stc3, SS_RIGHT, 104, 62, 16, 9);
  l.add("Edit", "", edt2, ES_LEFT | WS_BORDER | WS_TABSTOP, 122, 60, 26, 12);
  l.add("Static", "&Copies:", stc5, SS_LEFT, 6, 90, 30, 9);
  l.add("Edit", "", edt3, ES_LEFT | WS_BORDER | WS_GROUP | WS_TABSTOP, 40, 88, 26, 12);
  l.add("Button", "Print to Fi&le", chx1, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 6, 108, 80, 12);
  l.add("Button", "Collate Cop&ies", chx2, BS_AUTOCHECKBOX | WS_TABSTOP, 96, 108, 80, 12);
  l.add("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 182, 6, 50, 14);
  l.add("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 182, 24, 50, 14);
  l.add("Button", "&Setup...", psh1, BS_PUSHBUTTON | WS_TABSTOP, 182, 46, 50, 14);
  l.add("Button", "&Help", pshHelp, BS_PUSHBUTTON | WS_TABSTOP, 182, 64, 50, 14);
  return l.t;
}

// Runs the Print Setup form over c, either for PrintDlg or on top of the Print form. It returns
// IDOK, IDCANCEL, or -1 when the template or the window fails.
int run_setup(PrintCtx& c, HWND owner) {
  const PRINTDLG& pd = *c.pd;
  nbwin::res::DialogTemplate t;
  if (pd.Flags & (PD_ENABLESETUPTEMPLATE | PD_ENABLESETUPTEMPLATEHANDLE)) {
    if (!own_template(pd.hInstance, pd.lpSetupTemplateName, pd.hSetupTemplate,
                      (pd.Flags & PD_ENABLESETUPTEMPLATEHANDLE) != 0, t))
      return -1;
  } else {
    t = setup_layout();
  }
  return run_modal(t, pd.hInstance, owner, print_proc, reinterpret_cast<LPARAM>(&c));
}

int run_print(PrintCtx& c) {
  const PRINTDLG& pd = *c.pd;
  nbwin::res::DialogTemplate t;
  if (pd.Flags & (PD_ENABLEPRINTTEMPLATE | PD_ENABLEPRINTTEMPLATEHANDLE)) {
    if (!own_template(pd.hInstance, pd.lpPrintTemplateName, pd.hPrintTemplate,
                      (pd.Flags & PD_ENABLEPRINTTEMPLATEHANDLE) != 0, t))
      return -1;
  } else {
    t = print_layout();
  }
  return run_modal(t, pd.hInstance, pd.hwndOwner, print_proc, reinterpret_cast<LPARAM>(&c));
}

// A block of `size` bytes in place of `h` (reused when it is one).
HGLOBAL replace_block(HGLOBAL h, DWORD size) {
  if (h && GlobalSize(h) >= size) return h;
  if (h) GlobalFree(h);
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

// Writes the outcome into the record: device mode, device names, copies and, on request, a DC or
// IC. The two blocks belong to the caller afterwards. They are stored before the DC is made, so
// they are in the record even when that last step fails.
bool hand_back(PrintCtx& c) {
  PRINTDLG& pd = *c.pd;
  const pr::Printer& p = c.printers[c.chosen];
  c.mode.dmCopies = static_cast<int16_t>(c.copies);
  HGLOBAL dm = replace_block(pd.hDevMode, sizeof(DEVMODE));
  std::string names;
  DEVNAMES dn{};
  // DEVNAMES is a header of byte offsets followed by three strings, each with its terminating
  // zero. The header is 8 bytes, so driver "DRV" starts at 8, device "Draft" at 8 + 4 = 12 and
  // port "LPT1:" at 12 + 6 = 18, and the block needs 24 bytes.
  dn.wDriverOffset = sizeof(DEVNAMES);
  names += p.driver + '\0';
  dn.wDeviceOffset = static_cast<WORD>(sizeof(DEVNAMES) + names.size());
  names += p.device + '\0';
  dn.wOutputOffset = static_cast<WORD>(sizeof(DEVNAMES) + names.size());
  names += p.port + '\0';
  dn.wDefault = c.chosen == c.def ? DN_DEFAULTPRN : 0;
  HGLOBAL dnh = replace_block(pd.hDevNames, static_cast<DWORD>(sizeof(DEVNAMES) + names.size()));
  if (!dm || !dnh) {
    set_error(CDERR_MEMALLOCFAILURE);
    return false;
  }
  auto* m = static_cast<DEVMODE*>(GlobalLock(dm));
  std::memcpy(m, &c.mode, sizeof(DEVMODE));
  GlobalUnlock(dm);
  auto* b = static_cast<char*>(GlobalLock(dnh));
  std::memcpy(b, &dn, sizeof dn);
  std::memcpy(b + sizeof dn, names.data(), names.size());
  GlobalUnlock(dnh);
  pd.hDevMode = dm;
  pd.hDevNames = dnh;
  pd.nCopies = static_cast<UINT>(c.copies);
  // Cleared first, so a caller that asked for no DC does not find an old value here. When both
  // flags are set, PD_RETURNDC wins.
  pd.hDC = 0;
  if (pd.Flags & (PD_RETURNDC | PD_RETURNIC)) {
    pd.hDC = (pd.Flags & PD_RETURNDC) ? CreateDC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), &c.mode)
                                      : CreateIC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), &c.mode);
    if (!pd.hDC) {
      set_error(PDERR_CREATEICFAILURE);
      return false;
    }
  }
  return true;
}

// The record's printer and mode: its device names and device mode when it
// has them, else the default printer's.
bool load(PrintCtx& c) {
  PRINTDLG& pd = *c.pd;
  c.printers = pr::list();
  // An empty list stops here, which is what makes the indexes def and chosen valid everywhere
  // else.
  if (c.printers.empty()) {
    set_error(PDERR_NODEFAULTPRN);
    return false;
  }
  // If no printer is marked as default, def stays 0 and the first printer serves as the default.
  for (size_t i = 0; i < c.printers.size(); ++i)
    if (c.printers[i].is_default) c.def = i;
  c.chosen = c.def;
  std::string device;
  if (pd.hDevNames) {
    auto* b = static_cast<const char*>(GlobalLock(pd.hDevNames));
    DWORD size = GlobalSize(pd.hDevNames);
    if (b && size >= sizeof(DEVNAMES)) {
      DEVNAMES dn;
      std::memcpy(&dn, b, sizeof dn);
      // The offset comes from the caller's block, so it is checked against the block's size, and
      // strnlen stops at the end even if the terminating zero is missing.
      if (dn.wDeviceOffset < size) device.assign(b + dn.wDeviceOffset, strnlen(b + dn.wDeviceOffset, size - dn.wDeviceOffset));
    }
    if (b) GlobalUnlock(pd.hDevNames);
  }
  DEVMODE given{};
  bool has_mode = false;
  // A block smaller than DEVMODE is ignored as if none had been given.
  if (pd.hDevMode && GlobalSize(pd.hDevMode) >= sizeof(DEVMODE)) {
    if (auto* m = static_cast<const DEVMODE*>(GlobalLock(pd.hDevMode))) {
      std::memcpy(&given, m, sizeof given);
      has_mode = true;
      GlobalUnlock(pd.hDevMode);
    }
  }
  // The device names block takes precedence; the name inside the device mode is used only when
  // that block gave none. A name filling all CCHDEVICENAME characters has no terminating zero,
  // hence strnlen.
  if (device.empty() && has_mode) device.assign(given.dmDeviceName, strnlen(given.dmDeviceName, CCHDEVICENAME));
  if (!device.empty()) {
    bool found = false;
    for (size_t i = 0; i < c.printers.size() && !found; ++i)
      if (strcasecmp(c.printers[i].device.c_str(), device.c_str()) == 0) {
        c.chosen = i;
        found = true;
      }
    // A named printer that is not in the list is an error, not a reason to fall back to the
    // default one. Names are compared without regard to case.
    if (!found) {
      set_error(PDERR_PRINTERNOTFOUND);
      return false;
    }
  }
  if (!pr::get_devmode(c.printers[c.chosen].device, c.mode)) {
    set_error(PDERR_GETDEVMODEFAIL);
    return false;
  }
  // The record's own settings for that printer, as far as they are sound.
  if (has_mode && strncasecmp(given.dmDeviceName, c.mode.dmDeviceName, CCHDEVICENAME) == 0) {
    DEVMODE m = c.mode;
    // Saved because the loop overwrites given.dmFields with one bit at a time. Each merge thus
    // carries a single setting: a record with orientation and copies makes two calls, and bits
    // outside the list are never passed on.
    DWORD fields = given.dmFields;
    for (DWORD bit : std::initializer_list<DWORD>{DM_ORIENTATION, DM_PAPERSIZE, DM_DEFAULTSOURCE,
                                                  DM_PRINTQUALITY, DM_COPIES, DM_COLOR, DM_DUPLEX}) {
      given.dmFields = fields & bit;
      if (given.dmFields) pr::merge_devmode(m, given);
    }
    c.mode = m;
  }
  // A count of 0 in the record becomes 1. With PD_USEDEVMODECOPIES the device mode's count
  // replaces it, again at least 1.
  c.copies = pd.nCopies ? static_cast<int>(pd.nCopies) : 1;
  if (pd.Flags & PD_USEDEVMODECOPIES) c.copies = std::max<int>(1, c.mode.dmCopies);
  return true;
}

}  // namespace

extern "C" {

DWORD CommDlgExtendedError(void) { return nbwin::commdlg::error(); }

// Checks the record, loads printer and mode, shows a form unless only the defaults are wanted, and
// writes the result back. Nothing goes through hand_back unless the form ended with OK or was
// skipped.
BOOL PrintDlg(PRINTDLG* pd) {
  set_error(0);
  if (!pd) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (pd->lStructSize != sizeof(PRINTDLG)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  // Asking for the defaults requires both handles to be null on entry.
  if ((pd->Flags & PD_RETURNDEFAULT) && (pd->hDevMode || pd->hDevNames)) {
    set_error(PDERR_RETDEFFAILURE);
    return FALSE;
  }
  PrintCtx c;
  c.pd = pd;
  if (!load(c)) return FALSE;
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    c.setup = (pd->Flags & PD_PRINTSETUP) != 0;
    int r = c.setup ? run_setup(c, pd->hwndOwner) : run_print(c);
    if (r == -1) {
      // A template failure has already recorded its own code; the general one is used only when
      // nothing more exact is known.
      if (!error()) set_error(CDERR_DIALOGFAILURE);
      return FALSE;
    }
    if (r != IDOK) return FALSE;  // cancelled: no error
  }
  return hand_back(c) ? TRUE : FALSE;
}

}  // extern "C"
