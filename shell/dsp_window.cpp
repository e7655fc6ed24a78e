// The session window: geometry, painting, the mouse mark, scrolling and
// close; and the services many commands use (warning box by id,
// preferences, system metrics, print screen).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dsp.h"
#include "dsp_dde.h"
#include "hotspot.h"
#include "macro.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "win/help.h"
#include "win/print.h"

namespace {

// The session window's own system-menu items.
constexpr UINT kSysConfigure = 18, kSysShowMenu = 30;

// The mark follows the pointer from the anchor cell.
void mark_to(int row, int col) {
  DspState& d = dsp_state();
  PaintState& ps = paint_state();
  // The mark is switched on and off by the same call, so the old rectangle has to be toggled away
  // before its corners change; otherwise it would stay on the screen.
  if (ps.mark_shown) ToggleMarkRect();
  // The anchor may lie on any side of the pointer, so the corners are sorted: anchor 5,10 and
  // pointer 3,20 give rows 3 to 5 and columns 10 to 20.
  ps.mark_r1 = std::min(d.mark_row, row);
  ps.mark_r2 = std::max(d.mark_row, row);
  ps.mark_c1 = std::min(d.mark_col, col);
  ps.mark_c2 = std::max(d.mark_col, col);
  ToggleMarkRect();
  d.marking = true;
}

void remove_mark() {
  if (paint_state().mark_shown) ToggleMarkRect();
  dsp_state().marking = false;
}

bool cell_at(LPARAM lParam, int& row, int& col) {
  // With the mouse captured, the pointer can be left of or above the window. The casts keep such
  // coordinates negative instead of turning -1 into 65535.
  return paint_point_to_cell(paint_cell_geometry(), static_cast<int16_t>(LOWORD(lParam)),
                             static_cast<int16_t>(HIWORD(lParam)), row, col);
}

HCURSOR help_cursor() {
  // Without the resource the ordinary arrow serves, so the caller gets a cursor either way.
  HCURSOR c = LoadCursor(dsp_state().own_res, "HELPCUR");
  return c ? c : LoadCursor(0, IDC_ARROW);
}

// The help topics of the status boxes 1-8.
constexpr DWORD kBoxHelp[8] = {850, 815, 820, 825, 830, 835, 840, 845};

bool macro_plays_unpaused() { return status_inputs().macro == 1; }

// The press of the click being handled was the second of a double click;
// the last single click typed the word under it.
bool g_press_was_double = false, g_typed_word = false;

// Only boxes 1 to 6 react to a press; 7 and 8 have a help topic but no action.
bool is_box(int kind) { return kind >= 1 && kind <= 6; }

// What a click on a status box does once the button comes up on it.
void run_box_action(int box) {
  DspState& d = dsp_state();
  switch (box) {
    // Fitting the window is pointless while it is maximised and not needed when automatic sizing
    // is on, so the click does nothing then.
    case 1:
      if (!IsZoomed(d.session) && !paint_profile().auto_size) SizeWindowToFit(1);
      return;
    case 2: QueueKeyEntry(d.builtin_keys[DspState::kBuiltinEnter]); return;
    case 3: QueueKeyEntry(d.builtin_keys[DspState::kBuiltinErrorReset]); return;
    case 5: QueueKeyEntry(d.builtin_keys[DspState::kBuiltinInsert]); return;
    case 4: dsp_message_box_click(); return;
    case 6: dsp_macro_box(); return;
    default: return;
  }
}

void move_cursor_to(int row, int col) {
  PaintState& ps = paint_state();
  // The mouse gives cells of the visible part; the scroll origins turn them into screen positions.
  // Row 2 with an origin of 5 is row 7.
  ps.click_row = row + ps.v_origin;
  ps.click_col = col + ps.h_origin;
  MoveCursorToClick();
}

// A press leaves either pressed_box or the anchor in mark_row and mark_col, the moves follow
// whichever is set, and the release acts on it and clears it. A mark_row of -1 means no anchor.
void on_mouse(UINT msg, LPARAM lParam) {
  DspState& d = dsp_state();
  PaintState& ps = paint_state();
  int row = 0, col = 0;
  const bool on_cell = cell_at(lParam, row, col);
  const POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Unless the profile allows double clicks on hotspots, the second press is dropped here, and
      // its release finds no anchor to act on.
      if (msg == WM_LBUTTONDBLCLK && !profile_state().profile.hotspots_dblclicks) return;
      g_press_was_double = msg == WM_LBUTTONDBLCLK;
      if (d.activation_click) {
        d.activation_click = false;  // the click that activated keeps the mark
        return;
      }
      if (d.help_mode) return;
      d.mark_frozen = false;
      const StatusHit hit = HitTestPoint(pt);
      if (is_box(hit.kind)) {
        d.mark_row = -1;
        if (ps.mark_shown) {
          // A press on a box while a mark is shown only removes the mark; the box itself is not
          // pressed.
          remove_mark();
          return;
        }
        d.pressed_box = hit.kind;
        if (!macro_plays_unpaused()) DrawStatusIndicator(hit.kind);
        // The capture brings the release to this window even when the button comes up outside it;
        // without it the box would stay pressed.
        SetCapture(d.session);
        return;
      }
      remove_mark();
      // A press beside the cells sets no anchor, so the moves that follow draw no mark.
      d.mark_row = on_cell ? row : -1;
      d.mark_col = col;
      if (on_cell) SetCapture(d.session);
      return;
    }
    case WM_MOUSEMOVE:
      if (d.pressed_box != kHitNothing) {
        if (GetCapture() != d.session) return;
        // The box is drawn pressed only while the pointer is over it, which shows whether letting
        // go now would run its action.
        if (HitTestPoint(pt).kind == d.pressed_box) DrawStatusIndicator(d.pressed_box);
        else paint_refresh_status();
        return;
      }
      if (d.mark_row < 0 || d.mark_frozen || GetCapture() != d.session) return;
      if (!on_cell) return;
      // Small movements inside the first cell stay a click. Once a mark exists, coming back to
      // that cell shrinks the mark to it instead.
      if (row == d.mark_row && col == d.mark_col && !d.marking) return;
      mark_to(row, col);
      return;
    case WM_LBUTTONUP:
      if (GetCapture() == d.session) ReleaseCapture();
      if (d.help_mode) {
        const int kind = HitTestPoint(pt).kind;
        // Box numbers start at 1 and the table at 0, so box 3 shows topic 820. A click elsewhere
        // leaves help mode on.
        if (kind >= 1 && kind <= 8) ShowHelpContext(kBoxHelp[kind - 1]);
        return;
      }
      if (d.pressed_box != kHitNothing) {
        const int box = d.pressed_box;
        // Cleared before the action runs, so the box no longer counts as pressed if the action
        // handles messages of its own.
        d.pressed_box = kHitNothing;
        if (HitTestPoint(pt).kind == box) run_box_action(box);
        paint_refresh_status();
        return;
      }
      // A click without a drag: the hotspot under it, or the word typed; the
      // second click of a double click sends Enter after a typed word.
      if (d.mark_row >= 0 && !d.marking && on_cell && row == d.mark_row && col == d.mark_col &&
          !macro_plays_unpaused()) {
        // A double click arrives as press, release, double-click press, release. The first release
        // types the word and remembers that it did; the second finds the flag and adds Enter.
        if (!g_press_was_double) g_typed_word = HotspotClick(row + ps.v_origin, col + ps.h_origin);
        else if (g_typed_word) QueueKeyEntry(d.builtin_keys[DspState::kBuiltinEnter]);
        if (g_press_was_double) g_typed_word = false;
      }
      d.mark_row = -1;
      return;
    case WM_RBUTTONUP:
      if (d.activation_click) {
        d.activation_click = false;
        return;
      }
      // While a mark is shown or a macro plays, the right button does not move the cursor.
      if (ps.mark_shown || macro_plays_unpaused()) return;
      if (on_cell && HitTestPoint(pt).kind == kHitCell) move_cursor_to(row, col);
      return;
    default:
      return;
  }
}

void on_size(HWND hwnd, WPARAM type, int w, int h) {
  DspState& d = dsp_state();
  PaintState& ps = paint_state();
  if (type == SIZE_MINIMIZED) {
    // The client size is left as it was, so the sizes of the last real window remain in use while
    // it is an icon.
    d.show_type = 7;
    return;
  }
  d.show_type = type == SIZE_MAXIMIZED ? 3 : 1;
  ps.client_w = w;
  ps.client_h = h;
  const PaintProfile& p = paint_profile();
  if (p.auto_select && !p.font_table.empty()) {
    const uint32_t cell = FitFontToWindow(false);
    // A result of 0 or the cell already in use changes nothing, which avoids selecting the same
    // font again at each step of a sizing drag.
    if (cell && cell != static_cast<uint32_t>(MAKELONG(ps.cell_w, ps.cell_h))) SelectDisplayFont(cell);
  }
  // The bars are split as in CreateSessionWindow, and the two places must agree. Widths and
  // heights stop at 0 when the window is too small for them.
  const int area = 18 * ps.cell_w + 5 * ps.status_box_w;
  if (ps.hscroll)
    MoveWindow(ps.hscroll, area, h - ps.status_h, std::max(0, w - ps.status_box_w - area), ps.status_h, TRUE);
  if (ps.vscroll)
    MoveWindow(ps.vscroll, w - ps.status_box_w, ps.toolbar_h, ps.status_box_w,
               std::max(0, h - ps.status_h - ps.toolbar_h), TRUE);
  UpdateScrollBars();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void on_scroll(bool vertical, WPARAM wParam, LPARAM lParam) {
  PaintState& ps = paint_state();
  // A reference, so the one assignment at the end moves the right origin for either direction.
  int& origin = vertical ? ps.v_origin : ps.h_origin;
  const int max = vertical ? ps.v_max : ps.h_max;
  const S5250Model& m = s5250_model();
  // A page is the number of whole cells in view: 400 pixels less a status line of 19 with cells of
  // 12 gives 31. The inner limits prevent a division by zero, the outer one makes a page move at
  // least one line.
  const int page = std::max(1, vertical ? (ps.client_h - ps.status_h - ps.toolbar_h) / std::max(1, ps.cell_h)
                                        : (ps.client_w - ps.vbar_space) / std::max(1, ps.cell_w));
  int to = origin;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: to -= 1; break;
    case SB_LINEDOWN: to += 1; break;
    case SB_PAGEUP: to -= page; break;
    case SB_PAGEDOWN: to += page; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = max; break;
    case SB_THUMBPOSITION:
      if (vertical) return;  // the end of a vertical drag scrolls nothing
      to = static_cast<int16_t>(LOWORD(lParam));
      break;
    case SB_THUMBTRACK:
      to = static_cast<int16_t>(LOWORD(lParam));
      break;
    default: return;
  }
  (void)m;
  // The upper limit is raised to 0 first, because clamp requires that its bounds are not reversed.
  to = std::clamp(to, 0, std::max(0, max));
  if (to == origin) return;
  // The mark is kept in window cells, so after scrolling it would lie over other text. It is
  // removed while the old origin still holds.
  remove_mark();
  origin = to;
  UpdateScrollBars();
  InvalidateRect(dsp_state().session, nullptr, FALSE);
}

// Returns true when the window may close. The caller then lets DefWindowProc destroy it, which
// leads to WM_DESTROY.
bool on_close(HWND hwnd) {
  DspState& d = dsp_state();
  // Every question first, then the work: a No or a cancel leaves the session
  // exactly as it was.
  if (MacroPlaying() || MacroRecording()) {
    MessageBeep(0);
    if (dsp_warning_text(hwnd, kTxtMacroActive, nullptr, MB_YESNO) == IDNO) return false;
    StopMacro();
  }
  // The state is remembered, so the service is suspended only after the remaining question has
  // been answered as well.
  const bool file_open = pcf_running();
  if (file_open) {
    MessageBeep(0);
    if (dsp_warning_text(hwnd, 51, nullptr, MB_YESNO) == IDNO) return false;
  }
  // The confirmation appears only for a live conversation, and not when another program asked for
  // the close through msg_vlmqueryclose.
  if (conv_state().connected && conv_state().state != kConvReset && !d.quiet_close && !ConfirmExit(1))
    return false;
  // The flag holds for one close only; a later one by the user asks again.
  d.quiet_close = false;
  if (file_open) pcf_suspend();
  if (conv_state().state != kConvReset) {
    conv_state().connected = false;
    ResetConversation();
  }
  return true;
}

}  // namespace

extern "C" LRESULT FWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DspState& d = dsp_state();
  // Registered messages start at 0xC000 and get their numbers at run time, so they are compared
  // one by one and cannot be case labels.
  if (msg >= 0xC000) {
    if (msg == d.msg_common_changed) return OnCommonAreaChanged(wParam);
    // The loop takes the keystroke message first; one another loop
    // dispatched to the window still counts.
    if (msg == d.msg_keystroke && d.msg_keystroke) {
      // For wParam 1 the low 16 bits of lParam are the function number; for 2 lParam goes whole to
      // the macro code.
      if (wParam == 1) QueueFunction(static_cast<uint16_t>(lParam));
      else if (wParam == 2) dsp_keystroke_macro(lParam);
      return 0;
    }
    if (msg == d.msg_vlmquery) return wParam == 1 ? (conv_state().connected ? 1 : 0) : 0;
    if (msg == d.msg_vlmqueryclose) {
      // A disabled window usually has a modal dialog open over it; the close is then refused with
      // 0.
      if (static_cast<int16_t>(wParam) != -1 || !IsWindowEnabled(hwnd)) return 0;
      d.quiet_close = true;
      // Posted, not sent, so that the asking program has its answer before the closing begins.
      PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 1;
    }
    if (msg == d.msg_hllapi) return OnHllapiSessionMsg(wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_CREATE:
      // The numbers are fetched with the first window and kept for later ones of the class.
      if (!d.msg_vlmquery) d.msg_vlmquery = RegisterWindowMessage("VLMQUERY");
      if (!d.msg_vlmqueryclose) d.msg_vlmqueryclose = RegisterWindowMessage("VLMQUERYCLOSE");
      if (HMENU sys = GetSystemMenu(hwnd, FALSE)) {
        const std::string configure = dsp_text(1496), show_menu = dsp_text(1497);
        // Each item appears only if the language library has a text for it, together with its
        // separator.
        if (!configure.empty()) {
          AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
          AppendMenu(sys, MF_STRING, kSysConfigure, configure.c_str());
        }
        if (!show_menu.empty()) {
          AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
          AppendMenu(sys, MF_STRING | (profile_state().profile.show_menu ? MF_CHECKED : 0), kSysShowMenu,
                     show_menu.c_str());
        }
      }
      dsp_toolbar_created(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // Our own items by their number, the system's by their upper bits.
      switch (wParam >= 0xF000 ? (wParam & 0xFFF0) : wParam) {
        case kSysShowMenu:
          ToggleMenuBar();
          return 0;
        case kSysConfigure:
          // The item is passed on as an ordinary command, so it takes the same way as one from the
          // menu bar.
          PostMessage(hwnd, WM_COMMAND, kSysConfigure, 0);
          return 0;
        // Windows uses the low four bits of its own commands internally: 0xF063 becomes 0xF060
        // after the mask and is still recognised as a close.
        case SC_CLOSE:
          if (HWND pad = FindWindow("Jotboard", nullptr)) SendMessage(pad, WM_CLOSE, 0, 0);
          return DefWindowProc(hwnd, msg, wParam, lParam);
        default:
          return DefWindowProc(hwnd, msg, wParam, lParam);
      }
    case WM_DESTROY:
      if (d.session && hwnd != d.session) return 0;  // another window of the class ends, not the session
      dsp_toolbar_destroyed();
      // The handle is zero when destroy_session_window ends the window, because it clears the
      // field first.
      if (!d.session) {
        DdeScreenUpdated();
        return 0;  // the program's end destroys it: no second quit
      }
      // The menu bar outlives the window until the resources are released.
      if (HMENU bar = GetMenu(hwnd)) d.menu = bar;
      d.session_running = false;
      PostQuitMessage(0);
      d.session = 0;
      DdeScreenUpdated();  // the conversations end with the session
      paint_state().window = 0;
      host_context().session_window = 0;
      return 0;
    case WM_MOVE:
      // Only the normal position is remembered; that of an icon or a maximised window would
      // overwrite the place to return to.
      if (!IsIconic(hwnd) && !IsZoomed(hwnd)) GetWindowRect(hwnd, &d.placement);
      if (HWND progress = progress_dialog()) CentreWindowOver(hwnd, progress);
      return 0;
    case WM_SIZE:
      dsp_toolbar_sized();
      on_size(hwnd, wParam, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_KILLFOCUS:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even while painting is held, since they clear the update
      // region. Without them Windows would send WM_PAINT again and again.
      HDC dc = BeginPaint(hwnd, &ps);
      if (IsIconic(hwnd)) {
        SendMessage(hwnd, WM_ICONERASEBKGND, static_cast<WPARAM>(dc), 0);
        DrawIcon(dc, 0, 0, MinimisedIcon());
      } else if (!paint_state().paint_hold) {
        paint_window(dc, ps.rcPaint);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Tells Windows that the background is done. The painting covers it, so a separate erase
      // would only make the window flicker.
      return 1;
    case WM_CLOSE:
      if (!on_close(hwnd)) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_QUERYENDSESSION:
      // A disabled window means that a dialog is still waiting, so the end of the Windows session
      // is refused and the user told which window is concerned.
      if (IsWindowEnabled(hwnd)) return 1;
      {
        char title[80];
        GetWindowText(hwnd, title, sizeof title);
        dsp_warning_text(hwnd, 946, title);
      }
      return 0;
    case WM_WININICHANGE:
      ReadSystemMetrics();
      return 0;
    case WM_SETCURSOR:
      if (!d.help_mode) return DefWindowProc(hwnd, msg, wParam, lParam);
      SetCursor(help_cursor());
      return 0;
    case WM_MOUSEACTIVATE:
      // The click that activates the window must not destroy the mark: the first flag makes
      // on_mouse swallow the press, the second stops moves from redrawing the mark.
      if (paint_state().mark_shown) d.activation_click = d.mark_frozen = true;
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // Seven boxes and both frames are the narrowest width: with boxes of 19 and frames of 4 that
      // is 133 + 8 = 141.
      if (info) info->ptMinTrackSize.x = 7 * d.metrics.status_box_w + 2 * d.metrics.frame_w;
      return 0;
    }
    case WM_COMMAND:
      return OnMenuCommand(hwnd, msg, wParam, lParam);
    case WM_INITMENU:
      return OnInitMenu(hwnd, msg, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
      on_scroll(msg == WM_VSCROLL, wParam, lParam);
      return 0;
    case WM_ENTERIDLE:
      // Windows sends this while a dialog or menu runs its own message loop. The program's main
      // loop is stopped then, so the conversation is kept going from here.
      if (d.session_running) {
        PumpConversation();
        IdleUpdate();
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      on_mouse(msg, lParam);
      return 0;
    case WM_USER + 10: {
      // The colour editor's live preview: eight colours, then a repaint.
      const LRESULT r = ApplyColorTable(hwnd, reinterpret_cast<const COLORREF*>(lParam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HICON MinimisedIcon() {
  const HINSTANCE res = dsp_state().own_res ? dsp_state().own_res : dsp_state().instance;
  // An open file takes precedence over a waiting message when both apply.
  const char* name = pcf_state().file_open ? "MONOETU" : s5250_model().message_waiting ? "MONOMSG" : "NIMBOICON";
  return LoadIcon(res, name);
}

void EnterHelpMode() {
  dsp_state().help_mode = true;
  SetCursor(help_cursor());
  // The toolbar is a window of its own, so its class cursor is changed too; ShowHelpContext puts
  // the arrow back.
  if (HWND toolbar = session_toolbar(dsp_state().session)) SetClassWord(toolbar, GCW_HCURSOR, help_cursor());
}

void ShowHelpContext(DWORD context) {
  DspState& d = dsp_state();
  WinHelp(d.session, HelpFileName().c_str(), HELP_CONTEXT, context);
  // Help mode lasts for one topic; showing it ends the mode and restores both cursors.
  d.help_mode = false;
  SetCursor(d.session ? static_cast<HCURSOR>(GetClassWord(d.session, GCW_HCURSOR)) : LoadCursor(0, IDC_ARROW));
  if (HWND toolbar = session_toolbar(d.session)) SetClassWord(toolbar, GCW_HCURSOR, LoadCursor(0, IDC_ARROW));
}

void SizeWindowToFit(int anchor) {
  DspState& d = dsp_state();
  if (!d.session) return;
  const PaintState& ps = paint_state();
  const S5250Model& m = s5250_model();
  RECT w, c;
  GetWindowRect(d.session, &w);
  GetClientRect(d.session, &c);
  // Window size less client size is what frame, caption and menu take. A window of 568 by 353 with
  // a client area of 560 by 307 gives 8 and 46, whatever the menu's height is at the moment.
  const int extra_w = (w.right - w.left) - c.right, extra_h = (w.bottom - w.top) - c.bottom;
  const int width = m.columns * ps.cell_w + extra_w;
  const int height = m.rows * ps.cell_h + ps.status_h + ps.toolbar_h + extra_h;
  // A nonzero anchor keeps the lower right corner in place, 0 the upper left. With the right edge
  // at 800 and a width of 568 the window starts at 232.
  const int x = anchor ? w.right - width : w.left, y = anchor ? w.bottom - height : w.top;
  MoveWindow(d.session, x, y, width, height, TRUE);
}

// ---- Services ---------------------------------------------------------------

int ShowWarningById(HWND owner, UINT id) {
  DspState& d = dsp_state();
  if (d.session) BringWindowToTop(d.session);
  MessageBeep(0);
  std::string text = dsp_text(id);
  if (text.size() > 255) text.resize(255);
  return MessageBox(owner, text.c_str(), d.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void ReadSystemMetrics() {
  DspMetrics& m = dsp_state().metrics;
  m.icon_w = GetSystemMetrics(SM_CXICON);
  m.icon_h = GetSystemMetrics(SM_CYICON);
  m.menu_h = GetSystemMetrics(SM_CYMENU);
  m.frame_w = GetSystemMetrics(SM_CXFRAME);
  m.frame_h = GetSystemMetrics(SM_CYFRAME);
  m.border_w = GetSystemMetrics(SM_CXBORDER);
  m.border_h = GetSystemMetrics(SM_CYBORDER);
  m.caption_h = GetSystemMetrics(SM_CYCAPTION);
  m.screen_w = GetSystemMetrics(SM_CXSCREEN);
  m.screen_h = GetSystemMetrics(SM_CYSCREEN);
  // Half an icon, but never less than 19: an icon of 32 gives 19, one of 48 gives 24.
  m.status_box_w = std::max(19, m.icon_w / 2);
  m.status_line_h = std::max(19, m.icon_h / 2);
  PaintState& ps = paint_state();
  // The painter holds its own copies, which have to follow the metrics or layout and drawing would
  // disagree.
  ps.status_box_w = m.status_box_w;
  ps.status_h = m.status_line_h;
}

// ---- Preferences ------------------------------------------------------------

namespace {

// The dialog changes the live settings at once so that their effect can be seen; this copy is what
// a cancel returns to.
struct SavedPrefs {
  std::string title;
  bool blink, show_attr, colour, at_mouse;
} g_saved;

void set_title_alone(const std::string& title) {
  if (dsp_state().session) SetWindowText(dsp_state().session, title.c_str());
}

}  // namespace

extern "C" BOOL FDLGPREFSPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  SessionProfile& p = profile_state().profile;
  PaintProfile& pp = paint_profile();
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemText(dlg, 102, p.title.c_str());
      SendDlgItemMessage(dlg, 102, EM_LIMITTEXT, 64, 0);
      CheckDlgButton(dlg, 106, 0);
      CheckDlgButton(dlg, 107, 0);
      CheckDlgButton(dlg, 103, pp.blink_pref);
      CheckDlgButton(dlg, 104, pp.show_attr);
      CheckDlgButton(dlg, 105, pp.use_color);
      CheckDlgButton(dlg, pp.pos_display_mouse ? 107 : 106, 1);
      SetDlgItemInt(dlg, 108, static_cast<UINT>(p.key_buff_size), FALSE);
      SendDlgItemMessage(dlg, 108, EM_LIMITTEXT, 4, 0);
      return TRUE;
    case WM_CLOSE:
      // The result 1 makes RunPreferencesDialog put the saved settings back; 0 keeps the new ones.
      EndDialog(dlg, 1);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 102: {
          char title[65] = "";
          // The notification code is not examined, so filling the field in WM_INITDIALOG already
          // comes through here. At most 63 characters are kept.
          GetDlgItemText(dlg, 102, title, 64);
          std::string t = title;
          if (t.size() > 63) t.resize(63);
          // An empty title is replaced by text 995, so the window does not lose its name.
          if (t.empty()) t = dsp_text(995);
          p.title = t;
          set_title_alone(t);
          return TRUE;
        }
        case 103:
          pp.blink_pref = IsDlgButtonChecked(dlg, 103) != 0;
          paint_cursor_moved();
          return TRUE;
        case 104:
          pp.show_attr = IsDlgButtonChecked(dlg, 104) != 0;
          paint_repaint_window();
          return TRUE;
        case 105:
          pp.use_color = IsDlgButtonChecked(dlg, 105) != 0;
          paint_repaint_window();
          return TRUE;
        case 106:
        case 107:
          // The two buttons exclude each other, so the state of 107 alone decides for both.
          pp.pos_display_mouse = IsDlgButtonChecked(dlg, 107) != 0;
          paint_cursor_moved();
          return TRUE;
        case 100: {
          BOOL ok = FALSE;
          const UINT size = GetDlgItemInt(dlg, 108, &ok, FALSE);
          // Unlike the other fields, the buffer size counts only on OK. A value outside 50 to 5000
          // gives a warning and leaves the dialog open.
          if (!ok || size < 50 || size > 5000) {
            ShowWarningById(dlg, 71);
            return TRUE;
          }
          KbdState& k = kbd_state();
          try {
            // The buffer is resized before any size is recorded; if memory runs out, the old
            // buffer and the old sizes still match.
            k.ring.resize(size);
          } catch (...) {
            ShowWarningById(dlg, 72);
            return TRUE;
          }
          p.key_buff_size = static_cast<int>(size);
          k.ring_size = static_cast<int>(size);
          // When the buffer shrinks below a position in use, both positions go to 0 and waiting
          // keys are lost: with position 120 and a new size of 100 the ring starts empty.
          if (static_cast<int>(size) < k.ring_in || static_cast<int>(size) < k.ring_out) k.ring_in = k.ring_out = 0;
          EndDialog(dlg, 0);
          return TRUE;
        }
        case 101:
        case IDCANCEL:
          EndDialog(dlg, 1);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int RunPreferencesDialog() {
  DspState& d = dsp_state();
  SessionProfile& p = profile_state().profile;
  PaintProfile& pp = paint_profile();
  g_saved = {p.title, pp.blink_pref, pp.show_attr, pp.use_color, pp.pos_display_mouse};
  const int r = static_cast<int>(DialogBox(d.language, "DLGPREFS", d.session, reinterpret_cast<DLGPROC>(&FDLGPREFSPROC)));
  // Only 1 restores; if the dialog could not be opened, nothing was changed and nothing needs
  // undoing.
  if (r == 1) {
    p.title = g_saved.title;
    pp.blink_pref = g_saved.blink;
    pp.show_attr = g_saved.show_attr;
    pp.use_color = g_saved.colour;
    pp.pos_display_mouse = g_saved.at_mouse;
    set_title_alone(g_saved.title);
    paint_repaint_window();
  }
  return r;
}

// ---- Print screen -----------------------------------------------------------

void PrintScreen() {
  DspState& d = dsp_state();
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  // Each way out goes through this function, so the hourglass does not remain after an error.
  auto done = [&] { SetCursor(old ? old : LoadCursor(0, IDC_ARROW)); };
  char entry[80] = "";
  // The entry has the form name,driver,port. Both commas are needed; after they are overwritten
  // with zeros, entry holds the name alone.
  GetProfileString("windows", "device", "", entry, sizeof entry);
  char* driver = strchr(entry, ',');
  char* port = driver ? strchr(driver + 1, ',') : nullptr;
  if (!entry[0] || !driver || !port) {
    MessageBeep(0);
    return done();
  }
  *driver++ = 0;
  *port++ = 0;
  while (*driver == ' ') ++driver;
  while (*port == ' ') ++port;
  HDC dc = CreateDC(driver, entry, port, nullptr);
  if (!dc) {
    MessageBeep(0);
    return done();
  }
  const S5250Model& m = s5250_model();
  POINT page{}, offset{};
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page);
  Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset);
  // At least one row and column, since both are divisors below.
  const int rows = std::max(1, static_cast<int>(m.rows)), cols = std::max(1, static_cast<int>(m.columns));
  // The offset is taken off on both sides: a page 2400 wide with an offset of 50 and 80 columns
  // leaves 2300 / 80 = 28 for a character.
  const int ch = (page.y - 2 * offset.y) / rows, cw = (page.x - 2 * offset.x) / cols;
  HFONT font = CreateFont(ch, cw, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
  HFONT prev = static_cast<HFONT>(SelectObject(dc, font));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // Columns line up only if the characters have exactly the computed width. Otherwise any
  // fixed-pitch font of that width is taken, its height left to Windows.
  if (tm.tmAveCharWidth != cw) {
    // A font must not be deleted while it is selected, so the original one goes back first. It
    // stays in prev for the final clean-up.
    SelectObject(dc, prev);
    DeleteObject(font);
    font = CreateFont(0, cw, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, FIXED_PITCH | FF_MODERN, "");
    SelectObject(dc, font);
    GetTextMetrics(dc, &tm);
  }
  const int line = ch + tm.tmExternalLeading;
  DOCINFO doc{};
  doc.cbSize = sizeof doc;
  const std::string title = profile_state().profile.title;
  doc.lpszDocName = title.c_str();
  if (StartDoc(dc, &doc) <= 0) {
    MessageBeep(0);
  } else {
    StartPage(dc);
    // The attribute is not reset at the start of a row, so one set near the end of a row still
    // applies to the next.
    uint8_t attr = 0;  // none in force yet
    std::string text;
    for (int r = 0; r < rows; ++r) {
      text.assign(static_cast<size_t>(cols), ' ');
      for (int c = 0; c < cols; ++c) {
        const size_t at = static_cast<size_t>(r * cols + c);
        // If the buffer is shorter than rows times columns, the rest of the row remains blank.
        if (at >= m.ps.size()) break;
        const uint8_t pc = m.host_to_pc[m.ps[at]];
        if (pc < 32) {
          // Values below 32 are attributes and not characters. Their own cell prints as a blank,
          // and they apply to the cells after them.
          attr = pc;
          continue;
        }
        // These are the four values below 32 whose low three bits are all set; text under them is
        // hidden on the display and prints as blanks.
        const bool hidden = attr == 7 || attr == 15 || attr == 23 || attr == 31;
        if (!hidden) text[static_cast<size_t>(c)] = static_cast<char>(pc);
      }
      // The rows start one line below the top, and the blanks between fields are printed too,
      // which keeps each character in its column.
      TextOut(dc, 0, (r + 1) * line, text.c_str(), cols);
    }
    EndPage(dc);
    EndDoc(dc);
  }
  // Reached also when the document could not be started, so font and device context are released
  // in both cases.
  SelectObject(dc, prev);
  DeleteObject(font);
  DeleteDC(dc);
  (void)d;
  done();
}
