// What the host-side modules of a display session (conversation driver,
// start-up, adapter binding, error reports, trace) need of the program
// around them: the language library, the session window, the program's
// caption and directory, and the few windows they open.
//
// DESIGN: one context per program, filled by the shell at start-up and by
// tests. The dialogs and warning boxes go through a table of functions
// (HostUi): the shell installs the real ones (s5250dlg.cpp), tests install
// recorders. A function left empty means that window cannot be shown: the
// caller goes on as when the user closed it, so nothing is ever taken as
// confirmed by a window nobody saw.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

// Which communication dialog ReportCommError opens.
enum class CommDialog { CommErr, TcpCommErr, CommSts, TcpCommSts };

struct HostUi {
  // A warning box with the program caption over the control window.
  void (*warning)(const char* text) = nullptr;
  // The SIGNON dialog. Returns 101 (OK) with user id and password filled
  // (at most 10 characters each), 102 (Cancel) or 0 (closed).
  int (*signon)(const char* partner_alias, std::string& user_id, std::string& password) = nullptr;
  // The communication error or status dialog, modal over the session window.
  void (*comm_dialog)(CommDialog which) = nullptr;
  // FlashWindow on the session window's caption.
  void (*flash_caption)(bool invert) = nullptr;
  // Status line and whole-window repaints (whether the window is iconic is
  // the session's is_iconic port).
  void (*repaint_status)() = nullptr;
  void (*repaint_window)() = nullptr;
  // The progress dialog of a TN5250 connect: opened after a successful
  // open, closed on reset.
  void (*open_progress)(int device) = nullptr;
  void (*close_progress)() = nullptr;
  bool (*progress_cancelled)() = nullptr;
  void (*toggle_connection)() = nullptr;
};

struct HostContext {
  HINSTANCE language = 0;     // the language library (texts, dialogs)
  HINSTANCE tables = 0;       // module holding the RCDATA tables; 0 = the program
  HWND session_window = 0;
  HWND control_window = 0;
  std::string caption = "NB400DSP";
  std::string session_title;
  std::string program_dir;    // DOS path with its trailing backslash
  int device = 1;
  HostUi ui;
};

HostContext& host_context();
// Back to the start: empty context, no hooks.
void host_reset_context();

// Language text `id`, at most 255 characters; "" when it cannot be loaded.
std::string host_text(unsigned id);
// Shows a warning box with the text `id` formatted by wsprintf with the
// arguments; a text that cannot be loaded is skipped.
void host_warning(unsigned id, ...);
// The program directory as a DOS path with its trailing backslash (the
// context's when set, else the running program's).
std::string host_program_dir();
