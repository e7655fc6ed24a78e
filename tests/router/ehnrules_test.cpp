// The router-API adapter's own rules, against a router that answers as
// the test scripts it: conversation id 0 and 9999, each router answer on
// each entry point as primary and secondary codes, what-received, and the
// user-id query.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adapter.h"
#include "testsupport.h"
#include "win/module.h"

namespace {

// Looks up an export and casts it to the signature the caller names. Nothing checks that T fits
// the export, so a wrong PFN type compiles and goes wrong only when called.
template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

// The fake router's calls have no parameter for these eight bytes, so what they hold cannot change
// an answer.
const uint8_t kTp[8] = {};

class EhnRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapter and the fake are copied side by side into the scratch directory that prog_ makes
    // the program directory, so that RTRAPPC.DLL resolves to the fake and not to the real router
    // library.
    std::filesystem::copy_file(NB_PROGRAM_DIR "/quilnehn.so", dir_.path + "/quilnehn.so");
    std::filesystem::copy_file(NB_PROGRAM_DIR "/fakertr/rtrappc.so", dir_.path + "/rtrappc.so");
    ehn_ = LoadLibrary("QUILNEHN.DLL");
    // Handles below 32 are error codes, as in 16-bit Windows.
    ASSERT_GE(ehn_, 32);
    // The test loads the fake itself to reach its scripting calls. The adapter has to end up with
    // this same loaded module, because the script and the last conversation id live in its
    // globals.
    router_ = LoadLibrary("RTRAPPC.DLL");
    ASSERT_GE(router_, 32);
    script_ = entry<void (*)(uint16_t, uint32_t, uint16_t)>(router_, "FAKE_SCRIPT");
    last_ = entry<uint32_t (*)()>(router_, "FAKE_LAST");
    ASSERT_NE(script_, nullptr);
  }
  // Runs even when an ASSERT in SetUp has failed, so each handle is tested first; one that was
  // never loaded is still 0.
  void TearDown() override {
    if (router_ >= 32) FreeLibrary(router_);
    if (ehn_ >= 32) FreeLibrary(ehn_);
  }
  template <typename T>
  T fn(const char* name) {
    return entry<T>(ehn_, name);
  }
  // Scripts a successful answer and returns the id as the adapter reports it, which may differ
  // from handed_out. The script stays in force, so calls after this one succeed until the test
  // scripts another answer.
  uint32_t allocate(uint32_t handed_out) {
    script_(0, handed_out, 0);
    uint32_t id = 0, s = 9;
    uint16_t p = 9;
    EXPECT_EQ(fn<PFN_APPCALLOCATE>("fAPPCALLOCATE")(0, kTp, 4096, 0, 1, "NB400SIM", "QIWS5250", nullptr,
                                                    nullptr, nullptr, 0, nullptr, &id, &p, &s),
              kAdOk);
    return id;
  }

  nbtest::ScopedWinDir win_;
  // Must stay above prog_, which is built from its path: members are initialised in the order they
  // are declared.
  nbtest::ScratchDir dir_;
  nbtest::ScopedProgDir prog_{dir_.path};
  HINSTANCE ehn_ = 0, router_ = 0;
  // Takes the answer, the id an allocation hands out and the what-received value, in that order.
  void (*script_)(uint16_t, uint32_t, uint16_t) = nullptr;
  uint32_t (*last_)() = nullptr;
};

// The router's conversation id 0 is 9999 to the emulators, and back.
TEST_F(EhnRules, ConversationZeroIsHandedOutAs9999) {
  EXPECT_EQ(allocate(0), 9999u);
  uint16_t p = 0;
  uint32_t s = 0;
  uint8_t rts = 0;
  const uint8_t data[1] = {1};
  EXPECT_EQ(fn<PFN_APPCSENDDATA>("fAPPCSENDDATA")(kTp, 9999, 1, data, &rts, &p, &s, nullptr, nullptr), kAdOk);
  // The send was given 9999, yet the router saw 0, so the id is mapped back on the way in.
  EXPECT_EQ(last_(), 0u);
  EXPECT_EQ(rts, 1);
  // Other ids pass unchanged both ways: 77 comes out as 77 and reaches the router as 77.
  EXPECT_EQ(allocate(77), 77u);
  EXPECT_EQ(fn<PFN_APPCFLUSH>("fAPPCFLUSH")(kTp, 77, &p, &s), kAdOk);
  EXPECT_EQ(last_(), 77u);
  // A router failure on the allocation: 1/17 and no conversation.
  script_(24, 5, 0);
  // The fake writes its scripted id 5 even when it answers 24, and id starts at 5 too, so the 0
  // expected below can only come from the adapter clearing it.
  uint32_t id = 5;
  EXPECT_EQ(fn<PFN_APPCALLOCATE>("fAPPCALLOCATE")(0, kTp, 4096, 0, 1, "NB400SIM", "QIWS5250", nullptr, nullptr,
                                                  nullptr, 0, nullptr, &id, &p, &s),
            kAdVerbFailed);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(s, 17u);
  EXPECT_EQ(id, 0u);
}

struct AnswerRow {
  const char* entry;
  uint16_t answer;
  uint16_t primary;     // 0: result 0
  uint32_t secondary;
};

// The same router answer means different things on different entries. Answer 7 gives 20/0 on flush
// but 1/17 on confirm, 8 gives 0xF002 on send but 20 on flush, and 1 gives 9/0 on an immediate
// receive but 1/17 on a waiting one.
TEST_F(EhnRules, EachRouterAnswerOnEachEntry) {
  const AnswerRow rows[] = {
      {"flush", 0, 0, 0},     {"flush", 7, 20, 0},    {"flush", 8, 20, 0},    {"flush", 1, 1, 17},
      {"pprcv", 7, 20, 0},    {"rts", 8, 20, 0},      {"senderr", 7, 20, 0},  {"senderr", 30, 1, 17},
      {"confirm", 0, 0, 0},   {"confirm", 7, 1, 17},  {"confirmed", 8, 1, 17}, {"dealloc", 7, 1, 17},
      {"getattr", 0, 0, 0},   {"getattr", 7, 1, 17},  {"send", 0, 0, 0},      {"send", 7, 20, 0},
      {"send", 8, 0xF002, 0}, {"send", 1, 1, 17},     {"rcvimmd", 1, 9, 0},   {"rcvwait", 1, 1, 17},
      {"rcvimmd", 7, 20, 0},  {"rcvwait", 8, 20, 0},  {"rcvimmd", 70, 1, 17},
  };
  const uint32_t id = allocate(5);
  for (const AnswerRow& r : rows) {
    SCOPED_TRACE(std::string(r.entry) + " " + std::to_string(r.answer));
    script_(r.answer, 5, 0);
    // Outputs start at 9, a value no row expects as a secondary code or flag, so an output the
    // adapter leaves alone shows up as a failure.
    uint16_t p = 9, length = 9;
    uint32_t s = 9;
    uint8_t rts = 9, what = 9, buf[8], a[8], b[8], c[11];
    const std::string e = r.entry;
    AdapterResult got = 0;
    if (e == "flush") got = fn<PFN_APPCFLUSH>("fAPPCFLUSH")(kTp, id, &p, &s);
    if (e == "pprcv") got = fn<PFN_APPCPPRCV>("fAPPCPPRCV")(kTp, id, &p, &s);
    if (e == "rts") got = fn<PFN_APPCRTS>("fAPPCRTS")(kTp, id, &p, &s);
    if (e == "senderr") got = fn<PFN_APPCSENDERR>("fAPPCSENDERR")(kTp, id, &rts, &p, &s);
    if (e == "confirm") got = fn<PFN_APPCCONFIRM>("fAPPCCONFIRM")(kTp, id, &rts, &p, &s);
    if (e == "confirmed") got = fn<PFN_APPCCONFIRMED>("fAPPCCONFIRMED")(kTp, id, &p, &s);
    if (e == "dealloc") got = fn<PFN_APPCDEALLOC>("fAPPCDEALLOC")(kTp, id, 1, &p, &s);
    if (e == "getattr") got = fn<PFN_APPCGETATTR>("fAPPCGETATTR")(kTp, id, nullptr, a, b, c, &p, &s);
    if (e == "send") {
      const uint8_t data[2] = {1, 2};
      got = fn<PFN_APPCSENDDATA>("fAPPCSENDDATA")(kTp, id, 2, data, &rts, &p, &s, nullptr, nullptr);
    }
    if (e == "rcvimmd")
      got = fn<PFN_APPCRCVIMMD>("fAPPCRCVIMMD")(kTp, id, 1, 8, buf, &length, &what, &rts, &p, &s, nullptr, nullptr);
    if (e == "rcvwait") got = fn<PFN_APPCRCVWAIT>("fAPPCRCVWAIT")(kTp, id, 1, 8, buf, &length, &what, &rts, &p, &s);
    EXPECT_EQ(got, r.primary == 0 ? kAdOk : kAdVerbFailed);
    EXPECT_EQ(p, r.primary);
    EXPECT_EQ(s, r.secondary);
    // Holds for failing answers too: the call did reach the router, and the codes were made from
    // its answer.
    EXPECT_EQ(last_(), id);
    if (e == "send" || e == "confirm" || e == "senderr" || e == "rcvimmd" || e == "rcvwait") {
      // The fake raises its flag on send, confirm and send error whatever it answers, so the 0 on
      // a failure shows that the adapter drops the router's flag.
      EXPECT_EQ(rts, r.primary == 0 ? 1 : 0);
    }
    if (e == "getattr" && r.primary == 0) {
      // These are the fake's second, third and fourth names; its first, "FIRST   ", lands in none
      // of the three buffers. They are blank-padded without a terminator, hence the explicit
      // lengths.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 8), "PARTNER ");
      EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), "MODE    ");
      EXPECT_EQ(std::string(reinterpret_cast<char*>(c), 10), "USER      ");
    }
  }
}

// Values 0 to 6 pass through unchanged. A 7 becomes 2, and so does 0xFFFF, which tells the fake to
// leave the value unwritten.
TEST_F(EhnRules, WhatReceivedIsPassedOnOrBecomesIncomplete) {
  const struct {
    uint16_t router;
    uint8_t adapter;
  } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 2}, {0xFFFF, 2}};
  const uint32_t id = allocate(5);
  for (const auto& row : rows) {
    script_(0, 5, row.router);
    uint16_t p = 9, length = 0;
    uint32_t s = 9;
    uint8_t rts = 0, what = 99, buf[8] = {};
    ASSERT_EQ(fn<PFN_APPCRCVIMMD>("fAPPCRCVIMMD")(kTp, id, 0, 8, buf, &length, &what, &rts, &p, &s, nullptr,
                                                  nullptr),
              kAdOk);
    EXPECT_EQ(what, row.adapter) << row.router;
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "XYZ");
  }
}

TEST_F(EhnRules, UserIdFromTheRoutersQuery) {
  uint8_t length = 9;
  char user[12] = {};
  // The fake is already loaded by SetUp, but the adapter looks for its router only on an
  // allocation, so the query is refused until allocate() has run.
  EXPECT_EQ(fn<PFN_APPCUSERID>("fAPPCUSERID")(&length, user, "NB400SIM"), kAdNoRouter);
  allocate(5);
  EXPECT_EQ(fn<PFN_APPCUSERID>("fAPPCUSERID")(&length, user, "NB400SIM"), kAdOk);
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(user, "DEMO");
  script_(42, 5, 0);
  // Unlike the conversation entries, this one returns the router's answer itself, 42, and sets the
  // length back from 4 to 0.
  EXPECT_EQ(fn<PFN_APPCUSERID>("fAPPCUSERID")(&length, user, "NB400SIM"), 42);
  EXPECT_EQ(length, 0);
  // A router list that cannot be had fails the system list.
  uint8_t list[256];
  // The answer 42 scripted above is still in force and is what the fake's system query returns.
  EXPECT_EQ(fn<PFN_APPCSYSLIST>("fAPPCSYSLIST")(0, list), kAdVerbFailed);
}

}  // namespace
