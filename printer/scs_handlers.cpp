// SCS command handlers: one per command table row. Each reads its
// parameters from the look-ahead window, changes the interpreter state,
// drives the composer and consumes its bytes. Controls meant for other
// printer models are consumed without effect.
#include <algorithm>

#include "scs_internal.h"

namespace scs {
namespace {

bool laser_or_daisy() {
  Model m = st().model;
  return m == kModel3812 || m == kModel5219;
}
bool is3812() { return st().model == kModel3812; }
bool is5219() { return st().model == kModel5219; }

// The length byte of a 2B control counts itself and what follows it, so the whole command is ll()
// + 2 bytes. It reads as 0 when the byte lies outside the data or the command.
int ll() { return wb(2); }
// High byte first. Bytes beyond the command read as 0 through wb(), so a missing parameter comes
// out as 0: 0x2F 0xD0 gives 12240, an absent pair gives 0.
int word(int i) { return (wb(i) << 8) | wb(i + 1); }
bool landscape_control_exists() {
  const uint8_t* e = entry(18);
  return e && e[0] >= 1 && e[1] != 0;
}
// The spacing counts 1/72 inch and the division truncates: spacing 12 gives 12 units at 72 units
// per inch, but 30 at 184.
int line_units() {  // one line at the current line spacing, in units
  State& s = st();
  return s.spacing * s.upi / 72;
}
int margin_col_plus1(int twips) { return clamp_col(twips_to_col(twips) + 1); }
int right_margin_col() { return twips_to_col(st().rm_twips); }

// The scale of a host page printed on the printable area (whole inches).
double page_scale(const PageLayout& l) {
  State& s = st();
  // Both lengths are cut to whole inches before dividing: a printable height of 10.6 and a page
  // length of 792 give 10 / 11. Anything under one inch gives 1.0, which also avoids a division by
  // zero.
  int ph = static_cast<int>(printable_height_in(l));
  int pl = s.page_l / 72;
  if (ph <= 0 || pl <= 0) return 1.0;
  return static_cast<double>(ph) / pl;
}

// Where a line end puts the column before the line is finished: at least
// the justification boundary or the right margin, never back over text.
void line_end_column() {
  State& s = st();
  // One past the boundary, because JustifyCheck acts only when the column is greater than
  // just_bound. Callers rely on this to close the open segment at the line end.
  if (s.jtc_pending) s.col = std::max(s.col, clamp_col(s.just_bound + 1));
  EndUnderline();
  if (s.para_just && s.rm_twips > 0) s.col = std::max(s.col, clamp_col(right_margin_col() + 1));
}

void do_form_feed(bool internal, const PageLayout& l);

// Ends the line without advancing, so cur_line stays and the next text lands on the same print
// line. With internal set the caller consumes the bytes of its own command; consuming here as well
// would eat a byte of the next one.
void do_cr(bool internal) {
  State& s = st();
  s.left_allowed = false;
  line_end_column();
  LineAddByte(s.col, 0x0D);
  JustifyCheck();
  ScsFinishLine();
  JustifyDecide(1, 0);
  // Last, because the carriage return byte and the justification check both need the column where
  // the line ended.
  s.ref_col = s.col = s.lm_col;
  if (!internal) consume(1);
}

// Unlike do_new_line, this keeps the column and tests the page end without looking at vfs. A feed
// past lpp becomes an internal form feed, which does return the column to the left margin.
void do_line_feed(const PageLayout& l) {
  State& s = st();
  EndUnderline();
  LineAdvance(l);
  if (s.cur_line > s.lpp) do_form_feed(true, l);
  ScsFinishLine();
  JustifyDecide(1, 0);
  s.ref_col = s.col;
  consume(1);
}

void do_form_feed(bool internal, const PageLayout& l) {
  State& s = st();
  s.left_allowed = false;
  line_end_column();
  bool move = false;
  int d = 0;
  // The page is ended either by form feed controls or by moving down over what is left of it. The
  // move is used only if ff_by_move is set and no raw bytes were seen; after raw bytes one real
  // form feed goes out and the flag is cleared.
  if (!s.raw_seen && s.ff_by_move) {
    if (s.page_l != 0) {
      int len = s.page_l;
      // Here the shorter side counts as the length: a page of 612 by 792 is measured as 612.
      if (s.orient_by_host && landscape_control_exists() && s.page_w < s.page_l) len = s.page_w;
      d = len - s.vpos;
      move = true;
    } else if (laser_or_daisy()) {
      add_form_feed_controls();
    } else {
      d = (s.lpp - s.cur_line + 1) * line_units();
      move = true;
    }
  } else {
    s.raw_seen = false;
    add_form_feed_controls();
  }
  if (move) {
    // The remainder still owed from earlier moves is taken off once and cleared. If nothing is
    // left to move, the position is already at the page end and a zero or negative move would not
    // change the page, so the controls are used.
    int r = s.vrem;
    s.vrem = 0;
    if (d - r <= 0)
      add_form_feed_controls();
    else
      VerticalMove(d - r, l);
  }
  s.vpos = 0;
  JustifyCheck();
  s.cur_line = 1;
  ScsFinishLine();
  // Row 68 sets req_ff and settles the held line itself afterwards with other arguments. Deciding
  // here too would settle it first, with the wrong ones.
  if (!s.req_ff) JustifyDecide(0, 0);
  if (!internal) consume(1);
  s.top_pending = true;
  s.ref_col = s.col = s.lm_col;
}

void required_new_line(const PageLayout& l) {
  State& s = st();
  if (!laser_or_daisy()) {
    consume(1);
    return;
  }
  do_new_line(false, l);
  // Recomputing the margin from lm_twips ends any indent, since indent() and the indenting tab
  // change only lm_col.
  s.lm_col = s.col = margin_col_plus1(s.lm_twips);
  JustifyDecide(0, 2);
}

void htab(const PageLayout&) {
  State& s = st();
  JustifyDecide(0, 1);
  int limit = s.line_len + s.lm_col;
  int found = 0;
  // The first slot right of the column wins, in stored order, so the stops are expected to ascend.
  // Stops count from the left margin; an empty slot (0) therefore maps to the margin itself and is
  // passed over once the column has reached it.
  for (int i = 0; i < kTabSlots; ++i) {
    int c = twips_to_col(s.tabs[i] + s.lm_twips);
    if (c > s.col) {
      found = c;
      break;
    }
  }
  if (found > 0 && found <= limit) {
    s.col = clamp_col(found);
  } else if (found == 0) {
    // No stop right of the column: the tab acts as one blank.
    if (s.col + 1 <= limit) s.col = clamp_col(s.col + 1);
  } else if (s.col + 1 >= limit) {
    s.col = clamp_col(s.col + 1);
  }
  // A tab inside a justified segment restarts the segment at the new column, and closes it at once
  // if the tab went past the boundary.
  if (s.jtc_pending) {
    s.just_start = s.col;
    JustifyCheck();
  }
  s.ref_col = s.col;
  consume(1);
}

// sup and sub are nesting depths and are never both above 0: a step up first undoes subscripts.
// From sub = 2 the first call adds nothing and the second adds entry 26, back on the base line.
// Deeper superscripts only count, so that the same number of subscripts undoes them.
void superscript() {
  State& s = st();
  if (s.sup > 0) {
    ++s.sup;
  } else if (s.sub > 0) {
    if (s.sub-- == 1) {
      UnderlineRestart();
      LineAddEntry(s.col, 26);
    }
  } else {
    UnderlineRestart();
    s.sup = 1;
    LineAddEntry(s.col, 1);
  }
}

// The mirror of superscript(): entry 2 starts a subscript, and entry 25 is added when the last
// open superscript is undone.
void subscript() {
  State& s = st();
  if (s.sub > 0) {
    ++s.sub;
  } else if (s.sup > 0) {
    if (s.sup-- == 1) {
      UnderlineRestart();
      LineAddEntry(s.col, 25);
    }
  } else {
    UnderlineRestart();
    s.sub = 1;
    LineAddEntry(s.col, 2);
  }
}

// Underlines the word just typed by adding the controls afterwards: entry 4 at the current column,
// then entry 3 at the word's start, found by walking back. For "AB CDE" from column 1, with the
// column at 7, the walk stops at 4 because column 3 is blank. ref_col and the left margin also
// stop it.
void word_underscore() {
  State& s = st();
  LineSet& L = cur_set();
  LineAddEntry(s.col, 4);
  int c = std::min(s.col - 1, kLastTextCol);
  if (c >= 1 && L.ch[c] != 0x20) {
    while (c > 1 && c != s.ref_col && c != s.lm_col && L.ch[c - 1] != 0x20) --c;
    LineAddEntry(c, 3);
  }
}

// Moves down nn lines (relative vertical position, and the absolute one).
void move_down_lines(int nn, const PageLayout& l) {
  State& s = st();
  if (s.scaled) {
    // Each line feed added moves the paper by the last step, so the
    // position grows by exactly that much per feed.
    if (nn > 0) {
      LineAddByteRepeated(s.col, 0x0A, nn);
      s.vpos += nn * s.last_step;
    }
  } else {
    VerticalMove(nn * line_units(), l);
  }
  // If a carriage return directly follows the 3-byte command, the line is left open, as do_cr will
  // finish it. Reading that fourth byte works only because dispatch_row widens cmd_limit by one
  // for these rows.
  if (!(wb(3) == 0x0D && s.fill >= 4)) ScsFinishLine();
}

void font_and_pitch(const PageLayout& l) {
  State& s = st();
  int w = word(6);
  // A width of 0 or wider than an inch is no pitch at all.
  if (w == 0 || w > 1440) return;
  s.prev_cpi = s.cpi;
  // The check above keeps the CPI between 1 and 1440, so the divisions below are defined. d is
  // worked back from the truncated CPI and can differ from w: 100 twips gives 14 CPI and d = 102.
  s.cpi = s.base_cpi = 1440 / w;
  s.renderer_pitch = s.cpi;
  set_entry60(s.cpi);
  int d = 1440 / s.cpi;
  // While the column still stands at the left margin, the controls go in at column 1, ahead of the
  // margin.
  int ccol = (s.col == s.lm_col && !s.left_allowed) ? 1 : s.col;
  if (s.scaled) {
    double pw = printable_width_in(l);
    int cpi = 1440 / d;
    // The pitch grows by host page width over printable width so that the same characters fit: 10
    // CPI with page_w 950 (13.19 inches) on 8 inches gives 16.
    if (pw > 0 && s.page_w > 0)
      cpi = static_cast<int>(std::clamp((1440 / d) * (s.page_w / 72.0) / pw, 1.0, 1440.0));
    s.cpi = cpi;
    set_entry60(s.cpi);
    LineAddEntry(ccol, 60);
  } else {
    LineAddEntry(ccol, 60);
    s.cpi = 1440 / d;
  }
  if (!s.cpi_override) {
    uint8_t f1 = wb(4), f2 = wb(5);
    int slot = -1;
    // Fonts sit in the control table as eight groups of three entries from 32 to 55: the two id
    // bytes, a flag, and the control string to send. The first group with a matching id wins.
    for (int k = 0; k < 8; ++k) {
      const uint8_t* key = entry(32 + 3 * k);
      if (key && key[0] >= 2 && key[1] == f1 && key[2] == f2) {
        slot = 32 + 3 * k;
        break;
      }
    }
    if (slot > 0) {
      const uint8_t* flag = entry(slot + 1);
      if (flag && flag[0] >= 1 && flag[1] == 'Y') {
        LineAddBytes(ccol, {0xFE, 0xED});
        LineAddBytes(ccol, {f2, wb(6)});
      }
      LineAddEntry(ccol, 60);
      LineAddEntry(ccol, slot + 2);
    } else if (s.font_ctl_ok) {
      LineAddBytes(ccol, {0xFE, 0xEF});
      LineAddBytes(ccol, {f1, f2});
      int pitch = s.scaled ? (1440 / d) * 13 / 10 : 1440 / d;
      // The pitch travels in one byte, so it is capped at 255 instead of wrapping.
      LineAddByte(ccol, static_cast<uint8_t>(std::min(pitch, 255)));
    }
  }
  // Columns of width d across the page: 950 * 20 / 144 gives 131. The line length is only ever
  // raised here, never cut.
  int fit = s.page_w * 1440 / 72 / d;
  s.line_len = std::max(s.line_len, fit);
}

void pitch(int n) {
  State& s = st();
  if (n == 0) return;
  s.prev_cpi = s.cpi;
  if (s.scaled) {
    s.cpi = std::max(1, n * 13 / 10);
    RescaleLineLength();
    set_entry60(s.cpi);
    LineAddEntry(s.col, 60);
  } else {
    s.cpi = n;
    RescaleLineLength();
  }
  // Under the override the margin column is refitted to the new CPI, but no pitch entry from the
  // switch below is added and its cap is not applied.
  if (s.cpi_override) {
    s.lm_col = clamp_col(twips_to_col(s.lm_twips));
    return;
  }
  if (s.scaled) return;
  int e, cap;
  // Picks the pitch entry and the most columns allowed with it: 15 gives entry 8 and at most 198.
  // Values not listed share entry 10. The cap can only shorten the line.
  switch (n) {
    case 5: e = 5, cap = 66; break;
    case 10: e = 6, cap = 132; break;
    case 255: e = 6, cap = 158; break;
    case 12: e = 7, cap = 158; break;
    case 15: e = 8, cap = 198; break;
    case 16: e = 9, cap = 220; break;
    default: e = 10, cap = 158; break;
  }
  LineAddEntry(s.col, e);
  s.line_len = std::min(s.line_len, cap);
}

void page_format_reset(const PageLayout& l) {
  State& s = st();
  int q = wb(4);
  bool ovr = s.cpi_override;
  s.step_changed = true;
  s.ul_mode = s.os_mode = false;
  s.spacing_mode = 2;
  s.step = std::max(1, s.upi / 6);
  s.spacing = 12;
  s.lpp = 68;
  s.cpi = 10;
  s.renderer_pitch = 10;
  if (!ovr) LineAddSetupControl(6);
  int top1 = s.upi / 6 * 7, top = s.upi / 6;
  if (is5219()) {
    s.subst = '-';
    int quality;
    if (q == 1) {
      s.page_w = 612;
      s.page_l = twips_to_units(15840);
      s.left_allowed = s.para_just = s.vfs = s.auto_nl = false;
      s.full_para_just = true;
      s.lm_twips = 2160;
      s.rm_twips = 10800;
      s.top_margin = top1;
      s.cur_line = s.page_lines = 7;
      if (!ovr) s.line_len = 132;
      s.lm_col = 15;
      quality = 14;
    } else {
      // A page length of 0 makes do_form_feed send form feed controls, as it has no length to work
      // out a move from.
      s.page_w = s.page_l = 0;
      s.left_allowed = s.para_just = false;
      s.vfs = s.auto_nl = true;
      s.lm_twips = 144;
      s.rm_twips = 19008;
      s.top_margin = top;
      s.cur_line = s.page_lines = 1;
      if (!ovr) s.line_len = 132;
      s.lm_col = 1;
      quality = 13;
    }
    s.tabs[0] = 0;
    LineAddEntry(s.col, quality);
  } else {
    if (q == 1) {
      if (!ovr) s.line_len = 85;
      s.page_w = 612;
      s.page_l = twips_to_units(15840);
      s.rm_twips = 10800;
      s.lm_twips = 2160;
      s.lm_col = 15;
      s.top_margin = top1;
      s.cur_line = s.page_lines = 7;
      s.para_just = s.vfs = s.auto_nl = false;
      s.full_para_just = true;
      LineAddEntry(s.col, 14);
      if (s.landscape) {
        LineAddSetupControl(19);
        s.landscape = false;
      }
      s.orient_by_host = false;
      s.scaled = false;
    } else {
      if (!ovr) s.line_len = 220;
      s.page_w = 950;
      s.page_l = 792;
      s.rm_twips = 19008;
      s.lm_twips = 144;
      s.lm_col = 1;
      s.top_margin = top;
      s.cur_line = s.page_lines = 1;
      s.para_just = false;
      s.full_para_just = s.vfs = s.auto_nl = true;
      LineAddEntry(s.col, 13);
      if (landscape_control_exists()) {
        s.orient_by_host = false;
        EnterPageScaling(l);
      }
    }
  }
  LineRefreshFlags();
  ScsFinishLine();
}

// Takes its own bytes, unlike most handlers, because the list can be longer than the window. The
// header is 5 bytes and each entry 3, so a length byte of 9 means (9 - 3) / 3 = 2 entries. The
// length and the unit must be read before the first consume moves the cursor.
void tab_stops(const PageLayout& l) {
  State& s = st();
  int len = ll();
  int entries = len >= 3 ? (len - 3) / 3 : 0;
  int odd = len >= 3 ? (len - 3) % 3 : 0;
  int u = wb(4);
  s.cmd_limit = kWindow;  // the entries follow across refills
  consume(4);
  ScsRefillWindow(l);
  consume(1);
  ScsRefillWindow(l);
  int slot = 0;
  int e = 0;
  for (; e < entries; ++e) {
    if (s.fill < 3) break;  // the list ends with the data
    int v = word(1);
    // Unit 1 is twips; other units are columns, turned into twips at the current CPI and capped to
    // fit the 16-bit slot: column 20 at 10 CPI is 2880.
    if (u != 1) v = std::min(65535, v * twips_div());
    if (slot < kTabSlots) s.tabs[slot++] = static_cast<uint16_t>(v);
    consume(3);
    s.committed = s.cur;
    ScsRefillWindow(l);
  }
  // A new list replaces the old one whole.
  for (int i = slot; i < kTabSlots; ++i) s.tabs[i] = 0;
  // Entries not read, plus any odd trailing bytes, still belong to the command. consume() carries
  // what has not arrived over into skip, so it is not printed as text.
  consume((entries - e) * 3 + odd);
}

void justify_to_column() {
  State& s = st();
  // An earlier segment still open is closed first: the column is pushed just past its boundary so
  // that JustifyCheck fires, then put back.
  if (s.jtc_pending) {
    int keep = s.col;
    s.col = clamp_col(s.just_bound + 1);
    JustifyCheck();
    s.col = keep;
  }
  s.jtc_pending = true;
  s.just_bound = s.ref_col = std::min(twips_to_col(word(4)), kLastTextCol);
  s.just_start = s.col;
  // The optional percentage byte: 1 to 74 turns full_just off, 75 and up turns it on, and 0 or no
  // byte leaves it alone.
  if (ll() != 4 && wb(6) != 0) {
    s.full_just = true;
    if (wb(6) < 75) s.full_just = false;
  }
}

void page_size(const PageLayout& l) {
  State& s = st();
  int W = word(4);
  bool has_len = ll() > 4;
  int Lt = has_len ? word(6) : 0;
  if (is5219()) s.auto_nl = false;
  if (is3812()) {
    // Without a length the orientation is judged against the page in force.
    int Lo = has_len && Lt ? Lt : s.page_l * 20;
    int Wo = W ? W : s.page_w * 20;
    int orient = Lo < Wo ? 18 : 19;
    if (!s.orient_by_host) {
      // If the shorter side is at most 12240 twips (8.5 inches), the page is printed unscaled with
      // entry 18 or 19 for its orientation. A larger page is scaled down, provided the table has a
      // landscape control.
      if (std::min(Wo, Lo) <= 12240) {
        s.landscape = true;
        LeavePageScaling();
        LineAddEntry(1, orient);
      } else if (landscape_control_exists()) {
        s.orient_by_host = false;
        if (!s.scaled) EnterPageScaling(l);
      }
    }
  } else if (is5219()) {
    if (s.scaled) LeavePageScaling();
  }
  // A size of 0 means no change.
  if (s.scaled) {
    if (W) {
      s.line_len = static_cast<int>(W / (1440.0 / std::max(1, s.base_cpi)));
      s.page_w = twips_to_units(W);
      double pw = printable_width_in(l);
      if (pw > 0) {
        int cpi = static_cast<int>(std::clamp((W / 1440.0) * s.base_cpi / pw + 0.5, 1.0, 1440.0));
        // Rounding may land too low for the full line. Width 18720 at base pitch 10 is 130
        // columns; on 8 inches it rounds to 16 CPI, which holds only 128, so 17 is used.
        if (s.line_len > cpi * pw) ++cpi;
        s.cpi = cpi;
      }
      set_entry60(s.cpi);
      LineAddSetupControl(60);
    }
    if (has_len && Lt) {
      s.page_l = twips_to_units(Lt);
      double ph = printable_height_in(l);
      double per = s.step * (s.page_l / 72.0) / (ph > 0 ? ph : 1.0);
      if (ph > 0 && per > 0) s.lpp = static_cast<int>(std::min(s.page_l / per, 32767.0));
    }
  } else {
    if (W) {
      s.line_len = twips_to_col(W);
      s.page_w = twips_to_units(W);
    }
    if (has_len && Lt) {
      s.page_l = twips_to_units(Lt);
      s.lpp = s.page_l / std::max(1, s.step);
    }
  }
  if (is5219()) s.vfs = false;
}

// n is the whole command length, and each optional byte is looked at only when the command is long
// enough to hold it.
void media(int n) {
  State& s = st();
  if (!is3812() && n > 6) {
    if (wb(6) == 1) LineAddEntry(s.col, 58);
    if (wb(6) == 2) LineAddEntry(s.col, 56);
  }
  if (n > 7) {
    if (wb(7) == 1) LineAddEntry(s.col, 27);
    if (wb(7) == 2 || wb(7) == 3) LineAddEntry(s.col, 28);
  }
  if (n > 10 && !s.orient_by_host && !is3812() && wb(10) != 0)
    LineAddEntry(s.col, wb(10) == 2 ? 14 : 13);
}

// 0 and 23040 choose upright printing through entry 19, 11520 and 34560 choose entry 18, and both
// set orient_by_host so that page_size stops choosing an orientation. 65535 clears that again; any
// other value turns on page scaling.
void text_orientation(const PageLayout& l) {
  State& s = st();
  int o = word(6);
  if (o == 0 || o == 23040) {
    if (!s.scaled)
      LineAddEntry(1, 19);
    else
      LeavePageScaling();
    s.orient_by_host = true;
  } else if (o == 11520 || o == 34560) {
    if (s.scaled) LeavePageScaling();
    LineAddEntry(1, 18);
    s.orient_by_host = true;
  } else if (o == 65535) {
    s.orient_by_host = false;
  } else if (!s.scaled) {
    EnterPageScaling(l);
  }
}

void line_density() {
  State& s = st();
  s.step_changed = true;
  int d = ll() >= 2 ? wb(3) : 0;
  if (d == 0) return;
  s.spacing = d;
  // This model gets the nearest of a fixed set of spacings, by range: 10 becomes 9, 16 becomes 14,
  // and anything above 18 falls back to 6.
  if (is5219()) {
    if (d < 7) d = 6;
    else if (d <= 8) d = 8;
    else if (d <= 11) d = 9;
    else if (d == 12) d = 12;
    else if (d <= 17) d = 14;
    else if (d == 18) d = 18;
    else d = 6;
  }
  s.step = d * s.upi / 72;
  const PageLayout* l = layout_now();
  if (s.scaled && l) s.step = static_cast<int>(s.step * page_scale(*l));
  // The step must never be 0: it is used as a divisor when lines per page are worked out.
  if (s.step == 0) s.step = 1;
}

void line_spacing_twips(const PageLayout& l) {
  State& s = st();
  int v = word(4);
  s.spacing = v / 20;
  s.step = s.upi == 184 ? v / 20 * 3 : twips_to_units(v);
  if (s.scaled) s.step = static_cast<int>(s.step * page_scale(l));
  if (s.step == 0) s.step = 1;
  s.lpp = s.page_l / s.step;
  s.renderer_line_units = s.step;
  // The renderer takes the distance from the line's controls, in step with
  // the lines already composed.
  s.step_changed = true;
}

void max_print_position(const PageLayout& l) {
  State& s = st();
  if (s.cpi_override) return;
  if (laser_or_daisy()) s.auto_nl = true;
  int mpp = ll() >= 2 ? wb(3) : 0;
  if (mpp) {
    s.line_len = mpp;
  } else {
    int cpi = s.scaled ? s.cpi * 10 / 12 : s.cpi;
    // The default line is 13.2 inches wide, with the column count rounded up: 132 at 10 CPI, 159
    // at 12.
    s.line_len = (cpi * 132 + 9) / 10;
  }
  // If the column already lies beyond the shortened line, a new line is started. It is internal,
  // as the dispatcher consumes this command.
  if (s.line_len + s.lm_col + 1 < s.col - 1) do_new_line(true, l);
}

void max_line_position() {
  State& s = st();
  s.vfs = true;
  int n = ll() >= 2 ? wb(3) : 0;
  if (n == 0) n = 1;
  if (is3812() && n == 1) n = 66;
  if (laser_or_daisy()) s.cur_line = s.page_lines = 1;
  s.lpp = n;
  s.page_l = n * line_units();
}

// Moves the margin to the n-th stop right of the current one. With stops at columns 10, 20 and 30
// and the margin at 11, n = 1 gives 21 and n = 5 settles for 31. lm_twips stays untouched, so n =
// 0 or a required new line can restore the margin.
void indent() {
  State& s = st();
  int n = wb(4);
  if (n == 0) {
    s.lm_col = clamp_col(twips_to_col(s.lm_twips));
  } else {
    int found = -1, count = 0;
    for (int i = 0; i < kTabSlots && count < n; ++i) {
      int c = twips_to_col(s.tabs[i]);
      if (c <= s.lm_col) continue;
      found = c;
      ++count;
    }
    // With fewer stops than asked, the last one found serves.
    if (found >= 0) s.col = s.lm_col = clamp_col(found + 1);
  }
  s.step_changed = true;
}

void required_space() {
  State& s = st();
  JustifyDecide(0, 1);
  put_char_at(s.col, 0x00);
  s.col = clamp_col(s.col + 1);
  s.ref_col = s.col;
  consume(1);
}

}  // namespace

// Must run while cmd_limit is still the whole window, or the length byte could be hidden. For 2B
// controls the row's pattern length is the lower bound, so a length byte of 0 still moves the
// stream on.
int cmd_length(int row) {
  State& s = st();
  const CmdRow& r = s.rows[row];
  if (r.pat[0] == 0x2B) return std::max(ll() + 2, static_cast<int>(r.len));
  if (r.len == 2 && r.pat[1] == 0xFF) return 2;
  return r.min == 0xFF ? r.len : r.min;
}

void do_new_line(bool internal, const PageLayout& l) {
  State& s = st();
  s.left_allowed = false;
  line_end_column();
  LineAdvance(l);
  if (s.vfs && s.cur_line > s.lpp) do_form_feed(true, l);
  JustifyCheck();
  ScsFinishLine();
  JustifyDecide(1, 1);
  if (!internal) consume(1);
  s.ref_col = s.col = s.lm_col;
}

int dispatch_row(int row, const PageLayout& l) {
  State& s = st();
  const int n = cmd_length(row);
  const bool ld = laser_or_daisy();
  // Vertical moves look at the byte after their command.
  s.cmd_limit = (row >= 60 && row <= 63) ? n + 1 : n;
  // Runs on every way out of the switch. Without it the next command's parameters would be cut off
  // at this command's length.
  struct Restore {
    ~Restore() { st().cmd_limit = kWindow; }
  } restore;
  switch (row) {
    case 0: consume(1); break;
    case 1: {
      s.raw_seen = true;
      s.raw = wb(1);
      consume(2);
      LineSet& L = cur_set();
      // Only the first raw control on a line resets the column; later ones continue behind the raw
      // bytes already there.
      if (!(L.flags & kLineRaw)) {
        L.flags |= kLineRaw;
        s.col = 1;
      }
      break;
    }
    case 2:
      if (ld) htab(l);
      else consume(1);
      break;
    case 3: case 59: required_new_line(l); break;
    case 4: if (ld) superscript(); consume(1); break;
    case 5: consume(1); break;
    case 6: do_form_feed(false, l); break;
    case 7: do_cr(false); break;
    case 8: case 9: consume(1); break;
    case 10: case 13: do_new_line(false, l); break;
    case 11:
      if (ld) {
        JustifyDecide(1, 0);
        if (s.left_allowed || s.col > s.lm_col) s.col = std::max(1, s.col - 1);
        JustifyCheck();
        s.ref_col = s.col;
      }
      consume(1);
      break;
    case 12: s.ref_col = s.col; consume(1); break;
    case 14: if (ld) word_underscore(); consume(1); break;
    case 15: do_line_feed(l); break;
    case 16: consume(3); break;
    case 17: consume(1); break;
    case 18: max_print_position(l); consume(n); break;
    case 19: max_line_position(); consume(n); break;
    case 20: line_density(); consume(n); break;
    case 21:
      s.subst = ll() <= 1 ? '-' : ScsTranslateChar(wb(3));
      consume(n);
      break;
    // Nothing is consumed here: the run loop stops on a nonzero skip and drops the n bytes on its
    // next pass, counting from the command's first byte.
    case 22: case 29: case 30: case 31: case 47: case 53: case 57: set_skip(n); break;
    case 23: consume(5); break;
    case 24: if (is3812()) LineAddEntry(s.col, 15); consume(5); break;
    case 25: s.alt_xlate = wb(6) == 1; consume(8); break;
    case 26: if (ld) font_and_pitch(l); consume(n); break;
    case 27: if (is3812()) LineAddEntry(s.col, 16); consume(n); break;
    case 28: case 40: case 54: case 55: case 56: consume(n); break;
    case 32:
      if (ld) {
        JustifyDecide(1, 0);
        // Lets backspaces pass the left margin until the next carriage return, new line or form
        // feed clears it.
        s.left_allowed = true;
      }
      consume(4);
      break;
    case 33: if (ld) indent(); consume(5); break;
    case 34:
      if (ld) s.spacing_mode = wb(4) == 3 ? 4 : wb(4);
      consume(5);
      break;
    case 35: if (ld) page_format_reset(l); consume(n); break;
    case 36:
      if (ld) tab_stops(l);
      else consume(n);
      break;
    case 37: if (ld) justify_to_column(); consume(n); break;
    case 38:
      if (ld) {
        s.para_just = wb(4) == 1;
        if (ll() == 4 && wb(5) != 0) s.full_para_just = wb(5) >= 76;
        LineRefreshFlags();
      }
      consume(n);
      break;
    case 39:
      if (ld) {
        int v = word(4);
        if (v) {
          s.lm_twips = v;
          s.lm_col = s.col = margin_col_plus1(v);
        }
        if (ll() > 5) s.rm_twips = word(6);
      }
      consume(n);
      break;
    case 41: if (ld) page_size(l); consume(n); break;
    case 42: line_spacing_twips(l); consume(n); break;
    case 43: pitch(wb(5)); consume(6); break;
    case 44: media(n); consume(n); break;
    case 45:
      if (ld && word(4)) s.top_margin = twips_to_units(word(4));
      consume(n);
      break;
    case 46:
      if (is5219()) {
        int src = wb(5);
        if (src >= 1 && src <= 3) LineAddEntry(s.col, 55 + src);
      }
      consume(n);
      break;
    case 48: if (is3812()) text_orientation(l); consume(n); break;
    case 49:
      if (ld) {
        s.ul_mode = s.ul_blanks = true;
        s.ul_on = false;
        if (ll() != 3 && wb(5) == 0x80) s.ul_blanks = false;
      }
      consume(n);
      break;
    case 50:
      LineAddEntry(s.col, 4);
      s.ul_mode = false;
      consume(4);
      break;
    case 51:
      if (ld) {
        s.os_mode = s.os_blanks = true;
        s.os_char = ScsTranslateChar(wb(4));
        if (wb(5) & 0x80) s.os_blanks = false;
      }
      consume(n);
      break;
    case 52: s.os_mode = false; consume(4); break;
    case 58: LineAddByte(s.col, 0x07); consume(1); break;
    case 60: {
      int nn = wb(2);
      s.cur_line += nn;
      s.page_lines += nn;
      move_down_lines(nn, l);
      JustifyDecide(0, 1);
      s.ref_col = s.col;
      consume(3);
      break;
    }
    case 61: {
      int nn = wb(2);
      // A target at or left of the column cannot be reached on this line, so the line is ended
      // without a feed and the text goes on over it. From column 50 to 20 that is a carriage
      // return, then column 20. The target is set afterwards because do_cr moves to the margin.
      if (nn != 0 && nn <= s.line_len + s.lm_col && s.col >= nn) do_cr(true);
      s.col = s.ref_col = clamp_col(nn);
      JustifyCheck();
      consume(3);
      break;
    }
    case 62: {
      int nn = wb(2);
      EndUnderline();
      if (nn != s.cur_line && nn != 0) {
        if (nn < s.cur_line) do_form_feed(true, l);
        if (nn != 1) {
          int diff = nn - s.cur_line;
          s.cur_line = nn;
          if (l.host_formatting || l.lines_per_page >= s.lpp)
            s.page_lines = nn;
          else
            s.page_lines += diff;
          move_down_lines(diff, l);
          JustifyDecide(0, 1);
        }
      }
      s.ref_col = s.col;
      consume(3);
      break;
    }
    case 63: {
      int nn = wb(2);
      // A move that would pass the line end is ignored, not shortened: column 100 plus 50 on a
      // 132-column line stays at 100.
      if (s.col + nn <= s.line_len + s.lm_col + 1) s.col = clamp_col(s.col + nn);
      s.ref_col = s.col;
      JustifyCheck();
      consume(3);
      break;
    }
    // Only the count is taken here; the run loop then hands that many bytes on as data without
    // matching them as commands.
    case 64: s.trn = wb(1); consume(2); break;
    case 65:
      JustifyDecide(0, 1);
      if (s.col != 1 && (s.left_allowed || s.col - 1 >= s.lm_col)) --s.col;
      JustifyCheck();
      consume(1);
      break;
    case 66: if (ld) subscript(); consume(1); break;
    case 67:
      if (ld) {
        htab(l);
        // The margin follows the tab, so later lines start here until a required new line
        // recomputes it from lm_twips.
        s.ref_col = s.lm_col = s.col;
      } else {
        consume(1);
      }
      break;
    case 68:
      s.req_ff = true;
      do_form_feed(false, l);
      JustifyDecide(0, 2);
      s.req_ff = false;
      hold_none_and_mark();
      break;
    case 69: case 71: required_space(); break;
    case 70:
      put_char_at(s.col, '-');
      s.col = clamp_col(s.col + 1);
      JustifyCheck();
      consume(1);
      break;
    default: return ScsError(5, 3, static_cast<uint16_t>(row), 0, 3);
  }
  return 0;
}

}  // namespace scs
