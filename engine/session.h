// The display session assembled from the engine's libraries: one reset of
// every part in one order, and one call that connects the session to the
// ports a program provides.
//
// Consumers of the session's outputs (painter, DDE, HLLAPI, macros, the PC
// file service) subscribe to s5250_events() themselves; the session's own
// parts (conversation driver, text-assist mode) are subscribed by
// session_connect.
#pragma once

#include <optional>
#include <span>

#include "s5250events.h"

// What a program gives the session; every entry starts as "not available".
struct SessionPorts {
  // Starts a program by command line for the host's PC command (WinExec
  // result); not available: host commands are not run.
  std::optional<unsigned> (*win_exec)(void* user, const char* command_line) =
      &s5250_unavailable::no_launcher;
  // A resource table of the program by name (the ERROR sense codes).
  std::span<const uint8_t> (*load_rcdata)(void* user, const char* name) =
      &s5250_unavailable::no_rcdata;
};

// Back to the state at program start, in this order: screen model (its
// configuration kept), keyboard, text-assist mode, PC file service,
// conversation. Subscriptions and ports stay as they are.
void session_reset();

// Connects the session: the engine's parts answer the interpreter's
// questions (window, text mode, operator record, repaint hold, the marker
// screen's text in the session's language), the
// conversation driver and text-assist mode subscribe to its events, and the
// program's ports (nullptr: none) take the rest. `ports` must outlive the
// connection.
void session_connect(const SessionPorts* ports, void* user);

// Every subscription dropped and every port back to "not available".
void session_disconnect();
