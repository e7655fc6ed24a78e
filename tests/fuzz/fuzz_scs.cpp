// Fuzz target for the SCS printer core: arbitrary print data, as host
// records and as a capture file, for each printer model. Checks that the
// window and the column stay in bounds and that the output stays bounded by
// the input (no runaway new lines or pages).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scs.h"

namespace {

struct Counter {
  size_t lines = 0;
  size_t controls = 0;
};

void count_control(void* ctx, std::span<const uint8_t> b) { static_cast<Counter*>(ctx)->controls += b.size(); }

int render(void* ctx, const scs::LineView& v, const scs::PageLayout&) {
  auto* c = static_cast<Counter*>(ctx);
  ++c->lines;
  if (v.end_col < 0 || v.end_col >= scs::kLineCols) std::abort();
  if (v.raw_len < 0 || v.raw_len > scs::kLastTextCol) std::abort();
  for (int col = 0; col < scs::kLineCols; ++col)
    if (v.has_controls(col)) v.each_control(v.line, col, ctx, count_control);
  return 1;
}

struct Mem {
  const uint8_t* p;
  size_t n, pos;
};
int mem_read(void* ctx, uint8_t* buf, int max) {
  Mem& m = *static_cast<Mem*>(ctx);
  size_t k = m.n - m.pos < static_cast<size_t>(max) ? m.n - m.pos : static_cast<size_t>(max);
  std::memcpy(buf, m.p + m.pos, k);
  m.pos += k;
  return static_cast<int>(k);
}

uint32_t frozen() { return 0; }

void check() {
  scs::Snapshot s = scs::snapshot();
  if (s.fill < 0 || s.fill > scs::kWindow || s.cursor < 0 || s.cursor + s.fill > scs::kWindow)
    std::abort();
  if (s.col < 1 || s.col > scs::kLastTextCol + 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const scs::Model models[] = {scs::kModel3812, scs::kModel5219, scs::kModel5224};
  uint8_t mode = data[0];
  ++data;
  --size;
  std::array<uint8_t, 256> t{};
  for (int i = 0x40; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  scs::install_default_tables();
  scs::set_model(models[mode % 3]);
  scs::set_translation(t, t);
  scs::set_hex_dump((mode & 0x40) != 0);
  scs::set_cpi_override((mode & 0x80) != 0);
  scs::set_clock(frozen);
  scs::close_capture();
  scs::reset_input();
  scs::ScsReset();
  Counter c;
  scs::set_renderer(render, &c);
  scs::PageLayout l = scs::default_layout((mode & 0x20) != 0);
  auto drive = [&] {
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t before = scs::activity();
      scs::set_run_start(0);
      scs::ScsRun(l);
      check();
      if (!scs::ScsHasWork(l) || scs::activity() == before) break;
    }
  };
  if (mode & 0x10) {
    // Host records of up to 200 bytes, header and all from the input.
    size_t at = 0;
    while (at < size) {
      size_t n = size - at < 200 ? size - at : 200;
      (void)scs::post_record({data + at, n}, (mode & 0x08) ? 0x0400 : 0x0510);
      drive();
      at += n;
    }
  } else {
    Mem m{data, size, 0};
    scs::open_capture(mem_read, &m);
    drive();
    scs::close_capture();
  }
  scs::flush(l);
  check();
  // Each input byte ends at most a few lines; each line carries at most the
  // text pool.
  if (c.lines > 4 * size + 8) std::abort();
  if (c.controls > c.lines * static_cast<size_t>(scs::kTextPool)) std::abort();
  scs::set_renderer(nullptr, nullptr);
  return 0;
}
