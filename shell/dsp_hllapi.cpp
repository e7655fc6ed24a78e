// The session's side of the WinHLLAPI provider: attach and detach, the
// session table, the session callback and the answers to "ZAZEVID to
// Session msg".
//
// The table points into the session's own data. The model keeps a few of
// its flags as bools; the provider reads 16-bit words, so those live in a
// small mirror refreshed before every provider entry.
#include <cstring>

#include "dsp.h"
#include "hllsession.h"
#include "profile.h"
#include "s5250.h"
#include "s5250kbd.h"

namespace {

// The provider is given the addresses of these fields, so they must stay in place while it is
// attached. The flags are renewed by refresh_mirror; the code page and title are set only when a
// table is built, so a later profile change shows at the next attach.
struct Mirror {
  uint16_t system_available = 0, inhibited = 0, message_waiting = 0, insert = 0;
  uint16_t code_page = 37;
  char title[64] = {};
};

// The single attachment of this session. The entry pointer is valid only while the library is
// loaded, and attached is set only after the provider has been given the table.
struct HllapiAttach {
  char letter = 0;
  HINSTANCE library = 0;
  HllSessAttachProc entry = nullptr;
  bool attached = false;
  Mirror mirror;
  uint32_t close_intercepts = 0, close_requests = 0;
  uint8_t intercept_mode = 0;
  uint8_t intercepted_key[6] = {};
};
HllapiAttach g_hll;

void refresh_mirror() {
  const S5250Model& m = s5250_model();
  Mirror& x = g_hll.mirror;
  x.system_available = m.session_available ? 1 : 0;
  x.inhibited = m.keyboard_inhibited ? 1 : 0;
  x.message_waiting = m.message_waiting ? 1 : 0;
  x.insert = m.insert_flag ? 1 : 0;
}

// The entry point lies inside the library, so both are cleared together; a later attach loads and
// looks it up afresh.
void free_library() {
  if (g_hll.library) FreeLibrary(g_hll.library);
  g_hll.library = 0;
  g_hll.entry = nullptr;
  g_hll.attached = false;
}

SessionPointerTable build_table() {
  S5250Model& m = s5250_model();
  const SessionProfile& p = profile_state().profile;
  Mirror& x = g_hll.mirror;
  x.code_page = static_cast<uint16_t>(p.chrid_codepage);
  // Copies at most 63 characters; the last byte is never written and stays zero, so a long title
  // is cut but still terminated.
  std::strncpy(x.title, p.title.c_str(), sizeof x.title - 1);
  // Static because its address goes into the table and must outlive this call.
  static uint8_t device_flags = 0;
  device_flags = p.device_caps;
  refresh_mirror();
  SessionPointerTable t{};
  t.window = static_cast<uint16_t>(dsp_state().session);
  t.callback = &FHLLSESSPROC;
  // The provider finds each item by its position alone, so the order here is part of the
  // interface: an entry moved or inserted would shift the meaning of those after it.
  void* ptrs[kHllPointerCount] = {
      m.ps.data(), m.attribute_plane, &m.current_attribute, m.fields.data(), &m.field_count,
      &m.field_sequence, &m.fields_modified, &m.rows, &m.columns, &m.geometry_flags, &device_flags,
      &x.system_available, &x.inhibited, &x.message_waiting, &x.insert, m.state.data(), &m.level,
      m.host_to_pc.data(), m.pc_to_host.data(), &m.cursor, &x.code_page, &m.ps_changes,
      &m.status_changes, x.title, &g_hll.close_intercepts, &g_hll.close_requests,
      &g_hll.intercept_mode, g_hll.intercepted_key};
  std::memcpy(t.pointers, ptrs, sizeof ptrs);
  return t;
}

// The function-table row whose key mnemonic (the row's first bytes) is `name`.
int row_of_mnemonic(const char* name) {
  const KeyTables& kt = key_tables();
  for (int r = 1; r < kt.function_count; ++r) {
    const uint8_t* row = kt.functions.data() + static_cast<size_t>(r) * kFunctionRowSize;
    // One byte longer than what is copied and zeroed first, so a mnemonic that fills all five
    // bytes still ends. Rows without a mnemonic are skipped, and case matters in the comparison.
    char mnemonic[6] = {};
    std::memcpy(mnemonic, row, 5);
    if (mnemonic[0] && std::strcmp(mnemonic, name) == 0) return r;
  }
  return -1;
}

bool wide_keyboard_state() {
  const S5250Model& m = s5250_model();
  // The level is checked against the state array before it is used as an index; a level out of
  // range counts as not being in this state.
  return m.level < m.state.size() && (m.state[m.level] & 0x0800) != 0;
}

}  // namespace

void AttachHllapiProvider() {
  g_hll.letter = profile_state().profile.hllapi_name;
  if (!g_hll.letter || !dsp_state().session) return;
  if (!g_hll.library) {
    // Only the program directory is searched: no other copy is ever loaded.
    HINSTANCE lib = LoadLibrary("vhllapi.dll");
    if (lib < 32) return;
    g_hll.library = lib;
    g_hll.entry = reinterpret_cast<HllSessAttachProc>(reinterpret_cast<void*>(GetProcAddress(lib, "WinHLLAPISESSATTACH")));
  }
  // A missing export or a zero answer to the startup call both mean that there is nothing to
  // attach to, so the library is released again.
  if (!g_hll.entry || g_hll.entry(kHllStartupCount, static_cast<uint8_t>(g_hll.letter), nullptr) == 0) {
    free_library();
    return;
  }
  SessionPointerTable t = build_table();
  g_hll.entry(kHllAttach, static_cast<uint8_t>(g_hll.letter), &t);
  g_hll.attached = true;
}

void DetachHllapiProvider() {
  // The provider must let go of the session before its code is unloaded. The library is released
  // even when no attach was completed.
  if (g_hll.attached && g_hll.entry) g_hll.entry(kHllDetach, static_cast<uint8_t>(g_hll.letter), nullptr);
  free_library();
}

void HllapiIdle() {
  if (!g_hll.attached || !g_hll.entry) return;
  // The provider reads the mirror and not the model's bools, so without this it would see the
  // flags of the previous call.
  refresh_mirror();
  g_hll.entry(kHllIdle, static_cast<uint8_t>(g_hll.letter), nullptr);
}

bool HllapiAttached() { return g_hll.attached; }

extern "C" uint32_t FHLLSESSPROC(uint16_t type, void* data) {
  switch (type) {
    case 2:
      if (g_hll.library && g_hll.entry) {
        refresh_mirror();
        g_hll.entry(kHllExecute, static_cast<uint8_t>(g_hll.letter), data);
      }
      return 0;
    case 6:
      // Checked first because the counter is unsigned and would wrap from 0 to a huge value.
      if (g_hll.close_intercepts) --g_hll.close_intercepts;
      return 0;
    case 7: g_hll.intercept_mode = 0; return 0;
    case 8: {
      KbdState& k = kbd_state();
      // A reference, not a copy: clearing vKEY empties it as well, so the table search must come
      // before that.
      const KeyAction& a = k.vKEY;
      // Mode 'L' takes every key that has a class, mode 'D' only those of class 4. A key not taken
      // stays in vKEY for normal handling.
      const bool take = (g_hll.intercept_mode == 'L' && a.cls) || (g_hll.intercept_mode == 'D' && a.cls == 4);
      if (!take) return kHllNoKey;
      int found = -1;
      const KeyTables& kt = key_tables();
      for (int r = 1; r < kt.function_count && found < 0; ++r)
        if (kbf_class(r) == a.cls && kbf_id(r) == a.id && (kbf_subclass(r) & 0xFF) == a.subclass &&
            (kbf_flags(r) & 0xFF) == (a.flags & 0x7F))
          found = r;
      k.vKEY = KeyAction{};  // consumed in every case
      if (found < 0) return kHllUnknownKey;
      // The mnemonic is at most four characters and its end.
      std::memcpy(data, kt.functions.data() + static_cast<size_t>(found) * kFunctionRowSize, 5);
      static_cast<char*>(data)[4] = 0;
      return kHllKeyCopied;
    }
    default: return 0;
  }
}

LRESULT OnHllapiSessionMsg(WPARAM wParam, LPARAM lParam) {
  const S5250Model& m = s5250_model();
  switch (wParam) {
    case 1: AttachHllapiProvider(); return 0;
    case 3: {
      // The low word is the present size, the high word the configured one. With 25 rows of 80
      // columns the present size is 2000 when the flag is set and 1920, without the last row, when
      // it is not.
      const int now = (m.geometry_flags & 1) ? m.rows * m.columns : (m.rows - 1) * m.columns;
      const int configured = (profile_state().profile.device_caps & 0x80) ? 3564 : 1920;
      return static_cast<LRESULT>(MAKELONG(now, configured));
    }
    case 4: {
      const char* name = reinterpret_cast<const char*>(lParam);
      if (!name) return kHllUnknownKey;
      const int row = row_of_mnemonic(name);
      if (row < 0) return kHllUnknownKey;
      const bool allowed = (kbf_flags(row) & 0x0002) ||
                           (wide_keyboard_state() && kbf_class(row) == 4 && kbf_id(row) == 0xF1);
      // While the keyboard is inhibited only functions marked with flag 0x0002 pass, or the one
      // class 4 function that is accepted in the wide state. Others are refused before anything is
      // queued.
      if (m.keyboard_inhibited && !allowed) return kHllRefused;
      QueueFunction(static_cast<unsigned>(row));
      KbdIdleKeys();
      refresh_mirror();
      return 0;
    }
    case 5: {
      const int pos = static_cast<int>(LOWORD(lParam));
      // Positions count from 0. With 25 rows of 80 columns the normal range is 0 to 1919; in the
      // wide state it is 1921 to 1998, the last row without its first and last cell.
      const bool ok = wide_keyboard_state() ? (pos > (m.rows - 1) * m.columns && pos < m.rows * m.columns - 1)
                                            : (pos >= 0 && pos <= (m.rows - 1) * m.columns - 1);
      if (!ok) return kHllUnknownKey;
      MoveCursor(pos);
      // The cursor is read back, so a move that did not reach the requested cell is reported as
      // refused.
      return s5250_model().cursor == pos ? 0 : kHllRefused;
    }
    default: return 0;
  }
}
