// The display session's WinHLLAPI attach in this process: when it loads
// the provider and when not, the first start-up of an application
// attaching it, the session messages' answers and the session callback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dsp.h"
#include "dsp_loop.h"
#include "hostsim.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"

namespace {

namespace fs = std::filesystem;

using Hll = uint16_t (*)(uint16_t*, char*, uint16_t*, uint16_t*);
using Startup = uint16_t (*)(uint16_t, void*);
using Cleanup = uint16_t (*)();
using Word = uint16_t (*)();
using Hook = intptr_t (*)();
using SetHook = Hook (*)(Hook);

// A blocking hook that plays a script: one action per call, then nothing.
enum class Act { None, Cancel, Quit, FreeInput, Nested, Minute, FourMinutes };
struct HookScript {
  std::vector<Act> acts;
  size_t calls = 0;
  Word cancel = nullptr, is_blocking = nullptr;
  Hll hll = nullptr;
  uint16_t blocking_seen = 0, nested_rc = 0;
};
HookScript g_hook;

intptr_t ScriptedHook() {
  HookScript& h = g_hook;
  const Act act = h.calls < h.acts.size() ? h.acts[h.calls] : Act::None;
  ++h.calls;
  h.blocking_seen = h.is_blocking();
  switch (act) {
    case Act::None: return 1;
    case Act::Cancel: h.cancel(); return 1;
    case Act::Quit: return 0;
    case Act::FreeInput: s5250_model().keyboard_inhibited = false; return 1;
    case Act::Minute: nbwin::testing::advance_clock(60001); return 1;
    case Act::FourMinutes: nbwin::testing::advance_clock(240001); return 1;
    case Act::Nested: {
      uint16_t f = 4, l = 0, rc = 0;
      h.hll(&f, nullptr, &l, &rc);
      h.nested_rc = rc;
      h.cancel();
      return 1;
    }
  }
  return 1;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class DspHllapi : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::clear_message_boxes();
    dsp_reset();
    host_reset_context();
    profile_reset();
    const std::string cfg = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
    cfg_ = cfg;
  }
  void TearDown() override {
    if (lib_) {
      if (cleanup_) cleanup_();
    }
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    if (lib_) FreeLibrary(lib_);
    if (server_) hs_tn_stop(server_);
  }
  void start(const std::string& name) {
    write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=1\r\n[Device1]\r\nEHLLAPISName=" + name +
                                        "\r\nDevType=Display\r\nTitle=Device 1\r\nCommBindingID=50\r\n"
                                        "TCPHost=127.0.0.1\r\nTCPPort=" +
                                        std::to_string(hs_tn_port(server_)) + "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
    std::string boxes;
    const int rc = DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    for (const auto& b : nbwin::testing::message_boxes()) boxes += b.text + "\n";
    ASSERT_EQ(rc, 1) << boxes;
  }
  // An application of this program starts the provider up.
  void application() {
    lib_ = LoadLibrary("vhllapi.dll");
    ASSERT_GE(lib_, 32);
    hll_ = reinterpret_cast<Hll>(reinterpret_cast<void*>(GetProcAddress(lib_, "WinHLLAPI")));
    cleanup_ = reinterpret_cast<Cleanup>(reinterpret_cast<void*>(GetProcAddress(lib_, "winhllapicleanup")));
    auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(lib_, "WINHLLAPISTARTUP")));
    ASSERT_TRUE(hll_ && cleanup_ && startup) << "bound by name, case ignored";
    char data[160] = {};
    ASSERT_EQ(startup(0x0101, data), 0);
  }
  uint16_t call(uint16_t fn, const char* text = "", uint16_t rc_in = 0) {
    std::string buf(text);
    buf.resize(4000);
    uint16_t f = fn, len = static_cast<uint16_t>(std::strlen(text)), rc = rc_in;
    hll_(&f, buf.data(), &len, &rc);
    return rc;
  }
  bool run_until(const std::function<bool()>& done) {
    return nbtest::run_dsp_until(done);
  }
  LRESULT session_msg(WPARAM wp, LPARAM lp) {
    return SendMessage(dsp_state().session, RegisterWindowMessage("ZAZEVID to Session msg"), wp, lp);
  }

  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
  HINSTANCE lib_ = 0;
  Hll hll_ = nullptr;
  Cleanup cleanup_ = nullptr;
};

TEST_F(DspHllapi, WithoutAShortNameTheSessionNeverAttaches) {
  start("7");
  EXPECT_FALSE(HllapiAttached());
  application();
  EXPECT_FALSE(HllapiAttached());
  EXPECT_EQ(call(1, "A"), 11);
}

TEST_F(DspHllapi, NoApplicationYetLeavesTheProviderUnloadedUntilTheFirstStartUp) {
  start("A");
  EXPECT_FALSE(HllapiAttached());
  EXPECT_EQ(GetModuleHandle("vhllapi.dll"), 0) << "the library was loaded again";
  application();  // its first start-up asks the running sessions to attach
  EXPECT_TRUE(HllapiAttached());
  EXPECT_EQ(call(1, "A"), 0);
  EXPECT_EQ(call(1, "a"), 11);
  // A second attach of the same letter is refused and changes nothing.
  EXPECT_EQ(session_msg(1, 0), 0);
  EXPECT_EQ(call(1, "A"), 0);
}

TEST_F(DspHllapi, SessionMessagesAnswerSizeKeysAndCursor) {
  start("A");
  application();
  ASSERT_TRUE(run_until([] { return s5250_model().field_count > 0 && !s5250_model().keyboard_inhibited; }));
  // The message row belongs to the presentation space while it holds a text.
  s5250_model().geometry_flags &= static_cast<uint8_t>(~0x01);
  EXPECT_EQ(session_msg(3, 0), MAKELONG(1920, 1920));
  s5250_model().geometry_flags |= 0x01;
  EXPECT_EQ(session_msg(3, 0), MAKELONG(2000, 1920));
  s5250_model().geometry_flags &= static_cast<uint8_t>(~0x01);
  EXPECT_EQ(session_msg(4, reinterpret_cast<LPARAM>("@Q@")), 518);
  EXPECT_EQ(session_msg(4, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(session_msg(5, 1920), 518);
  EXPECT_EQ(session_msg(5, 85), 0);
  EXPECT_EQ(s5250_model().cursor, 85);
  s5250_model().keyboard_inhibited = true;
  EXPECT_EQ(session_msg(4, reinterpret_cast<LPARAM>("x")), 519) << "a data key waits while inhibited";
  EXPECT_EQ(session_msg(4, reinterpret_cast<LPARAM>("@R")), 0) << "reset runs while inhibited";
}

TEST_F(DspHllapi, BlockingCallsEndByTheHookTheCancelOrTheInput) {
  start("A");
  application();
  ASSERT_TRUE(run_until([] { return s5250_model().field_count > 0 && !s5250_model().keyboard_inhibited; }));
  auto set_hook = reinterpret_cast<SetHook>(reinterpret_cast<void*>(GetProcAddress(lib_, "WinHLLAPISetBlockingHook")));
  g_hook = HookScript{};
  g_hook.cancel = reinterpret_cast<Word>(reinterpret_cast<void*>(GetProcAddress(lib_, "WinHLLAPICancelBlockingCall")));
  g_hook.is_blocking = reinterpret_cast<Word>(reinterpret_cast<void*>(GetProcAddress(lib_, "WinHLLAPIIsBlocking")));
  g_hook.hll = hll_;
  ASSERT_TRUE(set_hook && g_hook.cancel && g_hook.is_blocking);
  EXPECT_EQ(g_hook.cancel(), 0xF001) << "nothing blocks yet";
  EXPECT_NE(set_hook(&ScriptedHook), nullptr) << "the default hook comes back";
  ASSERT_EQ(call(1, "A"), 0);
  struct Case {
    const char* params;
    uint16_t fn;
    const char* keys;
    std::vector<Act> acts;
    uint16_t rc;
  } cases[] = {
      {"LWAIT", 4, "", {Act::Cancel}, 0xF002},
      {"TWAIT", 4, "", {Act::Quit}, 9},
      {"LWAIT", 4, "", {Act::FreeInput}, 0},
      {"NWAIT", 4, "", {Act::Cancel}, 5},                  // answers at once
      {"LWAIT", 4, "", {Act::Nested}, 0xF002},             // a second blocking call: 10
      {"TWAIT", 4, "", {Act::Minute}, 4},                  // over 60 s
      {"LWAIT", 4, "", {Act::Minute, Act::Cancel}, 0xF002},  // no limit
      {"NORESET,NORETRY", 3, "x", {Act::Cancel}, 5},
      {"RETRY", 3, "x", {Act::FreeInput}, 0},              // the refused key goes again
      {"RETRY", 3, "xy", {Act::Cancel}, 0xF002},
      {"RETRY", 3, "x", {Act::Minute, Act::Cancel}, 0xF002},
      {"RETRY", 3, "x", {Act::FourMinutes}, 5},            // over 240 s
  };
  nbwin::testing::fake_clock(1000, 0);
  for (const Case& c : cases) {
    ASSERT_EQ(call(9, c.params), 0);
    g_hook.acts = c.acts;
    g_hook.calls = 0;
    g_hook.blocking_seen = g_hook.nested_rc = 0;
    s5250_model().keyboard_inhibited = true;
    EXPECT_EQ(call(c.fn, c.keys), c.rc) << c.params << " " << c.fn;
    if (g_hook.calls) {
      EXPECT_EQ(g_hook.blocking_seen, 1) << c.params;
    }
    if (c.acts[0] == Act::Nested) {
      EXPECT_EQ(g_hook.nested_rc, 10);
    }
    s5250_model().keyboard_inhibited = false;
  }
  nbwin::testing::real_clock();
  EXPECT_EQ(g_hook.is_blocking(), 0);
}

TEST_F(DspHllapi, SessionCallbackCountsInterceptsAndCopiesThePendingKey) {
  start("A");
  EXPECT_EQ(FHLLSESSPROC(6, nullptr), 0u);  // a count of 0 stays 0
  EXPECT_EQ(FHLLSESSPROC(99, nullptr), 0u);
  char name[8] = {};
  EXPECT_EQ(FHLLSESSPROC(8, name), 517u) << "no intercept mode";
}

// Close and keystroke intercepts as the session keeps them: a close refused
// while counted, the count back to 0 at the stop; an AID key held while an
// application intercepts it, a key the application sends let through.
TEST_F(DspHllapi, InterceptsHoldTheCloseAndTheUsersKeysUntilTheyStop) {
  start("A");
  application();
  ASSERT_TRUE(run_until([] { return s5250_model().field_count > 0 && !s5250_model().keyboard_inhibited; }));
  ASSERT_EQ(call(1, "A"), 0);
  std::string d(16, '\0');
  d[0] = 'A';
  uint16_t f = 41, len = 1, rc = 9;
  hll_(&f, d.data(), &len, &rc);
  ASSERT_EQ(rc, 0);
  volatile uint16_t* sem = nullptr;
  std::memcpy(&sem, d.data() + 1, sizeof sem);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(sem[0], 0xFFFF);
  EXPECT_EQ(call(41, "A"), 0) << "a second start of the same application";
  SendMessage(dsp_state().session, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dsp_state().session));
  EXPECT_EQ(sem[0], 0);
  EXPECT_EQ(sem[1], 0);
  EXPECT_EQ(call(42, "A"), 26);
  EXPECT_EQ(call(42, "A"), 0);
  EXPECT_EQ(call(43, "A"), 0);
  EXPECT_FALSE(HllapiCloseIntercepted()) << "counted once, so the stop ends the count";
  EXPECT_EQ(call(42, "A"), 8);

  EXPECT_EQ(call(50, "AD"), 0);
  KbdState& k = kbd_state();
  k.vKEY = KeyAction{4, 0xF1, 0, 0};
  EXPECT_TRUE(HllapiHoldsKey());
  k.vKEY = KeyAction{1, 0x20, 0, 0};
  EXPECT_FALSE(HllapiHoldsKey()) << "not an AID key";
  k.vKEY = KeyAction{};
  EXPECT_EQ(session_msg(4, reinterpret_cast<LPARAM>("@E")), 0);
  EXPECT_EQ(k.vKEY.cls, 0) << "the application's own Enter is not held";
  EXPECT_EQ(call(53, "A"), 0);
  k.vKEY = KeyAction{4, 0xF1, 0, 0};
  EXPECT_FALSE(HllapiHoldsKey());
  k.vKEY = KeyAction{};
}

}  // namespace
