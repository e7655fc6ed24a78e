// Presentation space text, search, key strings and sharing.
#include "hllps.h"

#include <algorithm>
#include <cstring>

namespace hll {

namespace {
// Attribute-plane value to extended attribute: bits, or colours.
constexpr uint8_t kEabBits[32] = {0x00, 0x80, 0x00, 0x80, 0x40, 0xC0, 0x40, 0x00, 0x20, 0xA0, 0x20,
                                  0xA0, 0x60, 0xE0, 0x60, 0x00, 0x10, 0x90, 0x10, 0x90, 0x50, 0xD0,
                                  0x50, 0x10, 0x30, 0xB0, 0x30, 0xB0, 0x70, 0xF0, 0x70, 0x10};
// Used instead of kEabBits when XLATE (26) is on. Both tables have 32 entries to match the 0x1F
// mask in CopyPresentationSpace, so the index cannot run past them.
constexpr uint8_t kEabColours[32] = {0x02, 0x20, 0x07, 0x70, 0x02, 0x20, 0x07, 0x00, 0x04, 0x40, 0x04,
                                     0x40, 0x04, 0x40, 0x04, 0x00, 0x03, 0x30, 0x06, 0x60, 0x03, 0x30,
                                     0x06, 0x00, 0x05, 0x50, 0x01, 0x10, 0x05, 0x50, 0x01, 0x00};
}  // namespace

// A view with 0 rows would give a negative product, which the clamp turns into 0, so loops bounded
// by the size do nothing.
int ps_size(const PsView& v) {
  const int rows = (v.screen_flags & 1) ? v.rows : v.rows - 1;
  return std::clamp(rows * v.columns, 0, kPsMax);
}

// Length mode 2 (STREOT) looks for the end character; other modes trust the given length. out is
// emptied first, so it holds no old text on failure.
int FetchDataString(const char* src, uint16_t length, const Options& o, int limit, std::string& out) {
  out.clear();
  if (!src) return 2;
  if (o.length_mode != 2) {
    if (length == 0 || length > limit) return 2;
    out.assign(src, length);
    return 0;
  }
  const char end = static_cast<char>(o.eot);  // 0: the zero byte ends it
  size_t n = 0;
  // With a non-zero end character a zero byte still stops the scan, so a string missing its end
  // character is cut there. The limit is inclusive: with limit 3, "abc" passes, while the fourth
  // character of "abcd" gives 2.
  while (src[n] != end && (end == 0 || src[n] != 0)) {
    if (static_cast<int>(n) >= limit) return 2;
    ++n;
  }
  if (n == 0) return 2;
  out.assign(src, n);
  return 0;
}

// out must have room for one byte per position, or two with EAB (23): 10 positions then give 20
// bytes. The range is cut to the screen, so the returned count may be less than asked for.
int CopyPresentationSpace(const PsView& v, const Options& o, int first, int last, uint8_t* out) {
  int n = 0;
  const int size = ps_size(v);
  for (int p = std::max(first, 0); p <= last && p < size; ++p) {
    const uint8_t b = v.ps[p];
    uint8_t c;
    // Codes up to 0x3F are not translated: they appear as blanks, or raw when ATTRB (9) is set.
    if (b > 0x3F) c = v.host_to_pc[b];
    else c = o.attrb == 9 ? b : ' ';
    const uint8_t a = v.attr ? static_cast<uint8_t>(v.attr[p] & 0x1F) : 0;
    // With NODISPLAY (34), positions whose low three attribute bits are all set are blanked. This
    // comes after translation so that it overrides both the text and the raw codes.
    if (o.display == 34 && (a & 7) == 7) c = ' ';
    out[n++] = c;
    if (o.eab == 23) out[n++] = o.xlate == 26 ? kEabColours[a] : kEabBits[a];
  }
  return n;
}

// start is checked even for SRCHALL, which otherwise ignores it. Positions are 1-based outside and
// 0-based in the loops.
int SearchPresentationSpace(const PsView& v, const Options& o, const std::string& text, int start, int& found) {
  found = 0;
  const int s = ps_size(v), l = static_cast<int>(text.size());
  if (l == 0 || l > s) return 2;
  if (start < 1 || start > s) return 7;
  int lo = 0;
  const int hi = s - l;
  // SRCHFROM refuses a start too close to the end for the text to fit: with size 1920 and 5
  // characters, hi is 1915, so start 1917 gives 7.
  if (o.scope == 5) {
    if (hi < start - 1) return 7;
    lo = start - 1;
  }
  auto match = [&](int at) {
    for (int i = 0; i < l; ++i)
      if (v.host_to_pc[v.ps[at + i]] != static_cast<uint8_t>(text[static_cast<size_t>(i)])) return false;
    return true;
  };
  // Backward search walks from the last possible place down to lo, so with SRCHFROM it finds the
  // last match at or after start, not one before it.
  if (o.direction == 7) {
    for (int at = hi; at >= lo; --at)
      if (match(at)) return found = at + 1, 0;
  } else {
    for (int at = lo; at <= hi; ++at)
      if (match(at)) return found = at + 1, 0;
  }
  return 24;
}

// The names are always built with "@", whatever escape character the caller chose: with escape
// "#", "#E" becomes "@E" and "#A#Q" becomes "@A@Q". The third character of the long form is
// skipped without a check.
std::vector<std::string> KeyStrings(const std::string& keys, char escape) {
  std::vector<std::string> out;
  const size_t n = keys.size();
  for (size_t i = 0; i < n;) {
    const char c = keys[i];
    // Control characters are dropped. The cast keeps characters from 0x80 up from counting as
    // negative and vanishing too.
    if (static_cast<uint8_t>(c) < 0x20) {
      ++i;
    } else if (c == ' ') {
      out.emplace_back("@O");
      ++i;
    } else if (c == escape) {
      if (i + 1 >= n) {
        out.emplace_back("@");
        ++i;
      } else if (const char k = keys[i + 1]; k == 'A' || k == 'S' || k == 'r') {
        // The four-character form needs all four characters.
        if (i + 3 >= n) {
          out.emplace_back();
          break;
        }
        out.push_back(std::string{'@', k, '@', keys[i + 3]});
        i += 4;
      } else {
        out.push_back(std::string{'@', k});
        i += 2;
      }
    } else {
      out.emplace_back(1, c);
      ++i;
    }
  }
  return out;
}

// kWriteNone shares with nobody: its own row refuses all and no other row lists it. Unknown values
// of a are refused as well.
bool SharingAllows(uint8_t a, uint8_t b) {
  switch (a) {
    case kWriteSuper: return b == kSuperWrite;
    case kWriteWrite: return b == kWriteWrite || b == kSuperWrite || b == kReadWrite;
    case kWriteRead: return b == kReadWrite;
    case kWriteNone: return false;
    case kSuperWrite: return b == kWriteSuper || b == kWriteWrite || b == kSuperWrite;
    case kReadWrite: return b == kWriteWrite || b == kWriteRead || b == kSuperWrite || b == kReadWrite;
    default: return false;
  }
}

}  // namespace hll

namespace hll {

namespace {
// A keyword's place plus one is its option number, stored in Options and compared as a literal
// elsewhere (EAB is 23, NODISPLAY 34). Inserting or reordering entries would break those tests and
// group_of.
constexpr const char* kKeywords[] = {
    "STRLEN",   "STREOT",      "EOT=",        "SRCHALL",    "SRCHFROM",   "SRCHFRWD", "SRCHBKWD",
    "NOATTRB",  "ATTRB",       "FPAUSE",      "IPAUSE",     "NOQUIET",    "QUIET",    "TIMEOUT=",
    "ESC=",     "AUTORESET",   "NORESET",     "TWAIT",      "LWAIT",      "NWAIT",    "TROFF",
    "TRON",     "EAB",         "NOEAB",       "NOXLATE",    "XLATE",      "CONLOG",   "CONPHYS",
    "OLDOIA",   "NEWOIA",      "NOCFGSIZE",   "CFGSIZE",    "DISPLAY",    "NODISPLAY", "WRITE_SUPER",
    "WRITE_WRITE", "WRITE_READ", "WRITE_NONE", "SUPER_WRITE", "READ_WRITE", "KEY$",    "NOKEY",
    "RETRY",    "NORETRY"};

// Keywords that exclude each other share one byte, so the later one in the string wins. Numbers
// that carry a value or switch the trace return null and are handled by the caller.
uint8_t* group_of(Options& o, int n) {
  switch (n) {
    case 1: case 2: return &o.length_mode;
    case 4: case 5: return &o.scope;
    case 6: case 7: return &o.direction;
    case 8: case 9: return &o.attrb;
    case 10: case 11: return &o.pause;
    case 12: case 13: return &o.quiet;
    case 16: case 17: return &o.reset;
    case 18: case 19: case 20: return &o.wait;
    case 23: case 24: return &o.eab;
    case 25: case 26: return &o.xlate;
    case 27: case 28: return &o.connect;
    case 29: case 30: return &o.oia;
    case 31: case 32: return &o.cfgsize;
    case 33: case 34: return &o.display;
    case 41: case 42: return &o.key_option;
    case 43: case 44: return &o.retry;
    default: return n >= 35 && n <= 40 ? &o.sharing : nullptr;
  }
}
}  // namespace

// Options take effect token by token, so those before a bad token stay changed in o; a caller
// wanting all or nothing must pass a copy.
int SetSessionParameters(const char* text, int count, Options& o, int& used, uint8_t& trace) {
  used = 0;
  int i = 0;
  auto sep = [&](int at) { return at >= count || text[at] == ' ' || text[at] == ',' || text[at] == 0; };
  while (i < count) {
    while (i < count && (text[i] == ' ' || text[i] == ',')) ++i;
    if (i >= count || text[i] == 0) break;
    std::string token;
    while (!sep(i)) {
      const char c = text[i++];
      token += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      // Stopping right after "=" or "$" keeps the value out of the token, so it is not turned into
      // upper case: "esc=a" sets the escape to a lower-case "a".
      if (c == '=' || c == '$') break;
    }
    int n = 0;
    if (token.size() <= 18)
      for (int k = 0; k < 44; ++k)
        if (token == kKeywords[k]) n = k + 1;
    if (n == 0) return 2;
    if (n == 3 || n == 15 || n == 14) {
      if (i >= count || text[i] == ' ' || text[i] == 0) return 2;
      const char c = text[i++];
      if (n == 14 && !std::strchr("123456789JKLMN", c)) return 2;
      (n == 3 ? o.eot : n == 15 ? o.escape : o.timeout) = static_cast<uint8_t>(c);
    } else if (n == 41) {
      // The key must be exactly 8 characters, followed by a separator or the end of the text.
      if (i + 8 > count || !sep(i + 8)) return 2;
      std::memcpy(o.key.data(), text + i, 8);
      i += 8;
      o.key_option = 41;
    } else if (n == 21 || n == 22) {
      trace = static_cast<uint8_t>(n);
    } else if (uint8_t* g = group_of(o, n)) {
      *g = static_cast<uint8_t>(n);
    }
    used = i;
  }
  used = count;
  return 0;
}

}  // namespace hll
