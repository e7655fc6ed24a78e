// deskpeer: a small program of the desktop that the cross-process tests
// start two or three times. It opens one window of class "DeskPeer" with
// the title from its command line and answers registered messages, so
// that the test can exercise windows, messages, atoms, blocks, the
// clipboard and a DDE conversation from another program.
//
// Window words: 0 = 0x5EE0, 2 = 1 when hPrevInstance was set, 4 = the
// number of "DeskPeer Post" messages received, 6 = the key-downs that
// reached the window ("DeskPeer Key" presses a key in this program),
// 8 = the paints the window had, 10 = the "DeskPeer Post" messages that
// reached the task's queue (PostAppMessage). "DeskPeer Stall" (posted)
// keeps taking messages into the queue without handling them until
// "DeskPeer Unstall" is sent. "DeskPeer LrInit" and "DeskPeer LrFree"
// take and give back a use of LOCRES slot wp (lrt_app.dll). "DeskPeer
// PostBack" posts "DeskPeer Post" to window wp, sets word 12 to lp and
// answers.
// "DeskPeer TnAlloc" opens a TN5250 conversation and answers its id.
// As DDE server: application "DESKPEER", topic "SCREEN", item "ROW1".
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "adapter.h"
#include "locres.h"
#include "win/testing.h"
#include "windows.h"

namespace {

UINT g_stall, g_unstall, g_lrinit, g_lrfree, g_postback;
bool g_stalled = false;
UINT g_ping, g_echo, g_post, g_atom, g_block, g_newblock, g_clipset, g_clipget, g_hang,
    g_update, g_key, g_tnalloc;
bool g_refuse_end = false;
HWND g_advise_client = 0;
ATOM g_advise_item = 0;
std::string g_row1 = "ROW1 SIGN ON";
std::string g_last_poke, g_last_exec;

HGLOBAL text_block(const std::string& s) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(s.size() + 1));
  std::memcpy(GlobalLock(h), s.c_str(), s.size() + 1);
  GlobalUnlock(h);
  return h;
}

// A DDEDATA block with the text as CF_TEXT.
HGLOBAL data_block(const std::string& text, WORD flags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(DDE_BLOCK_VALUE + text.size() + 1));
  void* p = GlobalLock(h);
  DdeSetBlockHeader(p, flags, CF_TEXT);
  std::memcpy(DdeBlockValue(p), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

std::string atom_text(ATOM a) {
  char buf[256] = {};
  GlobalGetAtomName(a, buf, sizeof buf);
  return buf;
}

// The server's answers, posted; on failure the poster cleans up.
void post_data(HWND self, HWND client, const std::string& text, WORD flags) {
  HGLOBAL h = data_block(text, flags | DDE_FRELEASE);
  ATOM item = GlobalAddAtom("ROW1");
  if (!PostMessage(client, WM_DDE_DATA, self, MAKELONG(h, item))) {
    GlobalFree(h);
    GlobalDeleteAtom(item);
  }
}

void ack(HWND self, HWND client, WORD status, WORD second) {
  PostMessage(client, WM_DDE_ACK, self, MAKELONG(status, second));
}

LRESULT dde(HWND self, UINT msg, WPARAM wp, LPARAM lp) {
  HWND client = static_cast<HWND>(wp);
  switch (msg) {
    case WM_DDE_INITIATE: {
      std::string app = atom_text(LOWORD(lp)), topic = atom_text(HIWORD(lp));
      if ((LOWORD(lp) && app != "DESKPEER") || (HIWORD(lp) && topic != "SCREEN")) return 0;
      // The answer carries atoms of our own; the client deletes them.
      SendMessage(client, WM_DDE_ACK, self, MAKELONG(GlobalAddAtom("DESKPEER"), GlobalAddAtom("SCREEN")));
      return 0;
    }
    case WM_DDE_REQUEST: {
      ATOM item = HIWORD(lp);
      if (atom_text(item) == "ROW1" && LOWORD(lp) == CF_TEXT) {
        GlobalDeleteAtom(item);
        post_data(self, client, g_row1, DDE_FRESPONSE);
      } else {
        ack(self, client, 0, item);  // negative; the client deletes the item
      }
      return 0;
    }
    case WM_DDE_ADVISE: {
      HGLOBAL opts = LOWORD(lp);
      ATOM item = HIWORD(lp);
      const void* p = GlobalLock(opts);
      bool ok = p && DdeBlockFormat(p) == CF_TEXT && atom_text(item) == "ROW1";
      GlobalUnlock(opts);
      if (ok) {
        GlobalFree(opts);  // a positive ack: the options are ours to free
        g_advise_client = client;
        g_advise_item = item;
      }
      ack(self, client, ok ? DDE_FACK : 0, item);
      return 0;
    }
    case WM_DDE_UNADVISE:
      g_advise_client = 0;
      ack(self, client, DDE_FACK, HIWORD(lp));
      return 0;
    case WM_DDE_POKE: {
      HGLOBAL h = LOWORD(lp);
      ATOM item = HIWORD(lp);
      const void* p = GlobalLock(h);
      WORD flags = p ? DdeBlockFlags(p) : 0;
      if (p) g_last_poke = reinterpret_cast<const char*>(static_cast<const BYTE*>(p) + DDE_BLOCK_VALUE);
      GlobalUnlock(h);
      if (flags & DDE_FRELEASE) GlobalFree(h);
      g_row1 = g_last_poke;
      ack(self, client, DDE_FACK, item);
      return 0;
    }
    case WM_DDE_EXECUTE: {
      HGLOBAL h = HIWORD(lp);
      if (const char* p = static_cast<const char*>(GlobalLock(h))) g_last_exec = p;
      GlobalUnlock(h);
      // The commands go back with the ack; the client frees them.
      ack(self, client, g_last_exec == "[Enter]" ? DDE_FACK : 0, h);
      return 0;
    }
    case WM_DDE_ACK:
      // To our DATA with fAckReq: nothing kept.
      GlobalDeleteAtom(HIWORD(lp));
      return 0;
    case WM_DDE_TERMINATE:
      g_advise_client = 0;
      PostMessage(client, WM_DDE_TERMINATE, self, 0);
      return 0;
  }
  return 0;
}

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_DDE_FIRST && msg <= WM_DDE_LAST) return dde(hwnd, msg, wp, lp);
  if (msg == g_ping) return static_cast<LRESULT>(wp) * 2 + 1;
  if (msg == g_echo) {
    // Answer by asking the sender first, while it waits for us.
    LRESULT theirs = SendMessage(static_cast<HWND>(wp), g_ping, 20, 0);
    return theirs + 1000;
  }
  if (msg == g_stall) {
    g_stalled = true;
    while (g_stalled) {
      // Posts and sends arrive; only a message nobody posts would leave.
      MSG m;
      PeekMessage(&m, 0, 0x7FFE, 0x7FFE, PM_REMOVE);
      usleep(200);
    }
    return 0;
  }
  if (msg == g_postback) {
    PostMessage(static_cast<HWND>(wp), g_post, 1, lp);
    SetWindowWord(hwnd, 12, static_cast<WORD>(lp));
    return 1;
  }
  if (msg == g_lrinit) return LR_INITRESOURCES(static_cast<WORD>(wp), "lrt_app.dll", 0);
  if (msg == g_lrfree) return LR_FREERESOURCES(static_cast<WORD>(wp));
  if (msg == g_unstall) {
    g_stalled = false;
    return 1;
  }
  if (msg == g_post) {
    SetWindowWord(hwnd, 4, static_cast<WORD>(GetWindowWord(hwnd, 4) + 1));
    return 0;
  }
  if (msg == g_atom) {
    std::string name = atom_text(static_cast<ATOM>(lp));
    return GlobalAddAtom((name + "!").c_str());
  }
  if (msg == g_block) {
    char* p = static_cast<char*>(GlobalLock(static_cast<HGLOBAL>(wp)));
    if (!p) return -1;
    size_t n = strnlen(p, GlobalSize(static_cast<HGLOBAL>(wp)));
    for (size_t i = 0; i < n; ++i)
      if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<char>(p[i] - 'a' + 'A');
    GlobalUnlock(static_cast<HGLOBAL>(wp));
    return static_cast<LRESULT>(n);
  }
  if (msg == g_newblock) return text_block("made by the peer");
  if (msg == g_clipset) {
    if (!OpenClipboard(hwnd)) return 0;
    EmptyClipboard();
    SetClipboardData(CF_TEXT, text_block("text from the peer"));
    HBITMAP bmp = CreateBitmap(3, 2, 1, 24, nullptr);
    SetClipboardData(CF_BITMAP, bmp);
    SetClipboardData(RegisterClipboardFormat("Link"), 0);  // a promise
    CloseClipboard();
    return 1;
  }
  if (msg == WM_RENDERFORMAT && wp == RegisterClipboardFormat("Link")) {
    SetClipboardData(static_cast<UINT>(wp), text_block("DESKPEER|SCREEN|ROW1"));
    return 0;
  }
  if (msg == g_clipget) {
    if (!OpenClipboard(hwnd)) return 0;
    std::string text = "<none>";
    if (HANDLE h = GetClipboardData(CF_TEXT))
      if (const char* p = static_cast<const char*>(GlobalLock(h))) {
        text = std::string(p, strnlen(p, GlobalSize(h)));
        GlobalUnlock(h);
      }
    CloseClipboard();
    return GlobalAddAtom(text.c_str());
  }
  if (msg == g_hang) {
    for (;;) pause();  // until the test kills us
  }
  if (msg == g_tnalloc) {
    // A TN5250 conversation of this program (to a port nobody serves):
    // answers its conversation id, the slot of the desktop's table + 1.
    static HINSTANCE lib = LoadLibrary("VTN5250.DLL");
    auto init = reinterpret_cast<PFN_TCPINIT>(reinterpret_cast<void*>(GetProcAddress(lib, "fTCPINIT")));
    auto started =
        reinterpret_cast<PFN_APPCTPSTARTED>(reinterpret_cast<void*>(GetProcAddress(lib, "fAPPCTPSTARTED")));
    auto alloc =
        reinterpret_cast<PFN_APPCALLOCATE>(reinterpret_cast<void*>(GetProcAddress(lib, "fAPPCALLOCATE")));
    if (!init || !started || !alloc) return -1;
    init(4096, 8, 32, 30, 9);
    uint8_t tp[8] = {};
    uint16_t primary = 0;
    uint32_t secondary = 0, id = 0;
    started(nullptr, "QTN5250", tp, &primary, &secondary);
    uint8_t pip[60];
    std::memset(pip, 0x40, sizeof pip);
    std::memcpy(pip + 31, "\xF3\xF1\xF7\xF9\xF0\xF0\xF0\xF2", 8);
    AdapterResult r = alloc(0, tp, 4096, 0, 0, "127.0.0.1", "QTN5250", nullptr, nullptr, nullptr,
                            sizeof pip, pip, &id, &primary, &secondary);
    return r == 0 ? static_cast<LRESULT>(id) : -static_cast<LRESULT>(r);
  }
  if (msg == g_key) {
    // The key goes through this program's own input path, hooks included.
    SetFocus(hwnd);
    nbwin::testing::key_press(static_cast<UINT>(wp));
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    return GetWindowWord(hwnd, 6);
  }
  if (msg == WM_KEYDOWN) {
    SetWindowWord(hwnd, 6, static_cast<WORD>(GetWindowWord(hwnd, 6) + 1));
    return 0;
  }
  if (msg == g_update) {
    g_row1 = "ROW1 " + std::to_string(lp);
    if (g_advise_client) post_data(hwnd, g_advise_client, g_row1, 0);
    return 0;
  }
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      SetWindowWord(hwnd, 8, static_cast<WORD>(GetWindowWord(hwnd, 8) + 1));
      return 0;
    }
    case WM_QUERYENDSESSION: return g_refuse_end ? FALSE : TRUE;
    case WM_ENDSESSION:
      if (wp) {
        std::printf("endsession\n");
        std::fflush(stdout);
        _exit(7);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd, int show) {
  std::string title = cmd && *cmd ? cmd : "peer";
  if (title.rfind("refuse ", 0) == 0) {
    g_refuse_end = true;
    title = title.substr(7);
  }
  g_ping = RegisterWindowMessage("DeskPeer Ping");
  g_echo = RegisterWindowMessage("DeskPeer Echo");
  g_post = RegisterWindowMessage("DeskPeer Post");
  g_atom = RegisterWindowMessage("DeskPeer Atom");
  g_block = RegisterWindowMessage("DeskPeer Block");
  g_newblock = RegisterWindowMessage("DeskPeer NewBlock");
  g_clipset = RegisterWindowMessage("DeskPeer ClipSet");
  g_clipget = RegisterWindowMessage("DeskPeer ClipGet");
  g_hang = RegisterWindowMessage("DeskPeer Hang");
  g_update = RegisterWindowMessage("DeskPeer Update");
  g_key = RegisterWindowMessage("DeskPeer Key");
  g_tnalloc = RegisterWindowMessage("DeskPeer TnAlloc");
  g_stall = RegisterWindowMessage("DeskPeer Stall");
  g_unstall = RegisterWindowMessage("DeskPeer Unstall");
  g_lrinit = RegisterWindowMessage("DeskPeer LrInit");
  g_lrfree = RegisterWindowMessage("DeskPeer LrFree");
  g_postback = RegisterWindowMessage("DeskPeer PostBack");
  // Classes are each program's own, so a second instance registers too.
  WNDCLASS wc{};
  wc.lpfnWndProc = &PeerProc;
  wc.cbWndExtra = 14;
  wc.hInstance = instance;
  wc.lpszClassName = "DeskPeer";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("DeskPeer", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0,
                           instance, nullptr);
  SetWindowWord(hwnd, 0, 0x5EE0);
  SetWindowWord(hwnd, 2, prev ? 1 : 0);
  ShowWindow(hwnd, show);
  // The test waits for this line before it looks for us.
  std::printf("ready %u\n", static_cast<unsigned>(hwnd));
  std::fflush(stdout);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    if (!m.hwnd && m.message == g_post) {
      SetWindowWord(hwnd, 10, static_cast<WORD>(GetWindowWord(hwnd, 10) + 1));
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 0;
}
