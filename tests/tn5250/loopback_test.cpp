// The TN5250 adapter's entry points against hostsim's Telnet server on
// 127.0.0.1: sign-on for each terminal type, odd options on the wire, each
// fault mode of the server, two sessions at once, time-outs and the
// results of the entry points' own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/handles.h"
#include "net/testing.h"
#include "telnet.h"
#include "tn_client.h"
#include "tnsession.h"
#include "win/testing.h"

using tntest::Bytes;
using tntest::Client;

namespace {

// Client reaches the adapter through this table. The initializers are positional, so their order
// must match the members of tntest::Entries.
const tntest::Entries kEntries = {FTCPINIT, FAPPCTPSTARTED, FAPPCALLOCATE, FAPPCRCVIMMD,
                                  FAPPCSENDDATA, FAPPCRTS, FAPPCDEALLOC};

// Each test starts from a reset adapter and must end with no open sockets and as many window
// handles as it began with, so a test that leaks either one fails in TearDown.
class Loopback : public ::testing::Test {
 protected:
  // The window baseline is taken last, after the resets, so that windows dropped by a reset are
  // not counted in it.
  void SetUp() override {
    nbwin::testing::reset_desktop();
    tn5250_reset_for_tests();
    nbwin::net_testing::reset();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    windows_ = nbwin::handles::count(nbwin::handles::Kind::Window);
  }
  // Sessions are reset before their servers stop. The leak checks come before FTCPIPCLEANUP, so
  // the cleanup cannot hide a socket or window that the reset left behind.
  void TearDown() override {
    tn5250_reset_for_tests();
    for (HsTnServer* s : servers_) hs_tn_stop(s);
    EXPECT_EQ(nbwin::net_testing::open_sockets(), 0u);
    EXPECT_EQ(nbwin::handles::count(nbwin::handles::Kind::Window), windows_);
    uint32_t n = 0;
    FTCPIPCLEANUP(&n);
  }
  // Tests set only the mode and the records; the settings are overwritten with the fixture's, so
  // the server and signon_screen() agree. The server is kept in servers_ for TearDown to stop.
  // EXPECT is used because ASSERT cannot be used in a function that returns a value.
  HsTnServer* serve(HsTnOptions o = {}) {
    o.settings = settings_;
    HsTnServer* s = hs_tn_start(o);
    EXPECT_NE(s, nullptr);
    servers_.push_back(s);
    return s;
  }
  // The port, buffers and time-out go to the adapter through FTCPINIT, not into the Client. A
  // client must therefore be opened before this is called for another server, or it would connect
  // to that one.
  Client client(HsTnServer* s, uint16_t buffer_size = 1024, uint16_t count = 16, uint16_t timeout = 10) {
    FTCPINIT(buffer_size, count, 32, timeout, hs_tn_port(s));
    Client c{kEntries};
    return c;
  }
  // Runs the host simulation without a socket and takes its first output record, which gives the
  // exact bytes a session should receive after the negotiation.
  Bytes signon_screen() {
    HsHost h;
    h.settings = settings_;
    hs_start(h, HsForm::Tn5250);
    return h.output.front().record;
  }
  // The first user and password of the settings file.
  std::pair<std::string, std::string> user() const { return *settings_.users.begin(); }

  HsSettings settings_;
  std::vector<HsTnServer*> servers_;
  size_t windows_ = 0;
};

// Builds a Telnet command: 255 is IAC, then 251 WILL, 252 WONT, 253 DO or 254 DONT, then the
// option. For example, cmd(252, 39) is IAC WONT 39, the refusal of DO 39.
Bytes cmd(uint8_t verb, uint8_t opt) { return {255, verb, opt}; }

size_t count_of(const std::vector<Bytes>& v, const Bytes& b) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), b));
}

TEST_F(Loopback, SignsOnWithEachTerminalType) {
  struct Case {
    const char* type;
    const char* model;
    const char* name;
  };
  // The second and third rows carry the same model bytes but expect different names, so the name
  // cannot come from the model alone.
  const Case cases[] = {
      {"\xF3\xF1\xF9\xF6", "\x40\x40\xC1\xF1", "IBM-3196-A1"},
      {"\xF3\xF1\xF7\xF9", "\xF0\xF0\xF0\xF2", "IBM-3179-2"},
      {"\xF3\xF1\xF8\xF0", "\xF0\xF0\xF0\xF2", "IBM-3180-2"},
      {"\xF3\xF4\xF7\xF7", "\x40\x40\xC6\xC3", "IBM-3477-FC"},
  };
  HsTnServer* server = serve();
  // One server takes all the cases, so its connection list grows by one per pass and entry i
  // belongs to case i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Client c = client(server);
    ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request(cases[i].type, cases[i].model)), kAdOk);
    EXPECT_GE(c.id, 1u) << "conversation id 0 means none to the display";
    ASSERT_TRUE(c.until_records(1));
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0], signon_screen());
    // Nothing yet, then the connection notice once; negotiation copies follow.
    auto first = std::find_if(c.log.begin(), c.log.end(), [](const tntest::Rx& r) {
      return !(r.result == kAdInformation && r.primary == kApNoDataYet);
    });
    ASSERT_NE(first, c.log.end());
    EXPECT_EQ(first->result, kAdConnected);
    EXPECT_EQ(std::count_if(c.log.begin(), c.log.end(), [](const tntest::Rx& r) { return r.result == kAdConnected; }), 1);
    bool saw_sent = false, saw_received = false;
    const Bytes do_ttype = cmd(253, 24);  // after DO NEW-ENVIRON, in the same segment
    // A sent trace must equal the one command, while a received trace is searched, because it can
    // hold several commands that came in one segment.
    for (const tntest::Rx& r : c.log) {
      if (r.result == kAdInformation && r.primary == kApSentNegotiation && r.trace == cmd(251, 24)) saw_sent = true;
      if (r.result == kAdInformation && r.primary == kApReceivedNegotiation &&
          std::search(r.trace.begin(), r.trace.end(), do_ttype.begin(), do_ttype.end()) != r.trace.end())
        saw_received = true;
    }
    EXPECT_TRUE(saw_sent);
    EXPECT_TRUE(saw_received);
    const auto conns = hs_tn_connections(server);
    ASSERT_EQ(conns.size(), i + 1);
    EXPECT_EQ(conns[i].terminal_type, cases[i].name);
    EXPECT_EQ(c.close(), kAdOk);
  }
}

TEST_F(Loopback, SignOnReplyReachesTheHostAndTheMenuComesBack) {
  HsTnServer* server = serve();
  Client c = client(server);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_TRUE(c.until_records(1));
  const auto [name, password] = user();
  // The cursor stands at row 6, column 53, where the name goes; the password goes one row below.
  // The values are converted to EBCDIC, as the host compares the whole record byte for byte below.
  const Bytes reply = tntest::read_reply(6, 53, 0xF1, {{6, 53, hs_ebcdic(name)}, {7, 53, hs_ebcdic(password)}});
  EXPECT_EQ(c.send(reply).result, kAdOk);
  ASSERT_TRUE(c.until_records(2));
  // After a whole record and nothing more, the turn comes back once.
  ASSERT_TRUE(c.until([&] { return c.log.back().what == kWrSend; }));
  const auto conns = hs_tn_connections(server);
  ASSERT_EQ(conns.size(), 1u);
  ASSERT_EQ(conns[0].records.size(), 1u);
  EXPECT_EQ(conns[0].records[0], reply);
  EXPECT_EQ(conns[0].screen, HsScreen::Menu);
  EXPECT_EQ(conns[0].user, name);
  EXPECT_EQ(c.close(), kAdOk);
}

TEST_F(Loopback, OddOptionsAreAnsweredOnceAndNeverLoop) {
  HsTnOptions o;
  // New environment and timing mark (refused), an echo offer (refused), a
  // WONT for an option already off (not answered), a NOP.
  o.preamble = {255, 253, 39, 255, 253, 6, 255, 251, 1, 255, 252, 1, 255, 241};
  // A second DO for the timing mark, after the first was refused. It has to get its own refusal,
  // hence the count of 2 below.
  o.after_negotiation = {255, 253, 6};
  HsTnServer* server = serve(o);
  Client c = client(server);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_TRUE(c.until_records(1));
  // The condition is never true, so this runs to its limit and gives a repeated or looping answer
  // time to show up in the counts.
  c.until([] { return false; }, 200);  // any late answers
  const auto conns = hs_tn_connections(server);
  ASSERT_EQ(conns.size(), 1u);
  const auto& k = conns[0].commands;
  EXPECT_EQ(count_of(k, cmd(252, 39)), 1u);
  EXPECT_EQ(count_of(k, cmd(252, 6)), 2u) << "timing mark before and after the negotiation";
  EXPECT_EQ(count_of(k, cmd(254, 1)), 1u) << "one DONT ECHO, for the WILL only";
  EXPECT_EQ(count_of(k, cmd(251, 24)), 1u);
  EXPECT_EQ(count_of(k, cmd(251, 0)), 1u);
  EXPECT_EQ(count_of(k, cmd(253, 0)), 1u);
  EXPECT_EQ(count_of(k, cmd(251, 25)), 1u);
  EXPECT_EQ(count_of(k, cmd(253, 25)), 1u);
  // The counts above add up to 8: one for option 39, two for the timing mark, one DONT ECHO and
  // five for options 24, 0 and 25. The 2 entries left belong to the terminal type.
  EXPECT_EQ(k.size(), 10u) << "the terminal type and nothing else";
  EXPECT_EQ(c.records[0], signon_screen());
}

TEST_F(Loopback, ABurstOfRequestsInOneSegmentIsAnsweredWhole) {
  HsTnOptions o;
  // Twelve requests at once, more than there are reply buffers.
  const uint8_t options[] = {5, 6, 7, 8, 9, 10, 11, 12, 31, 32, 33, 39};
  // Three bytes per request, so the preamble is 36 bytes long.
  for (uint8_t opt : options) o.preamble.insert(o.preamble.end(), {255, 253, opt});
  HsTnServer* server = serve(o);
  Client c = client(server);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_TRUE(c.until_records(1));
  EXPECT_EQ(c.failure(), nullptr);
  EXPECT_EQ(c.records[0], signon_screen());
  const auto k = hs_tn_connections(server)[0].commands;
  // Exactly one refusal each: running out of reply buffers must neither drop an answer nor send it
  // twice.
  for (uint8_t opt : options) EXPECT_EQ(count_of(k, cmd(252, opt)), 1u) << int(opt);
  EXPECT_EQ(c.close(), kAdOk);
}

// Builds a record whose first two bytes hold its own length, high byte first: 300 gives 0x01 0x2C.
// n must be at least 4 for the header and at most 65535 for the length to fit.
Bytes test_record(size_t n, uint8_t seed) {
  Bytes r(n);
  r[0] = static_cast<uint8_t>(n >> 8);
  r[1] = static_cast<uint8_t>(n);
  r[2] = 0x12;
  r[3] = 0xA0;
  // A different seed gives a different pattern, so records that are swapped or mixed up do not
  // compare equal.
  for (size_t i = 4; i < n; ++i) r[i] = static_cast<uint8_t>(i * 7 + seed);
  // Runs of 0xFF, doubled on the wire.
  for (size_t i = 10; i + 3 < n; i += 41) r[i] = r[i + 1] = r[i + 2] = 0xFF;
  return r;
}

TEST_F(Loopback, RecordsArriveWholeWhateverTheSegments) {
  struct Case {
    const char* name;
    HsTnMode mode;
    std::vector<Bytes> first;
    // Size of one receive buffer; the test always asks for 8 of them.
    uint16_t buffer_size;
    // The most the caller accepts in one receive.
    uint16_t max_length;
  };
  // With 64-byte buffers the 8 buffers hold 512 bytes together, so the 3000 and 5000 byte records
  // can only pass if buffers are reused while a record is still arriving. With a limit of 100, the
  // 2500 byte record needs at least 25 receives.
  const std::vector<Case> cases = {
      {"every byte its own segment", HsTnMode::ByteSegments, {test_record(40, 1)}, 1024, 4096},
      {"several records with 0xFF bytes in one segment", HsTnMode::Normal,
       {test_record(100, 2), test_record(7, 3), test_record(300, 4)}, 1024, 4096},
      {"records larger than the receive buffers", HsTnMode::Normal,
       {test_record(3000, 5), test_record(5000, 6)}, 64, 4096},
      {"pieces larger than the caller's buffer", HsTnMode::Normal, {test_record(2500, 7)}, 1024, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HsTnOptions o;
    o.mode = k.mode;
    o.first_records = k.first;
    HsTnServer* server = serve(o);
    Client c = client(server, k.buffer_size, 8);
    c.max_length = k.max_length;
    ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
    // One record more than the case lists, because the sign-on screen follows the test records.
    ASSERT_TRUE(c.until_records(k.first.size() + 1, 15000));
    std::vector<Bytes> want = k.first;
    want.push_back(signon_screen());
    EXPECT_EQ(c.records, want);
    EXPECT_EQ(c.failure(), nullptr);
    // A piece too big for the caller has to be split, not reported as an error.
    for (const tntest::Rx& r : c.log) EXPECT_NE(r.result, kAdPieceTooLong);
    if (k.max_length < 4096) {
      for (const tntest::Rx& r : c.log) EXPECT_LE(r.data.size(), k.max_length);
    }
    if (k.mode == HsTnMode::ByteSegments) {
      const auto conns = hs_tn_connections(server);
      size_t host_segments = 0;
      for (const HsTnSegment& s : conns[0].wire) {
        if (s.from_client) continue;
        ++host_segments;
        EXPECT_EQ(s.bytes.size(), 1u);
      }
      // Negotiation and framing come on top of the screen's bytes. The check also keeps the loop
      // above from passing on a wire log with no host segments.
      EXPECT_GT(host_segments, signon_screen().size());
    }
    EXPECT_EQ(c.close(), kAdOk);
  }
}

TEST_F(Loopback, HostClosingRightAfterARecordDeliversItFirst) {
  HsTnOptions o;
  o.mode = HsTnMode::CloseAfterRecord;
  o.first_records = {test_record(200, 9)};
  HsTnServer* server = serve(o);
  Client c = client(server);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  // Waits for the failure and not for a number of records, so the comparison below shows that both
  // records were delivered before the close was reported.
  ASSERT_TRUE(c.until([&] { return c.failure() != nullptr; }));
  EXPECT_EQ(c.records, (std::vector<Bytes>{test_record(200, 9), signon_screen()}));
  // An orderly close between records has no socket error, so the secondary code is 0. A close in
  // the middle of a record gives 32 and 54 in the next test.
  EXPECT_EQ(c.failure()->primary, 9);
  EXPECT_EQ(c.failure()->secondary, 0u);
  // From now on: receive 114/9, send 129, until the deallocation.
  EXPECT_EQ(c.receive().result, kAdTcpFailure);
  EXPECT_EQ(c.send(test_record(20, 1)).result, kAdSendOnClosed);
  EXPECT_EQ(c.send(test_record(20, 1)).result, kAdSendOnClosed);
  EXPECT_EQ(c.close(), kAdOk);
  // The first close gave up the conversation id, so the second finds nothing under it.
  EXPECT_EQ(c.close(), kAdUnknownConversation);
}

TEST_F(Loopback, FailuresCarryTheStepAndTheSocketError) {
  struct Case {
    const char* name;
    HsTnMode mode;
    // In seconds. The value 10 is longer than the 8000 ms wait below, so those cases must fail
    // from the host's action and not from the time-out; only the silent host uses 1.
    uint16_t timeout;
    // The steps that may report the failure; where two are listed, either is accepted.
    std::vector<uint16_t> primaries;
    // The Winsock error less 10000: 54 is 10054 (connection reset), 60 is 10060 (timed out) and 61
    // is 10061 (refused).
    uint32_t secondary;
  };
  const Case cases[] = {
      {"reset in the middle of a record", HsTnMode::Reset, 10, {256, 32}, 54},
      // An orderly close is the host's end only between whole records.
      {"closed in the middle of a record", HsTnMode::CloseMidRecord, 10, {32}, 54},
      {"closed during the negotiation", HsTnMode::CloseInNegotiation, 10, {32}, 54},
      {"nothing listens", HsTnMode::Refuse, 10, {16, 8}, 61},
      {"the host never says a thing", HsTnMode::Silence, 1, {256}, 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HsTnOptions o;
    o.mode = k.mode;
    HsTnServer* server = serve(o);
    Client c = client(server, 1024, 16, k.timeout);
    ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
    ASSERT_TRUE(c.until([&] { return c.failure() != nullptr; }, 8000));
    const tntest::Rx* f = c.failure();
    EXPECT_NE(std::find(k.primaries.begin(), k.primaries.end(), f->primary), k.primaries.end())
        << "primary " << f->primary;
    EXPECT_EQ(f->secondary, k.secondary);
    // The part of a record that arrived before the break must not be handed over as a record.
    EXPECT_TRUE(c.records.empty());
    EXPECT_EQ(c.close(), kAdOk);
  }
}

// A host that stops reading: the output backs up, the send answers "busy",
// and after the time-out the session fails instead of staying busy.
TEST_F(Loopback, AHostThatStopsReadingIsReportedAfterTheTimeOut) {
  HsTnOptions o;
  o.mode = HsTnMode::StopReading;
  HsTnServer* server = serve(o);
  Client c = client(server, 1024, 16, 1);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_TRUE(c.until_records(1));
  // The largest record is sent again and again so that the unread output backs up quickly.
  const Bytes big = test_record(tn::kMaxRecord, 3);
  const DWORD start = GetTickCount();
  tntest::Rx r;
  while (GetTickCount() - start < 8000) {
    r = c.send(big, 1);
    // A busy send is no failure yet. The receive gives the session a second way to report the
    // time-out, and either verb may end the loop.
    if (r.result == kAdVerbFailed && r.primary == kApBusy) r = c.receive();
    if (r.result == kAdTcpFailure) break;
    tntest::pump();
  }
  ASSERT_EQ(r.result, kAdTcpFailure);
  EXPECT_EQ(r.primary, 32);
  EXPECT_EQ(r.secondary, 60u);
  EXPECT_GE(GetTickCount() - start, 1000u) << "not before the time-out";
  EXPECT_EQ(c.close(), kAdOk);
}

TEST_F(Loopback, TwoSessionsAtOnceAndASilentHostBlocksNoOne) {
  HsTnServer* good = serve();
  HsTnOptions quiet;
  quiet.mode = HsTnMode::Silence;
  HsTnServer* silent = serve(quiet);
  // The silent one first: it holds the connect until its connect is done,
  // not until its host speaks.
  Client mute = client(silent, 1024, 16, 30);
  ASSERT_EQ(mute.open("127.0.0.1", tntest::startup_request()), kAdOk);
  // Points later opens at the other server. The conversation opened above stays with the silent
  // one.
  FTCPINIT(1024, 16, 32, 30, hs_tn_port(good));
  Client a{kEntries}, b{kEntries};
  ASSERT_EQ(a.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_EQ(b.open("localhost", tntest::startup_request()), kAdOk);
  EXPECT_NE(a.id, b.id);
  const DWORD end = GetTickCount() + 8000;
  // The signed difference survives a wrap of the tick count: from 0xFFFFF000 the end is
  // 0x00000F40, and the difference still starts at -8000.
  while ((a.records.empty() || b.records.empty()) && static_cast<int32_t>(GetTickCount() - end) < 0) {
    tntest::pump();
    a.receive();
    b.receive();
    // The silent session is polled too, so that a failure would be seen by the check below.
    mute.receive();
  }
  EXPECT_EQ(a.records, std::vector<Bytes>{signon_screen()});
  EXPECT_EQ(b.records, std::vector<Bytes>{signon_screen()});
  EXPECT_EQ(mute.failure(), nullptr) << "its time-out is far off";
  EXPECT_TRUE(hs_tn_wait_negotiated(good, 2, 1000));
  EXPECT_EQ(a.close(), kAdOk);
  EXPECT_EQ(b.close(), kAdOk);
  EXPECT_EQ(mute.close(), kAdOk);
}

TEST_F(Loopback, AllocationChecks) {
  HsTnOptions o;
  // Nothing listens on this port, so the results below come from the adapter's own checks and not
  // from a host.
  o.mode = HsTnMode::Refuse;
  HsTnServer* server = serve(o);
  struct Case {
    const char* name;
    const char* host;
    Bytes pip;
    AdapterResult result;
  };
  Bytes short_pip = tntest::startup_request();
  short_pip.resize(38);
  const Case cases[] = {
      {"no host", "", tntest::startup_request(), kAdNoHostName},
      {"3180 model 0001", "127.0.0.1", tntest::startup_request("\xF3\xF1\xF8\xF0", "\xF0\xF0\xF0\xF1"),
       kAdNoTerminalType},
      {"unknown device type", "127.0.0.1", tntest::startup_request("\xF5\xF2\xF5\xF1", "\xF0\xF0\xF0\xF2"),
       kAdNoTerminalType},
      {"start-up request too short for the model", "127.0.0.1", short_pip, kAdNoTerminalType},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c = client(server);
    EXPECT_EQ(c.open(k.host, k.pip), k.result);
    // A refused allocation must not leave a window behind.
    EXPECT_EQ(nbwin::handles::count(nbwin::handles::Kind::Window), windows_);
  }
  {
    SCOPED_TRACE("no receive buffers");
    FTCPINIT(1024, 0, 32, 10, hs_tn_port(server));
    Client c{kEntries};
    EXPECT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdNoPools);
  }
  // Gives the adapter receive buffers again; with the count still 0 the blocks below would end in
  // kAdNoPools.
  FTCPINIT(1024, 4, 32, 10, hs_tn_port(server));
  {
    SCOPED_TRACE("sockets fail to start");
    nbwin::net_testing::set_startup(MAKEWORD(1, 1), 10091);
    Client c{kEntries};
    uint16_t p = 0;
    uint32_t s = 0;
    uint32_t id = 0;
    const Bytes pip = tntest::startup_request();
    // Called directly because Client::open returns only the result, and the two error codes are
    // wanted here. The start-up error 10091 comes back as 91.
    EXPECT_EQ(FAPPCALLOCATE(0, c.tp, 0, 0, 0, "127.0.0.1", "X", nullptr, nullptr, nullptr, 60, pip.data(), &id,
                            &p, &s),
              kAdTcpFailure);
    EXPECT_EQ(p, 1024);
    EXPECT_EQ(s, 91u);
    // The start-up now succeeds but offers version 1.0, which is refused as too old.
    nbwin::net_testing::set_startup(MAKEWORD(1, 0), 0);
    EXPECT_EQ(c.open("127.0.0.1", pip), kAdOldSockets);
    nbwin::net_testing::reset();
  }
  {
    SCOPED_TRACE("32 sessions and no more");
    std::vector<Client> all;
    for (int i = 0; i < 32; ++i) {
      all.push_back(Client{kEntries});
      // The open succeeds although nothing listens, since the outcome of the connect is reported
      // later, by a receive.
      ASSERT_EQ(all.back().open("127.0.0.1", tntest::startup_request()), kAdOk);
      // Ids run from 1 in order, which relies on no earlier block having left a session open.
      EXPECT_EQ(all.back().id, static_cast<uint32_t>(i + 1));
    }
    Client extra{kEntries};
    EXPECT_EQ(extra.open("127.0.0.1", tntest::startup_request()), kAdAllSessionsInUse);
    for (Client& c : all) EXPECT_EQ(c.close(), kAdOk);
  }
  {
    SCOPED_TRACE("unknown conversations");
    // Zero means no conversation, 5 is in range but was closed above, 33 is just past the last
    // session, and the last value is the largest possible.
    for (uint32_t id : {0u, 5u, 33u, 0xFFFFFFFFu}) {
      Client c{kEntries};
      c.id = id;
      EXPECT_EQ(c.receive().result, kAdUnknownConversation);
      EXPECT_EQ(c.send(test_record(20, 1)).result, kAdUnknownConversation);
      uint16_t p = 0;
      uint32_t s = 0;
      EXPECT_EQ(FAPPCRTS(c.tp, id, &p, &s), kAdUnknownConversation);
      EXPECT_EQ(c.close(), kAdUnknownConversation);
    }
  }
}

TEST_F(Loopback, TurnRequestEndRecordAndBusySend) {
  HsTnServer* server = serve();
  Client c = client(server);
  ASSERT_EQ(c.open("127.0.0.1", tntest::startup_request()), kAdOk);
  ASSERT_TRUE(c.until_records(1));
  // The turn that follows the record is taken first, so the next kWrSend can only come from the
  // FAPPCRTS call.
  ASSERT_TRUE(c.until([&] { return c.log.back().what == kWrSend; }));
  uint16_t p = 0;
  uint32_t s = 0;
  EXPECT_EQ(FAPPCRTS(c.tp, c.id, &p, &s), kAdOk);
  tntest::Rx r = c.receive();
  EXPECT_EQ(r.result, kAdOk);
  EXPECT_EQ(r.what, kWrSend);
  // The request yields the turn once; after that the session is idle again.
  r = c.receive();
  EXPECT_EQ(r.result, kAdInformation);
  EXPECT_EQ(r.primary, kApNoDataYet);
  // The end record closes the connection and sends nothing.
  Bytes end_record = {0, 10, 0x12, 0xA0, 0x40, 0, 4, 0, 0, 0};
  uint8_t rts = 0;
  EXPECT_EQ(FAPPCSENDDATA(c.tp, c.id, 10, end_record.data(), &rts, &p, &s, nullptr, nullptr), kAdOk);
  EXPECT_EQ(rts, 1);
  EXPECT_EQ(c.receive().result, kAdTcpFailure);
  EXPECT_EQ(c.close(), kAdOk);
  // The server notices the close in its own time, so its state is fetched anew on each pass, for
  // at most 100 passes.
  for (int i = 0; i < 100 && !hs_tn_connections(server)[0].closed; ++i) tntest::pump();
  EXPECT_TRUE(hs_tn_connections(server)[0].closed);
  EXPECT_TRUE(hs_tn_connections(server)[0].records.empty());

  // A host that never finishes the negotiation: the first record waits in
  // the send buffer, the next one is "busy", and the session lives on.
  HsTnOptions quiet;
  quiet.mode = HsTnMode::Silence;
  HsTnServer* silent = serve(quiet);
  Client q = client(silent);
  ASSERT_EQ(q.open("127.0.0.1", tntest::startup_request()), kAdOk);
  q.until([] { return false; }, 300);
  EXPECT_EQ(q.send(test_record(50, 1), 1).result, kAdOk);
  const tntest::Rx busy = q.send(test_record(50, 2), 1);
  EXPECT_EQ(busy.result, kAdVerbFailed);
  EXPECT_EQ(busy.primary, kApBusy);
  // Being busy does not end the session: a receive still gives information and not a failure.
  EXPECT_EQ(q.receive().result, kAdInformation);
  EXPECT_EQ(q.close(), kAdOk);
}

}  // namespace
