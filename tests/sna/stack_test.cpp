// The stand-in SNA stack on its own: the code-page tables against iconv,
// the far-pointer table, and the conversation model over loopback to
// hostsim's APPC listener, driven with raw verb blocks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "appclisten.h"
#include "hostsim.h"
#include "startup.h"
#include "win/sna.h"
#include "win/testing_sna.h"

namespace {

using namespace nbwin::testing;

// Every byte but the verb code is zero, so a test sets just the fields it needs. The code goes in
// low byte first, and size must be at least 2.
std::vector<uint8_t> verb_block(uint16_t verb, size_t size) {
  std::vector<uint8_t> b(size, 0);
  b[0] = static_cast<uint8_t>(verb);
  b[1] = static_cast<uint8_t>(verb >> 8);
  return b;
}
// The return codes are stored high byte first, unlike the other numbers in the block: F0 02 reads
// as 0xF002. Reading them with get16 would swap them.
uint16_t primary(const std::vector<uint8_t>& b) { return static_cast<uint16_t>(b[4] << 8 | b[5]); }
// The bytes are widened before the shift, so a high byte of 0x80 or more cannot run into a sign
// bit.
uint32_t secondary(const std::vector<uint8_t>& b) {
  return uint32_t{b[6]} << 24 | uint32_t{b[7]} << 16 | uint32_t{b[8]} << 8 | b[9];
}
// Parameters go in low byte first: 437, which is 0x01B5, becomes B5 01. The caller makes sure that
// at + 1 lies within the block.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Reads back what put32 wrote; used for the conversation id that ALLOCATE returns.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// iconv's answer for one byte, or -1 where it has none.
int iconv_cell(const char* from, const char* to, int byte) {
  // iconv_open takes the target first, the reverse of this function's own order.
  iconv_t cd = iconv_open(to, from);
  // An unknown code page gives -2, apart from the -1 of an unmapped byte, so that a missing iconv
  // table fails the test instead of passing as 256 unmapped cells.
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(byte), out[8];
  char* ip = &in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // A cell counts as mapped only if exactly one byte came out: an answer of two bytes, or none,
  // cannot stand in a 256-byte table.
  if (r == static_cast<size_t>(-1) || sizeof out - ol != 1) return -1;
  // The cast keeps bytes from 0x80 up positive; 0xC1 must come back as 193, not as a negative
  // number that would mean no mapping.
  return static_cast<uint8_t>(out[0]);
}

TEST(SnaCodePages, TablesAreIconvsWithTheCallersFillWhereItHasNone) {
  struct Case {
    uint16_t from, to;
    const char *iconv_from, *iconv_to;
  };
  const Case cases[] = {
      {437, 37, "IBM437", "IBM037"}, {37, 437, "IBM037", "IBM437"},
      {850, 273, "IBM850", "IBM273"}, {500, 850, "IBM500", "IBM850"},
  };
  sna_reset();
  for (const Case& c : cases) {
    uint8_t table[256];
    // The block has only four bytes for a pointer, so the table is named by a token registered
    // with its size. It must stay registered until the call is over.
    const uint32_t token = far_ptr_register(table, sizeof table);
    auto b = verb_block(kSnaGetCpConvertTable, 20);
    put16(b, 10, c.from);
    put16(b, 12, c.to);
    put32(b, 14, token);
    // The caller's fill byte, which the stack has to put in each cell that has no equivalent.
    b[19] = 0xEE;
    ACSSVC(b.data());
    far_ptr_release(token);
    ASSERT_EQ(primary(b), 0) << c.from << "->" << c.to;
    int unmapped = 0;
    for (int i = 0; i < 256; ++i) {
      const int want = iconv_cell(c.iconv_from, c.iconv_to, i);
      ASSERT_NE(want, -2);
      if (want < 0) ++unmapped;
      EXPECT_EQ(table[i], want < 0 ? 0xEE : want) << c.from << "->" << c.to << " cell " << i;
    }
    if (c.from == 437) {
      EXPECT_GT(unmapped, 0) << "box-drawing cells have no EBCDIC equivalent";
    }
  }
  // One block for each of the four pairs, counted since the reset before the loop.
  EXPECT_EQ(sna_blocks().size(), 4u);
}

TEST(SnaCodePages, UnknownPairsAndBadPointersAreRefused) {
  sna_reset();
  uint8_t table[256];
  const uint32_t token = far_ptr_register(table, sizeof table);
  auto b = verb_block(kSnaGetCpConvertTable, 20);
  put16(b, 10, 437);
  // A target code page the stack does not know; the pointer is good, so the code page is what gets
  // refused.
  put16(b, 12, 1141);
  put32(b, 14, token);
  ACSSVC(b.data());
  EXPECT_EQ(primary(b), kSnaParameterCheck);
  EXPECT_EQ(secondary(b), kSnaBadCodePage);
  // The code page is made valid again so that the bad token is the only thing left to refuse.
  put16(b, 12, 37);
  put32(b, 14, token + 1);
  ACSSVC(b.data());
  EXPECT_EQ(secondary(b), kSnaBadFarPointer);
  far_ptr_release(token);
  // A buffer shorter than the table is refused too.
  const uint32_t small = far_ptr_register(table, 100);
  put32(b, 14, small);
  ACSSVC(b.data());
  EXPECT_EQ(secondary(b), kSnaBadFarPointer);
  far_ptr_release(small);
}

// A transaction program and a conversation on the listener, driven verb
// by verb.
class SnaConversation : public ::testing::Test {
 protected:
  // The listener must be running before its port can be given to the stack, and the transaction
  // program comes last. Its id is read from byte 18 of the answer, while later blocks carry it at
  // byte 10.
  void SetUp() override {
    sna_reset();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    HsAppcOptions o;
    o.settings = settings_;
    server_ = hs_appc_start(o);
    ASSERT_NE(server_, nullptr);
    sna_set_partner_port(hs_appc_port(server_));
    auto b = verb_block(kSnaTpStarted, 90);
    APPC(b.data());
    ASSERT_EQ(primary(b), 0);
    std::memcpy(tp_, b.data() + 18, 8);
  }
  // The stack lets go of its conversations before the listener they are connected to is stopped.
  void TearDown() override {
    sna_reset();
    hs_appc_stop(server_);
  }
  // Starts the block of a conversation verb with the program's id and the current conversation's
  // id. Call allocate() first, as conv_ is 0 until then.
  std::vector<uint8_t> conv_block(uint16_t verb, size_t size) {
    auto b = verb_block(verb, size);
    std::memcpy(b.data() + 10, tp_, 8);
    put32(b, 18, conv_);
    return b;
  }
  // ALLOCATE with security "program" and the start-up request as PIP.
  std::vector<uint8_t> allocate(const std::string& user, const std::string& password, uint8_t sync = 1) {
    auto b = verb_block(kSnaAllocate, 180);
    std::memcpy(b.data() + 10, tp_, 8);
    b[23] = sync;
    // The program name's field is 64 bytes of EBCDIC blanks, of which the name then covers the
    // first 8.
    std::memset(b.data() + 52, 0x40, 64);
    const auto name = hs_ebcdic("QIWS5250");
    std::memcpy(b.data() + 52, name.data(), name.size());
    b[116] = 2;
    std::string u = user, p = password;
    // Both are brought to exactly 10 characters, because the copies below read 10 bytes whatever
    // the length of the name.
    u.resize(10, ' ');
    p.resize(10, ' ');
    std::memcpy(b.data() + 128, hs_ebcdic(p).data(), 10);
    std::memcpy(b.data() + 138, hs_ebcdic(u).data(), 10);
    std::vector<uint8_t> pip = sna_startup_request();
    const uint32_t token = far_ptr_register(pip.data(), pip.size());
    // The length of the block sna_startup_request() builds; the two must change together.
    put16(b, 148, 41);
    put32(b, 150, token);
    APPC(b.data());
    far_ptr_release(token);
    // Taken from the answer whether or not it succeeded, so a refused ALLOCATE sets conv_ back to
    // 0 and a second good one replaces the first.
    conv_ = get32(b, 18);
    return b;
  }
  std::vector<uint8_t> receive(bool wait, uint16_t max, std::vector<uint8_t>& data) {
    // The buffer is given its full size for the stack to write into, and is cut down afterwards to
    // the length reported in byte 30.
    data.assign(max, 0);
    const uint32_t token = far_ptr_register(data.data(), data.size());
    auto b = conv_block(wait ? kSnaReceiveAndWait : kSnaReceiveImmediate, 41);
    b[25] = 1;
    put16(b, 28, max);
    put32(b, 32, token);
    APPC(b.data());
    far_ptr_release(token);
    data.resize(get16(b, 30));
    return b;
  }
  std::vector<uint8_t> send(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> copy = record;
    const uint32_t token = far_ptr_register(copy.data(), copy.size());
    auto b = conv_block(kSnaSendData, 32);
    // The length field has 16 bits, so a record may be at most 65535 bytes. The records the tests
    // send start with their own length: 00 04 for four bytes.
    put16(b, 24, static_cast<uint16_t>(copy.size()));
    put32(b, 26, token);
    APPC(b.data());
    far_ptr_release(token);
    return b;
  }
  std::string user() { return settings_.demo_user; }
  std::string password() { return settings_.users[settings_.demo_user]; }

  HsSettings settings_;
  HsAppcServer* server_ = nullptr;
  uint8_t tp_[8] = {};
  uint32_t conv_ = 0;
};

TEST_F(SnaConversation, ThePartnerChecksUserAndPassword) {
  auto b = allocate(user(), "wrong");
  EXPECT_EQ(primary(b), kSnaAllocationError);
  EXPECT_EQ(secondary(b), kSnaSecurityNotValid);
  EXPECT_EQ(conv_, 0u);
  b = allocate("NOBODY", "x");
  EXPECT_EQ(secondary(b), kSnaSecurityNotValid);
  b = allocate(user(), password());
  EXPECT_EQ(primary(b), 0);
  EXPECT_NE(conv_, 0u);
  const auto convs = hs_appc_conversations(server_);
  // The listener keeps an entry for the refused attempts too, so the good one is number 2, while
  // the stack counts just the one conversation.
  ASSERT_EQ(convs.size(), 3u);
  EXPECT_TRUE(convs[0].security_failed && convs[1].security_failed);
  EXPECT_FALSE(convs[2].security_failed);
  EXPECT_EQ(convs[2].tp_name, "QIWS5250");
  EXPECT_EQ(sna_conversations(), 1);
}

// The half-duplex turns: the host's record comes in pieces no longer than
// the receive's maximum, then the turn; receive immediate with nothing
// waiting is "unsuccessful"; sending in receive state is a state check.
TEST_F(SnaConversation, TurnsPiecesAndStateChecks) {
  ASSERT_EQ(primary(allocate(user(), password())), 0);
  // After the sign-on screen the host sends a long record, then the turn.
  std::vector<uint8_t> record(700, 0x40);
  // The record begins with its own length, high byte first: 0x02BC is 700.
  record[0] = 0x02, record[1] = 0xBC;
  // The listener must have the conversation before number 0 can be used to queue a record for it.
  ASSERT_TRUE(hs_appc_wait(server_, 1, 2000));
  hs_appc_queue(server_, 0, record, true);
  // This hands the turn to the host, so the send that follows is refused.
  auto b = conv_block(kSnaPrepareToReceive, 24);
  APPC(b.data());
  ASSERT_EQ(primary(b), 0);
  EXPECT_EQ(primary(send({0x00, 0x04, 0x12, 0xA0})), kSnaStateCheck);
  std::vector<uint8_t> data, whole;
  std::vector<uint16_t> whats;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    // A receive that does not wait may find nothing yet, so the loop asks again every 2 ms until
    // the five seconds are up.
    b = receive(false, 256, data);
    if (primary(b) == kSnaUnsuccessful) {
      ASSERT_LT(std::chrono::steady_clock::now(), end);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ASSERT_EQ(primary(b), 0) << std::hex << secondary(b);
    whats.push_back(get16(b, 22));
    // The turn comes without data, so the loop ends before anything is appended.
    if (whats.back() == kSnaWrSend) break;
    whole.insert(whole.end(), data.begin(), data.end());
  }
  // ... then the long record in three pieces, then the turn.
  ASSERT_GE(whats.size(), 5u);
  // 700 bytes in pieces of at most 256 are 256 + 256 + 188, hence two incomplete pieces and a
  // complete one before the turn. What came earlier belongs to the sign-on. The size check above
  // makes stepping back four safe to do.
  const std::vector<uint16_t> tail(whats.end() - 4, whats.end());
  EXPECT_EQ(tail, (std::vector<uint16_t>{kSnaWrDataIncomplete, kSnaWrDataIncomplete, kSnaWrDataComplete,
                                         kSnaWrSend}));
  EXPECT_EQ(std::vector<uint8_t>(whole.end() - 700, whole.end()), record);
  // With the turn back on this side the roles are reversed: receiving is now the state check and
  // sending works.
  b = receive(false, 256, data);
  EXPECT_EQ(primary(b), kSnaStateCheck);
  EXPECT_EQ(primary(send({0x00, 0x04, 0x12, 0xA0})), 0);
}

TEST_F(SnaConversation, ConfirmRequestToSendAndAbnormalEnds) {
  ASSERT_EQ(primary(allocate(user(), password())), 0);
  auto b = conv_block(kSnaConfirm, 23);
  APPC(b.data());
  EXPECT_EQ(primary(b), 0);
  EXPECT_EQ(hs_appc_conversations(server_).at(0).confirms, 1);
  b = conv_block(kSnaPrepareToReceive, 24);
  APPC(b.data());
  b = conv_block(kSnaRequestToSend, 22);
  APPC(b.data());
  EXPECT_EQ(primary(b), 0);
  // The host hands the turn back after its screen, as asked.
  std::vector<uint8_t> data;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    b = receive(true, 512, data);
    ASSERT_EQ(primary(b), 0);
  } while (get16(b, 22) != kSnaWrSend && std::chrono::steady_clock::now() < end);
  EXPECT_EQ(get16(b, 22), kSnaWrSend);
  // The host ends abnormally: the next send says so and the conversation
  // is over; a local deallocation frees it.
  hs_appc_abend(server_, 0);
  // The listener closes in its own time, so this polls for at most 200 times 5 ms, one second.
  for (int i = 0; i < 200 && !hs_appc_conversations(server_).at(0).closed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The host's mark says nothing about when the stack on this side notices the end, so it gets a
  // little longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(primary(send({0x00, 0x04, 0x12, 0xA0})), kSnaDeallocAbendProg);
  // The abnormal end is reported once; after that the conversation is merely in the wrong state
  // for sending.
  EXPECT_EQ(primary(send({0x00, 0x04, 0x12, 0xA0})), kSnaStateCheck);
  b = conv_block(kSnaDeallocate, 30);
  b[23] = 5;
  APPC(b.data());
  EXPECT_EQ(primary(b), 0);
  EXPECT_EQ(sna_conversations(), 0);
}

TEST_F(SnaConversation, SyncLevelNoneRefusesConfirm) {
  // The last argument is the sync level, 0 for none, which leaves nothing for CONFIRM to work
  // with.
  ASSERT_EQ(primary(allocate(user(), password(), 0)), 0);
  auto b = conv_block(kSnaConfirm, 23);
  APPC(b.data());
  EXPECT_EQ(primary(b), kSnaStateCheck);
  b = conv_block(kSnaDeallocate, 30);
  b[23] = 1;
  APPC(b.data());
  EXPECT_EQ(primary(b), 0);
  // The normal end shows up on the listener's side later than the verb returns, so wait for it for
  // up to a second.
  for (int i = 0; i < 200 && !hs_appc_conversations(server_).at(0).ended_normally; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(hs_appc_conversations(server_).at(0).ended_normally);
}

TEST_F(SnaConversation, InjectedCodesAndAStoppedStack) {
  // The injected code is used up by the first ALLOCATE; the second goes through to the listener.
  sna_inject(kSnaAllocate, 1, 24);
  auto b = allocate(user(), password());
  EXPECT_EQ(primary(b), 1);
  EXPECT_EQ(secondary(b), 24u);
  EXPECT_EQ(sna_conversations(), 0);
  EXPECT_EQ(primary(allocate(user(), password())), 0);
  sna_set_running(false);
  b = verb_block(kSnaTpStarted, 90);
  APPC(b.data());
  EXPECT_EQ(primary(b), kSnaStackNotLoaded);
  // Unknown TP and conversation ids.
  sna_set_running(true);
  b = conv_block(kSnaFlush, 22);
  // One changed byte makes the program id unknown. The next block is built afresh, so that its
  // program id is good and the conversation id is what gets refused.
  b[10] ^= 0xFF;
  APPC(b.data());
  EXPECT_EQ(secondary(b), kSnaBadTpId);
  b = conv_block(kSnaFlush, 22);
  put32(b, 18, conv_ + 100);
  APPC(b.data());
  EXPECT_EQ(secondary(b), kSnaBadConversationId);
}

TEST(SnaDosMemory, ArenaBlocksLimitsAndBounds) {
  sna_reset();
  const DWORD a = GlobalDosAlloc(1024);
  ASSERT_NE(a, 0u);
  const uint16_t seg = HIWORD(a);
  EXPECT_EQ(LOWORD(a), seg);
  EXPECT_NE(dos_memory(seg, 0, 1024), nullptr);
  // Offset 1000 plus 25 bytes ends at 1025, one byte beyond the block.
  EXPECT_EQ(dos_memory(seg, 1000, 25), nullptr);
  // The limit counts what is already in use: the 1024 bytes above take 64 paragraphs, which leaves
  // 10. A request for 11 fails and one for 10 just fits.
  dos_set_arena_limit(64 + 10);
  EXPECT_EQ(GlobalDosAlloc(16 * 11), 0u);
  const DWORD b = GlobalDosAlloc(16 * 10);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(dos_blocks_in_use(), 2);
  EXPECT_EQ(GlobalDosFree(seg), 0);
  // GlobalDosFree returns 0 when it succeeds and the selector itself when it does not, as here for
  // a block already freed.
  EXPECT_EQ(GlobalDosFree(seg), seg);
  EXPECT_EQ(dos_memory(seg, 0, 1), nullptr);
  EXPECT_EQ(GlobalDosFree(HIWORD(b)), 0);
  EXPECT_EQ(dos_blocks_in_use(), 0);
}

}  // namespace
