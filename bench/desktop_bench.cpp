// Programs on one desktop: a SendMessage round trip to another program's
// window, a posted message's delivery, and what an idle program and the
// broker cost while nothing happens.
//
// The bench joins a private desktop (its own broker in a scratch folder)
// and starts itself again as a peer program ("--peer") with one window.
// Each measured path is the product's: SendMessage and PostMessage into
// the broker, the peer's GetMessage loop and window procedure, and back.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/client.h"
#include "desktop_peer.h"
#include "windows.h"

namespace {

UINT g_ping, g_postback, g_pong;
int g_pongs = 0;

LRESULT PeerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_ping) return static_cast<LRESULT>(wp) * 2 + 1;
  if (msg == g_postback) {
    PostMessage(static_cast<HWND>(wp), g_pong, 0, lp);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT BenchProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_pong) {
    ++g_pongs;
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void register_names() {
  g_ping = RegisterWindowMessage("DeskBench Ping");
  g_postback = RegisterWindowMessage("DeskBench PostBack");
  g_pong = RegisterWindowMessage("DeskBench Pong");
}

int run_peer() {
  if (!nbwin::desktop::connect("deskbenchpeer", 0)) return 1;
  register_names();
  WNDCLASS wc{};
  wc.lpfnWndProc = &PeerProc;
  wc.lpszClassName = "DeskBenchPeer";
  RegisterClass(&wc);
  HWND h = CreateWindow("DeskBenchPeer", "peer", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  std::printf("ready %u\n", static_cast<unsigned>(h));
  std::fflush(stdout);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

struct World {
  std::string dir;
  pid_t peer = 0;
  HWND peer_hwnd = 0;
  HWND self = 0;
  pid_t broker = 0;
};

World* g_world = nullptr;

long voluntary_switches(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  return -1;
}

World* world() {
  if (g_world) return g_world;
  auto* w = new World;
  char tmpl[] = "/tmp/nb400-deskbench-XXXXXX";
  w->dir = mkdtemp(tmpl);
  setenv("NB400_DESKTOP_DIR", w->dir.c_str(), 1);
  if (!nbwin::desktop::connect("deskbench", 0)) {
    std::fprintf(stderr, "no desktop broker (is nb400desk beside the bench?)\n");
    std::exit(1);
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  getsockopt(nbwin::desktop::socket_fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len);
  w->broker = cred.pid;
  register_names();
  WNDCLASS wc{};
  wc.lpfnWndProc = &BenchProc;
  wc.lpszClassName = "DeskBench";
  RegisterClass(&wc);
  w->self = CreateWindow("DeskBench", "bench", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);

  std::string line;
  w->peer = start_self("desktop_bench", "--peer", line);
  if (line.compare(0, 6, "ready ") != 0) std::exit(1);
  w->peer_hwnd = static_cast<HWND>(std::atoi(line.c_str() + 6));
  g_world = w;
  return w;
}

// SendMessage to the other program's window and its answer: the sender's
// request to the broker, the broker's delivery, the peer's GetMessage loop
// waking, its window procedure, the answer back the same way.
void BM_CrossProcessSendRoundTrip(benchmark::State& state) {
  World* w = world();
  for (auto _ : state) {
    LRESULT r = SendMessage(w->peer_hwnd, g_ping, 5, 0);
    if (r != 11) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("us per round trip, peer in GetMessage");
}
BENCHMARK(BM_CrossProcessSendRoundTrip)->Unit(benchmark::kMicrosecond);

// PostMessage to the peer, which posts back to us: two posted deliveries,
// each through the broker into the other program's queue and loop.
void BM_CrossProcessPostedPair(benchmark::State& state) {
  World* w = world();
  for (auto _ : state) {
    int before = g_pongs;
    PostMessage(w->peer_hwnd, g_postback, w->self, 0);
    MSG m;
    while (g_pongs == before) {
      if (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    }
  }
  state.SetLabel("us for two posted deliveries (there and back)");
}
BENCHMARK(BM_CrossProcessPostedPair)->Unit(benchmark::kMicrosecond);

// One idle second: how often the broker and an idle peer (in GetMessage)
// were woken. The broker waits without a timeout; the peer's loop wakes
// on its own idle budget.
void BM_IdleSecondWakeUps(benchmark::State& state) {
  World* w = world();
  long broker = 0, peer = 0;
  for (auto _ : state) {
    long b0 = voluntary_switches(w->broker), p0 = voluntary_switches(w->peer);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    broker = voluntary_switches(w->broker) - b0;
    peer = voluntary_switches(w->peer) - p0;
  }
  state.counters["broker_wakeups"] = static_cast<double>(broker);
  state.counters["idle_peer_wakeups"] = static_cast<double>(peer);
  state.SetLabel("wake-ups in one idle second");
}
BENCHMARK(BM_IdleSecondWakeUps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return run_peer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_world) leave_desktop(g_world->peer, g_world->dir);
  return 0;
}
