// Text renderer and runner for scsdump and the printer tests.
#include "textrender.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "kernel/codepage.h"

namespace scstext {
namespace {

Page& page_of(Renderer& r) {
  if (r.pages.empty() || r.pages.back().number != r.page) {
    if (r.pages.empty()) r.pages.reserve(8);
    r.pages.push_back(Page{r.page, {}});
    r.pages.back().lines.reserve(static_cast<size_t>(r.page_len * r.lpi / r.upi + 1), 4096);
  }
  return r.pages.back();
}

// The text line under the print position. Characters mostly land on the
// line of the one before, so the line found is kept open until the position
// moves down or to another page.
[[gnu::noinline]] Lines& text_line(Renderer& r) {
  if (!r.at) {
    Lines& lines = page_of(r).lines;
    lines.open(r.y * r.lpi / r.upi + 1);
    r.at = &lines;
  }
  return *r.at;
}

inline void put(Renderer& r, uint8_t c) {
  Lines& l = r.at ? *r.at : text_line(r);
  const size_t at = static_cast<size_t>(r.x - 1);
  // Text mostly arrives left to right: the character extends the line.
  l.open_put(at, static_cast<char>(c));
  r.touched = true;
}

// Blanks and nulls only move the position.
inline void place(Renderer& r, uint8_t c) {
  if (c > 0x20) put(r, c);
  ++r.x;
}

void new_page(Renderer& r) {
  r.at = nullptr;
  ++r.page;
  r.y = 0;
  r.x = 1;
  r.touched = false;
}

[[gnu::noinline]] void past_page_end(Renderer& r) {
  while (r.y >= r.page_len) {
    r.at = nullptr;
    r.y -= r.page_len;
    ++r.page;
    r.touched = r.y > 0;
  }
}

inline void line_feed(Renderer& r, int units) {
  if (units) {
    r.at = nullptr;
    r.y += units;
    r.touched = true;
  }
  if (r.y >= r.page_len) past_page_end(r);
}

void form_feed(Renderer& r) {
  if (r.touched || r.y > 0) new_page(r);
}

// Control strings arrive one at a time, but a command may run on into the
// next string of the same column: the parse state carries over between the
// strings and ends with the column.
enum : uint8_t { kCtlFresh, kCtlAfterF0, kCtlDistance, kCtlAfterFE, kCtlSkip };

// The byte b in a command begun before it; false when b starts afresh.
[[gnu::noinline]] bool command_goes_on(Renderer& r, uint8_t b) {
  const uint8_t state = r.ctl_state;
  r.ctl_state = kCtlFresh;
  switch (state) {
    case kCtlSkip:
      if (--r.ctl_skip) r.ctl_state = kCtlSkip;
      return true;
    case kCtlDistance:
      r.dist = b;
      return true;
    case kCtlAfterF0:
      switch (b) {
        case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
        case 0x3D: case 0x3E: case 0x3F: case 0x40: r.ctl_state = kCtlSkip; r.ctl_skip = 2; break;
        case 0x0C: r.ctl_state = kCtlDistance; break;
        case 0x3C: r.ctl_state = kCtlSkip; r.ctl_skip = 1; break;
        case 0x11: r.dist = r.upi / 4; break;
        case 0x16: r.dist = r.upi / 6; break;
        case 0x17: r.dist = r.upi / 8; break;
        default: break;  // baseline shifts and attributes leave the grid as is
      }
      return true;
    case kCtlAfterFE:
      if (b == 0xED || b == 0xEF) {
        r.ctl_state = kCtlSkip;
        r.ctl_skip = b == 0xED ? 2 : 3;
        return true;
      }
      return false;  // a lone FE
    default:
      return false;
  }
}

void control_bytes(void* ctx, std::span<const uint8_t> bytes) {
  Renderer& r = *static_cast<Renderer*>(ctx);
  // Most strings are a line feed, or a line feed and a carriage return.
  if (r.ctl_state == kCtlFresh) {
    const uint8_t* const b = bytes.data();
    if (bytes.size() == 1 && b[0] == 0x0A) {
      line_feed(r, r.dist);
      return;
    }
    if (bytes.size() == 2 && b[0] == 0x0A && b[1] == 0x0D) {
      line_feed(r, r.dist);
      r.x = 1;
      return;
    }
  }
  for (const uint8_t b : bytes) {
    if (r.ctl_state != kCtlFresh && command_goes_on(r, b)) continue;
    // Line ends come first: nearly every string is one.
    if (b == 0x0A) line_feed(r, r.dist);
    else if (b == 0x0D) r.x = 1;
    else if (b == 0xF0) r.ctl_state = kCtlAfterF0;
    else if (b == 0xFE) r.ctl_state = kCtlAfterFE;
    else if (b == 0x0C) form_feed(r);
  }
}

struct Mem {
  const uint8_t* p;
  size_t n, pos;
};
int mem_read(void* ctx, uint8_t* buf, int max) {
  Mem& m = *static_cast<Mem*>(ctx);
  size_t k = std::min(static_cast<size_t>(max), m.n - m.pos);
  std::memcpy(buf, m.p + m.pos, k);
  m.pos += k;
  return static_cast<int>(k);
}
uint32_t frozen_clock() { return 0; }

// The characters of columns c .. e - 1 (an overstrike shows over its
// character). Without line feeds or carriage returns among them, what shows
// is made in one pass, blanks for blanks and nulls, and goes into the text
// line in one piece.
void place_run(Renderer& r, const scs::LineView& line, int c, int e) {
  auto shown = [&](int i) { return line.overstrike[i] > 0x20 ? line.overstrike[i] : line.chars[i]; };
  uint8_t run[scs::kLineCols + 16];  // what the run shows, made before it goes into its line
  bool moves = false, high = false;  // high: a byte above 0x7F shows
  int last = c - 1;  // the last column that shows a character
#if defined(__SSE2__)
  // Long runs go sixteen columns a step, the last step ending at e (it may
  // go over columns already done, which changes nothing).
  if (e - c >= 16) {
    const __m128i blank = _mm_set1_epi8(0x20);
    __m128i low = blank, any = _mm_setzero_si128();  // low: the least character byte
    int at = 0;
    unsigned shows = 0;
    auto step = [&](int i) {
      const __m128i ch = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.chars + i));
      const __m128i ov = _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line.overstrike + i)), blank);
      low = _mm_min_epu8(low, ch);
      const __m128i no_ov = _mm_cmpeq_epi8(ov, blank);
      const __m128i g = _mm_or_si128(_mm_and_si128(no_ov, _mm_max_epu8(ch, blank)), _mm_andnot_si128(no_ov, ov));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(run + (i - c)), g);
      any = _mm_or_si128(any, g);
      const unsigned m = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(g, blank))) & 0xFFFFu;
      if (m) {
        at = i;
        shows = m;
      }
    };
    for (int i = c; i + 16 < e; i += 16) step(i);
    step(e - 16);
    // Only a byte below a blank can be a line feed or a carriage return.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(low, blank), low)) != 0xFFFF) {
      const auto n = static_cast<size_t>(e - c);
      moves = std::memchr(line.chars + c, 0x0A, n) || std::memchr(line.chars + c, 0x0D, n);
    }
    high = _mm_movemask_epi8(any) != 0;
    if (shows) last = at + 31 - __builtin_clz(shows);
  } else
#endif
  {
    for (int i = c; i < e; ++i) {
      const uint8_t ch = line.chars[i], g = shown(i);
      moves |= ch == 0x0A || ch == 0x0D;
      run[i - c] = g > 0x20 ? g : 0x20;
      high |= g > 0x7F;
      if (g > 0x20) last = i;
    }
  }
  if (moves) {
    for (int i = c; i < e; ++i) {
      uint8_t ch = line.chars[i];
      if (ch == 0x0A) line_feed(r, r.dist);
      else if (ch == 0x0D) r.x = 1;
      else place(r, shown(i));
    }
    return;
  }
  if (last >= c) {
    Lines& l = r.at ? *r.at : text_line(r);
    l.open_write(static_cast<size_t>(r.x - 1), reinterpret_cast<const char*>(run), static_cast<size_t>(last - c + 1), high);
    r.touched = true;
  }
  r.x += e - c;
}

// The first column from c on, before stop, that has control strings; stop
// when none has.
int next_control(const scs::LineView& line, int c, int stop) {
#if defined(__SSE2__)
  const uint16_t* const heads = line.control_heads;
  auto load = [heads](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(heads + i)); };
  // Lanes with a bit set are columns with controls.
  auto marked = [](__m128i zero_lanes) { return ~static_cast<unsigned>(_mm_movemask_epi8(zero_lanes)) & 0xFFFFu; };
  const __m128i zero = _mm_setzero_si128();
  for (; c + 16 <= stop; c += 16) {  // sixteen heads a step, narrowed to a byte each
    const unsigned m = marked(_mm_cmpeq_epi8(_mm_packs_epi16(load(c), load(c + 8)), zero));
    if (m) return c + __builtin_ctz(m);
  }
  if (c + 8 <= stop) {
    const unsigned m = marked(_mm_cmpeq_epi16(load(c), zero));
    if (m) return c + __builtin_ctz(m) / 2;
    c += 8;
  }
  // The last few: the eight heads ending at stop, those before c left out.
  if (c < stop && stop >= 8) {
    const int base = stop - 8;
    const unsigned m = marked(_mm_cmpeq_epi16(load(base), zero)) & (0xFFFFu << (2 * (c - base)));
    return m ? base + __builtin_ctz(m) / 2 : stop;
  }
#endif
  while (c < stop && !line.has_controls(c)) ++c;
  return c;
}

}  // namespace

void Lines::open(int n) {
  if (!v_.empty() && v_[cur_].n == n) return;
  // Offsets are kept in 31 bits.
  const auto end = static_cast<uint32_t>(text_.size());
  if (v_.empty() || v_.back().n < n) {
    v_.push_back({n, end & 0x7FFFFFFFu, 0, 0});
    cur_ = v_.size() - 1;
    return;
  }
  auto at = std::lower_bound(v_.begin(), v_.end(), n, [](const Entry& e, int k) { return e.n < k; });
  if (at == v_.end() || at->n != n) {
    at = v_.insert(at, {n, end & 0x7FFFFFFFu, 0, 0});
  } else {
    // An earlier line opens again: its text moves to the end, where it can grow.
    const std::string moved = text_.substr(at->off, at->len);
    text_ += moved;
    at->off = end & 0x7FFFFFFFu;
  }
  cur_ = static_cast<size_t>(at - v_.begin());
}

void Lines::open_write(size_t at, const char* s, size_t n, bool high) {
  Entry& e = v_[cur_];
  if (high) e.high = 1;
  size_t over = 0;
  if (e.len > at) {
    // Over text already there a blank leaves what it finds.
    over = std::min(n, e.len - at);
    char* const t = text_.data() + e.off + at;
    for (size_t j = 0; j < over; ++j)
      if (static_cast<unsigned char>(s[j]) > 0x20) t[j] = s[j];
  } else if (e.len < at) {
    text_.append(at - e.len, ' ');
    e.len = static_cast<uint32_t>(at);
  }
  if (n > over) {
    text_.append(s + over, n - over);
    e.len = static_cast<uint32_t>(at + n);
  }
}

void Lines::set(int n, std::string_view text) {
  open(n);
  Entry& e = v_[cur_];
  text_.resize(e.off);
  text_ += text;
  e.len = static_cast<uint32_t>(text.size());
  e.high = 0;
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) > 0x7F) e.high = 1;
}

void init(Renderer& r, int lines_per_page, int lpi) {
  r = Renderer{};
  r.lpi = lpi > 0 ? lpi : 6;
  r.dist = r.upi / r.lpi;
  r.page_len = (lines_per_page > 0 ? lines_per_page : 66) * r.upi / r.lpi;
}

int render(void* ctx, const scs::LineView& line, const scs::PageLayout&) {
  Renderer& r = *static_cast<Renderer*>(ctx);
  if (line.flags & scs::kLineRaw) {
    for (int c = 1; c <= line.raw_len; ++c) {
      uint8_t b = line.chars[c];
      if (b == 0x0D) r.x = 1;
      else if (b == 0x0A) line_feed(r, r.dist);
      else if (b == 0x0C) form_feed(r);
      else place(r, b);
    }
    return 1;
  }
  const int last = std::min(line.end_col, scs::kLineCols - 1);
  // Columns from c up to the next one with controls (or the line's end)
  // are placed as one run.
  const int stop = line.end_col <= last ? line.end_col : last + 1;
  int c = 1;
  while (c <= last) {
    if (line.has_controls(c)) {
      r.ctl_state = kCtlFresh;
      line.each_control(line.line, c, &r, control_bytes);
    }
    if (c == line.end_col) break;
    const int e = next_control(line, c + 1, stop);
    place_run(r, line, c, e);
    c = e;
  }
  return 1;
}

scs::PageLayout layout_for(const Options& o) {
  scs::PageLayout l = scs::default_layout(true);
  int wh = o.width * 100 / std::max(1, o.cpi), lh = o.length * 100 / std::max(1, o.lpi);
  l.page_width = scs::measure(wh / 100, wh % 100);
  l.page_height = scs::measure(lh / 100, lh % 100);
  l.cpi = static_cast<uint16_t>(o.cpi);
  l.lpi = static_cast<uint16_t>(o.lpi);
  l.chars_per_line = l.fitted_chars_per_line = static_cast<uint16_t>(o.width);
  l.lines_per_page = l.fitted_lines_per_page = static_cast<uint16_t>(o.length);
  return l;
}

bool xlate_from_iconv(int ccsid, scs::XlateTable& out) {
  char name[32];
  std::snprintf(name, sizeof name, "IBM%03d", ccsid);
  iconv_t cd = iconv_open("CP1252", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  scs::XlateTable t{};
  for (int b = 0x40; b <= 0xFF; ++b) {
    char in = static_cast<char>(b), outc[8];
    char* ip = &in;
    char* op = outc;
    size_t il = 1, ol = sizeof outc;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - outc != 1) continue;
    uint8_t v = static_cast<uint8_t>(outc[0]);
    if (v < 0x20 || v == 0x7F) continue;
    t[static_cast<size_t>(b)] = v;
  }
  iconv_close(cd);
  out = t;
  return true;
}

bool xlate_for(int ccsid, scs::XlateTable& out) {
  const char* file = ccsid == 37 ? "prtxlate.us" : ccsid == 500 ? "prtxlate.mul" : nullptr;
  if (file) {
    std::string path = std::string(NB_SOURCE_DIR) + "/resources/prtxlate/" + file;
    if (scs::read_xlate_file(path, "NXLate", out) == scs::XlateStatus::Ok) return true;
  }
  return xlate_from_iconv(ccsid, out);
}

std::vector<Page> run(std::span<const uint8_t> bytes, const Options& o) {
  static Renderer r;
  init(r, o.length, o.lpi);
  // The table of the last CCSID is kept: building it reads a file or asks
  // iconv byte by byte, which costs more than printing a page.
  static int table_ccsid = -1;
  static scs::XlateTable main{};
  if (table_ccsid != o.ccsid) {
    main = {};
    xlate_for(o.ccsid, main);
    table_ccsid = o.ccsid;
  }
  scs::XlateTable alt{};
  scs::set_model(o.model);
  scs::set_translation(main, alt);
  scs::set_hex_dump(false);
  scs::set_cpi_override(false);
  scs::install_default_tables();
  scs::ScsReset();
  scs::reset_input();
  scs::set_renderer(render, &r);
  scs::set_clock(frozen_clock);
  scs::PageLayout l = layout_for(o);
  Mem m{bytes.data(), bytes.size(), 0};
  scs::open_capture(mem_read, &m);
  for (int guard = 0; guard < 1000000; ++guard) {
    uint32_t before = scs::activity();
    scs::set_run_start(0);
    scs::ScsRun(l);
    if (!scs::ScsHasWork(l) || scs::activity() == before) break;
  }
  scs::flush(l);
  scs::close_capture();
  scs::set_renderer(nullptr, nullptr);
  scs::set_clock(nullptr);
  return std::exchange(r.pages, {});
}

namespace {

// UTF-8 of each Windows-1252 byte, made once.
struct Utf8Table {
  struct Form {
    uint8_t len;
    char bytes[7];
  };
  Form of[256];
  size_t longest = 1;  // the most bytes one character becomes
  Utf8Table() {
    for (int b = 0; b < 256; ++b) {
      std::string u;
      nbwin::cp::append_utf8(u, nbwin::cp::ansi_to_unicode(static_cast<uint8_t>(b)));
      of[b] = {};
      of[b].len = static_cast<uint8_t>(std::min(u.size(), sizeof of[b].bytes));
      std::memcpy(of[b].bytes, u.data(), of[b].len);
      longest = std::max<size_t>(longest, of[b].len);
    }
  }
};
const Utf8Table& utf8_table() {
  static const Utf8Table t;
  return t;
}

// Writes the UTF-8 of s at out, which has room for the longest form of each
// character and 16 bytes more; returns the end.
char* put_utf8(char* out, std::string_view s, const Utf8Table& t) {
  const char* p = s.data();
  const char* const end = p + s.size();
  // Text is nearly all ASCII: it is copied sixteen or eight bytes a step, up
  // to the first byte that is not.
  while (p < end) {
    const auto left = static_cast<size_t>(end - p);
    size_t ascii = 0;
#if defined(__SSE2__)
    if (left >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (!high) {
        p += 16;
        out += 16;
        continue;
      }
      ascii = static_cast<size_t>(__builtin_ctz(high));
    } else
#endif
    if (std::endian::native == std::endian::little && left >= 8) {
      uint64_t w;
      std::memcpy(&w, p, sizeof w);
      std::memcpy(out, &w, sizeof w);
      const uint64_t high = w & 0x8080808080808080u;
      if (!high) {
        p += 8;
        out += 8;
        continue;
      }
      ascii = static_cast<size_t>(std::countr_zero(high)) / 8;
    } else {
      while (ascii < left && static_cast<unsigned char>(p[ascii]) < 0x80) {
        out[ascii] = p[ascii];
        ++ascii;
      }
      if (ascii == left) return out + left;
    }
    p += ascii;
    out += ascii;
    const Utf8Table::Form& f = t.of[static_cast<unsigned char>(*p++)];
    std::memcpy(out, f.bytes, sizeof f.bytes);
    out += f.len;
  }
  return out;
}

}  // namespace

std::string to_utf8(std::string_view s) {
  const Utf8Table& t = utf8_table();
  std::string out(s.size() * t.longest + 16, '\0');
  out.resize(static_cast<size_t>(put_utf8(out.data(), s, t) - out.data()));
  return out;
}

std::string format(const std::vector<Page>& pages) {
  const Utf8Table& t = utf8_table();
  size_t guess = 0;
  for (const Page& p : pages) guess += p.lines.text_size() + 24 * (p.lines.size() + 1);
  std::string out;
  out.reserve(guess);
  // Each line is made whole on the stack and added in one piece.
  char line[2048];
  constexpr size_t kHead = 48;  // "PAGE n", "LINE n: ", the line end
  for (const Page& p : pages) {
    bool any = false;
    for (auto line_at = p.lines.begin(); line_at != p.lines.end(); ++line_at) {
      const auto [n, text] = *line_at;
      const size_t last = text.find_last_not_of(' ');
      if (last == std::string_view::npos) continue;
      const std::string_view shown = text.substr(0, last + 1);
      char* o = line;
      auto put = [&o](std::string_view s) {
        std::memcpy(o, s.data(), s.size());
        o += s.size();
      };
      if (!any) {
        put("PAGE ");
        o = std::to_chars(o, o + 11, p.number).ptr;
        *o++ = '\n';
        any = true;
      }
      put("LINE ");
      o = std::to_chars(o, o + 11, n).ptr;
      put(": ");
      if (shown.size() * t.longest + kHead + 16 <= sizeof line) {
        if (line_at.ascii()) {  // as most lines are: copied as it stands
          std::memcpy(o, shown.data(), shown.size());
          o += shown.size();
        } else {
          o = put_utf8(o, shown, t);
        }
        *o++ = '\n';
        out.append(line, static_cast<size_t>(o - line));
      } else {
        out.append(line, static_cast<size_t>(o - line));
        out += to_utf8(shown);
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace scstext
