// The field functions on the largest screen (27 x 132): every Find Field,
// Query Field Attribute and Search Field builds the attribute list afresh
// from the presentation space, so its cost is the cost of a call.
#include <benchmark/benchmark.h>

#include <vector>

#include "hllfields.h"
#include "s5250.h"

namespace {

using namespace hll;

// A form with an input field every 12 positions: 297 attributes, the
// field table full (256 rows).
struct Form {
  std::vector<uint8_t> ps = std::vector<uint8_t>(3696, 0xC1);
  std::vector<uint8_t> table = std::vector<uint8_t>(kFieldRowSize * kFieldRowsMax, 0);
  FieldSession f;
  Form() {
    f.v.rows = 27;
    f.v.columns = 132;
    f.v.screen_flags = 1;
    f.v.ps = ps.data();
    f.v.host_to_pc = s5250_default_host_to_pc().data();
    f.ps = ps.data();
    f.table = table.data();
    f.pc_to_host = s5250_default_pc_to_host().data();
    for (int at = 0; at + 12 <= 3564; at += 12) {
      ps[static_cast<size_t>(at)] = 0x24;
      if (f.count < kFieldRowsMax) {
        uint8_t* r = table.data() + static_cast<size_t>(f.count) * kFieldRowSize;
        r[kRowFirst] = static_cast<uint8_t>(at + 1);
        r[kRowFirst + 1] = static_cast<uint8_t>((at + 1) >> 8);
        r[kRowLast] = static_cast<uint8_t>(at + 11);
        r[kRowLast + 1] = static_cast<uint8_t>((at + 11) >> 8);
        ++f.count;
      }
    }
  }
};

void BM_FindFieldNextUnprotected(benchmark::State& state) {
  Form form;
  int result = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindField(form.f, 'N', 'U', 3000, false, result));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FindFieldNextUnprotected);

void BM_SearchFieldLastField(benchmark::State& state) {
  Form form;
  Options o;
  int found = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SearchField(form.f, o, "ZZ", 3070, found));
}
BENCHMARK(BM_SearchFieldLastField);

}  // namespace
