// The display program's side of macros and hotspots: what the macro and
// hotspot services need of the program, the button pad's macro message,
// the idle work's macro step and the session window's clicks.
#include "dsp.h"
#include "hotspot.h"
#include "macro.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "win/atom.h"

namespace {

// Hands the macro and hotspot services function pointers that read dsp_state() at each call, so
// they see the current session, directory and language, not those of connect time. Outside events
// become macro calls: a message's atom names a macro to play, the idle pass reports whether input
// can go to the host, and clicks start or pause playback.
HWND session() { return dsp_state().session; }
std::string config_dir() { return dsp_state().config_dir; }
HINSTANCE language() { return dsp_state().language; }

void repaint_status() {
  if (HWND w = dsp_state().session)
    if (HDC dc = GetDC(w)) {
      PaintStatusLine(dc);
      ReleaseDC(w, dc);
    }
}

}  // namespace

void dsp_connect_macros() {
  MacroHost m;
  m.session = &session;
  m.config_dir = &config_dir;
  m.language = &language;
  m.text = [](UINT id) { return dsp_text(id); };
  m.repaint_status = &repaint_status;
  macro_connect(m);
  HotspotHost h;
  h.session = &session;
  h.config_dir = &config_dir;
  h.config_file = [] { return dsp_state().config_file; };
  h.device = [] { return dsp_state().device; };
  h.language = &language;
  h.text = [](UINT id) { return dsp_text(id); };
  hotspot_connect(h);
}

void dsp_disconnect_macros() {
  macro_disconnect();
  hotspot_disconnect();
}

void dsp_keystroke_macro(LPARAM atom) {
  char name[kMacroNameMax + 1] = "";
  const ATOM a = static_cast<ATOM>(atom);
  const UINT n = GlobalGetAtomName(a, name, sizeof name);
  // Deleting the atom gives up the message's reference, so the name is copied out first; a failed
  // lookup still deletes it.
  GlobalDeleteAtom(a);
  if (n) PlayMacroFile(name);
}

void dsp_macro_idle() {
  const ConvState& c = conv_state();
  const S5250Model& m = s5250_model();
  // One failing condition makes this false, and MacroIdle is still called then.
  const bool ready = c.state == kConvSend && m.invited && c.host_turn && !c.awaiting_startup &&
                     !m.keyboard_inhibited;
  MacroIdle(ready);
}

void dsp_macro_box() {
  if (MacroPlaying() || MacroRecording()) ToggleMacroPause();
  else {
    repaint_status();
    StartMacroPlayback();
  }
}

void dsp_message_box_click() {
  if (!MacroPlaying()) PlayMessageMacro();
}
