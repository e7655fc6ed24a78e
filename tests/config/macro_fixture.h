// A session with the shipped key tables and the 101-key map compiled, the
// macro services connected to a plain window standing for the session
// window, and the language library for texts and dialog templates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filedlg.h"
#include "macro.h"
#include "profile.h"
#include "s5250kbd.h"
#include "session_fixture.h"
#include "sharedhelpers.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace macrotest {

namespace fs = std::filesystem;

inline HINSTANCE language() {
  static HINSTANCE lang = 0;
  if (!lang) {
    setenv("NB400_PROGDIR", NB_PROGRAM_DIR, 1);
    lang = LoadLibrary("nb400lng.us");
  }
  return lang;
}

inline bool load_tables() {
  static int result = -1;
  if (result < 0) {
    HINSTANCE key = LoadLibrary("nb400key.us");
    result = (language() >= 32 && key >= 32) ? LoadKeyFunctionTables(language(), key) : 6;
  }
  return result == 0;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A function-table row by its keyword.
inline int row_of(const char* keyword) {
  for (int r = 1; r < key_tables().function_count; ++r)
    if (kbf_name(r) == keyword) return r;
  return -1;
}
// The PC key name of a virtual key.
inline std::string key_name(uint8_t vk) {
  const int r = find_key_name(vk);
  return r >= 0 ? key_name_text(r) : std::string();
}

// One key action as the dispatch received it.
struct Action {
  uint8_t cls = 0, id = 0;
  bool operator==(const Action&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Action& a) {
  return o << "{" << int(a.cls) << ", 0x" << std::hex << int(a.id) << std::dec << "}";
}

class MacroTest : public nbtest::SessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_tables());
    nbwin::testing::reset_desktop();
    nbwin::testing::reset_dialogs();
    nbwin::testing::clear_message_boxes();
    reset_session();
    connect();
    kbd_disconnect();
    kbd_reset();
    profile_reset();
    const std::string map = read_file(std::string(NB_PROGRAM_DIR) + "/kb101.us");
    int errors = 0;
    ASSERT_EQ(CompileKeyboardMapText({reinterpret_cast<const uint8_t*>(map.data()), map.size()}, "kb101.us", errors), 0);
    cfg_ = nbwin::dirs::user_dir() + "/c/cfg";
    fs::create_directories(cfg_);
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "MacroTestSession";
    RegisterClass(&wc);
    window_ = CreateWindow("MacroTestSession", "Session", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0, 0, 0, nullptr);
    g_window = window_;
    MacroHost h;
    h.session = [] { return g_window; };
    h.config_dir = [] { return std::string("C:\\CFG\\"); };
    h.language = [] { return language(); };
    h.text = [](UINT id) { return lang_text(language(), id); };
    macro_connect(h);
  }
  void TearDown() override {
    macro_disconnect();
    nbtest::SessionTest::TearDown();
  }

  // Runs playback until it ends or pauses, taking each key action as the
  // idle work would; returns the actions in order.
  std::vector<Action> play_all(int limit = 2000) {
    std::vector<Action> out;
    for (int i = 0; i < limit && MacroPlaying() && !MacroPaused(); ++i) {
      PlayMacroStep();
      KbdState& k = kbd_state();
      if (k.vKEY.cls) out.push_back({k.vKEY.cls, k.vKEY.id});
      k.vKEY = KeyAction{};
    }
    return out;
  }
  // Runs the key action of a function row, as typing its key does.
  static void press(const char* keyword) {
    ExecuteKeyAction(nullptr, false, static_cast<uint16_t>(row_of(keyword)));
    kbd_state().vKEY = KeyAction{};
  }
  static void type(const std::string& s) {
    for (char c : s) {
      const auto recs = kbd_char_records(static_cast<uint8_t>(c));
      for (const KeyRecord& r : recs) {
        if (r.conditions == 0) {
          ExecuteKeyAction(&r, false, 0);
          break;
        }
      }
      kbd_state().vKEY = KeyAction{};
    }
  }
  // The save dialog answered: name, description and the button pressed.
  static void answer_save(const std::string& name, const std::string& description, int button) {
    nbwin::testing::on_next_modal([=](HWND dlg) {
      nbwin::testing::dlg_retype(dlg, kFileDlgEdit, name.c_str());
      if (!description.empty()) nbwin::testing::dlg_retype(dlg, kFileDlgDescription, description.c_str());
      nbwin::testing::dlg_click(dlg, button);
    });
  }
  std::string cfg(const std::string& name) const { return cfg_ + "/" + name; }

  static inline HWND g_window = 0;
  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HWND window_ = 0;
};

}  // namespace macrotest
