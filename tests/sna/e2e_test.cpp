// End to end over the SNA stand-ins: the display's conversation driver
// binds the adapter by name (the APPC verb-block adapter in either build,
// or the DOS-router adapter), the stand-in stack carries the conversation
// over loopback to hostsim's APPC listener, through sign-on with a wrong
// password first, the menu, data entry and the end of the session.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "appclisten.h"
#include "conv_fixture.h"
#include "e2e_screen.h"
#include "win/testing_sna.h"

namespace {

namespace fs = std::filesystem;
using e2e::fill;
using e2e::row;
using e2e::screen_has;

#if defined(SNA_E2E_WINAPPC)
// The WinAPPC build ships under the same file name: the test runs from a
// program directory of its own that holds it in place of the other.
struct ProgramDir {
  std::string dir;
  ProgramDir() {
    char tmpl[] = "/tmp/nbsnaXXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* f : {"nb400lng.us", "nb400comm.res", "hostsim.ini"})
      fs::copy_file(fs::path(NB_PROGRAM_DIR) / f, fs::path(dir) / f);
    fs::copy_file(fs::path(NB_PROGRAM_DIR) / "winappc" / "quilnzgc.so", fs::path(dir) / "quilnzgc.so");
    setenv("NB400_PROGDIR", dir.c_str(), 1);
  }
  ~ProgramDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
ProgramDir g_program_dir;
constexpr uint16_t kBinding = 4;
constexpr bool kGateway = true;
#elif defined(SNA_E2E_ROUTER)
constexpr uint16_t kBinding = 1;
constexpr bool kGateway = false;
#else
constexpr uint16_t kBinding = 9;
constexpr bool kGateway = true;
#endif

struct Answer {
  std::string user, password;
};
std::vector<Answer>& signon_answers() {
  static std::vector<Answer> a;
  return a;
}
int& signon_prompts() {
  static int n = 0;
  return n;
}

class SnaEndToEnd : public ConvTest {
 protected:
  void SetUp() override {
    nbwin::testing::sna_reset();
    ConvTest::SetUp();
    nbwin::testing::real_clock();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    user_ = settings_.demo_user;
    password_ = settings_.users[user_];
    HsAppcOptions o;
    o.settings = settings_;
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    nbwin::testing::sna_set_partner_port(hs_appc_port(server_));
#if defined(SNA_E2E_ROUTER)
    nbwin::testing::dos_router_register(0x68, "PCS1");
#endif
    ConvSettings& cs = conv_settings();
    cs.plu_alias = "NB400SIM";
    cs.system = "NB400SIM";
    cs.mode = "QPCSUPP";
    cs.remote_tp = "QIWS5250";
    signon_answers().clear();
    signon_prompts() = 0;
    ui_ports().signon = [](void*, const char*, std::string& u, std::string& p) {
      ++signon_prompts();
      if (signon_answers().empty()) return 102;
      u = signon_answers().front().user;
      p = signon_answers().front().password;
      signon_answers().erase(signon_answers().begin());
      return 101;
    };
    ASSERT_EQ(LoadAdapterLibrary(kBinding), 1);
  }
  void TearDown() override {
    ConvTest::TearDown();
    UnloadAdapterLibrary();
    if (server_) hs_appc_stop(server_);
    nbwin::testing::sna_reset();
  }
  // Idle passes in real time until the host has invited input (10 s).
  void until_input() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      step();
      if ((e2e::input_invited() && s5250_model().field_count > 0) || e2e::session_ended()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "no input was invited";
  }
  void aid(uint8_t a) {
    e2e::press(a);
    until_input();
  }
  void end_session() {
    conv_state().connected = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (conv_state().state != kConvReset && std::chrono::steady_clock::now() < end) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(conv_state().state, kConvReset);
  }

  HsSettings settings_;
  HsAppcServer* server_ = nullptr;
  std::string user_, password_;
};

TEST_F(SnaEndToEnd, SignOnWithAWrongPasswordFirstThenDataEntryAndEnd) {
  if (kGateway) {
    // The partner refuses the allocation: the user sees why and is asked again.
    signon_answers() = {{user_, "wrong"}, {user_, password_}};
    conv_state().connected = true;
    step();
    ASSERT_EQ(signon_prompts(), 1);
    ASSERT_EQ(dialogs_seen().size(), 1u);
    bool hidden = false;
    EXPECT_NE(comm_error_control_text(105, hidden).find("0003"), std::string::npos);
    EXPECT_NE(comm_error_control_text(105, hidden).find("080F6051"), std::string::npos);
    EXPECT_EQ(conv_state().state, kConvReset);
    EXPECT_EQ(nbwin::testing::sna_conversations(), 0);
    conv_state().connected = true;
  } else {
    conv_state().connected = true;
  }
  until_input();
  ASSERT_TRUE(screen_has("Sign On")) << row(1);
  if (kGateway) {
    EXPECT_EQ(signon_prompts(), 2);
  } else {
    e2e::sign_on(user_, "wrong");
    until_input();
    EXPECT_TRUE(screen_has("CPF1107 Password not correct"));
  }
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
  end_session();

  const auto convs = hs_appc_conversations(server_);
  ASSERT_EQ(convs.size(), kGateway ? 2u : 1u);
  if (kGateway) {
    EXPECT_TRUE(convs[0].security_failed);
    EXPECT_EQ(convs[0].user, user_);
  }
  const HsAppcConversation& c = convs.back();
  EXPECT_FALSE(c.security_failed);
  // The remote TP of the settings, or the display's own service TP.
  if (kGateway) {
    EXPECT_EQ(c.tp_name, "QIWS5250");
  } else {
    EXPECT_NE(c.tp_name.find("005"), std::string::npos) << c.tp_name;
  }
  EXPECT_EQ(c.security, kGateway ? 2 : 0);
  EXPECT_GE(c.records_in, 3);
  for (int i = 0; i < 200 && !hs_appc_conversations(server_).back().closed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(hs_appc_conversations(server_).back().closed);
  EXPECT_EQ(nbwin::testing::sna_conversations(), 0);
}

// The host ends the conversation abnormally in the middle of the session:
// the user is told, and the session is reset.
TEST_F(SnaEndToEnd, PartnerAbendReachesTheUser) {
  signon_answers() = {{user_, password_}};
  conv_state().connected = true;
  until_input();
  ASSERT_TRUE(screen_has("Sign On")) << row(1);
  hs_appc_abend(server_, 0);
  e2e::press(0xF1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dialogs_seen().empty() && std::chrono::steady_clock::now() < end) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(dialogs_seen().size(), 1u);
  bool hidden = false;
  EXPECT_NE(comm_error_control_text(105, hidden).find("0006"), std::string::npos)
      << comm_error_control_text(105, hidden);
  EXPECT_EQ(conv_state().state, kConvReset);
}

// Every failure the stack can report reaches the user as the
// communication error dialog's text: the codes as the stack gave them, with
// the texts of the major and minor code tables.
TEST_F(SnaEndToEnd, InjectedFailuresReachTheUserAsTheDialogText) {
  struct Pair {
    uint16_t primary;
    uint32_t secondary;
  };
  const Pair pairs[] = {
      {1, 1}, {1, 2}, {1, 3}, {1, 0x11}, {1, 0x12}, {1, 0x13}, {1, 0x16}, {1, 0x31}, {1, 0x51},
      {1, 0xB5}, {1, 0xC4}, {1, 0xD5}, {1, 0xD7}, {1, 24}, {2, 0x41}, {2, 0xB1}, {2, 0xC1},
      {2, 0xD1}, {2, 0xE1}, {2, 0x52}, {2, 0x53}, {2, 0x61}, {2, 0xA3}, {2, 0xF2}, {3, 4},
      {3, 5}, {3, 0x084C0000}, {3, 0x10086021}, {3, 0x084B6031}, {3, 0x080F6051},
      {3, 0x10086034}, {3, 0x10086031}, {3, 0x10086032}, {3, 0x10086041}, {5, 0}, {6, 0},
      {7, 0}, {9, 0}, {0xC, 0}, {0xD, 0}, {0xE, 0}, {0xF, 0}, {0x10, 0}, {0x11, 0}, {0x12, 0},
      {0x13, 0}, {0x21, 0},
  };
  for (const Pair& c : pairs) {
    char codes[32];
    std::snprintf(codes, sizeof codes, "%04X, ", c.primary);
    const std::string primary = codes;
    std::snprintf(codes, sizeof codes, "%08X", c.secondary);
    const std::string secondary = codes;
    SCOPED_TRACE(primary + secondary);
    dialogs_seen().clear();
    signon_answers() = {{user_, password_}};
    // The allocation is tried twice on 1/24, so that one fails twice.
    const bool router = !kGateway;
    const uint16_t verb = router ? 1 : kSnaAllocate;
    nbwin::testing::sna_inject(verb, c.primary, c.secondary, c.primary == 1 && c.secondary == 24 ? 2 : 1);
    conv_state().connected = true;
    step();
    ASSERT_EQ(dialogs_seen().size(), 1u);
    bool hidden = false;
    const std::string text = comm_error_control_text(105, hidden);
    EXPECT_NE(text.find(primary + host_text(1039) + secondary), std::string::npos) << text;
    EXPECT_FALSE(comm_error_control_text(106, hidden).empty());
    EXPECT_EQ(conv_state().state, kConvReset);
    EXPECT_EQ(nbwin::testing::sna_conversations(), 0);
    conv_state().connected = false;
  }
  // A stack that is not running fails the start of the transaction program
  // (the router's adapter needs no start: its allocation fails instead).
  dialogs_seen().clear();
  signon_answers() = {{user_, password_}};
  nbwin::testing::sna_set_running(false);
  conv_state().connected = true;
  step();
  EXPECT_EQ(dialogs_seen().size(), 1u);
  nbwin::testing::sna_set_running(true);
}

// A busy stack makes the display send its record again; nothing is lost
// and the user sees no failure.
TEST_F(SnaEndToEnd, ABusySendIsSentAgain) {
  signon_answers() = {{user_, password_}};
  conv_state().connected = true;
  until_input();
  ASSERT_TRUE(screen_has("Sign On")) << row(1);
  nbwin::testing::sna_inject(kGateway ? kSnaSendData : 15, 0xF002, 0, 3);
  e2e::sign_on(user_, password_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!screen_has("Main Menu") && dialogs_seen().empty() && std::chrono::steady_clock::now() < end) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(screen_has("Main Menu")) << row(1);
  EXPECT_TRUE(dialogs_seen().empty());
}

}  // namespace
