// TN5250 over loopback: hostsim's Telnet server sends, the display's
// conversation driver (vtn5250.so bound by name, the message loop carrying
// the socket notifications) receives and interprets.
//
// Throughput: each iteration is one connection that receives 400 full
// 24 x 80 screens (Write To Display, every cell written) before the sign-on
// screen; bytes are the 5250 record bytes (Telnet framing not counted).
// Latency: Enter on the sign-on screen to the host's answer interpreted and
// input invited again, with a host that answers at once. Each is measured
// twice: through the conversation driver's idle steps (PumpConversation,
// which takes at most one step per millisecond tick), and with the adapter's
// entry points called directly in a loop, pieces put together and
// interpreted (CheckRecordHeader, InterpretRecord) as the driver does. No
// window is painted (the session runs headless); the painter has its own
// figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bindcomm.h"
#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "session.h"
#include "telnet.h"
#include "win/module.h"
#include "win/user.h"

namespace {

constexpr int kScreens = 400;

std::vector<uint8_t> full_screen(int n) {
  HsRecord r = hs_record(0x02);
  hs_write_to_display(r, 0x00, 0x00);
  char head[16];
  std::snprintf(head, sizeof head, "%06d", n);
  std::string text = head;
  while (text.size() < 24 * 80 - 1) text.push_back(static_cast<char>('A' + text.size() % 26));
  hs_at(r, 1, 1, text);
  return hs_finish(r);
}

struct Session {
  HsTnServer* server = nullptr;
  std::string windir;
  bool ok = false;

  explicit Session(const HsTnOptions& o) {
    char tmpl[] = "/tmp/tn5250-bench-XXXXXX";
    if (const char* d = mkdtemp(tmpl)) windir = d;
    setenv("NB400_WINDIR", windir.c_str(), 1);
    host_reset_context();
    host_context().language = LoadLibrary("nb400lng.us");
    host_context().tables = LoadLibrary("nb400comm.res");
    session_disconnect();
    s5250_model().config = S5250Config{};
    session_reset();
    session_connect(nullptr, nullptr);
    if (AllocReceiveBuffers() != 1) return;
    ResetPresentationSpace();
    server = hs_tn_start(o);
    if (!server) return;
    conv_settings().tcp_host = "127.0.0.1";
    conv_settings().tcp_port = hs_tn_port(server);
    ok = LoadAdapterLibrary(50) == 1;
    conv_state().connected = true;
  }
  ~Session() {
    conv_state().connected = false;
    for (int i = 0; i < 200 && conv_state().state != kConvReset; ++i) step();
    conv_reset_all();
    UnloadAdapterLibrary();
    bind_state() = BindState{};
    if (server) hs_tn_stop(server);
    if (host_context().language) FreeLibrary(host_context().language);
    if (host_context().tables) FreeLibrary(host_context().tables);
    host_reset_context();
  }
  static void step() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    PumpConversation();
  }
  static bool input_invited() {
    const ConvState& c = conv_state();
    return c.state == kConvSend && s5250_model().invited && c.host_turn && !c.awaiting_startup;
  }
  template <typename F>
  static bool until(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      step();
    }
    return true;
  }
  static std::string row1() {
    const S5250Model& m = s5250_model();
    std::string s;
    for (int c = 0; c < 6; ++c) s.push_back(static_cast<char>(m.host_to_pc[m.ps[c]]));
    return s;
  }
};

// The adapter's entry points, called as fast as the loop goes.
struct Direct {
  const AdapterEntries& e = bind_state().entries;
  uint32_t id = conv_state().conversation_id;
  std::vector<uint8_t> record;
  std::vector<uint8_t> piece = std::vector<uint8_t>(6192);
  int records = 0;

  // One loop pass and one receive; a complete record is interpreted.
  void turn() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    uint16_t len = 0, p = 0;
    uint32_t sec = 0;
    uint8_t what = 0, rts = 0, trace[kAdapterTraceBufferSize];
    uint16_t trace_len = 0;
    const AdapterResult r = e.rcvimmd(conv_state().tp_id.data(), id, kFillLogicalRecord,
                                      static_cast<uint16_t>(piece.size()), piece.data(), &len, &what, &rts, &p,
                                      &sec, trace, &trace_len);
    if (r != kAdOk || (what != kWrComplete && what != kWrIncomplete)) return;
    record.insert(record.end(), piece.begin(), piece.begin() + len);
    if (what != kWrComplete) return;
    if (CheckRecordHeader(record.data(), static_cast<uint32_t>(record.size())) >= 0) InterpretRecord(record);
    record.clear();
    ++records;
  }
};

HsSettings settings() {
  HsSettings s;
  hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", s);
  return s;
}

// The host sends kScreens full screens as soon as the session is up;
// `bytes` is what they come to.
HsTnOptions full_screens_first(size_t& bytes) {
  HsTnOptions o;
  o.settings = settings();
  for (int i = 1; i <= kScreens; ++i) {
    o.first_records.push_back(full_screen(i));
    bytes += o.first_records.back().size();
  }
  return o;
}

}  // namespace

static void BM_FullScreensFromHost(benchmark::State& state) {
  size_t bytes = 0;
  const HsTnOptions o = full_screens_first(bytes);
  char last[16];
  std::snprintf(last, sizeof last, "%06d", kScreens);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Session>(o);
    const bool up = s->ok && Session::until([] { return conv_state().state == kConvReceive; });
    state.ResumeTiming();
    if (!up || !Session::until([&] { return Session::row1() == last; })) {
      state.SkipWithError("the screens did not arrive");
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kScreens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel("full 24x80 screens through PumpConversation; connect and close not timed");
}
BENCHMARK(BM_FullScreensFromHost)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EnterToAnswer(benchmark::State& state) {
  HsTnOptions o;
  o.settings = settings();
  Session s(o);
  if (!s.ok || !Session::until(Session::input_invited)) {
    state.SkipWithError("no sign-on screen");
    return;
  }
  for (auto _ : state) {
    S5250Model& m = s5250_model();
    s5250_lock_keyboard(m);
    m.aid = 0xF1;  // Enter with no user: the host answers with its message at once
    if (!Session::until([] { return !Session::input_invited(); }) || !Session::until(Session::input_invited)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetLabel("Enter on sign-on -> read reply sent -> host answer interpreted, input invited");
}
BENCHMARK(BM_EnterToAnswer)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_FullScreensFromHostDirect(benchmark::State& state) {
  size_t bytes = 0;
  const HsTnOptions o = full_screens_first(bytes);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Session>(o);
    // The driver opens the connection; from there the entry points go direct.
    const bool up = s->ok && Session::until([] { return conv_state().state == kConvReceive; });
    state.ResumeTiming();
    if (!up) {
      state.SkipWithError("no connection");
      break;
    }
    Direct d;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.records < kScreens && std::chrono::steady_clock::now() < end) d.turn();
    if (d.records < kScreens) {
      state.SkipWithError("the screens did not arrive");
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kScreens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel("full 24x80 screens, entry points called directly; connect and close not timed");
}
BENCHMARK(BM_FullScreensFromHostDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EnterToAnswerDirect(benchmark::State& state) {
  HsTnOptions o;
  o.settings = settings();
  Session s(o);
  if (!s.ok || !Session::until(Session::input_invited)) {
    state.SkipWithError("no sign-on screen");
    return;
  }
  Direct d;
  for (auto _ : state) {
    S5250Model& m = s5250_model();
    s5250_lock_keyboard(m);
    m.aid = 0xF1;
    const uint32_t n = s5250_build_read_reply();
    uint8_t rts = 0, trace[kAdapterTraceBufferSize];
    uint16_t p = 0, trace_len = 0;
    uint32_t sec = 0;
    AdapterResult r;
    do {
      r = d.e.senddata(conv_state().tp_id.data(), d.id, static_cast<uint16_t>(n), m.send.data(), &rts, &p, &sec,
                       trace, &trace_len);
    } while (r == kAdVerbFailed && p == kApBusy);
    const int want = d.records + 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (d.records < want && std::chrono::steady_clock::now() < end) d.turn();
    if (d.records < want) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetLabel("read reply sent by the entry point -> answer received and interpreted");
}
BENCHMARK(BM_EnterToAnswerDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
