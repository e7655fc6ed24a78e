// The toolbar editor: a dialog with a preview toolbar that buttons are
// dragged onto from a catalogue list, the scheme box with Save As and
// Remove, and Apply. The owner keeps the scheme files; the editor asks it
// to load (2), save (3) and delete (4) schemes.
#include <algorithm>

#include "locres.h"
#include "tb_internal.h"
#include "vlmui.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/user.h"

namespace tb {
namespace {

// The kDlg names are dialog templates and the kId names are controls inside them, so each value
// has to match the resource script.
enum : int {
  kDlgEditor = 25610,
  kIdCanvas = 25623,
  kIdPreview = 25611,
  kIdList = 25612,
  kIdSchemes = 25617,
  kIdSaveAs = 25621,
  kIdRemove = 25622,
  kIdGroups = 25614,
  kIdTooltips = 25615,
  kIdApply = 25624,
  kIdHelp = 25619,
  kDlgSaveAs = 16650,
  kIdSaveName = 16651,
  kIdSavePrompt = 16652,
  kDlgConfirmRemove = 25628,
  kDlgProtectedName = 25629,
  kDlgOverwrite = 25630,
  kDlgSaveChanges = 25631,
  kDlgInternalError = 25632,
};

// Both opening ordinals take the dialog and its template id, while the closing one takes only the
// dialog; vlmui_call picks the signature by comparing with kVlmuiClose.
constexpr int kVlmuiOpen1 = VLMUI_ORD_DIALOGOPENED;
constexpr int kVlmuiClose = VLMUI_ORD_DIALOGCLOSED;
constexpr int kVlmuiOpen2 = VLMUI_ORD_DIALOGSHOWN;

// State of the running editor. Button edits live in the preview toolbar's own State until
// apply_preview_to_real copies them into real; the scheme list, by contrast, is changed in real at
// once. open_editor resets the whole struct, and run_editor resets it again after the dialog ends.
struct Editor {
  State* real = nullptr;
  HWND dlg = 0;
  HWND preview = 0;
  std::string current;  // the scheme shown
  // The list box's own procedure from before subclassing; LISTBOXWNDPROC hands on to it whatever
  // it does not handle itself.
  WNDPROC list_proc = nullptr;
  // Set once the glyphs prove undrawable, so that later WM_DRAWITEM messages neither draw nor
  // report again.
  bool failed = false;
  // Dialog background brush, made in open_editor and handed out on every grey WM_CTLCOLOR, so it
  // must outlive the dialog; run_editor deletes it.
  HBRUSH grey = 0;
  // Zero until open_editor has measured the sample text; WM_MEASUREITEM falls back to an estimate
  // while it is zero.
  int entry_height = 0;
};

Editor g_ed;  // one editor runs at a time

// The Save As dialog's question.
struct SaveAsAsk {
  // Borrowed pointer: save_as keeps the string alive while the modal dialog runs.
  const char* prompt = "";
};
SaveAsAsk g_ask;

// Loads the library just for this one call and lets it go again. If the library or the ordinal is
// not there, nothing happens and the editor carries on.
void vlmui_call(int ordinal, HWND dlg) {
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  // LoadLibrary reports failure here as a value below 32, not only as zero.
  if (h < 32) return;
  if (FARPROC p = GetProcAddress(h, MAKEINTRESOURCE(ordinal))) {
    auto fn = reinterpret_cast<void (*)()>(p);
    // The pointer must be cast back to the exact type of its ordinal, because the argument lists
    // differ.
    if (ordinal == kVlmuiClose)
      reinterpret_cast<VLMUI_DIALOGCLOSED_PROC>(fn)(dlg);
    else
      reinterpret_cast<VLMUI_DIALOGOPENED_PROC>(fn)(dlg, kDlgEditor);
  }
  FreeLibrary(h);
}

// Looked up from the window at each use, so callers must allow for null.
State* preview_state() { return state_of(g_ed.preview); }

int run_dialog(int id, HWND owner, DLGPROC proc, LPARAM param = 0) {
  return LR_DIALOGBOXPARAMINST(self_instance(), MAKEINTRESOURCE(id), owner, proc, param);
}

// A dialog that could not be opened counts as Cancel, so a failure is never taken as consent to
// overwrite, delete or discard.
int ask(int id) {
  int r = run_dialog(id, g_ed.dlg, GENERALDLGPROC);
  return r < 0 ? IDCANCEL : r;
}

// SendMessage returns only after the owner has handled the request, which is why callers may pass
// pointers to local buffers. Without an owner or a message number the answer is 0, which
// load_into_preview takes as "no scheme block".
LRESULT tell_owner(WPARAM code, LPARAM value) {
  State* r = g_ed.real;
  if (!r || !r->message || !r->owner) return 0;
  return SendMessage(r->owner, r->message, code, value);
}

// The pointer returned goes into the schemes vector and is stale after any push_back or erase on
// it.
const SchemeEntry* find_scheme(const std::string& name) {
  for (const SchemeEntry& e : g_ed.real->schemes)
    if (same_text(e.name.c_str(), name.c_str())) return &e;
  return nullptr;
}

// An unknown name counts as protected: Remove stays disabled for it, and saving is routed through
// Save As instead of writing under that name.
bool is_protected_or_unknown(const std::string& name) {
  const SchemeEntry* e = find_scheme(name);
  return !e || e->protect;
}

void set_help(const std::string& text) { SetDlgItemText(g_ed.dlg, kIdHelp, text.c_str()); }

// size is the whole buffer with its terminator. strncpy leaves no terminator when the text fills
// the space, so the last byte is set by hand: with size 4, "abcdef" becomes "abc".
void copy_out(LPSTR buffer, const std::string& text, size_t size) {
  if (!buffer) return;
  std::strncpy(buffer, text.c_str(), size - 1);
  buffer[size - 1] = 0;
}

// An index of CB_ERR is negative and gives an empty string, so callers can pass the result of
// CB_GETCURSEL unchecked.
std::string combo_text(HWND dlg, int id, int index) {
  char buf[64] = {};
  if (index < 0) return {};
  const LRESULT n = SendDlgItemMessage(dlg, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. 63 characters still fit
  // with the terminator; 64 or more give an empty string.
  if (n < 0 || n >= static_cast<LRESULT>(sizeof buf)) return {};
  SendDlgItemMessage(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(buf));
  return buf;
}

void enable_remove() {
  EnableWindow(GetDlgItem(g_ed.dlg, kIdRemove), !is_protected_or_unknown(g_ed.current));
}

// ---- catalogue ---------------------------------------------------------------------

std::vector<Item> catalogue() {
  std::vector<Item> out;
  State& r = *g_ed.real;
  if (!r.catalogue || r.catalogue_count <= 0) return out;
  auto* p = static_cast<const uint8_t*>(GlobalLock(r.catalogue));
  if (!p) return out;
  // The count is held to what the memory block can contain: with room for 10 records and a stated
  // count of 12, only 10 are read.
  const DWORD room = GlobalSize(r.catalogue) / TBI_SIZE;
  const DWORD n = std::min<DWORD>(room, static_cast<DWORD>(r.catalogue_count));
  for (DWORD i = 0; i < n; ++i) out.push_back(item_from(p + i * TBI_SIZE));
  GlobalUnlock(r.catalogue);
  return out;
}

// The entry's button: data (catalogue handle, index), handle 0 = spacer.
Item entry_item(DWORD data) {
  // The low word only tells a spacer from a button; the button itself is found by the index in the
  // high word. The catalogue is decoded anew on each call, and an index past its end falls back to
  // the spacer.
  if (LOWORD(data) == 0) return shared().spacer;
  std::vector<Item> all = catalogue();
  const size_t k = HIWORD(data);
  return k < all.size() ? all[k] : shared().spacer;
}

void fill_list(const std::string& group_name) {
  HWND list = GetDlgItem(g_ed.dlg, kIdList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  // The spacer entry, with handle 0, heads the list for every group, so the list is not empty and
  // selecting entry 0 below has something to select.
  SendMessage(list, LB_ADDSTRING, 0, MAKELPARAM(0, 0));
  std::vector<Item> all = catalogue();
  // i is the position in the whole catalogue, not in the group, because entry_item looks it up
  // there. If only items 2 and 5 belong to the group, the entries carry 2 and 5.
  for (size_t i = 0; i < all.size(); ++i)
    if (same_text(group(all[i]), group_name.c_str()))
      SendMessage(list, LB_ADDSTRING, 0,
                  MAKELPARAM(g_ed.real->catalogue, static_cast<WORD>(i)));
  SendMessage(list, LB_SETCURSEL, 0, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Adds each group name once, in the spelling met first, then selects the group remembered in
// group_buf. Without a remembered or matching name the first group is taken.
void fill_groups() {
  HWND box = GetDlgItem(g_ed.dlg, kIdGroups);
  std::vector<std::string> seen;
  for (const Item& it : catalogue()) {
    std::string g = group(it);
    bool dup = std::any_of(seen.begin(), seen.end(),
                           [&](const std::string& s) { return same_text(s.c_str(), g.c_str()); });
    if (dup) continue;
    seen.push_back(g);
    SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g.c_str()));
  }
  const char* want = g_ed.real->group_buf ? g_ed.real->group_buf : "";
  LRESULT at = *want ? SendMessage(box, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(want))
                     : CB_ERR;
  if (at == CB_ERR) SendMessage(box, CB_SETCURSEL, 0, 0);
}

// Empty when no group is selected, through combo_text's handling of a negative index.
std::string selected_group() {
  HWND box = GetDlgItem(g_ed.dlg, kIdGroups);
  return combo_text(g_ed.dlg, kIdGroups, static_cast<int>(SendMessage(box, CB_GETCURSEL, 0, 0)));
}

// ---- schemes ------------------------------------------------------------------------

// The preview as a scheme under `name`, sent to the owner (3) and freed.
bool send_save(const std::string& name) {
  State* p = preview_state();
  if (!p) return false;
  HGLOBAL block = make_scheme_block(name.c_str(), p->items);
  if (!block) return false;
  // The block stays the editor's: it is freed as soon as the owner returns, so an owner that wants
  // to keep the scheme must copy it while handling the message.
  tell_owner(TBN_SAVESCHEME, static_cast<LPARAM>(block));
  GlobalFree(block);
  return true;
}

void apply_preview_to_real() {
  State* p = preview_state();
  if (!p) return;
  // On failure the user is told and real's modified flag is left as it was; it is cleared only
  // when the items were replaced.
  if (!replace_items(*g_ed.real, p->items)) {
    difficulty_box(g_ed.dlg, kErrPreviewApply);
    return;
  }
  g_ed.real->modified = false;
}

// Returns 1 when a name was accepted and the scheme sent, 0 when the user backed out. A protected
// name or a declined overwrite goes back to the name dialog, so the loop ends only by one of those
// two returns.
int save_as(UINT prompt_id) {
  const std::string prompt = own_text(prompt_id);
  for (;;) {
    g_ask.prompt = prompt.c_str();
    const int r = run_dialog(kDlgSaveAs, g_ed.dlg, SAVESCHEMEDLGPROC);
    if (r != 1) return 0;
    // SAVESCHEMEDLGPROC leaves the trimmed name in scheme_buf before ending with 1; that buffer is
    // the only way the name gets back here.
    const std::string name = g_ed.real->scheme_buf ? g_ed.real->scheme_buf : "";
    HWND box = GetDlgItem(g_ed.dlg, kIdSchemes);
    const LRESULT found =
        SendMessage(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                    reinterpret_cast<LPARAM>(name.c_str()));
    bool overwrite = false;
    if (found != CB_ERR) {
      // The combo's own spelling is used for the lookup, since CB_FINDSTRINGEXACT ignores case and
      // the typed name may differ in it.
      const SchemeEntry* e = find_scheme(combo_text(g_ed.dlg, kIdSchemes, static_cast<int>(found)));
      if (e && e->protect) {
        ask(kDlgProtectedName);
        continue;
      }
      if (ask(kDlgOverwrite) != IDYES) continue;
      overwrite = true;
    }
    if (State* p = preview_state()) p->modified = false;
    if (overwrite) {
      // Read before CB_DELETESTRING, after which the index stands for a different entry or none.
      const std::string old = combo_text(g_ed.dlg, kIdSchemes, static_cast<int>(found));
      SendMessage(box, CB_DELETESTRING, static_cast<WPARAM>(found), 0);
      auto& list = g_ed.real->schemes;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const SchemeEntry& e) {
                                  return same_text(e.name.c_str(), old.c_str());
                                }),
                 list.end());
    }
    // The position is taken from the reply, as a sorted combo may insert the name anywhere.
    const LRESULT at = SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    g_ed.real->schemes.push_back(SchemeEntry{name, false});
    g_ed.current = name;
    send_save(name);
    // Needs no check through enable_remove: the entry was just added with protect false.
    EnableWindow(GetDlgItem(g_ed.dlg, kIdRemove), TRUE);
    return 1;
  }
}

// Asks the owner for the scheme and shows it in the preview.
void load_into_preview(const std::string& name) {
  // Zero-filled and copied one short of its size, so a long name is cut but stays terminated.
  char text[TBSB_NAME_SIZE] = {};
  std::strncpy(text, name.c_str(), TBSB_NAME_SIZE - 1);
  const HGLOBAL block =
      static_cast<HGLOBAL>(tell_owner(TBN_LOADSCHEME, reinterpret_cast<LPARAM>(text)));
  copy_out(g_ed.real->scheme_buf, name, TBSB_NAME_SIZE);
  g_ed.current = name;
  State* p = preview_state();
  if (!p) return;
  // Emptied before the block is looked at, so a scheme that is absent or unreadable shows as an
  // empty preview rather than leaving the former buttons under the new name. The pressed index is
  // reset with it, since it would refer to a removed button.
  p->items.clear();
  p->pressed = -1;
  redraw_all(*p);
  if (block) {
    // A trial parse into a throwaway vector. A block that fails it is freed and reported; only one
    // that parses is passed on to the preview.
    std::vector<Item> check;
    if (!read_scheme_block(block, check)) {
      GlobalFree(block);
      difficulty_box(g_ed.dlg, kErrPreviewOpen);
    } else {
      TB_SETSCHEME(g_ed.preview, block);
    }
  }
  p = preview_state();
  // Cleared last, so that filling the preview does not count as a user's edit and raise the save
  // question on the next switch.
  if (p) p->modified = false;
  enable_remove();
}

void reselect(const std::string& name) {
  SendDlgItemMessage(g_ed.dlg, kIdSchemes, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(name.c_str()));
}

// Runs when the combo already shows the new choice while g_ed.current still names the old scheme.
// That gap is what allows unsaved edits to be saved under the old name, or the old selection to be
// restored.
void switch_scheme() {
  HWND box = GetDlgItem(g_ed.dlg, kIdSchemes);
  const std::string target =
      combo_text(g_ed.dlg, kIdSchemes, static_cast<int>(SendMessage(box, CB_GETCURSEL, 0, 0)));
  State* p = preview_state();
  if (p && p->modified) {
    // No drops the edits; Yes saves them; any other answer puts the old selection back and stays.
    // Yes on a protected scheme needs Save As, and cancelling that asks the question again instead
    // of losing the edits.
    for (;;) {
      const int r = ask(kDlgSaveChanges);
      if (r == IDNO) break;
      if (r != IDYES) {
        reselect(g_ed.current);
        return;
      }
      if (is_protected_or_unknown(g_ed.current)) {
        if (!save_as(kTxtProtectedPrompt)) continue;
      } else {
        if (send_save(g_ed.current)) apply_preview_to_real();
      }
      break;
    }
    // save_as selects the name it stored, so the user's choice has to be selected again before it
    // is loaded.
    reselect(target);
  }
  load_into_preview(target);
}

void remove_scheme() {
  if (ask(kDlgConfirmRemove) != IDYES) return;
  HWND box = GetDlgItem(g_ed.dlg, kIdSchemes);
  const LRESULT sel = SendMessage(box, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return;
  const std::string name = g_ed.current;
  SendMessage(box, CB_DELETESTRING, static_cast<WPARAM>(sel), 0);
  char text[TBSB_NAME_SIZE] = {};
  std::strncpy(text, name.c_str(), TBSB_NAME_SIZE - 1);
  tell_owner(TBN_DELETESCHEME, reinterpret_cast<LPARAM>(text));
  auto& list = g_ed.real->schemes;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const SchemeEntry& e) {
                              // Protected entries stay in the list even when the name matches.
                              return !e.protect && same_text(e.name.c_str(), name.c_str());
                            }),
             list.end());
  const LRESULT count = SendMessage(box, CB_GETCOUNT, 0, 0);
  if (count > 0) {
    // The entry that moved up into the gap is selected, or the last one if the end was removed. Of
    // three entries, removing index 2 leaves a count of 2 and selects min(2, 1) = 1; removing
    // index 0 selects 0 again.
    const LRESULT next = std::min<LRESULT>(sel, count - 1);
    SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(next), 0);
    load_into_preview(combo_text(g_ed.dlg, kIdSchemes, static_cast<int>(next)));
  } else {
    SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EnableWindow(GetDlgItem(g_ed.dlg, kIdRemove), FALSE);
  }
}

// An unmodified preview can still differ from the real toolbar after another scheme was loaded, so
// it is compared and copied without saving. A modified one is saved first, through Save As if its
// scheme is protected or unknown, and copied only when that step succeeded.
int apply() {
  State* p = preview_state();
  State& r = *g_ed.real;
  if (p) {
    if (!p->modified) {
      if (p->items != r.items) apply_preview_to_real();
    } else if (is_protected_or_unknown(g_ed.current)) {
      if (save_as(kTxtProtectedPrompt)) apply_preview_to_real();
    } else if (send_save(g_ed.current)) {
      p->modified = false;
      apply_preview_to_real();
    }
  }
  const bool tips = IsDlgButtonChecked(g_ed.dlg, kIdTooltips) != 0;
  // Changes the tooltip bit alone and keeps the other flags; it is carried over whatever became of
  // the buttons above.
  r.flags = static_cast<BYTE>(tips ? (r.flags | TBF_TOOLTIPS) : (r.flags & ~TBF_TOOLTIPS));
  return 1;
}

void close_editor(int result) {
  if (g_ed.real) g_ed.real->schemes.clear();
  // Pairs with the increment in open_editor, with zero as the floor.
  shared().editors_open = std::max(0, shared().editors_open - 1);
  shared().list_drag = false;
  // Sent before EndDialog, while the dialog window still exists.
  vlmui_call(kVlmuiClose, g_ed.dlg);
  EndDialog(g_ed.dlg, result);
}

// ---- the list's entries ---------------------------------------------------------------

HFONT helv6() {
  HDC screen = GetDC(0);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(0, screen);
  // Six points in pixels, with 36 added for rounding to the nearest; the minus sign asks for
  // character height rather than cell height. At 120 dpi (720 + 36) / 72 gives 10. The caller must
  // delete the font.
  return CreateFont(-(6 * dpi + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    VARIABLE_PITCH | FF_SWISS, "Helv");
}

int entry_height(const State& p) {
  HDC dc = GetDC(g_ed.dlg);
  HFONT f = helv6();
  HGDIOBJ old = SelectObject(dc, f);
  const std::string sample = own_text(kTxtSample);
  RECT r{0, 0, p.w + 48, 0};
  const int text_h = DrawText(dc, sample.c_str(), -1, &r, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(g_ed.dlg, dc);
  // The 14 covers draw_entry's fixed spacing, 8 pixels outside the button's height above the text
  // and 4 below, with 2 to spare. With h = 22 and text_h = 20 the entry is 56 high and its text
  // gets rows 30 to 52.
  return p.h + 14 + text_h;
}

void draw_entry(const DRAWITEMSTRUCT& di) {
  State* p = preview_state();
  if (!p) return;
  // DrawFocusRect works by XOR, so one more call removes the rectangle it drew before; a pure
  // focus change needs no repaint.
  if (di.itemAction == ODA_FOCUS) {
    DrawFocusRect(di.hDC, &di.rcItem);
    return;
  }
  // An empty list box asks for item -1, which has no data to draw.
  if (di.itemID == static_cast<UINT>(-1)) return;
  const bool selected = di.itemState & ODS_SELECTED;
  HBRUSH back = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(di.hDC, &di.rcItem, back);
  DeleteObject(back);
  RECT frame{di.rcItem.left + 2, di.rcItem.top + 3, di.rcItem.right - 2, di.rcItem.bottom - 3};
  FrameRect(di.hDC, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const Item it = entry_item(di.itemData);
  const int cx = (di.rcItem.left + di.rcItem.right) / 2;
  const int top = frame.top + 1 + 2;
  if (is_spacer(it)) {
    RECT sign{cx - p->w / 2, top, cx - p->w / 2 + p->w, top + p->h};
    draw_spacer_sign(di.hDC, sign);
  } else {
    draw_button(*p, di.hDC, it, cx - p->w / 2, top);
  }
  HFONT f = helv6();
  HGDIOBJ old = SelectObject(di.hDC, f);
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // Same width, p->w + 48, as entry_height measures with; the text would otherwise wrap
  // differently from the height reserved for it.
  RECT text{cx - (p->w + 48) / 2, top + p->h + 2, cx + (p->w + 48) / 2, frame.bottom - 1};
  DrawText(di.hDC, label(it), -1, &text, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
  SelectObject(di.hDC, old);
  DeleteObject(f);
  if (di.itemState & ODS_FOCUS) DrawFocusRect(di.hDC, &di.rcItem);
}

// ---- opening -----------------------------------------------------------------------------

void place(HWND ctl, int x, int y, int w, int h) { MoveWindow(ctl, x, y, w, h, TRUE); }

BOOL open_editor(HWND dlg, State& real) {
  g_ed = Editor{};
  g_ed.real = &real;
  g_ed.dlg = dlg;
  g_ed.preview = GetDlgItem(dlg, kIdPreview);
  g_ed.grey = CreateSolidBrush(RGB(192, 192, 192));
  ++shared().editors_open;
  vlmui_call(kVlmuiOpen1, dlg);
  vlmui_call(kVlmuiOpen2, dlg);

  State* p = preview_state();
  if (p) {
    // The preview is put in arranging mode and takes only the tooltip flag from the real toolbar;
    // the real one's other flags are not passed on.
    p->flags = static_cast<BYTE>(TBF_ARRANGING | (real.flags & TBF_TOOLTIPS));
    p->w = real.w;
    p->h = real.h;
    p->reserved2 = real.reserved2;
    p->scheme_buf = real.scheme_buf;
    p->owner = real.self;
    HBITMAP mono = CreateBitmap(p->w, p->h, 1, 1, nullptr);
    if (mono) {
      HGDIOBJ old = SelectObject(p->mem_dc, mono);
      // The bitmap that came out of the DC is deleted unless it is mono_old, the one to be kept.
      // Deletion must follow SelectObject, as a bitmap still selected into a DC cannot be deleted.
      if (old && old != p->mono_old) DeleteObject(old);
      p->mono = mono;
    }
    for (const GlyphStrip& g : real.strips) p->strips.push_back(GlyphStrip{g.count, g.instance, g.bitmap, 0});
    if (!replace_items(*p, real.items)) difficulty_box(dlg, kErrPreviewOpen);
    p->modified = false;
    RECT client;
    GetClientRect(dlg, &client);
    // The canvas frames the preview by 2 pixels on each side: in a client area 400 wide it spans 6
    // to 394 and the preview 8 to 392.
    place(GetDlgItem(dlg, kIdCanvas), 6, 6, client.right - 12, p->h + 10);
    place(g_ed.preview, 8, 8, client.right - 16, p->h + 6);
    g_ed.entry_height = entry_height(*p);
    SendDlgItemMessage(dlg, kIdList, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(p->w + 56), 0);
    // The list asked for its item height at creation, before entry_height could be measured, so
    // the real value is set here.
    SendDlgItemMessage(dlg, kIdList, LB_SETITEMHEIGHT, 0, g_ed.entry_height);
  }

  fill_groups();
  HWND schemes = GetDlgItem(dlg, kIdSchemes);
  for (const SchemeEntry& e : real.schemes)
    SendMessage(schemes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name.c_str()));
  const std::string wanted = real.scheme_buf ? real.scheme_buf : "";
  LRESULT at = SendMessage(schemes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(wanted.c_str()));
  // With no match for the wanted name, the first scheme is selected if there is one.
  if (at == CB_ERR && !real.schemes.empty()) at = 0;
  if (at != CB_ERR) SendMessage(schemes, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  g_ed.current = wanted;
  enable_remove();

  const std::string g = selected_group();
  copy_out(real.group_buf, g, TBI_GROUP_SIZE);
  fill_list(g);
  g_ed.list_proc = SubclassWindow(GetDlgItem(dlg, kIdList), LISTBOXWNDPROC);

  CheckDlgButton(dlg, kIdTooltips, (real.flags & TBF_TOOLTIPS) ? 1 : 0);
  set_help(own_text(kTxtHelpLine));
  SetCursor(LoadCursor(0, IDC_ARROW));
  return TRUE;
}

void on_command(HWND dlg, int id, int code) {
  switch (id) {
    case kIdList:
      if (code == LBN_SELCHANGE) {
        const LRESULT sel = SendDlgItemMessage(dlg, kIdList, LB_GETCURSEL, 0, 0);
        if (sel != LB_ERR) {
          const DWORD data = static_cast<DWORD>(
              SendDlgItemMessage(dlg, kIdList, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
          // The spacer has a description too, since entry_item gives an item for every entry.
          set_help(description(entry_item(data)));
        }
      }
      break;
    case kIdGroups:
      set_help(own_text(kTxtHelpLine));
      if (code == CBN_SELCHANGE) {
        const std::string g = selected_group();
        copy_out(g_ed.real->group_buf, g, TBI_GROUP_SIZE);
        fill_list(g);
      }
      break;
    case kIdTooltips:
      set_help(own_text(kTxtHelpLine));
      if (State* p = preview_state()) {
        const bool on = IsDlgButtonChecked(dlg, kIdTooltips) != 0;
        // Only the preview changes here; the real toolbar's flag waits for apply.
        p->flags = static_cast<BYTE>(on ? (p->flags | TBF_TOOLTIPS) : (p->flags & ~TBF_TOOLTIPS));
      }
      break;
    case kIdSchemes:
      if (code == CBN_SELCHANGE) switch_scheme();
      break;
    case kIdSaveAs:
      save_as(kTxtNamePrompt);
      break;
    case kIdRemove:
      remove_scheme();
      break;
    case kIdApply:
      apply();
      break;
    case IDOK:
      close_editor(apply());
      break;
    case IDCANCEL:
      close_editor(0);
      break;
  }
}

}  // namespace

// The two buffers are borrowed for the run: the chosen group and scheme names are written into
// them, then the pointers are dropped. Returns 1 after OK, 0 after Cancel and -1 when the dialog
// could not be run.
int run_editor(State& s, LPSTR group, LPSTR scheme) {
  s.group_buf = group;
  s.scheme_buf = scheme;
  const int r = run_dialog(kDlgEditor, GetParent(s.self), EDITORMSGPROC,
                           static_cast<LPARAM>(s.self));
  if (State* again = state_of(s.self)) {
    again->group_buf = nullptr;
    again->scheme_buf = nullptr;
    again->schemes.clear();
  }
  // Only now is the dialog gone, and with it the last user of the brush.
  if (g_ed.grey) DeleteObject(g_ed.grey);
  g_ed = Editor{};
  return r < 0 ? -1 : r;
}

}  // namespace tb

using namespace tb;

extern "C" {

BOOL EDITORMSGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      State* real = state_of(static_cast<HWND>(lParam));
      if (!real) {
        // The -1 travels through run_dialog and becomes run_editor's failure result.
        EndDialog(dlg, -1);
        return TRUE;
      }
      return open_editor(dlg, *real);
    }
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (mi->CtlID == kIdList) {
        State* p = preview_state();
        // This can arrive before open_editor has run, when entry_height is still zero; the
        // estimate then is the button height plus 30, or 52 without a preview.
        mi->itemHeight = static_cast<UINT>(g_ed.entry_height ? g_ed.entry_height
                                                             : (p ? p->h + 30 : 52));
        mi->itemWidth = static_cast<UINT>(p ? p->w + 56 : 80);
      }
      return TRUE;
    }
    case WM_COMPAREITEM: {
      auto* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
      // The order is given both as the message result and as the return value; for WM_COMPAREITEM
      // a dialog procedure's return value is itself the result.
      SetWindowLong(dlg, DWL_MSGRESULT,
                    compare_entries(entry_item(ci->itemData1), entry_item(ci->itemData2)));
      return compare_entries(entry_item(ci->itemData1), entry_item(ci->itemData2));
    }
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (di->CtlID != kIdList) return FALSE;
      State* p = preview_state();
      if (!g_ed.failed && p && !can_draw_glyphs(*p)) {
        // Set before the message box opens, because the box lets painting continue and each
        // further entry would otherwise raise another box.
        g_ed.failed = true;
        difficulty_box(dlg, kErrListGlyphs);
        close_editor(0);
        return TRUE;
      }
      if (!g_ed.failed) draw_entry(*di);
      return TRUE;
    }
    case WM_CTLCOLOR: {
      const int kind = HIWORD(lParam);
      if (kind == CTLCOLOR_LISTBOX || kind == CTLCOLOR_EDIT) return FALSE;
      // The text background must match the grey brush, or labels would show as boxes in another
      // colour.
      SetBkColor(static_cast<HDC>(wParam), RGB(192, 192, 192));
      return static_cast<BOOL>(g_ed.grey);
    }
    case WM_COMMAND:
      // 16-bit packing: the control id is all of wParam and the notification code is the high word
      // of lParam.
      on_command(dlg, wParam, HIWORD(lParam));
      return TRUE;
    case WM_CLOSE:
      close_editor(0);
      return TRUE;
  }
  return FALSE;
}

// Turns a press on an entry into a drag: the list handles the press first, then the selected entry
// is put in the shared state and the mouse is handed to the preview. Other messages go on to the
// list's own procedure.
LRESULT LISTBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC next = g_ed.list_proc ? g_ed.list_proc : DefWindowProc;
  Shared& sh = shared();
  if (msg == WM_SETCURSOR && !sh.list_drag && sh.cur_move) {
    SetCursor(sh.cur_move);
    return TRUE;
  }
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) {
    // Must come before LB_GETCURSEL, so that the selection read below is the entry just pressed.
    LRESULT r = CallWindowProc(next, hwnd, msg, wParam, lParam);
    if (msg == WM_RBUTTONDOWN) {
      // The right button selects too.
      CallWindowProc(next, hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lParam);
      // Ends the press begun by the line above, so the list does not go on tracking a left button
      // that was never down.
      CallWindowProc(next, hwnd, WM_LBUTTONUP, 0, lParam);
    }
    const LRESULT sel = SendMessage(hwnd, LB_GETCURSEL, 0, 0);
    State* p = preview_state();
    if (sel != LB_ERR && p) {
      const DWORD data =
          static_cast<DWORD>(SendMessage(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
      sh.dragged = entry_item(data);
      sh.list_drag = true;
      // The list may have captured the mouse while handling the press; the capture moves to the
      // preview so that the following mouse messages reach it, wherever the pointer is.
      if (GetCapture()) ReleaseCapture();
      SetCapture(g_ed.preview);
      HCURSOR c = make_drag_cursor(*p, sh.dragged);
      if (p->drag_cursor) DestroyCursor(p->drag_cursor);
      // The preview's State holds the drag cursor, so the one from an earlier drag is destroyed
      // before this replaces it.
      p->drag_cursor = c;
      if (c) SetCursor(c);
    }
    return r;
  }
  return CallWindowProc(next, hwnd, msg, wParam, lParam);
}

BOOL SAVESCHEMEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemText(dlg, kIdSavePrompt, g_ask.prompt);
      HWND box = GetDlgItem(dlg, kIdSaveName);
      // Leaves one byte for the terminator in the TBSB_NAME_SIZE buffers the name is copied to.
      SendMessage(box, CB_LIMITTEXT, TBSB_NAME_SIZE - 1, 0);
      if (g_ed.real)
        for (const SchemeEntry& e : g_ed.real->schemes)
          if (!e.protect) SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name.c_str()));
      EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
      RECT r;
      GetWindowRect(dlg, &r);
      const int w = r.right - r.left, h = r.bottom - r.top;
      // Half the leftover space goes on each side: a dialog 200 wide on a 640 screen starts at
      // 220.
      MoveWindow(dlg, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, FALSE);
      return TRUE;
    }
    case WM_COMMAND: {
      const int code = HIWORD(lParam);
      if (wParam == kIdSaveName && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE ||
                                    code == CBN_EDITUPDATE)) {
        char text[TBSB_NAME_SIZE + 1] = {};
        // At CBN_SELCHANGE the edit field still holds the earlier text, so the new choice is read
        // from the list instead.
        if (code == CBN_SELCHANGE) {
          const LRESULT sel = SendDlgItemMessage(dlg, kIdSaveName, CB_GETCURSEL, 0, 0);
          if (sel != CB_ERR)
            SendDlgItemMessage(dlg, kIdSaveName, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                               reinterpret_cast<LPARAM>(text));
        } else {
          GetDlgItemText(dlg, kIdSaveName, text, sizeof text);
        }
        // Tests only for some text, so blanks alone enable OK; the trimmed name is checked when OK
        // is pressed.
        EnableWindow(GetDlgItem(dlg, IDOK), text[0] != 0);
        return TRUE;
      }
      if (wParam == IDOK) {
        char text[TBSB_NAME_SIZE] = {};
        GetDlgItemText(dlg, kIdSaveName, text, sizeof text);
        const std::string name = trim_blanks(text);
        if (name.empty()) {
          // A name of blanks names nothing.
          MessageBeep(0);
          return TRUE;
        }
        if (g_ed.real) copy_out(g_ed.real->scheme_buf, name, TBSB_NAME_SIZE);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
  }
  return FALSE;
}

// Ends with the id of the button pressed, which ask returns to its caller; closing the window
// counts as Cancel.
BOOL GENERALDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL || wParam == IDYES || wParam == IDNO) {
        EndDialog(dlg, wParam);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // extern "C"
