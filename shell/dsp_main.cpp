// The display emulator's entry: the language library, the control window,
// the registered messages, and the one message loop with its idle work.
#include <algorithm>
#include <cstring>

#include "dsp.h"
#include "dsp_dde.h"
#include "macro.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "locres.h"
#include "sharedhelpers.h"
#include "win/file.h"
#include "win/task.h"

namespace {

DspState g_dsp;
DspPassHook g_pass_hook = nullptr;
constexpr const char* kControlClass = "KX400CTL5250";

// Longest sleep of an idle loop: the attribute blink's period.
constexpr UINT kWakeTimer = 1;
constexpr UINT kBlinkPeriodMs = 200;

}  // namespace

DspState& dsp_state() { return g_dsp; }
void dsp_reset() { g_dsp = DspState{}; }
void dsp_set_pass_hook(DspPassHook hook) { g_pass_hook = hook; }

std::string dsp_text(UINT id) { return g_dsp.language ? lang_text(g_dsp.language, id) : std::string(); }

int dsp_warning_text(HWND owner, UINT id, const char* arg, UINT buttons) {
  const std::string format = dsp_text(id);
  if (format.empty()) return 0;
  char text[512];
  if (arg) wsprintf(text, format.c_str(), arg);
  else lstrcpyn(text, format.c_str(), sizeof text);
  return MessageBox(owner, text, g_dsp.caption.c_str(), buttons | MB_ICONEXCLAMATION);
}

void ShowInfoBox(const char* text) {
  MessageBeep(0);
  HWND focus = GetFocus();
  MessageBox(focus, text, nullptr, MB_OK | MB_ICONINFORMATION);
  if (focus) SetFocus(focus);
}

// ---- Language library -------------------------------------------------------

int FindLanguageLibrary() {
  const std::string dir = g_dsp.program_dir;
  std::string name;
  int state = 0;
  std::string path;
  const std::string default_ini = dir + "DEFAULT.INI";
  char code[8] = "";
  if (!FileExists(default_ini.c_str())) {
    name = "DEFAULT.INI";
    state = 1;
  } else {
    GetPrivateProfileString("Configuration", "DistLanguage", "", code, 3, default_ini.c_str());
    if (!code[0]) {
      name = "DEFAULT.INI";
      state = 2;
    }
  }
  if (state == 0) {
    char pattern[260];
    lstrcpyn(pattern, (dir + "nb400lng.??").c_str(), sizeof pattern);
    FillNamePattern(pattern, code);
    path = pattern;
    if (!FileExists(path.c_str())) {
      name = GetFileNamePart(path.c_str());
      state = 3;
    } else {
      g_dsp.language = LoadLibrary(path.c_str());
      if (g_dsp.language < 32) {
        g_dsp.language = 0;
        name = GetFileNamePart(path.c_str());
        state = 4;
      }
    }
  }
  if (state != 0) {
    // The first language library of any extension.
    path.clear();
    find_t found{};
    if (_dos_findfirst((dir + "nb400lng.*").c_str(), _A_NORMAL, &found) == 0) path = dir + found.name;
    if (path.empty()) {
      MessageBeep(0);
      return 0;
    }
    g_dsp.language = LoadLibrary(path.c_str());
    if (g_dsp.language < 32) {
      g_dsp.language = 0;
      MessageBeep(0);
      return 0;
    }
  }
  g_dsp.caption = dsp_text(1400);
  const size_t dot = path.rfind('.');
  g_dsp.language_code = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (state != 0) {
    static constexpr UINT kWarnings[] = {961, 962, 963, 966};
    const std::string format = dsp_text(kWarnings[state - 1]);
    const std::string caption = dsp_text(967);
    if (!format.empty() && !caption.empty()) {
      char text[512];
      wsprintf(text, format.c_str(), name.c_str());
      MessageBox(0, text, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
  }
  return 1;
}

// ---- Control window ---------------------------------------------------------

extern "C" LRESULT FCTLPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != 0 && msg == g_dsp.msg_vlmquery) return 0;  // no host session here
  switch (msg) {
    case WM_CREATE:
      if (!g_dsp.msg_vlmquery) g_dsp.msg_vlmquery = RegisterWindowMessage("VLMQUERY");
      g_dsp.dde = false;  // the DDE server starts with the session
      return 0;
    case WM_DDE_INITIATE:
      DdeInitiate(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CLOSE:
      ShutdownDdeServer(hwnd);
      return 0;  // not destroyed here
    case WM_QUERYENDSESSION:
      // A macro that plays or records is stopped first (its recording saved).
      if (MacroPlaying() || MacroRecording()) {
        MessageBeep(0);
        if (dsp_warning_text(g_dsp.session ? g_dsp.session : hwnd, kTxtMacroActive, nullptr, MB_YESNO) == IDNO)
          return 0;
        StopMacro();
      }
      // Only a question: the answer changes nothing, the work waits for
      // WM_ENDSESSION, which says the end really comes.
      return conv_state().connected && conv_state().state != kConvReset && !ConfirmExit(1) ? 0 : 1;
    case WM_ENDSESSION:
      if (wParam) {
        ShutdownSession();
        PostQuitMessage(0);
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

namespace {

bool create_control_window() {
  WNDCLASS probe{};
  if (!FindWindow(kControlClass, nullptr) || !GetClassInfo(g_dsp.instance, kControlClass, &probe)) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &FCTLPROC;
    wc.cbWndExtra = 4;
    wc.hInstance = g_dsp.instance;
    wc.hIcon = LoadIcon(0, IDI_APPLICATION);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kControlClass;
    RegisterClass(&wc);
  }
  const DspMetrics& m = g_dsp.metrics;
  const int w = std::min(m.screen_w, 2 * (m.frame_w + m.border_w) + 384);
  const int aspect = std::max(1, (m.screen_w / 4) / std::max(1, m.screen_h / 3));
  const int h = std::min(m.screen_h, std::max(162, (2 * (m.frame_h + m.border_h) + 240) / aspect));
  g_dsp.control = CreateWindow(kControlClass, "", WS_POPUP | WS_DLGFRAME, (m.screen_w - w) / 2,
                               (m.screen_h - h) / 2, w, h, 0, 0, g_dsp.instance, nullptr);
  if (!g_dsp.control) {
    UnregisterClass(kControlClass, g_dsp.instance);
    ShowInfoBox(dsp_text(999).c_str());
    return false;
  }
  host_context().control_window = g_dsp.control;
  SetWindowWord(g_dsp.control, 0, static_cast<WORD>(-1));
  SetWindowWord(g_dsp.control, 2, 0);
  return true;
}

}  // namespace

int DspStartProgram(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int cmd_show) {
  SetCursor(LoadCursor(0, IDC_WAIT));
  g_dsp.instance = instance;
  g_dsp.prev_instance = prev;
  char module[251];
  GetModuleFileName(instance, module, sizeof module);
  char* slash = strrchr(module, '\\');
  if (!slash) {
    ReleaseResources();
    return 0;
  }
  slash[1] = 0;
  g_dsp.program_dir = module;
  host_context().program_dir = g_dsp.program_dir;
  if (!FindLanguageLibrary()) return 0;
  if (LR_INITRESOURCES(4, "nb4lrres.dll", 1) == 1) {
    g_dsp.lr_slot = true;
  } else {
    const std::string text = dsp_text(1498), caption = dsp_text(904);
    if (!text.empty() && !caption.empty()) {
      MessageBox(0, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      ReleaseResources();
      return 0;
    }
  }
  host_context().language = g_dsp.language;
  host_context().caption = g_dsp.caption;
  InUseTable in_use{};
  FillInUseTable(in_use);
  if (!prev && std::all_of(in_use.begin(), in_use.end(), [](uint8_t v) { return v == 0; })) {
    const std::string logo = g_dsp.program_dir + "Signon.exe";
    if (FileExists(logo.c_str())) g_dsp.logo_started = WinExec((logo + " /i").c_str(), SW_SHOW) >= 32;
  }
  ReadSystemMetrics();
  if (!create_control_window()) return 0;
  g_dsp.started_minimised = cmd_show == SW_SHOWMINNOACTIVE;
  g_dsp.about = LoadBitmap(g_dsp.language, "ABOUT");
  if (!g_dsp.about) {
    ShowInfoBox(dsp_text(1200).c_str());
    ReleaseResources();
    return 0;
  }
  g_dsp.msg_common_changed = RegisterWindowMessage("NB400DSP Common area changed");
  g_dsp.msg_hllapi = RegisterWindowMessage("ZAZEVID to Session msg");
  g_dsp.msg_cmdtool = RegisterWindowMessage("CmdTool Hide Cmd");
  if (!StartSession(cmd_line ? cmd_line : "", in_use, g_dsp.logo_started)) {
    ReleaseResources();
    return 0;
  }
  g_dsp.accel = LoadAccelerators(g_dsp.language, "HOTKEYS");
  g_dsp.msg_f10 = RegisterWindowMessage("NB400DSP F10 msg");
  g_dsp.msg_printkey = RegisterWindowMessage("NB400DSP Printkey msg");
  g_dsp.msg_keystroke = RegisterWindowMessage("NB400DSP 5250 Keystroke");
  g_dsp.msg_hexkey = RegisterWindowMessage("Hex mode key");
  profile_state().profile.save_settings = true;
  return 1;
}

// ---- The message loop -------------------------------------------------------

namespace {

void translate_dispatch(MSG& msg) {
  TranslateMessage(&msg);
  DispatchMessage(&msg);
}

// The session window's key messages; everything else is dispatched.
void handle_message(MSG& msg) {
  // The connection's progress dialog takes its own keys (Escape cancels).
  if (HWND progress = progress_dialog(); progress && IsDialogMessage(progress, &msg)) return;
  if (msg.hwnd && g_dsp.accel && TranslateAccelerator(g_dsp.session ? g_dsp.session : msg.hwnd,
                                                      g_dsp.accel, &msg)) {
    g_dsp.held_keyup = 0;
    return;
  }
  if (msg.message == g_dsp.msg_keystroke && g_dsp.msg_keystroke) {
    if (msg.wParam == 1) QueueFunction(static_cast<uint16_t>(msg.lParam));
    else if (msg.wParam == 2) dsp_keystroke_macro(msg.lParam);
    return;
  }
  UINT message = msg.message;
  if ((message == g_dsp.msg_f10 || message == g_dsp.msg_printkey) && message) message = WM_KEYDOWN;
  const bool own = msg.hwnd && msg.hwnd == g_dsp.session;
  if (!own || (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN &&
               message != WM_CHAR && message != WM_SYSKEYUP)) {
    translate_dispatch(msg);
    return;
  }
  // Escape only leaves help mode: the key goes no further.
  if (message == WM_KEYDOWN && g_dsp.help_mode && msg.wParam == VK_ESCAPE) {
    g_dsp.help_mode = false;
    SetCursor(static_cast<HCURSOR>(GetClassWord(g_dsp.session, GCW_HCURSOR)));
    if (HWND toolbar = session_toolbar(g_dsp.session)) SetClassWord(toolbar, GCW_HCURSOR, LoadCursor(0, IDC_ARROW));
    return;
  }
  if (message == WM_KEYDOWN && g_dsp.numlock_forced && msg.wParam == VK_NUMLOCK) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_NUMLOCK] |= 1;
    SetKeyboardState(keys);
  }
  // The key steps (key-up list, pseudo codes, character records) are the
  // keyboard's; what it does not consume is translated and dispatched.
  if (KbdKeyMessage(message, msg.wParam, msg.lParam)) return;
  translate_dispatch(msg);
}

// What the idle work had in hand: when any of it changed the next pass runs
// at once, else the loop may sleep until something arrives.
struct Progress {
  uint8_t state;
  bool connected, host_turn, inhibited, noted;
  uint32_t accumulated;
  uint16_t action;
  int ring_in, ring_out;
  bool operator==(const Progress&) const = default;
};
Progress progress() {
  const ConvState& c = conv_state();
  const KbdState& k = kbd_state();
  return {c.state, c.connected, c.host_turn, s5250_model().keyboard_inhibited, c.step_noted,
          c.accumulated, k.vKEY.cls, k.ring_in, k.ring_out};
}

// The idle work; true when it moved something.
bool idle_work() {
  const Progress before = progress();
  PumpConversation();
  IdleUpdate();
  HllapiIdle();
  return !(progress() == before);
}

}  // namespace

void IdleUpdate() {
  KbdState& k = kbd_state();
  if ((k.status_indicators & 0x01) && k.ring_in == k.ring_out) {
    k.status_indicators &= ~0x01;
    k.status_indicators |= 0x80;
  }
  if (pcf_running() || s5250_model().ps[637] == 0xFE)
    for (int i = 0; i < 3; ++i) PollScreenFileRequest();
  KbdIdleKeys();
  dsp_macro_idle();
  if (k.vKEY.cls != 0 && !(k.status_indicators & 0x01)) k.status_indicators |= 0x01 | 0x80;
  if (k.status_indicators != g_dsp.status_painted && g_dsp.session) {
    g_dsp.status_painted = k.status_indicators;
    if (HDC dc = GetDC(g_dsp.session)) {
      PaintStatusLine(dc);
      ReleaseDC(g_dsp.session, dc);
    }
    k.status_indicators &= ~0x80;
    g_dsp.status_painted = k.status_indicators;
  }
  if (!g_dsp.session || IsIconic(g_dsp.session) || paint_state().mark_shown) return;
  paint_blink_step(GetTickCount());
}

bool DspLoopPass(int& code, bool& in_hand) {
  if (g_pass_hook) g_pass_hook();
  MSG msg;
  if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    in_hand = true;
    if (msg.message == WM_QUIT || (msg.message == WM_ENDSESSION && msg.wParam)) {
      if (!g_dsp.cleaned_up) {
        ShutdownSession();
        ReleaseResources();
      }
      code = static_cast<int>(msg.wParam);
      return false;
    }
    if (msg.message == WM_TIMER && msg.hwnd == g_dsp.control && msg.wParam == kWakeTimer) return true;
    handle_message(msg);
    return true;
  }
  in_hand = false;
  if (!g_dsp.session) return true;
  if (GetFocus() == g_dsp.session) {
    g_dsp.skipped = 0;
    g_dsp.pacing_time = 0;
    in_hand = idle_work();
    return true;
  }
  const DWORD now = GetTickCount();
  if (g_dsp.pacing_time == 0) g_dsp.pacing_time = now;
  if (now - g_dsp.pacing_time > 1000 || g_dsp.skipped > 10) {
    g_dsp.skipped = 0;
    g_dsp.pacing_time = now;
    in_hand = idle_work();
  } else {
    ++g_dsp.skipped;
    in_hand = true;  // the skipped work is still to do
  }
  return true;
}

namespace {

// How long an idle loop may sleep: the cursor blink's period while the
// cursor blinks, the attribute blink's while a cell on the screen blinks,
// else a second (the unfocused pacing's).
UINT wake_period() {
  // An unfocused session runs its idle work at most once a second anyway.
  if (!g_dsp.session || GetFocus() != g_dsp.session || IsIconic(g_dsp.session)) return 1000;
  const S5250Model& m = s5250_model();
  const PaintProfile& p = paint_profile();
  if (p.blink_pref || m.blink_cursor) return kBlinkPeriodMs;
  if (m.attribute_plane) {
    const int cells = std::min<int>(m.rows * m.columns, kS5250PsSize);
    for (int i = 0; i < cells; ++i)
      if (paint_row(p, m.attribute_plane[i])[kRowBlink]) return 2 * kBlinkPeriodMs;
  }
  return 1000;
}

}  // namespace

int RunMessageLoop() {
  // The loop sleeps in the desktop's wait (its events, the sockets, the next
  // timer) only when a pass found nothing to do twice in a row; the wake-up
  // timer bounds the sleep by what must be redrawn meanwhile.
  int code = 0, quiet = 0;
  UINT period = 0;
  for (;;) {
    bool in_hand = true;
    if (!DspLoopPass(code, in_hand)) break;
    quiet = in_hand ? 0 : quiet + 1;
    if (quiet >= 2) {
      if (const UINT want = wake_period(); want != period && g_dsp.control) {
        period = want;
        SetTimer(g_dsp.control, kWakeTimer, period, nullptr);
      }
      WaitMessage();
      quiet = 0;
    }
  }
  return code;
}
