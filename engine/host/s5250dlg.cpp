// The windows of the host conversation: the SIGNON dialog, the
// communication error dialogs (COMMERR, TCPCOMMERR) and status dialogs
// (COMMSTS, TCPCOMMSTS) from the language library, and the warning box.
// host_dialog_ports answers the UI ports with them; the texts of
// the controls come from s5250err.cpp.
#include <cstring>
#include <string>

#include "s5250conv.h"
#include "s5250dlg.h"
#include "s5250host.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// State the dialog procedures share with the functions that open the dialogs, since DialogBox is
// called here without a parameter for the procedure. signon_dialog sets `partner` before opening
// and collects `user` and `password` afterwards; `bang` lives from WM_INITDIALOG of an error
// dialog until close_error_dialog. There is one instance, so two dialogs of the same sort must not
// be open at once.
struct DialogState {
  HBITMAP bang = 0;
  std::string partner;
  std::string user, password;
};
DialogState g_dlg;

void set_text(HWND dlg, int id, const std::string& text) { SetDlgItemText(dlg, id, text.c_str()); }

// At most `max` characters: the count given to GetDlgItemText includes the terminating zero, so a
// max of 10 asks for 11. The size of the buffer caps it at 63 characters.
std::string item_text(HWND dlg, int id, int max) {
  char buf[64] = {};
  GetDlgItemText(dlg, id, buf, max + 1 < static_cast<int>(sizeof buf) ? max + 1 : static_cast<int>(sizeof buf));
  return buf;
}

// Common exit of the error dialogs. The handle goes back to 0 after the delete, so a late WM_PAINT
// or a second close does not use a deleted bitmap.
void close_error_dialog(HWND dlg) {
  if (g_dlg.bang) DeleteObject(g_dlg.bang);
  g_dlg.bang = 0;
  EndDialog(dlg, 1);
}

// The bitmap at the top left of control 149, over the dialog's own painting.
void paint_bang(HWND dlg) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when there is nothing to draw: they validate the update
  // region, and without them WM_PAINT would keep coming back.
  HDC dc = BeginPaint(dlg, &ps);
  HWND anchor = GetDlgItem(dlg, 149);
  if (dc && g_dlg.bang && anchor) {
    RECT r;
    // GetWindowRect answers in screen coordinates, while the dialog's DC draws in client
    // coordinates.
    GetWindowRect(anchor, &r);
    POINT at{r.left, r.top};
    ScreenToClient(dlg, &at);
    BITMAP bm{};
    GetObject(g_dlg.bang, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, g_dlg.bang);
    BitBlt(dc, at.x, at.y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before that DC is deleted; DeleteObject fails on a
    // bitmap still selected in a DC.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  EndPaint(dlg, &ps);
}

}  // namespace

extern "C" BOOL FDLGCOMMERRPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowText(dlg, host_context().session_title.c_str());
      for (int id : {102, 103, 104, 105, 106}) {
        bool hidden = false;
        const std::string text = comm_error_control_text(id, hidden);
        // Control 102 keeps the text of its dialog template and is only hidden when asked; the
        // other four get their text from comm_error_control_text.
        if (id == 102) {
          if (hidden) ShowWindow(GetDlgItem(dlg, 102), SW_HIDE);
          continue;
        }
        set_text(dlg, id, text);
      }
      g_dlg.bang = LoadBitmap(host_context().language, "BANGBMP");
      return TRUE;
    }
    case WM_PAINT:
      paint_bang(dlg);
      return TRUE;
    case WM_COMMAND:
      if (wParam == 100 || wParam == IDCANCEL) {
        close_error_dialog(dlg);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      close_error_dialog(dlg);
      return TRUE;
    default: return FALSE;
  }
}

extern "C" BOOL FDLGCOMMSTSPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      for (int id : {101, 111, 102, 103, 104, 105, 106, 107, 110}) set_text(dlg, id, comm_status_control_text(id));
      CheckDlgButton(dlg, 108, trace_on() ? 1 : 0);
      return TRUE;
    case WM_COMMAND:
      if (wParam == 100) {
        // The check box takes effect on button 100 only; Cancel and close leave tracing as it was.
        const bool on = IsDlgButtonChecked(dlg, 108) != 0;
        trace_set(on);
        // With tracing off the caption goes back to its normal, unflashed look.
        if (!on) host_ui().ports->flash_caption(host_ui().user, false);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 1);
      return TRUE;
    default: return FALSE;
  }
}

BOOL SignonDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      char caption[128] = {};
      GetWindowText(dlg, caption, sizeof caption);
      SetWindowText(dlg, (std::string(caption) + " - " + g_dlg.partner).c_str());
      // The same limit of 10 is used when the fields are read back and in the 10-byte fields of
      // the allocate.
      SendDlgItemMessage(dlg, 123, EM_LIMITTEXT, 10, 0);
      SendDlgItemMessage(dlg, 125, EM_LIMITTEXT, 10, 0);
      // OK stays disabled until both fields hold text; the EN_CHANGE branch below enables it and
      // disables it again when either is emptied.
      EnableWindow(GetDlgItem(dlg, 101), FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      // Here wParam is the bare control id and the notification code sits in the high word of
      // lParam.
      if ((wParam == 123 || wParam == 125) && HIWORD(lParam) == EN_CHANGE) {
        const bool both = !item_text(dlg, 123, 10).empty() && !item_text(dlg, 125, 10).empty();
        EnableWindow(GetDlgItem(dlg, 101), both);
        return TRUE;
      }
      if (wParam == 101) {
        g_dlg.user = item_text(dlg, 123, 10);
        g_dlg.password = item_text(dlg, 125, 10);
        EndDialog(dlg, 101);
        return TRUE;
      }
      if (wParam == 102 || wParam == IDCANCEL) {
        EndDialog(dlg, 102);
        return TRUE;
      }
      // Help (103): the help system is not part of this build; nothing opens.
      return wParam == 103;
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default: return FALSE;
  }
}

namespace {

void warning_box(void*, const char* text) {
  const HostContext& c = host_context();
  MessageBox(c.control_window, text, c.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Runs the dialog modally and returns its end code; `user` and `password` are written only for
// 101, so after Cancel or close the caller's strings are unchanged.
int signon_dialog(void*, const char* partner, std::string& user, std::string& password) {
  g_dlg.partner = partner ? partner : "";
  g_dlg.user.clear();
  g_dlg.password.clear();
  const HostContext& c = host_context();
  const int r = DialogBox(c.language, "SIGNON", c.session_window, SignonDialogProc);
  if (r == 101) {
    user = g_dlg.user;
    password = g_dlg.password;
  }
  // clear() only sets the length to zero, so the characters are overwritten first.
  std::fill(g_dlg.password.begin(), g_dlg.password.end(), '\0');
  g_dlg.password.clear();
  // DialogBox answers a negative value when the dialog cannot be created; the caller sees that as
  // 0, the same as closed.
  return r < 0 ? 0 : r;
}

void comm_dialog(void*, CommDialog which) {
  const HostContext& c = host_context();
  const char* name = which == CommDialog::CommErr      ? "COMMERR"
                     : which == CommDialog::TcpCommErr ? "TCPCOMMERR"
                     : which == CommDialog::CommSts    ? "COMMSTS"
                                                       : "TCPCOMMSTS";
  const bool status = which == CommDialog::CommSts || which == CommDialog::TcpCommSts;
  // The APPC and TCP/IP templates share a procedure; the texts differ because the control text
  // functions look at bind_state().tn5250.
  DialogBox(c.language, name, c.session_window, status ? FDLGCOMMSTSPROC : FDLGCOMMERRPROC);
}

void flash_caption(void*, bool invert) {
  if (host_context().session_window) FlashWindow(host_context().session_window, invert);
}

constexpr HostUiPorts kDialogPorts = {
    .warning = &warning_box,
    .signon = &signon_dialog,
    .comm_dialog = &comm_dialog,
    .flash_caption = &flash_caption,
};

}  // namespace

// The table has static storage, so it meets host_connect_ui's demand that the ports outlive the
// connection.
const HostUiPorts& host_dialog_ports() { return kDialogPorts; }
