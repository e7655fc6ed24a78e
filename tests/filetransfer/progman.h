// A Program Manager stand-in for the tests: a top-level window that answers
// the PROGMAN conversation, acknowledges every command and records the
// groups and items it was asked to make.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "win/atom.h"
#include "win/dde.h"
#include "win/memory.h"
#include "win/text.h"
#include "win/user.h"

namespace fttest {

// Opens one top-level window whose procedure plays the server side of a DDE conversation. The
// procedure is static, so it finds the object through a static pointer that the constructor sets
// before creating the window and the destructor clears after destroying it; only one instance can
// be live at a time. Messages arriving there update the counters and the command list, which tests
// read directly.
class ProgmanStandIn {
 public:
  ProgmanStandIn() {
    self() = this;
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "ProgmanStandIn";
    RegisterClass(&wc);
    hwnd = CreateWindow("ProgmanStandIn", "Program Manager", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  ~ProgmanStandIn() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    self() = nullptr;
  }
  HWND hwnd = 0;
  std::vector<std::string> commands;  // as executed
  int initiates = 0, terminates = 0;

 private:
  static ProgmanStandIn*& self() {
    static ProgmanStandIn* p = nullptr;
    return p;
  }
  static bool Is(ATOM a, const char* name) {
    char buf[32] = "";
    GlobalGetAtomName(a, buf, sizeof buf);
    return a != 0 && lstrcmpi(buf, name) == 0;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ProgmanStandIn* s = self();
    if (!s) return DefWindowProc(h, m, w, l);
    HWND client = static_cast<HWND>(w);
    switch (m) {
      case WM_DDE_INITIATE:
        // Application and topic must both match; any other initiate is neither counted nor
        // acknowledged.
        if (Is(static_cast<ATOM>(LOWORD(l)), "PROGMAN") && Is(static_cast<ATOM>(HIWORD(l)), "PROGMAN")) {
          ++s->initiates;
          SendMessage(client, WM_DDE_ACK, static_cast<WPARAM>(h),
                      MAKELONG(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
        }
        return 0;
      case WM_DDE_EXECUTE: {
        HGLOBAL block = static_cast<HGLOBAL>(HIWORD(l));
        const char* text = static_cast<const char*>(GlobalLock(block));
        s->commands.emplace_back(text ? text : "");
        GlobalUnlock(block);
        // The handle travels back in the high word of the acknowledgement. This window only locks
        // and unlocks the block, so freeing it is left to the client.
        PostMessage(client, WM_DDE_ACK, static_cast<WPARAM>(h), MAKELONG(DDE_FACK, block));
        return 0;
      }
      case WM_DDE_TERMINATE:
        ++s->terminates;
        PostMessage(client, WM_DDE_TERMINATE, static_cast<WPARAM>(h), 0);
        return 0;
      default:
        return DefWindowProc(h, m, w, l);
    }
  }
};

}  // namespace fttest
