// The keyboard picture: key-sequence text from clicks, the 83-key
// picture's L-shaped Enter key (its place, its drawing, its mouse
// handling), and snapshots of the pictures to look at.
#include "kbc_fixture.h"
#include "kbpicture.h"
#include "testsupport.h"
#include "win/controls.h"
#include "win/gdi.h"
#include "win/testing.h"

namespace kbctest {
namespace {

namespace t = nbwin::testing;
using kbc::kSideBoth;
using kbc::kSideLeft;
using kbc::kSideRight;

// The clicks of a case go one after another into the same string, so a later click can rewrite
// what an earlier one left. Left Ctrl alone gives "LCTRL ", and right Ctrl after it turns that
// into the single name "CTRL ". Each name ends with a blank, which keeps it apart from the next
// one.
TEST(KbcKeyText, ClicksComposeTheSequence) {
  const struct {
    const char* name;
    std::vector<unsigned> clicks;
    const char* text;
  } cases[] = {
      {"Ctrl and a letter", {0x11 | kSideLeft, 'A' | kSideBoth}, "LCTRL A "},
      {"both Ctrl keys mean either", {0x11 | kSideLeft, 0x11 | kSideRight}, "CTRL "},
      {"Shift has no side letter", {0x10 | kSideRight, 0x10 | kSideLeft, 0x70 | kSideBoth}, "SHIFT F1 "},
      {"main and keypad Enter", {0x0D | kSideLeft, 0x0D | kSideRight}, "ENTER "},
      {"a letter is no part of a name", {0x12 | kSideBoth, 'A' | kSideBoth}, "ALT A "},
  };
  for (const auto& c : cases) {
    std::string text;
    for (unsigned id : c.clicks) ASSERT_TRUE(kbc::AddKeyToText(vocabulary(), id, text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  std::string text = "CTRL ";   // typed at the start: nothing to take away
  ASSERT_TRUE(kbc::AddKeyToText(vocabulary(), 0x11 | kSideRight, text));
  EXPECT_EQ(text, "CTRL ");
  EXPECT_FALSE(kbc::AddKeyToText(vocabulary(), 0xBA | kSideBoth, text));   // no key name
}

// A filter word must equal a whole key of the sequence, with CTRL also matching LCTRL and RCTRL.
// So "C" finds only the sequence C F5 and none of the CTRL ones. Several words must all be
// present, in whatever order the sequence has them, and an empty filter lets all six entries
// through.
TEST(KbcPcMap, TheFilterFindsWholeKeysOnEitherSide) {
  kbc::KeyMapDoc doc;
  kbc::CreateFunctionList(vocabulary(), doc);
  TestUi ui;
  kbc::ReadKeyMapText(vocabulary(), doc,
                      "[PF1] = LCTRL F1\r\n[PF2] = CTRL F2\r\n[PF3] = RCTRL [CMD] F3\r\n[PF4] = SHIFT F4\r\n"
                      "(MAC) = CTRL A [CMD]\r\n[PF5] = C F5\r\n",
                      ui);
  auto names = [&](const std::vector<std::string>& filter) {
    std::vector<std::string> out;
    for (const kbc::PcMapLine& l : kbc::PcMapEntries(doc, filter)) out.push_back(l.name + "=" + l.sequence);
    return out;
  };
  EXPECT_EQ(names({"CTRL"}), (std::vector<std::string>{" F1=LCTRL F1", " F2=CTRL F2", " F3=RCTRL [CMD] F3",
                                                        " MAC=CTRL A [CMD]"}));
  EXPECT_EQ(names({"CTRL", "[CMD]"}), (std::vector<std::string>{" F3=RCTRL [CMD] F3", " MAC=CTRL A [CMD]"}));
  EXPECT_EQ(names({"C"}), (std::vector<std::string>{" F5=C F5"}));
  EXPECT_EQ(names({}).size(), 6u);
}

class KbcPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    setenv("NB400_PROGDIR", NB_PROGRAM_DIR, 1);
    lang = LoadLibrary("nb400lng.us");
    // LoadLibrary follows the 16-bit convention: a value below 32 is an error code and not a
    // module handle, so a test for zero would not be enough.
    ASSERT_GE(lang, 32u);
    ASSERT_TRUE(kbc::RegisterEnterKeyClass(0));   // the desktop reset took the classes away
    frame = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 240, 0, 0, 0, nullptr);
    ASSERT_TRUE(frame);
    clicked.clear();
    kbc::SetKeyTarget([this](unsigned id) {
      clicked.push_back(id);
      return true;
    });
  }
  void TearDown() override {
    // The target set in SetUp captures this fixture object, so it has to be dropped before the
    // object goes away.
    kbc::SetKeyTarget({});
    if (frame) DestroyWindow(frame);
  }
  HWND picture(int type) {
    const RECT r{0, 0, 640, 240};
    HWND p = kbc::CreateKeyboardPicture(lang, frame, type, r);
    t::run_until_idle();
    return p;
  }
  // GetWindowRect answers in screen coordinates, so both corners are converted to the parent's
  // client area. Right and bottom stay exclusive, which is why keys that touch have equal edges,
  // as in e.left == quote.right.
  static RECT rect_in(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  HINSTANCE lang = 0;
  HWND frame = 0;
  std::vector<unsigned> clicked;
};

TEST_F(KbcPicture, EveryEnabledKeyHasAName) {
  for (int type : {101, 83, 122}) {
    HWND p = picture(type);
    ASSERT_TRUE(p) << type;
    int keys = 0;
    for (HWND c = GetWindow(p, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (!IsWindowEnabled(c)) continue;
      ++keys;
      EXPECT_GE(vocabulary().find_key(static_cast<unsigned>(GetDlgCtrlID(c))), 0) << type << " " << GetDlgCtrlID(c);
    }
    // Without a lower limit the loop would also pass on a picture with no enabled children at all.
    EXPECT_GT(keys, 60) << type;
    // Centred on the frame.
    RECT r = rect_in(frame, p);
    // The frame is 640 wide, so its middle is at 320; one pixel of slack covers the integer
    // division.
    EXPECT_LE(std::abs((r.left + r.right) / 2 - 320), 1) << type;
    DestroyWindow(p);
  }
}

TEST_F(KbcPicture, KeyClicksGoToTheTargetAndStayPressed) {
  HWND p = picture(101);
  HWND f1 = GetDlgItem(p, 0x70 | kSideBoth);
  ASSERT_TRUE(f1);
  SendMessage(p, WM_COMMAND, 0x70 | kSideBoth, MAKELPARAM(f1, BN_CLICKED));
  EXPECT_EQ(clicked, (std::vector<unsigned>{0x70 | kSideBoth}));
  EXPECT_FALSE(IsWindowEnabled(f1));
  EXPECT_EQ(kbc::PressedKeys(), (std::vector<unsigned>{0x70 | kSideBoth}));
  kbc::ReleasePressedKeys(p);
  EXPECT_TRUE(IsWindowEnabled(f1));
  EXPECT_TRUE(kbc::PressedKeys().empty());
  // Without a dialog to take the key the picture beeps.
  kbc::SetKeyTarget({});
  t::clear_beeps();
  SendMessage(p, WM_COMMAND, 0x70 | kSideBoth, MAKELPARAM(f1, BN_CLICKED));
  EXPECT_EQ(t::beeps().size(), 1u);
  DestroyWindow(p);
}

TEST_F(KbcPicture, TheEnterKeyIsAnL) {
  HWND p = picture(83);
  HWND enter = GetDlgItem(p, kbc::kEnterKeyId);
  ASSERT_TRUE(enter);
  const RECT e = rect_in(p, enter);
  const RECT quote = rect_in(p, GetDlgItem(p, 3294));
  const RECT bracket = rect_in(p, GetDlgItem(p, 3293));
  const RECT back = rect_in(p, GetDlgItem(p, 3080));
  EXPECT_EQ(e.left, quote.right);
  EXPECT_EQ(e.right, back.right);
  EXPECT_EQ(e.top, bracket.top);
  EXPECT_EQ(e.bottom, quote.bottom);
  // The bracket key fills the upper left of the Enter key's bounding box, so x1 by y1 is the size
  // of the cut corner. The upper arm runs from x1 to w, the lower arm over the whole width from y1
  // to h. The two checks that follow keep the probes at w - 6 and at 4 on the intended sides of
  // x1.
  const int x1 = bracket.right - e.left, y1 = bracket.bottom - e.top;
  const int w = e.right - e.left, h = e.bottom - e.top;
  ASSERT_GT(x1, 4);
  ASSERT_GT(w, x1 + 6);
  // Face inside both arms, the picture's background in the cut corner,
  // the black outline along the bottom.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(t::pixel(enter, w - 6, 4), face);
  EXPECT_EQ(t::pixel(enter, 4, h - 5), face);
  EXPECT_NE(t::pixel(enter, x1 / 2, y1 / 2), RGB(0, 0, 0));
  EXPECT_EQ(t::pixel(enter, w / 2, h - 1), RGB(0, 0, 0));
  EXPECT_EQ(t::pixel(enter, x1 + 1, y1 / 2), RGB(0, 0, 0));

  // A click on the key sends its command; dragging out before letting go
  // sends none.
  t::click(enter, w - 6, h - 4);
  t::run_until_idle();
  EXPECT_EQ(clicked, (std::vector<unsigned>{static_cast<unsigned>(kbc::kEnterKeyId)}));
  // A key that was taken stays disabled until it is released, as the F1 test shows. Without this
  // the drag below could end with no command merely because the key ignored the mouse.
  kbc::ReleasePressedKeys(p);
  clicked.clear();
  t::mouse_down(enter, w - 6, h - 4);
  t::mouse_move(enter, x1 / 2, y1 / 2);   // the cut corner is outside the key
  t::mouse_up(enter, x1 / 2, y1 / 2);
  t::run_until_idle();
  EXPECT_TRUE(clicked.empty());
  DestroyWindow(p);
}

// Only the writing of the files is checked; nothing compares the images. Type 83, for example,
// ends up as kbc_picture_83.png in the program directory.
TEST_F(KbcPicture, Snapshots) {
  for (int type : {101, 83, 122}) {
    HWND p = picture(type);
    ASSERT_TRUE(p);
    const std::string path = nbtest::program_dir() + "/kbc_picture_" + std::to_string(type) + ".png";
    EXPECT_TRUE(t::snapshot_png(p, path, false)) << path;
    DestroyWindow(p);
  }
}

}  // namespace
}  // namespace kbctest
