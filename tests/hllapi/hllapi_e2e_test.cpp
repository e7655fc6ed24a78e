// WinHLLAPI end to end: a private desktop, the display emulator program
// signed on to hostsim's TN5250 server on loopback, and outside client
// programs (a C program, a Python script) driving the session through
// vhllapi.so: sign-on by keys with hostsim checking what it received,
// asynchronous waits completed and cancelled, reserve and release, and a
// client killed while it holds the session.
#define HLL_TEST_DESKTOP "hlltest"
#define HLL_TEST_CLIENT HLLCLIENT_PATH
#include "hllsession.h"

namespace {

TEST_F(Hllapi, ClientSignsOnByKeysAndTheHostReceivesEnterWithBothFields) {
  signed_on();
  const std::string user = settings_->demo_user, password = settings_->users[user];
  bool found = false;
  std::string seen;
  for (const HsTnConnection& c : hs_tn_connections(server_)) {
    for (const auto& r : c.records) {
      for (uint8_t b : r) seen += "0123456789ABCDEF"[b >> 4], seen += "0123456789ABCDEF"[b & 15];
      seen += "\n";
      // The inbound record: a 10-byte header, the cursor, the AID, then the fields.
      if (r.size() > 13 && r[12] == 0xF1 && contains(r, ebcdic(user)) && contains(r, ebcdic(password)))
        found = true;
    }
    if (found) {
      EXPECT_EQ(c.user, user);
    }
  }
  EXPECT_TRUE(found) << "no Enter with the user and the password:\n" << seen;
}

TEST_F(Hllapi, AsynchronousWaitCompletesOnceAndACancelledOneOnce) {
  signed_on();
  Child& c = client({"async"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "async once", seen)) << seen;
  ASSERT_TRUE(expect_line(c, "pause", seen)) << seen;
  // The session stands still: the next wait cannot complete before the cancel.
  kill(dsp_.pid, SIGSTOP);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  ASSERT_TRUE(expect_line(c, "cancelled", seen)) << seen;
  kill(dsp_.pid, SIGCONT);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, ReserveDisablesTheSessionWindowAndReleaseEnablesIt) {
  signed_on();
  ASSERT_TRUE(enabled());
  Child& c = client({"reserve"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "reserved", seen)) << seen;
  EXPECT_TRUE(pump_until([] { return !enabled(); }, 3000));
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  ASSERT_TRUE(expect_line(c, "released", seen)) << seen;
  EXPECT_TRUE(pump_until([] { return enabled(); }, 3000));
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, AClientKilledWhileHoldingTheSessionLetsTheNextOneConnect) {
  signed_on();
  Child& holder = client({"hold"});
  std::string seen;
  ASSERT_TRUE(expect_line(holder, "held", seen)) << seen;
  EXPECT_TRUE(pump_until([] { return !enabled(); }, 3000));
  // It holds the session alone: another client is refused meanwhile.
  Child& refused = client({"connect", "0.2"});
  EXPECT_TRUE(expect_line(refused, "connect 11", seen)) << seen;
  kill(holder.pid, SIGKILL);
  Child& next = client({"connect", "10"});
  EXPECT_TRUE(expect_line(next, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(next, 5000), 0);
  EXPECT_TRUE(pump_until([] { return enabled(); }, 3000)) << "the dead client's reserve stays";
}

TEST_F(Hllapi, PythonClientDeclaringTheAbiItself) {
  signed_on();
  const nbtest::CommandRun r = nbtest::run_command(HLL_PYTHON_ENV "python3 " NB_SOURCE_DIR "/tests/hllapi/hllclient.py " +
                                                   nbtest::program_dir() + "/vhllapi.so 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

// Last: it ends the session's program.
TEST_F(Hllapi, ASessionProgramThatDiesTakesItsConnectionsWithIt) {
  signed_on();
  Child& c = client({"outlive"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "connected", seen)) << seen;
  kill(dsp_.pid, SIGKILL);
  waitpid(dsp_.pid, nullptr, 0);
  dsp_.pid = 0;
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

}  // namespace
