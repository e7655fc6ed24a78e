// End to end: the engine's conversation over the demonstration adapter to
// hostsim, whose main menu runs the PC file program's job list (a PC file
// sent to the host, a host file written to the PC) over the session's PC
// file service, driven from the idle work, and comes back to the menu.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "conv_fixture.h"
#include "e2e_screen.h"
#include "hsrecord.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using e2e::fill;
using e2e::row;
using e2e::screen_has;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}
Bytes pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * static_cast<size_t>(seed) + i / 256) & 0xFF);
  return b;
}

class PcFileEndToEnd : public ConvTest {
 protected:
  void SetUp() override {
    ConvTest::SetUp();
    pcf_reset();
    pcf_install_hooks();
    folder_ = host_.path + "/files";
    fs::create_directories(folder_);
    fs::create_directories(win_.dir.path + "/c");
    // The host's settings: the demo user and the job list over our folder.
    if (const char* old = std::getenv("HOSTSIM_INI")) old_ini_ = old, had_ini_ = true;
    const std::string ini = host_.path + "/hostsim.ini";
    std::ofstream(ini) << "[System]\nName=NB400SIM\n[Users]\nDEMO=demo400\n[Demo]\nUser=DEMO\n"
                       << "[PcFile]\nUpload=C:\\OUT\\UPLOAD.BIN\nDownload=C:\\DOWN.BIN\n"
                       << "HostFile=HOST.BIN\nFolder=files\n";
    setenv("HOSTSIM_INI", ini.c_str(), 1);
    ASSERT_EQ(LoadAdapterLibrary(99), 1);
  }
  void TearDown() override {
    UnloadAdapterLibrary();
    pcf_reset();
    if (had_ini_) setenv("HOSTSIM_INI", old_ini_.c_str(), 1);
    else unsetenv("HOSTSIM_INI");
    ConvTest::TearDown();
  }
  // The session's idle work: the conversation, then the PC file service.
  void idle() {
    step();
    pcf_idle();
  }
  bool until_input() { return e2e::until_input([this] { idle(); }, 200); }
  // Signs on, picks the PC file transfer and runs until the menu is back.
  ::testing::AssertionResult transfer() {
    conv_state().connected = true;
    if (!until_input() || !screen_has("Sign On")) return ::testing::AssertionFailure() << "no sign-on";
    e2e::sign_on("DEMO", "demo400");
    if (!until_input() || !screen_has("4. PC file transfer")) return ::testing::AssertionFailure() << "no menu";
    fill(0, "4");
    e2e::press(0xF1);
    for (int i = 0; i < 5000; ++i) {
      idle();
      if (screen_has("Main Menu") && screen_has("PC file transfer ended"))
        return until_input() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the menu invites no input";
    }
    return ::testing::AssertionFailure() << "the transfer did not end: " << row(1) << "|" << row(22);
  }
  std::string c(const std::string& name) const { return win_.dir.path + "/c/" + name; }

  nbtest::ScratchDir host_;
  std::string folder_, old_ini_;
  bool had_ini_ = false;
};

struct TransferCase {
  const char* name;
  bool upload_present;
  const char* note;
};

class PcFileTransfers : public PcFileEndToEnd, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(PcFileTransfers, TheMenuSendsAPcFileAndWritesAHostFile) {
  const TransferCase& tc = GetParam();
  const Bytes upload = pattern(5000, 7);      // every byte value, four whole blocks and a part
  const Bytes host_file = pattern(3100, 13);  // every byte value, three blocks and a part
  fs::create_directories(c("OUT"));
  if (tc.upload_present) write_file(c("OUT/UPLOAD.BIN"), upload);
  write_file(folder_ + "/HOST.BIN", host_file);

  ASSERT_TRUE(transfer());
  EXPECT_TRUE(screen_has(tc.note)) << row(22);
  if (tc.upload_present) EXPECT_EQ(read_file(folder_ + "/UPLOAD.BIN"), upload);
  else EXPECT_FALSE(fs::exists(folder_ + "/UPLOAD.BIN"));
  EXPECT_EQ(read_file(c("DOWN.BIN")), host_file);
  EXPECT_EQ(read_file(folder_ + "/HOST.BIN"), host_file) << "the host's own file stays as it was";
  EXPECT_EQ(pcf_transfer_blocks(), -1) << "no file is left open";
  EXPECT_TRUE(dialogs_seen().empty());

  // The menu answers again, and the session ends as usual.
  fill(0, "2");
  e2e::press(0xF1);
  ASSERT_TRUE(until_input());
  EXPECT_TRUE(screen_has("ITEM0001"));
  conv_state().connected = false;
  for (int i = 0; i < 20 && conv_state().state != kConvReset; ++i) idle();
  EXPECT_EQ(conv_state().state, kConvReset);
}

INSTANTIATE_TEST_SUITE_P(
    PcFile, PcFileTransfers,
    ::testing::Values(TransferCase{"both_jobs", true, "PC file transfer ended: 2 of 2 jobs done."},
                      TransferCase{"the_pc_file_missing", false, "PC file transfer ended: 1 of 2 jobs done."}),
    [](const ::testing::TestParamInfo<TransferCase>& i) { return std::string(i.param.name); });

// A host screen with the marker text (language text 992) at row 5, column
// 20, no fields and 80 columns, holds typed keys for 3.0 s, as each step of
// the file service does.
TEST_F(PcFileEndToEnd, TheMarkerScreenHoldsKeys) {
  const std::string marker = host_text(992);
  ASSERT_EQ(marker.size(), 25u) << "the marker text is in the language library";
  struct Case {
    const char* name;
    std::string text;
    bool with_field, held;
  };
  const Case cases[] = {
      {"the marker", marker, false, true},
      {"another text", "Something else entirely..", false, false},
      {"the marker on a screen with a field", marker, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pcf_reset();
    nbwin::testing::advance_clock(10000);
    ASSERT_FALSE(pcf_hold_keys());
    HsRecord r = hs_record(0x03);
    hs_clear_unit(r);
    hs_write_to_display(r, 0x00, 0x18);
    hs_at(r, 5, 20, k.text);
    if (k.with_field) hs_input_field(r, HsField{10, 10, 5});
    ASSERT_GE(s5250_interpret(hs_finish(r)), 0);
    EXPECT_EQ(pcf_hold_keys(), k.held);
    EXPECT_EQ(kbd_keys_held(), k.held) << "the keyboard asks the same";
    nbwin::testing::advance_clock(kPcfIdleMs + 10);
    EXPECT_FALSE(pcf_hold_keys()) << "for 3.0 s only";
  }
}

}  // namespace
