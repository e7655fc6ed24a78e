// The Page Layout dialog.
#include "pagelaydlg.h"

#include <cctype>
#include <cstring>

#include "layoutcalc.h"
#include "prtdevice.h"
#include "prtfont.h"
#include "prtrender.h"
#include "scs.h"
#include "vlmscrol.h"
#include "windows.h"

namespace prt {
namespace {

// Runs the Page Layout dialog on a working copy of the session's record and hands the copy back on
// OK. PageLayoutDialog fills the shared state, and the dialog procedure then passes each edit,
// spin or list event to a helper that changes the copy, recomputes the fit and redraws the
// controls. Redrawing an edit raises the same notifications as typing, so two flags mark the
// program's own writes. The font table's selection is shared with the printer font code and must
// agree with the indexes of the face and size lists.
struct DlgState {
  HINSTANCE lang = 0;
  // Points at the caller's record, which the dialog itself leaves alone; Cancel uses it to bring
  // the former font back.
  scs::PageLayout* record = nullptr;
  scs::PageLayout work;
  // Affects display and entry; the margins in work stay in inches.
  bool metric = false;
  bool busy = false;  // a spin button or the filling writes an edit
  bool init = false;
};
// One copy serves the dialog procedure and its helpers, so two of these dialogs cannot run at
// once. PageLayoutDialog resets it before each run.
DlgState g;

// Both tables are indexed by the Margin values, since loop indexes are cast to Margin below. Their
// order must stay top, left, bottom, right.
const int kMarginEdit[4] = {kIdTop, kIdLeft, kIdBottom, kIdRight};
const int kMarginSpin[4] = {kIdTopSpin, kIdLeftSpin, kIdBottomSpin, kIdRightSpin};

// Returns a reference, so callers can write the margin as well as read it. An index other than the
// three named ones gives the right margin.
uint16_t& margin_of(scs::PageLayout& l, int i) {
  switch (i) {
    case kTop: return l.top_margin;
    case kLeft: return l.left_margin;
    case kBottom: return l.bottom_margin;
    default: return l.right_margin;
  }
}
bool vertical(int i) { return i == kTop || i == kBottom; }
int dpi_of(int i) { return vertical(i) ? device().dpi_y : device().dpi_x; }

std::string text_of(HWND dlg, int id) {
  char buf[16] = {};
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

std::string lang_text(int id) {
  char buf[256] = {};
  return LoadString(g.lang, static_cast<UINT>(id), buf, sizeof buf) > 0 ? buf : "";
}

// A margin as the edit shows it: inches, or centimetres.
uint16_t shown(uint16_t m, int i) { return g.metric ? InchesToMetric(m, dpi_of(i)) : m; }
// Spin buttons count in whole steps: 0.80 inch is 80 hundredths and gives position 8, and a margin
// shown as 2.03 cm gives 20.
int spin_pos(uint16_t m, int i) {
  // Tenths of an inch, or millimetres.
  uint16_t v = shown(m, i);
  return g.metric ? scs::measure_hundredths(v) / 10 : scs::measure_hundredths(m) / 10;
}

void show_margins(HWND dlg) {
  // Setting an edit's text sends EN_CHANGE before the call returns; the flag makes the dialog
  // procedure ignore it instead of filtering text it has just written.
  g.busy = true;
  for (int i = 0; i < 4; ++i) {
    uint16_t m = margin_of(g.work, i);
    SetDlgItemText(dlg, kMarginEdit[i], ShowMeasure(shown(m, i)).c_str());
    SendDlgItemMessage(dlg, kMarginSpin[i], MSM_WCURRENTPOSSET, static_cast<WPARAM>(spin_pos(m, i)), 0);
  }
  g.busy = false;
}

void show_grid(HWND dlg) {
  g.busy = true;
  SetDlgItemInt(dlg, kIdCharsPerLine, g.work.chars_per_line, FALSE);
  SetDlgItemInt(dlg, kIdLinesPerPage, g.work.lines_per_page, FALSE);
  SetDlgItemInt(dlg, kIdFitChars, g.work.fitted_chars_per_line, FALSE);
  SetDlgItemInt(dlg, kIdFitLines, g.work.fitted_lines_per_page, FALSE);
  SendDlgItemMessage(dlg, kIdCharsSpin, MSM_WCURRENTPOSSET, g.work.chars_per_line, 0);
  SendDlgItemMessage(dlg, kIdLinesSpin, MSM_WCURRENTPOSSET, g.work.lines_per_page, 0);
  g.busy = false;
}

// Redraws both groups after the recomputation, so that the edits show what the working copy now
// holds. This is also how a refused entry is replaced by the former value.
void refit(HWND dlg, bool clamp) {
  RecomputeFit(g.work, clamp);
  show_grid(dlg);
  show_margins(dlg);
}

// Adds sizes in the order of the face's size vector, because the selection handler uses the list
// position as an index into that vector.
void fill_sizes(HWND dlg) {
  const FontTable& t = font_table();
  SendDlgItemMessage(dlg, kIdSize, CB_RESETCONTENT, 0, 0);
  if (t.faces.empty()) return;
  const Face& f = t.faces[static_cast<size_t>(t.selected)];
  for (const scs::FontSize& s : f.sizes)
    SendDlgItemMessage(dlg, kIdSize, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(std::to_string(s.points).c_str()));
  SendDlgItemMessage(dlg, kIdSize, CB_SETCURSEL, static_cast<WPARAM>(f.selected), 0);
}

// Leaves out the two radio buttons, OK, Cancel and Help, so the user can still switch back from
// host formatting.
void EnableLayoutControls(HWND dlg, bool on) {
  for (int id : {kIdFace, kIdSize, kIdBestFit, kIdCharsPerLine, kIdCharsSpin, kIdLinesPerPage,
                 kIdLinesSpin, kIdTop, kIdTopSpin, kIdBottom, kIdBottomSpin, kIdLeft, kIdLeftSpin,
                 kIdRight, kIdRightSpin, kIdOrientation})
    EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE);
}

void init_dialog(HWND dlg) {
  // Held through the whole filling, so that notifications from half-filled controls do not
  // overwrite the working copy.
  g.init = true;
  GetPrinterDC();
  FontTable& t = font_table();
  // Moves the font table's selection to the record's face and point size before the lists are
  // filled from it. Without a match the earlier selection stays.
  FindLayoutFont(g.work, true);
  for (const Face& f : t.faces)
    SendDlgItemMessage(dlg, kIdFace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
  SendDlgItemMessage(dlg, kIdFace, CB_SETCURSEL, static_cast<WPARAM>(t.selected), 0);
  fill_sizes(dlg);
  // The low word is the least and the high word the greatest value; 1 to 500 is also what
  // take_count accepts.
  SendDlgItemMessage(dlg, kIdCharsSpin, MSM_DWRANGESET, 0, MAKELONG(1, 500));
  SendDlgItemMessage(dlg, kIdLinesSpin, MSM_DWRANGESET, 0, MAKELONG(1, 500));
  char m[8] = {};
  GetProfileString("intl", "iMeasure", "1", m, sizeof m);
  // In the Windows international settings 1 stands for U.S. measure. A missing entry takes the
  // default "1" and so gives inches.
  g.metric = std::strcmp(m, "1") != 0;
  SetDlgItemText(dlg, kIdUnit, lang_text(g.metric ? 22098 : 22099).c_str());
  const Device& d = device();
  for (int i = 0; i < 4; ++i) {
    int off = vertical(i) ? d.offset.y : d.offset.x;
    int tenths = scs::measure_hundredths(vertical(i) ? g.work.page_height : g.work.page_width) / 10;
    // Converts tenths of an inch to millimetres in integers: an 8.50-inch page is 85 tenths, and
    // 85 * 254 / 100 gives 215.
    if (g.metric) tenths = tenths * 254 / 100;
    SendDlgItemMessage(dlg, kMarginSpin[i], MSM_DWRANGESET, 0, MAKELONG(off > 0 ? 1 : 0, tenths));
  }
  SetDlgItemText(dlg, kIdPaper, lang_text(22150 + d.paper_size).c_str());
  SetDlgItemText(dlg, kIdOrientation, lang_text(d.page_rotation == DMORIENT_LANDSCAPE ? 22104 : 22105).c_str());
  CheckRadioButton(dlg, kIdUserLayout, kIdHostFormatting,
                   g.work.host_formatting ? kIdHostFormatting : kIdUserLayout);
  EnableLayoutControls(dlg, !g.work.host_formatting);
  refit(dlg, false);
  g.init = false;
}

// Keeps the digits (and one "." when dots is set) of an edit, leading
// zeros of a count dropped; the caret stays where it was.
void filter_edit(HWND dlg, int id, bool dots) {
  std::string t = text_of(dlg, id), f;
  bool dot = false;
  for (char c : t) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // For a count, "007" becomes "7" and a lone "0" becomes empty, so a typed count cannot start
      // with zero.
      if (!dots && c == '0' && f.empty()) continue;
      f += c;
    } else if (dots && c == '.' && !dot) {
      dot = true;
      f += c;
    }
  }
  // Stops here when nothing was removed, so normal typing does not rewrite the edit.
  if (f == t) return;
  // The selection must be read before the text is replaced, which resets it. The caret moves back
  // by the number of dropped characters: in "1a2" with the caret at 2, the text becomes "12" and
  // the caret 1.
  DWORD sel = static_cast<DWORD>(SendDlgItemMessage(dlg, id, EM_GETSEL, 0, 0));
  int caret = std::max(0, static_cast<int>(LOWORD(sel)) - static_cast<int>(t.size() - f.size()));
  g.busy = true;
  SetDlgItemText(dlg, id, f.c_str());
  SendDlgItemMessage(dlg, id, EM_SETSEL, 0, MAKELONG(caret, caret));
  g.busy = false;
}

// An empty, zero or over-500 entry leaves the field as it was, and the refit puts the old number
// back in the edit.
void take_count(HWND dlg, int id) {
  BOOL ok = FALSE;
  UINT v = GetDlgItemInt(dlg, id, &ok, FALSE);
  uint16_t& field = id == kIdCharsPerLine ? g.work.chars_per_line : g.work.lines_per_page;
  if (ok && v > 0 && v <= 500) field = static_cast<uint16_t>(v);
  refit(dlg, false);
}

// Reads all four edits, converting centimetres to inches, and passes a negative value on where the
// text could not be parsed. Validation comes first, then ApplyMargins turns the margins into pixel
// edges, and the fit comes last.
void check_margins(HWND dlg, Margin editing) {
  int entered[4];
  for (int i = 0; i < 4; ++i) {
    int v = ParseMeasure(text_of(dlg, kMarginEdit[i]));
    if (v >= 0 && g.metric) v = MetricToInches(static_cast<uint16_t>(v), dpi_of(i));
    entered[i] = v;
  }
  ValidateMargins(g.work, entered, editing);
  ApplyMargins(g.work);
  refit(dlg, true);
}

// Steps from the text in the edit, or from the stored margin if that text does not parse. The
// result is written to the edit and read back by check_margins, so a spin step obeys the same
// rules as a typed value.
void spin_margin(HWND dlg, int i, bool up) {
  int v = ParseMeasure(text_of(dlg, kMarginEdit[i]));
  uint16_t cur = v >= 0 ? static_cast<uint16_t>(v) : shown(margin_of(g.work, i), i);
  const Device& d = device();
  // The printer's unprintable border is the lower limit, given to SpinMargin in the unit on
  // display.
  uint16_t least = FromPixels(vertical(i) ? d.offset.y : d.offset.x, dpi_of(i));
  uint16_t next = SpinMargin(cur, up, shown(least, i));
  g.busy = true;
  SetDlgItemText(dlg, kMarginEdit[i], ShowMeasure(next).c_str());
  g.busy = false;
  check_margins(dlg, static_cast<Margin>(i));
}

void best_fit(HWND dlg) {
  // Searches every face and moves the table's selection; TakeFontSize then copies that selection
  // into the working copy, so the order matters. The lists are refreshed afterwards, as the face
  // may have changed.
  FitFontToLayout(g.work, false);
  TakeFontSize(g.work, true);
  SelectLayoutFont(g.work);
  SendDlgItemMessage(dlg, kIdFace, CB_SETCURSEL, static_cast<WPARAM>(font_table().selected), 0);
  fill_sizes(dlg);
  refit(dlg, true);
}

void on_ok(HWND dlg) {
  Device& d = device();
  Job& j = job();
  // One snapshot supplies both the host's orientation and its pitch below.
  scs::Snapshot s = scs::snapshot();
  if (g.work.host_formatting) {
    d.mode.dmOrientation = static_cast<int16_t>(s.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
    scs::set_cpi_override(false);
    j.renderer_pitch = s.renderer_pitch > 0 ? s.renderer_pitch : 10;
    DefaultLayout(g.work);
  } else {
    d.page_rotation = d.mode.dmOrientation;
    // Dots per inch over dots per character gives characters per inch: 300 / 30 is 10.
    if (g.work.font.width) j.renderer_pitch = d.dpi_x / g.work.font.width;
  }
  EndDialog(dlg, 1);
}

}  // namespace

int PageLayoutDialog(HWND owner, HINSTANCE lang, scs::PageLayout& record, const std::string& layout_path) {
  // The spin buttons' library stays loaded once loaded: freeing it leaves
  // its window class registered with a procedure that is gone.
  static HINSTANCE spin = 0;
  WNDCLASS wc{};
  // LoadLibrary reports failure with a value below 32, so a failed load is tried again on the next
  // call. A loaded library whose window class is not registered is freed and loaded anew.
  if (spin < 32 || !GetClassInfo(0, "VLMMicroScroll", &wc)) {
    if (spin >= 32) FreeLibrary(spin);
    spin = LoadLibrary("VLMSCROL.DLL");
  }
  // The result can be ignored because a failed read leaves the record as it was, and the dialog
  // then starts from the session's values.
  if (!device().cpi_host && !layout_path.empty()) (void)scs::read_layout_file(layout_path, record);
  g = DlgState{};
  g.lang = lang;
  g.record = &record;
  g.work = record;
  int r = font_table().faces.empty()
              ? 0
              : DialogBoxParam(lang, MAKEINTRESOURCE(kDlgPageLayout), owner, PE_PAGELAYOUTDLG, 0);
  if (r == 1) {
    record = g.work;
    if (!device().cpi_host && !layout_path.empty()) (void)scs::write_layout_file(layout_path, record);
  }
  // Closes the context that init_dialog opened; after Cancel it is already closed and the call
  // does nothing.
  ReleasePrinterDC();
  return 0;
}

}  // namespace prt

using namespace prt;

// Messages arrive in the 16-bit Windows packing: wParam holds the control id or scroll code, and
// the high word of lParam the notification code or control handle. TRUE means the message was
// handled.
extern "C" BOOL CALLBACK PE_PAGELAYOUTDLG(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      init_dialog(dlg);
      return TRUE;
    case WM_VSCROLL: {
      int id = GetDlgCtrlID(static_cast<HWND>(HIWORD(lParam)));
      if (wParam != SB_LINEUP && wParam != SB_LINEDOWN) return TRUE;
      bool up = wParam == SB_LINEUP;
      if (id == kIdCharsSpin || id == kIdLinesSpin) {
        uint16_t& f = id == kIdCharsSpin ? g.work.chars_per_line : g.work.lines_per_page;
        f = static_cast<uint16_t>(up ? std::min(500, f + 1) : std::max(1, f - 1));
        show_grid(dlg);
        return TRUE;
      }
      for (int i = 0; i < 4; ++i)
        if (id == kMarginSpin[i]) spin_margin(dlg, i, up);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = wParam;
      int code = HIWORD(lParam);
      switch (id) {
        case kIdFace:
          if (code == CBN_SELCHANGE) {
            int sel = static_cast<int>(SendDlgItemMessage(dlg, kIdFace, CB_GETCURSEL, 0, 0));
            FontTable& t = font_table();
            if (sel >= 0 && sel < static_cast<int>(t.faces.size()) && sel != t.selected) {
              t.selected = sel;
              // Picks the size for the new face before fill_sizes shows it and TakeFontSize copies
              // it; another order would show or keep a stale size.
              NearestSize(g.work.font.height);
              fill_sizes(dlg);
              TakeFontSize(g.work, false);
              refit(dlg, false);
            }
          }
          return TRUE;
        case kIdSize:
          if (code == CBN_SELCHANGE) {
            int sel = static_cast<int>(SendDlgItemMessage(dlg, kIdSize, CB_GETCURSEL, 0, 0));
            FontTable& t = font_table();
            if (!t.faces.empty()) {
              Face& f = t.faces[static_cast<size_t>(t.selected)];
              if (sel >= 0 && sel < static_cast<int>(f.sizes.size()) && sel != f.selected) {
                f.selected = sel;
                g.work.font = f.sizes[static_cast<size_t>(sel)];
                refit(dlg, false);
              }
            }
          }
          return TRUE;
        case kIdCharsPerLine:
        case kIdLinesPerPage:
          // Counts are filtered at each keystroke but taken over when the edit loses the focus, so
          // a half-typed number is not judged.
          if (g.busy || g.init) return TRUE;
          if (code == EN_CHANGE) filter_edit(dlg, id, false);
          if (code == EN_KILLFOCUS) take_count(dlg, id);
          return TRUE;
        case kIdTop:
        case kIdLeft:
        case kIdBottom:
        case kIdRight:
          if (g.busy || g.init) return TRUE;
          if (code == EN_CHANGE) filter_edit(dlg, id, true);
          if (code == EN_KILLFOCUS) {
            for (int i = 0; i < 4; ++i)
              if (id == kMarginEdit[i]) check_margins(dlg, static_cast<Margin>(i));
          }
          return TRUE;
        case kIdBestFit:
          best_fit(dlg);
          return TRUE;
        case kIdHelp:
          WinHelp(dlg, "NB400PRT.HLP", HELP_CONTEXT, 2095);
          return TRUE;
        case kIdUserLayout:
        case kIdHostFormatting:
          // Changes just the working copy's flag; its effect on orientation, pitch and margins
          // waits for on_ok.
          g.work.host_formatting = id == kIdHostFormatting ? 1 : 0;
          EnableLayoutControls(dlg, id == kIdUserLayout);
          return TRUE;
        case IDOK:
          on_ok(dlg);
          return TRUE;
        case IDCANCEL:
          // The session's own font again, as it was.
          SelectLayoutFont(*g.record);
          ReleasePrinterDC();
          EndDialog(dlg, 0);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}
