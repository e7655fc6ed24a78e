// Random keys on random text screens: whatever the margins, tab stops,
// flags and keys, the planes stay in step, no snapshot is left behind and
// the cursor stays on the screen.
#include <random>

#include "edit_fixture.h"

namespace edittest {
namespace {

// Drives the editor with random input: random_screen lays out margins, stops, flags and rows, then
// random_key issues one editor call at a time. Both draw from the same generator, so a run is one
// long sequence, and an added, removed or reordered pick changes every screen and key after it.
class Monkey : public EditTest {
 protected:
  // The fixed seed makes a failing screen and key number come up again on the next run with the
  // same standard library.
  std::mt19937 rng{1};
  // Both bounds are inclusive, so pick(0, 3) == 0 holds one time in four.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  void random_screen() {
    const int cols = pick(0, 1) ? 40 : 24;
    screen(10, cols, 2, 8, 9);
    for (uint8_t id = 1; id <= 2; ++id) {
      std::vector<Pair> pairs;
      const int lm = pick(1, 4);
      if (pick(0, 3)) pairs.push_back({lm, 1});
      // Pairs are added in rising column order: with 24 columns the stops end at 17 at the latest,
      // while the right margin falls on 19 to 22.
      for (int c = lm + pick(2, 6); c < cols - 6; c += pick(3, 9))
        pairs.push_back({c, pick(3, 9)});
      if (pick(0, 3)) pairs.push_back({cols - pick(2, 5), 2});
      line_format(id, pairs);
    }
    TextScreenFormat& f = t().format;
    f.HostEdges = pick(0, 3) == 0;
    f.NoLocalWrap = pick(0, 7) == 0;
    f.MarginSpan = pick(0, 5) == 0;
    f.LeftAreaWidth = static_cast<uint16_t>(pick(0, 2) == 0 ? 2 : 0);
    static const char* kWords[] = {"alpha ", "be ", "gamma. ", "1,5 ", "x:y ", ">", "}", "|"};
    for (int r = 2; r <= 8; ++r) {
      std::string row(static_cast<size_t>(pick(0, 4)), '~');
      const int words = pick(0, 6);
      for (int w = 0; w < words; ++w) row += kWords[pick(0, 7)];
      text_row_set(r, row, static_cast<uint8_t>(pick(1, 2)), static_cast<uint16_t>(r * 100));
      text_row(r).NoWrap = pick(0, 9) == 0;
      text_row(r).Indent1 = static_cast<uint8_t>(pick(0, 4) == 0 ? pick(1, 3) : 0);
      text_row(r).FieldContinuationA = pick(0, 9) == 0;
    }
    if (pick(0, 9) == 0) text_row(pick(2, 8)).NonText = true;
    // Any cell of the row will do, even one outside the margins, so refused keys are exercised
    // too.
    cursor_at(pick(2, 8), pick(0, cols - 1));
    SetInsertMode(pick(0, 1) == 1);
  }

  void random_key() {
    // Typing takes 5 of the 18 values; 16 and 17 both reach the default. Return values are ignored
    // because a refusal is a valid outcome.
    switch (pick(0, 17)) {
      case 0: case 1: case 2: case 3: case 4: {
        static const char kChars[] = "abcdefghij .,:";
        // Index 13 is the colon, the last character before the string's terminator.
        const uint8_t code = code_of(kChars[pick(0, 13)]);
        TypeTextChar(edit_display_of(code), code);
        break;
      }
      case 5: TabKey(kCodeTab); break;
      case 6: TabKey(kCodeIndentTab); break;
      case 7: SplitLine(kCodeLineEnd); break;
      case 8: SplitLine(t().SpecialCode); break;
      case 9: DeleteLeft(); break;
      case 10: MoveCursorLeft(t().TextCursor - (pick(0, 1) ? 1 : 3)); break;
      case 11: MoveCursorRight(t().TextCursor + (pick(0, 1) ? 1 : 3)); break;
      case 12: MoveCursorUp(pick(1, 3)); break;
      case 13: MoveCursorDown(pick(1, 3)); break;
      case 14: SetInsertMode(!t().modes.Insert); break;
      case 15: CursorToLineEnd(); break;
      case 16: CursorToPrevTabStop(); break;
      default: NextLineStart(); break;
    }
    // Unsent changes would soon stop every row from opening.
    if (pick(0, 5) == 0)
      for (int r = 1; r <= t().numRows; ++r) text_row(r).Changed = false;
  }
};

TEST_F(Monkey, PlanesStayInStep) {
  for (int screen_no = 0; screen_no < 300; ++screen_no) {
    random_screen();
    for (int k = 0; k < 60; ++k) {
      random_key();
      // Checked after every key, so a snapshot left behind is pinned to the key that left it.
      ASSERT_EQ(UndoDepth(), 0) << "screen " << screen_no << " key " << k;
      ASSERT_LT(static_cast<int>(t().TextCursor), t().size);
      for (int i = 0; i < t().size; ++i)
        ASSERT_EQ(t().display[i], edit_display_of(m().ps[i]))
            << "screen " << screen_no << " key " << k << " cell " << i;
    }
    // Reading the errors and AIDs empties them, so they don't pile up from screen to screen.
    errors();
    aids();
  }
}

}  // namespace
}  // namespace edittest
