// The lower layer of the 5250 keyboard: the keyboard's view of the state
// stack, operator errors on the error row, the short records the keyboard
// sends on its own (error code, SysReq, attention, test request), and AID
// keys with the checks that must pass before an AID leaves the workstation.
#include <cstring>

#include "s5250kbd.h"

namespace {

// All state of the keyboard layer. The links and events below are kept apart from it, so kbd_reset
// leaves connections in place.
KbdState g_kbd;
// A table of functions with the pointer handed back to each of them. `ports` is not null at any
// time, because link() puts in an empty table instead, so the forwarding functions below call
// through it without a test.
template <class Ports>
struct Link {
  const Ports* ports;
  void* user;
};
const KbdTextPorts kNoText{};
const KbdMacroPorts kNoMacros{};
const KbdPorts kNoProgram{};
Link<KbdTextPorts> g_text{&kNoText, nullptr};
Link<KbdMacroPorts> g_macros{&kNoMacros, nullptr};
Link<KbdPorts> g_program{&kNoProgram, nullptr};
KbdEvents g_events;

template <class Ports>
void link(Link<Ports>& l, const Ports* ports, void* user, const Ports& none) {
  // Without a table the user pointer is dropped too, so no stale pointer is left after a
  // disconnect.
  l = {ports ? ports : &none, ports ? user : nullptr};
}

S5250Model& M() { return s5250_model(); }
// Ask for this again after a change of m.level and do not hold the reference: the code below
// raises or lowers the level and then expects the word of the new one.
uint16_t& word() { return s5250_state_word(M()); }
bool iconic() { return s5250_iconic(); }
void repaint_status() {
  if (!iconic()) s5250_events().status_changed();
}

void set_inhibited(bool on) {
  S5250Model& m = M();
  // status_changes moves only when the flag really changes, so repeated calls with the same value
  // do not count as news.
  if (m.keyboard_inhibited != on) ++m.status_changes;
  m.keyboard_inhibited = on;
}

// First cell of the error row; a row the host set outside the screen counts
// as the last row.
int error_row_base() {
  const S5250Model& m = M();
  int e = m.error_row;
  if (e < 1 || e > m.rows) e = m.rows;
  // Rows count from 1 and cells from 0: row 24 on an 80-column screen begins at cell 1840.
  return (e - 1) * m.columns;
}

// Ten header bytes and the two-byte code, high byte first, make the length of 12. Any record still
// in the shared buffer is overwritten.
void build_error_record(uint16_t code) {
  uint8_t* r = StartErrorRecord();
  r[7] = kFlags1Hlpe;
  r[10] = static_cast<uint8_t>(code >> 8);
  r[11] = static_cast<uint8_t>(code);
  r[0] = 0;
  r[1] = 12;
  g_kbd.oper_length = 12;
  g_kbd.oper_pending = true;
}

bool field_ok(int f) { return f >= 0 && f < M().field_count; }

}  // namespace

KbdState& kbd_state() { return g_kbd; }
void kbd_connect_text(const KbdTextPorts* ports, void* user) { link(g_text, ports, user, kNoText); }
void kbd_connect_macros(const KbdMacroPorts* ports, void* user) {
  link(g_macros, ports, user, kNoMacros);
}
void kbd_connect_ports(const KbdPorts* ports, void* user) { link(g_program, ports, user, kNoProgram); }
KbdEvents& kbd_events() { return g_events; }
void kbd_disconnect() {
  kbd_connect_text(nullptr, nullptr);
  kbd_connect_macros(nullptr, nullptr);
  kbd_connect_ports(nullptr, nullptr);
  g_events.clear_all();
}

int kbd_dispatch_text_key(const KeyAction& a) { return g_text.ports->dispatch_text_key(g_text.user, a); }
void kbd_text_row_attributes(int first_cell, int columns, uint8_t attribute) {
  g_text.ports->text_row_attributes(g_text.user, first_cell, columns, attribute);
}
bool kbd_text_key_must_wait() { return g_text.ports->text_key_must_wait(g_text.user); }
bool kbd_macro_playing() { return g_macros.ports->macro_playing(g_macros.user); }
bool kbd_macro_paused() { return g_macros.ports->macro_paused(g_macros.user); }
bool kbd_macro_recording() { return g_macros.ports->macro_recording(g_macros.user); }
bool kbd_macro_record_paused() { return g_macros.ports->macro_record_paused(g_macros.user); }
void kbd_play_macro_file(const char* name) { g_macros.ports->play_macro_file(g_macros.user, name); }
bool kbd_record_write(const std::string& line) { return g_macros.ports->record_write(g_macros.user, line); }
void kbd_record_changed() { g_macros.ports->record_changed(g_macros.user); }
std::string kbd_lang_text(unsigned id) { return g_program.ports->lang_text(g_program.user, id); }
void kbd_show_warning(unsigned id) { g_program.ports->show_warning(g_program.user, id); }
std::optional<bool> kbd_ask_cancel(const std::string& text) {
  return g_program.ports->ask_cancel(g_program.user, text);
}
HWND kbd_main_window() { return g_program.ports->main_window(g_program.user); }
void kbd_print_screen() { g_program.ports->print_screen(g_program.user); }
void kbd_draw_ruler(bool draw) { g_program.ports->draw_ruler(g_program.user, draw); }
bool kbd_paint_hold() { return g_program.ports->paint_hold(g_program.user); }
KbdCellGeometry kbd_cell_geometry() { return g_program.ports->cell_geometry(g_program.user); }
// Unlike its neighbours, this asks the ports of the connection and not one of the three links
// above.
bool kbd_keys_held() {
  const S5250Connection& c = s5250_connection();
  return c.ports->keys_held(c.user);
}

// Clamps the size to the allowed range and starts with an empty ring; keys still waiting in the
// old one are lost.
void kbd_set_typeahead_size(int size) {
  if (size < kKeyBuffMin) size = kKeyBuffMin;
  if (size > kKeyBuffMax) size = kKeyBuffMax;
  g_kbd.ring.assign(static_cast<size_t>(size) + 1, TypeaheadEntry{});
  g_kbd.ring_size = size;
  g_kbd.ring_in = g_kbd.ring_out = 0;
}

int kbd_typeahead_count() {
  const int n = g_kbd.ring_in - g_kbd.ring_out;
  return n < 0 ? n + g_kbd.ring_size : n;
}

void kbd_reset(int key_buff_size) {
  g_kbd = KbdState{};
  // Needed after the assignment above, which also replaced the ring with that of a fresh state.
  kbd_set_typeahead_size(key_buff_size);
}

bool OperatorRecordPending() { return g_kbd.oper_pending; }
// A view of the shared buffer, to be used before the next record is started there.
// OperatorRecordSent clears only the pending flag, so the bytes remain until then.
std::span<const uint8_t> OperatorRecord() {
  return std::span<const uint8_t>(g_kbd.oper.data(), g_kbd.oper_length);
}
void OperatorRecordSent() { g_kbd.oper_pending = false; }

// The ranges have gaps: 0xF2 and 0xF7, for instance, are refused although their neighbours pass.
bool s5250_valid_aid(uint8_t a) {
  return (a >= 0x31 && a <= 0x3C) || (a >= 0xB1 && a <= 0xBD) || a == 0xF1 ||
         (a >= 0xF3 && a <= 0xF6) || a == 0xF8 || a == 0x3F;
}

// Writes a fresh header at the start of the one operator buffer. The caller fills in flags, length
// and data, then sets oper_length and oper_pending; until then nothing counts as waiting.
uint8_t* StartErrorRecord() {
  uint8_t* r = g_kbd.oper.data();
  s5250_put_header(r, 0, 0, 0, kOpNone);
  return r;
}

void PrepareMessageRow(uint8_t a) {
  S5250Model& m = M();
  const int b = error_row_base();
  const int cols = m.columns;
  std::memset(m.ps.data() + b, 0, static_cast<size_t>(cols));
  // The first and last cells of the row hold attribute bytes, so text has the columns - 2 cells
  // between them. Those cells get the attribute less 0x20 in the attribute plane: 0x2A becomes
  // 0x0A.
  m.ps[b] = a;
  m.ps[b + cols - 1] = 0x27;
  m.attribute_plane[b] = 0;
  m.attribute_plane[b + cols - 1] = 0;
  std::memset(m.attribute_plane + b + 1, a - 0x20, static_cast<size_t>(cols - 2));
  ++m.ps_changes;
  if (s5250_text_mode_on()) kbd_text_row_attributes(b, cols, a);
}

void RepaintField(int f) {
  if (iconic()) return;
  const S5250Model& m = M();
  int first, last;
  // A negative number stands for the error row. Any other number that is not an existing field is
  // ignored.
  if (f < 0) {
    first = error_row_base();
    last = first + m.columns - 1;
  } else if (field_ok(f)) {
    first = s5250_field_start(m, f);
    last = s5250_field_last_cell(m, f);
  } else {
    return;
  }
  if (kbd_paint_hold()) return;
  g_events.cells_changed(first, last);
  repaint_status();
}

RECT CellRectangle(int p) {
  const S5250Model& m = M();
  const KbdCellGeometry g = kbd_cell_geometry();
  // With 80 columns, cell 165 is row 2, column 5. Scroll offsets count in cells, so they are taken
  // off before scaling to pixels, while the toolbar height is already in pixels.
  const int row = p / m.columns;
  const int col = p - row * m.columns - g.scroll_x;
  RECT r;
  r.top = (row - g.scroll_y) * g.cell_height + g.toolbar_height;
  r.bottom = r.top + g.cell_height;
  r.left = col * g.cell_width;
  r.right = r.left + g.cell_width;
  return r;
}

void ShowOperatorError(int code) {
  S5250Model& m = M();
  // A SysReq line uses the same row, so it is closed first; this also takes its level off the
  // stack.
  if (word() & kStSysReq) ResetKeyboardState();
  // The stack has five levels; a host that left the keyboard on the top one
  // keeps the error on that level rather than past the stack.
  if (!(word() & 0x7000) && m.level < 4) ++m.level;
  word() = 0xC000;
  PrepareMessageRow(0x2A);
  const int b = error_row_base();
  for (int i = 0; i < 4; ++i) {
    // Each hex digit of the code becomes one EBCDIC digit: 0x0005 is shown as F0 F0 F0 F5.
    m.ps[b + 1 + i] = static_cast<uint8_t>(0xF0 | ((code >> (12 - 4 * i)) & 0x0F));
  }
  ++m.ps_changes;
  m.blink_cursor = true;
  // Marks the error row as in use; ResetKeyboardState clears the row's attributes only when it
  // finds this bit.
  m.geometry_flags |= 0x01;
  set_inhibited(true);
  RepaintField(-1);
  // The code itself is kept for the host: the error row may be rewritten
  // before a delayed send.
  g_kbd.shown_error = static_cast<uint16_t>(code);
  // Without a session the word stays 0xC000, which RunAidKey recognises as an error not yet
  // reported. 0xE000 means that the record has been built.
  if (m.session_available) {
    build_error_record(g_kbd.shown_error);
    word() = 0xE000;
  }
}

int ResetKeyboardState() {
  S5250Model& m = M();
  if (m.level == 0) word() &= static_cast<uint16_t>(~kStCommText);
  // Takes levels off while the top one carries any of the bits in 0x7800. Leaving a SysReq level
  // puts the cursor back where it was saved.
  while (m.level > 0) {
    if (word() & kStSysReq) MoveCursor(m.sysreq_cursor);
    if (word() & 0x7800) --m.level;
    else break;
  }
  // For an error held on the lowest level bit 0x8000 goes as well, which the next line would
  // otherwise have kept.
  if (m.level == 0 && (word() & (kStOperatorError | kStErrorQueued))) word() &= 0x0410;
  word() &= 0x8410;
  if (m.insert_flag) {
    m.insert_flag = false;
    ++m.status_changes;
  }
  set_inhibited((word() & kStLocked) != 0);
  if (m.geometry_flags & 0x01) {
    m.geometry_flags &= static_cast<uint8_t>(~0x01);
    // Only the attribute plane is rewritten; the characters of the row stay in m.ps.
    std::memset(m.attribute_plane + error_row_base(), 7, m.columns);
    RepaintField(-1);
  } else {
    repaint_status();
  }
  // Tested last, so that a message is announced only when no other state bit is left.
  if (word() == kStCommText) s5250_events().comm_message_due();
  return 0;
}

int CheckMandatoryFill(int f, int p) {
  const S5250Model& m = M();
  if (!field_ok(f)) return 0;
  const int start = s5250_field_start(m, f), end = s5250_field_end(m, f);
  // While position p is still inside the field the check does not apply yet. RunAidKey passes -1,
  // which lies in no field, to force it.
  if (p >= start && p <= end) return 0;
  const uint8_t* e = s5250_field(m, f);
  if ((e[kFeFfw2] & 0x07) != 7 || !(e[kFeFlags] & kFfFlagEntered)) return 0;
  for (int i = start; i <= end; ++i) {
    // Only a null cell counts as unfilled; a typed blank, 0x40, is accepted.
    if (m.ps[i] == 0) return kOerrMandFill;
  }
  return 0;
}

// Finds the first field that is not bypassed, requires entry and has no modified mark; -1 means
// none is outstanding.
int FindMandatoryEnterField() {
  const S5250Model& m = M();
  for (int i = 0; i < m.field_count; ++i) {
    const uint8_t* e = s5250_field(m, i);
    if (!(e[kFeFfw1] & kFfwBypass) && (e[kFeFfw2] & 0x08) && !(e[kFeFfw1] & kFfwMdt)) return i;
  }
  return -1;
}

namespace {

// Takes the low half of the byte, so the EBCDIC letter 0xC1 counts as 1 and a blank as 0; halves
// above 9 count as 0.
int digit(uint8_t c) {
  const int d = c & 0x0F;
  return d > 9 ? 0 : d;
}

// The last cell is the check digit and the weights run leftward from the cell before it. Modulus
// 10 doubles every other digit and adds the digits of the product: 123 gives 6 + 2 + 2 = 10, so
// 1230 passes. Modulus 11 uses weights 2 to 7 in turn: 123 gives 6 + 6 + 4 = 16, remainder 5, so
// 1236 passes. A field of nulls and blanks passes.
bool self_check_passes(const S5250Model& m, int f, bool mod10) {
  const int start = s5250_field_start(m, f), end = s5250_field_end(m, f);
  bool empty = true;
  for (int i = start; i <= end; ++i) {
    if (m.ps[i] != 0 && m.ps[i] != 0x40) empty = false;
  }
  if (empty) return true;
  int s = 0;
  for (int i = end - 1, k = 0; i >= start; --i, ++k) {
    const int d = digit(m.ps[i]);
    if (mod10) {
      const int p = d * (k % 2 == 0 ? 2 : 1);
      s += p / 10 + p % 10;
    } else {
      s += d * (2 + k % 6);
    }
  }
  int expected;
  if (mod10) {
    expected = s % 10 == 0 ? 0 : 10 - s % 10;
  } else {
    const int r = s % 11;
    // A remainder of 1 would need the check digit 10, which no single digit can show.
    if (r == 1) return false;
    expected = r == 0 ? 0 : 11 - r;
  }
  return digit(m.ps[end]) == expected;
}

}  // namespace

int CheckSelfCheckFields() {
  const S5250Model& m = M();
  for (int i = 0; i < m.field_count; ++i) {
    const uint8_t f1 = s5250_field(m, i)[kFeFfw1];
    if (f1 & kFfwBypass) continue;
    if (f1 & kFfwMod10) {
      if (!self_check_passes(m, i, true)) return i;
    } else if (f1 & kFfwMod11) {
      if (!self_check_passes(m, i, false)) return i;
    }
  }
  return -1;
}

// Returns an operator error code, or 0 both when the key was accepted and when it was ignored. The
// order matters: SysReq and unreported errors are dealt with before the lock test, because they
// must work while normal input is blocked.
int RunAidKey(uint8_t a, int f) {
  S5250Model& m = M();
  // An AID byte from a keyboard library or another program that the host
  // would not understand is refused here, never sent.
  if (!s5250_valid_aid(a)) return kOerrClass;
  if (word() & kStSysReq) {
    if (a != 0xF1) return kOerrSysReq;
    if (g_kbd.oper_pending) return 0;
    if (!m.session_available) return kOerrNotAvailable;
    const int b = error_row_base();
    int n = 0;
    // n ends as the last column that is not null, so trailing nulls are not sent; nulls between
    // characters go out as blanks. Two typed characters give n = 2 and a length of 12.
    for (int c = 1; c <= m.columns - 2; ++c) {
      if (m.ps[b + c] != 0) n = c;
    }
    uint8_t* r = StartErrorRecord();
    r[7] = kFlags1Sysr;
    for (int c = 1; c <= n; ++c) r[9 + c] = m.ps[b + c] ? m.ps[b + c] : 0x40;
    const int len = 10 + n;
    r[0] = static_cast<uint8_t>(len >> 8);
    r[1] = static_cast<uint8_t>(len);
    g_kbd.oper_length = static_cast<uint16_t>(len);
    g_kbd.oper_pending = true;
    ResetKeyboardState();
    return 0;
  }
  // An error is showing that could not be reported when it arose. The key serves to send the kept
  // code, and its own AID is dropped.
  if ((word() & 0xF000) == 0xC000) {
    if (!m.session_available) return kOerrNotAvailable;
    build_error_record(g_kbd.shown_error);
    word() = 0xE000;
    return 0;
  }
  if (word() & kStLocked) return 0;
  if (int r = CheckMandatoryFill(f, -1)) return r;
  // Required entry is enforced for these two AIDs only; mandatory fill and the self-check digits
  // are tested for the others as well.
  if (a == 0xF1 || a == 0x3F) {
    const int f2 = FindMandatoryEnterField();
    if (f2 >= 0) {
      MoveCursor(s5250_field_start(m, f2));
      return kOerrMandEnter;
    }
  }
  const int f3 = CheckSelfCheckFields();
  if (f3 >= 0) {
    MoveCursor(s5250_field_start(m, f3));
    return kOerrSelfCheck;
  }
  if (!m.session_available) return kOerrNotAvailable;
  // Must come before the flags change, because it compares their old values.
  if (!m.keyboard_inhibited || m.insert_flag) ++m.status_changes;
  s5250_lock_keyboard(m);
  m.keyboard_inhibited = true;
  m.insert_flag = false;
  repaint_status();
  // Nothing is sent from here: the AID is left in the model, with the keyboard already locked
  // against further input.
  m.aid = a;
  return 0;
}

// Attention (0x40) and Test Request (0x02): a bare header, only while no
// operator record waits.
int s5250kbd_short_record(uint8_t flags1) {
  S5250Model& m = M();
  if (word() & kStSysReq) return kOerrSysReq;
  if (word() & kStCmd) return kOerrCmd;
  // A waiting record would be overwritten in the shared buffer, so the key is ignored without an
  // error.
  if (g_kbd.oper_pending) return 0;
  if (!m.session_available) return kOerrNotAvailable;
  uint8_t* r = StartErrorRecord();
  r[7] = flags1;
  // The length covers the header alone; what the record means is carried by flags1.
  r[1] = 10;
  g_kbd.oper_length = 10;
  g_kbd.oper_pending = true;
  return 0;
}
