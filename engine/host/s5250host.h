// What the host-side modules of a display session (conversation driver,
// start-up, adapter binding, error reports, trace) need of the program
// around them: the language library, the session window, the program's
// caption and directory, and the few windows they open.
//
// DESIGN: one context per program, filled by the shell at start-up and by
// tests. The dialogs and warning boxes are ports (HostUiPorts) the program
// connects with one call: the shell connects the real windows
// (s5250dlg.cpp), tests connect recorders. A port not available means that
// window cannot be shown: the caller goes on as when the user closed it, so
// nothing is ever taken as confirmed by a window nobody saw. What the
// modules tell (the status line or the window needs drawing) are events.
#pragma once

#include <cstdint>
#include <string>

#include "s5250events.h"
#include "win/types.h"

// Which communication dialog ReportCommError opens.
enum class CommDialog { CommErr, TcpCommErr, CommSts, TcpCommSts };

// Every entry starts as "not available": no box, no dialog (the SIGNON
// dialog answers 0, closed), no progress dialog and nothing cancelled.
struct HostUiPorts {
  // A warning box with the program caption over the control window.
  void (*warning)(void* user, const char* text) = [](void*, const char*) {};
  // The SIGNON dialog. Returns 101 (OK) with user id and password filled
  // (at most 10 characters each), 102 (Cancel) or 0 (closed).
  int (*signon)(void* user, const char* partner_alias, std::string& user_id,
                std::string& password) = [](void*, const char*, std::string&, std::string&) {
    return 0;
  };
  // The communication error or status dialog, modal over the session window.
  void (*comm_dialog)(void* user, CommDialog which) = [](void*, CommDialog) {};
  // FlashWindow on the session window's caption.
  void (*flash_caption)(void* user, bool invert) = [](void*, bool) {};
  // The progress dialog of a TN5250 connect: opened after a successful
  // open, closed on reset.
  void (*open_progress)(void* user, int device) = [](void*, int) {};
  void (*close_progress)(void* user) = [](void*) {};
  bool (*progress_cancelled)(void* user) = [](void*) { return false; };
  void (*toggle_connection)(void* user) = [](void*) {};
};
// `ports` must outlive the connection; nullptr: not available.
void host_connect_ui(const HostUiPorts* ports, void* user);
struct HostUiConnection {
  const HostUiPorts* ports;
  void* user;
};
const HostUiConnection& host_ui();

// What the host-side modules tell (whether the window is iconic is the
// session's is_iconic port).
struct HostEvents {
  S5250Event<> status_line_due;   // the status line needs drawing
  S5250Event<> window_due;        // the whole window needs drawing

  void clear_all() {
    status_line_due.clear();
    window_due.clear();
  }
};
HostEvents& host_events();

struct HostContext {
  HINSTANCE language = 0;     // the language library (texts, dialogs)
  HINSTANCE tables = 0;       // module holding the RCDATA tables; 0 = the program
  HWND session_window = 0;
  HWND control_window = 0;
  std::string caption = "NB400DSP";
  std::string session_title;
  std::string program_dir;    // DOS path with its trailing backslash
  int device = 1;
};

HostContext& host_context();
// Back to the start: empty context, no UI ports, no subscribers.
void host_reset_context();

// Language text `id`, at most 255 characters; "" when it cannot be loaded.
std::string host_text(unsigned id);
// Shows a warning box with the text `id` formatted by wsprintf with the
// arguments; a text that cannot be loaded is skipped.
void host_warning(unsigned id, ...);
// The program directory as a DOS path with its trailing backslash (the
// context's when set, else the running program's).
std::string host_program_dir();
