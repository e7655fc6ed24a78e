// hostsim's TN5250 front: a Telnet server on 127.0.0.1 that leads the
// negotiation as an IBM i Telnet server does (DO TERMINAL-TYPE, SB SEND,
// then DO/WILL END-OF-RECORD and DO/WILL BINARY), then serves the scripted
// host's screens as records ended by IAC EOR. Test modes put faults on the
// wire: every byte in its own segment, extra records in the first segment,
// close right after a record, reset in the middle of one, silence, refuse.
//
// DESIGN: the server runs on a thread of its own with plain POSIX sockets
// and poll(), so a test can drive the adapter on the window thread while
// the host answers. It keeps a log of every byte it sent and received, in
// the order of the socket calls, for wire checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim.h"

enum class HsTnMode {
  Normal,
  ByteSegments,       // every byte goes out in its own send
  CloseAfterRecord,   // the first screen, then the host closes
  Reset,              // half of the first screen, then a reset
  CloseMidRecord,     // half of the first screen, then an orderly close
  CloseInNegotiation, // the client's WILL TERMINAL-TYPE, then an orderly close
  StopReading,        // the first screen, then nothing more is read (small receive buffer)
  Silence,            // accepts and never says a thing
  Refuse,             // nothing listens on the port
};

struct HsTnOptions {
  HsSettings settings;
  HsTnMode mode = HsTnMode::Normal;
  uint16_t port = 0;                  // 0: a free port of the system's choice
  // Telnet commands sent before DO TERMINAL-TYPE (odd options a host may ask).
  std::vector<uint8_t> preamble;
  // Records sent in the same segment as the first screen, before it.
  std::vector<std::vector<uint8_t>> first_records;
  bool first_records_only = false;    // send them instead of the sign-on screen
  // Commands sent once the negotiation is done, before the first screen.
  std::vector<uint8_t> after_negotiation;
};

struct HsTnSegment {
  bool from_client = false;
  std::vector<uint8_t> bytes;
};

struct HsTnConnection {
  std::vector<HsTnSegment> wire;              // every send and recv, in order
  std::string terminal_type;                  // the IS name the client sent
  std::vector<std::vector<uint8_t>> records;  // client records, IAC undoubled
  std::vector<std::vector<uint8_t>> commands; // client commands (IAC ...), each whole
  bool negotiated = false;
  bool closed = false;
  int screens = 0;                            // host records sent
  HsScreen screen = HsScreen::None;
  std::string user;
};

struct HsTnServer;

// Starts listening; nullptr when the socket cannot be had.
HsTnServer* hs_tn_start(const HsTnOptions& options);
uint16_t hs_tn_port(const HsTnServer* server);
// A copy of what each connection so far has logged.
std::vector<HsTnConnection> hs_tn_connections(HsTnServer* server);
// Waits (at most `ms`) until `count` connections have finished negotiating.
bool hs_tn_wait_negotiated(HsTnServer* server, size_t count, int ms);
// Closes every socket and ends the thread.
void hs_tn_stop(HsTnServer* server);

// Telnet framing of one record (0xFF doubled, IAC EOR), and the reverse for
// a byte stream: records ended by IAC EOR, and the commands in between.
std::vector<uint8_t> hs_tn_frame(std::span<const uint8_t> record);
