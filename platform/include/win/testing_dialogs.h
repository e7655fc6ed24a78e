// Test hooks of the dialog manager on the headless desktop: answering
// message boxes, scripting modal dialogs, and driving a dialog's controls
// with real keyboard and mouse input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::testing {

// A message box as it was asked for, and how it was answered.
struct MessageBoxRecord {
  HWND owner = 0;
  std::string caption;
  std::string text;
  UINT type = 0;      // the MB_ flags given
  UINT icon = 0;      // type & MB_ICONMASK
  int result = 0;     // IDOK..IDNO
  bool scripted = false;
};

// The next message box answers `result` at once (queued, oldest first),
// without showing a window.
void answer_message_box(int result);
// Message boxes shown since the last clear, oldest first.
std::vector<MessageBoxRecord> message_boxes();
void clear_message_boxes();

// Scripts for modal loops (dialog boxes, message boxes with no queued
// answer, popup menus): each one runs once, in order, the first time a
// modal loop finds its queue empty; the loop's window is passed in. A
// message box that finds neither an answer nor a script answers its
// default button, so a test never hangs on one. After reset_dialogs, a
// modal loop that runs dry with no script left ends (a dialog then answers
// -1, a menu chooses nothing).
using ModalScript = std::function<void(HWND hwnd)>;
void on_next_modal(ModalScript script);
size_t pending_modal_scripts();

// Driving a dialog. Each helper runs the queue afterwards the way the
// innermost modal loop does (message filters, IsDialogMessage of that
// dialog), or outside modal loops as a modeless `dlg`'s loop does.
HWND dlg_item(HWND dlg, int id);
// Runs the queue that way until it is empty (after injecting input).
void dlg_pump(HWND dlg);
// Focuses the control by clicking it, then types the text on the keyboard.
void dlg_type(HWND dlg, int id, const char* text);
// Replaces the control's text through the keyboard: select all, then type.
void dlg_retype(HWND dlg, int id, const char* text);
// A left click in the middle of the control.
void dlg_click(HWND dlg, int id);
std::string dlg_text(HWND dlg, int id);
UINT dlg_checked(HWND dlg, int id);
bool dlg_enabled(HWND dlg, int id);
// Enter (the default button) and Escape (IDCANCEL) as the keyboard gives.
void dlg_press_ok(HWND dlg);
void dlg_press_cancel(HWND dlg);
// The class name of a window ("Button", "Edit", ...).
std::string class_of(HWND hwnd);

// The modal dialog or message box on top, or 0.
HWND active_modal();

// Forgets scripts, answers and records (reset_desktop destroys windows).
void reset_dialogs();

}  // namespace nbwin::testing
