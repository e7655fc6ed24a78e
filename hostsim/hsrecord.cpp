// Record builder and reply reader of the scripted host. Records are built
// order by order; lengths are written big-endian at the end.
#include "hsrecord.h"

#include <iconv.h>

namespace {

// Turns a screen description into 5250 record bytes and turns a display's answer back into fields
// and text. A record starts with hs_record, grows as each helper appends its order to the same
// byte vector, and ends with hs_finish, so call order is the order on the wire. Text passes in
// both directions through one pair of code page tables, built on first use and shared from then
// on.
struct Tables {
  std::array<uint8_t, 256> to{}, from{};
};

// Code page 37 against Windows-1252 through iconv, one byte at a time; an
// unmapped byte becomes a blank (0x40 / 0x20), the controls map to themselves.
Tables make_tables() {
  Tables t;
  for (int i = 0; i < 256; ++i) {
    t.to[i] = 0x40;
    t.from[i] = 0x20;
  }
  iconv_t cd = iconv_open("IBM037", "CP1252");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int i = 0x20; i < 256; ++i) {
      char in = static_cast<char>(i), out = 0;
      char* ip = &in;
      char* op = &out;
      size_t il = 1, ol = 1;
      // This call returns the converter to its initial state, so a byte that failed before cannot
      // affect the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0) {
        t.to[i] = static_cast<uint8_t>(out);
      }
    }
    iconv_close(cd);
  }
  t.to[0] = 0x00;
  // A blank in the forward table may only mean "unmapped", so just the real space may claim 0x40;
  // otherwise a later unmapped character would replace it in the reverse table.
  for (int i = 0x20; i < 256; ++i)
    if (t.to[i] != 0x40 || i == 0x20) t.from[t.to[i]] = static_cast<uint8_t>(i);
  t.from[0] = 0x00;
  return t;
}

const Tables& tables() {
  static const Tables t = make_tables();
  return t;
}

void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

}  // namespace

const std::array<uint8_t, 256>& hs_to_ebcdic() { return tables().to; }
const std::array<uint8_t, 256>& hs_from_ebcdic() { return tables().from; }

std::vector<uint8_t> hs_ebcdic(const std::string& ansi) {
  std::vector<uint8_t> out;
  out.reserve(ansi.size());
  for (unsigned char c : ansi) out.push_back(tables().to[c]);
  return out;
}

std::string hs_ansi(std::span<const uint8_t> ebcdic) {
  std::string out;
  for (uint8_t c : ebcdic)
    if (c != 0) out.push_back(static_cast<char>(tables().from[c]));
  return out;
}

HsRecord hs_record(uint8_t opcode, uint8_t flags1, uint8_t gds_flags) {
  HsRecord r;
  // Ten header bytes: the first two hold the length and stay zero until hs_finish, and
  // hs_parse_reply expects this same layout.
  r.bytes = {0x00, 0x00, 0x12, 0xA0, gds_flags, 0x00, 0x04, flags1, 0x00, opcode};
  return r;
}

void hs_clear_unit(HsRecord& r) { r.bytes.insert(r.bytes.end(), {0x04, 0x40}); }

void hs_write_to_display(HsRecord& r, uint8_t cc1, uint8_t cc2) {
  r.bytes.insert(r.bytes.end(), {0x04, 0x11, cc1, cc2});
}

void hs_sba(HsRecord& r, int row, int col) {
  r.bytes.insert(r.bytes.end(), {0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(col)});
}

void hs_text(HsRecord& r, const std::string& ansi) {
  const auto e = hs_ebcdic(ansi);
  r.bytes.insert(r.bytes.end(), e.begin(), e.end());
}

void hs_attr(HsRecord& r, uint8_t attr) { r.bytes.push_back(attr); }

// Text starts at col with or without an attribute, as the attribute takes the cell before it. With
// attr 0x22, "AB" at column 10 puts the attribute in 9, the text in 10 and 11 and the normal
// attribute in 12; col must then be at least 2.
void hs_at(HsRecord& r, int row, int col, const std::string& ansi, uint8_t attr) {
  if (attr) {
    hs_sba(r, row, col - 1);
    hs_attr(r, attr);
  } else {
    hs_sba(r, row, col);
  }
  hs_text(r, ansi);
  if (attr) hs_attr(r, kHsAttrNormal);
}

void hs_input_field(HsRecord& r, const HsField& f) {
  hs_sba(r, f.row, f.col - 1);
  r.bytes.push_back(0x1D);
  // Bit 0x40 marks a format word, and the shift type sits in the low three bits: a bypass field of
  // shift 3 gives 0x63.
  r.bytes.push_back(static_cast<uint8_t>(0x40 | (f.bypass ? kHsBypass : 0) | (f.shift & 0x07)));
  r.bytes.push_back(f.ffw2);
  if (f.self_check) r.bytes.insert(r.bytes.end(), {0xB1, 0x40});
  r.bytes.push_back(f.attr);
  put16(r.bytes, f.length);
}

void hs_insert_cursor(HsRecord& r, int row, int col) {
  r.bytes.insert(r.bytes.end(), {0x13, static_cast<uint8_t>(row), static_cast<uint8_t>(col)});
}

void hs_read_mdt(HsRecord& r, uint8_t cc1, uint8_t cc2) {
  r.bytes.insert(r.bytes.end(), {0x04, 0x52, cc1, cc2});
}

void hs_write_error_code(HsRecord& r, const std::string& ansi) {
  r.bytes.insert(r.bytes.end(), {0x04, 0x21});
  r.bytes.push_back(kHsAttrHigh);
  hs_text(r, ansi);
  r.bytes.push_back(kHsAttrNormal);
}

// The length counts the header too, so 259 bytes give 0x01 0x03. The bytes are moved out, so the
// record must not be built on afterwards.
std::vector<uint8_t> hs_finish(HsRecord& r) {
  const size_t n = r.bytes.size();
  r.bytes[0] = static_cast<uint8_t>(n >> 8);
  r.bytes[1] = static_cast<uint8_t>(n);
  return std::move(r.bytes);
}

bool hs_parse_reply(std::span<const uint8_t> b, HsReply& out) {
  out = HsReply{};
  if (b.size() < 10) return false;
  const size_t ll = static_cast<size_t>(b[0] << 8 | b[1]);
  if (ll != b.size() || b[2] != 0x12 || b[3] != 0xA0 || b[6] != 0x04) return false;
  out.gds_flags = b[4];
  out.flags1 = b[7];
  out.opcode = b[9];
  out.data_length = b.size() - 10;
  // Such a record is valid but carries no cursor, AID or fields; callers tell it apart by
  // data_length or flags1.
  if (out.data_length < 3 || (out.flags1 & 0x80)) return true;  // acknowledgement or response
  size_t p = 10;
  // The APPC form puts a block led by its own length before the cursor.
  if (b[8] & 0x80) {
    if (b[p] < 1 || p + b[p] > b.size()) return false;
    p += b[p];
  }
  if (p + 3 > b.size()) return false;
  out.row = b[p];
  out.col = b[p + 1];
  out.aid = b[p + 2];
  p += 3;
  while (p < b.size()) {
    if (b[p] != 0x11 || p + 3 > b.size()) return false;
    HsReplyField f;
    f.row = b[p + 1];
    f.col = b[p + 2];
    p += 3;
    // A field's data runs to the next 0x11 or the end of the record; a field with no data gives
    // empty text.
    const size_t start = p;
    while (p < b.size() && b[p] != 0x11) ++p;
    f.text = hs_ansi(b.subspan(start, p - start));
    out.fields.push_back(std::move(f));
  }
  return true;
}

bool hs_signed_number(const std::string& ansi, std::string& value) {
  const std::vector<uint8_t> e = hs_ebcdic(ansi);
  size_t i = 0;
  while (i < e.size() && (e[i] == 0x40 || e[i] == 0x00)) ++i;
  std::string digits;
  bool negative = false;
  for (size_t k = i; k < e.size(); ++k) {
    const uint8_t zone = e[k] >> 4, digit = e[k] & 0x0F;
    const bool last = k + 1 == e.size();
    // A sign zone is accepted on the last character only, so a blank after the digits makes the
    // whole text fail.
    if (digit > 9 || !(zone == 0xF || (last && (zone == 0xD || zone == 0xC)))) return false;
    negative = last && zone == 0xD;
    digits.push_back(static_cast<char>('0' + digit));
  }
  if (digits.empty()) return false;
  value = (negative ? "-" : "") + digits;
  return true;
}

std::vector<uint8_t> hs_query_record() {
  HsRecord r = hs_record(0x03);
  r.bytes.insert(r.bytes.end(), {0x04, 0xF3, 0x00, 0x05, 0xD9, 0x70, 0x00});
  return hs_finish(r);
}
