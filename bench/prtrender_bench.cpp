// Printing throughput: SCS bytes to a finished PDF file on the desktop's PDF
// printer (interpreter, composer, renderer, printer fonts, the printer DC's
// cairo PDF surface and the file filed in the PDF folder at EndDoc), per
// page, for the picklist recording and for dense 132 x 66 pages in the
// default user layout. The same input through the interpreter and composer
// alone (a renderer that only counts lines) gives the interpreter's share.
// The per-user folder is a scratch folder; the recordings are looked up
// beside the source tree, or in NB400_TESTDATA when that is set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "prtdevice.h"
#include "prtrender.h"
#include "scs.h"
#include "textrender.h"

namespace fs = std::filesystem;

namespace {

struct Input {
  std::vector<uint8_t> bytes;
  int ccsid = 37;
  int pages = 0;
};

std::string testdata_dir() {
  if (const char* e = std::getenv("NB400_TESTDATA")) return e;
  return std::string(NB_SOURCE_DIR) + "/../shared/testdata";
}

std::vector<uint8_t> dense_pages(int pages) {
  std::vector<uint8_t> p;
  for (int n = 0; n < pages; ++n) {
    for (int line = 0; line < 66; ++line) {
      for (int c = 0; c < 132; ++c) p.push_back(static_cast<uint8_t>(0xC1 + (line + c) % 9));
      p.push_back(0x15);
    }
    p.push_back(0x0C);
  }
  return p;
}

const Input& input(int which) {
  static Input in[2];
  Input& i = in[which];
  if (i.bytes.empty()) {
    if (which == 0) {
      std::ifstream f(testdata_dir() + "/real-hosts/picklist.scs", std::ios::binary);
      i.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      i.ccsid = 273;
      i.pages = 5;
    } else {
      i.bytes = dense_pages(10);
      i.pages = 10;
    }
  }
  return i;
}

struct Mem {
  const std::vector<uint8_t>* b;
  size_t pos = 0;
};
int mem_read(void* ctx, uint8_t* buf, int max) {
  Mem& m = *static_cast<Mem*>(ctx);
  size_t n = std::min(static_cast<size_t>(max), m.b->size() - m.pos);
  std::memcpy(buf, m.b->data() + m.pos, n);
  m.pos += n;
  return static_cast<int>(n);
}
uint32_t frozen() { return 0; }
int count_lines(void* ctx, const scs::LineView&, const scs::PageLayout&) {
  ++*static_cast<size_t*>(ctx);
  return 1;
}

// A scratch per-user folder and no CUPS, for the life of the program.
const std::string& scratch() {
  static std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "nbbench-XXXXXX").string();
    std::string d = mkdtemp(tmpl.data()) ? tmpl : std::string("/tmp");
    setenv("NB400_WINDIR", d.c_str(), 1);
    setenv("CUPS_SERVER", (d + "/no-cups.sock").c_str(), 1);
    std::atexit([] { std::error_code ec; fs::remove_all(scratch(), ec); });
    return d;
  }();
  return dir;
}

void run_core(const Input& in, scs::PageLayout& l) {
  scs::ScsReset();
  scs::reset_input();
  Mem m{&in.bytes};
  scs::open_capture(mem_read, &m);
  for (;;) {
    uint32_t before = scs::activity();
    scs::set_run_start(0);
    scs::ScsRun(l);
    if (!scs::ScsHasWork(l) || scs::activity() == before) break;
  }
}

void setup_core(const Input& in) {
  scs::XlateTable t{}, none{};
  scstext::xlate_for(in.ccsid, t);
  scs::install_default_tables();
  scs::set_model(scs::kModel3812);
  scs::set_translation(t, none);
  scs::set_hex_dump(false);
  scs::set_cpi_override(true);
  scs::set_clock(frozen);
}

void per_page(benchmark::State& state, const Input& in, const char* what) {
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * in.pages, benchmark::Counter::kIsRate);
  state.SetLabel(what);
}

void BM_ScsToPdf(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  if (in.bytes.empty()) {
    state.SkipWithError("no picklist.scs (set NB400_TESTDATA)");
    return;
  }
  scratch();
  setup_core(in);
  prt::reset_device(prt::gdi_surface());
  prt::device().title = "bench";
  scs::PageLayout l = scs::default_layout(false);
  if (prt::SessionPrintSetup(l, "") != 1) {
    state.SkipWithError("no printer");
    return;
  }
  prt::reset_job();
  scs::set_renderer(prt::render_fn, &l);
  std::string folder = scratch() + "/PDF";
  for (auto _ : state) {
    run_core(in, l);
    prt::PrintJobEnd(l);
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.ResumeTiming();
  }
  per_page(state, in, state.range(0) == 0 ? "picklist.scs to a PDF file" : "132x66 pages to a PDF file");
  scs::set_renderer(nullptr, nullptr);
  prt::reset_device(prt::Surface{});
}
BENCHMARK(BM_ScsToPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InterpreterShare(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  if (in.bytes.empty()) {
    state.SkipWithError("no picklist.scs (set NB400_TESTDATA)");
    return;
  }
  setup_core(in);
  size_t lines = 0;
  scs::set_renderer(count_lines, &lines);
  scs::PageLayout l = scs::default_layout(false);
  for (auto _ : state) {
    run_core(in, l);
    scs::flush(l);
  }
  per_page(state, in, state.range(0) == 0 ? "picklist.scs, interpreter and composer only"
                                          : "132x66 pages, interpreter and composer only");
  scs::set_renderer(nullptr, nullptr);
}
BENCHMARK(BM_InterpreterShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
