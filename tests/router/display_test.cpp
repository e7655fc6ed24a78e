// A display session through the router-API adapter: the conversation
// driver binds it by its binding id, the router library signs on with the
// password stored scrambled in NB400.INI (or asks for it), and the stand-in
// stack carries the conversation to hostsim, where the user signs on,
// reaches the main menu and ends the session.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appclisten.h"
#include "conv_fixture.h"
#include "e2e_screen.h"
#include "scramble.h"
#include "win/profile.h"
#include "win/testing_dialogs.h"
#include "win/testing_sna.h"

namespace {

using e2e::screen_has;

class RouterDisplay : public ConvTest, public ::testing::WithParamInterface<uint16_t> {
 protected:
  void SetUp() override {
    nbwin::testing::sna_reset();
    ConvTest::SetUp();
    nbwin::testing::real_clock();
    nbwin::testing::reset_dialogs();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    user_ = settings_.demo_user;
    password_ = settings_.users[user_];
    HsAppcOptions o;
    o.settings = settings_;
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    nbwin::testing::sna_set_partner_port(hs_appc_port(server_));
    std::filesystem::create_directories(win_.dir.path + "/c");
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    ConvSettings& cs = conv_settings();
    cs.system = "NB400SIM";
    cs.plu_alias = "NB400SIM";
  }
  void TearDown() override {
    // The adapter goes first, and the router library with it, so the next
    // test starts them afresh.
    UnloadAdapterLibrary();
    ConvTest::TearDown();
    if (server_) hs_appc_stop(server_);
    nbwin::testing::reset_dialogs();
    nbwin::testing::sna_reset();
  }
  void ini(const std::string& text) { std::ofstream(win_.dir.path + "/c/NB400.INI") << text; }
  void until_input() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      step();
      if ((e2e::input_invited() && s5250_model().field_count > 0) || e2e::session_ended()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "no input was invited";
  }
  void sign_on_and_end() {
    conv_state().connected = true;
    until_input();
    ASSERT_TRUE(screen_has("Sign On")) << e2e::row(1);
    e2e::sign_on(user_, password_);
    until_input();
    ASSERT_TRUE(screen_has("Main Menu")) << e2e::row(1);
    conv_state().connected = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (conv_state().state != kConvReset && std::chrono::steady_clock::now() < end) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(conv_state().state, kConvReset);
    EXPECT_TRUE(dialogs_seen().empty());
    for (int i = 0; i < 200 && nbwin::testing::sna_conversations() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nbwin::testing::sna_conversations(), 0);
  }

  HsSettings settings_;
  HsAppcServer* server_ = nullptr;
  std::string user_, password_;
};

TEST_P(RouterDisplay, SignsOnWithTheStoredPassword) {
  std::string stored;
  ASSERT_EQ(scramble_value(password_, stored, 2), ScrambleStatus::Ok);
  ini("[ZGCFT]\nPLU0=NB400SIM\nASK0=N\nUID0=" + user_ + "\nPWD0=" + stored + "\n");
  ASSERT_EQ(LoadAdapterLibrary(GetParam()), 1);
  sign_on_and_end();
  const auto log = hs_appc_conversations(server_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].security_failed);
  EXPECT_EQ(log[0].user, user_);
  EXPECT_EQ(log[0].security, 2);
  EXPECT_GE(log[0].records_in, 2);
}

// A device's system that asks at sign-on: the router's dialog takes the
// user id and password the host then checks.
TEST_P(RouterDisplay, SignsOnThroughTheRoutersDialog) {
  ini("[Common]\nDevList=3\n[Device3]\nAPPCPLUAlias=NB400SIM\nAPPCPromptLogon=Y\n");
  ASSERT_EQ(LoadAdapterLibrary(GetParam()), 1);
  int asked = 0;
  nbwin::testing::on_next_modal([&](HWND dlg) {
    ++asked;
    nbwin::testing::dlg_type(dlg, 1000, user_.c_str());
    nbwin::testing::dlg_type(dlg, 1001, password_.c_str());
    nbwin::testing::dlg_press_ok(dlg);
  });
  sign_on_and_end();
  EXPECT_EQ(asked, 1) << nbwin::testing::pending_modal_scripts();
  const auto log = hs_appc_conversations(server_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].user, user_);
}

// The three bindings of the router-API adapter.
INSTANTIATE_TEST_SUITE_P(Bindings, RouterDisplay, ::testing::Values(2, 3, 11));

}  // namespace
