// Line composer: builds one print line at a time in two alternating buffer
// sets (characters, overstrikes, per-column lists of printer controls),
// places translated characters with underscore, double-strike bold and
// overstrike, turns vertical movement into controls, justifies, and hands
// finished lines to the renderer.
#include <algorithm>
#include <cstring>

#include "scs_internal.h"

namespace scs {
namespace {

constexpr uint8_t kFormFeed[] = {2, 0x0C, 0x0D};
constexpr uint8_t kLineEnd[] = {2, 0x0A, 0x0D};

bool printable(uint8_t c) { return c > 0x20; }

// Column p may now hold a printable character.
void note_text(LineSet& L, int p) {
  if (p >= L.blank_from) L.blank_from = static_cast<uint16_t>(p + 1);
}

// Control table entry n, length byte first; nullptr when absent. The
// table's own look-up, inline here where it runs for every line.
const uint8_t* table_entry(int n) {
  const State& s = st();
  if (n < 1 || n > 64 || s.ctl_off[n] == 0xFFFF) return nullptr;
  return &s.ctl[s.ctl_off[n]];
}

bool no_distance_control() {
  const uint8_t* e = table_entry(12);
  return !e || (e[0] == 1 && e[1] == 0);
}

// Printers without a distance control: whole 1/6 or 1/8 inch feeds.
int fixed_steps(int u) {
  State& s = st();
  int q12 = u / 12, q9 = u / 9;
  if (q12 == 0 && q9 == 0) return u;
  int r12 = u % 12, r9 = u % 9;
  bool nine = r9 <= r12;
  LineAddEntry(s.col, nine ? 23 : 22);
  const int q = nine ? q9 : q12;
  LineAddByteRepeated(s.col, 0x0A, q);
  s.vpos += q * (nine ? 9 : 12);
  return nine ? r9 : r12;
}

// Places the translations of src[0, n) at dst while the bytes are graphics the
// table translates (nonzero) and their columns are free; columns from
// free_at on are known to be free, so only those before it are tested.
// Returns how many were placed.
int place_run(uint8_t* dst, const uint8_t* src, int n, int free_at, const uint8_t* xl) {
  int i = 0;
  for (const int tested = std::min(n, free_at); i < tested; ++i) {
    const uint8_t v = xl[src[i]];
    if (v == 0 || printable(dst[i])) return i;
    dst[i] = v;
  }
  // Four at a time where there are four: one loop test for four bytes.
  for (const int last_quad = n - 3; i < last_quad; i += 4) {
    const uint8_t v0 = xl[src[i]], v1 = xl[src[i + 1]], v2 = xl[src[i + 2]], v3 = xl[src[i + 3]];
    if (v0 == 0) return i;
    dst[i] = v0;
    if (v1 == 0) return i + 1;
    dst[i + 1] = v1;
    if (v2 == 0) return i + 2;
    dst[i + 2] = v2;
    if (v3 == 0) return i + 3;
    dst[i + 3] = v3;
  }
  for (; i < n; ++i) {
    const uint8_t v = xl[src[i]];
    if (v == 0) break;
    dst[i] = v;
  }
  return i;
}

// The same with the alternate table in force: each graphic byte through the
// full translation, every column tested.
int place_run_alt(uint8_t* dst, const uint8_t* src, int n) {
  int i = 0;
  for (; i < n; ++i) {
    const uint8_t b = src[i];
    if (!is_graphic(b) || printable(dst[i])) break;
    dst[i] = ScsTranslateChar(b);
  }
  return i;
}

void promote() {
  State& s = st();
  s.pending = s.current;
  s.current ^= 1;
  if (s.raw > 0) s.sets[s.current].flags |= kLineRaw;
  LineRefreshFlags();
}

void insert_blank(LineSet& L, int k, int a) {
  L.ov_used = true;
  L.ctl_lo = 0;
  L.ctl_hi = kLineCols;
  for (int c = a; c > k; --c) {
    L.ch[c] = L.ch[c - 1];
    L.ov[c] = L.ov[c - 1];
  }
  for (int c = a; c >= k + 2; --c) {
    L.first[c] = L.first[c - 1];
    L.last[c] = L.last[c - 1];
  }
  L.first[k + 1] = L.last[k + 1] = 0;
  if (L.end_col >= k && L.end_col < a) ++L.end_col;
  note_text(L, a);
}

void justify_segment(LineSet& L, bool full, int a, int b, bool& pending_flag) {
  if (a > kLastTextCol) a = kLastTextCol;  // the justified text lies in the buffer
  if (b < 0) b = 0;
  if (a >= 1 && b < a) {
    for (int guard = 0; guard < kLineCols; ++guard) {
      int n = 0, c = a;
      while (c > b && L.ch[c] == 0x20) {
        ++n;
        --c;
      }
      if (c <= b) n = 0;
      if (!full) n /= 2;
      if (n == 0) break;
      int inserted = 0;
      for (int k = c; k > b && k >= 2 && n > 0; --k) {
        if (L.ch[k] == 0x20 && printable(L.ch[k - 1])) {
          insert_blank(L, k, a);
          --n;
          ++inserted;
        }
      }
      if (inserted == 0) break;
    }
  }
  pending_flag = false;
}

void each_control_impl(const void* line, int c, void* ctx,
                       void (*fn)(void* ctx, std::span<const uint8_t> bytes)) {
  const LineSet& L = *static_cast<const LineSet*>(line);
  if (c < 0 || c >= kLineCols) return;
  // A column's list ends at a node with no next: nodes are only ever added
  // at its end, with none, and a list moves between columns whole.
  for (uint16_t n = L.first[c]; n != 0; n = L.nodes[n].next) {
    const int off = L.nodes[n].text - 1;
    if (off >= 0) fn(ctx, {&L.text[off + 1], L.text[off]});
  }
}

LineView view_of(const LineSet& L) {
  LineView v{};
  v.chars = L.ch;
  v.overstrike = L.ov;
  v.flags = L.flags;
  v.end_col = L.end_col;
  v.raw_len = L.raw_len;
  v.each_control = each_control_impl;
  v.line = &L;
  v.control_heads = L.first;
  return v;
}

void pool_report(LineSet& L, uint16_t detail) {
  // One report per line: a long vertical move on a full line would
  // otherwise raise the box once for every dropped control.
  if (L.pool_reported) return;
  L.pool_reported = true;
  (void)ScsError(5, 0, detail, 1, 1);
}

// A new node at the end of column col's list, its text still to be given;
// nullptr when the pool is full.
Node* add_node(LineSet& L, int col, uint16_t detail) {
  if (L.nodes_used >= kNodePool) {
    pool_report(L, detail);
    return nullptr;
  }
  const uint16_t c = static_cast<uint16_t>(std::clamp(col, 0, kMaxCol));
  const uint16_t n = ++L.nodes_used;
  Node& node = L.nodes[n];
  node.next = 0;
  if (L.first[c] == 0) {
    // A column's first string widens the range clearing resets; a column
    // that has strings lies in it already.
    node.prev = 0;
    L.first[c] = n;
    if (c < L.ctl_lo) L.ctl_lo = c;
    if (c >= L.ctl_hi) L.ctl_hi = static_cast<uint16_t>(c + 1);
  } else {
    node.prev = L.last[c];
    L.nodes[L.last[c]].next = n;
  }
  L.last[c] = n;
  return &node;
}

// Room in the text pool for the node's string, length byte and len bytes;
// nullptr when the pool is full (the node then carries no text).
uint8_t* add_text(LineSet& L, Node& node, int len, uint16_t detail) {
  const int used = L.text_used;
  if (used + len + 1 > kTextPool) {
    node.text = 0;
    pool_report(L, detail);
    return nullptr;
  }
  node.text = static_cast<uint16_t>(used + 1);
  L.text_used = static_cast<uint16_t>(used + len + 1);
  return &L.text[used];
}

void add_string(int col, const uint8_t* s, uint16_t detail) {
  LineSet& L = cur_set();
  Node* const node = add_node(L, col, detail);
  if (!node) return;
  if (uint8_t* const to = add_text(L, *node, s[0], detail))
    std::memcpy(to, s, static_cast<size_t>(s[0]) + 1);
}

// count one-byte strings at col, byte_at(k) the k-th: the nodes and texts
// as many LineAddByte calls make, with the pool's one report when either
// pool runs out. The first is added as any control (it links the column
// in), the others are chained straight after it.
template <class ByteAt>
void add_byte_strings(int col, int count, ByteAt byte_at) {
  if (count <= 0) return;
  LineSet& L = cur_set();
  if (!add_node(L, col, 3)) return;
  const int first = L.nodes_used;
  const int nodes = 1 + std::min(count - 1, kNodePool - first);
  const int last = first + nodes - 1;
  L.nodes[first].text = 0;
  for (int n = first + 1; n <= last; ++n) {
    L.nodes[n - 1].next = static_cast<uint16_t>(n);
    L.nodes[n] = {0, static_cast<uint16_t>(n - 1), 0};
  }
  L.nodes_used = static_cast<uint16_t>(last);
  L.last[std::clamp(col, 0, kMaxCol)] = static_cast<uint16_t>(last);
  // A node has its text while the pool has its two bytes; the rest none.
  const int used = L.text_used;
  const int with_text = std::min((kTextPool - used) / 2, nodes);
  for (int k = 0; k < with_text; ++k) {
    L.nodes[first + k].text = static_cast<uint16_t>(used + 2 * k + 1);
    L.text[used + 2 * k] = 1;
    L.text[used + 2 * k + 1] = byte_at(k);
  }
  L.text_used = static_cast<uint16_t>(used + 2 * with_text);
  if (nodes < count || with_text < nodes) pool_report(L, 3);
}

// The digits of a distance placeholder into out; returns how many.
int control_number(uint8_t* out, uint8_t placeholder, int value) {
  State& s = st();
  if (value < 0) value = 0;
  if (placeholder == 0xFF) {
    out[0] = static_cast<uint8_t>(value > 255 ? 255 : value);
    return 1;
  }
  int n = 0;
  if (s.spacing_moves) out[n++] = '+';
  if (value > 99) out[n++] = static_cast<uint8_t>('0' + (value / 100) % 10);
  out[n++] = static_cast<uint8_t>('0' + (value / 10) % 10);
  out[n++] = static_cast<uint8_t>('0' + value % 10);
  if (s.spacing_moves) out[n++] = '0';
  return n;
}

// The distance control for `units`, each byte its own string; placeholders
// take the value.
void attach_distance(int col, int units, bool count_vpos) {
  State& s = st();
  const uint8_t* e = table_entry(12);
  if (!e) return;
  uint8_t bytes[255 * 5];  // a placeholder makes at most five
  int n = 0;
  for (int i = 1; i <= e[0]; ++i) {
    const uint8_t x = e[i];
    if (x == 0xFE || x == 0xFF) {
      n += control_number(bytes + n, x, units);
      if (count_vpos) s.vpos += units;
    } else {
      bytes[n++] = x;
    }
  }
  add_byte_strings(col, n, [&bytes](int k) { return bytes[k]; });
}

}  // namespace

LineView current_line() { return view_of(cur_set()); }

int twips_div() {
  State& s = st();
  int cpi = s.cpi < 1 ? 1 : s.cpi;
  int d = 1440 / cpi;
  return d < 1 ? 1 : d;
}

int twips_to_col(int v) { return v / twips_div(); }

int twips_to_units(int v) {
  State& s = st();
  int upi = s.upi < 1 ? 72 : s.upi;
  int d = 1440 / upi;
  return v / (d < 1 ? 1 : d);
}

void clear_set(LineSet& L) {
  // A line is cleared after every line printed: only what was written. A
  // column's last node counts only while the column has a first, so the
  // lasts are left as they are.
  std::memset(L.ch, 0x20, sizeof L.ch);
  if (L.ov_used) std::memset(L.ov, 0, sizeof L.ov);
  if (L.ctl_lo < L.ctl_hi) {
    const size_t n = static_cast<size_t>(L.ctl_hi - L.ctl_lo) * sizeof L.first[0];
    std::memset(&L.first[L.ctl_lo], 0, n);
  }
  L.ov_used = false;
  L.ctl_lo = kLineCols;
  L.ctl_hi = 0;
  L.blank_from = 0;
  L.nodes_used = 0;
  L.text_used = 0;
  L.flags = 0;
  L.right_edge = L.left_margin = 0;
  L.end_col = 0;
  L.raw_len = 0;
  L.pool_reported = false;
}

void ScsClearLine(LineSet& L) { clear_set(L); }

void LineAddControl(int col, const uint8_t* s) { add_string(col, s, 4); }

void LineAddEntry(int col, int n) {
  const uint8_t* e = table_entry(n);
  if (e && e[0] > 0) LineAddControl(col, e);
}

void LineAddByte(int col, uint8_t b) {
  LineSet& L = cur_set();
  Node* const node = add_node(L, col, 3);
  if (!node) return;
  if (uint8_t* const to = add_text(L, *node, 1, 3)) {
    to[0] = 1;
    to[1] = b;
  }
}

void LineAddByteRepeated(int col, uint8_t b, int count) {
  add_byte_strings(col, count, [b](int) { return b; });
}

void LineAddBytes(int col, std::initializer_list<uint8_t> bytes) {
  uint8_t s[8];
  s[0] = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), s + 1);
  LineAddControl(col, s);
}

void LineAddSetupControl(int n) {
  State& s = st();
  int col = (s.col == s.lm_col && !s.left_allowed) ? 1 : s.col;
  LineAddEntry(col, n);
}

void LineRefreshFlags() {
  State& s = st();
  LineSet& L = cur_set();
  const uint16_t keep = L.flags & static_cast<uint16_t>(~(kLineJustify | kLineFull));
  L.flags = static_cast<uint16_t>(keep | (s.para_just ? kLineJustify : 0) |
                                  (s.full_para_just ? kLineFull : 0));
}

uint8_t ScsTranslateChar(uint8_t b) {
  State& s = st();
  uint8_t v = 0;
  if (s.alt_xlate) v = s.xl_alt[b];
  if (v == 0) v = s.xl_main[b];
  if (v == 0) v = s.subst ? s.subst : '-';
  return v;
}

uint8_t translate(uint8_t ebcdic) { return ScsTranslateChar(ebcdic); }

void set_entry60(int cpi) {
  State& s = st();
  if (s.ctl_off[60] == 0xFFFF) return;
  uint8_t* e = &s.ctl[s.ctl_off[60]];
  if (e[0] >= 3) e[3] = static_cast<uint8_t>(std::clamp(cpi, 0, 255));
}

void RescaleLineLength() {
  State& s = st();
  if (s.prev_cpi <= 0) return;
  uint16_t prod = static_cast<uint16_t>(s.line_len * s.cpi);
  s.line_len = prod / s.prev_cpi;
}

void ScsPutRawByte() {
  State& s = st();
  LineSet& L = cur_set();
  int p = std::min(clamp_col(s.col), kLastTextCol);
  L.ch[p] = s.win[s.cur];
  note_text(L, p);
  if (p > L.raw_len) L.raw_len = static_cast<uint16_t>(p);
  consume(1);
  s.col = p + 1;
  if (s.raw > 0) --s.raw;
  if (s.col > kLastTextCol) {
    ScsFinishLine();
    s.col = s.raw > 0 ? 1 : s.lm_col;
  }
}

void ScsPutGraphic(const PageLayout& l) {
  State& s = st();
  if (s.raw > 0) {
    ScsPutRawByte();
    return;
  }
  LineSet& L = cur_set();
  L.flags &= static_cast<uint16_t>(~kLineRaw);
  if (s.top_pending) {
    s.top_pending = false;
    if (s.top_margin > s.step) {
      int keep = s.col;
      s.col = 1;
      VerticalMove(s.top_margin - s.step, l);
      s.col = keep;
    }
  }
  int p = clamp_col(s.col);
  int limit = std::min(s.line_len, kLastTextCol);
  if (p > limit) {
    // A new line only helps when it moves the column back; a margin beyond
    // the line length would otherwise feed lines for ever.
    if (s.auto_nl && s.lm_col < p) {
      do_new_line(true, l);
      return;
    }
    if (!s.auto_nl || p > kLastTextCol) {
      if (s.trn > 0) --s.trn;
      consume(1);
      return;
    }
  }
  uint8_t b = s.win[s.cur];
  if (s.held >= 0) {
    if (b == 0x40)
      JustifyDecide(0, 1);
    else
      JustifyDecide(2, 0);
  }
  uint8_t v;
  if (b == 0x3F && s.model == kModel5219) {
    v = '-';
  } else {
    // Transparent data is printed as data, without control interpretation.
    v = s.alt_xlate ? 0 : s.xl_main[b];
    if (v == 0) v = ScsTranslateChar(b);
    if (s.trn > 0) --s.trn;
  }
  bool blank = v == 0x20;
  if (s.ul_mode) {
    if (s.ul_blanks || (s.ul_on && !blank)) {
      if (!s.ul_on && p >= s.lm_col) {
        LineAddEntry(p, 3);
        s.ul_on = true;
      } else if (s.ul_on && p < s.lm_col) {
        s.ul_on = false;
        LineAddEntry(p, 4);
      }
    }
    if (!s.ul_blanks && blank && s.ul_on) {
      s.ul_on = false;
      LineAddEntry(p, 4);
    }
    if (!s.ul_blanks && !blank && !s.ul_on && p >= s.lm_col) {
      LineAddEntry(p, 3);
      s.ul_on = true;
    }
  }
  uint8_t u = L.ch[p];
  if (printable(u) && u == v) {
    if (!s.bold_on && entry_len(15) > 0) {
      LineAddEntry(p, 15);
      s.bold_on = s.bold_ds = true;
    }
  } else if (printable(u)) {
    L.ov[p] = v;
    L.ov_used = true;
  } else {
    if (s.bold_on) {
      LineAddEntry(p, 16);
      s.bold_on = s.bold_ds = false;
    }
    if (blank) s.ref_col = p;
    L.ch[p] = v;
    note_text(L, p);
  }
  if (s.os_mode) {
    L.ov[p] = (blank && !s.os_blanks) ? 0 : s.os_char;
    L.ov_used = true;
  }
  s.col = p + 1;
  if (s.jtc_pending) JustifyCheck();
  ++s.cur;
  --s.fill;
  ++s.activity;
}

// Graphic bytes in the plain case, as many as follow in the window and the
// windows after it: no raw or transparent count, no top margin due, no
// underscore or overstrike mode, no line held or justification pending, and
// each byte landing in an empty column within the line with bold off. Each
// lands exactly as ScsPutGraphic would place it; the first byte outside that
// case goes through it.
void ScsPutGraphics(const PageLayout& l) {
  State& s = st();
  if (s.raw > 0 || s.trn > 0 || s.top_pending || s.ul_mode || s.os_mode || s.held >= 0 ||
      s.jtc_pending || s.bold_on) {
    ScsPutGraphic(l);
    return;
  }
  LineSet& L = cur_set();
  uint8_t* const ch = L.ch;
  const int limit = std::min(s.line_len, kLastTextCol);
  const int start = clamp_col(s.col);
  int p = start;
  for (;;) {
    const int room = std::min(s.fill, limit + 1 - p);
    const uint8_t* const src = s.win + s.cur;
    const int n = s.alt_xlate ? place_run_alt(ch + p, src, room)
                              : place_run(ch + p, src, room, L.blank_from - p, s.xl_graphic);
    s.cur += n;
    s.fill -= n;
    p += n;
    // A window of nothing but text: the next one is taken here, just as the
    // next pass would take it, rather than by a pass of the loop. Only with
    // no finished line waiting, which that pass would hand on first.
    if (n == 0 || s.fill > 0 || s.pending >= 0 || !s.in_pending || s.hex_dump) break;
    ScsRefillWindow(l);
  }
  if (p == start) {
    ScsPutGraphic(l);
    return;
  }
  L.flags &= static_cast<uint16_t>(~kLineRaw);
  note_text(L, p - 1);
  // The reference column is the last blank placed.
  if (const void* b = memrchr(ch + start, 0x20, static_cast<size_t>(p - start)))
    s.ref_col = static_cast<int>(static_cast<const uint8_t*>(b) - ch);
  s.col = p;
  s.activity += static_cast<uint32_t>(p - start);
}

void put_char_at(int col, uint8_t c) {
  State& s = st();
  int p = clamp_col(col);
  if (p > kLastTextCol) return;
  LineSet& L = cur_set();
  L.ch[p] = c;
  note_text(L, p);
  int keep = s.col;
  s.col = p;
  OverstrikeFill();
  s.col = keep;
}

void OverstrikeFill() {
  State& s = st();
  LineSet& L = cur_set();
  int p = clamp_col(s.col);
  if (p > kLastTextCol) return;
  if (s.ul_mode && (s.ul_blanks || L.ch[p] == 0x20)) {
    L.ov[p] = '_';
    L.ov_used = true;
  }
  if (s.os_mode && (s.os_blanks || L.ch[p] == 0x20)) {
    L.ov[p] = s.os_char;
    L.ov_used = true;
  }
}

void ScsFinishLine() {
  State& s = st();
  LineSet& L = cur_set();
  int c = std::clamp(s.col, 1, kMaxCol);
  // A finished line takes no more text, and the hex dump, which fills a line
  // itself, finishes it: the blank mark is forgotten here.
  L.blank_from = kLineCols;
  if (!(L.flags & kLineRaw)) {
    // The 0xFF marker stays for in-band readers; the explicit end decides.
    if (s.col + 1 < 224 && s.col >= 1) L.ch[c] = 0xFF;
    if (s.bold_ds) {
      s.bold_ds = s.bold_on = false;
      LineAddEntry(c, 16);
    }
    if (L.flags & kLineJustify) s.held = s.current;
  }
  L.end_col = static_cast<uint16_t>(c);
  if (s.pending >= 0) {
    s.line_waiting = true;
    return;
  }
  promote();
}

void ScsEmitLine(const PageLayout& l) {
  State& s = st();
  if (s.pending < 0 || s.pending == s.held) return;
  LineSet& P = s.sets[s.pending];
  if ((P.flags & kLineJustify) && !(P.flags & (kLineBreak1 | kLineBreak2))) {
    if (P.right_edge != 0) {
      bool dummy = true;
      justify_segment(P, (P.flags & kLineFull) != 0, P.right_edge, P.left_margin, dummy);
      s.jtc_pending = false;
    }
    P.flags &= static_cast<uint16_t>(~kLineJustify);
  }
  if (s.render && !s.render(s.render_ctx, view_of(P), l)) return;
  ScsClearLine(P);
  P.flags = 0;
  s.pending = -1;
  ++s.activity;
  if (s.line_waiting) {
    s.line_waiting = false;
    promote();
  }
}

void LineSpacing(const PageLayout&, bool extra_feed) {
  State& s = st();
  int step = s.step;
  if (no_distance_control()) {
    int fixed, e;
    bool extra = false;
    if (step < 12) {
      fixed = 9;
      e = 23;
    } else if (step < 18) {
      fixed = 12;
      e = 22;
    } else {
      fixed = 18;
      e = 17;
      if (entry_len(17) == 0) {
        e = 23;
        extra = true;
      }
    }
    LineAddEntry(s.col, e);
    if (extra) LineAddByte(s.col, 0x0A);
    s.vrem += fixed - step;  // moved further than asked
    step = fixed;
  } else if (s.step_changed || s.spacing_moves) {
    attach_distance(s.col, step, false);
  }
  if (extra_feed && s.spacing_mode != 2 && s.spacing_mode != 3 && !s.spacing_moves) {
    LineAddByte(s.col, 0x0A);
    s.vpos += step;
  }
  s.vpos += step;
  s.step_changed = false;
  s.last_step = step;
}

void LineAdvance(const PageLayout& l) {
  State& s = st();
  LineSpacing(l);
  ++s.cur_line;
  ++s.page_lines;
  if (s.spacing_moves)
    LineAddByte(s.col, 0x0D);
  else
    LineAddControl(s.col, kLineEnd);
}

void VerticalMove(int d, const PageLayout& l) {
  State& s = st();
  d -= s.vrem;  // a fixed-step printer may already have moved part of it
  s.vrem = 0;
  if (d <= 0) return;
  if (d == s.step) {
    --s.cur_line;
    --s.page_lines;
    LineAdvance(l);
    return;
  }
  bool dist = !no_distance_control();
  int upi = s.upi < 1 ? 72 : s.upi;
  while (d > 0) {
    s.step_changed = true;
    int chunk = std::min({upi, 99, d});
    d -= chunk;
    if (dist) {
      attach_distance(s.col, chunk, true);
      if (!s.spacing_moves) LineAddByte(s.col, 0x0A);
    } else {
      int r = fixed_steps(chunk);
      if (d == 0 || r >= chunk)
        s.vrem -= r;
      else
        d += r;
    }
    LineAddByte(s.col, 0x0D);
  }
  // The ordinary distance again; no line feed follows, so no extra feed.
  LineSpacing(l, false);
  s.vpos -= s.last_step;
  s.step_changed = false;
}

void end_underline_now() {
  State& s = st();
  LineAddEntry(s.col, 4);
  s.ul_on = false;
}

void UnderlineRestart() {
  State& s = st();
  if (s.ul_mode && s.ul_on) {
    LineAddEntry(s.col, 4);
    LineAddEntry(s.col, 3);
  }
}

void justify_current_segment() {
  State& s = st();
  justify_segment(cur_set(), s.full_just, s.just_bound, s.just_start, s.jtc_pending);
}

void decide_held_line(int t, int k) {
  State& s = st();
  LineSet& H = s.sets[s.held];
  constexpr uint16_t both = kLineBreak1 | kLineBreak2;
  bool broke = (H.flags & kLineBreak1) != 0;
  if (t == 0 && k == 0) {
    if (s.col > s.lm_col || s.held == s.pending)
      H.flags &= static_cast<uint16_t>(~both);
    else
      H.flags |= both;
  } else if (k == 2) {
    H.flags |= both;
  } else if (t == 1) {
    H.flags |= broke ? kLineBreak2 : kLineBreak1;
  } else if (t == 2) {
    if (!broke) return;
    H.flags &= static_cast<uint16_t>(~both);
  } else {
    if (broke)
      H.flags |= both;
    else
      H.flags &= static_cast<uint16_t>(~both);
  }
  H.right_edge = static_cast<uint16_t>(std::clamp(twips_to_col(s.rm_twips), 0, kLastTextCol));
  H.left_margin = static_cast<uint16_t>(std::clamp(s.lm_col, 0, kLastTextCol));
  uint16_t bits = H.flags & both;
  if (bits == 0 || bits == both) s.held = -1;
}

void hold_none_and_mark() {
  State& s = st();
  int target = s.line_waiting ? s.current : s.held;
  if (target >= 0) s.sets[target].flags |= kLineBreak1 | kLineBreak2;
  s.held = -1;
}

void EnterPageScaling(const PageLayout& l) {
  State& s = st();
  s.scaled = true;
  s.step_changed = true;
  s.landscape = true;
  double ph = printable_height_in(l), pl = s.page_l / 72.0;
  if (ph > 0 && pl > 0) s.step = static_cast<int>(std::clamp(s.step * ph / pl, 1.0, 32767.0));
  if (s.step < 1) s.step = 1;
  LineAddSetupControl(18);
  if (!s.cpi_override) {
    double pw = printable_width_in(l);
    if (pw > 0 && s.page_w > 0)
      s.cpi = static_cast<int>(std::clamp(s.cpi * (s.page_w / 72.0) / pw, 1.0, 1440.0));
    set_entry60(s.cpi);
    LineAddSetupControl(60);
  }
}

void LeavePageScaling() {
  State& s = st();
  s.scaled = false;
  if (s.landscape) {
    LineAddEntry(1, 19);
    s.landscape = false;
  }
  s.cpi = s.base_cpi;
  set_entry60(s.cpi);
  LineAddSetupControl(60);
  int upi = s.upi < 1 ? 72 : s.upi;
  s.step = std::max(1, s.spacing * upi / 72);
  s.step_changed = true;
}

// Form-feed controls (FF CR and the after-form-feed entry) at the column.
void add_form_feed_controls() {
  State& s = st();
  LineAddControl(s.col, kFormFeed);
  LineAddEntry(s.col, 31);
}

}  // namespace scs
