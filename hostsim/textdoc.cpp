// The scripted host's text-assist document screen and its reply reader.
#include "textdoc.h"

#include "hsrecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the document screen as a record of length-prefixed structured fields and reads the
// display's reply back into rows of text. hs_text_document sends the tables, the formats and the
// whole page; hs_text_continue sends just the short closing fields. hs_parse_text_reply relies on
// the same 15-byte row header that the builder writes, so the two must change together.
void put16(Bytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// The length counts its own two bytes, 0xD9 and the type: a 3-byte body of type 0x34 starts 00 07
// D9 34.
void field(Bytes& out, uint8_t type, const Bytes& body) {
  put16(out, body.size() + 4);
  out.push_back(0xD9);
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
}

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Line format 1: body text, margins at columns 6 and 72, tab stops at 11 and
// 16, pitch 1. Line format 2: a heading centred between 20 and 60, pitch 2.
const Bytes kLineFormats = {
    0x0D, 0x00, 0x01, 6, 1, 11, 3, 16, 4, 72, 2, 1, 12,
    0x09, 0x00, 0x02, 20, 1, 60, 2, 2, 12,
};

// format is the number in the third byte of a kLineFormats entry, 1 or 2.
struct DocLine {
  uint8_t format;
  const char* text;
};

const DocLine kLines[] = {
    {2, "                   QUARTERLY REPORT"},
    {1, ""},
    {1, "     Sales rose in every region this quarter. The northern"},
    {1, "     stores led the way, helped by the new delivery routes."},
    {1, ""},
    {1, "     Costs:\tstaff\t12,400"},
    {1, "          \tstock\t 8,150"},
    {1, ""},
    {1, "     Next quarter we open two stores and review the prices of"},
    {1, "     the winter range."},
};

}  // namespace

// Each tab becomes a single blank, as the reply reader also does with codes below 0x40, so sent
// and returned text can be compared.
const std::vector<std::string>& hs_text_document_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    for (const DocLine& l : kLines) {
      std::string s;
      for (const char* c = l.text; *c; ++c) s.push_back(*c == '\t' ? ' ' : *c);
      v.push_back(s);
    }
    return v;
  }();
  return lines;
}

std::vector<uint8_t> hs_text_document(bool wide) {
  HsRecord r = hs_record(3);
  if (wide) r.bytes.insert(r.bytes.end(), {0x04, 0x20, 0x00});
  else hs_clear_unit(r);
  r.bytes.insert(r.bytes.end(), {0x04, 0xF3});
  Bytes& b = r.bytes;
  // Audit window table: the state texts of the status row.
  Bytes audit = {0x00};
  for (auto [code, text] : {std::pair<uint8_t, const char*>{0x40, "TEXT"},
                            {0x22, "HIGHLIGHT"}, {0x24, "UNDERSCORE"}}) {
    const Bytes t = hs_ebcdic(text);
    // The entry length counts itself and the code: TEXT gives 6.
    audit.push_back(static_cast<uint8_t>(t.size() + 2));
    audit.push_back(code);
    append(audit, t);
  }
  field(b, 0x30, audit);
  // Pitch table: 10 and 12 characters an inch.
  Bytes pitch = {0x00};
  for (const char* name : {"10  ", "12  "}) {
    pitch.push_back(0x05);
    append(pitch, hs_ebcdic(name));
  }
  field(b, 0x3A, pitch);
  // Text screen format: status row 1, scale line 2, text from row 3.
  field(b, 0x34, {0x00, 0x00, 0xC0});
  Bytes scale = {0x00, 0x00, 0x00, 0x00};
  // Each format's first byte counts its whole entry, itself included: 0x0D heads 13 bytes, 0x09
  // heads 9.
  append(scale, kLineFormats);
  field(b, 0x35, scale);
  // The page, locked while it is written and unlocked at the end, the
  // cursor at the start of the first paragraph.
  Bytes wts = {0x00, 0x80, 0x20, 0x08};
  // kLines[2] is the first paragraph, and its five leading blanks put the first letter in column
  // 6.
  put16(wts, kHsTextFirstRow + 2);
  put16(wts, 6);
  int line = 1;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    Bytes data;
    for (const char* c = kLines[i].text; *c; ++c) {
      if (*c == '\t') data.push_back(0x05);   // tab code
      else append(data, hs_ebcdic(std::string(1, *c)));
    }
    if (i == 0) {
      // The heading is highlighted: a character attribute on its first letter.
      data.insert(data.begin() + 19, {0x10, 0x01, 0x82});
    }
    // The first two bytes hold the place of the row's length, filled in once the text is appended.
    // The header is 15 bytes, so an empty line has length 15, and the heading 15 + 19 + 16 + 3 =
    // 53.
    Bytes row = {0x00, 0x00, 0x00, 0x02};
    put16(row, kHsTextFirstRow + i);
    row.insert(row.end(), {0x00, 0x00, 0x00});
    put16(row, static_cast<size_t>(line++));
    row.insert(row.end(), {0x00, 0x00, 0x00, kLines[i].format});
    append(row, data);
    row[0] = static_cast<uint8_t>(row.size() >> 8);
    row[1] = static_cast<uint8_t>(row.size());
    append(wts, row);
  }
  field(b, 0x36, wts);
  field(b, 0x37, {0x00, 0x00, 0x00, 0x01, 0x06});
  field(b, 0x32, {0x00, 0x80, 0x00, 0x00});
  return hs_finish(r);
}

// Carries no clear, no tables and no rows, only a 4-byte 0x36 body and the same 0x32 field that
// ends the document.
std::vector<uint8_t> hs_text_continue() {
  HsRecord r = hs_record(3);
  r.bytes.insert(r.bytes.end(), {0x04, 0xF3});
  field(r.bytes, 0x36, {0x00, 0x80, 0x00, 0x08});
  field(r.bytes, 0x32, {0x00, 0x80, 0x00, 0x00});
  return hs_finish(r);
}

// Checks each length before reading past it and returns false at the first mismatch. out is reset
// at the start but may be partly filled on failure, so use it only after true.
bool hs_parse_text_reply(std::span<const uint8_t> b, HsTextReply& out) {
  out = HsTextReply{};
  if (b.size() < 10 + 3 + 12 + 18) return false;
  const size_t len = static_cast<size_t>(b[0] << 8 | b[1]);
  if (len != b.size() || b[2] != 0x12 || b[3] != 0xA0 || b[6] != 0x04) return false;
  out.opcode = b[9];
  size_t at = 10;
  // An extra header follows, its first byte counting itself. A zero length is refused.
  if (b[8] & 0x80) {
    if (b[at] < 1 || at + b[at] > b.size()) return false;
    at += b[at];
  }
  // The extra header uses up part of the minimum checked above: with 43 bytes in all and a 4-byte
  // header, 29 remain where 33 are needed.
  if (b.size() - at < 3 + 12 + 18) return false;
  out.row = b[at];
  out.col = b[at + 1];
  out.aid = b[at + 2];
  at += 3;
  const size_t field_len = static_cast<size_t>(b[at] << 8 | b[at + 1]);
  if (b[at + 2] != 0xD9 || b[at + 3] != 0x32 || field_len < 12 || field_len > b.size() - at)
    return false;
  out.host_row = b[at + 8] << 8 | b[at + 9];
  out.host_col = b[at + 10] << 8 | b[at + 11];
  const size_t field_end = at + field_len;
  at += 12;
  const auto& from = hs_from_ebcdic();
  // Rows must fill the field exactly. Each is at least its 15-byte header, so at always advances
  // and the loop ends.
  while (at < field_end) {
    if (field_end - at < 15) return false;
    const size_t n = static_cast<size_t>(b[at] << 8 | b[at + 1]);
    if (n < 15 || n > field_end - at) return false;
    HsTextRow row;
    row.flags = b[at + 2];
    row.row = b[at + 5];
    row.line = b[at + 9] << 8 | b[at + 10];
    row.sub = b[at + 11];
    for (size_t i = at + 15; i < at + n; ++i) {
      // Skips a three-byte character attribute such as the heading's 10 01 82. One cut short by
      // the row's end falls through and reads as blanks.
      if (b[i] == 0x10 && i + 2 < at + n) {
        i += 2;
        continue;
      }
      const uint8_t c = b[i];
      row.text.push_back(c < 0x40 ? ' ' : static_cast<char>(from[c]));
    }
    out.rows.push_back(std::move(row));
    at += n;
  }
  // Exactly the 18-byte 0x38 field must remain; extra or lacking bytes make the reply invalid.
  if (b.size() - at != 18 || b[at + 2] != 0xD9 || b[at + 3] != 0x38) return false;
  out.pending_flags = b[at + 5];
  return true;
}
