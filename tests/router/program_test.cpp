// The file transfer program as a whole: started with a profile to run, it
// binds the router's transfer function and the router library from the
// program directory, and the profile's receive travels through them to
// hostsim's transfer program.
#include <filesystem>
#include <string>

#include "appclisten.h"
#include "ftappc.h"
#include "programfixture.h"
#include "scramble.h"
#include "win/profile.h"
#include "win/testing_sna.h"

namespace {

using fttest::ProgramTest;

class RouterProgram : public ProgramTest {
 protected:
  void SetUp() override {
    nbwin::testing::sna_reset();
    ProgramTest::SetUp();
    // Nothing bound: the program binds what the program directory has.
    ft::reset_transfer_library();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    HsAppcOptions o;
    o.settings = settings_;
    hsft_appc_serve(o);
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    nbwin::testing::sna_set_partner_port(hs_appc_port(server_));
    std::string stored;
    ASSERT_EQ(scramble_value(settings_.users[settings_.demo_user], stored, 3), ScrambleStatus::Ok);
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    Write("NB400.INI", "[ZGCFT]\r\nPLU0=NB400SIM\r\nASK0=N\r\nUID0=" + settings_.demo_user + "\r\nPWD0=" +
                           stored + "\r\n");
    std::filesystem::create_directories(HostPath("OUT"));
  }
  void TearDown() override {
    ProgramTest::TearDown();
    if (server_) hs_appc_stop(server_);
    nbwin::testing::sna_reset();
  }
  HsSettings settings_;
  HsAppcServer* server_ = nullptr;
};

TEST_F(RouterProgram, ARunProfileReceivesThroughTheRouter) {
  Write("P/A.ATO",
        "[common]\r\nATOVER=1.7\r\nTRANS=RECV\r\nAUTORUN=YES\r\nMINRUN=NO\r\nSHOWRECNUM=NO\r\n"
        "NOTIFYDONE=NO\r\nCLOSEWHENDONE=NO\r\n[AS400]\r\nAS4FILENAME=NB400DEMO/CUSTOMER\r\n"
        "AS4SYSNAME=NB400SIM\r\n[PC]\r\nPCCRTFDF=0\r\nPCFILETYPE=0\r\nPCFILENAME=C:\\OUT\\A.TXT\r\nPCFILEOP=1\r\n");
  EXPECT_EQ(ft::RunFileTransferProgram(0, "-b -n -c C:\\P\\A.ATO", SW_SHOWNORMAL), 0);
  EXPECT_NE(Read("OUT/A.TXT").find("Arlen Fabrics"), std::string::npos);
  const auto log = hs_appc_conversations(server_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tp_name, "NB400TF");
  EXPECT_EQ(log[0].user, settings_.demo_user);
  EXPECT_EQ(hsft_open_requests(), 0);
}

}  // namespace
