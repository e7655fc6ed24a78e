// The display emulator's DDE server and clipboard. First their names and
// answers on a screen written here (items, topics, numbers, rectangles,
// hidden fields, the Link bytes, Cut); then the program in this process on
// a private desktop, signed on to hostsim, driven from another program by
// the ddeclient tool (request, advise, poke, execute, a client that dies),
// and the clipboard between two sessions of the desktop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop/client.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "dsp_clip.h"
#include "dsp_dde.h"
#include "hostsim.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"

// Tests the DDE server and the clipboard at two levels. DdeScreen fills the global screen model by
// hand and calls the parsers and formatters directly. DdeSession starts a host listener and the
// program itself, and talk() runs ddeclient as a child process while the test keeps the program's
// loop turning, since the server answers from that loop. Screen, profile, mark and keyboard state
// are globals, so start_program() resets before each start, and one process holds one session at a
// time: the two-session test ends the first before it starts the second.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text can be read by the very next call. The folder must exist already, as a failed open is
// not reported.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- A screen written here ----------------------------------------------------

class DdeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dsp_reset();
    profile_reset();
    s5250_reset_model();
    narrow();
  }
  // Gives an empty 24 by 80 screen plus its message row, with 0x40, the EBCDIC blank, in every
  // cell. The attribute plane must point at the model's own plane, because hide() writes through
  // that pointer. Numbers calls this between cases as well; cursor and fields are left as they
  // are.
  static void narrow() {
    S5250Model& m = s5250_model();
    m.rows = 25;
    m.columns = 80;
    m.ps.fill(0x40);
    m.own_plane.fill(0);
    m.attribute_plane = m.own_plane.data();
  }
  // Clears through narrow() first, which fills the whole cell array, so the larger screen starts
  // blank too. The 28 rows are 27 of screen and the message row.
  static void wide() {
    narrow();
    s5250_model().rows = 28;
    s5250_model().columns = 132;
  }
  // PC text written from row, column (1-based).
  static void put(int row, int col, const std::string& text) {
    S5250Model& m = s5250_model();
    // Offsets run on through the row end and are not checked against the screen: put(1, 79, "ab")
    // fills offsets 78 and 79, and a third letter would land in row 2.
    for (size_t i = 0; i < text.size(); ++i)
      m.ps[static_cast<size_t>((row - 1) * m.columns + col - 1) + i] = m.pc_to_host[static_cast<uint8_t>(text[i])];
  }
  // Only the attribute changes, to 7 for a hidden cell; the characters stay in ps. That is what
  // lets a test show that text which is really there is withheld.
  static void hide(int row, int col, int n) {
    S5250Model& m = s5250_model();
    for (int i = 0; i < n; ++i) m.attribute_plane[(row - 1) * m.columns + col - 1 + i] = 7;
  }
  // An item that does not parse gives a marker of its own, so a refusal cannot be taken for an
  // empty answer, which is still a line end.
  static std::string answer(const char* item) {
    DdeItem parsed;
    if (!ParseDdeItem(item, parsed)) return "<invalid>";
    return DdeItemText(parsed);
  }
};

TEST_F(DdeScreen, ItemNames) {
  // For a rectangle, length holds the rows and decimals the columns. R2C5:R3C14 starts at 1 * 80 +
  // 4 = 84 and spans 2 rows of 14 - 5 + 1 = 10 columns. For T, N and S the length is the count
  // after the letter.
  const struct {
    const char* name;
    bool valid;
    char kind = 0;
    int offset = 0, length = 0, decimals = 0;
  } cases[] = {
      {"R1C1:T80", true, 'T', 0, 80, 0},
      {"r24c80:t1", true, 'T', 1919, 1, 0},
      {"R24C80:T2", false},             // 1919 + 2 passes the screen
      {"R25C1:T1", false},              // the message row is not an item
      {"R1C81:T1", false},
      {"R1C1:T0", false},
      {"R1C1:T12345", false},
      {"R1C1:T", false},
      {"R001C1:T1", false},             // at most two digits of row
      {"R2C10:N5.2", true, 'N', 89, 5, 2},
      {"R2C10:S3", true, 'S', 89, 3, 0},
      {"R1C1:N21", true, 'N', 0, 21, 0},
      {"R1C1:N22", false},
      {"R1C1:N5.0", true, 'N', 0, 5, 0},
      {"R1C1:N5.00", true, 'N', 0, 5, 0},
      {"R1C1:N5.", false},
      {"R1C1:N5.x", false},
      {"R2C5:R3C14", true, 'R', 84, 2, 10},
      {"r2c5:r3c14", true, 'R', 84, 2, 10},  // as the Link format names it
      {"R1C1:R24C80", true, 'R', 0, 24, 80},
      {"R1C1:R27C132", false},          // the rectangle stays on the screen
      {"R3C1:R2C5", false},
      {"R1C9:R2C5", false},
      {"R1C1:X5", false},
      {"RC1:T1", false},
      {"R1C1:N5", true, 'N', 0, 5, 0},
      {"R12345", false},
      {"R1C12345", false},
      {"R1C1:R2", false},               // the text ends where C was due
      {"SYSITEMS", true, '1'},
      {"topics", true, '2'},
      {"Status", true, '3'},
      {"formats", true, '4'},
      {"cursor", true, 'C'},
  };
  for (const auto& c : cases) {
    DdeItem item;
    ASSERT_EQ(ParseDdeItem(c.name, item), c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_EQ(item.kind, c.kind) << c.name;
    // The system items have the digits '1' to '4' as their kind, which sort below 'A', and carry
    // no position to compare. Cursor is 'C' and is compared, with zeros.
    if (c.kind >= 'A') {
      EXPECT_EQ(item.offset, c.offset) << c.name;
      EXPECT_EQ(item.length, c.length) << c.name;
      EXPECT_EQ(item.decimals, c.decimals) << c.name;
    }
  }
  // The limits follow the current model, not a fixed size. The last cell is now 26 * 132 + 131 =
  // 3563, so one cell from there fits, two do not, and row 28 is the message row.
  wide();
  DdeItem item;
  EXPECT_TRUE(ParseDdeItem("R27C132:T1", item));
  EXPECT_EQ(item.offset, 26 * 132 + 131);
  EXPECT_TRUE(ParseDdeItem("R1C1:R27C132", item));
  EXPECT_FALSE(ParseDdeItem("R27C132:T2", item));
  EXPECT_FALSE(ParseDdeItem("R28C1:T1", item));
}

// A device is one or two digits from 1 to 32, and 0 in the result means that the topic named none.
// 261 is there because it would become 5 if cut to eight bits.
TEST_F(DdeScreen, Topics) {
  const struct {
    const char* topic;
    DdeTopic::Kind kind;
    int device = 0;
    bool condition = false;
    int row = 0, col = 0;
    const char* text = "";
  } cases[] = {
      {"System", DdeTopic::System},
      {"sYSTEM", DdeTopic::System},
      {"5", DdeTopic::Device, 5},
      {"05", DdeTopic::Device, 5},
      {"32", DdeTopic::Device, 32},
      {"005", DdeTopic::Invalid},
      {"261", DdeTopic::Invalid},       // never another device by wrapping
      {"33", DdeTopic::Invalid},
      {"0", DdeTopic::Invalid},
      {"5R2C3:Main Menu", DdeTopic::Device, 5, true, 2, 3, "Main Menu"},
      {"R1C36:Sign On", DdeTopic::Device, 0, true, 1, 36, "Sign On"},
      {"r1c36:x", DdeTopic::Device, 0, true, 1, 36, "x"},
      {"R1C36:", DdeTopic::Invalid},
      {"R1", DdeTopic::Invalid},        // the text ends where C was due
      {"R1C36", DdeTopic::Invalid},
      {"5R1", DdeTopic::Invalid},
      {"R28C1:x", DdeTopic::Invalid},
      {"R1C133:x", DdeTopic::Invalid},
      {"Screen", DdeTopic::Invalid},
  };
  for (const auto& c : cases) {
    const DdeTopic t = ParseDdeTopic(c.topic);
    EXPECT_EQ(t.kind, c.kind) << c.topic;
    if (c.kind != DdeTopic::Device) continue;
    EXPECT_EQ(t.device, c.device) << c.topic;
    EXPECT_EQ(t.condition, c.condition) << c.topic;
    // Row, column and text mean something only with a condition, so a plain device topic is not
    // compared further.
    if (!c.condition) continue;
    EXPECT_EQ(t.row, c.row) << c.topic;
    EXPECT_EQ(t.column, c.col) << c.topic;
    EXPECT_EQ(t.text, c.text) << c.topic;
  }
}

TEST_F(DdeScreen, TextAndSystemAnswers) {
  put(1, 1, "Main Menu");
  // Fills the last two cells of row 1. The full row is then 9 letters, 69 blanks and these 2, and
  // four cells from column 79 cross into row 2, which puts a line end in the middle of the answer.
  put(1, 79, "ab");
  put(2, 1, "cd");
  EXPECT_EQ(answer("R1C1:T9"), "Main Menu\r\n");
  EXPECT_EQ(answer("R1C1:T80"), "Main Menu" + std::string(69, ' ') + "ab\r\n");
  EXPECT_EQ(answer("R1C79:T4"), "ab\r\ncd\r\n") << "a row end inside the text";
  EXPECT_EQ(answer("SysItems"), "SysItems\tTopics\tStatus\tFormats\tCursor\r\n");
  EXPECT_EQ(answer("Topics"), "System\r\n") << "no session runs";
  EXPECT_EQ(answer("Status"), "Ready\r\n");
  EXPECT_EQ(answer("Formats"), "TEXT\r\n");
  // Offset 1526 is row 19 and column 6 counted from zero; the answer counts from one, hence R20C7.
  s5250_model().cursor = 80 * 19 + 6;
  EXPECT_EQ(answer("Cursor"), "R20C7\r\n");
  put(3, 5, "  AB   CD  ");
  // Rectangles follow the user's copy options. With tabs on, the outer blanks of a row go and the
  // run between AB and CD becomes one tab; row 4 is blank and leaves just its line end.
  profile_state().profile.copy_opt = kCopyOptCr | kCopyOptTab;
  EXPECT_EQ(answer("R3C5:R4C15"), "AB\tCD\r\n\r\n") << "rectangles end as Copy ends them";
  DdeItem item;
  ASSERT_TRUE(ParseDdeItem("R1C1:T9", item));
  // The second argument says that the topic's condition fails. The answer is then a bare line end,
  // though the cells hold "Main Menu".
  EXPECT_EQ(DdeItemText(item, true), "\r\n") << "a condition that does not hold";
}

TEST_F(DdeScreen, Numbers) {
  // Decimals place a point only where the screen shows none: 1234 with N5.2 gives 12.34, while
  // 1,234.5 loses its thousands comma and keeps its own point. Short values are filled with zeros,
  // so 5 with N4.3 is 0.005, but four digits with four decimals give .1234 without a leading zero.
  const struct {
    const char* screen;
    const char* item;
    const char* answer;
  } cases[] = {
      {" 1234", "R2C10:N5.2", "12.34"},
      {"123-", "R2C10:S3", "-123"},
      {"123+", "R2C10:S3", "123"},
      {"00012", "R2C10:N5", "12"},
      {"    0", "R2C10:N5", "0"},
      {"     ", "R2C10:N5", "0"},
      {"1,234.5", "R2C10:N7", "1234.5"},   // the screen's separator wins
      {"  .25", "R2C10:N5", "0.25"},
      {"  25", "R2C10:N4.2", "0.25"},
      {"   5", "R2C10:N4.3", "0.005"},
      {"5", "R2C10:N1.3", "5"},           // more decimals than digits: none
      {"1234", "R2C10:N4.4", ".1234"},
  };
  for (const auto& c : cases) {
    // Blanks the cells of the case before, whose longer text would otherwise reach into this
    // item's width.
    narrow();
    put(2, 10, c.screen);
    EXPECT_EQ(answer(c.item), std::string(c.answer) + "\r\n") << c.item << " over \"" << c.screen << "\"";
  }
  // A negative zoned digit carries the sign in its zone.
  narrow();
  put(2, 10, "12");
  // Offset 80 + 11 is row 2, column 12, right behind the "12". In 0xD5 the zone D means minus and
  // the low half is the digit 5, so the three cells read -125.
  s5250_model().ps[80 + 11] = 0xD5;
  EXPECT_EQ(answer("R2C10:N3"), "-125\r\n");
  // A hidden sign cell is a blank.
  narrow();
  put(2, 10, "123-");
  // S3 reads three digits at columns 10 to 12 and takes its sign from the cell after them, column
  // 13. Hiding just that cell turns -123 into 123.
  hide(2, 13, 1);
  EXPECT_EQ(answer("R2C10:S3"), "123\r\n");
}

TEST_F(DdeScreen, AnEmptySeparatorSettingMatchesNoCharacter) {
  nbtest::ScopedWinDir win;
  write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[intl]\r\nsThousand=\r\nsDecimal=.\r\n");
  // Reads the separators again from the file just written; a new WIN.INI has no effect on the
  // answers before this call.
  InitDdeSupport();
  put(2, 10, "1,234");
  // With no thousands separator set, the comma is an ordinary character and stays in the number
  // instead of being dropped.
  EXPECT_EQ(answer("R2C10:N5"), "1,234\r\n");
  write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[intl]\r\nsThousand=.\r\nsDecimal=,\r\n");
  InitDdeSupport();
  put(2, 10, "1.234,5");
  // The roles are swapped: the point is dropped as the thousands mark, and the decimal comma is
  // kept as it stands on the screen.
  EXPECT_EQ(answer("R2C10:N7"), "1234,5\r\n");
  write_file(nbwin::dirs::user_dir() + "/WIN.INI", "");
  // Loads the settings once more without an [intl] section, so that the swapped separators do not
  // carry over into a later test.
  InitDdeSupport();
}

TEST_F(DdeScreen, HiddenFieldsNeverLeave) {
  put(7, 53, "SECRET");
  hide(7, 53, 10);
  EXPECT_EQ(answer("R7C53:T6"), "      \r\n");
  // The hidden cells count as blanks before the number is read, and a blank number is 0, so not
  // even the presence of text shows.
  EXPECT_EQ(answer("R7C53:N6"), "0\r\n");
  // FormatScreenText takes a zero-based offset: row 7, column 53 is 6 * 80 + 52. The copy path
  // must blank hidden cells just as the DDE items do.
  EXPECT_EQ(FormatScreenText(6 * 80 + 52, 1, 6, false, false), "      ");
  // A condition cannot guess them one letter at a time either.
  EXPECT_FALSE(ScreenTextMatches("S", 7, 53));
  // A hidden cell matches a blank, the same as an empty one, so the result does not tell the two
  // apart.
  EXPECT_TRUE(ScreenTextMatches(" ", 7, 53));
  put(1, 36, "Sign On");
  EXPECT_TRUE(ScreenTextMatches("Sign On", 1, 36));
  EXPECT_FALSE(ScreenTextMatches("Sign Off", 1, 36));
  EXPECT_FALSE(ScreenTextMatches("x", 25, 1)) << "the message row is not the screen";
  EXPECT_FALSE(ScreenTextMatches("ab", 24, 80)) << "text past the last cell";
}

TEST_F(DdeScreen, ScreenTextFormats) {
  put(1, 1, "  AB   CD  ");
  put(2, 1, "EF         ");
  put(3, 1, "GHIJKLMNOPQ");
  // Without line ends a row gets a blank after it only when its last cell is filled: the first two
  // rows end in blanks and run on, the third gets one. With tabs and no line ends, every row is
  // closed by a tab instead.
  const struct {
    bool cr, tab;
    const char* text;
  } cases[] = {
      {true, false, "  AB   CD  \r\nEF         \r\nGHIJKLMNOPQ\r\n"},
      {true, true, "AB\tCD\r\nEF\r\nGHIJKLMNOPQ\r\n"},
      {false, false, "  AB   CD  EF         GHIJKLMNOPQ "},
      {false, true, "AB\tCD\tEF\tGHIJKLMNOPQ\t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatScreenText(0, 3, 11, c.cr, c.tab), c.text) << c.cr << c.tab;
  // Attribute bytes are blanks.
  s5250_model().ps[2] = 0x20;
  EXPECT_EQ(FormatScreenText(0, 1, 3, false, false), "   ");
}

TEST_F(DdeScreen, LinkNamesTheSessionAndTheRectangle) {
  // The arguments are device, zero-based row and column, then rows and columns. Row 1 and column 4
  // become r2c5, and the end is 1 + 2 = 3 and 4 + 10 = 14, so r3c14.
  const std::string bytes = LinkFormatBytes(4, 1, 4, 2, 10);
  ASSERT_EQ(bytes.size(), 40u);
  // The length is given because the text holds NUL bytes: 9 for the name, 2 for the device and 12
  // for the item make 23. The literals are split so that the NUL and the 4 are not read as one
  // octal escape.
  const std::string expect = std::string("nb400dsp\0" "4\0" "r2c5:r3c14\0\0", 23);
  EXPECT_EQ(bytes.substr(0, expect.size()), expect);
  // The rest of the 40 bytes must be zero, so nothing left in memory goes out with the link.
  EXPECT_EQ(bytes.find_first_not_of('\0', expect.size()), std::string::npos);
  // The item it names is one the server takes.
  DdeItem item;
  EXPECT_TRUE(ParseDdeItem("r2c5:r3c14", item));
}

// A field entry: start and end offsets, first format byte.
void add_field(int start, int end, uint8_t ffw1) {
  S5250Model& m = s5250_model();
  // The count goes up here, so the new entry is field_count - 1 from this line on. The end offset
  // belongs to the field.
  uint8_t* e = s5250_field(m, m.field_count++);
  e[kFeFfw1] = ffw1;
  s5250_set_field_start(m, m.field_count - 1, static_cast<uint16_t>(start));
  s5250_set_field_end(m, m.field_count - 1, static_cast<uint16_t>(end));
}

TEST_F(DdeScreen, CutEmptiesInputFieldsAndMarksThemModified) {
  nbwin::testing::reset_desktop();
  profile_state().profile.copy_type = kCopyText;
  profile_state().profile.copy_opt = kCopyOptCr;
  put(2, 1, "Name      Smith     Total     123");
  add_field(80 + 10, 80 + 19, 0x00);        // input: "Smith"
  add_field(80 + 30, 80 + 32, kFfwBypass);  // protected: "123"
  S5250Model& m = s5250_model();
  m.state[0] = 0;
  PaintState& ps = paint_state();
  // The mark runs over three kinds of cell in row 2: the input field at 10 to 19, plain text, and
  // the protected field at 30 to 32. Only the first may be emptied.
  ps.mark_r1 = ps.mark_r2 = 1;
  ps.mark_c1 = 10;
  ps.mark_c2 = 32;
  ps.mark_shown = true;
  ASSERT_TRUE(CutToClipboard(0));
  EXPECT_FALSE(ps.mark_shown) << "Cut takes the mark away";
  // Emptied cells hold 0, not the blank 0x40, across the whole field and not just under the five
  // letters.
  for (int c = 10; c <= 19; ++c) EXPECT_EQ(m.ps[80 + c], 0) << c;
  EXPECT_TRUE(s5250_field(m, 0)[kFeFfw1] & kFfwMdt) << "the host hears of the emptied field";
  EXPECT_TRUE(m.fields_modified);
  EXPECT_EQ(m.host_to_pc[m.ps[80 + 30]], '1');
  EXPECT_FALSE(s5250_field(m, 1)[kFeFfw1] & kFfwMdt);
  ASSERT_TRUE(OpenClipboard(0));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(h);
  // The clipboard gets everything under the mark, the protected digits included, although those
  // stay on the screen.
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "Smith     Total     123\r\n");
  GlobalUnlock(h);
  EXPECT_TRUE(IsClipboardFormatAvailable(LinkClipboardFormat()));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  CloseClipboard();
  // Under a locked keyboard nothing is cut.
  m.state[0] = kStLocked;
  put(2, 11, "Jones");
  EXPECT_FALSE(CutToClipboard(0));
  EXPECT_EQ(m.host_to_pc[m.ps[80 + 10]], 'J');
}

// ---- The program on a private desktop, against hostsim ----------------------

struct Client {
  // A pid of 0 means there is no child to wait for: none was started, or talk() has finished with
  // it. The test reads the child's output from out and writes to its input through in; -1 marks an
  // end that was never opened.
  pid_t pid = 0;
  int out = -1, in = -1;
  std::string text;
};

Client start_client(const std::vector<std::string>& args) {
  Client c;
  int out[2], in[2];
  // All four ends close on exec, so the child keeps only the copies made below as its descriptors
  // 0 and 1. A stray copy of its own input's write end would keep it from ever seeing the end of
  // that input.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  const std::string exe = nbtest::program_dir() + "/ddeclient";
  std::vector<std::string> words = {"ddeclient", "-t", "5000"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must not grow or change until the
  // child has been spawned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child has its own copies. If the parent kept this write end, reading the output would
  // never reach its end.
  close(out[1]);
  close(in[0]);
  if (rc != 0) c.pid = 0;
  // Reads happen inside the loop that also serves the client. A blocking read would stop that
  // loop, and both sides would wait for each other.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  c.out = out[0];
  c.in = in[1];
  return c;
}

void read_client(Client& c) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(c.out, buf, sizeof buf);
    // Ends both when nothing is waiting (-1 on the non-blocking pipe) and when the client has
    // closed its output (0). Callers cannot tell which, and find out that the client has ended
    // with waitpid.
    if (n <= 0) break;
    c.text.append(buf, static_cast<size_t>(n));
  }
}

class DdeSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desk_ = new nbtest::ScratchDir;
    // Set before connect(), and also passed on to ddeclient, which is spawned with this process's
    // environment and so looks for the same private desktop.
    setenv("NB400_DESKTOP_DIR", desk_->path.c_str(), 1);
    unsetenv("DISPLAY");
    ASSERT_TRUE(nbwin::desktop::connect("ddetest", 0));
  }
  static void TearDownTestSuite() {
    // The connection goes first, as the folder that is deleted next belongs to the desktop it
    // uses.
    nbwin::desktop::disconnect();
    delete desk_;
  }
  // Prepares the configuration folder and the listener but starts no program, since tests choose
  // their device through start_program(). The listener must run first because device() puts its
  // port into nb400.ini.
  void SetUp() override {
    nbwin::testing::clear_message_boxes();
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    // The program ends while the listener is still there, so the session is closed from this side.
    // Tests that have already ended it lose nothing, because end_program() looks at the state
    // first.
    end_program();
    for (Client& c : clients_) {
      if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
      if (c.out >= 0) close(c.out);
      if (c.in >= 0) close(c.in);
    }
    if (server_) hs_tn_stop(server_);
  }
  std::string device(int n) const {
    return "[Device" + std::to_string(n) + "]\r\nDevType=Display\r\nTitle=Device " + std::to_string(n) +
           "\r\nCommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" + std::to_string(hs_tn_port(server_)) +
           "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n";
  }
  // Starts the program for device n, signed on at the main menu.
  void start_program(int n, const std::string& device_keys = "") {
    dsp_reset();
    host_reset_context();
    profile_reset();
    // Both devices are described whichever one is started. Extra keys come last in the file, so
    // unless they open a section of their own they belong to [Device2].
    write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=1 2\r\n" + device(1) + device(2) + device_keys);
    const std::string cmd = "/N" + std::to_string(n);
    ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(cmd.c_str()), SW_SHOWNORMAL), 1);
    ASSERT_TRUE(until_screen("Sign On")) << screen_text();
    SetFocus(dsp_state().session);
    nbwin::testing::type_text(settings_.demo_user.c_str());
    nbwin::testing::key_press(VK_TAB);
    nbwin::testing::type_text(settings_.users[settings_.demo_user].c_str());
    nbwin::testing::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  }
  // May be called in the middle of a test and again from TearDown: the session is shut down only
  // if it has a control window and is not cleaned up yet.
  void end_program() {
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    // The session window's end left its quit message behind.
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (msg.message != WM_QUIT) DispatchMessage(&msg);
  }
  // One character for each cell and no row breaks, so a position in the string equals the screen
  // offset, and substr(0, 80) is row 1. Control values show as blanks. Hidden cells are not masked
  // here.
  static std::string screen_text() {
    const S5250Model& m = s5250_model();
    std::string out;
    for (int i = 0; i < m.rows * m.columns; ++i) {
      const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(i)]];
      out += c < 32 ? ' ' : static_cast<char>(c);
    }
    return out;
  }
  // Text can be on the screen before the host accepts input. Typing waits for all of this
  // together: the turn is ours, the host has invited input, the keyboard is free and there are
  // fields.
  static bool input_ready() {
    const ConvState& c = conv_state();
    const S5250Model& m = s5250_model();
    return c.state == kConvSend && m.invited && c.host_turn && !c.awaiting_startup && !m.keyboard_inhibited &&
           m.field_count > 0;
  }
  bool run_until(const std::function<bool()>& done, int seconds = 10) {
    return nbtest::run_dsp_until(done, seconds, 200);
  }
  bool until_screen(const char* text) {
    return run_until([&] { return input_ready() && screen_text().find(text) != std::string::npos; });
  }
  // Runs the client while the program's loop turns; its output.
  std::string talk(const std::vector<std::string>& args, const std::function<void(Client&)>& meanwhile = {}) {
    clients_.push_back(start_client(args));
    // This reference points into the vector, so the meanwhile callback must not call talk()
    // itself: another push_back could move the clients and leave it dangling.
    Client& c = clients_.back();
    EXPECT_GT(c.pid, 0);
    int status = 0;
    run_until([&] {
      // Read on every turn, since a client with much to say would block on a full pipe and never
      // end.
      read_client(c);
      if (meanwhile) meanwhile(c);
      return waitpid(c.pid, &status, WNOHANG) == c.pid;
    }, 30);
    // The child has been waited for, and its number may be given to another process, so TearDown
    // must not send a kill to it.
    c.pid = 0;
    // Takes what the client wrote between the last read and its end.
    read_client(c);
    return c.text;
  }
  // The item naming the n-th input field (0-based) of the screen.
  static std::string field_item(int n) {
    const S5250Model& m = s5250_model();
    for (int f = 0, seen = 0; f < m.field_count; ++f) {
      if (s5250_field(m, f)[kFeFfw1] & kFfwBypass) continue;
      // Counts input fields only; protected ones were skipped above. The counter goes up even when
      // the field is passed over, so n = 0 takes the first. With too few fields the result is an
      // empty string.
      if (seen++ != n) continue;
      // The end offset is part of the field, hence the + 1. A field from 1526 to 1527 gives 1526 /
      // 80 + 1 = 20 and 1526 % 80 + 1 = 7, so R20C7:T2.
      const int start = s5250_field_start(m, f), len = s5250_field_end(m, f) - start + 1;
      return "R" + std::to_string(start / m.columns + 1) + "C" + std::to_string(start % m.columns + 1) + ":T" +
             std::to_string(len);
    }
    return "";
  }

  static nbtest::ScratchDir* desk_;
  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
  std::vector<Client> clients_;
};

nbtest::ScratchDir* DdeSession::desk_ = nullptr;

bool has_line(const std::string& out, const std::string& line) {
  // Line breaks on both sides make this a match of a whole line, and the one put in front lets the
  // first line match too.
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(DdeSession, RequestsFromAnotherProgram) {
  start_program(1);
  const std::string option = field_item(0);
  const std::string out = talk({"nb400dsp", "01", "request", "R1C1:T80", "request", "Cursor", "request",
                                option, "request", "Topics", "request", "R1C1:T1920", "request", "R30C1:T1",
                                "request", "R1C1:R24C80"});
  const std::string row1 = screen_text().substr(0, 80);
  // The client prints line ends as visible backslash codes, so the expected text has them escaped
  // and the answer stays on one output line.
  EXPECT_TRUE(has_line(out, "data R1C1:T80: " + row1 + "\\r\\n")) << out;
  EXPECT_TRUE(has_line(out, "data Cursor: R20C7\\r\\n")) << out;
  EXPECT_TRUE(has_line(out, "data " + option + ": " + std::string(option == "R20C7:T2" ? 2 : 0, ' ') + "\\r\\n") ||
              out.find("data " + option + ": ") != std::string::npos) << out;
  EXPECT_TRUE(has_line(out, "data Topics: System\\t01\\r\\n")) << out;
  EXPECT_NE(out.find("Main Menu"), std::string::npos);
  EXPECT_TRUE(has_line(out, "ack request R30C1:T1: negative")) << out;
  EXPECT_TRUE(has_line(out, "terminated")) << out;
  // The server's side goes away only as its messages are handled, so the loop has to turn before
  // the count reaches 0.
  EXPECT_TRUE(run_until([] { return DdeConversationCount() == 0; }));

  // Topics nobody serves get no answer.
  for (const char* topic : {"005", "33", "R1C2:Main Menu"})
    EXPECT_NE(talk({"nb400dsp", topic}).find("initiate: no answer"), std::string::npos) << topic;
  EXPECT_EQ(talk({"other", "System"}).find("initiate: 0"), std::string::npos);
  // A condition that holds opens the conversation.
  EXPECT_TRUE(has_line(talk({"nb400dsp", "R1C2:" + row1.substr(1, 20), "request", "Status"}), "data Status: Ready\\r\\n"));
}

TEST_F(DdeSession, AdviseUpdatesWhenTheHostSendsANewScreen) {
  start_program(1);
  // The callback runs on every turn of the loop and the first update stays in the text, so without
  // this flag the option would be typed again and again.
  bool typed = false;
  const std::string out = talk({"nb400dsp", "1", "advise", "R1C1:T80", "2", "ackreq"}, [&](Client& c) {
    // The first update is there: the person chooses the data entry.
    if (!typed && c.text.find("data R1C1:T80") != std::string::npos) {
      typed = true;
      SetFocus(dsp_state().session);
      nbwin::testing::type_text("1");
      nbwin::testing::key_press(VK_RETURN);
    }
  });
  EXPECT_TRUE(has_line(out, "ack advise R1C1:T80: positive")) << out;
  const size_t first = out.find("data R1C1:T80:"), second = out.find("data R1C1:T80:", first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  // Cuts the output at the second update: the old title must come before the cut and the new one
  // after it, which shows the order and not just that both arrived.
  EXPECT_NE(out.substr(first, second - first).find("Main Menu"), std::string::npos) << out;
  EXPECT_NE(out.substr(second).find("Order Entry"), std::string::npos) << out;
}

TEST_F(DdeSession, PokeAndEnterThroughDdeReachTheHost) {
  start_program(1);
  const std::string option = field_item(0);
  // A protected cell, and a value too long, are refused; then the option
  // goes in and Enter sends it.
  const std::string out = talk({"nb400dsp", "1", "poke", "R1C1:T2", "xx", "poke", option, std::string(21, 'X'), "poke", option,
                                "1", "execute", "[NOSUCHKEY]", "execute", "[Enter]", "wait", "1500", "request",
                                "R1C1:T80"});
  EXPECT_TRUE(has_line(out, "ack poke R1C1:T2: negative")) << out;
  EXPECT_TRUE(has_line(out, "ack poke " + option + ": negative")) << out;
  // The same item is answered both ways: 21 letters are refused, and the single digit after them
  // is taken.
  EXPECT_TRUE(has_line(out, "ack poke " + option + ": positive")) << out;
  EXPECT_NE(out.find("ack execute: negative"), std::string::npos) << out;
  EXPECT_NE(out.find("ack execute: positive"), std::string::npos) << out;
  // The client waits 1500 between Enter and its request, which gives the host time to send the new
  // screen before row 1 is read.
  EXPECT_NE(out.find("Order Entry"), std::string::npos) << out;
  EXPECT_TRUE(until_screen("Order Entry"));
}

TEST_F(DdeSession, TypingAndCommandsThroughExecute) {
  start_program(1);
  const std::string out = talk({"nb400dsp", "1", "execute", "1[ENTER]", "wait", "1500", "request", "R1C1:T80",
                                "execute", "[Command(99)]", "execute", "[command 26]"});
  EXPECT_NE(out.find("Order Entry"), std::string::npos) << out;
  // The search for the positive answer starts at the refusal, because the first execute, 1[ENTER],
  // has already brought a positive one.
  const size_t refused = out.find("ack execute: negative"), done = out.find("ack execute: positive", refused);
  EXPECT_NE(refused, std::string::npos) << "a command the menu does not have\n" << out;
  EXPECT_NE(done, std::string::npos) << "Blinking cursor, on the menu\n" << out;
}

TEST_F(DdeSession, AClientThatDiesCostsNothing) {
  start_program(1);
  talk({"nb400dsp", "1", "advise", "R1C1:T80", "1", "advise", "Cursor", "1", "die"});
  // The client ended without a terminate, so its conversation with two links is still counted.
  // Only the next update shows the server that nobody is there.
  EXPECT_EQ(DdeConversationCount(), 1) << "nobody told the server yet";
  const auto before = std::chrono::steady_clock::now();
  SetFocus(dsp_state().session);
  nbwin::testing::type_text("1");
  nbwin::testing::key_press(VK_RETURN);
  ASSERT_TRUE(until_screen("Order Entry"));
  EXPECT_TRUE(run_until([] { return DdeConversationCount() == 0; }));
  // Covers the new screen and the dropped conversation together, so a server that waited long for
  // the dead client at each link would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
  // The session still serves the next client.
  EXPECT_NE(talk({"nb400dsp", "1", "request", "R1C1:T80"}).find("Order Entry"), std::string::npos);
}

TEST_F(DdeSession, TheServerEndsItsConversationsWithTheSession) {
  start_program(1);
  const std::string out = talk({"nb400dsp", "1", "advise", "Status", "1", "ready", "wait", "3000"}, [&](Client& c) {
    // The word stays in the client's text on later turns; the state checks keep the session from
    // being ended twice.
    if (c.text.find("ready\n") != std::string::npos && dsp_state().control && !dsp_state().cleaned_up) {
      [[maybe_unused]] ssize_t w = write(c.in, "\n", 1);
      end_program();
    }
  });
  EXPECT_TRUE(has_line(out, "terminated")) << out;
  EXPECT_EQ(DdeConversationCount(), 0);
}

// A client window of the test's own, for the protocol's refusals.
std::vector<MSG> g_heard;
// Keeps the messages without handling what they carry: atoms and memory blocks in them are left
// for the test to free.
LRESULT CALLBACK HearDde(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The broadcast initiate reaches this window too.
  if (msg > WM_DDE_INITIATE && msg <= WM_DDE_LAST) {
    g_heard.push_back(MSG{h, msg, wp, lp, 0, {}});
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DdeSession, ProtocolRefusalsAndTheServersEnd) {
  start_program(1);
  WNDCLASS wc{};
  wc.lpfnWndProc = &HearDde;
  wc.lpszClassName = "DdeTestClient";
  RegisterClass(&wc);
  HWND self = CreateWindow("DdeTestClient", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  g_heard.clear();
  const ATOM app = GlobalAddAtom("NB400DSP"), topic = GlobalAddAtom("1");
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, static_cast<WPARAM>(self), MAKELONG(app, topic));
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  // The initiate was sent, not posted, so the answer is here as soon as SendMessage returns and no
  // loop has to turn. The atoms could be deleted for the same reason.
  ASSERT_EQ(g_heard.size(), 1u) << "one session answers";
  // The acknowledgement's wParam is the server window made for this conversation; everything below
  // is posted to it. The two atoms in lParam are the receiver's to delete.
  HWND server = static_cast<HWND>(g_heard[0].wParam);
  GlobalDeleteAtom(LOWORD(g_heard[0].lParam));
  GlobalDeleteAtom(HIWORD(g_heard[0].lParam));
  auto answer = [&](UINT msg, int seconds = 3) {
    // Clearing after the post loses nothing, since the server sees a posted message only once the
    // loop turns. Only the first reply counts: another message, or none in time, gives an empty
    // MSG whose message is 0.
    g_heard.clear();
    run_until([&] { return !g_heard.empty(); }, seconds);
    return g_heard.empty() || g_heard[0].message != msg ? MSG{} : g_heard[0];
  };
  // Only text: other formats are refused for requests, links and unlinks.
  ASSERT_TRUE(PostMessage(server, WM_DDE_REQUEST, static_cast<WPARAM>(self), MAKELONG(CF_BITMAP, GlobalAddAtom("R1C1:T5"))));
  MSG a = answer(WM_DDE_ACK);
  // A low word of 0 is the refusal. The high word brings the item's atom back, and the client
  // deletes it.
  EXPECT_EQ(LOWORD(a.lParam), 0);
  GlobalDeleteAtom(HIWORD(a.lParam));
  HGLOBAL options = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DDEADVISE_SIZE);
  DdeSetBlockHeader(GlobalLock(options), 0, CF_BITMAP);
  GlobalUnlock(options);
  ASSERT_TRUE(PostMessage(server, WM_DDE_ADVISE, static_cast<WPARAM>(self), MAKELONG(options, GlobalAddAtom("R1C1:T5"))));
  a = answer(WM_DDE_ACK);
  EXPECT_EQ(LOWORD(a.lParam), 0);
  GlobalDeleteAtom(HIWORD(a.lParam));
  // After a refused advise the options block still belongs to the client. Had the link been
  // accepted, the server would own it.
  GlobalFree(options);
  ASSERT_TRUE(PostMessage(server, WM_DDE_UNADVISE, static_cast<WPARAM>(self), MAKELONG(CF_DIB, 0)));
  a = answer(WM_DDE_ACK);
  EXPECT_EQ(LOWORD(a.lParam), 0);
  // Unlinking everything is answered even with no link.
  ASSERT_TRUE(PostMessage(server, WM_DDE_UNADVISE, static_cast<WPARAM>(self), MAKELONG(0, 0)));
  a = answer(WM_DDE_ACK);
  EXPECT_EQ(LOWORD(a.lParam), DDE_FACK);
  // Another window than the client is not heard.
  ASSERT_TRUE(PostMessage(server, WM_DDE_REQUEST, static_cast<WPARAM>(server), MAKELONG(CF_TEXT, GlobalAddAtom("Status"))));
  // The request gives the server window itself as the sender, not the client of this conversation.
  // The wait is only a second because silence is the expected result.
  EXPECT_EQ(answer(WM_DDE_DATA, 1).message, 0u);
  // The server ends the conversation: the client's terminate completes it.
  SendMessage(server, WM_CLOSE, 0, 0);
  EXPECT_EQ(answer(WM_DDE_TERMINATE).message, static_cast<UINT>(WM_DDE_TERMINATE));
  // The server has said terminate but keeps the conversation until the client's own terminate
  // arrives; only then do the count and the window go.
  EXPECT_EQ(DdeConversationCount(), 1);
  PostMessage(server, WM_DDE_TERMINATE, static_cast<WPARAM>(self), 0);
  EXPECT_TRUE(run_until([] { return DdeConversationCount() == 0; }, 3));
  EXPECT_FALSE(IsWindow(server));
  DestroyWindow(self);
}

TEST_F(DdeSession, LinksOptionsAndConditions) {
  start_program(1);
  const std::string out = talk({"nb400dsp", "1", "advise", "R1C1:T9", "defer", "advise", "R1C1:T9", "1",
                                "advise", "R1C1:T9", "1", "unadvise", "R1C1:T9", "unadvise", "R1C1:T9", "advise",
                                "R99C1:T1"});
  EXPECT_TRUE(has_line(out, "data R1C1:T9: <no data>")) << "a deferred link only tells\n" << out;
  EXPECT_TRUE(has_line(out, "ack unadvise R1C1:T9: positive")) << out;
  // The item was linked three times, yet the second unadvise finds nothing: a repeated advise
  // replaces the link for its item instead of adding one.
  EXPECT_TRUE(has_line(out, "ack unadvise R1C1:T9: negative")) << "one link for the item, gone\n" << out;
  EXPECT_TRUE(has_line(out, "ack advise R99C1:T1: negative")) << out;
  // A condition that does not hold empties the answers and refuses input.
  const std::string c = talk({"nb400dsp", "1R1C2:Not this", "request", "R1C1:T9", "poke", "R20C7:T1", "1"});
  // The conversation opens although the screen does not show the text, because the topic also
  // names device 1. The condition is then applied to each request and poke.
  EXPECT_TRUE(has_line(c, "data R1C1:T9: \\r\\n")) << c;
  EXPECT_TRUE(has_line(c, "ack poke R20C7:T1: negative")) << c;
}

TEST_F(DdeSession, AClientThatNeverAcknowledgesDoesNotHoldTheSession) {
  start_program(1);
  const auto start = std::chrono::steady_clock::now();
  bool typed = false;
  const std::string out = talk({"-n", "nb400dsp", "1", "advise", "R1C1:T80", "1", "ackreq", "wait", "1500"},
                               [&](Client& c) {
                                 if (!typed && c.text.find("data R1C1:T80") != std::string::npos) {
                                   typed = true;
                                   SetFocus(dsp_state().session);
                                   nbwin::testing::type_text("1");
                                   nbwin::testing::key_press(VK_RETURN);
                                 }
                               });
  // Needed for the check on the output below, which would pass for nothing if the first update had
  // never come and no option had been typed.
  EXPECT_TRUE(typed) << out;
  EXPECT_EQ(screen_text().find("Order Entry") != std::string::npos, true) << "the host's screen came meanwhile";
  // The update waits for the acknowledgement that never comes.
  EXPECT_EQ(out.find("Order Entry"), std::string::npos) << out;
  // The client alone waits 1500, so the limit leaves room for that but not for a session held up
  // by the missing acknowledgement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(DdeSession, ASessionThatDoesNotRunIsOfferedByTheLowestDevice) {
  start_program(1);
  // Starts are recorded instead of run, so agreeing to the question below does not launch a second
  // program.
  nbwin::testing::record_winexec();
  nbwin::testing::answer_message_box(IDYES);
  // The user says yes, but the session is only being started at that point, so this client still
  // gets no answer and has to try again.
  EXPECT_TRUE(has_line(talk({"nb400dsp", "3"}), "initiate: no answer"));
  const auto calls = nbwin::testing::winexec_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cmdline, "nb400dsp.exe /N3");
  ASSERT_FALSE(nbwin::testing::message_boxes().empty());
  EXPECT_NE(nbwin::testing::message_boxes().back().text.find("not open for DDE"), std::string::npos);
  // Asked again at once: no second question.
  EXPECT_TRUE(has_line(talk({"nb400dsp", "3"}), "initiate: no answer"));
  EXPECT_EQ(nbwin::testing::winexec_calls().size(), 1u);
  nbwin::testing::stop_recording_winexec();
}

// ---- The clipboard between two sessions --------------------------------------

TEST_F(DdeSession, CopyInOneSessionPasteInAnother) {
  // Session 1 copies the whole screen, message row included; its link
  // names the screen the DDE server gives.
  start_program(1);
  SessionProfile& p = profile_state().profile;
  p.copy_prompt = false;
  p.copy_type = kCopyText;
  p.copy_opt = kCopyOptCr;
  ASSERT_TRUE(CopyScreenToClipboard(dsp_state().session));
  ASSERT_TRUE(OpenClipboard(0));
  const std::string screen = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
  // 25 rows of 80 cells with two bytes of line end each make 2050. Hidden cells and blanks count
  // like others, as tabs are off.
  EXPECT_EQ(screen.size(), 25u * 82);
  EXPECT_EQ(screen.substr(0, 80), screen_text().substr(0, 80));
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(GetClipboardData(LinkClipboardFormat()))), 40),
            LinkFormatBytes(1, 0, 0, 24, 80));
  CloseClipboard();
  // Then the main menu's first option, as text and picture.
  p.copy_type = kCopyText | kCopyBitmap;
  PaintState& ps = paint_state();
  // Zero-based, so this is row 5, columns 6 and 7: the two cells "1.", which is why the picture is
  // two cells wide and its link starts at r5c6.
  ps.mark_r1 = ps.mark_r2 = 4;
  ps.mark_c1 = 5;
  ps.mark_c2 = 6;
  ToggleMarkRect();
  ASSERT_TRUE(CopyToClipboard(dsp_state().session));
  EXPECT_TRUE(paint_state().mark_shown) << "Copy leaves the mark";
  ASSERT_TRUE(OpenClipboard(dsp_state().session));
  const std::string text = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
  EXPECT_EQ(text, "1.\r\n");
  BITMAP bm{};
  HBITMAP picture = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_TRUE(GetObject(picture, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 2 * paint_state().cell_w);
  EXPECT_EQ(bm.bmHeight, paint_state().cell_h);
  // The cells as the window draws them: the picture matches the window's
  // pixels of the rectangle, once the mark is off it.
  ToggleMarkRect();
  HDC memory = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(memory, picture);
  HDC window = GetDC(dsp_state().session);
  const PaintState& view = paint_state();
  // Turns the cell into window pixels: the scroll origins are taken off before multiplying, and
  // the toolbar's height is added because the screen starts below it.
  const RECT cell{(5 - view.h_origin) * view.cell_w, (4 - view.v_origin) * view.cell_h + view.toolbar_h, 0, 0};
  int same = 0, inked = 0;
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x) {
      const COLORREF c = GetPixel(memory, x, y);
      same += c == GetPixel(window, cell.left + x, cell.top + y);
      // Counts pixels that differ from the corner one. Without it, a blank picture over a blank
      // window would pass as a perfect match.
      inked += c != GetPixel(memory, 0, 0);
    }
  ReleaseDC(dsp_state().session, window);
  // The picture has to leave the memory DC before the DC is deleted. It is not deleted itself,
  // since it belongs to the clipboard.
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_GT(inked, 0) << "the characters are drawn";
  EXPECT_EQ(same, bm.bmWidth * bm.bmHeight) << "as the window shows them";
  const char* link = static_cast<const char*>(GlobalLock(GetClipboardData(LinkClipboardFormat())));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(std::string(link, 40), LinkFormatBytes(1, 4, 5, 1, 2));
  CloseClipboard();
  end_program();

  // Session 2 pastes it into its option field: the digit lands, the line
  // end is a Field Exit, and Enter sends it.
  start_program(2);
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  // Copies four bytes, the three characters and the closing NUL that CF_TEXT needs. After
  // SetClipboardData the block is the clipboard's and must not be freed here.
  std::memcpy(GlobalLock(h), "1\r\n", 4);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  profile_state().profile.paste_opt = kPasteFldExit;
  ASSERT_TRUE(PasteFromClipboard());
  // Paste moves the cursor ahead to work out where the text will go, then restores it. The keys
  // are still queued here; the digit appears as the loop handles them.
  EXPECT_EQ(s5250_model().cursor, 19 * 80 + 6) << "the forecast is put back";
  ASSERT_TRUE(run_until([] { return kbd_typeahead_count() == 0 && !kbd_state().vKEY.cls; }));
  EXPECT_EQ(s5250_model().host_to_pc[s5250_model().ps[19 * 80 + 6]], '1');
  SetFocus(dsp_state().session);
  nbwin::testing::key_press(VK_RETURN);
  EXPECT_TRUE(until_screen("Order Entry")) << screen_text();
}

TEST_F(DdeSession, OptionDialogs) {
  start_program(1);
  using namespace nbwin::testing;
  SessionProfile& p = profile_state().profile;
  p.copy_prompt = p.paste_prompt = false;
  p.copy_type = kCopyText;
  p.copy_opt = kCopyOptCr;
  p.paste_opt = kPasteFldExit;
  // The edit options show what is set, and OK stores every choice.
  on_next_modal([](HWND dlg) {
    EXPECT_EQ(dlg_checked(dlg, 102), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg_checked(dlg, 105), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg_checked(dlg, 108), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg_checked(dlg, 107), static_cast<UINT>(BST_UNCHECKED));
    // From text only with line ends on: 104 switches the type to text with picture, 105 was
    // checked and so clears the line ends, 106 turns tabs on, 112 replaces Field Exit with
    // position, and the rest set both prompts. Button 100 then confirms.
    for (int id : {107, 113, 104, 105, 106, 112}) dlg_click(dlg, id);
    dlg_click(dlg, 100);
  });
  EXPECT_TRUE(ShowEditOptions());
  EXPECT_TRUE(p.copy_prompt);
  EXPECT_TRUE(p.paste_prompt);
  EXPECT_EQ(p.copy_type, kCopyText | kCopyBitmap);
  EXPECT_EQ(p.copy_opt, kCopyOptTab);
  EXPECT_EQ(p.paste_opt, kPastePosition);
  // Cancel changes nothing.
  on_next_modal([](HWND dlg) {
    dlg_click(dlg, 107);
    dlg_click(dlg, 101);
  });
  EXPECT_FALSE(ShowEditOptions());
  EXPECT_TRUE(p.copy_prompt);
  // The copy prompt cancelled: the clipboard keeps what it had.
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(h), "kept", 5);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  on_next_modal([](HWND dlg) { dlg_click(dlg, 101); });
  EXPECT_FALSE(CopyToClipboard(dsp_state().session));
  EXPECT_TRUE(p.copy_prompt);
  // The clipboard was emptied above, so a link here could only come from a copy that went ahead in
  // spite of Cancel.
  EXPECT_FALSE(IsClipboardFormatAvailable(LinkClipboardFormat()));
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "kept");
  CloseClipboard();
  // Answered OK, it stores the choice and copies with it.
  on_next_modal([](HWND dlg) {
    // The prompt opens with the choice stored earlier, text with picture and tabs. 102 goes back
    // to text alone, and 105 adds line ends to the tabs.
    dlg_click(dlg, 102);
    dlg_click(dlg, 105);
    dlg_click(dlg, 100);
  });
  EXPECT_TRUE(CopyToClipboard(dsp_state().session));
  EXPECT_EQ(p.copy_type, kCopyText);
  EXPECT_EQ(p.copy_opt, kCopyOptCr | kCopyOptTab);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(LinkClipboardFormat()));
}

TEST_F(DdeSession, PasteStopsAtALockedKeyboardAndAFullBuffer) {
  start_program(1);
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  const std::string text(200, 'A');
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1));
  std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  S5250Model& m = s5250_model();
  // A locked keyboard: a beep, and nothing goes into the keyboard.
  const uint16_t word = s5250_state_word(m);
  s5250_state_word(m) = 0x9000;
  nbwin::testing::clear_beeps();
  // Stopping at the lock still counts as a paste that ran, so the result is true. The beep and the
  // empty queue are what show that no text went in.
  EXPECT_TRUE(PasteFromClipboard());
  EXPECT_FALSE(nbwin::testing::beeps().empty());
  EXPECT_EQ(kbd_typeahead_count(), 0);
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  s5250_state_word(m) = word;
  // A full buffer ends the paste; what went in stays queued.
  kbd_set_typeahead_size(kKeyBuffMin);
  EXPECT_TRUE(PasteFromClipboard());
  EXPECT_EQ(kbd_typeahead_count(), kKeyBuffMin - 1);
  // One more key is held in vKEY outside the queue, which is why waiting for a paste to finish
  // checks both the count and this field.
  EXPECT_NE(kbd_state().vKEY.cls, 0);
}

TEST_F(DdeSession, PasteLineEndsAndThePrompt) {
  start_program(1);
  SetFocus(dsp_state().session);
  nbwin::testing::type_text("1");
  nbwin::testing::key_press(VK_RETURN);
  ASSERT_TRUE(until_screen("Order Entry"));
  auto clip = [](const char* text) {
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(std::strlen(text) + 1));
    std::memcpy(GlobalLock(h), text, std::strlen(text) + 1);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
  };
  S5250Model& m = s5250_model();
  auto field_text = [&](int n) {
    int seen = 0;
    for (int f = 0; f < m.field_count; ++f) {
      if (s5250_field(m, f)[kFeFfw1] & kFfwBypass) continue;
      if (seen++ != n) continue;
      std::string s;
      for (int c = s5250_field_start(m, f); c <= s5250_field_end(m, f); ++c) {
        const uint8_t ch = m.host_to_pc[m.ps[static_cast<size_t>(c)]];
        s += ch < 0x20 ? ' ' : static_cast<char>(ch);
      }
      // Drops the blanks at the end. In a field of nothing but blanks the search gives npos, npos
      // + 1 wraps to 0, and the result is an empty string.
      return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    return std::string("<no field>");
  };
  auto drained = [&] { return run_until([] { return kbd_typeahead_count() == 0 && !kbd_state().vKEY.cls; }); };
  auto field_start = [&](int n) {
    for (int f = 0, seen = 0; f < m.field_count; ++f)
      if (!(s5250_field(m, f)[kFeFfw1] & kFfwBypass) && seen++ == n) return static_cast<int>(s5250_field_start(m, f));
    return -1;
  };
  // Position: the next line lands under the first, in the field below.
  const uint16_t home = m.cursor;
  // The cursor must start on the first cell of field 0, since the expected places of both lines
  // are worked out from there.
  ASSERT_EQ(home, field_start(0));
  clip("AB\r\n12");
  profile_state().profile.paste_opt = kPastePosition;
  ASSERT_TRUE(PasteFromClipboard());
  EXPECT_EQ(m.cursor, home) << "the forecast is put back";
  ASSERT_TRUE(drained());
  EXPECT_EQ(field_text(0), "AB");
  EXPECT_EQ(field_text(1), "12");
  // The precondition of the case: the second line goes to the same column one row down, 80 cells
  // on, and lands in field 1 only if that field starts there.
  EXPECT_EQ(field_start(1) - field_start(0), 80) << "one under the other";
  // Field Exit at the line end: the field keeps only the new text and the
  // cursor goes on to the next field.
  MoveCursor(home);
  clip("XY\r\n");
  profile_state().profile.paste_opt = kPasteFldExit;
  ASSERT_TRUE(PasteFromClipboard());
  ASSERT_TRUE(drained());
  // "AB" was in the field before. Field Exit clears what lies behind the cursor and moves on, so
  // the cursor ends on field 1.
  EXPECT_EQ(field_text(0), "XY");
  EXPECT_EQ(m.cursor, field_start(1));

  // The prompt cancelled: nothing changes and the prompt stays on.
  profile_state().profile.paste_prompt = true;
  nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, 101); });
  clip("ZZ");
  // Puts the cursor back on field 0, so a paste that ran in spite of Cancel would overwrite "XY"
  // and be seen.
  MoveCursor(home);
  EXPECT_FALSE(PasteFromClipboard());
  EXPECT_TRUE(profile_state().profile.paste_prompt);
  ASSERT_TRUE(drained());
  EXPECT_EQ(field_text(0), "XY");
  // The prompt answered OK with another line end pastes with it.
  nbwin::testing::on_next_modal([](HWND dlg) {
    // Button 110 makes a line end a blank. The text has a lone carriage return, which counts as a
    // line end as well, so "A\rB" arrives as "A B".
    nbwin::testing::dlg_click(dlg, 110);
    nbwin::testing::dlg_click(dlg, 100);
  });
  clip("A\rB");
  MoveCursor(home);
  EXPECT_TRUE(PasteFromClipboard());
  EXPECT_EQ(profile_state().profile.paste_opt, kPasteSpace);
  ASSERT_TRUE(drained());
  EXPECT_EQ(field_text(0), "A B");
}

}  // namespace
