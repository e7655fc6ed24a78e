// Pieces the dialog manager, message boxes, menus and the standard controls
// share: class registration, notifications, colours and drawing in the
// classic look, the modal loop, and the test scripts modal loops run.
#pragma once

#include <functional>
#include <string>

#include "kernel/templates.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/user.h"

namespace nbwin::dlg {

// Registers the standard control classes and the dialog class where they
// are missing (a desktop reset drops classes without windows).
void ensure_classes();
// The outside library's control class names over the platform's controls.
void register_vlm_classes();
void register_static();
void register_button();
void register_edit();
void register_listbox();
void register_combobox();
void register_scrollbar();

// Where a control's notifications go: its parent, or the window set with
// set_notify_target (a combo box's drop-down list, a pop-up of its own).
HWND parent_of(HWND ctl);
void set_notify_target(HWND ctl, HWND target);
// WM_COMMAND to that window: wParam = id, lParam = MAKELONG(ctl, code).
void notify(HWND ctl, int code);
// Asks the parent for the control's colours (WM_CTLCOLOR) and answers the
// brush to fill with; the DC's text and background colours are set.
HBRUSH ctl_color(HWND ctl, HDC hdc, int type);
// What WM_CTLCOLOR answers when nobody handles it.
HBRUSH default_ctl_color(HDC hdc, int type);
// A solid brush of a system colour, kept for the life of the process.
HBRUSH sys_brush(int index);

// Drawing helpers.
void fill(HDC hdc, const RECT& r, COLORREF c);
void frame(HDC hdc, const RECT& r, COLORREF c);
// Raised (or sunken when `pressed`) push button face of the classic look.
void draw_button_face(HDC hdc, RECT r, bool pressed, bool is_default);
// The font a control draws with (WM_SETFONT, else the system font).
HFONT font_of(HWND hwnd);
void set_font(HWND hwnd, HFONT font);
void forget_font(HWND hwnd);
int line_height(HDC hdc);

// Scroll bar geometry and drawing shared by the control and window bars.
struct ScrollInfo {
  int min = 0, max = 100, pos = 0;
  UINT disabled = 0;  // ESB_ bits
  bool shown = true;
};
void draw_scrollbar(HDC hdc, const RECT& r, bool vertical, const ScrollInfo& si,
                    int pressed_part);
// Parts: 0 line up, 1 line down, 2 page up, 3 page down, 5 thumb, -1 none.
int scroll_hit(const RECT& r, bool vertical, const ScrollInfo& si, POINT p);
RECT scroll_thumb(const RECT& r, bool vertical, const ScrollInfo& si);
// Runs a click on a scroll bar until the button comes up, sending
// WM_HSCROLL/WM_VSCROLL to `target` with `ctl` in lParam.
void track_scroll(HWND capture_wnd, HWND target, HWND ctl, const RECT& r, bool vertical,
                  ScrollInfo& si, POINT p, const std::function<POINT(POINT)>& to_bar,
                  const std::function<void()>& redraw);

// The modal loop: pumps until `done()` answers true or `hwnd` is gone,
// offering each message to WH_MSGFILTER hooks with `filter` first, to
// IsDialogMessage for dialogs, and sending WM_ENTERIDLE to `owner` when the
// queue runs dry. False when WM_QUIT arrived (it is posted again).
bool modal_loop(HWND hwnd, HWND owner, int filter, bool dialog,
                const std::function<bool()>& done);

// Test scripts for modal loops (win/testing_dialogs.h). Once a test has
// reset the dialog hooks, a modal loop with nothing left to do and no
// script gives up instead of waiting for input that will never come.
bool modal_test_mode();
bool take_modal_script(std::function<void(HWND)>& out);
// A queued message box answer, if any.
bool take_message_box_answer(int& result);
void record_message_box(HWND owner, const std::string& caption, const std::string& text,
                        UINT type, int result, bool scripted);

// Dialogs made from parsed templates (message boxes build one in code).
HWND create_dialog(HINSTANCE instance, const res::DialogTemplate& t, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal);
int run_dialog(HWND dlg, HWND owner, int filter = MSGF_DIALOGBOX);
// Modal windows in order, innermost last.
HWND top_modal();

// Private button message: a click from the keyboard (space, mnemonic,
// arrows onto an auto radio button).
constexpr UINT kBmClick = WM_USER + 0x60;

// Base units of a dialog's font, for MapDialogRect.
bool dialog_units(HWND dlg, int& bx, int& by);

// Case-insensitive ANSI compare helpers.
int compare_nocase(const std::string& a, const std::string& b);
bool prefix_nocase(const std::string& text, const std::string& prefix);
char mnemonic_of(const std::string& text);  // the letter after '&', or 0

}  // namespace nbwin::dlg
