// The desktop's clipboard store: formats in the order they were put, the
// window that has it open, the owner, promises rendered on demand, and an
// outside provider (see user/clipboard.h).
#include "user/clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/client.h"
#include "user/internal.h"
#include "win/clipboard.h"
#include "win/gdi.h"
#include "win/memory.h"

namespace nbwin::clipboard {
namespace {

struct Entry {
  UINT format = 0;
  HANDLE handle = 0;  // 0: a promise (owner renders) or an outside format
};

struct State {
  bool open = false;
  HWND opener = 0;
  HWND owner = 0;
  bool changed = false;   // since it was opened
  bool outside = false;   // entries belong to the provider's owner
  UINT rendering = 0;     // format the owner is rendering now
  std::vector<Entry> entries;
  Provider provider;
};

State& st() {
  static State s;
  return s;
}

bool is_gdi_format(UINT f) {
  return f == CF_BITMAP || f == CF_DSPBITMAP || f == CF_PALETTE ||
         (f >= CF_GDIOBJFIRST && f <= CF_GDIOBJLAST);
}

// Private formats are the owner's to free (on WM_DESTROYCLIPBOARD).
void free_handle(UINT format, HANDLE h) {
  if (!h) return;
  if (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) return;
  if (is_gdi_format(format))
    DeleteObject(h);
  else
    GlobalFree(h);
}

Entry* find(UINT format) {
  for (Entry& e : st().entries)
    if (e.format == format) return &e;
  return nullptr;
}

void free_all() {
  State& s = st();
  for (const Entry& e : s.entries) free_handle(e.format, e.handle);
  s.entries.clear();
}

// A new owner (or none): the old one hears that its data is gone.
void change_owner(HWND owner) {
  State& s = st();
  HWND old = s.owner;
  s.owner = owner;
  s.outside = false;
  if (old && IsWindow(old)) SendMessage(old, WM_DESTROYCLIPBOARD, 0, 0);
}

HGLOBAL block_of_bytes(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(bytes.size()));
  if (!h) return 0;
  if (void* p = GlobalLock(h)) {
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
  }
  GlobalFree(h);
  return 0;
}

// The handle of an entry, rendering a promise or an outside format first.
HANDLE materialise(Entry& e) {
  State& s = st();
  if (e.handle) return e.handle;
  UINT format = e.format;
  if (s.outside) {
    if (!s.provider.render || is_gdi_format(format)) return 0;
    std::vector<uint8_t> bytes;
    if (!s.provider.render(s.provider.user, format, bytes)) return 0;
    HGLOBAL h = block_of_bytes(bytes);
    Entry* again = find(format);  // the provider may have changed the list
    if (!again) {
      if (h) GlobalFree(h);
      return 0;
    }
    again->handle = h;
    return h;
  }
  if (!s.owner || !IsWindow(s.owner)) return 0;
  s.rendering = format;
  SendMessage(s.owner, WM_RENDERFORMAT, static_cast<WPARAM>(format), 0);
  s.rendering = 0;
  Entry* again = find(format);  // the owner may have changed the list
  return again ? again->handle : 0;
}

void notify_changed() {
  State& s = st();
  if (!s.provider.changed) return;
  std::vector<UINT> formats;
  for (const Entry& e : s.entries) formats.push_back(e.format);
  s.provider.changed(s.provider.user, formats);
}

// ---- the desktop's clipboard, held by the broker --------------------------
// Memory formats are desktop blocks, so their handles work in every
// program; a bitmap travels as a block holding its image (kind 1) and
// each program that reads it gets a bitmap of its own, kept until the
// clipboard changes. An outside provider's formats are promises of a
// hidden bridge window that renders them through the provider.
namespace desk {

constexpr uint8_t kMemory = 0;
constexpr uint8_t kBitmapImage = 1;

struct Local {
  HWND owner_here = 0;  // the owner, when it is a window of ours
  std::vector<std::pair<uint16_t, HBITMAP>> bitmaps;  // image block -> ours
  HWND bridge = 0;
};

Local& loc() {
  static Local l;
  return l;
}

bool on() { return nbwin::desktop::connected(); }

void drop_stale_bitmaps() {
  Local& l = loc();
  if (l.bitmaps.empty()) return;
  uint16_t keep = 0;
  uint8_t kind = 0;
  HWND owner = 0;
  if (!nbwin::desktop::clip_get(CF_BITMAP, keep, kind, owner)) keep = 0;
  for (auto it = l.bitmaps.begin(); it != l.bitmaps.end();) {
    if (it->first != keep) {
      DeleteObject(it->second);
      it = l.bitmaps.erase(it);
    } else {
      ++it;
    }
  }
}

// A bitmap as a block: width, height (words), planes, bits per pixel
// (bytes), row bytes (word), then the rows.
HGLOBAL image_of(HBITMAP bmp) {
  BITMAP bm{};
  if (!GetObject(bmp, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return 0;
  size_t bits = static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(8 + bits));
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  if (!p) {
    if (h) GlobalFree(h);
    return 0;
  }
  auto put16 = [&](size_t at, int v) {
    p[at] = static_cast<uint8_t>(v & 0xFF);
    p[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  put16(0, bm.bmWidth);
  put16(2, bm.bmHeight);
  p[4] = bm.bmPlanes;
  p[5] = bm.bmBitsPixel;
  put16(6, bm.bmWidthBytes);
  GetBitmapBits(bmp, static_cast<LONG>(bits), p + 8);
  GlobalUnlock(h);
  return h;
}

HBITMAP bitmap_of(uint16_t block) {
  Local& l = loc();
  for (const auto& [b, bmp] : l.bitmaps)
    if (b == block) return bmp;
  const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return 0;
  size_t size = GlobalSize(block);
  HBITMAP bmp = 0;
  if (size >= 8) {
    int w = p[0] | (p[1] << 8), hgt = p[2] | (p[3] << 8), row = p[6] | (p[7] << 8);
    // The image must hold the rows its header claims.
    if (w > 0 && hgt > 0 && row > 0 && static_cast<size_t>(row) * hgt <= size - 8)
      bmp = CreateBitmap(w, hgt, p[4], p[5], p + 8);
  }
  GlobalUnlock(block);
  if (bmp) l.bitmaps.emplace_back(block, bmp);
  return bmp;
}

LRESULT bridge_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  if (msg == WM_RENDERFORMAT && s.provider.render) {
    std::vector<uint8_t> bytes;
    if (s.provider.render(s.provider.user, static_cast<UINT>(wp), bytes))
      if (HGLOBAL h = block_of_bytes(bytes))
        if (!SetClipboardData(static_cast<UINT>(wp), h)) GlobalFree(h);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

HWND bridge() {
  Local& l = loc();
  if (l.bridge && IsWindow(l.bridge)) return l.bridge;
  WNDCLASS wc{};
  wc.lpfnWndProc = &bridge_proc;
  wc.lpszClassName = "NbClipboardBridge";
  RegisterClass(&wc);
  l.bridge = CreateWindow("NbClipboardBridge", "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  return l.bridge;
}

}  // namespace desk

}  // namespace

void set_provider(const Provider* provider) { st().provider = provider ? *provider : Provider{}; }

void take_outside(const std::vector<UINT>& formats) {
  State& s = st();
  if (desk::on()) {
    HWND b = desk::bridge();
    if (!b || !OpenClipboard(b)) return;
    EmptyClipboard();
    for (UINT f : formats)
      if (f && !is_gdi_format(f)) SetClipboardData(f, 0);
    // Closed without CloseClipboard: the provider needs no word of a
    // change it made itself.
    bool changed = false;
    nbwin::desktop::clip_close(changed);
    s.open = false;
    s.opener = 0;
    s.changed = false;
    return;
  }
  free_all();
  change_owner(0);
  s.outside = true;
  for (UINT f : formats)
    if (f && !find(f)) s.entries.push_back({f, 0});
}

bool render_bytes(UINT format, std::vector<uint8_t>& out) {
  State& s = st();
  if (desk::on()) {
    if (is_gdi_format(format) || s.open || !OpenClipboard(0)) return false;
    bool ok = false;
    if (HANDLE h = GetClipboardData(format)) {
      if (const void* p = GlobalLock(h)) {
        auto bytes = static_cast<const uint8_t*>(p);
        out.assign(bytes, bytes + GlobalSize(h));
        GlobalUnlock(h);
        ok = true;
      }
    }
    CloseClipboard();
    return ok;
  }
  if (s.open && s.changed) return false;
  if (is_gdi_format(format)) return false;
  Entry* e = find(format);
  if (!e) return false;
  HANDLE h = materialise(*e);
  if (!h) return false;
  const void* p = GlobalLock(h);
  if (!p) return false;
  auto bytes = static_cast<const uint8_t*>(p);
  out.assign(bytes, bytes + GlobalSize(h));
  GlobalUnlock(h);
  return true;
}

void window_gone(HWND hwnd, bool can_render) {
  State& s = st();
  if (desk::on()) {
    if (s.open && s.opener == hwnd) CloseClipboard();
    desk::Local& l = desk::loc();
    if (l.owner_here != hwnd) return;
    l.owner_here = 0;
    nbwin::desktop::ClipState cs;
    if (!can_render || !nbwin::desktop::clip_state(cs) || cs.owner != hwnd) return;
    for (UINT f : cs.formats) {
      uint16_t h = 0;
      uint8_t kind = 0;
      HWND owner = 0;
      if (nbwin::desktop::clip_get(f, h, kind, owner) && !h) {
        SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
        break;
      }
    }
    return;  // the broker drops promises left open when the owner's program goes
  }
  if (s.open && s.opener == hwnd) {
    s.open = false;
    s.opener = 0;
  }
  if (s.owner != hwnd) return;
  bool promised = std::any_of(s.entries.begin(), s.entries.end(),
                              [](const Entry& e) { return e.handle == 0; });
  if (promised && !s.outside) {
    if (can_render) {
      s.rendering = 0xFFFF;  // any format may be set now
      SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
      s.rendering = 0;
    }
    // Promises the owner did not keep are gone with it.
    s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                   [](const Entry& e) { return e.handle == 0; }),
                    s.entries.end());
  }
  s.owner = 0;
}

void reset() {
  State& s = st();
  free_all();
  Provider keep = s.provider;  // the backend's, and the backend outlives resets
  s = State{};
  s.provider = keep;
  desk::loc().owner_here = 0;
  for (auto& [block, bmp] : desk::loc().bitmaps) DeleteObject(bmp);
  desk::loc().bitmaps.clear();
}

}  // namespace nbwin::clipboard

using namespace nbwin::clipboard;

extern "C" {

BOOL OpenClipboard(HWND hwnd) {
  State& s = st();
  if (s.open) return FALSE;
  if (desk::on()) {
    if (!nbwin::desktop::clip_open(hwnd)) return FALSE;
    desk::drop_stale_bitmaps();
  }
  s.open = true;
  s.opener = hwnd;
  s.changed = false;
  return TRUE;
}

BOOL CloseClipboard(void) {
  State& s = st();
  if (!s.open) return FALSE;
  if (desk::on()) {
    bool changed = false;
    nbwin::desktop::clip_close(changed);
    s.open = false;
    s.opener = 0;
    s.changed = false;
    if (changed && s.provider.changed) {
      nbwin::desktop::ClipState cs;
      if (nbwin::desktop::clip_state(cs)) s.provider.changed(s.provider.user, cs.formats);
    }
    return TRUE;
  }
  s.open = false;
  s.opener = 0;
  if (s.changed) notify_changed();
  s.changed = false;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  State& s = st();
  if (!s.open) return FALSE;
  if (desk::on()) {
    HWND old = 0;
    if (!nbwin::desktop::clip_empty(old)) return FALSE;
    desk::drop_stale_bitmaps();
    desk::loc().owner_here = s.opener;
    s.changed = true;
    if (old && IsWindow(old)) SendMessage(old, WM_DESTROYCLIPBOARD, 0, 0);
    return TRUE;
  }
  free_all();
  change_owner(s.opener);
  s.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  State& s = st();
  if (!format) return 0;
  if (desk::on()) {
    // The broker decides who may set (the opener, or the owner rendering).
    if (!data) return nbwin::desktop::clip_set(format, 0, desk::kMemory) ? data : 0;
    HGLOBAL block = 0;
    uint8_t kind = desk::kMemory;
    if (is_gdi_format(format)) {
      if (format != CF_BITMAP && format != CF_DSPBITMAP) return 0;  // nothing to carry it
      block = desk::image_of(data);
      kind = desk::kBitmapImage;
    } else if (nbwin::desktop::is_shared(data)) {
      block = data;
    } else {
      // A block of this program alone: the clipboard takes a desktop copy.
      const void* p = GlobalLock(data);
      if (!p) return 0;
      auto bytes = static_cast<const uint8_t*>(p);
      block = block_of_bytes(std::vector<uint8_t>(bytes, bytes + GlobalSize(data)));
      GlobalUnlock(data);
    }
    if (!block || !nbwin::desktop::clip_set(format, block, kind)) {
      if (block && block != data) GlobalFree(block);
      return 0;
    }
    // The clipboard owns what it was given; the original goes now.
    if (block != data) {
      if (kind == desk::kBitmapImage) DeleteObject(data);
      else GlobalFree(data);
    }
    if (s.open) s.changed = true;
    return kind == desk::kBitmapImage ? desk::bitmap_of(block) : block;
  }
  bool rendering = s.rendering != 0 && (s.rendering == 0xFFFF || s.rendering == format);
  if (!s.open && !rendering) return 0;
  if (s.outside) {
    // Writing over an outside owner's list without emptying it first.
    s.entries.clear();
    s.outside = false;
  }
  if (Entry* e = find(format)) {
    if (e->handle != data) free_handle(format, e->handle);
    e->handle = data;
  } else {
    s.entries.push_back({format, data});
  }
  if (!rendering) s.changed = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  State& s = st();
  if (!s.open) return 0;
  if (desk::on()) {
    uint16_t h = 0;
    uint8_t kind = 0;
    HWND owner = 0;
    if (!nbwin::desktop::clip_get(format, h, kind, owner)) return 0;
    if (!h && owner) {
      SendMessage(owner, WM_RENDERFORMAT, static_cast<WPARAM>(format), 0);
      if (!nbwin::desktop::clip_get(format, h, kind, owner)) return 0;
    }
    if (!h) return 0;
    return kind == desk::kBitmapImage ? desk::bitmap_of(h) : h;
  }
  Entry* e = find(format);
  return e ? materialise(*e) : 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (desk::on()) {
    nbwin::desktop::ClipState cs;
    if (!nbwin::desktop::clip_state(cs)) return FALSE;
    return std::find(cs.formats.begin(), cs.formats.end(), format) != cs.formats.end();
  }
  return find(format) ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  State& s = st();
  if (!s.open) return 0;
  std::vector<UINT> v;
  if (desk::on()) {
    nbwin::desktop::ClipState cs;
    if (!nbwin::desktop::clip_state(cs)) return 0;
    v = cs.formats;
  } else {
    for (const Entry& e : s.entries) v.push_back(e.format);
  }
  if (format == 0) return v.empty() ? 0 : v.front();
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] == format) return v[i + 1];
  return 0;
}

int CountClipboardFormats(void) {
  if (desk::on()) {
    nbwin::desktop::ClipState cs;
    return nbwin::desktop::clip_state(cs) ? static_cast<int>(cs.formats.size()) : 0;
  }
  return static_cast<int>(st().entries.size());
}

UINT RegisterClipboardFormat(LPCSTR name) {
  if (!name || !*name || std::strlen(name) > 255) return 0;
  return nbwin::user::register_name(name);
}

int GetClipboardFormatName(UINT format, LPSTR buffer, int size) {
  if (!buffer || size <= 0 || format < 0xC000 || format > 0xFFFF) return 0;
  std::string name;
  if (!nbwin::user::atom_name(static_cast<ATOM>(format), name)) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HWND GetClipboardOwner(void) {
  if (desk::on()) {
    nbwin::desktop::ClipState cs;
    return nbwin::desktop::clip_state(cs) ? cs.owner : 0;
  }
  return st().owner;
}

HWND GetOpenClipboardWindow(void) {
  if (desk::on()) {
    nbwin::desktop::ClipState cs;
    return nbwin::desktop::clip_state(cs) ? cs.opener : 0;
  }
  return st().open ? st().opener : 0;
}

}  // extern "C"
