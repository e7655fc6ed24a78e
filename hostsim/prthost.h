// hostsim's printer device: a printer session's host side. After the
// start-up response it sends its spooled files as SCS print records, one
// record at a time, each only after the printer has acknowledged the one
// before; a record with the single byte X'00' follows each file, so the
// printer can end the job there. It checks every reply the printer sends
// (acknowledgements echo the record's opcode; error and end replies), and
// the end reply ends the session.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct HsHost;

struct HsSpoolFile {
  std::string name;
  std::vector<uint8_t> scs;
};

struct HsPrinter {
  std::string type, model;            // from the start-up request ("3812", "0001")
  std::vector<HsSpoolFile> files;
  size_t file = 0, pos = 0;           // the next piece to send
  bool file_end_due = false;          // the X'00' record of the file is next
  bool awaiting_ack = false;
  int records_sent = 0;
  int acks = 0, error_replies = 0, bad_replies = 0;
  int files_done = 0;                 // files whose last record was acknowledged
  bool ended_by_printer = false;
  bool dropped = false;               // the host dropped the conversation (tests)
};

constexpr uint8_t kHsPrintOpcode = 0x01;
constexpr size_t kHsPrintPiece = 600;   // SCS bytes per record

// The start-up request names a printer model (3812, 5219, 5224).
bool hs_is_printer_request(std::span<const uint8_t> request);
void hs_printer_start(HsHost& host, std::span<const uint8_t> request);
void hs_printer_inbound(HsHost& host, std::span<const uint8_t> record);
// hostsim's own job: several short spooled files of plain SCS text.
std::vector<HsSpoolFile> hs_builtin_spool_job();
// The text lines of the built-in job's file n (1-based), as printed.
std::vector<std::string> hs_builtin_spool_lines(int n);
