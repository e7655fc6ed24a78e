// hostsim's PC file program: a host program that sends a PC file to the
// host and writes a host file to the PC (and renames and deletes PC files)
// through the display's PC file service. It writes each coded request as a
// screen and invites input; when the display presses Enter it reads the
// screen back (Read Screen) and takes the coded answer from its cells.
//
// DESIGN: like the rest of hostsim it is transport-neutral: records in with
// pcfh_inbound, records out in the output queue (HsOutput, the turn given
// after each). Jobs run one after the other; each starts with the service's
// initialisation, so a service closed by an earlier job serves again.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "hostsim.h"

enum class PcfhKind { SendToHost, WriteToPc, Rename, Delete, Raw };

struct PcfhJob {
  PcfhKind kind = PcfhKind::Raw;
  std::string pc_path;          // PC path (long form), or "D:NAME.EXT" with short_form
  std::string host_name;        // the host file
  std::string new_path;         // rename target
  bool short_form = false;      // the 8.3 operations (9 to 14)
  bool size_header = false;     // transfers in size-header mode
  // Raw: one request as given (bytes from 2 on: operation and parameters),
  // its answer read from `answer_at`, `answer_length` bytes.
  std::vector<uint8_t> request;
  int answer_at = 0, answer_length = 0;
};

// One answer the display gave.
struct PcfhAnswer {
  uint8_t op = 0, sub = 0;
  std::vector<uint8_t> bytes;
};

struct PcfhResult {
  bool ok = false;
  uint8_t status = 0;           // status byte of the answer that ended the job
  uint8_t failed_op = 0;        // its operation
  uint32_t reported_size = 0;   // size an open for reading reported
};

struct PcfhHost {
  std::map<std::string, std::vector<uint8_t>> files;  // the host's files
  std::deque<PcfhJob> jobs;
  std::deque<HsOutput> output;
  std::vector<PcfhAnswer> answers;
  std::vector<PcfhResult> results;   // one per finished job
  bool alternate = false;            // ask for the alternate coding
  bool wide = false;                 // request screens on a 27 x 132 display
  int columns = 80;
  int negative_responses = 0;
  // The request in work.
  bool running = false;
  bool waiting_screen = false;       // Read Screen sent, its reply awaited
  uint8_t op = 0, sub = 0;
  int answer_at = 0, answer_length = 0;
  int phase = 0;                     // step of the job
  size_t offset = 0;                 // bytes sent or received
  std::vector<uint8_t> received;
  uint32_t header_size = 0;
  bool have_header_size = false;
  PcfhResult result;
};

void pcfh_add(PcfhHost& host, const PcfhJob& job);
// Starts the next job (no-op while one runs or none is queued).
void pcfh_start(PcfhHost& host);
// One whole record from the display.
void pcfh_inbound(PcfhHost& host, std::span<const uint8_t> record);
bool pcfh_idle(const PcfhHost& host);

// A request screen: the marker cells and the request coded from cell 640
// (bytes 0 and 1 of the request are the screen protocol's; `body` is byte 2
// on, padded to the request's length), then Read MDT Fields.
std::vector<uint8_t> pcfh_request_screen(std::span<const uint8_t> body, bool wide, int columns);
// The bytes of a request: 28 for the short operations, 1029 for the long.
std::vector<uint8_t> pcfh_request_bytes(std::span<const uint8_t> body);
// Host-side coding: groups of a flags cell and 7 data cells.
std::vector<uint8_t> pcfh_encode(std::span<const uint8_t> bytes);
// Decodes `length` bytes from cell `at` of a screen; false when the screen
// is too short.
bool pcfh_decode(std::span<const uint8_t> screen, int at, int length, std::vector<uint8_t>& out);
