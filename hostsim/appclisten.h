// hostsim's APPC front: a listener on 127.0.0.1 for the stand-in SNA
// stack's conversations. Each connection is one conversation: the allocate
// carries the transaction program name, the security fields and the
// start-up request; the partner checks the user id and password (security
// "program") against its users, then serves the scripted host in the APPC
// record form with half-duplex turns.
//
// DESIGN: one thread polls the listening socket and every conversation, so
// the stack can be driven on the test's window thread. The conversation's
// log (what the partner read, how it ended) is kept for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "hostsim.h"

struct HsAppcOptions {
  HsSettings settings;
  uint16_t port = 0;        // 0: a free port of the system's choice
  // Transaction programs served by a function in place of the display
  // host, by TP name: each whole record from the PC gets one answer
  // record, and the turn goes back with it. Called on the listener's thread.
  std::map<std::string, std::function<std::vector<uint8_t>(std::span<const uint8_t>)>> services;
};

struct HsAppcConversation {
  std::string tp_name;      // ANSI, blanks cut
  std::string user;         // the user id the allocate carried
  std::string mode;
  uint8_t security = 0, sync_level = 0, conv_type = 0;
  size_t pip_length = 0;
  bool security_failed = false;
  bool closed = false;
  bool abended_by_partner = false;   // the stack's side ended abnormally
  bool ended_normally = false;       // the stack's side deallocated
  int records_in = 0;                // whole records from the stack
  int records_out = 0;
  int confirms = 0;                  // confirm requests answered
  HsScreen screen = HsScreen::None;
};

struct HsAppcServer;

HsAppcServer* hs_appc_start(const HsAppcOptions& options);
uint16_t hs_appc_port(const HsAppcServer* server);
std::vector<HsAppcConversation> hs_appc_conversations(HsAppcServer* server);
// The host ends conversation `index` abnormally (deallocate abend).
void hs_appc_abend(HsAppcServer* server, size_t index);
// The host sends `record` on conversation `index` when it next has the turn.
void hs_appc_queue(HsAppcServer* server, size_t index, std::vector<uint8_t> record, bool give_turn);
// Waits (at most `ms`) for `count` conversations to have been allocated.
bool hs_appc_wait(HsAppcServer* server, size_t count, int ms);
void hs_appc_stop(HsAppcServer* server);
