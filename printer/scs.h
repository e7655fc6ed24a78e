// SCS printer core: the host's SCS print stream in, composed lines with their
// printer controls out. Portable logic only: the renderer, the clock, the
// input source and the warning box are seams the program (or a test) fills.
//
// One interpreter per process (the program serves one printer device), so
// the state is module-level, reached through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pagelay.h"

namespace scs {

// Emulated printer models, kept as their 16-bit model numbers.
enum Model : uint16_t { kModel3812 = 3812, kModel5219 = 5219, kModel5224 = 5224 };

// Geometry of a line set.
constexpr int kLineCols = 227;     // buffer index = column, 0 never printed
constexpr int kLastTextCol = 223;  // last column that carries a character
constexpr int kMaxCol = 226;       // last column a control may sit on
constexpr int kNodePool = 225;
constexpr int kTextPool = 1000;
constexpr int kWindow = 32;
constexpr int kInputMax = 1024;
constexpr int kTabSlots = 86;
constexpr int kCmdRows = 72;

// Line flags.
constexpr uint16_t kLineRaw = 0x0001;
constexpr uint16_t kLineJustify = 0x0002;
constexpr uint16_t kLineBreak1 = 0x0004;
constexpr uint16_t kLineBreak2 = 0x0008;
constexpr uint16_t kLineFull = 0x0010;

// Pending-send bits the feeder raises for the host conversation.
constexpr uint8_t kSendAck = 0x01;
constexpr uint8_t kSendError = 0x04;

// A finished line as the renderer sees it. Characters are in the printer
// font's character set (Windows-1252). The line ends at `end_col`: columns
// 1 .. end_col - 1 hold characters and end_col itself only carries controls;
// a 0xFF before end_col is an ordinary character, never the end.
struct LineView {
  const uint8_t* chars;       // kLineCols bytes
  const uint8_t* overstrike;  // kLineCols bytes, 0 = none
  uint16_t flags;
  int end_col;
  // For raw lines: the bytes placed, columns 1 .. raw_len, unpadded.
  int raw_len;
  // Calls fn(ctx, bytes) for each control string at column c, in order.
  void (*each_control)(const void* line, int c, void* ctx,
                       void (*fn)(void* ctx, std::span<const uint8_t> bytes));
  const void* line;
  // kLineCols entries, nonzero at a column that has control strings.
  const uint16_t* control_heads;
  bool has_controls(int c) const { return c >= 0 && c < kLineCols && control_heads[c] != 0; }
};

// Returns 1 when the line was taken, 0 when it could not be printed now (the
// composer keeps it and offers it again on the next pass).
using RenderFn = int (*)(void* ctx, const LineView& line, const PageLayout& layout);
// Milliseconds since the program started.
using ClockFn = uint32_t (*)();
// Reads up to max bytes of the capture file; returns the count, 0 at the end.
using ReadFn = int (*)(void* ctx, uint8_t* buf, int max);
// Shows the printer warning box (message 269); returns the box's result.
using WarnFn = int (*)(void* ctx, uint16_t area, uint16_t code, uint16_t detail);

enum class [[nodiscard]] Status { Ok, BadRecord, Busy };

// --- set-up ---------------------------------------------------------------
void set_model(Model m);
Model model();
void set_renderer(RenderFn fn, void* ctx);
void set_clock(ClockFn fn);      // nullptr: the steady clock
void set_slice_ms(uint32_t ms);  // a run stops once the clock is more than this past its start (1)
void set_warning(WarnFn fn, void* ctx);
void set_hex_dump(bool on);
void set_cpi_override(bool on);  // the session's CPI setting OverrideHost
// Translation tables (EBCDIC to the printer font), 256 bytes each, 0 = none.
void set_translation(std::span<const uint8_t, 256> main, std::span<const uint8_t, 256> alt);
// Replaces the command table (584 or 592 bytes) or the control table (224).
bool load_command_table(std::span<const uint8_t> bytes);
bool load_control_table(std::span<const uint8_t> bytes);
void install_default_tables();

// The shipped tables, serialised.
std::span<const uint8_t> shipped_command_table();  // 592 bytes
std::span<const uint8_t> shipped_control_table();  // 224 bytes

// --- input ----------------------------------------------------------------
// A record from the host conversation (length field first, up to 1024
// bytes). host_release is the release from the start-up response.
Status post_record(std::span<const uint8_t> record, uint16_t host_release);
// Capture file ("/D"): read through fn until it gives less than 256 bytes.
void open_capture(ReadFn fn, void* ctx);
bool open_capture_file(const char* host_path);
void close_capture();
// Pending-send bits raised since the last call, cleared by it.
uint8_t take_pending_send();
// Forgets half-received commands and the skip/raw/transparent counts, so
// that a new host session does not inherit the end of the last one.
void reset_input();

// --- the interpreter ------------------------------------------------------
void ScsReset();
int ScsResetAndMark();
void ScsRun(const PageLayout& layout);
bool ScsHasWork(const PageLayout& layout);
bool ScsTimeUp();
void set_run_start(uint32_t ms);  // the shell notes the clock before ScsRun
int ScsMatchCommand(const PageLayout& layout);
int ScsDispatch(int row_plus_1, const PageLayout& layout);
uint16_t ScsError(uint16_t area, uint16_t code, uint16_t detail, uint16_t count, uint16_t severity);
bool stopped();
// Grows with every byte consumed, piece read and line handed on: a caller
// driving runs can tell when nothing moves any more.
uint32_t activity();
// Ends the line being composed and hands every finished line to the
// renderer (end of a job or of the input).
void flush(const PageLayout& layout);

// The error ring, oldest first.
struct ErrorReport {
  uint16_t area, code, detail, count, severity;
};
int error_count();
ErrorReport error_at(int i);

// --- read-only views for tests and the renderer ----------------------------
struct Snapshot {
  int col, lm_col, lm_twips, rm_twips, line_len, cpi, base_cpi, prev_cpi, upi, step;
  int spacing, spacing_mode, lpp, cur_line, page_lines, page_w, page_l, top_margin;
  int vpos, vrem, sup, sub, just_bound, just_start, ref_col, trn, raw, skip;
  uint8_t subst;
  bool auto_nl, top_pending, ff_by_move, step_changed, spacing_moves, vfs, left_allowed;
  bool ul_mode, ul_blanks, ul_on, os_mode, os_blanks, bold_on, bold_ds, alt_xlate;
  bool jtc_pending, full_just, para_just, full_para_just, scaled, landscape, orient_by_host;
  uint8_t os_char;
  int renderer_pitch;  // 1440 / width of the last font command, 0 when none
  int renderer_line_units;  // the last line spacing in units, 0 when none
  int fill, cursor;
  bool line_waiting, line_pending, line_held;
  uint16_t tabs[kTabSlots];
};
Snapshot snapshot();
// The current (composing) line.
LineView current_line();
// The page line count the renderer restarts at each new page.
void set_page_line_count(int n);
// The input buffer, for the shell's job-end rule on a one-byte null record.
int input_length();
int input_position();
uint8_t input_byte(int i);  // 0 outside the buffer
// Control table entry n (1-64), length byte first.
std::span<const uint8_t> control_entry(int n);
uint8_t translate(uint8_t ebcdic);

}  // namespace scs
