// Test fixture for the file transfer core: fresh module state, a recorder
// for the boxes the core shows (with scripted answers), an in-memory
// profile store and WIN.INI.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fdf.h"
#include "ftio.h"
#include "ftstate.h"
#include "statements.h"
#include "testsupport.h"

namespace fttest {

struct Box {
  ft::MsgOwner owner;
  ft::MsgIcon icon;
  ft::MsgButtons buttons;
  std::string text;
};

struct Recorder {
  std::vector<Box> boxes;
  std::deque<int> answers;  // answers for OK/Cancel boxes; Cancel when empty
  std::map<std::string, std::string> profile;  // "file|section|key" -> value
  std::map<std::string, std::string> winIni;   // "section|key" -> value
};

// A field descriptor as the host's file description gives it.
inline ft::FieldDescriptor Desc(uint8_t type, uint16_t length, int16_t digits = 0,
                                uint16_t decimals = 0, const char* name = "F") {
  ft::FieldDescriptor d;
  d.type = type;
  d.length = length;
  d.digits = digits;
  d.decimals = decimals;
  d.name = name;
  return d;
}

inline Recorder& rec() {
  static Recorder r;
  return r;
}

inline ft::Services RecordingServices() {
  ft::Services s = ft::default_services();
  s.message = [](ft::MsgOwner o, ft::MsgIcon i, ft::MsgButtons b, const std::string& t) {
    rec().boxes.push_back({o, i, b, t});
    if (b == ft::MsgButtons::Ok) return 1;
    if (rec().answers.empty()) return 0;
    int a = rec().answers.front();
    rec().answers.pop_front();
    return a;
  };
  s.profile_get = [](const std::string& f, const char* sec, const char* key, const char* def) {
    auto it = rec().profile.find(f + "|" + sec + "|" + key);
    return it == rec().profile.end() ? std::string(def) : it->second;
  };
  s.profile_put = [](const std::string& f, const char* sec, const char* key,
                     const std::string& v) {
    rec().profile[f + "|" + sec + "|" + key] = v;
    return true;
  };
  s.win_ini_get = [](const char* sec, const char* key, const char* def) {
    auto it = rec().winIni.find(std::string(sec) + "|" + key);
    return it == rec().winIni.end() ? std::string(def) : it->second;
  };
  return s;
}

class FtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec() = Recorder{};
    ft::reset_program();
    ft::reset_statement_state();
    ft::reset_fdf_table();
    ft::set_services(RecordingServices());
  }
  void TearDown() override { ft::reset_services(); }
  std::vector<Box>& boxes() { return rec().boxes; }
};

// With a private per-user folder whose C: drive holds the files the core
// reads and writes through the DOS file functions. Paths given to the core
// are DOS paths ("C:\NAME").
class FtFileTest : public FtTest {
 protected:
  void SetUp() override {
    FtTest::SetUp();
    win = std::make_unique<nbtest::ScopedWinDir>();
    drive = win->dir.path + "/c";
    std::filesystem::create_directories(drive);
  }
  void TearDown() override {
    win.reset();
    FtTest::TearDown();
  }
  static std::string Path(const std::string& name) { return "C:\\" + name; }
  std::string HostPath(const std::string& name) const { return drive + "/" + name; }
  // Writes a file on C: and gives its DOS path.
  std::string Write(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(HostPath(name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return Path(name);
  }
  std::string Read(const std::string& name) {
    std::string out;
    FILE* f = fopen(HostPath(name).c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
  }
  std::unique_ptr<nbtest::ScopedWinDir> win;
  std::string drive;
};

}  // namespace fttest
