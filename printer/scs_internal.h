// Shared state of the SCS interpreter, its command handlers and the line
// composer. Private to printer/; everything else goes through scs.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "scs.h"

namespace scs {

struct Node {
  uint16_t next, prev, text;  // text: offset + 1 into the text pool, 0 = none
};

struct LineSet {
  uint8_t ch[kLineCols];
  uint8_t ov[kLineCols];
  // Node numbers, 1-based, 0 = empty; last counts only where first is not 0.
  uint16_t first[kLineCols], last[kLineCols];
  Node nodes[kNodePool + 1];
  uint16_t nodes_used;
  uint16_t text_used;
  uint8_t text[kTextPool];
  uint16_t flags;
  uint16_t right_edge, left_margin;
  uint16_t end_col;  // where the line ended (explicit; 0 = not finished)
  uint16_t raw_len;
  bool pool_reported;  // one pool report per line is enough
  // What clearing must reset: overstrikes were written, and the columns
  // [ctl_lo, ctl_hi) may hold control lists (zero everywhere else).
  bool ov_used = true;
  uint16_t ctl_lo = 0, ctl_hi = kLineCols;
  // No column from here on holds a printable character: text placed there
  // needs no overstrike test. Only ever too high, never too low.
  uint16_t blank_from = kLineCols;
};

constexpr int kPatternMax = 5;  // bytes a command pattern may have

struct CmdRow {
  uint8_t len;
  uint8_t pat[6];
  uint8_t min;
};

struct State {
  // set-up
  Model model = kModel3812;
  RenderFn render = nullptr;
  void* render_ctx = nullptr;
  ClockFn clock = nullptr;
  uint32_t slice_ms = 1;
  WarnFn warn = nullptr;
  void* warn_ctx = nullptr;
  bool hex_dump = false;
  bool cpi_override = false;
  uint8_t xl_main[256] = {};
  // xl_main for the graphic bytes, 0 for every other byte: the plain
  // graphic run's one look-up.
  uint8_t xl_graphic[256] = {};
  uint8_t xl_alt[256] = {};
  CmdRow rows[kCmdRows + 1] = {};
  int nrows = 0;
  // For each pattern position and byte, the rows that byte leaves possible
  // there (that byte, a wildcard, or a pattern ending before it), as a bit
  // per row in table order: the matcher walks only the rows every byte in
  // the window leaves possible.
  uint64_t pos_rows[kPatternMax][256][2] = {};
  bool wild_at[kPatternMax] = {};  // some row has a length wildcard there
  uint8_t longest[256] = {};       // longest pattern among a first byte's rows
  uint8_t wild_end[kCmdRows + 1] = {};  // per row: last wildcard position + 1, 0 = none
  // Row + 1 for a first byte whose only possible row is that one-byte
  // command (no minimum beyond it): it matches as soon as the byte is seen.
  uint8_t single_row[256] = {};
  uint8_t ctl[224] = {};
  uint16_t ctl_off[65] = {};  // offset of entry n's length byte; 0xFFFF = absent
  bool ctl_indexed = false;   // ctl_off made from ctl_taken
  uint8_t ctl_taken[224] = {};  // the control table bytes last loaded
  // The command table bytes the rows were last made from (0 = none).
  uint8_t cmd_taken[592] = {};
  size_t cmd_taken_len = 0;

  // input side
  uint8_t rx[kInputMax] = {};
  uint16_t rx_len = 0;
  bool rx_ready = false;
  uint16_t host_release = 0;
  uint8_t pending_send = 0;
  ReadFn cap_read = nullptr;
  void* cap_ctx = nullptr;
  bool cap_open = false;
  uint8_t in[kInputMax] = {};
  int in_len = 0, in_pos = 0;
  bool in_pending = false;
  uint8_t win[kWindow] = {};
  int cur = 0, fill = 0, committed = 0;
  int skip = 0, trn = 0, raw = 0;
  int cmd_limit = kWindow;  // bytes of the command being handled, from the cursor
  bool stop = false;
  uint32_t run_start = 0;
  uint32_t activity = 0;

  // interpreter state
  int col = 1, lm_col = 1, lm_twips = 144, rm_twips = 0, line_len = 132;
  int cpi = 10, base_cpi = 10, prev_cpi = 10, upi = 72, step = 12;
  int spacing = 12, spacing_mode = 2, lpp = 66, cur_line = 1, page_lines = 1;
  int page_w = 950, page_l = 792, top_margin = 0, vpos = 0, vrem = 0;
  int sup = 0, sub = 0, just_bound = 0, just_start = 0, ref_col = 0;
  int last_step = 12;
  uint8_t subst = 0;
  uint16_t tabs[kTabSlots] = {};
  int renderer_pitch = 0;
  int renderer_line_units = 0;

  // mode flags
  bool auto_nl = false, top_pending = false, font_ctl_ok = false, ff_by_move = false;
  bool step_changed = false, spacing_moves = false, raw_seen = false, vfs = false;
  bool left_allowed = false, ul_mode = false, ul_blanks = false, ul_on = false;
  bool os_mode = false, os_blanks = false, bold_on = false, bold_ds = false;
  bool alt_xlate = false, jtc_pending = false, full_just = false, para_just = false;
  bool full_para_just = false, scaled = false, landscape = false, orient_by_host = false;
  bool req_ff = false;
  uint8_t os_char = 0;

  // composer
  LineSet sets[2];
  int current = 0;   // index of the current set
  int pending = -1;  // index of the pending set, -1 = none
  bool line_waiting = false;
  int held = -1;  // index of the held set, -1 = none

  // error ring
  ErrorReport ring[20] = {};
  int ring_write = 0, ring_oldest = 0, ring_count = 0;
};

// The module's one state, set up with the shipped tables before main runs.
// Reached at a fixed address: the hot paths pay no check for it.
extern State g_st;
inline State& st() { return g_st; }
inline LineSet& cur_set() {
  State& s = st();
  return s.sets[s.current];
}
const PageLayout* layout_now();  // the record of the run in progress
uint32_t now_ms();

// --- tables (scs_tables.cpp) ---
void install_shipped_tables();
const uint8_t* entry(int n);  // length byte first; nullptr when absent
int entry_len(int n);

// --- window (scs_interp.cpp) ---
inline bool is_graphic(uint8_t b) { return b == 0x40 || (b > 0x41 && b != 0xCA && b != 0xE1); }
// Window byte at cursor + i; 0 beyond the data and beyond the command, so a
// control with a short length byte never reads its neighbour's bytes.
inline uint8_t wb(int i) {
  State& s = st();
  return i < s.fill && i < s.cmd_limit ? s.win[s.cur + i] : 0;
}
void consume(int n);
void set_skip(int n);
int ScsRefillWindow(const PageLayout& l);

// --- composer (scs_compose.cpp) ---
inline int clamp_col(int c) { return c < 1 ? 1 : c > kLastTextCol + 1 ? kLastTextCol + 1 : c; }
int twips_div();  // 1440 / CPI, never 0
int twips_to_col(int v);
int twips_to_units(int v);
void LineAddControl(int col, const uint8_t* s);  // s: length byte first
void LineAddEntry(int col, int n);
void LineAddByte(int col, uint8_t b);
void LineAddByteRepeated(int col, uint8_t b, int count);  // count strings of the one byte
void LineAddBytes(int col, std::initializer_list<uint8_t> bytes);
void LineAddSetupControl(int n);
void LineRefreshFlags();
void ScsPutGraphic(const PageLayout& l);
void ScsPutGraphics(const PageLayout& l);  // a run of them where the case is plain
void ScsPutRawByte();
void ScsFinishLine();
void ScsEmitLine(const PageLayout& l);
void ScsClearLine(LineSet& L);
void clear_set(LineSet& L);
void LineAdvance(const PageLayout& l);
void LineSpacing(const PageLayout& l, bool extra_feed = true);
void VerticalMove(int units, const PageLayout& l);
void end_underline_now();
inline void EndUnderline() {
  if (st().ul_on && st().ul_mode) end_underline_now();
}
void UnderlineRestart();
void OverstrikeFill();
// The checks inline, the work out of line: both run at every line end.
void justify_current_segment();
inline void JustifyCheck() {  // the current segment, from the interpreter state
  const State& s = st();
  if (s.jtc_pending && s.col > s.just_bound) justify_current_segment();
}
void decide_held_line(int t, int k);
inline void JustifyDecide(int t, int k) {
  if (st().held >= 0) decide_held_line(t, k);
}
void RescaleLineLength();
void EnterPageScaling(const PageLayout& l);
void LeavePageScaling();
uint8_t ScsTranslateChar(uint8_t b);
void set_entry60(int cpi);
void put_char_at(int col, uint8_t c);  // a character with its overstrike fill
void hold_none_and_mark();
void add_form_feed_controls();

// --- handlers (scs_handlers.cpp) ---
int dispatch_row(int row, const PageLayout& l);
void do_new_line(bool internal, const PageLayout& l);
int cmd_length(int row);

}  // namespace scs
