// Write Structured Field (ESC 0xF3): the 5250 query and its reply, and the
// hand-over of every other class 0xD9 field to the text-assist parser.
#include <cstring>

#include "s5250.h"

namespace {

constexpr int kQueryReplyLength = 71;  // header + cursor + AID + a 58-byte field

struct DeviceId {
  const char* type;
  const char* model;
};

DeviceId device_id(const S5250Model& m) {
  const bool wide = (m.config.device_caps & kCapWide) != 0;
  const bool colour = (m.config.device_caps & kCapColour) != 0;
  const bool appc = m.config.appc;
  if (m.config.text_assist_form) {
    if (appc) return {"3487", colour ? "  HC" : "  HG"};
    return wide ? DeviceId{"3477", "  FC"} : DeviceId{"3179", "0002"};
  }
  if (wide) return colour ? DeviceId{"3477", "  FC"} : DeviceId{"3180", "0002"};
  if (colour) return appc ? DeviceId{"3197", "  C1"} : DeviceId{"3179", "0002"};
  return {"3196", "  A1"};
}

uint8_t ebcdic(char c) { return s5250_default_pc_to_host()[static_cast<uint8_t>(c)]; }

}  // namespace

S5250Error s5250_build_query_reply(S5250Model& m, std::span<const uint8_t> qf) {
  const bool ta = m.config.text_assist_form;
  if (!ta) {
    if (qf.size() != 5 || qf[0] != 0x00 || qf[1] != 0x05 || qf[2] != 0xD9 || qf[3] != 0x70 ||
        qf[4] >= 0x80) {
      return S5250Error::Command;
    }
  }
  uint8_t* r = m.pending_response.data();
  std::memset(r, 0, kQueryReplyLength);
  s5250_put_header(r, kQueryReplyLength, 0, 0, m.record_opcode);
  r[12] = 0x88;                                     // inbound structured field AID
  r[13] = 0x00;
  r[14] = kQueryReplyLength - 13;                   // 0x3A: the field counts itself
  r[15] = 0xD9;
  r[16] = 0x70;
  r[17] = 0x80;                                     // this is a query reply
  if (ta) {
    r[18] = 0x06; r[19] = 0x00;                     // other WSF / 5250 emulator
    r[20] = 0x01; r[21] = 0x02; r[22] = 0x00;
  } else {
    r[18] = 0x02; r[19] = 0x00;                     // PC DOS non-DBCS WSF
    r[20] = 0x02; r[21] = 0x01; r[22] = 0x00;
  }
  r[39] = 0x01;                                     // a 5250 display
  const DeviceId id = device_id(m);
  for (int i = 0; i < 4; ++i) r[40 + i] = ebcdic(id.type[i]);
  for (int i = 0; i < 3; ++i) r[44 + i] = ebcdic(id.model[i + 1]);
  if (ta) {
    r[47] = 0x02;                                   // standard keyboard
    r[48] = 0x01;
  } else {
    r[47] = m.config.keyboard_type;
    r[48] = 0x00;
  }
  r[54] = 0x01; r[55] = 0x00;                       // 256 input fields
  r[59] = 0x62;                                     // row 1/col 0, Read MDT Alternate, MC order
  r[60] = static_cast<uint8_t>(((m.config.device_caps & kCapWide) ? 0x30 : 0x10) |
                               ((m.config.device_caps & kCapColour) ? 0x01 : 0x00));
  if (ta) {
    // No double-byte capability is claimed (byte 61 stays 0): the engine
    // shows single-byte text only.
    r[63] = 0x09;
    r[64] = 0x70;
  }
  m.pending_response_len = kQueryReplyLength;
  return S5250Error::None;
}

S5250Error s5250_write_structured_field(S5250Model& m, S5250Reader& r) {
  if (!r.need(5)) return S5250Error::Short;
  const size_t length = static_cast<size_t>((r.peek(0) << 8) | r.peek(1));
  const uint8_t cls = r.peek(2), type = r.peek(3), flag = r.peek(4);
  if (length <= 4) return S5250Error::Command;
  if (!r.need(length)) return S5250Error::Short;
  if (cls != 0xD9) return S5250Error::SfClassType;
  if (type == 0x70) {
    if (flag != 0) return S5250Error::Command;
    const S5250Error err = s5250_build_query_reply(m, r.rest().first(length));
    if (err != S5250Error::None) return err;
    r.skip(length);
    return S5250Error::None;
  }
  if (type == 0x3F || type == 0x71 || type == 0x72) return S5250Error::SfClassType;
  // Text-assist fields take the rest of the record.
  const S5250Connection& c = s5250_connection();
  const int err = c.ports->parse_text_fields(c.user, r.rest());
  r.skip_all();
  return static_cast<S5250Error>(err);
}

void s5250_device_type(const S5250Model& m, uint8_t type[4], uint8_t model[4]) {
  const DeviceId id = device_id(m);
  for (int i = 0; i < 4; ++i) {
    type[i] = ebcdic(id.type[i]);
    model[i] = ebcdic(id.model[i]);
  }
}
