// ddeclient: a small DDE client on the desktop, for trying a DDE server by
// hand and for tests that talk to one from another program.
//
//   ddeclient [-t MS] [-n] APPLICATION TOPIC [ACTION...]
//
// It initiates by application and topic, runs the actions in order and
// terminates. Actions:
//   request ITEM              prints   data ITEM: TEXT
//   advise ITEM [N] [ackreq|defer]
//                             starts the link and prints its first N
//                             updates (1 by default) as data lines
//   updates ITEM N            prints the next N updates of a link already
//                             started
//   unadvise ITEM             prints   ack unadvise ITEM: STATUS
//   poke ITEM TEXT            prints   ack poke ITEM: STATUS
//   execute COMMANDS          prints   ack execute: STATUS
//   wait MS                   handles messages for MS milliseconds
//   ready                     prints "ready" and waits for a line on its input
//   die                       ends at once, without a terminate
// STATUS is "positive", "negative" or "busy"; CR, LF, tab and backslash in
// TEXT are printed as \r, \n, \t and \\. -t sets how long an answer is
// awaited (3000 ms); -n never acknowledges data, as a client that hangs
// would not. Exit status: 0 done, 1 usage, 2 nobody answered the
// initiate, 3 an answer did not come.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "win/dde.h"
#include "win/task.h"
#include "windows.h"

namespace {

struct Heard {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

std::deque<Heard> g_heard;
HWND g_server = 0;
HWND g_self = 0;
bool g_initiating = false;
bool g_never_ack = false;
int g_timeout_ms = 3000;

LRESULT ClientProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DDE_ACK && g_initiating) {
    // The answers to the initiate, sent while the broadcast runs: the first
    // server is taken, any other is told goodbye.
    if (!g_server) {
      g_server = static_cast<HWND>(wp);
    } else {
      PostMessage(static_cast<HWND>(wp), WM_DDE_TERMINATE, static_cast<WPARAM>(h), 0);
    }
    GlobalDeleteAtom(LOWORD(lp));
    GlobalDeleteAtom(HIWORD(lp));
    return 0;
  }
  if (msg >= WM_DDE_FIRST && msg <= WM_DDE_LAST) {
    g_heard.push_back({msg, wp, lp});
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// The next message of this kind, waiting at most the timeout.
bool next(UINT msg, Heard& out, int ms = -1) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? g_timeout_ms : ms);
  for (;;) {
    pump();
    for (auto it = g_heard.begin(); it != g_heard.end(); ++it) {
      if (it->msg == msg) {
        out = *it;
        g_heard.erase(it);
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string atom_text(ATOM a) {
  char buf[256] = "";
  if (!a || !GlobalGetAtomName(a, buf, sizeof buf)) return {};
  return buf;
}

const char* status_text(WORD status) {
  if (status & DDE_FACK) return "positive";
  if (status & DDE_FBUSY) return "busy";
  return "negative";
}

// Prints one WM_DDE_DATA and does what the flags ask of the client.
void print_data(const Heard& h) {
  HGLOBAL block = LOWORD(h.lp);
  const ATOM item = HIWORD(h.lp);
  std::string text = "<no data>";
  WORD flags = 0;
  if (block) {
    if (const BYTE* p = static_cast<const BYTE*>(GlobalLock(block))) {
      const DWORD size = GlobalSize(block);
      flags = DdeBlockFlags(p);
      const char* value = reinterpret_cast<const char*>(p + DDE_BLOCK_VALUE);
      text = size > DDE_BLOCK_VALUE ? std::string(value, strnlen(value, size - DDE_BLOCK_VALUE)) : "";
      GlobalUnlock(block);
    }
  }
  std::printf("data %s: %s\n", atom_text(item).c_str(), escaped(text).c_str());
  std::fflush(stdout);
  if ((flags & DDE_FACKREQ) && !g_never_ack) {
    if (!PostMessage(g_server, WM_DDE_ACK, static_cast<WPARAM>(g_self), MAKELONG(DDE_FACK, item))) GlobalDeleteAtom(item);
  } else {
    GlobalDeleteAtom(item);
  }
  if (block && (flags & DDE_FRELEASE)) GlobalFree(block);
}

HGLOBAL shared_block(size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, static_cast<DWORD>(size)); }

bool post(UINT msg, LPARAM lp) { return PostMessage(g_server, msg, static_cast<WPARAM>(g_self), lp); }

int fail(const char* what) {
  std::printf("no answer to %s\n", what);
  std::fflush(stdout);
  return 3;
}

int updates(int n) {
  for (int i = 0; i < n; ++i) {
    Heard d;
    if (!next(WM_DDE_DATA, d)) return fail("advise");
    print_data(d);
  }
  return 0;
}

int run(int argc, char** argv, int i) {
  for (; i < argc; ++i) {
    const std::string action = argv[i];
    auto arg = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (action == "request") {
      const char* item = arg();
      if (!item) return 1;
      post(WM_DDE_REQUEST, MAKELONG(CF_TEXT, GlobalAddAtom(item)));
      // Data, or a negative acknowledgement.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeout_ms);
      bool answered = false;
      while (!answered && std::chrono::steady_clock::now() < end) {
        Heard h;
        if (next(WM_DDE_DATA, h, 5)) {
          print_data(h);
          answered = true;
        } else if (next(WM_DDE_ACK, h, 5)) {
          std::printf("ack request %s: %s\n", item, status_text(LOWORD(h.lp)));
          GlobalDeleteAtom(HIWORD(h.lp));
          answered = true;
        }
      }
      if (!answered) return fail("request");
    } else if (action == "advise") {
      const char* item = arg();
      if (!item) return 1;
      int n = 1;
      WORD flags = 0;
      while (i + 1 < argc) {
        const std::string more = argv[i + 1];
        if (more == "ackreq") flags |= DDE_FACKREQ;
        else if (more == "defer") flags |= DDE_FDEFERUPD;
        else if (!more.empty() && more.find_first_not_of("0123456789") == std::string::npos) n = std::atoi(more.c_str());
        else break;
        ++i;
      }
      HGLOBAL options = shared_block(DDEADVISE_SIZE);
      DdeSetBlockHeader(GlobalLock(options), flags, CF_TEXT);
      GlobalUnlock(options);
      post(WM_DDE_ADVISE, MAKELONG(options, GlobalAddAtom(item)));
      Heard a;
      if (!next(WM_DDE_ACK, a)) return fail("advise");
      std::printf("ack advise %s: %s\n", item, status_text(LOWORD(a.lp)));
      std::fflush(stdout);
      GlobalDeleteAtom(HIWORD(a.lp));
      if (!(LOWORD(a.lp) & DDE_FACK)) {
        GlobalFree(options);
        continue;
      }
      if (const int r = updates(n)) return r;
    } else if (action == "updates") {
      const char* item = arg();
      const char* count = arg();
      if (!item || !count) return 1;
      if (const int r = updates(std::atoi(count))) return r;
    } else if (action == "unadvise" || action == "poke") {
      const char* item = arg();
      const char* text = action == "poke" ? arg() : "";
      if (!item || !text) return 1;
      HGLOBAL data = 0;
      if (action == "poke") {
        data = shared_block(DDE_BLOCK_VALUE + std::strlen(text) + 1);
        void* p = GlobalLock(data);
        DdeSetBlockHeader(p, DDE_FRELEASE, CF_TEXT);
        std::memcpy(DdeBlockValue(p), text, std::strlen(text) + 1);
        GlobalUnlock(data);
        post(WM_DDE_POKE, MAKELONG(data, GlobalAddAtom(item)));
      } else {
        post(WM_DDE_UNADVISE, MAKELONG(CF_TEXT, GlobalAddAtom(item)));
      }
      Heard a;
      if (!next(WM_DDE_ACK, a)) return fail(action.c_str());
      std::printf("ack %s %s: %s\n", action.c_str(), item, status_text(LOWORD(a.lp)));
      GlobalDeleteAtom(HIWORD(a.lp));
      if (data && !(LOWORD(a.lp) & DDE_FACK)) GlobalFree(data);
    } else if (action == "execute") {
      const char* text = arg();
      if (!text) return 1;
      HGLOBAL commands = shared_block(std::strlen(text) + 1);
      std::memcpy(GlobalLock(commands), text, std::strlen(text) + 1);
      GlobalUnlock(commands);
      post(WM_DDE_EXECUTE, MAKELONG(0, commands));
      Heard a;
      if (!next(WM_DDE_ACK, a)) return fail("execute");
      std::printf("ack execute: %s\n", status_text(LOWORD(a.lp)));
      GlobalFree(static_cast<HGLOBAL>(HIWORD(a.lp)));
    } else if (action == "wait") {
      const char* ms = arg();
      if (!ms) return 1;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(ms));
      while (std::chrono::steady_clock::now() < end) {
        pump();
        Heard d;
        while (next(WM_DDE_DATA, d, 0)) print_data(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else if (action == "ready") {
      std::printf("ready\n");
      std::fflush(stdout);
      char line[16];
      if (!std::fgets(line, sizeof line, stdin)) return 0;
    } else if (action == "die") {
      std::fflush(stdout);
      _exit(0);
    } else {
      std::fprintf(stderr, "ddeclient: unknown action %s\n", action.c_str());
      return 1;
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-t") == 0) {
    g_timeout_ms = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (i < argc && std::strcmp(argv[i], "-n") == 0) {
    g_never_ack = true;
    ++i;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: ddeclient [-t MS] [-n] APPLICATION TOPIC [ACTION...]\n");
    return 1;
  }
  NbStartInfo info{};
  char name[] = "ddeclient";
  char* args[] = {name, nullptr};
  NbStartProgram(1, args, &info);
  WNDCLASS wc{};
  wc.lpfnWndProc = &ClientProc;
  wc.hInstance = info.instance;
  wc.lpszClassName = "DdeClient";
  RegisterClass(&wc);
  g_self = CreateWindow("DdeClient", "ddeclient", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, info.instance, nullptr);
  const ATOM app = GlobalAddAtom(argv[i]), topic = GlobalAddAtom(argv[i + 1]);
  g_initiating = true;
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, static_cast<WPARAM>(g_self), MAKELONG(app, topic));
  g_initiating = false;
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  if (!g_server) {
    std::printf("initiate: no answer\n");
    NbEndProgram();
    return 2;
  }
  std::printf("initiate: %u\n", static_cast<unsigned>(g_server));
  std::fflush(stdout);
  const int result = run(argc, argv, i + 2);
  if (IsWindow(g_server)) {
    post(WM_DDE_TERMINATE, 0);
    Heard t;
    next(WM_DDE_TERMINATE, t);
  }
  std::printf("terminated\n");
  std::fflush(stdout);
  DestroyWindow(g_self);
  NbEndProgram();
  return result;
}
