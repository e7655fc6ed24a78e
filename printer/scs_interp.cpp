// SCS interpreter core: the input side (host records or a capture file), the
// 32-byte look-ahead window, the command matcher, dispatch, the time-sliced
// processing loop, hex-dump mode, the reset and the error ring.
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "scs_internal.h"

namespace scs {
namespace {

const PageLayout* g_layout = nullptr;

uint32_t steady_ms() {
  using namespace std::chrono;
  static const auto t0 = steady_clock::now();
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - t0).count());
}

// Capture files opened by path.
int read_file(void* ctx, uint8_t* buf, int max) {
  return static_cast<int>(std::fread(buf, 1, static_cast<size_t>(max), static_cast<FILE*>(ctx)));
}
FILE* g_cap_file = nullptr;

constexpr int kCapturePiece = 256;

// A sequence that began like a table row but matches none: pass over it by
// its length byte where its class has one, else drop its first byte, so the
// stream never stalls on a control the table does not know.
void skip_unknown() {
  State& s = st();
  uint8_t b = s.win[s.cur];
  int n = 1;
  if (b == 0x2B && s.fill >= 3) {
    int ll = s.win[s.cur + 2];
    n = (ll < 1 ? 1 : ll) + 2;
  } else if ((b == 0x28 || b == 0x34) && s.fill >= 3) {
    n = 3;  // set attribute and presentation position controls are 3 bytes
  }
  (void)ScsError(5, 1, b, 1, 3);
  consume(n);
}

void hex_line_finish(int finish_col) {
  State& s = st();
  int keep = s.col;
  s.col = finish_col;
  ScsFinishLine();
  s.col = keep;
}

void ScsHexDumpFill() {
  State& s = st();
  if (!s.in_pending || s.line_waiting) return;
  LineSet& L = cur_set();
  L.blank_from = kLineCols;  // the characters go in here, not through the composer
  if (s.in_pos >= s.in_len) {
    s.in_pending = false;
    // the next piece is fed at the top of the next pass
    L.ch[1] = 0x0D;
    L.ch[2] = 0x0A;
    hex_line_finish(3);
    return;
  }
  int n = s.in_len - s.in_pos;
  if (n > 40) n = 40;
  static const char hex[] = "0123456789ABCDEF";
  uint8_t keep_subst = s.subst;
  s.subst = '.';
  for (int k = 0; k < n; ++k) {
    uint8_t b = s.in[s.in_pos + k];
    L.ch[1 + 2 * k] = static_cast<uint8_t>(hex[b >> 4]);
    L.ch[2 + 2 * k] = static_cast<uint8_t>(hex[b & 15]);
    L.ch[88 + k] = ScsTranslateChar(b);
  }
  s.subst = keep_subst;
  L.ch[87] = '*';
  L.ch[128] = '*';
  L.ch[129] = 0x0D;
  L.ch[130] = 0x0A;
  L.flags = 0;
  s.in_pos += n;
  ++s.activity;
  // The line ends at column 131 by its explicit end, not by an in-band 0xFF.
  hex_line_finish(131);
}

}  // namespace

uint32_t now_ms() {
  State& s = st();
  return s.clock ? s.clock() : steady_ms();
}

State g_st;

namespace {
// Defined after g_st in this file, so it runs after g_st is made.
const bool g_st_ready = [] {
  install_shipped_tables();
  ScsReset();
  return true;
}();
}  // namespace

const PageLayout* layout_now() { return g_layout; }

// --- set-up -----------------------------------------------------------------

void set_model(Model m) { st().model = m; }
Model model() { return st().model; }
void set_renderer(RenderFn fn, void* ctx) {
  st().render = fn;
  st().render_ctx = ctx;
}
void set_clock(ClockFn fn) { st().clock = fn; }
void set_slice_ms(uint32_t ms) { st().slice_ms = ms; }
void set_warning(WarnFn fn, void* ctx) {
  st().warn = fn;
  st().warn_ctx = ctx;
}
void set_hex_dump(bool on) { st().hex_dump = on; }
void set_cpi_override(bool on) { st().cpi_override = on; }
void set_translation(std::span<const uint8_t, 256> main, std::span<const uint8_t, 256> alt) {
  State& s = st();
  std::memcpy(s.xl_alt, alt.data(), 256);
  // Every job sets the same table again: the graphic table stands as it is.
  if (std::memcmp(s.xl_main, main.data(), 256) == 0) return;
  std::memcpy(s.xl_main, main.data(), 256);
  for (int b = 0; b < 256; ++b) s.xl_graphic[b] = is_graphic(static_cast<uint8_t>(b)) ? s.xl_main[b] : 0;
}
void set_run_start(uint32_t ms) { st().run_start = ms; }
bool stopped() { return st().stop; }
uint32_t activity() { return st().activity; }

// --- input ------------------------------------------------------------------

Status post_record(std::span<const uint8_t> record, uint16_t host_release) {
  State& s = st();
  if (s.rx_ready) return Status::Busy;
  if (record.size() < 2 || record.size() > sizeof s.rx) return Status::BadRecord;
  std::memcpy(s.rx, record.data(), record.size());
  s.rx_len = static_cast<uint16_t>(record.size());
  s.host_release = host_release;
  s.rx_ready = true;
  return Status::Ok;
}

void open_capture(ReadFn fn, void* ctx) {
  close_capture();
  State& s = st();
  s.cap_read = fn;
  s.cap_ctx = ctx;
  s.cap_open = fn != nullptr;
}

bool open_capture_file(const char* host_path) {
  FILE* f = std::fopen(host_path, "rb");
  if (!f) return false;
  open_capture(read_file, f);
  g_cap_file = f;
  return true;
}

void close_capture() {
  State& s = st();
  s.cap_open = false;
  s.cap_read = nullptr;
  s.cap_ctx = nullptr;
  if (g_cap_file) {
    std::fclose(g_cap_file);
    g_cap_file = nullptr;
  }
}

uint8_t take_pending_send() {
  uint8_t b = st().pending_send;
  st().pending_send = 0;
  return b;
}

void reset_input() {
  State& s = st();
  s.in_len = s.in_pos = 0;
  s.in_pending = false;
  s.rx_ready = false;
  s.cur = s.fill = s.committed = 0;
  s.skip = s.trn = s.raw = 0;
}

void ScsFeedInput() {
  State& s = st();
  if (s.rx_ready) {
    s.rx_ready = false;
    int L = (s.rx[0] << 8) | s.rx[1];
    int header = s.host_release < 0x0500 ? 16 : 6 + (s.rx_len > 6 ? s.rx[6] : 0);
    int payload = L - header;
    // The record length is the host's word: it must cover its header and
    // lie within what arrived.
    if (L > s.rx_len || payload < 0) {
      (void)ScsError(5, 2, static_cast<uint16_t>(L), 1, 3);
      s.in_pending = false;
      s.pending_send |= kSendError;
      return;
    }
    std::memcpy(s.in, s.rx + (L - payload), static_cast<size_t>(payload));
    s.in_len = payload;
    s.in_pos = 0;
    s.in_pending = payload > 0;
    s.pending_send |= kSendAck;
    ++s.activity;
    return;
  }
  if (s.cap_open) {
    int n = s.cap_read(s.cap_ctx, s.in, kCapturePiece);
    if (n < 0) n = 0;
    if (n > kCapturePiece) n = kCapturePiece;
    s.in_len = n;
    s.in_pos = 0;
    s.in_pending = n > 0;
    ++s.activity;
    if (n < kCapturePiece) close_capture();
  }
}

int ScsRefillWindow(const PageLayout&) {
  State& s = st();
  if (!s.in_pending) return 0;
  std::memmove(s.win, s.win + s.cur, static_cast<size_t>(s.fill));
  s.committed = 0;
  int room = kWindow - s.fill;
  int remaining = s.in_len - s.in_pos;
  int n = remaining < room ? remaining : room;
  std::memcpy(s.win + s.fill, s.in + s.in_pos, static_cast<size_t>(n));
  s.fill += n;
  s.in_pos += n;
  if (s.in_pos >= s.in_len) {
    s.in_pending = false;
    ScsFeedInput();
  }
  s.cur = s.committed;
  return 0;
}

void consume(int n) {
  State& s = st();
  if (n < 0) n = 0;
  if (n > s.fill) {
    // The rest of a command longer than the window is dropped as it arrives.
    s.skip += n - s.fill;
    n = s.fill;
  }
  s.cur += n;
  s.fill -= n;
  s.activity += static_cast<uint32_t>(n);
}

void set_skip(int n) { st().skip = n; }

// --- matcher ----------------------------------------------------------------

namespace {

// One row against the window: 1 matched, 0 not, -1 undecided until more
// bytes arrive (the caller returns -1 at once).
int match_row(State& s, const CmdRow& row, bool& possible) {
  bool has_len = false;
  for (int i = 1; i <= row.len; ++i) {
    if (i - 1 >= s.fill) {  // compared only within the data: undecided yet
      possible = true;
      return 0;
    }
    uint8_t pb = row.pat[i - 1];
    uint8_t v = s.win[s.cur + i - 1];
    if (pb == 0xFF) {
      has_len = true;
      if (i == 3) {
        // The length byte of a 2B control: the command, as much of it as
        // the window holds, must be in the window before it runs.
        int need = v + 2 > kWindow ? kWindow : v + 2;
        if (s.fill < need) return -1;
      } else if (v <= 30 && s.fill < v + 2) {
        return -1;
      }
    } else if (pb != v) {
      return 0;
    }
  }
  if (!has_len && row.min != 0xFF && s.fill < row.min) return -1;
  // Every 2B control carries its length in its third byte, also where the
  // table's pattern stops before it.
  if (row.pat[0] == 0x2B && s.fill < 3) return -1;
  return 1;
}

// Whether a length wildcard at pattern position k (0-based) would make the
// walk wait for more bytes: the same test match_row makes, for any row.
bool wildcard_waits(const State& s, int k) {
  const uint8_t v = s.win[s.cur + k];
  if (k == 2) return s.fill < (v + 2 > kWindow ? kWindow : v + 2);
  return v <= 30 && s.fill < v + 2;
}

// The table walk for a sequence starting with b: the row, or -1 (wait for
// more bytes), -2 (not a command), -3 (began like one, matches none).
int match_rows(State& s, uint8_t b) {
  bool possible = false;
  // Only the rows every byte in the window leaves possible are compared, in
  // table order. A row ruled out at a later byte would, walked, only have
  // mismatched there: it matched the bytes before, and none of those was a
  // wildcard that waits (the filter stops before such a byte).
  const uint64_t* const first = s.pos_rows[0][b];
  uint64_t cand[2] = {first[0], first[1]};
  // Beyond the longest of this byte's patterns every row is still possible.
  const int known = s.fill < s.longest[b] ? s.fill : s.longest[b];
  int i = 1;
  for (; i < known; ++i) {
    if (s.wild_at[i - 1] && wildcard_waits(s, i - 1)) break;
    const uint64_t* keep = s.pos_rows[i][s.win[s.cur + i]];
    cand[0] &= keep[0];
    cand[1] &= keep[1];
  }
  // Every byte of the first row left was compared, and its wildcards lie
  // before the last byte the filter looked at, none waiting: walked, that
  // row would decide, by its minimum alone.
  if (i >= known && (cand[0] | cand[1])) {
    const int r = cand[0] ? std::countr_zero(cand[0]) : 64 + std::countr_zero(cand[1]);
    const CmdRow& row = s.rows[r];
    if (row.len <= known && s.wild_end[r] < known) {
      if (s.wild_end[r] == 0 && row.min != 0xFF && s.fill < row.min) return -1;
      if (row.pat[0] == 0x2B && s.fill < 3) return -1;
      return r;
    }
  }
  for (int w = 0; w < 2; ++w) {
    for (uint64_t m = cand[w]; m != 0; m &= m - 1) {
      const int r = w * 64 + std::countr_zero(m);
      int k = match_row(s, s.rows[r], possible);
      if (k < 0) return -1;
      if (k == 1) return r;
    }
  }
  if (possible && s.fill < kWindow) return -1;
  // Every row listed for the first byte takes it (or has a wildcard there),
  // so with any row listed the sequence began like one.
  return (first[0] | first[1]) ? -3 : -2;
}

}  // namespace

int ScsMatchCommand(const PageLayout&) {
  State& s = st();
  if (s.fill <= 0) return -1;
  uint8_t b = s.win[s.cur];
  if (is_graphic(b)) return -2;
  int r = s.single_row[b] - 1;
  if (r < 0) r = match_rows(s, b);
  if (r < 0) return r;
  LineSet& L = cur_set();
  if ((L.flags & kLineRaw) && b != 0x00 && b != 0x03 && b != 0x0A && b != 0x2A) {
    ScsFinishLine();
    s.col = s.lm_col;
  }
  return r;
}

int ScsDispatch(int row_plus_1, const PageLayout& l) {
  if (row_plus_1 < 1 || row_plus_1 > kCmdRows) return ScsError(5, 3, 0, 0, 3);
  return dispatch_row(row_plus_1 - 1, l);
}

// --- the loop ---------------------------------------------------------------

bool ScsTimeUp() {
  State& s = st();
  return now_ms() - s.run_start > s.slice_ms;
}

bool ScsHasWork(const PageLayout&) {
  State& s = st();
  return s.in_pending || s.fill > 0 || s.held >= 0 || s.rx_ready || s.cap_open ||
         s.pending >= 0;
}

void ScsRun(const PageLayout& l) {
  State& s = st();
  g_layout = &l;
  for (;;) {
    // A pass that moves nothing ends the run, so bytes that wait for more
    // input (or a renderer that cannot print) never spin the slice away.
    uint32_t act0 = s.activity;
    bool pend0 = s.in_pending, waiting0 = s.line_waiting;
    int pending0 = s.pending;

    s.cur = s.committed;
    if (!s.line_waiting) {
      if (!s.in_pending) ScsFeedInput();
      if (s.hex_dump) {
        ScsHexDumpFill();
      } else {
        ScsRefillWindow(l);
        if (s.fill > 0 && s.skip > 0) {
          int n = s.skip < s.fill ? s.skip : s.fill;
          s.skip -= n;
          s.fill -= n;
          s.cur += n;
          s.committed = s.cur;
          s.activity += static_cast<uint32_t>(n);
        }
      }
    }
    if (s.skip > 0 && (s.in_pending || s.rx_ready || s.cap_open)) {
      if (ScsTimeUp()) break;
      if (s.activity != act0) continue;
    }
    while (s.fill > 0) {
      // A waiting line is finished: nothing more goes into it, not even
      // transparent or raw bytes, until the renderer has taken a line.
      if (s.line_waiting) {
        break;
      } else if (s.trn > 0 || s.raw > 0) {
        ScsPutGraphic(l);
      } else if (is_graphic(s.win[s.cur])) {
        ScsPutGraphics(l);  // the matcher's answer for these bytes, without the table walk
      } else if (s.win[s.cur] == 0x00 && s.single_row[0x00] == 1) {
        // Nulls only pass by: a run of them is taken at once.
        int k = 1;
        while (k < s.fill && s.win[s.cur + k] == 0x00) ++k;
        consume(k);
      } else {
        int m = ScsMatchCommand(l);
        if (m == -1) break;
        if (m == -2)
          ScsPutGraphic(l);
        else if (m == -3)
          skip_unknown();
        else
          (void)ScsDispatch(m + 1, l);
      }
      s.committed = s.cur;
      if (s.skip > 0) break;
    }
    ScsEmitLine(l);
    if (!ScsHasWork(l) || ScsTimeUp()) break;
    if (s.activity == act0 && s.in_pending == pend0 && s.line_waiting == waiting0 &&
        s.pending == pending0)
      break;
  }
  g_layout = nullptr;
}

void flush(const PageLayout& l) {
  State& s = st();
  g_layout = &l;
  // A line held for a justification decision is decided now: nothing follows.
  if (s.held >= 0) {
    s.sets[s.held].flags |= kLineBreak1 | kLineBreak2;
    s.held = -1;
  }
  auto has_text = [](const LineSet& L) {
    static constexpr auto blanks = [] {
      std::array<uint8_t, kLineCols> b{};
      b.fill(0x20);
      return b;
    }();
    static constexpr uint8_t none[sizeof L.first] = {};
    return (L.flags & kLineRaw) || std::memcmp(L.ch, blanks.data(), sizeof L.ch) != 0 ||
           std::memcmp(L.ov, none, sizeof L.ov) != 0 || std::memcmp(L.first, none, sizeof L.first) != 0;
  };
  // Hand on what is finished; a line that waits is already finished and
  // must not be ended a second time.
  for (int round = 0; round < 4; ++round) {
    if (s.pending >= 0) {
      int before = s.pending;
      bool waiting = s.line_waiting;
      ScsEmitLine(l);
      if (s.pending == before && s.line_waiting == waiting) break;  // cannot print now
    } else if (!s.line_waiting && has_text(cur_set())) {
      ScsFinishLine();
      s.col = s.lm_col;
    } else {
      break;
    }
  }
  g_layout = nullptr;
}

// --- errors -----------------------------------------------------------------

uint16_t ScsError(uint16_t area, uint16_t code, uint16_t detail, uint16_t count, uint16_t severity) {
  State& s = st();
  s.ring_write = (s.ring_write + 1) % 20;
  if (s.ring_count == 0) s.ring_oldest = s.ring_write;
  if (s.ring_count == 20 && s.ring_write == s.ring_oldest) s.ring_oldest = (s.ring_oldest + 1) % 20;
  if (s.ring_count < 20) ++s.ring_count;
  s.ring[s.ring_write] = {area, code, detail, count, severity};
  if (severity == 2) s.stop = true;
  if (severity == 1 || severity == 2)
    return static_cast<uint16_t>(s.warn ? s.warn(s.warn_ctx, area, code, detail) : 0);
  return static_cast<uint16_t>(s.ring_write);
}

int error_count() { return st().ring_count; }
ErrorReport error_at(int i) {
  State& s = st();
  if (i < 0 || i >= s.ring_count) return {};
  return s.ring[(s.ring_oldest + i) % 20];
}

// --- reset ------------------------------------------------------------------

void ScsReset() {
  State& s = st();
  s.col = 1;
  s.lm_col = 1;
  s.lm_twips = 144;
  s.rm_twips = 0;
  s.line_len = 132;
  s.cpi = s.base_cpi = s.prev_cpi = 10;
  const uint8_t* e30 = entry(30);
  s.upi = (e30 && e30[0] >= 3 && e30[3] != 0) ? e30[3] : 72;
  s.step = s.upi / 6 > 0 ? s.upi / 6 : 1;
  s.last_step = s.step;
  s.spacing = 12;
  s.spacing_mode = 2;
  s.lpp = 66;
  s.cur_line = s.page_lines = 1;
  s.page_w = 950;
  s.page_l = 792;
  s.top_margin = s.vpos = s.vrem = 0;
  s.sup = s.sub = 0;
  s.just_bound = s.just_start = s.ref_col = 0;
  s.subst = 0;
  s.trn = s.raw = s.skip = 0;
  std::memset(s.tabs, 0, sizeof s.tabs);
  s.renderer_pitch = 0;
  s.renderer_line_units = 0;

  s.auto_nl = s.top_pending = s.font_ctl_ok = s.ff_by_move = false;
  s.step_changed = s.spacing_moves = s.raw_seen = s.vfs = false;
  s.left_allowed = s.ul_mode = s.ul_blanks = s.ul_on = false;
  s.os_mode = s.os_blanks = s.bold_on = s.bold_ds = false;
  s.alt_xlate = s.jtc_pending = s.full_just = s.para_just = false;
  s.full_para_just = s.scaled = s.landscape = s.orient_by_host = false;
  s.req_ff = false;
  s.os_char = 0;
  s.auto_nl = true;
  s.top_pending = true;
  s.font_ctl_ok = true;
  const uint8_t* e24 = entry(24);
  uint8_t cap = (e24 && e24[0] >= 1) ? e24[1] : 0;
  if (cap & 0x01) s.ff_by_move = s.step_changed = true;
  if (cap & 0x10) s.spacing_moves = true;

  clear_set(s.sets[0]);
  clear_set(s.sets[1]);
  s.current = 0;
  s.pending = -1;
  s.held = -1;
  s.line_waiting = false;
  LineAddEntry(1, 20);
  LineAddEntry(1, 22);
  LineAddEntry(1, 6);

  s.ring_write = s.ring_oldest = s.ring_count = 0;
}

int ScsResetAndMark() {
  ScsReset();
  return 1;
}

// --- views ------------------------------------------------------------------

void set_page_line_count(int n) { st().page_lines = n; }
int input_length() { return st().in_len; }
int input_position() { return st().in_pos; }
uint8_t input_byte(int i) {
  State& s = st();
  return i >= 0 && i < s.in_len ? s.in[i] : 0;
}

Snapshot snapshot() {
  State& s = st();
  Snapshot v{};
  v.col = s.col;
  v.lm_col = s.lm_col;
  v.lm_twips = s.lm_twips;
  v.rm_twips = s.rm_twips;
  v.line_len = s.line_len;
  v.cpi = s.cpi;
  v.base_cpi = s.base_cpi;
  v.prev_cpi = s.prev_cpi;
  v.upi = s.upi;
  v.step = s.step;
  v.spacing = s.spacing;
  v.spacing_mode = s.spacing_mode;
  v.lpp = s.lpp;
  v.cur_line = s.cur_line;
  v.page_lines = s.page_lines;
  v.page_w = s.page_w;
  v.page_l = s.page_l;
  v.top_margin = s.top_margin;
  v.vpos = s.vpos;
  v.vrem = s.vrem;
  v.sup = s.sup;
  v.sub = s.sub;
  v.just_bound = s.just_bound;
  v.just_start = s.just_start;
  v.ref_col = s.ref_col;
  v.trn = s.trn;
  v.raw = s.raw;
  v.skip = s.skip;
  v.subst = s.subst;
  v.auto_nl = s.auto_nl;
  v.top_pending = s.top_pending;
  v.ff_by_move = s.ff_by_move;
  v.step_changed = s.step_changed;
  v.spacing_moves = s.spacing_moves;
  v.vfs = s.vfs;
  v.left_allowed = s.left_allowed;
  v.ul_mode = s.ul_mode;
  v.ul_blanks = s.ul_blanks;
  v.ul_on = s.ul_on;
  v.os_mode = s.os_mode;
  v.os_blanks = s.os_blanks;
  v.bold_on = s.bold_on;
  v.bold_ds = s.bold_ds;
  v.alt_xlate = s.alt_xlate;
  v.jtc_pending = s.jtc_pending;
  v.full_just = s.full_just;
  v.para_just = s.para_just;
  v.full_para_just = s.full_para_just;
  v.scaled = s.scaled;
  v.landscape = s.landscape;
  v.orient_by_host = s.orient_by_host;
  v.os_char = s.os_char;
  v.renderer_pitch = s.renderer_pitch;
  v.renderer_line_units = s.renderer_line_units;
  v.fill = s.fill;
  v.cursor = s.cur;
  v.line_waiting = s.line_waiting;
  v.line_pending = s.pending >= 0;
  v.line_held = s.held >= 0;
  std::memcpy(v.tabs, s.tabs, sizeof v.tabs);
  return v;
}

}  // namespace scs
