// What the router library's tests share: a private per-user folder with
// WIN.INI naming the configuration directory C:\, an NB400.INI written per
// test, the router library loaded from the program directory, and
// hostsim's APPC listener on loopback as the stand-in stack's partner, with
// an echo transaction program beside the display host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "appclisten.h"
#include "rtrappc.h"
#include "scramble.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/testing_dialogs.h"
#include "win/testing_sna.h"

namespace rtrtest {

template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

inline std::string scrambled(const std::string& clear) {
  std::string stored;
  EXPECT_EQ(scramble_value(clear, stored, 1), ScrambleStatus::Ok);
  return stored;
}

struct Router {
  HINSTANCE lib = 0;
  PFN_RTRAPPC_ALLOCATE allocate = nullptr;
  PFN_RTRAPPC_EXTENDEDALLOCATE extended = nullptr;
  PFN_RTRAPPC_CONFIRM confirm = nullptr, senderror = nullptr;
  PFN_RTRAPPC_CONV confirmed = nullptr, flush = nullptr, preparetoreceive = nullptr,
                   rqstosend = nullptr, queryconvstate = nullptr;
  PFN_RTRAPPC_DEALLOCATE deallocate = nullptr;
  PFN_RTRAPPC_GETATTRIBUTES getattributes = nullptr;
  PFN_RTRAPPC_RECEIVE receiveimmediate = nullptr, receiveandwait = nullptr;
  PFN_RTRAPPC_SENDDATA senddata = nullptr;
  PFN_EHNDT_CONVERT ascii_to_ebcdic = nullptr, ebcdic_to_ascii = nullptr, ansi_to_ebcdic = nullptr,
                    ebcdic_to_ansi = nullptr;
  PFN_RTRAPPC_QUERYSYSTEMS querysystems = nullptr;
  PFN_RTRAPPC_ISROUTERLOADED isrouterloaded = nullptr;
  PFN_RTRAPPC_GETDEFAULTSYSTEM getdefaultsystem = nullptr;
  PFN_RTRAPPC_GETCAPABILITIES getcapabilities = nullptr;

  void bind(HINSTANCE m) {
    lib = m;
    allocate = entry<PFN_RTRAPPC_ALLOCATE>(m, "RTRAPPC_ALLOCATE");
    extended = entry<PFN_RTRAPPC_EXTENDEDALLOCATE>(m, "RTRAPPC_EXTENDEDALLOCATE");
    confirm = entry<PFN_RTRAPPC_CONFIRM>(m, "RTRAPPC_CONFIRM");
    senderror = entry<PFN_RTRAPPC_CONFIRM>(m, "RTRAPPC_SENDERROR");
    confirmed = entry<PFN_RTRAPPC_CONV>(m, "RTRAPPC_CONFIRMED");
    flush = entry<PFN_RTRAPPC_CONV>(m, "RTRAPPC_FLUSH");
    preparetoreceive = entry<PFN_RTRAPPC_CONV>(m, "RTRAPPC_PREPARETORECEIVE");
    rqstosend = entry<PFN_RTRAPPC_CONV>(m, "RTRAPPC_RQSTOSEND");
    queryconvstate = entry<PFN_RTRAPPC_CONV>(m, "RTRAPPC_QUERYCONVSTATE");
    deallocate = entry<PFN_RTRAPPC_DEALLOCATE>(m, "RTRAPPC_DEALLOCATE");
    getattributes = entry<PFN_RTRAPPC_GETATTRIBUTES>(m, "RTRAPPC_GETATTRIBUTES");
    receiveimmediate = entry<PFN_RTRAPPC_RECEIVE>(m, "RTRAPPC_RECEIVEIMMEDIATE");
    receiveandwait = entry<PFN_RTRAPPC_RECEIVE>(m, "RTRAPPC_RECEIVEANDWAIT");
    senddata = entry<PFN_RTRAPPC_SENDDATA>(m, "RTRAPPC_SENDDATA");
    ascii_to_ebcdic = entry<PFN_EHNDT_CONVERT>(m, "EHNDT_ASCIITOEBCDIC");
    ebcdic_to_ascii = entry<PFN_EHNDT_CONVERT>(m, "EHNDT_EBCDICTOASCII");
    ansi_to_ebcdic = entry<PFN_EHNDT_CONVERT>(m, "EHNDT_ANSITOEBCDIC");
    ebcdic_to_ansi = entry<PFN_EHNDT_CONVERT>(m, "EHNDT_EBCDICTOANSI");
    querysystems = entry<PFN_RTRAPPC_QUERYSYSTEMS>(m, "RTRAPPC_QUERYSYSTEMS");
    isrouterloaded = entry<PFN_RTRAPPC_ISROUTERLOADED>(m, "RTRAPPC_ISROUTERLOADED");
    getdefaultsystem = entry<PFN_RTRAPPC_GETDEFAULTSYSTEM>(m, "RTRAPPC_GETDEFAULTSYSTEM");
    getcapabilities = entry<PFN_RTRAPPC_GETCAPABILITIES>(m, "RTRAPPC_GETCAPABILITIES");
  }
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::sna_reset();
    // A dialog no test expects ends at once rather than waiting.
    nbwin::testing::reset_dialogs();
    std::filesystem::create_directories(win_.dir.path + "/c");
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    user_ = settings_.demo_user;
    password_ = settings_.users[user_];
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    HsAppcOptions o;
    o.settings = settings_;
    // Each record comes back as it went.
    o.services["ECHO"] = [](std::span<const uint8_t> rec) { return std::vector<uint8_t>(rec.begin(), rec.end()); };
    serve(o);
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    nbwin::testing::sna_set_partner_port(hs_appc_port(server_));
  }
  void TearDown() override {
    unload();
    if (server_) hs_appc_stop(server_);
    nbwin::testing::sna_reset();
  }
  // More transaction programs for the listener.
  virtual void serve(HsAppcOptions&) {}

  // NB400.INI on C:, as given (lines of the file).
  void ini(const std::string& text) { std::ofstream(win_.dir.path + "/c/NB400.INI") << text; }
  // The host's system with the demo user's stored sign-on.
  void stored_signon_ini(const std::string& system = "NB400SIM") {
    ini("[ZGCFT]\nPLU0=" + system + "\nASK0=N\nUID0=" + user_ + "\nPWD0=" + scrambled(password_) + "\n");
  }
  // The library starts again (and reads its settings).
  void load(const std::string& program_dir = NB_PROGRAM_DIR) {
    unload();
    nbtest::ScopedProgDir dir(program_dir);
    const HINSTANCE m = LoadLibrary("RTRAPPC.DLL");
    ASSERT_GE(m, 32);
    r.bind(m);
  }
  void unload() {
    if (r.lib >= 32) FreeLibrary(r.lib);
    r = Router{};
  }
  std::vector<std::string> systems() {
    char names[33 * 10] = {};
    uint16_t count = 99;
    EXPECT_EQ(r.querysystems(0, &count, names), 0);
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i) out.emplace_back(names + 10 * i, strnlen(names + 10 * i, 10));
    return out;
  }
  std::string default_system() {
    char name[16] = {};
    EXPECT_EQ(r.getdefaultsystem(0, name), 0);
    return name;
  }
  // A conversation with the echo program on the host, signed on with the
  // values given (a failure on an earlier one asks for no sign-on).
  uint32_t echo() {
    uint32_t id = 0;
    EXPECT_EQ(r.extended(0, 4096, 1, 0, "NB400SIM", "ECHO", "QPCSUPP", 2, user_.c_str(),
                         password_.c_str(), 0, nullptr, &id),
              kRtrOk);
    EXPECT_NE(id, 0u);
    return id;
  }
  std::vector<HsAppcConversation> host_log() { return hs_appc_conversations(server_); }

  nbtest::ScopedWinDir win_;
  HsSettings settings_;
  std::string user_, password_;
  HsAppcServer* server_ = nullptr;
  Router r;
};

}  // namespace rtrtest
