// The desktop's clipboard store: formats in the order they were put, the
// window that has it open, the owner, promises rendered on demand, and an
// outside provider (see user/clipboard.h).
#include "user/clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>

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

}  // namespace

void set_provider(const Provider* provider) { st().provider = provider ? *provider : Provider{}; }

void take_outside(const std::vector<UINT>& formats) {
  State& s = st();
  free_all();
  change_owner(0);
  s.outside = true;
  for (UINT f : formats)
    if (f && !find(f)) s.entries.push_back({f, 0});
}

bool render_bytes(UINT format, std::vector<uint8_t>& out) {
  State& s = st();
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
  s = State{};
}

}  // namespace nbwin::clipboard

using namespace nbwin::clipboard;

extern "C" {

BOOL OpenClipboard(HWND hwnd) {
  State& s = st();
  if (s.open) return FALSE;
  s.open = true;
  s.opener = hwnd;
  s.changed = false;
  return TRUE;
}

BOOL CloseClipboard(void) {
  State& s = st();
  if (!s.open) return FALSE;
  s.open = false;
  s.opener = 0;
  if (s.changed) notify_changed();
  s.changed = false;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  State& s = st();
  if (!s.open) return FALSE;
  free_all();
  change_owner(s.opener);
  s.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  State& s = st();
  if (!format) return 0;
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
  Entry* e = find(format);
  return e ? materialise(*e) : 0;
}

BOOL IsClipboardFormatAvailable(UINT format) { return find(format) ? TRUE : FALSE; }

UINT EnumClipboardFormats(UINT format) {
  State& s = st();
  if (!s.open) return 0;
  auto& v = s.entries;
  if (format == 0) return v.empty() ? 0 : v.front().format;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i].format == format) return v[i + 1].format;
  return 0;
}

int CountClipboardFormats(void) { return static_cast<int>(st().entries.size()); }

UINT RegisterClipboardFormat(LPCSTR name) {
  if (!name || !*name || std::strlen(name) > 255) return 0;
  return nbwin::user::add_atom(name);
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

HWND GetClipboardOwner(void) { return st().owner; }
HWND GetOpenClipboardWindow(void) { return st().open ? st().opener : 0; }

}  // extern "C"
