// The clipboard store's side doors: an outside clipboard (the X selection
// bridge) joins the desktop's clipboard through one provider, and the
// window layer tells the store when a window goes.
//
// The provider sees every change our programs make and renders on demand
// what an outside owner holds:
//   - `changed` runs when a program of ours closes the clipboard after
//     changing it, with the formats it now holds, in order; the provider
//     claims the outside selection then, and fetches the bytes later with
//     render_bytes when someone outside asks.
//   - take_outside says that an outside program now holds the clipboard,
//     with the formats it offers; our old owner gets WM_DESTROYCLIPBOARD.
//     GetClipboardData of such a format calls `render`, which fills the
//     bytes (CF_TEXT: Windows-1252 text ending in NUL), and the store keeps
//     them in a global block until the clipboard next changes.
// Only memory formats travel as bytes; CF_BITMAP stays with our programs.
#pragma once

#include <cstdint>
#include <vector>

#include "win/types.h"

namespace nbwin::clipboard {

struct Provider {
  void* user = nullptr;
  void (*changed)(void* user, const std::vector<UINT>& formats) = nullptr;
  bool (*render)(void* user, UINT format, std::vector<uint8_t>& out) = nullptr;
};

// Installs (or, with nullptr, removes) the provider; the store copies it.
void set_provider(const Provider* provider);
void take_outside(const std::vector<UINT>& formats);
// The bytes of a memory format as the clipboard holds it now (a promise
// is rendered first); false when absent, a bitmap, or the clipboard is
// open in the middle of a change.
bool render_bytes(UINT format, std::vector<uint8_t>& out);

// Window layer: an owner or opener window is going; an owner with open
// promises gets WM_RENDERALLFORMATS when it still can answer.
void window_gone(HWND hwnd, bool can_render);
// Desktop reset for tests: frees everything; the provider stays.
void reset();

}  // namespace nbwin::clipboard
