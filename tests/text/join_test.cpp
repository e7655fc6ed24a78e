// Text mode joined to the keyboard and the painter: keys reach text-mode
// dispatch, the painter sees the text planes, pass-through records reach
// the keyboard's outbound slot.
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "text_fixture.h"
#include "textjoin.h"

namespace texttest {
namespace {

std::vector<uint8_t> g_typed;

class JoinTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    kbd_reset();
    text_join_session();
    g_typed.clear();
    // The join's ports, with typing recorded instead of edited.
    static TextPorts recording;
    recording = text_join_ports();
    recording.type_char = [](void*, uint8_t, uint8_t code) { g_typed.push_back(code); };
    text_connect_ports(&recording, nullptr);
    load_page();
  }
  void TearDown() override {
    kbd_disconnect();
    paint_connect_text(nullptr, nullptr);
    TextTest::TearDown();
  }
};

TEST_F(JoinTest, KeysRunThroughTextDispatch) {
  kbd_state().vKEY = KeyAction{kKcData, 0xC1, 1, 0};
  RunKeyAction();
  EXPECT_EQ(g_typed, (std::vector<uint8_t>{0xC1}));
  // SysReq in text mode: a pass-through record in the keyboard's slot.
  kbd_state().vKEY = KeyAction{kKcLocal, 24, 0, kKfAtOnce};
  RunKeyAction();
  ASSERT_TRUE(OperatorRecordPending());
  EXPECT_EQ(to_hex(Bytes(OperatorRecord().begin(), OperatorRecord().end())),
            "00 0a 12 a0 00 00 04 04 00 02");
}

TEST_F(JoinTest, HeldLocalFunctionWaitsForTheRead) {
  kbd_state().vKEY = KeyAction{kKcLocal, 7, 0, 0};
  EXPECT_TRUE(kbd_text_key_must_wait());
  SetPendingRead();
  EXPECT_FALSE(kbd_text_key_must_wait());
}

TEST_F(JoinTest, PainterSeesTheTextPlanes) {
  PaintTextView v;
  ASSERT_TRUE(text_join_painter_ports().text_mode(nullptr));
  ASSERT_TRUE(text_join_painter_ports().text_view(nullptr, v));
  EXPECT_EQ(v.columns, 80);
  ASSERT_EQ(v.chars.size(), 25u * 80u);
  EXPECT_EQ(v.chars[2 * 80 + 4], 'T');
  ASSERT_EQ(v.cell_attrs.size(), 25u * 80u * 6u);
  EXPECT_EQ(v.cell_attrs[1], 1);   // cell 0 carries both flags
  EXPECT_EQ(v.cell_attrs[4], 1);
  text_join_painter_ports().set_text_cursor(nullptr, 3 * 80 + 2);
  EXPECT_EQ(t().TextCursor, 3 * 80 + 2);
}

TEST_F(JoinTest, DropPendingKeys) {
  kbd_state().vKEY = KeyAction{kKcLocal, 7, 0, 0};
  DropPendingKeys();
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_TRUE(kbd_state().reset_while_pending);
  EXPECT_EQ(kbd_typeahead_count(), 0);
}

}  // namespace
}  // namespace texttest
