// WinHLLAPI end to end, the status row and fields, waiting for the host and
// intercepts: a private desktop, the display emulator signed on to
// hostsim's TN5250 server on loopback, and outside clients (C programs and
// Python scripts) on its session: OIA while the keyboard is locked and after
// the host's answer, the field functions on the order entry screen (the
// host receiving what was written), a pause ended by the host's screen and
// one that times out, host notification, a close intercept keeping the
// window open, a keystroke intercept that sees the user's F5 and passes it
// on, and EHLLAPI clients that know only the bridge.
#define HLL_TEST_DESKTOP "hllwatchtest"
#define HLL_TEST_CLIENT HLLWATCH_PATH
#include "hllsession.h"

namespace {

// The inbound records the host received so far with this AID.
std::vector<std::vector<uint8_t>> inbound_with_aid(HsTnServer* server, uint8_t aid) {
  std::vector<std::vector<uint8_t>> out;
  for (const HsTnConnection& c : hs_tn_connections(server))
    for (const auto& r : c.records)
      // A 10-byte header, the cursor, the AID, then the fields.
      if (r.size() > 12 && r[12] == aid) out.push_back(r);
  return out;
}

TEST_F(Hllapi, FieldFunctionsOnTheOrderEntryScreenAndTheHostReceivesWhatTheyWrote) {
  signed_on();
  Child& c = client({"fields"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "fields", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "locked", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "order added", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  bool found = false;
  for (const auto& r : inbound_with_aid(server_, 0xF1))
    if (contains(r, ebcdic("SMITH")) && contains(r, ebcdic("ABC"))) found = true;
  EXPECT_TRUE(found) << "no Enter with the fields written through the provider";
}

TEST_F(Hllapi, PauseEndsWhenTheHostWritesAndRunsItsTimeOtherwise) {
  signed_on();
  Child& c = client({"pause"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "host wrote", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, HostNotificationReportsOnlyWatchedChangesSynchronouslyAndAsynchronously) {
  signed_on();
  Child& c = client({"notify"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "synchronous", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "asynchronous", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, ACloseInterceptKeepsTheSessionWindowOpenAndTellsTheClient) {
  signed_on();
  Child& c = client({"close"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "intercepting", seen)) << seen;
  PostMessage(session_, WM_CLOSE, 0, 0);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "close seen", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  pump_until([] { return false; }, 200);
  EXPECT_TRUE(IsWindow(session_));
  EXPECT_EQ(waitpid(dsp_.pid, nullptr, WNOHANG), 0) << "the session program ended";
}

TEST_F(Hllapi, AKeystrokeInterceptSeesTheUsersKeyAndPassesItOn) {
  signed_on();
  const size_t before = inbound_with_aid(server_, 0x35).size();
  Child& c = client({"keys"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "intercepting", seen)) << seen;
  PostMessage(session_, WM_KEYDOWN, VK_F5, 0x003F0001);
  PostMessage(session_, WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001u));
  // Held for the client: the host has not seen it.
  pump_until([] { return false; }, 300);
  EXPECT_EQ(inbound_with_aid(server_, 0x35).size(), before);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "key @5", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  EXPECT_TRUE(pump_until([&] { return inbound_with_aid(server_, 0x35).size() == before + 1; }, 5000))
      << "F5 passed on once";
}

TEST_F(Hllapi, AnEhllapiClientThatKnowsOnlyTheBridge) {
  signed_on();
  Child c = spawn({EHLLCLIENT_PATH, nbtest::program_dir() + "/vrs3ehap.so"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  stop(c);
}

TEST_F(Hllapi, AnEhllapiTaskThatEndsIsCleanedUpForTheNextClient) {
  signed_on();
  Child c = spawn({EHLLCLIENT_PATH, nbtest::program_dir() + "/vrs3ehap.so", "leave"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "left", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  stop(c);
  // Its keyed connection ended with it: a client without the key connects.
  Child next = spawn({HLLCLIENT_PATH, nbtest::program_dir() + "/vhllapi.so", "connect", "5"});
  EXPECT_TRUE(expect_line(next, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(next, 5000), 0);
  stop(next);
}

TEST_F(Hllapi, PythonClientsOfTheStatusRowFieldsAndTheBridge) {
  signed_on();
  const nbtest::CommandRun r = nbtest::run_command(HLL_PYTHON_ENV "python3 " NB_SOURCE_DIR "/tests/hllapi/hllwatch.py " +
                                                   nbtest::program_dir() + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

}  // namespace
