// How a session ends: the Exit command, closing every session of every
// instance, the exit question, the bounded end of the host conversation,
// the saved display settings, and the progress dialog of a connection.
#include <algorithm>
#include <cstring>

#include "dsp.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250dlg.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "bindcomm.h"
#include "macro.h"
#include "scheme.h"
#include "sharedhelpers.h"
#include "win/time.h"

namespace {

// Upper limit, in milliseconds, on how long EndConversation keeps pumping for an orderly end
// before it resets the conversation.
constexpr DWORD kEndWaitMs = 5000;
constexpr int kExitText = 150, kExitYes = 100, kExitNo = 101;

// ConfirmExit keeps this on its stack and passes its address as the dialog's lParam. That works
// because the dialog is modal and reads the texts only in WM_INITDIALOG.
struct ExitTexts {
  std::string caption, message;
};

// State of the one progress dialog that can be open at a time. The font and brush belong to the
// window: STATUSBARPROC makes them in WM_INITDIALOG and deletes them in WM_DESTROY. The cancelled
// flag is only a note for the host code to poll, so setting it does not close the window.
struct Progress {
  HWND dialog = 0;
  int device = 0;
  bool cancelled = false;
  HFONT font = 0;
  HBRUSH brush = 0;
} g_progress;

constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr int kProgressText = 1495;

// Yes/No with the warning icon over the session window; the focus comes back.
bool ask(UINT id) {
  DspState& d = dsp_state();
  const std::string t = dsp_text(id);
  // An empty text means there is nothing to show, so the box is skipped and the answer counts as
  // Yes.
  if (t.empty()) return true;
  HWND focus = GetFocus();
  MessageBeep(0);
  const bool yes = MessageBox(d.session, t.c_str(), d.caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  // The message box runs its own message loop, so the window that had the focus may be gone by
  // now; hence the IsWindow test.
  if (focus && IsWindow(focus)) SetFocus(focus);
  return yes;
}

bool macro_active() { return dsp_macro_state() != kMacroIdle; }

// Sent rather than posted, so the pad has handled the close before the caller goes on with its
// next step.
void close_button_pad() {
  if (HWND pad = FindWindow("Jotboard", nullptr)) SendMessage(pad, WM_CLOSE, 0, 0);
}

// Filled by FACTVINSTHWNDS during the enumeration. A window is stored at the index of its device
// number, so slot 0 stays empty. CloseAll sets own_control beforehand so that this instance's
// control window is told apart from those of other instances.
struct CloseTable {
  std::array<HWND, kSessionSlots> slots{};
  HWND own_control = 0;
  HWND configuring = 0;
};

const char* yes_no(bool v) { return v ? "Yes" : "No"; }

// The value is compared whole, not bit by bit: both bits give "Both", one bit gives its own name,
// and any further bit set makes the result the empty string.
const char* copy_type_text(uint8_t t) {
  if (t == (kCopyText | kCopyBitmap)) return "Both";
  if (t == kCopyText) return "Text";
  if (t == kCopyBitmap) return "Bitmap";
  return "";  // reads back as neither
}

const char* copy_opt_text(uint8_t o) {
  if (o == (kCopyOptCr | kCopyOptTab)) return "Both";
  if (o == kCopyOptCr) return "CR";
  if (o == kCopyOptTab) return "Tab";
  return "None";  // reads back as neither
}

const char* paste_opt_text(uint8_t o) {
  switch (o) {
    case kPasteNewLine: return "NewLine";
    case kPasteSpace: return "Space";
    case kPasteTab: return "Tab";
    case kPastePosition: return "Position";
    case kPasteFldExit: return "FldExit";
    default: return "";
  }
}

}  // namespace

// ---- The exit question ------------------------------------------------------

extern "C" BOOL FDLGEXITPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // An empty caption or message leaves the text of the dialog template in place.
      const auto* t = reinterpret_cast<const ExitTexts*>(lParam);
      if (t && !t->caption.empty()) SetWindowText(dlg, t->caption.c_str());
      if (t && !t->message.empty()) SetDlgItemText(dlg, kExitText, t->message.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kExitYes: EndDialog(dlg, kExitYes); return TRUE;
        // Escape and closing the window count as No, so only the Yes button can end in an exit.
        case kExitNo:
        case IDCANCEL: EndDialog(dlg, kExitNo); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dlg, kExitNo);
      return TRUE;
    default:
      return FALSE;
  }
}

// Kind selects a row of kTexts, where the first number is the message and the second the caption:
// kind 2 shows message 933 under caption 936. A kind outside 1 to 3 answers No without asking. The
// focus is put back afterwards if its window still exists.
bool ConfirmExit(int kind) {
  static constexpr UINT kTexts[3][2] = {{932, 935}, {933, 936}, {934, 937}};
  if (kind < 1 || kind > 3) return false;
  DspState& d = dsp_state();
  ExitTexts texts{dsp_text(kTexts[kind - 1][1]), dsp_text(kTexts[kind - 1][0])};
  HWND focus = GetFocus();
  const int r = DialogBoxParam(d.language, "DLGEXIT", d.control ? d.control : d.session,
                                   reinterpret_cast<DLGPROC>(&FDLGEXITPROC), reinterpret_cast<LPARAM>(&texts));
  bool yes;
  if (r == -1) {
    // No dialog: the question is still asked, never taken as answered.
    yes = !texts.message.empty() &&
          MessageBox(d.control ? d.control : d.session, texts.message.c_str(),
                     texts.caption.empty() ? d.caption.c_str() : texts.caption.c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
  } else {
    yes = r != kExitNo;
  }
  if (focus && IsWindow(focus)) SetFocus(focus);
  return yes;
}

// ---- Exit and close all -----------------------------------------------------

void ExitSession() {
  DspServices& s = dsp_services();
  // When the HLLAPI hook takes the close, the command ends here, before any question is asked or
  // anything is stopped.
  if (s.hllapi_take_close && s.hllapi_take_close()) return;
  // Every question first: a No leaves the macro, the pad, the host's PC
  // file and the conversation exactly as they were.
  const bool macro = macro_active();
  if (macro && !ask(47)) return;
  const bool file = pcf_running();
  if (file && !ask(51)) return;
  const bool connected = conv_state().connected;
  if (connected && !ConfirmExit(1)) return;
  close_button_pad();
  if (macro) StopMacro();
  if (file) pcf_suspend();
  if (connected) EndConversation(0);
  // Must stay behind EndConversation: a WM_QUIT already in the queue would be found by
  // pump_keeping_quit and would cut short the wait for the host.
  PostQuitMessage(0);
}

// EnumWindows callback that sorts top-level windows by class name. Session and printer windows
// keep their device number in a window word, at offset 0 and 30; control windows carry no slot
// number and return early. It returns TRUE on every path so that the enumeration reaches the last
// window.
extern "C" BOOL FACTVINSTHWNDS(HWND window, LPARAM table) {
  auto& t = *reinterpret_cast<CloseTable*>(table);
  char cls[41] = "";
  GetClassName(window, cls, sizeof cls);
  int n = 0;
  if (std::strcmp(cls, "KX400DSP5250") == 0) n = static_cast<int16_t>(GetWindowWord(window, 0));
  else if (std::strcmp(cls, "KX400PrtClass") == 0) n = static_cast<int16_t>(GetWindowWord(window, 30));
  else if ((std::strcmp(cls, "KX400CTL5250") == 0 && window != t.own_control) || std::strstr(cls, "KXPTemp")) {
    if (static_cast<int16_t>(GetWindowWord(window, 0)) == -1) t.configuring = static_cast<HWND>(GetWindowWord(window, 2));
    return TRUE;
  }
  // Window words are 16 bits and read as signed, so 0xFFFF becomes -1 and is rejected here
  // together with 0 and numbers above 32. If two windows report the same number, the later one
  // replaces the earlier.
  if (n >= 1 && n <= 32) t.slots[static_cast<size_t>(n)] = window;
  return TRUE;
}

// Collects the session windows of all instances, asks one question for them together, closes them
// through CloseAllSessions and turns to this instance's own session last. Until the question is
// answered nothing has been changed, so a No leaves every session as it was.
void CloseAll() {
  DspState& d = dsp_state();
  CloseTable t;
  t.own_control = d.control;
  EnumWindows(&FACTVINSTHWNDS, reinterpret_cast<LPARAM>(&t));
  const UINT query = RegisterWindowMessage("VLMQUERY");
  const UINT query_close = RegisterWindowMessage("VLMQUERYCLOSE");
  bool connected = false;
  // One connected session is enough to need the question, so the search stops at the first nonzero
  // answer. A window can vanish between the enumeration and this loop, hence the IsWindow test.
  for (HWND w : t.slots) {
    if (!w || !IsWindow(w)) continue;
    if (SendMessage(w, query, 1, 0)) {
      connected = true;
      break;
    }
  }
  if (connected && d.session && query_close && !ConfirmExit(2)) return;
  close_button_pad();
  // A false result stops the command here, and this session's window is not sent the closing
  // message below.
  if (!CloseAllSessions(d.session, t.slots.data())) return;
  PumpMessages();
  if (d.session && IsWindow(d.session)) SendMessage(d.session, query_close, static_cast<WPARAM>(-1), 0);
}

// ---- End of the conversation ------------------------------------------------

namespace {

// Messages of the adapter's windows go on while the conversation ends; what
// the user types or clicks meanwhile is dropped, and the end of the loop
// waits for the end of this one.
bool pump_keeping_quit(bool drop_input) {
  MSG msg;
  bool quit = false;
  int wparam = 0;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // PeekMessage removes WM_QUIT, so it is remembered and posted again only after the queue is
    // empty. Posting it inside the loop would make the next PeekMessage fetch it again, without
    // end.
    if (msg.message == WM_QUIT) {
      quit = true;
      wparam = static_cast<int>(msg.wParam);
      continue;
    }
    if (drop_input && ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                       (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)))
      continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (quit) PostQuitMessage(wparam);
  return quit;
}

// Fetches what the host sent last, while the conversation still exists; EndConversation calls it
// just before CloseConversation. The data is only traced, not passed on to the screen.
void take_last_data() {
  ConvState& c = conv_state();
  const AdapterEntries& e = bind_state().entries;
  if (!e.rcvimmd || c.receive.empty()) return;
  uint16_t length = 0, primary = 0, trace_length = 0;
  uint8_t what = 0, rts = 0;
  uint32_t secondary = 0;
  // The adapter takes a 16-bit size, so a larger buffer is offered as 65535 bytes. The reported
  // length is also held to this size before tracing, which keeps the trace inside the buffer.
  const uint16_t size = static_cast<uint16_t>(std::min<size_t>(c.receive.size(), 0xFFFF));
  e.rcvimmd(c.tp_id.data(), c.conversation_id, 0, size, c.receive.data(), &length, &what, &rts, &primary,
            &secondary, c.trace_buffer.data(), &trace_length);
  c.trace_length = trace_length;
  TraceConversationStep(kTrRcvImmd, c.receive.data(), std::min<uint32_t>(length, size), size);
}

}  // namespace

void EndConversation(int) {
  ConvState& c = conv_state();
  // Messages dispatched during the wait below can lead back here. The flag is already cleared by
  // then, so a nested call returns at once.
  if (!c.connected) return;
  c.connected = false;  // the pump sends the end record
  const DWORD start = GetTickCount();
  bool quit = false;
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
  // 0x00000100 it gives 512 ms. The loop ends on reset, on termination, on a quit message or when
  // the time is up.
  while (GetTickCount() - start < kEndWaitMs && c.state != kConvReset) {
    PumpConversation();
    if (c.state == kConvTerm) {
      take_last_data();
      CloseConversation();
      break;
    }
    quit = pump_keeping_quit(true) || quit;
    if (quit) break;
  }
  // Whichever way the loop ended, the conversation must be in the reset state on return, so a host
  // that did not answer in time is cut off here.
  if (c.state != kConvReset) ResetConversation();
}

// ---- Saved settings ---------------------------------------------------------

int SaveDisplaySettings() {
  const DspState& d = dsp_state();
  const SessionProfile& p = profile_state().profile;
  const PaintProfile& pp = paint_profile();
  const PaintState& ps = paint_state();
  const char* file = d.config_file.c_str();
  char section[16];
  wsprintf(section, "Device%d", d.device);
  // Written even when saving is switched off, so that the choice itself is kept; the other device
  // settings are skipped in that case.
  WritePrivateProfileString(section, "SaveSettings", yes_no(p.save_settings), file);
  if (!WritePrivateProfileString("Display", "QPActive", yes_no(FindWindow("Jotboard", nullptr) != 0), file))
    return 0;
  if (!p.save_settings) return 1;
  // Without a recorded placement the rectangle has no width, and the window's present position is
  // used instead.
  RECT r = d.placement;
  if (r.right <= r.left && d.session) GetWindowRect(d.session, &r);
  // UseColor "Auto" stays Auto while the display still shows what Auto chose.
  const char* colour = p.use_color_key == 'A' && pp.use_color == p.use_color ? "Auto" : yes_no(pp.use_color);
  char buf[64];
  auto put = [&](const char* key, const char* value) { return WritePrivateProfileString(section, key, value, file) != 0; };
  auto put_int = [&](const char* key, int v) {
    wsprintf(buf, "%d", v);
    return put(key, buf);
  };
  // The chain stops at the first key that cannot be written and the function answers 0; keys
  // written before it stay in the file. The toolbar's live state is used once it has a session,
  // otherwise the profile's value.
  if (!put_int("KeyBuffSize", p.key_buff_size) || !put("UseColor", colour) || !put("ShowAttr", yes_no(pp.show_attr)) ||
      !put("Blink", yes_no(pp.blink_pref)) || !put("ShowMenu", yes_no(p.show_menu)) ||
      !put("ShowToolbar", yes_no(toolbar_state().session.session ? toolbar_state().shown : p.show_toolbar)) || !put("AutoSelect", yes_no(pp.auto_select)) ||
      !put("AutoSize", yes_no(pp.auto_size)) || !put("PosDisplay", pp.pos_display_mouse ? "Mouse" : "Cursor") ||
      !put("Title", p.title.c_str()) || !put("AutoPlay", p.autoplay.c_str()) || !put_int("ShowType", d.show_type))
    return 0;
  // Stored as left, top, width and height, not as corners: a window from (10,20) to (650,500) is
  // written as "10 20 640 480".
  wsprintf(buf, "%d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
           static_cast<int>(r.bottom - r.top));
  if (!put("Window", buf)) return 0;
  wsprintf(buf, "%d %d", ps.cell_w, ps.cell_h);
  if (!put("FontSize", buf) || !put("CopyPrompt", yes_no(p.copy_prompt)) || !put("CopyType", copy_type_text(p.copy_type)) ||
      !put("CopyOpt", copy_opt_text(p.copy_opt)) || !put("PastePrompt", yes_no(p.paste_prompt)) ||
      !put("PasteOpt", paste_opt_text(p.paste_opt)) || !put("Trace", yes_no(trace_on())))
    return 0;
  return 1;
}

// ---- Progress dialog --------------------------------------------------------

int CentreWindowOver(HWND parent, HWND child) {
  RECT p{}, c{};
  GetWindowRect(parent, &p);
  GetWindowRect(child, &c);
  const long cw = c.right - c.left, ch = c.bottom - c.top;
  // Half of the spare width goes to the left: a parent from 100 to 740 and a child 240 wide give
  // 100 + 400 * 50 / 100 = 300. A child larger than its parent gets a negative share and overhangs
  // both sides evenly.
  const long x = p.left + ((p.right - p.left) - cw) * 50 / 100;
  const long y = p.top + ((p.bottom - p.top) - ch) * 50 / 100;
  MoveWindow(child, static_cast<int>(x), static_cast<int>(y), static_cast<int>(cw), static_cast<int>(ch), FALSE);
  InvalidateRect(child, nullptr, TRUE);
  UpdateWindow(child);
  return 1;
}

extern "C" BOOL STATUSBARPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (HWND owner = GetParent(dlg)) CentreWindowOver(owner, dlg);
      g_progress.brush = CreateSolidBrush(kLightGrey);
      if (HFONT f = static_cast<HFONT>(SendMessage(dlg, WM_GETFONT, 0, 0))) {
        LOGFONT lf{};
        if (GetObject(f, sizeof lf, &lf)) {
          HDC dc = GetDC(dlg);
          const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
          if (dc) ReleaseDC(dlg, dc);
          // Ten points in pixels, rounded by the extra 36 (half of 72): at 96 dpi -996 / 72 gives
          // -13, at 120 dpi -1236 / 72 gives -17. The negative sign asks for character height
          // rather than cell height.
          lf.lfHeight = static_cast<int16_t>((-10 * dpi - 36) / 72);
          g_progress.font = CreateFontIndirect(&lf);
          if (g_progress.font)
            SendDlgItemMessage(dlg, kProgressText, WM_SETFONT, static_cast<WPARAM>(g_progress.font), 0);
        }
      }
      SetDlgItemText(dlg, kProgressText, dsp_text(1489).c_str());
      const std::string format = dsp_text(1490);
      if (!format.empty()) {
        char title[300];
        wsprintf(title, format.c_str(), g_progress.device);
        SetWindowText(dlg, title);
      }
      return 0;
    }
    case WM_CTLCOLOR:
      // The text background and the returned brush must be the same grey, or the text would stand
      // in a box of another colour.
      if (HIWORD(lParam) == CTLCOLOR_STATIC && g_progress.brush) {
        SetBkColor(reinterpret_cast<HDC>(wParam), kLightGrey);
        return static_cast<BOOL>(g_progress.brush);
      }
      return 0;
    case WM_COMMAND:
      // The window stays open; the connecting code learns of the cancel through the
      // progress_cancelled port and closes the dialog itself.
      if (LOWORD(wParam) == IDCANCEL) g_progress.cancelled = true;
      return 0;
    case WM_DESTROY:
      if (g_progress.font) DeleteObject(g_progress.font);
      if (g_progress.brush) DeleteObject(g_progress.brush);
      // Cleared so that the handles of a destroyed dialog are not used or deleted again for the
      // next one.
      g_progress.font = 0;
      g_progress.brush = 0;
      return 0;
    default:
      return 0;
  }
}

int OpenProgressDialog(int device) {
  DspState& d = dsp_state();
  if (g_progress.dialog) CloseProgressDialog();
  // Set before CreateDialog because WM_INITDIALOG runs inside that call and puts the device number
  // into the title.
  g_progress.device = device;
  g_progress.dialog = CreateDialog(d.language, "StatusBarDlg", d.session, reinterpret_cast<DLGPROC>(&STATUSBARPROC));
  if (!g_progress.dialog) return 0;
  g_progress.cancelled = false;
  if (!d.session || !IsIconic(d.session)) {
    ShowWindow(g_progress.dialog, SW_SHOW);
    UpdateWindow(g_progress.dialog);
  }
  // Lets the new dialog paint before the caller goes on connecting. Input is not dropped here,
  // unlike in EndConversation, so a click on Cancel gets through.
  pump_keeping_quit(false);
  return 1;
}

void CloseProgressDialog() {
  // The dialog may already have gone with its owner window, so the handle is checked before it is
  // destroyed.
  if (g_progress.dialog && IsWindow(g_progress.dialog)) DestroyWindow(g_progress.dialog);
  g_progress.dialog = 0;
  g_progress.cancelled = false;
}

HWND progress_dialog() { return g_progress.dialog; }

void dsp_install_command_ports() {
  // The host's own dialogs, with the progress dialog of this program.
  static HostUiPorts ui;
  // The host's defaults are copied first and the members below then replace some of them; the
  // other order would undo the replacements. The static object keeps the address given to
  // host_connect_ui valid after this function returns.
  ui = host_dialog_ports();
  ui.open_progress = [](void*, int device) { OpenProgressDialog(device); };
  ui.close_progress = [](void*) { CloseProgressDialog(); };
  ui.progress_cancelled = [](void*) { return g_progress.cancelled; };
  ui.toggle_connection = [](void*) { ToggleConnection(); };
  host_connect_ui(&ui, nullptr);
}
