// A display session and hostsim's PC file program joined as the
// conversation joins them: the host's records are interpreted, a pending
// Read Screen reply and the read reply after Enter go back to the host, and
// each idle pass polls the file service three times on a fake clock. The
// per-user folder is a fresh scratch folder, so C: is its c/ directory and
// the Windows directory the folder itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pcfilehost.h"
#include "s5250.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "session_fixture.h"
#include "testsupport.h"
#include "win/dospath.h"
#include "win/testing_kernel.h"

namespace pcftest {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}
// Every byte value, over and over, `n` bytes.
inline Bytes every_byte(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return b;
}

class PcFileTest : public nbtest::SessionTest {
 protected:
  void SetUp() override {
    nbwin::testing::fake_clock(100000, 1700000000);
    nbwin::dos::reset();
    win_ = win_dir_.dir.path;
    fs::create_directories(win_ + "/c");
    S5250Config config;
    config.device_caps = kCapWide;  // the wide screens of some cases
    reset_session(config);
    connect();
    kbd_disconnect();
    pcf_reset();
    pcf_set_drives(kPcfDefaultDrives);
    pcf_install_hooks();
    s5250_model().session_available = true;
  }
  void TearDown() override {
    SessionTest::TearDown();
    pcf_reset();
    pcf_set_drives(kPcfDefaultDrives);
    nbwin::dos::reset();
    nbwin::testing::real_clock();
  }
  std::string c(const std::string& name) const { return win_ + "/c/" + name; }
  void drives(const std::string& body) {
    std::ofstream(win_ + "/drives.ini") << "[Drives]\n" << body;
    nbwin::dos::reset();
  }

  // The host's records into the session, and what the session sends back.
  void deliver() {
    S5250Model& m = s5250_model();
    while (!host_.output.empty()) {
      const HsOutput o = host_.output.front();
      host_.output.pop_front();
      ASSERT_GE(s5250_interpret(o.record), 0);
      if (m.pending_response_len) {
        host_.negative_responses += (m.pending_response[7] & 0x80) ? 1 : 0;
        m.pending_response_len = 0;
      }
      if (uint32_t n = s5250_build_pending_reply()) pcfh_inbound(host_, {m.send.data(), n});
    }
  }
  // One idle pass: the service's three polls, then a read reply if Enter made one.
  void pass() {
    pcf_idle();
    S5250Model& m = s5250_model();
    if (uint32_t n = s5250_build_read_reply()) pcfh_inbound(host_, {m.send.data(), n});
    nbwin::testing::advance_clock(10);
  }
  // Runs the host's jobs to their end; false when they stall.
  bool run() {
    pcfh_start(host_);
    for (int i = 0; i < 20000; ++i) {
      deliver();
      if (pcfh_idle(host_)) return true;
      pass();
    }
    return false;
  }
  // One raw request (operation and parameters); its answer.
  Bytes request(const Bytes& body, int answer_at, int answer_length) {
    PcfhJob j;
    j.kind = PcfhKind::Raw;
    j.request = body;
    j.answer_at = answer_at;
    j.answer_length = answer_length;
    pcfh_add(host_, j);
    const size_t before = host_.answers.size();
    EXPECT_TRUE(run());
    if (host_.answers.size() == before) return {};
    return host_.answers.back().bytes;
  }
  Bytes long_path(uint8_t op, const std::string& path, int sub = -1) {
    Bytes b = {op};
    if (sub >= 0) b.push_back(static_cast<uint8_t>(sub));
    const Bytes e = hs_ebcdic(path);
    b.insert(b.end(), e.begin(), e.end());
    b.push_back(0x40);
    return b;
  }

  nbtest::ScopedWinDir win_dir_;
  std::string win_;
  PcfhHost host_;
};

}  // namespace pcftest
