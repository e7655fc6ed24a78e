// The keyboard map editor's tests: the shipped vocabulary and texts, and a
// message box stand-in that records each box and gives scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kbedit.h"
#include "kbmapfile.h"
#include "win/dialog.h"
#include "win/module.h"
#include "win/resource.h"

namespace kbctest {

struct Libraries {
  HINSTANCE language = 0, keyboard = 0;
};
inline const Libraries& libraries() {
  static Libraries l = [] {
    // Set before the first load, so that the libraries are looked for in the program directory.
    // The handles stay loaded for the whole run.
    setenv("NB400_PROGDIR", NB_PROGRAM_DIR, 1);
    return Libraries{LoadLibrary("nb400kbt.res"), LoadLibrary("nb400key.us")};
  }();
  return l;
}

inline const kbc::Vocabulary& vocabulary() {
  static kbc::Vocabulary v = [] {
    kbc::Vocabulary out;
    kbc::LoadVocabulary(libraries().language, libraries().keyboard, out);
    return out;
  }();
  return v;
}

struct Box {
  std::string text;
  unsigned style;
};

// Queued answers are used up in order. With none left, an OK box gets IDOK and every other box
// IDYES, so a test that wants No or Cancel has to queue it.
struct TestUi : kbc::KbcUi {
  std::string text(unsigned id) override {
    char buf[512];
    // An id without a text gives an empty string.
    const int n = LoadString(libraries().language, id, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int box(const std::string& t, unsigned style) override {
    boxes.push_back({t, style});
    if (!answers.empty()) {
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    // The low four bits of the style select the buttons.
    return (style & 0x0F) == MB_OK ? IDOK : IDYES;
  }
  std::vector<Box> boxes;
  std::deque<int> answers;
};

// A file that cannot be opened reads as empty.
inline std::string read_bytes(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void write_bytes(const std::string& host_path, const std::string& text) {
  // Binary mode keeps the \r\n line ends as given.
  std::ofstream(host_path, std::ios::binary) << text;
}

}  // namespace kbctest
