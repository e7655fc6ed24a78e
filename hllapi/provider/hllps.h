// The provider's pure pieces: taking the caller's string, turning the
// presentation space into text, searching it, splitting a key string into
// the session's key names, and the sharing rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hllcore.h"

namespace hll {

// The session's presentation space as the executors see it.
struct PsView {
  const uint8_t* ps = nullptr;
  const uint8_t* attr = nullptr;
  uint16_t rows = 0, columns = 0;
  uint8_t screen_flags = 0;
  uint16_t inhibited = 0;
  const uint8_t* host_to_pc = nullptr;
  uint16_t cursor = 0;
};
// rows x columns with the last row, else without it; never above 3564.
int ps_size(const PsView& v);

// The caller's string by the string-length options: 0, or 2 (empty, longer
// than `limit`). `out` gets the characters.
int FetchDataString(const char* src, uint16_t length, const Options& o, int limit, std::string& out);

// Positions first..last (0-based) as text (and attributes with EAB) into out;
// returns the bytes produced.
int CopyPresentationSpace(const PsView& v, const Options& o, int first, int last, uint8_t* out);

// Search: rc 0 (found, `found` 1-based), 24, 2 or 7.
int SearchPresentationSpace(const PsView& v, const Options& o, const std::string& text, int start, int& found);

// The key strings Send Key sends, in order. An escape sequence cut short by
// the end of the string gives an empty name, which the sender refuses.
std::vector<std::string> KeyStrings(const std::string& keys, char escape);

// May an application with option `b` connect while one with `a` is connected?
bool SharingAllows(uint8_t a, uint8_t b);

}  // namespace hll

namespace hll {
// Set Session Parameters on `o`: 0, or 2 at a bad token. `used` gets the
// characters taken (up to the end of the last good token on failure);
// `trace` becomes 21 or 22 when TROFF or TRON came.
int SetSessionParameters(const char* text, int count, Options& o, int& used, uint8_t& trace);
}  // namespace hll
