// The whole text mode behind the keyboard: the host's document page goes
// through the interpreter, keys go through the keyboard's key action runner
// into the text handlers, and the text reply comes back as bytes. Also a
// bounded random-key run over the page that checks the planes after every
// key.
#include <random>

#include "s5250kbd.h"
#include "handlers_fixture.h"
#include "textdoc.h"
#include "textjoin.h"

namespace texthandlers {
namespace {

class SessionTest : public Text3Test {
 protected:
  void SetUp() override {
    Text3Test::SetUp();
    kbd_reset();
    text_join_session();
    text_install_handlers();
  }
  void TearDown() override {
    kbd_disconnect();
    Text3Test::TearDown();
  }
  void host(const std::vector<uint8_t>& record) {
    ASSERT_GE(s5250_interpret(record), 0);
    m().pending_response_len = 0;
  }
  void key(uint8_t cls, uint8_t id, uint8_t flags = 0) {
    kbd_state().vKEY = KeyAction{cls, id, 0, flags};
    RunKeyAction();
  }
  void keys(const std::string& s) {
    for (uint8_t c : ebc(s)) key(kKcData, c);
  }
  // Display characters and codes agree on the text rows (attribute codes
  // and nulls show as blanks); the cursor is the screen cursor and on the
  // screen; cell 0 carries both attributes; no row snapshot is left
  // between keys.
  void check_planes() {
    const TextState& s = t();
    ASSERT_LT(s.TextCursor, s.size);
    ASSERT_EQ(s.TextCursor, m().cursor);
    ASSERT_EQ(UndoDepth(), 0);
    ASSERT_TRUE(s.attrs[0].has_char && s.attrs[0].has_word);
    for (int r = s.format.FirstTextRow; r <= s.format.LastTextRow; ++r) {
      if (r == s.format.PromptRow) continue;
      for (int c = 0; c < s.numCols; ++c) {
        const int p = pos(r, c);
        const uint8_t code = m().ps[p];
        uint8_t want = (code >= 0x20 && code <= 0x3F) ? ' ' : m().host_to_pc[code];
        uint8_t have = s.display[p];
        if (want == 0) want = ' ';
        if (have == 0) have = ' ';
        ASSERT_EQ(have, want) << "row " << r << " column " << c << " code " << int(code);
      }
    }
  }
};

TEST_F(SessionTest, TypedWordGoesBackInTheTextReply) {
  host(hs_text_document());
  ASSERT_TRUE(TextModeIsOn());
  ASSERT_FALSE(IsKeyboardLocked());
  EXPECT_EQ(crow(), 5);
  EXPECT_EQ(ccol(), 5);
  // The status row names the pitch of the cursor row's line format.
  EXPECT_EQ(display(1, 14, 4), "10  ");
  keys("Staff");
  key(kKcAid, 0xF1);
  ASSERT_EQ(reply_aid(), 0xF1);
  const Bytes text = ebc("     Staff rose in every region this quarter. The northern");
  Bytes want = {0x00, 0x00, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03,
                5, 11, 0xF1,
                0x00, static_cast<uint8_t>(12 + 15 + text.size()), 0xD9, 0x32, 0x00, 0xD0, 0x00,
                0x00, 0x00, 5, 0x00, 6,
                0x00, static_cast<uint8_t>(15 + text.size()), 0x18, 0x02, 0x00, 5, 0x00, 0x00,
                0x00, 0x00, 3, 0x00, 0x00, 0x00, 0x01};
  want.insert(want.end(), text.begin(), text.end());
  want.insert(want.end(), {0x00, 0x10, 0xD9, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  want[1] = static_cast<uint8_t>(want.size());
  EXPECT_EQ(texttest::to_hex(record()), texttest::to_hex(want));
  EXPECT_TRUE(IsKeyboardLocked());
}

TEST_F(SessionTest, WrapTabAndSend) {
  host(hs_text_document());
  // Insert mode: the paragraph's first row grows past its right margin and
  // its last word wraps onto the next row.
  key(kKcLocal, 3);
  keys("Very good news: ");
  EXPECT_FALSE(t().modes.ErrorShown) << last_error();
  EXPECT_EQ(row_codes(5).substr(0, 21), "     Very good news: ");
  EXPECT_EQ(row_codes(5).find("northern"), std::string::npos);
  EXPECT_NE(row_codes(6).find("northern"), std::string::npos);
  // Field advance is the tab key: the cursor goes right, to a tab stop.
  key(kKcLocal, 17);   // new line: the start of the next row
  const int before = t().TextCursor;
  key(kKcLocal, 13);
  EXPECT_FALSE(t().modes.ErrorShown) << last_error();
  EXPECT_GT(t().TextCursor, before);
  // Help sends the changed rows with its AID.
  key(kKcAid, 0xF3);
  HsTextReply reply;
  ASSERT_TRUE(hs_parse_text_reply(record(), reply));
  EXPECT_EQ(reply.aid, 0xF3);
  ASSERT_GE(reply.rows.size(), 2u);
  EXPECT_EQ(reply.rows[0].row, 5);
  EXPECT_EQ(reply.rows[0].text.rfind("     Very good news: Sales rose", 0), 0u);
  EXPECT_EQ(reply.rows[1].row, 6);
  EXPECT_NE(reply.rows[1].text.find("northern"), std::string::npos);
  // The host keeps the page: the keyboard unlocks and keys run again.
  ResetTextRecord();
  host(hs_text_continue());
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_FALSE(text_row(5).Changed);
}

TEST_F(SessionTest, OperatorErrorThroughTheKeyboardLocksUntilReset) {
  host(hs_text_document());
  key(kKcLocal, 43);   // key 251: the page defines no command keys
  EXPECT_TRUE(t().modes.ErrorShown);
  EXPECT_TRUE(IsKeyboardLocked());
  const std::string row5 = row_codes(5);
  keys("x");
  EXPECT_EQ(row_codes(5), row5);
  key(kKcLocal, 14, kKfAtOnce);
  EXPECT_FALSE(IsKeyboardLocked());
  keys("x");
  EXPECT_NE(row_codes(5), row5);
}

// Random keys over the page, the host answering every reply: the session
// never breaks and its planes agree after every key. The second run gives
// the host's command keys (prompts, cursor prompt, the three block kinds,
// the hyphen, a row prompt text) and its own error texts.
TEST_F(SessionTest, RandomKeys) {
  const Bytes command_keys =
      table(0x31, 0x00,
            cat({command_key(1, 1, "Name:"), command_key(2, 2, "To which character?"),
                 command_key(3, 3, "Copy to where?"), command_key(4, 4, "Move to where?"),
                 command_key(5, 5, "Delete what?"), command_key(6, 6),
                 command_key(251, 1, "Command:"), command_key(254, 5, "Delete what?")}));
  const Bytes messages = table(0x39, 0x00, cat({message(0x72, "Not here"), message(0x75, "Not found")}));
  for (bool host_keys : {false, true}) {
    SCOPED_TRACE(host_keys ? "with command keys" : "without command keys");
    text_reset();
    text_install_handlers();
    host(hs_text_document());
    if (host_keys) {
      ASSERT_EQ(parse(cat({command_keys, messages})), 0);
    }
    std::mt19937 rng(host_keys ? 7 : 20261227);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz ABCXYZ.,:0123456789";
    const uint8_t aids[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x3C, 0xB1,
                            0xBD, 0xF1, 0xF1, 0xF3, 0xF4, 0xF5};
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int pick = static_cast<int>(rng() % 100);
      if (pick < 55) {
        keys(std::string(1, letters[rng() % letters.size()]));
      } else if (pick < 90) {
        key(kKcLocal, static_cast<uint8_t>(rng() % (kTextLocalLast + 1)));
      } else {
        key(kKcAid, aids[rng() % std::size(aids)]);
      }
      // The host answers a reply at once; errors are reset.
      if (!TextRecord().empty()) {
        ResetTextRecord();
        host(hs_text_continue());
      }
      if (t().modes.ErrorShown) key(kKcLocal, 14, kKfAtOnce);
      kbd_state().vKEY = KeyAction{};
      if (IsKeyboardLocked() && !t().modes.ErrorShown) {
        ResetTextRecord();
        host(hs_text_continue());
      }
      check_planes();
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace texthandlers
