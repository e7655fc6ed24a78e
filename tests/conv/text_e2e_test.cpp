// End to end in text-assist mode: the engine with the demonstration
// adapter and hostsim, signed on, into the host's text document. Keys go
// through the keyboard into the text handlers; the conversation driver
// sends each text reply and the text save of a Save Screen, and the host
// answers them: it keeps the page after a reply, shows help over the saved
// page and gives the save back in Restore Screen.
#include "conv_fixture.h"
#include "e2e_screen.h"
#include "s5250pnt.h"
#include "text.h"
#include "textdoc.h"
#include "textjoin.h"

namespace {

using e2e::fill;
using e2e::row;
using e2e::screen_has;

std::vector<std::vector<uint8_t>> g_sent;
PFN_APPCSENDDATA g_senddata = nullptr;

// Every record the display sends, as the adapter is given it.
AdapterResult recording_senddata(const uint8_t* tp, uint32_t id, uint16_t length, const uint8_t* data,
                                 uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t* trace,
                                 uint16_t* trace_length) {
  if (length && data) g_sent.emplace_back(data, data + length);
  return g_senddata(tp, id, length, data, rts, p, s, trace, trace_length);
}

class TextEndToEnd : public ConvTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    // A wide session says so in its answer to the host's query, which the
    // host asks before it sends the document.
    if (GetParam()) s5250_model().config.device_caps = kCapWide;
    text_connect_ports(nullptr, nullptr);
    text_events().clear_all();
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    text_reset();
    text_join_session();
    conv_install_hooks();
    ASSERT_EQ(LoadAdapterLibrary(99), 1);
    g_sent.clear();
    g_senddata = bind_state().entries.senddata;
    bind_state().entries.senddata = &recording_senddata;
    e2e::SignOn demo;
    ASSERT_TRUE(e2e::demo_sign_on(hs_settings_path(nbtest::program_dir()), demo));
    user_ = demo.user;
    password_ = demo.password;
  }
  void TearDown() override {
    UnloadAdapterLibrary();
    text_connect_ports(nullptr, nullptr);
    text_events().clear_all();
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    text_reset();
    ConvTest::TearDown();
  }
  int cols() const { return GetParam() ? 132 : 80; }
  // A 5250 screen: the host has given the turn and invited input.
  void until_input() {
    if (!e2e::until_input([this] { step(); }, 400, [] { return e2e::input_invited() && !TextModeIsOn(); }))
      FAIL() << "no input was invited";
  }
  // The text page: a Read Text Screen is pending, the keyboard unlocked and
  // nothing is left to send; the display holds the turn, or waits for the
  // host with no record begun (after an acknowledgement it gave the turn).
  void until_text_input() {
    for (int i = 0; i < 400; ++i) {
      step();
      const ConvState& c = conv_state();
      const bool idle = c.state == kConvSend || (c.state == kConvReceive && c.accumulated == 0);
      if (TextModeIsOn() && IsReadPending() && !IsKeyboardLocked() && TextRecord().empty() &&
          s5250_model().pending_response_len == 0 && !OperatorRecordPending() && idle)
        return;
    }
    FAIL() << "the text page was not ready for input: mode " << TextModeIsOn() << " read "
           << IsReadPending() << " locked " << IsKeyboardLocked() << " record " << TextRecord().size()
           << " response " << int(s5250_model().pending_response_len) << " state "
           << int(conv_state().state);
  }
  // An AID on a 5250 screen.
  void aid(uint8_t a) {
    e2e::press(a);
    until_input();
  }
  // Keys through the keyboard's key action runner.
  void key(uint8_t cls, uint8_t id) {
    kbd_state().vKEY = KeyAction{cls, id, 0, 0};
    RunKeyAction();
  }
  void type(const std::string& text) {
    for (char c : text) key(kKcData, AsciiToHost(static_cast<uint8_t>(c)));
  }
  // The text replies among the records sent from `from` on.
  std::vector<HsTextReply> text_replies(size_t from) {
    std::vector<HsTextReply> out;
    for (size_t i = from; i < g_sent.size(); ++i) {
      HsTextReply r;
      if (hs_parse_text_reply(g_sent[i], r)) out.push_back(r);
    }
    return out;
  }
  std::string user_, password_;
};

TEST_P(TextEndToEnd, RepliesAndSaveThroughTheConversation) {
  conv_state().connected = true;
  until_input();
  e2e::sign_on(user_, password_);
  until_input();
  ASSERT_TRUE(screen_has("3. Text document"));
  fill(0, "3");
  e2e::press(0xF1);
  const S5250Model& m = s5250_model();
  until_text_input();
  ASSERT_EQ(m.columns, cols());
  ASSERT_EQ(row(5), hs_text_document_lines()[2]);
  ASSERT_EQ(text_state().TextCursor, 4 * cols() + 5);

  // "Sales" becomes "Costs"; F5 sends the page, the host keeps it.
  type("Costs");
  size_t mark = g_sent.size();
  key(kKcAid, 0x35);
  EXPECT_TRUE(IsKeyboardLocked());
  until_text_input();
  auto replies = text_replies(mark);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].aid, 0x35);
  ASSERT_EQ(replies[0].rows.size(), 1u);
  EXPECT_EQ(replies[0].rows[0].row, 5);
  EXPECT_EQ(replies[0].rows[0].text, "     Costs rose in every region this quarter. The northern");
  EXPECT_EQ(text_state().ready_length, 0u);

  // A second reply is built and sent: the record was emptied after the first.
  key(kKcLocal, 8);  // cursor down
  const int second_row = text_row_of(text_state().TextCursor);
  ASSERT_EQ(second_row, 6);
  type("Q");
  const std::string edited = row(second_row);
  mark = g_sent.size();
  key(kKcAid, 0x36);
  until_text_input();
  replies = text_replies(mark);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].aid, 0x36);
  ASSERT_EQ(replies[0].rows.size(), 1u);
  EXPECT_EQ(replies[0].rows[0].row, second_row);
  EXPECT_EQ(replies[0].rows[0].text, edited);

  // Help: the host saves the screen, which in text mode is the text save,
  // shows its help and then puts the page back from the save.
  mark = g_sent.size();
  key(kKcAid, 0xF3);
  until_input();
  ASSERT_TRUE(screen_has("Edit the page.")) << row(4);
  std::vector<uint8_t> save;
  for (size_t i = mark; i < g_sent.size(); ++i)
    if (g_sent[i].size() > 10 && g_sent[i][9] == kOpSave) save = g_sent[i];
  ASSERT_FALSE(save.empty()) << "no save was sent";
  EXPECT_EQ(static_cast<size_t>(save[0] << 8 | save[1]), save.size());
  EXPECT_EQ(save[8] & 0x80, 0x80);  // the APPC block follows the header
  // APPC block, Restore Screen in text form, Clear Unit (Alternate), Write
  // Structured Field, then Define Text Screen Format.
  const std::vector<uint8_t> want =
      GetParam() ? std::vector<uint8_t>{0x06, 0, 0, 0, 0, 0, 0x04, 0x12, 0x01, 0x04, 0x20, 0x00,
                                        0x04, 0xF3, 0x00, 0x0E, 0xD9, 0x34}
                 : std::vector<uint8_t>{0x06, 0, 0, 0, 0, 0, 0x04, 0x12, 0x01, 0x04, 0x40,
                                        0x04, 0xF3, 0x00, 0x0E, 0xD9, 0x34};
  ASSERT_GT(save.size(), 10 + want.size());
  EXPECT_EQ(to_hex(std::vector<uint8_t>(save.begin() + 10, save.begin() + 10 + static_cast<long>(want.size()))),
            to_hex(want));
  EXPECT_EQ(text_state().ready_length, 0u);

  // Enter on the help screen: the page as it was saved.
  e2e::press(0xF1);
  until_text_input();
  EXPECT_EQ(row(5), "     Costs rose in every region this quarter. The northern");
  EXPECT_EQ(row(second_row), edited);
  EXPECT_EQ(m.columns, cols());

  // Enter on the page goes back to the menu.
  key(kKcAid, 0xF1);
  until_input();
  EXPECT_TRUE(screen_has("Main Menu"));
  EXPECT_FALSE(TextModeIsOn());

  conv_state().connected = false;
  for (int i = 0; i < 40 && conv_state().state != kConvReset; ++i) step();
  EXPECT_EQ(conv_state().state, kConvReset);
  EXPECT_TRUE(dialogs_seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, TextEndToEnd, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "Wide" : "Narrow"; });

}  // namespace
