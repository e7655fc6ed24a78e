// The printer's host conversation on a scripted adapter: the start-up
// request's bytes, the turns and replies, the checks of the start-up
// response and of records, the end of a conversation and the trace; and,
// by table, the program's command line, printer types, device list scan,
// printer matching and port class.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxpappc.h"
#include "prtshell.h"
#include "testsupport.h"
#include "win/profile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- the scripted adapter ---------------------------------------------------

struct Receive {
  // With a result other than kAdOk, rcvimmd hands out only the two codes and ignores data and
  // what. The defaults describe a good, complete receive of no bytes.
  AdapterResult result = kAdOk;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  Bytes data;
  uint8_t what = kWrComplete;
};

// What the fake adapter plays back and what it writes down. The two queues are used up from the
// front, one entry per call, and calls keeps the verbs in order, so a test can compare a whole
// exchange with a list.
struct Script {
  std::vector<std::string> calls;
  std::deque<Receive> receives;
  // When this is empty, sends succeed; a test queues an entry only for the send that is to fail.
  std::deque<std::pair<AdapterResult, uint16_t>> send_results;
  // Holds only data the fake accepted. A send that was refused and then repeated appears once here
  // but twice in calls.
  std::vector<Bytes> sent;
  std::vector<uint16_t> dealloc_types;
  Bytes pip;
  AdapterResult allocate_result = kAdOk;
  uint8_t host_rts_on_send = 0;
} g_script;

AdapterResult tpstarted(const char*, const char*, uint8_t* tp, uint16_t*, uint32_t*) {
  g_script.calls.push_back("TPSTARTED");
  for (int i = 0; i < 8; ++i) tp[i] = static_cast<uint8_t>(i + 1);
  return kAdOk;
}
AdapterResult allocate(HWND, const uint8_t*, uint16_t, uint16_t, uint16_t, const char*, const char*, const char*,
                       const char*, const char*, uint16_t n, const uint8_t* pip, uint32_t* conv, uint16_t* p,
                       uint32_t*) {
  g_script.calls.push_back("ALLOCATE");
  // Copies the bytes, so they can still be read after the caller's buffer has changed.
  g_script.pip.assign(pip, pip + n);
  *conv = 7;
  if (g_script.allocate_result) *p = 1;
  return g_script.allocate_result;
}
AdapterResult pprcv(const uint8_t*, uint32_t, uint16_t*, uint32_t*) {
  g_script.calls.push_back("PPRCV");
  return kAdOk;
}
AdapterResult rts(const uint8_t*, uint32_t, uint16_t*, uint32_t*) {
  g_script.calls.push_back("RTS");
  return kAdOk;
}
AdapterResult confirmed(const uint8_t*, uint32_t, uint16_t*, uint32_t*) {
  g_script.calls.push_back("CONFIRMED");
  return kAdOk;
}
AdapterResult dealloc(const uint8_t*, uint32_t, uint16_t type, uint16_t*, uint32_t*) {
  g_script.calls.push_back("DEALLOC");
  g_script.dealloc_types.push_back(type);
  return kAdOk;
}
AdapterResult senddata(const uint8_t*, uint32_t, uint16_t n, const uint8_t* d, uint8_t* rts_out, uint16_t* p,
                       uint32_t*, uint8_t*, uint16_t*) {
  // A send without data gets a name of its own in the call list, but adds nothing to sent.
  g_script.calls.push_back(n ? "SEND" : "SEND-NODATA");
  *rts_out = g_script.host_rts_on_send;
  if (!g_script.send_results.empty()) {
    auto [r, primary] = g_script.send_results.front();
    g_script.send_results.pop_front();
    // A queued kAdOk entry is used up as well and then goes on as a normal send; only a failure
    // returns before the data is recorded.
    if (r) {
      *p = primary;
      return r;
    }
  }
  if (n) g_script.sent.emplace_back(d, d + n);
  return kAdOk;
}
AdapterResult rcvimmd(const uint8_t*, uint32_t, uint16_t, uint16_t max, uint8_t* buf, uint16_t* len, uint8_t* what,
                      uint8_t* rts_out, uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  g_script.calls.push_back("RCVIMMD");
  *rts_out = 0;
  *len = 0;
  // Once the script has run out, the line is merely idle: a failed verb with the no-data code.
  // Tests may therefore pump more often than they have scripted receives.
  if (g_script.receives.empty()) {
    *p = kApNoDataYet;
    return kAdVerbFailed;
  }
  Receive r = g_script.receives.front();
  g_script.receives.pop_front();
  if (r.result) {
    *p = r.primary;
    *s = r.secondary;
    return r.result;
  }
  // Data beyond the caller's max is lost, because the entry has already left the queue. Tests that
  // want a record in pieces queue the pieces themselves.
  const size_t n = std::min<size_t>(r.data.size(), max);
  std::copy(r.data.begin(), r.data.begin() + static_cast<long>(n), buf);
  *len = static_cast<uint16_t>(n);
  *what = r.what;
  return kAdOk;
}

AdapterEntries g_entries;
uint32_t g_now = 0;
// Each reading moves the time on by 10, so a loop that waits on this clock ends without real
// waiting. SetUp doesn't set g_now back, so tests compare differences and not absolute times.
uint32_t fake_clock() { return g_now += 10; }
std::vector<unsigned> g_infos;
int g_status_dialogs = 0, g_error_dialogs = 0;

// A record of the host: header, the opcode at byte 9, then the payload.
Bytes record(const Bytes& payload, uint8_t flags = 0x01, uint8_t header_len = 4, uint8_t opcode = 0x01) {
  // The length in bytes 0 and 1 is filled in last, when the payload is in place, high byte first.
  // Two payload bytes give 10 + 2 = 12, so 00 0C; 300 give 310, so 01 36. A test that wants a bad
  // record alters the result.
  Bytes r = {0, 0, 0x12, 0xA0, flags, 0x02, header_len, 0x00, 0x00, opcode};
  r.insert(r.end(), payload.begin(), payload.end());
  r[0] = static_cast<uint8_t>(r.size() >> 8);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

// The host's start-up response: accepted, with its identity.
Bytes startup_response(bool info = true, size_t length = 72) {
  // Fills with 0x40, the EBCDIC blank, so fields that aren't set read as blanks. The checks of
  // length below let a test ask for a short response without writing past its end.
  Bytes b(length, 0x40);
  b[0] = static_cast<uint8_t>(length >> 8);
  b[1] = static_cast<uint8_t>(length);
  b[2] = 0x12;
  b[3] = 0xA0;
  // 0x80 marks the response as accepted: the row in the response test that leaves it out expects
  // 1192. With info the byte is 0x90, without it 0x80.
  b[4] = static_cast<uint8_t>(0x80 | (info ? 0x10 : 0));
  b[5] = 0;
  if (length > 10) b[10] = 0xA0;
  if (length >= 10) {
    b[6] = 0x05;
    b[7] = 0x60;
    b[8] = 0x05;
    b[9] = 0x00;
  }
  const Bytes sys = {0xD5, 0xC2, 0xF4, 0xF0, 0xF0};  // NB400
  // The name starts at byte 20 and is cut at the end of the response: a length of 24 leaves room
  // for four of its five characters.
  for (size_t i = 0; i < sys.size() && 20 + i < length; ++i) b[20 + i] = sys[i];
  return b;
}

class Conversation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first, because the adapter, clock, dialogs and settings below are all written
    // into the conversation it clears.
    prt_conv_reset();
    g_script = Script{};
    g_entries = AdapterEntries{};
    g_entries.tpstarted = tpstarted;
    g_entries.allocate = allocate;
    g_entries.pprcv = pprcv;
    g_entries.rts = rts;
    g_entries.confirmed = confirmed;
    g_entries.dealloc = dealloc;
    g_entries.senddata = senddata;
    g_entries.rcvimmd = rcvimmd;
    g_infos.clear();
    g_status_dialogs = g_error_dialogs = 0;
    PrtConv& c = prt_conv();
    c.adapter = &g_entries;
    c.clock = fake_clock;
    // The dialogs are replaced by lambdas without captures that write to globals, which is why
    // those are cleared just above.
    c.ui.info_box = [](unsigned id) { g_infos.push_back(id); };
    c.ui.status_dialog = [] { ++g_status_dialogs; };
    c.ui.error_dialog = [] { ++g_error_dialogs; };
    // Starts with each code standing for itself, then overwrites the known ones. Codes not set
    // below, such as those of S to Z, pass through unchanged.
    for (int e = 0; e < 256; ++e) c.settings.from_ebcdic[static_cast<size_t>(e)] = static_cast<uint8_t>(e);
    // The EBCDIC letters and digits the identity uses.
    const char* upper = "ABCDEFGHI";
    for (int i = 0; i < 9; ++i) c.settings.from_ebcdic[static_cast<size_t>(0xC1 + i)] = static_cast<uint8_t>(upper[i]);
    const char* upper2 = "JKLMNOPQR";
    for (int i = 0; i < 9; ++i) c.settings.from_ebcdic[static_cast<size_t>(0xD1 + i)] = static_cast<uint8_t>(upper2[i]);
    for (int i = 0; i < 10; ++i) c.settings.from_ebcdic[static_cast<size_t>(0xF0 + i)] = static_cast<uint8_t>('0' + i);
    c.settings.from_ebcdic[0x40] = ' ';
    c.settings.model = scs::kModel3812;
    c.settings.device = 7;
    c.settings.vdev1 = "PRT07";
    // The interpreter has state of its own outside the conversation; without these resets, input
    // from one test could reach the next.
    scs::ScsReset();
    scs::reset_input();
  }
  // Open, then the start-up response accepted.
  void connect() {
    // A failed ASSERT in here leaves only connect(), not the test that called it, so the test's
    // own checks still run after it.
    ASSERT_EQ(OpenPrinterSession(), 0);
    g_script.receives.push_back({kAdOk, 0, 0, startup_response(), kWrComplete});
    PumpPrinterConversation();  // SEND: prepare to receive
    PumpPrinterConversation();  // RECEIVE: the response
    ASSERT_TRUE(prt_conv().session_up);
    // Call lists in the tests therefore begin with the first verb after the start-up. The other
    // records of the script are kept.
    g_script.calls.clear();
  }
};

TEST_F(Conversation, TheStartupRequestCarriesTheDeviceModelQueueAndTag) {
  const struct {
    scs::Model model;
    bool autocut;
    const char* msgq;
    int device;
    const char* type;
    const char* model_text;
    uint8_t cut;
    const char* queue;
    const char* library;
    uint8_t tag0, tag1;
  } rows[] = {
      {scs::kModel3812, true, "MYLIB/PRTQ", 7, "3812", "0001", 0xC1, "PRTQ      ", "MYLIB     ", 0xE2, 0xF7},
      {scs::kModel3812, false, "PRTQ", 10, "3812", "0001", 0xC3, "PRTQ      ", "*LIBL     ", 0xE3, 0xF0},
      {scs::kModel5219, true, "", 32, "5219", "  D1", 0xC3, "QSYSOPR   ", "*LIBL     ", 0xE5, 0xF2},
      {scs::kModel5224, true, "AVERYLONGLIBNAME/AVERYLONGQUEUE", 1, "5224", "0002", 0x00, "AVERYLONGQ",
       "AVERYLONGL", 0xE2, 0xF1},
  };
  for (const auto& r : rows) {
    // Each row sets only these four settings and builds the record again; the device name PRT07
    // comes from SetUp in all rows.
    PrtConvSettings& s = prt_conv().settings;
    s.model = r.model;
    s.autocut = r.autocut;
    s.msgq = r.msgq;
    s.device = r.device;
    ASSERT_EQ(BuildPrinterStartupRecord(), 93);
    const auto& b = prt_conv().startup;
    // Three nested headers, each 4 bytes shorter than the one around it.
    EXPECT_EQ(b[0] << 8 | b[1], 93);
    EXPECT_EQ(b[2] << 8 | b[3], 0x12F5);
    EXPECT_EQ(b[4] << 8 | b[5], 89);
    EXPECT_EQ(b[6] << 8 | b[7], 0x12E2);
    EXPECT_EQ(b[8] << 8 | b[9], 85);
    EXPECT_EQ(b[10] << 8 | b[11], 0x12A0);
    // The test's own conversion, for capitals, digits, blank and asterisk only. Anything else
    // falls into the last branch, which is right just for S to Z, so the expected texts must keep
    // to that set.
    auto ebcdic = [](const char* t) {
      Bytes e;
      for (const char* p = t; *p; ++p) {
        const char c = *p;
        if (c == ' ') e.push_back(0x40);
        else if (c == '*') e.push_back(0x5C);
        else if (c >= '0' && c <= '9') e.push_back(static_cast<uint8_t>(0xF0 + c - '0'));
        else if (c >= 'A' && c <= 'I') e.push_back(static_cast<uint8_t>(0xC1 + c - 'A'));
        else if (c >= 'J' && c <= 'R') e.push_back(static_cast<uint8_t>(0xD1 + c - 'J'));
        else e.push_back(static_cast<uint8_t>(0xE2 + c - 'S'));
      }
      return e;
    };
    auto at = [&](size_t off, size_t n) { return Bytes(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n)); };
    EXPECT_EQ(at(21, 10), ebcdic("PRT07     "));
    EXPECT_EQ(at(31, 4), ebcdic(r.type)) << r.type;
    EXPECT_EQ(at(35, 4), ebcdic(r.model_text)) << r.type;
    EXPECT_EQ(b[57], 0xD7);
    // Depends on the model as well as on autocut: the 3812 gets 0xC1 with it and 0xC3 without, the
    // 5219 gets 0xC3 although it is on, and the 5224 gets 0.
    EXPECT_EQ(b[68], r.cut) << r.type;
    // Names are filled with blanks or cut to ten characters. Without a library the record says
    // *LIBL, and an empty setting gives the queue QSYSOPR.
    EXPECT_EQ(at(69, 10), ebcdic(r.queue)) << r.msgq;
    EXPECT_EQ(at(79, 10), ebcdic(r.library)) << r.msgq;
    // The tag is a letter counted from S by the tens of the device number, then the units digit.
    // Device 32 is three letters on from S, so V (0xE5), then 2 (0xF2); device 7 gives S7.
    EXPECT_EQ(b[89], r.tag0) << r.device;
    EXPECT_EQ(b[90], r.tag1) << r.device;
    EXPECT_EQ(b[91], 0x03);
  }
}

TEST_F(Conversation, ARecordIsAcknowledgedWithItsOpcodeAfterAskingForTheTurn) {
  connect();
  // An opcode unlike the default 0x01, so that the reply can be seen to take it from this record.
  g_script.receives.push_back({kAdOk, 0, 0, record({0xC1, 0xC2}, 0x01, 4, 0x5A), kWrComplete});
  PumpPrinterConversation();
  EXPECT_EQ(prt_conv().records_taken, 1u);
  // The interpreter takes the payload and asks for the acknowledgement.
  prt_request_reply(kPcAck);
  PumpPrinterConversation();  // nothing received; the reply is due: request to send
  g_script.receives.push_back({kAdOk, 0, 0, {}, kWrSend});
  PumpPrinterConversation();  // the turn
  EXPECT_EQ(prt_conv().state, kPcSend);
  PumpPrinterConversation();  // the acknowledgement, then prepare to receive
  ASSERT_EQ(g_script.sent.size(), 1u);
  // A bare header: its length of 10 counts itself, and the last byte repeats the opcode 0x5A.
  EXPECT_EQ(g_script.sent[0], (Bytes{0x00, 0x0A, 0x12, 0xA0, 0x01, 0x02, 0x04, 0x00, 0x00, 0x5A}));
  EXPECT_EQ(prt_conv().state, kPcReceive);
  // By pump: the record; an idle receive and the request to send; the turn; the reply and the
  // change back to receiving. Nothing may be sent before the turn has come.
  const std::vector<std::string> want = {"RCVIMMD", "RCVIMMD", "RTS", "RCVIMMD", "SEND", "PPRCV"};
  EXPECT_EQ(g_script.calls, want);
}

TEST_F(Conversation, PendingRepliesGoInOrderAndTheTurnGoesBackAfterTheLast) {
  connect();
  g_script.receives.push_back({kAdOk, 0, 0, {}, kWrSend});
  PumpPrinterConversation();
  // The end is asked for before the acknowledgement, yet the acknowledgement must go out first, so
  // the order sent doesn't follow the order of the requests.
  prt_request_reply(kPcEnd);
  prt_request_reply(kPcAck);
  // The adapter is busy once: the same reply goes again.
  g_script.send_results.push_back({kAdVerbFailed, kApBusy});
  PumpPrinterConversation();
  EXPECT_TRUE(g_script.sent.empty());
  PumpPrinterConversation();
  PumpPrinterConversation();
  ASSERT_EQ(g_script.sent.size(), 2u);
  EXPECT_EQ(g_script.sent[0].size(), 10u);
  EXPECT_EQ(g_script.sent[0][4], 0x01);  // acknowledgement first
  EXPECT_EQ(g_script.sent[1][4], 0x40);  // then the end reply
  // The three sends are the refused acknowledgement, the same one again, and the end reply. The
  // turn goes back only after the last, so PPRCV appears once.
  const std::vector<std::string> want = {"RCVIMMD", "SEND", "SEND", "SEND", "PPRCV"};
  EXPECT_EQ(g_script.calls, want);
}

TEST_F(Conversation, ASendFailureOtherThanBusyIsReported) {
  connect();
  g_script.receives.push_back({kAdOk, 0, 0, {}, kWrSend});
  PumpPrinterConversation();
  prt_request_reply(kPcAck);
  // Code 3 isn't the busy code, so there is no second try as in the test above: the conversation
  // is reset with one abnormal deallocation and one error dialog.
  g_script.send_results.push_back({kAdVerbFailed, 0x0003});
  PumpPrinterConversation();
  EXPECT_EQ(prt_conv().state, kPcReset);
  EXPECT_EQ(prt_conv().error.step, 1011u);
  EXPECT_EQ(prt_conv().error.primary, 3);
  EXPECT_EQ(g_error_dialogs, 1);
  EXPECT_EQ(g_script.dealloc_types, std::vector<uint16_t>{kDeallocAbnormal});
  EXPECT_FALSE(prt_connected());
}

TEST_F(Conversation, TheStartupResponseIsChecked) {
  // Each bad row spoils one byte of a good response: the length says 70 where 72 bytes came, the
  // identifier is wrong, the accepted bit is missing, or byte 10 is changed. The first two share
  // the result 1191.
  const struct {
    Bytes response;
    int result;
  } rows[] = {
      {[] { Bytes b = startup_response(); b[1] = 70; return b; }(), 1191},
      {[] { Bytes b = startup_response(); b[3] = 0xA1; return b; }(), 1191},
      {[] { Bytes b = startup_response(); b[4] = 0x10; return b; }(), 1192},
      {[] { Bytes b = startup_response(); b[10] = 0x80; return b; }(), 1193},
      {startup_response(false), 0},
      {startup_response(true, 24), 0},
      {startup_response(), 0},
  };
  for (const auto& r : rows) {
    // An accepted row brings the session up and fills the identity, so both are put back, and the
    // wait for a response is set again, before the next row.
    prt_conv().id = PrtIdentity{};
    prt_conv().awaiting = true;
    prt_conv().session_up = false;
    std::copy(r.response.begin(), r.response.end(), prt_conv().rx.begin());
    EXPECT_EQ(ParsePrinterStartupResponse(static_cast<int>(r.response.size())), r.result);
    if (r.result == 0) {
      EXPECT_TRUE(prt_conv().session_up);
    }
  }
  // The whole response names the system; a short one only what it holds.
  EXPECT_EQ(prt_conv().id.system.substr(0, 5), "NB400");
  // Read from bytes 8 and 9, high byte first. This looks at what the last row left behind, so the
  // full response has to stay last in the table.
  EXPECT_EQ(prt_conv().id.host_release, 0x0500);
  prt_conv().id = PrtIdentity{};
  const Bytes shortr = startup_response(true, 24);
  // Only 24 bytes are overwritten, so the older, longer response still lies behind them in the
  // buffer. A parser that read past its length would find the fifth character and give NB400
  // instead of NB40.
  std::copy(shortr.begin(), shortr.end(), prt_conv().rx.begin());
  ASSERT_EQ(ParsePrinterStartupResponse(24), 0);
  EXPECT_EQ(prt_conv().id.system, "NB40");
  EXPECT_TRUE(prt_conv().id.job.empty());
}

TEST_F(Conversation, BadRecordsAreDroppedOrEndTheSession) {
  connect();
  // Wrong length and wrong identifier: dropped without a word.
  Bytes wrong_len = record({0x40});
  // The record has 11 bytes, but its length now claims 99.
  wrong_len[1] = 99;
  Bytes wrong_id = record({0x40});
  wrong_id[3] = 0xA5;
  g_script.receives.push_back({kAdOk, 0, 0, wrong_len, kWrComplete});
  g_script.receives.push_back({kAdOk, 0, 0, wrong_id, kWrComplete});
  PumpPrinterConversation();
  PumpPrinterConversation();
  EXPECT_EQ(prt_conv().records_taken, 0u);
  EXPECT_TRUE(prt_conv().session_up);
  // A header length below 4: the session ends with text 420, nothing printed.
  g_script.receives.push_back({kAdOk, 0, 0, record({0xC1}, 0x01, 2), kWrComplete});
  PumpPrinterConversation();
  EXPECT_EQ(g_infos, std::vector<unsigned>{420});
  EXPECT_EQ(prt_conv().records_taken, 0u);
  EXPECT_FALSE(prt_connected());
  // Unlike the two dropped records, this one closes the conversation for good and leaves the
  // failure marked.
  EXPECT_TRUE(prt_conv().failed);
  EXPECT_EQ(g_script.dealloc_types, std::vector<uint16_t>{kDeallocAbnormal});
}

TEST_F(Conversation, ARecordLargerThanTheBufferIsAProtocolError) {
  connect();
  // Five pieces of 250 bytes, none marked as the last, come to 1,250, more than the receive buffer
  // takes.
  for (int i = 0; i < 5; ++i) g_script.receives.push_back({kAdOk, 0, 0, Bytes(250, 0x40), kWrIncomplete});
  for (int i = 0; i < 5; ++i) PumpPrinterConversation();
  EXPECT_EQ(prt_conv().error.detail, 1089u);
  EXPECT_EQ(g_status_dialogs, 1);
  EXPECT_FALSE(prt_connected());
}

TEST_F(Conversation, PiecesOfARecordAreJoinedInPlace) {
  connect();
  // 310 bytes in all, split into 200 and 110. The second piece has no header, so length and
  // identifier can be checked only on the joined record.
  Bytes r = record(Bytes(300, 0xC1));
  g_script.receives.push_back({kAdOk, 0, 0, Bytes(r.begin(), r.begin() + 200), kWrIncomplete});
  g_script.receives.push_back({kAdOk, 0, 0, Bytes(r.begin() + 200, r.end()), kWrComplete});
  PumpPrinterConversation();
  PumpPrinterConversation();
  EXPECT_EQ(prt_conv().records_taken, 1u);
  EXPECT_EQ(scs::input_length(), 0);  // the interpreter has it waiting in its feeder
}

TEST_F(Conversation, TheEndStopsWhenTheHostLetsGoOrConfirmsTheDeallocation) {
  connect();
  g_script.receives.push_back({kAdOk, 0, 0, {}, kWrSend});
  g_script.receives.push_back({kAdVerbFailed, kApDeallocNormal, 0, {}, 0});
  PumpPrinterConversation();
  const uint32_t before = g_now;
  EndPrinterConversation();
  // At 10 per reading this allows fewer than 100 readings of the clock, far below the full wait of
  // 5 s.
  EXPECT_LT(g_now - before, 1000u);
  ASSERT_FALSE(g_script.sent.empty());
  // The end reply has flag 0x40 and opcode 0, unlike an acknowledgement, which repeats the opcode
  // of a record.
  EXPECT_EQ(g_script.sent.back(), (Bytes{0x00, 0x0A, 0x12, 0xA0, 0x40, 0x00, 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(prt_conv().state, kPcReset);
  EXPECT_FALSE(prt_connected());
  // Confirm-deallocate: the conversation is over at once, no 5 s wait.
  connect();
  g_script.receives.push_back({kAdOk, 0, 0, {}, kWrConfirmDealloc});
  const uint32_t start = g_now;
  EndPrinterConversation();
  EXPECT_LT(g_now - start, 1000u);
  EXPECT_EQ(prt_conv().state, kPcReset);
}

TEST_F(Conversation, TheTraceWritesOneNoDataLineAndIsTheUsersAlone) {
  nbtest::ScratchDir dir;
  // Set before connect(), or the ALLOCATE line looked for below would not be in the file.
  prt_conv().settings.trace = true;
  prt_conv().settings.trace_dir = dir.path;
  connect();
  // Four idle receives in a row must give a single line; the record after them ends the run, so
  // the idle receive that follows is written again.
  for (int i = 0; i < 4; ++i) PumpPrinterConversation();
  g_script.receives.push_back({kAdOk, 0, 0, record({0xC1, 0xC2}), kWrComplete});
  PumpPrinterConversation();
  PumpPrinterConversation();
  const std::string path = dir.path + "/SESSID07.TRC";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read and write the file; the mask drops the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Binary, so that the \r\n line ends reach the comparison as they were written.
  std::ifstream in(path, std::ios::binary);
  const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t nodata = 0;
  for (size_t at = 0; (at = t.find("Cmd=RCV-NODAT", at)) != std::string::npos; ++at) ++nodata;
  EXPECT_EQ(nodata, 2u) << t;  // one before the record, one after
  // The length of 93 is that of the start-up record, which goes out with the allocate.
  EXPECT_NE(t.find("Cmd=ALLOCATE     State=RESET     HostRTS=No   Len=93  \r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Cmd=RECVIMMD     State=RECEIVE   HostRTS=No   WhatRCVD=Complete data    Len=12  \r\n000C12A0"),
            std::string::npos)
      << t;
}

TEST_F(Conversation, TheErrorDialogShowsTheCodesAndTheirTexts) {
  // Gives back the text's number, so the expected strings show which text was chosen.
  prt_conv().text = [](unsigned id) { return "T" + std::to_string(id); };
  // MAJMSG: primary 3 -> 1042, else 1086; MINMSG: only the end row, 1087.
  prt_conv().majmsg = {0x03, 0x00, 0x12, 0x04, 0xDC, 0xFE, 0x3E, 0x04};
  prt_conv().minmsg = {0x98, 0xBA, 0xDC, 0xFE, 0x3F, 0x04};
  connect();
  g_script.receives.push_back({kAdVerbFailed, 3, 0x10002, {}, 0});
  PumpPrinterConversation();
  EXPECT_EQ(prt_commerr_item(104), "T1009");
  EXPECT_EQ(prt_commerr_item(105), "T10380003, T103900010002");
  // Each code follows its label in hex with leading zeros: four digits for primary 3, eight for
  // secondary 0x10002.
  EXPECT_EQ(prt_commerr_item(106), "T1042\nT1087");
  EXPECT_EQ(prt_commsts_item(102), "T1094");
  EXPECT_EQ(prt_commsts_item(107), "T1087");
  // Another kind of failure: its own text, and none of the last report's.
  connect();
  // The receive itself succeeds, but reports 9 for what came in. There are no adapter codes to
  // explain this time, so item 106 has to come out empty.
  g_script.receives.push_back({kAdOk, 0, 0, {}, 9});
  PumpPrinterConversation();
  EXPECT_EQ(prt_commsts_item(102), "T1090");
  EXPECT_EQ(prt_commsts_item(107), "T1083");
  EXPECT_EQ(prt_commerr_item(106), "");
}

TEST_F(Conversation, ASignOnCancelledOpensNothing) {
  prt_conv().settings.signon_kind = kPcSignonSna;
  prt_conv().settings.prompt_logon = true;
  prt_conv().ui.signon = [](const std::string&, std::string&, std::string&) { return 102; };
  EXPECT_EQ(OpenPrinterSession(), 102);
  // The prompt comes before the first adapter verb, so a cancelled sign-on leaves nothing to
  // deallocate and shows no error. Its 102 is handed back unchanged.
  EXPECT_TRUE(g_script.calls.empty());
  EXPECT_EQ(g_error_dialogs, 0);
  // Signed on: user id and password go to the allocate, after the mode.
  prt_conv().ui.signon = [](const std::string&, std::string& u, std::string& p) {
    u = "ME";
    p = "SECRET";
    return 101;
  };
  EXPECT_EQ(OpenPrinterSession(), 0);
  // ME in EBCDIC, filled with blanks (0x40) to ten characters.
  EXPECT_EQ(prt_conv().ebcdic_user, std::string("\xD4\xC5\x40\x40\x40\x40\x40\x40\x40\x40", 10));
}

TEST_F(Conversation, AFailedAllocateIsTheAdaptersResult) {
  g_script.allocate_result = kAdVerbFailed;
  EXPECT_EQ(OpenPrinterSession(), kAdVerbFailed);
  EXPECT_FALSE(prt_connected());
  // The busy mark has to come off on the failing path too, not only after a successful open.
  EXPECT_FALSE(prt_conv().busy);
}

// ---- the program's pure parts -------------------------------------------------

TEST(PrinterCommandLine, SwitchesAreWordsAndPathsKeepTheirCase) {
  // A value may follow its switch directly or after a blank, and the switches are read in either
  // case, as /n3 and /N 12 show. Without /N the device is 255.
  const struct {
    const char* line;
    int device;
    bool config, fn, fo;
    const char* ini;
    const char* capture;
    int mode;
  } rows[] = {
      {"/n3 /c", 3, true, false, false, "", "", 1},
      {"/N255 /CFG", 255, true, false, false, "", "", 1},
      {"/N 12 /FO /C", 12, true, false, true, "", "", 2},
      {"/c /FN", 255, true, true, false, "", "", 0},
      {"/N1 /D /tmp/Data/Spool.scs", 1, false, false, false, "", "/tmp/Data/Spool.scs", 0},
      {"/I C:\\Cfg\\My.ini /n2", 2, false, false, false, "C:\\Cfg\\My.ini", "", 0},
      {"/Ifile.ini", 255, false, false, false, "file.ini", "", 0},
      {"", 255, false, false, false, "", "", 0},
  };
  for (const auto& r : rows) {
    const PrtCmdLine c = prt_parse_command_line(r.line);
    EXPECT_EQ(c.device, r.device) << r.line;
    EXPECT_EQ(c.config, r.config) << r.line;
    EXPECT_EQ(c.fn, r.fn) << r.line;
    EXPECT_EQ(c.fo, r.fo) << r.line;
    EXPECT_EQ(c.ini_path, r.ini) << r.line;
    EXPECT_EQ(c.capture, r.capture) << r.line;
    // /C alone gives 1, with /FO it gives 2, and with /FN it gives 0 although config stays true.
    // Without /C the rows expect 0.
    EXPECT_EQ(prt_config_mode(c), r.mode) << r.line;
  }
}

TEST(PrinterSettings, PrinterTypesAndSettingsRoundTrip) {
  const struct {
    const char* type;
    bool ok;
    scs::Model model;
  } types[] = {{"DotMatrix", true, scs::kModel5224}, {"DaisyWheel", true, scs::kModel5219},
               {"Laser printer", true, scs::kModel3812}, {"Line", false, scs::kModel5224}};
  for (const auto& t : types) {
    scs::Model m = scs::kModel5224;
    EXPECT_EQ(prt_model_of(t.type, m), t.ok) << t.type;
    if (t.ok) {
      EXPECT_EQ(m, t.model) << t.type;
    }
  }
  nbtest::ScopedWinDir win;
  const std::string ini = "C:\\WINDOWS\\prt.ini";
  WritePrivateProfileString("DEVICE4", "PrtType", "Line", ini.c_str());
  WritePrivateProfileString("DEVICE4", "Trace", "yes", ini.c_str());
  WritePrivateProfileString("DEVICE4", "Window", "100 50 0 0", ini.c_str());
  WritePrivateProfileString("DEVICE4", "PageRotation", "default", ini.c_str());
  WritePrivateProfileString("DEVICE4", "System", "*default", ini.c_str());
  int error = 0;
  PrtSettings s = prt_read_settings(ini, 4, error);
  // The type Line isn't one of the known names, hence 260, but the other settings are still read,
  // as the next checks show.
  EXPECT_EQ(error, 260);
  EXPECT_TRUE(s.trace);
  EXPECT_EQ(s.window[0], 100);
  EXPECT_EQ(s.window[1], 50);
  EXPECT_EQ(s.page_rotation, 0);
  EXPECT_TRUE(s.system.empty());
  // This and the three after it aren't in the file, so these are the defaults.
  EXPECT_EQ(s.timer_tick, 5);
  EXPECT_TRUE(s.auto_separate);
  EXPECT_FALSE(s.timer_separate);
  EXPECT_EQ(s.binding, 3);
  // This number isn't stored as it stands: the file gets 1519.
  s.button_focus = 4711;
  ASSERT_TRUE(prt_write_settings(ini, 4, s));
  char v[32];
  GetPrivateProfileString("DEVICE4", "PageRotation", "", v, sizeof v, ini.c_str());
  // Words are written in their standard form, not as they were read: "default" comes back as
  // PORTRAIT, and "yes" as Yes.
  EXPECT_STREQ(v, "PORTRAIT");
  GetPrivateProfileString("DEVICE4", "ButtonFocus", "", v, sizeof v, ini.c_str());
  EXPECT_STREQ(v, "1519");
  GetPrivateProfileString("DEVICE4", "Trace", "", v, sizeof v, ini.c_str());
  EXPECT_STREQ(v, "Yes");
}

TEST(PrinterLaunch, TheDeviceListScan) {
  nbtest::ScopedWinDir win;
  const std::string ini = "C:\\WINDOWS\\launch.ini";
  WritePrivateProfileString("Device3", "DevType", "Printer", ini.c_str());
  WritePrivateProfileString("Device5", "DevType", "Printer", ini.c_str());
  WritePrivateProfileString("Device7", "DevType", "Display", ini.c_str());
  // Marks device 5 as running, so a scan has to pass over it. A row with five_running false uses
  // empty marks instead.
  InUseMarks running{};
  running[5] = 1;
  // Kind 0 takes either type, 1 displays and 2 printers; only limits the scan to one device, with
  // 255 for no limit. A result of 0 means none is left. A comma isn't a separator: "5,3" counts as
  // 5 alone, so with 5 running nothing is found.
  const struct {
    const char* list;
    int kind, only;
    bool five_running;
    int want;
  } rows[] = {
      {"3 5 7", 0, 255, true, 3},  {"5 7", 0, 255, true, 7},  {"5 7", 2, 255, true, 0},
      {"3 5 7", 0, 7, true, 7},    {"3 5 7", 0, 5, true, 0},  {"3,5", 0, 255, false, 3},
      {"5,3", 0, 255, true, 0},    {"", 0, 255, false, 0},    {"3 5 7", 1, 255, false, 7},
  };
  for (const auto& r : rows) {
    WritePrivateProfileString("Common", "DevList", r.list, ini.c_str());
    // A fresh copy for each row, so nothing a scan does to the marks can reach the next one.
    InUseMarks marks = r.five_running ? running : InUseMarks{};
    EXPECT_EQ(prt_next_device(ini, marks, r.kind, r.only), r.want) << r.list << " kind " << r.kind;
  }
}

TEST(PrinterChoice, MatchingWholeNamesAndPorts) {
  // The second text holds the driver, then one or more ports, all divided by commas.
  const std::vector<PrtInstalled> installed = {
      {"HP LaserJet 4", "HPPCL5,LPT1:"},
      {"HP LaserJet", "HPPCL,LPT2:,LPT3:"},
      {"Fax", "FAXDRV,None"},
  };
  // Blanks after the commas don't matter, but the name must match whole: HP Laser doesn't find HP
  // LaserJet. If only the port is wrong, fixed gets the first port of that printer, here LPT2:. A
  // port of None never matches.
  const struct {
    const char* choice;
    PrtMatch want;
    const char* fixed;
  } rows[] = {
      {"HP LaserJet,HPPCL,LPT3:", PrtMatch::Exact, ""},
      {"HP LaserJet,HPPCL,LPT1:", PrtMatch::OtherPort, "HP LaserJet,HPPCL,LPT2:"},
      {"HP LaserJet, HPPCL, LPT2:", PrtMatch::Exact, ""},
      {"HP Laser,HPPCL,LPT2:", PrtMatch::None, ""},
      {"Fax,FAXDRV,None", PrtMatch::None, ""},
  };
  for (const auto& r : rows) {
    std::string fixed;
    EXPECT_EQ(prt_match_printer(r.choice, installed, fixed), r.want) << r.choice;
    if (r.want == PrtMatch::OtherPort) {
      EXPECT_EQ(fixed, r.fixed);
    }
  }
  // A printer with two ports is listed twice; one without a port never.
  const auto lines = prt_selection_lines(installed, " on ");
  const std::vector<std::string> want = {"HP LaserJet 4 on LPT1:", "HP LaserJet on LPT2:", "HP LaserJet on LPT3:"};
  EXPECT_EQ(lines, want);
  const struct {
    const char* port;
    bool local;
  } ports[] = {{"LPT1:", true}, {"COM4:", true}, {"LPT2.OS2", true}, {"EPT:", true}, {"", true},
               {"PDF:", false}, {"CUPS:", false}, {"\\\\SERVER\\Q", false}};
  for (const auto& p : ports) EXPECT_EQ(prt_port_is_local(p.port), p.local) << p.port;
  const PrtLayoutMetrics wide = prt_layout_metrics(1024, 12), narrow = prt_layout_metrics(640, 12);
  // The panel takes half of a width of 1024, but 426 of 640, which is two thirds cut to a whole
  // number.
  EXPECT_EQ(wide.panel_w, 512);
  EXPECT_EQ(narrow.panel_w, 426);
  // The second argument, 12, counts four times here: 88 + 48 + 20 = 156.
  EXPECT_EQ(wide.expanded_h, 88 + 4 * 12 + 20);
}

}  // namespace
