// The key and AID handler tables of text mode, Reset, the attribute and
// end-of-word keys, centring, the code keys, the find key and key 251.
#include "handlers_fixture.h"

namespace texthandlers {
namespace {

class HandlersTest : public Text3Test {
 protected:
  // What one key did, in words: the first of these that applies.
  std::string observe(const std::array<RowRecord, kTextMaxRows>& rows_before, int cursor_before,
                      bool insert_before) {
    if (reply_aid()) {
      char b[16];
      std::snprintf(b, sizeof b, "reply %02X", reply_aid());
      return b;
    }
    if (t().modes.ErrorShown) return "error " + std::to_string(last_error());
    if (operator_record_) {
      char b[16];
      std::snprintf(b, sizeof b, "pass %02X", operator_record_);
      return b;
    }
    if (printed_) return "print";
    if (t().modes.Insert != insert_before) return t().modes.Insert ? "insert on" : "insert off";
    for (int r = 0; r < kTextMaxRows; ++r) {
      if (t().rows[r].Changed != rows_before[r].Changed) return "edit";
    }
    if (t().TextCursor != cursor_before) return "cursor";
    return "none";
  }
  void SetUp() override {
    Text3Test::SetUp();
    operator_record_ = 0;
    printed_ = false;
    static constexpr TextPorts kRecording = {
        .type_char = [](void*, uint8_t d, uint8_t c) { (void)TypeTextChar(d, c); },
        .queue_operator_record = [](void*, std::span<const uint8_t> r) { operator_record_ = r[7]; },
    };
    text_connect_ports(&kRecording, nullptr);
    static constexpr TextHandlerPorts kPrintPorts = {.trace_text = &trace_into_list,
                                                     .print_screen = [](void*) { printed_ = true; }};
    text_handler_connect_ports(&kPrintPorts, nullptr);
  }
  static inline uint8_t operator_record_ = 0;
  static inline bool printed_ = false;
};

// Every local function id: what its handler does on a page with the cursor
// inside a word of row 4 after its tab stop (between the margins, a read
// pending). Home asks the host (no command key 255), Reset has nothing to
// end, the indent tab in overwrite mode finds no tab stop after the cursor.
TEST_F(HandlersTest, EveryLocalFunctionEntry) {
  const std::map<int, std::string> expected = {
      {1, "print"},       {3, "insert on"},  {4, "error 77"},  {6, "reply E3"},
      {7, "cursor"},      {8, "cursor"},     {9, "cursor"},    {10, "cursor"},
      {11, "cursor"},     {12, "cursor"},    {13, "edit"},     {15, "edit"},
      {16, "edit"},       {17, "cursor"},    {18, "cursor"},   {19, "reply E3"},
      {20, "edit"},       {21, "edit"},      {23, "pass 40"},  {24, "pass 04"},
      {25, "reply BD"},   {28, "insert on"}, {29, "cursor"},   {30, "cursor"},
      {31, "edit"},       {34, "cursor"},    {35, "edit"},     {36, "reply E6"},
      {37, "edit"},       {38, "edit"},      {39, "edit"},     {40, "cursor"},
      {41, "edit"},       {42, "edit"},      {43, "error 3"},  {44, "reply E0"},
      {46, "reply E7"},   {48, "edit"},      {50, "edit"},     {51, "none"},
      {52, "reply D6"},   {53, "reply E5"},  {54, "edit"},     {55, "edit"},
      {5, "reply EC"},    {14, "none"},
  };
  for (int id = 0; id <= kTextLocalLast; ++id) {
    SCOPED_TRACE("local function " + std::to_string(id));
    text_reset();
    text_install_handlers();
    operator_record_ = 0;
    printed_ = false;
    traces().clear();
    load();
    cursor_to(4, 12);
    const auto rows = t().rows;
    const int before = t().TextCursor;
    EXPECT_EQ(local(static_cast<uint8_t>(id)), 0);
    const auto it = expected.find(id);
    const std::string want = it == expected.end() ? "none" : it->second;
    EXPECT_EQ(observe(rows, before, false), want);
    if (it == expected.end()) {
      EXPECT_EQ(text_local_handlers()[id], &NoKeyAction);
    }
  }
}

// Every AID byte of the table: function keys without a host entry, Clear,
// Enter, Help and the roll keys go to the host with their own AID; the
// others have no action.
TEST_F(HandlersTest, EveryAidEntry) {
  for (int a = kTextAidFirst; a <= kTextAidLast; ++a) {
    SCOPED_TRACE("AID " + std::to_string(a));
    text_reset();
    text_install_handlers();
    load();
    const bool sent = (a >= 0x31 && a <= 0x3C) || (a >= 0xB1 && a <= 0xBC) || a == 0xBD ||
                      a == 0xF1 || a == 0xF3 || a == 0xF4 || a == 0xF5;
    EXPECT_EQ(aid(static_cast<uint8_t>(a)), 0);
    EXPECT_EQ(reply_aid(), sent ? a : 0);
    if (!sent) {
      EXPECT_EQ(text_aid_handlers()[a], &NoKeyAction);
    }
  }
  // Beyond the table the dispatch refuses the byte.
  EXPECT_EQ(aid(0xF8), 1);
  EXPECT_EQ(aid(0x30), 1);
}

// Field exit, field minus, field plus and id 48 all end the paragraph with
// the special character; id 37 ends the line with the line-end code.
TEST_F(HandlersTest, SplitKeysEndTheRowWithTheirCode) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {16, 0x06}, {20, 0x06}, {21, 0x06}, {48, 0x06}, {37, kCodeLineEnd}};
  for (const auto& [id, code] : cases) {
    SCOPED_TRACE("local function " + std::to_string(id));
    text_reset();
    text_install_handlers();
    load();
    cursor_to(4, 10);   // the 'o' of "over"
    local(id);
    EXPECT_FALSE(t().modes.ErrorShown) << last_error();
    const auto& ps = m().ps;
    int found = -1;
    for (int c = 0; c < t().numCols; ++c) {
      if (ps[pos(4, c)] == code) found = c;
    }
    EXPECT_EQ(found, 10);
    EXPECT_EQ(row_codes(4).find("over"), std::string::npos);
    EXPECT_NE(row_codes(5).find("over"), std::string::npos);
  }
}

TEST_F(HandlersTest, ResetCases) {
  struct Case {
    const char* name;
    void (*setup)(Text3Test&);
    bool insert_after;
    int reply;
  };
  const Case cases[] = {
      {"insert goes off", [](Text3Test&) { SetInsertMode(true); }, false, 0},
      {"keep insert on reset",
       [](Text3Test&) {
         SetInsertMode(true);
         text_state().pending.KeepInsertOnReset = true;
       },
       true, 0},
      {"locked without an error: nothing",
       [](Text3Test&) {
         SetInsertMode(true);
         SetKeyboardLocked(true);
       },
       true, 0},
      {"a block the host started is ended by the host",
       [](Text3Test&) {
         text_state().pending.BlockStarted = true;
         text_state().modes.Block3 = true;
         SetInsertMode(true);
       },
       true, 0xE4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    load();
    c.setup(*this);
    TextResetKey();
    EXPECT_EQ(t().modes.Insert, c.insert_after);
    EXPECT_EQ(reply_aid(), c.reply);
  }
}

TEST_F(HandlersTest, ResetWithAnErrorShownRestoresThePromptRowAndKeepsTheBlock) {
  load(table(0x31, 0x00, command_key(5, 5, "MARK")));
  cursor_to(3, 8);
  ASSERT_EQ(aid(0x35), 0);             // F5 begins a block of kind 5
  ASSERT_TRUE(t().modes.Block5);
  const std::string prompt = display(24, 0, 4);
  EXPECT_EQ(prompt, "MARK");
  ShowTextOperatorError(72);
  EXPECT_TRUE(IsKeyboardLocked());
  EXPECT_NE(display(24, 0, 6), "MARK  ");
  TextResetKey();
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_FALSE(t().modes.ErrorShown);
  EXPECT_EQ(display(24, 0, 4), "MARK");
  EXPECT_TRUE(t().modes.Block5);
  // The next Reset ends the block: the begin cell is itself again.
  TextResetKey();
  EXPECT_FALSE(t().modes.Block5);
  EXPECT_FALSE(t().modes.FindMode);
  EXPECT_FALSE(t().attrs[pos(3, 8)].has_char);
  EXPECT_EQ(display(24, 0, 4), "    ");
}

TEST_F(HandlersTest, CharacterAndWordAttributeKeys) {
  struct Case {
    const char* name;
    uint8_t local;
    CellAttr before;
    CellAttr after;
  };
  const Case cases[] = {
      {"0x04 on a plain cell", 54, {}, {0x04, true, 0, false}},
      {"0x02 added to an explicit 0x04", 35, {0x04, true, 0, false}, {0x06, true, 0, false}},
      {"0x00 keeps an explicit 0x04", 39, {0x04, true, 0, false}, {0x04, true, 0, false}},
      {"0x00 on a plain cell", 39, {}, {0x00, true, 0, false}},
      {"word 0x20 only removes an explicit 0x40", 42, {0, false, 0x40, true}, {0, false, 0x00, true}},
      {"word 0x40 on a plain cell", 41, {}, {0, false, 0x40, true}},
      {"word 0x40 added to an explicit 0x80", 41, {0, false, 0x80, true}, {0, false, 0xC0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    load();
    const int p = pos(4, 6);
    t().attrs[p] = c.before;
    cursor_to(4, 6);
    local(c.local);
    const CellAttr& a = t().attrs[p];
    EXPECT_EQ(a.has_char, c.after.has_char);
    if (c.after.has_char) {
      EXPECT_EQ(a.char_attr, c.after.char_attr);
    }
    EXPECT_EQ(a.has_word, c.after.has_word);
    if (c.after.has_word) {
      EXPECT_EQ(a.word_attr, c.after.word_attr);
    }
    EXPECT_TRUE(text_row(4).Changed);
    EXPECT_TRUE(text_row(4).ChangedInRange);
  }
}

TEST_F(HandlersTest, AttributeKeyRefusals) {
  struct Case {
    const char* name;
    int col;
    uint8_t code;
    bool insert;
    int error;
  };
  const Case cases[] = {
      {"before the left margin", 2, 0x40, false, 72},
      {"after the right margin", 75, 0x00, false, 72},
      {"protected code", 6, 0x07, false, 73},
      {"protected code, insert mode", 6, 0x1C, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    traces().clear();
    load();
    m().ps[pos(4, c.col)] = c.code;
    SetInsertMode(c.insert);
    cursor_to(4, c.col);
    local(54);
    EXPECT_EQ(t().modes.ErrorShown, c.error != 0);
    EXPECT_EQ(last_error(), c.error);
    EXPECT_EQ(t().attrs[pos(4, c.col)].has_char, c.error == 0);
  }
}

TEST_F(HandlersTest, EndOfWordMarksTheWord) {
  load();
  cursor_to(3, 12);  // the 'k' of "quick"
  local(55);
  EXPECT_FALSE(t().modes.ErrorShown);
  const CellAttr& end = t().attrs[pos(3, 12)];
  EXPECT_TRUE(end.has_word);
  EXPECT_EQ(end.word_attr & 0x80, 0x80);
  const CellAttr& first = t().attrs[pos(3, 8)];  // the 'q'
  EXPECT_TRUE(first.has_word);
  EXPECT_EQ(first.word_attr & 0x04, 0x04);
  for (int c = 8; c < 12; ++c) EXPECT_EQ(t().attrs[pos(3, c)].word_attr & 0x04, 0x04) << c;
  EXPECT_EQ(t().attrs[pos(3, 13)].word_attr & 0x84, 0);
  EXPECT_EQ(t().attrs[pos(3, 7)].word_attr & 0x84, 0);
  // After a delimiter or on the left margin it is refused.
  cursor_to(3, 4);
  local(55);
  EXPECT_EQ(last_error(), 72);
}

TEST_F(HandlersTest, CentreMovesTheTextIntoTheMiddle) {
  load();
  cursor_to(4, 6);
  local(38);
  // "jumps over" (10 cells) between margins 4 and 69: the middle is 37.
  EXPECT_EQ(row_codes(4).find("jumps over"), 32u);
  EXPECT_EQ(display(4, 32, 10), "jumps over");
  EXPECT_EQ(ccol(), 42);
  EXPECT_TRUE(text_row(4).Changed);
  // A second centre finds it in the middle: only the cursor moves.
  const std::string codes = row_codes(4);
  cursor_to(4, 33);
  local(38);
  EXPECT_EQ(row_codes(4), codes);
  EXPECT_EQ(ccol(), 42);
}

TEST_F(HandlersTest, CentreRefusals) {
  load();
  t().modes.PromptMode = true;
  cursor_to(4, 6);
  local(38);
  EXPECT_EQ(last_error(), 74);
  TextResetKey();
  t().modes.PromptMode = false;
  t().modes.FindMode = true;
  local(38);
  EXPECT_EQ(last_error(), 77);
  TextResetKey();
  t().modes.FindMode = false;
  cursor_to(4, 1);
  local(38);
  EXPECT_EQ(last_error(), 72);
}

TEST_F(HandlersTest, CodeAndFindKeys) {
  load();
  // No 0x1E or 0x1A after the cursor: the find key asks the host.
  cursor_to(3, 6);
  local(44);
  EXPECT_EQ(reply_aid(), 0xE0);
  read_again();
  // A 0x1E on row 5: the cursor goes just behind it.
  m().ps[pos(5, 10)] = 0x1E;
  local(44);
  EXPECT_EQ(t().TextCursor, pos(5, 11));
  EXPECT_EQ(reply_aid(), 0);
  // Find mode: 0x1E goes to the nearer of the two codes.
  m().ps[pos(5, 20)] = 0x1A;
  cursor_to(5, 12);
  t().modes.FindMode = true;
  local(52);
  EXPECT_EQ(t().TextCursor, pos(5, 20));
  // A host that continues searches gets one reply for the find key, and
  // no read is answered twice.
  t().modes.FindMode = false;
  m().ps[pos(5, 10)] = 0x40;
  m().ps[pos(5, 20)] = 0x40;
  t().pending.HostContinuesFind = true;
  cursor_to(5, 12);
  local(44);
  EXPECT_EQ(reply_aid(), 0xE0);
  EXPECT_FALSE(t().modes.AidWaiting);
  read_again();
  EXPECT_EQ(reply_aid(), 0);
  t().pending.HostContinuesFind = false;
  // Margin span: the code keys are refused.
  t().modes.FindMode = false;
  t().format.MarginSpan = 1;
  local(46);
  EXPECT_EQ(last_error(), 77);
}

TEST_F(HandlersTest, CommandKey251) {
  struct Case {
    const char* name;
    Bytes table;
    void (*setup)();
    int error;
    int reply;
  };
  const Case cases[] = {
      {"no entry", {}, [] {}, 3, 0},
      {"no local wrap", {}, [] { text_state().format.NoLocalWrap = 1; }, 77, 0},
      {"prompt mode", {}, [] { text_state().modes.PromptMode = true; }, 74, 0},
      {"find mode", {}, [] { text_state().modes.FindMode = true; }, 0, 0xEB},
      {"an entry", table(0x31, 0x00, command_key(251, 2, "FIND WHAT")), [] {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    traces().clear();
    load(c.table);
    cursor_to(4, 6);
    c.setup();
    local(43);
    EXPECT_EQ(last_error(), c.error);
    EXPECT_EQ(reply_aid(), c.reply);
  }
  EXPECT_TRUE(t().modes.FindMode);
  EXPECT_EQ(display(24, 0, 9), "FIND WHAT");
}

}  // namespace
}  // namespace texthandlers
