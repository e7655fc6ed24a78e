// LOCRES start-up and exit: the library's own instance (its texts), the
// string pool, the WIN.INI date and time settings and the VLMUI services.
//
// LOCRES is linked, not loaded, so its start-up runs on first use and its
// exit when the process ends (registered after start-up has touched the
// platform's tables, so they are still there when it runs).
#include <cstdlib>

#include "locres_testing.h"
#include "lr_internal.h"
#include "vlmui.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

struct State {
  bool started = false;
  bool starting = false;
  bool exit_registered = false;
  HINSTANCE self = 0;
  HINSTANCE vlmui = 0;
  VLMUI_ANNOUNCE_PROC announce = nullptr;
  VLMUI_DIALOGBOX_PROC dialog_box = nullptr;
  VLMUI_DIALOGBOXPARAM_PROC dialog_box_param = nullptr;
  VLMUI_CREATEDIALOG_PROC create_dialog = nullptr;
  VLMUI_CREATEDIALOGPARAM_PROC create_dialog_param = nullptr;
  VLMUI_MESSAGEBOX_PROC message_box = nullptr;
};

State& st() {
  static State s;
  return s;
}

FARPROC ordinal(HINSTANCE module, int n) { return GetProcAddress(module, MAKEINTRESOURCE(n)); }

void bind_vlmui(State& s) {
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  if (h < 32) return;
  s.vlmui = h;
  s.announce = lr::proc_as<VLMUI_ANNOUNCE_PROC>(ordinal(h, VLMUI_ORD_ANNOUNCEDIALOG));
  s.dialog_box = lr::proc_as<VLMUI_DIALOGBOX_PROC>(ordinal(h, VLMUI_ORD_DIALOGBOX));
  s.dialog_box_param =
      lr::proc_as<VLMUI_DIALOGBOXPARAM_PROC>(ordinal(h, VLMUI_ORD_DIALOGBOXPARAM));
  s.create_dialog = lr::proc_as<VLMUI_CREATEDIALOG_PROC>(ordinal(h, VLMUI_ORD_CREATEDIALOG));
  s.create_dialog_param =
      lr::proc_as<VLMUI_CREATEDIALOGPARAM_PROC>(ordinal(h, VLMUI_ORD_CREATEDIALOGPARAM));
  s.message_box = lr::proc_as<VLMUI_MESSAGEBOX_PROC>(ordinal(h, VLMUI_ORD_MESSAGEBOX));
  if (auto start = lr::proc_as<VLMUI_STARTUP_PROC>(ordinal(h, VLMUI_ORD_STARTUP))) start();
}

void library_exit() {
  State& s = st();
  if (!s.started) return;
  lr::pool_release();
  if (s.vlmui) {
    if (auto stop = lr::proc_as<VLMUI_SHUTDOWN_PROC>(ordinal(s.vlmui, VLMUI_ORD_SHUTDOWN)))
      stop();
    FreeLibrary(s.vlmui);
  }
  if (s.self) FreeLibrary(s.self);
  bool registered = s.exit_registered;
  s = State{};
  s.exit_registered = registered;
}

}  // namespace

namespace lr {

bool ensure_started() {
  State& s = st();
  if (s.started) return true;
  if (s.starting) return false;
  s.starting = true;
  // Our own texts are the resources beside the library (locres.res).
  HINSTANCE self = LoadLibrary("LOCRES.DLL");
  s.self = self >= 32 ? self : 0;
  // The resource tables must exist before the exit routine is registered,
  // so that they are still there when it frees our module.
  if (s.self) FindResource(s.self, MAKEINTRESOURCE(1), RT_STRING);
  if (!pool_create()) {
    if (s.self) FreeLibrary(s.self);
    s.self = 0;
    s.starting = false;
    return false;
  }
  read_intl_settings();
  bind_vlmui(s);
  s.starting = false;
  s.started = true;
  if (!s.exit_registered) {
    s.exit_registered = true;
    std::atexit(library_exit);
  }
  return true;
}

HINSTANCE own_instance() { return st().self; }

std::string own_string(UINT id, int max_len) {
  HINSTANCE self = st().self;
  if (!self || max_len <= 0) return {};
  std::string buf(static_cast<size_t>(max_len) + 1, '\0');
  int n = LoadString(self, id, buf.data(), max_len + 1);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

void vlmui_announce(WORD template_id) {
  if (st().announce) st().announce(template_id);
}

int vlmui_dialog_box(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                     LPARAM init) {
  State& s = st();
  if (param) return s.dialog_box_param ? s.dialog_box_param(module, name, owner, proc, init) : -1;
  return s.dialog_box ? s.dialog_box(module, name, owner, proc) : -1;
}

HWND vlmui_create_dialog(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                         LPARAM init) {
  State& s = st();
  if (param)
    return s.create_dialog_param ? s.create_dialog_param(module, name, owner, proc, init) : 0;
  return s.create_dialog ? s.create_dialog(module, name, owner, proc) : 0;
}

int vlmui_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  return st().message_box ? st().message_box(owner, text, caption, style) : 0;
}

}  // namespace lr

namespace locres::testing {

void restart() {
  lr::reset_slots();
  lr::reset_error_state();
  library_exit();
  lr::reset_intl_settings();
}

bool started() { return st().started; }

}  // namespace locres::testing
