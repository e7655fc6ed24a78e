// Test fixture for the SCS core.
#include "scs_fixture.h"

#include <cstring>

namespace scstest {
namespace {

// Pairs with the run start of 0 that run() sets: no time passes, so results do not depend on the
// speed of the machine.
uint32_t frozen() { return 0; }

int rec_render(void* ctx, const scs::LineView& v, const scs::PageLayout&) {
  static_cast<std::vector<Line>*>(ctx)->push_back(record(v));
  return 1;
}

// Copies at most max bytes and moves the fixture's pos through the pair's pointer; once the input
// is used up, n is 0 and the caller gets an empty read.
int mem_read(void* ctx, uint8_t* buf, int max) {
  auto* t = static_cast<Scs*>(nullptr);
  (void)t;
  auto& st = *static_cast<std::pair<const Bytes*, size_t*>*>(ctx);
  size_t n = std::min(static_cast<size_t>(max), st.first->size() - *st.second);
  std::memcpy(buf, st.first->data() + *st.second, n);
  *st.second += n;
  return static_cast<int>(n);
}

// Points into the running fixture's input and pos, so feed() sets it anew before it opens the
// capture.
std::pair<const Bytes*, size_t*> g_src;

void collect(void* ctx, std::span<const uint8_t> b) {
  *static_cast<std::string*>(ctx) += hex(b.data(), b.size());
}

}  // namespace

std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string controls_at(const scs::LineView& v, int c) {
  std::string s;
  v.each_control(v.line, c, &s, [](void* ctx, std::span<const uint8_t> b) {
    std::string& out = *static_cast<std::string*>(ctx);
    if (!out.empty()) out += ' ';
    out += hex(b.data(), b.size());
  });
  return s;
}

Line record(const scs::LineView& v) {
  Line l;
  l.flags = v.flags;
  l.end_col = v.end_col;
  for (int c = 1; c < v.end_col && c <= scs::kLastTextCol; ++c) {
    l.text += static_cast<char>(v.chars[c]);
    l.over += v.overstrike[c] ? static_cast<char>(v.overstrike[c]) : '.';
  }
  // Runs past the text, since a control may sit on the column after the last character: 19 letters
  // leave their 0D on column 20.
  for (int c = 0; c < scs::kLineCols; ++c)
    if (v.has_controls(c)) l.ctl[c] = controls_at(v, c);
  if (v.flags & scs::kLineRaw)
    l.raw.assign(reinterpret_cast<const char*>(v.chars + 1), static_cast<size_t>(v.raw_len));
  (void)collect;
  return l;
}

void count_warnings(int& shown) {
  scs::set_warning(
      [](void* ctx, uint16_t, uint16_t, uint16_t) {
        ++*static_cast<int*>(ctx);
        return 1;
      },
      &shown);
}

// The interpreter's settings are global, so this undoes what a former test, or an earlier part of
// the same one, has switched. A test makes its own settings after this call.
void Scs::start(scs::Model m) {
  scs::XlateTable main{}, alt{};
  scstext::xlate_from_iconv(37, main);
  scs::install_default_tables();
  scs::set_model(m);
  scs::set_translation(main, alt);
  scs::set_hex_dump(false);
  scs::set_cpi_override(false);
  scs::set_clock(frozen);
  scs::set_slice_ms(1);
  scs::set_warning(nullptr, nullptr);
  scs::close_capture();
  scs::reset_input();
  scs::ScsReset();
  (void)scs::take_pending_send();
  scs::set_renderer(rec_render, &lines);
  scstext::Options o;
  layout = scstext::layout_for(o);
  lines.clear();
}

void Scs::TearDown() {
  scs::close_capture();
  // The renderer context points at this fixture's lines, which are about to be destroyed.
  scs::set_renderer(nullptr, nullptr);
  scs::set_clock(nullptr);
}

void Scs::feed(const Bytes& b) {
  input = b;
  pos = 0;
  g_src = {&input, &pos};
  scs::open_capture(mem_read, &g_src);
  run();
}

void Scs::run() {
  // Ends when no work is left or a pass moves nothing, as with half a command waiting for bytes;
  // the guard bounds a stream that never settles.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t before = scs::activity();
    scs::set_run_start(0);
    scs::ScsRun(layout);
    if (!scs::ScsHasWork(layout) || scs::activity() == before) break;
  }
}

void Scs::finish() { scs::flush(layout); }

}  // namespace scstest
