// The conversation driver on a scripted adapter: states and transitions,
// the send order and the turn, busy sends, pieces, confirms, the host's
// request to send, the end record, and failures mapped to their texts.
#include "conv_fixture.h"

namespace {

// Drives the conversation one idle step at a time against a scripted adapter and checks the verbs
// called, the state reached and the texts reported. fake_answer() queues results per verb, so the
// answers have to match the steps that will fetch them. DriverTest can run start_session() to
// reach SEND with an invite outstanding, and press_enter() then supplies operator input;
// MoreDriverTest starts from RESET or sets the state by hand. Several table tests call SetUp() and
// TearDown() around each case to keep the cases apart.
std::string screen_row(int row) {
  const S5250Model& m = s5250_model();
  std::string s;
  // Rows count from 1 and ps from 0, so row 2, column 2 is cell m.columns + 1, found at offset 1
  // of the returned row.
  for (int c = 0; c < m.columns; ++c) s.push_back(static_cast<char>(m.host_to_pc[m.ps[(row - 1) * m.columns + c]]));
  return s;
}

class DriverTest : public ConvTest {
 protected:
  // Allocate, start-up response, first screen, turn: the session is in
  // SEND with the host's invite.
  void start_session() {
    fake_bind();
    conv_state().connected = true;
    step();  // RESET: version, TP start, allocate
    ASSERT_EQ(conv_state().state, kConvSend);
    ASSERT_TRUE(conv_state().awaiting_startup);
    step();  // the first step in SEND only notes the time
    step();  // nothing may be sent before the start-up response: the turn goes
    ASSERT_EQ(conv_state().state, kConvReceive);
    HsSettings s;
    // The three answers are taken one per step: the start-up response ends awaiting_startup, the
    // screen leaves an invite, and the last one brings no data but hands the turn back, which
    // gives SEND.
    fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, hs_startup_response(s, "DSP01", true, "I902"), kWrComplete});
    fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, sample_screen(), kWrComplete});
    fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, kWrSend});
    step(3);
    ASSERT_FALSE(conv_state().awaiting_startup);
    ASSERT_EQ(conv_state().state, kConvSend);
    ASSERT_TRUE(conv_state().host_turn);
    fake().calls.clear();
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : fake().calls)
      if (c.verb == "SENDDATA") out.push_back(c.data);
    return out;
  }
  // Sets the model up for an Enter without going through the keyboard code; the next step() builds
  // the reply from it. The cursor stays put, and the text must fit the field (8 cells on the
  // sample screen), because the loop stops only at the terminating zero.
  void press_enter(const char* text) {
    S5250Model& m = s5250_model();
    const int start = s5250_field_start(m, 0);
    for (int i = 0; text[i]; ++i) m.ps[start + i] = AsciiToHost(static_cast<uint8_t>(text[i]));
    s5250_field(m, 0)[kFeFfw1] |= kFfwMdt;
    m.fields_modified = true;
    s5250_lock_keyboard(m);
    m.aid = 0xF1;
  }
};

TEST_F(DriverTest, StartUpThenScreenThenReadReply) {
  start_session();
  EXPECT_EQ(screen_row(2).substr(1, 5), "HELLO");
  EXPECT_EQ(conv_state().comm.status_text, 1145u);  // the response code's text
  EXPECT_TRUE(s5250_model().session_available);
  // With the turn and an invite but nothing typed, each step sends nothing.
  step(2);
  EXPECT_EQ(fake_verbs(), "SENDDATA SENDDATA");
  EXPECT_TRUE(sent()[0].empty());
  EXPECT_EQ(conv_state().state, kConvSend);
  fake().calls.clear();
  press_enter("ABC");
  step();
  EXPECT_EQ(fake_verbs(), "SENDDATA PPRCV");
  // In the record below 0019 is its length, 25 bytes counting the length itself; 8003 ends the
  // ten-byte header; 050a is row 5, column 10, where both the cursor and the field are; c1c2c3 is
  // ABC in EBCDIC.
  ASSERT_EQ(sent().size(), 1u);
  // APPC read reply: header with the PP flag, the cursor block, cursor and
  // AID, then the modified field in SBA form.
  EXPECT_EQ(to_hex(sent()[0]), "001912a000000400800306050af10000050af111050ac1c2c3");
  EXPECT_EQ(conv_state().state, kConvReceive);
}

TEST_F(DriverTest, BusySendIsRetriedWithTheSameRecord) {
  start_session();
  press_enter("XY");
  // Only the first send is told busy. The AID and the invite have to stay in the model after it,
  // or the reply could not be built again.
  fake_answer("SENDDATA", FakeAnswer{kAdVerbFailed, kApBusy});
  step();
  EXPECT_EQ(conv_state().state, kConvSend);
  EXPECT_EQ(s5250_model().aid, 0xF1);
  EXPECT_TRUE(s5250_model().invited);
  step();
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], s[1]);
  EXPECT_EQ(conv_state().state, kConvReceive);
}

TEST_F(DriverTest, PiecesMakeOneRecordAndTheMaximumShrinks) {
  start_session();
  press_enter("A");
  step();
  ASSERT_EQ(conv_state().state, kConvReceive);
  const auto rec = sample_screen();
  // The first cut falls inside the ten-byte record header, so nothing can be interpreted until the
  // pieces are joined.
  const size_t a = 7, b = 11;
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {rec.begin(), rec.begin() + a}, kWrIncomplete});
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {rec.begin() + a, rec.begin() + a + b}, kWrIncomplete});
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {rec.begin() + a + b, rec.end()}, kWrComplete});
  fake().calls.clear();
  // Wipes the HELLO that start_session() left, so the text found afterwards must come from the
  // joined record.
  s5250_clear_unit(s5250_model(), false);
  step(3);
  std::vector<uint16_t> max;
  for (const auto& c : fake().calls)
    if (c.verb == "RCVIMMD") max.push_back(c.number);
  ASSERT_EQ(max.size(), 3u);
  EXPECT_EQ(max[0], 6144);
  // The maximum shrinks by what has been stored: 6144, then 6144 - 7 = 6137, then 6137 - 11 =
  // 6126.
  EXPECT_EQ(max[1], 6144 - a);
  EXPECT_EQ(max[2], 6144 - a - b);
  EXPECT_EQ(screen_row(2).substr(1, 5), "HELLO");
  EXPECT_EQ(conv_state().accumulated, 0u);
}

TEST_F(DriverTest, OverflowEndsTheConversationWithAnError) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> pieces;
  };
  // The conversation buffer makes the maximum 952, so a piece of 1000 bytes
  // is more than asked for while it still fits the receive buffer.
  const std::vector<uint8_t> big(1000, 0x40), half(3072, 0x40);
  const Case cases[] = {
      {"piece beyond the maximum", {FakeAnswer{0, 0, 0, big, kWrIncomplete}}},
      {"buffer filled by pieces",
       {FakeAnswer{0, 0, 0, half, kWrIncomplete}, FakeAnswer{0, 0, 0, half, kWrIncomplete}, FakeAnswer{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure closes the conversation, so each case needs a fresh session of its own.
    SetUp();
    conv_settings().conv_buff_size = 1000;
    start_session();
    press_enter("A");
    step();
    for (const auto& p : c.pieces) fake_answer("RCVIMMD", p);
    dialogs_seen().clear();
    step(static_cast<int>(c.pieces.size()));
    EXPECT_EQ(conv_state().comm.information_text, 1089u);
    EXPECT_EQ(conv_state().comm.status_text, 1090u);
    ASSERT_EQ(dialogs_seen().size(), 1u);
    EXPECT_EQ(dialogs_seen()[0], CommDialog::CommErr);
    EXPECT_EQ(conv_state().state, kConvReset);
    EXPECT_FALSE(conv_state().connected);
    EXPECT_EQ(fake().calls.back().verb, "TPENDED");
    TearDown();
  }
}

TEST_F(DriverTest, WhatReceivedMovesTheConversation) {
  struct Case {
    uint8_t what;
    uint8_t state_after;       // after the receive
    uint8_t after_confirm;     // after one more step (0xFF: not checked)
    unsigned fault;
  };
  // Confirm requests take two steps: kWrConfirmSend first gives kConvCfmSend, and the next step
  // calls CONFIRMED and moves to kConvSend. kWrSend changes the state at once. The last two rows
  // close the conversation with a fault text; 0 means none.
  const Case cases[] = {
      {kWrConfirm, kConvConfirm, kConvReceive, 0},
      {kWrConfirmSend, kConvCfmSend, kConvSend, 0},
      {kWrConfirmDealloc, kConvCfmDeal, kConvTerm, 0},
      {kWrSend, kConvSend, 0xFF, 0},
      {kWrData, kConvReset, 0xFF, 1081},
      {9, kConvReset, 0xFF, 1083},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.what));
    SetUp();
    start_session();
    press_enter("A");
    step();
    fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, c.what});
    step();
    EXPECT_EQ(conv_state().state, c.state_after);
    EXPECT_EQ(conv_state().comm.information_text, c.fault);
    if (c.after_confirm != 0xFF) {
      step();
      EXPECT_EQ(fake().calls.back().verb, "CONFIRMED");
      EXPECT_EQ(conv_state().state, c.after_confirm);
    }
    TearDown();
  }
}

TEST_F(DriverTest, HostRequestToSendGivesTheTurnAtOnce) {
  start_session();
  FakeAnswer a;
  a.rts = 1;
  // The request comes back as a flag on a successful send. Without it the step would stop after
  // SENDDATA and keep the turn, as the first test shows; with it PPRCV follows in the same step.
  fake_answer("SENDDATA", a);
  step();
  // The invite is still outstanding, but the host asked for the turn.
  EXPECT_EQ(fake_verbs(), "SENDDATA PPRCV");
  EXPECT_EQ(conv_state().state, kConvReceive);
  EXPECT_FALSE(conv_state().host_rts);
}

TEST_F(DriverTest, DisconnectSendsTheEndRecordAndClosesOnDeallocation) {
  start_session();
  press_enter("A");
  step();
  ASSERT_EQ(conv_state().state, kConvReceive);
  // Clearing connected is how a disconnect is asked for; the driver acts on it in its next steps.
  // The end record can go out only with the turn, hence the RTS while the host still holds it.
  conv_state().connected = false;
  fake().calls.clear();
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, kWrSend});
  step();  // something waits: request to send, then the turn comes
  EXPECT_EQ(fake_verbs(), "RTS RCVIMMD");
  step();
  EXPECT_TRUE(conv_state().end_sent);
  ASSERT_FALSE(sent().empty());
  // Just a ten-byte header (000a) with no data; unlike the read reply it has 40 in its fifth byte
  // and 00 in its last.
  EXPECT_EQ(to_hex(sent().back()), "000a12a0400004000000");
  EXPECT_EQ(conv_state().state, kConvReceive);
  // The verb fails, but its code says the host deallocated normally, so this ends as an orderly
  // close, with normal DEALLOC and TPENDED types and no dialog.
  fake_answer("RCVIMMD", FakeAnswer{kAdVerbFailed, kApDeallocNormal});
  fake().calls.clear();
  step();
  EXPECT_EQ(fake_verbs(), "RCVIMMD DEALLOC TPENDED");
  EXPECT_EQ(fake().calls[1].number, kDeallocNormal);
  EXPECT_EQ(fake().calls[2].number, kTpEndedNormal);
  EXPECT_EQ(conv_state().state, kConvReset);
  EXPECT_TRUE(dialogs_seen().empty());
  // Not connected: the error row says so.
  EXPECT_EQ(screen_row(s5250_model().error_row).substr(1, 26), "Not connected to the host.");
}

TEST_F(DriverTest, TermRecordAfterTheEndRecordIsNotInterpreted) {
  start_session();
  conv_state().connected = false;
  step();  // end record, then the turn
  ASSERT_TRUE(conv_state().end_sent);
  ASSERT_EQ(conv_state().state, kConvReceive);
  // Length 0x0E is 14: the ten-byte header and two Clear Unit commands, 04 40. Had they been run,
  // HELLO would be gone from row 2.
  const std::vector<uint8_t> term = {0x00, 0x0E, 0x12, 0xA0, 0x40, 0x00, 0x04, 0x00, 0x00, 0x03,
                                     0x04, 0x40, 0x04, 0x40};
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, term, kWrComplete});
  step();
  EXPECT_EQ(conv_state().state, kConvTerm);
  EXPECT_EQ(screen_row(2).substr(1, 5), "HELLO");  // no Clear Unit ran
  step(3);
  EXPECT_EQ(conv_state().state, kConvTerm);  // TERM does nothing
}

TEST_F(DriverTest, FailuresAreMappedToTheirTexts) {
  struct Case {
    const char* name;
    bool tn5250;
    AdapterResult result;
    uint16_t primary;
    uint32_t secondary;
    unsigned operation, status, major, minor, adapter;
    CommDialog dialog;
  };
  // Result 100 is explained by the primary and secondary codes, with 1086 and 1087 for a primary
  // that is not listed. Results 112 and 129 come with both codes zero, so the adapter text tells
  // the cause. Operation, status and dialog depend on the transport.
  const Case cases[] = {
      {"APPC allocation error", false, 100, 3, 0x080F6051, 1007, 1094, 1043, 1059, 0, CommDialog::CommErr},
      {"unlisted primary", false, 100, 0x30, 0x99, 1007, 1094, 1086, 1087, 0, CommDialog::CommErr},
      {"APPC adapter result", false, 112, 0, 0, 1007, 1094, 0, 0, 1074, CommDialog::CommErr},
      {"TN5250 step failure", true, 114, 8, 61, 1027, 1040, 1344, 5032, 0, CommDialog::TcpCommErr},
      {"TN5250 send on a closed connection", true, 129, 0, 0, 1027, 1040, 0, 0, 1447,
       CommDialog::TcpCommErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake_bind(c.tn5250);
    conv_state().connected = true;
    // One step allocates and one notes the time; the third gives away the turn with PPRCV, which
    // is where the queued failure strikes.
    step(2);
    fake_answer("PPRCV", FakeAnswer{c.result, c.primary, c.secondary});
    step();
    const CommRecord& r = conv_state().comm;
    EXPECT_EQ(r.operation_text, c.operation);
    EXPECT_EQ(r.status_text, c.status);
    EXPECT_EQ(r.major_text, c.major);
    EXPECT_EQ(r.minor_text, c.minor);
    EXPECT_EQ(r.adapter_text, c.adapter);
    ASSERT_EQ(dialogs_seen().size(), 1u);
    EXPECT_EQ(dialogs_seen()[0], c.dialog);
    EXPECT_EQ(conv_state().state, kConvReset);
    TearDown();
  }
}

TEST_F(DriverTest, DialogTextsOfAFailure) {
  fake_bind();
  conv_state().connected = true;
  step(2);
  fake_answer("PPRCV", FakeAnswer{100, 3, 0x080F6051});
  step();
  bool hidden = false;
  EXPECT_EQ(comm_error_control_text(104, hidden), host_text(1007));
  // The codes are shown in hex at fixed width, four digits and eight: primary 3 becomes 0003.
  EXPECT_EQ(comm_error_control_text(105, hidden), host_text(1038) + "0003, " + host_text(1039) + "080F6051");
  EXPECT_EQ(comm_error_control_text(106, hidden), host_text(1043) + "\n" + host_text(1059));
  EXPECT_EQ(comm_status_control_text(107), host_text(1059));
  EXPECT_EQ(comm_status_control_text(111), host_text(1582));
}

TEST_F(DriverTest, ProtocolFaultOverTn5250ShowsItsTextInTheStatus) {
  fake_bind(true);
  s5250_model().config.appc = false;
  // Called directly, with no step run. The TN5250 binding selects the TCP dialog, and the fault's
  // text number, 1354, comes back in status control 107.
  ReportCommError(2, 0, 1354, 0);
  ASSERT_EQ(dialogs_seen().size(), 1u);
  EXPECT_EQ(dialogs_seen()[0], CommDialog::TcpCommErr);
  EXPECT_EQ(comm_status_control_text(102), host_text(1090));
  EXPECT_EQ(comm_status_control_text(107), host_text(1354));
}

}  // namespace

namespace {

class MoreDriverTest : public ConvTest {};

// Leaves out the first and last columns, where ShowCommMessage() puts attribute bytes, turns codes
// below 0x20 into blanks and trims the end, so a row without text gives an empty string.
std::string error_row_text() {
  const S5250Model& m = s5250_model();
  std::string s;
  const int start = (m.error_row - 1) * m.columns;
  for (int c = 1; c < m.columns - 1; ++c) {
    const uint8_t t = m.host_to_pc[m.ps[start + c]];
    s.push_back(t < 0x20 ? ' ' : static_cast<char>(t));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(MoreDriverTest, Tn5250StartAndEnd) {
  fake_bind(true);
  s5250_model().config.appc = false;
  conv_settings().tcp_host = "as400.example";
  // Static so that the lambda needs no capture; zeroed separately because a static keeps its count
  // if the test is repeated.
  static int progress_opened = 0;
  progress_opened = 0;
  ui_ports().open_progress = [](void*, int) { ++progress_opened; };
  conv_state().connected = true;
  step();
  EXPECT_EQ(fake_verbs(), "VER TPSTARTED TCPINIT ALLOCATE");
  EXPECT_EQ(progress_opened, 1);
  EXPECT_EQ(conv_state().terminal_type, "IBM-3179-2");
  EXPECT_EQ(error_row_text(), "Connecting to as400.example...");
  step(2);
  ASSERT_EQ(conv_state().state, kConvReceive);
  // Nothing yet, then the connection, then negotiation bytes, then the first record.
  fake_answer("RCVIMMD", FakeAnswer{kAdInformation, kApNoDataYet});
  fake_answer("RCVIMMD", FakeAnswer{kAdConnected});
  FakeAnswer nego{kAdInformation, kApReceivedNegotiation};
  nego.trace = {0xFF, 0xFD, 0x18};
  fake_answer("RCVIMMD", nego);
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, sample_screen(), kWrComplete});
  step(3);
  EXPECT_EQ(error_row_text(), "Connected to as400.example; waiting for the host...");
  // Neither the connection nor the negotiation ends the wait; the first record does, as no
  // start-up response is scripted here.
  EXPECT_TRUE(conv_state().awaiting_startup);
  step();
  EXPECT_FALSE(conv_state().awaiting_startup);
  EXPECT_TRUE(s5250_model().session_available);
  EXPECT_EQ(conv_state().comm.status_text, 1480u);
  EXPECT_EQ(error_row_text(), "");  // the host's screen
  // The host closes the connection: the conversation closes normally.
  fake_answer("RCVIMMD", FakeAnswer{kAdTcpFailure, kApDeallocNormal});
  step();
  EXPECT_EQ(conv_state().state, kConvReset);
  EXPECT_TRUE(dialogs_seen().empty());
}

TEST_F(MoreDriverTest, SendOrder) {
  fake_bind();
  conv_state().connected = true;
  step(2);
  ASSERT_EQ(conv_state().state, kConvSend);
  // Set by hand in place of a start-up exchange, since nothing may be sent while the start-up
  // response is awaited.
  conv_state().awaiting_startup = false;
  conv_state().host_turn = true;
  S5250Model& m = s5250_model();
  // An operator record, an acknowledgement and an invited Enter all wait;
  // they go in that order, one per step.
  const uint8_t op[] = {0x00, 0x0C, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x05};
  KbdState& k = kbd_state();
  std::copy(std::begin(op), std::end(op), k.oper.begin());
  k.oper_length = sizeof op;
  k.oper_pending = true;
  const uint8_t ack[] = {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02};
  std::copy(std::begin(ack), std::end(ack), m.pending_response.begin());
  m.pending_response_len = sizeof ack;
  m.invited = 1;
  m.read_type = 0x52;
  m.reply_opcode = 3;
  m.aid = 0xF1;
  std::vector<std::string> first_bytes;
  for (int i = 0; i < 3; ++i) {
    fake().calls.clear();
    step();
    // Empty sends are passed over. Bytes 2 to 9 are the header without its length, enough to tell
    // the three apart: the operator record has 01 after the 04, the acknowledgement ends in 02,
    // and the read reply in 8003, its 03 being reply_opcode.
    for (const auto& c : fake().calls)
      if (c.verb == "SENDDATA" && c.data.size() >= 10) first_bytes.push_back(to_hex({c.data.begin() + 2, c.data.begin() + 10}));
    // The host gives the turn back each time.
    conv_state().state = kConvSend;
    conv_state().host_turn = true;
  }
  const std::vector<std::string> want = {"12a0000004010000", "12a0000004000002", "12a0000004008003"};
  EXPECT_EQ(first_bytes, want);
}

TEST_F(MoreDriverTest, AllocateRetryAndTpStartFailure) {
  fake_bind();
  conv_state().connected = true;
  // The first ALLOCATE uses up the queued failure; the retry follows in the same step and
  // succeeds, so the state still reaches SEND.
  fake_answer("ALLOCATE", FakeAnswer{kAdVerbFailed, 1, kAsAllocateRetry});
  step();
  EXPECT_EQ(fake_verbs(), "VER TPSTARTED ALLOCATE ALLOCATE");
  EXPECT_EQ(conv_state().state, kConvSend);

  SetUp();
  fake_bind();
  conv_state().connected = true;
  fake_answer("TPSTARTED", FakeAnswer{kAdVerbFailed, 1, 3});
  step();
  // The failed start stops the step before ALLOCATE, and no TPENDED follows, as no program was
  // started.
  EXPECT_EQ(fake_verbs(), "VER TPSTARTED");
  EXPECT_EQ(conv_state().comm.operation_text, 1001u);
  EXPECT_EQ(conv_state().comm.adapter_text, 1085u);  // result 1013
  EXPECT_FALSE(conv_state().connected);
  EXPECT_EQ(conv_state().state, kConvReset);
}

TEST_F(MoreDriverTest, CommunicationTextOnTheErrorRow) {
  struct Case {
    bool tn5250, connected, awaiting, end_sent, notice;
    const char* text;  // nullptr: the row is left alone
  };
  // While connected, awaiting_startup asks for the connecting text, which notice changes once the
  // TCP connection stands. When not connected, end_sent chooses between disconnecting and not
  // connected. Once start-up is done the row belongs to the host's screen. The name h1 appears in
  // the TN5250 rows but not in the APPC ones.
  const Case cases[] = {
      {false, true, true, false, false, "Connecting to the host..."},
      {false, false, false, true, false, "Disconnecting from the host..."},
      {false, false, false, false, false, "Not connected to the host."},
      {false, true, false, false, false, nullptr},
      {true, true, true, false, false, "Connecting to h1..."},
      {true, true, true, false, true, "Connected to h1; waiting for the host..."},
      {true, false, false, true, false, "Disconnecting from h1..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "left alone");
    fake_bind(c.tn5250);
    ConvState& s = conv_state();
    s.host_name = "h1";
    s.connected = c.connected;
    s.awaiting_startup = c.awaiting;
    s.end_sent = c.end_sent;
    s.connect_notice = c.notice;
    S5250Model& m = s5250_model();
    const int start = (m.error_row - 1) * m.columns;
    // A known filler tells an untouched row from a written one, and shows that old text does not
    // survive behind a shorter message.
    std::fill(m.ps.begin() + start, m.ps.begin() + start + m.columns, AsciiToHost('x'));
    ShowCommMessage();
    if (c.text) {
      EXPECT_EQ(error_row_text(), c.text);
      EXPECT_EQ(m.ps[start], 0x22);
      EXPECT_EQ(m.ps[start + m.columns - 1], 0x27);
    } else {
      EXPECT_EQ(m.ps[start], AsciiToHost('x'));
    }
  }
}

}  // namespace
