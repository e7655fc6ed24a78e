// The keyboard map file: the shipped maps read and written back unchanged,
// the reader's statements and markers, the writer's layout, and what the
// session's compiler makes of a written map.
#include <filesystem>

#include "kbc_fixture.h"
#include "kbd_fixture.h"
#include "testsupport.h"
#include "win/atom.h"

namespace kbctest {
namespace {

using kbc::KeyMapDoc;

TEST(KbcVocabulary, ShippedTablesLoad) {
  const kbc::Vocabulary& v = vocabulary();
  ASSERT_GT(v.words.size(), 100u);
  EXPECT_EQ(v.words[0].keyword, "[NONE]");
  ASSERT_GE(v.find_keyword("[PF13]"), 0);
  EXPECT_EQ(v.words[static_cast<size_t>(v.find_keyword("[PF13]"))].display, " F13");
  // The first character of a display name is the marker column, blank here; the editor shows "*"
  // in it for an entry without sequences.
  for (const kbc::KeyWord& w : v.words) {
    EXPECT_EQ(w.display[0], ' ') << w.keyword;
    EXPECT_EQ(w.display.find('\\'), std::string::npos) << w.keyword;
  }
  // Side bits are ignored when a key button looks up its name.
  ASSERT_GE(v.find_key(0x11 | 0x0400), 0);
  // 0x70 is F1, and the bits of 0x0C00 are dropped before the search.
  EXPECT_EQ(v.keys[static_cast<size_t>(v.find_key(0x70 | 0x0C00))].name, "F1");
  // A code that belongs to no key gives a negative index, which must not be used as a row.
  EXPECT_LT(v.find_key(0x3FF), 0);
}

TEST(KbcVocabulary, TablesWithoutAnEndAreRefused) {
  std::vector<kbc::KeyWord> words;
  // The second string of the pair has no closing 0, so the table runs out in the middle of a row.
  const uint8_t open_pair[] = {'[', 'A', ']', 0, ' ', 'A'};
  EXPECT_FALSE(kbc::ParseKeyWords(open_pair, words));
  std::vector<kbc::PcKeyWord> keys;
  const uint8_t half_row[] = {0x70, 0x00, 'F', '1', 0, 0x71};
  EXPECT_FALSE(kbc::ParsePcKeyWords(half_row, keys));
  // The same bytes as half_row except the last: a closing 0 stands where the next row had begun.
  const uint8_t good[] = {0x70, 0x00, 'F', '1', 0, 0};
  ASSERT_TRUE(kbc::ParsePcKeyWords(good, keys));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, 0x70);
}

TEST(KbcMapFile, ShippedMapsRoundTripByteForByte) {
  const std::filesystem::path dir = std::filesystem::path(NB_SOURCE_DIR) / "resources" / "kbmaps";
  // Counted so that an empty directory cannot pass without a single map being compared.
  int maps = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() == "CMakeLists.txt") continue;
    SCOPED_TRACE(e.path().string());
    ++maps;
    const std::string original = read_bytes(e.path().string());
    TestUi ui;
    KeyMapDoc doc;
    kbc::CreateFunctionList(vocabulary(), doc);
    const int type = kbc::ReadKeyMapText(vocabulary(), doc, original, ui);
    // The expected type comes from the file name: one containing "83" is an 83-key map, and the
    // others have to give 101.
    EXPECT_EQ(type, e.path().filename().string().find("83") != std::string::npos ? 83 : 101);
    // The type just read goes back into the writer, since the header names it; a wrong type would
    // already spoil the first line.
    EXPECT_EQ(kbc::KeyMapText(vocabulary(), doc, type, ui), original);
    EXPECT_TRUE(ui.boxes.empty());
  }
  EXPECT_GE(maps, 2);
}

// A small map read into a fresh list: the sequences of one keyword or macro.
struct Read {
  // Declared before the constructor fills them, and kept together so that a test can look at the
  // list, the warnings and the keyboard type of one reading.
  KeyMapDoc doc;
  TestUi ui;
  int type = 0;
  explicit Read(const std::string& text) {
    kbc::CreateFunctionList(vocabulary(), doc);
    type = kbc::ReadKeyMapText(vocabulary(), doc, text, ui);
  }
  std::vector<std::string> of(const std::string& keyword) const {
    const int row = vocabulary().find_keyword(keyword);
    if (row >= 0) return doc.nodes[static_cast<size_t>(row)].sequences;
    for (const kbc::FunctionNode& f : doc.nodes) {
      if (f.name == keyword) return f.sequences;
    }
    return {{"<none>"}};
  }
};

TEST(KbcMapFile, KeyboardTypeMarkers) {
  const struct {
    const char* text;
    int type;
  } cases[] = {
      {"[PF1] = F1\n", 101},
      {";; *{KB83}* ;;\n; later *{KB122}* here\n", 122},
      {";; *{KB101}* ;;\n; a 83 key comment\n", 101},
      {"; for the 122 keyboard\n; *{KB83}*\n", 83},
      {"; the 83 keys\n; and 122 ones\n", 83},
  };
  // A marker in *{ }* beats a bare number wherever it stands, and of two markers the later one
  // wins. Among bare numbers the first one wins, so 83 followed by 122 gives 83. With neither, the
  // type is 101.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text).type, c.type);
  }
}

TEST(KbcMapFile, StatementsAndSequences) {
  // Words are turned to capitals and runs of blanks shrink to one, while quoted text keeps its
  // case. A keyword that appears again adds a sequence to the same entry, so [pf4] and [PF4]
  // together give two.
  const Read r(
      "[PF1] = shift   f1\t; a comment\r\n"
      "[PF2] =  ; only a comment\r\n"
      "[PF3]\r\n"
      "[pf4] = ctrl f4\r\n"
      "[PF4] = alt f4\r\n"
      "[SEMICOLON] = \";\" ; the key\r\n"
      "[SMALL_A] = \"a\"\r\n"
      "[PF5] = \"x\" ctrl \"y;z\" f5\r\n"
      "(hello) = alt h\r\n"
      "(HELLO) = alt j\r\n"
      "(empty)\r\n"
      "   \r\n");
  EXPECT_EQ(r.of("[PF1]"), (std::vector<std::string>{"SHIFT F1"}));
  EXPECT_TRUE(r.of("[PF2]").empty());
  EXPECT_TRUE(r.of("[PF3]").empty());
  EXPECT_EQ(r.of("[PF4]"), (std::vector<std::string>{"CTRL F4", "ALT F4"}));
  EXPECT_EQ(r.of("[SEMICOLON]"), (std::vector<std::string>{"\";\""}));
  EXPECT_EQ(r.of("[SMALL_A]"), (std::vector<std::string>{"\"a\""}));
  // Only a quoted part that opens the sequence keeps its ";".
  EXPECT_EQ(r.of("[PF5]"), (std::vector<std::string>{"\"x\" CTRL \"y"}));
  EXPECT_EQ(r.of(" HELLO"), (std::vector<std::string>{"ALT H", "ALT J"}));
  EXPECT_TRUE(r.of(" EMPTY").empty());
  // HELLO is written twice in different case but counts as one macro; EMPTY is the other.
  EXPECT_EQ(r.doc.macro_count(), 2);
  EXPECT_TRUE(r.ui.boxes.empty());
}

TEST(KbcMapFile, UnknownFunctionsWarnAndOtherKeywordsAreKept) {
  const Read r("[NOSUCH] = F1\r\nLANGUAGE = us\r\n[PF1] = F1\r\nXMAC = F2\r\n(MAC) = F3\r\n");
  // Only the unknown name in square brackets warns. LANGUAGE and XMAC are no functions either, but
  // they are kept without a message.
  ASSERT_EQ(r.ui.boxes.size(), 1u);
  EXPECT_NE(r.ui.boxes[0].text.find("[NOSUCH]"), std::string::npos);
  EXPECT_EQ(r.of("[PF1]"), (std::vector<std::string>{"F1"}));
  EXPECT_EQ(r.of("LANGUAGE"), (std::vector<std::string>{"US"}));
  // A macro is no other keyword that happens to end in its name.
  EXPECT_EQ(r.of("XMAC"), (std::vector<std::string>{"F2"}));
  EXPECT_EQ(r.of(" MAC"), (std::vector<std::string>{"F3"}));
}

TEST(KbcMapFile, CommentBlockLines) {
  const Read r(
      "; \\first note\\\r\n"
      "; \\a \\ inside\\ \r\n"
      "; \\\r\n"
      "; \\text without an end\r\n"
      "; no backslash here\r\n"
      "[PF1] = F1 ; \\behind a statement\\\r\n");
  // The text runs from the first backslash to the last one on the line, so an inner backslash
  // survives. A line with only one backslash gives an empty comment and a line without any gives
  // none: six lines, five comments.
  EXPECT_EQ(r.doc.comments,
            (std::vector<std::string>{"first note", "a \\ inside", "", "", "behind a statement"}));
}

TEST(KbcMapFile, LongLinesAndNulBytesEndWhereTheyShould) {
  std::string text = "(" + std::string(300, 'M') + ") = F1\r\n";
  // The length is passed because the literal contains a NUL, where the string would otherwise end.
  // The reader ends the line there too, so "= F3" behind it is lost.
  text += std::string("[PF2] = F2\0 = F3\r\n", 18);
  text += "[PF3] = F3";   // no line end
  const Read r(text);
  ASSERT_EQ(r.doc.macro_count(), 1);
  // The 300-letter name is cut to the limit and still makes a macro. It is the last node because
  // macros come after the functions.
  EXPECT_LE(r.doc.nodes.back().name.size(), kbc::kNameMax);
  EXPECT_EQ(r.of("[PF2]"), (std::vector<std::string>{"F2"}));
  EXPECT_EQ(r.of("[PF3]"), (std::vector<std::string>{"F3"}));
}

TEST(KbcMapFile, WriterLayout) {
  Read r("; \\my note\\\r\n; \\ \\\r\n[ENTER] = ENTER\r\n[ENTER] = NUM ENTER\r\n[RECBKSP] = shift f2\r\n"
         "(SIGNON) = alt s\r\n(A_VERY_LONG_NAME)\r\n");
  const std::string text = kbc::KeyMapText(vocabulary(), r.doc, 122, r.ui);
  EXPECT_EQ(text.rfind(";;;;;;;;;; *{KB122}* ;;;;", 0), 0u);
  const size_t eol = text.find("\r\n");
  // Both header lines are 64 characters long; the 66 below includes the line end.
  EXPECT_EQ(eol, 64u);
  EXPECT_EQ(text.substr(eol + 2, 66), ";;;;;;;;;;;; Keyboard map for the 122-key keyboard ;;;;;;;;;;;;;\r\n");
  EXPECT_NE(text.find("\r\n; \\my note\\\r\n; \\ \\\r\n\r\n\r\n; 5250 functions"), std::string::npos);
  // Seven characters: two TABs before "="; eight: one.
  EXPECT_NE(text.find("\r\n[ENTER]\t\t= ENTER\t\t\t; Enter\r\n[ENTER]\t\t= NUM ENTER\t\t; Enter\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n[RECBKSP]\t= SHIFT F2\t\t; Record backspace\r\n"), std::string::npos);
  // A function without sequences still gets a line, so the written map lists it.
  EXPECT_NE(text.find("\r\n[HELP]\t\t=\t\t\t; Help\r\n"), std::string::npos);
  // Macros have "=" at column 32: the 8 characters of (SIGNON) take three TABs, the 18 of the long
  // name take two. They carry no comment.
  EXPECT_NE(text.find("\r\n(SIGNON)\t\t\t= ALT S\r\n(A_VERY_LONG_NAME)\t\t=\r\n"), std::string::npos);
  // Reading it gives the same list back.
  Read again(text);
  EXPECT_EQ(again.doc.comments, (std::vector<std::string>{"my note", " "}));
  EXPECT_EQ(again.type, 122);
  // Writing the list that was read back gives the same text, so repeated saving does not change a
  // file.
  EXPECT_EQ(kbc::KeyMapText(vocabulary(), again.doc, 122, again.ui), text);
}

TEST(KbcMapFile, AnOpenQuoteDoesNotSwallowTheNameWhenReadAgain) {
  Read r("[PF1] = \"x ctrl\r\n");
  // The quote is never closed, so the rest of the line counts as quoted and keeps its small
  // letters.
  EXPECT_EQ(r.of("[PF1]"), (std::vector<std::string>{"\"x ctrl"}));
  const std::string text = kbc::KeyMapText(vocabulary(), r.doc, 101, r.ui);
  // The writer leaves out the usual "; name" here, because the reader would take it as part of the
  // open quote.
  EXPECT_NE(text.find("\r\n[PF1]\t\t= \"x ctrl\r\n"), std::string::npos);
  Read again(text);
  EXPECT_EQ(again.of("[PF1]"), (std::vector<std::string>{"\"x ctrl"}));
}

TEST(KbcMapFile, NamesAndWriteFailures) {
  const struct {
    const char* path;
    bool ok;
  } names[] = {
      {"C:\\MAPS\\MINE.KBM", true}, {"C:\\MAPS\\KB101.US", true}, {"c:\\maps\\kb101.us", true},
      {"C:\\MAPS\\KB101.FR", false}, {"C:\\X.KBM\\Y.TXT", false}, {"C:\\MAPS\\KBM", false},
  };
  // Only the extension of the last path part counts, in either case: .KBM or that of the given
  // language. A directory called X.KBM does not help, and neither does a name KBM without a dot.
  for (const auto& n : names) EXPECT_EQ(kbc::IsKeyMapName(n.path, "US"), n.ok) << n.path;

  nbtest::ScopedWinDir win;
  TestUi ui;
  Read r("[PF1] = F1\r\n");
  EXPECT_FALSE(kbc::WriteKeyMapFile(vocabulary(), r.doc, 101, "C:\\WINDOWS\\MINE.TXT", "US", ui));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(".US"), std::string::npos);
  // The name is acceptable this time, so the failure comes from the directory that does not exist.
  EXPECT_FALSE(kbc::WriteKeyMapFile(vocabulary(), r.doc, 101, "C:\\WINDOWS\\NODIR\\MINE.KBM", "US", ui));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[1].text.find("cannot be written"), std::string::npos);
  ASSERT_TRUE(kbc::WriteKeyMapFile(vocabulary(), r.doc, 101, "C:\\WINDOWS\\MINE.KBM", "US", ui));
  KeyMapDoc back;
  kbc::CreateFunctionList(vocabulary(), back);
  EXPECT_EQ(kbc::ReadKeyMapFile(vocabulary(), back, "C:\\WINDOWS\\MINE.KBM", ui), 101);
  EXPECT_EQ(back.nodes[static_cast<size_t>(vocabulary().find_keyword("[PF1]"))].sequences,
            (std::vector<std::string>{"F1"}));
  // A file that cannot be read gives -1, where a successful read returns the keyboard type.
  EXPECT_EQ(kbc::ReadKeyMapFile(vocabulary(), back, "C:\\WINDOWS\\NONE.KBM", ui), -1);
}

// The session's compiler reads what the writer wrote.
class KbcCompiled : public kbdtest::KbdTest {
 protected:
  // Returns the compiler's own result if it is not 0, otherwise the number of errors, so 0 means
  // that neither reported trouble.
  int compile(const std::string& text) {
    int errors = 0;
    const int r = CompileKeyboardMapText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "MINE.KBM", errors);
    return r ? r : errors;
  }
};

TEST_F(KbcCompiled, AnEditedMapGivesTheKeyRecordsExpected) {
  TestUi ui;
  KeyMapDoc doc;
  kbc::CreateFunctionList(vocabulary(), doc);
  kbc::ReadKeyMapText(vocabulary(), doc, read_bytes(std::string(NB_PROGRAM_DIR) + "/kb101.us"), ui);
  // [HELP] gains Ctrl+F1; a macro plays on Alt+S.
  doc.nodes[static_cast<size_t>(vocabulary().find_keyword("[HELP]"))].sequences.push_back("CTRL F1");
  // Macro names are stored with a leading blank, the marker column of the list.
  ASSERT_GE(kbc::RegisterMacro(doc, " SIGNON"), 0);
  // The macro just registered is the last node.
  doc.nodes.back().sequences.push_back("ALT S");
  ASSERT_EQ(compile(kbc::KeyMapText(vocabulary(), doc, 101, ui)), 0);

  const auto f1 = kbd_vk_records(VK_F1);
  bool help = false;
  for (const KeyRecord& k : f1) {
    // kKrVirtual is masked out so that only the key conditions are compared. F1 has several
    // records, and one of them has to be Ctrl alone with the help function.
    help = help || ((k.conditions & ~kKrVirtual) == kKrCtrlDown && k.cls == kKcAid && k.id == 0xF3);
  }
  EXPECT_TRUE(help);
  const auto s = kbd_vk_records('S');
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].cls, kKcMacro);
  // Alt has no condition of its own here as Ctrl has above: the record asks for a companion key to
  // be down and names it as VK_MENU.
  EXPECT_EQ(s[0].conditions & ~kKrVirtual, kKrCompDown);
  EXPECT_EQ(s[0].companion, VK_MENU);
  ASSERT_EQ(key_map().macros.size(), 1u);
  char name[64] = {};
  // The key map holds the macro's name as a global atom, and the leading blank of the editor's
  // list is gone.
  GlobalGetAtomName(key_map().macros[0], name, sizeof name);
  EXPECT_STREQ(name, "SIGNON");
}

}  // namespace
}  // namespace kbctest
