// The set-up the conversation tests share: a fresh session on the scripted
// adapter (or a real one), the language library and the communication
// tables, the fake clock, and a recorder of the dialogs asked for.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindcomm.h"
#include "fake_adapter.h"
#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "session_fixture.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/testing_kernel.h"

inline std::vector<CommDialog>& dialogs_seen() {
  static std::vector<CommDialog> seen;
  return seen;
}

inline std::string to_hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

class ConvTest : public nbtest::SessionTest {
 protected:
  void SetUp() override {
    nbwin::testing::fake_clock(1000, 1767225600);  // 2026-01-01 00:00:00 UTC
    nbwin::testing::set_time_zone("UTC");
    host_reset_context();
    HostContext& ctx = host_context();
    ctx.language = LoadLibrary("nb400lng.us");
    ctx.tables = LoadLibrary("nb400comm.res");
    ctx.session_title = "Session A";
    ctx.device = 3;
    ui_ports() = HostUiPorts{};
    ui_ports().comm_dialog = [](void*, CommDialog d) { dialogs_seen().push_back(d); };
    dialogs_seen().clear();
    S5250Config config;
    config.appc = true;
    reset_session(config);
    connect();
    host_connect_ui(&ui_ports(), nullptr);
    ASSERT_EQ(AllocReceiveBuffers(), 1);
    ResetPresentationSpace();
  }
  void TearDown() override {
    SessionTest::TearDown();
    conv_reset();
    bind_state() = BindState{};
    if (host_context().language) FreeLibrary(host_context().language);
    if (host_context().tables) FreeLibrary(host_context().tables);
    host_reset_context();
    nbwin::testing::real_clock();
  }
  // The windows the conversation sees: the dialogs asked for are recorded;
  // a test fills in more entries.
  static HostUiPorts& ui_ports() {
    static HostUiPorts ports;
    return ports;
  }
  // One idle pass: the clock moves on past APPCDelay, then one step.
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      nbwin::testing::advance_clock(static_cast<DWORD>(conv_settings().appc_delay + 1));
      PumpConversation();
    }
  }
  nbtest::ScopedWinDir win_;
};

// A screen as hostsim sends it: a Put/Get record with one input field
// (row 5, column 10, 8 cells) and "HELLO" at row 2, inviting input.
inline std::vector<uint8_t> sample_screen() {
  HsRecord r = hs_record(0x03);
  hs_clear_unit(r);
  hs_write_to_display(r, 0x00, 0x18);
  hs_at(r, 2, 2, "HELLO");
  hs_input_field(r, HsField{5, 10, 8});
  hs_insert_cursor(r, 5, 10);
  hs_read_mdt(r);
  return hs_finish(r);
}
