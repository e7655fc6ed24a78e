// The TN5250 connection machine run cell by cell: every state with every
// event, on a session without a connection, checking where it goes and
// what the call reports; then the event queue's rules (the one-connect-at-
// a-time rule, output events merged, a failure never lost) and time-outs.
#include <gtest/gtest.h>

#include <memory>

#include "net/testing.h"
#include "tnsession.h"
#include "win/net.h"
#include "win/testing.h"
#include "win/testing_kernel.h"
#include "win/time.h"

namespace {

// Drives the connection machine by hand: a test builds a session in a chosen state, points it at a
// Call on the test's own stack, and feeds it one event through run_machine, or uses post_event and
// pump_event where the queue matters. Direct runs are checked against a table indexed by event and
// state. Sessions share the settings and slots behind tn::lib(), so the fixture resets the library
// around each test.
struct Expect {
  uint16_t next;
  AdapterResult result;
};

constexpr AdapterResult OK = kAdOk, FAIL = kAdTcpFailure, EARLY = kAdEarlyRecordsDropped;

// Rows: events 0-14; columns: states 0-4. A failing action keeps the state.
const Expect kTable[15][5] = {
    /* 0 open */ {{1, OK}, {1, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 1 address known */ {{0, OK}, {2, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 2 connected */ {{0, OK}, {1, OK}, {3, OK}, {3, OK}, {4, OK}},
    /* 3 negotiated */ {{0, OK}, {1, OK}, {4, OK}, {4, OK}, {4, OK}},
    /* 4 output queued */ {{0, OK}, {1, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 5 deliver */ {{0, OK}, {1, OK}, {2, OK}, {3, EARLY}, {4, OK}},
    /* 6 close */ {{0, OK}, {0, OK}, {0, OK}, {0, OK}, {0, OK}},
    /* 7 */ {{0, OK}, {0, OK}, {0, OK}, {3, OK}, {4, OK}},
    /* 8 lookup failed (with the flag set) */ {{0, OK}, {1, FAIL}, {0, OK}, {0, OK}, {0, OK}},
    /* 9 connect failed (with the flag set) */ {{0, OK}, {0, OK}, {2, FAIL}, {0, OK}, {0, OK}},
    /* 10 socket error */ {{0, OK}, {0, OK}, {0, OK}, {3, FAIL}, {4, FAIL}},
    /* 11 */ {{0, OK}, {1, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 12 */ {{0, OK}, {1, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 13 */ {{0, OK}, {1, OK}, {2, OK}, {3, OK}, {4, OK}},
    /* 14 */ {{0, OK}, {1, OK}, {2, OK}, {3, OK}, {3, OK}},
};

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    tn5250_reset_for_tests();
    nbwin::net_testing::reset();
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &d), 0);
    // The first two values are the receive buffer size and count; they have to be in place before
    // make() calls build_pools.
    tn::lib().settings = tn::Settings{512, 8, 32, 30, 23};
  }
  void TearDown() override {
    // Overwriting a slot does not release the session it points to, so a test still calls drop()
    // for what it made.
    for (int i = 0; i < tn::kSessions; ++i) tn::lib().table[static_cast<size_t>(i)] = tn::Slot{};
    tn5250_reset_for_tests();
    WSACleanup();
    EXPECT_EQ(nbwin::net_testing::open_sockets(), 0u);
  }
  // A session in `state` with its pools, in slot `slot` of the table.
  tn::Session* make(uint16_t state, int slot = 0) {
    auto* s = new tn::Session;
    EXPECT_TRUE(tn::build_pools(*s));
    s->host = "127.0.0.1";
    s->state = state;
    tn::lib().table[static_cast<size_t>(slot)] = tn::Slot{2, s};
    return s;
  }
  void drop(tn::Session* s, int slot = 0) {
    tn::lib().table[static_cast<size_t>(slot)] = tn::Slot{};
    tn::release_session(*s);
  }
};

// Runs 15 events in 5 states, with a new session per pair so that nothing carries over.
// kEventCount and kCsReady bound the loops while kTable has fixed sizes, so a new event needs a
// row and a new state a column, or the lookup reads past the end.
TEST_F(Machine, EveryStateWithEveryEvent) {
  for (uint8_t event = 0; event < tn::kEventCount; ++event) {
    for (uint16_t state = 0; state <= tn::kCsReady; ++state) {
      SCOPED_TRACE(testing::Message() << "event " << int(event) << " in state " << state);
      tn::Session* s = make(state);
      // With its flag set, event 8 in state 1 stays there and reports FAIL; the same event in
      // state 3 goes to state 0 with OK.
      if (event == tn::kEvLookupFailed) s->status |= tn::kStLookupFailed;
      if (event == tn::kEvConnectFailed) s->status |= tn::kStConnectFailed;
      tn::Call c;
      uint8_t buffer[16] = {};
      c.buffer = buffer;
      c.max_length = sizeof buffer;
      // The machine reports through this pointer to a local, so it is cleared before c goes out of
      // scope.
      s->call = &c;
      const bool ok = tn::run_machine(*s, event);
      const Expect& want = kTable[event][state];
      EXPECT_EQ(s->state, want.next);
      EXPECT_EQ(ok, want.result == OK);
      EXPECT_EQ(c.result, want.result);
      if (event == tn::kEvClose) {
        EXPECT_EQ(s->status, tn::kStClosed);
      }
      if (want.result == FAIL) {
        EXPECT_EQ(s->status, 0) << "a reported failure resets the status";
      }
      if (event == tn::kEvOpen && state == tn::kCsIdle) {
        EXPECT_NE(s->socket, INVALID_SOCKET);
        EXPECT_TRUE(s->status & tn::kStAddressKnown) << "a dotted address needs no lookup";
      }
      if (event == tn::kEvConnected && state == tn::kCsConnecting) {
        EXPECT_TRUE(s->connected_notice);
      }
      if (event == tn::kEvDeliver && state == tn::kCsReady) {
        EXPECT_EQ(c.what, kWrSend) << "nothing queued";
      }
      s->call = nullptr;
      drop(s);
    }
  }
}

// Delivers one queued record while the state is still negotiating. With negotiated set, the record
// is handed over and the state moves on to ready; without it, the record is discarded and the call
// says so.
TEST_F(Machine, RecordsBeforeNegotiationAreDroppedUnlessOnlyTheEventIsLate) {
  for (bool negotiated : {false, true}) {
    SCOPED_TRACE(negotiated);
    tn::Session* s = make(tn::kCsNegotiating);
    s->negotiated = negotiated;
    // pool_take gives an index into nodes. One byte with the end flag is a whole record, hence
    // kWrComplete below.
    const int n = tn::pool_take(s->recv);
    s->recv.nodes[static_cast<size_t>(n)].data[0] = 0x42;
    s->recv.nodes[static_cast<size_t>(n)].length = 1;
    s->recv.nodes[static_cast<size_t>(n)].flags = tn::kRbEndsRecord;
    tn::pool_append(s->recv, n);
    tn::Call c;
    uint8_t buffer[8] = {};
    c.buffer = buffer;
    c.max_length = 8;
    s->call = &c;
    tn::run_machine(*s, tn::kEvDeliver);
    if (negotiated) {
      EXPECT_EQ(c.result, kAdOk);
      EXPECT_EQ(c.what, kWrComplete);
      EXPECT_EQ(buffer[0], 0x42);
      EXPECT_EQ(s->state, tn::kCsReady);
    } else {
      EXPECT_EQ(c.result, kAdEarlyRecordsDropped);
      EXPECT_EQ(s->state, tn::kCsNegotiating);
    }
    EXPECT_TRUE(s->recv.queue.empty());
    EXPECT_EQ(tn::pool_free(s->recv), s->recv.nodes.size());
    s->call = nullptr;
    drop(s);
  }
}

// The connecting mark is set when the event is posted, not when it runs, so the second session is
// held back at once. Its event waits as a status bit instead of a queue entry, and pump_event
// posts it once the first session has finished.
TEST_F(Machine, OneConnectAtATime) {
  tn::Session* first = make(tn::kCsResolving, 0);
  tn::Session* second = make(tn::kCsResolving, 1);
  EXPECT_TRUE(tn::post_event(*first, tn::kEvAddressKnown));
  EXPECT_TRUE(first->status & tn::kStConnecting);
  EXPECT_TRUE(tn::post_event(*second, tn::kEvAddressKnown));
  EXPECT_TRUE(second->status & tn::kStDeferredConnect);
  EXPECT_TRUE(second->event_queue.empty());
  tn::Call c;
  second->call = &c;
  EXPECT_TRUE(tn::pump_event(*second));
  EXPECT_TRUE(second->status & tn::kStDeferredConnect) << "the first is still connecting";
  first->status &= static_cast<uint16_t>(~tn::kStConnecting);  // its connect is done
  EXPECT_TRUE(tn::pump_event(*second));
  EXPECT_FALSE(second->status & tn::kStDeferredConnect);
  ASSERT_EQ(second->event_queue.size(), 1u) << "posted now, run by the next call";
  EXPECT_EQ(second->state, tn::kCsResolving);
  second->call = nullptr;
  drop(first, 0);
  drop(second, 1);
}

// Five output posts take one entry and eleven posts of code 11 take eleven more, so the pool is
// full at 12. The socket error posted after that finds no free entry, yet its codes must still
// reach the caller.
TEST_F(Machine, OutputEventsMergeAndFailuresAreNeverLost) {
  tn::Session* s = make(tn::kCsReady);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tn::post_event(*s, tn::kEvOutputQueued));
  EXPECT_EQ(s->event_queue.size(), 1u);
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(tn::post_event(*s, 11));
  EXPECT_FALSE(tn::post_event(*s, 12)) << "the event pool is full";
  s->primary = 256;
  s->secondary = 54;
  EXPECT_FALSE(tn::post_event(*s, tn::kEvSocketError));
  tn::Call c;
  s->call = &c;
  int failures = 0;
  // Twenty pumps outnumber the twelve queued events, so a failure reported a second time would be
  // counted too.
  for (int i = 0; i < 20; ++i) {
    c = tn::Call{};
    if (!tn::pump_event(*s)) {
      ++failures;
      EXPECT_EQ(c.result, kAdTcpFailure);
      EXPECT_EQ(c.primary, 256);
      EXPECT_EQ(c.secondary, 54u);
    }
  }
  EXPECT_EQ(failures, 1);
  s->call = nullptr;
  drop(s);
}

// Tests both sides of the limit: from a start tick T the deadline is T + 5000, so the pump at T +
// 4999 passes and the one at T + 5000 fails. No event is posted; pump_event notices the time by
// itself.
TEST_F(Machine, TimeOutFailsAConnectOrNegotiationThatTakesTooLong) {
  nbwin::testing::fake_clock(10000, 0);
  struct Case {
    uint16_t state;
    uint16_t status;
    uint16_t primary;
  };
  const Case cases[] = {
      {tn::kCsResolving, tn::kStLookupPending, 512},
      {tn::kCsConnecting, tn::kStSelectPending | tn::kStConnecting, 16},
      {tn::kCsNegotiating, tn::kStConnected, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    tn::Session* s = make(k.state);
    s->status = k.status;
    s->timeout_ms = 5000;
    // Taken from the current tick because the clock keeps the 5000 ms added by the case before.
    s->deadline = GetTickCount() + 5000;
    tn::Call c;
    s->call = &c;
    nbwin::testing::advance_clock(4999);
    EXPECT_TRUE(tn::pump_event(*s));
    nbwin::testing::advance_clock(1);
    EXPECT_FALSE(tn::pump_event(*s));
    EXPECT_EQ(c.result, kAdTcpFailure);
    EXPECT_EQ(c.primary, k.primary);
    EXPECT_EQ(c.secondary, tn::kTimedOut);
    EXPECT_FALSE(s->status & tn::kStConnecting) << "others may connect now";
    c = tn::Call{};
    EXPECT_TRUE(tn::pump_event(*s)) << "reported once";
    s->status = 0;  // nothing to cancel
    s->call = nullptr;
    drop(s);
  }
  nbwin::testing::real_clock();
}

}  // namespace
