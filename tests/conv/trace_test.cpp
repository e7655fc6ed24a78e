// The communication trace against golden files: the heading, verb lines,
// header decoding, collapsed polls, masked passwords and error lines.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "conv_fixture.h"
#include "win/dospath.h"

namespace {

// Binary mode keeps the carriage returns that the trace lines end with, so comparisons are byte
// for byte. A file that cannot be opened gives an empty string, so a missing golden file shows up
// as a mismatch against nothing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Tests here write through the real trace code and read the result back from disk. Everything one
// test traces is compared at once, so the order of its steps is part of what is expected.
class TraceTest : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    host_context().program_dir = "C:\\";
    trace_set(true);
  }
  // The trace names its file in DOS form, so the name has to be mapped to a host path before it
  // can be opened here.
  std::string trace_text() {
    std::string host;
    nbwin::dos::to_host(trace_file_name(), host);
    return read_file(host);
  }
  void expect_golden(const std::string& name) {
    const std::string path = std::string(NB_SOURCE_DIR) + "/tests/conv/golden/" + name;
    const std::string got = trace_text();
    // CONV_UPDATE_GOLDEN=1 rewrites the golden file from what was written.
    if (const char* u = std::getenv("CONV_UPDATE_GOLDEN"); u && *u == '1') {
      // The temporary stream is closed at the end of this statement, so the read below sees the
      // complete new file. In update mode the comparison therefore passes whenever the file could
      // be written.
      std::ofstream(path, std::ios::binary) << got;
    }
    const std::string want = read_file(path);
    EXPECT_EQ(got, want) << got;
  }
};

TEST_F(TraceTest, FileNameFollowsTheDevice) {
  // The one-digit device number is padded to two digits in the name, 3 giving 03.
  host_context().device = 3;
  host_context().program_dir = "C:\\NB\\";
  EXPECT_EQ(trace_file_name(), "C:\\NB\\SESSID03.TRC");
}

TEST_F(TraceTest, ConversationGolden) {
  // A session through start-up, a screen in three pieces, an hour of empty
  // polls, the user's password typed into a non-display field, and the end.
  fake_bind();
  conv_state().connected = true;
  step(3);
  HsSettings s;
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, hs_startup_response(s, "DSP01", true, "I902"), kWrComplete});
  HsHost host;
  host.settings = s;
  host.device_name = "DSP01";
  const auto screen = hs_signon_screen(host, "");
  // The cuts fall after 4 and 44 bytes. The first piece is shorter than the ten-byte record
  // header, so the header itself arrives split.
  const size_t a = 4, b = 40;
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {screen.begin(), screen.begin() + a}, kWrIncomplete});
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {screen.begin() + a, screen.begin() + a + b}, kWrIncomplete});
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {screen.begin() + a + b, screen.end()}, kWrComplete});
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, kWrSend});
  // Five answers are queued: the start-up record, the three screen pieces and the turn to send.
  step(5);
  step(3600);  // polls of the send entry point with nothing to send
  S5250Model& m = s5250_model();
  ASSERT_EQ(m.field_count, 2);
  // Puts text straight into the screen buffer in host code, without the keyboard. The modified bit
  // must be set by hand, since a read of modified fields goes by it.
  auto type = [&m](int field, const char* text) {
    const int start = s5250_field_start(m, field);
    for (int i = 0; text[i]; ++i) m.ps[start + i] = AsciiToHost(static_cast<uint8_t>(text[i]));
    s5250_field(m, field)[kFeFfw1] |= kFfwMdt;
  };
  type(0, "DEMO");
  type(1, "SECRET");
  m.fields_modified = true;
  s5250_lock_keyboard(m);
  m.aid = 0xF1;
  step();
  for (int i = 0; i < 100; ++i) step();  // empty receive polls
  conv_state().connected = false;
  fake_answer("RCVIMMD", FakeAnswer{0, 0, 0, {}, kWrSend});
  step(2);
  fake_answer("RCVIMMD", FakeAnswer{kAdVerbFailed, kApDeallocNormal});
  step();
  expect_golden("conversation.trc");
  // Checked apart from the golden file, so a password cannot slip in when that file is rewritten.
  EXPECT_EQ(trace_text().find("E2C5C3D9C5E3"), std::string::npos);  // "SECRET"
}

TEST_F(TraceTest, ShortPiecesAreNotReadPast) {
  fake_bind();
  // Seven bytes whose length field claims 0x0020, or 32. The first six fill the first header line,
  // leaving 04 as the only byte to dump.
  const uint8_t piece[] = {0x00, 0x20, 0x12, 0xA0, 0x00, 0x00, 0x04};
  conv_state().what_received = kWrIncomplete;
  TraceConversationStep(kTrRcvImmd, piece, sizeof piece, 100);
  const std::string t = trace_text();
  EXPECT_NE(t.find("\t\t\t; LL ID \r\n"), std::string::npos);
  EXPECT_EQ(t.find("; L  "), std::string::npos);  // the second header line needs 10 bytes
  EXPECT_NE(t.find("\r\n04   \r\n"), std::string::npos);  // byte 6 as data
}

TEST_F(TraceTest, ErrorReportsGolden) {
  fake_bind();
  conv_state().primary = 3;
  conv_state().secondary = 0x080F6051;
  ReportCommError(1, 1007, 0, 100);
  ReportCommError(2, 0, 1089, 0);
  ReportCommError(2, 0, 1234, 0);
  ReportCommError(3, 0, 1118, 0);
  ReportCommError(3, 0, 4711, 0);
  ReportCommError(7, 0, 0, 0);
  expect_golden("errors.trc");
}

}  // namespace

namespace {

// Feeds the sign-on screen directly to the interpreter, so replies can be built and traced without
// running a conversation.
class MaskTest : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    host_context().program_dir = "C:\\";
    trace_set(true);
    fake_bind();
    HsHost host;
    host.device_name = "DSP01";
    const auto screen = hs_signon_screen(host, "");
    ASSERT_EQ(s5250_interpret(screen), 0);
    S5250Model& m = s5250_model();
    auto type = [&m](int field, const char* text) {
      const int start = s5250_field_start(m, field);
      for (int i = 0; text[i]; ++i) m.ps[start + i] = AsciiToHost(static_cast<uint8_t>(text[i]));
      s5250_field(m, field)[kFeFfw1] |= kFfwMdt;
    };
    type(0, "DEMO");
    type(1, "SECRET");
    m.fields_modified = true;
    m.aid = 0xF1;
    m.invited = 1;
  }
  std::string written() {
    std::string host;
    nbwin::dos::to_host(trace_file_name(), host);
    return read_file(host);
  }
};

TEST_F(MaskTest, PasswordsNeverReachTheFile) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each selects its
    // own kind of reply just before building it.
    uint32_t (*build)();
  };
  const Case cases[] = {
      {"read modified", [] { s5250_model().read_type = 0x52; return s5250_build_read_reply(); }},
      {"read input fields", [] { s5250_model().read_type = 0x42; return s5250_build_read_reply(); }},
      {"read immediate", [] { s5250_model().pending_reply = 6; return s5250_build_pending_reply(); }},
      {"save screen", [] { s5250_model().pending_reply = 4; return s5250_build_pending_reply(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool appc : {true, false}) {
      s5250_model().config.appc = appc;
      const uint32_t n = c.build();
      // A reply no longer than a bare header would pass the searches below without proving
      // anything.
      ASSERT_GT(n, 10u);
      TraceConversationStep(kTrSendData, s5250_model().send.data(), n, 0);
      const std::string t = written();
      EXPECT_EQ(t.find("E2C5C3D9C5E3"), std::string::npos);  // "SECRET" in EBCDIC
      // The first three letters alone also catch a password that is masked only in part or broken
      // across dump lines.
      EXPECT_EQ(t.find("E2C5C3"), std::string::npos);
      // Restores the values from SetUp, so that each of the eight builds starts with the same key
      // and invitation.
      s5250_model().aid = 0xF1;
      s5250_model().invited = 1;
    }
  }
  // The user id, in a field that shows, stays readable.
  EXPECT_NE(written().find("C4C5D4D6"), std::string::npos);
}

}  // namespace
