// The colour editor: the dialog CUSTCNTL over colr.att with its element,
// palette and custom swatches (CLRDROP controls), the Save As and Delete
// dialogs, the hooked colour dialog for custom colours, and the live
// preview on the session window.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "clrdrop.h"
#include "colour.h"
#include "sharedhelpers.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/text.h"

namespace {

// Language texts.
enum : UINT {
  kTxtWorkTable = 732, kTxtTooLarge = 733, kTxtNotFound = 734, kTxtTooMany = 735, kTxtSaveChanges = 736,
  kTxtCannotSave = 737, kTxtTablesCaption = 738, kTxtCannotDelete = 739, kTxtInUse = 740,
  kTxtDeleteFailed = 741, kTxtCaption = 760, kTxtMissing = 761, kTxtDeleteAsk = 765,
  // Two of these are bases of runs: the nine element captions take 767 to 775 and the five
  // headings 776 to 780, so the next free use starts at kTxtTableZero, 781.
  kTxtDeleteCaption = 766, kTxtElementCaptions = 767, kTxtHeadings = 776, kTxtTableZero = 781,
  kTxtFirstTwo = 782, kTxtNoSwatches = 994, kTxtLocked = 1554,
};
constexpr char kColourFile[] = "colr.att";
constexpr int kHelpEditor = 920;
// A swatch matches when the three component differences add up to less than this. Grey 200, 200,
// 200 against 192, 192, 192 gives 24 and matches; 203, 203, 203 gives 33 and does not.
constexpr int kMatchDistance = 32;
constexpr int kNameMax = 40;
// Swatch marks. The swatch control draws only mark 1 as selected, so a
// swatch reached with the focus is marked 1 too: it must look selected.
enum : int { kStateNormal = 0, kStateSelected = 1, kStateFocus = kStateSelected };

// Palette defaults (swatches 201-217; the rest start black).
constexpr COLORREF kPalette[] = {
    RGB(255, 255, 255), RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 0, 255),     RGB(0, 255, 0),
    RGB(0, 255, 255),   RGB(255, 255, 0),   RGB(255, 255, 232), RGB(0, 128, 128), RGB(0, 0, 128),
    RGB(128, 0, 128),   RGB(128, 0, 0),     RGB(0, 255, 0),   RGB(255, 0, 255),   RGB(0, 128, 0),
    RGB(128, 128, 0),   RGB(128, 128, 128),
};

// Shared by the three dialog procedures, the message filter and the helpers below.
// OpenColourEditor resets it for each run, so only one editor can be open at a time.
ColourEditorState g_ed;
HHOOK g_filter = 0;
std::array<HFONT, 3> g_fonts{};  // bold Swiss, normal Roman, bold underlined Swiss

// What the Save As dialog did, for the editor to follow up.
enum class SaveOutcome { None, Overwritten, Added };
// Set by save_named while the Save As dialog runs and read by on_save_as once that dialog has
// returned. g_saved_number counts only when the outcome is not None.
SaveOutcome g_save = SaveOutcome::None;
int g_saved_number = 0;

std::string text(UINT id) { return lang_text(g_ed.session.language, id); }

// The text formatted with one string; the box is skipped when the text is missing.
int show_message(HWND owner, UINT id, UINT caption, UINT style, const char* arg = nullptr) {
  // A missing text gives 0, which is neither IDYES nor IDNO, so a question that could not be shown
  // deletes nothing and leaves the editor open.
  const std::string format = text(id);
  if (format.empty()) return 0;
  char out[1025] = {};
  wsprintf(out, format.c_str(), arg ? arg : "");
  return MessageBox(owner, out, text(caption).c_str(), style);
}

// A colour that could not be written: the file is named, as the other
// file messages do.
void write_failed(HWND owner) {
  show_message(owner, kTxtCannotSave, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
}

// The colour fills the low three bytes and the mark the top one, because a single lParam carries
// both. Red with mark 1 becomes 0x010000FF.
DWORD PackSwatchColour(COLORREF c, int state) {
  return (c & 0x00FFFFFFu) | (static_cast<DWORD>(state & 0xFF) << 24);
}

bool is_palette(int id) { return id >= kIdcPaletteFirst && id <= kIdcPaletteLast; }
bool is_custom(int id) { return id >= kIdcCustomFirst && id <= kIdcCustomLast; }
bool is_element(int id) { return id >= kIdcElementFirst && id <= kIdcElementLast; }

// The id must already have passed is_element, as nothing here checks the range. Id 308 gives index
// 7.
ColourElement& element(int id) { return g_ed.elements[static_cast<size_t>(id - kIdcElementFirst)]; }
// The colour of a palette or custom swatch.
ColourElement* swatch(int id) {
  // Points into g_ed, so writing through the result changes the editor's state. Id 202 gives
  // palette[1], 252 gives custom[1], and an id outside both groups gives null.
  if (is_palette(id)) return &g_ed.palette[static_cast<size_t>(id - kIdcPaletteFirst)];
  if (is_custom(id)) return &g_ed.custom[static_cast<size_t>(id - kIdcCustomFirst)];
  return nullptr;
}

// Takes the colour from g_ed, not from the caller, so the state must be updated before the control
// is redrawn. Ids outside the three groups are ignored.
void draw(HWND dlg, int id, int state) {
  COLORREF c = 0;
  if (is_element(id)) c = element(id).packed;
  else if (ColourElement* s = swatch(id)) c = s->packed;
  else return;
  SendDlgItemMessage(dlg, id, CDM_SETCOLOR, 0, static_cast<LPARAM>(PackSwatchColour(c, state)));
}

std::array<COLORREF, kColourElements> element_colours() {
  std::array<COLORREF, kColourElements> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = g_ed.elements[i].packed;
  return out;
}

// Building each element anew sets its swatch to 0, so match_palette has to run afterwards to link
// the elements to the palette again.
void set_elements(const std::array<COLORREF, kColourElements>& colours) {
  for (size_t i = 0; i < colours.size(); ++i) g_ed.elements[i] = colour_element(colours[i]);
}

// Links each element to the first palette swatch that is close enough, not to the nearest one.
// Pure green gets 205 although 213 holds the same colour, and black gets 218, the first of the
// swatches left black. Custom swatches are not searched; an element without a match keeps 0.
void match_palette() {
  for (ColourElement& e : g_ed.elements) {
    e.swatch = 0;
    for (int i = 0; i < kPaletteSwatches; ++i) {
      const ColourElement& p = g_ed.palette[static_cast<size_t>(i)];
      if (std::abs(e.red - p.red) + std::abs(e.green - p.green) + std::abs(e.blue - p.blue) < kMatchDistance) {
        e.swatch = static_cast<uint16_t>(kIdcPaletteFirst + i);
        break;
      }
    }
  }
}

void show_elements(HWND dlg) {
  for (int id = kIdcElementFirst; id <= kIdcElementLast; ++id)
    draw(dlg, id, id == g_ed.current_element ? kStateSelected : kStateNormal);
}

// Dialogs stand centred across the screen, a third of the way down.
void place(HWND dlg) {
  // A 300 by 180 dialog on a 640 by 480 screen lands at 170, 100. The lower bound of 0 keeps the
  // title bar of an oversized dialog on the screen.
  RECT r{};
  GetWindowRect(dlg, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 3);
  SetWindowPos(dlg, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The work table follows the numbered ones: with five tables they take positions 0 to 4 and it
// takes 5. This holds only while g_ed.tables and the list box are filled together, as
// ListColorTables does.
int work_entry() { return static_cast<int>(g_ed.tables.size()); }

std::string entry_text(HWND list, int at) {
  // The reported length leaves out the terminating zero, so the buffer gets one character more and
  // is cut back to the real text afterwards. A position outside the list gives an empty string.
  const LRESULT n = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
  if (n == LB_ERR || n < 0) return {};
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The list: one entry per table number (an unnamed table keeps its place
// under its section name), then the work entry.
int ListColorTables(HWND dlg, HWND list) {
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  const ColourFileResult r = colour_table_names(g_ed.colr_path, g_ed.tables);
  // Without a count no numbers can be given, so the list box stays empty, even without the work
  // entry.
  if (r == ColourFileResult::NoCount) {
    show_message(dlg, kTxtNotFound, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
    return -1;
  }
  // An incomplete table is reported, but the list is still built from what was read, so that the
  // other tables can be chosen.
  if (r == ColourFileResult::NoTable) show_message(dlg, kTxtMissing, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
  for (const ColourTableName& t : g_ed.tables) {
    const std::string shown = t.description.empty() ? "Table" + std::to_string(t.number) : t.description;
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  }
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(kTxtWorkTable).c_str()));
  return static_cast<int>(g_ed.tables.size()) - 1;
}

// The table as the elements, its entry selected; false (after a message) when missing.
bool LoadColorTable(HWND dlg, bool work) {
  std::array<COLORREF, kColourTableColours> colours{};
  // Number -1 stands for the work table, [UNSAVE]. On failure the elements and the list selection
  // stay as they were.
  if (colour_table_read(g_ed.colr_path, work ? -1 : g_ed.current_table, colours) != ColourFileResult::Ok) {
    show_message(dlg, kTxtMissing, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
    return false;
  }
  std::array<COLORREF, kColourElements> nine{};
  // A table holds sixteen colours, of which the editor edits the first nine; the other seven are
  // dropped here.
  std::copy_n(colours.begin(), kColourElements, nine.begin());
  set_elements(nine);
  // LB_SETCURSEL sends no LBN_SELCHANGE, so selecting the entry from here does not lead back into
  // on_table_chosen.
  SendDlgItemMessage(dlg, kIdcColourList, LB_SETCURSEL, static_cast<WPARAM>(work ? work_entry() : g_ed.current_table), 0);
  match_palette();
  return true;
}

// The device's table by its number (a table is found by number, never by
// the first description that begins like its own).
void LoadDeviceColorTable(HWND dlg) {
  const int device = cfg_session_device(g_ed.session);
  int m = colour_device_table(g_ed.ini_path, device);
  // The two range checks must come before the index: colour_device_table gives -1 when the device
  // names no table, and the number may lie beyond the last table listed.
  if (m < 0 || m >= static_cast<int>(g_ed.tables.size()) || g_ed.tables[static_cast<size_t>(m)].description.empty()) {
    show_message(dlg, kTxtMissing, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
    m = 0;  // the editor opens on the first table
  }
  g_ed.current_table = m;
  if (!g_ed.tables.empty()) LoadColorTable(dlg, false);
}

void ReadCustomColours(HWND dlg) {
  bool missing = false;
  for (int i = 0; i < kCustomColours; ++i) {
    char buf[41] = {};
    const std::string key = std::string("CLRX0") + static_cast<char>('0' + i);
    // The default "\x01" tells a missing key from one with an empty value, which would be parsed
    // as black. A missing key leaves its swatch unchanged, and one message covers however many are
    // missing.
    GetPrivateProfileString("CUST", key.c_str(), "\x01", buf, sizeof buf, g_ed.colr_path.c_str());
    if (std::strcmp(buf, "\x01") == 0) {
      missing = true;
      continue;
    }
    g_ed.custom[static_cast<size_t>(i)] = colour_element(colour_value_parse(buf));
  }
  if (missing) show_message(dlg, kTxtMissing, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
}

void send_preview(const std::array<ColourElement, kColourElements>& elements) {
  SendElementColours(g_ed.session.session, elements);
}

// Moves the selection from one element to another and lets the swatch highlight follow. If 201 is
// highlighted and the new element was matched to 203, 201 goes back to normal and 203 is marked.
// An element with no matching swatch leaves the highlight and the Define button as they are. A
// previous id of 0 means there is nothing to unmark.
void SelectElement(HWND dlg, int previous, int next, bool focus) {
  if (!is_element(next)) return;
  if (is_element(previous) && previous != next) draw(dlg, previous, kStateNormal);
  g_ed.current_element = next;
  draw(dlg, next, focus ? kStateFocus : kStateSelected);
  const int m = element(next).swatch;
  if (m && swatch(m)) {
    if (g_ed.highlighted != m) draw(dlg, g_ed.highlighted, kStateNormal);
    draw(dlg, m, kStateSelected);
    g_ed.highlighted = m;
    EnableWindow(GetDlgItem(dlg, kIdcColourDefine), is_custom(m));
  }
}

// Gives the current element the colour of the chosen swatch, by click, focus or the space key,
// then updates the marks and the session. The element is changed before the preview is sent and
// before it is drawn, since both read g_ed.
void AssignSwatchColour(HWND dlg, int highlighted, int chosen, int current, bool focus) {
  ColourElement* s = swatch(chosen);
  if (!s || !is_element(current)) return;
  draw(dlg, chosen, focus ? kStateFocus : kStateSelected);
  ColourElement& e = element(current);
  // Copying the colour clears the swatch link, so the link is set after it.
  e = colour_element(s->packed);
  e.swatch = static_cast<uint16_t>(chosen);
  // Choosing the swatch that is already highlighted must not unmark it, as it was drawn as
  // selected just above.
  if (highlighted != chosen) draw(dlg, highlighted, kStateNormal);
  g_ed.modified = true;
  EnableWindow(GetDlgItem(dlg, kIdcColourDefine), is_custom(chosen));
  // The session shows every change, also a second element given the swatch
  // that is already highlighted.
  send_preview(g_ed.elements);
  draw(dlg, current, kStateSelected);
  g_ed.highlighted = chosen;
}

void InitEditorFonts(HWND dlg) {
  // In dialog units 4 by 8 is one average character of the dialog's font, so the mapped bottom is
  // the text height in pixels. The fonts follow the dialog's scaling, with 8 pixels as the least
  // height.
  RECT r{0, 0, 4, 8};
  MapDialogRect(dlg, &r);
  const int h = std::max(8, static_cast<int>(r.bottom));
  g_fonts[0] = CreateFont(h, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Helv");
  g_fonts[1] = CreateFont(h, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_ROMAN, "Tms Rmn");
  g_fonts[2] = CreateFont(h, 0, 0, 0, FW_BOLD, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Helv");
}

// Runs on WM_DESTROY. Zeroing each handle keeps a font from being deleted twice, and zero handles
// are skipped when the dialog ended before any font was made.
void free_fonts() {
  for (HFONT& f : g_fonts)
    if (f) {
      DeleteObject(f);
      f = 0;
    }
}

// Gives the control's rectangle in client coordinates of the dialog, the ones the painting uses. A
// control that is absent gives an all-zero rectangle.
RECT item_rect(HWND dlg, int id) {
  RECT r{};
  HWND h = GetDlgItem(dlg, id);
  if (!h) return r;
  GetWindowRect(h, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dlg, &a);
  ScreenToClient(dlg, &b);
  return {a.x, a.y, b.x, b.y};
}

// Draws the top and left edges dark and the right and bottom edges light, which makes the area
// look sunken. Each LineTo continues from where the last one ended, so the order of the corners
// matters.
void frame_3d(HDC dc, RECT r) {
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
  HPEN light = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, dark);
  MoveTo(dc, r.left, r.bottom);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right, r.top);
  SelectObject(dc, light);
  LineTo(dc, r.right, r.bottom);
  LineTo(dc, r.left, r.bottom);
  // The pens must be out of the device context before they are deleted, since GDI objects may not
  // be deleted while selected.
  SelectObject(dc, old);
  DeleteObject(dark);
  DeleteObject(light);
}

void caption(HDC dc, int font, UINT id, int x, int y) {
  const std::string s = text(id);
  if (s.empty()) return;
  // When the font could not be created, the text is drawn in whatever font the device context
  // already has.
  HGDIOBJ old = g_fonts[static_cast<size_t>(font)] ? SelectObject(dc, g_fonts[static_cast<size_t>(font)]) : 0;
  TextOut(dc, x, y, s.c_str(), static_cast<int>(s.size()));
  if (old) SelectObject(dc, old);
}

// Frames round the groups and the captions, placed from the controls so
// that they follow the template's layout.
void paint_editor(HWND dlg, HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  const RECT list = item_rect(dlg, kIdcColourList);
  const RECT first = item_rect(dlg, kIdcElementFirst), last = item_rect(dlg, kIdcElementLast);
  const RECT pal_first = item_rect(dlg, kIdcPaletteFirst), pal_last = item_rect(dlg, kIdcPaletteLast);
  const RECT cust_first = item_rect(dlg, kIdcCustomFirst), cust_last = item_rect(dlg, kIdcCustomLast);
  RECT client{};
  GetClientRect(dlg, &client);
  // The distance of a heading above its group: the height of an element swatch plus 2, but no less
  // than 10 pixels.
  const int line = std::max(10, static_cast<int>(first.bottom - first.top) + 2);
  frame_3d(dc, {list.left - 2, list.top - 2, list.right + 1, list.bottom + 1});
  // This frame extends to three quarters of the client width instead of the last swatch, because
  // the element captions stand to the right of the swatches and belong inside it.
  frame_3d(dc, {first.left - 3, first.top - 3, client.right * 3 / 4 - 4, last.bottom + 2});
  frame_3d(dc, {pal_first.left - 3, pal_first.top - 3, pal_last.right + 2, pal_last.bottom + 2});
  frame_3d(dc, {cust_first.left - 3, cust_first.top - 3, cust_last.right + 2, cust_last.bottom + 2});
  caption(dc, 0, kTxtHeadings + 0, list.left, list.top - line);
  caption(dc, 0, kTxtHeadings + 1, first.left, first.top - line);
  caption(dc, 0, kTxtHeadings + 2, pal_first.left, pal_first.top - line);
  caption(dc, 0, kTxtHeadings + 3, cust_first.left, cust_first.top - line);
  caption(dc, 2, kTxtHeadings + 4, cust_first.left, cust_last.bottom + line / 2);
  for (int i = 0; i < kColourElements; ++i) {
    const RECT e = item_rect(dlg, kIdcElementFirst + i);
    caption(dc, 1, kTxtElementCaptions + static_cast<UINT>(i), e.right + 6, e.top);
  }
}

void show_help(HWND owner) {
  // The language set in NB400.INI wins; the session's language code serves only as the default.
  char lang[8] = {};
  GetPrivateProfileString("Common", "Language", g_ed.session.language_code.c_str(), lang, sizeof lang,
                          g_ed.ini_path.c_str());
  std::string file = g_ed.session.program_dir + "quiln??.hlp";
  // FillNamePattern gets a writable copy of the name with its own terminating zero, and that same
  // buffer is then passed to WinHelp.
  std::vector<char> buf(file.begin(), file.end());
  buf.push_back('\0');
  FillNamePattern(buf.data(), lang);
  WinHelp(owner, buf.data(), HELP_CONTEXT, kHelpEditor);
}

void fill_and_select(HWND dlg, int position) {
  HWND list = GetDlgItem(dlg, kIdcColourList);
  ListColorTables(dlg, list);
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

// ---- Commands of the editor -------------------------------------------------------

void on_table_chosen(HWND dlg) {
  const int sel = static_cast<int>(SendDlgItemMessage(dlg, kIdcColourList, LB_GETCURSEL, 0, 0));
  if (sel < 0) return;
  const bool work = sel == work_entry();
  // Choosing the work entry leaves current_table at the last numbered table, so it never holds the
  // position of the work entry.
  if (!work) g_ed.current_table = sel;
  if (!LoadColorTable(dlg, work)) return;
  show_elements(dlg);
  // The elements are drawn first with the old selection, then the selection moves to 308 as it
  // does when the dialog opens, which also brings the swatch highlight in line with the new
  // colours.
  SelectElement(dlg, g_ed.current_element, 308, false);
  send_preview(g_ed.elements);
}

// Lets the user mix a colour for the highlighted custom swatch, stores it in the swatch and in
// colr.att, and gives it to the current element as well. Only a custom swatch can be redefined.
void define_custom(HWND dlg) {
  if (!is_custom(g_ed.highlighted)) return;
  ColourElement& slot = *swatch(g_ed.highlighted);
  static COLORREF dialog_customs[16];
  // The array is refilled on each call: the six custom colours first, then ten white places. What
  // the dialog changes in it is not read back; only rgbResult counts.
  for (int i = 0; i < 16; ++i)
    dialog_customs[i] = i < kCustomColours ? g_ed.custom[static_cast<size_t>(i)].packed : RGB(255, 255, 255);
  CHOOSECOLOR cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dlg;
  cc.hInstance = g_ed.session.language;
  cc.rgbResult = slot.packed;
  cc.lpCustColors = dialog_customs;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT | CC_ENABLEHOOK | CC_ENABLETEMPLATE;
  cc.lpfnHook = CHOOSECOLORHOOKPROC;
  cc.lpTemplateName = "ChooseColor";
  // A cancelled or failed dialog returns before anything has been changed.
  if (!ChooseColor(&cc)) return;
  HDC screen = GetDC(0);
  // Takes the nearest colour the screen can show, so that the swatch, the file and the session
  // hold what the user sees. The mask keeps only the three colour bytes.
  const COLORREF c = GetNearestColor(screen, cc.rgbResult) & 0x00FFFFFFu;
  ReleaseDC(0, screen);
  slot = colour_element(c);
  const int k = g_ed.highlighted - kIdcCustomFirst;
  const std::string key = std::string("CLRX0") + static_cast<char>('0' + k);
  // The custom colour goes to the file at once and not on OK, so cancelling the editor later does
  // not take it back.
  if (!WritePrivateProfileString("CUST", key.c_str(), colour_value_text(c).c_str(), g_ed.colr_path.c_str()))
    write_failed(dlg);
  ColourElement& e = element(g_ed.current_element);
  e = colour_element(c);
  e.swatch = static_cast<uint16_t>(g_ed.highlighted);
  g_ed.modified = true;
  draw(dlg, g_ed.highlighted, kStateSelected);
  draw(dlg, g_ed.current_element, kStateSelected);
  send_preview(g_ed.elements);
}

// Writes the nine colours and takes back what was really stored, because colour_table_write alters
// its argument. A colour close to light grey comes back as 192, 192, 192. Returns false after a
// message, with the elements unchanged.
bool write_current(HWND dlg, int number) {
  auto colours = element_colours();
  if (colour_table_write(g_ed.colr_path, number, colours) != ColourFileResult::Ok) {
    write_failed(dlg);
    return false;
  }
  // The near-grey rule may have changed what is kept.
  for (size_t i = 0; i < colours.size(); ++i) {
    // The swatch link is carried over by hand, since building the element anew would clear it.
    const uint16_t sw = g_ed.elements[i].swatch;
    g_ed.elements[i] = colour_element(colours[i]);
    g_ed.elements[i].swatch = sw;
  }
  return true;
}

void on_ok(HWND dlg) {
  const int sel = static_cast<int>(SendDlgItemMessage(dlg, kIdcColourList, LB_GETCURSEL, 0, 0));
  const int device = cfg_session_device(g_ed.session);
  // A device can name only a numbered table, so OK is refused while the work entry or nothing is
  // selected, and the editor stays open.
  if (sel < 0 || sel == work_entry()) {
    show_message(dlg, kTxtCannotSave, kTxtTablesCaption, MB_OK | MB_ICONEXCLAMATION, text(kTxtWorkTable).c_str());
    return;
  }
  // With no edits there is nothing to ask or write; the device is simply pointed at the chosen
  // table.
  if (!g_ed.modified) {
    colour_assign_table(g_ed.ini_path, device, g_ed.current_table);
    EndDialog(dlg, IDOK);
    return;
  }
  // Yes saves into the selected table and No sets the edits aside in the work table. Cancel, or a
  // question that could not be shown, falls through both branches and leaves the editor open.
  const int answer = show_message(dlg, kTxtSaveChanges, kTxtTablesCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    // Table 0 is never overwritten by the editor; colour_table_add takes CLRX09 to CLRX0F of new
    // tables from it.
    if (sel == 0) {
      show_message(dlg, kTxtCannotSave, kTxtTablesCaption, MB_OK | MB_ICONEXCLAMATION, text(kTxtTableZero).c_str());
      return;
    }
    // SaveSelectedColorTable: the selected table is the device's, with these colours.
    g_ed.current_table = sel;
    if (!write_current(dlg, sel)) return;
    colour_assign_table(g_ed.ini_path, device, sel);
    EndDialog(dlg, IDOK);
  } else if (answer == IDNO) {
    // SaveWorkTable: the edits wait in the work table.
    auto colours = element_colours();
    if (colour_table_write(g_ed.colr_path, -1, colours) != ColourFileResult::Ok)
      write_failed(dlg);
    // The edits were not accepted for the device, so the session gets back the colours it had on
    // opening or after the last Save As, and its table assignment stays.
    send_preview(g_ed.restore);
    EndDialog(dlg, IDOK);
  }
}

void on_cancel(HWND dlg) {
  send_preview(g_ed.restore);
  // EndDialog only marks the dialog for closing and returns, so the session window can still be
  // raised after it.
  EndDialog(dlg, IDCANCEL);
  if (g_ed.session.session) BringWindowToTop(g_ed.session.session);
}

void on_save_as(HWND dlg) {
  // The test is "above", so with a count of 40 one more table can be added, and with 41 the
  // command is refused.
  if (colour_table_count(g_ed.colr_path) > kMaxColourTables) {
    show_message(dlg, kTxtTooMany, kTxtCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  g_save = SaveOutcome::None;
  DialogBoxParam(g_ed.session.language, "SaveDlgProc", dlg, SAVEDLGPROC, 0);
  if (g_save == SaveOutcome::Added) g_ed.current_table = g_saved_number;
  // The list is read again even after a cancelled Save As; the selection then returns to
  // current_table.
  fill_and_select(dlg, g_ed.current_table);
  if (g_save != SaveOutcome::None) {
    // What was saved becomes the state that Cancel returns to, so a later Cancel does not undo a
    // completed Save As on the session.
    g_ed.restore = g_ed.elements;
    show_elements(dlg);
  }
}

// Follows the renumbering in the file. With table 5 current, deleting 3 makes it 4; deleting 5
// itself selects table 0 and loads it, which also recolours the session. After a failed deletion
// the list is only read again.
void after_delete(HWND dlg, int deleted, bool ok) {
  // The list is read again so that positions stay table numbers.
  const bool lost = ok && deleted == g_ed.current_table;
  if (ok && deleted < g_ed.current_table) --g_ed.current_table;
  fill_and_select(dlg, lost ? 0 : g_ed.current_table);
  if (lost) {
    g_ed.current_table = 0;
    on_table_chosen(dlg);
  }
}

// These carry the result out of the Delete dialog. A g_deleted of -1 means no deletion was tried;
// a number with g_delete_ok false means it was tried and failed.
int g_deleted = -1;
bool g_delete_ok = false;

void delete_selected(HWND dlg) {
  HWND list = GetDlgItem(dlg, kIdcColourList);
  const int sel = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
  HWND owner = GetParent(dlg);
  // The last entry is the work table, so the count less one is its position. With six entries,
  // positions 2, 3 and 4 can be deleted; 0, 1 and the work entry at 5 are refused.
  const int work = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)) - 1;
  if (sel < 2 || sel >= work) {
    show_message(dlg, kTxtCannotDelete, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, text(kTxtFirstTwo).c_str());
    return;
  }
  const std::string name = entry_text(list, sel);
  if (show_message(dlg, kTxtDeleteAsk, kTxtDeleteCaption, MB_YESNO | MB_ICONQUESTION, name.c_str()) != IDYES) return;
  // Asked before the file is touched, because a device that still names the table would be left
  // pointing at whichever table moves into its number.
  if (IsColorTableInUse(sel, g_ed.ini_path)) {
    show_message(dlg, kTxtInUse, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, name.c_str());
    return;
  }
  const ColourFileResult r = DeleteColorTableSection(g_ed.colr_path, sel);
  // Recorded for a failed deletion too, so that on_delete has the list read again in either case.
  g_deleted = sel;
  g_delete_ok = r == ColourFileResult::Ok;
  if (g_delete_ok) {
    // The devices are renumbered only once the file has been rewritten. After table 3 is gone, a
    // device naming Table5 must name Table4 to keep its colours.
    RenumberDeviceColorTables(sel, g_ed.ini_path);
    return;
  }
  if (r == ColourFileResult::TooLarge) show_message(dlg, kTxtTooLarge, kTxtCaption, MB_OK | MB_ICONEXCLAMATION);
  else if (r == ColourFileResult::NoFile) show_message(dlg, kTxtMissing, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
  show_message(owner ? owner : dlg, kTxtDeleteFailed, kTxtWorkTable, MB_OK | MB_ICONEXCLAMATION);
}

void on_delete(HWND dlg) {
  // Reset first, because a cancelled dialog does not touch them and an older result would
  // otherwise be handled again.
  g_deleted = -1;
  g_delete_ok = false;
  DialogBoxParam(g_ed.session.language, "DeleteDlgProc", dlg, DELETEDLGPROC, 0);
  if (g_deleted >= 0) after_delete(dlg, g_deleted, g_delete_ok);
}

// Saves under the name typed: the name of the entry selected in the editor overwrites that table,
// and another name is passed to colour_table_add. On success the device is assigned the table and
// the outcome is left in g_save.
void save_named(HWND dlg) {
  char buf[kNameMax + 1] = {};
  GetDlgItemText(dlg, kIdcColourName, buf, sizeof buf);
  std::string name = buf;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // An empty name, or one of blanks only, beeps and keeps the dialog open for another try; the
  // other refusals close it.
  if (name.empty()) {
    MessageBeep(0);
    return;
  }
  HWND editor = GetParent(dlg);
  HWND list = GetDlgItem(editor, kIdcColourList);
  const int sel = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
  const int device = cfg_session_device(g_ed.session);
  // The work entry's own name is reserved, since a table so named could not be told from it in the
  // list.
  if (name == text(kTxtWorkTable)) {
    show_message(dlg, kTxtCannotSave, kTxtTablesCaption, MB_OK | MB_ICONEXCLAMATION, text(kTxtWorkTable).c_str());
    EndDialog(dlg, 0);
    return;
  }
  int number = -1;
  // Compared with the text shown in the list, so an unnamed table is overwritten under its section
  // name, such as "Table7".
  if (sel >= 0 && sel != work_entry() && name == entry_text(list, sel)) {
    if (sel == 0) {
      show_message(dlg, kTxtCannotSave, kTxtTablesCaption, MB_OK | MB_ICONEXCLAMATION, text(kTxtTableZero).c_str());
      EndDialog(dlg, 0);
      return;
    }
    if (!write_current(dlg, sel)) {
      EndDialog(dlg, 0);
      return;
    }
    number = sel;
    g_save = SaveOutcome::Overwritten;
  } else {
    auto colours = element_colours();
    // On success `number` receives the new table's number, and `colours` comes back as stored,
    // which the loop below copies into the elements.
    const ColourFileResult r = colour_table_add(g_ed.colr_path, name, colours, number);
    if (r == ColourFileResult::NoCount) {
      show_message(dlg, kTxtNotFound, kTxtCaption, MB_OK | MB_ICONEXCLAMATION, kColourFile);
    } else if (r == ColourFileResult::Refused) {
      show_message(dlg, kTxtTooMany, kTxtCaption, MB_OK | MB_ICONEXCLAMATION);
    } else if (r != ColourFileResult::Ok) {
      write_failed(dlg);
    }
    if (r != ColourFileResult::Ok) {
      EndDialog(dlg, 0);
      return;
    }
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint16_t sw = g_ed.elements[i].swatch;
      g_ed.elements[i] = colour_element(colours[i]);
      g_ed.elements[i].swatch = sw;
    }
    g_save = SaveOutcome::Added;
  }
  // Must be set before the dialog closes: on_save_as makes it the current table when one was
  // added.
  g_saved_number = number;
  colour_assign_table(g_ed.ini_path, device, number);
  g_ed.modified = false;
  EndDialog(dlg, 1);
}

}  // namespace

ColourEditorState& colour_editor_state() { return g_ed; }

void SetDefaultPalette(std::array<ColourElement, kPaletteSwatches>& palette) {
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = colour_element(i < std::size(kPalette) ? kPalette[i] : 0);
}

// Sends the first eight of the nine elements, 301 to 308, so a change to 309 is not part of the
// preview. The array lives on the stack, which works because SendMessage returns only after the
// session window has handled it.
void SendElementColours(HWND session, const std::array<ColourElement, kColourElements>& elements) {
  if (!session) return;
  COLORREF colours[kColourPreviewColours];
  for (int i = 0; i < kColourPreviewColours; ++i) {
    const ColourElement& e = elements[static_cast<size_t>(i)];
    colours[i] = RGB(e.red, e.green, e.blue);
  }
  SendMessage(session, kMsgApplyColours, 0, reinterpret_cast<LPARAM>(colours));
}

int OpenColourEditor(const CfgSession& session) {
  const std::string ini = cfg_session_ini(session);
  const int object2 = static_cast<int>(GetPrivateProfileInt("Common", "Object2", 0, ini.c_str()));
  const int object3 = static_cast<int>(GetPrivateProfileInt("Common", "Object3", 0, ini.c_str()));
  // The state is reset and the session stored before any text is fetched, because text() reads the
  // language library from g_ed.
  g_ed = ColourEditorState{};
  g_ed.session = session;
  // Both settings are needed for the lock: Object3 must be exactly 1 and Object2 must contain bit
  // 8. An Object2 of 12 contains it, 7 does not.
  if (object3 == 1 && (object2 & 8)) {
    const std::string msg = text(kTxtLocked);
    if (!msg.empty()) MessageBox(session.session, msg.c_str(), session.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return kColourEditorLocked;
  }
  HINSTANCE lib = LoadLibrary("CLRDROP.DLL");
  // In 16-bit Windows LoadLibrary reports failure with a value below 32, not with zero.
  if (lib < 32) {
    const std::string msg = text(kTxtNoSwatches);
    if (!msg.empty()) MessageBox(session.session, msg.c_str(), session.caption.c_str(), MB_OK);
    return kColourEditorNoSwatches;
  }
  // The filter is installed just for the life of the modal dialog, and CLRDROP stays loaded until
  // that dialog is gone because its swatch controls run from it.
  g_filter = SetWindowsHook(WH_MSGFILTER, CLRMSGFILTERHOOKFUNC);
  const int r = DialogBoxParam(session.language, "CUSTCNTL", session.session, CUSTCNTLDLGPROC, 0);
  UnhookWindowsHook(WH_MSGFILTER, CLRMSGFILTERHOOKFUNC);
  g_filter = 0;
  FreeLibrary(lib);
  return r < 0 ? kColourEditorFailed : kColourEditorDone;
}

BOOL CUSTCNTLDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      g_ed.dialog = dlg;
      // Without a session window given, the dialog's parent takes its place; with neither, the
      // dialog closes before fonts or files are touched.
      if (!g_ed.session.session) g_ed.session.session = GetParent(dlg);
      if (!g_ed.session.session) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      InitEditorFonts(dlg);
      g_ed.ini_path = cfg_session_ini(g_ed.session);
      g_ed.colr_path = g_ed.session.config_dir;
      if (!g_ed.colr_path.empty() && g_ed.colr_path.back() != '\\') g_ed.colr_path += '\\';
      g_ed.colr_path += "COLR.ATT";
      // Has to come before the list is read, since conversion moves the old description keys to
      // the ones the list is built from.
      colour_file_convert(g_ed.colr_path);
      place(dlg);
      SetDefaultPalette(g_ed.palette);
      g_ed.current_element = 308;
      // The order matters: the palette must be set for the matching in LoadColorTable, and the
      // table list must be filled before the device's number can be checked against it.
      ListColorTables(dlg, GetDlgItem(dlg, kIdcColourList));
      LoadDeviceColorTable(dlg);
      show_elements(dlg);
      for (int id = kIdcPaletteFirst; id <= kIdcPaletteLast; ++id) draw(dlg, id, kStateNormal);
      ReadCustomColours(dlg);
      for (int id = kIdcCustomFirst; id <= kIdcCustomLast; ++id) draw(dlg, id, kStateNormal);
      // Run again so that the elements have their palette links even when no table could be
      // loaded.
      match_palette();
      // The snapshot that Cancel sends back to the session; it is taken before the user can change
      // anything.
      g_ed.restore = g_ed.elements;
      EnableWindow(GetDlgItem(dlg, kIdcColourDefine), FALSE);
      // Set before SelectElement, which unmarks this swatch when the element belongs to another
      // one.
      g_ed.highlighted = kIdcPaletteFirst;
      SelectElement(dlg, 0, 308, false);
      g_ed.modified = false;
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dlg, &ps);
      paint_editor(dlg, dc);
      EndPaint(dlg, &ps);
      return TRUE;
    }
    case WM_DESTROY:
      free_fonts();
      g_ed.dialog = 0;
      return FALSE;
    case WM_COMMAND: {
      // 16-bit message layout: wParam is the control id alone, and the notification code sits in
      // the high word of lParam.
      const int id = static_cast<int>(wParam);
      const WORD code = HIWORD(lParam);
      if (id == kIdcColourList) {
        if (code == LBN_SELCHANGE) on_table_chosen(dlg);
        return TRUE;
      }
      if (is_element(id)) {
        if (code == CDN_CLICKED || code == CDN_FOCUS) SelectElement(dlg, g_ed.current_element, id, code == CDN_FOCUS);
        return TRUE;
      }
      if (is_palette(id)) {
        if (code == CDN_CLICKED || code == CDN_FOCUS)
          AssignSwatchColour(dlg, g_ed.highlighted, id, g_ed.current_element, code == CDN_FOCUS);
        return TRUE;
      }
      if (is_custom(id)) {
        // Focus alone does not apply a custom colour, unlike a palette swatch, so the user can
        // reach one with the keyboard without changing the element.
        if (code == CDN_CLICKED) AssignSwatchColour(dlg, g_ed.highlighted, id, g_ed.current_element, false);
        return TRUE;
      }
      switch (id) {
        case kIdcColourDefine: define_custom(dlg); return TRUE;
        case kIdcColourOk: on_ok(dlg); return TRUE;
        case kIdcColourCancel:
        case IDCANCEL: on_cancel(dlg); return TRUE;
        case kIdcColourSaveAs: on_save_as(dlg); return TRUE;
        case kIdcColourDelete: on_delete(dlg); return TRUE;
        case kIdcColourHelp: show_help(dlg); return TRUE;
        default: return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

BOOL SAVEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      place(dlg);
      HWND list = GetDlgItem(GetParent(dlg), kIdcColourList);
      const int sel = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
      SendDlgItemMessage(dlg, kIdcColourName, EM_LIMITTEXT, kNameMax, 0);
      // Starts with the selected entry's name, so confirming it unchanged overwrites that table,
      // while editing it leads to a new one.
      SetDlgItemText(dlg, kIdcColourName, sel >= 0 ? entry_text(list, sel).c_str() : "");
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == kIdcColourSaveAs || wParam == IDOK) {
        save_named(dlg);
        return TRUE;
      }
      if (wParam == kIdcColourCancel || wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL DELETEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      place(dlg);
      HWND from = GetDlgItem(GetParent(dlg), kIdcColourList);
      HWND list = GetDlgItem(dlg, kIdcColourList);
      const int n = static_cast<int>(SendMessage(from, LB_GETCOUNT, 0, 0));
      // The entries are copied in order from the editor's list, so a position here is still a
      // table number. Both dialogs use the same control id for their list.
      for (int i = 0; i < n; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry_text(from, i).c_str()));
      SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(SendMessage(from, LB_GETCURSEL, 0, 0)), 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == kIdcColourDeleteNow) {
        delete_selected(dlg);
        // The dialog closes after one attempt, even a refused one, so its list is never used after
        // the numbers have moved.
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == kIdcColourCancel || wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

UINT CHOOSECOLORHOOKPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    place(dlg);
    return TRUE;
  }
  // Puts the dialog in place again each time it is enabled.
  if (msg == WM_ENABLE && wParam) {
    place(dlg);
    return 0;
  }
  // Adding a custom colour also confirms the dialog.
  if (msg == WM_COMMAND && wParam == COLOR_ADD) PostMessage(dlg, WM_COMMAND, IDOK, 0);
  // Zero leaves the message to the colour dialog itself. The posted IDOK therefore arrives after
  // the Add button has been handled.
  return 0;
}

LRESULT CLRMSGFILTERHOOKFUNC(int code, WPARAM wParam, LPARAM lParam) {
  // By the hook convention a negative code must be passed on without being looked at.
  if (code < 0) return DefHookProc(code, wParam, lParam, &g_filter);
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  // Only key presses inside a dialog matter here, and only while the editor exists; 0 lets the
  // message go on as usual.
  if (code != MSGF_DIALOGBOX || !m || m->message != WM_KEYDOWN || !g_ed.dialog) return 0;
  if (m->wParam == VK_F1) {
    show_help(g_ed.dialog);
    // A result of 1 tells Windows the key was handled, so it does not reach the control as well.
    return 1;
  }
  // Space gives the current element the colour of the focused swatch (the
  // arrow keys move the focus through a group; a custom colour is not taken
  // by the focus alone).
  if (m->wParam == VK_SPACE && GetParent(m->hwnd) == g_ed.dialog) {
    // The parent check above limits this to direct children of the editor, so a space typed into
    // the Save As name stays text. On an element or a button the key keeps its normal use.
    const int id = GetDlgCtrlID(m->hwnd);
    if (is_palette(id) || is_custom(id)) {
      AssignSwatchColour(g_ed.dialog, g_ed.highlighted, id, g_ed.current_element, true);
      return 1;
    }
  }
  return 0;
}
