// WinHLLAPI from another program: Copy Presentation Space of a 24 x 80 and
// a 27 x 132 session, and a Send Key round trip, in microseconds per call.
//
// The bench joins a private desktop and starts itself again as a session
// program ("--session") with two session windows (A: 24 x 80, B: 27 x 132)
// attached to vhllapi.so as a display session attaches: each call goes
// through the shared records, the session program's endpoint, its session
// callback and back, as an application's call does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "desktop/client.h"
#include "desktop_peer.h"
#include "windows.h"

namespace {

// The session table as the display emulator hands it (see hllsession.h).
using SessProc = uint32_t (*)(uint16_t, void*);
using AttachProc = uint16_t (*)(uint16_t, uint16_t, void*);
// The record passed to attach function 13. The order of the 28 pointers is the contract: it must
// match the list in attach() entry for entry, since nothing else identifies them.
struct Table {
  uint8_t reserved0[6];
  uint16_t window;
  uint8_t reserved1[4];
  SessProc callback;
  uint16_t reserved2;
  void* pointers[28];
};

// One session's live state. The buffers hold 3,696 bytes, which is 28 x 132, the larger session
// with its extra row. Table carries addresses of these members, so the screens sit in static
// storage and outlive attach().
struct Screen {
  uint8_t ps[3696], attr[3696], cur_attr = 0, fields[24 * 256] = {}, modified = 0, sflags = 0, dflags = 0;
  uint16_t field_count = 0, first_field = 0, rows, columns, ind1 = 1, inhibited = 0, ind3 = 0, ind4 = 0;
  uint16_t states[5] = {}, cursor = 0, code_page = 37;
  uint8_t level = 0, e2a[256], a2e[256], mode = 0, key[6] = {};
  uint32_t ps_changes = 0, status_changes = 0, close_count = 0, close_requests = 0;
  char title[8] = "bench";
  char letter;
  HWND window = 0;
};
Screen g_screens[2];
AttachProc g_attach = nullptr;
UINT g_session_msg = 0;

uint32_t SessionCallback(uint16_t type, void* data) {
  // Type 2 requests are answered at once by handing the same data back through the attach entry;
  // other types are ignored.
  if (type == 2 && g_attach) g_attach(2, 0, data);
  return 0;
}

void attach(Screen& s) {
  // Function 12 is asked first, and a zero answer leaves the session unattached without an error.
  if (!g_attach || !g_attach(12, 0, nullptr)) return;
  Table t{};
  t.window = static_cast<uint16_t>(s.window);
  t.callback = &SessionCallback;
  void* p[28] = {s.ps, s.attr, &s.cur_attr, s.fields, &s.field_count, &s.first_field, &s.modified, &s.rows,
                 &s.columns, &s.sflags, &s.dflags, &s.ind1, &s.inhibited, &s.ind3, &s.ind4, s.states, &s.level,
                 s.e2a, s.a2e, &s.cursor, &s.code_page, &s.ps_changes, &s.status_changes, s.title,
                 &s.close_count, &s.close_requests, &s.mode, s.key};
  // Copies the addresses, not the screen contents, so later changes to s are seen through the same
  // pointers.
  std::memcpy(t.pointers, p, sizeof p);
  g_attach(13, static_cast<uint8_t>(s.letter), &t);
}

LRESULT SessionProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_session_msg) {
    // Both windows share this procedure, so the handle picks the screen to attach. While
    // CreateWindow is still running, s.window is 0 and no screen matches.
    if (wp == 1)
      for (Screen& s : g_screens)
        if (s.window == h) attach(s);
    return 0;  // wParam 4: every key is done
  }
  return DefWindowProc(h, msg, wp, lp);
}

int run_session() {
  if (!nbwin::desktop::connect("hllbenchsession", 0)) return 1;
  // Registering the same string gives the same message number in every program on the desktop. It
  // is set before the windows exist because SessionProc compares against it.
  g_session_msg = RegisterWindowMessage("ZAZEVID to Session msg");
  HINSTANCE lib = LoadLibrary("vhllapi.dll");
  if (lib < 32) return 1;
  g_attach = reinterpret_cast<AttachProc>(reinterpret_cast<void*>(GetProcAddress(lib, "WinHLLAPISESSATTACH")));
  WNDCLASS wc{};
  wc.lpfnWndProc = &SessionProc;
  // Extra window bytes hold the session number that SetWindowWord stores at offset 0 below.
  wc.cbWndExtra = 8;
  wc.lpszClassName = "KX400DSP5250";
  RegisterClass(&wc);
  // Each height is one row more than the screen being measured: 24 + 1 and 27 + 1.
  const uint16_t sizes[2][2] = {{25, 80}, {28, 132}};
  for (int i = 0; i < 2; ++i) {
    Screen& s = g_screens[i];
    s.rows = sizes[i][0];
    s.columns = sizes[i][1];
    s.letter = static_cast<char>('A' + i);
    for (int c = 0; c < 256; ++c) s.e2a[c] = s.a2e[c] = static_cast<uint8_t>(c);
    // Fills with 0x40 to 0x7F, for example c = 130 gives 0x42, so no cell holds a 5250 attribute
    // byte (0x20 to 0x3F).
    for (size_t c = 0; c < sizeof s.ps; ++c) s.ps[c] = static_cast<uint8_t>(0x40 + c % 64);
    std::memset(s.attr, 0, sizeof s.attr);
    s.window = CreateWindow("KX400DSP5250", "session", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    SetWindowWord(s.window, 0, static_cast<WORD>(i + 1));
  }
  std::printf("ready\n");
  // Without the flush the line could stay in the buffer while the parent waits for it.
  std::fflush(stdout);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

struct World {
  std::string dir;
  pid_t session = 0;
  HINSTANCE lib = 0;
  uint16_t (*hll)(uint16_t*, char*, uint16_t*, uint16_t*) = nullptr;
};
World* g_world = nullptr;

// Built on first use. The directory variable is set before both connect and start_self, so the
// child inherits it and joins the same desktop. g_world is assigned last, once startup has
// succeeded.
World* world() {
  if (g_world) return g_world;
  auto* w = new World;
  char tmpl[] = "/tmp/nb400-hllbench-XXXXXX";
  w->dir = mkdtemp(tmpl);
  setenv("NB400_DESKTOP_DIR", w->dir.c_str(), 1);
  if (!nbwin::desktop::connect("hllbench", 0)) std::exit(1);
  std::string line;
  w->session = start_self("hllapi_bench", "--session", line);
  if (line.compare(0, 5, "ready") != 0) std::exit(1);
  w->lib = LoadLibrary("vhllapi.dll");
  using Startup = uint16_t (*)(uint16_t, void*);
  auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(w->lib, "WinHLLAPIStartup")));
  w->hll = reinterpret_cast<decltype(w->hll)>(reinterpret_cast<void*>(GetProcAddress(w->lib, "WinHLLAPI")));
  char data[160] = {};
  if (!startup || !w->hll || startup(0x0101, data) != 0) std::exit(1);
  g_world = w;
  return w;
}

// The library gets pointers to local copies, and rc serves both as the fourth argument going in
// and as the result coming out. world() must have run first.
uint16_t call(uint16_t function, char* data, uint16_t length, uint16_t rc = 0) {
  uint16_t f = function, l = length;
  g_world->hll(&f, data, &l, &rc);
  return rc;
}

void connect(benchmark::State& state, char letter) {
  world();
  char d[2] = {letter, 0};
  if (call(1, d, 1) != 0) state.SkipWithError("no connection");
}

void BM_CopyPresentationSpace(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  connect(state, wide ? 'B' : 'A');
  // 3,564 is 27 x 132, so the buffer has two bytes for each position of the larger screen.
  static char buf[2 * 3564];
  for (auto _ : state) {
    if (call(5, buf, 0) != 0) state.SkipWithError("copy failed");
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetLabel(wide ? "27 x 132, us per copy" : "24 x 80, us per copy");
}
BENCHMARK(BM_CopyPresentationSpace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SendKeyRoundTrip(benchmark::State& state) {
  connect(state, 'A');
  char params[] = "NORESET";
  // NORESET keeps Send Key from putting a Reset before each key string, so the loop measures the
  // one key.
  call(9, params, static_cast<uint16_t>(std::strlen(params)));
  char key[] = "x";
  for (auto _ : state)
    if (call(3, key, 1) != 0) state.SkipWithError("send key failed");
  state.SetLabel("one key, us per call");
}
BENCHMARK(BM_SendKeyRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Tested before the benchmark library parses the arguments, because the child must never run
  // benchmarks.
  if (argc > 1 && std::strcmp(argv[1], "--session") == 0) return run_session();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // g_world stays null when no benchmark needed the session, and then there is no child to end.
  if (g_world) leave_desktop(g_world->session, g_world->dir);
  return 0;
}
