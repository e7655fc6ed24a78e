// The scripted host's text-assist document: a page of a few paragraphs with
// line formats, tab stops, a scale line and a status row, sent as one record
// of text structured fields, and the reader of the text reply the display
// sends back when the operator is done with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The document screen: Clear Unit (Clear Unit Alternate when wide), then
// Write Structured Field with the host tables, the text screen format, the
// scale line, the page's rows and Read Text Screen. Opcode Put/Get.
std::vector<uint8_t> hs_text_document(bool wide = false);
// After a text reply the host keeps the page: a Write Text Screen that
// unlocks the keyboard (the cursor back where the host put it) and a new
// Read Text Screen. Opcode Put/Get.
std::vector<uint8_t> hs_text_continue();
// The text rows of the document, as the host wrote them (ANSI), by screen
// row starting at the first text row.
const std::vector<std::string>& hs_text_document_lines();
constexpr int kHsTextFirstRow = 3;

struct HsTextRow {
  int row = 0;
  int line = 0, sub = 0;
  uint8_t flags = 0;        // row header byte 2 (0x10 changed)
  std::string text;         // ANSI, attribute escapes dropped, nulls as blanks
};
struct HsTextReply {
  uint8_t opcode = 0;
  int row = 0, col = 0;     // the cursor, 1-based
  uint8_t aid = 0;
  int host_row = 0, host_col = 0;
  std::vector<HsTextRow> rows;
  uint8_t pending_flags = 0;   // Pending Data byte 5
};
// false when the bytes are not one whole text reply.
bool hs_parse_text_reply(std::span<const uint8_t> record, HsTextReply& out);
