// SCS printer core throughput.
//
// Dense 132 x 66 pages (every column printed, new line after each line, a
// form feed after each page) through the interpreter, the command handlers
// and the line composer, as a 3812 in host formatting.
//
// Real IBM i spool files (the picklist and the library list of the shared
// recordings), per page: the core alone behind a renderer that only counts
// lines, the core with scsdump's text renderer and output formatting (what
// one scsdump run costs less starting the process and reading the file),
// and a memcpy of the same bytes as the floor. The recordings are looked up
// beside the source tree, or in NB400_TESTDATA when that is set; without
// them those benchmarks report an error and the dense pages still run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scs.h"
#include "textrender.h"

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

// --- real spool files ---------------------------------------------------------

// The machine's noise only ever adds time: with --benchmark_repetitions the
// fastest repetition is reported beside the mean and median.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Spool {
  const char* name;
  int ccsid;
  std::vector<uint8_t> bytes;
  int pages = 0;
};

std::string testdata_dir() {
  if (const char* e = std::getenv("NB400_TESTDATA")) return e;
  return std::string(NB_SOURCE_DIR) + "/../shared/testdata";
}

// Read once; pages counted by one run of the text renderer.
Spool& spool(int which) {
  static Spool files[] = {{"picklist.scs", 273, {}}, {"scs-print-sbcs.bin", 37, {}}};
  Spool& f = files[which];
  if (f.bytes.empty()) {
    std::ifstream in(testdata_dir() + "/real-hosts/" + f.name, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!f.bytes.empty()) {
      scstext::Options o;
      o.ccsid = f.ccsid;
      f.pages = static_cast<int>(scstext::run(f.bytes, o).size());
    }
  }
  return f;
}

bool ready(benchmark::State& state, const Spool& f) {
  if (!f.bytes.empty() && f.pages > 0) return true;
  state.SkipWithError((std::string("no ") + f.name + " (set NB400_TESTDATA)").c_str());
  return false;
}

void per_page(benchmark::State& state, const Spool& f) {
  state.counters["page"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * f.pages,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
  state.SetLabel(f.name);
}

void BM_SpoolCore(benchmark::State& state) {
  Spool& f = spool(static_cast<int>(state.range(0)));
  if (!ready(state, f)) return;
  scstext::Options o;
  o.ccsid = f.ccsid;
  scs::XlateTable t{}, none{};
  scstext::xlate_for(o.ccsid, t);
  scs::install_default_tables();
  scs::set_model(o.model);
  scs::set_translation(t, none);
  scs::set_clock(frozen);
  size_t lines = 0;
  scs::set_renderer(count_lines, &lines);
  scs::PageLayout l = scstext::layout_for(o);
  for (auto _ : state) {
    scs::ScsReset();
    scs::reset_input();
    Mem m{f.bytes.data(), f.bytes.size(), 0};
    scs::open_capture(mem_read, &m);
    for (;;) {
      uint32_t before = scs::activity();
      scs::set_run_start(0);
      scs::ScsRun(l);
      if (!scs::ScsHasWork(l) || scs::activity() == before) break;
    }
    scs::flush(l);
    scs::close_capture();
  }
  benchmark::DoNotOptimize(lines);
  per_page(state, f);
  scs::set_renderer(nullptr, nullptr);
  scs::set_clock(nullptr);
}
BENCHMARK(BM_SpoolCore)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_SpoolText(benchmark::State& state) {
  Spool& f = spool(static_cast<int>(state.range(0)));
  if (!ready(state, f)) return;
  scstext::Options o;
  o.ccsid = f.ccsid;
  size_t out = 0;
  for (auto _ : state) out += scstext::format(scstext::run(f.bytes, o)).size();
  benchmark::DoNotOptimize(out);
  per_page(state, f);
}
BENCHMARK(BM_SpoolText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_SpoolMemcpy(benchmark::State& state) {
  Spool& f = spool(static_cast<int>(state.range(0)));
  if (!ready(state, f)) return;
  std::vector<uint8_t> to(f.bytes.size());
  for (auto _ : state) {
    std::memcpy(to.data(), f.bytes.data(), f.bytes.size());
    benchmark::ClobberMemory();
  }
  per_page(state, f);
}
BENCHMARK(BM_SpoolMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

}  // namespace
