// The conversation driver and the text record, on the scripted adapter: a
// text reply goes out once and turns the line around, a Save Screen in text
// mode is answered with the text save (the same bytes again after a busy
// answer, built again when the record was emptied meanwhile), a reply
// already waiting goes before the save, an operator record goes before a
// waiting reply without dropping it, and the end of the conversation
// empties the record.
#include "conv_fixture.h"
#include "s5250pnt.h"
#include "text.h"
#include "textdoc.h"
#include "textjoin.h"

namespace {

class TextDriverTest : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    text_connect_ports(nullptr, nullptr);
    text_events().clear_all();
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    text_reset();
    text_join_session();
    conv_install_hooks();
    fake_bind();
    // A session in SEND with the host's turn, showing the text document.
    ConvState& c = conv_state();
    c.connected = true;
    c.state = kConvSend;
    c.host_turn = true;
    ASSERT_GE(s5250_interpret(hs_text_document()), 0);
    ASSERT_TRUE(TextModeIsOn());
    ASSERT_TRUE(IsReadPending());
    step();  // the first step in SEND only notes the time
    fake().calls.clear();
  }
  void TearDown() override {
    text_connect_ports(nullptr, nullptr);
    text_events().clear_all();
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    text_reset();
    ConvTest::TearDown();
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : fake().calls)
      if (c.verb == "SENDDATA" && !c.data.empty()) out.push_back(c.data);
    return out;
  }
  std::vector<uint8_t> record() { return {TextRecord().begin(), TextRecord().end()}; }
  // The operator changed a row and pressed F5.
  std::vector<uint8_t> reply() {
    const int at = 4 * 80 + 5;
    s5250_model().ps[at] = AsciiToHost('C');
    MarkRowChanged(at, LeftMarginPos(5), RightMarginPos(5));
    EXPECT_TRUE(BuildTextReply(at, 0x35));
    return record();
  }
  // The host asks for the screen to be saved.
  void save_screen() {
    HsRecord r = hs_record(kOpSave);
    ASSERT_GE(s5250_interpret(hs_finish(r)), 0);
    ASSERT_EQ(s5250_model().pending_reply, 4);
  }
  // Back in RECEIVE, the host hands the turn back.
  void host_gives_turn() {
    ASSERT_EQ(conv_state().state, kConvReceive);
    fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, kWrSend});
    step();
    ASSERT_EQ(conv_state().state, kConvSend);
    step();
  }
};

// Sent at once, or after a busy answer.
class TextDriverSendTest : public TextDriverTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool busy() const { return GetParam(); }
  void SetUp() override {
    TextDriverTest::SetUp();
    if (busy()) fake_answer("SENDDATA", FakeAnswer{kAdVerbFailed, kApBusy});
  }
};

TEST_P(TextDriverSendTest, ReplySentOnceThenTheLineTurns) {
  const bool busy = this->busy();
  const auto bytes = reply();
  HsTextReply parsed;
  ASSERT_TRUE(hs_parse_text_reply(bytes, parsed));
  step(busy ? 2 : 1);
  EXPECT_EQ(fake_verbs(), busy ? "SENDDATA SENDDATA PPRCV" : "SENDDATA PPRCV");
  const auto s = sent();
  ASSERT_EQ(s.size(), busy ? 2u : 1u);
  for (const auto& one : s) EXPECT_EQ(to_hex(one), to_hex(bytes));
  EXPECT_TRUE(TextRecord().empty());
  EXPECT_EQ(conv_state().state, kConvReceive);
  // Nothing is left to send: no request for the turn.
  fake().calls.clear();
  step();
  EXPECT_EQ(fake_verbs(), "RCVIMMD");
}

TEST_P(TextDriverSendTest, SaveScreenIsAnsweredWithTheTextSave) {
  const bool busy = this->busy();
  save_screen();
  step(busy ? 2 : 1);
  const auto s = sent();
  ASSERT_EQ(s.size(), busy ? 2u : 1u);
  if (busy) {
    EXPECT_EQ(to_hex(s[0]), to_hex(s[1]));
  }
  const auto& save = s.back();
  ASSERT_GT(save.size(), 23u);
  EXPECT_EQ(static_cast<size_t>(save[0] << 8 | save[1]), save.size());
  EXPECT_EQ(save[8], 0x80);
  EXPECT_EQ(save[9], kOpSave);
  EXPECT_EQ(to_hex(std::vector<uint8_t>(save.begin() + 10, save.begin() + 23)),
            "060000000000041201044004f3");
  EXPECT_EQ(s5250_model().pending_reply, 0);
  EXPECT_FALSE(conv_state().text_save_ready);
  EXPECT_TRUE(TextRecord().empty());
  EXPECT_EQ(conv_state().state, kConvReceive);
}

INSTANTIATE_TEST_SUITE_P(Busy, TextDriverSendTest, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "BusyFirst" : "AtOnce"; });

TEST_F(TextDriverTest, SaveEmptiedAfterABusyAnswerIsBuiltAgain) {
  save_screen();
  fake_answer("SENDDATA", FakeAnswer{kAdVerbFailed, kApBusy});
  step();
  ASSERT_TRUE(conv_state().text_save_ready);
  ResetTextRecord();
  step();
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(to_hex(s[0]), to_hex(s[1]));
  EXPECT_EQ(s5250_model().pending_reply, 0);
  EXPECT_TRUE(TextRecord().empty());
}

TEST_F(TextDriverTest, WaitingReplyGoesBeforeTheSave) {
  const auto bytes = reply();
  save_screen();
  step();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(to_hex(sent()[0]), to_hex(bytes));
  EXPECT_EQ(s5250_model().pending_reply, 4);
  // The save waits to be sent: the display asks for the turn and sends it.
  fake().calls.clear();
  host_gives_turn();
  EXPECT_EQ(fake_verbs().substr(0, 11), "RTS RCVIMMD");
  const auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  ASSERT_GT(s[0].size(), 19u);
  EXPECT_EQ(s[0][9], kOpSave);
  EXPECT_EQ(to_hex(std::vector<uint8_t>(s[0].begin() + 16, s[0].begin() + 19)), "041201");
  EXPECT_EQ(s5250_model().pending_reply, 0);
  EXPECT_TRUE(TextRecord().empty());
}

TEST_F(TextDriverTest, OperatorRecordGoesFirstAndTheReplyFollows) {
  const auto bytes = reply();
  QueuePassThroughRecord(kFlags1Attn);
  ASSERT_TRUE(OperatorRecordPending());
  step();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].size(), 10u);
  EXPECT_EQ(sent()[0][7], kFlags1Attn);
  EXPECT_EQ(to_hex(record()), to_hex(bytes));
  fake().calls.clear();
  host_gives_turn();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(to_hex(sent()[0]), to_hex(bytes));
  EXPECT_TRUE(TextRecord().empty());
}

TEST_F(TextDriverTest, EndOfTheConversationEmptiesTheRecord) {
  reply();
  ResetConversation();
  EXPECT_TRUE(TextRecord().empty());
  EXPECT_FALSE(conv_state().host_rts);
  // A new reply can be built again.
  ASSERT_GE(s5250_interpret(hs_text_document()), 0);
  EXPECT_FALSE(reply().empty());
}

}  // namespace
