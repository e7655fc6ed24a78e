// LOCRES resource slots: eleven loaded resource-only libraries, each with
// the identifier range its LibInfo record declares, and the wrappers that
// find dialogs, menus, accelerator tables and other resources through them
// (or, in the INST forms, in the caller's own module first).
#include <array>
#include <cstring>

#include "lr_internal.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

constexpr size_t kRecordBytes = 14;  // the part of LibInfo a slot keeps

struct Slot {
  WORD slot_no = 0;
  WORD version = 0;
  WORD max_len = 0;
  std::array<char, 4> language{};
  WORD low = 0;
  WORD high = 0;
  WORD log = 0;
  HINSTANCE module = 0;
  WORD uses = 0;
};

struct State {
  std::array<Slot, LR_SLOT_COUNT> slots{};
  int last = 0;  // the slot most recently filled by a first load
};

State& st() {
  static State s;
  return s;
}

WORD le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool answers(const Slot& s, WORD id) { return s.module && s.low <= id && id <= s.high; }

bool bad_slot(WORD slot, int api) {
  if (slot < LR_SLOT_COUNT) return false;
  lr::report(api, LR_ERR_BAD_SLOT, LR_HINT_INSTALL, {lr::word_value(slot)});
  return true;
}

// Copies the first 14 bytes of the library's LibInfo into the slot; false
// when the record is missing, unreadable or too short.
bool read_libinfo(HINSTANCE lib, Slot& slot) {
  HRSRC info = FindResource(lib, "LibInfo", RT_RCDATA);
  if (!info) return false;
  if (SizeofResource(lib, info) < kRecordBytes) return false;
  HGLOBAL loaded = LoadResource(lib, info);
  if (!loaded) return false;
  auto* p = static_cast<const BYTE*>(LockResource(loaded));
  if (!p) {
    FreeResource(loaded);
    return false;
  }
  slot.slot_no = le16(p);
  slot.version = le16(p + 2);
  slot.max_len = le16(p + 4);
  std::memcpy(slot.language.data(), p + 6, 4);
  slot.low = le16(p + 10);
  slot.high = le16(p + 12);
  UnlockResource(loaded);
  FreeResource(loaded);
  return true;
}

DWORD found_value(HRSRC res, HINSTANCE module) {
  return static_cast<DWORD>(MAKELONG(res, module));
}

int dialog_through_slots(LPCSTR name, HWND owner, DLGPROC proc, bool param, LPARAM init) {
  int slot = lr::find_slot(name);
  if (slot < 0) return -1;
  lr::vlmui_announce(lr::id_of(name));
  return lr::vlmui_dialog_box(lr::slot_module(slot), name, owner, proc, param, init);
}

HWND create_through_slots(LPCSTR name, HWND owner, DLGPROC proc, bool param, LPARAM init) {
  int slot = lr::find_slot(name);
  if (slot < 0) return 0;
  lr::vlmui_announce(lr::id_of(name));
  return lr::vlmui_create_dialog(lr::slot_module(slot), name, owner, proc, param, init);
}

int dialog_inst(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                LPARAM init) {
  if (inst) {
    lr::vlmui_announce(lr::id_of(name));
    int r = lr::vlmui_dialog_box(inst, name, owner, proc, param, init);
    if (r != -1) return r;
  }
  return dialog_through_slots(name, owner, proc, param, init);
}

HWND create_inst(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, bool param,
                 LPARAM init) {
  if (inst) {
    lr::vlmui_announce(lr::id_of(name));
    if (HWND w = lr::vlmui_create_dialog(inst, name, owner, proc, param, init)) return w;
  }
  return create_through_slots(name, owner, proc, param, init);
}

}  // namespace

namespace lr {

int find_slot_id(WORD id) {
  State& s = st();
  if (s.last >= 0 && s.last < LR_SLOT_COUNT && answers(s.slots[s.last], id)) return s.last;
  for (int i = 0; i < LR_SLOT_COUNT; ++i)
    if (answers(s.slots[i], id)) return i;
  return -1;
}

int find_slot(LPCSTR name) { return is_id(name) ? find_slot_id(id_of(name)) : -1; }

HINSTANCE slot_module(int slot) {
  return slot >= 0 && slot < LR_SLOT_COUNT ? st().slots[slot].module : 0;
}

bool slot_logs(int slot) {
  return slot >= 0 && slot < LR_SLOT_COUNT && st().slots[slot].log != 0;
}

void reset_slots() {
  State& s = st();
  for (Slot& slot : s.slots)
    if (slot.module) FreeLibrary(slot.module);
  s = State{};
}

}  // namespace lr

extern "C" {

int LR_INITRESOURCES(WORD slot, LPCSTR file, WORD log_flag) {
  if (!lr::ensure_started()) return 0;
  if (bad_slot(slot, LR_API_INITRESOURCES)) return 0;
  Slot& s = st().slots[slot];
  if (s.module) {
    ++s.uses;
    s.log = log_flag;
    return 1;
  }
  HINSTANCE lib = LoadLibrary(file);
  if (lib < 32) {
    lr::report(LR_API_INITRESOURCES, LR_ERR_DLL_LOAD, LR_HINT_INSTALL,
               {lr::text_value(file ? file : "")});
    return 0;
  }
  Slot record = s;
  if (!read_libinfo(lib, record)) {
    FreeLibrary(lib);
    return 0;
  }
  // The record is copied in before the check, as the information calls
  // then show what the refused library declared.
  s.slot_no = record.slot_no;
  s.version = record.version;
  s.max_len = record.max_len;
  s.language = record.language;
  s.low = record.low;
  s.high = record.high;
  if (s.slot_no != slot) {
    FreeLibrary(lib);
    lr::report(LR_API_INITRESOURCES, LR_ERR_WRONG_SLOT, LR_HINT_INSTALL,
               {lr::word_value(record.slot_no), lr::text_value(file ? file : ""),
                lr::word_value(slot)});
    return 0;
  }
  s.log = log_flag;
  s.module = lib;
  s.uses = 1;
  st().last = slot;
  return 1;
}

int LR_FREERESOURCES(WORD slot) {
  if (!lr::ensure_started()) return 0;
  if (bad_slot(slot, LR_API_FREERESOURCES)) return 0;
  Slot& s = st().slots[slot];
  if (s.module) {
    if (s.uses > 0) --s.uses;
    if (s.uses == 0) {
      FreeLibrary(s.module);
      s.module = 0;
    }
  }
  return 0;
}

HINSTANCE LR_GETRESINST(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESINST)) return 0;
  return st().slots[slot].module;
}

int LR_GETRESLANGUAGE(WORD slot, LPSTR buffer) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESLANGUAGE)) return 0;
  if (!buffer) return 0;
  const auto& lang = st().slots[slot].language;
  size_t n = strnlen(lang.data(), 3);
  std::memcpy(buffer, lang.data(), n);
  buffer[n] = '\0';
  return 1;
}

WORD LR_GETRESVERSION(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESVERSION)) return 0;
  return st().slots[slot].version;
}

WORD LR_GETSTRINGRESLEN(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETSTRINGRESLEN)) return 0;
  return st().slots[slot].max_len;
}

int LR_GETSTATS(WORD, WORD) { return 0; }

int LR_DIALOGBOX(LPCSTR name, HWND owner, DLGPROC proc) {
  if (!lr::ensure_started()) return -1;
  return dialog_through_slots(name, owner, proc, false, 0);
}

int LR_DIALOGBOXPARAM(LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
  if (!lr::ensure_started()) return -1;
  return dialog_through_slots(name, owner, proc, true, init);
}

HWND LR_CREATEDIALOG(LPCSTR name, HWND owner, DLGPROC proc) {
  if (!lr::ensure_started()) return 0;
  return create_through_slots(name, owner, proc, false, 0);
}

HWND LR_CREATEDIALOGPARAM(LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
  if (!lr::ensure_started()) return 0;
  return create_through_slots(name, owner, proc, true, init);
}

int LR_DIALOGBOXINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  if (!lr::ensure_started()) return -1;
  return dialog_inst(inst, name, owner, proc, false, 0);
}

int LR_DIALOGBOXPARAMINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
  if (!lr::ensure_started()) return -1;
  return dialog_inst(inst, name, owner, proc, true, init);
}

HWND LR_CREATEDIALOGINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  if (!lr::ensure_started()) return 0;
  return create_inst(inst, name, owner, proc, false, 0);
}

HWND LR_CREATEDIALOGPARAMINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc,
                              LPARAM init) {
  if (!lr::ensure_started()) return 0;
  return create_inst(inst, name, owner, proc, true, init);
}

DWORD LR_FINDRESOURCE(LPCSTR name, LPCSTR type) {
  if (!lr::ensure_started()) return 0;
  HINSTANCE module = lr::slot_module(lr::find_slot(name));
  if (!module) return 0;
  HRSRC res = FindResource(module, name, type);
  return res ? found_value(res, module) : 0;
}

DWORD LR_FINDRESOURCEINST(HINSTANCE inst, LPCSTR name, LPCSTR type) {
  if (!lr::ensure_started()) return 0;
  if (inst)
    if (HRSRC res = FindResource(inst, name, type)) return found_value(res, inst);
  return LR_FINDRESOURCE(name, type);
}

HGLOBAL LR_LOADRESOURCE(DWORD found) {
  if (!HIWORD(found)) return 0;
  return LoadResource(HIWORD(found), LOWORD(found));
}

DWORD LR_SIZEOFRESOURCE(DWORD found) {
  if (!HIWORD(found)) return 0;
  return SizeofResource(HIWORD(found), LOWORD(found));
}

HMENU LR_LOADMENU(LPCSTR name) {
  if (!lr::ensure_started()) return 0;
  HINSTANCE module = lr::slot_module(lr::find_slot(name));
  return module ? lr::load_menu(module, name) : 0;
}

HMENU LR_LOADMENUINST(HINSTANCE inst, LPCSTR name) {
  if (!lr::ensure_started()) return 0;
  if (inst)
    if (HMENU m = lr::load_menu(inst, name)) return m;
  return LR_LOADMENU(name);
}

HACCEL LR_LOADACCELERATORS(LPCSTR name) {
  if (!lr::ensure_started()) return 0;
  HINSTANCE module = lr::slot_module(lr::find_slot(name));
  return module ? lr::load_accelerators(module, name) : 0;
}

HACCEL LR_LOADACCELERATORSINST(HINSTANCE inst, LPCSTR name) {
  if (!lr::ensure_started()) return 0;
  if (inst)
    if (HACCEL a = lr::load_accelerators(inst, name)) return a;
  return LR_LOADACCELERATORS(name);
}

}  // extern "C"
