// Shared fixture of the window tests: a bare headless desktop on the fake
// clock, and a window class whose procedure logs every message it gets.
#pragma once

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/testing.h"
#include "win/testing_kernel.h"
#include "win/user.h"

namespace wintest {

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// The static lives inside an inline function, so every test source that includes this header
// shares one log. A test that looks only at later messages clears it first.
inline std::vector<Logged>& log() {
  static std::vector<Logged> l;
  return l;
}

// Logs before the default handling, so messages that DefWindowProc sends on from inside come after
// the one that caused them.
inline LRESULT LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back({h, m, w, l});
  return DefWindowProc(h, m, w, l);
}

// The messages one window got, in order (all windows for hwnd 0).
inline std::vector<UINT> msgs(HWND hwnd = 0) {
  std::vector<UINT> out;
  for (const Logged& l : log())
    if (!hwnd || l.hwnd == hwnd) out.push_back(l.msg);
  return out;
}

// Gives the first match or null. Here hwnd 0 is no wildcard, unlike in msgs and count. The pointer
// goes into the vector: the next logged message or a clear can leave it dangling.
inline const Logged* find(HWND hwnd, UINT msg) {
  for (const Logged& l : log())
    if (l.hwnd == hwnd && l.msg == msg) return &l;
  return nullptr;
}

inline int count(HWND hwnd, UINT msg) {
  return static_cast<int>(std::count_if(log().begin(), log().end(), [&](const Logged& l) {
    return (!hwnd || l.hwnd == hwnd) && l.msg == msg;
  }));
}

inline std::string msg_name(UINT m) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%04X", m);
  return buf;
}

// The (window, message) pairs of `want` come in this order in the log,
// with anything else in between.
inline ::testing::AssertionResult in_order(std::initializer_list<std::pair<HWND, UINT>> want) {
  auto it = log().begin();
  for (const auto& [h, m] : want) {
    // Each search starts behind the previous match, so a pair listed twice needs two entries in
    // the log. The init-captures copy h and m because C++17 lambdas can't capture structured
    // bindings directly.
    it = std::find_if(it, log().end(),
                      [&, h = h, m = m](const Logged& l) { return l.hwnd == h && l.msg == m; });
    if (it == log().end())
      return ::testing::AssertionFailure() << "message " << msg_name(m) << " to window " << h
                                           << " missing or out of order";
    ++it;
  }
  return ::testing::AssertionSuccess();
}

constexpr const char* kClass = "LogWin";
constexpr const char* kDblClass = "LogDblWin";

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::fake_clock(100000, 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = &LogProc;
    wc.cbWndExtra = 32;
    wc.cbClsExtra = 8;
    // A class background may be a system colour index plus one; the one keeps colour 0 apart from
    // a null brush.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    // The same structure is registered again, so the second class differs only in its name and in
    // getting double-click messages.
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = kDblClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    log().clear();
  }
  void TearDown() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::real_clock();
    log().clear();
  }

  static HWND top(const char* title = "Top", DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  int x = 100, int y = 100, int w = 400, int h = 300,
                  const char* cls = kClass) {
    return CreateWindow(cls, title, style, x, y, w, h, 0, 0, 0, nullptr);
  }
  static HWND child(HWND parent, int id, int x, int y, int w, int h,
                    DWORD style = WS_CHILD | WS_VISIBLE, const char* cls = kClass) {
    // For a child window the menu argument carries the control id.
    return CreateWindow(cls, "", style, x, y, w, h, parent, static_cast<HMENU>(id), 0, nullptr);
  }
};

}  // namespace wintest
