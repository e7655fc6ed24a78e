// Shared pieces of the LOCRES tests: a fresh library and per-user folder
// for each test, and the VLMUI stand-in's journal.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "locres.h"
#include "locres_testing.h"
#include "testsupport.h"
#include "vlmui.h"
#include "win/module.h"
#include "win/testing_memory.h"

namespace lrtest {

// The VLMUI journal as lines (the stand-in is the one LOCRES loaded).
inline std::vector<std::string> journal() {
  std::vector<std::string> lines;
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  if (h < 32) return lines;
  auto get = reinterpret_cast<VLMUI_JOURNAL_PROC>(
      reinterpret_cast<void (*)()>(GetProcAddress(h, "VLMUI_JOURNAL")));
  std::istringstream in(get ? get() : "");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  FreeLibrary(h);
  return lines;
}

inline void clear_journal() {
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  if (h < 32) return;
  if (auto clear = reinterpret_cast<VLMUI_CLEARJOURNAL_PROC>(
          reinterpret_cast<void (*)()>(GetProcAddress(h, "VLMUI_CLEARJOURNAL"))))
    clear();
  FreeLibrary(h);
}

// Only the message-box lines ("33 ...") of the journal.
inline std::vector<std::string> boxes() {
  std::vector<std::string> out;
  for (const std::string& l : journal())
    if (l.rfind("33 ", 0) == 0) out.push_back(l);
  return out;
}

// Runs the library start-up (any call but LR_GETSTATS does).
inline void start() { LR_GETRESVERSION(0); }

inline WORD word_at(const BYTE* p, int off) { return static_cast<WORD>(p[off] | (p[off + 1] << 8)); }

// Each test starts with LOCRES as it is at load, in a private per-user
// folder; what the library holds at the end is given back.
class Locres : public ::testing::Test {
 protected:
  void SetUp() override {
    locres::testing::restart();
    clear_journal();
  }
  void TearDown() override { locres::testing::restart(); }
  nbtest::ScopedWinDir win;
};

}  // namespace lrtest
