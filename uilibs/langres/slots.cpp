// LOCRES resource slots: eleven loaded resource-only libraries, each with
// the identifier range its LibInfo record declares, and the wrappers that
// find dialogs, menus, accelerator tables and other resources through them
// (or, in the INST forms, in the caller's own module first).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "lr_internal.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/shared_segment.h"

namespace {

constexpr size_t kRecordBytes = 14;  // the part of LibInfo a slot keeps

// A slot's record and settings, as every program of the desktop sees them.
struct Slot {
  WORD slot_no = 0;
  WORD version = 0;
  WORD max_len = 0;
  std::array<char, 4> language{};
  WORD low = 0;
  WORD high = 0;
  WORD log = 0;
  bool loaded = false;  // some program holds a use
};

// The slot table is one for the desktop, in a shared segment laid out by
// offsets: the last initialised slot, then per slot its record (14 bytes),
// log flag, loaded flag, the library file it was loaded from, and the
// programs holding uses (pid and count), so that the uses of a program
// that died can be given back. Each program keeps its own module handle
// of a loaded slot's library, loaded when it first needs it.
constexpr size_t kFileBytes = 128;
constexpr int kHolders = 16;
constexpr size_t kHolderBytes = 6;
constexpr size_t kOffLog = 14, kOffLoaded = 16, kOffFile = 18, kOffHolders = kOffFile + kFileBytes;
constexpr size_t kSlotBytes = kOffHolders + kHolders * kHolderBytes;
constexpr size_t kTableStart = 4;
constexpr size_t kSegmentBytes = kTableStart + LR_SLOT_COUNT * kSlotBytes;

struct State {
  nbwin::SharedSegment* segment = nullptr;
  std::array<HINSTANCE, LR_SLOT_COUNT> module{};  // this program's handles
};

State& st() {
  static State s;
  return s;
}

WORD le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
uint32_t le32(const BYTE* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The table, locked for the life of the object; data() is null when the
// segment cannot be had.
class Table {
 public:
  Table() : lock_(segment()) {
    if (lock_.ok()) data_ = nbwin::shared_segment_data(st().segment);
    if (data_) prune();
  }
  BYTE* data() const { return data_; }
  BYTE* slot(int i) const { return data_ + kTableStart + static_cast<size_t>(i) * kSlotBytes; }
  int last() const { return le16(data_); }
  void set_last(int i) { put16(data_, static_cast<WORD>(i)); }

  Slot read(int i) const {
    const BYTE* p = slot(i);
    Slot s;
    s.slot_no = le16(p);
    s.version = le16(p + 2);
    s.max_len = le16(p + 4);
    std::memcpy(s.language.data(), p + 6, 4);
    s.low = le16(p + 10);
    s.high = le16(p + 12);
    s.log = le16(p + kOffLog);
    s.loaded = le16(p + kOffLoaded) != 0;
    return s;
  }
  void write_record(int i, const Slot& s) {
    BYTE* p = slot(i);
    put16(p, s.slot_no);
    put16(p + 2, s.version);
    put16(p + 4, s.max_len);
    std::memcpy(p + 6, s.language.data(), 4);
    put16(p + 10, s.low);
    put16(p + 12, s.high);
  }
  void set_log(int i, WORD v) { put16(slot(i) + kOffLog, v); }
  void set_loaded(int i, bool v) { put16(slot(i) + kOffLoaded, v ? 1 : 0); }
  std::string file(int i) const {
    const char* f = reinterpret_cast<const char*>(slot(i) + kOffFile);
    return std::string(f, strnlen(f, kFileBytes - 1));
  }
  void set_file(int i, const std::string& f) {
    BYTE* p = slot(i) + kOffFile;
    std::memset(p, 0, kFileBytes);
    if (f.size() < kFileBytes) std::memcpy(p, f.data(), f.size());
  }

  BYTE* holder(int i, int h) const { return slot(i) + kOffHolders + static_cast<size_t>(h) * kHolderBytes; }
  WORD total_uses(int i) const {
    unsigned n = 0;
    for (int h = 0; h < kHolders; ++h) n += le16(holder(i, h) + 4);
    return static_cast<WORD>(std::min(n, 0xFFFFu));
  }
  // This program's entry; `make` takes a free one. Null when none.
  BYTE* own(int i, bool make) {
    auto me = static_cast<uint32_t>(getpid());
    BYTE* free_entry = nullptr;
    for (int h = 0; h < kHolders; ++h) {
      BYTE* e = holder(i, h);
      if (le32(e) == me) return e;
      if (!le32(e) && !free_entry) free_entry = e;
    }
    if (!make || !free_entry) return nullptr;
    put32(free_entry, me);
    put16(free_entry + 4, 0);
    return free_entry;
  }
  // Takes one use off this program, else off the first program holding one.
  void drop_use(int i) {
    BYTE* e = own(i, false);
    if (!e || !le16(e + 4))
      for (int h = 0; h < kHolders && (!e || !le16(e + 4)); ++h) e = holder(i, h);
    if (!e || !le16(e + 4)) return;
    put16(e + 4, static_cast<WORD>(le16(e + 4) - 1));
    if (!le16(e + 4)) std::memset(e, 0, kHolderBytes);
    if (!total_uses(i)) set_loaded(i, false);
  }

 private:
  static nbwin::SharedSegment* segment() {
    State& s = st();
    if (!s.segment) s.segment = nbwin::shared_segment_open("locres-slots", kSegmentBytes, nullptr);
    return s.segment;
  }
  // Uses held by programs that are gone are given back.
  void prune() {
    for (int i = 0; i < LR_SLOT_COUNT; ++i) {
      bool changed = false;
      for (int h = 0; h < kHolders; ++h) {
        BYTE* e = holder(i, h);
        auto pid = static_cast<pid_t>(le32(e));
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
          std::memset(e, 0, kHolderBytes);
          changed = true;
        }
      }
      if (changed && !total_uses(i)) set_loaded(i, false);
    }
  }

  nbwin::SharedSegmentLock lock_;
  BYTE* data_ = nullptr;
};

// This program's handle of a slot's library: loaded when the slot is
// loaded on the desktop and this program has none yet, let go when the
// slot is empty again.
HINSTANCE module_of(Table& t, int i) {
  HINSTANCE& mine = st().module[static_cast<size_t>(i)];
  if (!t.data()) return 0;
  Slot s = t.read(i);
  if (!s.loaded) {
    if (mine) FreeLibrary(mine);
    mine = 0;
    return 0;
  }
  if (!mine) {
    std::string file = t.file(i);
    HINSTANCE lib = file.empty() ? 0 : LoadLibrary(file.c_str());
    if (lib >= 32) mine = lib;
  }
  return mine;
}

bool answers(const Slot& s, WORD id) { return s.loaded && s.low <= id && id <= s.high; }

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

Slot slot_record(int i) {
  Table t;
  return t.data() ? t.read(i) : Slot{};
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
  Table t;
  if (!t.data()) return -1;
  int last = t.last();
  if (last >= 0 && last < LR_SLOT_COUNT && answers(t.read(last), id)) return last;
  for (int i = 0; i < LR_SLOT_COUNT; ++i)
    if (answers(t.read(i), id)) return i;
  return -1;
}

int find_slot(LPCSTR name) { return is_id(name) ? find_slot_id(id_of(name)) : -1; }

HINSTANCE slot_module(int slot) {
  if (slot < 0 || slot >= LR_SLOT_COUNT) return 0;
  Table t;
  return module_of(t, slot);
}

bool slot_logs(int slot) {
  return slot >= 0 && slot < LR_SLOT_COUNT && slot_record(slot).log != 0;
}

void reset_slots() {
  State& s = st();
  for (HINSTANCE& m : s.module) {
    if (m) FreeLibrary(m);
    m = 0;
  }
  Table t;
  if (t.data()) std::memset(t.data(), 0, kSegmentBytes);
}

}  // namespace lr

extern "C" {

int LR_INITRESOURCES(WORD slot, LPCSTR file, WORD log_flag) {
  if (!lr::ensure_started()) return 0;
  if (bad_slot(slot, LR_API_INITRESOURCES)) return 0;
  enum class Outcome { Done, Failed, LoadFailed, WrongSlot } outcome = Outcome::Failed;
  WORD declared = 0;
  {
    // Reports come after the table is let go: they look up slots too.
    Table t;
    if (!t.data()) return 0;
    if (t.read(slot).loaded) {
      // Loaded on the desktop: one more use; the file asked for is not looked at.
      BYTE* mine = t.own(slot, true);
      if (!mine || !module_of(t, slot)) return 0;
      put16(mine + 4, static_cast<WORD>(le16(mine + 4) + 1));
      t.set_log(slot, log_flag);
      return 1;
    }
    HINSTANCE lib = LoadLibrary(file);
    Slot record = t.read(slot);
    if (lib < 32) {
      outcome = Outcome::LoadFailed;
    } else if (!read_libinfo(lib, record)) {
      FreeLibrary(lib);
    } else {
      // The record is copied in before the check, as the information calls
      // then show what the refused library declared.
      t.write_record(slot, record);
      declared = record.slot_no;
      BYTE* mine = record.slot_no == slot ? t.own(slot, true) : nullptr;
      if (record.slot_no != slot) {
        FreeLibrary(lib);
        outcome = Outcome::WrongSlot;
      } else if (!mine) {
        FreeLibrary(lib);
      } else {
        HINSTANCE& own_module = st().module[slot];
        if (own_module) FreeLibrary(own_module);
        own_module = lib;
        put16(mine + 4, 1);
        t.set_file(slot, file ? file : "");
        t.set_log(slot, log_flag);
        t.set_loaded(slot, true);
        t.set_last(slot);
        outcome = Outcome::Done;
      }
    }
  }
  switch (outcome) {
    case Outcome::Done: return 1;
    case Outcome::LoadFailed:
      lr::report(LR_API_INITRESOURCES, LR_ERR_DLL_LOAD, LR_HINT_INSTALL,
                 {lr::text_value(file ? file : "")});
      return 0;
    case Outcome::WrongSlot:
      lr::report(LR_API_INITRESOURCES, LR_ERR_WRONG_SLOT, LR_HINT_INSTALL,
                 {lr::word_value(declared), lr::text_value(file ? file : ""),
                  lr::word_value(slot)});
      return 0;
    default: return 0;
  }
}

int LR_FREERESOURCES(WORD slot) {
  if (!lr::ensure_started()) return 0;
  if (bad_slot(slot, LR_API_FREERESOURCES)) return 0;
  Table t;
  if (!t.data() || !t.read(slot).loaded) return 0;
  t.drop_use(slot);
  // The last use on the desktop: this program's handle goes too.
  BYTE* mine = t.own(slot, false);
  if (!t.read(slot).loaded || !mine) module_of(t, slot);
  return 0;
}

HINSTANCE LR_GETRESINST(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESINST)) return 0;
  return lr::slot_module(slot);
}

int LR_GETRESLANGUAGE(WORD slot, LPSTR buffer) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESLANGUAGE)) return 0;
  if (!buffer) return 0;
  const auto lang = slot_record(slot).language;
  size_t n = strnlen(lang.data(), 3);
  std::memcpy(buffer, lang.data(), n);
  buffer[n] = '\0';
  return 1;
}

WORD LR_GETRESVERSION(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETRESVERSION)) return 0;
  return slot_record(slot).version;
}

WORD LR_GETSTRINGRESLEN(WORD slot) {
  if (!lr::ensure_started() || bad_slot(slot, LR_API_GETSTRINGRESLEN)) return 0;
  return slot_record(slot).max_len;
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
