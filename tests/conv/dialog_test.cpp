// The windows of the conversation on the headless desktop: the SIGNON
// dialog of a gateway adapter, the communication error dialog and the
// status dialog with its trace switch.
#include "conv_fixture.h"
#include "s5250dlg.h"
#include "scramble.h"
#include "win/dialog.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

// Drives the dialogs of the conversation engine and checks what they show and what they change. A
// test first queues a handler with on_next_modal, then makes the call that raises the dialog; the
// handler runs while that call is still waiting, reads and clicks controls by id, and copies out
// what the test checks once the call returns. Where an adapter is needed, the fake one is bound
// first and its call log shows how far the engine got. Dialogs and desktop are reset after each
// test, so nothing queued reaches the next one.
class DialogTest : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    // Connected after the base set-up, so that nothing the fixture installs there can replace
    // these ports.
    host_connect_ui(&host_dialog_ports(), nullptr);
  }
  void TearDown() override {
    t::reset_dialogs();
    t::reset_desktop();
    ConvTest::TearDown();
  }
  // A gateway adapter (binding id 4) that asks for the sign-on.
  void gateway() {
    fake_bind();
    // fake_bind() clears the bind state and selects its own row, so the gateway row has to be set
    // after it. The entry points stay those of the fake.
    bind_state().row = FindAdapterEntry(4);
    conv_settings().prompt_logon = true;
    conv_settings().plu_alias = "S104X1  ";
    conv_state().connected = true;
  }
};

// Builds the fixed 10-byte field that ALLOCATE receives: translated characters, then EBCDIC blanks
// (0x40). "DEMO" gives four letters and six blanks, longer text is cut at 10, and empty text gives
// ten blanks. Case is kept.
std::vector<uint8_t> ebcdic10(const char* text) {
  std::vector<uint8_t> out(10, 0x40);
  for (size_t i = 0; text[i] && i < 10; ++i) out[i] = s5250_model().pc_to_host[static_cast<uint8_t>(text[i])];
  return out;
}

TEST_F(DialogTest, SignOnTakesUserAndPassword) {
  gateway();
  std::vector<std::string> problems;
  t::on_next_modal([&](HWND dlg) {
    // Failures are collected by name and reported after step() returns, since the handler runs
    // inside it.
    auto check = [&](const char* what, bool ok) { if (!ok) problems.push_back(what); };
    char caption[64] = {};
    GetWindowText(dlg, caption, sizeof caption);
    check("caption with the partner", std::string(caption) == "Sign On - S104X1");
    check("nested steps do nothing meanwhile", conv_state().state == kConvTerm);
    check("OK disabled at first", !t::dlg_enabled(dlg, 101));
    t::dlg_type(dlg, 123, "demo");
    check("OK needs both", !t::dlg_enabled(dlg, 101));
    // Twelve characters are typed and the edit keeps the first ten; the same ten must later reach
    // ALLOCATE with their case unchanged.
    t::dlg_type(dlg, 125, "secret123456");
    check("both given", t::dlg_enabled(dlg, 101));
    check("at most 10 characters", t::dlg_text(dlg, 125) == "secret1234");
    t::dlg_click(dlg, 101);
  });
  step();
  // The message is evaluated only when the expectation fails, so problems[0] is not read from an
  // empty vector.
  EXPECT_TRUE(problems.empty()) << problems[0];
  // Asserted, not just expected, because the next line indexes the third call of the log.
  ASSERT_EQ(fake_verbs(), "VER TPSTARTED ALLOCATE");
  const FakeCall& a = fake().calls[2];
  EXPECT_EQ(a.user, ebcdic10("DEMO"));  // the edit upper-cases
  EXPECT_EQ(a.password, ebcdic10("secret1234"));
  EXPECT_EQ(conv_state().state, kConvSend);
}

// Without the prompt the stored password goes out in clear; a stored value
// that does not unscramble is no password, never its stored bytes.
TEST_F(DialogTest, StoredPasswordIsUnscrambled) {
  std::string good;
  ASSERT_EQ(scramble_value("secret", good), ScrambleStatus::Ok);
  const struct {
    std::string stored;
    const char* sent;
  } cases[] = {{good, "secret"}, {"notscrambled", ""}};
  // The second case expects ten blanks, not an empty vector: the fake logs a password only when it
  // gets a pointer, so a blank field is still passed.
  for (const auto& c : cases) {
    fake().calls.clear();
    conv_reset_all();
    gateway();
    // Has to follow gateway(), which turns the prompt on.
    conv_settings().prompt_logon = false;
    conv_settings().stored_user_id = "DEMO";
    conv_settings().stored_password = c.stored;
    step();
    ASSERT_EQ(fake_verbs(), "VER TPSTARTED ALLOCATE") << c.stored;
    EXPECT_EQ(fake().calls[2].password, ebcdic10(c.sent)) << c.stored;
  }
}

TEST_F(DialogTest, CancelledSignOnReportsNothing) {
  gateway();
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 102); });
  step();
  // The dialog comes after VER and before TPSTARTED, so a cancel leaves no transaction program to
  // end.
  EXPECT_EQ(fake_verbs(), "VER");
  EXPECT_FALSE(conv_state().connected);
  EXPECT_EQ(conv_state().state, kConvReset);
  EXPECT_TRUE(t::message_boxes().empty());
}

TEST_F(DialogTest, ErrorDialogShowsTheFailure) {
  fake_bind();
  conv_state().connected = true;
  step(2);
  // Queued after the first two steps, so that a PPRCV in the next one fails with primary code 3
  // and secondary code 0x080F6051. The dialog prints them as four and eight hex digits.
  fake_answer("PPRCV", FakeAnswer{100, 3, 0x080F6051});
  std::string operation, codes, major;
  t::on_next_modal([&](HWND dlg) {
    operation = t::dlg_text(dlg, 104);
    codes = t::dlg_text(dlg, 105);
    major = t::dlg_text(dlg, 106);
    t::dlg_click(dlg, 100);
  });
  step();
  EXPECT_EQ(operation, host_text(1007));
  EXPECT_EQ(codes, "Major code: 0003, Minor code: 080F6051");
  EXPECT_EQ(major, host_text(1043) + "\n" + host_text(1059));
  EXPECT_EQ(conv_state().state, kConvReset);
}

TEST_F(DialogTest, StatusDialogSwitchesTheTrace) {
  fake_bind();
  HsSettings s;
  const auto r = hs_startup_response(s, "DSP01", false, "8915");
  // The parser reads the shared receive buffer and is given only the length. Its result, 1118, is
  // then passed to ReportCommError by hand.
  std::copy(r.begin(), r.end(), conv_state().receive.begin());
  ASSERT_EQ(ParseStartupResponse(static_cast<uint32_t>(r.size())), 1118);
  host_context().program_dir = "C:\\";
  std::string status, system, info;
  t::on_next_modal([&](HWND dlg) {
    status = t::dlg_text(dlg, 102);
    system = t::dlg_text(dlg, 103);
    info = t::dlg_text(dlg, 107);
    // The trace switch leaves the dialog open, so a second click has to close it.
    t::dlg_click(dlg, 108);
    t::dlg_click(dlg, 100);
  });
  ReportCommError(3, 0, 1118, 0);
  EXPECT_EQ(status, host_text(1090));
  EXPECT_EQ(system, "NB400SIM    AS/400    V2R2M0");
  EXPECT_EQ(info, host_text(1118));
  EXPECT_TRUE(trace_on());
}

TEST_F(DialogTest, WarningBoxOfABindingFailure) {
  t::answer_message_box(IDOK);
  EXPECT_EQ(LoadAdapterLibrary(42), 0);
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No communication adapter has the binding id 42.");
  EXPECT_EQ(boxes[0].caption, "NB400DSP");
  EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
}

}  // namespace
