// Shared pieces of the toolbar tests: a bare headless desktop on the fake
// clock, an owner window that records what the toolbar tells it and keeps
// schemes the way the display emulator keeps its scheme files, and a small
// glyph strip of known colours.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tb_internal.h"
#include "testsupport.h"
#include "toolbar.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"
#include "win/user.h"

namespace tbtest {

// One notification as the owner got it; `text` is the label or scheme
// name the second parameter pointed to, read during the call.
struct Note {
  HWND to = 0;
  WPARAM first = 0;
  LPARAM second = 0;
  std::string text;
};

inline std::vector<Note>& notes() {
  static std::vector<Note> n;
  return n;
}

// The owner's scheme files: name -> buttons.
inline std::map<std::string, std::vector<tb::Item>>& files() {
  static std::map<std::string, std::vector<tb::Item>> f;
  return f;
}

// When set, the owner's next answer to a load request, whatever it holds.
inline HGLOBAL& next_load_answer() {
  static HGLOBAL h = 0;
  return h;
}

// Run after each notification is recorded (the owner acting on it).
inline std::function<void(const Note&)>& on_note() {
  static std::function<void(const Note&)> f;
  return f;
}

inline std::vector<WPARAM> firsts() {
  std::vector<WPARAM> out;
  for (const Note& n : notes()) out.push_back(n.first);
  return out;
}

inline LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND || m == WM_DROPFILES) {
    Note n{h, w, l, {}};
    if (m == WM_DROPFILES) {
      n.text = "drop";
    } else if (w == TBN_SAVESCHEME) {
      std::vector<tb::Item> items;
      std::string name;
      if (tb::read_scheme_block(static_cast<HGLOBAL>(l), items, &name)) files()[name] = items;
      n.text = name;
    } else if (l) {
      n.text = reinterpret_cast<const char*>(l);
    }
    notes().push_back(n);
    if (on_note()) on_note()(n);
    if (m == WM_COMMAND && w == TBN_LOADSCHEME) {
      if (HGLOBAL given = next_load_answer()) {
        next_load_answer() = 0;
        return given;
      }
      auto it = files().find(n.text);
      return it == files().end() ? 0 : tb::make_scheme_block(n.text.c_str(), it->second);
    }
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

constexpr const char* kOwnerClass = "TbOwner";
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Glyph n of the fixture strip: face grey with a 6 x 6 block of ink
// colour n at (5, 4); the inks are below.
constexpr COLORREF kInk[8] = {RGB(0, 0, 0),     RGB(255, 0, 0), RGB(0, 128, 0),
                              RGB(0, 0, 255),   RGB(128, 0, 128), RGB(0, 128, 128),
                              RGB(128, 128, 0), RGB(255, 0, 255)};

inline HBITMAP fixture_strip() {
  const int w = 16 * 8, h = 15;
  std::vector<uint8_t> bits(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = x / 16, gx = x % 16;
      const bool ink = gx >= 5 && gx < 11 && y >= 4 && y < 10;
      const COLORREF c = ink ? kInk[n] : kFace;
      uint8_t* p = &bits[static_cast<size_t>((y * w + x) * 4)];
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
      p[3] = 0;
    }
  return CreateBitmap(w, h, 1, 32, bits.data());
}

inline tb::Item button(int command, int glyph, const char* label, int state = TBS_ENABLED,
                       int style = 0, const char* group = "Edit",
                       const char* description = "") {
  return tb::make_item(command, glyph, label, description, group, state, style);
}

inline tb::Item spacer(int width = 10) {
  return tb::make_item(0, width, "", "", "", TBS_ENABLED, TBST_SPACER);
}

inline std::vector<tb::Item> buttons_of(HWND toolbar) {
  std::vector<tb::Item> out;
  const int n = static_cast<int>(SendMessage(toolbar, TBM_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    tb::Item it{};
    SendMessage(toolbar, TBM_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it.data()));
    out.push_back(it);
  }
  return out;
}

inline std::vector<int> commands_of(HWND toolbar) {
  std::vector<int> out;
  for (const tb::Item& it : buttons_of(toolbar)) out.push_back(tb::command(it));
  return out;
}

class Toolbar : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::reset_dialogs();
    nbwin::testing::fake_clock(100000, 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kOwnerClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    owner = CreateWindow(kOwnerClass, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420,
                         300, 0, 0, 0, nullptr);
    ASSERT_NE(owner, 0);
    SetActiveWindow(owner);
    notes().clear();
    files().clear();
    on_note() = nullptr;
    strip = fixture_strip();
  }
  void TearDown() override {
    nbwin::testing::reset_dialogs();
    nbwin::testing::reset_desktop();
    if (strip) DeleteObject(strip);
    nbwin::testing::real_clock();
    on_note() = nullptr;
    notes().clear();
    files().clear();
  }

  // A docked, shown toolbar with the fixture strip and these buttons.
  HWND make(const std::vector<tb::Item>& items, int flags = TBF_EDITABLE) {
    HWND t = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, flags);
    EXPECT_NE(t, 0);
    TB_ADDBITMAP(t, 0, strip, 8);
    if (!items.empty())
      SendMessage(t, TBM_ADDBUTTONS, static_cast<WPARAM>(items.size()),
                  reinterpret_cast<LPARAM>(items.data()));
    TB_SHOW(t, TRUE);
    nbwin::testing::run_until_idle();
    return t;
  }

  // The x of the middle of button k when every item before it is a
  // 24-pixel button.
  static int mid(int k) { return 8 + 23 * k + 12; }

  nbtest::ScopedWinDir windir;
  HWND owner = 0;
  HBITMAP strip = 0;
};

}  // namespace tbtest
