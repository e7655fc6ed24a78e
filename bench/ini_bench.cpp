// Reads 200 keys from a 1,000-line INI file with GetPrivateProfileString,
// as a program does at start-up. Each call resolves the DOS path, reads the
// whole file (the profile functions never cache) and scans it to the key.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "win/profile.h"

namespace {

constexpr int kSections = 50;
constexpr int kKeysPerSection = 19;  // 50 * (1 header + 19 keys) = 1,000 lines

struct IniFixture {
  std::string dir;
  std::vector<std::pair<std::string, std::string>> lookups;
  IniFixture() {
    char tmpl[] = "/tmp/ini-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("NB400_WINDIR", dir.c_str(), 1);
    std::ofstream out(dir + "/BENCH.INI", std::ios::binary);
    for (int s = 0; s < kSections; ++s) {
      out << "[Section" << s << "]\r\n";
      for (int k = 0; k < kKeysPerSection; ++k)
        out << "Key" << k << " = value of key " << k << " in section " << s << "\r\n";
    }
    // 200 keys spread over the whole file, so the scans average half of it.
    for (int i = 0; i < 200; ++i) {
      int line = i * 5;
      lookups.emplace_back("section" + std::to_string(line / kKeysPerSection % kSections),
                           "KEY" + std::to_string(line % kKeysPerSection));
    }
  }
  ~IniFixture() {
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!std::system(cmd.c_str());
  }
};

void BM_Read200Keys(benchmark::State& state) {
  IniFixture fx;
  char buf[128];
  for (auto _ : state) {
    int found = 0;
    for (const auto& [section, key] : fx.lookups)
      found += GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf,
                                       "C:\\WINDOWS\\BENCH.INI") > 0;
    if (found != 200) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations() * 200);
  state.SetLabel("200 GetPrivateProfileString calls on a 1,000-line file, no cache");
}
BENCHMARK(BM_Read200Keys)->Unit(benchmark::kMillisecond);

}  // namespace
