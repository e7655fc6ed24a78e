// File transfer receives through the router: 20,000 records of a 10-field
// host file received into a text file by the request engine, each request
// going through the router's transfer function (ehntfw.so) and the router
// library (rtrappc.so) over the stand-in stack's loopback connection to
// hostsim's transfer program over SQLite, against the same receive from
// the same host in the same process. The difference is what the router's
// conversation costs per record: a request record out, an answer record
// and the turn back. bytes_per_second counts host record bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appclisten.h"
#include "ftappc.h"
#include "scramble.h"
#include "statements.h"
#include "ten_field_host.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/testing_sna.h"

namespace {

constexpr size_t kRecords = 20000;
const char kLib[] = "BENCH";
const char kFile[] = "TEN";

std::string g_last;
int CountBox(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string& text) {
  g_last = text;
  return 1;
}

template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

struct World {
  std::string dir;
  size_t hostLength = 0;
  ft::TransferLibrary routed{}, direct{};
  bool ok = false;
};

World& world() {
  static World w = [] {
    World x;
    char tmpl[] = "/tmp/rtrbenchXXXXXX";
    if (!mkdtemp(tmpl)) return x;
    x.dir = tmpl;
    setenv("NB400_WINDIR", x.dir.c_str(), 1);
    setenv("NB400_TESTING", "1", 1);
    std::filesystem::create_directories(x.dir + "/c");
    HsFtConfig cfg;
    cfg.db_path = x.dir + "/host.db";
    cfg.call_back = false;
    if (!hsft_open(cfg)) return x;
    std::vector<HsFtField> fields = TenFields();
    if (!hsft_create_file(kLib, kFile, false, fields) || !hsft_create_member(kLib, kFile, kFile) ||
        !hsft_insert_many(kLib, kFile, kFile, kRecords, TenFieldRow))
      return x;
    // The list is held while it is walked: the loop would otherwise read a
    // temporary already gone.
    auto made = hsft_fields(kLib, kFile);
    for (const auto& f : *made) x.hostLength += static_cast<size_t>(f.length);

    HsSettings settings;
    if (!hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings)) return x;
    HsAppcOptions o;
    o.settings = settings;
    hsft_appc_serve(o);
    HsAppcServer* server = hs_appc_start(o);   // lives as long as the program
    if (!server) return x;
    nbwin::testing::sna_set_partner_port(hs_appc_port(server));
    std::string stored;
    if (scramble_value(settings.users[settings.demo_user], stored, 0) != ScrambleStatus::Ok) return x;
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    std::ofstream(x.dir + "/c/NB400.INI") << "[ZGCFT]\nPLU0=NB400SIM\nASK0=N\nUID0=" << settings.demo_user
                                          << "\nPWD0=" << stored << "\n";
    const HINSTANCE router = LoadLibrary("RTRAPPC.DLL"), transfer = LoadLibrary("EHNTFW.DLL");
    if (router < 32 || transfer < 32) return x;
    x.routed.EHNTF_STF = entry<decltype(x.routed.EHNTF_STF)>(transfer, "EHNTF_STF");
    x.routed.RTRAPPC_ISROUTERLOADED =
        entry<decltype(x.routed.RTRAPPC_ISROUTERLOADED)>(router, "RTRAPPC_ISROUTERLOADED");
    x.routed.RTRAPPC_QUERYSYSTEMS = entry<decltype(x.routed.RTRAPPC_QUERYSYSTEMS)>(router, "RTRAPPC_QUERYSYSTEMS");
    x.direct = {EHNTF_STF, RTRAPPC_ISROUTERLOADED, RTRAPPC_QUERYSYSTEMS};
    UseBatchEngine(CountBox);
    x.ok = true;
    return x;
  }();
  return w;
}

void Receive(benchmark::State& state, bool routed) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no host");
  ft::set_transfer_library(routed ? w.routed : w.direct);
  ft::program().SendDirection = false;
  ft::TransferProfile& p = ft::program().profile;
  p.AS4FILENAME = std::string(kLib) + "/" + kFile;
  p.PCFILENAME = routed ? "C:\\ROUTED.TXT" : "C:\\DIRECT.TXT";
  p.PCFILETYPE = ft::kPcText;
  p.PCFILEKIND = 1;
  for (auto _ : state) {
    if (ft::RunReceiveTransfer({p.AS4FILENAME, p.PCFILENAME}) != 1) {
      state.SkipWithError(("receive failed: " + g_last).c_str());
      break;
    }
  }
  CountRecords(state, kRecords, w.hostLength);
}

void BM_ReceiveThroughTheRouter(benchmark::State& state) { Receive(state, true); }
void BM_ReceiveInProcess(benchmark::State& state) { Receive(state, false); }

}  // namespace

BENCHMARK(BM_ReceiveThroughTheRouter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
