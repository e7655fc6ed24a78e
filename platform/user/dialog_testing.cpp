// Test hooks of the dialog manager: queued message box answers and the
// record of boxes shown, scripts for modal loops, and helpers that drive a
// dialog's controls through the injected keyboard and mouse.
#include <deque>
#include <string>
#include <vector>

#include "user/dlg_internal.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace nbwin::dlg {
namespace {

// Keeps one shared State that tests fill and the modal code drains: answers and scripts go in at
// the back and come out at the front, so they are used in the order they were queued. The driving
// helpers find a control by its id, inject input through click, key_press or type_text, and then
// pump the queue until it is empty, so the input has been handled when they return.
// modal_test_mode answers false until reset_dialogs has run.
struct State {
  bool test_mode = false;
  std::deque<int> answers;
  std::deque<std::function<void(HWND)>> scripts;
  std::vector<testing::MessageBoxRecord> boxes;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

bool modal_test_mode() { return st().test_mode; }

// The script leaves the queue before the caller can run it, so a modal loop opened from inside a
// script takes the next one. With an empty queue `out` is left as it was.
bool take_modal_script(std::function<void(HWND)>& out) {
  if (st().scripts.empty()) return false;
  out = std::move(st().scripts.front());
  st().scripts.pop_front();
  return true;
}

bool take_message_box_answer(int& result) {
  if (st().answers.empty()) return false;
  result = st().answers.front();
  st().answers.pop_front();
  return true;
}

void record_message_box(HWND owner, const std::string& caption, const std::string& text,
                        UINT type, int result, bool scripted) {
  testing::MessageBoxRecord r;
  r.owner = owner;
  r.caption = caption;
  r.text = text;
  r.type = type;
  // Keeps only the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24 and gives 0x20.
  r.icon = type & MB_ICONMASK;
  r.result = result;
  r.scripted = scripted;
  st().boxes.push_back(r);
}

}  // namespace nbwin::dlg

namespace nbwin::testing {

void answer_message_box(int result) { dlg::st().answers.push_back(result); }
std::vector<MessageBoxRecord> message_boxes() { return dlg::st().boxes; }
void clear_message_boxes() { dlg::st().boxes.clear(); }
void on_next_modal(ModalScript script) { dlg::st().scripts.push_back(std::move(script)); }
size_t pending_modal_scripts() { return dlg::st().scripts.size(); }

HWND dlg_item(HWND dlg, int id) { return GetDlgItem(dlg, id); }

namespace {

// Runs the queue the way the innermost modal loop does (or, outside one,
// the way a modeless dialog's loop does), until nothing is left.
void pump(HWND dlg) {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Posted again so that the program's own loop still sees it. Reading on here would fetch the
      // same WM_QUIT without end.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    // Looked up anew for each message, because the one before may have opened or ended a modal
    // window.
    HWND target = dlg::top_modal() ? dlg::top_modal() : dlg;
    if (dlg::top_modal() && CallMsgFilter(&m, MSGF_DIALOGBOX)) continue;
    if (target && IsWindow(target) && IsDialogMessage(target, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

}  // namespace

void dlg_pump(HWND dlg) { pump(dlg); }

void dlg_click(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) return;
  RECT r;
  GetClientRect(h, &r);
  click(h, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
  pump(dlg);
}

void dlg_type(HWND dlg, int id, const char* text) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) return;
  // A click moves an edit's caret, so it is left out when the control already has the focus and
  // the text goes in where the caret stands.
  if (GetFocus() != h) dlg_click(dlg, id);
  type_text(text);
  pump(dlg);
}

void dlg_retype(HWND dlg, int id, const char* text) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) return;
  if (GetFocus() != h) dlg_click(dlg, id);
  // Home, then End with Shift held, selects the caret's line, and Delete clears it before the new
  // text is typed.
  key_press(VK_HOME);
  key_press(VK_END, kShift);
  key_press(VK_DELETE);
  type_text(text);
  pump(dlg);
}

std::string dlg_text(HWND dlg, int id) {
  char buf[4096] = {0};
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

UINT dlg_checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id); }

bool dlg_enabled(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  return h && IsWindowEnabled(h);
}

void dlg_press_ok(HWND dlg) {
  // The key goes to the window with the focus; IsDialogMessage in pump then makes it the default
  // button's click.
  key_press(VK_RETURN);
  pump(dlg);
}

void dlg_press_cancel(HWND dlg) {
  key_press(VK_ESCAPE);
  pump(dlg);
}

std::string class_of(HWND hwnd) {
  char buf[64] = {0};
  GetClassName(hwnd, buf, sizeof buf);
  return buf;
}

HWND active_modal() { return dlg::top_modal(); }

void reset_dialogs() {
  dlg::st() = dlg::State{};
  dlg::st().test_mode = true;
  dlg::ensure_classes();
}

}  // namespace nbwin::testing
