// The operator information area and the field functions over a session's
// presentation space and field table: pure pieces, run by the executors in
// the session's program and by the tests on a screen of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hllcore.h"
#include "hllps.h"

namespace hll {

// The session's field table: 24-byte rows, the attribute (first format
// word) at byte 2, first and last position (0-based, low byte first) at 4
// and 6, the 1-based next-field index at 8 (0xFF after the last field).
constexpr int kFieldRowSize = 24, kFieldRowsMax = 256;
constexpr int kRowAttr = 2, kRowFirst = 4, kRowLast = 6, kRowNext = 8;
constexpr uint8_t kFieldModified = 0x08;

struct FieldSession {
  PsView v;
  uint8_t* ps = nullptr;  // the same bytes as v.ps, for the write functions
  uint8_t* table = nullptr;
  uint16_t count = 0;
  uint16_t first = 0;     // 1-based first field of the session's order; 0 table order
  uint8_t* modified = nullptr;
  const uint8_t* pc_to_host = nullptr;
};

// The next input field (row index) in the session's order after `previous`
// (-1 to begin); -1 after the last.
int NextField(const FieldSession& f, int previous);
// The input field that holds position p (0-based), -1 when none.
int FieldAt(const FieldSession& f, int p);
int FieldFirst(const FieldSession& f, int row);
// The last position, the sign position after it for a field of type 7.
int FieldLast(const FieldSession& f, int row);

// One entry of the attribute list: the field attribute's byte, its value
// (0x80 attribute, 0x40 visible, 0x20 protected, 0x10 intensified, 0x01
// modified) and its 1-based position (0 for the opening entry).
struct AttrEntry {
  uint8_t attr, value;
  uint16_t position;
};
// The opening entry and one per field attribute, in screen order.
std::vector<AttrEntry> BuildFieldList(const FieldSession& f);

// The 103-byte image of Copy OIA.
void BuildOia(uint16_t indicator1, uint16_t inhibited, uint16_t indicator3, uint16_t indicator4,
              uint16_t state_word, uint8_t out[103]);

// The functions; each answers its return code.
int QueryFieldAttribute(const FieldSession& f, int position, uint16_t& value);
int CopyStringToPs(FieldSession& f, const std::string& text, int position);
int CopyStringToField(FieldSession& f, const std::string& text, int position);
// `count` gets the number of bytes for the caller (positions, or text and
// attributes with EAB as produced into `out`).
int CopyFieldToString(const FieldSession& f, const Options& o, int position, int wanted, uint8_t* out, int& count);
int SearchField(const FieldSession& f, const Options& o, const std::string& text, int position, int& found);
// `where` T, P or N; `kind` A, P or U. `result` is the first position
// (function 31) or the length (32), 0 when none.
int FindField(const FieldSession& f, char where, char kind, int position, bool length, int& result);

}  // namespace hll
