// Fuzzes the 5250 data stream interpreter and Restore Screen with host
// records, then builds every inbound record from the resulting model and
// checks the invariants other parts rely on.
//
// Input: one settings byte (bit 0 APPC, bit 1 27 x 132 device, bit 2 the
// second query form, bit 3 put a Restore Screen command first), then the
// record body after the 10-byte header, which the target adds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "s5250.h"

namespace {

#define check(ok)                                                   \
  do {                                                              \
    if (!(ok)) {                                                    \
      std::fprintf(stderr, "check failed, line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

void check_model() {
  const S5250Model& m = s5250_model();
  check((m.rows == 25 && m.columns == 80) || (m.rows == 28 && m.columns == 132));
  const int display = s5250_display_size(m);
  check(m.field_count <= kS5250MaxFields);
  for (int i = 0; i < m.field_count; ++i) {
    const int start = s5250_field_start(m, i);
    check(start <= s5250_field_end(m, i) + 1);
    check(s5250_field_last_cell(m, i) < display);
  }
  check(m.cursor < s5250_screen_size(m));
  check(m.level <= 4);
  check(m.pending_response_len <= kS5250MaxResponse);
  check(m.error_row >= 1 && m.error_row <= m.rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  const uint8_t settings = data[0];
  S5250Model& m = s5250_model();
  m.config = S5250Config{};
  m.config.appc = settings & 1;
  m.config.device_caps = (settings & 2) ? kCapWide : 0;
  m.config.text_assist_form = !(settings & 4);
  s5250_reset_model();
  ResetPresentationSpace();

  std::vector<uint8_t> rec = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03};
  if (settings & 8) {
    rec.push_back(0x04);
    rec.push_back(0x12);
  }
  rec.insert(rec.end(), data + 1, data + size);
  if (rec.size() > 0xFFFF) return 0;
  // The header's flags and opcode come from the input too, when it is long enough.
  if (size >= 4 && (settings & 0x10)) {
    rec[7] = data[1];
    rec[8] = data[2];
    rec[9] = data[3];
  }
  rec[0] = static_cast<uint8_t>(rec.size() >> 8);
  rec[1] = static_cast<uint8_t>(rec.size());
  s5250_interpret(rec);
  check_model();

  // The inbound records from whatever the host left behind.
  m.aid = 0xF1;
  m.invited = 1;
  if (!m.read_type) m.read_type = 0x52;
  check(s5250_build_read_reply() <= kS5250SendBufferSize);
  for (uint8_t pending : std::initializer_list<uint8_t>{4, 6, 8}) {
    m.pending_reply = pending;
    check(s5250_build_pending_reply() <= kS5250SendBufferSize);
  }
  // Save and restore give the same screen back.
  m.pending_reply = 4;
  const uint32_t n = s5250_build_pending_reply();
  const size_t skip = m.config.appc ? 16 : 10;
  std::vector<uint8_t> back = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02};
  back.insert(back.end(), m.send.begin() + static_cast<long>(skip), m.send.begin() + n);
  back[0] = static_cast<uint8_t>(back.size() >> 8);
  back[1] = static_cast<uint8_t>(back.size());
  const auto screen = m.ps;
  const int cells = s5250_screen_size(m);
  m.pending_response_len = 0;
  s5250_interpret(back);
  check(m.pending_response_len == 0 || !(m.pending_response[7] & 0x80));
  // A PC command screen acts again when it comes back; others come back as saved.
  static const uint8_t marker[5] = {0xFC, 0xD7, 0xC3, 0xD6, 0x40};
  if (!std::equal(marker, marker + 5, screen.begin() + 2)) {
    for (int i = 0; i < cells; ++i) check(m.ps[i] == screen[i]);
  }
  check_model();
  return 0;
}
