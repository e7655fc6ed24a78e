// The operator information area image and the field functions.
#include "hllfields.h"

#include <algorithm>
#include <cstring>

namespace hll {

namespace {

// The row is not checked here; callers take it from NextField or from a loop below count_of. Row 2
// starts at byte 48.
const uint8_t* row_of(const FieldSession& f, int row) { return f.table + static_cast<size_t>(row) * kFieldRowSize; }

// A missing table counts as no fields, and a count above the maximum is cut, which keeps the row
// walks inside the table.
int count_of(const FieldSession& f) { return f.table ? std::min<int>(f.count, kFieldRowsMax) : 0; }

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool is_attribute(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// Writes the characters from `first` to `last`; an attribute or control
// position stops the writing with 6, the positions before it stay written.
int WriteString(FieldSession& f, const std::string& text, int first, int last) {
  const int n = std::min(last - first + 1, static_cast<int>(text.size()));
  for (int i = 0; i < n; ++i) {
    uint8_t& b = f.ps[first + i];
    // This range is wider than is_attribute: it also protects 0x1A to 0x1F. The test precedes the
    // store, so the byte that stops the writing is itself unchanged.
    if (b >= 0x1A && b <= 0x3F) return 6;
    b = f.pc_to_host[static_cast<uint8_t>(text[static_cast<size_t>(i)])];
  }
  return 0;
}

// Both the field's own bit and the session's flag are set. The copy functions call this before
// writing, so the field counts as modified even when the first position stops the text.
void mark_modified(FieldSession& f, int row) {
  f.table[static_cast<size_t>(row) * kFieldRowSize + kRowAttr] |= kFieldModified;
  if (f.modified) *f.modified = 1;
}

// The entry that governs 1-based position p: the last at or before it.
int governing(const std::vector<AttrEntry>& list, int p) {
  // The search finds the first entry beyond p and steps back one. With entries at 0, 1 and 41, p =
  // 40 gives index 1 and p = 41 gives index 2.
  const auto it = std::upper_bound(list.begin(), list.end(), p,
                                   [](int pos, const AttrEntry& e) { return pos < e.position; });
  return static_cast<int>(it - list.begin()) - 1;
}

}  // namespace

int FieldFirst(const FieldSession& f, int row) { return word_at(row_of(f, row) + kRowFirst); }

int FieldLast(const FieldSession& f, int row) {
  const uint8_t* r = row_of(f, row);
  return word_at(r + kRowLast) + ((r[kRowAttr] & 7) == 7 ? 1 : 0);
}

int NextField(const FieldSession& f, int previous) {
  const int n = count_of(f);
  // Without a first field the rows are taken in table order. Otherwise the links are 1-based, so 3
  // means row 2, and a link outside 1 to n ends the walk.
  if (f.first == 0) return previous + 1 < n ? previous + 1 : -1;
  const int next = previous < 0 ? f.first : row_of(f, previous)[kRowNext];
  return next >= 1 && next <= n ? next - 1 : -1;
}

int FieldAt(const FieldSession& f, int p) {
  // The session's own order may loop: no more steps than there are fields.
  int row = NextField(f, -1);
  for (int steps = 0; row >= 0 && steps < count_of(f); ++steps, row = NextField(f, row))
    if (FieldFirst(f, row) <= p && p <= FieldLast(f, row)) return row;
  return -1;
}

std::vector<AttrEntry> BuildFieldList(const FieldSession& f) {
  std::vector<AttrEntry> list;
  // The opening entry at position 0 gives governing an answer for positions in front of the first
  // attribute.
  list.push_back({0, 0xE0, 0});
  const int size = ps_size(f.v);
  for (int p = 0; p < size; ++p) {
    const uint8_t b = f.v.ps[p];
    if (!is_attribute(b)) continue;
    uint8_t value = 0xE0;
    // All fields start as protected, 0xE0. Types 2, 3 and 6 add the intensified bit, and type 7
    // drops the visible one.
    switch (b & 7) {
      case 2: case 3: case 6: value = 0xF0; break;
      case 7: value = 0xA0; break;
      default: break;
    }
    list.push_back({b, value, static_cast<uint16_t>(p + 1)});
  }
  // Each input field opens its attribute: the one in front of its first position.
  for (int row = count_of(f) - 1; row >= 0; --row) {
    // The field's 0-based first position equals the 1-based position of the cell before it. A
    // field starting at offset 10 thus finds the attribute listed at 10. Its value goes from 0xE0
    // to 0xC0, or 0xC1 when modified.
    const int e = governing(list, FieldFirst(f, row));
    if (e < 0) continue;
    list[static_cast<size_t>(e)].value &= static_cast<uint8_t>(~0x20);
    if (row_of(f, row)[kRowAttr] & kFieldModified) list[static_cast<size_t>(e)].value |= 0x01;
  }
  return list;
}

void BuildOia(uint16_t indicator1, uint16_t inhibited, uint16_t indicator3, uint16_t indicator4,
              uint16_t state_word, uint8_t out[103]) {
  std::memset(out, 0, 103);
  out[0] = 0x39;
  if (indicator1) out[81] |= 0x10 | 0x04;
  if (indicator4) out[87] |= 0x80;
  // The top bit alone is not enough: 0xA000 sets the indicator, 0x8000 does not.
  if ((state_word & 0x8000) && (state_word & 0x6000)) out[90] |= 0x04;
  if (inhibited) out[91] |= 0x20;
  if (indicator3) out[96] |= 0x01;
}

int QueryFieldAttribute(const FieldSession& f, int position, uint16_t& value) {
  if (position < 1 || position > ps_size(f.v)) return 7;
  const std::vector<AttrEntry> list = BuildFieldList(f);
  value = list[static_cast<size_t>(governing(list, position))].value;
  return 0;
}

int CopyStringToPs(FieldSession& f, const std::string& text, int position) {
  if (f.v.inhibited) return 5;
  const int size = ps_size(f.v), length = static_cast<int>(text.size());
  if (length == 0 || length > size) return 2;
  if (position < 1 || position > size) return 7;
  int rc = 0;
  const int first = position - 1;
  // `last` is 0-based and inclusive. On a screen of 1920, five characters at position 1919 would
  // end at 1922; they are cut at 1919 and the answer is 6.
  int last = position + length - 2;
  if (last >= size) {
    rc = 6;
    last = size - 1;
  }
  // Only the starting position must lie in an input field. The text may run on past that field
  // until WriteString meets an attribute or control byte.
  const int row = FieldAt(f, first);
  if (row < 0) return 5;
  mark_modified(f, row);
  if (const int w = WriteString(f, text, first, last)) rc = w;
  return rc;
}

int CopyStringToField(FieldSession& f, const std::string& text, int position) {
  if (f.v.inhibited) return 5;
  const int size = ps_size(f.v), length = static_cast<int>(text.size());
  if (length == 0 || length > size) return 2;
  if (position < 1 || position > size) return 7;
  const int row = FieldAt(f, position - 1);
  if (row < 0) return 24;
  mark_modified(f, row);
  int rc = 0;
  // The position only selects the field; the text goes in from the field's first position.
  const int first = FieldFirst(f, row);
  int last = first + length - 1;
  const int field_last = std::min(FieldLast(f, row), size - 1);
  if (last > field_last) {
    rc = 6;
    last = field_last;
  }
  if (const int w = WriteString(f, text, first, last)) rc = w;
  return rc;
}

int CopyFieldToString(const FieldSession& f, const Options& o, int position, int wanted, uint8_t* out, int& count) {
  count = 0;
  const int size = ps_size(f.v);
  if (position < 1 || position > size) return 7;
  const int row = FieldAt(f, position - 1);
  if (row < 0) return 24;
  const int first = FieldFirst(f, row);
  // The row's own last position is used, not FieldLast, so the sign position of a type 7 field is
  // left out.
  const int last = std::min<int>(word_at(row_of(f, row) + kRowLast), size - 1);
  int rc = 0, n = std::max(wanted, 0);
  // With first 10, last 14 and 8 wanted, the end would be 17, so 5 positions are copied and the
  // answer is 6.
  if (first + n - 1 > last) {
    rc = 6;
    n = std::max(last - first + 1, 0);
  }
  CopyPresentationSpace(f.v, o, first, first + n - 1, out);
  count = n;
  return rc;
}

int SearchField(const FieldSession& f, const Options& o, const std::string& text, int position, int& found) {
  found = 0;
  const int size = ps_size(f.v), length = static_cast<int>(text.size());
  if (length == 0 || length > size) return 2;
  if (position < 1 || position > size) return 7;
  const int row = FieldAt(f, position - 1);
  if (row < 0) return 24;
  // Scope 5 searches from the given position, other values from the start of the field. This lower
  // bound holds for the backward search too.
  const int lo = o.scope == 5 ? position - 1 : FieldFirst(f, row);
  // A match may run past the field's end, never past the screen's.
  const int hi = std::min(FieldLast(f, row), size - length);
  // Screen bytes are translated before comparing, because the search text is in the caller's
  // character set.
  auto match = [&](int at) {
    for (int i = 0; i < length; ++i)
      if (f.v.host_to_pc[f.v.ps[at + i]] != static_cast<uint8_t>(text[static_cast<size_t>(i)])) return false;
    return true;
  };
  // Direction 7 runs from the end and so finds the last match in the range; otherwise the first
  // one is found.
  if (o.direction == 7) {
    for (int at = hi; at >= lo; --at)
      if (match(at)) return found = at + 1, 0;
  } else {
    for (int at = lo; at <= hi; ++at)
      if (match(at)) return found = at + 1, 0;
  }
  return 24;
}

int FindField(const FieldSession& f, char where, char kind, int position, bool length, int& result) {
  result = 0;
  const int size = ps_size(f.v);
  if (position < 1 || position > size) return 7;
  const std::vector<AttrEntry> list = BuildFieldList(f);
  const int n = static_cast<int>(list.size()), g = governing(list, position);
  int chosen = -1;
  if (where == 'T') {
    chosen = g;
  } else if (kind == 'A') {
    chosen = where == 'P' ? g - 1 : g + 1;
  } else {
    const int step = where == 'P' ? -1 : 1;
    // The search leaves out the current field and goes one way, stopping at the first entry whose
    // protected bit fits: set for 'P', clear for 'U'.
    for (int i = g + step; i >= 0 && i < n; i += step)
      if (((list[static_cast<size_t>(i)].value & 0x20) != 0) == (kind == 'P')) {
        chosen = i;
        break;
      }
  }
  if (chosen < 0 || chosen >= n) return 24;
  const int at = list[static_cast<size_t>(chosen)].position;
  // The field ends before the next attribute, or at the end of the screen. With attributes at 10
  // and 21 it covers 11 to 20: the length is 10 and the first position 11.
  const int end = chosen + 1 < n ? list[static_cast<size_t>(chosen) + 1].position - 1 : size;
  if (length) {
    result = std::max(end - at, 0);
    return 0;
  }
  // An attribute in the last position opens no field.
  if (at >= size) return 24;
  result = at + 1;
  return 0;
}

}  // namespace hll
