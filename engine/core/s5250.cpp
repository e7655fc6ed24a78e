// The session screen model: its one instance, the translation tables, the
// field table accessors, the attribute plane and the reset state that lets
// the operator type while no host session runs.
#include "s5250.h"

#include <cstring>

#include "s5250xlate.inc"

namespace {

S5250Model g_model;
S5250Events g_events;
const S5250Ports kNoPorts{};
S5250Connection g_connection{&kNoPorts, nullptr};
bool g_initialised = false;

void init_once() {
  if (g_initialised) return;
  g_initialised = true;
  g_model.attribute_plane = g_model.own_plane.data();
  g_model.host_to_pc = kDefaultHostToPc;
  g_model.pc_to_host = kDefaultPcToHost;
}

}  // namespace

S5250Model& s5250_model() {
  init_once();
  return g_model;
}

S5250Events& s5250_events() { return g_events; }

void s5250_connect_ports(const S5250Ports* ports, void* user) {
  g_connection = {ports ? ports : &kNoPorts, ports ? user : nullptr};
}

const S5250Connection& s5250_connection() { return g_connection; }

bool s5250_ports_connected() { return g_connection.ports != &kNoPorts; }

void s5250_reset_model() {
  const S5250Config config = g_model.config;
  uint8_t* plane = g_model.attribute_plane;
  const bool own = !g_initialised || plane == g_model.own_plane.data();
  g_model = S5250Model{};
  g_initialised = false;
  init_once();
  g_model.config = config;
  if (!own && plane) {
    g_model.attribute_plane = plane;
    std::memset(plane, 0, kS5250PsSize);
  }
}

void s5250_set_attribute_plane(uint8_t* block) {
  S5250Model& m = s5250_model();
  m.attribute_plane = block ? block : m.own_plane.data();
}

const std::array<uint8_t, 256>& s5250_default_host_to_pc() { return kDefaultHostToPc; }
const std::array<uint8_t, 256>& s5250_default_pc_to_host() { return kDefaultPcToHost; }

void s5250_set_host_to_pc(const std::array<uint8_t, 256>& table, bool tn5250) {
  S5250Model& m = s5250_model();
  m.host_to_pc = table;
  // The fixed part is how every reader recognises an attribute byte; a
  // character code may not translate into that range, or it would act as one.
  for (int c = 0; c < 0x20; ++c) m.host_to_pc[c] = 0x20;
  for (int c = 0x20; c < 0x40; ++c) m.host_to_pc[c] = static_cast<uint8_t>(c - 0x20);
  for (int c = 0x40; c < 0x100; ++c) {
    if (m.host_to_pc[c] < 0x20) m.host_to_pc[c] = 0x20;
  }
  if (tn5250) {
    for (int h = 0x40; h <= 0xFF; ++h) {
      const uint8_t pc = m.host_to_pc[h];
      if (pc < 160) m.pc_to_host[pc] = static_cast<uint8_t>(h);
    }
  }
}

int s5250_row_of(const S5250Model& m, int offset) {
  if (offset < 0) offset = 0;
  return offset / m.columns + 1;
}

int s5250_col_of(const S5250Model& m, int offset) {
  if (offset < 0) offset = 0;
  return offset % m.columns + 1;
}

void s5250_lock_keyboard(S5250Model& m) {
  m.aid = 0;
  m.level = 0;
  m.state[0] = kStLocked;
}

bool s5250_keyboard_locked(const S5250Model& m) {
  return (m.state[m.level] & kStLocked) != 0;
}

namespace {

// Whether any of the 8 bytes in `w` is an attribute byte (0x20 to 0x3F).
inline bool has_attribute_byte(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const uint64_t z = (w & 0xE0E0E0E0E0E0E0E0ULL) ^ 0x2020202020202020ULL;  // 0 where attribute
  return ((z - kOnes) & ~z & kHigh) != 0;
}

}  // namespace

void s5250_rebuild_attribute_plane(S5250Model& m, bool reset_form) {
  // Attribute cells are the host codes 0x20-0x3F: their translations are the
  // only ones below 0x20 (the tables' fixed part). Runs between them take
  // the running attribute; the scan skips 8 cells at a time.
  uint8_t running = reset_form ? 0 : m.current_attribute;
  const int n = s5250_screen_size(m);
  const uint8_t* ps = m.ps.data();
  uint8_t* plane = m.attribute_plane;
  int i = 0;
  while (i < n) {
    int j = i;
    while (j + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, ps + j, 8);
      if (has_attribute_byte(w)) break;
      j += 8;
    }
    while (j < n && (ps[j] & 0xE0) != 0x20) ++j;
    std::memset(plane + i, running, static_cast<size_t>(j - i));
    if (j < n) {
      running = static_cast<uint8_t>(ps[j] - 0x20);
      plane[j] = reset_form ? running : 0;
      ++j;
    }
    i = j;
  }
}

void ConvertToEbcdic(char* text) {
  const S5250Model& m = s5250_model();
  for (; *text; ++text) {
    *text = static_cast<char>(m.pc_to_host[static_cast<uint8_t>(*text)]);
  }
}

uint8_t AsciiToHost(uint8_t character) {
  const S5250Model& m = s5250_model();
  for (int h = 0; h < 256; ++h) {
    if (m.host_to_pc[h] == character) return static_cast<uint8_t>(h);
  }
  const uint8_t v = m.pc_to_host[character];
  return v < 0x40 ? 0x40 : v;
}

bool s5250_read_header(std::span<const uint8_t> b, HostRecordHeader& h) {
  if (b.size() < kS5250HeaderSize) return false;
  h.length = static_cast<uint16_t>((b[0] << 8) | b[1]);
  h.record_type = static_cast<uint16_t>((b[2] << 8) | b[3]);
  h.gds_flags = b[4];
  h.reserved = b[5];
  h.header_length = b[6];
  h.flags1 = b[7];
  h.flags2 = b[8];
  h.opcode = b[9];
  return true;
}

void s5250_write_header(const HostRecordHeader& h, std::span<uint8_t, kS5250HeaderSize> o) {
  o[0] = static_cast<uint8_t>(h.length >> 8);
  o[1] = static_cast<uint8_t>(h.length);
  o[2] = static_cast<uint8_t>(h.record_type >> 8);
  o[3] = static_cast<uint8_t>(h.record_type);
  o[4] = h.gds_flags;
  o[5] = h.reserved;
  o[6] = h.header_length;
  o[7] = h.flags1;
  o[8] = h.flags2;
  o[9] = h.opcode;
}

// Clear Unit lives with the model: the interpreter and the reset both use it.
void s5250_clear_unit(S5250Model& m, bool wide) {
  const bool was_wide = (m.geometry_flags & 0x08) != 0;
  if (wide != was_wide) {
    m.refit_request = true;
    if (wide) g_events.screen_widening();
  }
  m.rows = wide ? 28 : 25;
  m.columns = wide ? 132 : 80;
  m.ps.fill(0);
  std::memset(m.attribute_plane, 0, kS5250PsSize);
  ++m.ps_changes;
  m.fields.fill(0);
  m.aid_masks = {};
  m.field_count = 0;
  m.error_row = static_cast<uint8_t>(m.rows);
  m.ps[(m.rows - 1) * m.columns] = 0x22;
  m.ps[m.rows * m.columns - 1] = 0x27;
  m.geometry_flags = wide ? 0x08 : 0;
  m.read_type = m.reply_opcode = m.aid = 0;
  s5250_lock_keyboard(m);
  m.write_address = 0;
  m.current_attribute = 0;
  m.resequence_start = 0;
  m.field_sequence = 1;
  m.fields_modified = false;
  m.ps[0] = 0x20;
  m.cursor = 1;
  // The home goes back to the first cell too: one an Insert Cursor order set
  // on the wide screen may lie past the end of the narrow one.
  m.home = 1;
  m.insert_cursor = m.move_cursor = -1;
  m.screen_changed = true;
  g_events.unit_cleared(m.rows, m.columns);
}

void ResetPresentationSpace() {
  S5250Model& m = s5250_model();
  s5250_clear_unit(m, false);
  m.sense_kept = false;
  m.kept_sense = {};
  // One pseudo field over the whole display area so the operator can type.
  std::memset(m.fields.data(), 0, kS5250FieldEntrySize);
  s5250_set_field_start(m, 0, 1);
  s5250_set_field_end(m, 0, static_cast<uint16_t>(s5250_display_size(m) - 1));
  m.field_count = 1;
  m.home = 1;
  m.cursor = 1;
  s5250_rebuild_attribute_plane(m, true);
  if (g_connection.ports->has_window(g_connection.user) && !s5250_iconic()) {
    g_events.repaint_due(S5250Damage{1, m.rows});
    ++m.status_changes;
    m.insert_flag = false;
    m.message_waiting = false;
    m.keyboard_inhibited = false;
    m.session_available = false;
    g_events.status_changed();
    g_events.cursor_moved();
  }
  m.level = 0;
  m.state[0] = kStCommText;
  g_events.comm_message_due();
}
