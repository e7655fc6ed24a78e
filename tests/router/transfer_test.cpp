// File transfers through the router: the transfer program's runs call the
// router's transfer function (EHNTFW.DLL) and the router library's probe
// and system list (RTRAPPC.DLL), bound from the program directory; each
// request travels over a router conversation and the stand-in stack to
// hostsim's transfer program over SQLite. Receives give the bytes the same
// host gives in the same process; sends store every row.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "appclisten.h"
#include "ftappc.h"
#include "scramble.h"
#include "transferfixture.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/testing_dialogs.h"
#include "win/testing_sna.h"

namespace {

using namespace ft;
using fttest::TransferTest;
using Rows = std::vector<std::vector<std::string>>;

template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

class RouterTransfer : public TransferTest {
 protected:
  void SetUp() override {
    nbwin::testing::sna_reset();
    TransferTest::SetUp();
    // A dialog no test expects ends at once rather than waiting.
    nbwin::testing::reset_dialogs();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    HsAppcOptions o;
    o.settings = settings_;
    hsft_appc_serve(o);
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    nbwin::testing::sna_set_partner_port(hs_appc_port(server_));
    std::string stored;
    ASSERT_EQ(scramble_value(settings_.users[settings_.demo_user], stored, 0), ScrambleStatus::Ok);
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    Write("NB400.INI", "[ZGCFT]\r\nDefaultHostName=NB400SIM\r\nPLU0=NB400SIM\r\nASK0=N\r\nUID0=" +
                           settings_.demo_user + "\r\nPWD0=" + stored + "\r\n");
    router_ = LoadLibrary("RTRAPPC.DLL");
    transfer_ = LoadLibrary("EHNTFW.DLL");
    ASSERT_GE(router_, 32);
    ASSERT_GE(transfer_, 32);
    through_router();
  }
  void TearDown() override {
    if (transfer_ >= 32) FreeLibrary(transfer_);
    if (router_ >= 32) FreeLibrary(router_);
    if (server_) hs_appc_stop(server_);
    TransferTest::TearDown();
    nbwin::testing::reset_dialogs();
    nbwin::testing::sna_reset();
  }
  void through_router() {
    TransferLibrary lib;
    lib.EHNTF_STF = entry<decltype(lib.EHNTF_STF)>(transfer_, "EHNTF_STF");
    lib.RTRAPPC_ISROUTERLOADED = entry<decltype(lib.RTRAPPC_ISROUTERLOADED)>(router_, "RTRAPPC_ISROUTERLOADED");
    lib.RTRAPPC_QUERYSYSTEMS = entry<decltype(lib.RTRAPPC_QUERYSYSTEMS)>(router_, "RTRAPPC_QUERYSYSTEMS");
    ASSERT_NE(lib.EHNTF_STF, nullptr);
    set_transfer_library(lib);
  }
  // The same host in this process, without the router.
  void in_process() { set_transfer_library({EHNTF_STF, RTRAPPC_ISROUTERLOADED, RTRAPPC_QUERYSYSTEMS}); }

  HsSettings settings_;
  HsAppcServer* server_ = nullptr;
  HINSTANCE router_ = 0, transfer_ = 0;
};

struct Case {
  const char* name;
  const char* file;
  int type;
  const char* pc_name;
};

const Case kCases[] = {
    {"text", "CUSTOMER", kPcText, "CUST.TXT"},   {"dif", "ORDERS", kPcDif, "ORD.DIF"},
    {"csv", "CUSTOMER", kPcCsv, "CUST.CSV"},     {"random", "ORDERS", kPcRandom, "ORD.DAT"},
    {"no_conversion", "ORDERS", kPcNoConversion, "ORD.BIN"},
};

class RouterRuns : public RouterTransfer, public ::testing::WithParamInterface<Case> {};

// Received through the router, then sent back into a new member.
TEST_P(RouterRuns, ReceiveMatchesTheHostAndSendKeepsEveryRow) {
  const Case& c = GetParam();
  const std::string src = std::string("NB400DEMO/") + c.file;
  ASSERT_EQ(Receive(src, c.pc_name, c.type), 1) << ::testing::PrintToString(Texts());
  const std::string routed = Read(c.pc_name);
  if (c.type != kPcNoConversion) {
    ASSERT_EQ(Send(c.pc_name, c.type, src + "(COPY)"), 1) << ::testing::PrintToString(Texts());
    EXPECT_EQ(hsft_rows("NB400DEMO", c.file, "COPY"), hsft_rows("NB400DEMO", c.file, c.file));
    EXPECT_FALSE(hsft_rows("NB400DEMO", c.file, "COPY").empty());
  }
  EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(hsft_open_requests(), 0);
  // The same receive without the router writes the same bytes.
  in_process();
  ASSERT_EQ(Receive(src, std::string("X") + c.pc_name, c.type), 1);
  EXPECT_EQ(routed, Read(std::string("X") + c.pc_name));
  // One conversation carried every request, signed on with the stored
  // password.
  const auto log = hs_appc_conversations(server_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tp_name, "NB400TF");
  EXPECT_EQ(log[0].user, settings_.demo_user);
  EXPECT_FALSE(log[0].security_failed);
}

INSTANTIATE_TEST_SUITE_P(Types, RouterRuns, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RouterTransfer, TheRoutersSystemListAndProbe) {
  char names[33 * 10] = {};
  uint16_t count = 0;
  ASSERT_EQ(transfer_library().RTRAPPC_QUERYSYSTEMS(nullptr, &count, names), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(names, "NB400SIM");
  EXPECT_EQ(transfer_library().RTRAPPC_ISROUTERLOADED(nullptr), 1);
}

// The host's own message reaches the box; an unknown system is the
// router's answer; a host that is gone ends the contact.
TEST_F(RouterTransfer, FailuresReachTheUser) {
  EXPECT_EQ(Receive("NB400DEMO/NOSUCH", "N.TXT", kPcText), 0);
  ASSERT_FALSE(boxes().empty());
  EXPECT_NE(Texts().back().find("NOSUCH"), std::string::npos) << Texts().back();
  EXPECT_EQ(hsft_open_requests(), 0);

  boxes().clear();
  engine().systemName = "OTHER";
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "O.TXT", kPcText), 0);
  ASSERT_FALSE(boxes().empty());
  EXPECT_NE(Texts().back().find("System name is incorrect or inactive"), std::string::npos) << Texts().back();

  boxes().clear();
  engine().systemName = "NB400SIM";
  ASSERT_EQ(Receive("NB400DEMO/CUSTOMER", "A.TXT", kPcText), 1);
  hs_appc_abend(server_, 0);
  for (int i = 0; i < 200 && !hs_appc_conversations(server_)[0].closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "B.TXT", kPcText), 0);
  ASSERT_FALSE(boxes().empty());
  EXPECT_NE(Texts().back().find("Contact with system ended"), std::string::npos) << Texts().back();
  // The next request finds the host again on a new conversation, after
  // the user has signed on again.
  boxes().clear();
  int asked = 0;
  nbwin::testing::on_next_modal([&](HWND dlg) {
    ++asked;
    nbwin::testing::dlg_type(dlg, 1000, settings_.demo_user.c_str());
    nbwin::testing::dlg_type(dlg, 1001, settings_.users[settings_.demo_user].c_str());
    nbwin::testing::dlg_press_ok(dlg);
  });
  EXPECT_EQ(Receive("NB400DEMO/CUSTOMER", "C.TXT", kPcText), 1) << ::testing::PrintToString(Texts());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(hs_appc_conversations(server_).size(), 2u);
}

}  // namespace
