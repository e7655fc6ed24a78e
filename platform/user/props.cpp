// Window properties, and what the desktop says about the machine.
#include <string>

#include "kernel/ansicase.h"
#include "user/internal.h"
#include "win/atom.h"
#include "win/testing_kernel.h"
#include "win/user.h"

namespace {

// The key a property is kept under: its name upper-cased, or "#n" for an
// integer atom. False for a name no property can have.
bool key_of(LPCSTR name, std::string& key) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    if (!atom) return false;
    char buf[256];
    UINT n = atom >= 0xC000 ? GlobalGetAtomName(atom, buf, sizeof buf) : 0;
    key = n ? nbwin::ansicase::upper(std::string(buf, n)) : "#" + std::to_string(atom);
    return true;
  }
  key = nbwin::ansicase::upper(name);
  return !key.empty();
}

constexpr DWORD kWinFlags = WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;
DWORD g_win_flags = kWinFlags;

}  // namespace

namespace nbwin::testing {
void set_win_flags(DWORD flags) { g_win_flags = flags ? flags : kWinFlags; }
}  // namespace nbwin::testing

extern "C" {

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  std::string key;
  if (!w || !key_of(name, key)) return FALSE;
  for (auto& [k, v] : w->props)
    if (k == key) {
      v = data;
      return TRUE;
    }
  w->props.emplace_back(std::move(key), data);
  return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  std::string key;
  if (!w || !key_of(name, key)) return 0;
  for (auto& [k, v] : w->props)
    if (k == key) return v;
  return 0;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  std::string key;
  if (!w || !key_of(name, key)) return 0;
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return 0;
}

DWORD GetWinFlags(void) { return g_win_flags; }

int GetKeyboardType(int which) {
  switch (which) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 12;
    default: return 0;
  }
}

}  // extern "C"
