// The text-mode test fixture.
#include "text_fixture.h"

namespace texttest {

// Builds host records from small parts and gives each text test a clean session to feed them to.
// Row records go into a Write Text Screen body, sf puts length, class and type in front, cat joins
// fields, and text_record adds the record header and commands that interpret passes to the
// interpreter. Text is converted from ANSI to host codes on the way in and back again in
// row_codes, while to_hex makes mismatches readable.
std::string to_hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(d[v >> 4]);
    s.push_back(d[v & 15]);
  }
  return s;
}

// The cast keeps characters above 0x7F from becoming negative table indexes where char is signed.
Bytes ebc(const std::string& ansi) {
  Bytes out;
  for (char c : ansi) out.push_back(s5250_default_pc_to_host()[static_cast<uint8_t>(c)]);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length is big-endian and counts its own 4-byte prefix, so an empty body gives 00 04.
Bytes sf(uint8_t type, const Bytes& body) {
  const size_t n = body.size() + 4;
  Bytes out = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0xD9, type};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The fixed part is 15 bytes and the length includes it: three bytes of data give 00 12.
Bytes row_record(const Row& r) {
  const size_t n = 15 + r.data.size();
  Bytes out = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), r.flags2, r.flags3,
               static_cast<uint8_t>(r.row >> 8), static_cast<uint8_t>(r.row), r.flags6, 0, 0,
               static_cast<uint8_t>(r.line >> 8), static_cast<uint8_t>(r.line), r.sub,
               r.indent1, r.indent2, r.format};
  out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

// b5 and b6 are bytes 5 and 6 counted from the start of the finished field. The cursor follows in
// bytes 8 to 11, and the row records begin at byte 12.
Bytes wts(uint8_t b5, uint8_t b6, uint8_t control, int crow, int ccol,
          const std::vector<Row>& rows) {
  Bytes body = {0x00, b5, b6, control, static_cast<uint8_t>(crow >> 8),
                static_cast<uint8_t>(crow), static_cast<uint8_t>(ccol >> 8),
                static_cast<uint8_t>(ccol)};
  for (const Row& r : rows) {
    const Bytes rec = row_record(r);
    body.insert(body.end(), rec.begin(), rec.end());
  }
  return sf(0x36, body);
}

Bytes text_record(const Bytes& fields, uint8_t opcode, bool wide) {
  Bytes r = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, opcode};
  if (wide) r.insert(r.end(), {0x04, 0x20, 0x00});
  else r.insert(r.end(), {0x04, 0x40});
  r.insert(r.end(), {0x04, 0xF3});
  r.insert(r.end(), fields.begin(), fields.end());
  // The length covers the whole record, so it can be filled in only after the fields are appended.
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

Bytes page_fields() {
  // The line format record is 11 bytes, as its first byte 0x0B says: length, flags, id 1 and four
  // pairs. The rows further down refer to it by that id.
  return cat({
      sf(0x3A, cat({{0x00, 0x05}, ebc("10  ")})),                  // pitch table, slot 0
      sf(0x34, {0x00, 0x00, 0xC0}),                                 // format: status rows
      sf(0x35, {0x00, 0x00, 0x00, 0x00,                            // scale line, shift 0
                0x0B, 0x00, 0x01, 5, 1, 10, 3, 70, 2, 1, 12}),     // line format 1
      wts(0x80, 0x20, 0x08, 3, 5,
          {{.row = 3, .line = 1, .format = 1, .data = ebc("    The quick brown fox")},
           {.row = 4, .line = 2, .format = 1, .data = ebc("    jumps over")},
           {.row = 5, .line = 3, .format = 1, .data = ebc("    the lazy dog.")}}),
  });
}

// Some tests call this again for each case without a TearDown between, so it has to clear ports,
// events and handler tables itself.
void TextTest::SetUp() {
  reset_session();
  text_connect_ports(nullptr, nullptr);
  text_events().clear_all();
  text_local_handlers().fill(&NoKeyAction);
  text_aid_handlers().fill(&NoKeyAction);
  connect();
}

void TextTest::TearDown() {
  SessionTest::TearDown();
  text_connect_ports(nullptr, nullptr);
  text_events().clear_all();
}

int TextTest::parse(const Bytes& fields) { return ParseTextFields(fields); }

Bytes TextTest::interpret(const Bytes& fields, uint8_t opcode, bool wide) {
  S5250Model& model = s5250_model();
  // Cleared before the run so that only this record's response is returned, and again afterwards
  // so that it does not leak into the next check.
  model.pending_response_len = 0;
  if (wide) model.config.device_caps |= kCapWide;
  s5250_interpret(text_record(fields, opcode, wide));
  Bytes out(model.pending_response.begin(),
            model.pending_response.begin() + model.pending_response_len);
  model.pending_response_len = 0;
  return out;
}

void TextTest::load_page() { ASSERT_EQ(interpret(page_fields()), Bytes{}); }

// The row is 1-based. Trailing nulls are cut but inner ones stay as '~', so a gap inside the text
// remains visible.
std::string TextTest::row_codes(int row) {
  std::string s;
  const TextState& ts = text_state();
  for (int c = 0; c < ts.numCols; ++c) {
    const uint8_t code = s5250_model().ps[(row - 1) * ts.numCols + c];
    if (code == 0) s.push_back('~');
    else if (code >= 0x20 && code < 0x40) s.push_back('@');
    else s.push_back(static_cast<char>(s5250_default_host_to_pc()[code]));
  }
  while (!s.empty() && s.back() == '~') s.pop_back();
  return s;
}

}  // namespace texttest
