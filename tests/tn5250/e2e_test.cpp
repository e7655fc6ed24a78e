// End to end over real sockets: the display's conversation driver with
// vtn5250.so bound by name, hostsim's Telnet server on 127.0.0.1, through
// sign-on (a wrong password first), the menu and the data entry screen,
// then the end of the session. The bytes that crossed the sockets, as the
// server sent and read them, go into a pcap that tshark's Telnet and TN5250
// dissectors must decode with no malformed packets and no expert errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bindcomm.h"
#include "e2e_screen.h"
#include "hostsim.h"
#include "pcap_writer.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "session_fixture.h"
#include "telnet.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/user.h"

namespace {

using enginetest::have_tshark;
using enginetest::tshark;
using e2e::fill;
using e2e::row;
using e2e::screen_has;

class Tn5250EndToEnd : public nbtest::SessionTest {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    host_reset_context();
    HostContext& ctx = host_context();
    ctx.language = LoadLibrary("nb400lng.us");
    ctx.tables = LoadLibrary("nb400comm.res");
    ctx.session_title = "Session A";
    static constexpr HostUiPorts kPrintedWarnings = {
        .warning = [](void*, const char* t) { std::printf("warning: %s\n", t); }};
    reset_session();
    connect();
    host_connect_ui(&kPrintedWarnings, nullptr);
    ASSERT_EQ(AllocReceiveBuffers(), 1);
    ResetPresentationSpace();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    user_ = settings_.demo_user;
    password_ = settings_.users[user_];
    HsTnOptions o;
    o.settings = settings_;
    server_ = hs_tn_start(o);
    ASSERT_NE(server_, nullptr);
    ConvSettings& cs = conv_settings();
    cs.tcp_host = "127.0.0.1";
    cs.tcp_port = hs_tn_port(server_);
    ASSERT_EQ(LoadAdapterLibrary(50), 1) << "VTN5250.DLL";
    ASSERT_TRUE(bind_state().tn5250);
  }
  void TearDown() override {
    SessionTest::TearDown();
    conv_reset();
    UnloadAdapterLibrary();
    bind_state() = BindState{};
    if (server_) hs_tn_stop(server_);
    if (host_context().language) FreeLibrary(host_context().language);
    if (host_context().tables) FreeLibrary(host_context().tables);
    host_reset_context();
  }
  // Message loop and idle work, as the shell runs them, until the host has
  // invited input and given the turn (at most 10 s).
  void until_input() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      PumpConversation();
      if ((e2e::input_invited() && s5250_model().field_count > 0) || e2e::session_ended()) return;
    }
    FAIL() << "no input was invited";
  }
  void aid(uint8_t a) {
    e2e::press(a);
    until_input();
  }

  nbtest::ScopedWinDir win_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
  std::string user_, password_;
};

TEST_F(Tn5250EndToEnd, SignOnAndDataEntryOverLoopbackDecodeCleanly) {
  conv_state().connected = true;
  until_input();
  ASSERT_TRUE(screen_has("Sign On")) << row(1);
  EXPECT_EQ(conv_state().terminal_type, "IBM-3179-2");

  e2e::sign_on(user_, "wrong");
  until_input();
  EXPECT_TRUE(screen_has("CPF1107 Password not correct"));
  e2e::sign_on(user_, password_);
  until_input();
  ASSERT_TRUE(screen_has("Main Menu")) << row(1);
  fill(0, "1");
  aid(0xF1);
  ASSERT_TRUE(screen_has("Order Entry"));
  fill(0, "Smith");
  fill(1, "0000019");
  fill(2, "5");
  fill(4, "ABC");
  aid(0xF1);
  EXPECT_TRUE(screen_has("Order 0001 added for Smith."));

  // The user ends the session: the adapter closes the connection.
  conv_state().connected = false;
  for (int i = 0; i < 200 && conv_state().state != kConvReset; ++i) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    PumpConversation();
  }
  EXPECT_EQ(conv_state().state, kConvReset);
  for (int i = 0; i < 200 && !hs_tn_connections(server_).at(0).closed; ++i) {
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
  }
  const auto conns = hs_tn_connections(server_);
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0].closed);
  EXPECT_EQ(conns[0].terminal_type, "IBM-3179-2");
  EXPECT_EQ(conns[0].user, user_);
  EXPECT_GE(conns[0].records.size(), 4u);

  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
  enginetest::PcapWriter w;
  for (const HsTnSegment& s : conns[0].wire) {
    // Long writes go out as segments of at most 1,400 bytes.
    for (size_t at = 0; at < s.bytes.size(); at += 1400) {
      const std::vector<uint8_t> part(s.bytes.begin() + static_cast<long>(at),
                                      s.bytes.begin() + static_cast<long>(std::min(s.bytes.size(), at + 1400)));
      if (s.from_client) w.client(part);
      else w.host(part);
    }
  }
  nbtest::ScratchDir dir;
  const std::string pcap = dir.path + "/tn5250.pcap";
  ASSERT_TRUE(w.write(pcap));
  if (const char* keep = std::getenv("NB_WIRE_PCAP")) w.write(keep);
  const std::string detail = tshark("-r " + pcap + " -V");
  EXPECT_NE(detail.find("TN5250"), std::string::npos) << "not dissected as TN5250";
  EXPECT_NE(detail.find("IBM-3179-2"), std::string::npos);
  EXPECT_NE(detail.find("End of Record"), std::string::npos);
  EXPECT_EQ(detail.find("Malformed"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("[Expert Info (Error"), std::string::npos);
  const std::string expert = tshark("-r " + pcap + " -q -z expert");
  EXPECT_EQ(expert.find("Errors"), std::string::npos) << expert;
  // What the dissector read of the display's records: the Enter key.
  const std::string aids = tshark("-r " + pcap + " -T fields -e tn5250.aid -Y \"tcp.srcport == 40023\"");
  EXPECT_NE(aids.find("0xf1"), std::string::npos) << aids;
}

// A 27 x 132 display names its type in the negotiation, and the host's
// list comes in its wide form, which the session shows on 132 columns.
TEST_F(Tn5250EndToEnd, AWideDisplayGetsTheWideList) {
  s5250_model().config.device_caps = kCapWide;
  conv_state().connected = true;
  until_input();
  ASSERT_TRUE(screen_has("Sign On")) << row(1);
  const std::string type = conv_state().terminal_type;
  EXPECT_TRUE(type == "IBM-3180-2" || type == "IBM-3477-FC") << type;
  e2e::sign_on(user_, password_);
  until_input();
  ASSERT_TRUE(screen_has("Main Menu")) << row(1);
  fill(0, "2");
  e2e::press(0xF1);
  // The list has no input fields: wait for its rows.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!screen_has("ITEM0020") && std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    PumpConversation();
  }
  ASSERT_TRUE(screen_has("ITEM0020")) << row(1);
  EXPECT_EQ(s5250_model().columns, 132);
  EXPECT_TRUE(screen_has("Last ordered"));
  EXPECT_FALSE(screen_has("ITEM0021"));
}

}  // namespace
