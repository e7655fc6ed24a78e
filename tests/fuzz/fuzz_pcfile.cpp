// Fuzzes the PC file service with request screens of any content: each
// chunk of the input (two length bytes, then up to 1,176 cells) is laid on
// the screen from the request cell on, under the request marker, and run
// through the service's steps. Files land in a private scratch folder that
// stands for the per-user folder and the program directory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "s5250.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "win/dospath.h"
#include "win/testing_kernel.h"

namespace {

std::string g_scratch;

// The scratch folder is this process's own, made by mkdtemp.
void remove_scratch() {
  std::error_code ec;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

bool setup() {
  char win[] = "/tmp/fuzzpcfXXXXXX";
  if (!mkdtemp(win)) std::abort();
  g_scratch = win;
  std::atexit(remove_scratch);
  const std::string prog = g_scratch + "/prog";
  std::filesystem::create_directories(prog);
  std::filesystem::create_directories(g_scratch + "/c/sub");
  setenv("NB400_WINDIR", win, 1);
  setenv("NB400_PROGDIR", prog.c_str(), 1);
  nbwin::dos::reset();
  nbwin::testing::fake_clock(100000, 1700000000);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  (void)ready;
  s5250_reset_model();
  kbd_reset();
  pcf_reset();
  pcf_install_hooks();
  static constexpr S5250Ports kPorts = {
      .operator_record_queued = [](void*) { return OperatorRecordPending(); },
      .repaint_held = [](void*) { return pcf_repaint_hold(); },
  };
  s5250_connect_ports(&kPorts, nullptr);
  S5250Model& m = s5250_model();
  m.session_available = true;
  size_t p = 0;
  while (p + 2 <= size) {
    size_t n = static_cast<size_t>(data[p] << 8 | data[p + 1]) % (kPcfLongCells + 1);
    const bool idle = data[p] & 0x80;  // the host waits 4 s before this request
    p += 2;
    if (n > size - p) n = size - p;
    std::memset(m.ps.data() + kPcfRequestCell, 0, kPcfLongCells);
    std::memcpy(m.ps.data() + kPcfRequestCell, data + p, n);
    p += n;
    if (idle) {
      m.ps[kPcfMarkerCell] = 0;
      PollScreenFileRequest();
      nbwin::testing::advance_clock(4000);
      PollScreenFileRequest();
    }
    m.ps[kPcfMarkerCell] = kPcfMarker;
    m.ps[kPcfStateCell] = kPcfWaiting;
    m.ps[kPcfDecodeCell] = kPcfDecode;
    pcf_idle();
    // The host's next screen unlocks the keyboard.
    m.keyboard_inhibited = false;
    s5250_state_word(m) = 0;
    m.aid = 0;
    nbwin::testing::advance_clock(10);
  }
  pcf_reset();
  return 0;
}
