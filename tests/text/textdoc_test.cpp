// The scripted host's text document through the interpreter, an edit, and
// the text reply read back by the host's reader.
#include "text_fixture.h"
#include "textdoc.h"

namespace texttest {
namespace {

TEST_F(TextTest, HostDocumentEditedAndSentBack) {
  for (bool wide : {false, true}) {
    SetUp();
    m().config.device_caps = wide ? kCapWide : 0;
    const Bytes doc = hs_text_document(wide);
    ASSERT_GE(s5250_interpret(doc), 0);
    ASSERT_EQ(m().pending_response_len, 0) << "negative response";
    ASSERT_TRUE(TextModeIsOn());
    const int cols = wide ? 132 : 80;
    const auto& lines = hs_text_document_lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      const int row = kHsTextFirstRow + static_cast<int>(i);
      std::string shown(reinterpret_cast<const char*>(&t().display[(row - 1) * cols]),
                        lines[i].size());
      for (char& c : shown) {
        if (static_cast<uint8_t>(c) < 0x20) c = ' ';
      }
      EXPECT_EQ(shown, lines[i]) << "row " << row;
      EXPECT_FALSE(text_row(row).NonText);
      EXPECT_EQ(text_row(row).LineNumber, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(m().ps[7 * cols + 11], 0x05);                     // the tab code
    EXPECT_EQ(t().attrs[2 * cols + 19].char_attr, 0x02);       // the highlighted heading
    EXPECT_TRUE(t().attrs[2 * cols + 19].has_char);
    EXPECT_FALSE(IsKeyboardLocked());
    EXPECT_TRUE(IsReadPending());
    EXPECT_EQ(t().TextCursor, 4 * cols + 5);
    EXPECT_EQ(PitchEntryCount(0), 2);
    EXPECT_EQ(FindLineFormat(2)[3], 20);

    // The operator changes "rose" to "ROSE" on the first paragraph row.
    const int at = 4 * cols + 11;
    for (int k = 0; k < 4; ++k) m().ps[at + k] = s5250_default_pc_to_host()["ROSE"[k]];
    MarkRowChanged(at, LeftMarginPos(5), RightMarginPos(5));
    ASSERT_TRUE(BuildTextReply(at + 4, 0xF1));
    HsTextReply reply;
    ASSERT_TRUE(hs_parse_text_reply(TextRecord(), reply));
    EXPECT_EQ(reply.aid, 0xF1);
    EXPECT_EQ(reply.row, 5);
    EXPECT_EQ(reply.col, 16);
    EXPECT_EQ(reply.host_row, 5);
    EXPECT_EQ(reply.host_col, 6);
    ASSERT_EQ(reply.rows.size(), 1u);
    EXPECT_EQ(reply.rows[0].row, 5);
    EXPECT_EQ(reply.rows[0].line, 3);
    EXPECT_EQ(reply.rows[0].text, "     Sales ROSE in every region this quarter. The northern");
    EXPECT_TRUE(IsKeyboardLocked());
    ResetTextRecord();
    // The host keeps the page and asks again.
    ASSERT_GE(s5250_interpret(hs_text_continue()), 0);
    EXPECT_FALSE(IsKeyboardLocked());
    EXPECT_TRUE(IsReadPending());
    EXPECT_EQ(t().TextCursor, 4 * cols + 5);
    EXPECT_EQ(row_codes(5).substr(0, 15), "     Sales ROSE");
  }
}

}  // namespace
}  // namespace texttest
