// kbdpeer: another program of the desktop for the keyboard hook test. Its
// window answers "KbdPeer Key" (wParam a virtual key, lParam the
// modifiers of win/testing.h) by pressing that key in this program and
// telling what came of it: bit 0 the key reached the window, bit 1 the
// "NB400DSP F10 msg" arrived, bit 2 the clipboard holds a bitmap of this
// window's size.
#include <cstdio>

#include "win/testing.h"
#include "windows.h"

namespace {

UINT g_key, g_f10;
int g_seen = 0;
WPARAM g_vk = 0;

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_key) {
    g_seen = 0;
    g_vk = wp;
    if (OpenClipboard(hwnd)) {
      EmptyClipboard();
      CloseClipboard();
    }
    SetFocus(hwnd);
    nbwin::testing::key_press(static_cast<UINT>(wp), static_cast<unsigned>(lp));
    // Messages posted through the desktop take a moment to come back.
    DWORD end = GetTickCount() + 300;
    while (GetTickCount() < end) {
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    }
    int answer = g_seen;
    if (OpenClipboard(hwnd)) {
      BITMAP bm{};
      HANDLE h = GetClipboardData(CF_BITMAP);
      RECT r;
      GetWindowRect(hwnd, &r);
      if (h && GetObject(h, sizeof bm, &bm) && bm.bmWidth == r.right - r.left) answer |= 4;
      CloseClipboard();
    }
    return answer;
  }
  if (msg == g_f10 && g_f10) {
    g_seen |= 2;
    return 0;
  }
  if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wp == g_vk) {
    g_seen |= 1;
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  g_key = RegisterWindowMessage("KbdPeer Key");
  g_f10 = RegisterWindowMessage("NB400DSP F10 msg");
  WNDCLASS wc{};
  wc.lpfnWndProc = &PeerProc;
  wc.hInstance = instance;
  wc.lpszClassName = "KbdPeer";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("KbdPeer", "peer", WS_OVERLAPPEDWINDOW, 30, 30, 160, 90, 0, 0, instance, nullptr);
  ShowWindow(hwnd, show ? show : SW_SHOWNORMAL);
  std::printf("ready %u\n", static_cast<unsigned>(hwnd));
  std::fflush(stdout);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 0;
}
