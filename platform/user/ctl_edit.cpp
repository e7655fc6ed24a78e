// The edit control: single-line (scrolling sideways with ES_AUTOHSCROLL,
// bounded by its width without) and multi-line (CR LF lines, word wrap
// without ES_AUTOHSCROLL, vertical scrolling and scroll bars), password,
// upper/lower case, number-only and read-only styles, the text limit, undo,
// cut/copy/paste, and caret and selection by keyboard and mouse.
//
// Cut, copy and paste go through the desktop's clipboard as CF_TEXT.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "user/dlg_internal.h"
#include "win/clipboard.h"
#include "win/memory.h"
#include "win/text.h"

namespace nbwin::dlg {
namespace {

// Implements the "Edit" window class: edit_proc looks up an Edit record by window and turns
// messages into changes to its text, selection and scroll position. Typing, deleting and pasting
// meet in replace_sel, which applies the limits and saves the undo state. After a change, layout
// rebuilds the line table, show_caret_pos scrolls and redraw paints, in that order, since the
// later steps read the lines. The table holds offsets into the text, so it must be rebuilt
// whenever the text, font, width or password character changes. Drawing, caret placement and mouse
// hits share one table of character widths, which keeps them in agreement.
struct Line {
  size_t start = 0;
  size_t len = 0;  // without the line break
};

// The selection runs between anchor, its fixed end, and caret, its moving end. Either may be the
// larger, so users take the min and max, and equal values mean no selection. Both are byte offsets
// into text. The undo fields hold a single earlier state, and xoff serves single-line controls
// while top serves multi-line ones.
struct Edit {
  std::string text;
  size_t anchor = 0, caret = 0;
  size_t limit = 30000;
  bool modified = false;
  std::string undo_text;
  size_t undo_anchor = 0, undo_caret = 0;
  bool can_undo = false;
  int xoff = 0;  // pixels scrolled sideways
  int top = 0;   // first visible line
  char pw = 0;   // password character
  bool focus = false;
  bool tracking = false;
  std::array<int, 256> cw{};
  int lh = 16;
  bool metrics = false;
  bool vbar = false;  // made with WS_VSCROLL
  std::vector<Line> lines;
};

std::map<HWND, Edit>& edits() {
  static std::map<HWND, Edit> m;
  return m;
}

// Puts text on the clipboard as CF_TEXT; false when it is busy.
bool clip_put(HWND hwnd, const std::string& text) {
  // The extra byte is for the NUL that ends CF_TEXT data, and the clipboard needs a movable block.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
  if (!h) return false;
  char* p = static_cast<char*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return false;
  }
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  // Until SetClipboardData accepts the block it belongs to this function, so the early exits free
  // it. Once accepted it belongs to the clipboard and must not be freed here.
  if (!OpenClipboard(hwnd)) {
    GlobalFree(h);
    return false;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, h)) GlobalFree(h);
  CloseClipboard();
  return true;
}

// The clipboard's CF_TEXT up to its NUL (or the block's end).
std::string clip_get(HWND hwnd) {
  std::string out;
  if (!OpenClipboard(hwnd)) return out;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      // The block can be larger than was asked for, so its size only bounds the search for the NUL
      // and is not the text's length.
      size_t size = GlobalSize(h);
      out.assign(p, strnlen(p, size));
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

constexpr int kMarginX = 2;

LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }
bool multi(HWND h) { return (style_of(h) & ES_MULTILINE) != 0; }

// Measures the 256 byte values once per font, so later code only adds up table entries. WM_SETFONT
// clears the metrics flag to have this done again.
void ensure_metrics(HWND hwnd, Edit& e) {
  if (e.metrics) return;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    // Control characters take no room; the tab is the exception and is set to eight blanks below.
    e.cw[c] = c < 0x20 ? 0 : LOWORD(GetTextExtent(dc, &ch, 1));
  }
  e.cw['\t'] = e.cw[' '] * 8;
  e.lh = line_height(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  e.metrics = true;
}

// Measuring goes through this as well as drawing, so in a password control the caret lines up with
// the characters on screen and not with the hidden ones.
char shown(const Edit& e, char c) { return e.pw ? e.pw : c; }

int width_of(const Edit& e, const std::string& s, size_t from, size_t n) {
  int w = 0;
  for (size_t i = from; i < from + n && i < s.size(); ++i)
    w += e.cw[static_cast<unsigned char>(shown(e, s[i]))];
  return w;
}

RECT text_rect(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  r.left += kMarginX;
  r.right -= kMarginX;
  // Keeps the width from going negative in a control narrower than its two margins.
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Rebuilds the line table from scratch. There is at least one line afterwards, even for empty
// text, and code that indexes lines relies on that.
void layout(HWND hwnd, Edit& e) {
  ensure_metrics(hwnd, e);
  e.lines.clear();
  if (!multi(hwnd)) {
    e.lines.push_back({0, e.text.size()});
    return;
  }
  bool wrap = !(style_of(hwnd) & ES_AUTOHSCROLL);
  RECT tr = text_rect(hwnd);
  int maxw = tr.right - tr.left;
  size_t i = 0, n = e.text.size();
  for (;;) {
    size_t end = e.text.find("\r\n", i);
    if (end == std::string::npos) end = n;
    // One hard line [i, end), wrapped at blanks when it does not fit.
    size_t s = i;
    while (wrap && s < end) {
      int w = 0;
      size_t k = s, last_blank = std::string::npos;
      while (k < end) {
        int cwid = e.cw[static_cast<unsigned char>(shown(e, e.text[k]))];
        // The k > s test lets a line take one character however narrow the control is; without it
        // the loop would never advance.
        if (w + cwid > maxw && k > s) break;
        w += cwid;
        if (e.text[k] == ' ') last_blank = k;
        ++k;
      }
      if (k >= end) break;
      // The line breaks after its last blank, or at k when it has none. With room for 9
      // characters, "one two three" stops at k = 9 with its last blank at 7, so the first line is
      // 0 to 8 and the next starts at the "t" of "three".
      size_t cut = (last_blank != std::string::npos && last_blank >= s) ? last_blank + 1 : k;
      e.lines.push_back({s, cut - s});
      s = cut;
    }
    // Text that ends in CR LF gets an empty last line: "ab\r\n" yields a line at 0 of length 2 and
    // one at 4 of length 0.
    e.lines.push_back({s, end - s});
    if (end >= n) break;
    i = end + 2;
  }
}

// Searches from the end for the last line that starts at or before idx. An index on a wrap point
// therefore belongs to the lower line, and one inside a CR LF to the line before the break.
size_t line_of(const Edit& e, size_t idx) {
  for (size_t l = e.lines.size(); l-- > 0;)
    if (e.lines[l].start <= idx) return l;
  return 0;
}

// Counts whole lines only, and at least one, so paging always moves.
int visible_lines(HWND hwnd, const Edit& e) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max(1, (r.bottom - r.top) / std::max(1, e.lh));
}

int line_y(HWND hwnd, const Edit& e, size_t line) {
  if (!multi(hwnd)) {
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(0, (r.bottom - r.top - e.lh) / 2);
  }
  return static_cast<int>(line - e.top) * e.lh;
}

int line_x(HWND hwnd, const Edit& e, size_t line) {
  RECT tr = text_rect(hwnd);
  const Line& L = e.lines[line];
  int w = width_of(e, e.text, L.start, L.len);
  LONG align = style_of(hwnd) & 3;
  if (align == ES_CENTER) return tr.left + (tr.right - tr.left - w) / 2;
  if (align == ES_RIGHT) return tr.right - w;
  // Only left-aligned single-line text is shifted by xoff, which matches show_caret_pos, where
  // other alignments do not scroll sideways.
  return tr.left - (multi(hwnd) ? 0 : e.xoff);
}

POINT caret_point(HWND hwnd, const Edit& e, size_t idx) {
  size_t l = line_of(e, idx);
  const Line& L = e.lines[l];
  // An index on the line break is pulled back to the end of the line's text.
  size_t col = std::min(idx, L.start + L.len) - L.start;
  return POINT{line_x(hwnd, e, l) + width_of(e, e.text, L.start, col), line_y(hwnd, e, l)};
}

size_t index_at(HWND hwnd, const Edit& e, POINT p) {
  size_t l = 0;
  if (multi(hwnd)) {
    // Division would round a small negative y to row 0, so points above the client area are given
    // row -1. During a drag this picks the line above the view, and move_to then scrolls up to it.
    int row = p.y < 0 ? -1 : p.y / std::max(1, e.lh);
    long want = static_cast<long>(e.top) + row;
    want = std::max(0L, std::min(want, static_cast<long>(e.lines.size()) - 1));
    l = static_cast<size_t>(want);
  }
  const Line& L = e.lines[l];
  int x = line_x(hwnd, e, l);
  for (size_t k = 0; k < L.len; ++k) {
    int c = e.cw[static_cast<unsigned char>(shown(e, e.text[L.start + k]))];
    // A point in the left half of a character falls before it, otherwise after it: for a character
    // 8 wide at x = 2, 5 gives the place before and 6 the place after.
    if (p.x < x + c / 2) return L.start + k;
    x += c;
  }
  return L.start + L.len;
}

void update_scrollbars(HWND hwnd, Edit& e) {
  if (!multi(hwnd) || !e.vbar) return;
  // The bar stays; with nothing to scroll its arrows are disabled.
  int maxtop = std::max(0, static_cast<int>(e.lines.size()) - visible_lines(hwnd, e));
  // The range is kept at 0 to 1 or more because SetScrollRange hides a bar whose two ends are
  // equal.
  SetScrollRange(hwnd, SB_VERT, 0, std::max(maxtop, 1), FALSE);
  EnableScrollBar(hwnd, SB_VERT, maxtop ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  SetScrollPos(hwnd, SB_VERT, e.top, TRUE);
}

void place_caret(HWND hwnd, Edit& e) {
  // The caret is shared between windows, so a control without the focus must not move it.
  if (!e.focus) return;
  POINT p = caret_point(hwnd, e, e.caret);
  SetCaretPos(p.x, p.y);
}

// Scrolls so the caret shows.
void show_caret_pos(HWND hwnd, Edit& e) {
  RECT tr = text_rect(hwnd);
  if (multi(hwnd)) {
    int l = static_cast<int>(line_of(e, e.caret));
    int vis = visible_lines(hwnd, e);
    if (l < e.top) e.top = l;
    if (l >= e.top + vis) e.top = l - vis + 1;
    update_scrollbars(hwnd, e);
    return;
  }
  if ((style_of(hwnd) & 3) != ES_LEFT) return;
  int cx = width_of(e, e.text, 0, e.caret);
  int w = tr.right - tr.left;
  // A caret past an edge is brought a quarter of the width back inside, so not every keystroke
  // scrolls. With width 100, a caret at 120 and longer text, xoff becomes 45 and the caret shows
  // at 75.
  if (cx - e.xoff > w) e.xoff = cx - w * 3 / 4;
  if (cx < e.xoff) e.xoff = std::max(0, cx - w / 4);
  int total = width_of(e, e.text, 0, e.text.size());
  // Takes back scrolling that would leave blank space to the right of the text. If the text above
  // were only 120 wide, xoff would drop from 45 to 20.
  if (total - e.xoff < w) e.xoff = std::max(0, total - w);
  if (cx - e.xoff > w) e.xoff = cx - w;
}

// The caret is placed after the paint has run, at the position the updated text and scrolling give
// it.
void redraw(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  place_caret(hwnd, edits()[hwnd]);
}

void paint(HWND hwnd) {
  Edit& e = edits()[hwnd];
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  bool ro = (style_of(hwnd) & ES_READONLY) != 0;
  HBRUSH bg = ctl_color(hwnd, hdc, ro ? CTLCOLOR_STATIC : CTLCOLOR_EDIT);
  // Read after ctl_color, since whoever handles that request may set the text colour in hdc.
  COLORREF fg = IsWindowEnabled(hwnd) ? GetTextColor(hdc) : GetSysColor(COLOR_GRAYTEXT);
  RECT cr;
  GetClientRect(hwnd, &cr);
  FillRect(hdc, &cr, bg);
  HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
  SetBkMode(hdc, TRANSPARENT);
  RECT tr = text_rect(hwnd);
  IntersectClipRect(hdc, cr.left, cr.top, cr.right, cr.bottom);
  size_t s0 = std::min(e.anchor, e.caret), s1 = std::max(e.anchor, e.caret);
  bool show_sel = (e.focus || (style_of(hwnd) & ES_NOHIDESEL)) && s0 != s1;
  size_t first = multi(hwnd) ? static_cast<size_t>(e.top) : 0;
  // One line more than fits whole, so a line cut off at the bottom is drawn too.
  size_t last = multi(hwnd) ? std::min(e.lines.size(), first + visible_lines(hwnd, e) + 1) : 1;
  for (size_t l = first; l < last && l < e.lines.size(); ++l) {
    const Line& L = e.lines[l];
    int x = line_x(hwnd, e, l), y = line_y(hwnd, e, l);
    std::string shown_text;
    for (size_t k = 0; k < L.len; ++k) {
      char c = shown(e, e.text[L.start + k]);
      shown_text.push_back(c == '\t' ? ' ' : c);
    }
    // Runs: before, inside and after the selection.
    size_t a = L.start, b = L.start + L.len;
    // Clamping gives three runs, some perhaps empty. For a line from 10 to 20 and a selection from
    // 15 to 30 the cuts are 10, 15, 20, 20: a plain run, a selected run and nothing after it.
    size_t cuts[4] = {a, std::clamp(s0, a, b), std::clamp(s1, a, b), b};
    int px = x;
    for (int k = 0; k < 3; ++k) {
      size_t from = cuts[k], to = cuts[k + 1];
      if (to <= from) continue;
      int w = width_of(e, e.text, from, to - from);
      bool sel = show_sel && k == 1;
      if (sel) {
        RECT hr{px, y, px + w, y + e.lh};
        fill(hdc, hr, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(hdc, fg);
      }
      // Tabs draw as blanks one at a time, so positions match the widths.
      int cx = px;
      for (size_t i = from; i < to; ++i) {
        char c = shown_text[i - L.start];
        int cwid = e.cw[static_cast<unsigned char>(shown(e, e.text[i]))];
        // Blanks are skipped because the background is already filled. Drawing single characters
        // at table widths keeps them where caret_point and index_at expect them.
        if (c != ' ') TextOut(hdc, cx, y, &c, 1);
        cx += cwid;
      }
      px += w;
    }
  }
  (void)tr;
  SelectObject(hdc, old);
  EndPaint(hwnd, &ps);
}

// EN_UPDATE goes out before the new text is drawn and EN_CHANGE after it. The parent may destroy
// the control during either, so the window is tested in between and callers must test it before
// going on.
void changed(HWND hwnd, Edit& e) {
  layout(hwnd, e);
  show_caret_pos(hwnd, e);
  notify(hwnd, EN_UPDATE);
  if (!IsWindow(hwnd)) return;
  redraw(hwnd);
  notify(hwnd, EN_CHANGE);
  (void)e;
}

// Must be called before the text is altered. It overwrites the previous saved state, so there is
// one level of undo.
void save_undo(Edit& e) {
  e.undo_text = e.text;
  e.undo_anchor = e.anchor;
  e.undo_caret = e.caret;
  e.can_undo = true;
}

std::string fold_case(HWND hwnd, std::string s) {
  LONG st = style_of(hwnd);
  if (st & ES_UPPERCASE) AnsiUpperBuff(s.data(), static_cast<UINT>(s.size()));
  else if (st & ES_LOWERCASE) AnsiLowerBuff(s.data(), static_cast<UINT>(s.size()));
  return s;
}

// Replaces the selection with `ins`, within the limit (and the width of a
// single-line control without ES_AUTOHSCROLL). False when nothing fit.
bool replace_sel(HWND hwnd, Edit& e, std::string ins, bool notify_change) {
  ins = fold_case(hwnd, std::move(ins));
  // A single-line control takes only what comes before the first break: "ab\r\ncd" inserts "ab".
  if (!multi(hwnd)) {
    size_t nl = ins.find_first_of("\r\n");
    if (nl != std::string::npos) ins.resize(nl);
  }
  size_t s0 = std::min(e.anchor, e.caret), s1 = std::max(e.anchor, e.caret);
  // The limit applies to the result, so the selected text does not count. With 10 characters, 4 of
  // them selected, and a limit of 12, keep is 6 and there is room for 6. Text already over the
  // limit, which set_text allows, gives room 0 rather than a wrapped subtraction.
  size_t keep = e.text.size() - (s1 - s0);
  bool maxed = false;
  if (keep + ins.size() > e.limit) {
    size_t room = e.limit > keep ? e.limit - keep : 0;
    // Never split a CR LF pair.
    if (room && room < ins.size() && ins[room - 1] == '\r') --room;
    ins.resize(room);
    maxed = true;
  }
  if (!multi(hwnd) && !(style_of(hwnd) & ES_AUTOHSCROLL) && (style_of(hwnd) & 3) == ES_LEFT) {
    RECT tr = text_rect(hwnd);
    int w = tr.right - tr.left;
    // The width already used by the text on both sides of the selection; new characters are added
    // while the total still fits.
    int base = width_of(e, e.text, 0, s0) + width_of(e, e.text, s1, e.text.size() - s1);
    size_t fit = 0;
    int acc = base;
    while (fit < ins.size()) {
      acc += e.cw[static_cast<unsigned char>(e.pw ? e.pw : ins[fit])];
      if (acc > w) break;
      ++fit;
    }
    if (fit < ins.size()) {
      ins.resize(fit);
      maxed = true;
    }
  }
  // Nothing to insert and nothing selected leaves the text and the undo state alone. With a
  // selection, an empty insert is a deletion and goes on.
  if (ins.empty() && s0 == s1) {
    if (maxed) notify(hwnd, EN_MAXTEXT);
    return false;
  }
  save_undo(e);
  e.text.replace(s0, s1 - s0, ins);
  e.anchor = e.caret = s0 + ins.size();
  e.modified = true;
  if (notify_change) changed(hwnd, e);
  else {
    layout(hwnd, e);
    show_caret_pos(hwnd, e);
    redraw(hwnd);
  }
  if (maxed && IsWindow(hwnd)) notify(hwnd, EN_MAXTEXT);
  return true;
}

bool is_word(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

// Skips separators first and then the word before them: in "one two " it goes from 8 to 4, the
// start of "two".
size_t word_left(const Edit& e, size_t i) {
  while (i > 0 && !is_word(e.text[i - 1])) --i;
  while (i > 0 && is_word(e.text[i - 1])) --i;
  return i;
}

// Skips the rest of the word and then the separators, stopping at the start of the next word: in
// "one two" it goes from 0 to 4.
size_t word_right(const Edit& e, size_t i) {
  size_t n = e.text.size();
  while (i < n && is_word(e.text[i])) ++i;
  while (i < n && !is_word(e.text[i])) ++i;
  return i;
}

// One step left or right, over a CR LF pair at once.
size_t step(const Edit& e, size_t i, bool right) {
  if (right) {
    if (i + 1 < e.text.size() && e.text[i] == '\r' && e.text[i + 1] == '\n') return i + 2;
    return std::min(e.text.size(), i + 1);
  }
  if (i >= 2 && e.text[i - 2] == '\r' && e.text[i - 1] == '\n') return i - 2;
  return i ? i - 1 : 0;
}

// With extend the anchor stays where it is, so the selection stretches to the new caret; otherwise
// the selection collapses onto it.
void move_to(HWND hwnd, Edit& e, size_t to, bool extend) {
  e.caret = std::min(to, e.text.size());
  if (!extend) e.anchor = e.caret;
  show_caret_pos(hwnd, e);
  redraw(hwnd);
}

// Finds the index some lines above or below the caret by aiming at the same pixel x, not the same
// column. The line number is clamped, so paging past either end lands on the first or last line.
size_t vertical(HWND hwnd, Edit& e, int lines) {
  size_t l = line_of(e, e.caret);
  int x = caret_point(hwnd, e, e.caret).x;
  long nl = static_cast<long>(l) + lines;
  nl = std::max(0L, std::min(nl, static_cast<long>(e.lines.size()) - 1));
  POINT p{x, line_y(hwnd, e, static_cast<size_t>(nl))};
  int save_top = e.top;
  e.top = 0;  // measure against an unscrolled view
  p.y = static_cast<int>(nl) * e.lh;
  size_t idx = index_at(hwnd, e, p);
  e.top = save_top;
  return idx;
}

// False when nothing was copied (password, no selection, clipboard busy).
bool do_copy(HWND hwnd, Edit& e) {
  if (e.pw) return false;
  size_t s0 = std::min(e.anchor, e.caret), s1 = std::max(e.anchor, e.caret);
  if (s1 <= s0) return false;
  return clip_put(hwnd, e.text.substr(s0, s1 - s0));
}

bool read_only(HWND hwnd) { return (style_of(hwnd) & ES_READONLY) != 0; }

void keydown(HWND hwnd, Edit& e, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key on a selection only collapses it to the edge on that side and
      // does not step further.
      if (!shift && e.anchor != e.caret) move_to(hwnd, e, std::min(e.anchor, e.caret), false);
      else move_to(hwnd, e, ctrl ? word_left(e, e.caret) : step(e, e.caret, false), shift);
      return;
    case VK_RIGHT:
      if (!shift && e.anchor != e.caret) move_to(hwnd, e, std::max(e.anchor, e.caret), false);
      else move_to(hwnd, e, ctrl ? word_right(e, e.caret) : step(e, e.caret, true), shift);
      return;
    case VK_HOME: {
      size_t to = ctrl || !multi(hwnd) ? 0 : e.lines[line_of(e, e.caret)].start;
      move_to(hwnd, e, to, shift);
      return;
    }
    case VK_END: {
      const Line& L = e.lines[line_of(e, e.caret)];
      move_to(hwnd, e, ctrl || !multi(hwnd) ? e.text.size() : L.start + L.len, shift);
      return;
    }
    case VK_UP:
    case VK_DOWN:
      if (multi(hwnd)) move_to(hwnd, e, vertical(hwnd, e, vk == VK_UP ? -1 : 1), shift);
      return;
    case VK_PRIOR:
    case VK_NEXT:
      if (multi(hwnd)) {
        int n = visible_lines(hwnd, e);
        move_to(hwnd, e, vertical(hwnd, e, vk == VK_PRIOR ? -n : n), shift);
      }
      return;
    case VK_DELETE:
      if (shift) {
        // Sent as a message so the key follows the same path, with the same read-only and password
        // checks, as a WM_CUT from outside.
        SendMessage(hwnd, WM_CUT, 0, 0);
        return;
      }
      if (read_only(hwnd)) return;
      if (e.anchor == e.caret) {
        if (e.caret >= e.text.size()) return;
        // With no selection, the next character is selected first so that replace_sel can remove
        // it; step takes a CR LF as one unit.
        e.anchor = step(e, e.caret, true);
      }
      replace_sel(hwnd, e, "", true);
      return;
    case VK_INSERT:
      if (ctrl) SendMessage(hwnd, WM_COPY, 0, 0);
      else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
      return;
  }
}

void on_char(HWND hwnd, Edit& e, char c) {
  unsigned char uc = static_cast<unsigned char>(c);
  switch (uc) {
    // Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z arrive as these control characters.
    case 0x03: SendMessage(hwnd, WM_COPY, 0, 0); return;
    case 0x16: SendMessage(hwnd, WM_PASTE, 0, 0); return;
    case 0x18: SendMessage(hwnd, WM_CUT, 0, 0); return;
    case 0x1A: SendMessage(hwnd, WM_UNDO, 0, 0); return;
    case 0x08:
      if (read_only(hwnd)) {
        MessageBeep(0);
        return;
      }
      if (e.anchor == e.caret) {
        if (e.caret == 0) return;
        e.anchor = step(e, e.caret, false);
      }
      replace_sel(hwnd, e, "", true);
      return;
    case '\r':
      if (!multi(hwnd)) return;
      if (read_only(hwnd)) {
        MessageBeep(0);
        return;
      }
      // Inserted as a pair because layout breaks lines only at CR LF.
      replace_sel(hwnd, e, "\r\n", true);
      return;
    case '\t':
      if (!multi(hwnd)) return;
      break;
    default:
      if (uc < 0x20 || uc == 0x7F) return;
  }
  if (read_only(hwnd)) {
    MessageBeep(0);
    return;
  }
  if ((style_of(hwnd) & ES_NUMBER) && (c < '0' || c > '9')) {
    MessageBeep(0);
    return;
  }
  if (!replace_sel(hwnd, e, std::string(1, c), true)) MessageBeep(0);
}

// Replaces everything and starts afresh: the selection, scrolling, modified flag and undo state
// are all reset, and a null pointer counts as empty text. The parent still gets EN_UPDATE and
// EN_CHANGE through changed.
void set_text(HWND hwnd, Edit& e, const char* t) {
  e.text = fold_case(hwnd, t ? t : "");
  if (!multi(hwnd)) {
    size_t nl = e.text.find_first_of("\r\n");
    if (nl != std::string::npos) e.text.resize(nl);
  }
  e.anchor = e.caret = 0;
  e.xoff = 0;
  e.top = 0;
  e.modified = false;
  e.can_undo = false;
  changed(hwnd, e);
}

void vscroll(HWND hwnd, Edit& e, int code, int pos) {
  int maxtop = std::max(0, static_cast<int>(e.lines.size()) - visible_lines(hwnd, e));
  int t = e.top;
  switch (code) {
    case SB_LINEUP: --t; break;
    case SB_LINEDOWN: ++t; break;
    case SB_PAGEUP: t -= visible_lines(hwnd, e); break;
    case SB_PAGEDOWN: t += visible_lines(hwnd, e); break;
    case SB_TOP: t = 0; break;
    case SB_BOTTOM: t = maxtop; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: t = pos; break;
    default: return;
  }
  // Clamped before comparing, so a request that moves nothing sends no EN_VSCROLL. With 30 lines,
  // 10 of them visible, a page down from 15 asks for 25 and stops at 20.
  t = std::max(0, std::min(t, maxtop));
  if (t == e.top) return;
  e.top = t;
  update_scrollbars(hwnd, e);
  redraw(hwnd);
  notify(hwnd, EN_VSCROLL);
}

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = edits().find(hwnd);
  if (it == edits().end()) {
    if (msg != WM_NCCREATE && msg != WM_CREATE) return DefWindowProc(hwnd, msg, wp, lp);
    it = edits().emplace(hwnd, Edit{}).first;
  }
  Edit& e = it->second;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      if (cs->style & ES_PASSWORD) e.pw = '*';
      if (cs->style & ES_MULTILINE) e.limit = 30000;
      DefWindowProc(hwnd, msg, wp, lp);
      // A zero result from WM_NCCREATE would cancel the window's creation.
      return TRUE;
    }
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      e.vbar = (cs->style & WS_VSCROLL) != 0;
      // The name may be a resource ordinal stored in the pointer, which must not be read as a
      // string.
      e.text = fold_case(hwnd, cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "");
      if (!multi(hwnd)) {
        size_t nl = e.text.find_first_of("\r\n");
        if (nl != std::string::npos) e.text.resize(nl);
      }
      // Lays out directly instead of calling changed, so the parent gets no EN_ codes while the
      // control is still being created.
      layout(hwnd, e);
      update_scrollbars(hwnd, e);
      return 0;
    }
    case WM_NCDESTROY:
      // Destroys the record e refers to, so nothing below may use it.
      edits().erase(hwnd);
      forget_font(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_PAINT: paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      // The wrap points depend on the width, so the lines are rebuilt before the scroll position
      // is worked out.
      layout(hwnd, e);
      show_caret_pos(hwnd, e);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFONT:
      set_font(hwnd, static_cast<HFONT>(wp));
      e.metrics = false;
      layout(hwnd, e);
      // The caret's height is the line height, so a new font needs a new caret.
      if (e.focus) {
        DestroyCaret();
        CreateCaret(hwnd, 0, 1, e.lh);
        ShowCaret(hwnd);
      }
      if (lp) redraw(hwnd);
      return 0;
    case WM_GETFONT: return font_of(hwnd);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* m = reinterpret_cast<MSG*>(lp);
      // Claims the Return key only when ES_WANTRETURN is set, so otherwise a dialog can still use
      // it for its default button.
      if (m && multi(hwnd) && (style_of(hwnd) & ES_WANTRETURN) && m->message == WM_KEYDOWN &&
          m->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETTEXT: set_text(hwnd, e, reinterpret_cast<const char*>(lp)); return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      size_t n = std::min<size_t>(wp - 1u, e.text.size());
      std::copy_n(e.text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e.text.size());
    case WM_ENABLE: redraw(hwnd); return 0;
    case WM_SETFOCUS:
      // Must be set before place_caret, which does nothing while the flag is false.
      e.focus = true;
      ensure_metrics(hwnd, e);
      CreateCaret(hwnd, 0, 1, e.lh);
      place_caret(hwnd, e);
      ShowCaret(hwnd);
      redraw(hwnd);
      notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focus = false;
      DestroyCaret();
      redraw(hwnd);
      notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN: keydown(hwnd, e, wp); return 0;
    case WM_CHAR: on_char(hwnd, e, static_cast<char>(wp)); return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // SetFocus sends notifications during which the control may be destroyed, so the record is
      // looked up again and e is not used after it.
      auto fit = edits().find(hwnd);
      if (fit == edits().end()) return 0;
      Edit& f = fit->second;
      POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      size_t idx = index_at(hwnd, f, p);
      move_to(hwnd, f, idx, (wp & MK_SHIFT) != 0);
      f.tracking = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e.tracking) {
        // The coordinates are signed: with the mouse captured, a point 5 pixels left of the
        // control arrives as 0xFFFB and has to become -5.
        POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
        size_t idx = index_at(hwnd, e, p);
        if (idx != e.caret) move_to(hwnd, e, idx, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e.tracking) {
        e.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      size_t idx = index_at(hwnd, e, p);
      // Grows in both directions from the clicked place to the ends of the word: index 1 in "one
      // two" selects 0 to 3.
      size_t a = idx, b = idx;
      while (a > 0 && is_word(e.text[a - 1])) --a;
      while (b < e.text.size() && is_word(e.text[b])) ++b;
      e.anchor = a;
      e.caret = b;
      show_caret_pos(hwnd, e);
      redraw(hwnd);
      return 0;
    }
    case WM_CANCELMODE:
      if (e.tracking) {
        e.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_VSCROLL: vscroll(hwnd, e, wp, static_cast<int16_t>(LOWORD(lp))); return 0;
    case WM_COPY: do_copy(hwnd, e); return 0;
    case WM_CUT:
      if (e.pw || read_only(hwnd)) return 0;
      // Text that did not reach the clipboard stays where it is.
      if (do_copy(hwnd, e)) replace_sel(hwnd, e, "", true);
      return 0;
    case WM_CLEAR:
      if (read_only(hwnd) || e.anchor == e.caret) return 0;
      replace_sel(hwnd, e, "", true);
      return 0;
    case WM_PASTE: {
      if (read_only(hwnd)) return 0;
      std::string text = clip_get(hwnd);
      if (!text.empty()) replace_sel(hwnd, e, text, true);
      return 0;
    }
    case WM_UNDO:
    case EM_UNDO: {
      if (!e.can_undo) return FALSE;
      // Swapping keeps the state being undone, so a second undo brings it back.
      std::swap(e.text, e.undo_text);
      std::swap(e.anchor, e.undo_anchor);
      std::swap(e.caret, e.undo_caret);
      e.anchor = std::min(e.anchor, e.text.size());
      e.caret = std::min(e.caret, e.text.size());
      e.modified = true;
      changed(hwnd, e);
      return TRUE;
    }
    case EM_CANUNDO: return e.can_undo;
    case EM_EMPTYUNDOBUFFER: e.can_undo = false; return 0;
    case EM_GETSEL:
      return MAKELRESULT(std::min(e.anchor, e.caret), std::max(e.anchor, e.caret));
    case EM_SETSEL: {
      WORD s = LOWORD(lp), t = HIWORD(lp);
      size_t n = e.text.size();
      // A start of 0xFFFF drops the selection and leaves the caret in place, while an end of
      // 0xFFFF means the end of the text. Other values are cut to the text's length.
      if (s == 0xFFFF) {
        e.anchor = e.caret;
      } else {
        size_t a = std::min<size_t>(s, n), b = t == 0xFFFF ? n : std::min<size_t>(t, n);
        e.anchor = a;
        e.caret = b;
      }
      // A nonzero wp asks a single-line control not to scroll to the caret.
      if (!(wp && !multi(hwnd))) show_caret_pos(hwnd, e);
      redraw(hwnd);
      return TRUE;
    }
    case EM_REPLACESEL:
      if (!lp) return 0;
      replace_sel(hwnd, e, reinterpret_cast<const char*>(lp), true);
      return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(e.lines.size());
    case EM_LINEINDEX: {
      // 0xFFFF asks for the line that holds the caret.
      size_t l = wp == 0xFFFF ? line_of(e, e.caret) : wp;
      if (l >= e.lines.size()) return -1;
      return static_cast<LRESULT>(e.lines[l].start);
    }
    case EM_LINELENGTH: {
      if (!multi(hwnd)) return static_cast<LRESULT>(e.text.size());
      size_t idx = wp == 0xFFFF ? e.caret : std::min<size_t>(wp, e.text.size());
      return static_cast<LRESULT>(e.lines[line_of(e, idx)].len);
    }
    case EM_LINEFROMCHAR: {
      size_t idx = wp == 0xFFFF ? e.caret : std::min<size_t>(wp, e.text.size());
      return static_cast<LRESULT>(line_of(e, idx));
    }
    case EM_GETLINE: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf) return 0;
      // The caller puts the buffer's size in its first two bytes, low byte first, so it is read
      // before the copy overwrites it. No NUL is added; the returned count gives the length.
      size_t max = static_cast<uint8_t>(buf[0]) | (static_cast<uint8_t>(buf[1]) << 8);
      size_t l = multi(hwnd) ? wp : 0;
      if (l >= e.lines.size()) return 0;
      const Line& L = e.lines[l];
      size_t n = std::min(max, L.len);
      std::copy_n(e.text.data() + L.start, n, buf);
      return static_cast<LRESULT>(n);
    }
    case EM_LIMITTEXT:
      // Zero asks for the largest limit, 65535. Text already longer is kept, as the limit is
      // checked only on insertion.
      e.limit = wp ? wp : 65535;
      return 0;
    case EM_GETMODIFY: return e.modified;
    case EM_SETMODIFY: e.modified = wp != 0; return 0;
    case EM_SETPASSWORDCHAR:
      if (multi(hwnd)) return 0;
      e.pw = static_cast<char>(wp);
      // The password character has its own width, so positions must be worked out again.
      layout(hwnd, e);
      redraw(hwnd);
      return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(e.pw);
    case EM_SETREADONLY: {
      LONG s = style_of(hwnd);
      // The style bit is the only record of the read-only state; read_only and paint read it
      // afresh each time.
      SetWindowLong(hwnd, GWL_STYLE, wp ? (s | ES_READONLY) : (s & ~ES_READONLY));
      redraw(hwnd);
      return TRUE;
    }
    case EM_GETFIRSTVISIBLELINE: return multi(hwnd) ? e.top : 0;
    case EM_LINESCROLL:
      // The relative step is turned into an absolute thumb position, so vscroll does the clamping
      // for both.
      if (multi(hwnd)) vscroll(hwnd, e, SB_THUMBPOSITION, e.top + static_cast<int16_t>(LOWORD(lp)));
      return TRUE;
    case EM_SCROLL:
      if (multi(hwnd)) vscroll(hwnd, e, wp, 0);
      return TRUE;
    case EM_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (r) *r = text_rect(hwnd);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, on which selecting a word depends. The
// class must be registered before a combo box with an edit is created.
void register_edit() {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &edit_proc;
  wc.hCursor = LoadCursor(0, IDC_IBEAM);
  wc.lpszClassName = "Edit";
  RegisterClass(&wc);
}

}  // namespace nbwin::dlg
