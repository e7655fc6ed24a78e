// A fresh 24 x 80 session with the shipped key tables for the keyboard
// tests: fields added by position, key actions run by class, characters
// typed as the data keys of the keyboard library, key state set by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "s5250kbd.h"
#include "session_fixture.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/user.h"

namespace kbdtest {

using Bytes = std::vector<uint8_t>;

inline int pos(int row, int col) { return (row - 1) * 80 + (col - 1); }
inline uint8_t ebcdic(char c) { return s5250_default_pc_to_host()[static_cast<uint8_t>(c)]; }
inline Bytes ebcdic(const std::string& s) {
  Bytes b;
  for (char c : s) b.push_back(c == '_' ? 0 : ebcdic(c));  // '_' stands for a null cell
  return b;
}

// The shipped tables, loaded once per test program.
inline bool load_shipped_tables() {
  static int result = -1;
  if (result < 0) {
    setenv("NB400_PROGDIR", NB_PROGRAM_DIR, 1);
    HINSTANCE lang = LoadLibrary("nb400kbt.res");
    HINSTANCE key = LoadLibrary("nb400key.us");
    result = (lang >= 32 && key >= 32) ? LoadKeyFunctionTables(lang, key) : 6;
  }
  return result == 0;
}

class KbdTest : public nbtest::SessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_shipped_tables());
    nbwin::testing::reset_desktop();
    reset_session();
    connect();
    kbd_disconnect();
    S5250Model& m = s5250_model();
    m.session_available = true;
    m.error_row = 25;
    m.cursor = 0;
    m.home = 0;
  }

  // A field at row/col of `len` cells; returns its index.
  int field(int row, int col, int len, uint8_t ffw1 = 0, uint8_t ffw2 = 0) {
    S5250Model& m = s5250_model();
    const int i = m.field_count++;
    uint8_t* e = s5250_field(m, i);
    e[kFeFfw1] = ffw1;
    e[kFeFfw2] = ffw2;
    s5250_set_field_start(m, i, static_cast<uint16_t>(pos(row, col)));
    s5250_set_field_end(m, i, static_cast<uint16_t>(pos(row, col) + len - 1));
    return i;
  }
  void cursor(int p) { s5250_model().cursor = static_cast<uint16_t>(p); }
  int at() const { return s5250_model().cursor; }
  uint16_t& word() { return s5250_state_word(s5250_model()); }

  int run(uint8_t cls, uint8_t id, uint8_t sub = 0) {
    kbd_state().vKEY = KeyAction{cls, id, sub, 0};
    return RunKeyClass();
  }
  int local(int id) { return run(kKcLocal, static_cast<uint8_t>(id)); }
  int aid(uint8_t a) { return run(kKcAid, a); }
  // Types ASCII text as data keys (the subclass of each character's row of
  // the keyboard library); the first refusal ends it.
  int type(const std::string& text) {
    for (char c : text) {
      const uint8_t e = ebcdic(c);
      uint8_t sub = 0;
      for (int r = kKbfRowCount; r < key_tables().function_count; ++r) {
        if (kbf_id(r) == e) sub = static_cast<uint8_t>(kbf_subclass(r));
      }
      if (int r = run(kKcData, e, sub)) return r;
    }
    return 0;
  }
  Bytes cells(int from, int n) const {
    const auto& ps = s5250_model().ps;
    return Bytes(ps.begin() + from, ps.begin() + from + n);
  }
  bool mdt(int f) const { return (s5250_field(s5250_model(), f)[kFeFfw1] & kFfwMdt) != 0; }
  bool entered(int f) const { return (s5250_field(s5250_model(), f)[kFeFlags] & kFfFlagEntered) != 0; }

  static void keys_down(std::initializer_list<int> vks) {
    BYTE state[256] = {};
    for (int vk : vks) state[vk] = 0x80;
    SetKeyboardState(state);
  }
};

}  // namespace kbdtest
