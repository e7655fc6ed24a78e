// LOCRES formatting: the type lists and their checks as a table, the
// formatting exports in both modes, and the message boxes.
#include <cstring>

#include "lr_internal.h"
#include "lrtest.h"
#include "win/dialog.h"
#include "win/testing_dialogs.h"

namespace {

using locres::testing::pool_index;
using locres::testing::pool_info;
using lr::Value;
using lrtest::boxes;

// Checks LOCRES formatting from the inside out: first format_text with values from a list, then
// the exports that take their values in the call (mode 1) or through a va_list (mode 2), then the
// message boxes built on them. A type list behind '@' has one pair per value, in the order the
// values are passed; the letter gives the value's width and the digit the directive that uses it.
// Strings handed out by the exports belong to the caller, so the Format fixture checks after each
// test that the pool has them all back.
struct FmtCase {
  const char* format;
  std::vector<Value> values;
  const char* want;  // nullptr: refused
};

TEST(FormatCore, TypeListsAndTheirChecks) {
  const Value three = lr::word_value(3), mail = lr::text_value("Mail");
  // In "%s has %d items@W1D0" the first pair describes the first value: 3 is a word and goes to
  // directive 1, the %d. The second pair sends "Mail" to directive 0, the %s. The digits must
  // therefore be a permutation of 0 to n-1, and the width must suit the directive. Without a list
  // the values are taken in order.
  const FmtCase cases[] = {
      {"%s has %d items@W1D0", {three, mail}, "Mail has 3 items"},
      {"%d items in %s@W0D1", {three, mail}, "3 items in Mail"},
      {"no directives", {}, "no directives"},
      {"no directives@", {}, "no directives"},
      {"%d%%@W0", {lr::word_value(50)}, "50%"},
      {"%ld and %u@D0W1", {lr::dword_value(70000), lr::word_value(9)}, "70000 and 9"},
      {"%d@W0W1", {lr::word_value(1), lr::word_value(2)}, "1"},  // a value left unused
      {"%u@W1W0", {lr::word_value(1), lr::word_value(2)}, "2"},
      {"%d@W0 and then some text", {lr::word_value(7)}, "7"},  // a blank ends the list
      {"%-5d|%04x@W0W1", {lr::word_value(42), lr::word_value(255)}, "42   |00ff"},
      {"%d@W0", {lr::word_value(0xFFFF)}, "-1"},  // 16-bit, as the desktop
      {"%c%c@W0W1", {lr::word_value('o'), lr::word_value('k')}, "ok"},
      {"%q@W0", {lr::word_value(1)}, "q"},  // not a directive: consumes nothing
      {"abc%", {}, "abc"},
      {"%s is %u", {mail, lr::word_value(9)}, "Mail is 9"},  // no list: in order
      {"%.2s@D0", {mail}, "Ma"},
      // Refused: nothing is formatted.
      {"%d@W0W0", {three, three}, nullptr},               // a position twice
      {"%d@X0", {three}, nullptr},                        // unknown letter
      {"%d@w0", {three}, nullptr},                        // letters are capitals
      {"%d@W1", {three}, nullptr},                        // positions not 0..n-1
      {"%d@W0D", {three}, nullptr},                       // a letter without a digit
      {"%d@W0Wx", {three}, nullptr},                      // a position that is no digit
      {"%s@W0", {three}, nullptr},                        // %s needs a 32-bit item
      {"%ld@W0", {three}, nullptr},                       // %ld needs a 32-bit item
      {"%d@D0", {lr::dword_value(3)}, nullptr},           // %d needs a 16-bit item
      {"%d %d@W0", {three, three}, nullptr},              // more directives than values
      {"@W0W1W2W3W4W5W6W7W8W9W0", {}, nullptr},           // eleven pairs
      {"%s", {three}, nullptr},                           // a number where a text must be
      {"%d %d", {three}, nullptr},                        // values run out
  };
  for (const FmtCase& c : cases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    // A new cursor per row starts at that row's first value.
    lr::ListCursor cursor{c.values};
    // 99 is the length of none of the expected texts, so a call that succeeds without setting len
    // fails the comparison.
    size_t len = 99;
    lr::FmtStatus st =
        lr::format_text(c.format, true, lr::list_reader(cursor), out, sizeof out, &len);
    if (!c.want) {
      EXPECT_EQ(st, lr::FmtStatus::BadFormat) << c.format;
      continue;
    }
    ASSERT_EQ(st, lr::FmtStatus::Ok) << c.format;
    EXPECT_STREQ(out, c.want) << c.format;
    EXPECT_EQ(len, std::strlen(c.want)) << c.format;
  }
}

TEST(FormatCore, OutputNeverPassesItsBlock) {
  std::string text(2000, 't');
  const Value v[] = {lr::text_value(text.c_str()), lr::word_value(5)};
  char out[16];
  std::memset(out, '#', sizeof out);
  lr::ListCursor cursor{v};
  size_t len = 0;
  // The block is given as 10 bytes although out has 16, which leaves six bytes behind it to show
  // an overrun. A cut text still counts as Ok.
  ASSERT_EQ(lr::format_text("%s %d@D0W1", true, lr::list_reader(cursor), out, 10, &len),
            lr::FmtStatus::Ok);
  // The length is that of the text written, 9 characters before the NUL, not the 2000 the value
  // would have needed.
  EXPECT_EQ(len, 9u);
  EXPECT_EQ(std::string(out), std::string(9, 't'));
  for (size_t i = 10; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
  // Without a type list, '@' is just a character.
  lr::ListCursor none{};
  ASSERT_EQ(lr::format_text("a@b", false, lr::list_reader(none), out, sizeof out, &len),
            lr::FmtStatus::Ok);
  EXPECT_STREQ(out, "a@b");
}

// The record starts zeroed, so the answer is 0 if the export fills in nothing. The code is its
// first word, low byte first.
WORD error_code() {
  LrErrorInfo info{};
  LR_GETERRORINFO(&info);
  return lrtest::word_at(info.bytes, 0);
}

// Mode 2 takes the address of a va_list where mode 1 takes the values themselves. The list has to
// stay open until the export has returned, so va_end comes after the call. The caller must release
// the result, which the tests do through take().
LPSTR format_list(LPCSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  LPSTR r = _LR_FORMATSTRING(2, format, &ap);
  va_end(ap);
  return r;
}

// Works like format_list, with a module whose strings are searched before the slots when the
// format is an identifier.
LPSTR format_list_inst(HINSTANCE inst, LPCSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  LPSTR r = _LR_FORMATSTRINGINST(inst, 2, format, &ap);
  va_end(ap);
  return r;
}

class Format : public lrtest::Locres {
 protected:
  // The counters are read before the base class restarts the library, since the restart takes back
  // what is still handed out and would hide a string that was not released.
  void TearDown() override {
    // Every string made on the way was given back.
    EXPECT_EQ(pool_info().fixed_in_use, 0u);
    EXPECT_EQ(pool_info().growable_out, 0u);
    lrtest::Locres::TearDown();
  }
  // The result's text, released.
  static std::string take(LPSTR s) {
    std::string out = s ? s : "(null)";
    if (s) {
      EXPECT_TRUE(LR_FREESTRING(s));
    }
    return out;
  }
};

TEST_F(Format, BothModesAndFormatsByIdentifier) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  // LoadLibrary reports failure with values below 32, which are error codes and not handles.
  ASSERT_GE(inst, 32);
  // Identifier 5003 exists in both modules with a different word order. The values are passed as
  // 3, "Mail" either way, and the type list of the format that was found puts them in place.
  LPCSTR item = MAKEINTRESOURCE(5003);
  struct Case {
    const char* what;
    LPSTR got;
    const char* want;
  };
  DWORD big = 123456;
  // The calls run while the table is being built, so the resources and the instance must be loaded
  // first, and the strings are all out at once until the loop releases them.
  const Case cases[] = {
      {"values in the call", _LR_FORMATSTRING(1, "%s has %d items@W1D0", 3, "Mail"),
       "Mail has 3 items"},
      {"a list of values", format_list("%d items in %s@W0D1", 3, "Mail"), "3 items in Mail"},
      {"32-bit numbers", _LR_FORMATSTRING(1, "%lu/%d@D0W1", big, 4), "123456/4"},
      {"no type list", _LR_FORMATSTRING(1, "%s and %d", "x", 2), "x and 2"},
      {"format by identifier", _LR_FORMATSTRING(1, item, 3, "Mail"), "Mail has 3 items"},
      {"the instance's format", _LR_FORMATSTRINGINST(inst, 1, item, 3, "Mail"),
       "3 items in Mail"},
      {"instance lacks it: the slots", format_list_inst(inst, MAKEINTRESOURCE(5006), 1, 2),
       "1 of 2"},
      {"found nowhere", _LR_FORMATSTRINGINST(inst, 1, MAKEINTRESOURCE(4000), 1), "(null)"},
      {"no slot answers", _LR_FORMATSTRING(1, MAKEINTRESOURCE(4000), 1), ""},
  };
  for (const Case& c : cases) {
    if (c.got) {
      EXPECT_GE(pool_index(c.got), 0) << c.what;
    }
    EXPECT_EQ(take(c.got), c.want) << c.what;
  }
  EXPECT_TRUE(boxes().empty());
  FreeLibrary(inst);
}

TEST_F(Format, ABadFormatIsReportedAndNothingIsFormatted) {
  for (LPCSTR f : {"%s@W0", "%d@W0W0", "%d@X0"}) {
    // Empties the journal so that the count of one box below covers this format alone.
    lrtest::clear_journal();
    LPSTR r = _LR_FORMATSTRING(1, f, 3);
    EXPECT_STREQ(r, LR_ERROR_TEXT) << f;
    // The error text can be released like a string, and doing so must leave the error record
    // alone, as the code is read afterwards.
    EXPECT_TRUE(LR_FREESTRING(r));
    EXPECT_EQ(error_code(), LR_ERR_BAD_FORMAT) << f;
    ASSERT_EQ(boxes().size(), 1u) << f;
    EXPECT_NE(boxes()[0].find("|LR_FormatString error. LOCRES.DLL Error = '7'."),
              std::string::npos);
  }
}

TEST_F(Format, LongValuesStopAtTheOutputBlock) {
  std::string a(1000, 'a'), b(1000, 'b');
  std::string got = take(_LR_FORMATSTRING(1, "%s%s@D0D1", a.c_str(), b.c_str()));
  // The output ends after 1275 characters: the 1000 of a and the first 275 of b.
  EXPECT_EQ(got.size(), 1275u);
  EXPECT_EQ(got, (a + b).substr(0, 1275));
}

// The box calls load and format their texts internally, and the test never sees those strings.
// That they were released shows in the fixture's TearDown, which expects an empty pool.
TEST_F(Format, MessageBoxesLoadTheirTextsAndReleaseThem) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  struct Case {
    const char* what;
    // The instance comes in as a parameter because a lambda converts to a plain function pointer
    // only if it captures nothing.
    int (*show)(HINSTANCE);
    // The expected journal line: 33, the owner, the style as four hex digits, then caption and
    // text. Owner 9 with style 0x10 gives "33 9 0010|...", which shows up swapped arguments.
    const char* line;
  };
  const Case cases[] = {
      {"texts", [](HINSTANCE) { return LR_MESSAGEBOX(5, "Text", "Cap", 0); }, "33 5 0000|Cap|Text"},
      {"identifiers",
       [](HINSTANCE) {
         return LR_MESSAGEBOX(5, MAKEINTRESOURCE(5001), MAKEINTRESOURCE(5005), 0x30);
       },
       "33 5 0030|App caption|Hello"},
      {"no caption", [](HINSTANCE) { return LR_MESSAGEBOX(0, "T", nullptr, 0); },
       "33 0 0000|(none)|T"},
      {"instance texts",
       [](HINSTANCE i) {
         return LR_MESSAGEBOXINST(i, 5, MAKEINTRESOURCE(5001), MAKEINTRESOURCE(5005), 0);
       },
       "33 5 0000|Inst caption|Inst hello"},
      {"printf: style first, owner fourth",
       [](HINSTANCE) { return _LR_MESSAGEBOXPRINTF(0x10, MAKEINTRESOURCE(5003), "Cap", 9, 3, "Mail"); },
       "33 9 0010|Cap|Mail has 3 items"},
      {"printf inst: the instance's texts, never the slots'",
       [](HINSTANCE i) {
         return _LR_MESSAGEBOXPRINTFINST(i, 9, MAKEINTRESOURCE(5003), MAKEINTRESOURCE(5005), 0x40,
                                         3, "Mail");
       },
       "33 9 0040|Inst caption|3 items in Mail"},
  };
  for (const Case& c : cases) {
    lrtest::clear_journal();
    // The desktop keeps its own list of boxes beside the VLMUI journal. Both are emptied, so the
    // single entry expected in each belongs to this row.
    nbwin::testing::clear_message_boxes();
    nbwin::testing::answer_message_box(IDRETRY);
    // The button chosen in the box has to come back through VLMUI and the export unchanged.
    EXPECT_EQ(c.show(inst), IDRETRY) << c.what;
    EXPECT_EQ(boxes(), std::vector<std::string>{c.line}) << c.what;
    ASSERT_EQ(nbwin::testing::message_boxes().size(), 1u) << c.what;
  }
  nbwin::testing::clear_message_boxes();
  // The desktop's box shows what VLMUI was given.
  nbwin::testing::answer_message_box(IDNO);
  // The values 1 and 2 go to directives 1 and 0, so the text reads "2 of 1". The 3 before them is
  // the owner.
  EXPECT_EQ(_LR_MESSAGEBOXPRINTF(MB_YESNO, "%u of %u@W1W0", nullptr, 3, 1, 2), IDNO);
  auto shown = nbwin::testing::message_boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, 3);
  EXPECT_EQ(shown[0].text, "2 of 1");
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO));
  nbwin::testing::clear_message_boxes();
  // A text found nowhere: no box at all.
  lrtest::clear_journal();
  // With no text to show, the export answers 0, which none of the button answers used above
  // equals.
  EXPECT_EQ(_LR_MESSAGEBOXPRINTFINST(inst, 9, MAKEINTRESOURCE(4000), nullptr, 0), 0);
  EXPECT_TRUE(boxes().empty());
  FreeLibrary(inst);
}

}  // namespace
