// Fuzzes the keyboard-map compiler with arbitrary map files over the 5250
// function list and a small key-name table, then checks the compiled tables
// (sizes, end records, index entries) and runs every record once through
// dispatch and the keyboard functions on a screen with a few fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "s5250kbd.h"

namespace {

// Stores the low byte first, so 272 (0x0110) becomes 0x10, 0x01. The caller must already have
// sized the table to hold both bytes.
void put16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Builds the tables in memory on the first input; later inputs compile against the same loaded
// set.
void tables() {
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<uint8_t> f1, f2, keys, names;
  auto frow = [](std::vector<uint8_t>& t, const char* name, int cls, int id, int sub, int flags) {
    const size_t at = t.size();
    t.resize(at + kFunctionRowSize, 0);
    // strncpy adds no terminator to a 12-character name, so the zero fill from resize supplies it
    // at offset 17, just before the class.
    std::strncpy(reinterpret_cast<char*>(t.data() + at + 5), name, 12);
    put16(t, at + 18, cls);
    put16(t, at + 20, id);
    put16(t, at + 22, sub);
    put16(t, at + 24, flags);
  };
#define KBF_FUZZ_ROW(sym, name, cls, id, sub, flags) frow(f1, name, cls, id, sub, flags);
  KBF_ROWS(KBF_FUZZ_ROW)
#undef KBF_FUZZ_ROW
  f1.resize(f1.size() + kFunctionRowSize, 0);
  const struct { const char* name; uint8_t code; uint8_t sub; } data[] = {
      {"[A]", 0xC1, 1}, {"[SMALL_A]", 0x81, 1}, {"[1]", 0xF1, 2}, {"[MINUS]", 0x60, 4}, {"[SPACE]", 0x40, 8}};
  // Each data function needs two entries under the same name: a row in f2 and a row in keys that
  // carries its code at offset 13.
  for (const auto& d : data) {
    frow(f2, d.name, 1, 0, d.sub, 0);
    const size_t at = keys.size();
    keys.resize(at + kFunc2KeySize, 0);
    std::strncpy(reinterpret_cast<char*>(keys.data() + at), d.name, 12);
    keys[at + 13] = d.code;
  }
  f2.resize(f2.size() + kFunctionRowSize, 0);
  const struct { const char* name; int code; } pc[] = {
      {"SHIFT", 16}, {"CTRL", 17}, {"ALT", 18}, {"ENTER", 13}, {"LCTRL", 21}, {"RCTRL", 22},
      {"PAGE UP", 33}, {"PAGE DOWN", 34}, {"LEFT", 37}, {"F1", 112}, {"F2", 113}, {"A", 65},
      {"NUM LOCK", 144}, {"NUM 1", 97}, {"CMD", 255}, {"NOSHIFT", 272}, {"NOCONTROL", 273}};
  for (const auto& p : pc) {
    const size_t at = names.size();
    names.resize(at + kKeyNameRowSize, 0);
    std::strncpy(reinterpret_cast<char*>(names.data() + at), p.name, 24);
    put16(names, at + 25, p.code);
  }
  names.resize(names.size() + kKeyNameRowSize, 0);
  std::vector<uint8_t> mono(256);
  for (int i = 0; i < 256; ++i) mono[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  if (LoadKeyFunctionTablesFrom(mono, names, f1, f2, keys) != 0) std::abort();
  // Static because kbd_connect_ports receives its address, which must outlive this call. Answering
  // false keeps a cancel question from waiting on anyone.
  static constexpr KbdPorts kNoCancel = {
      .ask_cancel = [](void*, const std::string&) -> std::optional<bool> { return false; }};
  kbd_connect_ports(&kNoCancel, nullptr);
}

void check(const std::vector<KeyRecord>& t, const std::array<uint16_t, 256>& index) {
  if (t.size() < 2 || t.size() > static_cast<size_t>(kKeyRecordCapacity)) std::abort();
  // The last record is the end mark, with class and key both zero.
  if (t.back().cls || t.back().key) std::abort();
  for (int c = 0; c < 256; ++c) {
    const uint16_t i = index[static_cast<size_t>(c)];
    // Index 0 means the code has no record. Any other index must fall before the end mark: with 5
    // records, 1 to 3 are valid and 4 is not.
    if (i >= t.size() - 1 && i != 0) std::abort();
    if (i && t[i].key != c) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tables();
  int errors = 0;
  const int r = CompileKeyboardMapText(std::span<const uint8_t>(data, size), "fuzz.kbm", errors);
  // Both results go on to the table checks, so a map that compiles with errors must still leave
  // well-formed tables.
  if (r != 0 && r != 1) std::abort();
  const KeyMap& map = key_map();
  check(map.vk_records, map.vk_index);
  check(map.char_records, map.char_index);
  if (map.macros.size() > static_cast<size_t>(kMaxMacros)) std::abort();
  // Every record through dispatch and the keyboard once.
  s5250_reset_model();
  kbd_reset();
  S5250Model& m = s5250_model();
  m.session_available = true;
  const uint8_t ffw[4][2] = {{0x00, 0x00}, {0x03, 0x05}, {0x17, 0x40}, {0x01, 0x87}};
  for (int i = 0; i < 4; ++i) {
    uint8_t* e = s5250_field(m, i);
    e[kFeFfw1] = ffw[i][0];
    e[kFeFfw2] = ffw[i][1];
    // Four fields of ten cells, starting at 81, 481, 881 and 1281; the cursor begins on the first
    // cell of the first one.
    s5250_set_field_start(m, i, static_cast<uint16_t>(81 + i * 400));
    s5250_set_field_end(m, i, static_cast<uint16_t>(81 + i * 400 + 9));
  }
  m.field_count = 4;
  m.cursor = 81;
  for (const auto* t : {&map.vk_records, &map.char_records}) {
    // Record 0 is what the index uses for "none", and the last is the end mark, so both are left
    // out.
    for (size_t i = 1; i + 1 < t->size(); ++i) {
      // Works on a copy, so clearing the conditions leaves the compiled map as it was.
      KeyRecord rec = (*t)[i];
      rec.conditions = 0;
      if (rec.cls == kKcMacro || (rec.cls == kKcLocal && (rec.id == 61 || (rec.id >= 56 && rec.id <= 60)))) continue;
      DispatchKeyEntry(rec, 1);
      KbdIdleKeys();
      // The cursor carries over from record to record, so each one starts where the previous one
      // left it and must again end on the screen.
      if (m.cursor >= s5250_screen_size(m)) std::abort();
      if (OperatorRecordPending()) OperatorRecordSent();
      // Clears the whole state word, not just the tested bit. With the inhibit flag reset as well,
      // one record's error state does not hold back the next.
      if (s5250_state_word(m) & 0x8000) s5250_state_word(m) = 0;
      m.keyboard_inhibited = false;
    }
  }
  return 0;
}
