// The host-driven PC file service of a display session: a host program
// writes a coded request screen (marker cells at 637 and 638, the coded
// request from 640), the session decodes it, carries out the file operation
// on one PC file in blocks of 1,024 bytes, writes the coded answer back into
// the presentation space and presses Enter, so the host reads the answer
// with its next read of the screen.
//
// DESIGN: one module-level state (pcf_state()). The request is decoded into
// a buffer of its own, never into the attribute plane, which a record or a
// repaint may rebuild between the steps of one request. Every PC path is a
// DOS path resolved by the platform's drive mapping and then checked with
// its links resolved: a path that would leave its drive, a drive the user
// did not give the service, the program directory, the per-user folder
// with the settings and the drive map, a directory to rename or delete, a
// name that does not fit and every count the host gives that does not fit
// its buffer get the failure answer.
// The service reaches the rest of the program through the session's events
// (status line, repaint, marker stamp) and the keyboard's RunKeyAction; the
// session asks it whether the repaint is held (pcf_repaint_hold).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "win/types.h"

// Presentation-space cells of a request screen.
enum : int {
  kPcfMarkerCell = 637,     // 0xFE: the screen holds a file request
  kPcfStateCell = 638,      // 0xEF a request waits, 0xED answered
  kPcfRequestCell = 640,    // the coded request
  kPcfDecodeCell = 642,     // 0xFF decode, 0xFE decoded, 0xFD carried out
  kPcfOpCell = 643,         // coded operation
};
enum : uint8_t {
  kPcfMarker = 0xFE, kPcfWaiting = 0xEF, kPcfAnswered = 0xED,
  kPcfDecode = 0xFF, kPcfDecoded = 0xFE, kPcfDone = 0xFD,
};

constexpr int kPcfShortCells = 30;       // coded operation below 143
constexpr int kPcfLongCells = 1176;
constexpr int kPcfShortBytes = 28;       // 4 whole groups
constexpr int kPcfLongBytes = 1029;      // 147 whole groups
constexpr int kPcfBlock = 1024;
constexpr int kPcfRequestBufferSize = 1032;
constexpr int kPcfMaxPath = 128;
constexpr DWORD kPcfIdleMs = 3000;       // park, repeat Enter, hold keys

// Operations (request byte 2).
enum : uint8_t {
  kPcfRename = 9, kPcfCreate = 10, kPcfOpen = 11, kPcfClose = 12, kPcfDelete = 13,
  kPcfRead = 14, kPcfWrite = 15,
  kPcfRenameLong = 25, kPcfCreateLong = 26, kPcfOpenLong = 27, kPcfDeleteLong = 29,
};
// Answer status bytes.
enum : uint8_t {
  kPcfOk = 0x00, kPcfLast = 0x03, kPcfEof = 0x01, kPcfFailed = 0xFF, kPcfServiceClosed = 0x0D,
};

struct PcfState {
  bool file_open = false;
  HFILE file = -1;
  std::string name;              // OEM path of the PC file
  bool reopen_write = false;     // reopen mode: binary write-only (else read-only)
  bool closed = false;           // a close with answer happened; only initialisation serves
  bool alternate = false;        // alternate coding
  bool size_header = false;
  bool first_block_done = false;
  uint32_t remaining = 0;        // bytes left of a size-header write
  bool transfer = false;         // block reads or writes in progress
  bool parked = false;
  uint32_t parked_position = 0;
  int blocks = 0;                // block counter of the position panel
  int answer_length = 0;
  int answer_at = 0;
  DWORD last_step = 0;
  DWORD last_enter = 0;
  std::array<uint8_t, kPcfRequestBufferSize> request{};  // decoded request, then its answer
  int request_length = 0;        // bytes decoded
};

PcfState& pcf_state();

// The drives the host may reach for its files: letters as the user gave
// them (blanks, commas and lower case allowed; anything else ignored).
// The default is the C: data drive alone. Whatever the drive map says, the
// service never reaches the program directory or the Windows directory
// (the per-user folder with the settings); only a drive folder of its own
// inside the per-user folder is open to it.
constexpr const char* kPcfDefaultDrives = "C";
void pcf_set_drives(std::string_view letters);
std::string pcf_drives();
// True when the service may touch the PC file `oem` (a DOS path).
bool pcf_path_reachable(const std::string& oem);
// Program start: a file left open is closed without answer, the state goes
// back to its start (service open, normal coding).
void pcf_reset();
// Subscribes the service to the marker screen's stamp and installs the
// keyboard's key hold and the status line's block count.
void pcf_install_hooks();

// One step of the service.
void PollScreenFileRequest();
// Closes the PC file; with `answer` it is the host's close (operation 12):
// the answer is written and the service closes until the next initialisation.
void CloseHostFile(bool answer);

// The idle work's part: three polls while a file is open or the screen
// holds the request marker.
void pcf_idle();
bool pcf_running();
// Keys typed meanwhile wait while a file is open and for 3.0 s after each
// step or marker screen (the two share one stamp).
bool pcf_hold_keys();
// The repaint hold of the interpreter: transfer in progress and the last step
// less than 3.0 s old.
bool pcf_repaint_hold();
// The block count the position panel shows, -1 while no file is in work.
int pcf_transfer_blocks();
// The session closes with a file open: its position is kept, the file closed
// without answer; the next request reopens it.
void pcf_suspend();

// ---- Coding of bytes in screen cells ---------------------------------------
// Decodes whole groups of 8 cells (a flags cell and 7 data cells) until
// `cells` cells are covered; the bytes go to `out` (as many as fit). Returns
// the bytes decoded.
int pcf_decode(std::span<const uint8_t> cells, int cell_count, std::span<uint8_t> out);
// Encodes `bytes` into cells (n + ceil(n / 7) of them); returns the cells
// written, 0 when `cells` is too small.
int pcf_encode(std::span<const uint8_t> bytes, bool alternate, std::span<uint8_t> cells);

// ---- Names -------------------------------------------------------------------
// The OEM path of a short-form name: drive byte and 11 host characters
// (name 8, extension 3). false when the drive is not a letter's, the name is
// empty or holds a path character.
bool pcf_short_name(uint8_t drive, std::span<const uint8_t> host_chars, std::string& oem);
// The OEM path of a long-form name: up to 128 host characters. false when
// empty or when the whole path would exceed 128 characters.
bool pcf_long_name(std::span<const uint8_t> host_chars, std::string& oem);
// The new path of a long-form rename: a full path as given, else the old
// path's directory with the new name. false when it does not fit.
bool pcf_rename_target(const std::string& old_oem, std::span<const uint8_t> host_chars,
                       std::string& oem);
