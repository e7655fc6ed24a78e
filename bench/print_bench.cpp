// Printing speed: a full 132 x 66 text page (one TextOut per line in a
// fixed-pitch printer face on cells that fit landscape letter at 300 dpi)
// printed to the PDF printer. "PageInJob" draws and ends pages inside one
// long job; "OnePageJob" is a whole job per page: StartDoc, the page,
// EndDoc with the PDF written and filed in the printer's folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/print.h"

namespace {

constexpr int kCols = 132, kRows = 66;

struct Setup {
  std::string dir;
  Setup() {
    char tmpl[] = "/tmp/nb400-print-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("NB400_WINDIR", dir.c_str(), 1);
    setenv("CUPS_SERVER", (dir + "/no-cups.sock").c_str(), 1);  // the PDF printer alone
  }
  ~Setup() { std::filesystem::remove_all(dir); }
};

std::vector<std::string> page_text() {
  std::vector<std::string> lines;
  const char* words = "CUSTNO  NAME                 CITY        BALANCE   DUE       ";
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kCols; ++c) line.push_back(words[(r * 5 + c) % 62]);
    lines.push_back(line);
  }
  return lines;
}

struct Printer {
  HDC dc = 0;
  HFONT font = 0;
  HGDIOBJ old = 0;
  int cw = 0, ch = 0;
  Printer() {
    DEVMODE dm{};
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmPaperSize = DMPAPER_LETTER;
    dc = CreateDC("NBPRINT", "PDF", "PDF:", &dm);
    cw = GetDeviceCaps(dc, HORZRES) / kCols;
    ch = GetDeviceCaps(dc, VERTRES) / kRows;
    font = CreateFont(ch, cw, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEVICE_PRECIS, 0,
                      PROOF_QUALITY, FIXED_PITCH | FF_MODERN, "Courier");
    old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
  }
  ~Printer() {
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
  void page(const std::vector<std::string>& lines) {
    for (int r = 0; r < kRows; ++r) TextOut(dc, 0, r * ch, lines[r].data(), kCols);
  }
};

void PageInJob(benchmark::State& state) {
  Setup setup;
  auto lines = page_text();
  Printer p;
  DOCINFO di{sizeof(DOCINFO), "bench", nullptr};
  StartDoc(p.dc, &di);
  for (auto _ : state) {
    p.page(lines);
    EndPage(p.dc);
  }
  EndDoc(p.dc);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(PageInJob)->Unit(benchmark::kMicrosecond);

void OnePageJob(benchmark::State& state) {
  Setup setup;
  auto lines = page_text();
  Printer p;
  DOCINFO di{sizeof(DOCINFO), "bench", nullptr};
  int n = 0;
  for (auto _ : state) {
    StartDoc(p.dc, &di);
    p.page(lines);
    EndPage(p.dc);
    EndDoc(p.dc);
    if (++n % 200 == 0) {  // keep the folder small
      state.PauseTiming();
      for (auto& e : std::filesystem::directory_iterator(setup.dir + "/PDF"))
        std::filesystem::remove(e.path());
      state.ResumeTiming();
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(OnePageJob)->Unit(benchmark::kMicrosecond);

}  // namespace
