// The router-API adapter over the router library and the stand-in stack:
// the refusals before an allocation has found the router, the allocation's
// checks, a conversation's data and turns, the router's answers turned
// into primary and secondary codes, the system list, the version record
// and the entries that need no router call.
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapter.h"
#include "routerfixture.h"

namespace {

using namespace rtrtest;
using namespace nbwin::testing;

const uint8_t kTp[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// iconv's table of one byte to one byte, 0xFF where it has none.
std::vector<uint8_t> iconv_table(const char* from, const char* to) {
  std::vector<uint8_t> t(256, 0xFF);
  // iconv_open takes the target code first and the source second, the reverse of this function's
  // parameters.
  iconv_t cd = iconv_open(to, from);
  // An empty table cannot equal the 256 bytes it is compared with, so an unknown code page fails
  // the test instead of passing it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[8];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    // Puts the converter back in its initial state, so that a byte that failed cannot affect the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Counts only a conversion that yields exactly one byte. From IBM850 to IBM037, 0x41 gives the
    // single byte 0xC1 and is stored; an error or a longer result leaves 0xFF.
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && sizeof out - ol == 1)
      t[static_cast<size_t>(b)] = static_cast<uint8_t>(out[0]);
  }
  iconv_close(cd);
  return t;
}

class Ehn : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // PLU0 has a stored user and password and does not ask, so conversations with it sign on
    // without a dialog. PLU1 has only a name and serves as the second entry of the system list.
    ini("[ZGCFT]\nPLU0=NB400SIM\nASK0=N\nUID0=" + user_ + "\nPWD0=" + scrambled(password_) +
        "\nPLU1=SHORT\n");
    load();
    // In force only until SetUp returns, which is long enough for LoadLibrary to find the adapter
    // in the program directory.
    nbtest::ScopedProgDir dir(NB_PROGRAM_DIR);
    ehn_ = LoadLibrary("QUILNEHN.DLL");
    ASSERT_GE(ehn_, 32);
  }
  void TearDown() override {
    // The adapter is released before the base fixture takes down what lies beneath it. The handle
    // is still 0 if SetUp stopped early.
    if (ehn_ >= 32) FreeLibrary(ehn_);
    RouterTest::TearDown();
  }
  template <typename T>
  T fn(const char* name) {
    return entry<T>(ehn_, name);
  }
  // Reorders the arguments for the entry, where the system comes before the program name. The
  // three "IGNORED" texts must have no effect: the host log later shows the user from NB400.INI.
  AdapterResult allocate(uint16_t type, uint16_t sync, const char* tp, const char* system, uint32_t& id,
                         uint16_t& p, uint32_t& s) {
    return fn<PFN_APPCALLOCATE>("fAPPCALLOCATE")(0, kTp, 4096, type, sync, system, tp, "IGNORED",
                                                 "IGNORED", "IGNORED", 0, nullptr, &id, &p, &s);
  }
  // Opens a conversation with the host's ECHO program and leaves ending it to the caller. It uses
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  uint32_t conversation(const char* system = "NB400SIM") {
    uint32_t id = 0;
    uint16_t p = 9;
    uint32_t s = 9;
    EXPECT_EQ(allocate(1, 0, "ECHO", system, id, p, s), kAdOk);
    EXPECT_EQ(p, 0);
    EXPECT_NE(id, 0u);
    return id;
  }
  HINSTANCE ehn_ = 0;
};

TEST_F(Ehn, BeforeAnAllocationFoundTheRouterConversationsAreRefused) {
  uint16_t p = 0, length = 0;
  uint32_t s = 0;
  uint8_t rts = 0, what = 0, buf[8], len8 = 0;
  char user[12] = {};
  // Id 1 was never handed out, but the result is kAdInformation and not a parameter check: without
  // a router the adapter refuses before it looks at a conversation.
  EXPECT_EQ(fn<PFN_APPCCONFIRM>("fAPPCCONFIRM")(kTp, 1, &rts, &p, &s), kAdInformation);
  EXPECT_EQ(fn<PFN_APPCFLUSH>("fAPPCFLUSH")(kTp, 1, &p, &s), kAdInformation);
  EXPECT_EQ(fn<PFN_APPCDEALLOC>("fAPPCDEALLOC")(kTp, 1, 1, &p, &s), kAdInformation);
  EXPECT_EQ(fn<PFN_APPCRCVWAIT>("fAPPCRCVWAIT")(kTp, 1, 1, 8, buf, &length, &what, &rts, &p, &s), kAdInformation);
  EXPECT_EQ(fn<PFN_APPCSENDDATA>("fAPPCSENDDATA")(kTp, 1, 1, buf, &rts, &p, &s, nullptr, nullptr), kAdInformation);
  // The user id query needs it too, even with the router running.
  EXPECT_EQ(fn<PFN_APPCUSERID>("fAPPCUSERID")(&len8, user, "NB400SIM"), kAdNoRouter);
  uint8_t record[kVersionRecordSize];
  EXPECT_EQ(fn<PFN_APPCVER>("fAPPCVER")(record), kAdOk);
  // The signature is an empty string until an allocation has found the router; after one it reads
  // "KOPL".
  EXPECT_EQ(record[kVrSignature], 0);
  // This query does not depend on an allocation: it reports the router as loaded while the entries
  // above are still refused.
  EXPECT_EQ(fn<PFN_APPCISRTRLOADED>("fAPPCISRTRLOADED")(0), 1);
}

TEST_F(Ehn, AllocationChecks) {
  // One character more than the 64 an APPC transaction program name may have.
  const std::string long_tp(65, 'T');
  // The row with a bad type, a bad sync level and an empty name reports the type, so the type is
  // checked first. An empty name, a null one and one that is too long share one code.
  const struct {
    uint16_t type, sync;
    const char* tp;
    uint32_t secondary;
  } rows[] = {
      {3, 0, "ECHO", kAsBadConversationType}, {0, 3, "ECHO", kAsBadSyncLevel},
      {3, 3, "", kAsBadConversationType},    {0, 0, "", kAsBadTpName},
      {0, 0, nullptr, kAsBadTpName},          {0, 0, long_tp.c_str(), kAsBadTpName},
      {2, 0, "ECHO", kAsBadConversationType}, {0, 2, "ECHO", kAsBadSyncLevel},
  };
  for (const auto& row : rows) {
    uint32_t id = 5, s = 0;
    uint16_t p = 0;
    EXPECT_EQ(allocate(row.type, row.sync, row.tp, "NB400SIM", id, p, s), kAdVerbFailed);
    EXPECT_EQ(p, kApParameterCheck);
    EXPECT_EQ(s, row.secondary);
    // The id went in as 5, so a refused allocation clears it.
    EXPECT_EQ(id, 0u);
  }
  // All the refusals above were made before anything reached the host.
  EXPECT_TRUE(host_log().empty());
  // A system the router does not know fails as every router failure does.
  uint32_t id = 5, s = 0;
  uint16_t p = 0;
  // Type 0 and sync level 1 pass the adapter's own checks, so this failure comes from the router's
  // answer.
  EXPECT_EQ(allocate(0, 1, "ECHO", "NOSUCH", id, p, s), kAdVerbFailed);
  EXPECT_EQ(p, kApParameterCheck);
  EXPECT_EQ(s, 17u);
}

// The emulators name the system in ANSI; a name in EBCDIC is taken too.
TEST_F(Ehn, AConversationCarriesRecordsAndTurns) {
  for (const char* system : {"NB400SIM", "\xD5\xC2\xF4\xF0\xF0\xE2\xC9\xD4"}) {
    const uint32_t id = conversation(system);
    uint8_t record[kVersionRecordSize];
    fn<PFN_APPCVER>("fAPPCVER")(record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + kVrSignature)), "KOPL");
    // The first two bytes are the record's length and count themselves: 2 + 3 letters = 5.
    const uint8_t data[] = {0, 5, 'D', 'A', 'T'};
    uint8_t rts = 9, what = 99, buf[16] = {};
    uint16_t p = 9, length = 0;
    uint32_t s = 9;
    EXPECT_EQ(fn<PFN_APPCSENDDATA>("fAPPCSENDDATA")(kTp, id, 5, data, &rts, &p, &s, nullptr, nullptr), kAdOk);
    EXPECT_EQ(rts, 0);
    // ECHO sends the record back unchanged. The turn arrives with a receive of its own, so a first
    // receive gives the data with kWrComplete and a second gives kWrSend.
    EXPECT_EQ(fn<PFN_APPCRCVWAIT>("fAPPCRCVWAIT")(kTp, id, 1, 16, buf, &length, &what, &rts, &p, &s), kAdOk);
    EXPECT_EQ(what, kWrComplete);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(buf, data, 5), 0);
    EXPECT_EQ(fn<PFN_APPCRCVWAIT>("fAPPCRCVWAIT")(kTp, id, 1, 16, buf, &length, &what, &rts, &p, &s), kAdOk);
    EXPECT_EQ(what, kWrSend);
    // Nothing waiting: call again.
    EXPECT_EQ(fn<PFN_APPCPPRCV>("fAPPCPPRCV")(kTp, id, &p, &s), kAdOk);
    EXPECT_EQ(fn<PFN_APPCRCVIMMD>("fAPPCRCVIMMD")(kTp, id, 1, 16, buf, &length, &what, &rts, &p, &s, nullptr,
                                                  nullptr),
              kAdVerbFailed);
    // The turn was given away with nothing sent, so ECHO has nothing to return. An immediate
    // receive reports that as a failed verb with this primary code, and callers must treat it as a
    // reason to try again, not as an error.
    EXPECT_EQ(p, kApNoDataYet);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(length, 0);
    // No buffer.
    EXPECT_EQ(fn<PFN_APPCRCVIMMD>("fAPPCRCVIMMD")(kTp, id, 1, 0, buf, &length, &what, &rts, &p, &s, nullptr,
                                                  nullptr),
              kAdVerbFailed);
    // The size decides: buf is a valid pointer here, but a maximum of 0 counts as no buffer.
    EXPECT_EQ(s, kAsNoBuffer);
    uint8_t a[8], b[8], c[11] = {};
    EXPECT_EQ(fn<PFN_APPCGETATTR>("fAPPCGETATTR")(kTp, id, nullptr, a, b, c, &p, &s), kAdOk);
    // Reads the same on both passes, also when the system was named in EBCDIC. The buffer has no
    // terminator, hence the length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 8), "NB400SIM");
    EXPECT_EQ(fn<PFN_APPCDEALLOC>("fAPPCDEALLOC")(kTp, id, 2, &p, &s), kAdOk);
    // Each pass must leave no conversation open in the stack before the next one starts.
    EXPECT_EQ(sna_conversations(), 0);
  }
  const auto log = host_log();
  // One entry for each spelling of the system name, so both reached the same host.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].tp_name, "ECHO");
  EXPECT_EQ(log[1].user, user_);
}

// One failure injected at the bottom of the chain and what the emulator sees at the top, after the
// router library and then the adapter have each translated it.
struct AnswerCase {
  const char* name;
  uint16_t verb;           // the stack's verb that fails
  uint16_t stack_primary;
  AdapterResult result;
  uint16_t primary;
  uint32_t secondary;
};

// The router's answers reach the emulators as "call again", "busy",
// "deallocated" or the one parameter check.
TEST_F(Ehn, RouterAnswersBecomeTheAdaptersCodes) {
  // The entry matters as much as the code. 0xF002 is kApBusy on send but kApNoDataYet on flush and
  // request to send; 0x0009 is kApDeallocNormal on an immediate receive but a parameter check with
  // 17 on a waiting one.
  const AnswerCase rows[] = {
      {"flush nothing yet", kSnaFlush, 0x0014, kAdVerbFailed, kApNoDataYet, 0},
      {"flush busy", kSnaFlush, 0xF002, kAdVerbFailed, kApNoDataYet, 0},
      {"flush failure", kSnaFlush, 0x0010, kAdVerbFailed, kApParameterCheck, 17},
      {"send busy", kSnaSendData, 0xF002, kAdVerbFailed, kApBusy, 0},
      {"send nothing yet", kSnaSendData, 0x0014, kAdVerbFailed, kApNoDataYet, 0},
      {"send abend", kSnaSendData, 0x0006, kAdVerbFailed, kApParameterCheck, 17},
      {"receive immediate deallocated", kSnaReceiveImmediate, 0x0009, kAdVerbFailed, kApDeallocNormal, 0},
      {"receive and wait deallocated", kSnaReceiveAndWait, 0x0009, kAdVerbFailed, kApParameterCheck, 17},
      {"receive immediate nothing yet", kSnaReceiveImmediate, 0x0014, kAdVerbFailed, kApNoDataYet, 0},
      {"receive and wait failure", kSnaReceiveAndWait, 0x0010, kAdVerbFailed, kApParameterCheck, 17},
      {"confirmed state check", kSnaConfirmed, 0x0002, kAdVerbFailed, kApParameterCheck, 17},
      {"request to send busy", kSnaRequestToSend, 0xF002, kAdVerbFailed, kApNoDataYet, 0},
      {"send error failure", kSnaSendError, 0x0010, kAdVerbFailed, kApParameterCheck, 17},
  };
  // One conversation serves all the rows. The row after the first deallocated one still expects an
  // ordinary answer, so a reported deallocation must not make the adapter forget the id.
  const uint32_t id = conversation();
  for (const AnswerCase& c : rows) {
    SCOPED_TRACE(c.name);
    // The secondary code 0x52 goes in with each failure and is expected back from none: the
    // adapter reports 0 or 17 instead.
    sna_inject(c.verb, c.stack_primary, 0x52);
    // Set to 9 so that codes and flags the adapter fails to write are noticed.
    uint16_t p = 9, length = 9;
    uint32_t s = 9;
    uint8_t rts = 9, what = 9, buf[8];
    const uint8_t data[2] = {0, 2};
    AdapterResult got = 0;
    switch (c.verb) {
      case kSnaFlush: got = fn<PFN_APPCFLUSH>("fAPPCFLUSH")(kTp, id, &p, &s); break;
      case kSnaSendData:
        got = fn<PFN_APPCSENDDATA>("fAPPCSENDDATA")(kTp, id, 2, data, &rts, &p, &s, nullptr, nullptr);
        // The flag must be cleared on a failure too, not left at its starting 9.
        EXPECT_EQ(rts, 0);
        break;
      case kSnaReceiveImmediate:
        got = fn<PFN_APPCRCVIMMD>("fAPPCRCVIMMD")(kTp, id, 1, 8, buf, &length, &what, &rts, &p, &s, nullptr, nullptr);
        EXPECT_EQ(rts, 0);
        break;
      case kSnaReceiveAndWait:
        got = fn<PFN_APPCRCVWAIT>("fAPPCRCVWAIT")(kTp, id, 1, 8, buf, &length, &what, &rts, &p, &s);
        EXPECT_EQ(rts, 0);
        break;
      case kSnaConfirmed: got = fn<PFN_APPCCONFIRMED>("fAPPCCONFIRMED")(kTp, id, &p, &s); break;
      case kSnaRequestToSend: got = fn<PFN_APPCRTS>("fAPPCRTS")(kTp, id, &p, &s); break;
      case kSnaSendError: got = fn<PFN_APPCSENDERR>("fAPPCSENDERR")(kTp, id, &rts, &p, &s); break;
      // A row with a verb not handled above makes no call, so p stays 9 and the checks below fail.
      default: break;
    }
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(p, c.primary);
    EXPECT_EQ(s, c.secondary);
  }
}

TEST_F(Ehn, SystemListInEbcdicWithZerosAfterTheNames) {
  uint8_t list[kAdapterSysListSize];
  // Filled with a value other than zero, so the zeros expected after the names must have been
  // written by the adapter.
  std::memset(list, 0x55, sizeof list);
  ASSERT_EQ(fn<PFN_APPCSYSLIST>("fAPPCSYSLIST")(0, list), kAdOk);
  std::vector<uint8_t> want(kAdapterSysListSize, 0);
  // The names of PLU0 and PLU1 in the order of NB400.INI. The first fills 8 bytes, so the second
  // starts at offset 8 with nothing between them; its 5 bytes end at 13, and the rest of the list
  // is zero.
  const uint8_t names[] = {0xD5, 0xC2, 0xF4, 0xF0, 0xF0, 0xE2, 0xC9, 0xD4, 0xE2, 0xC8, 0xD6, 0xD9, 0xE3};
  std::copy(std::begin(names), std::end(names), want.begin());
  EXPECT_EQ(std::vector<uint8_t>(list, list + kAdapterSysListSize), want);
}

TEST_F(Ehn, EntriesWithoutARouterCall) {
  uint8_t tp[8] = {};
  uint16_t p = 9;
  uint32_t s = 9;
  EXPECT_EQ(fn<PFN_APPCTPSTARTED>("fAPPCTPSTARTED")("        ", "QIWS", tp, &p, &s), kAdOk);
  // The adapter makes up this fixed id itself.
  EXPECT_EQ(std::vector<uint8_t>(tp, tp + 8), (std::vector<uint8_t>{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x43, 0x10}));
  EXPECT_EQ(p, 0);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(fn<PFN_APPCTPENDED>("fAPPCTPENDED")(tp, 0, &p, &s), kAdOk);
  EXPECT_EQ(sna_tps(), 0);
  // The tables come from the router's table library; without it there are none.
  uint8_t table[256];
  // A table type it does not know is refused before the two valid ones are tried.
  EXPECT_EQ(fn<PFN_APPCGETXLAT>("fAPPCGETXLAT")(5, table), kAdBadTableType);
  ASSERT_EQ(fn<PFN_APPCGETXLAT>("fAPPCGETXLAT")(kXlatPcToHost, table), kAdOk);
  EXPECT_EQ(std::vector<uint8_t>(table, table + 256), iconv_table("IBM850", "IBM037"));
  ASSERT_EQ(fn<PFN_APPCGETXLAT>("fAPPCGETXLAT")(kXlatHostToPc, table), kAdOk);
  EXPECT_EQ(std::vector<uint8_t>(table, table + 256), iconv_table("IBM037", "IBM850"));
  {
    // With an empty program directory the table library cannot be found. The same requests
    // succeeded just before, so the adapter must look for the library on each call and not keep an
    // earlier table. The two directions fail with different codes.
    nbtest::ScratchDir empty;
    nbtest::ScopedProgDir dir(empty.path);
    EXPECT_EQ(fn<PFN_APPCGETXLAT>("fAPPCGETXLAT")(kXlatPcToHost, table), kAdRealModeFailed);
    EXPECT_EQ(fn<PFN_APPCGETXLAT>("fAPPCGETXLAT")(kXlatHostToPc, table), kAdBadTableType);
  }
  // RTRAPPC has no user id query: once the router is found, no user id.
  const uint32_t id = conversation();
  uint8_t length = 9;
  char user[12] = {};
  // Differs from the kAdNoRouter given before an allocation: the router is there now, but it has
  // no such call. The length is cleared from 9 to 0.
  EXPECT_EQ(fn<PFN_APPCUSERID>("fAPPCUSERID")(&length, user, "NB400SIM"), kAdUserIdUnavailable);
  EXPECT_EQ(length, 0);
  // Ends the conversation that was opened only to make the adapter find its router.
  fn<PFN_APPCDEALLOC>("fAPPCDEALLOC")(tp, id, 1, &p, &s);
}

}  // namespace
