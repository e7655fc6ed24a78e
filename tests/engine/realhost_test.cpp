// Records real IBM i hosts sent: every one interprets without a negative
// response and the screens are those the hosts drew. Also the replay tool,
// driven as other checks drive it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine_test_util.h"
#include "testsupport.h"

using namespace enginetest;

namespace {

// Two ways of checking the engine against host data. The RealHost tests that call play() run a
// recording record by record through the model in this process, so each screen builds on the one
// before; text, fields and cursor read afterwards belong to the last record, and earlier screens
// are in the collected list. The replay tests write a script, run the tool as a separate process
// and compare its standard output and exit status. Tests that need the recordings start with
// NB_REQUIRE_TESTDATA.
class RealHost : public EngineTest {};

std::string data(const std::string& name) { return nbtest::testdata_dir() + "/real-hosts/" + name; }

// Byte 7 is the first flag byte of the record header, and its high bit marks a negative response.
// The length check also makes an empty response count as not negative.
bool negative(const Bytes& r) { return r.size() >= 8 && (r[7] & 0x80); }

// Interprets every record of a recording; returns the responses.
std::vector<Bytes> play(const std::vector<Bytes>& records, std::vector<std::string>* screens = nullptr) {
  std::vector<Bytes> out;
  for (const Bytes& r : records) {
    EXPECT_GE(CheckRecordHeader(r.data(), static_cast<uint32_t>(r.size())), 0) << to_hex(r).substr(0, 40);
    // Clearing the length keeps an answer to the previous record from being taken for an answer to
    // this one.
    s5250_model().pending_response_len = 0;
    InterpretRecord(r);
    // An empty response is stored as well, so that responses[i] belongs to records[i].
    out.push_back(pending());
    EXPECT_FALSE(negative(out.back())) << to_hex(out.back()) << " for " << to_hex(r).substr(0, 40);
    if (screens) screens->push_back(screen_text());
  }
  return out;
}

// Row and column count from 1, and the length is in screen cells.
struct FieldWant {
  int row, col, length;
};

void expect_fields(const std::vector<FieldWant>& want) {
  const S5250Model& m = s5250_model();
  // On a wrong count this returns from the helper only, before the loop could ask for fields that
  // do not exist; the calling test goes on.
  ASSERT_EQ(m.field_count, want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const int start = s5250_field_start(m, static_cast<int>(i));
    EXPECT_EQ(s5250_row_of(m, start), want[i].row) << i;
    EXPECT_EQ(s5250_col_of(m, start), want[i].col) << i;
    // The last cell belongs to the field, hence the + 1: a field from column 25 to column 34 has
    // length 10.
    EXPECT_EQ(s5250_field_last_cell(m, static_cast<int>(i)) - start + 1, want[i].length) << i;
  }
}

void expect_cursor(int row, int col) {
  const S5250Model& m = s5250_model();
  EXPECT_EQ(s5250_row_of(m, m.cursor), row);
  EXPECT_EQ(s5250_col_of(m, m.cursor), col);
}

TEST_F(RealHost, Pub400SignOnScreen) {
  NB_REQUIRE_TESTDATA();
  std::vector<std::string> screens;
  play(unframe(recording_rx(data("pub400-signon.jsonl"))), &screens);
  ASSERT_EQ(screens.size(), 1u);
  // String positions count from 0, so position 9 is column 10.
  EXPECT_EQ(row_text(1).substr(9, 48), "Welcome to PUB400.COM * your public IBM i server");
  EXPECT_NE(row_text(2).find("Server name . . . :   PUB400"), std::string::npos);
  EXPECT_NE(row_text(4).find("Display name. . . :   QPADEV000F"), std::string::npos);
  EXPECT_EQ(row_text(5).substr(0, 15), "Your user name:");
  // A field may run over the end of a row. The second one starts at offset 5 * 80 + 24 = 424 and
  // ends at 424 + 127 = 551, which is row 7, column 72.
  expect_fields({{5, 25, 10}, {6, 25, 128}});
  expect_cursor(5, 25);
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.read_type, 0x52);
  EXPECT_EQ(m.invited, 1);
  EXPECT_FALSE(m.keyboard_inhibited);
  // The password field does not display.
  EXPECT_EQ(m.attribute_plane[5 * 80 + 24] & 0x07, 0x07);
}

TEST_F(RealHost, Pub400WrongPasswordScreen) {
  NB_REQUIRE_TESTDATA();
  std::vector<std::string> screens;
  play(unframe(recording_rx(data("pub400-signon-to-menu.jsonl"))), &screens);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[1].find("CPF1120 - User MARO does not exist or password not correct"),
            std::string::npos)
      << screens[1];
  // Position 24 is column 25, the first cell of the user name field, so the name typed earlier
  // must still be there.
  EXPECT_EQ(row_text(5).substr(24, 4), "MARO");
  expect_fields({{5, 25, 10}, {6, 25, 128}});
}

TEST_F(RealHost, Pub400AutomaticSignOnToTheMainMenu) {
  NB_REQUIRE_TESTDATA();
  std::vector<std::string> screens;
  const auto responses = play(unframe(recording_rx(data("pub400-autosignon-menu.jsonl"))), &screens);
  ASSERT_EQ(responses.size(), 3u);
  // The query is answered with the 71-byte reply.
  ASSERT_EQ(responses[0].size(), 71u);
  // The reply starts with its own length: 0x0047 = 71.
  EXPECT_EQ(to_hex(responses[0].data(), 18), "004712a0000004000003000088003ad97080");
  EXPECT_TRUE(responses[1].empty());
  EXPECT_FALSE(s5250_model().message_waiting);
  EXPECT_NE(row_text(1).find("IBM i Main Menu"), std::string::npos);
  EXPECT_NE(row_text(2).find("System:   PUB400"), std::string::npos);
  EXPECT_NE(screens[2].find("90. Sign off"), std::string::npos);
  EXPECT_EQ(row_text(20).substr(0, 5), " ===>");
  // The command line wraps too: from offset 1526 its 153 cells reach 1678, which is row 21, column
  // 79.
  expect_fields({{20, 7, 153}});
  expect_cursor(20, 7);
}

TEST_F(RealHost, Pub400DisplayJobAndBack) {
  NB_REQUIRE_TESTDATA();
  std::vector<std::string> screens;
  play(unframe(recording_rx(data("pub400-jobinfo.jsonl"))), &screens);
  ASSERT_EQ(screens.size(), 5u);
  EXPECT_NE(screens[3].find("Display Job"), std::string::npos) << screens[3];
  EXPECT_NE(screens[3].find("WEBEMU01"), std::string::npos);
  EXPECT_NE(screens[3].find("More..."), std::string::npos);
  // The recording ends where it began, so the last screen has to be the menu again with the cursor
  // back on its command line.
  EXPECT_NE(screens[4].find("IBM i Main Menu"), std::string::npos);
  expect_cursor(20, 7);
}

TEST_F(RealHost, SecondSystemGraphicsSessionAndMenu) {
  NB_REQUIRE_TESTDATA();
  std::vector<std::string> screens;
  const auto records = unframe(recording_rx(data("gddm-gsarea.host2client.hex")));
  ASSERT_EQ(records.size(), 17u);
  play(records, &screens);
  EXPECT_NE(screens[16].find("IBM i Main Menu"), std::string::npos);
  EXPECT_NE(row_text(2).find("System:   RSRCH09"), std::string::npos);
  expect_fields({{20, 7, 153}});
}

TEST_F(RealHost, SingleRecordsFromRealHosts) {
  NB_REQUIRE_TESTDATA();
  std::ifstream in(data("inline-real-records.txt"));
  std::vector<Bytes> records;
  std::string hexrun;
  for (std::string line; std::getline(in, line);) {
    // A comment line does not end a record; only an empty line does, so the hex of one record may
    // span several lines.
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      // The check keeps several empty lines in a row from producing empty records.
      if (!hexrun.empty()) records.push_back(hex(hexrun));
      hexrun.clear();
    } else {
      hexrun += line;
    }
  }
  // The last record need not be followed by an empty line.
  if (!hexrun.empty()) records.push_back(hex(hexrun));
  ASSERT_EQ(records.size(), 6u);
  // The launcher below captures nothing and so reaches this list as a static, which must be
  // emptied in case the test is repeated in one process.
  static std::vector<std::string> started;
  started.clear();
  static const S5250Ports ports = {.win_exec = [](void*, const char* cmd) -> std::optional<unsigned> {
    started.push_back(cmd);
    // By the WinExec convention a result above 31 means that the program was started.
    return 33;
  }};
  s5250_connect_ports(&ports, nullptr);
  // Write Error Code with a double-byte message, then Read MDT.
  EXPECT_TRUE(feed(records[0]).empty());
  // Offset 24 * 80 is the first cell of row 25, where the message begins with its attribute.
  EXPECT_EQ(s5250_model().ps[24 * 80], 0x22);
  // Write Error Code To Window is not claimed in the query reply: refused.
  EXPECT_EQ(to_hex(feed(records[1])), "000e12a000000480000010030101");
  // Read Screen.
  EXPECT_TRUE(feed(records[2]).empty());
  // The read itself sent nothing; the reply is built by this separate call. Its 1930 bytes equal
  // the 10 header bytes plus 24 * 80 = 1920 cells.
  EXPECT_EQ(s5250_build_pending_reply(), 1930u);
  // PC command records: the command runs through the launcher, Enter follows.
  for (int i = 3; i < 6; ++i) {
    // Without the reset, the Enter left by one command record could satisfy the check for the
    // next.
    s5250_reset_model();
    EXPECT_TRUE(feed(records[static_cast<size_t>(i)]).empty());
    EXPECT_EQ(s5250_model().aid, 0xF1);
    // More than the 10 header bytes means that the reply carries data.
    EXPECT_GT(s5250_build_read_reply(), 10u);
  }
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], "echo NOWAIT");
  EXPECT_EQ(started[1], "echo WAITME");
  EXPECT_EQ(started[2].size(), 123u);
}

TEST_F(RealHost, PcOrganizerEndMarkerSendsEnterOnly) {
  NB_REQUIRE_TESTDATA();
  std::ifstream in(data("pco-end-signoff.hex"));
  std::stringstream ss;
  ss << in.rdbuf();
  static int started;
  started = 0;
  static const S5250Ports ports = {
      .win_exec = [](void*, const char*) -> std::optional<unsigned> { return ++started, 33u; }};
  s5250_connect_ports(&ports, nullptr);
  EXPECT_TRUE(feed(hex(ss.str())).empty());
  // The end marker must not reach the launcher, yet Enter has to be set as it is after a command.
  EXPECT_EQ(started, 0);
  EXPECT_EQ(s5250_model().aid, 0xF1);
}

// --- the replay tool ---------------------------------------------------------

using ToolRun = nbtest::CommandRun;

ToolRun replay(const std::string& script, const std::string& options = "") {
  nbtest::ScratchDir dir;
  const std::string path = dir.path + "/script.txt";
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before the tool opens it.
  std::ofstream(path) << script;
  // Standard error is dropped, so the result holds only what the tool prints on standard output.
  return nbtest::run_command(std::string(NB_REPLAY) + " " + options + " " + path + " 2>/dev/null");
}

// A final newline adds no empty element, and empty output gives an empty list; blank lines in
// between are kept.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream ss(s);
  for (std::string l; std::getline(ss, l);) v.push_back(l);
  return v;
}

TEST_F(RealHost, ReplayDumpsTheSignOnScreenAndAnswersEnter) {
  NB_REQUIRE_TESTDATA();
  std::string script = "# PUB400 sign-on\n";
  for (const Bytes& r : unframe(recording_rx(data("pub400-signon.jsonl")))) script += "R " + to_hex(r) + "\n";
  // D comes before C, so the dump shows the cursor where the host put it, while Enter is sent from
  // the new position.
  script += "D\nC 6 53\nA ENTER\n";
  const ToolRun r = replay(script);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto l = lines_of(r.out);
  ASSERT_EQ(l.size(), 1u + 25u + 1u + 1u + 2u + 1u);
  EXPECT_EQ(l[0], "SCREEN 25 80");
  EXPECT_EQ(l[1], "|         Welcome to PUB400.COM * your public IBM i server                       |");
  EXPECT_EQ(l[5], "|Your user name:                                                                 |");
  EXPECT_EQ(l[26], "CURSOR 5 25");
  EXPECT_EQ(l[27], "FIELDS 2");
  EXPECT_EQ(l[28], "FIELD 5 25 10 00 20 00");
  EXPECT_EQ(l[29], "FIELD 6 25 128 00 00 00");
  // The last three bytes are cursor row 06, column 0x35 = 53 and AID F1 for Enter.
  EXPECT_EQ(l[30], "S 000d12a00000040000030635f1");
}

TEST_F(RealHost, ReplayAnswersTheQueryAndAFunctionKey) {
  NB_REQUIRE_TESTDATA();
  std::string script;
  for (const Bytes& r : unframe(recording_rx(data("pub400-autosignon-menu.jsonl")))) {
    script += "R " + to_hex(r) + "\n";
  }
  // F3 answers with row 0x14 = 20, column 7 and AID 0x33. The second key is expected to print
  // nothing, which is why there are only two lines.
  script += "A F3\nA 0x31\n";
  const ToolRun r = replay(script);
  ASSERT_EQ(r.status, 0);
  const auto l = lines_of(r.out);
  ASSERT_EQ(l.size(), 2u);
  // The 38 characters are "S " and the first 18 bytes of the query reply in hex.
  EXPECT_EQ(l[0].substr(0, 38), "S 004712a0000004000003000088003ad97080");
  EXPECT_EQ(l[1], "S 000d12a0000004000003140733");
}

TEST(Replay, ScriptErrorsExitWith2) {
  struct Case {
    const char* name;
    std::string script;
  };
  // Each script has a single faulty line, so a failure names the kind of error that went
  // unnoticed.
  const Case cases[] = {
      {"bad hex", "R 00zz\n"},
      {"odd hex digits", "R 000\n"},
      {"unknown line", "X 1\n"},
      {"unknown AID", "A F25\n"},
      {"C without a column", "C 5\n"},
      {"keyboard line without keys", "K\n"},
      {"unknown PC key", "P NoSuchKey\n"},
      {"snapshot line without a file", "W\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = replay(c.script);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name;  // nothing of the script ran
  }
  // The script itself is valid here, so status 2 has to come from the options.
  EXPECT_EQ(replay("D\n", "--ini x.ini").status, 2);
}

TEST(Replay, SnapshotLineWritesAPng) {
  nbtest::ScratchDir dir;
  const std::string png = dir.path + "/screen.png";
  const ToolRun r = replay("W " + png + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.empty()) << r.out;
  std::ifstream in(png, std::ios::binary);
  // Zero filling gives a definite mismatch when the file is missing or too short.
  char sig[8] = {};
  in.read(sig, sizeof sig);
  EXPECT_EQ(std::string(sig, sizeof sig), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(Replay, RefusedRecordsStillExit0) {
  // The first record has command 0x99. The second gives its length as 0x000b = 11 but has 10
  // bytes. The D after them shows that the tool carries on.
  const ToolRun r = replay("# a record with a bad command\nR 000c12a00000040000020499\nR 000b12a0000004000002\nD\n");
  EXPECT_EQ(r.status, 0);
  const auto l = lines_of(r.out);
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "S 000e12a000000480000010030101");
  EXPECT_EQ(l[1], "E record length does not match its length field");
  EXPECT_EQ(l[2], "SCREEN 25 80");
}

// Over APPC the first record is the start-up response: a good one makes the
// session available and says nothing; a bad one is reported in the session's
// words. The records after it are acknowledged in the APPC form.
TEST(Replay, AppcStartUpResponseComesFirst) {
  struct Case {
    const char* name;
    const char* response;
    const char* error;  // "" for none
  };
  const Case cases[] = {
      {"session available", "000b12a080000000000020", ""},
      {"refused", "000b12a000000000000020", "E The host refused the start-up request."},
      {"not a start-up response", "000a12e2000004000000", "E The start-up response is not valid."},
  };
  for (const Case& c : cases) {
    const ToolRun r = replay(std::string("R ") + c.response + "\nR 000c12a00000040000020440\n", "--appc");
    EXPECT_EQ(r.status, 0) << c.name;
    std::vector<std::string> want;
    // An error line has to come before the acknowledgement, and the put is acknowledged even after
    // a refused or invalid start-up response.
    if (*c.error) want.push_back(c.error);
    want.push_back("S 000a12a0000004000002");  // APPC acknowledges the put
    EXPECT_EQ(lines_of(r.out), want) << c.name;
  }
}

}  // namespace
