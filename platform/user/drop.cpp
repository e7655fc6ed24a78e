// Files dropped on a window: the drop handle the receiving window reads
// with DragQueryFile, filled from the host paths a backend (or a test)
// hands in. Names are given as the program's DOS paths; files outside
// every drive are not offered, since the program could not open them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/backend.h"
#include "kernel/dospath.h"
#include "kernel/handles.h"
#include "user/internal.h"
#include "win/shell.h"
#include "win/testing.h"
#include "win/user.h"

namespace nbwin::user {
namespace {

constexpr uint32_t kDropTag = 0x504F5244;

struct Drop {
  uint32_t tag = kDropTag;  // the handle kind is shared with other objects
  std::vector<std::string> files;  // DOS paths
  POINT pt{};                      // client coordinates of the receiver
  bool client = true;
};

Drop* drop_of(HDROP h) {
  Drop* d = handles::get_as<Drop>(h, handles::Kind::Other);
  return d && d->tag == kDropTag ? d : nullptr;
}

bool any_accepts(const Window& w) {
  if (w.exstyle & WS_EX_ACCEPTFILES) return true;
  for (HWND c : w.children)
    if (const Window* cw = win(c); cw && any_accepts(*cw)) return true;
  return false;
}

// The window under the point that takes the drop: it or its nearest
// ancestor with WS_EX_ACCEPTFILES.
HWND receiver(HWND top, POINT screen) {
  HWND h = WindowFromPoint(screen);
  Window* t = win(top);
  if (!t) return 0;
  if (!h || top_of(win(h)) != t) h = top;
  for (Window* w = win(h); w; w = win(w->parent)) {
    if (w->hwnd == desktop()) break;
    if (w->exstyle & WS_EX_ACCEPTFILES) return w->hwnd;
    if (is_top(*w)) break;
  }
  return 0;
}

}  // namespace
}  // namespace nbwin::user

namespace nbwin::desktop {

bool input_drop(HWND top, POINT screen, const std::vector<std::string>& host_paths) {
  user::ensure_init();
  HWND to = user::receiver(top, screen);
  if (!to) return false;
  auto* d = new user::Drop;
  for (const std::string& p : host_paths) {
    std::string dos;
    if (dos::from_host(p, dos)) d->files.push_back(dos);
  }
  if (d->files.empty()) {
    delete d;
    return false;
  }
  POINT pt = screen;
  ScreenToClient(to, &pt);
  d->pt = pt;
  if (user::Window* w = user::win(to)) d->client = user::hit_test(*w, screen) == HTCLIENT;
  HDROP h = handles::alloc(handles::Kind::Other, d);
  if (!h) {
    delete d;
    return false;
  }
  if (!PostMessage(to, WM_DROPFILES, h, 0)) {
    handles::release(h);
    delete d;
    return false;
  }
  return true;
}

}  // namespace nbwin::desktop

namespace nbwin::testing {

bool drop_files(HWND hwnd, int x, int y, const std::vector<std::string>& host_paths) {
  user::Window* w = user::win(hwnd);
  if (!w) return false;
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  user::Window* top = user::top_of(w);
  return top && desktop::input_drop(top->hwnd, p, host_paths);
}

}  // namespace nbwin::testing

using nbwin::user::Drop;
using nbwin::user::drop_of;

extern "C" {

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  if (!w) return;
  if (accept)
    w->exstyle |= WS_EX_ACCEPTFILES;
  else
    w->exstyle &= ~static_cast<DWORD>(WS_EX_ACCEPTFILES);
  nbwin::user::Window* top = nbwin::user::top_of(w);
  // The desktop offers drops to the top-level window while any window in
  // it takes them; the receiver is picked at the drop.
  if (top && nbwin::desktop::backend().accept_files)
    nbwin::desktop::backend().accept_files(top->hwnd, nbwin::user::any_accepts(*top));
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  Drop* d = drop_of(drop);
  if (!d) return 0;
  if (index == 0xFFFF || index == 0xFFFFFFFFu) return static_cast<UINT>(d->files.size());
  if (index >= d->files.size()) return 0;
  const std::string& f = d->files[index];
  if (!buffer) return static_cast<UINT>(f.size());
  if (size == 0) return 0;
  size_t n = std::min<size_t>(f.size(), size - 1);
  std::memcpy(buffer, f.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, LPPOINT pt) {
  Drop* d = drop_of(drop);
  if (!d) return FALSE;
  if (pt) *pt = d->pt;
  return d->client ? TRUE : FALSE;
}

void DragFinish(HDROP drop) {
  Drop* d = drop_of(drop);
  if (!d) return;
  nbwin::handles::release(drop);
  d->tag = 0;
  delete d;
}

}  // extern "C"
