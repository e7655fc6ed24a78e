// The shipped SCS command table (73 rows of 8 bytes: pattern length,
// six pattern bytes with 0xFF as a length-byte wildcard, minimum bytes) and
// the printer control table (64 length-prefixed pseudo-command strings), as
// the program file carries them, with their loaders.
#include <bit>
#include <cstring>
#include <vector>

#include "scs_internal.h"

namespace scs {
namespace {

constexpr uint8_t W = 0xFF;  // wildcard / minimum not given

struct RowSpec {
  uint8_t len;
  uint8_t p[5];
  uint8_t min;
};

// Rows with fixed bytes in a position come before rows with a wildcard
// there: the matcher takes the first row that matches.
constexpr RowSpec kRows[kCmdRows] = {
    {1, {0x00}, 1},                          // 0 null
    {2, {0x03, W}, W},                       // 1 ASCII transparent
    {1, {0x05}, 1},                          // 2 horizontal tab
    {1, {0x06}, 1},                          // 3 required new line
    {1, {0x09}, 1},                          // 4 superscript
    {1, {0x0A}, 1},                          // 5 repeat (ignored)
    {1, {0x0C}, 1},                          // 6 form feed
    {1, {0x0D}, 1},                          // 7 carriage return
    {1, {0x0E}, 1},                          // 8 shift out
    {1, {0x0F}, 1},                          // 9 shift in
    {1, {0x15}, 1},                          // 10 new line
    {1, {0x16}, 1},                          // 11 backspace
    {1, {0x1A}, 1},                          // 12 unit backspace
    {1, {0x1E}, 1},                          // 13 interchange record separator
    {1, {0x23}, 1},                          // 14 word underscore
    {1, {0x25}, 1},                          // 15 line feed
    {2, {0x28, 0x43}, 3},                    // 16 set attribute
    {1, {0x2A}, 1},                          // 17 switch
    {3, {0x2B, 0xC1, W}, 4},                 // 18 maximum print position
    {3, {0x2B, 0xC2, W}, 4},                 // 19 maximum line position
    {3, {0x2B, 0xC6, W}, 4},                 // 20 line density
    {3, {0x2B, 0xC8, W}, 5},                 // 21 graphic error action
    {3, {0x2B, 0xCA, W}, W},                 // 22
    {4, {0x2B, 0xD1, 0x03, 0x81}, 5},        // 23
    {4, {0x2B, 0xD1, 0x03, 0x8A}, 5},        // 24 bold on
    {4, {0x2B, 0xD1, 0x06, 0x01}, 8},        // 25 code page
    {4, {0x2B, 0xD1, 0x07, 0x05}, 9},        // 26 font and pitch
    {4, {0x2B, 0xD1, W, 0x8E}, 5},           // 27 bold off
    {5, {0x2B, 0xD1, W, 0xC3, 0x00}, 10},    // 28
    {4, {0x2B, 0xD1, W, 0xC5}, W},           // 29
    {4, {0x2B, 0xD1, W, 0xC6}, W},           // 30
    {4, {0x2B, 0xD1, W, 0xC7}, W},           // 31
    {4, {0x2B, 0xD2, 0x02, 0x0B}, 4},        // 32 release left margin
    {4, {0x2B, 0xD2, 0x03, 0x07}, 5},        // 33 indent
    {4, {0x2B, 0xD2, 0x03, 0x09}, 5},        // 34 line spacing mode
    {4, {0x2B, 0xD2, 0x03, 0x45}, 5},        // 35 page format reset
    {4, {0x2B, 0xD2, W, 0x01}, W},           // 36 tab stops
    {4, {0x2B, 0xD2, W, 0x03}, 7},           // 37 justify to column
    {4, {0x2B, 0xD2, W, 0x0D}, 6},           // 38 paragraph justification
    {4, {0x2B, 0xD2, W, 0x11}, 8},           // 39 horizontal margins
    {4, {0x2B, 0xD2, W, 0x2D}, 6},           // 40 colour
    {4, {0x2B, 0xD2, W, 0x40}, 8},           // 41 page size
    {4, {0x2B, 0xD2, 0x04, 0x15}, 6},        // 42 line spacing in twips
    {5, {0x2B, 0xD2, 0x04, 0x29, 0x00}, 6},  // 43 pitch
    {4, {0x2B, 0xD2, W, 0x48}, 12},          // 44 media
    {4, {0x2B, 0xD2, W, 0x49}, 8},           // 45 vertical margins
    {4, {0x2B, 0xD2, W, 0x4C}, 67},          // 46 paper source
    {4, {0x2B, 0xD2, W, 0x85}, W},           // 47
    {4, {0x2B, 0xD3, W, 0xF6}, 8},           // 48 text orientation
    {5, {0x2B, 0xD4, W, 0x0A, 0x01}, 6},     // 49 underscore on
    {4, {0x2B, 0xD4, 0x02, 0x0E}, 4},        // 50 underscore off
    {4, {0x2B, 0xD4, W, 0x72}, 10},          // 51 overstrike on
    {4, {0x2B, 0xD4, 0x02, 0x76}, 4},        // 52 overstrike off
    {4, {0x2B, 0xFD, W, 0x00}, W},           // 53
    {4, {0x2B, 0xFD, W, 0x01}, 10},          // 54
    {4, {0x2B, 0xFD, W, 0x02}, 6},           // 55
    {4, {0x2B, 0xFD, W, 0x03}, 6},           // 56
    {2, {0x2B, 0xFE}, W},                    // 57
    {1, {0x2F}, 1},                          // 58 bell
    {1, {0x33}, 1},                          // 59 (required new line)
    {2, {0x34, 0x4C}, 3},                    // 60 relative vertical
    {2, {0x34, 0xC0}, 3},                    // 61 absolute horizontal
    {2, {0x34, 0xC4}, 3},                    // 62 absolute vertical
    {2, {0x34, 0xC8}, 3},                    // 63 relative horizontal
    {2, {0x35, W}, W},                       // 64 transparent
    {1, {0x36}, 1},                          // 65 backspace
    {1, {0x38}, 1},                          // 66 subscript
    {1, {0x39}, 1},                          // 67 indent tab
    {1, {0x3A}, 1},                          // 68 required form feed
    {1, {0x41}, 1},                          // 69 required space
    {1, {0xCA}, 1},                          // 70 syllable hyphen
    {1, {0xE1}, 1},                          // 71 numeric space
};

std::vector<uint8_t> build_command_table() {
  std::vector<uint8_t> t(592, 0);
  for (int r = 0; r < kCmdRows; ++r) {
    uint8_t* p = &t[static_cast<size_t>(r) * 8];
    p[0] = kRows[r].len;
    for (int i = 0; i < kRows[r].len; ++i) p[1 + i] = kRows[r].p[i];
    p[7] = kRows[r].min;
  }
  return t;  // row 72 (the end row) and the padding stay zero
}

std::vector<uint8_t> build_control_table() {
  std::vector<std::vector<uint8_t>> e(65);
  for (int n = 1; n <= 64; ++n) e[n] = {0xF0, static_cast<uint8_t>(n)};
  e[5] = {0xF0, 0x05, 0x05, 0x06};
  e[6] = {0xF0, 0x06, 0x0A, 0x0B};
  e[7] = {0xF0, 0x07, 0x0C, 0x0A};
  e[8] = {0xF0, 0x08, 0x0F, 0x08};
  e[9] = {0xF0, 0x09, 0x10, 0x07};
  e[12] = {0xF0, 0x0C, 0xFF};
  e[24] = {0x81, 0x18};
  e[30] = {0xF0, 0x1E, 0x48};
  e[60] = {0xF0, 0x3C, 0x00};
  e[61] = {0xF0, 0x3D, 0x85};
  e[62] = {0xF0, 0x3E, 0xA7};
  e[63] = {0xF0, 0x3F, 0xB4};
  e[64] = {0xF0, 0x40, 0xC8};
  std::vector<uint8_t> t;
  for (int n = 1; n <= 64; ++n) {
    t.push_back(static_cast<uint8_t>(e[n].size()));
    t.insert(t.end(), e[n].begin(), e[n].end());
  }
  t.resize(224, 0);
  return t;
}

const std::vector<uint8_t>& cmd_bytes() {
  static const std::vector<uint8_t> t = build_command_table();
  return t;
}
const std::vector<uint8_t>& ctl_bytes() {
  static const std::vector<uint8_t> t = build_control_table();
  return t;
}

}  // namespace

std::span<const uint8_t> shipped_command_table() { return cmd_bytes(); }
std::span<const uint8_t> shipped_control_table() { return ctl_bytes(); }

bool load_command_table(std::span<const uint8_t> bytes) {
  if (bytes.size() < 584) return false;
  State& s = st();
  // Every job installs the same table again: the bytes last taken are
  // compared before anything is parsed.
  if (s.cmd_taken_len == bytes.size() && std::memcmp(s.cmd_taken, bytes.data(), bytes.size()) == 0)
    return true;
  CmdRow rows[kCmdRows + 1] = {};
  int n = 0;
  for (; n < kCmdRows; ++n) {
    const uint8_t* p = &bytes[static_cast<size_t>(n) * 8];
    if (p[0] == 0) break;
    if (p[0] > 5) return false;  // a pattern never exceeds five bytes
    rows[n].len = p[0];
    std::memcpy(rows[n].pat, p + 1, 6);
    rows[n].min = p[7];
  }
  const bool same = n == s.nrows && std::memcmp(s.rows, rows, sizeof rows) == 0;
  s.cmd_taken_len = bytes.size() <= sizeof s.cmd_taken ? bytes.size() : 0;
  if (s.cmd_taken_len) std::memcpy(s.cmd_taken, bytes.data(), s.cmd_taken_len);
  // The same rows again keep their indexes.
  if (same) return true;
  std::memcpy(s.rows, rows, sizeof rows);
  s.nrows = n;
  std::memset(s.pos_rows, 0, sizeof s.pos_rows);
  std::memset(s.wild_at, 0, sizeof s.wild_at);
  std::memset(s.longest, 0, sizeof s.longest);
  std::memset(s.wild_end, 0, sizeof s.wild_end);
  for (int r = 0; r < n; ++r) {
    const uint64_t bit = uint64_t{1} << (r & 63);
    const int w = r >> 6;
    for (int i = 0; i < kPatternMax; ++i) {
      const bool fixed = i < rows[r].len && rows[r].pat[i] != 0xFF;
      if (fixed) {
        s.pos_rows[i][rows[r].pat[i]][w] |= bit;
      } else {
        if (i < rows[r].len) {
          s.wild_at[i] = true;
          s.wild_end[r] = static_cast<uint8_t>(i + 1);
        }
        for (int b = 0; b < 256; ++b) s.pos_rows[i][b][w] |= bit;
      }
    }
  }
  for (int b = 0; b < 256; ++b) {
    s.single_row[b] = 0;
    const uint64_t* f = s.pos_rows[0][b];
    for (int w = 0; w < 2; ++w)
      for (uint64_t m = f[w]; m != 0; m &= m - 1) {
        const uint8_t len = s.rows[w * 64 + std::countr_zero(m)].len;
        if (len > s.longest[b]) s.longest[b] = len;
      }
    const bool one = (f[0] && !(f[0] & (f[0] - 1)) && !f[1]) || (!f[0] && f[1] && !(f[1] & (f[1] - 1)));
    if (!one) continue;
    const int r = f[0] ? std::countr_zero(f[0]) : 64 + std::countr_zero(f[1]);
    const CmdRow& row = s.rows[r];
    if (row.len == 1 && row.pat[0] == b && b != 0x2B && (row.min <= 1 || row.min == 0xFF))
      s.single_row[b] = static_cast<uint8_t>(r + 1);
  }
  return true;
}

bool load_control_table(std::span<const uint8_t> bytes) {
  State& s = st();
  if (bytes.empty() || bytes.size() > sizeof s.ctl) return false;
  uint8_t ctl[224] = {};
  std::memcpy(ctl, bytes.data(), bytes.size());
  // The offsets follow from the bytes alone: the same table keeps them. The
  // table in use may differ from the bytes loaded (the pitch control takes
  // the current pitch), so it is compared with what was loaded last.
  if (s.ctl_indexed && std::memcmp(s.ctl_taken, ctl, sizeof ctl) == 0) {
    std::memcpy(s.ctl, ctl, sizeof ctl);
    return true;
  }
  uint16_t off[65] = {};
  size_t at = 0;
  for (int n = 1; n <= 64; ++n) {
    // A string that runs past the table's end is treated as absent.
    if (at >= sizeof ctl || at + 1 + ctl[at] > sizeof ctl) {
      off[n] = 0xFFFF;
      continue;
    }
    off[n] = static_cast<uint16_t>(at);
    at += 1 + ctl[at];
  }
  std::memcpy(s.ctl, ctl, sizeof ctl);
  std::memcpy(s.ctl_taken, ctl, sizeof ctl);
  std::memcpy(s.ctl_off, off, sizeof off);
  s.ctl_indexed = true;
  return true;
}

void install_shipped_tables() {
  (void)load_command_table(cmd_bytes());
  (void)load_control_table(ctl_bytes());
}

void install_default_tables() { install_shipped_tables(); }

const uint8_t* entry(int n) {
  State& s = st();
  if (n < 1 || n > 64 || s.ctl_off[n] == 0xFFFF) return nullptr;
  return &s.ctl[s.ctl_off[n]];
}

int entry_len(int n) {
  const uint8_t* e = entry(n);
  return e ? e[0] : 0;
}

std::span<const uint8_t> control_entry(int n) {
  const uint8_t* e = entry(n);
  if (!e) return {};
  return {e, static_cast<size_t>(e[0]) + 1};
}

}  // namespace scs
