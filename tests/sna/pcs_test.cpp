// The DOS-router adapter: the request and verb blocks the router finds in
// DOS memory, the registers of the real-mode call, the results of the
// router's answers, the failures of the router, of DOS memory and of the
// real-mode call, and the version record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "adapter.h"
#include "hostsim.h"
#include "testsupport.h"
#include "win/module.h"
#include "win/testing_kernel.h"
#include "win/testing_sna.h"
#include "win/user.h"

namespace {

using namespace nbwin::testing;

// The tests in this file start no transaction program for this id before using it; it is copied
// into the requests as it stands.
const uint8_t kTp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Four different bytes make a wrong byte order visible: the blocks must hold this id as 04 03 02
// 01.
constexpr uint32_t kConv = 0x01020304;

// T must be the function type that belongs to the named entry point. The cast checks nothing, so a
// wrong type compiles and then calls with the wrong arguments.
template <typename T>
T entry(HINSTANCE lib, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

// The range at to at + n must lie within b, as the iterators are not checked. Assert the block's
// size before calling it. Zero bytes are kept in the result.
std::string bytes(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

class Pcs : public ::testing::Test {
 protected:
  // The order matters. The reset drops what the last test left, then the host and its router are
  // set up, and load() comes last because the library looks for the router when it starts.
  void SetUp() override {
    sna_reset();
    // These values come back in the version record that VersionRecordAndRouterFound reads: 1 and 0
    // as "01.00", and the 4 in byte 17.
    DpmiVersion v{1, 0, 0x0005, 4};
    dpmi_set_version(v);
    dos_router_register(0x68, "PCS1");
    load();
  }
  // A handle below 32 is an error code of LoadLibrary, or the initial 0, and must not be freed.
  void TearDown() override {
    if (lib_ >= 32) FreeLibrary(lib_);
    sna_reset();
  }
  // The old handle is freed first so that the library really starts again and searches for the
  // router anew; loading it a second time would only raise its use count. The ASSERT leaves this
  // function only, not the test that called it.
  void load() {
    if (lib_ >= 32) FreeLibrary(lib_);
    lib_ = LoadLibrary("QUILNPCS.DLL");
    ASSERT_GE(lib_, 32);
  }
  // A function that returns a value cannot use ASSERT, so with no block recorded this notes a
  // failure and returns 200 zero bytes, enough for the highest index AllocateBlock reads, 179. The
  // reference points into the recorder's own list: fetch it again after another call or a reset.
  const std::vector<uint8_t>& last() {
    EXPECT_FALSE(dos_router_blocks().empty());
    static const std::vector<uint8_t> none(200, 0);
    return dos_router_blocks().empty() ? none : dos_router_blocks().back();
  }
  // Takes the outputs in the order p, s, id, while the entry point wants id, p, s. Tests that look
  // only at the block ignore the result. The start-up data is three bytes long, which
  // AllocateBlock finds again in the block.
  AdapterResult allocate(uint16_t buffer_size, uint16_t* p, uint32_t* s, uint32_t* id,
                         uint16_t type = 0, uint16_t sync = 1, const char* tp = "QIWS5250") {
    static const uint8_t pip[3] = {7, 7, 7};
    return entry<PFN_APPCALLOCATE>(lib_, "fAPPCALLOCATE")(0, kTp, buffer_size, type, sync, "NB400SIM", tp,
                                                          "MODE", "PW", "USER", 3, pip, id, p, s);
  }
  HINSTANCE lib_ = 0;
};

TEST_F(Pcs, AllocateBlock) {
  uint16_t p = 0;
  uint32_t s = 0, id = 0;
  allocate(100, &p, &s, &id, 2, 1);
  const auto& a = last();
  // The size is 180: a request header of 8 bytes, then 172 bytes of verb block starting at v.
  ASSERT_EQ(a.size(), 180u);
  EXPECT_EQ(bytes(a, 0, 2), "AB");
  // The OR of the four bytes is zero only if each of them is zero.
  EXPECT_EQ(a[2] | a[3] | a[4] | a[5], 0);
  // The shift binds tighter than the OR, so this reads a little-endian word. The 100 asked for
  // arrives as 271, while the 6192 further down arrives unchanged.
  EXPECT_EQ(a[6] | a[7] << 8, 271);
  const size_t v = 8;
  EXPECT_EQ(a[v + 12], 1);
  // Conversation type 2 reaches the router as given; the verb-block adapter in zgc_test.cpp sends
  // 1 for it.
  EXPECT_EQ(a[v + 38], 2);
  EXPECT_EQ(a[v + 39], 1);
  EXPECT_EQ(bytes(a, v + 51, 8), "NB400SIM");
  // The name's length stands in the byte before the name.
  EXPECT_EQ(a[v + 67], 8);
  EXPECT_EQ(bytes(a, v + 68, 8), "QIWS5250");
  EXPECT_EQ(a[v + 166] | a[v + 167] << 8, 3);
  // The start-up data is passed as a real-mode far pointer, offset word first. The offset is 0
  // because the data starts its own DOS block, and only the segment varies.
  EXPECT_EQ(a[v + 168] | a[v + 169] << 8, 0);   // segment:0
  EXPECT_NE(a[v + 170] | a[v + 171] << 8, 0);
  // Mode, password and user id are the router's business.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), a.size()).find("USER"), std::string::npos);
  // The reset also forgets the router, so it is registered again. The library is not reloaded and
  // keeps using the vector it found in SetUp, so the router has to return at the same one.
  sna_reset();
  dos_router_register(0x68, "PCS1");
  allocate(6192, &p, &s, &id);
  EXPECT_EQ(last()[6] | last()[7] << 8, 6192);
  EXPECT_EQ(dos_blocks_in_use(), 0);
}

// Each row makes one call and then looks at the one block it adds: total size, verb code in byte
// 12, conversation id from byte 34, and whatever the row checks itself. The calls' results are
// ignored, since no conversation kConv exists. DEALLOCATE passes even a type of 7 through
// unchanged.
TEST_F(Pcs, ConversationVerbBlocks) {
  uint8_t rts = 0xCC, sync = 0, t8a[8], t8b[8], t10[11], buffer[32], what = 0;
  uint16_t p = 0, length = 0;
  uint32_t s = 0;
  const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  struct Row {
    const char* name;
    uint8_t verb;
    // The size counts the 8 header bytes as well as the verb block behind them.
    size_t size;
    // The calls capture the test's locals by reference, so they may run only while this test body
    // does.
    std::function<void()> call;
    std::function<void(const std::vector<uint8_t>&)> check;
  };
  auto none = [](const std::vector<uint8_t>&) {};
  const Row rows[] = {
      {"CONFIRM", 3, 39, [&] { entry<PFN_APPCCONFIRM>(lib_, "fAPPCCONFIRM")(kTp, kConv, &rts, &p, &s); }, none},
      {"CONFIRMED", 4, 38, [&] { entry<PFN_APPCCONFIRMED>(lib_, "fAPPCCONFIRMED")(kTp, kConv, &p, &s); }, none},
      {"DEALLOCATE", 5, 46, [&] { entry<PFN_APPCDEALLOC>(lib_, "fAPPCDEALLOC")(kTp, kConv, 7, &p, &s); },
       [](const std::vector<uint8_t>& b) { EXPECT_EQ(b[39], 7); }},
      {"FLUSH", 6, 38, [&] { entry<PFN_APPCFLUSH>(lib_, "fAPPCFLUSH")(kTp, kConv, &p, &s); }, none},
      {"GET_ATTRIBUTES", 7, 110,
       [&] { entry<PFN_APPCGETATTR>(lib_, "fAPPCGETATTR")(kTp, kConv, &sync, t8a, t8b, t10, &p, &s); }, none},
      {"PREPARE_TO_RECEIVE", 10, 38, [&] { entry<PFN_APPCPPRCV>(lib_, "fAPPCPPRCV")(kTp, kConv, &p, &s); }, none},
      {"RECEIVE_AND_WAIT", 11, 49,
       [&] {
         entry<PFN_APPCRCVWAIT>(lib_, "fAPPCRCVWAIT")(kTp, kConv, 1, 32, buffer, &length, &what, &rts, &p, &s);
       },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[39], 1);
         EXPECT_EQ(b[41] | b[42] << 8, 32);
         // Offset 0 and a segment that is not zero: the receive buffer is a DOS block of its own,
         // not the caller's memory.
         EXPECT_EQ(b[45] | b[46] << 8, 0);
         EXPECT_NE(b[47] | b[48] << 8, 0);
       }},
      {"RECEIVE_IMMEDIATE", 12, 49,
       [&] {
         entry<PFN_APPCRCVIMMD>(lib_, "fAPPCRCVIMMD")(kTp, kConv, 1, 32, buffer, &length, &what, &rts, &p, &s,
                                                      nullptr, nullptr);
       },
       none},
      {"REQUEST_TO_SEND", 14, 38, [&] { entry<PFN_APPCRTS>(lib_, "fAPPCRTS")(kTp, kConv, &p, &s); }, none},
      {"SEND_DATA", 15, 46,
       [&] { entry<PFN_APPCSENDDATA>(lib_, "fAPPCSENDDATA")(kTp, kConv, 4, data, &rts, &p, &s, nullptr, nullptr); },
       [](const std::vector<uint8_t>& b) {
         EXPECT_EQ(b[40] | b[41] << 8, 4);
         EXPECT_EQ(b[42] | b[43] << 8, 0);
         EXPECT_NE(b[44] | b[45] << 8, 0);
       }},
      {"SEND_ERROR", 16, 39, [&] { entry<PFN_APPCSENDERR>(lib_, "fAPPCSENDERR")(kTp, kConv, &rts, &p, &s); }, none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The list is not cleared between rows, so the count has to be taken afresh before each call.
    const size_t before = dos_router_blocks().size();
    r.call();
    ASSERT_EQ(dos_router_blocks().size(), before + 1);
    const auto& b = last();
    // This must stay an ASSERT, because the checks below index the block up to its expected size.
    ASSERT_EQ(b.size(), r.size);
    EXPECT_EQ(b[12], r.verb);
    EXPECT_EQ(b[34] | b[35] << 8 | b[36] << 16 | uint32_t(b[37]) << 24, kConv);
    r.check(b);
    // The DOS memory has to be given back after a verb that failed, too.
    EXPECT_EQ(dos_blocks_in_use(), 0);
  }
}

TEST_F(Pcs, CodesAndChecks) {
  uint8_t rts = 0xCC, buffer[8], what = 0;
  uint16_t p = 0, length = 0;
  uint32_t s = 0;
  auto send = entry<PFN_APPCSENDDATA>(lib_, "fAPPCSENDDATA");
  auto rcv = entry<PFN_APPCRCVIMMD>(lib_, "fAPPCRCVIMMD");
  // No busy conversion: the router's own codes, in natural order.
  sna_inject(12, 0x0014, 0x00000001);
  // The injected code applies to this receive. The caller gets 0x0014 and the secondary code 1
  // untouched, where the other adapter would clear the secondary code.
  EXPECT_EQ(rcv(kTp, kConv, 1, 8, buffer, &length, &what, &rts, &p, &s, nullptr, nullptr), kAdVerbFailed);
  EXPECT_EQ(p, 0x0014);
  EXPECT_EQ(s, 1u);
  sna_inject(15, 0xF002, 0);
  EXPECT_EQ(send(kTp, kConv, 1, buffer, &rts, &p, &s, nullptr, nullptr), kAdVerbFailed);
  EXPECT_EQ(p, 0xF002);
  sna_inject(12, 0, 0, 1, 0x0200);
  EXPECT_EQ(rcv(kTp, kConv, 1, 8, buffer, &length, &what, &rts, &p, &s, nullptr, nullptr), kAdOk);
  EXPECT_EQ(what, kWrComplete);
  // A router that claims more than the maximum: no more than the buffer.
  sna_inject(12, 0, 0, 1, 0x0200);
  // The claim of 3000 bytes must be cut to the 8 the caller offered, or the copy out of DOS memory
  // would run past the buffer.
  sna_claim_received_length(3000);
  EXPECT_EQ(rcv(kTp, kConv, 1, 8, buffer, &length, &what, &rts, &p, &s, nullptr, nullptr), kAdOk);
  EXPECT_EQ(length, 8);
  // Parameter checks before the router.
  const size_t before = dos_router_blocks().size();
  // Preset so that the zero expected below must have been written by the refused call.
  rts = 0xCC;
  EXPECT_EQ(send(kTp, 0, 1, buffer, &rts, &p, &s, nullptr, nullptr), kAdVerbFailed);
  EXPECT_EQ(s, kAsBadConversationId);
  EXPECT_EQ(rts, 0);
  EXPECT_EQ(send(kTp, kConv, 5, nullptr, &rts, &p, &s, nullptr, nullptr), kAdVerbFailed);
  EXPECT_EQ(s, kAsNoBuffer);
  // A maximum of zero is refused even though the buffer pointer is good.
  EXPECT_EQ(rcv(kTp, kConv, 1, 0, buffer, &length, &what, &rts, &p, &s, nullptr, nullptr), kAdVerbFailed);
  EXPECT_EQ(s, kAsNoBuffer);
  uint32_t id = 5;
  const std::string long_name(65, 'N');
  EXPECT_EQ(allocate(300, &p, &s, &id, 3, 1), kAdVerbFailed);
  EXPECT_EQ(s, kAsBadConversationType);
  EXPECT_EQ(allocate(300, &p, &s, &id, 0, 3), kAdVerbFailed);
  EXPECT_EQ(s, kAsBadSyncLevel);
  EXPECT_EQ(allocate(300, &p, &s, &id, 0, 1, long_name.c_str()), kAdVerbFailed);
  EXPECT_EQ(s, kAsBadTpName);
  EXPECT_EQ(id, 0u);
  // The count was taken after the injected calls, so an unchanged count shows that none of the
  // refused calls reached the router.
  EXPECT_EQ(dos_router_blocks().size(), before);
}

TEST_F(Pcs, RouterMemoryAndRealModeFailures) {
  uint8_t table[256], rts = 0, buffer[8], what = 0;
  uint16_t p = 0, length = 0;
  uint32_t s = 0;
  auto flush = entry<PFN_APPCFLUSH>(lib_, "fAPPCFLUSH");
  auto xlat = entry<PFN_APPCGETXLAT>(lib_, "fAPPCGETXLAT");
  auto rcv = entry<PFN_APPCRCVWAIT>(lib_, "fAPPCRCVWAIT");
  // The failure stays switched on until it is turned off below, so it covers both kinds of call: a
  // conversation verb and a plain request.
  dpmi_fail_calls(true);
  EXPECT_EQ(flush(kTp, kConv, &p, &s), kAdRealModeFailed);
  EXPECT_EQ(xlat(8, table), kAdRealModeFailed);
  dpmi_fail_calls(false);
  // The stack takes 64 paragraphs, a receive block 4, its buffer 1: what
  // was had is freed again when the rest cannot be.
  const size_t before = dos_router_blocks().size();
  // A receive block of 49 bytes needs 4 paragraphs of 16, so the whole call needs 64 + 4 + 1 = 69.
  // Each of these limits falls short: 64 and 67 cannot hold stack and block, 68 lacks the one for
  // the buffer.
  for (uint32_t limit : {64u, 67u, 68u}) {
    dos_set_arena_limit(limit);
    EXPECT_EQ(rcv(kTp, kConv, 1, 8, buffer, &length, &what, &rts, &p, &s), kAdNoMemory) << limit;
    EXPECT_EQ(dos_blocks_in_use(), 0);
  }
  EXPECT_EQ(dos_router_blocks().size(), before);
  // Exactly enough, so the verb now reaches the router and the error is the router's own.
  dos_set_arena_limit(69);
  EXPECT_EQ(rcv(kTp, kConv, 1, 8, buffer, &length, &what, &rts, &p, &s), kAdVerbFailed);
  EXPECT_EQ(s, kAsBadConversationId);   // the router's answer: no such conversation
  dos_set_arena_limit(0);
  // No router: every request and verb, but not the four that need none.
  sna_reset();
  load();
  EXPECT_EQ(flush(kTp, kConv, &p, &s), kAdNoRouter);
  EXPECT_EQ(xlat(9, table), kAdNoRouter);
  // Table type 10 is refused as a bad type even with no router, so the type is checked before the
  // router is looked for.
  EXPECT_EQ(xlat(10, table), kAdBadTableType);
  EXPECT_EQ(entry<PFN_APPCSYSLIST>(lib_, "fAPPCSYSLIST")(0, table), kAdNoRouter);
  uint8_t tp[8];
  EXPECT_EQ(entry<PFN_APPCTPSTARTED>(lib_, "fAPPCTPSTARTED")("        ", "NB400", tp, &p, &s), kAdOk);
  // The id is a fixed answer of the adapter, the same eight bytes without any router.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tp), 8), "\x01\x23\x45\x67\x89\xAB\xCD\xEF");
  EXPECT_EQ(entry<PFN_APPCTPENDED>(lib_, "fAPPCTPENDED")(tp, 0, &p, &s), kAdOk);
  EXPECT_EQ(entry<PFN_APPCISRTRLOADED>(lib_, "FAPPCISRTRLOADED")(0), 1);
}

TEST_F(Pcs, RequestsTablesSystemsAndUserId) {
  uint8_t table[256], list[256];
  auto xlat = entry<PFN_APPCGETXLAT>(lib_, "fAPPCGETXLAT");
  ASSERT_EQ(xlat(8, table), kAdOk);
  // The request is 6 bytes with the table type in byte 1; the table itself comes back through the
  // caller's pointer.
  EXPECT_EQ(last().size(), 6u);
  EXPECT_EQ(last()[1], 8);
  // Type 8 translates from PC characters to EBCDIC, where A is 0xC1; type 9 goes the other way.
  EXPECT_EQ(table['A'], 0xC1);
  ASSERT_EQ(xlat(9, table), kAdOk);
  EXPECT_EQ(table[0xC1], 'A');
  dos_router_set_systems({"NB400SIM", "OTHER"});
  ASSERT_EQ(entry<PFN_APPCSYSLIST>(lib_, "fAPPCSYSLIST")(0, list), kAdOk);
  EXPECT_EQ(last().size(), 258u);
  // Each system takes 8 EBCDIC bytes filled up with blanks, so OTHER becomes five letters and
  // three blanks, and a zero byte follows the last entry.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list), 16), std::string(reinterpret_cast<const char*>(
                                                                  hs_ebcdic("NB400SIMOTHER   ").data()), 16));
  EXPECT_EQ(list[16], 0);

  auto userid = entry<PFN_APPCUSERID>(lib_, "fAPPCUSERID");
  struct Case {
    // The length the router reports, which need not match its text.
    uint8_t router_length;
    const char* router_user;
    const char* system;
    uint8_t length;
    const char* user;
    const char* sent;   // the 8 EBCDIC bytes of the system name, as ANSI
  };
  // A length of 5 cuts JSMITH to JSMIT. A length of 11 is more than the 10 characters a user id
  // may have and gives an empty one. The system name ends at its first blank and is cut to 8
  // characters, without a change of case.
  const Case cases[] = {
      {5, "JSMITH", "NB400SIM", 5, "JSMIT", "NB400SIM"},
      {10, "ABCDEFGHIJ", "ab c", 10, "ABCDEFGHIJ", "ab      "},
      {0, "X", "SYS", 0, "", "SYS     "},
      {11, "ABCDEFGHIJ", "LONGSYSTEMNAME", 0, "", "LONGSYST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    dos_router_set_user(c.router_length, c.router_user);
    uint8_t n = 0xCC;
    char user[11];
    // With no zero byte left in the buffer, the string compare below succeeds only if the adapter
    // ends the user id itself.
    std::memset(user, 'x', sizeof user);
    ASSERT_EQ(userid(&n, user, c.system), kAdOk);
    EXPECT_EQ(n, c.length);
    EXPECT_STREQ(user, c.user);
    const auto& b = last();
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(b[1], 16);
    EXPECT_EQ(bytes(b, 2, 8), std::string(reinterpret_cast<const char*>(hs_ebcdic(c.sent).data()), 8));
  }
}

TEST_F(Pcs, VersionRecordAndRouterFound) {
  uint8_t record[kVersionRecordSize];
  std::memset(record, 0xCC, sizeof record);
  ASSERT_EQ(entry<PFN_APPCVER>(lib_, "fAPPCVER")(record), kAdOk);
  EXPECT_EQ(record[0], 0x20);
  // Each version text takes six bytes, five characters and the closing zero, which puts the next
  // one at byte 8.
  EXPECT_STREQ(reinterpret_cast<char*>(record + 2), "00.20");
  EXPECT_STREQ(reinterpret_cast<char*>(record + 8), "01.00");
  EXPECT_EQ(record[14], 0x32);
  EXPECT_EQ(record[15], 0);
  EXPECT_EQ(record[16], 1);
  EXPECT_EQ(record[17], 4);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 18), "PCS1");
  sna_reset();
  load();
  // Filled again so that the zero at byte 18, an empty router name, must come from this call.
  std::memset(record, 0xCC, sizeof record);
  entry<PFN_APPCVER>(lib_, "fAPPCVER")(record);
  EXPECT_EQ(record[18], 0);
}

// The library start finds the router by the marks at its entry; without
// one it uses no router, and an entry at the very end of its segment is
// passed over rather than read beyond it.
TEST_F(Pcs, FindingTheRouter) {
  struct Case {
    uint8_t vector;
    DosRouterMark mark;
    uint16_t entry;
    bool found;
  };
  // Vectors 0x60 to 0x68 appear here with a router found, while 0x5F just below them is not
  // searched. An entry at 0xFFF8 leaves 8 bytes before the end of its segment, and a handler
  // without a mark is not taken for a router.
  const Case cases[] = {
      {0x68, DosRouterMark::VersionWord, 0x0100, true}, {0x60, DosRouterMark::VersionWord, 0x0100, true},
      {0x65, DosRouterMark::VerodaAt259, 0x0200, true}, {0x65, DosRouterMark::VerodaAt3, 0x0200, true},
      {0x66, DosRouterMark::VerodaAfter69, 0x0200, true}, {0x66, DosRouterMark::None, 0x0200, false},
      {0x5F, DosRouterMark::VersionWord, 0x0100, false}, {0x68, DosRouterMark::VersionWord, 0xFFF8, false},
  };
  for (const Case& c : cases) {
    // The trace number holds both values: vector 0x68 is 104, so its cases show as 10400 plus the
    // number of the mark.
    SCOPED_TRACE(int(c.vector) * 100 + int(c.mark));
    sna_reset();
    dos_router_register(c.vector, "RT42", c.mark, c.entry);
    load();
    uint8_t list[256];
    // The system list serves as the probe because it cannot be answered without a router.
    const AdapterResult r = entry<PFN_APPCSYSLIST>(lib_, "fAPPCSYSLIST")(0, list);
    EXPECT_EQ(r, c.found ? kAdOk : kAdNoRouter);
    uint8_t record[kVersionRecordSize];
    entry<PFN_APPCVER>(lib_, "fAPPCVER")(record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 18)), c.found ? "RT42" : "");
  }
  // In real mode the library does not look for the router.
  sna_reset();
  dos_router_register(0x68, "RT42");
  // The flags matter only while the library starts, so they are put back straight after load().
  // The later call still finds no router, although one is registered.
  set_win_flags(WF_CPU286);
  load();
  set_win_flags(0);
  uint8_t list[256];
  EXPECT_EQ(entry<PFN_APPCSYSLIST>(lib_, "fAPPCSYSLIST")(0, list), kAdNoRouter);
}

}  // namespace
