// The session's clipboard: Copy (text, bitmap, the "Link" format), Cut,
// Paste as keystrokes, and the three option dialogs.
#include "dsp_clip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp.h"
#include "profile.h"
#include "s5250.h"
#include "s5250kbd.h"
#include "s5250pnt.h"

namespace {

// Turns the cells of the 5250 screen into clipboard formats, and clipboard text back into queued
// key records. Copy and Cut take a rectangle from copy_rectangle, make the bitmap, text and link
// first, then hand them over in one clipboard opening; Cut afterwards empties the input cells
// inside the rectangle. Paste copies the text out, closes the clipboard and queues keys while it
// tracks a running cursor position. The dialogs store straight into the live SessionProfile that
// these paths read, so a prompt's OK applies to the operation that opened it. The mark must be
// read before it is hidden, because no mark means the whole screen.
constexpr int kLinkSize = 40;

// Dialog controls.
enum : int {
  // CheckRadioButton works on a run of ids, so 102 to 104 (text, bitmap, both) and 108 to 112 (the
  // paste line ends) must stay consecutive, with no other control numbered between them.
  kIdOk = 100, kIdCancel = 101, kIdText = 102, kIdBitmap = 103, kIdBoth = 104, kIdCr = 105,
  kIdTab = 106, kIdCopyPrompt = 107, kIdFldExit = 108, kIdNewLine = 109, kIdSpace = 110,
  kIdTabKey = 111, kIdPosition = 112, kIdPastePrompt = 113,
};

// Answers a reference to the live profile, so what a dialog stores is seen at once by a caller
// that already holds it.
SessionProfile& settings() { return profile_state().profile; }

// The low three bits of a 5250 attribute all set mean non-display: 0x27 & 7 is 7, while 0x20 & 7
// is 0. Without an attribute plane no cell counts as hidden.
bool non_display(const S5250Model& m, int cell) {
  return m.attribute_plane && (m.attribute_plane[cell] & 7) == 7;
}

// The character a cell gives to other programs: attribute bytes and
// non-display cells are blanks.
char cell_text(const S5250Model& m, int cell) {
  // The presentation space holds host codes, so the cell goes through host_to_pc before it is
  // tested for being printable.
  const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(cell)]];
  return c < 0x20 || non_display(m, cell) ? ' ' : static_cast<char>(c);
}

// In cells, with a 0-based top left corner; rows and columns are counts, not end positions.
struct Rect {
  int top = 0, left = 0, rows = 0, columns = 0;
};

// The marked rectangle, or the whole presentation space.
Rect copy_rectangle() {
  const PaintState& ps = paint_state();
  const S5250Model& m = s5250_model();
  Rect r;
  if (ps.mark_shown) {
    // The mark's two corners may lie in either order, so the smaller one gives the origin. Both
    // corners belong to it: rows 5 and 3 give top 3 and 3 rows.
    r.top = std::min(ps.mark_r1, ps.mark_r2);
    r.left = std::min(ps.mark_c1, ps.mark_c2);
    r.rows = std::abs(ps.mark_r2 - ps.mark_r1) + 1;
    r.columns = std::abs(ps.mark_c2 - ps.mark_c1) + 1;
  } else {
    r.rows = m.rows;
    r.columns = m.columns;
  }
  // A mark drawn before the screen narrowed stays within the screen.
  r.top = std::clamp(r.top, 0, m.rows - 1);
  // The origin is clamped before the sizes, whose limits depend on it. A mark at column 100, 20
  // wide, on a screen now 80 wide becomes column 79, 1 wide.
  r.left = std::clamp(r.left, 0, m.columns - 1);
  r.rows = std::clamp(r.rows, 1, m.rows - r.top);
  r.columns = std::clamp(r.columns, 1, m.columns - r.left);
  return r;
}

// ToggleMarkRect flips the mark, so it is called only when one is shown; otherwise it would bring
// a mark up.
void hide_mark() {
  if (paint_state().mark_shown) ToggleMarkRect();
  dsp_state().marking = false;
}

HWND dialog_owner() {
  const DspState& d = dsp_state();
  return d.session ? d.session : d.control;
}

// True only for an ending of 0, which options_dialog gives for OK. Cancel ends 1 and a dialog that
// cannot be created answers -1, so both count as not confirmed.
bool run_dialog(const char* name, DLGPROC proc) {
  const DspState& d = dsp_state();
  return DialogBox(d.language, name, dialog_owner(), proc) == 0;
}

// The extra byte, zeroed by GMEM_ZEROINIT, is the NUL that CF_TEXT needs and FormatScreenText does
// not add. The caller owns the block until the clipboard accepts it.
HGLOBAL text_block(const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(text.size() + 1));
  if (!h) return 0;
  if (char* p = static_cast<char*>(GlobalLock(h))) {
    std::memcpy(p, text.data(), text.size());
    GlobalUnlock(h);
  }
  return h;
}

// The rectangle drawn as the window shows it, in a bitmap of its own.
HBITMAP rectangle_bitmap(HWND owner, const Rect& r) {
  const PaintState& ps = paint_state();
  if (ps.cell_w <= 0 || ps.cell_h <= 0) return 0;
  HDC window_dc = GetDC(owner);
  if (!window_dc) return 0;
  HDC dc = CreateCompatibleDC(window_dc);
  // The bitmap is made compatible with the window's DC, not the memory DC: a new memory DC holds a
  // monochrome bitmap, and the copy would lose its colours.
  HBITMAP bmp = dc ? CreateCompatibleBitmap(window_dc, r.columns * ps.cell_w, r.rows * ps.cell_h) : 0;
  if (bmp) {
    HGDIOBJ old = SelectObject(dc, bmp);
    PaintRows(dc, 0, 0, r.top, r.rows, r.left, r.columns);
    // The bitmap must be out of the DC before the DC is deleted and before the clipboard can take
    // it.
    SelectObject(dc, old);
  }
  if (dc) DeleteDC(dc);
  ReleaseDC(owner, window_dc);
  return bmp;
}

HGLOBAL link_block(Rect r) {
  // The link names a rectangle the DDE server gives: the message row is
  // not part of it.
  const int screen_rows = s5250_model().rows - 1;
  // The rectangle is a copy, so only the link is shortened. With 25 model rows, a whole-screen
  // rectangle of 25 rows is named as 24.
  if (r.top < screen_rows) r.rows = std::min(r.rows, screen_rows - r.top);
  const std::string bytes = LinkFormatBytes(dsp_state().device, r.top, r.left, r.rows, r.columns);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kLinkSize);
  if (!h) return 0;
  if (void* p = GlobalLock(h)) {
    std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), kLinkSize));
    GlobalUnlock(h);
  }
  return h;
}

// Copy's work. Everything is made first and put on the clipboard in one
// opening, so a failure leaves what was there before.
bool copy_rectangle_to_clipboard(HWND owner, const Rect& r) {
  const SessionProfile& p = settings();
  HBITMAP bmp = 0;
  HGLOBAL text = 0;
  // A format that cannot be made beeps and is left out; the others still go on the clipboard.
  if (p.copy_type & kCopyBitmap) {
    bmp = rectangle_bitmap(owner, r);
    if (!bmp) MessageBeep(0);
  }
  if (p.copy_type & kCopyText) {
    // The start is a linear cell offset: row 2, column 5 on an 80-column screen is 165.
    text = text_block(FormatScreenText(r.top * s5250_model().columns + r.left, r.rows, r.columns,
                                       p.copy_opt & kCopyOptCr, p.copy_opt & kCopyOptTab));
    if (!text) MessageBeep(0);
  }
  const UINT link_format = LinkClipboardFormat();
  HGLOBAL link = link_format ? link_block(r) : 0;
  if (!OpenClipboard(owner)) {
    // Nothing has been handed over yet, so all three objects are still owned here and must be
    // released.
    if (bmp) DeleteObject(bmp);
    if (text) GlobalFree(text);
    if (link) GlobalFree(link);
    MessageBeep(0);
    return false;
  }
  EmptyClipboard();
  // The clipboard owns a handle once SetClipboardData accepts it; freeing it after that would pull
  // the data from under other programs. Only a refused handle is released here, and likewise for
  // the two below.
  if (bmp && !SetClipboardData(CF_BITMAP, bmp)) DeleteObject(bmp);
  if (text && !SetClipboardData(CF_TEXT, text)) GlobalFree(text);
  if (link && !SetClipboardData(link_format, link)) GlobalFree(link);
  CloseClipboard();
  return true;
}

bool keyboard_locked() {
  const S5250Model& m = s5250_model();
  return s5250_keyboard_locked(m) || m.keyboard_inhibited;
}

// Paste's key records.
KeyRecord local_key(uint8_t id) {
  KeyRecord r;
  r.cls = kKcLocal;
  r.id = id;
  return r;
}
KeyRecord space_key() {
  KeyRecord r;
  r.cls = kKcData;
  r.id = 0x40;
  r.subclass = 8;
  return r;
}
enum : uint8_t { kLocalCursorRight = 11, kLocalTab = 13, kLocalFieldExit = 16, kLocalNewLine = 17 };

// The end is the field's last cell, not the one after it: cells 10 to 19 make a length of 10.
int field_length(const S5250Model& m, int f) { return s5250_field_end(m, f) - s5250_field_start(m, f) + 1; }

// Only the high byte of the state word counts and it must match exactly: 0x9004 stops the paste,
// 0x9100 does not. The paste loop asks again before each character, because the state can change
// while keys are queued.
bool paste_stopped_by_state() {
  S5250Model& m = s5250_model();
  const uint8_t high = static_cast<uint8_t>(s5250_state_word(m) >> 8);
  return high == 0x90 || high == 0xA0 || high == 0xC0;
}

// Offers a character's records of the compiled map until one is taken:
// 1 taken, 2 the buffer is full, 0 none took it.
int queue_character(uint8_t ch) {
  // A character may have several records in the map. A full buffer ends the search at once, since
  // another record would find no room either.
  for (const KeyRecord& r : kbd_char_records(ch)) {
    const int answer = QueueKeyEntry(r);
    if (answer == 1 || answer == 2) return answer;
  }
  return 0;
}

void check(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

void show_copy_options(HWND dlg) {
  const SessionProfile& p = settings();
  check(dlg, kIdCr, p.copy_opt & kCopyOptCr);
  check(dlg, kIdTab, p.copy_opt & kCopyOptTab);
  // A stored type that is neither both nor bitmap alone is shown as text; store_copy_options falls
  // back to text in the same way.
  const int type = p.copy_type == (kCopyText | kCopyBitmap) ? kIdBoth
                   : p.copy_type == kCopyBitmap            ? kIdBitmap
                                                           : kIdText;
  CheckRadioButton(dlg, kIdText, kIdBoth, type);
}
void store_copy_options(HWND dlg) {
  SessionProfile& p = settings();
  p.copy_opt = static_cast<uint8_t>((checked(dlg, kIdCr) ? kCopyOptCr : 0) | (checked(dlg, kIdTab) ? kCopyOptTab : 0));
  p.copy_type = checked(dlg, kIdBoth) ? kCopyText | kCopyBitmap : checked(dlg, kIdBitmap) ? kCopyBitmap : kCopyText;
}

// Pairs each radio button with its profile value; showing and storing both walk this table, so a
// new line end needs one entry here and an id within the radio range.
constexpr struct {
  int id;
  uint8_t option;
} kPasteEnds[] = {{kIdFldExit, kPasteFldExit}, {kIdNewLine, kPasteNewLine}, {kIdSpace, kPasteSpace},
                  {kIdTabKey, kPasteTab}, {kIdPosition, kPastePosition}};

void show_paste_options(HWND dlg) {
  // Field Exit stays selected when the stored option matches no entry, as it is also Paste's
  // fallback.
  int id = kIdFldExit;
  for (const auto& e : kPasteEnds)
    if (settings().paste_opt == e.option) id = e.id;
  CheckRadioButton(dlg, kIdFldExit, kIdPosition, id);
}
void store_paste_options(HWND dlg) {
  for (const auto& e : kPasteEnds)
    if (checked(dlg, e.id)) settings().paste_opt = e.option;
}

// The three dialogs share their buttons: OK stores and ends 0, Cancel (or
// closing the window) ends 1.
BOOL options_dialog(HWND dlg, UINT msg, WPARAM wParam, void (*show)(HWND), void (*store)(HWND)) {
  switch (msg) {
    case WM_INITDIALOG:
      show(dlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdOk) {
        store(dlg);
        EndDialog(dlg, 0);
        return TRUE;
      }
      // IDCANCEL is what the dialog manager sends for Escape, which therefore acts like the Cancel
      // button.
      if (LOWORD(wParam) == kIdCancel || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Builds the text row by row. With tab on, blanks are held back until a later word proves they lie
// between words, so leading and trailing blanks vanish: "  AB   CD  " becomes "AB", a tab, "CD". A
// single blank between words becomes a tab too.
std::string FormatScreenText(int start, int rows, int columns, bool cr, bool tab) {
  const S5250Model& m = s5250_model();
  std::string out;
  const int size = s5250_screen_size(m);
  for (int row = 0; row < rows; ++row, start += m.columns) {
    bool seen = false, pending = false, last_blank = false;
    for (int col = 0; col < columns; ++col) {
      const int cell = start + col;
      // A cell outside the presentation space reads as a blank, which keeps the row's width
      // without reading past the plane.
      const char ch = cell >= 0 && cell < size ? cell_text(m, cell) : ' ';
      last_blank = ch == ' ';
      if (!tab) {
        out += ch;
      } else if (ch == ' ') {
        pending = true;
      } else {
        if (pending && seen) out += '\t';
        pending = false;
        seen = true;
        out += ch;
      }
    }
    // With cr off the rows still need a separator: a tab in tab mode, otherwise one blank, added
    // only if the row does not already end in one.
    if (cr) out += "\r\n";
    else if (!tab) {
      if (!last_blank) out += ' ';
    } else {
      out += '\t';
    }
  }
  return out;
}

// Top 4, left 9, 3 rows and 20 columns give "r5c10:r7c29": positions are 1-based and the second
// corner is inclusive, so top + rows needs no further 1. Application, device and item each end in
// a NUL, one more closes the list, and zeros fill up to kLinkSize.
std::string LinkFormatBytes(int device, int top, int left, int rows, int columns) {
  char item[64];
  std::snprintf(item, sizeof item, "r%uc%u:r%uc%u", static_cast<unsigned>(top + 1), static_cast<unsigned>(left + 1),
                static_cast<unsigned>(top + rows), static_cast<unsigned>(left + columns));
  std::string bytes = "nb400dsp";
  bytes += '\0';
  bytes += std::to_string(device);
  bytes += '\0';
  bytes += item;
  bytes += '\0';
  bytes += '\0';
  bytes.resize(kLinkSize, '\0');
  return bytes;
}

UINT LinkClipboardFormat() {
  static UINT format = 0;
  // Windows gives every program the same number for the same name. After a failure format stays 0,
  // so the next call tries again.
  if (!format) format = RegisterClipboardFormat("Link");
  return format;
}

void PutLinkOnClipboard(HWND owner, int top, int left, int rows, int columns) {
  const UINT format = LinkClipboardFormat();
  if (!format) return;
  HGLOBAL h = link_block({top, left, rows, columns});
  if (!h) return;
  if (!OpenClipboard(owner)) {
    GlobalFree(h);
    return;
  }
  // The clipboard is not emptied first, so the link joins the formats already there.
  if (!SetClipboardData(format, h)) GlobalFree(h);
  CloseClipboard();
}

bool CopyToClipboard(HWND owner) {
  // Taken before the prompt, so the rectangle is the one marked when the command was given.
  const Rect r = copy_rectangle();
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  bool done = false;
  if (!settings().copy_prompt || run_dialog("DLGCOPYOPTS", reinterpret_cast<DLGPROC>(&FDLGCOPYPRMTPROC)))
    done = copy_rectangle_to_clipboard(owner, r);
  SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
  return done;
}

bool CopyScreenToClipboard(HWND owner) {
  // With the mark gone, copy_rectangle answers the whole presentation space.
  hide_mark();
  return CopyToClipboard(owner);
}

bool CutToClipboard(HWND owner) {
  // Cells emptied under a locked keyboard would never reach the host.
  if (keyboard_locked()) {
    MessageBeep(0);
    return false;
  }
  // The rectangle must be read before the mark is hidden; the other way round, Cut would take the
  // whole screen.
  const Rect r = copy_rectangle();
  hide_mark();
  if (settings().copy_prompt && !run_dialog("DLGCOPYOPTS", reinterpret_cast<DLGPROC>(&FDLGCOPYPRMTPROC)))
    return false;
  // The cells are emptied only after the clipboard has been written, so a busy clipboard loses no
  // input.
  if (!copy_rectangle_to_clipboard(owner, r)) return false;
  S5250Model& m = s5250_model();
  for (int f = 0; f < m.field_count; ++f) {
    // Bypass fields take no input from the user, so their cells are copied but not emptied.
    if (s5250_field(m, f)[kFeFfw1] & kFfwBypass) continue;
    bool emptied = false;
    for (int cell = s5250_field_start(m, f); cell <= s5250_field_end(m, f) && cell < kS5250PsSize; ++cell) {
      // A field may run over several rows, so each cell is tested by its own row and column. On 80
      // columns cell 170 is row 2, column 10.
      const int row = cell / m.columns, col = cell % m.columns;
      if (row < r.top || row >= r.top + r.rows || col < r.left || col >= r.left + r.columns) continue;
      m.ps[static_cast<size_t>(cell)] = 0;
      emptied = true;
    }
    // The host is told of the emptied field as Erase Input would tell it.
    if (emptied) {
      s5250_field(m, f)[kFeFfw1] |= kFfwMdt;
      m.fields_modified = true;
      ++m.ps_changes;
    }
  }
  if (HWND w = dsp_state().session) {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
  }
  return true;
}

bool PasteFromClipboard() {
  S5250Model& m = s5250_model();
  const SessionProfile& p = settings();
  const uint16_t saved_cursor = m.cursor;
  int field = FindFieldAtCursor();
  if (p.paste_prompt && !run_dialog("DLGPASTOPTS", reinterpret_cast<DLGPROC>(&FDLGPASTEPRMPROC))) return false;
  // The control window is preferred here, and the session window serves when there is none.
  HWND opener = dsp_state().control ? dsp_state().control : dsp_state().session;
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(opener)) return false;
  std::string text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* data = static_cast<const char*>(GlobalLock(h))) {
      // GlobalSize bounds the search for the NUL, since the block may be larger than its text or
      // lack a terminator. The handle stays the clipboard's and is not freed.
      text.assign(data, strnlen(data, GlobalSize(h)));
      GlobalUnlock(h);
    }
  }
  // The text is a copy by now, so the clipboard is closed before the loop and other programs need
  // not wait for it.
  CloseClipboard();
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  const int columns = m.columns, cells = std::max(1, s5250_screen_size(m));
  const int paste_col = m.cursor % columns;
  int track = paste_col;
  int chars = 0, lines = 0;
  // Moves the running position one cell, wrapping at the row's and the screen's end. The model's
  // own cursor serves as this position, which is why it is put back after the loop.
  auto advance = [&] {
    track = (track + 1) % columns;
    m.cursor = static_cast<uint16_t>((m.cursor + 1) % cells);
  };
  for (const char c : text) {
    if (paste_stopped_by_state()) {
      MessageBeep(0);
      break;
    }
    if (c != '\r' && c != '\n') ++chars;
    if (c == '\r') {
      ++lines;
      if (p.paste_opt == kPastePosition) {
        bool jumped = false;
        // Cursor Right is queued until the column is the paste column again, which lands one row
        // lower. On 80 columns, pasting at 10 with track at 15 takes 75 steps.
        while (paste_col < columns && track != paste_col) {
          // Applies when the characters so far average one field length per line (40 characters in
          // 2 lines for a field of 20) and the position is just past the field's end. The position
          // then jumps to the next input field without a key being queued, at most once per line
          // end.
          if (!jumped && field >= 0 && field_length(m, field) == chars / lines &&
              m.cursor == s5250_field_end(m, field) + 1) {
            jumped = true;
            const int next = FindNextInputField();
            if (next >= 0) {
              m.cursor = s5250_field_start(m, next);
              track = m.cursor % columns;
            }
          }
          if (QueueKeyEntry(local_key(kLocalCursorRight)) == 2) break;
          advance();
        }
        field = FindFieldAtCursor();
        continue;
      }
      const KeyRecord end = p.paste_opt == kPasteNewLine ? local_key(kLocalNewLine)
                            : p.paste_opt == kPasteSpace ? space_key()
                            : p.paste_opt == kPasteTab   ? local_key(kLocalTab)
                                                         : local_key(kLocalFieldExit);
      if (QueueKeyEntry(end) == 2) break;
      continue;
    }
    uint8_t ch = static_cast<uint8_t>(c);
    // A tab is typed as one blank. Other control characters are skipped, so the LF of a CR LF pair
    // does not end the line a second time.
    if (ch == '\t') ch = ' ';
    else if (ch < 0x20) continue;
    if (queue_character(ch) == 2) break;
    advance();
  }
  m.cursor = saved_cursor;
  SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
  return true;
}

bool ShowEditOptions() {
  return run_dialog("DLGEDITOPTS", reinterpret_cast<DLGPROC>(&FDLGEDITOPTSPROC));
}

extern "C" BOOL FDLGCOPYPRMTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  return options_dialog(dlg, msg, wParam, &show_copy_options, &store_copy_options);
}

extern "C" BOOL FDLGPASTEPRMPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  return options_dialog(dlg, msg, wParam, &show_paste_options, &store_paste_options);
}

// Combines the two prompt switches with the copy and paste option groups, using the same show and
// store helpers as the single dialogs so that all of them read and write the profile alike.
extern "C" BOOL FDLGEDITOPTSPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  return options_dialog(
      dlg, msg, wParam,
      [](HWND h) {
        check(h, kIdCopyPrompt, settings().copy_prompt);
        check(h, kIdPastePrompt, settings().paste_prompt);
        show_copy_options(h);
        show_paste_options(h);
      },
      [](HWND h) {
        settings().copy_prompt = checked(h, kIdCopyPrompt);
        settings().paste_prompt = checked(h, kIdPastePrompt);
        store_copy_options(h);
        store_paste_options(h);
      });
}
