// Helpers for the engine tests.
#include "engine_test_util.h"

#include <fstream>
#include <sstream>

namespace enginetest {

std::string to_hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

// Builds the 10-byte header with the length left at zero, since it is known only once the body is
// appended. `flags1` lands at offset 7 and the opcode at offset 9.
Bytes record(uint8_t opcode, const Bytes& body, uint8_t flags1) {
  Bytes r = {0, 0, 0x12, 0xA0, 0x00, 0x00, 0x04, flags1, 0x00, opcode};
  r.insert(r.end(), body.begin(), body.end());
  // The length is high byte first and counts the header and itself: an empty body gives 00 0A, a
  // body of 256 bytes 01 0A.
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

Bytes pending() {
  S5250Model& m = s5250_model();
  return Bytes(m.pending_response.begin(), m.pending_response.begin() + m.pending_response_len);
}

Bytes feed(const Bytes& rec) {
  S5250Model& m = s5250_model();
  // Cleared before the record too, so a response left by an earlier one can't pass for this
  // record's. An empty result therefore means the record raised no response.
  m.pending_response_len = 0;
  s5250_interpret(rec);
  Bytes out = pending();
  m.pending_response_len = 0;
  return out;
}

std::string row_text(int row) {
  const S5250Model& m = s5250_model();
  std::string s;
  for (int c = 0; c < m.columns; ++c) {
    const uint8_t t = m.host_to_pc[m.ps[(row - 1) * m.columns + c]];
    s.push_back(t < 0x20 ? ' ' : static_cast<char>(t));
  }
  // Trailing blanks stay, so a position in the string is always the column minus one.
  return s;
}

std::string screen_text() {
  std::string s;
  for (int r = 1; r <= s5250_model().rows; ++r) s += row_text(r) + "\n";
  return s;
}

std::vector<Bytes> unframe(const Bytes& d) {
  std::vector<Bytes> recs;
  Bytes cur;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t b = d[i];
    if (b != 0xFF) {
      cur.push_back(b);
      ++i;
      continue;
    }
    // A lone IAC at the end has no command byte to look at, so the walk stops. Bytes after the
    // last IAC EOR never become a record.
    if (i + 1 >= d.size()) break;
    const uint8_t c = d[i + 1];
    if (c == 0xFF) {
      cur.push_back(0xFF);
      i += 2;
    } else if (c == 0xEF) {
      recs.push_back(cur);
      cur.clear();
      i += 2;
    } else if (c >= 0xFB && c <= 0xFE) {
      // FB to FE (WILL, WONT, DO, DONT) carry an option byte, so three bytes go.
      i += 3;
    } else if (c == 0xFA) {
      size_t j = i + 2;
      while (j + 1 < d.size() && !(d[j] == 0xFF && d[j + 1] == 0xF0)) ++j;
      // Steps over the closing IAC SE. If that is missing, `j` stops at the last byte and this
      // moves `i` past the end, which ends the loop.
      i = j + 2;
    } else {
      i += 2;
    }
  }
  return recs;
}

Bytes recording_rx(const std::string& path) {
  std::ifstream in(path);
  Bytes out;
  if (path.size() > 6 && path.substr(path.size() - 6) == ".jsonl") {
    for (std::string line; std::getline(in, line);) {
      // The match is on the exact spelling, so a line with a blank after the colon would be
      // skipped.
      if (line.find("\"dir\":\"rx\"") == std::string::npos) continue;
      const auto k = line.find("\"hex\":\"");
      if (k == std::string::npos) continue;
      const auto e = line.find('"', k + 7);
      // 7 is the length of the `"hex":"` key with its opening quote, so the digits run from k + 7
      // up to the quote at `e`.
      const Bytes b = hex(line.substr(k + 7, e - k - 7));
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return hex(ss.str());
}

}  // namespace enginetest
