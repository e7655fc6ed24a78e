// Record builder and reader of the scripted host: 5250 data records built
// order by order (Clear Unit, Write To Display, SBA, SF, IC, read commands,
// Write Error Code) with the texts converted to EBCDIC, and the reader of
// the read replies a display sends back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The host's code page 37 <-> Windows-1252 tables.
const std::array<uint8_t, 256>& hs_to_ebcdic();
const std::array<uint8_t, 256>& hs_from_ebcdic();
std::vector<uint8_t> hs_ebcdic(const std::string& ansi);
std::string hs_ansi(std::span<const uint8_t> ebcdic);

// Field format words.
enum : uint8_t {
  kHsShiftAlpha = 0, kHsShiftAlphaOnly = 1, kHsShiftNumeric = 2, kHsShiftNumericOnly = 3,
  kHsShiftDigitsOnly = 5, kHsShiftSigned = 7,
  kHsBypass = 0x20, kHsMdt = 0x08,
  kHsAutoEnter = 0x80, kHsFieldExitRequired = 0x40, kHsMonocase = 0x20, kHsMandatoryEnter = 0x08,
  kHsRightZero = 5, kHsRightBlank = 6, kHsMandatoryFill = 7,
};
// Display attributes.
enum : uint8_t {
  kHsAttrNormal = 0x20, kHsAttrReverse = 0x21, kHsAttrHigh = 0x22, kHsAttrUnderline = 0x24,
  kHsAttrNonDisplay = 0x27,
};

struct HsField {
  int row = 0, col = 0, length = 0;   // first data cell, 1-based
  uint8_t shift = kHsShiftAlpha;
  uint8_t ffw2 = 0;                   // auto-enter, FER, monocase, ME, adjust
  bool bypass = false;
  bool self_check = false;            // modulus 11
  uint8_t attr = kHsAttrUnderline;
};

struct HsRecord {
  std::vector<uint8_t> bytes;
};

// A data record header: opcode (3 Put/Get, 2 Put, ...), flags1 and GDS flags.
HsRecord hs_record(uint8_t opcode, uint8_t flags1 = 0, uint8_t gds_flags = 0);
void hs_clear_unit(HsRecord& r);
void hs_write_to_display(HsRecord& r, uint8_t cc1 = 0x00, uint8_t cc2 = 0x00);
void hs_sba(HsRecord& r, int row, int col);
// Text at the write address; `attr` nonzero puts that attribute first.
void hs_text(HsRecord& r, const std::string& ansi);
void hs_at(HsRecord& r, int row, int col, const std::string& ansi, uint8_t attr = 0);
void hs_attr(HsRecord& r, uint8_t attr);
// An input field whose first data cell is (row, col); its attribute lies
// in the cell before it, the closing attribute after its last cell.
void hs_input_field(HsRecord& r, const HsField& f);
void hs_insert_cursor(HsRecord& r, int row, int col);
void hs_read_mdt(HsRecord& r, uint8_t cc1 = 0x00, uint8_t cc2 = 0x00);
void hs_write_error_code(HsRecord& r, const std::string& ansi);
// Patches the length field and hands the bytes over.
std::vector<uint8_t> hs_finish(HsRecord& r);

// A read reply: cursor, AID and the fields sent back.
struct HsReplyField {
  int row = 0, col = 0;
  std::string text;                   // ANSI, nulls dropped
};
struct HsReply {
  uint8_t gds_flags = 0, flags1 = 0, opcode = 0;
  int row = 0, col = 0;
  uint8_t aid = 0;
  std::vector<HsReplyField> fields;
  size_t data_length = 0;             // bytes after the 10-byte header
};
// false when the bytes are not one whole 5250 record.
bool hs_parse_reply(std::span<const uint8_t> record, HsReply& out);

// A signed numeric field's text as the display sends it: digits, the sign
// in the zone of the last one (0xD negative). "15}" is "-150"; blanks and
// nulls before the digits are passed over. false when it is not a number.
bool hs_signed_number(const std::string& ansi, std::string& value);

// Write Structured Field with the 5250 query (opcode Put/Get).
std::vector<uint8_t> hs_query_record();
