// Typing into a full screen of input fields: each character goes as a
// WM_CHAR through the compiled default keyboard map, key dispatch (and the
// typeahead ring when keys come faster than the idle work), the data-key
// checks and field editing. Painting is not included: the cursor and field
// repaint hooks are empty, as in a minimised session.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "s5250kbd.h"
#include "win/module.h"
#include "win/user.h"

namespace {

bool prepare() {
  static int ready = -1;
  if (ready < 0) {
    HINSTANCE lang = LoadLibrary("nb400kbt.res");
    HINSTANCE key = LoadLibrary("nb400key.us");
    ready = lang >= 32 && key >= 32 && LoadKeyFunctionTables(lang, key) == 0;
    std::ifstream in(std::string(NB_SOURCE_DIR) + "/resources/kbmaps/kb101.us", std::ios::binary);
    const std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int errors = 0;
    if (ready && CompileKeyboardMapText(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(map.data()),
                                                                  map.size()),
                                        "kb101.us", errors) != 0) {
      ready = 0;
    }
  }
  return ready == 1;
}

// 24 rows of four 18-cell fields: alphabetic, numeric, open, monocase.
void full_screen() {
  s5250_reset_model();
  kbd_reset(kKeyBuffMax);
  S5250Model& m = s5250_model();
  m.session_available = true;
  static const uint8_t ffw1[4] = {0x00, 0x00, 0x00, 0x00};
  static const uint8_t ffw2[4] = {0x00, 0x00, 0x00, 0x20};
  for (int r = 0; r < 24; ++r) {
    for (int k = 0; k < 4; ++k) {
      const int i = m.field_count++;
      uint8_t* e = s5250_field(m, i);
      e[kFeFfw1] = ffw1[k];
      e[kFeFfw2] = ffw2[k];
      const int start = r * 80 + 1 + k * 20;
      s5250_set_field_start(m, i, static_cast<uint16_t>(start));
      s5250_set_field_end(m, i, static_cast<uint16_t>(start + 17));
    }
  }
  m.cursor = 1;
}

const std::string kText = "The quick brown fox jumps over the lazy dog, 1234567890. ";
constexpr int kKeys = 10000;

void type_keys(benchmark::State& state, int batch) {
  if (!prepare()) {
    state.SkipWithError("key tables or kb101.us not found");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    full_screen();
    state.ResumeTiming();
    for (int i = 0; i < kKeys; ++i) {
      KbdKeyMessage(WM_CHAR, static_cast<uint8_t>(kText[static_cast<size_t>(i) % kText.size()]), 1);
      if ((i + 1) % batch == 0) KbdIdleKeys();
    }
    KbdIdleKeys();
    benchmark::DoNotOptimize(s5250_model().ps.data());
  }
  state.counters["keys/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kKeys, benchmark::Counter::kIsRate);
  state.SetLabel("WM_CHAR -> map -> dispatch -> field editing, no painting");
}

void BM_TypeEachKeyRunsAtOnce(benchmark::State& state) { type_keys(state, 1); }
void BM_TypeAheadDrainedEvery40Keys(benchmark::State& state) { type_keys(state, 40); }

}  // namespace

BENCHMARK(BM_TypeEachKeyRunsAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadDrainedEvery40Keys)->Unit(benchmark::kMillisecond);
