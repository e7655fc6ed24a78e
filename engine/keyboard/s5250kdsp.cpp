// Key dispatch: turns key records and function-table rows into the single
// pending key action vKEY, holds keys typed ahead in the typeahead ring while
// an action is pending, replays them from the idle work, looks key messages
// up in the compiled keyboard map, and writes the macro recording text.
#include <cstdio>

#include "s5250kbd.h"
#include "win/atom.h"
#include "win/user.h"

namespace {

// Reset and Cmd get special handling before or after dispatch, so they are recognised here by
// their local function ids, 14 and 22.
bool is_reset(uint8_t cls, uint8_t id) { return cls == kKcLocal && id == 14; }
bool is_cmd(uint8_t cls, uint8_t id) { return cls == kKcLocal && id == 22; }
bool macro_running() {
  return kbd_macro_playing() && !kbd_macro_paused();
}
bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
// The pseudo codes of the two Control and Enter keys are tested as the key.
int state_key(uint8_t code) {
  if (code == 21 || code == 22) return VK_CONTROL;
  if (code == 23 || code == 24) return VK_RETURN;
  return code;
}
// A command_key of 0 means the map has no such key; it is tested first so that virtual key 0 is
// not asked for.
bool command_key_down() {
  const uint8_t k = key_map().command_key;
  return k && key_down(state_key(k));
}
// Bit 30 of a key message's lParam is the previous key state: set means the key was already down,
// so the message is a repeat.
bool auto_repeat(LPARAM lp) { return (static_cast<uint32_t>(lp) & 0x40000000u) != 0; }

// Moving ring_out up to ring_in is enough to drop the waiting keys, because equal indexes mean
// empty. Bit 0x01 goes off with them and 0x80 asks for the indicator to be repainted.
void empty_ring() {
  KbdState& k = kbd_state();
  k.ring_out = k.ring_in;
  k.status_indicators = static_cast<uint8_t>((k.status_indicators & ~0x01) | 0x80);
}

// Runs before the caller tests vKEY, so Reset does not queue behind the action it is meant to
// cancel. reset_while_pending stays set only if an action was really dropped; RecordKeyText then
// takes that action's text back out of the line.
void reset_arrives() {
  KbdState& k = kbd_state();
  if (k.vKEY.cls) k.reset_while_pending = true;
  k.vKEY = KeyAction{};
  empty_ring();
}

// 1 queued, 2 the ring is full (beeped).
int enqueue(const TypeaheadEntry& e) {
  // Equal indexes mean empty, so one slot has to stay free: a ring of 50 takes 49 entries. With
  // ring_out 0 and ring_in 49, next is 0 and the key is refused. The vector is allocated on first
  // use.
  KbdState& k = kbd_state();
  if (k.ring.empty()) kbd_set_typeahead_size(k.ring_size);
  if (k.ring_in == k.ring_out) k.status_indicators |= 0x81;
  const int next = (k.ring_in + 1) % k.ring_size;
  if (next == k.ring_out) {
    MessageBeep(0);
    return 2;
  }
  k.ring[static_cast<size_t>(k.ring_in)] = e;
  k.ring_in = next;
  return 1;
}

// A condition bit that is not set means "don't care", so a record with no conditions fits every
// shift state. The companion is looked at only when one of its two bits is set.
bool conditions_hold(const KeyRecord& r) {
  const uint8_t c = r.conditions;
  const bool shift = key_down(VK_SHIFT), ctrl = key_down(VK_CONTROL);
  if ((c & kKrShiftDown) && !shift) return false;
  if ((c & kKrShiftUp) && shift) return false;
  if ((c & kKrCtrlDown) && !ctrl) return false;
  if ((c & kKrCtrlUp) && ctrl) return false;
  if (c & (kKrCompDown | kKrCompUp)) {
    const bool comp = key_down(state_key(r.companion));
    if ((c & kKrCompDown) && !comp) return false;
    if ((c & kKrCompUp) && comp) return false;
  }
  // The command condition is met in two ways: the previous key was the Cmd function, or the map's
  // command key is held down now.
  if ((c & kKrCommand) && !kbd_state().cmd_previous && !command_key_down()) return false;
  return true;
}

}  // namespace

// Returns 0 only when the conditions fail, which tells the caller to try the next record of the
// same key. A key that is dropped as a repeat or for a full ring still returns 1, so no later
// record picks it up.
int DispatchKeyEntry(const KeyRecord& r, LPARAM lp) {
  KbdState& k = kbd_state();
  if (!conditions_hold(r)) return 0;
  if ((r.flags & kKfNoRepeat) && auto_repeat(lp)) return 1;
  // Has to be cleared before reset_arrives, which may set it again for this very key.
  k.reset_while_pending = false;
  if (is_reset(r.cls, r.id)) reset_arrives();
  const bool command = command_key_down() || k.cmd_previous;
  if (k.vKEY.cls || macro_running()) {
    // While keys are being queued, repeats are discarded so that a key held down does not fill the
    // ring.
    if (auto_repeat(lp)) return 1;
    TypeaheadEntry e;
    e.record = r;
    e.command = command ? 1 : 0;
    e.kind = 1;
    // Leaving here keeps cmd_previous as it was, so a Cmd prefix is not used up by a key that was
    // refused.
    if (enqueue(e) == 2) return 1;
  } else {
    ExecuteKeyAction(&r, command, 0);
  }
  // Set after command was worked out above, so Cmd affects the key that follows it and not itself.
  k.cmd_previous = is_cmd(r.cls, r.id);
  return 1;
}

int QueueKeyEntry(const KeyRecord& r) {
  KbdState& k = kbd_state();
  // Records handed in here come without a key message, so one that depends on shift or companion
  // keys is refused with 0. Otherwise the result is 1, or 2 when the ring is full.
  if (r.conditions) return 0;
  k.cmd_previous = false;
  k.reset_while_pending = false;
  if (is_reset(r.cls, r.id)) reset_arrives();
  if (k.vKEY.cls || macro_running()) {
    TypeaheadEntry e;
    e.record = r;
    e.kind = 1;
    return enqueue(e);
  }
  ExecuteKeyAction(&r, false, 0);
  return 1;
}

int QueueFunction(unsigned i) {
  KbdState& k = kbd_state();
  // The index comes from another program's message: row 0 names nothing and
  // rows past the table do not exist.
  if (i == 0 || i >= static_cast<unsigned>(key_tables().function_count)) return 0;
  const int row = static_cast<int>(i);
  k.cmd_previous = false;
  k.reset_while_pending = false;
  if (is_reset(static_cast<uint8_t>(kbf_class(row)), static_cast<uint8_t>(kbf_id(row)))) reset_arrives();
  if (k.vKEY.cls || macro_running()) {
    TypeaheadEntry e;
    e.function = static_cast<uint16_t>(i);
    e.kind = 2;
    return enqueue(e);
  }
  ExecuteKeyAction(nullptr, false, static_cast<uint16_t>(i));
  return 1;
}

// Macro starts and the ruler take effect at once and leave vKEY empty; everything else only
// becomes the pending action, which KbdIdleKeys runs later. Callers make sure nothing is pending
// first, since vKEY is overwritten.
int ExecuteKeyAction(const KeyRecord* record, bool command, uint16_t i) {
  KbdState& k = kbd_state();
  KeyRecord r;
  if (record) {
    r = *record;
  } else {
    if (i == 0 || i >= key_tables().function_count) return 0;
    r.cls = static_cast<uint8_t>(kbf_class(i));
    r.id = static_cast<uint8_t>(kbf_id(i));
    r.subclass = static_cast<uint8_t>(kbf_subclass(i));
    r.flags = static_cast<uint8_t>(kbf_flags(i));
    r.function = i;
  }
  if (r.cls == kKcMacro) {
    if (kbd_macro_playing() || kbd_macro_recording()) {
      kbd_show_warning(48);
      return 0;
    }
    const auto& macros = key_map().macros;
    // Macro numbers count from 1, so id 1 is macros[0]. An id out of range or an atom without a
    // name plays nothing.
    if (r.id >= 1 && r.id <= macros.size()) {
      char name[129] = {};
      if (GlobalGetAtomName(macros[r.id - 1u], name, sizeof name)) kbd_play_macro_file(name);
    }
    return 0;
  }
  if (r.cls == kKcLocal && r.id == 2) {
    // The old ruler is removed while ruler_mode still holds its mode, and the new one is drawn
    // after the step. The modes run 0, 1, 2, 3 and back to 0, where nothing is drawn.
    if (k.ruler_mode) kbd_draw_ruler(false);
    k.ruler_mode = static_cast<uint8_t>((k.ruler_mode + 1) % 4);
    if (k.ruler_mode) kbd_draw_ruler(true);
    return 0;
  }
  k.vKEY = KeyAction{r.cls, r.id, r.subclass, r.flags};
  k.hold = !(r.flags & kKfAtOnce);
  // Cmd itself is not recorded; it shows up as the [CMD] prefix of the next key. Keys typed ahead
  // are recorded when they leave the ring, not when they are typed.
  if (kbd_macro_recording() && !kbd_macro_record_paused() && !is_cmd(r.cls, r.id)) {
    RecordKeyText(r, command);
  }
  return 0;
}

// Each pass runs the pending action and then loads one ring entry into vKEY for the next pass.
// With one action pending and two queued, three passes empty both, unless an action inhibits the
// keyboard; the entry already loaded then waits in vKEY for the next call.
bool KbdIdleKeys() {
  KbdState& k = kbd_state();
  S5250Model& m = s5250_model();
  bool ran = false;
  auto indicator = [&k] {
    if ((k.status_indicators & 0x01) && k.ring_in == k.ring_out) {
      k.status_indicators = static_cast<uint8_t>((k.status_indicators & ~0x01) | 0x80);
    }
  };
  indicator();
  do {
    if (k.vKEY.cls) {
      // AID 0xF1 directly after local function 24 skips the hold, so it runs even if that function
      // left the keyboard inhibited.
      if (k.enter_after_function && k.vKEY.cls == kKcAid && k.vKEY.id == 0xF1) k.hold = false;
      // The action stays in vKEY and is tried again on the next idle call. Actions flagged
      // kKfAtOnce have hold off and pass.
      if (k.hold && (m.keyboard_inhibited || kbd_text_key_must_wait() || kbd_keys_held())) {
        return ran;
      }
      k.enter_after_function = k.vKEY.cls == kKcLocal && k.vKEY.id == 24;
      RunKeyAction();
      k.vKEY = KeyAction{};
      k.hold = false;
      ran = true;
      indicator();
    }
    const bool playing = kbd_macro_playing();
    const bool paused = kbd_macro_paused();
    // A playing macro keeps typed keys in the ring until it ends or pauses, so they do not mix
    // with its own.
    if ((!playing || paused) && !k.vKEY.cls && k.ring_in != k.ring_out && !k.ring.empty()) {
      const TypeaheadEntry e = k.ring[static_cast<size_t>(k.ring_out)];
      k.ring_out = (k.ring_out + 1) % k.ring_size;
      if (e.kind == 1) ExecuteKeyAction(&e.record, e.command != 0, 0);
      else ExecuteKeyAction(nullptr, e.command != 0, e.function);
      ran = true;
    }
  } while (!m.keyboard_inhibited && k.vKEY.cls);
  return ran;
}

// ---------------------------------------------------------------------------
// Key messages of the session window.

namespace {

bool look_up(WPARAM vk, LPARAM lp) {
  const KeyMap& map = key_map();
  uint8_t code = static_cast<uint8_t>(vk);
  const bool extended = (static_cast<uint32_t>(lp) & 0x01000000u) != 0;
  // Left and right Ctrl, and main and keypad Enter, share one virtual key and differ only in the
  // extended bit. The pseudo codes are used only if the map has records for either side; otherwise
  // the plain key is looked up.
  if (vk == VK_CONTROL && (map.vk_index[21] || map.vk_index[22])) code = extended ? 22 : 21;
  if (vk == VK_RETURN && (map.vk_index[23] || map.vk_index[24])) code = extended ? 24 : 23;
  if (vk > 0xFF) return false;
  for (const KeyRecord& r : kbd_vk_records(code)) {
    if (DispatchKeyEntry(r, lp)) return true;
  }
  return false;
}

bool in_keyup_list(WPARAM vk) {
  for (uint8_t k : key_map().keyup_keys) {
    // Unused slots hold 0 and must not match.
    if (k && k == vk) return true;
  }
  return false;
}

}  // namespace

bool KbdKeyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  KeyMap& map = key_map();
  switch (message) {
    case WM_KEYDOWN:
      if (in_keyup_list(wParam)) {
        // A key in this list acts on release, and only if no other WM_KEYDOWN came in between,
        // since that clears held_keyup. Repeats do not arm it again, so Ctrl used to modify
        // another key does not also fire as Ctrl alone.
        if (!auto_repeat(lParam)) map.held_keyup = static_cast<uint8_t>(wParam);
        return true;
      }
      map.held_keyup = 0;
      return look_up(wParam, lParam);
    case WM_KEYUP: {
      // Bit 30 is set on every WM_KEYUP. Left in, it would make DispatchKeyEntry take the release
      // for a repeat and drop it.
      const LPARAM lp = static_cast<LPARAM>(static_cast<LONG>(static_cast<uint32_t>(lParam) & ~0x40000000u));
      // Windows normally sends no WM_KEYDOWN for Print Screen, so its release stands in for the
      // press.
      if (wParam == VK_SNAPSHOT) return look_up(wParam, lp);
      if (map.held_keyup && map.held_keyup == wParam) {
        map.held_keyup = 0;
        return look_up(wParam, lp);
      }
      return true;
    }
    case WM_SYSKEYDOWN:
      // Alt+Esc and Alt+Tab are left to Windows for switching windows.
      if (wParam == VK_ESCAPE || wParam == VK_TAB) return false;
      return look_up(wParam, lParam);
    case WM_CHAR: {
      const uint8_t c = static_cast<uint8_t>(wParam);
      for (const KeyRecord& r : kbd_char_records(c)) {
        if (DispatchKeyEntry(r, lParam)) break;
      }
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The macro recording text.

namespace {

struct RecordState {
  // At or past the end of the line it means there is no key left to take back.
  size_t token_start = 0;   // where the last recorded key's text begins
};
RecordState g_rec;

std::string key_name_of(uint8_t code) {
  const int r = find_key_name(code);
  return r >= 0 ? key_name_text(r) : std::string();
}

std::string lang(unsigned id, const char* fallback) {
  std::string t = kbd_lang_text(id);
  return t.empty() ? fallback : t;
}

// Takes back the last recorded key (its action was dropped by Reset).
void take_back(KbdState& k) {
  std::string& line = k.record_line;
  if (line.size() < 2 || g_rec.token_start >= line.size()) return;
  // Recorded text ends in a blank, so the closing quote is the second last character. For "ab" the
  // content ab is cut to a and written back as "a"; if nothing remains, the whole string goes.
  if (k.in_quote && line[line.size() - 2] == '"' && line[g_rec.token_start] == '"') {
    // A quoted string: drop its last character (a doubled quote counts as one).
    std::string content;
    const size_t close = line.size() - 2;
    for (size_t i = g_rec.token_start + 1; i < close; ++i) {
      content.push_back(line[i]);
      if (line[i] == '"') ++i;
    }
    if (!content.empty()) content.pop_back();
    line.resize(g_rec.token_start);
    if (content.empty()) {
      k.in_quote = false;
      return;
    }
    line.push_back('"');
    for (char c : content) {
      line.push_back(c);
      if (c == '"') line.push_back('"');
    }
    line += "\" ";
    return;
  }
  line.resize(g_rec.token_start);
  k.in_quote = false;
}

// The line is cleared even when the write fails. Keys already written can no longer be taken back,
// hence token_start 0.
void flush_line(KbdState& k) {
  const std::string out = k.record_line + "\r\n";
  if (!kbd_record_write(out)) kbd_show_warning(44);
  k.record_line.clear();
  k.in_quote = false;
  g_rec.token_start = 0;
}

}  // namespace

void RecordKeyText(const KeyRecord& r, bool command) {
  KbdState& k = kbd_state();
  std::string& line = k.record_line;
  kbd_record_changed();
  if (k.reset_while_pending && !line.empty()) take_back(k);
  k.reset_while_pending = false;
  const bool virt = (r.conditions & kKrVirtual) != 0;
  // Past 50 characters the line breaks at the next typed space, past 64 at any key. The test comes
  // before the key is added, so a line can end up longer than 64.
  if ((line.size() > 50 && !virt && r.key == ' ') || line.size() > 64) flush_line(k);
  // Taken after take_back and flush_line, as both change the line's length.
  const size_t start = line.size();
  bool new_token = true;
  if (command) {
    line += "[CMD] ";
    k.in_quote = false;
  }
  if (r.function != 0 && r.cls != kKcData) {
    line += kbf_name(r.function) + " ";
    k.in_quote = false;
    g_rec.token_start = start;
    return;
  }
  // kKrVirtual counts here too, so a named key is written in parentheses even without shift
  // conditions: Shift with a key named F1 gives (SHIFT F1 ) when the language text is missing.
  const bool group = (r.conditions & ~kKrCommand) != 0;
  if (group) {
    line += "(";
    k.in_quote = false;
    if (r.conditions & kKrShiftUp) line += "NOSHIFT ";
    if (r.conditions & kKrShiftDown) line += lang(1402, "SHIFT") + " ";
    if (r.conditions & kKrCtrlUp) line += "NOCONTROL ";
    if (r.conditions & kKrCtrlDown) line += lang(1403, "CONTROL") + " ";
    if (r.companion) line += key_name_of(r.companion) + " ";
  }
  if (virt) {
    line += key_name_of(r.key) + " ";
  } else if (r.key == 0xFF) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "x%02X ", r.key);
    line += hex;
    k.in_quote = false;
  } else if (k.in_quote && line.size() >= 2) {
    // in_quote promises that the line ends in a quote and a blank. Those two are cut off, the
    // character is added and they are put back, so "ab" becomes "abc".
    line.resize(line.size() - 2);
    line.push_back(static_cast<char>(r.key));
    if (r.key == '"') line.push_back('"');
    line += "\" ";
    // A continued string keeps the token_start of its opening quote, which take_back needs to find
    // the content.
    new_token = command;
  } else {
    line.push_back('"');
    line.push_back(static_cast<char>(r.key));
    if (r.key == '"') line.push_back('"');
    line += "\" ";
    k.in_quote = true;
  }
  if (group) {
    line += ") ";
    k.in_quote = false;
  }
  if (new_token) g_rec.token_start = start;
}
