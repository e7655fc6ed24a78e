// The keyboard map editor's model: duplicate key combinations, markers,
// macro names, the undo ring and the save prompt.
#include <cstdio>

#include "kbc_fixture.h"
#include "testsupport.h"
#include "win/file.h"

namespace kbctest {
namespace {

using kbc::KeyMapEditor;
using Op = KeyMapEditor::SeqOp;

TEST(KbcSequences, MatchingKeyCombinations) {
  const struct {
    const char* existing;
    const char* added;
    bool match;
  } cases[] = {
      {"F1", "F1 ", true},
      {"F1", "F2", false},
      {"SHIFT F1", "F1", false},                 // never a single key against several
      {"CTRL A", "LCTRL A ", true},              // the side-neutral key stands for both copies
      {"LCTRL A", "CTRL A", false},              // ... but not the other way round
      {"LCTRL A", "RCTRL A", false},
      {"SHIFT CTRL A", "CTRL SHIFT A", true},    // modifier order does not matter
      {"SHIFT A", "CTRL A", false},              // the first keys differ
      {"CTRL F1", "LCTRL SHIFT F1", false},      // different numbers of keys
      {"C F1", "LCTRL F1", false},               // keys are compared whole
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kbc::SequencesMatch(c.existing, c.added), c.match) << c.existing << " / " << c.added;
  }
}

class KbcEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    put("C:\\WINDOWS\\MINE.KBM",
        ";;;;;;;;;; *{KB101}* ;;;\r\n[PF1] = F1\r\n[PF2] = F2\r\n[PF2] = SHIFT F2\r\n(SIGNON) = ALT S\r\n");
    ASSERT_TRUE(ed.Open("C:\\WINDOWS\\mine.kbm"));
  }
  static void put(const char* dos_path, const std::string& text) {
    FILE* f = _dos_fopen(dos_path, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  int entry(const std::string& display) const { return ed.FindEntry(display); }
  void select(const std::string& display) {
    const int line = entry(display);
    ASSERT_GE(line, 0) << display;
    ed.SelectEntry(line);
  }
  std::string line(const std::string& display) const {
    const int l = entry(display);
    return l < 0 ? "<none>" : ed.entry_lines()[static_cast<size_t>(l)];
  }

  nbtest::ScopedWinDir win;
  TestUi ui;
  KeyMapEditor ed{vocabulary(), ui, "US"};
};

TEST_F(KbcEditor, OpenShowsTheFunctionsWithTheirMarkers) {
  EXPECT_EQ(ed.current_file(), "C:\\WINDOWS\\MINE.KBM");
  EXPECT_EQ(ed.mode(), kbc::kModeFunctions);
  EXPECT_FALSE(ed.save_enabled());
  EXPECT_EQ(line(" F1"), " F1");
  EXPECT_EQ(line(" F3"), "*F3");
  select(" F2");
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"F2", "SHIFT F2"}));
  ed.SetMode(kbc::kModeMacros);
  EXPECT_EQ(ed.entry_lines(), (std::vector<std::string>{" SIGNON"}));
}

TEST_F(KbcEditor, SequencesChangeTheMarkerAndAskAboutDuplicates) {
  select(" F3");
  ASSERT_TRUE(ed.EditSequence(Op::Add, "CTRL F3 "));
  EXPECT_EQ(line(" F3"), " F3");
  EXPECT_TRUE(ed.save_enabled());
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"CTRL F3"}));
  // Shift+F2 belongs to F2: No keeps everything as it was.
  ui.answers = {IDNO};
  EXPECT_FALSE(ed.EditSequence(Op::Add, "SHIFT F2 "));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("SHIFT F2"), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("F2"), std::string::npos);
  EXPECT_EQ(ed.sequence_lines().size(), 1u);
  // Yes assigns it here as well.
  EXPECT_TRUE(ed.EditSequence(Op::Add, "SHIFT F2 "));
  EXPECT_EQ(ed.sequence_lines().size(), 2u);
  // Deleting the last sequence brings the marker back.
  for (int i = 0; i < 2; ++i) {
    ed.SelectSequence(0);
    ed.EditSequence(Op::Delete, {});
  }
  EXPECT_EQ(line(" F3"), "*F3");
}

TEST_F(KbcEditor, MacroNamesAreUnique) {
  ed.SetMode(kbc::kModeMacros);
  ed.StoreMacroName(true, "signon");   // a macro of that name exists
  ed.StoreMacroName(true, "F13");      // a function's name
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[1].text.find("F13"), std::string::npos);
  ed.StoreMacroName(true, "c:\\macros\\logon.rcd");
  EXPECT_EQ(ed.entry_lines(), (std::vector<std::string>{" SIGNON", "*C:\\MACROS\\LOGON.RCD"}));
  EXPECT_EQ(ed.entry_selection(), 1);
  ed.StoreMacroName(false, "SIGNON");  // renaming onto another macro
  EXPECT_EQ(ui.boxes.size(), 3u);
  ed.SelectEntry(1);
  ed.StoreMacroName(false, "logoff");
  EXPECT_EQ(ed.entry_lines()[1], "*LOGOFF");
}

TEST_F(KbcEditor, UndoRingHoldsTenSteps) {
  select(" F4");
  for (int i = 1; i <= 11; ++i) {
    ASSERT_TRUE(ed.EditSequence(Op::Add, "CTRL SHIFT F" + std::to_string(i)));
  }
  int undone = 0;
  while (ed.undo_enabled()) {
    ed.UndoLastEdit();
    ++undone;
  }
  EXPECT_EQ(undone, 10);
  select(" F4");
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"CTRL SHIFT F1"}));
}

TEST_F(KbcEditor, UndoPutsBackEachKindOfEdit) {
  select(" F2");
  ed.SelectSequence(1);
  ASSERT_TRUE(ed.EditSequence(Op::Change, "CTRL F2"));
  ed.SelectSequence(0);
  ed.EditSequence(Op::Delete, {});
  ed.SetMode(kbc::kModeMacros);
  ed.SelectEntry(0);
  ed.DeleteMacro();
  EXPECT_TRUE(ed.entry_lines().empty());
  ed.KeyboardCommand(kbc::kCmdKb122);
  EXPECT_EQ(ed.keyboard_type(), 122);

  ed.UndoLastEdit();
  EXPECT_EQ(ed.keyboard_type(), 101);
  ed.UndoLastEdit();   // the macro comes back with its sequence
  ASSERT_EQ(ed.entry_lines(), (std::vector<std::string>{" SIGNON"}));
  ed.SelectEntry(0);
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"ALT S"}));
  ed.UndoLastEdit();   // back in functions mode, F2 again
  EXPECT_EQ(ed.mode(), kbc::kModeFunctions);
  select(" F2");
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"CTRL F2", "F2"}));
  ed.UndoLastEdit();
  select(" F2");
  EXPECT_EQ(ed.sequence_lines(), (std::vector<std::string>{"SHIFT F2", "F2"}));
  EXPECT_FALSE(ed.undo_enabled());
}

TEST_F(KbcEditor, SavePromptAndSaving) {
  select(" F3");
  ASSERT_TRUE(ed.EditSequence(Op::Add, "CTRL F3"));
  ui.answers = {IDCANCEL};
  EXPECT_FALSE(ed.AskSaveChanges());
  EXPECT_TRUE(ed.save_enabled());
  // A write that fails keeps the changes marked unsaved.
  ui.boxes.clear();
  EXPECT_FALSE(ed.SaveAs("C:\\WINDOWS\\NODIR\\OTHER.KBM"));
  EXPECT_TRUE(ed.save_enabled());
  EXPECT_EQ(ed.current_file(), "C:\\WINDOWS\\MINE.KBM");
  ASSERT_EQ(ui.boxes.size(), 1u);
  ui.answers = {IDYES};
  EXPECT_TRUE(ed.AskSaveChanges());
  EXPECT_FALSE(ed.save_enabled());
  KeyMapEditor again(vocabulary(), ui, "US");
  ASSERT_TRUE(again.Open("C:\\WINDOWS\\MINE.KBM"));
  again.SelectEntry(again.FindEntry(" F3"));
  EXPECT_EQ(again.sequence_lines(), (std::vector<std::string>{"CTRL F3"}));
  // A name that is no keyboard map is refused.
  EXPECT_FALSE(again.Open("C:\\WINDOWS\\MINE.TXT"));
  EXPECT_TRUE(again.file_open());
}

}  // namespace
}  // namespace kbctest
