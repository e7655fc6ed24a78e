// The keyboard against the scripted host: its sign-on screen is typed into
// through the default keyboard map, Enter answers the host's read with the
// fields typed, and the host signs the user on; the replay tool's keyboard
// lines do the same from a script.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "hostsim.h"
#include "kbd_fixture.h"

namespace kbdtest {
namespace {

class WithHost : public KbdTest {
 protected:
  void SetUp() override {
    KbdTest::SetUp();
    ASSERT_TRUE(hs_load_settings(hs_settings_path(NB_PROGRAM_DIR), host_.settings));
    std::ifstream in(std::string(NB_PROGRAM_DIR) + "/kb101.us", std::ios::binary);
    const std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int errors = 0;
    ASSERT_EQ(CompileKeyboardMapText(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(map.data()),
                                                               map.size()),
                                     "kb101.us", errors),
              0);
  }
  // The host's records into the session, as the conversation driver hands them.
  void screens() {
    while (!host_.output.empty()) {
      const HsOutput o = host_.output.front();
      host_.output.pop_front();
      ASSERT_GE(s5250_interpret(o.record), 0);
      s5250_model().pending_response_len = 0;
    }
  }
  void type_keys(const std::string& text) {
    for (char c : text) KbdKeyMessage(WM_CHAR, static_cast<uint8_t>(c), 1);
    KbdIdleKeys();
  }
  void press(int vk) {
    KbdKeyMessage(WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
    KbdIdleKeys();
  }
  // The read reply, if the keys produced one, goes to the host.
  bool answer() {
    const uint32_t n = s5250_build_read_reply();
    if (!n) return false;
    hs_inbound(host_, std::span<const uint8_t>(s5250_model().send.data(), n));
    return true;
  }
  HsHost host_;
};

TEST_F(WithHost, SignOnThroughTheKeyboard) {
  const std::string user = host_.settings.demo_user;
  ASSERT_FALSE(user.empty());
  const std::string password = host_.settings.users[user];
  hs_start(host_, HsForm::Tn5250);
  screens();
  ASSERT_EQ(host_.screen, HsScreen::Signon);
  ASSERT_GE(FindFieldAtCursor(), 0);
  // A wrong password first: the host answers with its message and the
  // sign-on screen again.
  std::string lower = user;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  type_keys(lower);
  press(VK_TAB);
  type_keys("wrong");
  press(VK_RETURN);
  ASSERT_TRUE(answer());
  screens();
  EXPECT_EQ(host_.screen, HsScreen::Signon);
  EXPECT_TRUE(host_.user.empty());
  // As a real host does it, the message is text on the message row and
  // the keyboard stays usable: Erase Input clears both fields at once,
  // then the right password.
  EXPECT_FALSE(s5250_model().keyboard_inhibited);
  {
    const S5250Model& m = s5250_model();
    std::string last_row;  // row 24, the message row
    for (int c = 0; c < m.columns; ++c)
      last_row.push_back(static_cast<char>(m.host_to_pc[m.ps[static_cast<size_t>(23 * m.columns + c)]]));
    EXPECT_EQ(last_row.rfind("CPF1107 Password not correct for user profile.", 0), 0u) << last_row;
  }
  keys_down({VK_MENU});
  KbdKeyMessage(WM_SYSKEYDOWN, VK_END, 1);
  keys_down({});
  KbdIdleKeys();
  type_keys(lower);
  press(VK_TAB);
  type_keys(password);
  press(VK_RETURN);
  ASSERT_TRUE(answer());
  screens();
  EXPECT_EQ(host_.screen, HsScreen::Menu);
  EXPECT_EQ(host_.user, user);
}

std::string run_replay(const std::string& script) {
  char path[] = "/tmp/kbdreplayXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "w");
  fputs(script.c_str(), f);
  fclose(f);
  std::string out;
  FILE* p = popen((std::string(NB_REPLAY) + " " + path + " 2>&1").c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) {
    const std::string line = buf;
    if (line.rfind("S ", 0) == 0 || line.rfind("E ", 0) == 0 || line.rfind("replay:", 0) == 0) out += line;
  }
  if (p) pclose(p);
  std::remove(path);
  return out;
}

TEST(ReplayKeyboard, KeyLinesGoThroughTheDefaultMap) {
  // Two fields (the first numeric only) and Read MDT Fields.
  const std::string screen = "R 002612a00000040000030440041100001102011d4300200005110301"
                             "1d40002000030452 0000\n";
  struct Case {
    const char* name;
    std::string lines;
    std::string output;
  };
  const Case cases[] = {
      {"typed fields and Enter", "C 2 2\nK 12\nP Tab\nK ab\nP Enter\n",
       "S 001712a00000040000030304f1110202f1f21103028182\n"},
      {"Shift+F1 is F13", "C 2 2\nK 7\nP Shift+F1\n", "S 001112a00000040000030203b1110202f7\n"},
      {"a letter in the numeric field", "C 2 2\nK A\n", "E operator error 0009\nS 000c12a00000040100000009\n"},
      {"Esc is Attention", "P Esc\n", "S 000a12a0000004400000\n"},
      {"SysReq line and Enter", "P Shift+Esc\nK AB\nP Enter\n", "S 000c12a0000004040000c1c2\n"},
      {"Ctrl+Right, Page Down", "C 2 2\nP Ctrl+Right\nP Page Down\n", "S 000d12a00000040000030205f5\n"},
      {"an unknown key", "P Shift+Nothing\n", "replay: line 2: unknown key Shift+Nothing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_replay(screen + c.lines), c.output);
  }
}

}  // namespace
}  // namespace kbdtest
