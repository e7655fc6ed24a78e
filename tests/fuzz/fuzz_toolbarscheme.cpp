// Fuzzes the toolbar's scheme blocks, which come from scheme files the user
// can edit: the bytes go to TB_SETSCHEME as a block, then the toolbar is
// painted, clicked and its buttons copied out. Every text of every button
// must end inside its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolbar.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/user.h"

namespace {

HWND g_toolbar = 0;

void make_toolbar() {
  if (g_toolbar && IsWindow(g_toolbar)) return;
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "FuzzOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindow("FuzzOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 200,
                            0, 0, 0, nullptr);
  g_toolbar = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_TOOLTIPS);
  std::vector<uint8_t> bits(16 * 8 * 15 * 4, 0xC0);
  for (size_t i = 0; i < bits.size(); i += 28) bits[i] = 0;
  HBITMAP strip = CreateBitmap(16 * 8, 15, 1, 32, bits.data());
  TB_ADDBITMAP(g_toolbar, 0, strip, 8);
  TB_SHOW(g_toolbar, TRUE);
}

bool ended(const uint8_t* item, int offset, int size) {
  return std::memchr(item + offset, 0, static_cast<size_t>(size)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  make_toolbar();
  if (!g_toolbar) return 0;
  size = std::min<size_t>(size, TBSB_SIZE(64) + 8);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size ? size : 1));
  if (!block) return 0;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  TB_SETSCHEME(g_toolbar, block);
  // A click and a toggle somewhere along the row, then a paint.
  const int x = size > 40 ? 8 + data[size - 1] % 200 : 20;
  SendMessage(g_toolbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
  SendMessage(g_toolbar, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
  InvalidateRect(g_toolbar, nullptr, TRUE);
  UpdateWindow(g_toolbar);
  const LRESULT n = SendMessage(g_toolbar, TBM_BUTTONCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    uint8_t item[TBI_SIZE];
    if (!SendMessage(g_toolbar, TBM_GETBUTTON, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(item)))
      std::abort();
    if (!ended(item, TBI_LABEL, TBI_LABEL_SIZE) ||
        !ended(item, TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE) || !ended(item, TBI_GROUP, TBI_GROUP_SIZE))
      std::abort();
  }
  return 0;
}
