// The session's side of the colour editor and the toolbar schemes: the
// session record they are given, and the toolbar's life with the session
// window (made at creation, docked on resizes, its height in the layout).
#include "cfgsession.h"
#include "dsp.h"
#include "profile.h"
#include "s5250pnt.h"
#include "scheme.h"
#include "toolbar.h"

namespace {

void toolbar_layout(int height) {
  DspState& d = dsp_state();
  PaintState& ps = paint_state();
  if (ps.toolbar_h == height) return;
  ps.toolbar_h = height;
  if (!d.session || !d.session_running) return;
  // The window keeps the screen's size when it sizes itself to the font.
  if (profile_state().profile.auto_size && !IsZoomed(d.session) && !IsIconic(d.session)) SizeWindowToFit(0);
  UpdateScrollBars();
  InvalidateRect(d.session, nullptr, TRUE);
}

}  // namespace

CfgSession dsp_cfg_session() {
  const DspState& d = dsp_state();
  CfgSession s;
  s.session = d.session;
  s.language = d.language;
  s.config_dir = d.config_dir;
  s.program_dir = d.program_dir;
  s.language_code = d.language_code;
  s.caption = d.caption;
  s.device = d.device;
  return s;
}

void dsp_toolbar_setup(int device) {
  const SessionProfile& p = profile_state().profile;
  CfgSession s = dsp_cfg_session();
  s.device = device;
  ToolbarHooks hooks;
  hooks.layout_changed = toolbar_layout;
  toolbar_reset();
  toolbar_setup(s, p.show_toolbar, p.auto_select, p.auto_size, hooks);
}

void dsp_toolbar_created(HWND session) { CreateToolbar(session, false); }

void dsp_toolbar_sized() {
  if (HWND tb = toolbar_state().toolbar) TB_RESIZE(tb, TRUE);
}

void dsp_toolbar_destroyed() { toolbar_state().toolbar = 0; }

void dsp_toolbar_restricted(bool editing_locked) {
  if (editing_locked) LockToolbarEditing();
  ToolbarState& t = toolbar_state();
  // Its own style: the session window itself is not shown yet.
  if (t.toolbar && t.shown && !(GetWindowLong(t.toolbar, GWL_STYLE) & WS_VISIBLE)) {
    t.shown = false;
    ShowToolbarState();
  }
}
