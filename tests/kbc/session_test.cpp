// The editor and a session: F13 assigned to Shift+F1 and a macro to Alt+A
// in the editor, the map saved, and a session started afterwards with that
// map sends F13 to the scripted host and plays the macro.
#include <cstdio>

#include "hostsim.h"
#include "kbc_fixture.h"
#include "kbd_fixture.h"
#include "testsupport.h"
#include "win/file.h"

namespace kbctest {
namespace {

std::string g_played;

class KbcSession : public kbdtest::KbdTest {
 protected:
  nbtest::ScopedWinDir win;
  TestUi ui;
};

TEST_F(KbcSession, AMapSavedByTheEditorDrivesTheSession) {
  // The editor, from the shipped 83-key map, where Shift+F1 is F11.
  {
    const std::string shipped = read_bytes(std::string(NB_PROGRAM_DIR) + "/kb83.us");
    FILE* f = _dos_fopen("C:\\WINDOWS\\KB83.US", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(shipped.data(), 1, shipped.size(), f);
    fclose(f);
  }
  kbc::KeyMapEditor ed(vocabulary(), ui, "US");
  ASSERT_TRUE(ed.Open("C:\\WINDOWS\\KB83.US"));
  EXPECT_EQ(ed.keyboard_type(), 83);
  ed.SelectEntry(ed.FindEntry(" F11"));
  ASSERT_EQ(ed.sequence_lines(), (std::vector<std::string>{"SHIFT F1"}));
  ed.SelectSequence(0);
  ed.EditSequence(kbc::KeyMapEditor::SeqOp::Delete, {});
  ed.SelectEntry(ed.FindEntry(" F13"));
  ASSERT_TRUE(ed.EditSequence(kbc::KeyMapEditor::SeqOp::Add, "SHIFT F1 "));
  ed.SetMode(kbc::kModeMacros);
  ed.StoreMacroName(true, "hello");
  ASSERT_TRUE(ed.EditSequence(kbc::KeyMapEditor::SeqOp::Add, "ALT A "));
  ASSERT_TRUE(ed.SaveAs("C:\\WINDOWS\\MINE.KBM"));
  EXPECT_TRUE(ui.boxes.empty());

  // The session starts with the saved map.
  std::string saved;
  {
    FILE* f = _dos_fopen("C:\\WINDOWS\\MINE.KBM", "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) saved.append(buf, n);
    fclose(f);
  }
  int errors = 0;
  ASSERT_EQ(CompileKeyboardMapText(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()),
                "MINE.KBM", errors),
            0);
  EXPECT_EQ(errors, 0);
  g_played.clear();
  static constexpr KbdMacroPorts kPlayer = {
      .play_macro_file = [](void*, const char* name) { g_played = name; }};
  kbd_connect_macros(&kPlayer, nullptr);

  HsHost host;
  ASSERT_TRUE(hs_load_settings(hs_settings_path(NB_PROGRAM_DIR), host.settings));
  hs_start(host, HsForm::Tn5250);
  while (!host.output.empty()) {
    const HsOutput o = host.output.front();
    host.output.pop_front();
    ASSERT_GE(s5250_interpret(o.record), 0);
    s5250_model().pending_response_len = 0;
  }
  ASSERT_EQ(host.screen, HsScreen::Signon);

  keys_down({VK_MENU});
  KbdKeyMessage(WM_SYSKEYDOWN, 'A', 1);
  keys_down({});
  KbdIdleKeys();
  EXPECT_EQ(g_played, "HELLO");

  keys_down({VK_SHIFT});
  KbdKeyMessage(WM_KEYDOWN, VK_F1, 1);
  keys_down({});
  KbdIdleKeys();
  const uint32_t n = s5250_build_read_reply();
  ASSERT_GT(n, 12u);
  hs_inbound(host, std::span<const uint8_t>(s5250_model().send.data(), n));
  ASSERT_FALSE(host.inbound.empty());
  ASSERT_GT(host.inbound.back().size(), 12u);
  EXPECT_EQ(host.inbound.back()[12], 0xB1);   // F13
}

}  // namespace
}  // namespace kbctest
