// FindResource, LoadResource and friends, and string tables.
//
// A resource handle (HRSRC) names one entry of a module's .res file and is
// made once per entry, so finding the same resource again costs no new
// handle. A loaded resource is a global block holding a copy of the data,
// shared by every LoadResource of that entry until its uses are freed.
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "kernel/codepage.h"
#include "kernel/handles.h"
#include "kernel/resfile.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

using nbwin::handles::Kind;
using Key = std::pair<HINSTANCE, size_t>;  // module, entry index

// Stores an index rather than an Entry pointer, so each use looks the module up again through
// entry_of.
struct ResHandle {
  Key key;
};

// One global block shared by the loads of an entry; uses goes up with each LoadResource and down
// with each FreeResource.
struct Loaded {
  HGLOBAL mem = 0;
  int uses = 0;
};

// Two pairs of maps that must change together: handles and objects (objects owns what the handle
// table points to), and loaded and by_mem, which are inverses of each other.
struct State {
  std::map<Key, HRSRC> handles;
  std::map<HRSRC, std::unique_ptr<ResHandle>> objects;
  std::map<Key, Loaded> loaded;
  std::map<HGLOBAL, Key> by_mem;
};

State& st() {
  static State s;
  return s;
}

// NULL becomes the running program's own handle before it enters a Key, so both spellings find the
// same HRSRC.
HINSTANCE real_instance(HINSTANCE instance) {
  return instance ? instance : GetModuleHandle(nullptr);
}

// Returns nullptr for a handle of another kind, a module with no .res file, or an index past its
// entries; key_out may be null and is set only on success.
const nbwin::res::Entry* entry_of(HRSRC resource, Key* key_out) {
  auto* rh = nbwin::handles::get_as<ResHandle>(resource, Kind::Resource);
  if (!rh) return nullptr;
  const nbwin::res::File* f = nbwin::res::module_file(rh->key.first);
  if (!f || rh->key.second >= f->entries.size()) return nullptr;
  if (key_out) *key_out = rh->key;
  return &f->entries[rh->key.second];
}

// Little-endian; the caller must have checked that at + 1 lies within b.
uint16_t rd16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  instance = real_instance(instance);
  const nbwin::res::File* f = nbwin::res::module_file(instance);
  if (!f || !name || !type) return 0;
  const nbwin::res::Entry* e =
      nbwin::res::find(*f, nbwin::res::query_id(type), nbwin::res::query_id(name));
  if (!e) return 0;
  // find returns a pointer into f->entries, so the subtraction gives the entry's index.
  Key key{instance, static_cast<size_t>(e - f->entries.data())};
  State& s = st();
  if (auto it = s.handles.find(key); it != s.handles.end()) return it->second;
  auto obj = std::make_unique<ResHandle>(ResHandle{key});
  // The handle table gets the raw pointer; moving the unique_ptr into objects afterwards does not
  // change that address.
  HRSRC h = nbwin::handles::alloc(Kind::Resource, obj.get());
  if (!h) return 0;
  s.handles[key] = h;
  s.objects[h] = std::move(obj);
  return h;
}

// The instance argument is ignored, because the handle already names its module.
HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
  Key key;
  const nbwin::res::Entry* e = entry_of(resource, &key);
  if (!e) return 0;
  State& s = st();
  if (auto it = s.loaded.find(key); it != s.loaded.end()) {
    ++it->second.uses;
    return it->second.mem;
  }
  const nbwin::res::File* f = nbwin::res::module_file(key.first);
  // An empty entry gets a fixed block and skips the lock and copy below.
  HGLOBAL mem = GlobalAlloc(e->size ? GMEM_MOVEABLE : GMEM_FIXED, static_cast<DWORD>(e->size));
  if (!mem) return 0;
  if (e->size) {
    void* p = GlobalLock(mem);
    if (!p) {
      GlobalFree(mem);
      return 0;
    }
    std::memcpy(p, f->image.data() + e->offset, e->size);
    GlobalUnlock(mem);
  }
  s.loaded[key] = {mem, 1};
  s.by_mem[mem] = key;
  return mem;
}

LPVOID LockResource(HGLOBAL loaded) { return GlobalLock(loaded); }

// TRUE means the block was not freed: other uses remain, or it is not a loaded resource. After two
// loads, the first call returns TRUE and the second frees the block and returns FALSE.
BOOL FreeResource(HGLOBAL loaded) {
  State& s = st();
  auto it = s.by_mem.find(loaded);
  if (it == s.by_mem.end()) return TRUE;
  auto lit = s.loaded.find(it->second);
  if (--lit->second.uses > 0) return TRUE;
  GlobalFree(loaded);
  s.loaded.erase(lit);
  s.by_mem.erase(it);
  return FALSE;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource) {
  const nbwin::res::Entry* e = entry_of(resource, nullptr);
  return e ? static_cast<DWORD>(e->size) : 0;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Every later failure leaves the caller an empty string.
  buffer[0] = 0;
  if (id > 0xFFFF) return 0;
  // Strings come in blocks of 16: block id/16 + 1, each string a WORD
  // count of UTF-16 units and the units, no terminator.
  std::span<const uint8_t> block =
      nbwin::res::raw(instance, MAKEINTRESOURCE(id / 16 + 1), RT_STRING);
  // Id 35 is in block 35 / 16 + 1 = 3, after skipping 35 % 16 = 3 strings. The checks keep at
  // within block.size(), so the unsigned subtractions cannot wrap; an empty block fails the first
  // one.
  size_t at = 0;
  for (UINT i = 0; i < id % 16; ++i) {
    if (block.size() - at < 2) return 0;
    size_t units = rd16(block, at);
    at += 2;
    if ((block.size() - at) / 2 < units) return 0;
    at += units * 2;
  }
  if (block.size() - at < 2) return 0;
  size_t units = rd16(block, at);
  at += 2;
  if ((block.size() - at) / 2 < units) return 0;
  std::u16string text(units, u'\0');
  for (size_t k = 0; k < units; ++k) text[k] = static_cast<char16_t>(rd16(block, at + 2 * k));
  std::string ansi = nbwin::cp::utf16le_to_ansi(text);
  // Leaves room for the terminator, which the result does not count: 8 characters with size 5 copy
  // 4 and return 4.
  size_t n = std::min(ansi.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, ansi.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace nbwin::res {

namespace {
// A plain array: modules are still freed while the program's statics are
// destroyed at exit.
constexpr int kMaxReleaseListeners = 8;
ModuleReleasedFn g_release_listeners[kMaxReleaseListeners] = {};
}  // namespace

void on_module_released(ModuleReleasedFn fn) {
  for (ModuleReleasedFn& slot : g_release_listeners) {
    if (slot == fn) return;
    if (!slot) {
      slot = fn;
      return;
    }
  }
}

void off_module_released(ModuleReleasedFn fn) {
  for (ModuleReleasedFn& slot : g_release_listeners)
    if (slot == fn) slot = nullptr;
}

// Listeners run first, while the module's blocks and handles still exist. Loaded blocks are then
// freed whatever their use count.
void module_released(HINSTANCE instance) {
  for (ModuleReleasedFn fn : g_release_listeners)
    if (fn) fn(instance);
  State& s = st();
  for (auto it = s.loaded.begin(); it != s.loaded.end();) {
    if (it->first.first == instance) {
      GlobalFree(it->second.mem);
      s.by_mem.erase(it->second.mem);
      it = s.loaded.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = s.handles.begin(); it != s.handles.end();) {
    if (it->first.first == instance) {
      // Released before its object is erased, since the handle table still points to that object.
      nbwin::handles::release(it->second);
      s.objects.erase(it->second);
      it = s.handles.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nbwin::res
