// Host-defined command keys, operator prompts, marked blocks and the
// operator errors of text mode.
#include "handlers_fixture.h"

namespace texthandlers {
namespace {

// Drives the text-mode key handlers over a parsed host page and checks what a function key does
// with and without a host table entry. Tests typically load tables and page text, place the cursor
// and send a key, then read the outcome from the mode flags, row 24, the reply's AID and the trace
// list. The entry's action selects a prompt, a hyphen or a block mark; Enter then answers a prompt
// or closes a block, using the stored key's AID when the host must reply. Cursor helpers take
// 1-based rows and 0-based columns, while host records count both from 1.
class CmdKeysTest : public Text3Test {};

TEST_F(CmdKeysTest, FunctionKeyWithoutAnEntryGoesToTheHost) {
  load();
  cursor_to(4, 6);
  aid(0x35);
  ASSERT_EQ(reply_aid(), 0x35);
  const Bytes r = record();
  EXPECT_EQ(r[10], 4);  // cursor row and column, 1-based
  EXPECT_EQ(r[11], 7);
  EXPECT_TRUE(IsKeyboardLocked());
}

TEST_F(CmdKeysTest, PromptAction) {
  // Key 5 with action 1 is reached through AID 0x35. "Find what:" has 10 characters, so the answer
  // starts at column 10 of row 24.
  load(table(0x31, 0x00, command_key(5, 1, "Find what:")));
  cursor_to(4, 6);
  aid(0x35);
  EXPECT_EQ(reply_aid(), 0);
  EXPECT_TRUE(t().modes.PromptMode);
  EXPECT_EQ(t().PromptAid, 0x35);
  EXPECT_EQ(t().HostTextPosition, pos(4, 6));
  EXPECT_EQ(t().TextCursor, pos(24, 10));
  EXPECT_EQ(t().PromptInputStart, pos(24, 10));
  EXPECT_EQ(display(24, 0, 10), "Find what:");
  ASSERT_EQ(traces().size(), 1u);
  // The 28 characters are 16 for "Operator prompt:", 2 for the line break and 10 for the prompt
  // text.
  EXPECT_EQ(traces()[0].substr(0, 28), "Operator prompt:\r\nFind what:");
  // Typing before the answer's start is refused; at it, it is typed.
  cursor_to(24, 8);
  type("x");
  EXPECT_EQ(last_error(), 72);
  // With an error showing, Reset clears only the error. The prompt survives, or Enter below would
  // not reply with 0x35.
  TextResetKey();
  cursor_to(24, 10);
  type("dog");
  EXPECT_EQ(display(24, 10, 3), "dog");
  // Enter answers the prompt with the key's AID.
  aid(0xF1);
  EXPECT_EQ(reply_aid(), 0x35);
}

TEST_F(CmdKeysTest, ResetEndsThePromptAndGivesTheRowBack) {
  load(cat({table(0x31, 0x00, cat({command_key(5, 1, "FIRST"), command_key(6, 1, "SECOND")}))}));
  // The host's own text on the prompt row.
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 4, 6,
                      {{.row = 24, .flags2 = 0x20, .data = ebc("HOST ROW")}})),
            0);
  cursor_to(4, 6);
  aid(0x35);
  ASSERT_EQ(display(24, 0, 5), "FIRST");
  // A prompt over a prompt keeps the host's row as the one to give back.
  aid(0x36);
  ASSERT_EQ(display(24, 0, 6), "SECOND");
  EXPECT_EQ(t().PromptAid, 0x36);
  TextResetKey();
  EXPECT_FALSE(t().modes.PromptMode);
  EXPECT_EQ(display(24, 0, 8), "HOST ROW");
  // The cursor returns to where it stood before the first prompt, although the second key was
  // pressed with the cursor on the prompt row.
  EXPECT_EQ(t().TextCursor, pos(4, 6));
}

TEST_F(CmdKeysTest, ActionsAndRemapping) {
  struct Case {
    const char* name;
    Bytes entries;
    uint8_t key;
    // Asserted for each case: of the actions tried here, only 2 turns find mode on. An empty
    // prompt skips the row 24 check, and a reply of 0 means nothing went to the host.
    bool find_mode;
    std::string prompt;
    int reply;
  };
  const Case cases[] = {
      {"cursor prompt", command_key(7, 2, "TO WHICH"), 0x37, true, "TO WHICH", 0},
      {"F1 as cursor prompt: F4 runs key 1", command_key(1, 2, "KEY ONE"), 0x34, true, "KEY ONE", 0},
      {"F1 as cursor prompt: F2 runs key 2",
       cat({command_key(1, 2, "KEY ONE"), command_key(2, 1, "KEY TWO")}), 0x32, false, "KEY TWO", 0},
      {"F1 as prompt: no remapping", command_key(1, 1, "KEY ONE"), 0x34, false, "", 0x34},
      {"operator prompt", command_key(9, 7, "JUST SHOWN"), 0x39, false, "JUST SHOWN", 0},
      {"action out of range: handled, nothing done", cat({Bytes{3, 8, 0}}), 0x38, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    // Entries are built here, so the parser's check is side-stepped for the
    // entry with an action it refuses.
    load();
    // Zeroing the whole slot first leaves no bytes of an earlier table behind the copied entries.
    auto slot = HostTable(0, kTableCommandKeys);
    std::fill(slot.begin(), slot.end(), 0);
    std::copy(c.entries.begin(), c.entries.end(), slot.begin());
    cursor_to(4, 6);
    aid(c.key);
    EXPECT_EQ(t().modes.FindMode, c.find_mode);
    if (!c.prompt.empty()) {
      EXPECT_EQ(display(24, 0, static_cast<int>(c.prompt.size())), c.prompt);
    }
    EXPECT_EQ(reply_aid(), c.reply);
  }
}

TEST_F(CmdKeysTest, HyphenActionTypesTheHyphenCode) {
  load(table(0x31, 0x00, command_key(3, 6)));
  // "    jumps over" fills columns 0 to 13, so the hyphen lands in the first cell behind the text.
  cursor_to(4, 14);
  aid(0x33);
  EXPECT_EQ(m().ps[pos(4, 14)], kCodeHyphen);
  EXPECT_EQ(t().TextCursor, pos(4, 15));
}

TEST_F(CmdKeysTest, NoLocalWrapRefusesEveryCommandKey) {
  load(table(0x31, 0x00, command_key(5, 1, "X")));
  t().format.NoLocalWrap = 1;
  // Key 5 does have an entry, so the refusal comes from NoLocalWrap and not from a failed lookup.
  EXPECT_EQ(RunCommandKey(5, 0x35), 1);
  EXPECT_EQ(last_error(), 77);
  EXPECT_FALSE(t().modes.PromptMode);
}

TEST_F(CmdKeysTest, BlockBeginRefusals) {
  struct Case {
    const char* name;
    void (*setup)(Text3Test&);
    int col;
    int error;
  };
  // The margins are columns 4 and 69 counted from 0, so 2 and 72 fall just outside them and 6 lies
  // inside.
  const Case cases[] = {
      {"prompt mode", [](Text3Test&) { text_state().modes.PromptMode = true; }, 6, 74},
      {"a block pending", [](Text3Test&) { text_state().modes.Block3 = true; }, 6, 71},
      {"a block pending at the host", [](Text3Test&) { text_state().pending.BlockPendingHost = true; }, 6, 71},
      {"before the left margin", [](Text3Test&) {}, 2, 72},
      {"after the right margin", [](Text3Test&) {}, 72, 72},
      {"accepted", [](Text3Test&) {}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    // last_error() searches the trace list backwards. Without this the accepted case would still
    // find the 72 of the case before it.
    traces().clear();
    load(table(0x31, 0x00, command_key(5, 5, "MARK")));
    c.setup(*this);
    cursor_to(4, c.col);
    aid(0x35);
    EXPECT_EQ(last_error(), c.error);
    if (c.error == 0) {
      EXPECT_TRUE(t().modes.Block5);
      EXPECT_TRUE(t().modes.FindMode);
      EXPECT_EQ(t().pending.PendingRow, 4);
      EXPECT_EQ(t().pending.PendingColumn, 7);
      EXPECT_EQ(t().BlockAid, 0x35);
      // The saved begin cell: no own attribute, its code, the next cell's.
      EXPECT_EQ(t().pending.PendingBytes[0], 0);
      // Column 6 of "    jumps over" is the 'm'; PendingColumn above holds the same place as 7,
      // counted from 1.
      EXPECT_EQ(t().pending.PendingBytes[1], ebc("m")[0]);
      EXPECT_EQ(t().pending.PendingBytes[2], 0);
      EXPECT_EQ(t().attrs[pos(4, 6)].char_attr, 3);
      EXPECT_TRUE(t().attrs[pos(4, 7)].has_char);
      EXPECT_EQ(t().attrs[pos(4, 7)].char_attr, 0);
    }
  }
}

TEST_F(CmdKeysTest, OneRowBlockOfKind5IsDeletedLocally) {
  load(table(0x31, 0x00, command_key(5, 5, "DELETE WHAT?")));
  cursor_to(3, 8);               // "The quick brown fox": the 'q'
  aid(0x35);
  EXPECT_EQ(display(24, 0, 12), "DELETE WHAT?");
  cursor_to(3, 13);              // the blank after "quick"
  aid(0xF1);
  EXPECT_EQ(reply_aid(), 0);
  // Both ends belong to the block: columns 8 to 13, "quick" and its blank, go, and "brown" closes
  // up to column 8.
  EXPECT_EQ(row_codes(3), "    The brown fox");
  EXPECT_EQ(t().TextCursor, pos(3, 8));
  EXPECT_FALSE(t().modes.Block5);
  EXPECT_FALSE(t().modes.FindMode);
  EXPECT_TRUE(text_row(3).Changed);
  // The cell now holds the 'b' of "brown", which must not inherit the begin mark, attribute 3.
  EXPECT_FALSE(t().attrs[pos(3, 8)].has_char && t().attrs[pos(3, 8)].char_attr == 3);
  EXPECT_EQ(row_codes(24), "");
  // The end before the start works the same.
  text_reset();
  text_install_handlers();
  load(table(0x31, 0x00, command_key(5, 5, "DELETE WHAT?")));
  cursor_to(3, 13);
  aid(0x35);
  cursor_to(3, 8);
  aid(0xF1);
  EXPECT_EQ(row_codes(3), "    The brown fox");
}

TEST_F(CmdKeysTest, BlocksTheHostProcesses) {
  struct Case {
    const char* name;
    uint8_t action;
    bool host_deletes;
    int end_row, end_col;
  };
  // A kind 5 block is left to the host when HostDeletesBlocks is set or when it spans several
  // rows; kinds 3 and 4 go to the host even within one row.
  const Case cases[] = {
      {"kind 3", 3, false, 3, 14},
      {"kind 4", 4, false, 4, 8},
      {"kind 5, the host deletes", 5, true, 3, 14},
      {"kind 5 over three rows", 5, false, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    load(table(0x31, 0x00, command_key(5, c.action, "BLOCK")));
    t().pending.HostDeletesBlocks = c.host_deletes;
    cursor_to(3, 8);
    aid(0x35);
    const std::string before = row_codes(3);
    cursor_to(c.end_row, c.end_col);
    aid(0xF1);
    // The reply carries the AID of the key that began the block, not Enter's 0xF1. Stopping here
    // also keeps the subtraction below from wrapping on an empty record.
    ASSERT_EQ(reply_aid(), 0x35);
    const Bytes r = record();
    // The pending data carries the block start and the saved cell.
    const size_t pd = r.size() - kTextPendingDataSize;
    EXPECT_EQ(r[pd + 2], 0xD9);
    EXPECT_EQ(r[pd + 3], 0x38);
    EXPECT_EQ(r[pd + 8], ebc("q")[0]);
    EXPECT_EQ(r[pd + 11], 3);
    // Start column 8 is sent as 9, since the record counts from 1.
    EXPECT_EQ(r[pd + 13], 9);
    EXPECT_EQ(row_codes(3), before);
    EXPECT_FALSE(t().modes.FindMode);
    EXPECT_FALSE(t().modes.Block3 || t().modes.Block4 || t().modes.Block5);
  }
}

TEST_F(CmdKeysTest, BlockStartTheHostNamesOutsideTheTextGoesToTheHost) {
  load();
  // Define Pending Operations: find mode and a kind-5 block marked from
  // row 3 column 2, before the row's left margin.
  ASSERT_EQ(parse(sf(0x33, {0x00, 0x40, 0x22, 0x00, 0x40, 0x00, 0x00, 0x03, 0x00, 0x02})), 0);
  ASSERT_TRUE(t().modes.Block5);
  // No function key began this block, so the AID to answer with is set by hand.
  t().BlockAid = 0x35;
  cursor_to(3, 10);
  aid(0xF1);
  EXPECT_EQ(reply_aid(), 0x35);
  // Both ends are on row 3, which would otherwise allow a local delete; the start at column 1,
  // left of margin column 4, prevents it.
  EXPECT_EQ(row_codes(3), "    The quick brown fox");
}

TEST_F(CmdKeysTest, OperatorErrorTextsAndTrace) {
  struct Case {
    int n;
    Bytes messages;
    std::string shown;
  };
  // Message codes hold the number's decimal digits as hex digits: error 72 matches 0x72, not 0x48.
  // Error 3 is looked up and shown as 0, while the trace keeps the 3.
  const Case cases[] = {
      {72, {}, " 0072 "},
      {72, table(0x39, 0x00, cat({message(0x73, "PROTECTED"), message(0x72, "BAD PLACE")})), "BAD PLACE"},
      {11, {}, " 0011 "},
      {99, {}, " 0099 "},
      {3, {}, " 0000 "},
      {3, table(0x39, 0x00, message(0x00, "NO KEY")), "NO KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    text_reset();
    text_install_handlers();
    traces().clear();
    load(c.messages);
    ShowTextOperatorError(c.n);
    EXPECT_TRUE(IsKeyboardLocked());
    EXPECT_TRUE(t().modes.ErrorShown);
    EXPECT_EQ(display(24, 0, static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(t().attrs[pos(24, 0)].char_attr, 2);
    EXPECT_TRUE(t().attrs[pos(24, 0)].has_char);
    ASSERT_EQ(traces().size(), 1u);
    EXPECT_EQ(traces()[0], "Operator error " + std::to_string(c.n) + ": " + c.shown + "\r\n");
  }
}

TEST_F(CmdKeysTest, OperatorErrorLocksUntilReset) {
  load();
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 5, {{.row = 24, .flags2 = 0x20, .data = ebc("HOST ROW")}})), 0);
  cursor_to(3, 14);
  local(43);               // key 251 without an entry
  ASSERT_EQ(last_error(), 3);
  // Keys change nothing while the error shows; local functions wait.
  const std::string row3 = row_codes(3);
  type("zz");
  EXPECT_EQ(row_codes(3), row3);
  EXPECT_TRUE(TextKeyMustWait(TextKey{kTextKeyLocal, 11, 0, 0}));
  // A second error keeps the row the first one covered.
  ShowTextOperatorError(75);
  EXPECT_EQ(display(24, 0, 6), " 0075 ");
  // Local function 14 is Reset. It carries the at-once flag and gets through the lock that makes
  // function 11 wait.
  DispatchTextKey(TextKey{kTextKeyLocal, 14, 0, kTextKeyAtOnce});
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_FALSE(t().modes.ErrorShown);
  EXPECT_EQ(display(24, 0, 8), "HOST ROW");
  // The same typing now changes the row, which shows that the lock had stopped it before.
  type("zz");
  EXPECT_NE(row_codes(3), row3);
}

}  // namespace
}  // namespace texthandlers
