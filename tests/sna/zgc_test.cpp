// The APPC verb-block adapter, in the build this binary was made for: the
// blocks each entry point hands to the stack, the conversion of the
// stack's codes, what-received, the sync-level setting, the parameter
// checks and the start-up calls of the WinAPPC build.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "adapter.h"
#include "appclisten.h"
#include "startup.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/testing_kernel.h"
#include "win/testing_sna.h"
#include "win/user.h"

namespace {

using namespace nbwin::testing;

#ifdef ZGC_WINAPPC
// The same tests are built twice, and this constant picks the expectations where the two builds
// differ.
constexpr bool kWinAppc = true;
// The directory the library is loaded from, which decides the build of QUILNZGC.DLL under test. It
// has to agree with kWinAppc.
const char* kDir = NB_PROGRAM_DIR "/winappc";
#else
constexpr bool kWinAppc = false;
const char* kDir = NB_PROGRAM_DIR;
#endif

const uint8_t kTp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// The blocks must hold this id low byte first: 44 33 22 11.
constexpr uint32_t kConv = 0x11223344;

// The name and the type must be those of the same entry point, since neither the compiler nor the
// cast compares them.
template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

class Zgc : public ::testing::Test {
 protected:
  void SetUp() override {
    sna_reset();
    load();
  }
  void TearDown() override {
    if (lib_ >= 32) FreeLibrary(lib_);
    sna_reset();
  }
  // The library starts again with the sync-level setting given (-1: none).
  void load(int zgc_sync_level = -1) {
    // Without this the second load would only add a reference, and the library would keep the
    // sync-level setting it read at its first start.
    if (lib_ >= 32) FreeLibrary(lib_);
    // The library looks for NB400.INI in the directory named here, so this and the path in the
    // writes below belong together.
    WriteProfileString("Nimbo!AS400", "ConfigDir", "C:");
    if (zgc_sync_level >= 0) {
      WritePrivateProfileString("Common", "ZGCSyncLevel", std::to_string(zgc_sync_level).c_str(),
                                "C:\\NB400.INI");
    } else {
      // A null value removes the key, so a setting written by an earlier load() does not stay in
      // force.
      WritePrivateProfileString("Common", "ZGCSyncLevel", nullptr, "C:\\NB400.INI");
    }
    // Lasts until load() returns, so it covers the LoadLibrary call below.
    nbtest::ScopedProgDir dir(kDir);
    lib_ = LoadLibrary("QUILNZGC.DLL");
    ASSERT_GE(lib_, 32);
  }
  // Returns a reference into the stack's own record of blocks, which changes with later calls;
  // tests that go on calling keep a copy instead. It notes a failure rather than asserting because
  // it has to return a value.
  const std::vector<uint8_t>& last() {
    EXPECT_FALSE(sna_blocks().empty());
    static const std::vector<uint8_t> none;
    return sna_blocks().empty() ? none : sna_blocks().back();
  }
  // The outputs may be left out, in which case locals take them. Mode, password and user id are
  // passed in EBCDIC already, but the partner and program names in ANSI; AllocateBlock expects all
  // of them in the block exactly as given here.
  AdapterResult allocate(uint16_t type, uint16_t sync, const char* tp_name = "QIWS5250",
                         uint16_t* p = nullptr, uint32_t* s = nullptr, uint32_t* id = nullptr) {
    static const uint8_t pip[4] = {9, 8, 7, 6};
    uint16_t pp = 0;
    uint32_t ss = 0, conv = 0;
    return entry<PFN_APPCALLOCATE>(lib_, "fAPPCALLOCATE")(
        0, kTp, 6192, type, sync, "NB400SIM", tp_name, "\xD8\xD7\xC3\xE2\xE4\xD7\xD7\x40",
        "\xD7\xC1\xE2\xE2\x40\x40\x40\x40\x40\x40", "\xE4\xE2\xC5\xD9\x40\x40\x40\x40\x40\x40", 4,
        pip, id ? id : &conv, p ? p : &pp, s ? s : &ss);
  }
  HINSTANCE lib_ = 0;
  // As a member it exists before SetUp runs and until after TearDown, so it covers each load() and
  // the profile writes in it.
  nbtest::ScopedWinDir win_;
};

// The caller checks the block's size first; the iterators are not checked against the end.
std::string bytes(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Each conversation verb's block: verb code, size, TP id and conversation
// id, and the fields the entry point sets.
TEST_F(Zgc, ConversationVerbBlocks) {
  // Outputs shared by all the rows. They only give the calls somewhere to write, and their
  // contents are not looked at.
  uint8_t rts = 0, sync = 0, t8a[8], t8b[8], t10[11], buffer[64];
  uint16_t p = 0, length = 0, trace_length = 0;
  uint32_t s = 0;
  uint8_t what = 0, trace[70];
  const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
  struct Row {
    const char* name;
    uint16_t verb;
    // The size of the bare verb block: there is no router header here, so the fields start at the
    // block's first byte.
    size_t size;
    std::function<void()> call;
    std::function<void(const std::vector<uint8_t>&)> check;
  };
  auto none = [](const std::vector<uint8_t>&) {};
  // The rows also fix how the deallocation type is handled: 0 and 2 are passed on, while 7 is sent
  // as 1.
  const Row rows[] = {
      {"CONFIRM", 3, 23, [&] { entry<PFN_APPCCONFIRM>(lib_, "fAPPCCONFIRM")(kTp, kConv, &rts, &p, &s); }, none},
      {"CONFIRMED", 4, 22, [&] { entry<PFN_APPCCONFIRMED>(lib_, "fAPPCCONFIRMED")(kTp, kConv, &p, &s); }, none},
      {"DEALLOCATE 2", 5, 30, [&] { entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(kTp, kConv, 2, &p, &s); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[23], 2); }},
      {"DEALLOCATE 0", 5, 30, [&] { entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(kTp, kConv, 0, &p, &s); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[23], 0); }},
      {"DEALLOCATE 7", 5, 30, [&] { entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(kTp, kConv, 7, &p, &s); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[23], 1); }},
      {"FLUSH", 6, 22, [&] { entry<PFN_APPCFLUSH>(lib_, "fAPPCFLUSH")(kTp, kConv, &p, &s); }, none},
      {"GET_ATTRIBUTES", 7, 128,
       [&] { entry<PFN_APPCGETATTR>(lib_, "fAPPCGETATTR")(kTp, kConv, &sync, t8a, t8b, t10, &p, &s); }, none},
      {"PREPARE_TO_RECEIVE", 10, 24, [&] { entry<PFN_APPCPPRCV>(lib_, "fAPPCPPRCV")(kTp, kConv, &p, &s); }, none},
      {"RECEIVE_AND_WAIT", 11, 41,
       [&] {
         entry<PFN_APPCRCVWAIT>(lib_, "fAPPCRCVWAIT")(kTp, kConv, 1, 64, buffer, &length, &what, &rts, &p, &s);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[24], 0);
         // The fill argument, 1 here and 0 in the row for RECEIVE_IMMEDIATE, which expects it
         // unchanged as well.
         EXPECT_EQ(b[25], 1);
         EXPECT_EQ(b[28] | b[29] << 8, 64);
         // The caller's buffer is named by a four-byte pointer; its value changes from run to run,
         // so it can only be tested for not being zero.
         EXPECT_NE(b[32] | b[33] << 8 | b[34] << 16 | b[35] << 24, 0);
       }},
      {"RECEIVE_IMMEDIATE", 12, 41,
       [&] {
         entry<PFN_APPCRCVIMMD>(lib_, "fAPPCRCVIMMD")(kTp, kConv, 0, 64, buffer, &length, &what, &rts, &p, &s,
                                                      trace, &trace_length);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[25], 0);
         EXPECT_EQ(b[28] | b[29] << 8, 64);
       }},
      {"REQUEST_TO_SEND", 14, 22, [&] { entry<PFN_APPCRTS>(lib_, "fAPPCRTS")(kTp, kConv, &p, &s); }, none},
      {"SEND_DATA", 15, 32,
       [&] {
         entry<PFN_APPCSENDDATA>(lib_, "fAPPCSENDDATA")(kTp, kConv, 3, data, &rts, &p, &s, trace, &trace_length);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[24] | b[25] << 8, 3);
         EXPECT_NE(b[26] | b[27] << 8 | b[28] << 16 | b[29] << 24, 0);
         EXPECT_EQ(b[30], 0);
       }},
      {"SEND_ERROR", 16, 32, [&] { entry<PFN_APPCSENDERR>(lib_, "fAPPCSENDERR")(kTp, kConv, &rts, &p, &s); }, none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The reset empties the record, so the block examined below must come from this row's call.
    // The verbs are not expected to succeed, as kTp was never started.
    sna_reset();
    r.call();
    const auto& b = last();
    ASSERT_EQ(b.size(), r.size);
    EXPECT_EQ(b[0] | b[1] << 8, r.verb);
    EXPECT_EQ(bytes(b, 10, 8), std::string(reinterpret_cast<const char*>(kTp), 8));
    // The top byte is widened before the shift so that it cannot reach the sign bit of an int.
    EXPECT_EQ(b[18] | b[19] << 8 | b[20] << 16 | uint32_t(b[21]) << 24, kConv);
    r.check(b);
  }
}

TEST_F(Zgc, AllocateBlock) {
  // The sync-level setting is given outright, so that the expected levels do not rest on the
  // default.
  load(1);
  uint16_t p = 0;
  uint32_t s = 0;
  struct Case {
    uint16_t type, sync;
    uint8_t opext, conv_type, block_sync;
  };
  // Types 1 and 2 both become a conversation type of 1 with byte 2 set to 1, and type 0 leaves
  // both at zero. A sync level of 1 is kept, while 2 is sent as 0.
  const Case cases[] = {{0, 1, 0, 0, 1}, {1, 1, 1, 1, 1}, {2, 0, 1, 1, 0}, {0, 2, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.sync);
    sna_reset();
    allocate(c.type, c.sync, "QIWS5250", &p, &s);
    const auto& b = last();
    ASSERT_EQ(b.size(), 180u);
    EXPECT_EQ(b[0] | b[1] << 8, 1);
    EXPECT_EQ(b[2], c.opext);
    EXPECT_EQ(bytes(b, 10, 8), std::string(reinterpret_cast<const char*>(kTp), 8));
    EXPECT_EQ(b[22], c.conv_type);
    EXPECT_EQ(b[23], c.block_sync);
    EXPECT_EQ(b[26], 0);
    EXPECT_EQ(bytes(b, 36, 8), "NB400SIM");
    EXPECT_EQ(bytes(b, 44, 8), "\xD8\xD7\xC3\xE2\xE4\xD7\xD7\x40");
    EXPECT_EQ(bytes(b, 52, 8), "QIWS5250");
    // The program name's field is 64 bytes long: 8 for the name and 56 EBCDIC blanks after it.
    EXPECT_EQ(bytes(b, 60, 56), std::string(56, '\x40'));
    EXPECT_EQ(b[116], 2);
    // The password stands before the user id, the reverse of what one might expect, and both fill
    // their 10 bytes with EBCDIC blanks.
    EXPECT_EQ(bytes(b, 128, 10), "\xD7\xC1\xE2\xE2\x40\x40\x40\x40\x40\x40");
    EXPECT_EQ(bytes(b, 138, 10), "\xE4\xE2\xC5\xD9\x40\x40\x40\x40\x40\x40");
    // The start-up data is passed by its length, 4, and a pointer.
    EXPECT_EQ(b[148] | b[149] << 8, 4);
    EXPECT_NE(b[150] | b[151] << 8 | b[152] << 16 | b[153] << 24, 0);
  }
}

TEST_F(Zgc, SyncLevelSetting) {
  struct Case {
    int setting;   // -1: not in NB400.INI (default 1)
    uint16_t asked;
    uint8_t sent;
  };
  // Level 1 is sent only when 1 was asked for and the setting is not zero, so a setting of 5 works
  // like 1. Asking for 2 gives 0 even with the setting on.
  const Case cases[] = {{-1, 1, 1}, {1, 1, 1}, {0, 1, 0}, {0, 0, 0}, {1, 2, 0}, {5, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.setting) + "/" + std::to_string(c.asked));
    // The setting is read when the library starts, so each case needs a new load.
    load(c.setting);
    sna_reset();
    allocate(0, c.asked);
    EXPECT_EQ(last()[23], c.sent);
  }
  // In real mode the settings are not read: no confirmations.
  set_win_flags(WF_CPU286);
  load(1);
  set_win_flags(0);
  sna_reset();
  allocate(0, 1);
  EXPECT_EQ(last()[23], 0);
}

TEST_F(Zgc, AllocateChecksComeBeforeTheStack) {
  struct Case {
    uint16_t type, sync;
    const char* tp_name;
    uint32_t secondary;
  };
  // One character more than the 64-byte name field can hold.
  const std::string long_name(65, 'T');
  // A missing name and an empty one are refused with the same code as a name that is too long.
  const Case cases[] = {
      {3, 1, "QIWS5250", kAsBadConversationType}, {0, 3, "QIWS5250", kAsBadSyncLevel},
      {0, 1, nullptr, kAsBadTpName}, {0, 1, "", kAsBadTpName}, {0, 1, long_name.c_str(), kAsBadTpName},
  };
  for (const Case& c : cases) {
    sna_reset();
    uint16_t p = 0;
    // The id starts at 99 so that the zero expected afterwards must have been written by the
    // refused call.
    uint32_t s = 0, id = 99;
    EXPECT_EQ(allocate(c.type, c.sync, c.tp_name, &p, &s, &id), kAdVerbFailed);
    // The adapter's own refusals look like the stack's: a primary code of 1, with the reason in
    // the secondary code.
    EXPECT_EQ(p, 1);
    EXPECT_EQ(s, c.secondary);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(sna_blocks().empty());
  }
}

// The stack's codes, as the caller sees them: busy and unsuccessful become
// "nothing yet" on the verbs that may meet them, except that a busy send
// stays "busy" so that the record is sent again; the others are reported
// as the stack gave them, in natural byte order.
TEST_F(Zgc, ResultConversion) {
  uint8_t rts = 0, buffer[16], what = 0;
  uint16_t p = 0, length = 0;
  uint32_t s = 0;
  const uint8_t data[2] = {1, 2};
  // The verb number must be that of the named entry point, since the injected codes wait for that
  // verb. The last three members are what the caller must see.
  struct Case {
    const char* verb_name;
    uint16_t verb;
    uint16_t stack_primary;
    uint32_t stack_secondary;
    AdapterResult result;
    uint16_t primary;
    uint32_t secondary;
  };
  // Result 100 with primary 20 is the "nothing yet" that TwoSessionsAtOnce polls on. The
  // conversion also clears the secondary code: 0xF002 with 7 becomes 20 with 0. SEND_DATA turns
  // 0x0014 into 0xF002, while DEALLOCATE, GET_ATTRIBUTES and ALLOCATE pass their codes on as they
  // are.
  const Case cases[] = {
      {"fAPPCRCVIMMD", 12, 0x0014, 0, 100, 20, 0},
      {"fAPPCRCVIMMD", 12, 0xF002, 7, 100, 20, 0},
      {"fAPPCRCVWAIT", 11, 0x0014, 0, 100, 20, 0},
      {"fAPPCPPRCV", 10, 0xF002, 0, 100, 20, 0},
      {"fAPPCCONFIRM", 3, 0x0014, 0, 100, 20, 0},
      {"fAPPCCONFIRMED", 4, 0xF002, 0, 100, 20, 0},
      {"fAPPCFLUSH", 6, 0x0014, 0, 100, 20, 0},
      {"fAPPCRTS", 14, 0xF002, 0, 100, 20, 0},
      {"fAPPCSENDERR", 16, 0x0014, 0, 100, 20, 0},
      {"fAPPCSENDDATA", 15, 0xF002, 0, 100, 0xF002, 0},
      {"fAPPCSENDDATA", 15, 0x0014, 0, 100, 0xF002, 0},
      {"fAPPCDEALLOC", 5, 0xF002, 0, 100, 0xF002, 0},
      {"fAPPCGETATTR", 7, 0x0014, 0, 100, 0x0014, 0},
      {"fAPPCALLOCATE", 1, 0xF002, 0, 100, 0xF002, 0},
      {"fAPPCALLOCATE", 1, 0x0003, 0x080F6051, 100, 3, 0x080F6051},
      {"fAPPCRCVIMMD", 12, 0x0009, 0, 100, 9, 0},
      {"fAPPCSENDDATA", 15, 0x0006, 0x00000123, 100, 6, 0x123},
      {"fAPPCFLUSH", 6, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb_name) + " " + std::to_string(c.stack_primary));
    sna_reset();
    sna_inject(c.verb, c.stack_primary, c.stack_secondary);
    // Filled with a pattern so that outputs left unwritten show up, above all in the last case,
    // where a success must set both to zero.
    p = 0xCCCC;
    s = 0xCCCCCCCC;
    AdapterResult r = 0;
    const std::string n = c.verb_name;
    // The entry points take different arguments, so each name has its own call. A name missing
    // from this chain would leave the pattern in p and fail the checks below.
    if (n == "fAPPCRCVIMMD")
      r = entry<PFN_APPCRCVIMMD>(lib_, "fAPPCRCVIMMD")(kTp, kConv, 1, 16, buffer, &length, &what, &rts, &p, &s,
                                                       nullptr, nullptr);
    else if (n == "fAPPCRCVWAIT")
      r = entry<PFN_APPCRCVWAIT>(lib_, "fAPPCRCVWAIT")(kTp, kConv, 1, 16, buffer, &length, &what, &rts, &p, &s);
    else if (n == "fAPPCPPRCV") r = entry<PFN_APPCPPRCV>(lib_, "fAPPCPPRCV")(kTp, kConv, &p, &s);
    else if (n == "fAPPCCONFIRM") r = entry<PFN_APPCCONFIRM>(lib_, "fAPPCCONFIRM")(kTp, kConv, &rts, &p, &s);
    else if (n == "fAPPCCONFIRMED") r = entry<PFN_APPCCONFIRMED>(lib_, "fAPPCCONFIRMED")(kTp, kConv, &p, &s);
    else if (n == "fAPPCFLUSH") r = entry<PFN_APPCFLUSH>(lib_, "fAPPCFLUSH")(kTp, kConv, &p, &s);
    else if (n == "fAPPCRTS") r = entry<PFN_APPCRTS>(lib_, "fAPPCRTS")(kTp, kConv, &p, &s);
    else if (n == "fAPPCSENDERR") r = entry<PFN_APPCSENDERR>(lib_, "fAPPCSENDERR")(kTp, kConv, &rts, &p, &s);
    else if (n == "fAPPCSENDDATA")
      r = entry<PFN_APPCSENDDATA>(lib_, "fAPPCSENDDATA")(kTp, kConv, 2, data, &rts, &p, &s, nullptr, nullptr);
    else if (n == "fAPPCDEALLOC") r = entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(kTp, kConv, 1, &p, &s);
    else if (n == "fAPPCGETATTR") {
      uint8_t sync = 0, a[8], b[8], t[11];
      r = entry<PFN_APPCGETATTR>(lib_, "fAPPCGETATTR")(kTp, kConv, &sync, a, b, t, &p, &s);
    } else if (n == "fAPPCALLOCATE") r = allocate(0, 1, "QIWS5250", &p, &s);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(p, c.primary);
    EXPECT_EQ(s, c.secondary);
  }
}

TEST_F(Zgc, WhatReceivedAndReceiveChecks) {
  uint8_t buffer[16], what = 0xCC, rts = 0xCC;
  uint16_t p = 0, length = 0xCCCC;
  uint32_t s = 0;
  auto rcv = entry<PFN_APPCRCVWAIT>(lib_, "fAPPCRCVWAIT");
  // The word is matched as a whole, not bit by bit: 0x0300 has the bits of both kWrData and
  // kWrComplete, yet it becomes kWrOther.
  const std::pair<uint16_t, uint8_t> words[] = {
      {0x0001, kWrSend},          {0x0002, kWrConfirm}, {0x0003, kWrConfirmSend},
      {0x0004, kWrConfirmDealloc}, {0x0100, kWrData},    {0x0200, kWrComplete},
      {0x0400, kWrIncomplete},     {0x0005, kWrOther},   {0x0300, kWrOther},
  };
  for (const auto& [word, code] : words) {
    // The last argument is the what-received word that the next receive will report, with both
    // return codes zero.
    sna_inject(kSnaReceiveAndWait, 0, 0, 1, word);
    EXPECT_EQ(rcv(kTp, kConv, 1, 16, buffer, &length, &what, &rts, &p, &s), kAdOk);
    EXPECT_EQ(what, code) << word;
  }
  // A stack that claims more than the maximum: the caller gets no more
  // than its buffer holds.
  std::vector<uint8_t> exact(16);
  sna_inject(kSnaReceiveAndWait, 0, 0, 1, 0x0200);
  // The claim of 5000 must be cut to 16, because a caller uses the returned length to read its
  // buffer. The vector holds exactly 16 bytes, so a write past the maximum would leave its memory.
  sna_claim_received_length(5000);
  EXPECT_EQ(rcv(kTp, kConv, 1, 16, exact.data(), &length, &what, &rts, &p, &s), kAdOk);
  EXPECT_EQ(length, 16);
  // Empties the record of the receives above, so that the last check speaks for the refused calls
  // alone.
  sna_reset();
  what = 0xCC;
  length = 0xCCCC;
  EXPECT_EQ(rcv(kTp, 0, 1, 16, buffer, &length, &what, &rts, &p, &s), kAdVerbFailed);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(s, kAsBadConversationId);
  EXPECT_EQ(rts, 0);
  // A refused receive leaves length and what as they were and clears only rts, so the caller has
  // to look at the result before using them.
  EXPECT_EQ(length, 0xCCCC);
  EXPECT_EQ(what, 0xCC);
  rts = 0xCC;
  EXPECT_EQ(rcv(kTp, kConv, 1, 0, buffer, &length, &what, &rts, &p, &s), kAdVerbFailed);
  EXPECT_EQ(s, kAsNoBuffer);
  EXPECT_EQ(rcv(kTp, kConv, 1, 16, nullptr, &length, &what, &rts, &p, &s), kAdVerbFailed);
  EXPECT_EQ(s, kAsNoBuffer);
  EXPECT_EQ(rts, 0);
  EXPECT_TRUE(sna_blocks().empty());
}

TEST_F(Zgc, TransactionProgramsAndFixedAnswers) {
  uint8_t tp[8] = {}, record[kVersionRecordSize], list[256], user[11];
  uint16_t p = 0;
  uint32_t s = 0;
  auto started = entry<PFN_APPCTPSTARTED>(lib_, "fAPPCTPSTARTED");
  // Eight blanks: no alias, the stack's default.
  const std::string long_name(80, 'N');
  // The blank alias goes to the stack as eight zero bytes, not as blanks, while LOCALLU1 below is
  // passed on as written.
  EXPECT_EQ(started("        ", long_name.c_str(), tp, &p, &s), kAdOk);
  // A copy, because the next call adds another block to the record.
  auto b = last();
  ASSERT_EQ(b.size(), 90u);
  EXPECT_EQ(b[0], 20);
  EXPECT_EQ(bytes(b, 10, 8), std::string(8, '\0'));
  EXPECT_EQ(bytes(b, 26, 64), std::string(64, 'N'));  // cut at the field
  EXPECT_NE(std::string(reinterpret_cast<char*>(tp), 8), std::string(8, '\0'));
  // This overwrites the first program's id in tp. The first program stays started, which is why
  // the count below is 2, and 1 after the second has ended.
  EXPECT_EQ(started("LOCALLU1", "NB400", tp, &p, &s), kAdOk);
  EXPECT_EQ(bytes(last(), 10, 8), "LOCALLU1");
  EXPECT_EQ(sna_tps(), 2);
  EXPECT_EQ(entry<PFN_APPCTPENDED>(lib_, "fAPPCTPENDED")(tp, 1, &p, &s), kAdOk);
  b = last();
  ASSERT_EQ(b.size(), 19u);
  EXPECT_EQ(b[0], 19);
  EXPECT_EQ(b[18], 1);
  EXPECT_EQ(sna_tps(), 1);
  // The id is no longer known after its end, so ending it again is refused by the stack.
  EXPECT_EQ(entry<PFN_APPCTPENDED>(lib_, "fAPPCTPENDED")(tp, 1, &p, &s), kAdVerbFailed);
  EXPECT_EQ(p, 1);

  sna_set_running(false);
  EXPECT_EQ(started("        ", "NB400", tp, &p, &s), kAdVerbFailed);
  EXPECT_EQ(p, kSnaStackNotLoaded);
  // Needed for a clean state only after the failed start: the remaining answers below leave tp
  // alone.
  sna_set_running(true);

  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(entry<PFN_APPCVER>(lib_, "fAPPCVER")(record), kAdOk);
  EXPECT_EQ(record[0], 0x20);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 2), "00.20");
  // There is no router behind this adapter, so the router's version reads 00.00 and its name at
  // byte 18 is empty.
  EXPECT_STREQ(reinterpret_cast<char*>(record + 8), "00.00");
  EXPECT_EQ(record[14], 0x16);
  EXPECT_EQ(record[18], 0);
  std::memset(list, 0xCC, sizeof list);
  EXPECT_EQ(entry<PFN_APPCSYSLIST>(lib_, "fAPPCSYSLIST")(0, list), kAdOk);
  // The call succeeds with an empty list. All 256 bytes must be zero, so the whole of the caller's
  // buffer is written.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list), 256), std::string(256, '\0'));
  uint8_t n = 9;
  // The pattern makes sure that the ten zeros and the length 0 are really written and not left
  // over.
  std::memset(user, 0xCC, sizeof user);
  EXPECT_EQ(entry<PFN_APPCUSERID>(lib_, "fAPPCUSERID")(&n, reinterpret_cast<char*>(user), "X"), kAdOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(user), 10), std::string(10, '\0'));
}

TEST_F(Zgc, TranslationTables) {
  uint8_t table[256];
  auto xlat = entry<PFN_APPCGETXLAT>(lib_, "fAPPCGETXLAT");
  // An unknown table type is refused by the adapter itself, before a block is built for the stack.
  EXPECT_EQ(xlat(7, table), kAdBadTableType);
  EXPECT_TRUE(sna_blocks().empty());
  ASSERT_EQ(xlat(8, table), kAdOk);
  auto b = last();
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(b[0], 0x19);
  // Type 8 asks for code page 437 to 37, and type 9 below for the reverse.
  EXPECT_EQ(b[10] | b[11] << 8, 437);
  EXPECT_EQ(b[12] | b[13] << 8, 37);
  EXPECT_EQ(b[18], 0);
  // The adapter's fill byte for characters without an equivalent, which the box-drawing cell below
  // shows in use.
  EXPECT_EQ(b[19], 0xFF);
  EXPECT_EQ(table['A'], 0xC1);
  EXPECT_EQ(table[0xC4], 0xFF);  // a box-drawing cell: the fill byte
  ASSERT_EQ(xlat(0x0109, table), kAdOk);  // the low byte counts
  b = last();
  EXPECT_EQ(b[10] | b[11] << 8, 37);
  EXPECT_EQ(b[12] | b[13] << 8, 437);
  EXPECT_EQ(table[0xC1], 'A');
  // A failure of the stack is reported as a failed verb; this call has no outputs for the two
  // codes.
  sna_inject(kSnaGetCpConvertTable, 1, 0x51);
  EXPECT_EQ(xlat(8, table), kAdVerbFailed);
  // Zero at the end even after a failed conversion, so no start of the CSV interface is left open.
  EXPECT_EQ(sna_wincsv_started(), 0);
}

TEST_F(Zgc, StackStartUpCalls) {
  uint8_t tp[8];
  uint16_t p = 0;
  uint32_t s = 0;
  auto started = entry<PFN_APPCTPSTARTED>(lib_, "fAPPCTPSTARTED");
  auto ended = entry<PFN_APPCTPENDED>(lib_, "fAPPCTPENDED");
  auto probe = entry<PFN_APPCISRTRLOADED>(lib_, "FAPPCISRTRLOADED");
  ASSERT_EQ(started("        ", "NB400", tp, &p, &s), kAdOk);
  // In the WinAPPC build a started program holds one start of the interface until it is ended; the
  // other build makes no such call.
  EXPECT_EQ(sna_winappc_started(), kWinAppc ? 1 : 0);
  ASSERT_EQ(ended(tp, 0, &p, &s), kAdOk);
  EXPECT_EQ(sna_winappc_started(), 0);
  EXPECT_EQ(probe(0), 1);
  // The probe has to undo what it starts: neither a start of the interface nor a transaction
  // program may remain.
  EXPECT_EQ(sna_winappc_started(), 0);
  EXPECT_EQ(sna_tps(), 0);
  if (kWinAppc) {
    // The first value is the result of the WinAPPC start, the second that of the CSV start. A
    // failed WinAPPC start reaches the caller as primary code 0xFFF1 and makes the probe answer 0.
    sna_set_startup_results(31, 0);
    EXPECT_EQ(started("        ", "NB400", tp, &p, &s), kAdVerbFailed);
    EXPECT_EQ(p, 0xFFF1);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(probe(0), 0);
    // Being started already counts as success for the probe.
    sna_set_startup_results(kWinAppcAlreadyStarted, 0);
    EXPECT_EQ(probe(0), 1);
    // Now only the CSV start fails, and the translation table, which depends on it, cannot be had.
    sna_set_startup_results(0, 11);
    uint8_t table[256];
    EXPECT_EQ(entry<PFN_APPCGETXLAT>(lib_, "fAPPCGETXLAT")(8, table), kAdVerbFailed);
  } else {
    // The probe is a TP start and end named NB400.
    const auto& blocks = sna_blocks();
    // Guards the step back of two blocks below.
    ASSERT_GE(blocks.size(), 2u);
    const auto& start = blocks[blocks.size() - 2];
    EXPECT_EQ(start[0], 20);
    // NB400 in EBCDIC; with the 59 blanks after it, it fills the 64 bytes of the name field.
    EXPECT_EQ(bytes(start, 26, 5), "\xD5\xC2\xF4\xF0\xF0");
    EXPECT_EQ(bytes(start, 31, 59), std::string(59, '\x40'));
    EXPECT_EQ(blocks.back()[0], 19);
    EXPECT_EQ(blocks.back()[18], 1);
    // With the stack stopped the probe's own start fails, and that is how it tells that nothing is
    // loaded.
    sna_set_running(false);
    EXPECT_EQ(probe(0), 0);
  }
}

// Two sessions at once over one transaction program: each conversation
// gets its own host session, the long sign-on screen in pieces no longer
// than the maximum, then the turn.
TEST_F(Zgc, TwoSessionsAtOnce) {
  HsSettings settings;
  ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings));
  HsAppcOptions o;
  o.settings = settings;
  HsAppcServer* server = hs_appc_start(o);
  ASSERT_NE(server, nullptr);
  // The stack must know the port before the first ALLOCATE connects to the listener.
  sna_set_partner_port(hs_appc_port(server));
  uint8_t tp[8];
  uint16_t p = 0;
  uint32_t s = 0, conv[2] = {};
  ASSERT_EQ(entry<PFN_APPCTPSTARTED>(lib_, "fAPPCTPSTARTED")("        ", "NB400", tp, &p, &s), kAdOk);
  std::string user = settings.demo_user, password = settings.users[user];
  // Padded before the conversion, so that the blanks become EBCDIC blanks and each text is exactly
  // 10 bytes long.
  user.resize(10, ' ');
  password.resize(10, ' ');
  const auto u = hs_ebcdic(user), pw = hs_ebcdic(password);
  const std::string eu(u.begin(), u.end()), ep(pw.begin(), pw.end());
  for (int i = 0; i < 2; ++i) {
    // Different device names, so that the host can give each conversation its own session.
    const auto pip = sna_startup_request(i ? "DSP02" : "DSP01");
    ASSERT_EQ(entry<PFN_APPCALLOCATE>(lib_, "fAPPCALLOCATE")(
                  0, tp, 6192, 0, 1, "NB400SIM", "QIWS5250", "QPCSUPP ", ep.c_str(), eu.c_str(),
                  static_cast<uint16_t>(pip.size()), pip.data(), &conv[i], &p, &s),
              kAdOk)
        << std::hex << p << " " << s;
    // Hands the turn to the host; without it a receive would be refused in the loop below.
    ASSERT_EQ(entry<PFN_APPCPPRCV>(lib_, "fAPPCPPRCV")(tp, conv[i], &p, &s), kAdOk);
  }
  EXPECT_NE(conv[0], conv[1]);
  auto rcv = entry<PFN_APPCRCVIMMD>(lib_, "fAPPCRCVIMMD");
  bool turn[2] = {};
  int pieces[2] = {}, complete[2] = {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The two conversations are polled in turn, so one with nothing to give does not hold up the
  // other. The time limit ends the loop if a turn never comes, and the checks on turn[] then
  // report it.
  while (!(turn[0] && turn[1]) && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 2; ++i) {
      // Once the turn is back, another receive would be a state error.
      if (turn[i]) continue;
      uint8_t buffer[64], what = 0, rts = 0;
      uint16_t length = 0;
      const AdapterResult r = rcv(tp, conv[i], 1, sizeof buffer, buffer, &length, &what, &rts, &p, &s,
                                  nullptr, nullptr);
      // Nothing has arrived yet, which is reported as a failed verb; any other failure ends the
      // test.
      if (r == kAdVerbFailed && p == kApNoDataYet) continue;
      ASSERT_EQ(r, kAdOk) << std::hex << p << " " << s;
      ASSERT_LE(length, sizeof buffer);
      // The sign-on screen is longer than the 64-byte buffer, so each session must see at least
      // one incomplete piece.
      if (what == kWrIncomplete) ++pieces[i];
      if (what == kWrComplete) ++complete[i];
      if (what == kWrSend) turn[i] = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(turn[i]) << i;
    EXPECT_EQ(complete[i], 2) << i;   // the start-up response and the sign-on screen
    EXPECT_GT(pieces[i], 0) << i;
  }
  uint8_t sync = 0, t8a[8], t8b[8], t10[11];
  ASSERT_EQ(entry<PFN_APPCGETATTR>(lib_, "fAPPCGETATTR")(tp, conv[1], &sync, t8a, t8b, t10, &p, &s), kAdOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t8a), 8), "NB400SIM");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t8b), 8), "QPCSUPP ");
  // The user id comes back in EBCDIC, as it was given. The buffer has an eleventh byte for the
  // closing zero this conversion relies on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t10)), eu);
  EXPECT_EQ(entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(tp, conv[0], 1, &p, &s), kAdOk);
  // The second conversation is ended with type 2, which the host sees as an abnormal end, while
  // type 1 above is a normal one.
  EXPECT_EQ(entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(tp, conv[1], 2, &p, &s), kAdOk);
  EXPECT_EQ(entry<PFN_APPCTPENDED>(lib_, "fAPPCTPENDED")(tp, 0, &p, &s), kAdOk);
  EXPECT_EQ(sna_conversations(), 0);
  // The stack has already let go of both conversations, but the listener notices the ends in its
  // own time, so this waits for up to a second.
  for (int i = 0; i < 200; ++i) {
    const auto c = hs_appc_conversations(server);
    if (c.size() == 2 && c[0].closed && c[1].closed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Read again after the wait, so that the checks see the listener's final state.
  const auto convs = hs_appc_conversations(server);
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_TRUE(convs[0].ended_normally);
  EXPECT_TRUE(convs[1].abended_by_partner);
  hs_appc_stop(server);
}

}  // namespace
