// Fixture for the file transfer program: a bare headless desktop, a fresh
// per-user folder whose C: drive holds profiles and PC files, the program's
// language library, and hostsim's transfer function over SQLite.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ftengine.h"
#include "ftio.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "fthost.h"
#include "statements.h"
#include "testsupport.h"
#include "win/dialog.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/user.h"

namespace fttest {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<nbtest::ScopedWinDir>();
    drive = win->dir.path + "/c";
    std::filesystem::create_directories(drive);
    nbwin::testing::reset_desktop();
    nbwin::testing::reset_dialogs();
    ft::reset_shell();
    ft::shell().language = LoadLibrary("nb400ft.us");
    ASSERT_GE(ft::shell().language, 32);
    ft::shell().languageCode = "US";
    ft::shell().caption = ft::LoadText(1470);
    ft::InstallProgramServices();
    HsFtConfig cfg;
    cfg.db_path = win->dir.path + "/host.db";
    std::string error;
    ASSERT_TRUE(hsft_open(cfg, &error)) << error;
    ASSERT_TRUE(hsft_create_demo());
    ft::set_transfer_library({EHNTF_STF, RTRAPPC_ISROUTERLOADED, RTRAPPC_QUERYSYSTEMS});
    ft::engine().pump = [] {};
    ft::reset_run_ports();
  }
  void TearDown() override {
    hsft_close();
    ft::reset_transfer_library();
    if (ft::shell().language) FreeLibrary(ft::shell().language);
    ft::reset_shell();
    ft::reset_services();
    nbwin::testing::reset_dialogs();
    nbwin::testing::reset_desktop();
    win.reset();
  }
  // Writes a file on C: (folders made as needed) and gives its DOS path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string host = HostPath(name);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
    std::string dos = "C:\\" + name;
    for (char& c : dos)
      if (c == '/') c = '\\';
    return dos;
  }
  // Copies a fixture of tests/fixtures/ftprofiles onto C:.
  std::string Fixture(const std::string& name) {
    std::ifstream in(nbtest::fixtures_dir() + "/ftprofiles/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return Write(name, s.str());
  }
  std::string HostPath(const std::string& name) const { return drive + "/" + name; }
  std::string Read(const std::string& name) const {
    std::ifstream in(HostPath(name), std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The texts of the boxes shown so far.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : nbwin::testing::message_boxes()) out.push_back(b.text);
    return out;
  }
  static std::string Clause(int i) {
    const auto& t = ft::statement_state().clauses.texts[i];
    return t ? *t : "<none>";
  }
  std::unique_ptr<nbtest::ScopedWinDir> win;
  std::string drive;
};

// A top-level window that records the TASKSTATUS notices it receives.
struct TaskStatusListener {
  static std::vector<int>& seen() {
    static std::vector<int> s;
    return s;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == RegisterWindowMessage("TASKSTATUS")) {
      seen().push_back(w);
      return TRUE;
    }
    return DefWindowProc(h, m, w, l);
  }
  TaskStatusListener() {
    seen().clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "TaskStatusListener";
    RegisterClass(&wc);
    hwnd = CreateWindow("TaskStatusListener", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  std::vector<int> statuses() {
    nbwin::testing::run_until_idle();
    return seen();
  }
  HWND hwnd = 0;
};

}  // namespace fttest
