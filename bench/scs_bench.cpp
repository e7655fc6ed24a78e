// SCS printer core throughput: dense 132 x 66 pages (every column printed,
// new line after each line, a form feed after each page) through the
// interpreter, the command handlers and the line composer, as a 3812 in
// host formatting. The renderer behind the seam only counts the lines it is
// handed, so the figure is the interpretation cost a printer would wait on.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "scs.h"

namespace {

std::vector<uint8_t> dense_page() {
  std::vector<uint8_t> p = {0x2B, 0xD2, 0x04, 0x15, 0x00, 0xF0};  // 6 lines per inch
  for (int line = 0; line < 66; ++line) {
    for (int c = 0; c < 132; ++c) p.push_back(static_cast<uint8_t>(0xC1 + (line + c) % 9));
    p.push_back(0x15);
  }
  p.push_back(0x0C);
  return p;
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
int count_lines(void* ctx, const scs::LineView&, const scs::PageLayout&) {
  ++*static_cast<size_t*>(ctx);
  return 1;
}
uint32_t frozen() { return 0; }

void BM_DensePages(benchmark::State& state) {
  const std::vector<uint8_t> page = dense_page();
  const int pages = 20;
  std::vector<uint8_t> data;
  for (int i = 0; i < pages; ++i) data.insert(data.end(), page.begin(), page.end());
  std::array<uint8_t, 256> t{};
  for (int i = 0x40; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  scs::set_model(scs::kModel3812);
  scs::set_translation(t, t);
  scs::set_clock(frozen);
  size_t lines = 0;
  scs::set_renderer(count_lines, &lines);
  scs::PageLayout l = scs::default_layout(true);
  for (auto _ : state) {
    scs::ScsReset();
    scs::reset_input();
    Mem m{data.data(), data.size(), 0};
    scs::open_capture(mem_read, &m);
    for (;;) {
      uint32_t before = scs::activity();
      scs::set_run_start(0);
      scs::ScsRun(l);
      if (!scs::ScsHasWork(l) || scs::activity() == before) break;
    }
    scs::flush(l);
  }
  if (lines < static_cast<size_t>(state.iterations()) * pages * 66) state.SkipWithError("lines lost");
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetLabel("pages through interpreter and composer");
  scs::set_renderer(nullptr, nullptr);
  scs::set_clock(nullptr);
}
BENCHMARK(BM_DensePages)->Unit(benchmark::kMillisecond);

}  // namespace
